// The programs under conditions a batch machine can throw at them: standard output closed or
// its reader gone, a message file far past 4 GiB, names that are directories, FIFOs or
// devices, and directories that do not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "packet.h"
#include "workspace.h"

namespace qwk {
namespace {

using fixture::attachLine;
using fixture::Header;
using fixture::countField;
using fixture::packet;
using testing::crlfLines;
using testing::OutputEnd;
using testing::readFile;
using testing::RunResult;
using testing::runIn;
using testing::TempDir;
using testing::writeFile;

using testing::Feature;
using testing::readAt;
using testing::writeAt;

// A name a row makes in the run's directory first, as something that is not a file.
struct NotAFile {
    enum Kind : uint8_t { none, fifo, fifoLink, directory };  // fifoLink: a link to a FIFO "FIFO"
    // Made by a constructor rather than as an aggregate, which g++ -O3 falsely takes for a
    // name left unset in a table row.
    NotAFile(Kind madeKind = none, std::string madeName = {}) : kind(madeKind), name(std::move(madeName)) {}
    Kind kind;
    std::string name;

    bool is(Kind otherKind, const std::string& otherName) const { return kind == otherKind && name == otherName; }
};

// Makes it; false when the row is skipped, because the platform has no FIFOs (or links) or
// (a failure) they could not be made.
bool make(const TempDir& dir, const NotAFile& entry) {
    if (entry.kind == NotAFile::directory) testing::makeDirectory(dir / entry.name);
    if (entry.kind != NotAFile::fifo && entry.kind != NotAFile::fifoLink) return true;
    if (!testing::platformHas(Feature::fifo)) return false;
    if (entry.kind == NotAFile::fifoLink) {
        if (!testing::platformHas(Feature::symbolicLink)) return false;
        if (testing::makeFifo(dir / "FIFO") && testing::makeSymbolicLink("FIFO", dir / entry.name)) return true;
        ADD_FAILURE() << "cannot make the FIFO and the link " << entry.name;
        return false;
    }
    if (testing::makeFifo(dir / entry.name)) return true;
    ADD_FAILURE() << "cannot make the FIFO " << entry.name;
    return false;
}

// Each program with standard output closed and with its reader gone: the run does all its
// work, says nothing on standard error, and leaves the same files. The run's files must not
// take the console's place: output written to a closed standard output must never land in a
// file the run holds open (Clipfast holds the message file open while it writes).
TEST(HardConditions, EveryProgramFinishesItsWorkWithoutAConsole) {
    using Files = std::map<std::string, std::string>;
    const std::string tagged = packet().message(1, 1).tag('*').textBlocks(2).message(2, 2).tag('N').rawBlock("")
                                   .bytes();
    const std::string cleared = packet().message(1, 1).textBlocks(2).message(2, 2).rawBlock("").bytes();
    const std::string attached = packet().message(1, 1).text(attachLine("REPORT.ZIP")).message(1, 2).text("none")
                                     .rawBlock("").bytes();
    const std::string patched = packet().message(1, 1).text(attachLine("REPORT.000")).message(1, 2).text("none")
                                    .rawBlock("").bytes();
    const std::string list = "1,1,REPORT.ZIP,X\r\n1,2,REPORT.ZIP,X\r\n";
    const std::string messages = packet().message(3, 1).message(4, 2).rawBlock("").bytes();
    std::string flags(4096, '\x01');
    flags[3] = flags[4] = '\x06';
    struct Row {
        std::string program;
        std::vector<std::string> arguments;
        Files before;
        Files after;  // every file of the directory after the run
    };
    const Row rows[] = {
        {"scrubline", {"MESSAGES.DAT"}, {{"MESSAGES.DAT", tagged}}, {{"MESSAGES.DAT", cleared}}},
        {"clipfast", {}, {{"MESSAGES.DAT", attached}, {"ATTACHED.LST", list}, {"REPORT.ZIP", "zip"}},
         {{"MESSAGES.DAT", patched}, {"ATTACHED.LST", list}, {"REPORT.ZIP", "zip"}, {"REPORT.000", "zip"},
          {"REPORT.001", "zip"}}},
        {"flagmark", {}, {{"MESSAGES.DAT", messages}}, {{"MESSAGES.DAT", messages}, {"NETFLAGS.DAT", flags}}},
        // The flag file is made empty all the same.
        {"peekpack", {}, {{"MESSAGES.DAT", messages}}, {{"MESSAGES.DAT", messages}, {"NETFLAGS.DAT", ""}}},
    };
    for (const Row& row : rows) {
        for (OutputEnd end : {OutputEnd::closed, OutputEnd::readerGone}) {
            const std::string what = row.program + (end == OutputEnd::closed ? ", output closed" : ", reader gone");
            TempDir dir;
            for (const auto& [name, bytes] : row.before) writeFile(dir / name, bytes);
            RunResult result = runIn(dir, row.program, row.arguments, {}, end);
            EXPECT_EQ(result.exitCode, 0) << what;
            EXPECT_EQ(result.errors, "") << what;
            Files left;
            for (const std::string& name : testing::listDirectory(dir.path())) left[name] = readFile(dir / name);
            EXPECT_EQ(left, row.after) << what;
        }
    }
}

// Headers spread 65535 blocks apart over a sparse file of more than 4 GiB, the last ones
// near its end: positions and block numbers must not wrap at 32 bits.
struct HugePacket {
    static constexpr int64_t spacing = 65535;
    static constexpr int64_t headers = 600;
    static constexpr int64_t lastHeaderBlock = 2 + (headers - 1) * spacing;
    static constexpr int64_t totalBlocks = lastHeaderBlock + 3;

