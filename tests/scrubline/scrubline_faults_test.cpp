// Every host call of a Scrubline run, and every system call below the host table, made to
// fail in turn, once and from then on: the run still ends with its last lines and exit code
// 0, no header is torn, no other byte changes, and the count it prints is exactly the number
// of tags that reached the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet.h"
#include "scrubline.h"
#if QWK_SYSTEM_CALL_TRAP
#include "system_calls.h"
#endif
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::Fault;
using testing::HostCall;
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
    testing::writeFile(path, original);
    TestHost clean;
#if QWK_SYSTEM_CALL_TRAP
    std::vector<testing::SystemCall> systemCalls;
    {
        testing::SystemCallTrap trap;
        ASSERT_EQ(runScrubline(clean.host, path), 0);
        systemCalls = trap.trace;
    }
#else
    ASSERT_EQ(runScrubline(clean.host, path), 0);
#endif
    const std::vector<HostCall> calls = clean.trace;
    ASSERT_GT(calls.size(), 8u);

    auto check = [&](const TestHost& test, bool outputLost, const std::string& what) {
        const std::string after = testing::readFile(path);
        ASSERT_EQ(after.size(), original.size()) << what;
        long changed = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i] == original[i]) continue;
            ASSERT_EQ(i % 128, 127u) << what << " at byte " << i;
            ASSERT_EQ(after[i], ' ') << what;
            ++changed;
        }
        if (outputLost) return;
        EXPECT_EQ(test.output.substr(0, 20), "Scrubline Ver 1.00\r\n") << what;
        EXPECT_EQ(test.output.substr(test.output.size() - 4), "\r\n\r\n") << what;
        if (test.output.find(" not found!\r\n") != std::string::npos) {
            EXPECT_EQ(changed, 0) << what;  // a failed search: the file is not touched
        } else {
            EXPECT_EQ(clearedCount(test.output), changed) << what;
        }
    };
    for (const testing::SweptFault& swept : testing::faultSweep(calls)) {
        testing::writeFile(path, original);
        TestHost test;
        test.faults.push_back(swept.fault);
        ASSERT_EQ(runScrubline(test.host, path), 0) << swept.what;
        check(test, swept.fault.call == HostCall::consoleWrite, swept.what);
    }
#if QWK_SYSTEM_CALL_TRAP
    // The same below the host table, at every system call the host makes.
    for (const testing::SweptSystemFault& swept : testing::systemFaultSweep(systemCalls)) {
        testing::writeFile(path, original);
        testing::SystemCallTrap trap;
        trap.faults.push_back(swept.fault);
        TestHost test;
        ASSERT_EQ(runScrubline(test.host, path), 0) << swept.what;
        check(test, false, swept.what);
    }
#endif
}

}  // namespace
}  // namespace qwk
