// Scrubline end to end: the built program on small packets, output and file byte for byte;
// and in-process runs through the host seam for the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame.h"
#include "packet.h"
#include "scrubline.h"
#include "test_host.h"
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

// With its line end this takes 20 characters, so the second line of output starts at offset 20;
// NamesAndMissingFiles relies on that.
constexpr const char* banner = "Scrubline Ver 1.00";

// Counts blocks from 1, so the tag, the last byte of a block, stands at block * 128 - 1: offset
// 255 for block 2. The block must be at least 1 and lie wholly within the bytes; 0 would wrap the
// offset round and make replace throw.
std::string withTag(std::string bytes, size_t block, char tag) {
    bytes.replace(block * 128 - 1, 1, 1, tag);
    return bytes;
}

TEST(Scrubline, ClearsTagsAndCountsThem) {
    // The file is compared whole with `after`, so a run that changes a byte besides the expected
    // tags fails too. The blank that ends `recs` is part of the program's line.
    struct Row {
        std::string name;
        std::string before;
        std::string after;
        std::string recs;
        std::string cleared;
    };
    // Block 1 comes before the first message, so the headers stand in blocks 2, 5, 6 and 7: the
    // first message takes its header and two text blocks, and the raw block is number 8. Message 2
    // is given no tag and adds nothing to the count, while the zero byte of message 3 does count,
    // which makes three.
    const std::string three = packet().message(1, 1).tag('*').textBlocks(2).message(2, 2).message(3, 3).tag(0)
                                  .message(4, 4).tag(0xFF).rawBlock("").bytes();
    // A blank count field reads as 0, so block 2 keeps its '*' and the walk goes on by one block
    // to the '!' in block 3.
    const std::string zeroCount = packet().message(1, 1).tag('*').blockCountField("      ").message(2, 2).tag('!')
                                      .rawBlock("").bytes();
    // Nothing follows the second message, so its header is block 3 of 3 and its tag stays.
    const std::string lastBlock = packet().message(1, 1).tag('*').message(2, 2).tag('*').bytes();
    // From block 2 a step of 65535 leads to block 65537, far beyond the 4 in the file, so the '*'
    // in block 3 is not reached.
    const std::string wrapped = packet().message(1, 1).tag('*').blockCountField("65535").message(2, 2).tag('*')
                                    .rawBlock("").bytes();
    // Cut to 16 bits, 65536 is 0, so this goes as in zeroCount: block 2 keeps its tag and block 3
    // loses it.
    const std::string count65536 = packet().message(1, 1).tag('*').blockCountField("65536").message(2, 2).tag('*')
                                       .rawBlock("").bytes();
    const Row rows[] = {
        {"tags of any value but a blank are cleared", three,
         withTag(withTag(withTag(three, 2, ' '), 6, ' '), 7, ' '), "Recs: 8 ", "Cleared 3  network tags."},
        {"one clear is singular", packet().message(1, 1).tag('N').rawBlock("").bytes(),
         packet().message(1, 1).rawBlock("").bytes(), "Recs: 3 ", "Cleared 1  network tag."},
        {"a zero block count keeps its tag", zeroCount, withTag(zeroCount, 3, ' '), "Recs: 4 ",
         "Cleared 1  network tag."},
        {"the header in the last block is never visited", lastBlock, withTag(lastBlock, 2, ' '), "Recs: 3 ",
         "Cleared 1  network tag."},
        {"a count of -1 steps past the end", wrapped, withTag(wrapped, 2, ' '), "Recs: 4 ",
         "Cleared 1  network tag."},
        {"a count of 65536 is a zero count", count65536, withTag(count65536, 3, ' '), "Recs: 4 ",
         "Cleared 1  network tag."},
        {"two blocks or fewer: nothing visited", packet().message(1, 1).tag('*').bytes(),
         packet().message(1, 1).tag('*').bytes(), "Recs: 2 ", "Cleared 0  network tags."},
        {"an incomplete block is not a block", packet().message(1, 1).tag('*').tail("abc").bytes(),
         packet().message(1, 1).tag('*').tail("abc").bytes(), "Recs: 2 ", "Cleared 0  network tags."},
        {"an empty file", "", "", "Recs: 0 ", "Cleared 0  network tags."},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "messages.dat", row.before);
        RunResult run = runIn(dir, "scrubline", {"messages.dat"});
        EXPECT_EQ(run.output, crlfLines({banner, row.recs, row.cleared, ""})) << row.name;
        EXPECT_EQ(run.errors, "") << row.name;
        EXPECT_EQ(run.exitCode, 0) << row.name;
        EXPECT_EQ(readFile(dir / "messages.dat"), row.after) << row.name;
    }
}

