// Writes, runs and compares the cases of tools/cases.cpp: each platform's build on every
// case it can hold, beside the native build on the same case. Usage:
//
//   run-cases [--packet NAME=DIR ...] [--only CASE ...] same-bytes WORK NATIVE-BIN [BUILD ...]
//   run-cases [--packet NAME=DIR ...] [--only CASE ...] dos WORK NATIVE-BIN DOS-BIN DOS-TEST-BIN [DOS-TRAP-BIN]
//   run-cases [--packet NAME=DIR ...] [--only CASE ...] dos-sweep WORK DOS-TRAP-BIN
//
// same-bytes: the native programs (NATIVE-BIN) and each other build's (BUILD/bin, each
// program under the emulator its configuration wrote to BUILD/test-emulator; Windows when its
// programs end in .exe) must leave the same standard output, standard error, exit code and
// files, byte for byte. Each run of each case starts from a fresh copy of the case's files,
// and what it left stays in WORK/results/PLATFORM/CASE/N-PROGRAM/: `stdout`, `stderr`, `exit`
// (a decimal line) and `files/`, so `diff -r` shows any difference; WORK/PLATFORM.diff lists
// them.
//
// dos: each case DOS can hold, its runs in batches of headless DOSBox sessions
// (scripts/emulators/dosbox-run) beside the native programs: standard output, whether the exit code is
// 0, and every file (names ignoring case, as DOS does; not the copies' times, which DOSBox
// does not set). Where DOS keeps only the first entries of a list, the native run gets those
// entries alone. With DOS-TRAP-BIN, the trap build's programs run each case again with no
// fault, sending standard error to a file, and it must be the native run's byte for byte.
// Then the test build (DOS-TEST-BIN) reports the programs' memory on the
// measured cases and runs the DOS host's own checks.
//
// dos-sweep: the fault and kill sweeps of the DOS programs of the trap build
// (tests/hosts/dos/dos_trap.cpp) on a few small cases, in batches of DOSBox sessions: see
// dosSweep() below.
//
// --packet NAME=DIR adds a case NAME of the packet directory DIR, run by all four programs.
// The bundled sample packet is always one (`sample`). --only NAME keeps the case NAME and
// leaves out every one not named so. The cases take D: for a drive that does not
// exist, so the runs see no QWK_DRIVE_D. A case on drive C is the root of that drive: the
// native and POSIX runs get QWK_DRIVE_C naming its files (no run of another case sees one);
// under Wine its files are laid out in the root of the prefix's drive C (WINEPREFIX) for each
// run and moved back after it; on DOS each run mounts its files as drive C, in DOSBox sessions
// whose batch goes on from drive Y.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cases.h"
#include "directory_tree.h"
#include "whole_files.h"

