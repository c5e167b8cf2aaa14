// The host layer's POSIX calls: the only file that includes the POSIX system headers.
//
// Names: a drive letter maps to the directory in QWK_DRIVE_X; components match directory
// entries ignoring ASCII case only. A file whose owner write bit is clear is read-only, even
// for root. Nothing is written or created through a symbolic link. Every system call goes
// through the table posixCalls(), so tests can fail or end a run at any one of them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "dos_names.h"
#include "host_platform.h"
#include "host_posix.h"

namespace qwk {
namespace {

int openPath(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int renamePath(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    return ::renameat2(fromDirectory, from, toDirectory, to, flags);
}

ssize_t copyFileRange(int source, off_t* sourceOffset, int target, off_t* targetOffset, size_t count, unsigned flags) {
    return ::copy_file_range(source, sourceOffset, target, targetOffset, count, flags);
}

PosixCalls& sys() { return posixCalls(); }

// A file made under a temporary name because its file system cannot make one with no name:
// the name goes when the file is published or closed unpublished.
struct TemporaryFile {
    int fd = -1;
    Bytes path;
};

std::vector<TemporaryFile>& temporaryFiles() {
    static std::vector<TemporaryFile> files;
    return files;
}

TemporaryFile* temporaryFileOf(int fd) {
    for (TemporaryFile& file : temporaryFiles()) {
        if (file.fd == fd) return &file;
    }
    return nullptr;
}

void forgetTemporaryFile(int fd) {
    std::vector<TemporaryFile>& files = temporaryFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].fd == fd) {
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

Bytes joinPath(const Bytes& directory, ByteView component) {
    Bytes path = directory;
    if (path.empty()) return Bytes(component);
    if (path.back() != '/') path += '/';
    path += component;
    return path;
}

// The entry of the directory that a component names: an exact match, else the byte-wise
// smallest match ignoring case, else the component as written.
Bytes matchComponent(const Bytes& directory, ByteView component) {
    if (component == "." || component == "..") return Bytes(component);
    DIR* dir = sys().opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return Bytes(component);
    Bytes best;
    bool found = false;
    while (const dirent* entry = sys().readdir(dir)) {
        ByteView entryName(entry->d_name);
        if (entryName == component) {
            best = Bytes(entryName);
            found = true;
            break;
        }
        if (equalIgnoringCase(entryName, component) && (!found || entryName < ByteView(best))) {
            best = Bytes(entryName);
            found = true;
        }
    }
    sys().closedir(dir);
    return found ? best : Bytes(component);
}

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
        case ENOMEDIUM: return dosError::driveNotReady;
        case EIO: return dosError::generalFailure;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return dosError::diskFull;
        case EEXIST: return dosError::fileExists;
        case EINVAL: return dosError::invalidFunction;
        default: return dosError::accessDenied;
    }
}

Bytes parentOf(const Bytes& path) {
    size_t slash = path.rfind('/');
    if (slash == Bytes::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A missing file is "file not found" when its directory exists, "path not found" otherwise.
uint16_t missingError(const Bytes& path) {
    struct stat info {};
    Bytes parent = parentOf(path);
    if (sys().stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dosError::fileNotFound;
    return dosError::pathNotFound;
}

OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

}  // namespace

namespace platform {

OpenResult open(Host&, ByteView name, HostAccess access) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::fileNotFound);
    const bool writing = access == HostAccess::readWrite;

    // Refuse what is not a regular file before opening it: opening a FIFO could block and
    // opening a device could act on it.
    struct stat info {};
    int statResult = writing ? sys().lstat(resolved.path.c_str(), &info) : sys().stat(resolved.path.c_str(), &info);
    if (statResult != 0) {
        return failure(errno == ENOENT ? missingError(resolved.path) : errorFromErrno(errno));
    }
    if (!S_ISREG(info.st_mode)) return failure(dosError::accessDenied);

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (writing ? (O_RDWR | O_NOFOLLOW) : O_RDONLY);
    int fd = sys().open(resolved.path.c_str(), flags, 0);
    if (fd < 0) {
        if (errno == ENOENT) return failure(missingError(resolved.path));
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
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::pathNotFound);

    struct stat info {};
    if (sys().lstat(resolved.path.c_str(), &info) == 0) return failure(dosError::fileExists);
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = sys().open(resolved.path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == ENOENT) return failure(dosError::pathNotFound);
        if (errno == ELOOP) return failure(dosError::fileExists);
        return failure(errorFromErrno(errno));
    }
    // A file made just now is the run's own, even when the umask leaves it read-only: only
    // what it is is checked, never its write bit.
    if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        sys().close(fd);
        return failure(dosError::accessDenied);
    }
    return OpenResult{fd, dosError::none};
}

