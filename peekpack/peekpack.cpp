// Peekpack: lists the message headers of the packet in the current directory, each with its
// conference's byte in the flag file.
#include "peekpack.h"

#include <cstring>

#include "files.h"
#include "flagfile.h"
#include "frame.h"
#include "messagefile.h"
#include "packet_lock.h"
#include "program.h"

namespace qwk {
namespace {

constexpr size_t headerLineSize = 68;

// Writes the last `width` characters of four blanks and the number's text at `out`: narrow
// numbers come out right-aligned, wide ones lose their leading characters.
char* putColumn(char* out, int64_t value, size_t width) {
    char text[4 + numberTextSize];
    char* end = text + sizeof text;
    char* start = writeNumberText(value, end);
    for (int i = 0; i < 4; ++i) *--start = ' ';
    std::memcpy(out, end - width, width);
    return out + width;
}

char* put(char* out, ByteView text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// One header line of 68 characters, built in place: a million of them is the usual day's work.
void printHeaderLine(Program& program, const MessageHeader& header, uint8_t flag) {
    char line[headerLineSize];
    char* at = line;
    *at++ = static_cast<char>(header.status());
    *at++ = ' ';
    at = put(at, header.messageNumberText());
    *at++ = ' ';
    at = put(at, header.date());
    *at++ = ' ';
    at = put(at, header.time());
    at = put(at, " Conf:");
    at = putColumn(at, header.conference(), 4);
    at = put(at, " Blocks:");
    at = putColumn(at, header.blockCount(), 3);
    at = put(at, " NetTag:");
    at = putColumn(at, header.networkTag(), 3);
    at = put(at, " NetFlag:");
    at = putColumn(at, flag, 3);
    printLine(program, ByteView(line, static_cast<size_t>(at - line)));
}

}  // namespace

int runPeekpack(Host& host, ByteView arguments) {
    Program program(host, "peekpack", arguments);
    const Bytes messagePath = "MESSAGES.DAT";
    const Bytes flagPath = "NETFLAGS.DAT";
    // It takes no arguments: the packet is the current directory.
    if (!commandTail(program).empty()) reportUsage(program, "peekpack, in the packet directory, with no arguments");

    if (!fileExists(program, messagePath)) {
        printText(program, messagePath);
        printLine(program, " not found!");
    } else {
        // Shared with other lists, held alone by the runs that change the packet: the list
        // shows the flags as they were before such a run or after it, never a mix.
        lockPacket(program, messagePath, HostLock::shared);
        // Nothing is written, so both files are opened for reading only; a missing flag file
        // is still made, empty, for Flagmark to find.
        MessageFile messages;
        messages.open(program, messagePath, MessageAccess::readOnly);
        if (!messages.isOpen()) reportFailure(program, messagePath, program.errorNumber);
        printText(program, "Recs:");
        printNumber(program, messages.blockTotal(), true);
        FlagFile flags;
        // Nothing writes the flag file while the list runs: read its bytes once.
        flags.openInMemory(program, flagPath, FlagAccess::readOnly);

        uint8_t flag = 0;
        MessageHeader header;
        walkHeaders(messages, header, [&](int64_t, MessageHeader& visited) {
            // Read for every header, listed or not; a conference without a byte shows 0,
            // never the byte of an earlier one.
            uint8_t shown = 0;
            if (flags.readFlag(visited.conferenceWord(), flag)) {
                shown = flag;
            } else if (program.errorNumber != dosError::shortRead && program.errorNumber != dosError::invalidHandle) {
                // No byte past the end, nor in a file that did not open (said already); any
                // other failure is said.
                reportFailure(program, flagPath, program.errorNumber);
            }
            if (hasMessage(visited)) printHeaderLine(program, visited, shown);
            return WalkStep::next;
        });
        flags.close();
        messages.close();
    }
    unlockPacket(program);
    printLine(program, "");
    return endProgram(program);
}

}  // namespace qwk
