// Writes the cases of the same-bytes check: packets on which every platform's build must give
// the same standard output, diagnostics, exit code and files as every other.
//
// Usage: make-cases DIRECTORY [NAME=PACKET ...]
//
// Each case is a directory DIRECTORY/NAME holding `files/` (the working tree a run starts
// from) and `RUN`, one run a line: the working directory (relative to `files/`, `.` for its
// top), the program and its arguments, all separated by single blanks (no argument holds a
// blank). Each run starts from a fresh copy of `files/`. Besides the fixture builder's cases,
// each NAME=PACKET argument copies the packet directory PACKET into a case NAME (as `pkt/`,
// with an empty target `out/`) run by all four programs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "whole_files.h"
#include "packet.h"

namespace {

namespace fs = std::filesystem;
using qwk::fixture::attachLine;
using qwk::fixture::countField;
using qwk::fixture::packet;
using qwk::fixture::readFile;
using qwk::fixture::writeFile;

struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // path below files/, bytes
    std::vector<std::string> directories;                    // empty ones, below files/
    std::vector<std::string> runs;
};

// Every program once on a packet in `pkt/` with the target `out/`.
const std::vector<std::string> everyProgram = {
    ". scrubline pkt\\messages.dat",
    ". flagmark pkt",
    "pkt peekpack",
    ". clipfast pkt out",
};

// A flag file of 4096 bytes, 01h (to be marked) except where the bytes given say otherwise.
std::string flagFile(const std::vector<std::pair<size_t, char>>& bytes) {
    std::string flags(4096, '\x01');
    for (const auto& [conference, value] : bytes) flags[conference] = value;
    return flags;
}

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
    return {"tagged",
            {{"pkt/messages.dat", messages},
             {"pkt/netflags.dat", flagFile({{1, '\x06'}, {5, '\x00'}, {300, '\x01'}})},
             {"pkt/attached.lst", "0,1,report.zip,\"Weekly, report\"\r\n300,4,Sub\\NOTES.txt,\r\n"},
             {"pkt/report.zip", "PK\x05\x06" + std::string(18, '\0')},
             {"pkt/sub/notes.txt", "Notes.\r\n"}},
            {"out/SUB"},
            {". scrubline pkt\\messages.dat", ". scrubline PKT/MESSAGES.DAT", ". flagmark pkt", ". flagmark PKT\\",
             "pkt peekpack", ". clipfast pkt out", "pkt clipfast . ..\\out"}};
}

// A list whose names try to leave the packet or target directory; only the plain
// subdirectory entry is placed, and the file beside the packet stays untouched.
Case hostileCase() {
    const std::vector<std::string> refused = {
        "..\\..\\X",       "..\\secret\\KEY.ZIP", "../secret/KEY.ZIP", "REAL\\..\\..\\secret\\KEY.ZIP",
        "\\secret\\KEY.ZIP", "/secret/KEY.ZIP",   "C:KEY.ZIP",         "C:\\KEY.ZIP",
        "K\x01Y.ZIP",      "\"K\x1bY.ZIP\"",      std::string("KEY.ZIP\0X", 9), "*.ZIP",
        "K?Y.ZIP",         std::string(5000, 'L') + ".ZIP",
    };
    const qwk::fixture::RefusedNames names = qwk::fixture::refusedNames(refused);
    return {"hostile-list",
            {{"pkt/MESSAGES.DAT", names.messages},
             {"pkt/ATTACHED.LST", names.list},
             {"pkt/KEY.ZIP", "a plain file the wildcards would match"},
             {"pkt/REAL/REPORT.ZIP", "real"},
             {"secret/KEY.ZIP", "secret"}},
            {"out/REAL"},
            {". clipfast pkt out", "pkt clipfast . ..\\out"}};
}

// Files that are not there: listed attachments, the message file, the target directory.
Case missingCase() {
    const std::string messages = packet()
                                     .message(1, 1).tag('*').text(attachLine("GONE.ZIP"))
                                     .message(1, 2).text(attachLine("HERE.TXT"))
                                     .rawBlock("")
                                     .bytes();
    return {"missing-file",
            {{"pkt/MESSAGES.DAT", messages},
             {"pkt/ATTACHED.LST", "1,1,GONE.ZIP,\r\n1,2,HERE.TXT,\r\n1,3,NEVER.TXT\r\n"},
             {"pkt/HERE.TXT", "here\r\n"},
             {"bare/ATTACHED.LST", "1,1,HERE.TXT,\r\n"},
             {"bare/HERE.TXT", "here\r\n"}},
            {"out", "nolist"},
            {". clipfast pkt out", ". clipfast pkt nowhere", ". clipfast nolist out", ". clipfast bare out",
             ". scrubline bare\\messages.dat", ". scrubline nowhere\\messages.dat", ". flagmark bare",
             ". flagmark nowhere", "bare peekpack", "nolist peekpack"}};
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
    std::vector<std::pair<std::string, std::string>> files = {
        {"cut/MESSAGES.DAT", cutHeader},
        {"overrun/MESSAGES.DAT", overrun},
        {"odd/MESSAGES.DAT", oddCounts},
        {"short/MESSAGES.DAT", std::string(100, 'C')},
        {"short/NETFLAGS.DAT", std::string(10, '\x01')},
    };
    std::vector<std::string> runs;
    for (const char* dir : {"cut", "overrun", "odd", "short"}) {
        runs.push_back(std::string(". scrubline ") + dir + "\\MESSAGES.DAT");
        runs.push_back(std::string(". flagmark ") + dir);
        runs.push_back(std::string(dir) + " peekpack");
    }
    return {"cut-header", files, {}, runs};
}

