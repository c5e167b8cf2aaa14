// Flagmark end to end: the built program on small packets, output and files byte for byte;
// and in-process runs through the host seam for the failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "file_checks.h"
#include "flagmark.h"
#include "frame.h"
#include "packet.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using fixture::packet;
using testing::crlfLines;
using testing::Fault;
using testing::HostCall;
using testing::pathExists;
using testing::readFile;
using testing::RunResult;
using testing::runIn;
using testing::sameBytes;
using testing::TempDir;
using testing::TestHost;
using testing::writeFile;

constexpr const char* banner = "Flagmark Ver 1.00";

std::string updated(long count) {
    return "Updated " + std::to_string(count) + "  network status flag" + (count == 1 ? "" : "s") + ".";
}

// The bytes with the given offsets set to the value.
std::string with(std::string bytes, const std::vector<size_t>& offsets, char value) {
    for (size_t offset : offsets) bytes[offset] = value;
    return bytes;
}

TEST(Flagmark, MarksEveryConferenceWithAMessageWhoseFlagIs01h) {
    // Conferences at the edges of a new file and of the words, a repeated one, one whose flag
    // is already 06h, one with another value, and one behind a zero block count.
    const std::string messages = packet()
                                     .message(0, 1).textBlocks(2)
                                     .message(4095, 2)
                                     .message(4096, 3)
                                     .message(32767, 4)
                                     .message(65535, 5)
                                     .message(0, 6)
                                     .message(5, 7)
                                     .message(9, 8)
                                     .message(7, 9).blockCountField("      ")
                                     .message(8, 10)  // in the last block: never visited
                                     .bytes();
    std::string longer(70000, '\x01');
    longer[5] = '\x06';
    longer[9] = '\x02';
    const std::string fresh(4096, '\x01');
    struct Row {
        std::string name;
        std::optional<std::string> before;  // nullopt: no flag file
        std::string after;
        long count;
    };
    const Row rows[] = {
        {"a new file: 4096 bytes of 01h, 4096 and up reach nothing", std::nullopt,
         with(fresh, {0, 5, 9, 4095}, '\x06'), 4},
        {"a longer file: 4096 marked too, 32767 and 65535 reach nothing", longer,
         with(longer, {0, 4095, 4096}, '\x06'), 3},
        {"a file of 5 bytes: only conference 0 has a byte", std::string(5, '\x01'), "\x06\x01\x01\x01\x01", 1},
        {"an empty file stays empty", std::string(), std::string(), 0},
        {"every flag already 06h", std::string(4096, '\x06'), std::string(4096, '\x06'), 0},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "MESSAGES.DAT", messages);
        if (row.before) writeFile(dir / "NETFLAGS.DAT", *row.before);
        RunResult run = runIn(dir, "flagmark", {});
        EXPECT_EQ(run.output, crlfLines({banner, updated(row.count), ""})) << row.name;
        EXPECT_EQ(run.errors, "") << row.name;
        EXPECT_EQ(run.exitCode, 0) << row.name;
        EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), row.after)) << row.name;
        EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), messages) << row.name;
    }
}

TEST(Flagmark, SecondRunReportsZero) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", packet().message(3, 1).message(3, 2).message(1, 3).rawBlock("").bytes());
    EXPECT_EQ(runIn(dir, "flagmark", {}).output, crlfLines({banner, updated(2), ""}));
    const std::string once = readFile(dir / "NETFLAGS.DAT");
    EXPECT_EQ(once, with(std::string(4096, '\x01'), {1, 3}, '\x06'));
    EXPECT_EQ(runIn(dir, "flagmark", {}).output, crlfLines({banner, updated(0), ""}));
    EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), once));
}

TEST(Flagmark, FindsTheEmptyFlagFileThatPeekpackLeaves) {
    TempDir dir;
    const std::string messages = packet().message(0, 1).message(1, 2).rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", messages);
    RunResult listed = testing::runIn(dir, "peekpack", {});
    EXPECT_EQ(listed.exitCode, 0);
    ASSERT_TRUE(pathExists(dir / "NETFLAGS.DAT"));
    EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), ""));
    RunResult run = runIn(dir, "flagmark", {});
    EXPECT_EQ(run.output, crlfLines({banner, updated(0), ""}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), ""));
}

