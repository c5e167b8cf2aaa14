// Flagmark and Peekpack on a real mail packet, when the build names one (QWK_REAL_SAMPLES): the
// header walk is worked out here independently and the programs must agree with it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "workspace.h"

namespace qwk {
namespace {

using testing::crlfLines;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

struct Walk {
    int64_t total = 0;
    int64_t listed = 0;                 // headers with a block count other than 0
    std::set<unsigned> conferences;     // their conference words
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
        if (step != 0) {
            ++walk.listed;
            walk.conferences.insert(static_cast<uint8_t>(file[at + 123]) | static_cast<uint8_t>(file[at + 124]) << 8);
        }
        block += step == 0 ? 1 : step;
    }
    return walk;
}

TEST(RealPacket, FlagmarkThenPeekpack) {
    // The real packets' directory is the build's QWK_REAL_SAMPLES; empty when there is none.
    const std::string samples = QWK_REAL_SAMPLES;
    const std::string source = samples + "/synchronet-packet/MESSAGES.DAT";
    if (samples.empty() || !testing::pathExists(source)) GTEST_SKIP() << "no real packet at " << source;
    const std::string messages = readFile(source);
    const Walk walk = walkOf(messages);
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", messages);

    testing::RunResult mark = testing::runProgram(testing::programPath("flagmark"), {}, dir.path());
    std::string flags(4096, '\x01');
    int64_t marked = 0;
    for (unsigned conference : walk.conferences) {
        if (conference < 4096) {
            flags[conference] = '\x06';
            ++marked;
        }
    }
    EXPECT_EQ(mark.output, crlfLines({"Flagmark Ver 1.00", "Updated " + std::to_string(marked) + "  network status flags.",
                                      ""}));
    EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), flags);

    testing::RunResult peek = testing::runProgram(testing::programPath("peekpack"), {}, dir.path());
    const std::string first = "Recs: " + std::to_string(walk.total) + " \r\n";
    ASSERT_EQ(peek.output.size(), first.size() + 70 * static_cast<size_t>(walk.listed) + 2);
    EXPECT_EQ(peek.output.substr(0, first.size()), first);
    for (int64_t i = 0; i < walk.listed; ++i) {
        EXPECT_EQ(peek.output.substr(first.size() + 70 * static_cast<size_t>(i) + 56, 14), " NetFlag:  6\r\n") << i;
    }
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), messages);
}

}  // namespace
}  // namespace qwk