// A target whose numbered names for REPORT.ZIP are all taken, and one whose first few are.
Case fullNamesCase() {
    const std::string messages = packet()
                                     .message(1, 1).text(attachLine("REPORT.ZIP"))
                                     .message(1, 2).text(attachLine("MINUTES.TXT"))
                                     .message(1, 3).text(attachLine("README"))
                                     .rawBlock("")
                                     .bytes();
    Case result{"full-numbered-names",
                {{"pkt/MESSAGES.DAT", messages},
                 {"pkt/ATTACHED.LST", "1,1,REPORT.ZIP,\r\n1,2,MINUTES.TXT,\r\n1,3,README,\r\n"},
                 {"pkt/REPORT.ZIP", "report"},
                 {"pkt/MINUTES.TXT", "minutes"},
                 {"pkt/README", "read me"}},
                {},
                {". clipfast pkt out"}};
    for (int i = 0; i < 1000; ++i) {
        char suffix[4];
        std::snprintf(suffix, sizeof suffix, "%03d", i);
        result.files.push_back({std::string("out/REPORT.") + suffix, "taken"});
        if (i < 5) result.files.push_back({std::string("out/MINUTES.") + suffix, "taken"});
    }
    return result;
}

// Each program asked for its usage and its version, in a working directory whose packet is
// named "--help", which such a run leaves as it is; and the same word with another after it,
// an ordinary run on that packet.
Case helpAndVersionCase() {
    const std::string messages = packet().message(1, 1).tag('*').text(attachLine("REPORT.ZIP")).rawBlock("").bytes();
    return {"help-and-version",
            {{"--help/MESSAGES.DAT", messages}, {"--help/ATTACHED.LST", "1,1,REPORT.ZIP,\r\n"},
             {"--help/REPORT.ZIP", "report"}},
            {"out"},
            {". scrubline --help", ". scrubline --version", ". scrubline --help\\messages.dat", ". flagmark --help",
             ". flagmark --version", ". flagmark --help X", "--help peekpack --help", "--help peekpack --version",
             "--help peekpack --help X", ". clipfast --help", ". clipfast --version", ". clipfast --help out"}};
}

bool writeCase(const fs::path& root, const Case& c) {
    const fs::path files = root / c.name / "files";
    std::error_code error;
    fs::create_directories(files, error);
    for (const std::string& directory : c.directories) fs::create_directories(files / directory, error);
    for (const auto& [name, bytes] : c.files) {
        const fs::path path = files / name;
        fs::create_directories(path.parent_path(), error);
        const bool written = writeFile(path.string(), bytes);
        if (error || !written) {
            std::fprintf(stderr, "make-cases: %s: cannot write\n", path.c_str());
            return false;
        }
    }
    std::ofstream run(root / c.name / "RUN", std::ios::binary | std::ios::trunc);
    for (const std::string& line : c.runs) run << line << '\n';
    return static_cast<bool>(run.flush());
}

// A packet directory copied as the case's `pkt/`, with an empty target. The copy is made
// entry by entry with the ordinary permissions of new files, so a packet kept read-only
// (as the shared samples are) gives a case the programs may write.
bool copyPacketCase(const fs::path& root, const std::string& name, const fs::path& packetDirectory) {
    const fs::path files = root / name / "files";
    std::error_code error;
    fs::create_directories(files / "out", error);
    fs::create_directories(files / "pkt", error);
    for (auto entry = fs::recursive_directory_iterator(packetDirectory, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::path target = files / "pkt" / fs::relative(entry->path(), packetDirectory);
        if (entry->is_directory()) {
            fs::create_directories(target, error);
        } else {
            std::string bytes;
            if (!readFile(entry->path().string(), bytes) || !writeFile(target.string(), bytes)) {
                error = std::make_error_code(std::errc::io_error);
            }
        }
    }
    if (error) {
        std::fprintf(stderr, "make-cases: %s: %s\n", packetDirectory.c_str(), error.message().c_str());
        return false;
    }
    std::ofstream run(root / name / "RUN", std::ios::binary | std::ios::trunc);
    for (const std::string& line : everyProgram) run << line << '\n';
    return static_cast<bool>(run.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-cases DIRECTORY [NAME=PACKET ...]\n");
        return 2;
    }
    const fs::path root = argv[1];
    bool written = true;
    for (const Case& c : {taggedCase(), hostileCase(), missingCase(), cutHeaderCase(), fullNamesCase(),
                          helpAndVersionCase()}) {
        written = writeCase(root, c) && written;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "make-cases: %s: not NAME=PACKET\n", argv[i]);
            return 2;
        }
        written = copyPacketCase(root, argument.substr(0, equals), argument.substr(equals + 1)) && written;
    }
    return written ? 0 : 1;
}
