// Every host call of a Flagmark run, and every system call below the host table, made to
// fail in turn, once and from then on: the run still ends with its last lines and exit code
// 0, the message file is untouched, no other file is left, the flag file keeps its size and
// differs from its old bytes only where the fault-free run marked it, the count printed is
// exactly the number of flags that reached the file, and any mark lost is said on standard
// error.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fault_sweep.h"
#include "flagmark.h"
#include "packet.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::TestHost;

// The count in "Updated N  network status flag(s).", or -1 when the line is missing.
long updatedCount(const std::string& output) {
    const size_t at = output.find("Updated ");
    if (at == std::string::npos) return -1;
    return std::stol(output.substr(at + 8));
}

void sweep(const std::string& messages, const std::optional<std::string>& flagsBefore) {
    testing::TempDir dir;
    testing::InDirectory in(dir.path());  // the packet is the working directory: short names
    const std::string messagePath = "MESSAGES.DAT";
    const std::string flagPath = "NETFLAGS.DAT";
    auto prepare = [&] {
        testing::writeFile(messagePath, messages);
        if (flagsBefore) {
            testing::writeFile(flagPath, *flagsBefore);
        } else {
            std::filesystem::remove(flagPath);
        }
        // A temporary name a failed run left goes too.
        for (const std::string& name : testing::listDirectory(".")) {
            if (testing::isTemporaryName(name)) std::filesystem::remove(name);
        }
    };
    // What each flag byte was before the run: a new file is all 01h.
    const std::string base = flagsBefore.value_or(std::string(4096, '\x01'));

    // Set by the fault-free run: the flag file it leaves, and how many flags it marked.
    std::string cleanFlags;
    long cleanMarks = 0;
    auto checkClean = [&](const TestHost& clean) {
        ASSERT_EQ(clean.errors, "");
        cleanFlags = testing::readFile(flagPath);
        ASSERT_EQ(cleanFlags.size(), base.size());
        for (size_t i = 0; i < base.size(); ++i) cleanMarks += cleanFlags[i] != base[i];
        ASSERT_GT(cleanMarks, 10);
        ASSERT_EQ(updatedCount(clean.output), cleanMarks);
    };

    // A temporary name stays only where its removal was the call that failed.
    auto check = [&](const testing::SweptRun& run) {
        const std::string& what = run.what;
#if QWK_SYSTEM_CALL_TRAP
        const bool removalFailed = testing::takesNameBack(run.systemCall);
#else
        const bool removalFailed = false;
#endif
        ASSERT_EQ(testing::readFile(messagePath), messages) << what;
        for (const std::string& name : testing::listDirectory(".")) {
            if (removalFailed && testing::isTemporaryName(name)) continue;
            EXPECT_TRUE(name == messagePath || name == flagPath) << what << ": " << name << " left";
        }
        long marks = 0;
        if (!testing::pathExists(flagPath)) {
            ASSERT_FALSE(flagsBefore.has_value()) << what;  // only a new one may fail to be made
            EXPECT_NE(run.test.errors, "") << what;
        } else {
            const std::string after = testing::readFile(flagPath);
            ASSERT_EQ(after.size(), base.size()) << what;
            for (size_t i = 0; i < after.size(); ++i) {
                if (after[i] == base[i]) continue;
                ASSERT_EQ(after[i], cleanFlags[i]) << what << " at byte " << i;
                ++marks;
            }
        }
        if (run.outputLost()) return;
        const std::string& output = run.test.output;
        EXPECT_EQ(output.substr(0, 19), "Flagmark Ver 1.00\r\n") << what;
        EXPECT_EQ(output.substr(output.size() - 4), "\r\n\r\n") << what;
        if (output.find(" not found!\r\n") != std::string::npos) {
            EXPECT_EQ(marks, 0) << what;  // a failed search: nothing is marked
        } else {
            EXPECT_EQ(updatedCount(output), marks) << what;
            if (marks < cleanMarks) {
                EXPECT_NE(run.test.errors, "") << what;
            }
        }
    };

    testing::sweepEveryFault({
        .prepare = prepare,
        .run = [](Host& host) { return runFlagmark(host, ""); },
        .check = check,
        .checkClean = checkClean,
    });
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