namespace {

namespace fs = std::filesystem;
using qwk::cases::Case;
using qwk::cases::commandTail;
using qwk::cases::notHeldBy;
using qwk::cases::Platform;
using qwk::cases::Run;
using qwk::fixture::readFile;
using qwk::fixture::writeFile;

// --- Writing a case and running a program ---------------------------------------------------

bool writeTree(const Case& c, const fs::path& files) {
    std::error_code error;
    fs::create_directories(files, error);
    for (const std::string& directory : c.directories) fs::create_directories(files / directory, error);
    bool written = !error;
    for (const auto& [name, bytes] : c.files) {
        const fs::path path = files / name;
        fs::create_directories(path.parent_path(), error);
        if (error || !writeFile(path.string(), bytes)) {
            std::fprintf(stderr, "run-cases: %s: cannot write\n", path.string().c_str());
            written = false;
        }
    }
    for (const auto& [name, target] : c.links) fs::create_symlink(target, files / name, error);
    for (const std::string& name : c.readOnly) {
        fs::permissions(files / name, fs::perms::owner_write, fs::perm_options::remove, error);
    }
    return written && !error;
}

// Runs COMMAND in DIRECTORY with no standard input, its output and errors to the files
// given, and QWK_DRIVE_C naming DRIVE_C (none when it is empty); the exit code, or 128 and
// the signal's number for a run a signal ended.
int runCommand(const std::vector<std::string>& command, const fs::path& directory, const fs::path& output,
               const fs::path& errors, const fs::path& driveC = {}) {
    const pid_t child = ::fork();
    if (child < 0) return 127;
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        if (driveC.empty() ? ::unsetenv("QWK_DRIVE_C") != 0 : ::setenv("QWK_DRIVE_C", driveC.c_str(), 1) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string runName(size_t index, const Run& run) { return std::to_string(index + 1) + "-" + run.program; }

// A text's bytes shown on one line: printable ASCII as it is, every other byte as \xNN.
std::string shown(const std::string& bytes, size_t most = 60) {
    if (bytes.size() > most) return std::to_string(bytes.size()) + " bytes";
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return "\"" + text + "\"";
}

std::string upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

// Everything below a directory by relative path (upper-cased when case is ignored): a
// file's bytes, "<directory>", or a link and its target. A directory that cannot be read to
// its end shows as an entry of its own, which the other tree does not have.
std::map<std::string, std::string> tree(const fs::path& root, bool ignoreCase) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    qwk::testing::walkTree(
        root.string(),
        [&](const std::string& path, const std::string&, qwk::testing::TreeKind kind, std::string contents) {
            const std::string name = ignoreCase ? upper(path) : path;
            switch (kind) {
                case qwk::testing::TreeKind::file: entries[name] = std::move(contents); break;
                case qwk::testing::TreeKind::directory: entries[name] = "<directory>"; break;
                case qwk::testing::TreeKind::link: entries[name] = "<link to " + contents + ">"; break;
            }
        },
        &error);
    if (error) entries["<" + root.string() + " not read: " + error.message() + ">"] = "";
    return entries;
}

// The differences of two trees, a line each; none when they are the same.
std::vector<std::string> treeDifferences(const fs::path& a, const fs::path& b, bool ignoreCase) {
    const auto left = tree(a, ignoreCase);
    const auto right = tree(b, ignoreCase);
    std::vector<std::string> differences;
    for (const auto& [name, bytes] : left) {
        const auto other = right.find(name);
        if (other == right.end()) {
            differences.push_back("only in " + a.string() + ": " + name);
        } else if (other->second != bytes) {
            differences.push_back(name + " differs: " + shown(bytes) + " / " + shown(other->second));
        }
    }
    for (const auto& [name, bytes] : right) {
        if (left.count(name) == 0) differences.push_back("only in " + b.string() + ": " + name);
    }
    return differences;
}

// --- The same-bytes check --------------------------------------------------------------------

struct Build {
    std::string name;
    fs::path bin;
    Platform platform = Platform::posix;
    std::vector<std::string> emulator;  // goes in front of each program; empty for none
};

// The root of drive C under Wine: the prefix's drive_c, in which a case on drive C is laid
// out for its run.
fs::path wineDriveC() {
    const char* prefix = std::getenv("WINEPREFIX");
    const fs::path drive = prefix != nullptr ? fs::path(prefix) / "drive_c" : fs::path();
    if (drive.empty() || !fs::is_directory(drive)) {
        std::fprintf(stderr, "run-cases: no drive_c in WINEPREFIX, which the cases on drive C need under Wine\n");
        std::exit(1);
    }
    return drive;
}

// The names in a directory, in upper case.
std::set<std::string> entryNames(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(upper(entry.path().filename().string()));
    return names;
}

// Moves every entry of FROM that is not among the names BEFORE into TO.
void moveNewEntries(const fs::path& from, const std::set<std::string>& before, const fs::path& to) {
    fs::create_directories(to);
    std::vector<fs::path> moved;
    for (const auto& entry : fs::directory_iterator(from)) {
        if (before.count(upper(entry.path().filename().string())) == 0) moved.push_back(entry.path());
    }
    for (const fs::path& path : moved) {
        std::error_code error;
        fs::rename(path, to / path.filename(), error);
        if (error) {  // another file system: copied, then removed
            error.clear();
            fs::copy(path, to / path.filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
            if (!error) fs::remove_all(path, error);
        }
        if (error) {
            std::fprintf(stderr, "run-cases: %s: not moved to %s: %s\n", path.string().c_str(), to.string().c_str(),
                         error.message().c_str());
            std::exit(1);
        }
    }
}

// Every run of every case the build can hold, each left in RESULTS/CASE/N-PROGRAM/; the
// number of runs. A case on drive C runs under QWK_DRIVE_C naming its files, and under Wine
// in the root of the prefix's drive C, from which the run's files are moved to files/.
size_t runBuild(const std::vector<Case>& cases, const Build& build, const fs::path& results) {
    fs::remove_all(results);
    size_t count = 0;
    for (const Case& c : cases) {
        if (!notHeldBy(c, build.platform).empty()) continue;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            const Run& run = c.runs[i];
            const fs::path out = results / c.name / runName(i, run);
            fs::create_directories(out);
            const bool onWineDrive = c.onDriveC && build.platform == Platform::windows;
            const fs::path files = onWineDrive ? wineDriveC() : out / "files";
            const std::set<std::string> before = onWineDrive ? entryNames(files) : std::set<std::string>();
            std::vector<std::string> names = c.directories;
            for (const auto& [name, bytes] : c.files) names.push_back(name);
            for (const std::string& name : names) {
                if (before.count(upper(name.substr(0, name.find('/')))) != 0) {
                    std::fprintf(stderr, "run-cases: %s: taken in %s\n", name.c_str(), files.string().c_str());
                    std::exit(1);
                }
            }
            if (!writeTree(c, files)) std::exit(1);
            std::vector<std::string> command = build.emulator;
            command.push_back((build.bin / (run.program + (build.platform == Platform::windows ? ".exe" : ""))).string());
            command.insert(command.end(), run.arguments.begin(), run.arguments.end());
            const int status = runCommand(command, files / run.directory, out / "stdout", out / "stderr",
                                          c.onDriveC && !onWineDrive ? files : fs::path());
            if (onWineDrive) moveNewEntries(files, before, out / "files");
            writeFile((out / "exit").string(), std::to_string(status) + "\n");
            ++count;
        }
    }
    return count;
}

// The build's emulator: BUILD/test-emulator, one command split at blanks.
bool readBuild(const fs::path& directory, Build& build) {
    build.name = directory.filename().string();
    build.bin = directory / "bin";
    std::string emulator;
    if (!fs::is_directory(build.bin) || !readFile((directory / "test-emulator").string(), emulator)) return false;
    for (size_t start = 0; start < emulator.size();) {
        const size_t end = std::min(emulator.find_first_of(" \n", start), emulator.size());
        if (end > start) build.emulator.push_back(emulator.substr(start, end - start));
        start = end + 1;
    }
    build.platform = fs::exists(build.bin / "scrubline.exe") ? Platform::windows : Platform::posix;
    return fs::exists(build.bin / (build.platform == Platform::windows ? "scrubline.exe" : "scrubline"));
}

int sameBytes(const std::vector<Case>& cases, const fs::path& work, const fs::path& nativeBin,
              const std::vector<fs::path>& builds) {
    const fs::path nativeResults = work / "results" / "native";
    const size_t runs = runBuild(cases, {"native", nativeBin}, nativeResults);
    std::printf("same bytes: %zu cases, %zu runs natively\n", cases.size(), runs);
    std::fflush(stdout);
    int failed = 0;
    for (const fs::path& directory : builds) {
        Build build;
        if (!readBuild(directory, build)) {
            std::printf("same bytes: %s: not built\n", build.name.c_str());
            failed = 1;
            continue;
        }
        const fs::path results = work / "results" / build.name;
        const size_t count = runBuild(cases, build, results);
        std::vector<std::string> differences;
        size_t held = 0;
        for (const Case& c : cases) {
            if (const std::string why = notHeldBy(c, build.platform); !why.empty()) {
                std::printf("same bytes: %s: left out: %s (%s)\n", build.name.c_str(), c.name.c_str(), why.c_str());
                continue;
            }
            ++held;
            for (const std::string& line : treeDifferences(nativeResults / c.name, results / c.name, false)) {
                differences.push_back(c.name + ": " + line);
            }
        }
        const fs::path listing = work / (build.name + ".diff");
        std::string text;
        for (const std::string& line : differences) text += line + "\n";
        writeFile(listing.string(), text);
        if (differences.empty()) {
            std::printf("same bytes: %s: no difference (%zu cases, %zu runs)\n", build.name.c_str(), held, count);
        } else {
            std::printf("same bytes: %s differs from the native build (every difference in %s; diff -r %s %s):\n",
                        build.name.c_str(), listing.string().c_str(), nativeResults.string().c_str(),
                        results.string().c_str());
            for (size_t i = 0; i < differences.size() && i < 30; ++i) std::printf("  %s\n", differences[i].c_str());
            failed = 1;
        }
        std::fflush(stdout);
    }
    return failed;
}

// --- DOS -------------------------------------------------------------------------------------

// Runs a batch file in a headless DOSBox session with DIRECTORY as drive C:.
void runDosbox(const fs::path& directory, const std::string& batch) {
    runCommand({QWK_DOSBOX_RUN, directory.string(), batch}, directory, directory.parent_path() / "dosbox.log",
               directory.parent_path() / "dosbox.errors");
}

// The DOS programs of a build by the name the build gave them: BIN/programs.txt, each line
// a program and its .COM file.
std::map<std::string, std::string> dosPrograms(const fs::path& bin) {
    std::map<std::string, std::string> programs;
    const std::string text = readFile((bin / "programs.txt").string());
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (const size_t blank = line.find(' '); blank != std::string::npos) programs[line.substr(0, blank)] = line.substr(blank + 1);
        start = end + 1;
    }
    return programs;
}

// The batch file's lines, each ending in CR LF.
struct Batch {
    std::string text = "@ECHO OFF\r\n";
    void line(const std::string& command) { text += command + "\r\n"; }
};

std::string dosDirectory(const std::string& id, const std::string& below) {
    std::string path = "\\" + id + (below.empty() ? "" : "\\" + below);
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

// The list's first COUNT entries, one a line.
std::string firstEntries(const std::string& list, size_t count) {
    size_t end = 0;
    for (size_t kept = 0; kept < count && end != std::string::npos; ++kept) {
        end = list.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    return end == std::string::npos ? list : list.substr(0, end);
}

size_t nonEmptyLines(const std::string& text) {
    size_t count = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) ++count;
        start = end + 1;
    }
    return count;
}

// The list entries a Clipfast run read, from its second line: one dot each after its last
// blank.
size_t entriesRead(const std::string& output) {
    const size_t first = output.find('\n');
    if (first == std::string::npos) return 0;
    std::string second = output.substr(first + 1, output.find('\n', first + 1) - first - 1);
    if (const size_t blank = second.rfind(' '); blank != std::string::npos) second = second.substr(blank + 1);
    size_t dots = 0;
    for (char c : second) dots += c == '.';
    return dots;
}

struct DosRun {
    const Case* c;
    const Run* run;
    std::string id;
    std::string label;
};

// Each run of each case DOS can hold, on DOS and here, compared; the number that differ.
int dosCompare(const std::vector<Case>& cases, const fs::path& work, const fs::path& nativeBin,
               const fs::path& dosBin, const fs::path& trapBin, size_t& held, size_t& compared) {
    const fs::path dos = work / "dos";
    const fs::path native = work / "native";
    fs::create_directories(dos);
    fs::create_directories(native);
    const auto programs = dosPrograms(dosBin);
    if (programs.count("scrubline") == 0) {
        std::printf("  no DOS programs listed in %s\n", (dosBin / "programs.txt").string().c_str());
        std::exit(1);
    }
    for (const auto& [program, file] : programs) fs::copy_file(dosBin / file, dos / file);

    std::vector<DosRun> runs;
    for (const Case& c : cases) {
        if (const std::string why = notHeldBy(c, Platform::dos); !why.empty()) {
            std::printf("  left out: %s (%s)\n", c.name.c_str(), why.c_str());
            continue;
        }
        ++held;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "C%03zu", runs.size() + 1);
            runs.push_back({&c, &c.runs[i], id, c.runs.size() == 1 ? c.name : c.name + "/" + runName(i, c.runs[i])});
            if (!writeTree(c, dos / id) || !writeTree(c, native / id)) std::exit(1);
        }
    }

    // The DOS runs, twelve to a DOSBox session. The shell makes the error file whether or
    // not the test holds: only the echo fills it. The runs of a case on drive C go in
    // sessions of their own, whose batch goes on from drive Y (this same directory), each run
    // with its own files mounted as drive C.
    std::vector<const DosRun*> plain;
    std::vector<const DosRun*> onDriveC;
    for (const DosRun& r : runs) (r.c->onDriveC ? onDriveC : plain).push_back(&r);
    size_t batch = 0;
    for (const std::vector<const DosRun*>* group : {&plain, &onDriveC}) {
        const bool drive = group == &onDriveC;
        const std::string at = drive ? "Y:\\" : "\\";
        for (size_t first = 0; first < group->size(); first += 12) {
            Batch bat;
            for (size_t i = first; i < group->size() && i < first + 12; ++i) {
                const DosRun& r = *(*group)[i];
                const std::string tail = r.run->dosTail.empty() ? commandTail(*r.run) : r.run->dosTail;
                if (drive) {
                    bat.line("MOUNT -u C >NUL");
                    bat.line("MOUNT C " + (dos / r.id).string() + " >NUL");
                    bat.line("C:");
                    std::string below = "\\" + r.run->directory;
                    for (char& ch : below) ch = ch == '/' ? '\\' : ch;
                    bat.line("CD " + below);
                } else {
                    bat.line("CD " + dosDirectory(r.id, r.run->directory));
                }
                bat.line(at + programs.at(r.run->program) + (tail.empty() ? "" : " " + tail) + ">" + at + r.id + ".OUT");
                bat.line("IF ERRORLEVEL 1 ECHO exit code not 0>" + at + r.id + ".ERR");
                bat.line(drive ? "Y:" : "CD \\");
            }
            const std::string name = "RUN" + std::to_string(++batch) + ".BAT";
            writeFile((dos / name).string(), bat.text);
            if (drive) {
                Batch start;
                start.line("MOUNT Y " + dos.string() + " >NUL");
                start.line("Y:");
                start.line("Y:\\" + name);
                writeFile((dos / ("START" + std::to_string(batch) + ".BAT")).string(), start.text);
                runDosbox(dos, "START" + std::to_string(batch) + ".BAT");
            } else {
                runDosbox(dos, name);
            }
        }
    }

    // Standard error, which DOS's shell cannot redirect: the same runs by the trap build with
    // no fault, which sends it to a file. Where DOS keeps only the first entries of a list,
    // its first line says how many it left out (the trap build may keep fewer, having less
    // memory), and the lines after it are those of the entries kept. Not for a case on drive
    // C, whose runs each need a session with its own files mounted there.
    const fs::path errors = work / "errors";
    const auto errorsCompared = [&](const DosRun& r) { return !trapBin.empty() && !r.c->onDriveC; };
    if (!trapBin.empty()) {
        fs::create_directories(errors);
        const auto trapPrograms = dosPrograms(trapBin);
        for (const auto& [program, file] : trapPrograms) fs::copy_file(trapBin / file, errors / file);
        std::vector<const DosRun*> kept;
        for (const DosRun& r : runs) {
            if (errorsCompared(r)) kept.push_back(&r);
        }
        for (size_t first = 0, errorBatch = 1; first < kept.size(); first += 60, ++errorBatch) {
            Batch bat;
            for (size_t i = first; i < kept.size() && i < first + 60; ++i) {
                const DosRun& r = *kept[i];
                if (!writeTree(*r.c, errors / r.id)) std::exit(1);
                const std::string tail = r.run->dosTail.empty() ? commandTail(*r.run) : r.run->dosTail;
                bat.line("SET QWKTRAP=N 0 0 \\" + r.id + ".ERR");
                bat.line("CD " + dosDirectory(r.id, r.run->directory));
                bat.line("\\" + trapPrograms.at(r.run->program) + (tail.empty() ? "" : " " + tail) + ">NUL");
                bat.line("CD \\");
                bat.line("SET QWKTRAP=");
            }
            const std::string name = "ERR" + std::to_string(errorBatch) + ".BAT";
            writeFile((errors / name).string(), bat.text);
            runDosbox(errors, name);
        }
    }

    // The native runs, and the comparison.
    int failures = 0;
    for (const DosRun& r : runs) {
        const Case& c = *r.c;
        std::string dosOutput;
        const bool dosRan = readFile((dos / (r.id + ".OUT")).string(), dosOutput);
        // The list entries DOS kept: the same run here on those entries alone.
        const fs::path list = native / r.id / c.listCutByMemory;
        const std::string wholeList = c.listCutByMemory.empty() ? "" : c.files.at(c.listCutByMemory);
        const bool cut = !c.listCutByMemory.empty() && dosRan;
        const size_t kept = cut ? entriesRead(dosOutput) : 0;
        if (cut) writeFile(list.string(), firstEntries(wholeList, kept));
        std::vector<std::string> command = {(nativeBin / r.run->program).string()};
        command.insert(command.end(), r.run->arguments.begin(), r.run->arguments.end());
        const int code = runCommand(command, native / r.id / r.run->directory, native / (r.id + ".OUT"),
                                    native / (r.id + ".errors"), c.onDriveC ? native / r.id : fs::path());
        if (cut) writeFile(list.string(), wholeList);

        std::string problem;
        if (code != 0) problem += " exit code " + std::to_string(code) + " here;";
        if (!readFile((dos / (r.id + ".ERR")).string()).empty()) problem += " exit code not 0 on DOS;";
        const std::string nativeOutput = readFile((native / (r.id + ".OUT")).string());
        if (!dosRan) {
            problem += " no output on DOS;";
        } else if (nativeOutput != dosOutput) {
            problem += " standard output differs;";
        }
        const std::string nativeErrors = readFile((native / (r.id + ".errors")).string());
        std::string dosErrors = errorsCompared(r) ? readFile((errors / (r.id + ".ERR")).string()) : "";
        if (cut && errorsCompared(r)) {
            // One line for the entries left out, which the run here on the kept ones lacks.
            const size_t end = dosErrors.find('\n');
            const std::string first = dosErrors.substr(0, end == std::string::npos ? dosErrors.size() : end + 1);
            const std::string lead = r.run->program + ": ";
            const std::string tail = " left out: not enough memory\n";
            const size_t digits = first.find_first_of("0123456789");
            const bool saysSo = first.starts_with(lead) && first.ends_with(tail) && digits != std::string::npos &&
                                first.find(": ", lead.size()) != std::string::npos && first[digits] != '0' &&
                                (first.find(" list entries left out") != std::string::npos ||
                                 first.find(": 1 list entry left out") != std::string::npos);
            if (!saysSo) problem += " no line on DOS for the list entries left out;";
            dosErrors.erase(0, saysSo ? first.size() : 0);
        }
        // The trap's code and its record of the calls take about 1 KiB of the heap: a run
        // that needs nearly all of it runs short there alone, and is named.
        const bool trapShort = dosErrors == "Not enough memory\r\n" && nativeErrors != dosErrors;
        const bool errorsDiffer = errorsCompared(r) && dosErrors != nativeErrors && !trapShort;
        if (errorsDiffer) problem += " standard error differs;";
        const auto differences = treeDifferences(native / r.id, dos / r.id, true);
        if (!differences.empty()) problem += " files differ;";
        std::string note;
        if (cut) {
            const size_t total = nonEmptyLines(wholeList);
            if (kept >= total) problem += " DOS kept all " + std::to_string(total) + " entries, memory was not short;";
            note = " (DOS kept " + std::to_string(kept) + " of " + std::to_string(total) + " list entries)";
        }
        if (trapShort) note += " (standard error not compared: the trap build ran short of memory)";
        ++compared;
        if (problem.empty()) {
            std::printf("  same: %s%s\n", r.label.c_str(), note.c_str());
            continue;
        }
        ++failures;
        std::printf("  DIFFERENT: %s:%s\n", r.label.c_str(), problem.c_str());
        for (const std::string& line : differences) std::printf("    %s\n", line.c_str());
        if (dosRan) {
            std::printf("    here: %s\n    DOS:  %s\n", shown(nativeOutput, 2000).c_str(), shown(dosOutput, 2000).c_str());
        }
        if (errorsDiffer) {
            std::printf("    errors here: %s\n    errors on DOS: %s\n", shown(nativeErrors, 2000).c_str(),
                        shown(dosErrors, 2000).c_str());
        }
    }
    return failures;
}