// A cleared tag is a blank and blanks are not counted, so the second run must report 0 and leave
// the file byte for byte as the first run left it.
TEST(Scrubline, SecondRunFindsNothing) {
    TempDir dir;
    std::string bytes = packet().message(1, 1).tag('*').message(1, 2).tag('*').rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", bytes);
    EXPECT_EQ(runIn(dir, "scrubline", {"MESSAGES.DAT"}).output, crlfLines({banner, "Recs: 4 ", "Cleared 2  network tags.", ""}));
    std::string once = readFile(dir / "MESSAGES.DAT");
    EXPECT_EQ(runIn(dir, "scrubline", {"MESSAGES.DAT"}).output, crlfLines({banner, "Recs: 4 ", "Cleared 0  network tags.", ""}));
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), once);
}

TEST(Scrubline, NamesAndMissingFiles) {
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    testing::makeDirectory(dir / "pkt/sub.dat");
    const std::string bytes = packet().message(1, 1).tag('*').rawBlock("").bytes();
    writeFile(dir / "pkt/messages.dat", bytes);
    const bool blanks = testing::platformHas(testing::Feature::blankEndedNames);
    if (blanks) writeFile(dir / "pkt/spaced.dat ", bytes);
    struct Row {
        std::vector<std::string> arguments;
        std::string second;  // the line after the banner
        bool made = true;    // false when the platform cannot make the file
    };
    // The message gives the name back in upper case, yet files that are in lower case on disk are
    // still found. Without an argument the name is empty, so the line starts with the blank before
    // "not found!".
    const Row rows[] = {
        {{}, " not found!"},
        {{"c:\\qwk\\messages.dat"}, "C:\\QWK\\MESSAGES.DAT not found!"},
        {{"pkt\\missing.dat"}, "PKT\\MISSING.DAT not found!"},
        {{"pkt\\sub.dat"}, "PKT\\SUB.DAT not found!"},  // a directory
        {{"pkt\\spaced.dat"}, "PKT\\SPACED.DAT not found!", blanks},
        {{"pkt/spaced.dat "}, "Recs: 3 ", blanks},  // the trailing blank is part of the name
        {{"  pkt\\messages.dat"}, "Recs: 3 "},
        {{"pkt", "messages.dat"}, "PKT MESSAGES.DAT not found!"},  // the whole tail is the name
    };
    for (const Row& row : rows) {
        if (!row.made) continue;
        RunResult run = runIn(dir, "scrubline", row.arguments);
        // The search starts just after the banner's line end and so finds the end of the second
        // line, which the + 2 keeps. With no second line, npos + 2 wraps to 1 and the comparison
        // fails.
        EXPECT_EQ(run.output.substr(0, run.output.find("\r\n", 20) + 2), crlfLines({banner, row.second}))
            << row.second;
        EXPECT_EQ(run.exitCode, 0);
    }
    // Of the rows, just the one with leading blanks opens this file, so the blank tag here shows
    // that its run did the work.
    EXPECT_EQ(readFile(dir / "pkt/messages.dat"), packet().message(1, 1).rawBlock("").bytes());
    std::vector<std::string> names = {"messages.dat", "sub.dat"};
    // The second place keeps the expected names in order: spaced.dat sorts between messages.dat
    // and sub.dat.
    if (blanks) names.insert(names.begin() + 1, "spaced.dat ");
    EXPECT_EQ(testing::listDirectory(dir / "pkt"), names);
}

// The search matches messages.dat, so no "not found!" line appears, but the open takes the name
// literally and fails. The run then prints what it prints for an empty file, with the reason on
// standard error, and the listing shows that no file named *.DAT was made.
TEST(Scrubline, WildcardNameIsFoundButNeverOpensOrCreates) {
    TempDir dir;
    writeFile(dir / "messages.dat", packet().message(1, 1).tag('*').rawBlock("").bytes());
    RunResult run = runIn(dir, "scrubline", {"*.dat"});
    EXPECT_EQ(run.output, crlfLines({banner, "Recs: 0 ", "Cleared 0  network tags.", ""}));
    EXPECT_EQ(run.errors, "scrubline: *.DAT: path not found\n");
    EXPECT_EQ(testing::listDirectory(dir.path()), (std::vector<std::string>{"messages.dat"}));
}

