// Temporary directories, whole-file reads and writes, and runs of the built programs.
#pragma once

#include <map>
#include <string>
#include <vector>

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

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);
// Everything below a directory, by path relative to it: a file's bytes, "<dir>" for a
// directory, "-> TARGET" for a symbolic link (not followed).
std::map<std::string, std::string> directoryTree(const std::string& root);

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

// The emulator command a cross build's tests put in front of every program they start (its
// words), empty for a native build.
std::vector<std::string> emulatorCommand();

// Runs a built program with its arguments in a working directory, with extra environment
// entries ("NAME=value"), standard input empty.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory, const std::vector<std::string>& environment = {},
                     OutputEnd outputEnd = OutputEnd::captured);

// The path of a built program, from the folder CMake hands to the tests.
std::string programPath(const std::string& name);

// Lines joined with CR LF after each, as the programs write them.
std::string crlfLines(const std::vector<std::string>& lines);

}  // namespace qwk::testing