uint16_t close(Host&, HostHandle handle) {
    const int fd = static_cast<int>(handle);
    // An unpublished file under a temporary name loses the name first, so that a run ended
    // between the two steps leaves no more than a run ended before the close.
    if (const TemporaryFile* temporary = temporaryFileOf(fd)) {
        if (!temporary->path.empty()) sys().unlink(temporary->path.c_str());
        forgetTemporaryFile(fd);
    }
    return sys().close(fd) == 0 ? dosError::none : errorFromErrno(errno);
}

namespace {

// One transfer at an offset: each call moves what it can and is made again after a signal; a
// call that moves nothing ends the transfer.
template <typename Transfer>
IoResult transfer(FileOffset offset, size_t count, Transfer step) {
    IoResult result;
    while (static_cast<size_t>(result.count) < count) {
        const size_t from = static_cast<size_t>(result.count);
        const ssize_t moved = step(from, count - from, static_cast<off_t>(offset + result.count));
        if (moved < 0) {
            if (errno == EINTR) continue;
            result.error = errorFromErrno(errno);
            break;
        }
        if (moved == 0) break;
        result.count += moved;
    }
    return result;
}

}  // namespace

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

namespace {

// The refusals of a copy the kernel does not make between these files: across file systems
// (EXDEV), on one that has no such copy (EOPNOTSUPP, EINVAL), on a kernel without the call
// (ENOSYS). The caller copies through read and write instead.
bool copyRefused(int error) { return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

}  // namespace

IoResult copyRange(Host&, HostHandle source, HostHandle target, FileOffset offset, size_t count) {
    for (;;) {
        off_t from = static_cast<off_t>(offset);
        off_t to = static_cast<off_t>(offset);
        const ssize_t copied = sys().copy_file_range(static_cast<int>(source), &from, static_cast<int>(target), &to, count, 0);
        if (copied >= 0) return IoResult{copied, dosError::none};
        if (errno == EINTR) continue;
        if (copyRefused(errno)) return IoResult{0, dosError::none};
        return IoResult{0, errorFromErrno(errno)};
    }
}

LengthResult length(Host&, HostHandle handle) {
    struct stat info {};
    if (sys().fstat(handle, &info) != 0) return LengthResult{0, errorFromErrno(errno)};
    return LengthResult{static_cast<FileOffset>(info.st_size), dosError::none};
}

namespace {

bool isRegularFile(const Bytes& path) {
    struct stat info {};
    return sys().stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool findFirst(Host&, ByteView pattern) {
    HostName resolved = resolveHostName(pattern);
    if (resolved.error != 0 || resolved.path.empty()) return false;
    if (!resolved.wildcard) return isRegularFile(resolved.path);

    size_t slash = resolved.path.rfind('/');
    Bytes directory = slash == Bytes::npos ? Bytes() : resolved.path.substr(0, slash == 0 ? 1 : slash);
    ByteView lastComponent = ByteView(resolved.path).substr(slash == Bytes::npos ? 0 : slash + 1);
    DIR* dir = sys().opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = sys().readdir(dir)) {
        if (wildcardMatch(lastComponent, entry->d_name) && isRegularFile(joinPath(directory, entry->d_name))) {
            found = true;
            break;
        }
    }
    sys().closedir(dir);
    return found;
}

namespace {

// How far a path could be followed.
enum class Placed : uint8_t {
    resolved,     // every link that exists followed; what does not exist yet taken as written
    unreachable,  // no file can be made there (a step up from a missing place, a search refused)
    failed,       // the system could not answer
};

struct CanonicalPath {
    Bytes path;
    Placed placed = Placed::failed;
};

// The host path with every symbolic link followed. The trailing components that do not
// exist, or cannot (below a file), are appended as written, less any "." among them.
CanonicalPath canonicalPath(const Bytes& path) {
    Bytes existing = path;
    Bytes missing;  // the components after `existing`, each with its leading '/'
    for (;;) {
        if (char* real = sys().realpath(existing.c_str(), nullptr)) {
            Bytes canonical(real);
            std::free(real);
            if (canonical == "/" && !missing.empty()) canonical.clear();
            return CanonicalPath{canonical + missing, Placed::resolved};
        }
        const int error = errno;
        if (error == EACCES || error == ELOOP || error == ENAMETOOLONG) return CanonicalPath{{}, Placed::unreachable};
        if ((error != ENOENT && error != ENOTDIR) || existing == "." || existing == "/") return CanonicalPath{};
        const size_t slash = existing.rfind('/');
        const Bytes last = slash == Bytes::npos ? existing : existing.substr(slash + 1);
        // A step up from a place that does not exist leads nowhere: the kernel refuses it.
        if (last == "..") return CanonicalPath{{}, Placed::unreachable};
        if (!last.empty() && last != ".") missing.insert(0, "/" + last);
        existing = slash == Bytes::npos ? Bytes(".") : slash == 0 ? Bytes("/") : existing.substr(0, slash);
    }
}

}  // namespace

// Only a name that a link which exists takes elsewhere is outside. A name that cannot be
// resolved, or leads through a missing directory or a file, names no place at all: nothing
// can be made there, and the create says why.
bool isInside(Host&, ByteView name, ByteView directory) {
    HostName place = resolveHostName(name);
    HostName root = resolveHostName(directory.empty() ? ByteView(".") : directory);
    if (place.error != 0 || place.wildcard || root.error != 0 || root.wildcard) return true;
    const CanonicalPath placePath = canonicalPath(place.path);
    CanonicalPath rootPath = canonicalPath(root.path);
    if (placePath.placed == Placed::failed || rootPath.placed == Placed::failed) return false;
    if (placePath.placed == Placed::unreachable || rootPath.placed == Placed::unreachable) return true;
    if (rootPath.path.back() != '/') rootPath.path += '/';
    return placePath.path.size() > rootPath.path.size() &&
           placePath.path.compare(0, rootPath.path.size(), rootPath.path) == 0;
}

uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    struct stat info {};
    if (sys().fstat(handle, &info) != 0) return errorFromErrno(errno);
    time.seconds = info.st_mtim.tv_sec;
    time.nanoseconds = info.st_mtim.tv_nsec;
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
    OpenResult held = exclusive ? open(host, name, HostAccess::readWrite) : failure(dosError::accessDenied);
    if (held.error == dosError::accessDenied || held.error == dosError::writeProtected) {
        held = open(host, name, HostAccess::read);
    }
    if (held.error != dosError::none) return held;
    const int fd = static_cast<int>(held.handle);
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int result = 0;
    do {
        result = sys().flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return held;
    // Taken by another run, or refused: a file system without locks (ENOLCK, EOPNOTSUPP,
    // EINVAL), or one that takes an exclusive lock only through a descriptor that may write.
    const uint16_t error = errno == EWOULDBLOCK ? dosError::lockViolation : dosError::invalidFunction;
    sys().close(fd);
    return failure(error);
}

namespace {

void writeAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t put = sys().write(fd, data, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // a closed or failing console loses the output
        data += put;
        count -= static_cast<size_t>(put);
    }
}

}  // namespace

void consoleWrite(Host&, ConsoleStream stream, const char* data, size_t count) {
    writeAll(stream == ConsoleStream::output ? STDOUT_FILENO : STDERR_FILENO, data, count);
}

// The bell goes to the terminal, never into standard output, which may be a file.
void bell(Host&) {
    int fd = sys().open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return;
    writeAll(fd, "\a", 1);
    sys().close(fd);
}

namespace {

// O_TMPFILE is refused by file systems that lack it (EOPNOTSUPP), by kernels that predate it
// (EISDIR, as they see a directory opened for writing) and by some that reject the flag.
bool unnamedRefused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Where no file can be made without a name: a new file under a temporary name in the same
// directory, made exclusively, its name kept for the publish and the close.
constexpr int temporaryAttempts = 100;

// The next temporary name of this process in the directory.
Bytes nextTemporaryPath(const Bytes& directory) {
    static unsigned count = 0;
    return joinPath(directory, temporaryName(static_cast<long>(sys().getpid()), count++));
}

OpenResult createTemporary(const Bytes& directory) {
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const Bytes path = nextTemporaryPath(directory);
        const int fd = sys().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another run's, or one a killed run left
            return failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
        }
        struct stat info {};
        if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            sys().unlink(path.c_str());
            sys().close(fd);
            return failure(dosError::accessDenied);
        }
        temporaryFiles().push_back(TemporaryFile{fd, path});
        return OpenResult{fd, dosError::none};
    }
    return failure(dosError::accessDenied);
}

