// The host layer's POSIX calls: the only file that includes the POSIX system headers.
//
// Names: a drive letter maps to the directory in QWK_DRIVE_X; components match directory
// entries ignoring ASCII case only. A file whose owner write bit is clear is read-only, even
// for root. Nothing is written or created through a symbolic link. Every system call goes
// through the table posixCalls(), so tests can fail or end a run at any one of them.
//
// Directories held for the run: the directory a name's last component lies in is found once
// per run, held open and named relative to from then on, the way a run inside its packet
// names everything relative to the working directory; so a long path through a spool of
// thousands of packets costs its look-ups once, not once for every name. In a held directory
// a component is looked up as written, then in lower case (the usual spelling here). Only
// when neither spelling is there does the rule "any entry equal ignoring case" cost more: a
// short name in a large directory is then looked up in each of its other spellings, and any
// other name in an index of the directory's names, made by one read and kept for the run.
//
// The index answers only while fstat shows the directory as it was when it was read (the
// same change and modification times to the nanosecond, size, links and inode), and only if
// it was read once the clock had moved past that change time, on a file system this kernel
// stamps: a change made within the same step of the clock keeps the time, so an index read
// within that step is read again before it answers. Any change, this run's own publishes
// included, moves the change time, and the next answer that needs the index reads the
// directory again. Publishing never replaces an entry, so a name another run takes between
// an answer and the publish still moves the copy to the next number.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "dos_names.h"
#include "host_platform.h"
#include "host_posix.h"

