// Peekpack: lists the message headers of the packet in the current directory, each with its
// conference's byte in the flag file.
#include "peekpack.h"

#include "files.h"
#include "flagfile.h"
#include "frame.h"
#include "messagefile.h"
#include "program.h"

namespace qwk {
namespace {

// The last `width` characters of four blanks and the number's text: narrow numbers come out
// right-aligned, wide ones lose their leading characters.
Bytes column(int64_t value, size_t width) {
    const Bytes text = "    " + numberText(value);
    return text.substr(text.size() - width);
}

void printHeaderLine(Program& program, const MessageHeader& header, uint8_t flag) {
    Bytes line;
    line += static_cast<char>(header.status());
    line += ' ';
    line += header.messageNumberText();
    line += ' ';
    line += header.date();
    line += ' ';
    line += header.time();
    line += " Conf:";
    line += column(header.conference(), 4);
    line += " Blocks:";
    line += column(header.blockCount(), 3);
    line += " NetTag:";
    line += column(header.networkTag(), 3);
    line += " NetFlag:";
    line += column(flag, 3);
    printLine(program, line);
}

}  // namespace

int runPeekpack(Host& host, ByteView arguments) {
    Program program(host, "peekpack", arguments);
    const Bytes messagePath = "MESSAGES.DAT";
    const Bytes flagPath = "NETFLAGS.DAT";

    if (!fileExists(program, messagePath)) {
        printText(program, messagePath);
        printLine(program, " not found!");
    } else {
        // Nothing is written, so both files are opened for reading only; a missing flag file
        // is still made, empty, for Flagmark to find.
        MessageFile messages;
        messages.open(program, messagePath, MessageAccess::readOnly);
        if (!messages.isOpen()) reportFailure(program, messagePath, program.errorNumber);
        printText(program, "Recs:");
        printNumber(program, messages.blockTotal(), true);
        FlagFile flags;
        flags.open(program, flagPath, FlagAccess::readOnly);
        if (flags.isOpen()) {
            // Nothing writes the flag file while the list runs: read its bytes once.
            flags.holdInMemory();
        } else {
            reportFailure(program, flagPath, program.errorNumber);
        }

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
    printLine(program, "");
    return endProgram(program);
}

}  // namespace qwk
