// Every host call of a Scrubline run, and every system call below the host table, made to
// fail in turn, once and from then on: the run still ends with its last lines and exit code
// 0, no header is torn, no other byte changes, and the count it prints is exactly the number
// of tags that reached the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_sweep.h"
#include "packet.h"
#include "scrubline.h"
#include "scrubline_changes.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::TestHost;

// The count in "Cleared N  network tag(s).", or -1 when the line is missing.
long clearedCount(const std::string& output) {
    const size_t at = output.find("Cleared ");
    if (at == std::string::npos) return -1;
    return std::stol(output.substr(at + 8));
}

TEST(ScrublineFaults, EveryCallFailingInTurn) {
    // Enough messages for several read-ahead stretches, so refills and write-backs repeat.
    fixture::Packet scenario = fixture::packet();
    for (int i = 0; i < 3000; ++i) {
        scenario.message(static_cast<uint16_t>(i % 9), i).textBlocks(static_cast<size_t>(i % 4));
        if (i % 3 != 0) scenario.tag('*');
    }
    scenario.rawBlock("");
    const std::string original = scenario.bytes();

    testing::TempDir dir;
    testing::InDirectory in(dir.path());  // a short name: few directory reads
    const std::string path = "MESSAGES.DAT";
    testing::sweepEveryFault({
        .prepare = [&] { testing::writeFile(path, original); },
        .run = [&](Host& host) { return runScrubline(host, path); },
        .check =
            [&](const testing::SweptRun& run) {
                const std::string& what = run.what;
                const testing::ScrublineChanges changes = testing::scrublineChanges(original, testing::readFile(path));
                ASSERT_EQ(changes.wrong, "") << what;
                const long changed = changes.cleared;
                if (run.outputLost()) return;
                const std::string& output = run.test.output;
                EXPECT_EQ(output.substr(0, 20), "Scrubline Ver 1.00\r\n") << what;
                EXPECT_EQ(output.substr(output.size() - 4), "\r\n\r\n") << what;
                if (output.find(" not found!\r\n") != std::string::npos) {
                    EXPECT_EQ(changed, 0) << what;  // a failed search: the file is not touched
                } else {
                    EXPECT_EQ(clearedCount(output), changed) << what;
                }
            },
        .checkClean = [](const TestHost& clean) { ASSERT_GT(clean.trace.size(), 8u); },
    });
}

}  // namespace
}  // namespace qwk