// The test build's memory figures: each measured run appends its heap peak and stack depth.
int dosMemory(const std::vector<Case>& cases, const fs::path& work, const fs::path& testBin) {
    const fs::path dir = work / "memory";
    fs::create_directories(dir);
    const auto programs = dosPrograms(testBin);
    for (const auto& [program, file] : programs) fs::copy_file(testBin / file, dir / file);
    Batch bat;
    std::vector<std::string> labels;
    for (const Case& c : cases) {
        for (const Run& run : c.measured) {
            char id[8];
            std::snprintf(id, sizeof id, "M%03zu", labels.size() + 1);
            if (!writeTree(c, dir / id)) std::exit(1);
            labels.push_back(c.name + " " + run.program);
            const std::string tail = commandTail(run);
            bat.line("CD " + dosDirectory(id, run.directory));
            bat.line("\\" + programs.at(run.program) + (tail.empty() ? "" : " " + tail) + ">NUL");
            bat.line("CD \\");
        }
    }
    writeFile((dir / "RUN.BAT").string(), bat.text);
    runDosbox(dir, "RUN.BAT");
    std::printf("Memory of the DOS programs (bytes; test build):\n");
    std::string figures;
    if (!readFile((dir / "MEMUSE.TXT").string(), figures)) {
        std::printf("  no figures: the test build did not report\n");
        return 1;
    }
    size_t m = 0;
    for (size_t start = 0; start < figures.size(); ++m) {
        const size_t end = std::min(figures.find('\n', start), figures.size());
        std::string line = figures.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::printf("  %s: %s\n", m < labels.size() ? labels[m].c_str() : "?", line.c_str());
        start = end + 1;
    }
    return 0;
}

