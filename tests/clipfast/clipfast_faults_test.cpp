// Every host call of a Clipfast run made to fail in turn, once and from then on: the run
// still ends with its last lines and exit code 0; every numbered copy left in the target is
// complete and has its source's time; and an attach line is changed only to name such a copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clipfast.h"
#include "frame.h"
#include "packet.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::HostCall;
using testing::readFile;
using testing::TestHost;
using testing::writeFile;

using fixture::attachLine;

int64_t mtimeNanoseconds(const std::string& path) {
    const testing::Stamp stamp = testing::modifiedTime(path);
    return stamp.seconds * 1000000000 + stamp.nanoseconds;
}

TEST(ClipfastFaults, EveryCallFailingInTurn) {
    testing::TempDir dir;
    const std::string pkt = dir / "pkt", out = dir / "out";
    fs::create_directory(pkt);
    std::string big(10000, 'b');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    const std::map<std::string, std::string> sources = {{"REPORT.ZIP", big}, {"DATA.ARJ", "arj"}, {"NOTES.TXT", "n"}};
    // Which message each listed file belongs to, and where its attach line lies.
    const std::vector<std::pair<std::string, int>> entries = {{"REPORT.ZIP", 1}, {"DATA.ARJ", 2}, {"MISSING.ZIP", 3},
                                                              {"NOTES.TXT", 4}, {"DATA.ARJ", 2}};
    fixture::Packet scenario = fixture::packet();
    for (int i = 0; i < 600; ++i) scenario.message(9, 1000 + i).textBlocks(static_cast<size_t>(i % 3));
    scenario.message(1, 1).text(attachLine("REPORT.ZIP"))
        .message(1, 2).text(attachLine("DATA.ARJ"))
        .message(1, 3).text(attachLine("MISSING.ZIP"))
        .message(1, 4).text("no attach line")
        .rawBlock("");
    const std::string original = scenario.bytes();
    std::string list;
    for (const auto& [name, number] : entries) list += "1," + std::to_string(number) + "," + name + ",X\r\n";

    auto reset = [&] {
        fs::remove_all(out);
        fs::create_directory(out);
        writeFile(out + "/REPORT.000", "taken");
        writeFile(pkt + "/MESSAGES.DAT", original);
        writeFile(pkt + "/ATTACHED.LST", list);
        for (const auto& [name, bytes] : sources) {
            writeFile(pkt + "/" + name, bytes);
            testing::setModifiedTime(pkt + "/" + name, testing::Stamp{1500000000, 424242});
        }
    };
    const std::string arguments = pkt + " " + out;
    reset();
    TestHost clean;
    ASSERT_EQ(runClipfast(clean.host, arguments), 0);
    ASSERT_EQ(clean.errors, "");
    ASSERT_EQ(testing::listDirectory(out), (std::vector<std::string>{"DATA.000", "DATA.001", "NOTES.000", "REPORT.000",
                                                                     "REPORT.001"}));
    const std::vector<HostCall> calls = clean.trace;

    for (const testing::SweptFault& swept : testing::faultSweep(calls, 40)) {
        const Fault& fault = swept.fault;
        const HostCall call = fault.call;
        const std::string& what = swept.what;
        reset();
        TestHost test;
        test.faults.push_back(fault);
        ASSERT_EQ(runClipfast(test.host, arguments), 0) << what;
        ASSERT_EQ(test.exitCode, 0) << what;

        // Every copy in the target is whole, with its source's time.
        std::map<std::string, std::string> copies;
        for (const std::string& name : testing::listDirectory(out)) {
            if (name == "REPORT.000") {
                EXPECT_EQ(readFile(out + "/" + name), "taken") << what;
                continue;
            }
            const std::string base = name.substr(0, name.find('.'));
            const std::string source = base == "REPORT" ? "REPORT.ZIP" : base == "DATA" ? "DATA.ARJ" : "NOTES.TXT";
            EXPECT_EQ(readFile(out + "/" + name), sources.at(source)) << what << ": " << name;
            EXPECT_EQ(mtimeNanoseconds(out + "/" + name), mtimeNanoseconds(pkt + "/" + source)) << what;
            copies[name] = source;
        }
        // The message file differs only in attach lines, each naming a whole copy of its entry's file.
        const std::string after = readFile(pkt + "/MESSAGES.DAT");
        ASSERT_EQ(after.size(), original.size()) << what;
        for (const std::string& listed : {std::string("REPORT.ZIP"), std::string("DATA.ARJ")}) {
            const size_t at = original.find(attachLine(listed));
            const std::string now = after.substr(at, 72);
            if (now == attachLine(listed)) continue;
            const std::string named = now.substr(15, listed.size());
            EXPECT_EQ(now, attachLine(named)) << what;
            ASSERT_TRUE(copies.count(named)) << what << ": the line names " << named;
            EXPECT_EQ(copies[named], listed) << what;
        }
        std::string unpatched = after;
        for (const std::string& listed : {std::string("REPORT.ZIP"), std::string("DATA.ARJ")}) {
            const size_t at = original.find(attachLine(listed));
            unpatched.replace(at, 72, original.substr(at, 72));
        }
        EXPECT_EQ(unpatched, original) << what;
        EXPECT_TRUE(testing::pathExists(pkt + "/ATTACHED.LST")) << what;

        if (call == HostCall::consoleWrite) continue;  // the output itself was lost
        EXPECT_EQ(test.output.substr(0, 19), "Clipfast Ver 1.00\r\n") << what;
        const bool done = test.output.size() >= 9 && test.output.substr(test.output.size() - 9) == "Done.\r\n\r\n";
        const bool noList = test.output.find(" present.\r\n\r\n") != std::string::npos;
        EXPECT_TRUE(done || noList) << what << "\n" << test.output;
        for (const auto& [name, source] : copies) {
            EXPECT_NE(test.output.find(" to " + upperCaseAscii(out) + "\\" + name + "\r\n"), std::string::npos)
                << what << ": no copying line for " << name;
        }
    }
}

}  // namespace
}  // namespace qwk
