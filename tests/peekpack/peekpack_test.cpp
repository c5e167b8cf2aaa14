// Peekpack end to end: the built program on small packets in its working directory, output
// and files byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "packet.h"
#include "workspace.h"

namespace qwk {
namespace {

using fixture::packet;
using testing::crlfLines;
using testing::readFile;
using testing::RunResult;
using testing::runIn;
using testing::TempDir;
using testing::writeFile;

// A listed header as the columns should show it; every piece is given as printed.
struct Shown {
    // Defaults are the columns of a header whose status, date, time and tag the test leaves as the
    // packet builder sets them; a blank tag byte prints as its code, 32.
    std::string status = " ";
    // Left-aligned and padded with blanks on the right, while the conference, block, tag and flag
    // columns are right-aligned.
    std::string number;  // 7 bytes
    std::string date = "01-15-94";
    std::string time = "13:45";
    std::string conference;  // 4 bytes
    std::string blocks;      // 3 bytes
    std::string tag = " 32";
    std::string flag;  // 3 bytes
};

// Nothing is padded or cut here, so a piece given at the wrong width shifts the rest of the line
// and the comparison fails. The full widths add up to 68 characters.
std::string line(const Shown& s) {
    return s.status + " " + s.number + " " + s.date + " " + s.time + " Conf:" + s.conference + " Blocks:" + s.blocks +
           " NetTag:" + s.tag + " NetFlag:" + s.flag;
}

// Headers at the edges of every column; the flag bytes of conferences 1, 5, 6, 7 and 8 are
// 1, 0, 32, 255 and 6.
const std::string columnsPacket = packet()
                                      .message(7, 1).textBlocks(999)
                                      .message(12345, 2)
                                      .message(65535, 3)
                                      .message(40000, 4)
                                      .message(5, 5).tag(0)
                                      .message(6, 1234567).tag(255).textBlocks(99)
                                      .message(8, 7).status('*').date("12-31-99").time("23:59")
                                      .message(8, 8).blockCountField("      ")  // not listed
                                      .message(1, 9).blockCountField("-1")     // ends the walk
                                      .message(2, 10)
                                      .rawBlock("")
                                      .bytes();

// One byte per conference, indexed by conference number. Sixteen bytes cover conferences 0 to 15,
// so 12345, 40000 and 65535 in columnsPacket lie past the end and have no flag byte.
std::string columnsFlags() {
    std::string flags(16, '\x01');
    flags[5] = '\x00';
    flags[6] = '\x20';
    flags[7] = '\xFF';
    flags[8] = '\x06';
    return flags;
}

// The listing of columnsPacket, with the NetFlag column of each line.
std::string columnsListing(const std::vector<std::string>& flags) {
    // Rows follow the packet's header order, and flags must be in that order too. Messages 8 and
    // 10 have no row. Conferences show as signed words cut to four characters: 40000 is -25536 and
    // leaves "5536". The first message has 999 text blocks and its header, 1000 in all, which
    // leaves "000".
    const std::vector<Shown> shown = {
        {" ", "1      ", "01-15-94", "13:45", "   7", "000", " 32", flags[0]},
        {" ", "2      ", "01-15-94", "13:45", "2345", "  1", " 32", flags[1]},
        {" ", "3      ", "01-15-94", "13:45", "  -1", "  1", " 32", flags[2]},
        {" ", "4      ", "01-15-94", "13:45", "5536", "  1", " 32", flags[3]},
        {" ", "5      ", "01-15-94", "13:45", "   5", "  1", "  0", flags[4]},
        {" ", "1234567", "01-15-94", "13:45", "   6", "100", "255", flags[5]},
        {"*", "7      ", "12-31-99", "23:59", "   8", "  1", " 32", flags[6]},
        {" ", "9      ", "01-15-94", "13:45", "   1", " -1", " 32", flags[7]},
    };
    // The total counts 128-byte blocks of the whole file, text and unlisted headers included, so
    // it does not match the number of lines below it.
    std::vector<std::string> lines = {"Recs: " + std::to_string(columnsPacket.size() / 128) + " "};
    for (const Shown& s : shown) lines.push_back(line(s));
    lines.push_back("");
    return crlfLines(lines);
}

TEST(Peekpack, ListsEveryHeaderInColumnsOfFixedWidth) {
    // A conference without a byte shows 0, never the byte shown for the header before it.
    const std::vector<std::string> fromFile = {"255", "  0", "  0", "  0", "  0", " 32", "  6", "  1"};
    // Without flag bytes even conferences 1, 6, 7 and 8 show 0, so a value that appears here
    // cannot have come from the file.
    const std::vector<std::string> none(8, "  0");
    struct Row {
        std::string name;
        std::optional<std::string> flags;  // nullopt: no flag file
        bool readOnly;                     // both files
        std::vector<std::string> shown;
        std::string flagsAfter;
    };
    const Row rows[] = {
        {"a flag file", columnsFlags(), false, fromFile, columnsFlags()},
        {"read-only files are listed all the same", columnsFlags(), true, fromFile, columnsFlags()},
        {"no flag file: an empty one is left", std::nullopt, false, none, ""},
        {"an empty flag file", std::string(), false, none, ""},
    };
    for (const Row& row : rows) {
        // A fresh directory for each row, because a run without a flag file leaves one behind that
        // the next row would otherwise find.
        TempDir dir;
        writeFile(dir / "MESSAGES.DAT", columnsPacket);
        if (row.flags) writeFile(dir / "NETFLAGS.DAT", *row.flags);
        // A read-only row has to give flags as well, since both files must exist before they can
        // be marked.
        if (row.readOnly) {
            testing::makeReadOnly(dir / "MESSAGES.DAT");
            testing::makeReadOnly(dir / "NETFLAGS.DAT");
        }
        RunResult run = runIn(dir, "peekpack");
        EXPECT_EQ(run.output, columnsListing(row.shown)) << row.name;
        EXPECT_EQ(run.errors, "") << row.name;
        EXPECT_EQ(run.exitCode, 0) << row.name;
        EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), columnsPacket) << row.name;
        // The exact list also proves that the run leaves no other file behind.
        EXPECT_EQ(testing::listDirectory(dir.path()), (std::vector<std::string>{"MESSAGES.DAT", "NETFLAGS.DAT"}))
            << row.name;
        EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), row.flagsAfter) << row.name;
    }
}