// Whether a run of the host checks passed, with the number of checks that did.
bool hostChecksPassed(const std::string& output, size_t& ok) {
    bool allOk = false;
    for (size_t start = 0; start < output.size();) {
        const size_t end = std::min(output.find('\n', start), output.size());
        const std::string line = output.substr(start, end - start);
        ok += line.find(": ok") != std::string::npos;
        allOk = allOk || line.rfind("all checks ok", 0) == 0;
        start = end + 1;
    }
    return allOk && output.find("FAILED") == std::string::npos;
}

// The DOS host's own checks, again with no memory free for the piece the reads, writes and
// copies go through, and a run stopped by Ctrl-Break while its new file has no name yet.
int dosHostChecks(const fs::path& work, const fs::path& testBin) {
    const fs::path dir = work / "host";
    fs::create_directories(dir / "OUT" / "SUB");
    const std::string check = dosPrograms(testBin).at("hostcheck");
    fs::copy_file(testBin / check, dir / check);
    Batch bat;
    bat.line(check + ">CHECK.OUT");
    bat.line(check + " NOMEMORY>NOMEMORY.OUT");
    bat.line(check + " BREAK>BREAK.OUT");
    writeFile((dir / "RUN.BAT").string(), bat.text);
    runDosbox(dir, "RUN.BAT");
    int failures = 0;
    for (const std::string run : {"CHECK", "NOMEMORY"}) {
        const std::string output = readFile((dir / (run + ".OUT")).string());
        size_t ok = 0;
        if (hostChecksPassed(output, ok)) {
            std::printf("  DOS host checks%s: %zu ok\n", run == "CHECK" ? "" : ", no memory free", ok);
        } else {
            std::printf("  DOS host checks FAILED (%s.OUT):\n%s\n", run.c_str(),
                        output.empty() ? "    no output" : output.c_str());
            ++failures;
        }
    }
    std::string left;
    for (const auto& entry : fs::directory_iterator(dir / "OUT")) {
        const std::string name = upper(entry.path().filename().string());
        if (name != "NEW.TXT" && name != "OTHER.TXT" && name != "SUB") left += " " + entry.path().filename().string();
    }
    const std::string broken = readFile((dir / "BREAK.OUT").string());
    if (!broken.empty() || !left.empty()) {
        std::printf("  Ctrl-Break left the unnamed file or did not end the run:%s %s\n", left.c_str(), broken.c_str());
        ++failures;
    } else {
        std::printf("  Ctrl-Break during a copy: the unnamed file is gone\n");
    }
    return failures;
}

