#include "system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace qwk::testing {
namespace {

SystemCallTrap* active = nullptr;

SystemCallTrap& trap() { return *active; }

int openat(int directory, const char* path, int flags, mode_t mode) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::openat)) {
        errno = error;
        return -1;
    }
    if (t.refuseUnnamed && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = t.real.openat(directory, path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0) t.changed();
    return fd;
}

int close(int fd) {
    SystemCallTrap& t = trap();
    const int error = t.enter(SystemCall::close);
    // A failing close has closed the descriptor all the same, as Linux does.
    const int result = t.real.close(fd);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return result;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::pread)) {
        errno = error;
        return -1;
    }
    return t.real.pread(fd, buffer, count, offset);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::pwrite)) {
        errno = error;
        return -1;
    }
    const ssize_t result = t.real.pwrite(fd, data, count, offset);
    if (result > 0) t.changed();
    return result;
}

ssize_t write(int fd, const void* data, size_t count) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::write)) {
        errno = error;
        return -1;
    }
    return t.real.write(fd, data, count);
}

ssize_t copyFileRange(int source, off_t* sourceOffset, int target, off_t* targetOffset, size_t count, unsigned flags) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::copy_file_range)) {
        errno = error;
        return -1;
    }
    if (t.copyLimit >= 0 && count > static_cast<uint64_t>(t.copyLimit)) count = static_cast<size_t>(t.copyLimit);
    if (count == 0) return 0;
    const ssize_t result = t.real.copy_file_range(source, sourceOffset, target, targetOffset, count, flags);
    if (result > 0) t.changed();
    return result;
}

// The calls that only look: counted, failed when chosen, else passed on.
template <SystemCall kind, auto member, typename Result, Result failed, typename... Arguments>
Result look(Arguments... arguments) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(kind)) {
        errno = error;
        return failed;
    }
    return (t.real.*member)(arguments...);
}

// The calls that change files: counted, failed when chosen, else passed on and marked.
template <SystemCall kind, auto member, typename... Arguments>
int change(Arguments... arguments) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(kind)) {
        errno = error;
        return -1;
    }
    const int result = (t.real.*member)(arguments...);
    if (result == 0) t.changed();
    return result;
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::linkat)) {
        errno = error;
        return -1;
    }
    const int result = t.real.linkat(fromDirectory, from, toDirectory, to, flags);
    if (result == 0) t.changed();
    return result;
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::renameat2)) {
        errno = error;
        return -1;
    }
    if (t.refuseRenames && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    const int result = t.real.renameat2(fromDirectory, from, toDirectory, to, flags);
    if (result == 0) t.changed();
    return result;
}

int fstat(int fd, struct stat* info) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::fstat)) {
        errno = error;
        return -1;
    }
    const int result = t.real.fstat(fd, info);
    if (result == 0 && t.stillDirectoryTime != 0 && S_ISDIR(info->st_mode)) {
        info->st_ctim = timespec{static_cast<time_t>(t.stillDirectoryTime), 0};
        info->st_mtim = info->st_ctim;
    }
    return result;
}

ssize_t getdents64(int fd, void* buffer, size_t count) {
    SystemCallTrap& t = trap();
    const bool firstOfRead = t.trace.empty() || t.trace.back() != SystemCall::getdents64;
    if (const int error = t.enter(SystemCall::getdents64)) {
        errno = error;
        return -1;
    }
    if (firstOfRead) {
        char path[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
        t.directoriesRead.push_back(length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string());
    }
    return t.real.getdents64(fd, buffer, count);
}

// The clock the trap's run sees (see SystemCallTrap::clockSeconds).
int clockGettime(clockid_t clock, struct timespec* now) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::clock_gettime)) {
        errno = error;
        return -1;
    }
    if (t.systemClock) return t.real.clock_gettime(clock, now);
    now->tv_sec = static_cast<time_t>(t.clockSeconds);
    now->tv_nsec = 0;
    return 0;
}

pid_t getpid() {
    SystemCallTrap& t = trap();
    t.enter(SystemCall::getpid);  // it cannot fail
    return t.real.getpid();
}

}  // namespace

const char* systemCallName(SystemCall call) {
    static const char* const names[] = {"openat",    "close",     "pread",         "pwrite",   "write",
                                        "copy_file_range", "fstat", "fstatat",   "fstatfs",  "fsync",
                                        "flock",     "futimens",  "linkat",        "renameat2", "unlinkat",
                                        "getdents64", "clock_gettime", "realpath", "getpid", "any"};
    return names[static_cast<int>(call)];
}

