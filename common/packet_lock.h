// The lock a run holds on its packet while it uses the packet's files, so that runs on one
// packet take their turns and none loses another's work. It is taken on the message file,
// the one file all four programs open, whatever their command tails call it: runs on one
// packet meet there, runs on different packets never do.
#pragma once

#include "bytes.h"
#include "host.h"
#include "program.h"

namespace qwk {

// Takes the packet's lock on its message file, shared for a run that only reads the packet
// and exclusive for one that changes it, and holds it until unlockPacket. A lock another run
// holds is waited for, with one line on standard error when the wait begins; there is no
// time-out. A message file that does not open has nothing to lock: the run goes on, and its
// own open says why when it needs the file. A file system that takes no locks gets one line
// on standard error, and the run goes on without the lock.
void lockPacket(Program& program, ByteView messagePath, HostLock kind);

// Drops the packet's lock, once the run is done with the packet's files.
void unlockPacket(Program& program);

}  // namespace qwk