int dosChecks(const std::vector<Case>& cases, const fs::path& work, const fs::path& nativeBin, const fs::path& dosBin,
              const fs::path& testBin, const fs::path& trapBin) {
    fs::remove_all(work);
    size_t held = 0;
    size_t compared = 0;
    int failures = dosCompare(cases, work, nativeBin, dosBin, trapBin, held, compared);
    const int differing = failures;
    failures += dosMemory(cases, work, testBin);
    failures += dosHostChecks(work, testBin);
    if (failures != 0) {
        std::printf("DOS comparison: %d of %zu runs (%zu cases) differ, %d other checks failed\n", differing, compared,
                    held, failures - differing);
        return 1;
    }
    std::printf("DOS comparison: all %zu runs of %zu cases the same\n", compared, held);
    return 0;
}

// --- The DOS fault and kill sweeps -----------------------------------------------------------

// The DOS calls of dos_calls.h as the trap numbers them: each one's name, whether it changes
// files, and the answers it is swept with (0 for a short transfer).
struct SweptCall {
    const char* name;
    bool changes;
    std::vector<uint16_t> answers;
};
#define QWK_DOS_ANSWERS(...) std::vector<uint16_t>{__VA_ARGS__}
#define QWK_DOS_CALL(name, function, changes, answers) {#name, changes, QWK_DOS_ANSWERS answers},
const std::vector<SweptCall> dosCalls = {
#include "dos_calls.h"
};
#undef QWK_DOS_ANSWERS
size_t callNamed(const std::string& name) {
    size_t i = 0;
    while (i < dosCalls.size() && dosCalls[i].name != name) ++i;
    return i;
}
const size_t writeConsoleCall = callNamed("writeConsole");
const size_t removeFileCall = callNamed("removeFile");

