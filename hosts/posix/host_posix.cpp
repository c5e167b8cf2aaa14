// The POSIX host's entries: files, the console, the lock and the process, and the table of
// system calls every file of the host calls through (posix_calls.h lists them). The names are
// posix_names.cpp's, publishing posix_publish.cpp's. What the host does, and why, is in
// docs/hosts.md, under POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos_names.h"
#include "host.h"
#include "host_platform.h"
#include "posix_bounded.h"
#include "host_posix.h"
#include "posix_names.h"

namespace qwk::posix {

uint16_t errorFromErrno(int error) {
    switch (error) {
        case ENOENT: return dosError::fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return dosError::pathNotFound;
        case EMFILE:
        case ENFILE: return dosError::tooManyOpenFiles;
        case EBADF: return dosError::invalidHandle;
        case EROFS: return dosError::writeProtected;
        case ENXIO:
        case ENODEV:
#ifdef ENOMEDIUM  // Linux's own: a drive with no medium in it
        case ENOMEDIUM:
#endif
            return dosError::driveNotReady;
        case EIO: return dosError::generalFailure;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return dosError::diskFull;
        case EEXIST: return dosError::fileExists;
        case EINVAL: return dosError::invalidFunction;
        default: return dosError::accessDenied;
    }
}

namespace {

// Makes a call again, as it was, for as long as a signal interrupts it; its result and errno
// are those of the last call.
template <typename Call>
auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// One transfer at an offset: each call moves what it can and is made again after a signal; a
// call that moves nothing ends the transfer.
template <typename Transfer>
IoResult transfer(FileOffset offset, size_t count, Transfer step) {
    IoResult result;
    while (static_cast<size_t>(result.count) < count) {
        const size_t from = static_cast<size_t>(result.count);
        const ssize_t moved =
            retryInterrupted([&] { return step(from, count - from, static_cast<off_t>(offset + result.count)); });
        if (moved < 0) {
            result.error = errorFromErrno(errno);
            break;
        }
        if (moved == 0) break;
        result.count += moved;
    }
    return result;
}

#if QWK_POSIX_HAS_COPY_FILE_RANGE
// The refusals of a copy the kernel does not make between these files: across file systems
// (EXDEV), on one that has no such copy (EOPNOTSUPP, EINVAL), on a kernel without the call
// (ENOSYS). The caller copies through read and write instead.
bool copyRefused(int error) { return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }
#endif

void writeAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t put = retryInterrupted([&] { return sys().write(fd, data, count); });
        if (put <= 0) return;  // a closed or failing console loses the output
        data += put;
        count -= static_cast<size_t>(put);
    }
}

// The real entries: each passes its arguments on to the system's call of its name.
namespace real {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) \
    result name parameters { return ::name arguments; }
#include "posix_calls.h"
}  // namespace real

}  // namespace
}  // namespace qwk::posix

namespace qwk::platform {

using namespace posix;

OpenResult open(Host&, ByteView name, HostAccess access, ByteView directory) {
    if (!directory.empty()) return openBelow(name, access, directory);
    const Location location = resolve(runState(), name);
    if (location.error != 0) return failure(location.error);
    if (location.wildcard) return failure(dosError::fileNotFound);
    const bool writing = access == HostAccess::readWrite;

    // Refuse what is not a regular file before opening it: opening a FIFO could block and
    // opening a device could act on it.
    struct stat info {};
    if (sys().fstatat(location.at(), location.name(), &info, writing ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        return failure(errno == ENOENT ? missingError(location) : errorFromErrno(errno));
    }
    if (!S_ISREG(info.st_mode)) return failure(dosError::accessDenied);

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (writing ? (O_RDWR | O_NOFOLLOW) : O_RDONLY);
    int fd = sys().openat(location.at(), location.name(), flags, 0);
    if (fd < 0) {
        if (errno == ENOENT) return failure(missingError(location));
        return failure(errno == ELOOP ? dosError::accessDenied : errorFromErrno(errno));
    }
    // The name may have changed between the look and the open: check what was opened.
    if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writing && (info.st_mode & S_IWUSR) == 0)) {
        sys().close(fd);
        return failure(dosError::accessDenied);
    }
    return OpenResult{fd, dosError::none};
}

OpenResult create(Host&, ByteView name) {
    const Location location = resolve(runState(), name);
    if (location.error != 0) return failure(location.error);
    if (location.wildcard) return failure(dosError::pathNotFound);

    struct stat info {};
    if (sys().fstatat(location.at(), location.name(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return failure(dosError::fileExists);
    }
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = sys().openat(location.at(), location.name(), flags, 0666);
    if (fd < 0) {
        if (errno == ENOENT) return failure(dosError::pathNotFound);
        if (errno == ELOOP) return failure(dosError::fileExists);
        return failure(errorFromErrno(errno));
    }
    // A file made just now is the run's own, even when the umask leaves it read-only: only
    // what it is is checked, never its write bit. A file that fails the check was made by this
    // call, so its name goes with it: a refused create leaves no empty file behind.
    if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        sys().unlinkat(location.at(), location.name(), 0);
        sys().close(fd);
        return failure(dosError::accessDenied);
    }
    return OpenResult{fd, dosError::none};
}

IoResult read(Host&, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    return transfer(offset, count, [&](size_t from, size_t left, off_t at) {
        return sys().pread(handle, bytes + from, left, at);
    });
}

// A write that moves nothing has no room left.
IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    IoResult result = transfer(offset, count, [&](size_t from, size_t left, off_t at) {
        return sys().pwrite(handle, bytes + from, left, at);
    });
    if (result.error == 0 && static_cast<size_t>(result.count) < count) result.error = dosError::diskFull;
    return result;
}

