// The portable part of the host layer: the table fill, and the two process services every
// program's main asks of the host of its platform.
#include "host.h"

#include "host_platform.h"

namespace qwk {
namespace {

void hostExit(Host& host, int code) { host.exitCode = code; }

}  // namespace

Host systemHost() {
    Host host;
    host.open = platform::open;
    host.create = platform::create;
    host.createUnnamed = platform::createUnnamed;
    host.publish = platform::publish;
    host.nameTaken = platform::nameTaken;
    host.close = platform::close;
    host.read = platform::read;
    host.write = platform::write;
    host.copyRange = platform::copyRange;
    host.length = platform::length;
    host.findFirst = platform::findFirst;
    host.isInside = platform::isInside;
    host.remove = platform::remove;
    host.getFileTime = platform::getFileTime;
    host.setFileTime = platform::setFileTime;
    host.consoleWrite = platform::consoleWrite;
    host.bell = platform::bell;
    host.exit = hostExit;
    return host;
}

void prepareHostProcess() { platform::prepareProcess(); }

Bytes hostCommandTail(int argc, char** argv) { return platform::commandTail(argc, argv); }

}  // namespace qwk