SystemCallTrap::SystemCallTrap() : real(realPosixCalls()), saved(posixCalls()) {
    if (active != nullptr) std::abort();
    active = this;
    PosixCalls& table = posixCalls();
    table.openat = openat;
    table.close = close;
    table.pread = pread;
    table.pwrite = pwrite;
    table.write = write;
    table.copy_file_range = copyFileRange;
    table.fstat = fstat;
    table.fstatat = look<SystemCall::fstatat, &PosixCalls::fstatat, int, -1, int, const char*, struct stat*, int>;
    table.fstatfs = look<SystemCall::fstatfs, &PosixCalls::fstatfs, int, -1, int, struct statfs*>;
    table.fsync = look<SystemCall::fsync, &PosixCalls::fsync, int, -1, int>;
    table.futimens = change<SystemCall::futimens, &PosixCalls::futimens, int, const struct timespec*>;
    table.linkat = linkat;
    table.renameat2 = renameat2;
    table.unlinkat = change<SystemCall::unlinkat, &PosixCalls::unlinkat, int, const char*, int>;
    table.getdents64 = getdents64;
    table.clock_gettime = clockGettime;
    table.realpath = look<SystemCall::realpath, &PosixCalls::realpath, char*, nullptr, const char*, char*>;
    table.getpid = getpid;
    table.flock = look<SystemCall::flock, &PosixCalls::flock, int, -1, int, int>;
}

SystemCallTrap::~SystemCallTrap() {
    posixCalls() = saved;
    active = nullptr;
}

int SystemCallTrap::enter(SystemCall call) {
    trace.push_back(call);
    const int kindCount = ++calls[static_cast<int>(call)];
    if (call != SystemCall::getdents64 && ++positions == killAt && !killAfter) std::raise(SIGKILL);
    for (const SystemFault& fault : faults) {
        if (fault.call != call) continue;
        if (kindCount == fault.nth || (fault.persistent && kindCount > fault.nth)) return fault.error;
    }
    return 0;
}

void SystemCallTrap::changed() {
    changes.push_back(positions);
    if (killAfter && positions == killAt) std::raise(SIGKILL);
}

namespace {

// The errors a system call of each kind is failed with in a sweep: an I/O error, and what
// else that call meets in a run.
std::vector<int> errorsOf(SystemCall call) {
    switch (call) {
        case SystemCall::openat: return {EIO, EACCES};
        case SystemCall::pwrite: return {EIO, ENOSPC};
        // A full disk, and a copy the kernel does not make here, which goes on through reads
        // and writes.
        case SystemCall::copy_file_range: return {EIO, ENOSPC, EXDEV};
        case SystemCall::linkat:
        case SystemCall::renameat2: return {EIO, EEXIST};
        // A lock another run holds, and a file system that takes none.
        case SystemCall::flock: return {EIO, EWOULDBLOCK, ENOLCK};
        default: return {EIO};
    }
}

}  // namespace

std::vector<SweptSystemFault> systemFaultSweep(const std::vector<SystemCall>& trace) {
    std::vector<SweptSystemFault> sweep;
    int seen[static_cast<int>(SystemCall::any) + 1] = {};
    for (size_t position = 0; position < trace.size(); ++position) {
        const SystemCall call = trace[position];
        const int nth = ++seen[static_cast<int>(call)];
        // A directory read fails the same way wherever it stands: only the first of the reads
        // of one directory is made to fail.
        if (call == SystemCall::getdents64 && position > 0 && trace[position - 1] == SystemCall::getdents64) continue;
        const std::vector<int> errors = errorsOf(call);
        for (bool persistent : {false, true}) {
            std::vector<int> these = errors;
            // Interrupted transfers are tried again; an interruption from then on never ends.
            if (!persistent && (call == SystemCall::pread || call == SystemCall::pwrite ||
                                call == SystemCall::copy_file_range)) {
                these.push_back(EINTR);
            }
            for (int error : these) {
                sweep.push_back({{call, nth, persistent, error},
                                 "system call " + std::to_string(position + 1) + " (" + systemCallName(call) + " #" +
                                     std::to_string(nth) + ")" + (persistent ? " from then on" : " once") +
                                     ", errno " + std::to_string(error)});
            }
        }
    }
    return sweep;
}

}  // namespace qwk::testing
