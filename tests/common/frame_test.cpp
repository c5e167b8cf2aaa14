// The frame helpers, as tables of text in and text out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "test_host.h"

namespace qwk {
namespace {

using namespace std::string_literals;

// nextToken gets the same const tail every time, so the place it has reached is kept outside the
// tail, and each row builds its own program so that no position carries over. In "\tx\t y"
// commandTail drops the first tab, the second stays in the token "X\t", and the blank ends it.
TEST(Frame, TokensOfTheUpperCasedTail) {
    struct Row {
        std::string arguments;
        std::vector<std::string> tokens;  // then the empty text on every later call
    };
    const Row rows[] = {
        {"", {}},
        {" \t \t", {}},
        {" c:\\pkt   d:\\out ", {"C:\\PKT", "D:\\OUT"}},
        {"a  b", {"A", "B"}},
        {"a\tb", {"A\tB"}},  // only the blank delimits
        {"\tx\t y", {"X\t", "Y"}},
        {"one", {"ONE"}},
        {"\xe4x \x80", {"\xe4X", "\x80"}},
    };
    for (const Row& row : rows) {
        testing::TestHost test;
        Program program(test.host, "test", row.arguments);
        const Bytes tail = upperCaseAscii(commandTail(program));
        setTokenDelimiter(program, 32);
        for (const std::string& token : row.tokens) EXPECT_EQ(nextToken(program, tail), token) << row.arguments;
        // Once the tail is used up, further calls must go on giving the empty text rather than
        // start again at the first token.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(nextToken(program, tail), "") << row.arguments;
    }
}

TEST(Frame, CommandTailDropsOnlyLeadingBlanksAndTabs) {
    testing::TestHost test;
    Program program(test.host, "test", " \t messages.dat  ");
    EXPECT_EQ(commandTail(program), "messages.dat  ");
}

// The characters `, {, @ and [ stand just outside the letter ranges, so a bound off by one would
// change one of them. The s suffix keeps the byte after the NUL, which a plain literal would lose.
TEST(Frame, UpperCaseChangesOnlyAsciiLetters) {
    EXPECT_EQ(upperCaseAscii("az09!~\x80\xe1\xff{`@["s), "AZ09!~\x80\xe1\xff{`@["s);
    EXPECT_EQ(upperCaseAscii("a\0b"s), "A\0B"s);
}

// The prefix is built from the trimmed text: "PKT  \0\0 " loses its blanks and NULs, then gains a
// backslash. A slash does not count as the separator, and text that trims to nothing stays empty
// instead of naming the root.
TEST(Frame, RightTrimAndDirectoryPrefix) {
    struct Row {
        std::string text, trimmed, prefix;
    };
    const Row rows[] = {
        {"", "", ""},
        {"C:\\PKT", "C:\\PKT", "C:\\PKT\\"},
        {"C:\\PKT\\", "C:\\PKT\\", "C:\\PKT\\"},
        {"A:", "A:", "A:\\"},
        {"PKT  \0\0 "s, "PKT", "PKT\\"},
        {"PKT/", "PKT/", "PKT/\\"},
        {"PKT\t", "PKT\t", "PKT\t\\"},
        {"  ", "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rightTrim(row.text), row.trimmed);
        EXPECT_EQ(withTrailingBackslash(row.text, "\\"), row.prefix);
    }
    EXPECT_EQ(withTrailingBackslash("X", "\\\\"), "X\\\\");  // a separator longer than the text never matches
}

// A value of zero or more has a blank where the minus sign would stand.
TEST(Frame, NumberText) {
    struct Row {
        int64_t value;
        std::string text;
    };
    const Row rows[] = {
        {0, " 0"}, {3, " 3"}, {-5, "-5"}, {-32768, "-32768"}, {2147483647, " 2147483647"},
        {-2147483648LL, "-2147483648"}, {40000, " 40000"},
    };
    for (const Row& row : rows) EXPECT_EQ(numberText(row.value), row.text);
}

// Decimal text is read up to the first character that does not fit, and the result wraps at 32
// bits: 4294967297 is 2^32 + 1 and gives 1. Blanks are skipped before the sign but not after it,
// so "+ 5" is 0. The character after '&' is passed over unchecked, so "&Xab" reads as 10 * 16 + 11
// = 171.
TEST(Frame, NumberValue) {
    struct Row {
        std::string text;
        int32_t value;
    };
    const Row rows[] = {
        {"", 0},
        {"      ", 0},
        {"007", 7},
        {"-0", 0},
        {"2147483648", -2147483647 - 1},
        {"4294967297", 1},
        {"  12 34", 12},
        {"     3", 3},
        {"3     ", 3},
        {"12AB", 12},
        {" -7", -7},
        {"+ 5", 0},
        {"+5", 5},
        {"1.5", 1},
        {"-", 0},
        {"--3", 0},
        {"\t3", 0},
        {"&H1F", 31},
        {"&hff", 255},
        {"&Xab", 171},
        {"&H-1", 22 * 16 + 1},  // no sign in this form: '-' counts as a digit of 22
        {"&Hg", 16},
        {"&HP", -7},            // digits may count negative
        {"&H1P", 9},
        {"&HFFFFFFFF", -1},
        {"&H100000000", 0},
        {"&", 0},
        {"&H", 0},
        {"  &H10", 16},
        {"65536", 65536},
    };
    for (const Row& row : rows) EXPECT_EQ(numberValue(row.text), row.value) << row.text;
}

// A printed number has its sign place in front and a blank behind, so two blanks follow the 0: its
// own and the one that starts " network tag". The third argument of printNumber ends the line. The
// suffixes for 1, 2 and -1 come out as "ss", the one for 1 being empty.
TEST(Frame, ConsoleLinesAndPlural) {
    testing::TestHost test;
    Program program(test.host, "test", "");
    printText(program, "Cleared");
    printNumber(program, 0, false);
    printText(program, " network tag");
    printText(program, pluralSuffix(0));
    printLine(program, ".");
    printNumber(program, -5, true);
    printNumber(program, 1, false);
    printText(program, pluralSuffix(1));
    printText(program, pluralSuffix(2));
    printText(program, pluralSuffix(-1));
    printLine(program, "");
    EXPECT_EQ(test.output, "");  // gathered until a flush
    EXPECT_EQ(endProgram(program), 0);
    EXPECT_EQ(test.output, "Cleared 0  network tags.\r\n-5 \r\n 1 ss\r\n");
}

TEST(Frame, HelpAndVersionOnlyAsTheWholeTail) {
    struct Row {
        std::string arguments;
        bool slashSwitch;    // whether the host takes "/?"
        std::string output;  // the answer; empty when the tail is left to the program
    };
    const std::string usage = "usage: scrubline FILE (see scrubline(1))\r\n";
    const std::string version = "scrubline (qwktools) " QWK_VERSION "\r\n";
    const Row rows[] = {
        {"--help", false, usage},
        {" \t--help \t", false, usage},
        {"--version", false, version},
        {"  --version ", true, version},
        {"/?", true, usage},
        {" /? ", true, usage},
        {"/?", false, ""},
        {"--help x", false, ""},
        {"--help --version", false, ""},
        {"--HELP", false, ""},
        {"-help", false, ""},
        {"--versions", false, ""},
        {"/h", true, ""},
        {"", false, ""},
    };
    for (const Row& row : rows) {
        testing::TestHost test;
        test.host.takesSlashSwitch = row.slashSwitch;
        Program program(test.host, "scrubline", row.arguments);
        EXPECT_EQ(answeredHelpOrVersion(program, "scrubline FILE"), !row.output.empty()) << row.arguments;
        // The answer is only gathered until this flush. A flush with nothing gathered makes no
        // host call, hence the count of 0 for a tail left to the program.
        flushConsole(program);
        EXPECT_EQ(test.output, row.output) << row.arguments;
        EXPECT_EQ(test.errors, "") << row.arguments;
        // No file is looked at: the console is the one call made.
        EXPECT_EQ(test.calls[static_cast<int>(testing::HostCall::any)], row.output.empty() ? 0 : 1) << row.arguments;
    }
}

// The test itself never flushes, so the line reaches test.output only because reportFailure sends
// it on.
TEST(Frame, DiagnosticFlushesOutputFirst) {
    testing::TestHost test;
    Program program(test.host, "scrubline", "");
    printLine(program, "Recs: 3 ");
    reportFailure(program, "PKT\\MESSAGES.DAT", dosError::accessDenied);
    EXPECT_EQ(test.output, "Recs: 3 \r\n");
    EXPECT_EQ(test.errors, "scrubline: PKT\\MESSAGES.DAT: access denied\n");
}

}  // namespace
}  // namespace qwk