// The last `width` characters of four blanks and the number's text (a blank or a minus
// sign, then the digits).
std::string lastOfColumn(long long value, size_t width) {
    // At least six characters long, so the widths 3 and 4 used here never start before the text.
    // The sign is cut like a digit: -100 at width 4 stays "-100", -1000 becomes "1000", and 10000
    // at width 3 becomes "000".
    const std::string text = "    " + std::string(value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
    return text.substr(text.size() - width);
}

TEST(Peekpack, NumberColumnsAtEveryEdge) {
    // Conferences at the edges of one, two, three and four digits, of a byte, and of the
    // signed word; then block counts at the same edges, the widest last, as it ends the walk.
    const std::vector<uint16_t> conferences = {0,    9,     10,    99,    100,   255,   256,   999,  1000,
                                               1001, 4096,  9999,  10000, 32767, 32768, 65436, 64536, 55536};
    const std::vector<size_t> counts = {2, 9, 10, 11, 99, 100, 101, 255, 256, 257, 999, 1001, 9999};
    fixture::Packet p = packet();
    for (uint16_t conference : conferences) p.message(conference, 1);
    // The header counts as one of its message's blocks, so a count of 9 needs 8 text blocks. A
    // count of 1 is covered by the conference messages above.
    for (size_t count : counts) p.message(1, 2).textBlocks(count - 1);
    // The field claims 10000 blocks but a single one follows, so the next header would lie beyond
    // the end of the file. That closing block is needed: a header in the last block is not
    // visited, as the two-block row of MissingOrSmallMessageFile shows.
    p.message(1, 3).blockCountField("10000").rawBlock("");
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", p.bytes());
    std::vector<std::string> lines = {"Recs: " + std::to_string(p.blockCount()) + " "};
    Shown shown;
    // No flag file is written in this test, so every line shows 0.
    shown.flag = "  0";
    for (uint16_t conference : conferences) {
        shown.number = "1      ";
        // The cast gives the signed word the column prints: 65436 becomes -100, 55536 becomes
        // -10000 and shows "0000".
        shown.conference = lastOfColumn(static_cast<int16_t>(conference), 4);
        shown.blocks = "  1";
        lines.push_back(line(shown));
    }
    // The same Shown is reused, so date, time, tag and flag carry over and only the changed
    // columns are set again.
    shown.conference = "   1";
    for (size_t count : counts) {
        shown.number = "2      ";
        shown.blocks = lastOfColumn(static_cast<long long>(count), 3);
        lines.push_back(line(shown));
    }
    shown.number = "3      ";
    shown.blocks = "000";
    lines.push_back(line(shown));
    lines.push_back("");
    RunResult run = runIn(dir, "peekpack");
    EXPECT_EQ(run.output, crlfLines(lines));
    EXPECT_EQ(run.errors, "");
}

TEST(Peekpack, EveryHeaderLineIs68Characters) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", columnsPacket);
    const std::string output = runIn(dir, "peekpack").output;
    // Skips the "Recs:" line, whose length depends on the total.
    size_t start = output.find("\r\n") + 2;
    int lines = 0;
    // Stops at the empty line that closes the listing, where the next line end is found at start
    // itself.
    for (size_t end = output.find("\r\n", start); end != start; start = end + 2, end = output.find("\r\n", start)) {
        EXPECT_EQ(end - start, 68u) << output.substr(start, end - start);
        ++lines;
    }
    // Guards against a loop that checked too few lines: columnsPacket has ten headers, of which
    // eight are listed.
    EXPECT_EQ(lines, 8);
}

