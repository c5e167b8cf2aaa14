// The POSIX host's publishing: a new file made with no name, or under a temporary name where
// its file system or this build cannot make one without, and named once it is whole;
// docs/hosts.md says how.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "posix_bounded.h"
#include "host_platform.h"
#include "posix_names.h"

namespace qwk::posix {
namespace {

// A file made under a temporary name because its file system cannot make one with no name:
// the name goes when the file is published or closed unpublished. The file holds its own
// descriptor of the name's directory for as long as it has the name.
struct UnpublishedFile {
    int fd = -1;
    int directory = -1;
    Bytes name;  // empty when no name is left to give
};

std::vector<UnpublishedFile>& unpublishedFiles() {
    static std::vector<UnpublishedFile> files;
    return files;
}

UnpublishedFile* unpublishedFileOf(int fd) {
    for (UnpublishedFile& file : unpublishedFiles()) {
        if (file.fd == fd) return &file;
    }
    return nullptr;
}

void forgetUnpublishedFile(int fd) {
    std::vector<UnpublishedFile>& files = unpublishedFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].fd == fd) {
            if (files[i].directory >= 0) sys().close(files[i].directory);
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// A file made with no name below a directory, and the directory the walk approved for it,
// held until the file is closed, so the publish names it there.
struct MadeBelow {
    int fd = -1;
    int directory = -1;
};

std::vector<MadeBelow>& madeBelow() {
    static std::vector<MadeBelow> files;
    return files;
}

const MadeBelow* madeBelowOf(int fd) {
    for (const MadeBelow& file : madeBelow()) {
        if (file.fd == fd) return &file;
    }
    return nullptr;
}

void forgetMadeBelow(int fd) {
    std::vector<MadeBelow>& files = madeBelow();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].fd == fd) {
            sys().close(files[i].directory);
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

#if QWK_POSIX_HAS_O_TMPFILE
// O_TMPFILE is refused by file systems that lack it (EOPNOTSUPP), by kernels that predate it
// (EISDIR, as they see a directory opened for writing) and by some that reject the flag.
bool unnamedRefused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }
#endif

// Where no file can be made without a name: a new file under a temporary name in the same
// directory, made exclusively, its name kept for the publish and the close.
constexpr int temporaryAttempts = 100;

// The next temporary name of this process.
Bytes nextTemporaryName() {
    static unsigned count = 0;
    return temporaryName(static_cast<long>(sys().getpid()), count++);
}

// The directory is the file's own from here on: kept with it, or closed.
OpenResult createTemporary(int directory) {
    if (directory < 0) return failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const Bytes name = nextTemporaryName();
        const int fd =
            sys().openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another run's, or one a killed run left
            const uint16_t error = errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno);
            sys().close(directory);
            return failure(error);
        }
        struct stat info {};
        if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            sys().unlinkat(directory, name.c_str(), 0);
            sys().close(fd);
            sys().close(directory);
            return failure(dosError::accessDenied);
        }
        unpublishedFiles().push_back(UnpublishedFile{fd, directory, name});
        return OpenResult{fd, dosError::none};
    }
    sys().close(directory);
    return failure(dosError::accessDenied);
}

// Takes back a name that publish gave but whose directory did not reach the disk, so the
// file is unnamed again and can still be published. A file made with no name cannot be
// linked a second time once its first name is gone, so its name becomes a temporary one.
// Without renameat2 every new file has a temporary name and is named by a link, so taking
// the name back is removing it.
void takeBack(const Location& location, [[maybe_unused]] int fd, UnpublishedFile* temporary, bool renamed) {
    if (temporary != nullptr && !renamed) {
        sys().unlinkat(location.at(), location.name(), 0);  // the temporary name still holds the file
        return;
    }
#if QWK_POSIX_HAS_RENAMEAT2
    if (temporary == nullptr) {
        unpublishedFiles().push_back(UnpublishedFile{fd, openDirectoryOf(location, heldDirectoryAccess), {}});
        temporary = &unpublishedFiles().back();
        for (int attempt = 0; temporary->directory >= 0 && attempt < temporaryAttempts; ++attempt) {
            const Bytes candidate = nextTemporaryName();
            if (sys().renameat2(location.at(), location.name(), temporary->directory, candidate.c_str(),
                                RENAME_NOREPLACE) == 0) {
                temporary->name = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
    } else if (sys().renameat2(location.at(), location.name(), temporary->directory, temporary->name.c_str(),
                               RENAME_NOREPLACE) == 0) {
        return;
    }
    sys().unlinkat(location.at(), location.name(), 0);
    // No name left to give: the file can only be closed, and needs its directory no more.
    temporary->name.clear();
    if (temporary->directory >= 0) sys().close(temporary->directory);
    temporary->directory = -1;
#endif
}

uint16_t linkError(int error) { return error == ENOENT ? dosError::pathNotFound : errorFromErrno(error); }

// Faults built in only on request (QWK_PUBLISH_FAULT), so that the power-cut tests show they
// find what each leaves: a file named before its bytes are on the disk, a directory never
// synced.
#ifndef QWK_PUBLISH_FAULT_UNSYNCED_NAME
#define QWK_PUBLISH_FAULT_UNSYNCED_NAME 0
#endif
#ifndef QWK_PUBLISH_FAULT_NO_DIRECTORY_SYNC
#define QWK_PUBLISH_FAULT_NO_DIRECTORY_SYNC 0
#endif
constexpr bool syncedBeforeNamed = QWK_PUBLISH_FAULT_UNSYNCED_NAME == 0;
constexpr bool directorySynced = QWK_PUBLISH_FAULT_NO_DIRECTORY_SYNC == 0;

// Flushes the directory, so that a name just given survives a power cut.
bool syncDirectory(const Location& location) {
    if (!directorySynced) return true;
    const int fd = openDirectoryOf(location, O_RDONLY);
    if (fd < 0) return false;
    const bool synced = sys().fsync(fd) == 0;
    const int error = errno;
    sys().close(fd);
    errno = error;
    return synced;
}

// Below a directory: the file is made in the directory the walk approved, which it holds
// until it is closed.
OpenResult createUnnamedBelow(ByteView name, ByteView directory) {
    const DirectoryBelow below = directoryBelow(name, directory);
    if (below.directory < 0) return OpenResult{noHandle, below.error, below.outside};
    const auto underTemporaryName = [&] {
        return createTemporary(sys().openat(below.directory, ".", heldDirectoryAccess | O_DIRECTORY | O_CLOEXEC, 0));
    };
#if QWK_POSIX_HAS_O_TMPFILE
    OpenResult made;
    const int fd = sys().openat(below.directory, ".", O_TMPFILE | O_RDWR | O_DIRECTORY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        made = OpenResult{fd, dosError::none};
    } else if (unnamedRefused(errno)) {
        made = underTemporaryName();
    } else {
        made = failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
    }
#else
    OpenResult made = underTemporaryName();
#endif
    if (made.handle == noHandle) {
        sys().close(below.directory);
        return made;
    }
    madeBelow().push_back(MadeBelow{static_cast<int>(made.handle), below.directory});
    return made;
}

}  // namespace
}  // namespace qwk::posix