// One run of the sweep: a case's run with call N failing (F once, A from then on) or ended
// before it is made (K).
struct SweptRun {
    size_t swept;  // index of the case in the sweep
    char mode;
    size_t at;  // 1 for the first call
    uint16_t answer;
    std::string id;
    std::string what;
};

using Tree = std::map<std::string, std::string>;

// The temporary names of the DOS host's unpublished files: QW, six hexadecimal digits, .$$$.
bool temporaryName(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    return name.size() == 12 && name.rfind("QW", 0) == 0 && name.substr(8) == ".$$$";
}

bool isCopyOfSome(const std::string& bytes, const Tree& clean, const Tree& original) {
    for (const auto& [name, held] : clean) {
        if (original.count(name) == 0 && held == bytes && held != "<directory>") return true;
    }
    return false;
}

// Whether a file the run changes in place is whole: each stretch the finished run changed is
// as it was or as the finished run left it, every other byte as it was.
std::string tornIn(const std::string& original, const std::string& clean, const std::string& now) {
    if (now == original || now == clean) return "";
    if (original.size() != clean.size() || now.size() != original.size()) return "neither its old nor its new length";
    for (size_t i = 0; i < now.size();) {
        if (original[i] == clean[i]) {
            if (now[i] != original[i]) return "a byte the run does not change changed at " + std::to_string(i);
            ++i;
            continue;
        }
        // A stretch of changed bytes: a tag, a flag, the part of an attach line that changes.
        size_t end = i;
        while (end < now.size() && original[end] != clean[end]) ++end;
        const std::string part = now.substr(i, end - i);
        if (part != original.substr(i, end - i) && part != clean.substr(i, end - i)) {
            return "torn at " + std::to_string(i) + ": " + shown(part);
        }
        i = end;
    }
    return "";
}

// What a run cut short left: every file whole, new files under their names whole (a copy, or a
// file of its whole length that the run then changes in place, as a new flag file). A run
// ended at a call (K) may leave an unpublished file under its temporary name, and so may one
// where DOS refuses every call from the failed one on, its removal too.
std::vector<std::string> cutShortProblems(const Tree& original, const Tree& clean, const Tree& now, bool mayLeave) {
    std::vector<std::string> problems;
    for (const auto& [name, bytes] : now) {
        if (const auto old = original.find(name); old != original.end()) {
            const auto done = clean.find(name);
            const std::string why = tornIn(old->second, done == clean.end() ? old->second : done->second, bytes);
            if (!why.empty()) problems.push_back(name + ": " + why);
        } else if (temporaryName(name)) {
            if (!mayLeave) problems.push_back(name + ": an unpublished file left");
        } else if (const auto done = clean.find(name);
                   !(done != clean.end() && done->second.size() == bytes.size()) && !isCopyOfSome(bytes, clean, original)) {
            problems.push_back(name + ": a new file that is not whole: " + shown(bytes));
        }
    }
    for (const auto& [name, bytes] : original) {
        if (now.count(name) == 0 && clean.count(name) != 0) problems.push_back(name + ": gone");
    }
    return problems;
}

// After a second whole run: the work finished. Clipfast may have placed an entry again under
// the next number, so its attach lines may name other numbers, each a whole copy.
std::vector<std::string> secondRunProblems(const std::string& program, const Tree& original, const Tree& clean,
                                           const Tree& second) {
    std::vector<std::string> problems;
    for (const auto& [name, bytes] : clean) {
        const auto now = second.find(name);
        if (now == second.end()) {
            problems.push_back(name + ": missing after the second run");
        } else if (now->second != bytes) {
            bool numbersOnly = program == "clipfast" && now->second.size() == bytes.size();
            for (size_t i = 0; numbersOnly && i < bytes.size(); ++i) {
                const bool digits = std::isdigit(static_cast<unsigned char>(bytes[i])) &&
                                    std::isdigit(static_cast<unsigned char>(now->second[i]));
                numbersOnly = bytes[i] == now->second[i] || digits;
            }
            if (!numbersOnly) problems.push_back(name + ": not as a finished run leaves it: " + shown(now->second));
        }
    }
    for (const auto& [name, bytes] : second) {
        if (clean.count(name) != 0 || temporaryName(name)) continue;
        if (program != "clipfast" || !isCopyOfSome(bytes, clean, original)) {
            problems.push_back(name + ": left by the second run");
        }
    }
    return problems;
}

