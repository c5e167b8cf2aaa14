/*
 * Gives the tests scratch directories, file probes and ways to start a built program and collect
 * what it writes. A blocking run forks, drains both pipes until they end, then waits for the exit
 * status. A program left running is launched first, then read in steps through awaitOutputText or
 * awaitErrorText, perhaps killed, and handed to finishProgram, which joins the text already read
 * to the rest and reaps the process. The waits, the spread of instants, the tree snapshot and the
 * byte-level file helpers are shared by both platforms, and the rest is compiled for POSIX.
 */
#include "workspace.h"

// The POSIX side of the workspace; the Windows side is in workspace_windows.cpp.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "posix_config.h"
#include "posix_system.h"
#include "test_config.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
extern char** environ;
#endif

namespace qwk::testing {

#ifndef _WIN32
// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs a writable,
// null-terminated buffer, and the final name is read back from it.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qwk-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) std::abort();
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Read-only entries a test made must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        // chmod follows links, so links are left out: otherwise a file outside the directory could
        // have its mode changed. The mode is set before the walk steps into a directory, which
        // makes an unreadable one enterable.
        if (!entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ignored);
}
#endif

// The working directory belongs to the whole process, so the old path is saved before the change
// and nested objects must end in reverse order.
InDirectory::InDirectory(const std::string& path) : saved_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

InDirectory::~InDirectory() {
    std::error_code error;
    std::filesystem::current_path(saved_, error);
    // A destructor must not throw, so a failed return is reported as a test failure instead.
    if (error) ADD_FAILURE() << "cannot go back to " << saved_;
}

bool isTemporaryName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
#ifdef _WIN32
    // The Windows host's: "~qwk", eight hexadecimal digits, ".tmp".
    if (name.size() == 16 && name.rfind("~qwk", 0) == 0 && name.substr(12) == ".tmp") {
        // The first character from position 4 on that is no hexadecimal digit must be the dot at
        // 12, which makes positions 4 to 11 eight lower-case digits.
        return name.find_first_not_of("0123456789abcdef", 4) == 12;
    }
#endif
    // ".qwk-" and ".tmp" take 9 characters together, so a longer name has something between them:
    // ".qwk-7-1.tmp" passes and ".qwk-.tmp" does not.
    return name.rfind(".qwk-", 0) == 0 && name.size() > 9 && name.substr(name.size() - 4) == ".tmp";
}

#ifndef _WIN32
// lstat looks at the entry itself, so a symbolic link whose target is gone still exists here.
bool pathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A directory that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Reads both pipes in one loop, because a program blocked on a full error pipe would never end its
// output if the two were read one after the other. Returns once both have ended, and closes both
// descriptors.
void drain(int outFd, int errFd, std::string& output, std::string& errors) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up may arrive without POLLIN, so any event leads to a read, which then
            // returns 0 at the end of the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the ended stream no longer
                // wakes the loop.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? output : errors).append(buffer, static_cast<size_t>(got));
            }
        }
    }
}

// The command that runs a program built for another machine (qemu-user) and its arguments,
// blank-separated, from the build's cross-compiling emulator; empty for a native build.
std::vector<std::string> emulatorCommand() {
    std::vector<std::string> words;
    std::istringstream text{std::string(QWK_TEST_EMULATOR)};
    for (std::string word; text >> word;) words.push_back(word);
    return words;
}

}  // namespace