#if QWK_POSIX_HAS_COPY_FILE_RANGE
IoResult copyRange(Host&, HostHandle source, HostHandle target, FileOffset offset, size_t count) {
    const ssize_t copied = retryInterrupted([&] {
        off_t from = static_cast<off_t>(offset);
        off_t to = static_cast<off_t>(offset);
        return sys().copy_file_range(static_cast<int>(source), &from, static_cast<int>(target), &to, count, 0);
    });
    if (copied >= 0) return IoResult{copied, dosError::none};
    if (copyRefused(errno)) return IoResult{0, dosError::none};
    return IoResult{0, errorFromErrno(errno)};
}
#else
// No copy inside the kernel in this build: nothing is copied here, and the caller copies
// through its buffer, with reads and writes.
IoResult copyRange(Host&, HostHandle, HostHandle, FileOffset, size_t) { return IoResult{0, dosError::none}; }
#endif

LengthResult length(Host&, HostHandle handle) {
    struct stat info {};
    if (sys().fstat(handle, &info) != 0) return LengthResult{0, errorFromErrno(errno)};
    return LengthResult{static_cast<FileOffset>(info.st_size), dosError::none};
}

bool findFirst(Host&, ByteView pattern) {
    RunState& run = runState();
    const Location location = resolve(run, pattern);
    if (location.error != 0) return false;
    if (!location.wildcard) {
        return location.presence != Presence::absent && isRegularFileAt(location.at(), location.name());
    }

    // The names in the directory's index, in the order the directory gave them.
    if (location.directory == nullptr) return false;
    RunDirectory& directory = *location.directory;
    if (!indexCurrent(directory) && !readIndex(run, directory)) return false;
    const NameIndex& index = directory.index;
    for (size_t offset = 0; offset < index.names.size();) {
        const ByteView name = nameAt(index, offset);
        if (wildcardMatch(location.leaf, name) && isRegularFileAt(directory.fd, name.data())) return true;
        offset += name.size() + 1;
    }
    return false;
}

uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    struct stat info {};
    if (sys().fstat(handle, &info) != 0) return errorFromErrno(errno);
    time.seconds = modifiedTime(info).tv_sec;
    time.nanoseconds = modifiedTime(info).tv_nsec;
    return dosError::none;
}

uint16_t setFileTime(Host&, HostHandle handle, FileTime time) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
    return sys().futimens(handle, times) == 0 ? dosError::none : errorFromErrno(errno);
}

// A lock of the whole file (flock) on a descriptor of its own: it belongs to that open file,
// not to the process, so closing another descriptor of the file never drops it.
OpenResult lock(Host& host, ByteView name, HostLock kind, bool wait) {
    const bool exclusive = kind == HostLock::exclusive;
    // Where the file system carries flock by byte-range locks (NFS), an exclusive one needs
    // a descriptor that may write, so one is taken where the run may write the file. Nothing
    // is read or written through it.
    OpenResult held = exclusive ? open(host, name, HostAccess::readWrite, {}) : failure(dosError::accessDenied);
    if (held.error == dosError::accessDenied || held.error == dosError::writeProtected) {
        held = open(host, name, HostAccess::read, {});
    }
    if (held.error != dosError::none) return held;
    const int fd = static_cast<int>(held.handle);
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    if (retryInterrupted([&] { return sys().flock(fd, operation); }) == 0) return held;
    // Taken by another run, or refused: a file system without locks (ENOLCK, EOPNOTSUPP,
    // EINVAL), or one that takes an exclusive lock only through a descriptor that may write.
    const uint16_t error = errno == EWOULDBLOCK ? dosError::lockViolation : dosError::invalidFunction;
    sys().close(fd);
    return failure(error);
}

void consoleWrite(Host&, ConsoleStream stream, const char* data, size_t count) {
    writeAll(stream == ConsoleStream::output ? STDOUT_FILENO : STDERR_FILENO, data, count);
}

// The bell goes to the terminal, never into standard output, which may be a file.
void bell(Host&) {
    int fd = sys().openat(AT_FDCWD, "/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return;
    writeAll(fd, "\a", 1);
    sys().close(fd);
}

bool nameTaken(Host&, ByteView name) {
    const Location location = resolve(runState(), name);
    if (location.error != 0 || location.wildcard) return false;
    if (location.presence != Presence::unknown) return location.presence == Presence::present;
    struct stat info {};
    return sys().fstatat(location.at(), location.name(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// "/?" is a command tail like any other here, a name.
const bool takesSlashSwitch = false;

void prepareProcess() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    for (int console = 0; console <= 2; ++console) {
        if (::fcntl(console, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", console == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != console) {
            ::dup2(null, console);
            sys().close(null);
        }
    }
}

Bytes rawTail(int argc, char** argv) { return joinArguments(argc, argv); }

// A program here has memory to spare in its own heap: the host keeps none beside it.
LengthResult spareMemory(Host&, uint32_t) { return LengthResult{}; }
uint16_t spareWrite(Host&, uint32_t, const void*, size_t) { return dosError::invalidFunction; }
uint16_t spareRead(Host&, uint32_t, void*, size_t) { return dosError::invalidFunction; }

}  // namespace qwk::platform

namespace qwk {

PosixCalls realPosixCalls() {
    PosixCalls calls;
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) calls.name = posix::real::name;
#include "posix_calls.h"
    return calls;
}

PosixCalls& posixCalls() {
    static PosixCalls calls = realPosixCalls();
    return calls;
}

}  // namespace qwk
