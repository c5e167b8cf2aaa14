// The host layer's POSIX calls: the only file that includes the POSIX system headers.
//
// Names: a drive letter maps to the directory in QWK_DRIVE_X; components match directory
// entries ignoring ASCII case only. A file whose owner write bit is clear is read-only, even
// for root. Nothing is written or created through a symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "host_names.h"
#include "host_platform.h"
#include "host_posix.h"

namespace qwk {
namespace {

// An empty directory stands for the working directory, so the component alone comes back, without
// a leading slash that would move it to the root. The root's own slash is not doubled: "/" and "A"
// give "/A".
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
    // These two steps are kept as written, with no need to read the directory.
    if (component == "." || component == "..") return Bytes(component);
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    // A directory that cannot be read leaves the component as written, so the caller's own system
    // call on the path reports the error.
    if (dir == nullptr) return Bytes(component);
    Bytes best;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        ByteView entryName(entry->d_name);
        if (entryName == component) {
            best = Bytes(entryName);
            found = true;
            break;
        }
        // readdir gives entries in no fixed order, so the byte-wise smallest is kept to make the
        // choice repeatable. For "readme" beside "Readme" and "README" the result is "README", as
        // 'E' sorts before 'e'. The search goes on, since an exact match may still come.
        if (equalIgnoringCase(entryName, component) && (!found || entryName < ByteView(best))) {
            best = Bytes(entryName);
            found = true;
        }
    }
    ::closedir(dir);
    return found ? best : Bytes(component);
}

// EROFS, the missing-device errors and EIO land in the range isCriticalKind tests, 19 to 31.
// ENOENT becomes fileNotFound without a look at the directory, so callers that must tell a missing
// directory apart test for ENOENT before calling this.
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
        // Permission errors end here, as does any errno without a case above.
        default: return dosError::accessDenied;
    }
}

// Works on the text alone: "a" gives ".", "/a" gives "/", "/a/b" gives "/a". The result is never
// empty, so it can go straight to a system call.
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
    // stat follows links, so a parent reached through a symbolic link to a directory counts as
    // existing.
    if (::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dosError::fileNotFound;
    return dosError::pathNotFound;
}

OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

}  // namespace

namespace platform {

OpenResult open(Host&, ByteView name, HostAccess access) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return failure(resolved.error);
    // A pattern is not the name of one file; findFirst is the call that expands it.
    if (resolved.wildcard) return failure(dosError::fileNotFound);
    const bool writing = access == HostAccess::readWrite;

    // Refuse what is not a regular file before opening it: opening a FIFO could block and
    // opening a device could act on it.
    struct stat info {};
    // For writing, lstat shows a link as a link, which the regular-file test below then refuses.
    // For reading, stat looks through the link to its target.
    int statResult = writing ? ::lstat(resolved.path.c_str(), &info) : ::stat(resolved.path.c_str(), &info);
    if (statResult != 0) {
        return failure(errno == ENOENT ? missingError(resolved.path) : errorFromErrno(errno));
    }
    if (!S_ISREG(info.st_mode)) return failure(dosError::accessDenied);

    // The flags repeat the checks above for a name that changes in between: O_NONBLOCK keeps a
    // FIFO from blocking the open, and O_NOFOLLOW makes a link in the last component fail with
    // ELOOP.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (writing ? (O_RDWR | O_NOFOLLOW) : O_RDONLY);
    int fd = ::open(resolved.path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT) return failure(missingError(resolved.path));
        return failure(errno == ELOOP ? dosError::accessDenied : errorFromErrno(errno));
    }
    // The name may have changed between the look and the open: check what was opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writing && (info.st_mode & S_IWUSR) == 0)) {
        ::close(fd);
        // The owner write bit is tested on the mode itself because the kernel lets root open a
        // file for writing whatever its mode says.
        return failure(dosError::accessDenied);
    }
    return OpenResult{fd, dosError::none};
}

