// Every host call of a Flagmark run made to fail in turn, once and from then on: the run
// still ends with its last lines and exit code 0, the message file is untouched, the flag
// file keeps its size and differs from its old bytes only where the fault-free run marked
// it, the count printed is exactly the number of flags that reached the file, and any mark
// lost is said on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flagmark.h"
#include "packet.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::Fault;
using testing::HostCall;
using testing::TestHost;

// The count in "Updated N  network status flag(s).", or -1 when the line is missing.
long updatedCount(const std::string& output) {
    const size_t at = output.find("Updated ");
    if (at == std::string::npos) return -1;
    return std::stol(output.substr(at + 8));
}

void sweep(const std::string& messages, const std::optional<std::string>& flagsBefore) {
    testing::TempDir dir;
    const std::string messagePath = dir / "MESSAGES.DAT";
    const std::string flagPath = dir / "NETFLAGS.DAT";
    auto prepare = [&] {
        testing::writeFile(messagePath, messages);
        if (flagsBefore) {
            testing::writeFile(flagPath, *flagsBefore);
        } else {
            std::filesystem::remove(flagPath);
        }
    };
    // What each flag byte was before the run: a new file is all 01h.
    const std::string base = flagsBefore.value_or(std::string(4096, '\x01'));

    prepare();
    TestHost clean;
    ASSERT_EQ(runFlagmark(clean.host, dir.path()), 0);
    ASSERT_EQ(clean.errors, "");
    const std::string cleanFlags = testing::readFile(flagPath);
    ASSERT_EQ(cleanFlags.size(), base.size());
    long cleanMarks = 0;
    for (size_t i = 0; i < base.size(); ++i) cleanMarks += cleanFlags[i] != base[i];
    ASSERT_GT(cleanMarks, 10);
    ASSERT_EQ(updatedCount(clean.output), cleanMarks);
    const std::vector<HostCall> calls = clean.trace;

    for (const testing::SweptFault& swept : testing::faultSweep(calls)) {
        const Fault& fault = swept.fault;
        const HostCall call = fault.call;
        const std::string& what = swept.what;
        prepare();
        TestHost test;
        test.faults.push_back(fault);
        ASSERT_EQ(runFlagmark(test.host, dir.path()), 0) << what;
        ASSERT_EQ(test.exitCode, 0) << what;
        ASSERT_EQ(testing::readFile(messagePath), messages) << what;

        long marks = 0;
        if (!testing::pathExists(flagPath)) {
            ASSERT_FALSE(flagsBefore.has_value()) << what;  // only a new one may fail to be made
            EXPECT_NE(test.errors, "") << what;
        } else {
            const std::string after = testing::readFile(flagPath);
            ASSERT_EQ(after.size(), base.size()) << what;
            for (size_t i = 0; i < after.size(); ++i) {
                if (after[i] == base[i]) continue;
                ASSERT_EQ(after[i], cleanFlags[i]) << what << " at byte " << i;
                ++marks;
            }
        }
        if (call == HostCall::consoleWrite) continue;  // the output itself was lost
        EXPECT_EQ(test.output.substr(0, 19), "Flagmark Ver 1.00\r\n") << what;
        EXPECT_EQ(test.output.substr(test.output.size() - 4), "\r\n\r\n") << what;
        if (test.output.find(" not found!\r\n") != std::string::npos) {
            EXPECT_EQ(marks, 0) << what;  // a failed search: nothing is marked
        } else {
            EXPECT_EQ(updatedCount(test.output), marks) << what;
            if (marks < cleanMarks) {
                EXPECT_NE(test.errors, "") << what;
            }
        }
    }
}

// Enough messages, with text, for several read-ahead stretches of the message file; some
// conferences repeat, some lie past the end of the flag file or beyond any flag file.
fixture::Packet scenario() {
    fixture::Packet packet = fixture::packet();
    for (int i = 0; i < 1500; ++i) {
        const uint16_t conference = i % 50 == 49 ? static_cast<uint16_t>(32767 + i) : static_cast<uint16_t>(i % 37 * 131);
        packet.message(conference, i).textBlocks(static_cast<size_t>(i % 3));
    }
    packet.rawBlock("");
    return packet;
}

TEST(FlagmarkFaults, EveryCallFailingInTurnWithANewFlagFile) { sweep(scenario().bytes(), std::nullopt); }

TEST(FlagmarkFaults, EveryCallFailingInTurnWithAnOldFlagFile) {
    std::string flags(5000, '\x01');
    for (size_t i = 0; i < flags.size(); i += 3) flags[i] = i % 2 == 0 ? '\x06' : '\x20';
    sweep(scenario().bytes(), flags);
}

}  // namespace
}  // namespace qwk
