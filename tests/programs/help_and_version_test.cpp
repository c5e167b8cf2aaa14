// The four programs asked for their usage or their version: "--help", "--version" and, on
// Windows, "/?" as the whole command tail give the answer on standard output and nothing
// else, exit 0 and leave every file as it was, even where a packet or a message file bears
// that name. Any other tail, one with a word after them included, runs as it always has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packet.h"
#include "workspace.h"

namespace qwk {
namespace {

using fixture::attachLine;
using fixture::packet;
using testing::crlfLines;
using testing::RunResult;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool slashAsksForUsage = true;
#else
constexpr bool slashAsksForUsage = false;
#endif

// The working directory is a packet without a flag file (Peekpack would make one), with a
// packet directory named "--help" (Flagmark would mark it, Clipfast copy out of it) and a
// message file named "--version" (Scrubline would clear its tag).
void writePacket(const std::string& directory) {
    writeFile(directory + "/MESSAGES.DAT", packet().message(1, 1).tag('*').text(attachLine("REPORT.ZIP")).rawBlock("").bytes());
    writeFile(directory + "/ATTACHED.LST", "1,1,REPORT.ZIP,\r\n");
    writeFile(directory + "/REPORT.ZIP", "report");
}

struct Row {
    std::string program;
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    bool untouched;  // every file left as it was
};

const std::string scrublineUsage = "usage: scrubline FILE (see scrubline(1))";
const std::string flagmarkUsage = "usage: flagmark [DIRECTORY] (see flagmark(1))";
const std::string peekpackUsage = "usage: peekpack, in the packet directory, with no arguments (see peekpack(1))";
const std::string clipfastUsage = "usage: clipfast [PACKET [TARGET]] (see clipfast(1))";

// Peekpack's list of the working directory's packet, with a new, empty flag file.
const std::string peekpackList = crlfLines({"Recs: 4 ", "  1       01-15-94 13:45 Conf:   1 Blocks:  2 NetTag: 42 NetFlag:  0", ""});

std::vector<Row> rows() {
    std::vector<Row> table;
    for (const auto& [program, usageText] : {std::pair{"scrubline", scrublineUsage}, std::pair{"flagmark", flagmarkUsage},
                                             std::pair{"peekpack", peekpackUsage}, std::pair{"clipfast", clipfastUsage}}) {
        table.push_back({program, {"--help"}, crlfLines({usageText}), "", true});
        table.push_back({program, {"--version"}, crlfLines({std::string(program) + " (qwktools) " QWK_VERSION}), "", true});
        if (slashAsksForUsage) table.push_back({program, {"/?"}, crlfLines({usageText}), "", true});
    }
    // Not the whole tail, or not the word: the ordinary run, as ever.
    table.push_back({"scrubline", {"--help", "X"}, crlfLines({"Scrubline Ver 1.00", "--HELP X not found!", ""}),
                     scrublineUsage + "\n", true});
    table.push_back({"scrubline", {"--VERSION"}, crlfLines({"Scrubline Ver 1.00", "Recs: 4 ", "Cleared 1  network tag.", ""}),
                     "", false});
    table.push_back({"flagmark", {"--help", "X"}, crlfLines({"Flagmark Ver 1.00", "Updated 1  network status flag.", ""}),
                     "", false});
    table.push_back({"peekpack", {"--version", "X"}, peekpackList, peekpackUsage + "\n", false});
    table.push_back({"clipfast", {"-?"}, crlfLines({"Clipfast Ver 1.00", "No -?\\ATTACHED.LST present.", ""}),
                     clipfastUsage + "\n", true});
    if (!slashAsksForUsage) {
        table.push_back({"scrubline", {"/?"}, crlfLines({"Scrubline Ver 1.00", "/? not found!", ""}), "", true});
        table.push_back({"peekpack", {"/?"}, peekpackList, peekpackUsage + "\n", false});
    }
    return table;
}

TEST(HelpAndVersion, AnsweredOnStandardOutputWithNoFileTouched) {
    for (const Row& row : rows()) {
        const std::string what = row.program + " " + row.arguments[0] + (row.arguments.size() > 1 ? " ..." : "");
        TempDir dir;
        writePacket(dir.path());
        fs::create_directory(dir / "--help");
        writePacket(dir / "--help");
        writeFile(dir / "--version", testing::readFile(dir / "MESSAGES.DAT"));
        const auto before = testing::directoryTree(dir.path());

        const RunResult run = testing::runIn(dir, row.program, row.arguments);
        EXPECT_EQ(run.output, row.output) << what;
        EXPECT_EQ(run.errors, row.errors) << what;
        EXPECT_EQ(run.exitCode, 0) << what;
        if (row.untouched) {
            EXPECT_TRUE(testing::directoryTree(dir.path()) == before) << what << ": no file made or changed";
        } else {
            EXPECT_FALSE(testing::directoryTree(dir.path()) == before) << what << ": an ordinary run, which changes the packet";
        }
    }
}

}  // namespace
}  // namespace qwk
