// Attachment lists that try to reach outside the packet and target directories: nothing is
// read from or written to any other place, and every refused name gets one line on
// standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packet.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;


using fixture::attachLine;

// The links are POSIX links on every platform that has them: under Wine ones the Unix side
// makes, which Wine follows as if they were what they lead to.
TEST(ClipfastHostile, NamesThatTryToEscapeAreRefused) {
    testing::TempDir dir;
    const std::string pkt = dir / "pkt", out = dir / "out", secret = dir / "secret";
    for (const std::string& d : {pkt, out, secret, pkt + "/REAL", out + "/REAL", pkt + "/OSUB"}) {
        testing::makeDirectory(d);
    }
    writeFile(secret + "/KEY.ZIP", "secret");
    writeFile(pkt + "/REAL/REPORT.ZIP", "real");
    writeFile(pkt + "/OSUB/REPORT.ZIP", "through a target link");
    writeFile(pkt + "/K\x01Y.ZIP", "control");
    writeFile(pkt + "/KEY.ZIP", "a plain file the wildcards would match");
    if (!testing::makePosixLink("../secret/KEY.ZIP", pkt + "/LINK.ZIP")) {
        GTEST_SKIP() << "the platform has no POSIX links";
    }
    ASSERT_TRUE(testing::makePosixLink("../secret", pkt + "/LSUB"));
    ASSERT_TRUE(testing::makePosixLink("../secret", out + "/OSUB"));

    const std::string absolute = secret + "/KEY.ZIP";
    std::string backslashed = absolute;
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    // Each refused entry, then the one plain subdirectory entry that is allowed.
    const std::vector<std::string> refused = {
        "..\\..\\X",          "..\\secret\\KEY.ZIP", "../secret/KEY.ZIP",   "REAL\\..\\..\\secret\\KEY.ZIP",
        absolute,             backslashed,           "C:KEY.ZIP",           "C:\\KEY.ZIP",
        "LINK.ZIP",           "LSUB\\KEY.ZIP",       "OSUB\\REPORT.ZIP",    "K\x01Y.ZIP",
        "\"K\x01Y.ZIP\"",     std::string("KEY.ZIP\0X", 9), "*.ZIP",        "K?Y.ZIP",
        "\\\\?\\C:\\KEY.ZIP", "//?/C:/KEY.ZIP",      "\\\\.\\C:\\KEY.ZIP",
    };
    // A name too long to exist is passed over silently.
    const fixture::RefusedNames names =
        fixture::refusedNames(refused, "1,90," + std::string(5000, 'L') + ".ZIP,X\r\n");
    writeFile(pkt + "/MESSAGES.DAT", names.messages);
    writeFile(pkt + "/ATTACHED.LST", names.list);

    const auto before = testing::directoryTree(dir.path());
    const testing::RunResult run = testing::runIn(dir, "clipfast", {"pkt", "out"}, {"QWK_DRIVE_C=" + secret});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, testing::crlfLines({"Clipfast Ver 1.00",
                                              "Reading PKT\\ATTACHED.LST " + std::string(refused.size() + 2, '.'),
                                              "Copying PKT\\REAL\\REPORT.ZIP to OUT\\REAL\\REPORT.000", "Done.", ""}));
    auto expected = before;
    expected["out/REAL/REPORT.000"] = "real";
    const size_t line = names.messages.find(attachLine("REAL\\REPORT.ZIP"));
    expected["pkt/MESSAGES.DAT"].replace(line, 72, attachLine("REAL\\REPORT.000"));
    EXPECT_EQ(testing::directoryTree(dir.path()), expected);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), static_cast<long>(refused.size())) << run.errors;
    EXPECT_EQ(run.errors.find('\x01'), std::string::npos) << "control bytes are not echoed";
    // Wine shows a directory link as a directory, which the clean-up would go into.
    for (const std::string& link : {pkt + "/LSUB", out + "/OSUB"}) EXPECT_TRUE(testing::removePosixLink(link));
}

