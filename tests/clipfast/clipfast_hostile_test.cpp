// Attachment lists that try to reach outside the packet and target directories: nothing is
// read from or written to any other place, and every refused name gets one line on
// standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

TEST(ClipfastHostile, NamesThatTryToEscapeAreRefused) {
    if (!testing::platformHas(testing::Feature::symbolicLink)) GTEST_SKIP() << "the platform has no POSIX links";
    testing::TempDir dir;
    const std::string pkt = dir / "pkt", out = dir / "out", secret = dir / "secret";
    for (const std::string& d : {pkt, out, secret, pkt + "/REAL", out + "/REAL", pkt + "/OSUB"}) fs::create_directory(d);
    writeFile(secret + "/KEY.ZIP", "secret");
    writeFile(pkt + "/REAL/REPORT.ZIP", "real");
    writeFile(pkt + "/OSUB/REPORT.ZIP", "through a target link");
    writeFile(pkt + "/K\x01Y.ZIP", "control");
    writeFile(pkt + "/KEY.ZIP", "a plain file the wildcards would match");
    fs::create_symlink("../secret/KEY.ZIP", pkt + "/LINK.ZIP");
    fs::create_symlink("../secret", pkt + "/LSUB");
    fs::create_symlink("../secret", out + "/OSUB");

    const std::string absolute = secret + "/KEY.ZIP";
    std::string backslashed = absolute;
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    // Each refused entry, then the one plain subdirectory entry that is allowed.
    const std::vector<std::string> refused = {
        "..\\..\\X",          "..\\secret\\KEY.ZIP", "../secret/KEY.ZIP",   "REAL\\..\\..\\secret\\KEY.ZIP",
        absolute,             backslashed,           "C:KEY.ZIP",           "C:\\KEY.ZIP",
        "LINK.ZIP",           "LSUB\\KEY.ZIP",       "OSUB\\REPORT.ZIP",    "K\x01Y.ZIP",
        "\"K\x01Y.ZIP\"",     std::string("KEY.ZIP\0X", 9), "*.ZIP",        "K?Y.ZIP",
    };
    fixture::Packet messages = fixture::packet();
    std::string list;
    int number = 0;
    for (const std::string& name : refused) {
        ++number;
        messages.message(1, number).text(attachLine("KEY.ZIP"));
        list += "1," + std::to_string(number) + "," + name + ",X\r\n";
    }
    list += "1,90," + std::string(5000, 'L') + ".ZIP,X\r\n";  // too long to exist: passed over silently
    list += "1,91,REAL\\REPORT.ZIP,X\r\n";
    messages.message(1, 91).text(attachLine("REAL\\REPORT.ZIP")).rawBlock("");
    writeFile(pkt + "/MESSAGES.DAT", messages.bytes());
    writeFile(pkt + "/ATTACHED.LST", list);

    const auto before = testing::directoryTree(dir.path());
    const testing::RunResult run = testing::runProgram(testing::programPath("clipfast"), {"pkt", "out"}, dir.path(),
                                                       {"QWK_DRIVE_C=" + secret});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, testing::crlfLines({"Clipfast Ver 1.00",
                                              "Reading PKT\\ATTACHED.LST " + std::string(refused.size() + 2, '.'),
                                              "Copying PKT\\REAL\\REPORT.ZIP to OUT\\REAL\\REPORT.000", "Done.", ""}));
    auto expected = before;
    expected["out/REAL/REPORT.000"] = "real";
    const size_t line = messages.bytes().find(attachLine("REAL\\REPORT.ZIP"));
    expected["pkt/MESSAGES.DAT"].replace(line, 72, attachLine("REAL\\REPORT.000"));
    EXPECT_EQ(testing::directoryTree(dir.path()), expected);
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), static_cast<long>(refused.size())) << run.errors;
    EXPECT_EQ(run.errors.find('\x01'), std::string::npos) << "control bytes are not echoed";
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
    const testing::RunResult run = testing::runProgram(testing::programPath("clipfast"), {"pkt"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, testing::crlfLines({"Clipfast Ver 1.00", "Reading PKT\\ATTACHED.LST " + std::string(10001, '.'),
                                              "Done.", ""}));
    EXPECT_EQ(testing::directoryTree(dir.path()), before);
}

}  // namespace
}  // namespace qwk
