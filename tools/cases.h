// The cases every platform's build runs beside the native build: one table, from which the
// same-bytes check (Linux on other processors, Windows under Wine) and the DOS comparison
// (DOSBox) take every case the platform can hold. tools/run_cases.cpp writes, runs and
// compares them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qwk::cases {

// One run of a program on a fresh copy of its case's files.
struct Run {
    std::string directory;               // the working directory below files/, "" for its top
    std::string program;                 // scrubline, flagmark, peekpack or clipfast
    std::vector<std::string> arguments;  // as the program receives them; DOS gets them joined
                                         // by single blanks as its command tail
    std::string dosTail;  // the tail DOS is given instead, where it asks for the same in its own
                          // words ("/?" for "--help"); "" for the arguments joined
};

struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // '/'-separated path below files/ to bytes
    std::vector<std::string> directories;      // empty directories below files/
    std::vector<std::pair<std::string, std::string>> links;  // symbolic link, its target
    std::vector<std::string> readOnly;         // files without their owner's write permission
    std::vector<Run> runs;
    // The list (one entry a line) of which DOS may keep only the first entries, as its
    // memory allows: the native run on DOS's side gets those entries alone. "" for none.
    std::string listCutByMemory;
    // Runs of the DOS test build that report the programs' heap and stack on this case.
    std::vector<Run> measured;
    // Whether the case's files are the root of drive C, where its runs name them as `C:\`:
    // natively the directory QWK_DRIVE_C names; under Wine laid out in the root of the
    // prefix's drive C; on DOS mounted as drive C.
    bool onDriveC = false;
};

enum class Platform { posix, windows, dos };

// Every case: the fixture builder's, the sample packet's (SAMPLE, the bundled one) and one
// for each named packet directory, run there by all four programs.
std::vector<Case> everyCase(const std::filesystem::path& sample,
                            const std::vector<std::pair<std::string, std::filesystem::path>>& packets);

// Why the platform cannot hold the case (a name, a link or a command tail it has no way to
// give the programs as the native build gets them), or "" when it can.
std::string notHeldBy(const Case& c, Platform platform);

// A run's command tail as DOS passes it: the arguments joined by single blanks.
std::string commandTail(const Run& run);

}  // namespace qwk::cases