TEST(Flagmark, DirectoryArgumentAndMissingFiles) {
    struct Row {
        std::vector<std::string> arguments;
        bool messagesThere;
        std::string second;     // the line after the banner
        std::string flagFile;   // where a new flag file is expected, or "" for none
        std::string errors;
    };
    const std::string messages = packet().message(2, 1).rawBlock("").bytes();
    const std::string marked = with(std::string(4096, '\x01'), {2}, '\x06');
    const Row rows[] = {
        {{}, false, "MESSAGES.DAT not found!", "NETFLAGS.DAT", ""},
        {{"pkt"}, false, "PKT\\MESSAGES.DAT not found!", "pkt/NETFLAGS.DAT", ""},
        {{"pkt"}, true, updated(1), "pkt/NETFLAGS.DAT", ""},
        {{"Pkt\\"}, true, updated(1), "pkt/NETFLAGS.DAT", ""},
        {{"pkt/"}, true, updated(1), "pkt/NETFLAGS.DAT", ""},  // "PKT/\": an empty component
        {{"pkt", "other", "words"}, true, updated(1), "pkt/NETFLAGS.DAT", ""},
        {{"nope"}, false, "NOPE\\MESSAGES.DAT not found!", "", "flagmark: NOPE\\NETFLAGS.DAT: path not found\n"},
        {{"a:"}, false, "A:\\MESSAGES.DAT not found!", "", "flagmark: A:\\NETFLAGS.DAT: path not found\n"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        testing::makeDirectory(dir / "pkt");
        if (row.messagesThere) writeFile(dir / "pkt/MESSAGES.DAT", messages);
        RunResult run = runIn(dir, "flagmark", row.arguments);
        const std::string what = row.arguments.empty() ? "no argument" : row.arguments[0];
        EXPECT_EQ(run.output, crlfLines({banner, row.second, ""})) << what;
        EXPECT_EQ(run.errors, row.errors) << what;
        EXPECT_EQ(run.exitCode, 0) << what;
        const std::vector<std::string> top = testing::listDirectory(dir.path());
        EXPECT_EQ(top, row.flagFile == "NETFLAGS.DAT" ? (std::vector<std::string>{"NETFLAGS.DAT", "pkt"})
                                                      : std::vector<std::string>{"pkt"})
            << what;
        if (!row.flagFile.empty()) {
            EXPECT_TRUE(sameBytes(readFile(dir / row.flagFile), row.messagesThere ? marked : std::string(4096, '\x01'))) << what;
        } else {
            EXPECT_FALSE(pathExists(dir / "pkt/NETFLAGS.DAT")) << what;
        }
    }
}

TEST(Flagmark, ReadOnlyFiles) {
    const std::string messages = packet().message(2, 1).message(4, 2).rawBlock("").bytes();
    const std::string fresh(4096, '\x01');

    // A read-only message file is only read, so it is marked all the same.
    TempDir readOnlyMessages;
    writeFile(readOnlyMessages / "MESSAGES.DAT", messages);
    testing::makeReadOnly(readOnlyMessages / "MESSAGES.DAT");
    RunResult run = runIn(readOnlyMessages, "flagmark", {});
    EXPECT_EQ(run.output, crlfLines({banner, updated(2), ""}));
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(sameBytes(readFile(readOnlyMessages / "NETFLAGS.DAT"), with(fresh, {2, 4}, '\x06')));
    EXPECT_EQ(readFile(readOnlyMessages / "MESSAGES.DAT"), messages);

    // A read-only flag file is neither made anew nor written; the output is as ever and one
    // line on standard error says why.
    TempDir readOnlyFlags;
    testing::makeDirectory(readOnlyFlags / "pkt");
    writeFile(readOnlyFlags / "pkt/MESSAGES.DAT", messages);
    writeFile(readOnlyFlags / "pkt/NETFLAGS.DAT", fresh);
    testing::makeReadOnly(readOnlyFlags / "pkt/NETFLAGS.DAT");
    run = runIn(readOnlyFlags, "flagmark", {"pkt"});
    EXPECT_EQ(run.output, crlfLines({banner, updated(0), ""}));
    EXPECT_EQ(run.errors, "flagmark: PKT\\NETFLAGS.DAT: access denied\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(sameBytes(readFile(readOnlyFlags / "pkt/NETFLAGS.DAT"), fresh));
}

TEST(Flagmark, CountsUpToTheLastConferenceAFlagFileCanHold) {
    // Every conference 0 to 32766 has a message and a byte: the largest count a run can
    // reach, printed whole. The message for 32767 finds no byte even in this longer file.
    fixture::Packet scenario = packet();
    for (int conference = 0; conference <= 32767; ++conference) {
        scenario.message(static_cast<uint16_t>(conference), conference);
    }
    scenario.rawBlock("");
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", scenario.bytes());
    writeFile(dir / "NETFLAGS.DAT", std::string(40000, '\x01'));
    RunResult run = runIn(dir, "flagmark", {});
    EXPECT_EQ(run.output, crlfLines({banner, updated(32767), ""}));
    EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), std::string(32767, '\x06') + std::string(40000 - 32767, '\x01')));
}