OpenResult create(Host&, ByteView name, HostCreate kind) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::pathNotFound);
    const bool exclusive = kind == HostCreate::exclusive;

    struct stat info {};
    // Any lstat failure counts as "not there"; if something else is wrong, the open below meets it
    // and reports it.
    const bool existed = ::lstat(resolved.path.c_str(), &info) == 0;
    if (existed) {
        if (exclusive) return failure(dosError::fileExists);
        // lstat does not follow links, so a link fails the regular-file test here, as a directory
        // or device does.
        if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) return failure(dosError::accessDenied);
    }
    // O_EXCL makes the test and the creation one act: a name taken since the lstat fails with
    // EEXIST, which becomes fileExists.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_RDWR | O_CREAT | O_NOFOLLOW | (exclusive ? O_EXCL : 0);
    int fd = ::open(resolved.path.c_str(), flags, 0666);
    if (fd < 0) {
        // With O_CREAT a missing file is no error, so ENOENT points to a missing directory on the
        // way.
        if (errno == ENOENT) return failure(dosError::pathNotFound);
        if (errno == ELOOP) return failure(exclusive ? dosError::fileExists : dosError::accessDenied);
        return failure(errorFromErrno(errno));
    }
    // A file made just now is the run's own, even when the umask leaves it read-only: refusing
    // it would leave it behind, empty.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (existed && (info.st_mode & S_IWUSR) == 0)) {
        ::close(fd);
        return failure(dosError::accessDenied);
    }
    // Emptying waits until the opened file has passed the checks. O_TRUNC in the open would
    // already have destroyed the contents of a file that is then refused.
    if (!exclusive && ::ftruncate(fd, 0) != 0) {
        // errno is saved first, because close may overwrite it.
        uint16_t error = errorFromErrno(errno);
        ::close(fd);
        return failure(error);
    }
    return OpenResult{fd, dosError::none};
}

// A file from createUnnamed that was never linked has no name to remove: the kernel frees it with
// its last descriptor.
uint16_t close(Host&, HostHandle handle) {
    return ::close(handle) == 0 ? dosError::none : errorFromErrno(errno);
}

// Repeats pread until the count is met, the file ends or an error comes. Reading 100 bytes at
// offset 950 of a 1000-byte file gets 50, then 0, and returns count 50 with no error. After an
// error, count still tells how many bytes arrived before it.
IoResult read(Host&, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    IoResult result;
    auto* bytes = static_cast<char*>(buffer);
    while (static_cast<size_t>(result.count) < count) {
        ssize_t got = ::pread(handle, bytes + result.count, count - static_cast<size_t>(result.count),
                              static_cast<off_t>(offset + result.count));
        if (got < 0) {
            // A signal interrupted the call before it moved anything, so the same range is tried
            // again.
            if (errno == EINTR) continue;
            result.error = errorFromErrno(errno);
            break;
        }
        if (got == 0) break;
        result.count += got;
    }
    return result;
}

// A short pwrite is continued from where it stopped, so a count below the one asked for comes with
// an error. The bytes counted are already in the file even then.
IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    IoResult result;
    const auto* bytes = static_cast<const char*>(data);
    while (static_cast<size_t>(result.count) < count) {
        ssize_t put = ::pwrite(handle, bytes + result.count, count - static_cast<size_t>(result.count),
                               static_cast<off_t>(offset + result.count));
        if (put < 0) {
            if (errno == EINTR) continue;
            result.error = errorFromErrno(errno);
            break;
        }
        // No progress and no errno: going on could loop forever, so it is reported as a full disk.
        if (put == 0) {
            result.error = dosError::diskFull;
            break;
        }
        result.count += put;
    }
    return result;
}

LengthResult length(Host&, HostHandle handle) {
    struct stat info {};
    if (::fstat(handle, &info) != 0) return LengthResult{0, errorFromErrno(errno)};
    return LengthResult{static_cast<FileOffset>(info.st_size), dosError::none};
}