// Takes back a name that publish gave but whose directory did not reach the disk, so the
// file is unnamed again and can still be published. A file made with no name cannot be
// linked a second time once its first name is gone, so its name becomes a temporary one.
void takeBack(const Bytes& path, int fd, TemporaryFile* temporary, bool renamed) {
    if (temporary != nullptr && !renamed) {
        sys().unlink(path.c_str());  // the temporary name still holds the file
        return;
    }
    if (temporary == nullptr) {
        temporaryFiles().push_back(TemporaryFile{fd, {}});
        temporary = &temporaryFiles().back();
        for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
            const Bytes candidate = nextTemporaryPath(parentOf(path));
            if (sys().renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
                temporary->path = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
    } else if (sys().renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, temporary->path.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    sys().unlink(path.c_str());
    temporary->path.clear();  // no name left to give: the file can only be closed
}

uint16_t linkError(int error) { return error == ENOENT ? dosError::pathNotFound : errorFromErrno(error); }

// Flushes the directory, so that a name just given survives a power cut.
bool syncDirectory(const Bytes& path) {
    const int fd = sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool synced = sys().fsync(fd) == 0;
    const int error = errno;
    sys().close(fd);
    errno = error;
    return synced;
}

}  // namespace

OpenResult createUnnamed(Host&, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::pathNotFound);
    const Bytes directory = parentOf(resolved.path);
    const int fd = sys().open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return OpenResult{fd, dosError::none};
    if (unnamedRefused(errno)) return createTemporary(directory);
    return failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return resolved.error;
    if (resolved.wildcard) return dosError::pathNotFound;
    const int fd = static_cast<int>(handle);
    const char* path = resolved.path.c_str();
    // fsync, not fdatasync: the time set on the file must reach the disk too.
    if (sys().fsync(fd) != 0) return errorFromErrno(errno);

    // Both a link and a rename without replace refuse any entry of that name, a dangling
    // link included, so nothing is ever overwritten.
    TemporaryFile* temporary = temporaryFileOf(fd);
    bool renamed = false;
    if (temporary == nullptr) {
        const Bytes self = "/proc/self/fd/" + std::to_string(fd);
        if (sys().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) != 0) return linkError(errno);
    } else if (sys().renameat2(AT_FDCWD, temporary->path.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
        // A rename leaves no second name: a temporary name never shows a published file.
        renamed = true;
    } else {
        // Where renames cannot refuse to replace (an older kernel or file system), a link
        // can; the temporary name goes after the directory sync.
        if (errno != EINVAL && errno != ENOSYS) return linkError(errno);
        if (sys().linkat(AT_FDCWD, temporary->path.c_str(), AT_FDCWD, path, 0) != 0) return linkError(errno);
    }
    if (!syncDirectory(parentOf(resolved.path))) {
        const int error = errno;
        // A name the disk may not keep must not be pointed at: take it back.
        takeBack(resolved.path, fd, temporary, renamed);
        return errorFromErrno(error);
    }
    if (temporary != nullptr) {
        // The temporary name goes; a run ended before this leaves it beside the whole file.
        if (!renamed) sys().unlink(temporary->path.c_str());
        forgetTemporaryFile(fd);
    }
    return dosError::none;
}

