// The entries one platform's host file defines; host.cpp puts them into the table. Each
// behaves as its entry in host.h says.
#pragma once

#include "host.h"

namespace qwk::platform {

OpenResult open(Host&, ByteView name, HostAccess access);
OpenResult create(Host&, ByteView name, HostCreate kind);
OpenResult createUnnamed(Host&, ByteView name);
uint16_t publish(Host&, HostHandle, ByteView name);
bool nameTaken(Host&, ByteView name);
uint16_t close(Host&, HostHandle);
IoResult read(Host&, HostHandle, FileOffset offset, void* buffer, size_t count);
IoResult write(Host&, HostHandle, FileOffset offset, const void* data, size_t count);
IoResult copyRange(Host&, HostHandle source, HostHandle target, FileOffset offset, size_t count);
LengthResult length(Host&, HostHandle);
bool findFirst(Host&, ByteView pattern);
bool isInside(Host&, ByteView name, ByteView directory);
uint16_t remove(Host&, ByteView name);
uint16_t getFileTime(Host&, HostHandle, FileTime&);
uint16_t setFileTime(Host&, HostHandle, FileTime);
void consoleWrite(Host&, ConsoleStream, const char* data, size_t count);
void bell(Host&);

void prepareProcess();
Bytes commandTail(int argc, char** argv);

}  // namespace qwk::platform
