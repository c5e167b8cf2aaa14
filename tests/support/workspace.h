// Temporary directories, whole-file reads and writes, and runs of the built programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "directory_tree.h"
#include "whole_files.h"

namespace qwk::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using fixture::readFile;
using fixture::writeFile;
bool pathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);
// What a path below a directory holds (walkTree), with its modification time and the file it
// names (its inode on POSIX; 0 on Windows, where no file the tests make has two names).
struct TreeEntry {
    TreeKind kind = TreeKind::file;
    std::string contents;  // a file's bytes, a link's target
    bool regularFile = false;
    int64_t seconds = 0, nanoseconds = 0;
    uint64_t inode = 0;
};
std::map<std::string, TreeEntry> treeSnapshot(const std::string& root);
// Removes everything in the working directory, which stays.
void clearWorkingDirectory();
// Whether the path's last component is a temporary name of the POSIX host (".qwk-PID-N.tmp"),
// or in the Windows build of the Windows host ("~qwk", eight hexadecimal digits, ".tmp"),
// which a run ended by a signal may leave where it made a new file.
bool isTemporaryName(const std::string& path);

// Makes the directory the working one while it lives, so runs can use short names (few
// directory reads below the host), and puts the old one back.
class InDirectory {
public:
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string saved_;
};

struct RunResult {
    std::string output;  // standard output
    std::string errors;  // standard error
    int exitCode = -1;
};

// Where a run's standard output goes: captured, closed before the program starts, or a pipe
// whose reader has already gone (every write fails, as when piped into an early-exiting
// `head`).
enum class OutputEnd { captured, closed, readerGone };

// In a child process the tests have forked: becomes the built program with its arguments,
// run under the build's emulator when it is a cross build (a program started from inside an
// emulator is not emulated again, so every program the tests start goes through it).
// Never returns; a program that cannot be started ends the child with 127.
#ifndef _WIN32
[[noreturn]] void execProgram(const std::string& program, const std::vector<std::string>& arguments);
#endif

// Runs a built program with its arguments in a working directory, with extra environment
// entries ("NAME=value"), standard input empty.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory, const std::vector<std::string>& environment = {},
                     OutputEnd outputEnd = OutputEnd::captured);

// A built program left running, with its standard output and error on pipes of their own
// that the test reads when it chooses (a program whose output is not read stops in a write
// once the pipe is full) and standard input empty.
struct StartedProgram {
    intptr_t process = -1;  // the process number, or the process handle on Windows
    intptr_t output = -1;   // the reading ends of the pipes
    intptr_t errors = -1;
    std::string outputRead;  // standard output read so far
    std::string errorsRead;  // standard error read so far
};
StartedProgram launchProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory);
// Reads the program's standard output, or its standard error, until it holds the text: true
// then, false when the stream ends first.
bool awaitOutputText(StartedProgram& started, const std::string& text);
bool awaitErrorText(StartedProgram& started, const std::string& text);
// The platform's part of the waits above: what one read of a started program's stream
// gives, into the buffer; 0 when the stream ends or fails.
size_t readFromChild(intptr_t stream, char* buffer, size_t size);
// Ends the program at once (SIGKILL, TerminateProcess), however far it got.
void killProgram(StartedProgram& started);
// Reads the rest of both streams and waits for the program's end.
RunResult finishProgram(StartedProgram& started);

// The path of a built program, from the folder CMake hands to the tests.
std::string programPath(const std::string& name);

// Runs the built program of that name (as programPath finds it) in the directory, as
// runProgram does.
inline RunResult runIn(const TempDir& dir, const std::string& program, const std::vector<std::string>& arguments = {},
                       const std::vector<std::string>& environment = {}, OutputEnd outputEnd = OutputEnd::captured) {
    return runProgram(programPath(program), arguments, dir.path(), environment, outputEnd);
}

// Lines joined with CR LF after each, as the programs write them.
std::string crlfLines(const std::vector<std::string>& lines);