    static int64_t headerBlock(int64_t index) { return 2 + index * spacing; }
    static std::string header(int64_t index, char tag) {
        Header header(static_cast<uint16_t>(index), static_cast<int32_t>(index + 1));
        header.set(116, countField(index + 1 == headers ? 1 : spacing));
        header.set(127, std::string(1, tag));
        return header.bytes;
    }
    static void write(const std::string& path) {
        writeFile(path, "");
        std::filesystem::resize_file(path, totalBlocks * 128);
        for (int64_t i = 0; i < headers; ++i) writeAt(path, (headerBlock(i) - 1) * 128, header(i, '*'));
    }
};

// Each program on a message file of more than 4 GiB: what it writes and what it leaves.
TEST(HardConditions, EveryProgramBeyondFourGiB) {
    static_assert(HugePacket::totalBlocks * 128 > (int64_t{1} << 32) + (int64_t{1} << 29));
    const int64_t attachedIndex = HugePacket::headers - 2;
    const int64_t attachedUnit = HugePacket::headerBlock(attachedIndex) * 128;
    // The flag file as Flagmark leaves it, which Peekpack then lists.
    std::string flags(4096, '\x01');
    for (int64_t i = 0; i < HugePacket::headers; ++i) flags[static_cast<size_t>(i)] = '\x06';
    struct Row {
        std::string program;
        std::vector<std::string> arguments;
        std::function<void(const TempDir&)> prepare;  // beside the message file
        std::function<void(const TempDir&, const RunResult&)> check;
    };
    const Row rows[] = {
        {"scrubline", {"MESSAGES.DAT"}, [](const TempDir&) {},
         [](const TempDir& dir, const RunResult& result) {
             EXPECT_EQ(result.output,
                       crlfLines({"Scrubline Ver 1.00", "Recs: " + std::to_string(HugePacket::totalBlocks) + " ",
                                  "Cleared " + std::to_string(HugePacket::headers) + "  network tags.", ""}));
             const std::string messages = dir / "MESSAGES.DAT";
             EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(messages)), HugePacket::totalBlocks * 128);
             for (int64_t i = 0; i < HugePacket::headers; ++i) {
                 const int64_t offset = (HugePacket::headerBlock(i) - 1) * 128;
                 ASSERT_EQ(readAt(messages, offset, 128), HugePacket::header(i, ' ')) << "header " << i;
                 // The blocks on either side stay holes of zero bytes.
                 ASSERT_EQ(readAt(messages, offset - 128, 128), std::string(128, '\0')) << "before header " << i;
                 ASSERT_EQ(readAt(messages, offset + 128, 128), std::string(128, '\0')) << "after header " << i;
             }
         }},
        {"clipfast", {},
         [&](const TempDir& dir) {
             writeAt(dir / "MESSAGES.DAT", attachedUnit, attachLine("REPORT.ZIP"));
             writeFile(dir / "ATTACHED.LST",
                       std::to_string(attachedIndex) + "," + std::to_string(attachedIndex + 1) + ",REPORT.ZIP,X\r\n");
             writeFile(dir / "REPORT.ZIP", "zip");
         },
         [&](const TempDir& dir, const RunResult& result) {
             EXPECT_EQ(result.output, crlfLines({"Clipfast Ver 1.00", "Reading ATTACHED.LST .",
                                                 "Copying REPORT.ZIP to REPORT.000", "Done.", ""}));
             EXPECT_EQ(readAt(dir / "MESSAGES.DAT", attachedUnit, 72), attachLine("REPORT.000"));
             EXPECT_EQ(readAt(dir / "MESSAGES.DAT", attachedUnit + 72, 56), std::string(56, '\0'));
         }},
        {"flagmark", {}, [](const TempDir&) {},
         [&](const TempDir& dir, const RunResult& result) {
             EXPECT_EQ(result.output,
                       crlfLines({"Flagmark Ver 1.00",
                                  "Updated " + std::to_string(HugePacket::headers) + "  network status flags.", ""}));
             EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), flags);
         }},
        {"peekpack", {}, [&](const TempDir& dir) { writeFile(dir / "NETFLAGS.DAT", flags); },
         [](const TempDir&, const RunResult& result) {
             const std::string first = "Recs: " + std::to_string(HugePacket::totalBlocks) + " \r\n";
             ASSERT_EQ(result.output.size(), first.size() + 70 * HugePacket::headers + 2);
             EXPECT_EQ(result.output.substr(0, first.size()), first);
             EXPECT_EQ(result.output.substr(first.size() + 70 * (HugePacket::headers - 1), 70),
                       "  600     01-15-94 13:45 Conf: 599 Blocks:  1 NetTag: 42 NetFlag:  6\r\n");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        TempDir dir;
        HugePacket::write(dir / "MESSAGES.DAT");
        row.prepare(dir);
        const RunResult result = runIn(dir, row.program, row.arguments);
        EXPECT_EQ(result.exitCode, 0);
        row.check(dir, result);
    }
}

