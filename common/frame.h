// The program frame: command tail, tokens, directory prefixes, numbers and console lines.
#pragma once

#include <cstdint>

#include "bytes.h"
#include "program.h"

namespace qwk {

// The command tail with its leading blanks and tabs dropped.
Bytes commandTail(const Program& program);

Bytes upperCaseAscii(ByteView text);

void setTokenDelimiter(Program& program, uint16_t characterCode);

// The next token of the text, from the program-wide token position on; empty when none is left.
Bytes nextToken(Program& program, ByteView text);

// The text without its trailing blanks and NULs.
Bytes rightTrim(ByteView text);

// The directory prefix of a directory argument: trimmed, with the separator appended unless
// it is empty or already ends with it.
Bytes withTrailingBackslash(ByteView text, ByteView separator);

// A blank or a minus sign, then the digits.
Bytes numberText(int64_t value);
// The same text written backwards from `end`, for output built without allocation; the
// space before `end` must hold numberTextSize bytes. Returns where the text starts.
inline constexpr size_t numberTextSize = 21;
char* writeNumberText(int64_t value, char* end);

// The number-reading rule: blanks skipped, `&` hexadecimal form, one sign, digits; 32-bit
// wrap-around.
int32_t numberValue(ByteView text);

// "s" unless the count is exactly 1.
ByteView pluralSuffix(int64_t count);

void printText(Program& program, ByteView text);
void printLine(Program& program, ByteView text);
void printNumber(Program& program, int64_t value, bool endsLine);
// A result line: the lead, the count as a number, the noun with the plural rule, and ".":
// "Cleared", 2, " network tag" gives "Cleared 2  network tags.".
void printCountLine(Program& program, ByteView lead, int64_t count, ByteView noun);

// Sends gathered console output to the host. Done before each diagnostic, each progress
// mark and the bell, and at the end of the run.
void flushConsole(Program& program);

// Adds the text to the console output gathered so far and answers where it lies there, for
// the caller to write over in place. What is gathered goes to the host first when the text
// would take it past consoleBufferSize, so the host gets it in pieces of about that size.
inline char* printInPlace(Program& program, ByteView text) {
    Bytes& gathered = program.consoleBuffer;
    if (gathered.size() + text.size() > consoleBufferSize) flushConsole(program);
    if (gathered.capacity() < consoleBufferSize) gathered.reserve(consoleBufferSize);
    const size_t at = gathered.size();
    gathered.append(text);
    return gathered.data() + at;
}

// One line on standard error: the program, the file and the reason.
void reportProblem(Program& program, ByteView fileName, ByteView reason);
void reportFailure(Program& program, ByteView fileName, uint16_t errorNumber);
// One line on standard error for a command tail that names nothing the program can use:
// "usage: scrubline FILE (see scrubline(1))". The standard output stays as it is.
void reportUsage(Program& program, ByteView usage);
// Answers a command tail that is only "--help" or "--version" (or "/?", on a host that takes
// DOS's switch), blanks around it aside: the usage line of reportUsage, or
// "scrubline (qwktools) 1.0.0", on standard output. True when it answered: the run then ends
// there, before it looks at any file. Any other tail is left to the program.
bool answeredHelpOrVersion(Program& program, ByteView usage);
// Whether a word of the command tail looks like an option ("-h", "--HELP"), which no
// program takes (but the whole tails of answeredHelpOrVersion): only a name that exists
// makes such a word an ordinary one.
bool looksLikeOption(ByteView word);

// A short text for a DOS error number.
ByteView errorText(uint16_t errorNumber);

// Flushes the console at the end of the run; returns the exit code, 0, for main to return.
int endProgram(Program& program);

}  // namespace qwk