namespace {

bool isRegularFile(const Bytes& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool findFirst(Host&, ByteView pattern) {
    HostName resolved = resolveHostName(pattern);
    // A bool has no room for an error, so a name that cannot be resolved answers like one that
    // matches nothing.
    if (resolved.error != 0 || resolved.path.empty()) return false;
    // Without a wildcard, resolveHostName has already matched the case of the last component, so
    // one look at the path is enough.
    if (!resolved.wildcard) return isRegularFile(resolved.path);

    size_t slash = resolved.path.rfind('/');
    Bytes directory = slash == Bytes::npos ? Bytes() : resolved.path.substr(0, slash == 0 ? 1 : slash);
    ByteView lastComponent = ByteView(resolved.path).substr(slash == Bytes::npos ? 0 : slash + 1);
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        // The pattern is tested first, which spares a stat for names that do not match. A matching
        // directory or dangling link is passed over and the search goes on.
        if (wildcardMatch(lastComponent, entry->d_name) && isRegularFile(joinPath(directory, entry->d_name))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

namespace {

// The host path with every symbolic link followed. The trailing components that do not
// exist yet are appended as written; empty when not even the start of the path resolves.
Bytes canonicalPath(const Bytes& path) {
    // Peels components off the right until realpath succeeds, then puts them back. With only "/a"
    // existing, "/a/new/x" moves "/x" and then "/new" into `missing`, resolves "/a" and returns
    // "/a/new/x".
    Bytes existing = path;
    Bytes missing;  // the components after `existing`, each with its leading '/'
    for (;;) {
        if (char* real = ::realpath(existing.c_str(), nullptr)) {
            Bytes canonical(real);
            std::free(real);
            // Each missing component brings its own slash, so a root result is cleared to avoid
            // "//x".
            if (canonical == "/" && !missing.empty()) canonical.clear();
            return canonical + missing;
        }
        // Only absence is worked around; a link loop or a denied directory leaves the place
        // unknown.
        if (errno != ENOENT) return Bytes();
        const size_t slash = existing.rfind('/');
        const Bytes last = slash == Bytes::npos ? existing : existing.substr(slash + 1);
        // A step up from a place that does not exist cannot be placed.
        if (last.empty() || last == "." || last == "..") return Bytes();
        // Components come off from last to first, so each goes in front of those already taken.
        missing.insert(0, "/" + last);
        // The path shrinks to "." or "/" at the least. Should even that fail, the test above
        // returns on the next pass, so the loop ends.
        existing = slash == Bytes::npos ? Bytes(".") : slash == 0 ? Bytes("/") : existing.substr(0, slash);
    }
}

}  // namespace

// Compares both paths after their links are followed, so a link on the way cannot make an outer
// place look like an inner one. Whatever cannot be resolved counts as not inside.
bool isInside(Host&, ByteView name, ByteView directory) {
    HostName place = resolveHostName(name);
    HostName root = resolveHostName(directory.empty() ? ByteView(".") : directory);
    if (place.error != 0 || place.wildcard || root.error != 0 || root.wildcard) return false;
    const Bytes placePath = canonicalPath(place.path);
    Bytes rootPath = canonicalPath(root.path);
    if (placePath.empty() || rootPath.empty()) return false;
    // The closing slash makes the prefix end at a component: without it, "/data" would also accept
    // "/database/x".
    if (rootPath.back() != '/') rootPath += '/';
    // The place must be longer than the root, so the directory is not inside itself.
    return placePath.size() > rootPath.size() && placePath.compare(0, rootPath.size(), rootPath) == 0;
}

uint16_t remove(Host&, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return resolved.error;
    if (resolved.wildcard) return dosError::fileNotFound;
    // unlink takes away the name itself, so a symbolic link goes and its target stays.
    return ::unlink(resolved.path.c_str()) == 0 ? dosError::none : errorFromErrno(errno);
}

uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    struct stat info {};
    // On failure `time` keeps what the caller had in it.
    if (::fstat(handle, &info) != 0) return errorFromErrno(errno);
    time.seconds = info.st_mtim.tv_sec;
    time.nanoseconds = info.st_mtim.tv_nsec;
    return dosError::none;
}

uint16_t setFileTime(Host&, HostHandle handle, FileTime time) {
    struct timespec times[2] = {};
    // The first element is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time that getFileTime reads.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.seconds);
    times[1].tv_nsec = static_cast<long>(time.nanoseconds);
    return ::futimens(handle, times) == 0 ? dosError::none : errorFromErrno(errno);
}

namespace {

// Goes on after partial writes until all is out or the stream fails.
void writeAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, count);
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
    // A process without a controlling terminal cannot open this, and then no bell sounds.
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    writeAll(fd, "\a", 1);
    ::close(fd);
}

OpenResult createUnnamed(Host&, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::pathNotFound);
    const Bytes directory = parentOf(resolved.path);
    // O_TMPFILE takes the directory, not a file name, and makes a file that no entry names. O_EXCL
    // is left out because it would forbid the later linkat in publish.
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
    return OpenResult{fd, dosError::none};
}

// The order carries the promise: the file's contents reach the disk first, then the name is
// linked, then the directory that holds the name is flushed.
uint16_t publish(Host&, HostHandle handle, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0) return resolved.error;
    if (resolved.wildcard) return dosError::pathNotFound;
    // fsync, not fdatasync: the time set on the file must reach the disk too.
    if (::fsync(static_cast<int>(handle)) != 0) return errorFromErrno(errno);
    // An open file without a name is reached through its entry in /proc. AT_SYMLINK_FOLLOW makes
    // linkat link the file behind that entry instead of the entry itself. linkat does not replace
    // an existing name; EEXIST becomes fileExists.
    const Bytes self = "/proc/self/fd/" + std::to_string(handle);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, resolved.path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno);
    }
    const int directory = ::open(parentOf(resolved.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = directory >= 0 && ::fsync(directory) == 0;
    // Saved before close and unlink can change errno; it is read only when the flush failed.
    const int syncError = errno;
    if (directory >= 0) ::close(directory);
    if (!synced) {
        // A name the disk may not keep must not be pointed at: take it back.
        ::unlink(resolved.path.c_str());
        return errorFromErrno(syncError);
    }
    return dosError::none;
}

bool nameTaken(Host&, ByteView name) {
    HostName resolved = resolveHostName(name);
    if (resolved.error != 0 || resolved.wildcard) return false;
    struct stat info {};
    // lstat looks at the entry itself, so a dangling link counts as taken.
    return ::lstat(resolved.path.c_str(), &info) == 0;
}

}  // namespace platform

