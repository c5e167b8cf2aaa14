// The built Clipfast run again and again while a second process swaps a directory of the
// tree for a link to a directory outside, in a loop, as fast as it can: the packet's
// directory SUB on one side, the target's on the other, the list naming SUB\FILE.TXT. In
// none of the runs does a copy hold the bytes of the file outside the packet, and none writes
// a file outside the target. Needs fork and POSIX links: POSIX only.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packet.h"
#include "posix_system.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

constexpr int runsPerSide = 500;

struct Side {
    std::string name;
    std::string swapped;  // the directory that changes places with the link SWAP beside it
};

// Starts a process that makes the directory and the link beside it change places, in one
// step each time, until it is killed.
pid_t startSwapping(const std::string& directory, const std::string& link) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) testing::exchangeNames(directory, link);
    }
    return child;
}

// Holds the swaps while the files a run left are looked at, and lets them go on.
void holdSwapping(pid_t swapper) {
    ::kill(swapper, SIGSTOP);
    int status = 0;
    ::waitpid(swapper, &status, WUNTRACED);
}

void resumeSwapping(pid_t swapper) { ::kill(swapper, SIGCONT); }

void stopSwapping(pid_t swapper) {
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
}

// Every regular file below the directory, links not followed.
std::vector<fs::path> filesBelow(const fs::path& directory) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    }
    return files;
}

TEST(SwapRace, ADirectorySwappedForALinkInALoopNeverLeadsARunOutside) {
    const Side sides[] = {{"the packet's directory", "pkt/SUB"}, {"the target's directory", "out/SUB"}};
    const std::string messages =
        fixture::packet().message(1, 1).text(fixture::attachLine("SUB\\FILE.TXT")).rawBlock("").bytes();
    for (const Side& side : sides) {
        testing::TempDir dir;
        const fs::path root = dir.path();
        for (const char* directory : {"pkt", "pkt/SUB", "out", "out/SUB", "outside"}) {
            fs::create_directory(root / directory);
        }
        writeFile(dir / "pkt/SUB/FILE.TXT", "inside");
        writeFile(dir / "outside/FILE.TXT", "outside");
        writeFile(dir / "pkt/ATTACHED.LST", "1,1,SUB\\FILE.TXT,X\r\n");
        const fs::path swapped = root / side.swapped;
        const fs::path link = swapped.parent_path() / "SWAP";
        fs::create_symlink("../outside", link);
        if (!testing::platformHas(testing::Feature::exchangeNames)) {
            GTEST_SKIP() << "this system cannot change two names in one step (Linux's renameat2 with RENAME_EXCHANGE, "
                            "which tests/CMakeLists.txt looks for)";
        }
        // Twice: the tree as it was, on a file system that exchanges names in one step.
        for (int i = 0; i < 2; ++i) {
            if (!testing::exchangeNames(swapped.string(), link.string())) {
                GTEST_SKIP() << "the file system exchanges no two names in one step";
            }
        }

        int fromOutside = 0;     // copies that hold the bytes of the file outside the packet
        int writtenOutside = 0;  // files a run left outside the target
        int refused = 0;
        int copied = 0;
        const pid_t swapper = startSwapping(swapped.string(), link.string());
        ASSERT_GT(swapper, 0);
        holdSwapping(swapper);
        for (int run = 0; run < runsPerSide; ++run) {
            writeFile(dir / "pkt/MESSAGES.DAT", messages);
            resumeSwapping(swapper);
            const testing::RunResult result =
                testing::runIn(dir, "clipfast", {"pkt", "out"});
            holdSwapping(swapper);
            if (result.errors.find("leads outside") != std::string::npos) ++refused;
            for (const fs::path& file : filesBelow(root / "out")) {
                if (readFile(file.string()) == "outside") ++fromOutside;
                if (readFile(file.string()) == "inside") ++copied;
                fs::remove(file);
            }
            for (const fs::path& file : filesBelow(root / "outside")) {
                if (file.filename() == "FILE.TXT") continue;
                ++writtenOutside;
                fs::remove(file);
            }
        }
        stopSwapping(swapper);
        EXPECT_EQ(fromOutside, 0) << side.name << ": copies from outside in " << runsPerSide << " runs";
        EXPECT_EQ(writtenOutside, 0) << side.name << ": files written outside in " << runsPerSide << " runs";
        EXPECT_EQ(readFile(dir / "outside/FILE.TXT"), "outside") << side.name;
        // The swaps met the runs: some found the link and were refused, some copied.
        EXPECT_GT(refused, 0) << side.name;
        EXPECT_GT(copied, 0) << side.name;
        std::printf("%s: %d runs, %d refused, %d copied, %d copies from outside, %d files written outside\n",
                    side.name.c_str(), runsPerSide, refused, copied, fromOutside, writtenOutside);
    }
}

}  // namespace
}  // namespace qwk