// Every stderr line names the program.
bool linesNameProgram(const std::string& errors, const std::string& program) {
    for (size_t start = 0; start < errors.size();) {
        const size_t end = std::min(errors.find('\n', start), errors.size());
        if (errors.compare(start, program.size() + 2, program + ": ") != 0) return false;
        start = end + 1;
    }
    return true;
}

// The batch lines of one run of a program under the trap, in directory ID.
void trappedRun(Batch& bat, const std::string& id, const Run& run, const std::string& program, const std::string& plan,
                const std::string& suffix) {
    const std::string tail = run.dosTail.empty() ? commandTail(run) : run.dosTail;
    bat.line("SET QWKTRAP=" + plan);
    bat.line("CD " + dosDirectory(id, run.directory));
    bat.line("\\" + program + (tail.empty() ? "" : " " + tail) + ">\\" + id + ".OU" + suffix);
    bat.line("IF ERRORLEVEL 1 ECHO exit code not 0>\\" + id + ".EX" + suffix);
    bat.line("CD \\");
    bat.line("SET QWKTRAP=");
}

// Runs the batch lines in DOSBox sessions of at most `each` runs.
void runBatches(const fs::path& dir, const std::vector<Batch>& runs, const std::string& stem) {
    constexpr size_t each = 250;
    for (size_t first = 0, n = 1; first < runs.size(); first += each, ++n) {
        Batch bat;
        for (size_t i = first; i < runs.size() && i < first + each; ++i) bat.text += runs[i].text.substr(11);
        const std::string name = stem + std::to_string(n) + ".BAT";
        writeFile((dir / name).string(), bat.text);
        runDosbox(dir, name);
    }
}

// The cases each program is swept on: small, so that a run makes few calls.
const std::vector<std::string> sweptCases = {"sample-clipfast", "sample-flagmark", "sample-flagmark-marked",
                                             "sample-scrubline", "sample-peekpack-flags"};

