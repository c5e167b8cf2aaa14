// Clipfast end to end: the built program on small packets; standard output, every file of
// the packet and target directories, and the copies' times compared exactly.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clipfast.h"
#include "packet.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using fixture::attachLine;
using fixture::packet;
using testing::crlfLines;
using testing::readFile;
using testing::RunResult;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

const std::string banner = "Clipfast Ver 1.00";
const std::string noAttach = "Unable to locate @ATTACH statement!";


struct Packet {
    TempDir dir;
    std::string pkt = dir / "pkt";
    std::string out = dir / "out";
    Packet() {
        fs::create_directory(pkt);
        fs::create_directory(out);
    }
    void put(const std::string& name, const std::string& bytes) const { writeFile(pkt + "/" + name, bytes); }
    RunResult run(const std::vector<std::string>& arguments = {"pkt", "out"}) const {
        return testing::runIn(dir, "clipfast", arguments);
    }
};

std::string readingLine(size_t dots) { return "Reading PKT\\ATTACHED.LST " + std::string(dots, '.'); }
std::string copying(const std::string& source, const std::string& target) {
    return "Copying PKT\\" + source + " to OUT\\" + target;
}

TEST(Clipfast, WithoutAListNothingIsTouched) {
    struct Row {
        std::vector<std::string> arguments;
        std::string line;
    };
    const Row rows[] = {
        {{}, "No ATTACHED.LST present."},
        {{"pkt"}, "No PKT\\ATTACHED.LST present."},
        {{"pkt\\", "out", "more"}, "No PKT\\ATTACHED.LST present."},
    };
    for (const Row& row : rows) {
        Packet p;
        p.put("REPORT.ZIP", "data");
        const auto before = testing::directoryTree(p.dir.path());
        const RunResult run = p.run(row.arguments);
        EXPECT_EQ(run.output, crlfLines({banner, row.line, ""}));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(testing::directoryTree(p.dir.path()), before) << "no message file is created";
    }
}

TEST(Clipfast, AnEmptyListStillOpensTheMessageFile) {
    for (const std::string& list : {std::string(""), std::string("\x1a" "1,2,REPORT.ZIP,X\r\n")}) {
        Packet p;
        p.put("ATTACHED.LST", list);
        p.put("REPORT.ZIP", "data");
        const RunResult run = p.run();
        EXPECT_EQ(run.output, crlfLines({banner, readingLine(0), "Done.", ""}));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(readFile(p.pkt + "/MESSAGES.DAT"), "") << "created empty";
        EXPECT_TRUE(testing::listDirectory(p.out).empty());
        EXPECT_EQ(run.errors, "");
    }
}

