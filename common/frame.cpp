/*
 * Cuts the command tail into tokens, turns numbers into text and back, and gathers standard output
 * in the program's console buffer. Printing appends to that buffer, which goes to the host when it
 * is full, before a diagnostic and at the end of the run. Diagnostics go straight to the error
 * stream. The token position, the delimiter and the buffer live in the program, so they carry over
 * from call to call, and a run must finish with a flush or its last output is not sent.
 */
#include "frame.h"

namespace qwk {
namespace {

bool isBlankOrTab(uint8_t c) { return c == ' ' || c == '\t'; }

void writeConsole(Program& program, ByteView text) {
    program.consoleBuffer.append(text);
    // Tested after appending, so a text is not split between two writes; the buffer may pass its
    // limit by that one text before it is emptied.
    if (program.consoleBuffer.size() >= consoleBufferSize) flushConsole(program);
}

}  // namespace

Bytes commandTail(const Program& program) {
    ByteView tail = program.rawTail;
    size_t start = 0;
    while (start < tail.size() && isBlankOrTab(byteAt(tail, start))) ++start;
    // Trailing blanks stay, and a tail of nothing but blanks gives an empty result.
    return Bytes(tail.substr(start));
}

Bytes upperCaseAscii(ByteView text) {
    Bytes upper(text);
    for (char& c : upper) {
        // Only the bytes a to z change, whatever the locale; accented letters keep their value.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return upper;
}

void setTokenDelimiter(Program& program, uint16_t characterCode) {
    // Only the low byte counts: 0120h sets the delimiter 20h.
    program.tokenDelimiter = static_cast<uint8_t>(characterCode & 0xFF);
}

Bytes nextToken(Program& program, ByteView text) {
    // The position is not reset here, so a caller turning to another text must set it back first.
    size_t& position = program.tokenPosition;
    if (text.empty() || position >= text.size()) return Bytes();
    while (position < text.size() && isBlankOrTab(byteAt(text, position))) ++position;
    if (position >= text.size()) return Bytes();
    // Blanks and tabs before a token are skipped whatever the delimiter is.
    const size_t start = position;
    size_t length = 0;
    while (start + length < text.size() && byteAt(text, start + length) != program.tokenDelimiter) ++length;
    // Steps over the delimiter too. With a blank as delimiter, "ab  cd" gives "ab" and position 3,
    // then "cd" and position 7, which is past the end, so the next call returns an empty token.
    position = start + 1 + length;
    return Bytes(text.substr(start, length));
}

Bytes rightTrim(ByteView text) {
    // Tabs are kept; only blanks and NULs go.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    return Bytes(text.substr(0, end));
}

Bytes withTrailingBackslash(ByteView text, ByteView separator) {
    Bytes trimmed = rightTrim(text);
    // An empty prefix stays empty, since a backslash alone would name the root directory.
    if (trimmed.empty()) return trimmed;
    // The sizes are compared first, because the subtraction would wrap for a text shorter than the
    // separator.
    if (separator.size() <= trimmed.size() && ByteView(trimmed).substr(trimmed.size() - separator.size()) == separator) {
        return trimmed;
    }
    trimmed.append(separator);
    return trimmed;
}

char* writeNumberText(int64_t value, char* end) {
    // The magnitude in unsigned arithmetic, so the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out lowest first, so the text grows down from end: -42 stores 2, 4 and then the
    // sign. The longest value takes 19 digits and a sign, 20 bytes.
    char* start = end;
    // The body runs before the test so that 0 still gets its one digit.
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    *--start = value < 0 ? '-' : ' ';
    return start;
}

Bytes numberText(int64_t value) {
    char text[numberTextSize];
    char* end = text + sizeof text;
    // No NUL ends the text, so both of its ends are passed.
    return Bytes(writeNumberText(value, end), end);
}

int32_t numberValue(ByteView text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // Unsigned, so that overflow wraps: 4294967295 comes back as -1.
    uint32_t value = 0;
    if (i < text.size() && text[i] == '&') {
        // Hexadecimal form: the radix letter is passed over and every later byte is a digit.
        for (i += 2; i < text.size(); ++i) {
            // Bit 20h is masked off, so both cases give the same digit: F is 46h, less 30h is 16h,
            // less 7 is 15, and f ends at 15 too. Nothing stops the loop early, and a digit can be
            // negative: P gives -7, hence the signed type.
            const uint8_t offset = static_cast<uint8_t>(byteAt(text, i) - 0x30);
            const int8_t digit =
                offset <= 9 ? static_cast<int8_t>(offset) : static_cast<int8_t>(static_cast<uint8_t>((offset & 0x1F) - 7));
            value = value * 16 + static_cast<uint32_t>(static_cast<int32_t>(digit));
        }
        return static_cast<int32_t>(value);
    }
    bool negative = false;
    // Only one sign is taken, so "--5" gives 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Stops at the first byte that is not a digit: "12ab" gives 12, and a text without digits
    // gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) value = 0 - value;
    return static_cast<int32_t>(value);
}

ByteView pluralSuffix(int64_t count) { return count == 1 ? ByteView() : ByteView("s"); }

void printText(Program& program, ByteView text) { writeConsole(program, text); }

void printLine(Program& program, ByteView text) {
    writeConsole(program, text);
    writeConsole(program, "\r\n");
}

void printNumber(Program& program, int64_t value, bool endsLine) {
    Bytes text = numberText(value);
    // With the sign place in front, 2 prints as " 2 ", so text around a number needs no blanks of
    // its own.
    text += ' ';
    if (endsLine) text += "\r\n";
    writeConsole(program, text);
}

void printCountLine(Program& program, ByteView lead, int64_t count, ByteView noun) {
    printText(program, lead);
    printNumber(program, count, false);
    printText(program, noun);
    printText(program, pluralSuffix(count));
    printLine(program, ".");
}

void flushConsole(Program& program) {
    if (program.consoleBuffer.empty()) return;
    program.host->consoleWrite(*program.host, ConsoleStream::output, program.consoleBuffer.data(),
                               program.consoleBuffer.size());
    program.consoleBuffer.clear();
}

void reportProblem(Program& program, ByteView fileName, ByteView reason) {
    // Sent first so that output printed before the problem also appears before it.
    flushConsole(program);
    Bytes line = program.name;
    line += ": ";
    // A name from a packet may hold control bytes; they must not reach a terminal as such.
    for (char c : fileName) line += static_cast<uint8_t>(c) < 0x20 || c == 0x7F ? '?' : c;
    line += ": ";
    line += reason;
    // The line is built whole and written once; it ends in a bare line feed, unlike the CR LF of
    // printLine.
    line += '\n';
    program.host->consoleWrite(*program.host, ConsoleStream::error, line.data(), line.size());
}

void reportFailure(Program& program, ByteView fileName, uint16_t errorNumber) {
    reportProblem(program, fileName, errorText(errorNumber));
}

void reportUsage(Program& program, ByteView usage) {
    flushConsole(program);
    Bytes line = "usage: ";
    line += usage;
    line += " (see ";
    line += program.name;
    line += "(1))\n";
    program.host->consoleWrite(*program.host, ConsoleStream::error, line.data(), line.size());
}

bool answeredHelpOrVersion(Program& program, ByteView usage) {
    ByteView tail = program.rawTail;
    while (!tail.empty() && isBlankOrTab(byteAt(tail, 0))) tail.remove_prefix(1);
    while (!tail.empty() && isBlankOrTab(byteAt(tail, tail.size() - 1))) tail.remove_suffix(1);
    // The whole trimmed tail must match, so "--help" followed by another word is left to the
    // program.
    const bool version = tail == "--version";
    if (!version && tail != "--help" && (tail != "/?" || !program.host->takesSlashSwitch)) return false;
    // The first output of the run, a line far shorter than the console buffer: gathered
    // there directly, in as little code as DOS's segment asks.
    Bytes& gathered = program.consoleBuffer;
    if (!version) {
        gathered += "usage: ";
        gathered += usage;
        gathered += " (see ";
    }
    // Both answers share the program's name: after the usage line for help, at the start of the
    // line for version. The text is only gathered here, so the caller must still flush, as
    // endProgram does.
    gathered += program.name;
    gathered += version ? " (qwktools) " QWK_VERSION "\r\n" : "(1))\r\n";
    return true;
}

// A lone "-" counts as well.
bool looksLikeOption(ByteView word) { return !word.empty() && word[0] == '-'; }

// The views point at string literals, so they stay valid for the whole run.
ByteView errorText(uint16_t errorNumber) {
    switch (errorNumber) {
        case dosError::invalidFunction: return "invalid function";
        case dosError::fileNotFound: return "file not found";
        case dosError::pathNotFound: return "path not found";
        case dosError::tooManyOpenFiles: return "too many open files";
        case dosError::accessDenied: return "access denied";
        case dosError::invalidHandle: return "file not open";
        case dosError::writeProtected: return "write-protected";
        case dosError::driveNotReady: return "drive not ready";
        case dosError::generalFailure: return "general failure";
        case dosError::diskFull: return "disk full";
        case dosError::fileNumberInUse: return "file number in use";
        case dosError::shortWrite: return "disk full, write cut short";
        case dosError::shortRead: return "read cut short";
        case dosError::criticalError: return "critical error";
        case dosError::fileExists: return "file exists";
        // Also the answer for 0, when no error was recorded.
        default: return "failed";
    }
}

int endProgram(Program& program) {
    flushConsole(program);
    // The exit code is 0 even after problems were reported.
    return 0;
}

}  // namespace qwk
