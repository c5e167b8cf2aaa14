// A directory of the packet or of the target changes places with a link to a directory
// outside at one instant of a Clipfast run, exactly before each of the run's system calls in
// turn, as a second process could: from then on, or for that one call only, changing back
// before the next. No copy ever holds the bytes of the file outside, nothing is written
// outside, and the one line a run may print on standard error is the refusal of a name that
// leads outside. The instants are the host's system calls, through the trap: the POSIX host's,
// or the Windows host's Win32 calls, where the link is a POSIX link made from the Unix side,
// which Wine follows.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "workspace_windows.h"
#else
#include "posix_system.h"
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "clipfast.h"
#include "packet.h"
#include "system_calls.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

struct Side {
    std::string name;
    std::string swapped;  // the directory that changes places with the link SWAP beside it
    std::string refusal;  // the line of the name refused as leading outside
};

std::string linkBeside(const Side& side) { return (fs::path(side.swapped).parent_path() / "SWAP").string(); }

// The packet lists SUB\FILE.TXT; pkt/SUB and out/SUB are directories, and beside the one that
// is swapped lies SWAP, a link to the directory outside, which holds a FILE.TXT of its own.
// False where no such link can be made.
bool layOut(const Side& side) {
    for (const char* directory : {"pkt", "pkt/SUB", "out", "out/SUB", "outside"}) fs::create_directory(directory);
    writeFile("pkt/SUB/FILE.TXT", "inside");
#ifdef _WIN32
    return testing::makePosixLink("../outside", (fs::current_path() / linkBeside(side)).string());
#else
    fs::create_symlink("../outside", linkBeside(side));
    return true;
#endif
}

// The directory and the link change places; false where the file system cannot. Under Wine
// the Unix side moves them, between two of the run's calls (the run waits in the trap).
bool swap(const Side& side) {
#ifdef _WIN32
    return testing::exchangePosixNames((fs::current_path() / side.swapped).string(),
                                       (fs::current_path() / linkBeside(side)).string());
#else
    return testing::exchangeNames(side.swapped, linkBeside(side));
#endif
}

// The files as before a run: the directory back in its place, the target's copies gone, the
// message file and the list, and the directory outside holding its own file alone.
void reset(const Side& side, bool swapped) {
    if (swapped) swap(side);
    for (const char* directory : {"out", "out/SUB", "outside"}) {
        for (const auto& entry : fs::directory_iterator(directory)) {
            if (entry.path().filename() != "SUB" && entry.path().filename() != "SWAP") fs::remove_all(entry.path());
        }
    }
    writeFile("outside/FILE.TXT", "outside");
    writeFile("pkt/MESSAGES.DAT",
              fixture::packet().message(1, 1).text(fixture::attachLine("SUB\\FILE.TXT")).rawBlock("").bytes());
    writeFile("pkt/ATTACHED.LST", "1,1,SUB\\FILE.TXT,X\r\n");
}

struct Ending {
    std::string errors;
    bool copied = false;         // a copy of the file inside is in the target
    std::string leaked;          // a copy in the target that holds the bytes from outside
    bool outsideTouched = false;  // the directory outside holds anything but its own file
};

Ending endingOf(const std::string& errors) {
    Ending ending;
    ending.errors = errors;
    for (auto entry = fs::recursive_directory_iterator("out"); entry != fs::recursive_directory_iterator(); ++entry) {
        // The link beside the target's directory, which Wine shows as the directory it leads to.
        if (entry->path().filename() == "SWAP") entry.disable_recursion_pending();
        if (!entry->is_regular_file() || entry->is_symlink()) continue;
        const std::string bytes = readFile(entry->path().string());
        if (bytes == "inside") ending.copied = true;
        if (bytes != "inside") ending.leaked = entry->path().string();
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("outside")) names.push_back(entry.path().filename().string());
    ending.outsideTouched = names != std::vector<std::string>{"FILE.TXT"} || readFile("outside/FILE.TXT") != "outside";
    return ending;
}

// Swapped before the call at `position` (0: never), and back before the next one when
// `oneCall`.
Ending runSwappingAt(const Side& side, int position, bool oneCall, int* calls = nullptr) {
    testing::TestHost test;
    bool swapped = false;
    {
        testing::SystemCallTrap trap;
        trap.onCall = [&](int at) {
            if (at == position || (oneCall && at == position + 1)) swapped = swap(side) != swapped;
        };
        runClipfast(test.host, "pkt out");
        if (calls != nullptr) *calls = static_cast<int>(trap.trace.size());
    }
    if (swapped) swap(side);
    Ending ending = endingOf(test.errors);
    reset(side, false);
    return ending;
}

TEST(ClipfastSwaps, ADirectorySwappedForALinkAtAnyCallNeverLeadsOutside) {
    const Side sides[] = {
        {"the packet's directory", "pkt/SUB", "clipfast: PKT\\SUB\\FILE.TXT: leads outside the packet directory, refused\n"},
        {"the target's directory", "out/SUB", "clipfast: OUT\\SUB\\FILE.000: leads outside the target directory, refused\n"},
    };
    for (const Side& side : sides) {
        testing::TempDir dir;
        testing::InDirectory in(dir.path());
#ifndef _WIN32
        if (!testing::platformHas(testing::Feature::exchangeNames)) {
            GTEST_SKIP() << "this system cannot change two names in one step (Linux's renameat2 with RENAME_EXCHANGE, "
                            "which tests/CMakeLists.txt looks for)";
        }
#endif
        if (!layOut(side)) GTEST_SKIP() << "no POSIX link can be made here (not under Wine)";
        if (!swap(side)) GTEST_SKIP() << "the file system exchanges no two names in one step";
        reset(side, true);
        int calls = 0;
        const Ending still = runSwappingAt(side, 0, false, &calls);
        ASSERT_EQ(still.errors, "") << side.name;
        ASSERT_TRUE(still.copied) << side.name;
        ASSERT_GT(calls, 0);

        int refused = 0;
        int copied = 0;
        bool broken = false;  // one instant that goes wrong is reported, and ends the side's sweep
        for (int position = 1; position <= calls && !broken; ++position) {
            for (const bool oneCall : {false, true}) {
                const Ending ending = runSwappingAt(side, position, oneCall);
                const std::string what = side.name + " swapped before system call " + std::to_string(position) +
                                         (oneCall ? " for that call" : " from then on");
                broken = broken || !ending.leaked.empty() || ending.outsideTouched ||
                         !(ending.errors.empty() || ending.errors == side.refusal);
                EXPECT_EQ(ending.leaked, "") << what << ": a copy holds the bytes from outside";
                EXPECT_FALSE(ending.outsideTouched) << what << ": written outside";
                EXPECT_TRUE(ending.errors.empty() || ending.errors == side.refusal) << what << ": " << ending.errors;
                if (!ending.errors.empty()) ++refused;
                if (ending.copied) ++copied;
            }
        }
        std::printf("swap sweep: %s: %d calls, %d runs, %d refused, %d copied\n", side.name.c_str(), calls, 2 * calls,
                    refused, copied);
        if (broken) continue;
        // Swapped early the name is refused, swapped late the copy is made from inside.
        EXPECT_GT(refused, 0) << side.name;
        EXPECT_GT(copied, 0) << side.name;
    }
}

}  // namespace
}  // namespace qwk