// The emulator's words come first, then the program, then its arguments: with the emulator "emu
// -s", program "/b/p" and argument "x", argv is emu, -s, /b/p, x, null. The pointers lead into
// strings that stay alive until the exec. A failed start leaves by _exit, so the forked copy of
// the test process runs none of its exit handlers.
void execProgram(const std::string& program, const std::vector<std::string>& arguments) {
    const std::vector<std::string> emulator = emulatorCommand();
    std::vector<char*> argv;
    for (const std::string& word : emulator) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The emulator may be named without a directory; the program never is.
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// The exit code is the program's own, or 128 plus the signal number when a signal ended it, so
// SIGKILL (9) gives 137. A working directory that cannot be entered gives 126, and a program that
// cannot be started 127.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory, const std::vector<std::string>& environment,
                     OutputEnd outputEnd) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::abort();
    if (outputEnd == OutputEnd::readerGone) {
        ::close(outPipe[0]);
        // The null device takes the place of the reading end, so drain still has a descriptor to
        // read and meets the end at once, while the pipe itself has no reader left.
        outPipe[0] = ::open("/dev/null", O_RDONLY);
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        ::close(devNull);
        if (outputEnd == OutputEnd::closed) ::close(1);
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        // putenv keeps the pointer rather than a copy, and the strings last until the exec. The
        // change is made in the child, so the tests' own environment stays as it was.
        for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        execProgram(program, arguments);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has closed its writing ends by now; with one still open, drain would never see
    // the end of the stream. Draining comes before waitpid, since a program stuck writing to a
    // full pipe would never exit.
    RunResult result;
    drain(outPipe[0], errPipe[0], result.output, result.errors);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// A pipe whose ends no program the tests start later inherits.
void closedOnExec(int (&ends)[2]) {
    if (::pipe(ends) != 0) std::abort();
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
}

}  // namespace