TEST(Flagmark, FailedFlagWriteIsNotCountedAndIsSaid) {
    struct Row {
        std::string name;
        Fault fault;
        std::string after;
        long count;
        std::string reason;  // of each line on standard error
        int errorLines;
    };
    // Two messages of conference 1, then one of conference 2. The second message of 1 finds
    // the byte still 01h when the first write failed and tries again.
    const std::string fresh(4096, '\x01');
    const Row rows[] = {
        {"the first write fails", {HostCall::write, 1, false, dosError::diskFull, 0}, with(fresh, {1, 2}, '\x06'), 2,
         "disk full, write cut short", 1},
        {"every write fails", {HostCall::write, 1, true, dosError::generalFailure, 0}, fresh, 0, "critical error", 3},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "MESSAGES.DAT", packet().message(1, 1).message(1, 2).message(2, 3).rawBlock("").bytes());
        writeFile(dir / "NETFLAGS.DAT", fresh);
        TestHost test;
        test.faults.push_back(row.fault);
        EXPECT_EQ(runFlagmark(test.host, dir.path()), 0) << row.name;
        EXPECT_EQ(test.output, crlfLines({banner, updated(row.count), ""})) << row.name;
        const std::string line = "flagmark: " + upperCaseAscii(dir.path()) + "\\NETFLAGS.DAT: " + row.reason + "\n";
        std::string expected;
        for (int i = 0; i < row.errorLines; ++i) expected += line;
        EXPECT_EQ(test.errors, expected) << row.name;
        EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), row.after)) << row.name;
    }
}

TEST(Flagmark, FlagFileTheDiskCannotTakeWholeIsNeverNamedNorMadeEmpty) {
    TempDir dir;
    const std::string messages = packet().message(1, 1).rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", messages);
    TestHost test;
    test.faults.push_back({HostCall::write, 1, false, dosError::none, 1000});  // a full disk
    EXPECT_EQ(runFlagmark(test.host, dir.path()), 0);
    EXPECT_EQ(test.output, crlfLines({banner, updated(0), ""}));
    EXPECT_EQ(test.errors, "flagmark: " + upperCaseAscii(dir.path()) +
                               "\\NETFLAGS.DAT: disk full, write cut short; no flag file made\n");
    EXPECT_EQ(testing::listDirectory(dir.path()), std::vector<std::string>{"MESSAGES.DAT"});
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), messages);

    // The next run finds no flag file and makes a whole one.
    RunResult run = runIn(dir, "flagmark", {});
    EXPECT_EQ(run.output, crlfLines({banner, updated(1), ""}));
    EXPECT_TRUE(sameBytes(readFile(dir / "NETFLAGS.DAT"), with(std::string(4096, '\x01'), {1}, '\x06')));
}

}  // namespace
}  // namespace qwk