// The first `size` bytes of one fixed pseudo-random sequence: the contents of a large file
// in which a torn or shifted copy shows.
std::string noise(size_t size);

// Ends runs at `instants` instants spread over a run that took `whole`: endRunAfter(instant,
// delay) starts a run, ends it after `delay` and says whether it was still going, for the
// instants 1 to `instants` of `instants` + 1 parts. A run that had finished before its instant
// was quicker than the measured one (a loaded machine gives runs of uneven length): the
// instants are spread over a shorter run from then on, and that instant is tried again, three
// tries an instant at most. Stops at a test's first failure, one instant's report being
// enough. How many runs were ended while still going.
int endRunsAtSpreadInstants(int instants, std::chrono::nanoseconds whole,
                            const std::function<bool(int instant, std::chrono::nanoseconds delay)>& endRunAfter);

// The prefix with the number after it ("f" and 12 make "f12"), appended rather than made by
// adding a literal to a temporary string, which g++ -O3 warns of falsely.
inline std::string numbered(std::string prefix, long number) {
    prefix += std::to_string(number);
    return prefix;
}


// What the platform under test has. A test or a row of a table that needs what the
// platform lacks is skipped by asking here.
enum class Feature : uint8_t {
    fifo,          // named pipes in the file system
    symbolicLink,  // symbolic links that any user may make
    umask,         // a file-creation mask taking permission bits from new files
    driveMap,      // drive letters mapped to directories by QWK_DRIVE_X (real drives elsewhere)
    blankEndedNames,  // file names that end in a blank (Windows drops trailing blanks)
    // The POSIX host's Linux fast paths, where this build takes them (posix_config.h):
    unnamedFiles,     // new files made with no name (O_TMPFILE) rather than under a temporary name
    fileSystemTypes,  // the file system's type tells that this kernel stamps its times (fstatfs)
    // What the tests need beyond POSIX.1-2008 (test_config.h):
    exchangeNames,    // two names changed in one step (renameat2 with RENAME_EXCHANGE)
    descriptorPaths,  // the path of an open descriptor (/proc/self/fd, or fcntl's F_GETPATH)
};
bool platformHas(Feature feature);

// A device the programs must refuse as a file: /dev/null, or NUL on Windows.
std::string nullDevice();

void makeDirectory(const std::string& path);
// Clears the write permission (POSIX) or sets the read-only attribute (Windows).
void makeReadOnly(const std::string& path);
bool isReadOnly(const std::string& path);
// A FIFO or a symbolic link; false when the platform cannot make it.
bool makeFifo(const std::string& path);
bool makeSymbolicLink(const std::string& target, const std::string& link);
// A POSIX symbolic link to a target that exists, the target taken as written (relative to
// the link's directory, or absolute): the system's own on POSIX; under Wine one the Unix side
// makes, which Wine follows as if it were what it leads to. False where neither can be made.
// Removing one removes the link, never what it leads to.
bool makePosixLink(const std::string& target, const std::string& link);
bool removePosixLink(const std::string& link);

// A modification time in seconds and nanoseconds since 1970; the platform keeps it to a step
// of `timeStepNanoseconds()` (1 on POSIX, 100 on Windows).
struct Stamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};
int64_t timeStepNanoseconds();
// The stamp as the platform keeps it.
Stamp kept(Stamp stamp);
bool setModifiedTime(const std::string& path, Stamp stamp);
Stamp modifiedTime(const std::string& path);
// A file's length, -1 when it cannot be read. Through the system's own stat: the prebuilt
// std::filesystem of 32-bit Linux has a 32-bit time_t and fails on a file dated past 2038.
int64_t fileLength(const std::string& path);

// Bytes at a 64-bit offset of an existing file; the file is extended as needed.
void writeAt(const std::string& path, int64_t offset, const std::string& bytes);
std::string readAt(const std::string& path, int64_t offset, size_t count);

}  // namespace qwk::testing
