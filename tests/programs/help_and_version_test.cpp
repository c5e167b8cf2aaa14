// The four programs asked for their usage or their version: "--help", "--version" and, on
// Windows, "/?" as the whole command tail give the answer on standard output and nothing
// else, exit 0 and leave every file as it was, even where a packet or a message file bears
// that name. Any other tail, one with a word after them included, runs as it always has; a
// word that looks like an option and names nothing gets the usage hint on standard error.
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

// Beside it, the names the usage hints are tried against: a message file named "-x.dat",
// packet directories "pkt" and "-pkt", an empty directory "-empty", a target "out" and a
// target "-kept" that holds a file.
void writeNamesLikeOptions(const TempDir& dir) {
    writeFile(dir / "-x.dat", packet().message(1, 1).tag('*').rawBlock("").bytes());
    for (const char* name : {"pkt", "-pkt", "-empty", "out", "-kept"}) fs::create_directory(dir / name);
    writeFile(dir / "pkt/MESSAGES.DAT", packet().message(1, 1).text(attachLine("REPORT.ZIP")).rawBlock("").bytes());
    writeFile(dir / "pkt/ATTACHED.LST", "1,1,REPORT.ZIP,X\r\n");
    writeFile(dir / "pkt/REPORT.ZIP", "zip");
    writeFile(dir / "-pkt/MESSAGES.DAT", packet().message(2, 1).rawBlock("").bytes());
    writeFile(dir / "-kept/OLD.TXT", "old");
}

enum class Files : uint8_t { untouched, changed, unchecked };