// Each program on names that are directories, FIFOs, links to a FIFO or devices, and in
// directories that do not exist: the line it writes, and no file made but those named.
TEST(HardConditions, EveryProgramOnNamesThatAreNotFiles) {
    struct Row {
        std::string name;
        std::string program;
        std::vector<std::string> arguments;
        NotAFile made;
        std::vector<std::string> lines;
        std::vector<std::string> added = {};  // the files the run makes
        bool runs = true;                     // false where the platform has no such name
    };
    const std::string listed = "  1       01-15-94 13:45 Conf:   0 Blocks:  1 NetTag: 32 NetFlag:  0";
    const std::string device = testing::nullDevice();
    const std::string scrubline = "Scrubline Ver 1.00";
    const std::string clipfast = "Clipfast Ver 1.00";
    const Row rows[] = {
        {"scrubline, a directory", "scrubline", {"pkt"}, {NotAFile::directory, "PKT"}, {scrubline, "PKT not found!"}},
        {"scrubline, a FIFO", "scrubline", {"fifo"}, {NotAFile::fifo, "FIFO"}, {scrubline, "FIFO not found!"}},
        {"scrubline, a link to a FIFO", "scrubline", {"link"}, {NotAFile::fifoLink, "LINK"}, {scrubline, "LINK not found!"}},
        {"scrubline, the null device", "scrubline", {device}, {}, {scrubline, upperCaseAscii(device) + " not found!"}},
        {"scrubline, /dev/zero", "scrubline", {"/dev/zero"}, {}, {scrubline, "/DEV/ZERO not found!"}, {},
         device == "/dev/null"},
        {"scrubline, a directory that does not exist", "scrubline", {"nowhere/messages.dat"}, {},
         {scrubline, "NOWHERE/MESSAGES.DAT not found!"}},
        {"clipfast, a packet directory that does not exist", "clipfast", {"nowhere", "out"}, {},
         {clipfast, "No NOWHERE\\ATTACHED.LST present."}},
        {"clipfast, a list that is a FIFO", "clipfast", {}, {NotAFile::fifo, "ATTACHED.LST"},
         {clipfast, "No ATTACHED.LST present."}},
        {"clipfast, a list that is a directory", "clipfast", {}, {NotAFile::directory, "ATTACHED.LST"},
         {clipfast, "No ATTACHED.LST present."}},
        {"clipfast, a message file that is a FIFO", "clipfast", {}, {NotAFile::fifo, "MESSAGES.DAT"},
         {clipfast, "Reading ATTACHED.LST .", "Copying REPORT.ZIP to REPORT.000", "Done."}, {"REPORT.000"}},
        // The message file is made empty once a list is read.
        {"clipfast, an attached file that is a FIFO", "clipfast", {}, {NotAFile::fifo, "REPORT.ZIP"},
         {clipfast, "Reading ATTACHED.LST .", "Done."}, {"MESSAGES.DAT"}},
        {"flagmark, a packet directory that does not exist", "flagmark", {"nowhere"}, {},
         {"Flagmark Ver 1.00", "NOWHERE\\MESSAGES.DAT not found!"}},
        // The flag file is made before the message file is sought.
        {"flagmark, a message file that is a FIFO", "flagmark", {}, {NotAFile::fifo, "MESSAGES.DAT"},
         {"Flagmark Ver 1.00", "MESSAGES.DAT not found!"}, {"NETFLAGS.DAT"}},
        {"flagmark, a message file that is a directory", "flagmark", {}, {NotAFile::directory, "MESSAGES.DAT"},
         {"Flagmark Ver 1.00", "MESSAGES.DAT not found!"}, {"NETFLAGS.DAT"}},
        {"flagmark, a flag file that is a FIFO", "flagmark", {}, {NotAFile::fifo, "NETFLAGS.DAT"},
         {"Flagmark Ver 1.00", "Updated 0  network status flags."}},
        {"flagmark, a flag file that is a directory", "flagmark", {}, {NotAFile::directory, "NETFLAGS.DAT"},
         {"Flagmark Ver 1.00", "Updated 0  network status flags."}},
        {"peekpack, a message file that is a FIFO", "peekpack", {}, {NotAFile::fifo, "MESSAGES.DAT"},
         {"MESSAGES.DAT not found!"}},
        {"peekpack, a flag file that is a FIFO", "peekpack", {}, {NotAFile::fifo, "NETFLAGS.DAT"}, {"Recs: 3 ", listed}},
        {"peekpack, a flag file that is a directory", "peekpack", {}, {NotAFile::directory, "NETFLAGS.DAT"},
         {"Recs: 3 ", listed}},
    };
    for (const Row& row : rows) {
        if (!row.runs) continue;
        TempDir dir;
        // Clipfast's packet is a list and its file, without a message file; the others' a
        // message file.
        if (row.program == "clipfast") {
            if (row.made.name != "ATTACHED.LST") writeFile(dir / "ATTACHED.LST", "1,1,REPORT.ZIP,X\r\n");
            if (!row.made.is(NotAFile::fifo, "REPORT.ZIP")) writeFile(dir / "REPORT.ZIP", "zip");
        } else if (row.program != "scrubline" && row.made.name != "MESSAGES.DAT") {
            writeFile(dir / "MESSAGES.DAT", packet().message(0, 1).rawBlock("").bytes());
        }
        if (!make(dir, row.made)) continue;
        const std::vector<std::string> before = testing::listDirectory(dir.path());
        std::vector<std::string> lines = row.lines;
        lines.push_back("");
        RunResult result = runIn(dir, row.program, row.arguments);
        EXPECT_EQ(result.output, crlfLines(lines)) << row.name;
        EXPECT_EQ(result.exitCode, 0) << row.name;
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), row.added.begin(), row.added.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testing::listDirectory(dir.path()), expected) << row.name;
    }
}

