// Every host call of a Peekpack run, and every system call below the host table, made to
// fail in turn, once and from then on: the run still ends with its last line and exit code 0, neither file changes, and the listing is
// the fault-free one less exactly the failed work: the "Recs:" line shows 0 when the size
// could not be found, the walk ends early when a header could not be read, and a line
// whose flag could not be read shows 0. Any difference is said on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buffer_sizes.h"
#include "fault_sweep.h"
#include "packet.h"
#include "peekpack.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::HostCall;
using testing::TestHost;

std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = output.find("\r\n"); end != std::string::npos; end = output.find("\r\n", start)) {
        lines.push_back(output.substr(start, end - start));
        start = end + 2;
    }
    if (start != output.size()) lines.push_back(output.substr(start));  // a line without its end
    return lines;
}

void sweep(const std::optional<std::string>& flagsBefore) {
    fixture::Packet scenario = fixture::packet();
    // Enough text for several read-ahead stretches of the message file.
    for (int i = 0; i < 400; ++i) {
        scenario.message(static_cast<uint16_t>(i % 23 * 3), i).textBlocks(static_cast<size_t>(i % 11)).tag(
            static_cast<uint8_t>(i));
    }
    scenario.rawBlock("");
    const std::string messages = scenario.bytes();

    testing::TempDir dir;
    const std::string flagPath = dir / "NETFLAGS.DAT";
    auto prepare = [&] {
        testing::writeFile(dir / "MESSAGES.DAT", messages);
        if (flagsBefore) {
            testing::writeFile(flagPath, *flagsBefore);
        } else {
            std::filesystem::remove(flagPath);
        }
    };
    testing::InDirectory inside(dir.path());  // the run works on the current directory

    std::vector<std::string> cleanLines;  // the fault-free listing
    auto checkClean = [&](const TestHost& clean) {
        ASSERT_EQ(clean.errors, "");
        cleanLines = linesOf(clean.output);
        ASSERT_EQ(cleanLines.size(), 402u);
    };
    auto check = [&](const testing::SweptRun& run) {
        const std::string& what = run.what;
        const TestHost& test = run.test;
        ASSERT_EQ(testing::readFile("MESSAGES.DAT"), messages) << what;
        if (flagsBefore) {
            ASSERT_EQ(testing::readFile(flagPath), *flagsBefore) << what;
        } else if (testing::pathExists(flagPath)) {
            ASSERT_EQ(testing::readFile(flagPath), "") << what;
        }
        if (run.outputLost()) return;

        const std::vector<std::string> lines = linesOf(test.output);
        ASSERT_GE(lines.size(), 2u) << what;
        EXPECT_EQ(test.output.substr(test.output.size() - 2), "\r\n") << what;
        EXPECT_EQ(lines.back(), "") << what;
        if (lines[0] == "MESSAGES.DAT not found!") {
            EXPECT_EQ(lines.size(), 2u) << what;  // a failed search
            return;
        }
        if (lines[0] == "Recs: 0 ") {
            EXPECT_EQ(lines.size(), 2u) << what;
        } else {
            EXPECT_EQ(lines[0], cleanLines[0]) << what;
        }
        ASSERT_LE(lines.size(), cleanLines.size()) << what;
        for (size_t i = 1; i + 1 < lines.size(); ++i) {
            const std::string& expected = cleanLines[i];
            if (lines[i] == expected) continue;
            EXPECT_EQ(lines[i], expected.substr(0, expected.size() - 3) + "  0") << what << ", line " << i;
        }
        if (lines != cleanLines) {
            EXPECT_NE(test.errors, "") << what;
        }
    };
    testing::sweepEveryFault({
        .prepare = prepare,
        .run = [](Host& host) { return runPeekpack(host, ""); },
        .check = check,
        .checkClean = checkClean,
    });
}

// The listing goes to the console in pieces of about the console buffer's size, not line by
// line.
TEST(PeekpackOutput, GoesOutInLargePieces) {
    fixture::Packet listed = fixture::packet();
    for (int i = 0; i < 12000; ++i) listed.message(static_cast<uint16_t>(i % 50), i).textBlocks(static_cast<size_t>(i % 3));
    testing::TempDir dir;
    testing::writeFile(dir / "MESSAGES.DAT", listed.rawBlock("").bytes());
    testing::InDirectory inside(dir.path());
    TestHost test;
    ASSERT_EQ(runPeekpack(test.host, ""), 0);
    const size_t lineSize = 70;
    ASSERT_GT(test.output.size(), 12000u * lineSize);
    EXPECT_LE(test.calls[static_cast<int>(HostCall::consoleWrite)], test.output.size() / (consoleBufferSize - lineSize) + 1);
}

TEST(PeekpackFaults, EveryCallFailingInTurnWithAFlagFile) {
    std::string flags(40, '\x01');
    for (size_t i = 0; i < flags.size(); i += 2) flags[i] = static_cast<char>(i * 7);
    sweep(flags);
}

TEST(PeekpackFaults, EveryCallFailingInTurnWithNoFlagFile) { sweep(std::nullopt); }

}  // namespace
}  // namespace qwk
