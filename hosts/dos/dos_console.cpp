// The console: standard output gathered beyond the segment when it goes to a file or to
// NUL, written out 32 KiB at a time, before anything goes to standard error, before the
// bell, and at the end of the run. A hosted build gathers up to 256 KiB. On the console it
// is written as the program writes it, so what the program shows as it goes is shown as it
// goes. The bell goes through the BIOS teletype.
#include "host_dos.h"
#include "host_platform.h"

namespace qwk::dos {

GatheredOutput gathered;

// Standard output is gathered when it is a disk file or NUL (device information bits 7
// and 2), and DOS has a memory block for it too.
void takeGatheredMemory() {
    uint16_t info = 0;
    if (deviceInfo(1, info) != dosError::none || ((info & 0x80) != 0 && (info & 0x04) == 0)) return;
    uint16_t segment = 0;
    uint16_t largest = 0;
    if (allocateMemory(consoleParagraphs, segment, largest) != dosError::none) return;
    gathered.segment = segment;
    gathered.toFile = (info & 0x80) == 0;
}

// Writes out the gathered output, in one write; a failing console loses it, as it loses any
// output. Into a disk file it is a write to a file the window may hold.
void writeGathered() {
    if (gathered.held == 0) return;
    if (gathered.toFile) {
        writeHeldBytes(noHandle);
        dropReadAhead();
    }
    const uint16_t count = gathered.held;
    gathered.held = 0;
    uint16_t moved = 0;
    writeConsole(1, gathered.segment, 0, count, moved);
}

void releaseGatheredMemory() {
    writeGathered();
    if (gathered.segment != 0) freeMemory(gathered.segment);
    gathered.segment = 0;
}

}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

void consoleWrite(Host&, ConsoleStream stream, const char* data, size_t count) {
    writeHeldBytes(noHandle);
    constexpr uint16_t gatheredRoom = consoleParagraphs * 16;
    if (stream == ConsoleStream::output && gathered.segment != 0) {
        if (gathered.held + count > gatheredRoom) writeGathered();
        if (count <= gatheredRoom) {
            intoSegment(gathered.segment, gathered.held, data, static_cast<uint16_t>(count));
            gathered.held = static_cast<uint16_t>(gathered.held + count);
            return;
        }
    } else {
        writeGathered();  // what standard output holds comes first
    }
    while (count > 0) {
        const size_t chunk = count > largestTransfer ? largestTransfer : count;
        uint16_t moved = 0;
        const uint16_t handle = stream == ConsoleStream::output ? 1 : 2;
        if (writeConsole(handle, 0, offsetOf(data), static_cast<uint16_t>(chunk), moved) != dosError::none || moved == 0) {
            return;  // a failing console loses the output
        }
        data += moved;
        count -= moved;
    }
}

// The bell through the BIOS teletype, never into standard output, which may be a file.
void bell(Host&) {
    writeHeldBytes(noHandle);
    writeGathered();
    uint16_t ax = 0x0E07;
    uint16_t bx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "memory", "cc");
}

}  // namespace qwk::platform
