#include "system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "posix_system.h"

namespace qwk::testing {

bool directoryRead(SystemCall call) {
#if QWK_POSIX_HAS_GETDENTS64
    return call == SystemCall::getdents64;
#else
    return call == SystemCall::readdir;
#endif
}

bool takesNameBack(SystemCall call) { return call == SystemCall::unlinkat; }

namespace {

SystemCallTrap* active = nullptr;

SystemCallTrap& trap() { return *active; }

// The default wrapper of a call: counted, failed when chosen, else passed on; a call that
// changes files is marked when it returns 0, its success (a call whose success says more, or
// that does more, has a wrapper of its own below).
template <SystemCall kind, bool changes, typename Result, typename Call>
Result passOn(Result failed, Call call) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(kind)) {
        errno = error;
        return failed;
    }
    const Result result = call(t.real);
    if constexpr (changes) {
        if (result == 0) t.changed();
    }
    return result;
}

namespace passed {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) \
    result name parameters {                                                       \
        return passOn<SystemCall::name, changes, result>(                          \
            failed, [&](const PosixCalls& calls) { return calls.name arguments; });  \
    }
#include "posix_calls.h"
}  // namespace passed

int openat(int directory, const char* path, int flags, mode_t mode) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::openat)) {
        errno = error;
        return -1;
    }
#if QWK_POSIX_HAS_O_TMPFILE
    if (t.refuseUnnamed && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
#endif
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

#if QWK_POSIX_HAS_COPY_FILE_RANGE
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
#endif

#if QWK_POSIX_HAS_RENAMEAT2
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
#endif

int fstat(int fd, struct stat* info) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::fstat)) {
        errno = error;
        return -1;
    }
    const int result = t.real.fstat(fd, info);
    if (result == 0 && t.stillDirectoryTime != 0 && S_ISDIR(info->st_mode)) {
        changedTimeOf(*info) = timespec{static_cast<time_t>(t.stillDirectoryTime), 0};
        modifiedTimeOf(*info) = changedTimeOf(*info);
    }
    return result;
}

// The path of the directory open on `fd`, as the system shows it.
std::string directoryPath(int fd) { return descriptorPath(fd); }

#if QWK_POSIX_HAS_GETDENTS64
ssize_t getdents64(int fd, void* buffer, size_t count) {
    SystemCallTrap& t = trap();
    const bool firstOfRead = t.trace.empty() || t.trace.back() != SystemCall::getdents64;
    if (const int error = t.enter(SystemCall::getdents64)) {
        errno = error;
        return -1;
    }
    if (firstOfRead) t.directoriesRead.push_back(directoryPath(fd));
    return t.real.getdents64(fd, buffer, count);
}
#else
DIR* fdopendir(int fd) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::fdopendir)) {
        errno = error;
        return nullptr;
    }
    t.directoriesRead.push_back(directoryPath(fd));
    return t.real.fdopendir(fd);
}

int closedir(DIR* stream) {
    SystemCallTrap& t = trap();
    const int error = t.enter(SystemCall::closedir);
    // A failing closedir has closed the stream all the same, as a failing close does.
    const int result = t.real.closedir(stream);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return result;
}
#endif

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
    static const char* const names[] = {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) #name,
#include "posix_calls.h"
        "any",
    };
    return names[static_cast<int>(call)];
}

SystemCallTrap::SystemCallTrap() : real(realPosixCalls()), saved(posixCalls()) {
    if (active != nullptr) std::abort();
    active = this;
    PosixCalls& table = posixCalls();
    // Every call of posix_calls.h through its default wrapper...
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) table.name = passed::name;
#include "posix_calls.h"
    // ...but these, which do more: opens of unnamed files and renames that must not replace
    // refused on request, a close (and a closedir) that closes all the same, writes and copies
    // marked only when they moved bytes, copies cut short, directory times held still, the
    // directories read recorded, the trap's own clock, and a process number that cannot fail.
    table.openat = openat;
    table.close = close;
    table.pwrite = pwrite;
#if QWK_POSIX_HAS_COPY_FILE_RANGE
    table.copy_file_range = copyFileRange;
#endif
#if QWK_POSIX_HAS_RENAMEAT2
    table.renameat2 = renameat2;
#endif
    table.fstat = fstat;
#if QWK_POSIX_HAS_GETDENTS64
    table.getdents64 = getdents64;
#else
    table.fdopendir = fdopendir;
    table.closedir = closedir;
#endif
    table.clock_gettime = clockGettime;
    table.getpid = getpid;
}

SystemCallTrap::~SystemCallTrap() {
    posixCalls() = saved;
    active = nullptr;
}

int SystemCallTrap::enter(SystemCall call) {
    trace.push_back(call);
    if (onCall) onCall(static_cast<int>(trace.size()));
    const int kindCount = ++calls[static_cast<int>(call)];
    if (!directoryRead(call) && ++positions == killAt && !killAfter) std::raise(SIGKILL);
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

// The errors a system call of each kind is failed with in a sweep, from posix_calls.h.
std::vector<int> errorsOf(SystemCall call) {
#define QWK_ERRNOS(...) {__VA_ARGS__}
    switch (call) {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) \
    case SystemCall::name: return QWK_ERRNOS errors;
#include "posix_calls.h"
        case SystemCall::any: break;
    }
#undef QWK_ERRNOS
    return {};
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
        if (directoryRead(call) && position > 0 && trace[position - 1] == call) continue;
        const std::vector<int> errors = errorsOf(call);
        for (bool persistent : {false, true}) {
            std::vector<int> these = errors;
            // Interrupted transfers are tried again; an interruption from then on never ends.
            if (!persistent && (call == SystemCall::pread || call == SystemCall::pwrite
#if QWK_POSIX_HAS_COPY_FILE_RANGE
                                || call == SystemCall::copy_file_range
#endif
                                )) {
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
