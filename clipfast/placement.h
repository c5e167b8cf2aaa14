// Placing one attachment: the first free numbered name in the target directory, the copy,
// and the patch of its message's attach line.
#pragma once

#include <cstdint>

#include "attach_list.h"
#include "attach_patch.h"
#include "bytes.h"
#include "host.h"
#include "messagefile.h"
#include "program.h"

namespace qwk {

inline constexpr int maxNumberedCandidates = 1000;

// The counter as three digits, "000" to "999".
Bytes counterText(int counter);

// The listed name up to and including its last dot, or trimmed and given a dot when it has
// none, followed by the counter text: REPORT.ZIP gives REPORT.000, README gives README.000.
Bytes numberedName(ByteView name, ByteView counter);

// Why a name from the list may not be used, or empty when it may: names that could reach
// outside the packet directory (absolute, a drive, a ".." component) or that the host would
// take for something else (control bytes, wildcards).
ByteView listedNameProblem(ByteView name);

// How a copy ended: its error, and whether it concerns the target (a write, the time)
// rather than the source (its open, its time, a read).
struct CopyResult {
    uint16_t error = dosError::none;
    bool target = false;
};

// Copies the source, as its open ended, into the target, made and open, inside the system
// where it can and through a buffer of copyBufferSize bytes where it cannot, and gives the
// target the source's modification time. A source that did not open is the copy's error.
// The target stays open; the source is closed.
CopyResult copyFile(Host& host, const OpenResult& source, HostHandle target);

// Places the entry's file, whose name has been checked and which exists in the packet
// directory: opens it inside the packet directory, makes the copy with no name inside the
// target directory (either leading outside refuses the entry with one line), finds the
// first free numbered name, copies, publishes the copy under the numbered name (the next
// free one when another run took it meanwhile), prints the copying line, and patches the
// message only when the copy is published and on the disk.
void placeAttachment(Program& program, const AttachEntry& entry, ByteView packetDirectory, ByteView targetDirectory,
                     MessageFile& messages, MessageFinder& finder);

}  // namespace qwk