TEST(Clipfast, CopiesToNumberedNamesAndPatchesTheAttachLines) {
    Packet p;
    const std::string big = [] {
        std::string bytes(10000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
        return bytes;
    }();
    auto messages = [&](const std::string& first, const std::string& second) {
        return packet()
            .message(12, 3456).text(attachLine(first) + "Here is the report.\xe3")
            .message(7, 99).text(fixture::extendedLine("FROM   : SOMEONE") + fixture::extendedLine("attach : (1) X.ZIP") +
                                 fixture::extendedLine("TO     : ANYONE") + attachLine(second) + "Data.\xe3")
            .message(7, 100).text("No extended lines here.\xe3")
            .rawBlock("")
            .bytes();
    };
    p.put("MESSAGES.DAT", messages("REPORT.ZIP", "DATA.ARJ"));
    p.put("ATTACHED.LST", "12,3456,REPORT.ZIP,X\r\n7,99,DATA.ARJ,Y\r\n7,100,EMPTY.TXT,Z\r\n9,9,MISSING.ZIP,W\r\n\r\n");
    p.put("REPORT.ZIP", big);
    p.put("DATA.ARJ", "arj");
    p.put("EMPTY.TXT", "");
    testing::makeReadOnly(p.pkt + "/DATA.ARJ");
    // A time with nanoseconds, which the copy keeps exactly.
    const testing::Stamp stamp{1234567890, 987654321};
    for (const char* name : {"REPORT.ZIP", "DATA.ARJ", "EMPTY.TXT"}) {
        ASSERT_TRUE(testing::setModifiedTime(p.pkt + "/" + name, stamp));
    }
    const auto packetBefore = testing::directoryTree(p.pkt);

    const RunResult run = p.run({"pkt", "out"});
    EXPECT_EQ(run.output, crlfLines({banner, readingLine(5), copying("REPORT.ZIP", "REPORT.000"),
                                     copying("DATA.ARJ", "DATA.000"), copying("EMPTY.TXT", "EMPTY.000"), noAttach,
                                     "Done.", ""}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");

    auto packetAfter = packetBefore;
    packetAfter["MESSAGES.DAT"] = messages("REPORT.000", "DATA.000");
    EXPECT_EQ(testing::directoryTree(p.pkt), packetAfter);
    EXPECT_EQ(testing::directoryTree(p.out), (std::map<std::string, std::string>{
                                   {"REPORT.000", big}, {"DATA.000", "arj"}, {"EMPTY.000", ""}}));
    for (const char* name : {"REPORT.000", "DATA.000", "EMPTY.000"}) {
        EXPECT_EQ(testing::modifiedTime(p.out + "/" + name), testing::kept(stamp)) << name;
        EXPECT_FALSE(testing::isReadOnly(p.out + "/" + name)) << name << ": a copy of a read-only file is not";
#ifndef _WIN32
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info {};
        ASSERT_EQ(::stat((p.out + "/" + name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << name << ": ordinary permissions";
#endif
    }
}

// The root of a drive is a target and a packet directory like any other: a copy there is
// made, numbered past the names taken and patched, with the drive named as `C:\`, `C:`, `C:/`
// or in the long form of Windows (`\\?\C:\`, `//?/C:/`, `\\.\C:\`); and so is a packet and a
// target 600 characters deep. Here the drive is the directory QWK_DRIVE_C names.
TEST(Clipfast, CopiesIntoTheRootOfADriveAndAtAnyDepth) {
    if (!testing::platformHas(testing::Feature::driveMap)) GTEST_SKIP() << "the drives are the system's own here";
    std::string deep = "LEVEL000";
    while (deep.size() < 600) deep += "\\LEVEL" + std::to_string(100 + deep.size() / 9).substr(0, 3);
    struct Row {
        std::string packetDir, targetDir;  // below the drive's root, '\'-separated; "" for the root
        std::string packet, target;        // the arguments
    };
    const Row rows[] = {
        {"PKT", "", "PKT", "C:\\"},
        {"PKT", "", "PKT", "C:"},
        {"PKT", "", "pkt", "c:/"},
        {"PKT", "", "C:\\PKT", "C:\\"},
        {"", "", "C:\\", "C:\\"},
        {"", "OUT", "C:", "OUT"},
        {"PKT", "", "\\\\?\\C:\\PKT", "\\\\?\\C:\\"},
        {"PKT", "OUT", "//?/C:/PKT", "\\\\.\\C:\\OUT"},
        {"", "", "\\\\.\\c:\\", "//?/C:/"},
        {deep + "\\PKT", deep + "\\OUT", deep + "\\PKT", deep + "\\OUT"},
        {deep + "\\PKT", "", "\\\\?\\C:\\" + deep + "\\PKT", "C:\\"},
    };
    const auto upper = [](std::string text) {
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return text;
    };
    const auto joined = [](const std::string& directory, const std::string& name) {
        return directory + (!directory.empty() && directory.back() == '\\' ? "" : "\\") + name;
    };
    const auto hostPath = [](const TempDir& root, std::string below) {
        for (char& c : below) c = c == '\\' ? '/' : c;
        return below.empty() ? root.path() : root / below;
    };
    for (const Row& row : rows) {
        const std::string what = row.packet + " " + row.target;
        TempDir root;
        const std::string pkt = hostPath(root, row.packetDir);
        const std::string out = hostPath(root, row.targetDir);
        fs::create_directories(pkt);
        fs::create_directories(out);
        writeFile(pkt + "/MESSAGES.DAT", packet().message(3, 7).text(attachLine("REPORT.ZIP")).rawBlock("").bytes());
        writeFile(pkt + "/ATTACHED.LST", "3,7,REPORT.ZIP,X\r\n");
        writeFile(pkt + "/REPORT.ZIP", "zip");
        writeFile(out + "/REPORT.000", "taken");
        auto expected = testing::directoryTree(root.path());
        const RunResult run = testing::runIn(root, "clipfast", {row.packet, row.target}, {"QWK_DRIVE_C=" + root.path()});
        EXPECT_EQ(run.output, crlfLines({banner, "Reading " + joined(upper(row.packet), "ATTACHED.LST") + " .",
                                         "Copying " + joined(upper(row.packet), "REPORT.ZIP") + " to " +
                                             joined(upper(row.target), "REPORT.001"),
                                         "Done.", ""}))
            << what;
        EXPECT_EQ(run.errors, "") << what;
        EXPECT_EQ(run.exitCode, 0) << what;
        const auto below = [&](const std::string& dir, const std::string& name) {
            std::string path = dir.empty() ? name : dir + "\\" + name;
            for (char& c : path) c = c == '\\' ? '/' : c;
            return path;
        };
        expected[below(row.targetDir, "REPORT.001")] = "zip";
        expected[below(row.packetDir, "MESSAGES.DAT")] =
            packet().message(3, 7).text(attachLine("REPORT.001")).rawBlock("").bytes();
        EXPECT_EQ(testing::directoryTree(root.path()), expected) << what;
    }
}

TEST(Clipfast, TheFirstFreeNumberIsTaken) {
    struct Row {
        std::string name;
        std::vector<std::string> taken;  // names made in the target first; "dir:" and "link:" kinds
        std::string list;
        std::vector<std::string> copies;  // "source>target" in order
    };
    const Row rows[] = {
        {"an empty target", {}, "1,1,REPORT.ZIP,X\r\n", {"REPORT.ZIP>REPORT.000"}},
        {"000 and 001 taken", {"REPORT.000", "REPORT.001"}, "1,1,REPORT.ZIP,X\r\n", {"REPORT.ZIP>REPORT.002"}},
        {"only 001 taken", {"REPORT.001"}, "1,1,REPORT.ZIP,X\r\n", {"REPORT.ZIP>REPORT.000"}},
        {"a name taken in other case", {"report.000"}, "1,1,REPORT.ZIP,X\r\n", {"REPORT.ZIP>REPORT.001"}},
        {"a directory takes its name", {"dir:REPORT.000"}, "1,1,REPORT.ZIP,X\r\n", {"REPORT.ZIP>REPORT.001"}},
        {"a dangling link takes its name", {"link:REPORT.000"}, "1,1,REPORT.ZIP,X\r\n", {"REPORT.ZIP>REPORT.001"}},
        {"same base name", {}, "1,1,REPORT.ZIP,X\r\n1,1,REPORT.ARJ,X\r\n",
         {"REPORT.ZIP>REPORT.000", "REPORT.ARJ>REPORT.001"}},
        {"a file listed twice", {}, "1,1,REPORT.ZIP,X\r\n1,1,REPORT.ZIP,X\r\n",
         {"REPORT.ZIP>REPORT.000", "REPORT.ZIP>REPORT.001"}},
        {"a name without a dot, trailing blanks dropped", {}, "1,1,REPORT.ZIP,X\r\n2,2,README  ,X\r\n",
         {"REPORT.ZIP>REPORT.000", "README  >README.000"}},
    };
    for (const Row& row : rows) {
        const bool needsLink = std::any_of(row.taken.begin(), row.taken.end(),
                                           [](const std::string& taken) { return taken.rfind("link:", 0) == 0; });
        if (needsLink && !testing::platformHas(testing::Feature::symbolicLink)) continue;
        Packet p;
        p.put("REPORT.ZIP", "zip");
        p.put("REPORT.ARJ", "arj");
        p.put("README  ", "readme");
        p.put("ATTACHED.LST", row.list);
        std::map<std::string, std::string> expected;
        for (const std::string& taken : row.taken) {
            if (taken.rfind("dir:", 0) == 0) {
                fs::create_directory(p.out + "/" + taken.substr(4));
                expected[taken.substr(4)] = "<dir>";
            } else if (taken.rfind("link:", 0) == 0) {
                ASSERT_TRUE(testing::makeSymbolicLink("nowhere", p.out + "/" + taken.substr(5)));
                expected[taken.substr(5)] = "-> nowhere";
            } else {
                writeFile(p.out + "/" + taken, "old");
                expected[taken] = "old";
            }
        }
        std::vector<std::string> lines = {banner, readingLine(std::count(row.list.begin(), row.list.end(), '\n'))};
        for (const std::string& copy : row.copies) {
            const std::string source = copy.substr(0, copy.find('>'));
            const std::string target = copy.substr(copy.find('>') + 1);
            lines.push_back(copying(source, target));
            expected[target] = readFile(p.pkt + "/" + source);
        }
        lines.insert(lines.end(), {"Done.", ""});
        const RunResult run = p.run();
        EXPECT_EQ(run.output, crlfLines(lines)) << row.name;
        EXPECT_EQ(testing::directoryTree(p.out), expected) << row.name;
        EXPECT_EQ(run.errors, "") << row.name;
    }
}

TEST(Clipfast, FindsTheAttachLineOrRingsTheBell) {
    struct Row {
        std::string name;
        std::string before;  // MESSAGES.DAT
        std::string after;   // empty: unchanged
        bool bell;
        bool diagnostic = false;
    };
    auto one = [](const std::string& text) { return packet().message(5, 10).text(text).rawBlock("").bytes(); };
    const std::string third = fixture::extendedLine("FROM   : A") + fixture::extendedLine("TO     : B");  // 144 bytes: unit 3 spans blocks
    const std::string near70 = "\xff@ATTACH :" + std::string(59, ' ') + ")";  // ")" at 70
    const std::string near71 = "\xff@ATTACH :" + std::string(60, ' ') + ")";
    const Row rows[] = {
        {"first unit", one(attachLine("REPORT.ZIP") + "x"), one(attachLine("REPORT.000") + "x"), false},
        {"third unit, across a block boundary", one(third + attachLine("REPORT.ZIP")),
         one(third + attachLine("REPORT.000")), false},
        {"a longer old name leaves no remnant", one(attachLine("LONGNAME.ZIP 1234")),
         one(attachLine("REPORT.000   1234")), false},
        {"a ) at 70 leaves one byte", one(near70 + "SE"), one(near70 + "SR"), false},
        {"a ) at 71 leaves none", one(near71 + "E"), one(near71 + "E"), false},
        {"no extended line", one("Plain text.\xe3"), "", true},
        {"lower-case keyword and missing blank are not the attach line",
         one(fixture::extendedLine("attach : (1) X") + fixture::extendedLine("ATTACH: (1) X") + "text"), "", true},
        {"the scan stops at the end of the file", packet().message(5, 10).text(fixture::extendedLine("A") + fixture::extendedLine("B")).bytes(), "",
         true},
        {"an attach line with no ) is left", one(fixture::extendedLine("ATTACH : REPORT.ZIP")), "", false, true},
        {"only the first of two equal headers", packet().message(5, 10).text("x").message(5, 10)
             .text(attachLine("REPORT.ZIP")).rawBlock("").bytes(), "", true},
        {"another conference or number does not match", packet().message(6, 10).text(attachLine("REPORT.ZIP"))
             .message(5, 11).text(attachLine("REPORT.ZIP")).rawBlock("").bytes(), "", false},
        {"a header with block count 0 is not compared", packet().message(5, 10).blockCountField("      ")
             .rawBlock(attachLine("REPORT.ZIP")).rawBlock("").bytes(), "", false},
        {"the header in the last block is never found", packet().message(5, 10).bytes(), "", false},
    };
    for (const Row& row : rows) {
        Packet p;
        p.put("MESSAGES.DAT", row.before);
        p.put("ATTACHED.LST", "5,10,REPORT.ZIP,X\r\n");
        p.put("REPORT.ZIP", "zip");
        const RunResult run = p.run();
        std::vector<std::string> lines = {banner, readingLine(1), copying("REPORT.ZIP", "REPORT.000")};
        if (row.bell) lines.push_back(noAttach);
        lines.insert(lines.end(), {"Done.", ""});
        EXPECT_EQ(run.output, crlfLines(lines)) << row.name;
        EXPECT_EQ(readFile(p.pkt + "/MESSAGES.DAT"), row.after.empty() ? row.before : row.after) << row.name;
        EXPECT_EQ(readFile(p.out + "/REPORT.000"), "zip") << row.name;
        EXPECT_EQ(run.errors.empty(), !row.diagnostic) << row.name << ": " << run.errors;
    }
}

// A patch that lands on a later header changes what the next entry's walk finds: the
// walk from block 2 for each entry sees it.
TEST(Clipfast, ALaterWalkSeesAnEarlierPatch) {
    std::string b(128, ' ');  // block 3: a header whose text units start in it
    b.replace(0, 3, "\xff@X");
    b.replace(72, 10, "\xff@ATTACH :");
    b[114] = ')';
    b.replace(116, 6, "1     ");  // its block count, where the name of entry 1 lands
    b[123] = b[124] = 0;
    auto file = [&](const std::string& blockCount, const std::string& lastName) {
        std::string header = b;
        header.replace(116, blockCount.size(), blockCount);
        return packet()
            .message(1, 1)  // block 2, one block: its text units begin in block 3
            .rawBlock(header)
            .message(5, 50)  // block 4: reached only while block 3 steps by 1
            .message(5, 50).text(attachLine(lastName))
            .rawBlock("")
            .bytes();
    };
    Packet p;
    p.put("MESSAGES.DAT", file("1", "C.ZIP"));
    p.put("ATTACHED.LST", "1,1,2.ZIP,X\r\n5,50,C.ZIP,Y\r\n");
    p.put("2.ZIP", "two");
    p.put("C.ZIP", "c");
    const RunResult run = p.run();
    EXPECT_EQ(run.output, crlfLines({banner, readingLine(2), copying("2.ZIP", "2.000"), copying("C.ZIP", "C.000"),
                                     "Done.", ""}));
    // Block 3 now steps by 2, so the second entry's walk skips block 4 and patches block 5.
    EXPECT_EQ(readFile(p.pkt + "/MESSAGES.DAT"), file("2.000", "C.000"));
}

TEST(Clipfast, AFailedCopyLeavesNoFileAndNoPatch) {
    Packet p;
    const std::string messages = packet().message(1, 1).text(attachLine("REPORT.ZIP")).rawBlock("").bytes();
    p.put("MESSAGES.DAT", messages);
    p.put("ATTACHED.LST", "1,1,REPORT.ZIP,X\r\n");
    p.put("REPORT.ZIP", "zip");
    const RunResult run = p.run({"pkt", "nowhere"});
    EXPECT_EQ(run.output, crlfLines({banner, readingLine(1), "Copying PKT\\REPORT.ZIP to NOWHERE\\REPORT.000",
                                     "Done.", ""}));
    EXPECT_EQ(readFile(p.pkt + "/MESSAGES.DAT"), messages);
    EXPECT_FALSE(testing::pathExists(p.dir / "nowhere"));
    EXPECT_EQ(run.errors, "clipfast: NOWHERE\\REPORT.000: path not found\n");
}

// Another run takes the numbered name while the copy is made: the finished copy is named with
// the next free number and its line names that one; with no number left it is dropped.
TEST(Clipfast, ANameTakenWhileTheCopyIsMadeMovesTheCopyOn) {
    struct Row {
        std::string name;
        int takenBefore;  // REPORT.001 up to this number are there from the start
        std::string copying;
        std::string errors;
        std::string patched;  // the name the attach line gets, empty for none
    };
    const Row rows[] = {
        {"the next number", 0, "Copying PKT\\REPORT.ZIP to OUT\\REPORT.001", "", "REPORT.001"},
        {"the next free number past those taken", 3, "Copying PKT\\REPORT.ZIP to OUT\\REPORT.004", "", "REPORT.004"},
        {"no number left", 999, "Copying PKT\\REPORT.ZIP to OUT\\REPORT.000",
         "clipfast: OUT\\REPORT.000: no free numbered name left, copy dropped\n", ""},
    };
    for (const Row& row : rows) {
        Packet p;
        testing::InDirectory in(p.dir.path());
        const std::string messages = packet().message(1, 1).text(attachLine("REPORT.ZIP")).rawBlock("").bytes();
        p.put("MESSAGES.DAT", messages);
        p.put("ATTACHED.LST", "1,1,REPORT.ZIP,X\r\n");
        p.put("REPORT.ZIP", "zip");
        for (int i = 1; i <= row.takenBefore; ++i) {
            char taken[32];
            std::snprintf(taken, sizeof taken, "out/REPORT.%03d", i);
            writeFile(taken, "old");
        }
        testing::TestHost test;
        // The other run makes REPORT.000 just before this one names its copy.
        test.host.publish = [](Host& host, HostHandle handle, ByteView name) {
            if (!testing::pathExists("out/REPORT.000")) writeFile("out/REPORT.000", "other run");
            testing::TestHost& self = *static_cast<testing::TestHost*>(host.context);
            return self.real.publish(self.real, handle, name);
        };
        ASSERT_EQ(runClipfast(test.host, "pkt out"), 0);
        EXPECT_EQ(test.output, crlfLines({banner, readingLine(1), row.copying, "Done.", ""})) << row.name;
        EXPECT_EQ(test.errors, row.errors) << row.name;
        EXPECT_EQ(readFile("out/REPORT.000"), "other run") << row.name;
        EXPECT_EQ(testing::listDirectory("out").size(), static_cast<size_t>(row.takenBefore + 1 + !row.patched.empty()))
            << row.name;
        if (row.patched.empty()) {
            EXPECT_EQ(readFile("pkt/MESSAGES.DAT"), messages) << row.name;
        } else {
            EXPECT_EQ(readFile("out/" + row.patched), "zip") << row.name;
            EXPECT_EQ(readFile("pkt/MESSAGES.DAT"),
                      packet().message(1, 1).text(attachLine(row.patched)).rawBlock("").bytes()) << row.name;
        }
    }
}

TEST(Clipfast, EveryEntryOfALongListIsHandled) {
    Packet p;
    fixture::Packet messages = packet();
    std::string list;
    for (int i = 0; i < 150; ++i) {
        messages.message(static_cast<uint16_t>(i % 7), i).text(attachLine("F" + std::to_string(i) + ".ZIP"));
        list += std::to_string(i % 7) + "," + std::to_string(i) + ",F" + std::to_string(i) + ".ZIP,X\r\n";
        p.put("F" + std::to_string(i) + ".ZIP", std::to_string(i));
    }
    messages.rawBlock("");
    p.put("MESSAGES.DAT", messages.bytes());
    p.put("ATTACHED.LST", list);
    const RunResult run = p.run();
    EXPECT_EQ(run.output.substr(0, banner.size() + 2 + readingLine(150).size()), banner + "\r\n" + readingLine(150));
    const std::string after = readFile(p.pkt + "/MESSAGES.DAT");
    for (int i = 0; i < 150; ++i) {
        EXPECT_EQ(readFile(p.out + "/F" + std::to_string(i) + ".000"), std::to_string(i));
        EXPECT_NE(after.find(attachLine("F" + std::to_string(i) + ".000")), std::string::npos) << i;
    }
}

// The bell goes to the host's bell, never into standard output, and only with the line
// that says the attach line is missing, after what was printed before it.
TEST(Clipfast, TheBellRingsOnlyForAMissingAttachLine) {
    Packet p;
    p.put("MESSAGES.DAT", packet().message(1, 1).text(attachLine("A.ZIP")).message(1, 2).text("plain")
                              .rawBlock("").bytes());
    p.put("ATTACHED.LST", "1,1,A.ZIP,X\r\n1,2,A.ZIP,X\r\n1,3,A.ZIP,X\r\n");
    p.put("A.ZIP", "a");
    testing::TestHost test;
    ASSERT_EQ(runClipfast(test.host, p.pkt + " " + p.out), 0);
    EXPECT_EQ(test.bells, 1);
    EXPECT_EQ(test.output.find('\a'), std::string::npos);
    const auto bell = std::find(test.trace.begin(), test.trace.end(), testing::HostCall::bell);
    ASSERT_NE(bell, test.trace.end());
    // What came before the bell was already out; the missing-line text follows it.
    EXPECT_NE(std::find(test.trace.begin(), bell, testing::HostCall::consoleWrite), bell);
    EXPECT_NE(std::find(bell, test.trace.end(), testing::HostCall::consoleWrite), test.trace.end());
    EXPECT_NE(test.output.find("A.001\r\nUnable to locate @ATTACH statement!\r\nCopying "), std::string::npos);
}

}  // namespace
}  // namespace qwk
