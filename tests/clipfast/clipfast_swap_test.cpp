// A directory of the packet or of the target changes places with a link to a directory
// outside at one instant of a Clipfast run, exactly before each of the run's system calls in
// turn, as a second process could: from then on, or for that one call only, changing back
// before the next. No copy ever holds the bytes of the file outside, nothing is written
// outside, and the one line a run may print on standard error is the refusal of a name that
// leads outside. POSIX only: the instants are the POSIX host's system calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clipfast.h"
#include "packet.h"
#include "posix_system.h"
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
void prepare(const Side& side) {
    for (const char* directory : {"pkt", "pkt/SUB", "out", "out/SUB", "outside"}) fs::create_directory(directory);
    writeFile("pkt/SUB/FILE.TXT", "inside");
    writeFile("outside/FILE.TXT", "outside");
    writeFile("pkt/MESSAGES.DAT",
              fixture::packet().message(1, 1).text(fixture::attachLine("SUB\\FILE.TXT")).rawBlock("").bytes());
    writeFile("pkt/ATTACHED.LST", "1,1,SUB\\FILE.TXT,X\r\n");
    fs::create_symlink("../outside", linkBeside(side));
}

// The directory and the link change places in one step; false where the file system cannot.
bool swap(const Side& side) {
    return testing::exchangeNames(side.swapped, linkBeside(side));
}

void clearWorkingDirectory() {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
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
    for (const auto& entry : fs::recursive_directory_iterator("out")) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const std::string bytes = readFile(entry.path().string());
        if (bytes == "inside") ending.copied = true;
        if (bytes != "inside") ending.leaked = entry.path().string();
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("outside")) names.push_back(entry.path().filename().string());
    ending.outsideTouched = names != std::vector<std::string>{"FILE.TXT"} || readFile("outside/FILE.TXT") != "outside";
    return ending;
}

// Swapped before the call at `position` (0: never), and back before the next one when
// `oneCall`.
Ending runSwappingAt(const Side& side, int position, bool oneCall, int* calls = nullptr) {
    clearWorkingDirectory();
    prepare(side);
    testing::TestHost test;
    {
        testing::SystemCallTrap trap;
        trap.onCall = [&](int at) {
            if (at == position || (oneCall && at == position + 1)) swap(side);
        };
        runClipfast(test.host, "pkt out");
        if (calls != nullptr) *calls = static_cast<int>(trap.trace.size());
    }
    return endingOf(test.errors);
}

TEST(ClipfastSwaps, ADirectorySwappedForALinkAtAnyCallNeverLeadsOutside) {
    const Side sides[] = {
        {"the packet's directory", "pkt/SUB", "clipfast: PKT\\SUB\\FILE.TXT: leads outside the packet directory, refused\n"},
        {"the target's directory", "out/SUB", "clipfast: OUT\\SUB\\FILE.000: leads outside the target directory, refused\n"},
    };
    for (const Side& side : sides) {
        testing::TempDir dir;
        testing::InDirectory in(dir.path());
        prepare(side);
        if (!testing::platformHas(testing::Feature::exchangeNames)) {
            GTEST_SKIP() << "this system cannot change two names in one step (Linux's renameat2 with RENAME_EXCHANGE, "
                            "which tests/CMakeLists.txt looks for)";
        }
        if (!swap(side)) GTEST_SKIP() << "the file system exchanges no two names in one step";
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
        if (broken) continue;
        // Swapped early the name is refused, swapped late the copy is made from inside.
        EXPECT_GT(refused, 0) << side.name;
        EXPECT_GT(copied, 0) << side.name;
    }
}

}  // namespace
}  // namespace qwk