// The fault sweep and the kill sweep of the DOS programs (DOS-TRAP-BIN, the trap build): each
// case's run made once under the trap for the calls it makes, then again for every call in
// turn failing with each of its answers, once and from then on, and ended before each call
// that changes files. Each run must end with exit code 0 (but an ended one), leave every file
// whole, say what it could not do, and a second whole run must finish the work.
int dosSweep(const std::vector<Case>& cases, const fs::path& work, const fs::path& trapBin) {
    fs::remove_all(work);
    const fs::path dir = work / "dos";
    fs::create_directories(dir);
    const auto programs = dosPrograms(trapBin);
    for (const auto& [program, file] : programs) fs::copy_file(trapBin / file, dir / file);

    struct Swept {
        const Case* c;
        std::string id;
        Tree original;
        Tree clean;
        std::string output;
        std::string trace;
    };
    std::vector<Swept> swept;
    std::vector<Batch> cleanRuns;
    for (const Case& c : cases) {
        if (std::find(sweptCases.begin(), sweptCases.end(), c.name) == sweptCases.end() || c.runs.size() != 1) continue;
        if (!notHeldBy(c, Platform::dos).empty()) continue;
        const std::string id = "T" + std::to_string(swept.size() + 1);
        if (!writeTree(c, dir / id) || !writeTree(c, work / "original" / id)) std::exit(1);
        Batch bat;
        trappedRun(bat, id, c.runs[0], programs.at(c.runs[0].program), "T 0 0 \\" + id + ".ER \\" + id + ".TRC", "");
        cleanRuns.push_back(bat);
        swept.push_back({&c, id, tree(work / "original" / id, true), {}, {}, {}});
    }
    runBatches(dir, cleanRuns, "CLEAN");
    std::vector<SweptRun> runs;
    for (size_t s = 0; s < swept.size(); ++s) {
        Swept& w = swept[s];
        w.clean = tree(dir / w.id, true);
        w.output = readFile((dir / (w.id + ".OU")).string());
        w.trace = readFile((dir / (w.id + ".TRC")).string());
        std::printf("  %s: %zu DOS calls\n", w.c->name.c_str(), w.trace.size());
        if (w.trace.empty()) {
            std::printf("  %s: no trace: the trap build did not run\n", w.c->name.c_str());
            return 1;
        }
        for (size_t i = 0; i < w.trace.size(); ++i) {
            const SweptCall& call = dosCalls.at(static_cast<uint8_t>(w.trace[i]));
            const std::string where = w.c->name + ": call " + std::to_string(i + 1) + " (" + call.name + ")";
            for (const uint16_t answer : call.answers) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%X", answer);
                const std::string as = answer == 0 ? "a short transfer" : std::string("error ") + hex + "h";
                runs.push_back({s, 'F', i + 1, answer, "", where + " failing with " + as + " once"});
                runs.push_back({s, 'A', i + 1, answer, "", where + " failing with " + as + " from then on"});
            }
            if (call.changes) runs.push_back({s, 'K', i + 1, 0, "", where + ": the run ended before it"});
        }
    }

    // The runs cut short, then the second runs over what they left.
    std::vector<Batch> first;
    std::vector<Batch> again;
    for (size_t r = 0; r < runs.size(); ++r) {
        SweptRun& run = runs[r];
        const Swept& w = swept[run.swept];
        run.id = "R" + std::to_string(r + 1);
        if (!writeTree(*w.c, dir / run.id)) std::exit(1);
        char plan[64];
        std::snprintf(plan, sizeof plan, "%c %zu %X \\%s.ER", run.mode, run.at, run.answer, run.id.c_str());
        const std::string program = programs.at(w.c->runs[0].program);
        Batch bat;
        trappedRun(bat, run.id, w.c->runs[0], program, plan, "");
        first.push_back(bat);
        Batch second;
        trappedRun(second, run.id, w.c->runs[0], program, "N 0 0 \\" + run.id + ".ER2", "2");
        again.push_back(second);
    }
    runBatches(dir, first, "CUT");
    std::vector<Tree> cut;
    for (const SweptRun& run : runs) cut.push_back(tree(dir / run.id, true));
    runBatches(dir, again, "AGAIN");

    size_t failures = 0;
    size_t failed = 0;
    size_t ended = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const SweptRun& run = runs[r];
        const Swept& w = swept[run.swept];
        const std::string& program = w.c->runs[0].program;
        const bool killed = run.mode == 'K';
        (killed ? ended : failed) += 1;
        const std::vector<uint16_t>& removals = dosCalls[removeFileCall].answers;
        const bool removalRefused =
            run.mode == 'A' && std::find(removals.begin(), removals.end(), run.answer) != removals.end();
        std::vector<std::string> problems = cutShortProblems(w.original, w.clean, cut[r], killed || removalRefused);
        const std::string output = readFile((dir / (run.id + ".OU")).string());
        const std::string errors = readFile((dir / (run.id + ".ER")).string());
        if (!killed) {
            // The shell makes the file whether or not the test holds: only the echo fills it.
            if (!readFile((dir / (run.id + ".EX")).string()).empty()) problems.push_back("exit code not 0");
            const uint8_t call = static_cast<uint8_t>(w.trace[run.at - 1]);
            const bool consoleLost = call == writeConsoleCall ||
                                     (run.mode == 'A' && std::find(dosCalls[writeConsoleCall].answers.begin(),
                                                                   dosCalls[writeConsoleCall].answers.end(),
                                                                   run.answer) != dosCalls[writeConsoleCall].answers.end());
            if (!consoleLost) {
                if (cut[r] != w.clean && errors.empty() && output == w.output) {
                    problems.push_back("the work was left undone without a word");
                }
                if (!linesNameProgram(errors, program)) problems.push_back("a line on standard error: " + shown(errors, 200));
            }
        }
        if (!readFile((dir / (run.id + ".EX2")).string()).empty()) problems.push_back("the second run's exit code not 0");
        for (const std::string& problem : secondRunProblems(program, w.original, w.clean, tree(dir / run.id, true))) {
            problems.push_back("second run: " + problem);
        }
        if (problems.empty()) continue;
        if (++failures > 40) {
            std::printf("  FAILED: %s (%s): %s\n", run.what.c_str(), run.id.c_str(), problems[0].c_str());
            continue;
        }
        std::printf("  FAILED: %s (%s):\n", run.what.c_str(), run.id.c_str());
        for (const std::string& problem : problems) std::printf("    %s\n", problem.c_str());
        std::printf("    output: %s\n    errors: %s\n", shown(output, 400).c_str(), shown(errors, 400).c_str());
    }
    std::printf("DOS sweeps: %zu runs with a call failed, %zu runs ended at a call, over %zu cases: %s\n", failed,
                ended, swept.size(), failures == 0 ? "every file whole, every run finished" : "FAILED");
    if (failures != 0) std::printf("DOS sweeps: %zu runs failed their checks\n", failures);
    return failures == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: run-cases [--packet NAME=DIR ...] [--only CASE ...] same-bytes WORK NATIVE-BIN [BUILD ...]\n"
                 "       run-cases [--packet NAME=DIR ...] [--only CASE ...] dos WORK NATIVE-BIN DOS-BIN\n"
                 "                 DOS-TEST-BIN [DOS-TRAP-BIN]\n"
                 "       run-cases [--packet NAME=DIR ...] [--only CASE ...] dos-sweep WORK DOS-TRAP-BIN\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::pair<std::string, fs::path>> packets;
    std::vector<std::string> only;
    while (args.size() >= 2 && (args[0] == "--packet" || args[0] == "--only")) {
        if (args[0] == "--only") {
            only.push_back(args[1]);
        } else if (const size_t equals = args[1].find('='); equals != std::string::npos && equals != 0) {
            packets.emplace_back(args[1].substr(0, equals), args[1].substr(equals + 1));
        } else {
            std::fprintf(stderr, "run-cases: %s: not NAME=DIR\n", args[1].c_str());
            return 2;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 3) return usage();
    ::unsetenv("QWK_DRIVE_D");
    std::vector<Case> cases;
    for (Case& c : qwk::cases::everyCase(QWK_SAMPLE_PACKET, packets)) {
        if (only.empty() || std::find(only.begin(), only.end(), c.name) != only.end()) cases.push_back(std::move(c));
    }
    if (cases.size() < only.size()) {
        std::fprintf(stderr, "run-cases: a case named by --only is not in the table\n");
        return 2;
    }
    const fs::path work = fs::absolute(args[1]);
    const fs::path nativeBin = fs::absolute(args[2]);
    if (args[0] == "same-bytes") {
        std::vector<fs::path> builds;
        for (size_t i = 3; i < args.size(); ++i) builds.push_back(fs::absolute(args[i]));
        return sameBytes(cases, work, nativeBin, builds);
    }
    if (args[0] == "dos-sweep" && args.size() == 3) return dosSweep(cases, work, fs::absolute(args[2]));
    if (args[0] == "dos" && (args.size() == 5 || args.size() == 6)) {
        return dosChecks(cases, work, nativeBin, fs::absolute(args[3]), fs::absolute(args[4]),
                         args.size() == 6 ? fs::absolute(args[5]) : fs::path());
    }
    return usage();
}