namespace qwk {
namespace {

PosixCalls& sys() { return posixCalls(); }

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

OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

// A file made under a temporary name because its file system cannot make one with no name:
// the name goes when the file is published or closed unpublished. The file holds its own
// descriptor of the name's directory for as long as it has the name.
struct TemporaryFile {
    int fd = -1;
    int directory = -1;
    Bytes name;  // empty when no name is left to give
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
            if (files[i].directory >= 0) sys().close(files[i].directory);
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

Bytes parentOf(const Bytes& path) {
    size_t slash = path.rfind('/');
    if (slash == Bytes::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Bytes lowerCase(ByteView text) {
    Bytes lower(text);
    for (char& c : lower) c = static_cast<char>(lowerAscii(static_cast<uint8_t>(c)));
    return lower;
}

// What fstat shows of a directory that an added, removed or renamed entry changes.
struct DirectoryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;
    struct timespec changed {};
    struct timespec modified {};
};

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameStamp(const DirectoryStamp& a, const DirectoryStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.links == b.links &&
           sameTime(a.changed, b.changed) && sameTime(a.modified, b.modified);
}

DirectoryStamp stampOf(const struct stat& info) {
    return DirectoryStamp{info.st_dev, info.st_ino, info.st_size, info.st_nlink, info.st_ctim, info.st_mtim};
}

constexpr int64_t nanosecondsPerSecond = 1000000000;

// The coarsest step of a file system clock that could have given this time: a time of whole
// seconds may come from one that keeps two-second steps (FAT); any other from one whose step
// is at most the largest power of ten that divides its nanoseconds.
int64_t clockStep(const struct timespec& time) {
    if (time.tv_nsec == 0) return 2 * nanosecondsPerSecond;
    int64_t step = 1;
    while (step < nanosecondsPerSecond / 10 && time.tv_nsec % (step * 10) == 0) step *= 10;
    return step;
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// How far ahead of CLOCK_REALTIME_COARSE the fine clock can run: less than one step of the
// kernel's tick, 10 ms at the slowest (100 Hz).
constexpr int64_t fineClockLead = 20 * 1000 * 1000;

// Whether every change made from `now` on gets a later change time than `changed`, on a file
// system of this kernel (ownClock). Such a file system takes a change time from the clock
// that CLOCK_REALTIME_COARSE reads, cut down to its step, and no user call can set it; so a
// change made from `now` on gets a later one once that clock has stepped past `changed`. A
// change time finer than a millisecond and just ahead of that clock can only have come from
// the fine clock: the file system gives fine-grained times to a directory whose times were
// looked at (multigrain times), and there the change after the look that read the index gets
// a later time anyway.
bool clockMovedPast(const struct timespec& changed, const struct timespec& now) {
    const int64_t step = clockStep(changed);
    const int64_t seconds = static_cast<int64_t>(changed.tv_sec) - now.tv_sec;
    const int64_t lead = seconds * nanosecondsPerSecond + (changed.tv_nsec - now.tv_nsec);
    if (step < nanosecondsPerSecond / 1000 && seconds >= 0 && seconds <= 1 && lead > 0 && lead < fineClockLead) {
        return true;
    }
    struct timespec next = changed;
    next.tv_sec += static_cast<time_t>(step / nanosecondsPerSecond);
    next.tv_nsec += static_cast<long>(step % nanosecondsPerSecond);
    if (next.tv_nsec >= nanosecondsPerSecond) {
        ++next.tv_sec;
        next.tv_nsec -= nanosecondsPerSecond;
    }
    return !before(now, next);
}

// The file systems whose times this kernel stamps with its own clock. On any other (a
// network file system, FUSE) the times come from a clock that may lag this one, and an
// index answers no look-up beyond the read it was made for.
bool ownClock(int directory) {
    static constexpr uint32_t localTypes[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0x858458F6,  // ramfs
        0xF2F52010,  // f2fs
        0x794C7630,  // overlayfs
        0xCA451A4E,  // bcachefs
        0x2FC12FC1,  // zfs
        0x4D44,      // vfat, msdos
        0x2011BAB0,  // exfat
    };
    struct statfs info {};
    if (sys().fstatfs(directory, &info) != 0) return false;
    for (uint32_t type : localTypes) {
        if (static_cast<uint32_t>(info.f_type) == type) return true;
    }
    return false;
}

// The names of one directory, found ignoring ASCII case. Every name is kept, in the order
// read, in one run of bytes; a table open-addressed by the hash of the name in lower case
// points at the first of the names that are equal ignoring case.
struct NameIndex {
    Bytes names;                  // each entry's name followed by a NUL
    std::vector<uint32_t> slots;  // 1 + the offset of a name in `names`; 0 for a free slot
};

uint64_t foldedHash(ByteView name) {
    uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
        hash ^= lowerAscii(static_cast<uint8_t>(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

ByteView nameAt(const NameIndex& index, size_t offset) { return ByteView(index.names.data() + offset); }

void buildSlots(NameIndex& index, size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    index.slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t offset = 0; offset < index.names.size();) {
        const ByteView name = nameAt(index, offset);
        for (size_t slot = foldedHash(name) & mask;; slot = (slot + 1) & mask) {
            if (index.slots[slot] == 0) {
                index.slots[slot] = static_cast<uint32_t>(offset + 1);
                break;
            }
            if (equalIgnoringCase(nameAt(index, index.slots[slot] - 1), name)) break;  // the first one stays
        }
        offset += name.size() + 1;
    }
}

// The name in the index that equals `name` ignoring case; null when there is none.
const char* findName(const NameIndex& index, ByteView name) {
    if (index.slots.empty()) return nullptr;
    const size_t mask = index.slots.size() - 1;
    for (size_t slot = foldedHash(name) & mask; index.slots[slot] != 0; slot = (slot + 1) & mask) {
        const size_t offset = index.slots[slot] - 1;
        if (equalIgnoringCase(nameAt(index, offset), name)) return index.names.data() + offset;
    }
    return nullptr;
}

// A directory the run holds open: reached once by its DOS components, named relative to from
// then on.
struct RunDirectory {
    Bytes key;       // the DOS components that lead to it, as the names give them (directoryKey)
    Bytes hostPath;  // its host path as resolved, for the calls that take whole paths
    int fd = -1;     // opened with O_PATH, which needs no right to read the directory
    uint64_t lastUse = 0;
    bool indexed = false;  // the index holds one whole read of the directory
    bool settled = false;  // it was read after the clock had moved past the stamp's change time
    int ownClock = -1;     // whether this kernel stamps the directory's times (-1: not asked yet)
    DirectoryStamp stamp;  // the directory when it was read
    NameIndex index;
};

// More directories than a run names at once (the packet's and the target's, those on their
// way, the packet's subdirectories); the one used longest ago makes room for another.
constexpr size_t heldDirectoryLimit = 32;
constexpr size_t directoryReadSize = 64 * 1024;

struct RunState {
    RunState() { directories.reserve(heldDirectoryLimit); }
    uintptr_t tag = 0;
    std::vector<RunDirectory> directories;  // never more than heldDirectoryLimit, so never moved
    uint64_t uses = 0;
    std::vector<char> entries;  // the buffer directories are read through
};

void releaseDirectories(RunState& run, int (*closeDescriptor)(int)) {
    for (const RunDirectory& directory : run.directories) closeDescriptor(directory.fd);
    run.directories.clear();
    run.entries = std::vector<char>();
}

// The directories of the run a host was made for. A host from systemHost() starts a run the
// first time it is used (its run mark is still 0), and the run before it ends: a program
// runs once in its process, so only a process that runs several (a test) has one to end. That
// run's descriptors are closed directly, not through the table: they are no part of the new
// run, and a fault or an end planned at one of the new run's calls must not land on them.
RunState& runOf(Host& host) {
    static RunState run;
    static uintptr_t lastTag = 0;
    if (host.run == 0 || host.run != run.tag) {
        releaseDirectories(run, ::close);
        run.tag = ++lastTag;
        host.run = run.tag;
    }
    return run;
}

// The key of the directory that the first `count` components of a name lead to: the drive
// letter, "/" for the root or "." for the working directory, then each component after a NUL,
// which no component holds.
Bytes directoryKey(const DosName& split, size_t count) {
    Bytes key(1, split.drive != 0 ? split.drive : split.rooted ? '/' : '.');
    for (size_t i = 0; i < count; ++i) {
        key += '\0';
        key += split.components[i];
    }
    return key;
}

RunDirectory* heldDirectory(RunState& run, const Bytes& key) {
    for (RunDirectory& directory : run.directories) {
        if (directory.key == key) {
            directory.lastUse = ++run.uses;
            return &directory;
        }
    }
    return nullptr;
}

RunDirectory& holdDirectory(RunState& run, Bytes key, Bytes hostPath, int fd) {
    RunDirectory* slot = nullptr;
    if (run.directories.size() < heldDirectoryLimit) {
        slot = &run.directories.emplace_back();
    } else {
        slot = &run.directories.front();
        for (RunDirectory& directory : run.directories) {
            if (directory.lastUse < slot->lastUse) slot = &directory;
        }
        sys().close(slot->fd);
        *slot = RunDirectory{};
    }
    slot->key = std::move(key);
    slot->hostPath = std::move(hostPath);
    slot->fd = fd;
    slot->lastUse = ++run.uses;
    return *slot;
}

// Reads the whole directory into its index. The clock is read before the stamp is taken: a
// change the read may have missed then either has a later time than the stamp or falls in the
// same step of the clock, and the index is not settled.
bool readIndex(RunState& run, RunDirectory& directory) {
    directory.indexed = false;
    directory.index.names.clear();
    struct timespec now {};
    const bool clockRead = sys().clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;
    struct stat info {};
    if (sys().fstat(directory.fd, &info) != 0) return false;
    const int fd = sys().openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    run.entries.resize(directoryReadSize);
    size_t count = 0;
    bool whole = true;
    for (bool more = true; more;) {
        const ssize_t got = sys().getdents64(fd, run.entries.data(), run.entries.size());
        whole = got >= 0;
        more = got > 0;
        for (size_t at = 0; more && at < static_cast<size_t>(got);) {
            const char* entry = run.entries.data() + at;
            unsigned short length = 0;
            std::memcpy(&length, entry + offsetof(struct dirent64, d_reclen), sizeof length);
            if (length == 0) {  // no entry is empty: the read went wrong
                more = whole = false;
                break;
            }
            directory.index.names += entry + offsetof(struct dirent64, d_name);
            directory.index.names += '\0';
            ++count;
            at += length;
        }
    }
    sys().close(fd);
    if (!whole) {
        directory.index.names.clear();
        return false;
    }
    buildSlots(directory.index, count);
    directory.stamp = stampOf(info);
    if (directory.ownClock < 0) directory.ownClock = ownClock(directory.fd) ? 1 : 0;
    directory.settled = directory.ownClock == 1 && clockRead && clockMovedPast(info.st_ctim, now);
    directory.indexed = true;
    return true;
}

// Whether the index shows the directory as it is: unchanged since a settled read.
bool indexCurrent(RunDirectory& directory) {
    if (!directory.indexed) return false;
    struct stat info {};
    return sys().fstat(directory.fd, &info) == 0 && sameStamp(stampOf(info), directory.stamp) && directory.settled;
}

enum class Presence : uint8_t { unknown, present, absent };

struct Match {
    Bytes spelling;  // the entry's name, or the component as written
    Presence presence = Presence::unknown;
};

Match fromIndex(const RunDirectory& directory, ByteView component) {
    if (const char* name = findName(directory.index, component)) return Match{Bytes(name), Presence::present};
    return Match{Bytes(component), Presence::absent};
}

// Looks up one spelling: 1 when an entry has it, 0 when none has, -1 when the system cannot
// tell.
int spellingTaken(const RunDirectory& directory, const Bytes& spelling) {
    struct stat info {};
    if (sys().fstatat(directory.fd, spelling.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

// A look-up costs about what reading this many entries of a directory does, and a directory's
// size in bytes holds about one entry for this many (ext4's blocks, tmpfs's 20 bytes an entry,
// btrfs's twice the name).
constexpr off_t entriesPerLookUp = 16;
constexpr off_t bytesPerEntry = 24;
constexpr size_t mostLettersProbed = 12;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether looking up every spelling of the component in capitals and small letters costs less
// than reading the directory: a short name in a large directory.
bool cheaperToProbe(ByteView component, off_t directorySize) {
    const auto letters = static_cast<size_t>(std::count_if(component.begin(), component.end(), isAsciiLetter));
    return letters <= mostLettersProbed && (off_t{1} << letters) * entriesPerLookUp * bytesPerEntry <= directorySize;
}

// Looks up every spelling of the component that differs from it only in the case of its
// letters, but the two looked up already.
Match probeSpellings(const RunDirectory& directory, ByteView component, const Bytes& written, const Bytes& lower) {
    std::vector<size_t> letters;
    for (size_t i = 0; i < component.size(); ++i) {
        if (isAsciiLetter(component[i])) letters.push_back(i);
    }
    Bytes spelling = lower;
    for (uint32_t capitals = 1; capitals < (uint32_t{1} << letters.size()); ++capitals) {
        for (size_t bit = 0; bit < letters.size(); ++bit) {
            const char small = lower[letters[bit]];
            spelling[letters[bit]] = (capitals >> bit & 1) != 0 ? static_cast<char>(small - ('a' - 'A')) : small;
        }
        if (spelling == written) continue;
        const int taken = spellingTaken(directory, spelling);
        if (taken != 0) return taken > 0 ? Match{spelling, Presence::present} : Match{written, Presence::unknown};
    }
    return Match{written, Presence::absent};
}

// The entry of a held directory that a component names: the one spelled as written, in lower
// case, or any that matches it ignoring case; the component as written when nothing matches
// or the system cannot tell. The last is answered from the directory's index or, for a short
// name in a large directory, by looking up each of its spellings.
Match matchIn(RunState& run, RunDirectory& directory, ByteView component) {
    if (component == "." || component == "..") return Match{Bytes(component), Presence::unknown};
    if (indexCurrent(directory)) return fromIndex(directory, component);
    const Bytes written(component);
    int taken = spellingTaken(directory, written);
    if (taken != 0) return Match{written, taken > 0 ? Presence::present : Presence::unknown};
    const Bytes lower = lowerCase(component);
    if (lower != written) {
        taken = spellingTaken(directory, lower);
        if (taken != 0) return taken > 0 ? Match{lower, Presence::present} : Match{written, Presence::unknown};
    }
    struct stat info {};
    if (sys().fstat(directory.fd, &info) == 0 && cheaperToProbe(component, info.st_size)) {
        return probeSpellings(directory, component, written, lower);
    }
    if (!readIndex(run, directory)) return Match{written, Presence::unknown};
    return fromIndex(directory, component);
}

Bytes joinAsWritten(Bytes path, const DosName& split, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) path = joinPath(path, split.components[i]);
    return path;
}

struct DirectoryPlace {
    RunDirectory* directory = nullptr;  // null where the way cannot be followed
    Bytes hostPath;
};

// The held directory that the first `count` components of a name lead to, found from the
// longest part of the way the run holds already. A directory that cannot be opened (missing,
// a file, refused) ends the way there: the rest of it is taken as written.
DirectoryPlace directoryFor(RunState& run, const DosName& split, const Bytes& basePath, size_t count) {
    RunDirectory* current = nullptr;
    size_t reached = count + 1;
    while (reached > 0 && current == nullptr) current = heldDirectory(run, directoryKey(split, --reached));
    if (current == nullptr) {
        const char* base = basePath.empty() ? "." : basePath.c_str();
        const int fd = sys().openat(AT_FDCWD, base, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return DirectoryPlace{nullptr, joinAsWritten(basePath, split, 0, count)};
        current = &holdDirectory(run, directoryKey(split, 0), basePath, fd);
        reached = 0;
    }
    for (size_t i = reached; i < count; ++i) {
        const Bytes spelling = matchIn(run, *current, split.components[i]).spelling;
        Bytes path = joinPath(current->hostPath, spelling);
        const int fd = sys().openat(current->fd, spelling.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return DirectoryPlace{nullptr, joinAsWritten(path, split, i + 1, count)};
        current = &holdDirectory(run, directoryKey(split, i + 1), std::move(path), fd);
    }
    return DirectoryPlace{current, current->hostPath};
}

// Where a name's last component lies; its directory stays held until the run's next look-up
// of another name.
struct Place {
    uint16_t error = 0;                 // a DOS error number when the name names nothing
    bool wildcard = false;              // the last component holds `*` or `?`
    RunDirectory* directory = nullptr;  // held open; null where the way there cannot be followed
    Bytes leaf;  // the last component as matched, within the directory; without one, the path
    Bytes path;  // the whole host path
    Presence presence = Presence::unknown;

    int at() const { return directory != nullptr ? directory->fd : AT_FDCWD; }
    const char* name() const { return leaf.c_str(); }
};

// Resolves a DOS name (see resolveHostName) to the held directory of its last component and
// that component's entry; with `matchLeaf` false the last component is taken as written.
Place resolve(RunState& run, ByteView dosName, bool matchLeaf = true) {
    Place place;
    const DosName split = splitDosName(dosName);
    if (split.error != 0) {
        place.error = split.error;
        return place;
    }
    Bytes base;
    if (split.drive != 0) {
        const char variable[] = {'Q', 'W', 'K', '_', 'D', 'R', 'I', 'V', 'E', '_', split.drive, '\0'};
        const char* mapped = std::getenv(variable);
        if (mapped == nullptr || *mapped == '\0') {
            place.error = dosError::pathNotFound;  // an unmapped drive names nothing
            return place;
        }
        base = mapped;
    } else if (split.rooted) {
        base.assign(1, '/');
    }
    place.wildcard = split.wildcard;
    if (split.components.empty()) {
        place.path = base.empty() ? Bytes(".") : base;
        place.leaf = place.path;
        return place;
    }
    const size_t last = split.components.size() - 1;
    const DirectoryPlace where = directoryFor(run, split, base, last);
    const ByteView component = split.components[last];
    Match match{Bytes(component), Presence::unknown};
    if (where.directory != nullptr && matchLeaf && !split.wildcard) match = matchIn(run, *where.directory, component);
    place.path = joinPath(where.hostPath, match.spelling);
    place.directory = where.directory;
    place.leaf = where.directory != nullptr ? std::move(match.spelling) : place.path;
    place.presence = match.presence;
    return place;
}

// Opens the directory a place lies in, with the flags given (and the mode of a new file, for
// O_TMPFILE).
int openDirectoryOf(const Place& place, int flags, mode_t mode = 0) {
    if (place.directory != nullptr) return sys().openat(place.directory->fd, ".", flags | O_DIRECTORY | O_CLOEXEC, mode);
    return sys().openat(AT_FDCWD, parentOf(place.path).c_str(), flags | O_DIRECTORY | O_CLOEXEC, mode);
}

// A missing file is "file not found" when its directory exists, "path not found" otherwise.
uint16_t missingError(const Place& place) {
    struct stat info {};
    if (place.directory != nullptr) {
        // A held directory exists while it has a link.
        const bool there = sys().fstat(place.directory->fd, &info) == 0 && info.st_nlink > 0;
        return there ? dosError::fileNotFound : dosError::pathNotFound;
    }
    const Bytes parent = parentOf(place.path);
    if (sys().fstatat(AT_FDCWD, parent.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) return dosError::fileNotFound;
    return dosError::pathNotFound;
}

bool isRegularFileAt(int directory, const char* name) {
    struct stat info {};
    return sys().fstatat(directory, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

namespace platform {

OpenResult open(Host& host, ByteView name, HostAccess access) {
    const Place place = resolve(runOf(host), name);
    if (place.error != 0) return failure(place.error);
    if (place.wildcard) return failure(dosError::fileNotFound);
    const bool writing = access == HostAccess::readWrite;

    // Refuse what is not a regular file before opening it: opening a FIFO could block and
    // opening a device could act on it.
    struct stat info {};
    if (sys().fstatat(place.at(), place.name(), &info, writing ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        return failure(errno == ENOENT ? missingError(place) : errorFromErrno(errno));
    }
    if (!S_ISREG(info.st_mode)) return failure(dosError::accessDenied);

    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (writing ? (O_RDWR | O_NOFOLLOW) : O_RDONLY);
    int fd = sys().openat(place.at(), place.name(), flags, 0);
    if (fd < 0) {
        if (errno == ENOENT) return failure(missingError(place));
        return failure(errno == ELOOP ? dosError::accessDenied : errorFromErrno(errno));
    }
    // The name may have changed between the look and the open: check what was opened.
    if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writing && (info.st_mode & S_IWUSR) == 0)) {
        sys().close(fd);
        return failure(dosError::accessDenied);
    }
    return OpenResult{fd, dosError::none};
}

OpenResult create(Host& host, ByteView name) {
    const Place place = resolve(runOf(host), name);
    if (place.error != 0) return failure(place.error);
    if (place.wildcard) return failure(dosError::pathNotFound);

    struct stat info {};
    if (sys().fstatat(place.at(), place.name(), &info, AT_SYMLINK_NOFOLLOW) == 0) return failure(dosError::fileExists);
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    int fd = sys().openat(place.at(), place.name(), flags, 0666);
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
        if (!temporary->name.empty()) sys().unlinkat(temporary->directory, temporary->name.c_str(), 0);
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

bool findFirst(Host& host, ByteView pattern) {
    RunState& run = runOf(host);
    const Place place = resolve(run, pattern);
    if (place.error != 0) return false;
    if (!place.wildcard) return place.presence != Presence::absent && isRegularFileAt(place.at(), place.name());

    // The names in the directory's index, in the order the directory gave them.
    if (place.directory == nullptr) return false;
    RunDirectory& directory = *place.directory;
    if (!indexCurrent(directory) && !readIndex(run, directory)) return false;
    const NameIndex& index = directory.index;
    for (size_t offset = 0; offset < index.names.size();) {
        const ByteView name = nameAt(index, offset);
        if (wildcardMatch(place.leaf, name) && isRegularFileAt(directory.fd, name.data())) return true;
        offset += name.size() + 1;
    }
    return false;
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
bool isInside(Host& host, ByteView name, ByteView directory) {
    RunState& run = runOf(host);
    const Place place = resolve(run, name);
    const Place root = resolve(run, directory.empty() ? ByteView(".") : directory);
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
    int fd = sys().openat(AT_FDCWD, "/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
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

// The next temporary name of this process.
Bytes nextTemporaryName() {
    static unsigned count = 0;
    return temporaryName(static_cast<long>(sys().getpid()), count++);
}

OpenResult createTemporary(const Place& place) {
    const int directory = openDirectoryOf(place, O_PATH);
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
        temporaryFiles().push_back(TemporaryFile{fd, directory, name});
        return OpenResult{fd, dosError::none};
    }
    sys().close(directory);
    return failure(dosError::accessDenied);
}

// Takes back a name that publish gave but whose directory did not reach the disk, so the
// file is unnamed again and can still be published. A file made with no name cannot be
// linked a second time once its first name is gone, so its name becomes a temporary one.
void takeBack(const Place& place, int fd, TemporaryFile* temporary, bool renamed) {
    if (temporary != nullptr && !renamed) {
        sys().unlinkat(place.at(), place.name(), 0);  // the temporary name still holds the file
        return;
    }
    if (temporary == nullptr) {
        temporaryFiles().push_back(TemporaryFile{fd, openDirectoryOf(place, O_PATH), {}});
        temporary = &temporaryFiles().back();
        for (int attempt = 0; temporary->directory >= 0 && attempt < temporaryAttempts; ++attempt) {
            const Bytes candidate = nextTemporaryName();
            if (sys().renameat2(place.at(), place.name(), temporary->directory, candidate.c_str(), RENAME_NOREPLACE) == 0) {
                temporary->name = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
    } else if (sys().renameat2(place.at(), place.name(), temporary->directory, temporary->name.c_str(),
                               RENAME_NOREPLACE) == 0) {
        return;
    }
    sys().unlinkat(place.at(), place.name(), 0);
    // No name left to give: the file can only be closed, and needs its directory no more.
    temporary->name.clear();
    if (temporary->directory >= 0) sys().close(temporary->directory);
    temporary->directory = -1;
}

uint16_t linkError(int error) { return error == ENOENT ? dosError::pathNotFound : errorFromErrno(error); }

// Flushes the directory, so that a name just given survives a power cut.
bool syncDirectory(const Place& place) {
    const int fd = openDirectoryOf(place, O_RDONLY);
    if (fd < 0) return false;
    const bool synced = sys().fsync(fd) == 0;
    const int error = errno;
    sys().close(fd);
    errno = error;
    return synced;
}

}  // namespace

OpenResult createUnnamed(Host& host, ByteView name) {
    const Place place = resolve(runOf(host), name, false);
    if (place.error != 0) return failure(place.error);
    if (place.wildcard) return failure(dosError::pathNotFound);
    const int fd = openDirectoryOf(place, O_TMPFILE | O_RDWR, 0666);
    if (fd >= 0) return OpenResult{fd, dosError::none};
    if (unnamedRefused(errno)) return createTemporary(place);
    return failure(errno == ENOENT ? dosError::pathNotFound : errorFromErrno(errno));
}

uint16_t publish(Host& host, HostHandle handle, ByteView name) {
    const Place place = resolve(runOf(host), name);
    if (place.error != 0) return place.error;
    if (place.wildcard) return dosError::pathNotFound;
    const int fd = static_cast<int>(handle);
    // fsync, not fdatasync: the time set on the file must reach the disk too.
    if (sys().fsync(fd) != 0) return errorFromErrno(errno);

    // Both a link and a rename without replace refuse any entry of that name, a dangling
    // link included, so nothing is ever overwritten.
    TemporaryFile* temporary = temporaryFileOf(fd);
    bool renamed = false;
    if (temporary == nullptr) {
        const Bytes self = "/proc/self/fd/" + std::to_string(fd);
        if (sys().linkat(AT_FDCWD, self.c_str(), place.at(), place.name(), AT_SYMLINK_FOLLOW) != 0) {
            return linkError(errno);
        }
    } else if (sys().renameat2(temporary->directory, temporary->name.c_str(), place.at(), place.name(),
                               RENAME_NOREPLACE) == 0) {
        // A rename leaves no second name: a temporary name never shows a published file.
        renamed = true;
    } else {
        // Where renames cannot refuse to replace (an older kernel or file system), a link
        // can; the temporary name goes after the directory sync.
        if (errno != EINVAL && errno != ENOSYS) return linkError(errno);
        if (sys().linkat(temporary->directory, temporary->name.c_str(), place.at(), place.name(), 0) != 0) {
            return linkError(errno);
        }
    }
    if (!syncDirectory(place)) {
        const int error = errno;
        // A name the disk may not keep must not be pointed at: take it back.
        takeBack(place, fd, temporary, renamed);
        return errorFromErrno(error);
    }
    if (temporary != nullptr) {
        // The temporary name goes; a run ended before this leaves it beside the whole file.
        if (!renamed) sys().unlinkat(temporary->directory, temporary->name.c_str(), 0);
        forgetTemporaryFile(fd);
    }
    return dosError::none;
}

bool nameTaken(Host& host, ByteView name) {
    const Place place = resolve(runOf(host), name);
    if (place.error != 0 || place.wildcard) return false;
    if (place.presence != Presence::unknown) return place.presence == Presence::present;
    struct stat info {};
    return sys().fstatat(place.at(), place.name(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace platform

namespace {

// The real entries: each passes its arguments on to the system's call of its name.
namespace real {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) \
    result name parameters { return ::name arguments; }
#include "posix_calls.h"
}  // namespace real

}  // namespace

PosixCalls realPosixCalls() {
    PosixCalls calls;
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) calls.name = real::name;
#include "posix_calls.h"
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
    RunState run;
    const Place place = resolve(run, dosName);
    releaseDirectories(run, sys().close);
    HostName result;
    result.error = place.error;
    result.wildcard = place.wildcard;
    if (place.error == 0) result.path = place.path;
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