// A file that cannot be written is not counted either: Recs is 0, though the file has 3 blocks.
// Standard output is the same as for an empty file, so the line on standard error is what tells
// the two apart.
TEST(Scrubline, ReadOnlyFileCountsAsEmptyAndSaysWhy) {
    TempDir dir;
    const std::string bytes = packet().message(1, 1).tag('*').rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", bytes);
    testing::makeReadOnly(dir / "MESSAGES.DAT");
    RunResult run = runIn(dir, "scrubline", {"messages.dat"});
    EXPECT_EQ(run.output, crlfLines({banner, "Recs: 0 ", "Cleared 0  network tags.", ""}));
    EXPECT_EQ(run.errors, "scrubline: MESSAGES.DAT: access denied\n");
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), bytes);
}

TEST(Scrubline, DriveLettersMapToDirectories) {
    if (!testing::platformHas(testing::Feature::driveMap)) GTEST_SKIP() << "drive letters are the system's own";
    TempDir dir;
    TempDir drive;
    // The packet lies in a second directory, so the run in the first can reach it only through the
    // mapping of D:. The later run is given no mapping for E: and ends with the "not found!" line.
    writeFile(drive / "MESSAGES.DAT", packet().message(1, 1).tag('*').rawBlock("").bytes());
    RunResult run = testing::runIn(dir, "scrubline", {"d:\\messages.dat"}, {"QWK_DRIVE_D=" + drive.path()});
    EXPECT_EQ(run.output, crlfLines({banner, "Recs: 3 ", "Cleared 1  network tag.", ""}));
    run = testing::runIn(dir, "scrubline", {"e:\\messages.dat"});
    EXPECT_EQ(run.output, crlfLines({banner, "E:\\MESSAGES.DAT not found!", ""}));
}

TEST(Scrubline, FailedWriteIsNotCounted) {
    TempDir dir;
    const std::string bytes = packet().message(1, 1).tag('*').message(1, 2).tag('*').rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", bytes);
    testing::TestHost test;
    // The two changed headers go back in one write, which stops after the first of them.
    test.faults.push_back({testing::HostCall::write, 1, false, dosError::diskFull, 128});
    // The two headers are 256 bytes and 128 get through, so block 2 reaches the file and block 3
    // keeps its '*'. The count follows what was written, not what was cleared in memory: 1, not 2.
    EXPECT_EQ(runScrubline(test.host, dir / "MESSAGES.DAT"), 0);
    EXPECT_EQ(test.output, crlfLines({banner, "Recs: 4 ", "Cleared 1  network tag.", ""}));
    EXPECT_EQ(test.errors, "scrubline: " + upperCaseAscii(dir / "MESSAGES.DAT") + ": disk full, write cut short\n");
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), withTag(bytes, 2, ' '));
}

TEST(Scrubline, RefusedOpenAndFailingConsoleStillEndTheRun) {
    TempDir dir;
    const std::string bytes = packet().message(1, 1).tag('*').rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", bytes);

    testing::TestHost refused;
    // This run has to come before the silent one: it leaves the tag in place, and the silent run
    // needs a tag to clear.
    refused.faults.push_back({testing::HostCall::open, 1, false, dosError::tooManyOpenFiles, 0});
    EXPECT_EQ(runScrubline(refused.host, dir / "MESSAGES.DAT"), 0);
    EXPECT_EQ(refused.output, crlfLines({banner, "Recs: 0 ", "Cleared 0  network tags.", ""}));
    EXPECT_NE(refused.errors.find(": too many open files\n"), std::string::npos);
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), bytes);

    testing::TestHost silent;
    // The fault lasts from the first console write on, so there is no output to compare; the exit
    // code and the cleared tag in the file show that the run finished its work.
    silent.faults.push_back({testing::HostCall::consoleWrite, 1, true, 0, 0});
    EXPECT_EQ(runScrubline(silent.host, dir / "MESSAGES.DAT"), 0);
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), withTag(bytes, 2, ' '));
}

}  // namespace
}  // namespace qwk
