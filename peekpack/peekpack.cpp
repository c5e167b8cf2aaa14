// Peekpack: lists the message headers of the packet in the current directory, each with its
// conference's byte in the flag file.
#include "peekpack.h"

#include <array>
#include <cstring>

#include "files.h"
#include "flagfile.h"
#include "frame.h"
#include "messagefile.h"
#include "packet_lock.h"
#include "program.h"

namespace qwk {
namespace {

constexpr const char* usage = "peekpack, in the packet directory, with no arguments";

// A header line of 68 characters and its line end, as it is written: this pattern with each
// field written over its placeholder.
constexpr char linePattern[] = "S NNNNNNN DDDDDDDD TTTTT Conf:CCCC Blocks:BBB NetTag:GGG NetFlag:FFF\r\n";
constexpr size_t lineSize = sizeof linePattern - 1;
constexpr size_t statusColumn = 0;
constexpr size_t numberColumn = 2;
constexpr size_t dateColumn = 10;
constexpr size_t timeColumn = 19;
constexpr size_t conferenceColumn = 30;
constexpr size_t blocksColumn = 42;
constexpr size_t tagColumn = 53;
constexpr size_t flagColumn = 65;
// The number columns: the conference in four characters, the others in three.
constexpr size_t widestColumn = 4;
constexpr size_t byteColumnWidth = 3;

// Whether the placeholder of a field fills exactly the columns from `at`.
constexpr bool placeholderAt(size_t at, char placeholder, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        if (linePattern[at + i] != placeholder) return false;
    }
    return linePattern[at + width] != placeholder && (at == 0 || linePattern[at - 1] != placeholder);
}
static_assert(lineSize == 68 + 2);
static_assert(placeholderAt(statusColumn, 'S', 1) && placeholderAt(numberColumn, 'N', MessageHeader::messageNumberWidth) &&
              placeholderAt(dateColumn, 'D', MessageHeader::dateWidth) &&
              placeholderAt(timeColumn, 'T', MessageHeader::timeWidth) &&
              placeholderAt(conferenceColumn, 'C', widestColumn) && placeholderAt(blocksColumn, 'B', byteColumnWidth) &&
              placeholderAt(tagColumn, 'G', byteColumnWidth) && placeholderAt(flagColumn, 'F', byteColumnWidth));

// The text of every number 0 to 255, right-aligned in three characters: every network-tag
// and flag byte, and the usual block counts and conferences, are written from here.
constexpr auto byteColumns = [] {
    std::array<std::array<char, byteColumnWidth>, 256> columns{};
    for (size_t value = 0; value < columns.size(); ++value) {
        columns[value] = {value >= 100 ? static_cast<char>('0' + value / 100) : ' ',
                          value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ',
                          static_cast<char>('0' + value % 10)};
    }
    return columns;
}();

// "00" to "99": the other numbers to 9999 are written two digits at a time.
constexpr auto digitPairs = [] {
    std::array<std::array<char, 2>, 100> pairs{};
    for (size_t value = 0; value < pairs.size(); ++value) {
        pairs[value] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
    }
    return pairs;
}();

// Writes at `out` the last `width` characters of four blanks and the number's text: narrow
// numbers come out right-aligned, wide ones lose their leading characters.
void putAnyColumn(char* out, int64_t value, size_t width) {
    char text[widestColumn + numberTextSize];
    char* end = text + sizeof text;
    char* start = writeNumberText(value, end);
    for (size_t i = 0; i < widestColumn; ++i) *--start = ' ';
    std::memcpy(out, end - width, width);
}

// The same, with the numbers 0 to 9999 written from the tables.
template <size_t width>
void putColumn(char* out, int64_t value) {
    static_assert(width == byteColumnWidth || width == widestColumn);
    if (value >= 0 && value < 256) {
        if constexpr (width == widestColumn) *out++ = ' ';
        std::memcpy(out, byteColumns[static_cast<size_t>(value)].data(), byteColumnWidth);
        return;
    }
    if (value < 0 || value >= 10000) {
        putAnyColumn(out, value, width);
        return;
    }
    const auto number = static_cast<uint32_t>(value);
    const std::array<char, 2>& high = digitPairs[number / 100];
    const std::array<char, 2>& low = digitPairs[number % 100];
    // From 256 on the hundreds' digit is always there; the thousands' is a blank below 1000.
    if constexpr (width == widestColumn) *out++ = number >= 1000 ? high[0] : ' ';
    out[0] = high[1];
    out[1] = low[0];
    out[2] = low[1];
}

void put(char* out, ByteView text) { std::memcpy(out, text.data(), text.size()); }

// One header line, written in place in the gathered console output: a million of them is
// the usual day's work.
void printHeaderLine(Program& program, const HeaderView& header, uint8_t flag) {
    char* line = printInPlace(program, ByteView(linePattern, lineSize));
    line[statusColumn] = static_cast<char>(header.status());
    put(line + numberColumn, header.messageNumberText());
    put(line + dateColumn, header.date());
    put(line + timeColumn, header.time());
    putColumn<widestColumn>(line + conferenceColumn, header.conference());
    putColumn<byteColumnWidth>(line + blocksColumn, header.blockCount());
    putColumn<byteColumnWidth>(line + tagColumn, header.networkTag());
    putColumn<byteColumnWidth>(line + flagColumn, flag);
}

}  // namespace

int runPeekpack(Host& host, ByteView arguments) {
    Program program(host, "peekpack", arguments);
    if (answeredHelpOrVersion(program, usage)) return endProgram(program);
    const Bytes messagePath = "MESSAGES.DAT";
    const Bytes flagPath = "NETFLAGS.DAT";
    // It takes no arguments: the packet is the current directory.
    if (!commandTail(program).empty()) reportUsage(program, usage);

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
        messages.open(program, messagePath, OpenMode::readOnly);
        if (!messages.isOpen()) reportFailure(program, messagePath, program.errorNumber);
        printText(program, "Recs:");
        printNumber(program, messages.blockTotal(), true);
        FlagFile flags;
        // Nothing writes the flag file while the list runs: read its bytes once.
        flags.openInMemory(program, flagPath, FlagAccess::readOnly);

        uint8_t flag = 0;
        walkHeaders(messages, [&](int64_t, const HeaderView& visited) {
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