StartedProgram launchProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory) {
    int outPipe[2];
    int errPipe[2];
    closedOnExec(outPipe);
    closedOnExec(errPipe);
    // Flushed before the fork, so the child's copy of the stdio buffers holds no text that could
    // be written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    // dup2 does not pass on the close-on-exec flag: descriptors 1 and 2 stay open in the program,
    // while the original pipe ends close at the exec.
    if (child == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        execProgram(program, arguments);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    StartedProgram started;
    started.process = child;
    started.output = outPipe[0];
    started.errors = errPipe[0];
    return started;
}

// A read interrupted by a signal is repeated, so that it is not taken for the end of the stream.
size_t readFromChild(intptr_t stream, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(stream), buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

// Only sends the signal; finishProgram must still follow to collect the process and close the
// pipes. A run ended this way reports 128 + 9 = 137.
void killProgram(StartedProgram& started) { ::kill(static_cast<pid_t>(started.process), SIGKILL); }

RunResult finishProgram(StartedProgram& started) {
    RunResult result;
    drain(static_cast<int>(started.output), static_cast<int>(started.errors), result.output, result.errors);
    // What the waits took from the pipes is no longer there for drain, so it is put back in front.
    result.output.insert(0, started.outputRead);
    result.errors.insert(0, started.errorsRead);
    int status = 0;
    ::waitpid(static_cast<pid_t>(started.process), &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    started = StartedProgram{};
    return result;
}

#endif

namespace {

// Searches everything read so far, so text split over two reads is found, and text that an earlier
// wait already took in succeeds without another read. Bytes that arrive after the text stay in
// `read`.
bool awaitText(intptr_t stream, std::string& read, const std::string& text) {
    char buffer[4096];
    while (read.find(text) == std::string::npos) {
        const size_t got = readFromChild(stream, buffer, sizeof buffer);
        if (got == 0) return false;
        read.append(buffer, got);
    }
    return true;
}

}  // namespace

bool awaitOutputText(StartedProgram& started, const std::string& text) {
    return awaitText(started.output, started.outputRead, text);
}

bool awaitErrorText(StartedProgram& started, const std::string& text) {
    return awaitText(started.errors, started.errorsRead, text);
}

// With 3 instants over 400 ms the delays are 100, 200 and 300 ms. If the run for instant 2 has
// already finished, the span shrinks to about 267 ms and instant 2 is tried again after about 133
// ms. The limit of 3 * instants tries is shared, so a hard instant can use tries that easy ones
// left over, and the result can be less than `instants`.
int endRunsAtSpreadInstants(int instants, std::chrono::nanoseconds whole,
                            const std::function<bool(int instant, std::chrono::nanoseconds delay)>& endRunAfter) {
    int endedMidRun = 0;
    std::chrono::nanoseconds span = whole;
    for (int instant = 1, tries = 0; instant <= instants && tries < 3 * instants; ++tries) {
        if (endRunAfter(instant, span * instant / (instants + 1))) {
            ++endedMidRun;
            ++instant;
        } else {
            span = span * 2 / 3;
        }
        if (::testing::Test::HasFailure()) break;
    }
    return endedMidRun;
}

std::string programPath(const std::string& name) { return std::string(QWK_PROGRAM_DIR) + "/" + name; }

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The start value is fixed, so a shorter result is a prefix of a longer one.
std::string noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the top eight are taken.
        // The first state is 3554416254, which gives the byte 0xD3.
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The inode lets a comparison of two snapshots tell a file replaced by a new one from a file
// rewritten in place.
std::map<std::string, TreeEntry> treeSnapshot(const std::string& root) {
    std::map<std::string, TreeEntry> entries;
    walkTree(root, [&](const std::string& path, const std::string& full, TreeKind kind, std::string contents) {
        TreeEntry& e = entries[path];
        e.kind = kind;
        e.contents = std::move(contents);
#ifdef _WIN32
        e.regularFile = kind == TreeKind::file && std::filesystem::is_regular_file(full);
        const Stamp stamp = modifiedTime(full);
        e.seconds = stamp.seconds;
        e.nanoseconds = stamp.nanoseconds;
#else
        // lstat describes a link itself rather than its target. If it fails, the entry keeps its
        // defaults: not regular, with times and inode 0.
        struct stat info {};
        if (::lstat(full.c_str(), &info) == 0) {
            e.regularFile = S_ISREG(info.st_mode);
            e.seconds = modifiedTimeOf(info).tv_sec;
            e.nanoseconds = modifiedTimeOf(info).tv_nsec;
            e.inode = static_cast<uint64_t>(info.st_ino);
        }
#endif
    });
    return entries;
}

// Works on whatever directory is current at the call. remove_all deletes a symbolic link without
// touching its target.
void clearWorkingDirectory() {
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
}

#ifndef _WIN32
bool platformHas(Feature feature) {
    switch (feature) {
        case Feature::unnamedFiles: return QWK_POSIX_HAS_O_TMPFILE != 0;
        case Feature::fileSystemTypes: return QWK_POSIX_HAS_STATFS_TYPES != 0;
        case Feature::exchangeNames: return QWK_TEST_EXCHANGE_NAMES != 0;
        case Feature::descriptorPaths: return QWK_TEST_DESCRIPTOR_PATHS != 0;
        // The remaining features, such as FIFOs, symbolic links and the umask, are taken as
        // present on each POSIX build.
        default: return true;
    }
}

std::string nullDevice() { return "/dev/null"; }

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool makeSymbolicLink(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool makePosixLink(const std::string& target, const std::string& link) { return makeSymbolicLink(target, link); }

bool removePosixLink(const std::string& link) { return ::unlink(link.c_str()) == 0; }

int64_t timeStepNanoseconds() { return 1; }

bool setModifiedTime(const std::string& path, Stamp stamp) {
    // The first element is the access time, which UTIME_OMIT leaves alone. With flags 0 a link is
    // followed, so its target is dated.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(stamp.seconds), static_cast<long>(stamp.nanoseconds)}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

Stamp modifiedTime(const std::string& path) {
    struct stat info {};
    // No real time has -1 nanoseconds, so this cannot be mistaken for a stamp just before 1970.
    if (::stat(path.c_str(), &info) != 0) return Stamp{-1, -1};
    return Stamp{modifiedTimeOf(info).tv_sec, modifiedTimeOf(info).tv_nsec};
}

int64_t fileLength(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}
#endif

// Rounds down to the platform's step: with a step of 100, 1234567 nanoseconds become 1234500; with
// a step of 1 nothing changes. Expected stamps need this before they are compared with ones read
// back.
Stamp kept(Stamp stamp) {
    return Stamp{stamp.seconds, stamp.nanoseconds - stamp.nanoseconds % timeStepNanoseconds()};
}

void makeDirectory(const std::string& path) { std::filesystem::create_directory(path); }

void makeReadOnly(const std::string& path) {
    namespace fs = std::filesystem;
    // Replaces the whole mode rather than clearing bits, so execute permission goes as well.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Looks at the owner's write bit, not at whether this process could write, so the answer is the
// same for root.
bool isReadOnly(const std::string& path) {
    namespace fs = std::filesystem;
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void writeAt(const std::string& path, int64_t offset, const std::string& bytes) {
    // Opening for input as well keeps the existing contents; output alone would truncate the file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readAt(const std::string& path, int64_t offset, size_t count) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cut to what was really read: 5 bytes asked for at offset 8 of a 10-byte file give 2.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

}  // namespace qwk::testing
