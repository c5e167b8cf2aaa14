// The table of cases and what each platform can hold.
#include "cases.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <system_error>

#include "packet.h"
#include "whole_files.h"

namespace qwk::cases {
namespace {

namespace fs = std::filesystem;
using qwk::fixture::attachLine;
using qwk::fixture::countField;
using qwk::fixture::extendedLine;
using qwk::fixture::packet;
using qwk::fixture::readFile;

using Files = std::map<std::string, std::string>;

// Runs written one a line: the working directory (`.` for the top of files/), the program
// and its arguments, separated by single blanks (no argument holds a blank).
std::vector<Run> runs(const std::vector<std::string>& lines) {
    std::vector<Run> result;
    for (const std::string& line : lines) {
        std::vector<std::string> words;
        for (size_t start = 0; start <= line.size();) {
            const size_t blank = std::min(line.find(' ', start), line.size());
            words.push_back(line.substr(start, blank - start));
            start = blank + 1;
        }
        Run run{words[0] == "." ? "" : words[0], words[1], {}};
        run.arguments.assign(words.begin() + 2, words.end());
        result.push_back(run);
    }
    return result;
}

// One run whose command tail is given whole, as DOS takes it (blanks and all); elsewhere the
// program gets it as one argument, which every host joins into the same tail.
Run tailRun(const std::string& program, const std::string& tail, const std::string& directory = "") {
    return {directory, program, tail.empty() ? std::vector<std::string>{} : std::vector<std::string>{tail}};
}

Case oneRun(const std::string& name, const std::string& program, const std::string& tail,
            const std::string& directory = "", Files files = {}, std::vector<std::string> directories = {}) {
    Case c{name, std::move(files), std::move(directories)};
    c.runs = {tailRun(program, tail, directory)};
    return c;
}

// Every program once on the packet in PKT (the target OUT), each with the tail it takes.
std::vector<Run> everyProgramOnPkt() {
    return {tailRun("clipfast", "PKT OUT"), tailRun("flagmark", "PKT"), tailRun("scrubline", "PKT\\MESSAGES.DAT"),
            tailRun("peekpack", "", "PKT")};
}

// A flag file of `size` bytes, 01h (to be marked) except where the bytes given say otherwise.
std::string flagFile(size_t size, const std::vector<std::pair<size_t, char>>& bytes) {
    std::string flags(size, '\x01');
    for (const auto& [conference, value] : bytes) flags[conference] = value;
    return flags;
}

// A flag file of `size` bytes with the given conferences marked (06h).
std::string markedFlags(size_t size, std::initializer_list<size_t> marked) {
    std::string bytes(size, '\x01');
    for (size_t at : marked) bytes[at] = '\x06';
    return bytes;
}

std::string threeDigits(int n) {
    char text[4];
    std::snprintf(text, sizeof text, "%03d", n % 1000);
    return text;
}

// --- Cases of many runs, from the fixture builder ---------------------------------------------

// Tags, flags and attach lines the ordinary way, with names in lower case on disk and in
// mixed case in the arguments and the list.
Case taggedCase() {
    const std::string messages = packet()
                                     .message(0, 1).tag('*').text(attachLine("REPORT.ZIP") + "First.\xe3")
                                     .message(1, 2).tag('!').status('-').textBlocks(2)
                                     .message(5, 3).text("Untagged.\xe3")
                                     .message(300, 4).tag('*').text(attachLine("SUB\\Notes.TXT"))
                                     .message(4095, 5).tag('*')
                                     .message(4096, 6).tag('*')  // beyond a new flag file
                                     .message(32767, 7).tag('*')
                                     .message(5, 8).tag('*').textBlocks(1)
                                     .rawBlock("")
                                     .bytes();
    Case c{"tagged",
           {{"pkt/messages.dat", messages},
            {"pkt/netflags.dat", flagFile(4096, {{1, '\x06'}, {5, '\x00'}, {300, '\x01'}})},
            {"pkt/attached.lst", "0,1,report.zip,\"Weekly, report\"\r\n300,4,Sub\\NOTES.txt,\r\n"},
            {"pkt/report.zip", "PK\x05\x06" + std::string(18, '\0')},
            {"pkt/sub/notes.txt", "Notes.\r\n"}},
           {"out/SUB"}};
    c.runs = runs({". scrubline pkt\\messages.dat", ". scrubline PKT/MESSAGES.DAT", ". flagmark pkt", ". flagmark PKT\\",
                   "pkt peekpack", ". clipfast pkt out", "pkt clipfast . ..\\out"});
    return c;
}

// A list whose names try to leave the packet or target directory; only the plain
// subdirectory entry is placed, and the file beside the packet stays untouched. On DOS the
// field of 5000 bytes does not fit the list's memory: the entries from it on are left out.
Case hostileCase() {
    const std::vector<std::string> refused = {
        "..\\..\\X",       "..\\secret\\KEY.ZIP", "../secret/KEY.ZIP", "REAL\\..\\..\\secret\\KEY.ZIP",
        "\\secret\\KEY.ZIP", "/secret/KEY.ZIP",   "C:KEY.ZIP",         "C:\\KEY.ZIP",
        "K\x01Y.ZIP",      "\"K\x1bY.ZIP\"",      std::string("KEY.ZIP\0X", 9), "*.ZIP",
        "K?Y.ZIP",         "1:KEY.ZIP",         std::string(5000, 'L') + ".ZIP",
    };
    const qwk::fixture::RefusedNames names = qwk::fixture::refusedNames(refused);
    Case c{"hostile-list",
           {{"pkt/MESSAGES.DAT", names.messages},
            {"pkt/ATTACHED.LST", names.list},
            {"pkt/KEY.ZIP", "a plain file the wildcards would match"},
            {"pkt/REAL/REPORT.ZIP", "real"},
            {"secret/KEY.ZIP", "secret"}},
           {"out/REAL"}};
    c.runs = runs({". clipfast pkt out", "pkt clipfast . ..\\out"});
    c.listCutByMemory = "pkt/ATTACHED.LST";
    return c;
}

// Files that are not there: listed attachments, the message file, the target directory.
Case missingCase() {
    const std::string messages = packet()
                                     .message(1, 1).tag('*').text(attachLine("GONE.ZIP"))
                                     .message(1, 2).text(attachLine("HERE.TXT"))
                                     .rawBlock("")
                                     .bytes();
    Case c{"missing-file",
           {{"pkt/MESSAGES.DAT", messages},
            {"pkt/ATTACHED.LST", "1,1,GONE.ZIP,\r\n1,2,HERE.TXT,\r\n1,3,NEVER.TXT\r\n"},
            {"pkt/HERE.TXT", "here\r\n"},
            {"bare/ATTACHED.LST", "1,1,HERE.TXT,\r\n"},
            {"bare/HERE.TXT", "here\r\n"}},
           {"out", "nolist"}};
    c.runs = runs({". clipfast pkt out", ". clipfast pkt nowhere", ". clipfast nolist out", ". clipfast bare out",
                   ". scrubline bare\\messages.dat", ". scrubline nowhere\\messages.dat", ". flagmark bare",
                   ". flagmark nowhere", "bare peekpack", "nolist peekpack"});
    return c;
}

// Message files that end inside a header or whose block counts run past their end.
Case cutHeaderCase() {
    const std::string cutHeader = packet()
                                      .message(1, 1).tag('*').textBlocks(1)
                                      .message(2, 2).tag('*')
                                      .tail(std::string(60, 'H'))
                                      .bytes();
    const std::string overrun = packet()
                                    .message(3, 1).tag('*').blockCountField(countField(900))
                                    .message(4, 2).tag('*')
                                    .bytes();
    const std::string oddCounts = packet()
                                      .message(5, 1).tag('*').blockCountField("      ")
                                      .message(6, 2).tag('*').blockCountField("&F    ")
                                      .message(7, 3).tag('!').blockCountField("65537 ")
                                      .message(8, 4).tag('*')
                                      .tail("abc")
                                      .bytes();
    Case c{"cut-header",
           {{"cut/MESSAGES.DAT", cutHeader},
            {"overrun/MESSAGES.DAT", overrun},
            {"odd/MESSAGES.DAT", oddCounts},
            {"short/MESSAGES.DAT", std::string(100, 'C')},
            {"short/NETFLAGS.DAT", std::string(10, '\x01')}}};
    for (const std::string dir : {"cut", "overrun", "odd", "short"}) {
        const std::vector<Run> three = runs({". scrubline " + dir + "\\MESSAGES.DAT", ". flagmark " + dir, dir + " peekpack"});
        c.runs.insert(c.runs.end(), three.begin(), three.end());
    }
    return c;
}

// A target whose numbered names for REPORT.ZIP are all taken, and one whose first few are.
Case fullNamesCase() {
    const std::string messages = packet()
                                     .message(1, 1).text(attachLine("REPORT.ZIP"))
                                     .message(1, 2).text(attachLine("MINUTES.TXT"))
                                     .message(1, 3).text(attachLine("README"))
                                     .rawBlock("")
                                     .bytes();
    Case c{"full-numbered-names",
           {{"pkt/MESSAGES.DAT", messages},
            {"pkt/ATTACHED.LST", "1,1,REPORT.ZIP,\r\n1,2,MINUTES.TXT,\r\n1,3,README,\r\n"},
            {"pkt/REPORT.ZIP", "report"},
            {"pkt/MINUTES.TXT", "minutes"},
            {"pkt/README", "read me"}}};
    for (int i = 0; i < 1000; ++i) {
        c.files["out/REPORT." + threeDigits(i)] = "taken";
        if (i < 5) c.files["out/MINUTES." + threeDigits(i)] = "taken";
    }
    c.runs = runs({". clipfast pkt out"});
    return c;
}

// Each program asked for its usage and its version, in a working directory whose packet is
// named "--help", which such a run leaves as it is; and the same word with another after it,
// an ordinary run on that packet.
Case helpAndVersionCase() {
    const std::string messages = packet().message(1, 1).tag('*').text(attachLine("REPORT.ZIP")).rawBlock("").bytes();
    Case c{"help-and-version",
           {{"--help/MESSAGES.DAT", messages}, {"--help/ATTACHED.LST", "1,1,REPORT.ZIP,\r\n"},
            {"--help/REPORT.ZIP", "report"}},
           {"out"}};
    c.runs = runs({". scrubline --help", ". scrubline --version", ". scrubline --help\\messages.dat", ". flagmark --help",
                   ". flagmark --version", ". flagmark --help X", "--help peekpack --help", "--help peekpack --version",
                   "--help peekpack --help X", ". clipfast --help", ". clipfast --version", ". clipfast --help out"});
    return c;
}

// A packet directory copied as the case's `pkt/`, with an empty target `out/`, run by all
// four programs. Read entry by entry, so a packet kept read-only (as the shared samples are)
// gives a case the programs may write.
Case packetCopy(const std::string& name, const fs::path& packetDirectory) {
    Case c{name, {}, {"out", "pkt"}};
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(packetDirectory, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const std::string below = "pkt/" + fs::relative(entry->path(), packetDirectory).generic_string();
        if (entry->is_directory()) {
            c.directories.push_back(below);
        } else if (!readFile(entry->path().string(), c.files[below])) {
            error = std::make_error_code(std::errc::io_error);
        }
    }
    if (error) {
        std::fprintf(stderr, "run-cases: %s: %s\n", packetDirectory.string().c_str(), error.message().c_str());
        std::exit(1);
    }
    c.runs = runs({". scrubline pkt\\messages.dat", ". flagmark pkt", "pkt peekpack", ". clipfast pkt out"});
    return c;
}

// --- Cases of one run each, the way DOS is given them ---------------------------------------

// A packet of `count` messages, each with an attach line for its own file Fnnnn.TXT, and the
// list that names them.
void listedPacket(Case& c, int count, bool filesPresent) {
    qwk::fixture::Packet messages = packet();
    std::string list;
    for (int i = 1; i <= count; ++i) {
        const std::string file = "F" + std::to_string(1000 + i % 9000).substr(0, 4) + ".TXT";
        messages.message(static_cast<uint16_t>(i % 7), i).text(attachLine(file) + "Text of message " + std::to_string(i));
        list += std::to_string(i % 7) + "," + std::to_string(i) + "," + file + ",\"File " + std::to_string(i) + "\"\r\n";
        if (filesPresent) c.files["PKT/" + file] = "Attached file " + std::to_string(i) + "\r\n";
    }
    c.files["PKT/MESSAGES.DAT"] = messages.rawBlock("").bytes();
    c.files["PKT/ATTACHED.LST"] = list;
    c.directories.push_back("OUT");
}

// A list of `count` entries as a hub writes them, each with a fourth field of `fourthBytes`
// bytes that describes its file: entry i names nameOf(i), its message (conference i % 7,
// number i) carries an attach line for it when `withMessages`, and its file is there when
// present(i).
void describedPacket(Case& c, int count, const std::function<std::string(int)>& nameOf, size_t fourthBytes,
                     const std::function<bool(int)>& present, bool withMessages = true) {
    qwk::fixture::Packet messages = packet();
    std::string list;
    for (int i = 1; i <= count; ++i) {
        const std::string file = nameOf(i);
        std::string fourth = "Description of file " + std::to_string(i) + " as the hub gave it";
        while (fourth.size() < fourthBytes) fourth += " and more";
        fourth.resize(fourthBytes);
        if (withMessages) messages.message(static_cast<uint16_t>(i % 7), i).text(attachLine(file.substr(0, 12)) + "Message " + std::to_string(i));
        list += std::to_string(i % 7) + "," + std::to_string(i) + "," + file + "," + fourth + "\r\n";
        if (present(i)) c.files["PKT/" + file] = "Attached file " + std::to_string(i) + "\r\n";
    }
    c.files["PKT/MESSAGES.DAT"] = messages.rawBlock("").bytes();
    c.files["PKT/ATTACHED.LST"] = list;
    c.directories.push_back("OUT");
}

// The name Fnnnn.TXT of entry i.
std::string shortName(int i) { return "F" + std::to_string(1000 + i % 9000).substr(0, 4) + ".TXT"; }

void oneRunCases(std::vector<Case>& cases, const fs::path& sample) {
    Files samplePacket;
    for (const auto& entry : fs::directory_iterator(sample)) {
        samplePacket["PKT/" + entry.path().filename().string()] = readFile(entry.path().string());
    }
    // The sample packet's files under those the case gives itself.
    const auto withSample = [&](Case c) {
        for (const auto& [path, bytes] : samplePacket) c.files.emplace(path, bytes);
        return c;
    };
    const auto measuredAsRun = [](Case c) {
        c.measured = c.runs;
        return c;
    };

    // The sample packet through each program, and a second Clipfast run over its first copies.
    cases.push_back(measuredAsRun(withSample(oneRun("sample-clipfast", "clipfast", "PKT OUT", "", {}, {"OUT"}))));
    cases.push_back(withSample(oneRun("sample-clipfast-again", "clipfast", "pkt out", "",
                                      {{"OUT/REPORT.000", "earlier copy"}, {"OUT/MINUTES.000", "earlier"}})));
    cases.push_back(measuredAsRun(withSample(oneRun("sample-flagmark", "flagmark", "PKT"))));
    cases.push_back(withSample(oneRun("blanks-in-tail", "clipfast", "  pkt   out", "", {}, {"OUT"})));
    cases.push_back(withSample(oneRun("lower-case-path", "scrubline", "pkt\\messages.dat")));
    cases.push_back(measuredAsRun(withSample(oneRun("sample-scrubline", "scrubline", "PKT\\MESSAGES.DAT"))));
    cases.push_back(measuredAsRun(withSample(oneRun("sample-peekpack", "peekpack", "", "PKT"))));
    cases.push_back(withSample(oneRun("sample-peekpack-flags", "peekpack", "", "PKT",
                                      {{"PKT/NETFLAGS.DAT", markedFlags(4096, {0, 5, 300})}})));
    cases.push_back(withSample(oneRun("sample-flagmark-marked", "flagmark", "PKT\\", "",
                                      {{"PKT/NETFLAGS.DAT", markedFlags(4096, {1, 12})}})));

    // Each program asked for its usage (also as DOS asks, "/?", which is "--help" in the run
    // here) and its version, beside a packet named --HELP that such a run leaves
    // as it is; the word with another after it is an ordinary run.
    for (const std::string program : {"clipfast", "flagmark", "peekpack", "scrubline"}) {
        const std::string directory = program == "peekpack" ? "PKT" : "";
        for (const std::string tail : {"--help", "--version"}) {
            Case asked = withSample(oneRun(program + "-" + tail.substr(2), program, tail, directory));
            asked.files["--HELP/MESSAGES.DAT"] = asked.files["PKT/MESSAGES.DAT"];
            cases.push_back(asked);
        }
        Case slash = withSample(oneRun(program + "-slash-question", program, "--help", directory));
        slash.runs[0].dosTail = "/?";
        cases.push_back(slash);
    }
    {
        Case word = withSample(oneRun("flagmark-help-and-word", "flagmark", "--help X"));
        word.files["--HELP/MESSAGES.DAT"] = word.files["PKT/MESSAGES.DAT"];
        cases.push_back(word);
    }

    // Targets that name no place at all: a wildcard in the directory's name or below it, and
    // a drive letter that names no drive. Every host prints the copying line and says why the
    // copy cannot be made.
    for (const auto& [name, target] : std::vector<std::pair<std::string, std::string>>{
             {"star", "OUT*"}, {"question", "OU?"}, {"below", "OUT\\*"}, {"alone", "*"}, {"bad-drive", "1:OUT"}}) {
        cases.push_back(withSample(oneRun("target-" + name, "clipfast", "PKT " + target, "", {}, {"OUT"})));
    }

    // Flag files longer than conferences reach, and shorter than some of them.
    const std::string packetBytes = packet().message(1, 1).message(4095, 2).message(32766, 3).message(65535, 4).bytes();
    cases.push_back(oneRun("long-flags-flagmark", "flagmark", "PKT", "",
                           {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", markedFlags(40000, {2})}}));
    cases.push_back(oneRun("long-flags-peekpack", "peekpack", "", "PKT",
                           {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", markedFlags(40000, {32766})}}));
    cases.push_back(oneRun("short-flags-flagmark", "flagmark", "PKT", "",
                           {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", markedFlags(100, {})}}));
    cases.push_back(oneRun("empty-flags-peekpack", "peekpack", "", "PKT",
                           {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", ""}}));

    // Missing files and directories.
    cases.push_back(oneRun("no-list", "clipfast", "PKT OUT", "", {{"PKT/MESSAGES.DAT", packetBytes}}, {"OUT"}));
    cases.push_back(oneRun("no-message-file", "clipfast", "PKT OUT", "",
                           {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"}}, {"OUT"}));
    cases.push_back(oneRun("no-target-directory", "clipfast", "PKT NOWHERE", "",
                           {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"},
                            {"PKT/MESSAGES.DAT", packet().message(1, 5).text(attachLine("A.TXT")).bytes()}}));
    // A drive that does not exist (D:, which neither DOSBox nor the runner's environment
    // maps) and a file where the target directory should be: no place can be made there, so
    // the copying line comes and then the failure; and the packet or the message file on
    // that drive.
    const std::string oneAttached = packet().message(1, 5).text(attachLine("A.TXT")).bytes();
    cases.push_back(oneRun("target-on-missing-drive", "clipfast", "PKT D:\\ATT", "",
                           {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"}, {"PKT/MESSAGES.DAT", oneAttached}}));
    cases.push_back(oneRun("target-is-a-file", "clipfast", "PKT OUT", "",
                           {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"}, {"PKT/MESSAGES.DAT", oneAttached},
                            {"OUT", "a file"}}));
    cases.push_back(oneRun("packet-on-missing-drive-clipfast", "clipfast", "D:\\PKT OUT", "", {}, {"OUT"}));
    cases.push_back(oneRun("packet-on-missing-drive-flagmark", "flagmark", "D:\\PKT"));
    cases.push_back(oneRun("file-on-missing-drive-scrubline", "scrubline", "D:\\MESSAGES.DAT"));
    cases.push_back(oneRun("no-packet-flagmark", "flagmark", "NOWHERE"));
    cases.push_back(oneRun("no-file-scrubline", "scrubline", "NOFILE.DAT"));
    cases.push_back(oneRun("no-packet-peekpack", "peekpack", "", "EMPTY", {}, {"EMPTY"}));
    cases.push_back(oneRun("empty-tail-scrubline", "scrubline", "", "", {{"MESSAGES.DAT", packetBytes}}));

    // A message file that ends inside a header, and one whose block count leads past its end.
    const std::string cut = packet().message(1, 1).tag('*').message(2, 2).tag('*').textBlocks(1).bytes();
    const std::string cutHeader = cut + cut.substr(128, 60);
    const std::string leadsPast = packet().message(3, 7).tag('!').blockCountField(countField(40)).bytes();
    for (const std::string program : {"scrubline", "flagmark", "peekpack"}) {
        const bool inPacket = program == "peekpack";
        const std::string tail = program == "scrubline" ? "PKT\\MESSAGES.DAT" : inPacket ? "" : "PKT";
        cases.push_back(oneRun("cut-header-" + program, program, tail, inPacket ? "PKT" : "",
                               {{"PKT/MESSAGES.DAT", cutHeader}}));
        cases.push_back(oneRun("leads-past-" + program, program, tail, inPacket ? "PKT" : "",
                               {{"PKT/MESSAGES.DAT", leadsPast}}));
    }

    // A message file of more than 64 KiB and many read-ahead windows, and an attached file
    // larger than a copy's work area many times over.
    {
        qwk::fixture::Packet big = packet();
        for (int i = 0; i < 1500; ++i) {
            big.message(static_cast<uint16_t>(i * 37 % 5000), 5000 + i).textBlocks(static_cast<size_t>(i % 4));
            if (i % 3 != 0) big.tag(static_cast<uint8_t>('A' + i % 26));
        }
        const std::string bytes = big.bytes();
        cases.push_back(oneRun("big-packet-scrubline", "scrubline", "PKT\\MESSAGES.DAT", "", {{"PKT/MESSAGES.DAT", bytes}}));
        cases.push_back(oneRun("big-packet-flagmark", "flagmark", "PKT", "", {{"PKT/MESSAGES.DAT", bytes}}));
        cases.push_back(oneRun("big-packet-peekpack", "peekpack", "", "PKT",
                               {{"PKT/MESSAGES.DAT", bytes}, {"PKT/NETFLAGS.DAT", markedFlags(4096, {37, 74, 4995})}}));
        std::string large;
        for (int i = 0; large.size() < 150000; ++i) large += "line " + std::to_string(i) + " of a large attached file\r\n";
        cases.push_back(oneRun("large-attachment", "clipfast", "PKT OUT", "",
                               {{"PKT/MESSAGES.DAT", packet().message(9, 1).text(attachLine("LARGE.DAT")).rawBlock("").bytes()},
                                {"PKT/ATTACHED.LST", "9,1,LARGE.DAT,big\r\n"}, {"PKT/LARGE.DAT", large}},
                               {"OUT"}));
    }

    // Every numbered name of the listed file is taken: nothing is copied.
    {
        Case full = withSample(oneRun("numbered-names-full", "clipfast", "PKT OUT"));
        for (int n = 0; n < 1000; ++n) full.files["OUT/REPORT." + threeDigits(n)] = "";
        cases.push_back(full);
    }

    // Hostile list entries, refused before any file is touched, then one plain entry in a
    // subdirectory; and fields in every form the list reader knows.
    {
        const std::vector<std::string> refused = {"..\\..\\X",  "..\\KEY.ZIP", "../KEY.ZIP", "REAL\\..\\..\\KEY.ZIP",
                                                  "\\KEY.ZIP",  "/KEY.ZIP",    "C:KEY.ZIP",  "C:\\KEY.ZIP",
                                                  "K\x01Y.ZIP", "\"K\x01Y.ZIP\"", std::string("KEY.ZIP\0X", 9),
                                                  "*.ZIP",      "K?Y.ZIP"};
        // A name too long to exist is passed over silently.
        const qwk::fixture::RefusedNames names =
            qwk::fixture::refusedNames(refused, "1,90," + std::string(2000, 'L') + ".ZIP,X\r\n");
        cases.push_back(oneRun("hostile-entries", "clipfast", "PKT OUT", "",
                               {{"PKT/MESSAGES.DAT", names.messages}, {"PKT/ATTACHED.LST", names.list},
                                {"PKT/KEY.ZIP", "key"}, {"PKT/REAL/REPORT.ZIP", "real"}, {"KEY.ZIP", "outside"}},
                               {"OUT", "OUT/REAL"}));

        // Entries in a subdirectory the target lacks, written with `/` and with `\`: the same
        // reason for both.
        cases.push_back(oneRun("list-subdirectory-missing", "clipfast", "PKT OUT", "",
                               {{"PKT/MESSAGES.DAT", packet().message(1, 1).text("one").message(1, 2).text("two")
                                                         .rawBlock("").bytes()},
                                {"PKT/ATTACHED.LST", "1,1,SUB/A.TXT,\r\n1,2,SUB\\B.TXT,\r\n"},
                                {"PKT/SUB/A.TXT", "a"}, {"PKT/SUB/B.TXT", "b"}},
                               {"OUT"}));

        cases.push_back(oneRun(
            "list-forms", "clipfast", "PKT OUT", "",
            {{"PKT/MESSAGES.DAT", packet().message(2, 10).text(extendedLine("FROM   : X") + attachLine("A.TXT"))
                                      .message(2, 11).text(attachLine("B.TXT")).message(65535, 12)
                                      .text(attachLine("C")).message(3, 13).text("no attach line").rawBlock("").bytes()},
             {"PKT/ATTACHED.LST", "  2 , 10 ,\"A.TXT\",\"quoted, with comma\"\n2,&H0B,B.TXT,\r-1,12,C,x\r\n3,13,A.TXT\x1A"
                                  "9,9,B.TXT,after the mark\r\n"},
             {"PKT/A.TXT", "file a"}, {"PKT/B.TXT", "file b"}, {"PKT/C", "file c"}},
            {"OUT"}));
    }

    // A hundred entries, each copied and patched; thousands; and one with a field of a
    // megabyte, more than DOS memory holds.
    {
        Case hundred = oneRun("hundred-entries", "clipfast", "PKT OUT");
        listedPacket(hundred, 100, true);
        hundred.measured = everyProgramOnPkt();
        cases.push_back(hundred);
        Case thousands = oneRun("thousands-of-entries", "clipfast", "PKT OUT");
        listedPacket(thousands, 3000, false);
        for (int i = 1; i <= 3; ++i) thousands.files["PKT/F" + std::to_string(1000 + i) + ".TXT"] = "present";
        thousands.measured = thousands.runs;
        cases.push_back(thousands);
        Case wide = oneRun("megabyte-field", "clipfast", "PKT OUT");
        wide.listCutByMemory = "PKT/ATTACHED.LST";
        listedPacket(wide, 20, true);
        wide.files["PKT/ATTACHED.LST"] += "1,1," + std::string(1 << 20, 'W') + ",X\r\n";
        cases.push_back(wide);
    }

    // Lists as hubs send them: each file described in a fourth field of 60 bytes; names of
    // 200 bytes (no file has one), then two that are there; 2,000 entries of 12-byte names
    // with 60-byte fourth fields, a few of them there; a fourth field of 5,000 bytes on the
    // first line; a hundred present files but one. And a list of far more entries than DOS
    // memory holds.
    {
        const auto all = [](int) { return true; };
        Case described = oneRun("hundred-described", "clipfast", "PKT OUT");
        describedPacket(described, 100, shortName, 60, all);
        cases.push_back(described);

        Case longNames = oneRun("hundred-long-names", "clipfast", "PKT OUT");
        const auto longName = [](int i) {
            return i > 100 ? shortName(i) : "N" + std::to_string(1000 + i) + std::string(191, 'L') + ".ZIP";
        };
        describedPacket(longNames, 102, longName, 20, [](int i) { return i > 100; });
        longNames.measured = longNames.runs;
        cases.push_back(longNames);

        Case thousands = oneRun("two-thousand-described", "clipfast", "PKT OUT");
        const auto twelve = [](int i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%07d.TXT", i);
            return std::string(name);
        };
        describedPacket(thousands, 2000, twelve, 60, [](int i) { return i == 1 || i == 1000 || i == 2000; });
        thousands.measured = thousands.runs;
        cases.push_back(thousands);

        Case wideFourth = oneRun("wide-fourth-field", "clipfast", "PKT OUT");
        describedPacket(wideFourth, 5, shortName, 12, all);
        wideFourth.files["PKT/ATTACHED.LST"] = "1,1,F1001.TXT," + std::string(5000, 'D') + "\r\n" + wideFourth.files["PKT/ATTACHED.LST"];
        cases.push_back(wideFourth);

        Case oneMissing = oneRun("hundred-one-missing", "clipfast", "PKT OUT");
        describedPacket(oneMissing, 100, shortName, 30, [](int i) { return i != 57; });
        cases.push_back(oneMissing);

        Case past = oneRun("past-dos-memory", "clipfast", "PKT OUT");
        past.listCutByMemory = "PKT/ATTACHED.LST";
        const auto wideName = [](int i) { return i <= 2 ? shortName(i) : "W" + std::to_string(100000 + i) + std::string(120, 'W') + ".ZIP"; };
        describedPacket(past, 6000, wideName, 8, [](int i) { return i <= 2; }, false);
        cases.push_back(past);
    }

    // Cases DOS cannot hold: a link, a long name, a read-only file, a tail longer than the
    // program segment prefix holds.
    {
        Case link = withSample(oneRun("symbolic-link", "clipfast", "PKT OUT", "", {}, {"OUT"}));
        link.links = {{"PKT/LINK.ZIP", "REPORT.ZIP"}};
        cases.push_back(link);
        cases.push_back(withSample(oneRun("long-name", "clipfast", "PKT OUT", "", {{"PKT/A-LONG-NAME.ZIP", "long"}}, {"OUT"})));
        Case locked = withSample(oneRun("read-only-message-file", "scrubline", "PKT\\MESSAGES.DAT"));
        locked.readOnly = {"PKT/MESSAGES.DAT"};
        cases.push_back(locked);
        cases.push_back(withSample(oneRun("long-tail", "scrubline", "PKT\\" + std::string(130, 'A'))));
    }
}

// --- Cases on drive C: the root of a drive, long names and the long form of Windows --------

// A packet whose two entries are attached to its two messages: A.ZIP and B.TXT, below DIR
// ("" for the top of the case's files).
Files twoAttached(const std::string& dir) {
    const std::string at = dir.empty() ? "" : dir + "/";
    return {{at + "MESSAGES.DAT",
             packet().message(1, 1).tag('*').text(attachLine("A.ZIP")).message(2, 2).text(attachLine("B.TXT")).rawBlock("").bytes()},
            {at + "ATTACHED.LST", "1,1,A.ZIP,\r\n2,2,B.TXT,\r\n"},
            {at + "A.ZIP", "PK\x05\x06" + std::string(18, '\0')},
            {at + "B.TXT", "b\r\n"}};
}

// A directory name of `size` bytes below the root of a drive, of components of 8 bytes
// ("LEVEL001", "LEVEL002", ..., the last one cut to fit), separated by `separator`.
std::string deepName(size_t size, char separator) {
    std::string name;
    for (int level = 1; name.size() + 1 < size; ++level) {
        if (!name.empty()) name += separator;
        name += ("LEVEL" + threeDigits(level)).substr(0, size - name.size());
    }
    return name;
}

void driveCases(std::vector<Case>& cases) {
    // A target in the root of the drive, in each spelling, with the packet below it and an
    // earlier copy there; and the drive that is not there.
    {
        Case c{"drive-root-target", twoAttached("PKT")};
        c.files["A.000"] = "earlier copy";
        c.onDriveC = true;
        c.runs = runs({". clipfast PKT C:\\", ". clipfast PKT C:", ". clipfast PKT C:/", ". clipfast PKT D:\\",
                       ". clipfast C:\\PKT C:\\", "PKT clipfast C:\\PKT C:\\", ". clipfast c:/pkt c:/"});
        cases.push_back(c);
    }
    // The packet in the root of the drive, and the target there too or below it; the other
    // programs on that packet.
    {
        Case c{"drive-root-packet", twoAttached(""), {"OUT"}};
        c.files["B.000"] = "earlier copy";
        c.onDriveC = true;
        c.runs = runs({". clipfast C:\\ C:\\", ". clipfast C: C:", ". clipfast C:/ C:/", ". clipfast C:\\ OUT",
                       ". clipfast C: OUT", "OUT clipfast C:\\ C:\\OUT", ". clipfast C:\\ D:\\", ". flagmark C:\\",
                       ". flagmark C:", ". scrubline C:\\MESSAGES.DAT", ". peekpack"});
        cases.push_back(c);
    }
    // A packet and a target in the long form of Windows, in each of its spellings; and names
    // that only look like it (a device, no drive letter, no root after the drive), which name
    // no file.
    {
        Case c{"long-form-names", twoAttached("PKT"), {"OUT"}};
        c.onDriveC = true;
        c.runs = runs({". clipfast \\\\?\\C:\\PKT \\\\?\\C:\\OUT", ". clipfast //?/C:/PKT //?/C:/",
                       ". clipfast \\\\.\\C:\\PKT\\ \\\\.\\c:\\out", ". clipfast PKT \\\\?\\C:\\",
                       ". flagmark \\\\?\\C:\\PKT", ". scrubline //?/C:/PKT/MESSAGES.DAT",
                       ". scrubline \\\\.\\C:\\PKT\\MESSAGES.DAT", ". scrubline \\\\.\\NUL",
                       ". flagmark \\\\.\\C:", ". scrubline \\\\?\\C:PKT\\MESSAGES.DAT",
                       ". scrubline \\\\?\\UNC\\C:\\PKT\\MESSAGES.DAT", ". clipfast PKT \\\\?\\D:\\OUT"});
        cases.push_back(c);
    }
    // List entries in the long form are absolute names, refused, though the file they name is
    // there in the root of the drive; the plain entry after them is copied.
    {
        const qwk::fixture::RefusedNames names =
            qwk::fixture::refusedNames({"\\\\?\\C:\\KEY.ZIP", "//?/C:/KEY.ZIP", "\\\\.\\C:\\KEY.ZIP", "\\\\?\\KEY.ZIP"});
        Case c = oneRun("long-form-entries", "clipfast", "PKT OUT", "",
                        {{"PKT/MESSAGES.DAT", names.messages}, {"PKT/ATTACHED.LST", names.list},
                         {"PKT/REAL/REPORT.ZIP", "real"}, {"KEY.ZIP", "outside the packet"}},
                        {"OUT/REAL"});
        c.onDriveC = true;
        cases.push_back(c);
    }
    // A packet and a target 300 and 600 bytes deep below the drive's root (and deeper still
    // for the files in them), named from the working directory, from the root and in the long
    // form; and one within the 64 bytes that DOS holds.
    for (const size_t depth : {size_t{300}, size_t{600}, size_t{57}}) {
        const std::string dir = deepName(depth - 4, '/');
        const std::string arg = deepName(depth - 4, '\\');
        Case c{depth == 57 ? "deep-within-dos" : "deep-" + std::to_string(depth), twoAttached(dir + "/PKT"), {dir + "/OUT"}};
        c.onDriveC = true;
        c.runs = runs({". clipfast " + arg + "\\PKT " + arg + "\\OUT", ". flagmark " + arg + "\\PKT",
                       ". scrubline " + arg + "\\PKT\\MESSAGES.DAT", ". clipfast C:\\" + arg + "\\PKT C:\\",
                       ". clipfast C:\\" + arg + "\\PKT C:\\" + arg + "\\OUT"});
        if (depth != 57) {
            const std::vector<Run> longForm =
                runs({". clipfast \\\\?\\C:\\" + arg + "\\PKT \\\\?\\C:\\" + arg + "\\OUT",
                      ". clipfast //?/C:/" + dir + "/PKT \\\\.\\C:\\" + arg + "\\OUT", ". flagmark \\\\?\\C:\\" + arg + "\\PKT",
                      ". scrubline \\\\.\\C:\\" + arg + "\\PKT\\MESSAGES.DAT"});
            c.runs.insert(c.runs.end(), longForm.begin(), longForm.end());
        }
        cases.push_back(c);
    }
}

// --- What a platform can hold ----------------------------------------------------------------

std::string upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

// Whether a name is a DOS short name (the 8.3 form): one to eight characters, then
// optionally a dot and one to three more, each a letter, a digit or one of DOS's
// punctuation marks.
bool isShortName(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (char c : base + extension) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter && std::string("!#$&'()-@^_`{}~").find(c) == std::string::npos) return false;
    }
    return true;
}

// Whether Windows can hold a name: none of the characters it reserves, no control
// character, no blank or dot at its end, and not the name of a device (with any extension).
bool isWindowsName(const std::string& name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    for (unsigned char c : name) {
        if (c < 0x20 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos) return false;
    }
    const std::string base = upper(name.substr(0, name.find('.')));
    static const std::set<std::string> devices = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                  "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                  "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return devices.count(base) == 0;
}

// Every path of the case's tree, the directories that lead to its entries included.
std::set<std::string> treePaths(const Case& c) {
    std::set<std::string> paths;
    const auto add = [&](const std::string& path) {
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            paths.insert(path.substr(0, slash));
        }
        paths.insert(path);
    };
    for (const auto& [path, bytes] : c.files) add(path);
    for (const std::string& path : c.directories) add(path);
    for (const auto& [path, target] : c.links) add(path);
    return paths;
}

std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Names that differ only in case: one name on a system that ignores case.
std::string caseTwins(const std::set<std::string>& paths) {
    std::map<std::string, std::string> seen;
    for (const std::string& path : paths) {
        const auto [at, added] = seen.emplace(upper(path), path);
        if (!added) return "names differing only in case: " + at->second + ", " + path;
    }
    return "";
}

}  // namespace

std::vector<Case> everyCase(const fs::path& sample, const std::vector<std::pair<std::string, fs::path>>& packets) {
    std::vector<Case> cases = {taggedCase(),     hostileCase(),       missingCase(),
                               cutHeaderCase(),  fullNamesCase(),     helpAndVersionCase(),
                               packetCopy("sample", sample)};
    for (const auto& [name, directory] : packets) cases.push_back(packetCopy(name, directory));
    oneRunCases(cases, sample);
    driveCases(cases);
    return cases;
}

std::string commandTail(const Run& run) {
    std::string tail;
    for (size_t i = 0; i < run.arguments.size(); ++i) tail += (i == 0 ? "" : " ") + run.arguments[i];
    return tail;
}

std::string notHeldBy(const Case& c, Platform platform) {
    if (platform == Platform::posix) return "";
    if (!c.links.empty()) return "symbolic link " + c.links[0].first;
    const std::set<std::string> paths = treePaths(c);
    for (const std::string& path : paths) {
        const std::string name = lastComponent(path);
        if (platform == Platform::dos && !isShortName(name)) return "name not of DOS's 8.3 form: " + path;
        if (platform == Platform::windows && !isWindowsName(name)) return "name Windows cannot hold: " + path;
    }
    if (std::string twins = caseTwins(paths); !twins.empty()) return twins;
    if (platform == Platform::dos) {
        // DOSBox run as root, as the tasks are, does not report a file read-only.
        if (!c.readOnly.empty()) return "read-only file " + c.readOnly[0];
        // A directory's name from the root of its drive (the runner's own directory for the
        // case first, unless the case is the drive) within the 64 bytes DOS holds.
        for (const std::string& path : paths) {
            const size_t slash = path.rfind('/');
            const bool file = c.files.count(path) != 0;
            const std::string directory = !file ? path : slash == std::string::npos ? "" : path.substr(0, slash);
            if ((c.onDriveC ? 1 : 6) + directory.size() > 64) return "a directory past the 64 bytes of a DOS path: " + path;
        }
        for (const Run& run : c.runs) {
            for (const std::string& argument : run.arguments) {
                if (argument.size() >= 2 && (argument[0] == '\\' || argument[0] == '/') &&
                    (argument[1] == '\\' || argument[1] == '/')) {
                    return "a name in the long form of Windows, which DOS has not: " + argument;
                }
            }
            const std::string tail = commandTail(run);
            // The blank after the program name is in the tail too; the prefix holds 126 bytes.
            if (tail.size() + 1 > 126) return "command tail longer than DOS holds";
            if (tail.find_first_of("<>|%\"") != std::string::npos) return "command tail the DOS shell would change";
        }
    }
    return "";
}

}  // namespace qwk::cases
