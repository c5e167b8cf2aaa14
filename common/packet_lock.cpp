/*
 * Asks for the lock without waiting first, so that the notice comes out before a wait begins, and
 * keeps the handle in the program for the release.
 */
#include "packet_lock.h"

#include "frame.h"

namespace qwk {

void lockPacket(Program& program, ByteView messagePath, HostLock kind) {
    // A lock already held is kept as it is, even if the other kind is asked for.
    if (program.packetLock != noHandle) return;
    Host& host = *program.host;
    OpenResult held = host.lock(host, messagePath, kind, false);
    if (held.error == dosError::lockViolation) {
        reportProblem(program, messagePath, "waiting for another run on this packet");
        held = host.lock(host, messagePath, kind, true);
    }
    if (held.error == dosError::invalidFunction || held.error == dosError::lockViolation) {
        reportProblem(program, messagePath, "cannot be locked, going on without waiting for other runs");
    }
    // After any failure this stays noHandle, and unlockPacket then does nothing.
    program.packetLock = held.error == dosError::none ? held.handle : noHandle;
}

void unlockPacket(Program& program) {
    if (program.packetLock == noHandle) return;
    program.host->close(*program.host, program.packetLock);
    program.packetLock = noHandle;
}

}  // namespace qwk
