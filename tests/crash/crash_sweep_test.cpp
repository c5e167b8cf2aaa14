// A run ended at any instant leaves every file whole: the crash sweep (crash_sweep.h) with a
// forked child ended by SIGKILL, and the real Clipfast killed during a large copy. Needs fork
// and SIGKILL: POSIX only (the Windows build has its own, crash_sweep_windows_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crash_sweep.h"
#include "file_checks.h"
#include "packet.h"
#include "posix_system.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using fixture::attachLine;
using testing::isTemporaryName;
using testing::namedIn;
using testing::readFile;
using testing::sameBytes;
using testing::writeFile;

// The child is a fork of the test, which runs the scenario there and is ended by SIGKILL.
bool killedInChild(const std::string&, const std::string& scenario, bool temporaryNames, const crash::Ending& ending) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        crash::runEnded(scenario, temporaryNames, ending);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void sweep(const std::string& scenario, bool temporaryNames) { crash::sweep(scenario, temporaryNames, killedInChild); }

// Starts the built program in a working directory, its console output dropped.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        // A cross build's program runs under its emulator, which the signal ends with it.
        testing::execProgram(program, arguments);
    }
    return child;
}

// The real executable ended by SIGKILL at instants spread over a large copy: whatever instant
// it meets, no numbered name holds a part of the file.
TEST(ClipfastKilled, AtSpreadInstantsOfALargeCopyLeavesNoTornCopy) {
    testing::TempDir dir;
    const std::string pkt = dir / "pkt", out = dir / "out";
    fs::create_directory(pkt);
    fs::create_directory(out);
    const std::string big = testing::noise(64 << 20);
    writeFile(pkt + "/BIG.ZIP", big);
    testing::setModifiedTime(pkt + "/BIG.ZIP", testing::Stamp{1600000000, 5});
    const std::string messages = fixture::packet().message(1, 1).text(attachLine("BIG.ZIP")).rawBlock("").bytes();
    const size_t line = messages.find(attachLine("BIG.ZIP"));
    writeFile(pkt + "/MESSAGES.DAT", messages);
    writeFile(pkt + "/ATTACHED.LST", "1,1,BIG.ZIP,X\r\n");
    const std::string clipfast = testing::programPath("clipfast");

    // Every numbered name in the target holds the whole file with its time, and the attach
    // line names one of them or is as it was. A build that makes no file with no name writes
    // each copy under a temporary name, which an ended run leaves.
    const bool unnamedFiles = testing::platformHas(testing::Feature::unnamedFiles);
    auto expectWhole = [&](const std::string& what) {
        for (const std::string& name : testing::listDirectory(out)) {
            if (!unnamedFiles && isTemporaryName(name)) continue;
            ASSERT_EQ(name.substr(0, 4), "BIG.") << what << ": " << name;
            EXPECT_TRUE(sameBytes(readFile(out + "/" + name), big)) << what << ": " << name << " is torn";
            struct stat info {};
            ::stat((out + "/" + name).c_str(), &info);
            EXPECT_EQ(testing::modifiedTimeOf(info).tv_sec, 1600000000) << what << ": " << name;
            EXPECT_EQ(testing::modifiedTimeOf(info).tv_nsec, 5) << what << ": " << name;
        }
        const std::string unit = readFile(pkt + "/MESSAGES.DAT").substr(line, 72);
        if (unit == attachLine("BIG.ZIP")) return;
        EXPECT_TRUE(testing::pathExists(out + "/" + namedIn(unit, 0))) << what << ": the attach line names a lost copy";
    };

    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(startProgram(clipfast, {"pkt", "out"}, dir.path()), &status, 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(testing::listDirectory(out), std::vector<std::string>{"BIG.000"});
    expectWhole("the whole run");

    constexpr int instants = 6;
    const int endedMidRun = testing::endRunsAtSpreadInstants(instants, whole, [&](int instant, auto delay) {
        const pid_t child = startProgram(clipfast, {"pkt", "out"}, dir.path());
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        expectWhole("killed after " + std::to_string(instant) + "/" + std::to_string(instants + 1) + " of a run");
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    });
    EXPECT_EQ(endedMidRun, instants);

    // A time-out's SIGTERM: no handler catches it, so the run ends with that signal's status
    // (or had finished), and leaves the files as whole as SIGKILL does.
    const pid_t child = startProgram(clipfast, {"pkt", "out"}, dir.path());
    std::this_thread::sleep_for(whole / 2);
    ::kill(child, SIGTERM);
    ::waitpid(child, &status, 0);
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    expectWhole("ended by SIGTERM");
}

// The sweep of a run that makes new files, made with no name.
void sweepUnnamedFiles(const std::string& scenario) {
    if (!testing::platformHas(testing::Feature::unnamedFiles)) {
        GTEST_SKIP() << "this build makes no file with no name (no O_TMPFILE): its sweep is the one under temporary names";
    }
    sweep(scenario, false);
}

TEST(CrashSweep, Scrubline) { sweep("Scrubline", false); }
TEST(CrashSweep, FlagmarkWithoutAFlagFile) { sweepUnnamedFiles("Flagmark without a flag file"); }
TEST(CrashSweep, FlagmarkWithoutAFlagFileUnderTemporaryNames) { sweep("Flagmark without a flag file", true); }
TEST(CrashSweep, FlagmarkWithAFlagFile) { sweep("Flagmark with a flag file", false); }
TEST(CrashSweep, Clipfast) { sweepUnnamedFiles("Clipfast"); }
TEST(CrashSweep, ClipfastUnderTemporaryNames) { sweep("Clipfast", true); }

}  // namespace
}  // namespace qwk