bool nameTaken(Host&, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0 || resolved.wildcard) return false;
    struct stat info {};
    return sys().lstat(resolved.path.c_str(), &info) == 0;
}

}  // namespace platform

PosixCalls realPosixCalls() {
    PosixCalls calls{};
    calls.open = openPath;
    calls.close = ::close;
    calls.pread = ::pread;
    calls.pwrite = ::pwrite;
    calls.write = ::write;
    calls.copy_file_range = copyFileRange;
    calls.fstat = ::fstat;
    calls.stat = ::stat;
    calls.lstat = ::lstat;
    calls.fsync = ::fsync;
    calls.flock = ::flock;
    calls.futimens = ::futimens;
    calls.linkat = ::linkat;
    calls.renameat2 = renamePath;
    calls.unlink = ::unlink;
    calls.opendir = ::opendir;
    calls.readdir = ::readdir;
    calls.closedir = ::closedir;
    calls.realpath = ::realpath;
    calls.getpid = ::getpid;
    return calls;
}

PosixCalls& posixCalls() {
    static PosixCalls calls = realPosixCalls();
    return calls;
}

Bytes temporaryName(long processNumber, unsigned count) {
    return ".qwk-" + std::to_string(processNumber) + "-" + std::to_string(count) + ".tmp";
}

HostName resolveHostName(ByteView dosName) {
    HostName result;
    const DosName split = splitDosName(dosName);
    if (split.error != 0) {
        result.error = split.error;
        return result;
    }
    if (split.drive != 0) {
        const char variable[] = {'Q', 'W', 'K', '_', 'D', 'R', 'I', 'V', 'E', '_', split.drive, '\0'};
        const char* mapped = std::getenv(variable);
        if (mapped == nullptr || *mapped == '\0') {
            result.error = dosError::pathNotFound;  // an unmapped drive names nothing
            return result;
        }
        result.path = mapped;
    } else if (split.rooted) {
        result.path.assign(1, '/');
    }
    for (size_t i = 0; i < split.components.size(); ++i) {
        const ByteView component = split.components[i];
        const bool matchesAsWritten = split.wildcard && i + 1 == split.components.size();
        result.path = joinPath(result.path, matchesAsWritten ? Bytes(component) : matchComponent(result.path, component));
    }
    result.wildcard = split.wildcard;
    if (result.path.empty()) result.path.assign(1, '.');
    return result;
}

namespace platform {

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

Bytes commandTail(int argc, char** argv) { return joinArguments(argc, argv); }

}  // namespace platform

}  // namespace qwk
