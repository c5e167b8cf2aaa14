// A run ended at any instant leaves every file whole, on Windows: the crash sweep
// (crash_sweep.h) with each run in a child process (crash-child) that the trap ends by
// TerminateProcess at its call, or the test host at its host call.
#include <gtest/gtest.h>

#include <string>

#include "crash_sweep.h"
#include "system_calls.h"
#include "workspace.h"

namespace qwk {
namespace {

bool endedInChild(const std::string& directory, const std::string& scenario, bool temporaryNames,
                  const crash::Ending& ending) {
    const auto word = [](bool yes) { return std::string(yes ? "1" : "0"); };
    const testing::RunResult run =
        testing::runProgram(testing::programPath("crash-child"),
                            {scenario, word(temporaryNames), word(ending.systemCall), std::to_string(ending.position),
                             word(ending.after)},
                            directory);
    EXPECT_EQ(run.errors, "") << scenario << ", " << ending.what();
    return run.exitCode == static_cast<int>(testing::killedExitCode);
}

// The Windows host makes every new file under a temporary name.
TEST(CrashSweepWindows, Scrubline) { crash::sweep("Scrubline", true, endedInChild); }
TEST(CrashSweepWindows, FlagmarkWithoutAFlagFile) { crash::sweep("Flagmark without a flag file", true, endedInChild); }
TEST(CrashSweepWindows, FlagmarkWithAFlagFile) { crash::sweep("Flagmark with a flag file", true, endedInChild); }
TEST(CrashSweepWindows, Clipfast) { crash::sweep("Clipfast", true, endedInChild); }

}  // namespace
}  // namespace qwk
