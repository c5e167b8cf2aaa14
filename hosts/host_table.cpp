// The portable part of the host layer: the table fill, and the two process services every
// program's main asks of the host of its platform.
#include "host.h"

#include "host_platform.h"

namespace qwk {

Host systemHost() {
    Host host;
    // Every entry of host_entries.h, from the platform's host file.
#define QWK_HOST_ENTRY(name, result, parameters, ...) host.name = platform::name;
#include "host_entries.h"
    platform::tableMade();
    host.takesSlashSwitch = platform::takesSlashSwitch;
    return host;
}

void prepareHostProcess() { platform::prepareProcess(); }

Bytes hostRawTail(int argc, char** argv) { return platform::rawTail(argc, argv); }

}  // namespace qwk