// An attachment past 4 GiB and one dated after 2038 (where a 32-bit time_t ends): each copy
// whole, of the same length, with the same bytes across 2 GiB and 4 GiB and at its ends, and
// with its source's time. The large source is sparse; its copy may not be (a copy inside the
// system through the page cache writes the holes out), so that row is skipped, saying why,
// where the file system has no room for it or cannot hold a file that long.
TEST(HardConditions, ClipfastCopiesAnAttachmentPastFourGiBAndOneDatedAfter2038) {
    constexpr int64_t gib = int64_t{1} << 30;
    constexpr int64_t largeLength = 4 * gib + 65536 + 7;
    struct Mark {
        int64_t offset;
        std::string bytes;
    };
    struct Row {
        std::string name;
        int64_t length;
        testing::Stamp stamp;
    };
    // 2009-02-13 23:31:30 and 2040-07-01 12:00:00 UTC.
    const Row rows[] = {
        {"LARGE.ZIP", largeLength, {1234567890, 123456789}},
        {"LATE.TXT", 4096, {2224670400, 987654321}},
    };
    auto marksOf = [](int64_t length) {
        std::vector<Mark> marks = {{0, "first bytes"}, {length - 10, "last bytes"}};
        for (int64_t boundary : {2 * gib, 4 * gib}) {
            if (boundary + 8 < length) marks.push_back({boundary - 8, "across " + std::to_string(boundary)});
        }
        return marks;
    };

    TempDir dir;
    std::string list;
    std::vector<std::string> lines = {"Clipfast Ver 1.00"};
    std::vector<const Row*> copied;
    for (const Row& row : rows) {
        const std::string source = dir / row.name;
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(dir.path(), error);
        // The copy's length, and a quarter of a GiB to spare for everything else on the disk.
        if (error || space.available < static_cast<uintmax_t>(row.length + gib / 4)) {
            std::cout << "left out " << row.name << ": " << row.length << " bytes do not fit in the "
                      << (error ? 0 : space.available) << " bytes free of the test's file system\n";
            continue;
        }
        writeFile(source, "");
        std::filesystem::resize_file(source, static_cast<uintmax_t>(row.length), error);
        if (error) {
            std::cout << "left out " << row.name << ": the file system holds no file of " << row.length
                      << " bytes (" << error.message() << ")\n";
            std::filesystem::remove(source);
            continue;
        }
        for (const Mark& mark : marksOf(row.length)) writeAt(source, mark.offset, mark.bytes);
        ASSERT_TRUE(testing::setModifiedTime(source, row.stamp)) << row.name;
        ASSERT_EQ(testing::modifiedTime(source), testing::kept(row.stamp)) << row.name << ": the source keeps no such time";
        const std::string number = std::to_string(copied.size() + 1);
        list += number + "," + number + "," + row.name + ",X\r\n";
        copied.push_back(&row);
    }
    if (copied.empty()) GTEST_SKIP() << "no room for either copy";
    std::string messages;
    {
        auto builder = packet();
        for (size_t i = 0; i < copied.size(); ++i) {
            builder.message(static_cast<uint16_t>(i + 1), static_cast<int32_t>(i + 1)).text(attachLine(copied[i]->name));
        }
        messages = builder.rawBlock("").bytes();
    }
    writeFile(dir / "MESSAGES.DAT", messages);
    writeFile(dir / "ATTACHED.LST", list);
    lines.push_back("Reading ATTACHED.LST " + std::string(copied.size(), '.'));
    for (const Row* row : copied) {
        const std::string stem = row->name.substr(0, row->name.find('.'));
        lines.push_back("Copying " + row->name + " to " + stem + ".000");
    }
    lines.push_back("Done.");
    lines.push_back("");

    RunResult result = runIn(dir, "clipfast", {});
    EXPECT_EQ(result.output, crlfLines(lines));
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.exitCode, 0);
    for (const Row* row : copied) {
        const std::string copy = dir / (row->name.substr(0, row->name.find('.')) + ".000");
        EXPECT_EQ(testing::fileLength(copy), row->length) << row->name;
        for (const Mark& mark : marksOf(row->length)) {
            EXPECT_EQ(readAt(copy, mark.offset, mark.bytes.size()), mark.bytes) << row->name << " at " << mark.offset;
            // A hole's zero bytes just after the first mark and just before the last one.
            if (mark.offset == 0) {
                EXPECT_EQ(readAt(copy, 11, 8), std::string(8, '\0')) << row->name;
            }
        }
        EXPECT_EQ(readAt(copy, row->length - 18, 8), std::string(8, '\0')) << row->name;
        EXPECT_EQ(testing::modifiedTime(copy), testing::kept(row->stamp)) << row->name;
        // The copy's 4 GiB go at once, not when the whole directory does.
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }
}

// Only offsets up to 32766 are ever reached, however long the flag file is.
TEST(HardConditions, PeekpackWithAFlagFileLongerThan32767) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", packet().message(32766, 1).message(32767, 2).message(65535, 3).rawBlock("").bytes());
    std::string flags(40000, '\x01');
    flags[32766] = '\x07';
    flags[32767] = '\x09';
    flags[39999] = '\x09';
    writeFile(dir / "NETFLAGS.DAT", flags);
    RunResult result = runIn(dir, "peekpack", {});
    EXPECT_EQ(result.output, crlfLines({"Recs: 5 ",
                                        "  1       01-15-94 13:45 Conf:2766 Blocks:  1 NetTag: 32 NetFlag:  7",
                                        "  2       01-15-94 13:45 Conf:2767 Blocks:  1 NetTag: 32 NetFlag:  0",
                                        "  3       01-15-94 13:45 Conf:  -1 Blocks:  1 NetTag: 32 NetFlag:  0", ""}));
    EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), flags);
}

}  // namespace
}  // namespace qwk