struct Row {
    std::string program;
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    Files files;
    std::string directory = {};  // where the program runs, inside the working directory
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
        table.push_back({program, {"--help"}, crlfLines({usageText}), "", Files::untouched});
        table.push_back({program, {"--version"}, crlfLines({std::string(program) + " (qwktools) " QWK_VERSION}), "",
                         Files::untouched});
        if (slashAsksForUsage) table.push_back({program, {"/?"}, crlfLines({usageText}), "", Files::untouched});
    }
    // Not the whole tail, or not the word: the ordinary run, as ever.
    table.push_back({"scrubline", {"--help", "X"}, crlfLines({"Scrubline Ver 1.00", "--HELP X not found!", ""}),
                     scrublineUsage + "\n", Files::untouched});
    table.push_back({"scrubline", {"--VERSION"}, crlfLines({"Scrubline Ver 1.00", "Recs: 4 ", "Cleared 1  network tag.", ""}),
                     "", Files::changed});
    table.push_back({"flagmark", {"--help", "X"}, crlfLines({"Flagmark Ver 1.00", "Updated 1  network status flag.", ""}),
                     "", Files::changed});
    table.push_back({"peekpack", {"--version", "X"}, peekpackList, peekpackUsage + "\n", Files::changed});
    table.push_back({"clipfast", {"-?"}, crlfLines({"Clipfast Ver 1.00", "No -?\\ATTACHED.LST present.", ""}),
                     clipfastUsage + "\n", Files::untouched});
    if (!slashAsksForUsage) {
        table.push_back({"scrubline", {"/?"}, crlfLines({"Scrubline Ver 1.00", "/? not found!", ""}), "", Files::untouched});
        table.push_back({"peekpack", {"/?"}, peekpackList, peekpackUsage + "\n", Files::changed});
    }

    // The usage hint: a tail that names nothing, or a word that looks like an option and
    // names nothing, gets it on standard error after the ordinary run; a name that exists is
    // a name, and later words are not used.
    const std::string scrublineHint = scrublineUsage + "\n";
    const std::string scrubline = "Scrubline Ver 1.00";
    table.push_back({"scrubline", {}, crlfLines({scrubline, " not found!", ""}), scrublineHint, Files::untouched});
    table.push_back({"scrubline", {"   "}, crlfLines({scrubline, " not found!", ""}), scrublineHint, Files::untouched});
    table.push_back({"scrubline", {"-h"}, crlfLines({scrubline, "-H not found!", ""}), scrublineHint, Files::untouched});
    // Away from the directory "--help", which "--HELP" would name.
    table.push_back({"scrubline", {"--HELP"}, crlfLines({scrubline, "--HELP not found!", ""}), scrublineHint,
                     Files::untouched, "-empty"});
    table.push_back({"scrubline", {"-x.dat"}, crlfLines({scrubline, "Recs: 3 ", "Cleared 1  network tag.", ""}), "",
                     Files::changed});
    table.push_back({"scrubline", {"missing.dat"}, crlfLines({scrubline, "MISSING.DAT not found!", ""}), "",
                     Files::untouched});

    const std::string flagmarkHint = flagmarkUsage + "\n";
    const std::string flagmark = "Flagmark Ver 1.00";
    const std::string updated = "Updated 1  network status flag.";
    table.push_back({"flagmark", {"-h"}, crlfLines({flagmark, "-H\\MESSAGES.DAT not found!", ""}),
                     "flagmark: -H\\NETFLAGS.DAT: path not found\n" + flagmarkHint, Files::untouched});
    table.push_back({"flagmark", {"--HELP"}, crlfLines({flagmark, "--HELP\\MESSAGES.DAT not found!", ""}),
                     "flagmark: --HELP\\NETFLAGS.DAT: path not found\n" + flagmarkHint, Files::untouched, "-empty"});
    table.push_back({"flagmark", {"-pkt"}, crlfLines({flagmark, updated, ""}), "", Files::changed});
    table.push_back({"flagmark", {"-empty"}, crlfLines({flagmark, "-EMPTY\\MESSAGES.DAT not found!", ""}), "",
                     Files::unchecked});
    table.push_back({"flagmark", {"pkt", "-h"}, crlfLines({flagmark, updated, ""}), "", Files::changed});

    // Peekpack takes no argument: any gets the hint, with a packet in the directory or none.
    const std::string peekpackHint = peekpackUsage + "\n";
    const std::string noPacket = crlfLines({"MESSAGES.DAT not found!", ""});
    for (const auto& [arguments, errors] :
         {std::pair<std::vector<std::string>, std::string>{{}, ""}, {{""}, ""}, {{"-h"}, peekpackHint},
          {{"MESSAGES.DAT"}, peekpackHint}, {{"ignored", "words"}, peekpackHint}}) {
        table.push_back({"peekpack", arguments, peekpackList, errors, Files::changed});
        table.push_back({"peekpack", arguments, noPacket, errors, Files::unchecked, "-empty"});
    }

    const std::string clipfastHint = clipfastUsage + "\n";
    const std::string clipfast = "Clipfast Ver 1.00";
    const std::string reading = "Reading PKT\\ATTACHED.LST .";
    table.push_back({"clipfast", {"-h"}, crlfLines({clipfast, "No -H\\ATTACHED.LST present.", ""}), clipfastHint,
                     Files::untouched});
    table.push_back({"clipfast", {"pkt", "-h"},
                     crlfLines({clipfast, reading, "Copying PKT\\REPORT.ZIP to -H\\REPORT.000", "Done.", ""}),
                     clipfastHint + "clipfast: -H\\REPORT.000: path not found\n", Files::unchecked});
    table.push_back({"clipfast", {"pkt", "-kept"},
                     crlfLines({clipfast, reading, "Copying PKT\\REPORT.ZIP to -KEPT\\REPORT.000", "Done.", ""}), "",
                     Files::changed});
    table.push_back({"clipfast", {"pkt", "out", "-h"},
                     crlfLines({clipfast, reading, "Copying PKT\\REPORT.ZIP to OUT\\REPORT.000", "Done.", ""}), "",
                     Files::changed});
    return table;
}

TEST(HelpAndVersion, AnsweredOnStandardOutputWithNoFileTouched) {
    for (const Row& row : rows()) {
        std::string what = row.program;
        for (const std::string& argument : row.arguments) what += " '" + argument + "'";
        if (!row.directory.empty()) what += ", in " + row.directory;
        TempDir dir;
        writePacket(dir.path());
        fs::create_directory(dir / "--help");
        writePacket(dir / "--help");
        writeFile(dir / "--version", testing::readFile(dir / "MESSAGES.DAT"));
        writeNamesLikeOptions(dir);
        const auto before = testing::directoryTree(dir.path());

        const std::string directory = row.directory.empty() ? dir.path() : dir / row.directory;
        const RunResult run = testing::runProgram(testing::programPath(row.program), row.arguments, directory);
        EXPECT_EQ(run.output, row.output) << what;
        EXPECT_EQ(run.errors, row.errors) << what;
        EXPECT_EQ(run.exitCode, 0) << what;
        if (row.files == Files::untouched) {
            EXPECT_TRUE(testing::directoryTree(dir.path()) == before) << what << ": no file made or changed";
        } else if (row.files == Files::changed) {
            EXPECT_FALSE(testing::directoryTree(dir.path()) == before) << what << ": an ordinary run, which changes the packet";
        }
    }
}

}  // namespace
}  // namespace qwk