TEST(Peekpack, MissingOrSmallMessageFile) {
    struct Row {
        std::string name;
        std::optional<std::string> messages;  // nullopt: none; "/" a directory of that name
        std::string output;
        std::vector<std::string> after;  // the directory after the run
    };
    const Row rows[] = {
        {"no message file: the flag file is not touched", std::nullopt, crlfLines({"MESSAGES.DAT not found!", ""}), {}},
        {"a directory is no message file", "/", crlfLines({"MESSAGES.DAT not found!", ""}), {"MESSAGES.DAT"}},
        {"an empty file", "", crlfLines({"Recs: 0 ", ""}), {"MESSAGES.DAT", "NETFLAGS.DAT"}},
        {"two blocks: nothing visited", packet().message(1, 1).bytes(), crlfLines({"Recs: 2 ", ""}),
         {"MESSAGES.DAT", "NETFLAGS.DAT"}},
        {"an incomplete block is not a block", packet().message(1, 1).tail("abc").bytes(), crlfLines({"Recs: 2 ", ""}),
         {"MESSAGES.DAT", "NETFLAGS.DAT"}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        // An absent value never equals "/", so the row without a message file falls through both
        // branches and writes nothing. The empty file has a value and is written.
        if (row.messages == "/") {
            testing::makeDirectory(dir / "MESSAGES.DAT");
        } else if (row.messages) {
            writeFile(dir / "MESSAGES.DAT", *row.messages);
        }
        RunResult run = runIn(dir, "peekpack");
        EXPECT_EQ(run.output, row.output) << row.name;
        EXPECT_EQ(run.errors, "") << row.name;
        EXPECT_EQ(run.exitCode, 0) << row.name;
        // Shows the order of work: the flag file appears only in rows where a message file was
        // found, even an empty one.
        EXPECT_EQ(testing::listDirectory(dir.path()), row.after) << row.name;
    }
}

TEST(Peekpack, ShowsTheFlagsFlagmarkSet) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", packet().message(3, 1).rawBlock("").bytes());
    RunResult marked = testing::runIn(dir, "flagmark", {});
    ASSERT_EQ(marked.output, crlfLines({"Flagmark Ver 1.00", "Updated 1  network status flag.", ""}));
    // A later packet with a conference Flagmark has not seen.
    writeFile(dir / "MESSAGES.DAT", packet().message(3, 1).message(4, 2).rawBlock("").bytes());
    RunResult run = runIn(dir, "peekpack");
    // Conference 3 shows the 6 that Flagmark stored. Conference 4 shows 1 and not 0, so Flagmark's
    // file already holds a byte for it, though no message of that conference was there when it
    // ran.
    EXPECT_EQ(run.output, crlfLines({"Recs: 4 ",
                                     "  1       01-15-94 13:45 Conf:   3 Blocks:  1 NetTag: 32 NetFlag:  6",
                                     "  2       01-15-94 13:45 Conf:   4 Blocks:  1 NetTag: 32 NetFlag:  1", ""}));
}

}  // namespace
}  // namespace qwk