// The target side: only a link that exists and leads outside the target directory refuses a
// name. A target that does not exist, or cannot (a file where a directory should be, an
// unmapped drive, a dangling link), prints its copying line and fails with the true reason.
TEST(ClipfastHostile, TargetsLeadingOutsideAreRefusedAndUnreachableOnesFailToCreate) {
    struct Row {
        std::string name;
        std::string target;  // the second argument
        std::string listed;  // the one list entry; its file is in the packet
        std::string copying;  // the copying line, empty for none
        std::string errors;
        std::string copy;  // where the copy lands, below the temporary directory; empty for nowhere
        std::optional<testing::Feature> needs;  // what the platform must have for the case
    };
    using testing::Feature;
    const Row rows[] = {
        {"a link in the target that leads outside", "out", "OSUB\\REPORT.ZIP", "",
         "clipfast: OUT\\OSUB\\REPORT.000: leads outside the target directory, refused\n", "", Feature::symbolicLink},
        {"a target that is itself a link", "lout", "REPORT.ZIP", "Copying PKT\\REPORT.ZIP to LOUT\\REPORT.000", "",
         "real/REPORT.000", Feature::symbolicLink},
        {"a plain file where the target directory should be", "plain.txt\\out", "REPORT.ZIP",
         "Copying PKT\\REPORT.ZIP to PLAIN.TXT\\OUT\\REPORT.000",
         "clipfast: PLAIN.TXT\\OUT\\REPORT.000: path not found\n", "", std::nullopt},
        {"an unmapped drive", "D:\\OUT", "REPORT.ZIP", "Copying PKT\\REPORT.ZIP to D:\\OUT\\REPORT.000",
         "clipfast: D:\\OUT\\REPORT.000: path not found\n", "", Feature::driveMap},
        {"a missing target and a . component", "nowhere", "./CUR.ZIP", "Copying PKT\\./CUR.ZIP to NOWHERE\\./CUR.000",
         "clipfast: NOWHERE\\./CUR.000: path not found\n", "", std::nullopt},
        {"a dangling link in the target", "out", "DANG\\REPORT.ZIP",
         "Copying PKT\\DANG\\REPORT.ZIP to OUT\\DANG\\REPORT.000", "clipfast: OUT\\DANG\\REPORT.000: path not found\n",
         "", Feature::symbolicLink},
        {"a target that is a dangling link", "dlink", "REPORT.ZIP", "Copying PKT\\REPORT.ZIP to DLINK\\REPORT.000",
         "clipfast: DLINK\\REPORT.000: path not found\n", "", Feature::symbolicLink},
    };
    for (const Row& row : rows) {
        testing::TempDir dir;
        const std::string pkt = dir / "pkt", out = dir / "out";
        for (const std::string& d : {pkt, out, dir / "secret", dir / "real", pkt + "/OSUB", pkt + "/DANG"}) {
            fs::create_directory(d);
        }
        for (const char* name : {"REPORT.ZIP", "CUR.ZIP", "OSUB/REPORT.ZIP", "DANG/REPORT.ZIP"}) {
            writeFile(pkt + "/" + name, "zip");
        }
        writeFile(dir / "plain.txt", "plain");
        if (row.needs && !testing::platformHas(*row.needs)) continue;
        if (testing::platformHas(testing::Feature::symbolicLink)) {
            fs::create_symlink("../secret", out + "/OSUB");
            fs::create_symlink("/nonexistent/dir", out + "/DANG");
            fs::create_symlink("real", dir / "lout");
            fs::create_symlink("missing", dir / "dlink");
        }
        const std::string messages = fixture::packet().message(1, 1).text(attachLine(row.listed)).rawBlock("").bytes();
        writeFile(pkt + "/MESSAGES.DAT", messages);
        writeFile(pkt + "/ATTACHED.LST", "1,1," + row.listed + ",X\r\n");

        auto expected = testing::directoryTree(dir.path());
        const testing::RunResult run =
            testing::runIn(dir, "clipfast", {"pkt", row.target});
        EXPECT_EQ(run.exitCode, 0) << row.name;
        std::vector<std::string> lines = {"Clipfast Ver 1.00", "Reading PKT\\ATTACHED.LST ."};
        if (!row.copying.empty()) lines.push_back(row.copying);
        lines.insert(lines.end(), {"Done.", ""});
        EXPECT_EQ(run.output, testing::crlfLines(lines)) << row.name;
        EXPECT_EQ(run.errors, row.errors) << row.name;
        if (!row.copy.empty()) {
            expected[row.copy] = "zip";
            expected["pkt/MESSAGES.DAT"] =
                fixture::packet().message(1, 1).text(attachLine("REPORT.000")).rawBlock("").bytes();
        }
        EXPECT_EQ(testing::directoryTree(dir.path()), expected) << row.name << ": nothing else changes";
    }
}

TEST(ClipfastHostile, LargeListsEndAndStayInside) {
    testing::TempDir dir;
    const std::string pkt = dir / "pkt";
    fs::create_directory(pkt);
    std::string list;
    for (int i = 0; i < 10000; ++i) list += "1," + std::to_string(i) + ",NONE" + std::to_string(i) + ".ZIP,X\r\n";
    list += "1,1,\"" + std::string(1 << 20, 'Q') + "\",X\r\n";
    writeFile(pkt + "/ATTACHED.LST", list);
    writeFile(pkt + "/MESSAGES.DAT", "");
    const auto before = testing::directoryTree(dir.path());
    const testing::RunResult run = testing::runIn(dir, "clipfast", {"pkt"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, testing::crlfLines({"Clipfast Ver 1.00", "Reading PKT\\ATTACHED.LST " + std::string(10001, '.'),
                                              "Done.", ""}));
    EXPECT_EQ(testing::directoryTree(dir.path()), before);
}

}  // namespace
}  // namespace qwk