// Builds the path from left to right, matching each component in the directory resolved so far. If
// the root holds "Mail" and nothing in it matches "inbox", `\mail\inbox` grows from "/" to "/Mail"
// to "/Mail/inbox".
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
        // A variable set to nothing counts as unmapped; an empty path would otherwise mean the
        // working directory.
        if (mapped == nullptr || *mapped == '\0') {
            result.error = dosError::pathNotFound;  // an unmapped drive names nothing
            return result;
        }
        result.path = mapped;
    } else if (split.rooted) {
        result.path = "/";
    }
    for (size_t i = 0; i < split.components.size(); ++i) {
        const ByteView component = split.components[i];
        // A last component with wildcards stays a pattern for findFirst to match; looking it up as
        // a name could replace it with an entry.
        const bool matchesAsWritten = split.wildcard && i + 1 == split.components.size();
        result.path = joinPath(result.path, matchesAsWritten ? Bytes(component) : matchComponent(result.path, component));
    }
    result.wildcard = split.wildcard;
    // With no drive, root or components, the name stands for the working directory.
    if (result.path.empty()) result.path.assign(1, '.');
    return result;
}

namespace platform {

// Must run before the run opens a file. With the two signals ignored, a write to a closed pipe or
// past the file size limit returns an error instead of ending the process; the size limit's EFBIG
// becomes diskFull.
void prepareProcess() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    // open hands out the lowest free descriptor, so with standard output closed, the next file
    // opened could become descriptor 1 and collect console text. Filling the gaps with /dev/null
    // prevents that.
    for (int console = 0; console <= 2; ++console) {
        if (::fcntl(console, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", console == 0 ? O_RDONLY : O_WRONLY);
        // When open already returned the wanted number, it must stay open; duplicating and closing
        // it would free the slot again.
        if (null >= 0 && null != console) {
            ::dup2(null, console);
            ::close(null);
        }
    }
}

Bytes commandTail(int argc, char** argv) { return joinArguments(argc, argv); }

}  // namespace platform

}  // namespace qwk
