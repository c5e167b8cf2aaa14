// The entries one platform's host file defines, one function per entry of host_entries.h;
// host_table.cpp puts them into the table. Each behaves as its entry there says.
#pragma once

#include "host.h"

namespace qwk::platform {

#define QWK_HOST_ENTRY(name, result, parameters, ...) result name parameters;
#include "host_entries.h"

// Called for each table systemHost() makes, before any of its entries: a host that keeps
// state for the run a table serves (the POSIX host's held directories) starts afresh.
void tableMade();
// Whether "/?" asks a program for its usage here (Host::takesSlashSwitch).
extern const bool takesSlashSwitch;

void prepareProcess();
Bytes rawTail(int argc, char** argv);

}  // namespace qwk::platform