namespace qwk::platform {

using namespace posix;

OpenResult createUnnamed(Host&, ByteView name, ByteView directory) {
    if (!directory.empty()) return createUnnamedBelow(name, directory);
    const Location location = resolve(runState(), name, false);
    if (location.error != 0) return failure(location.error);
    if (location.wildcard) return failure(dosError::pathNotFound);
#if QWK_POSIX_HAS_O_TMPFILE
    const int fd = openDirectoryOf(location, O_TMPFILE | O_RDWR, 0666);
    if (fd >= 0) return OpenResult{fd, dosError::none};
    if (!unnamedRefused(errno)) return failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
#endif
    return createTemporary(openDirectoryOf(location, heldDirectoryAccess));
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    const int fd = static_cast<int>(handle);
    // A file made below a directory takes its name in the directory it was made in.
    RunDirectory madeIn;
    const MadeBelow* below = madeBelowOf(fd);
    if (below != nullptr) madeIn.fd = below->directory;
    const Location location = below != nullptr ? locateIn(runState(), madeIn, name) : resolve(runState(), name);
    if (location.error != 0) return location.error;
    if (location.wildcard) return dosError::pathNotFound;
    // fsync, not fdatasync: the time set on the file must reach the disk too.
    if (syncedBeforeNamed && sys().fsync(fd) != 0) return errorFromErrno(errno);

    // Both a link and a rename without replace refuse any entry of that name, a dangling
    // link included, so nothing is ever overwritten.
    UnpublishedFile* temporary = unpublishedFileOf(fd);
    bool renamed = false;
    if (temporary == nullptr) {
#if QWK_POSIX_HAS_O_TMPFILE
        const Bytes self = "/proc/self/fd/" + std::to_string(fd);
        if (sys().linkat(AT_FDCWD, self.c_str(), location.at(), location.name(), AT_SYMLINK_FOLLOW) != 0) {
            return linkError(errno);
        }
#else
        return dosError::invalidHandle;  // every file this build makes to publish has a temporary name
#endif
    } else {
#if QWK_POSIX_HAS_RENAMEAT2
        // A rename leaves no second name: a temporary name never shows a published file.
        renamed = sys().renameat2(temporary->directory, temporary->name.c_str(), location.at(), location.name(),
                                  RENAME_NOREPLACE) == 0;
        // Where renames cannot refuse to replace (an older kernel or file system), a link
        // can; the temporary name goes after the directory sync.
        if (!renamed && errno != EINVAL && errno != ENOSYS) return linkError(errno);
#endif
        if (!renamed &&
            sys().linkat(temporary->directory, temporary->name.c_str(), location.at(), location.name(), 0) != 0) {
            return linkError(errno);
        }
    }
    if (!syncDirectory(location)) {
        const int error = errno;
        // A name the disk may not keep must not be pointed at: take it back.
        takeBack(location, fd, temporary, renamed);
        return errorFromErrno(error);
    }
    if (!syncedBeforeNamed) sys().fsync(fd);
    if (temporary != nullptr) {
        // The temporary name goes; a run ended before this leaves it beside the whole file.
        if (!renamed) sys().unlinkat(temporary->directory, temporary->name.c_str(), 0);
        forgetUnpublishedFile(fd);
    }
    return dosError::none;
}

uint16_t close(Host&, HostHandle handle) {
    const int fd = static_cast<int>(handle);
    // An unpublished file under a temporary name loses the name first, so that a run ended
    // between the two steps leaves no more than a run ended before the close.
    if (const UnpublishedFile* temporary = unpublishedFileOf(fd)) {
        if (!temporary->name.empty()) sys().unlinkat(temporary->directory, temporary->name.c_str(), 0);
        forgetUnpublishedFile(fd);
    }
    forgetMadeBelow(fd);
    return sys().close(fd) == 0 ? dosError::none : errorFromErrno(errno);
}

}  // namespace qwk::platform

namespace qwk {

Bytes temporaryName(long processNumber, unsigned count) {
    return ".qwk-" + std::to_string(processNumber) + "-" + std::to_string(count) + ".tmp";
}

}  // namespace qwk
