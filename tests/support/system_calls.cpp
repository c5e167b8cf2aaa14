#include "system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "posix_system.h"
#include "system_fault_sweep.h"

namespace qwk::testing {

bool directoryRead(SystemCall call) {
#if QWK_POSIX_HAS_GETDENTS64
    return call == SystemCall::getdents64;
#else
    return call == SystemCall::readdir;
#endif
}

bool takesNameBack(SystemCall call) { return call == SystemCall::unlinkat; }

bool opensUnnamed([[maybe_unused]] int flags) {
#if QWK_POSIX_HAS_O_TMPFILE
    return (flags & O_TMPFILE) == O_TMPFILE;
#else
    return false;
#endif
}

bool Refusals::refusesOpen(int flags) const {
    if (refuseUnnamed && opensUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return true;
    }
    return false;
}

bool Refusals::refusesRename(unsigned flags) const {
    if (refuseRenames && flags != 0) {
        errno = EINVAL;
        return true;
    }
    return false;
}

namespace {

SystemCallTrap* active = nullptr;

SystemCallTrap& trap() { return *active; }

// The default wrapper of a call: counted, failed when chosen, else passed on; a call that
// changes files is marked when it returns 0, its success (a call whose success says more, or
// that does more, has a wrapper of its own below, and leaves its default unused).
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
    [[maybe_unused]] result name parameters {                                      \
        return passOn<SystemCall::name, changes, result>(                          \
            failed, [&](const PosixCalls& calls) { return calls.name arguments; });  \
    }
#include "posix_calls.h"

// The calls that do more, each under the call's own name: in `own`, a call's name finds its
// wrapper here where it has one, else the default above, so the table is filled from the list
// alone (install). A wrapper of a call that only some builds make (posix_config.h) is a
// template over Listed, made only where the list has the call.
namespace own {

// Opens of unnamed files refused on request; marked only when they create.
int openat(int directory, const char* path, int flags, mode_t mode) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(SystemCall::openat)) {
        errno = error;
        return -1;
    }
    if (t.refusesOpen(flags)) return -1;
    const int fd = t.real.openat(directory, path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) != 0) t.changed();
    return fd;
}

// A failing close has closed the descriptor all the same, as Linux does; a failing closedir
// has closed the stream as well.
template <typename Descriptor, typename Close>
int closeAllTheSame(SystemCall call, Descriptor descriptor, Close close) {
    SystemCallTrap& t = trap();
    const int error = t.enter(call);
    const int result = close(t.real, descriptor);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return result;
}

int close(int fd) {
    return closeAllTheSame(SystemCall::close, fd, [](const PosixCalls& calls, int descriptor) {
        return calls.close(descriptor);
    });
}

// Writes marked only when they moved bytes.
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

// Copies cut short (copyLimit), marked only when they moved bytes.
template <typename L = Listed>
ssize_t copy_file_range(int source, off_t* sourceOffset, int target, off_t* targetOffset, size_t count,
                        unsigned flags) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(L::Call::copy_file_range)) {
        errno = error;
        return -1;
    }
    if (t.copyLimit >= 0 && count > static_cast<uint64_t>(t.copyLimit)) count = static_cast<size_t>(t.copyLimit);
    if (count == 0) return 0;
    const typename L::Calls& real = t.real;
    const ssize_t result = real.copy_file_range(source, sourceOffset, target, targetOffset, count, flags);
    if (result > 0) t.changed();
    return result;
}

// Renames that must not replace refused on request.
template <typename L = Listed>
int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(L::Call::renameat2)) {
        errno = error;
        return -1;
    }
    if (t.refusesRename(flags)) return -1;
    const typename L::Calls& real = t.real;
    const int result = real.renameat2(fromDirectory, from, toDirectory, to, flags);
    if (result == 0) t.changed();
    return result;
}

// Directory times held still (stillDirectoryTime).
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

// The directories read recorded: at the first getdents64 of a read, or as the system's stream
// is opened on one.
template <typename L = Listed>
ssize_t getdents64(int fd, void* buffer, size_t count) {
    SystemCallTrap& t = trap();
    const bool firstOfRead = t.trace.empty() || t.trace.back() != L::Call::getdents64;
    if (const int error = t.enter(L::Call::getdents64)) {
        errno = error;
        return -1;
    }
    if (firstOfRead) t.directoriesRead.push_back(descriptorPath(fd));
    const typename L::Calls& real = t.real;
    return real.getdents64(fd, buffer, count);
}

template <typename L = Listed>
DIR* fdopendir(int fd) {
    SystemCallTrap& t = trap();
    if (const int error = t.enter(L::Call::fdopendir)) {
        errno = error;
        return nullptr;
    }
    t.directoriesRead.push_back(descriptorPath(fd));
    const typename L::Calls& real = t.real;
    return real.fdopendir(fd);
}

template <typename L = Listed>
int closedir(DIR* stream) {
    return closeAllTheSame(L::Call::closedir, stream, [](const typename L::Calls& calls, DIR* descriptor) {
        return calls.closedir(descriptor);
    });
}

// The clock the trap's run sees (see SystemCallTrap::clockSeconds).
int clock_gettime(clockid_t clock, struct timespec* now) {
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

// A process number that cannot fail.
pid_t getpid() {
    SystemCallTrap& t = trap();
    t.enter(SystemCall::getpid);
    return t.real.getpid();
}

void install(PosixCalls& table) {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) table.name = name;
#include "posix_calls.h"
}

}  // namespace own
}  // namespace passed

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
    passed::own::install(posixCalls());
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
    // Interrupted transfers are tried again; an interruption from then on never ends.
    return sweepOfTrace(trace, errorsOf, [](int error) { return error != EINTR; }, "errno");
}

}  // namespace qwk::testing
