// Scrubline, Flagmark and Peekpack on a real mail packet, when the build names one
// (QWK_REAL_SAMPLES): the header walk is worked out here independently and the programs must
// agree with it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "workspace.h"

namespace qwk {
namespace {

using testing::crlfLines;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The header walk, worked out here independently of the library: from block 2, each header's
// block count (the digits at byte 117, to 16 bits) leads to the next header, a count of 0 to
// the block after it; the header in the last block is never visited.
struct Walk {
    int64_t total = 0;            // blocks in the file
    int64_t headers = 0;          // headers visited
    std::vector<size_t> listed;   // the offsets of those with a block count other than 0
};

Walk walkOf(const std::string& file) {
    Walk walk;
    walk.total = static_cast<int64_t>(file.size() / 128);
    for (int64_t block = 2; block < walk.total;) {
        const size_t at = static_cast<size_t>(block - 1) * 128;
        unsigned step = 0;
        for (size_t i = at + 116; i < at + 122 && file[i] >= '0' && file[i] <= '9'; ++i) {
            step = (step * 10 + static_cast<unsigned>(file[i] - '0')) & 0xFFFF;
        }
        ++walk.headers;
        if (step != 0) walk.listed.push_back(at);
        block += step == 0 ? 1 : step;
    }
    return walk;
}

// The real packet's message file, in the build's QWK_REAL_SAMPLES (empty when there is none).
std::string realMessagePath() {
    const std::string samples = QWK_REAL_SAMPLES;
    return samples.empty() ? std::string() : samples + "/synchronet-packet/MESSAGES.DAT";
}

TEST(RealPacket, Scrubline) {
    const std::string source = realMessagePath();
    if (source.empty() || !testing::pathExists(source)) GTEST_SKIP() << "no real packet at " << source;
    const std::string original = readFile(source);
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", original);  // a writable scratch copy

    // The tags the walk should clear: those of the listed headers that are not blanks.
    const Walk walk = walkOf(original);
    std::string expected = original;
    int64_t tags = 0;
    for (size_t at : walk.listed) {
        if (expected[at + 127] == ' ') continue;
        expected[at + 127] = ' ';
        ++tags;
    }
    EXPECT_EQ(walk.total, 16434);
    EXPECT_EQ(walk.headers, 2037);

    const testing::RunResult run = testing::runIn(dir, "scrubline", {"MESSAGES.DAT"});
    EXPECT_EQ(run.output, crlfLines({"Scrubline Ver 1.00", "Recs: 16434 ",
                                     "Cleared " + std::to_string(tags) + "  network tag" + (tags == 1 ? "" : "s") + ".",
                                     ""}));
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), expected);
}

TEST(RealPacket, FlagmarkThenPeekpack) {
    const std::string source = realMessagePath();
    if (source.empty() || !testing::pathExists(source)) GTEST_SKIP() << "no real packet at " << source;
    const std::string messages = readFile(source);
    const Walk walk = walkOf(messages);
    std::set<unsigned> conferences;  // the conference words of the listed headers
    for (size_t at : walk.listed) {
        conferences.insert(static_cast<uint8_t>(messages[at + 123]) | static_cast<uint8_t>(messages[at + 124]) << 8);
    }
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", messages);

    testing::RunResult mark = testing::runIn(dir, "flagmark", {});
    std::string flags(4096, '\x01');
    int64_t marked = 0;
    for (unsigned conference : conferences) {
        if (conference < 4096) {
            flags[conference] = '\x06';
            ++marked;
        }
    }
    EXPECT_EQ(mark.output, crlfLines({"Flagmark Ver 1.00", "Updated " + std::to_string(marked) + "  network status flags.",
                                      ""}));
    EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), flags);

    testing::RunResult peek = testing::runIn(dir, "peekpack", {});
    const std::string first = "Recs: " + std::to_string(walk.total) + " \r\n";
    ASSERT_EQ(peek.output.size(), first.size() + 70 * walk.listed.size() + 2);
    EXPECT_EQ(peek.output.substr(0, first.size()), first);
    for (size_t i = 0; i < walk.listed.size(); ++i) {
        EXPECT_EQ(peek.output.substr(first.size() + 70 * i + 56, 14), " NetFlag:  6\r\n") << i;
    }
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), messages);
}

}  // namespace
}  // namespace qwk
