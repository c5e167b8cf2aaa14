// The POSIX host's name index: the names of a directory read once and found ignoring ASCII
// case, and whether such an index still shows the directory as it is. docs/hosts.md (POSIX:
// names, held directories) says when an index may answer; clock_rule.h holds the rule of its
// times.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clock_rule.h"
#include "dos_names.h"
#include "posix_names.h"

namespace qwk::posix {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameStamp(const DirectoryStamp& a, const DirectoryStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.links == b.links &&
           sameTime(a.changed, b.changed) && sameTime(a.modified, b.modified);
}

DirectoryStamp stampOf(const struct stat& info) {
    return DirectoryStamp{info.st_dev, info.st_ino, info.st_size, info.st_nlink, changedTime(info),
                          modifiedTime(info)};
}

// The file systems whose times this kernel stamps with its own clock. On any other (a
// network file system, FUSE) the times come from a clock that may lag this one, and an
// index answers no look-up beyond the read it was made for. A build that cannot ask for a
// file system's type (no fstatfs with Linux's numbers) takes every one for such a file
// system.
#if QWK_POSIX_HAS_STATFS_TYPES
bool stampedByThisKernel(int directory) {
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
#else
bool stampedByThisKernel(int) { return false; }
#endif

// The clock the rule of clock_rule.h reads: the coarse one, whose time a file system of this
// kernel stamps. A build that cannot tell a file system's type never counts an index as
// settled, whatever the clock says, and reads the clock every POSIX system has.
#if QWK_POSIX_HAS_STATFS_TYPES
constexpr clockid_t indexClock = CLOCK_REALTIME_COARSE;
#else
constexpr clockid_t indexClock = CLOCK_REALTIME;
#endif

uint64_t foldedHash(ByteView name) {
    uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
        hash ^= lowerAscii(static_cast<uint8_t>(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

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

}  // namespace

const char* findName(const NameIndex& index, ByteView name) {
    if (index.slots.empty()) return nullptr;
    const size_t mask = index.slots.size() - 1;
    for (size_t slot = foldedHash(name) & mask; index.slots[slot] != 0; slot = (slot + 1) & mask) {
        const size_t offset = index.slots[slot] - 1;
        if (equalIgnoringCase(nameAt(index, offset), name)) return index.names.data() + offset;
    }
    return nullptr;
}

namespace {

// Reads every name of the directory open on `fd` into `names`, each followed by a NUL, and
// closes `fd`; false when the read did not reach the end.
#if QWK_POSIX_HAS_GETDENTS64
constexpr size_t directoryReadSize = 64 * 1024;

bool readNames(RunState& run, int fd, Bytes& names, size_t& count) {
    run.entries.resize(directoryReadSize);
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
            names += entry + offsetof(struct dirent64, d_name);
            names += '\0';
            ++count;
            at += length;
        }
    }
    sys().close(fd);
    return whole;
}
#else
// Through the system's directory stream, which buffers the reads itself: readdir answers
// null both at the end and on a failure, which sets errno.
bool readNames(RunState&, int fd, Bytes& names, size_t& count) {
    DIR* stream = sys().fdopendir(fd);
    if (stream == nullptr) {
        sys().close(fd);
        return false;
    }
    for (;;) {
        errno = 0;
        const struct dirent* entry = sys().readdir(stream);
        if (entry == nullptr) break;
        names += entry->d_name;
        names += '\0';
        ++count;
    }
    const bool whole = errno == 0;
    sys().closedir(stream);
    return whole;
}
#endif

}  // namespace

bool readIndex(RunState& run, RunDirectory& directory) {
    directory.indexed = false;
    directory.index.names.clear();
    struct timespec now {};
    const bool clockRead = sys().clock_gettime(indexClock, &now) == 0;
    struct stat info {};
    if (sys().fstat(directory.fd, &info) != 0) return false;
    const int fd = sys().openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    size_t count = 0;
    if (!readNames(run, fd, directory.index.names, count)) {
        directory.index.names.clear();
        return false;
    }
    buildSlots(directory.index, count);
    directory.stamp = stampOf(info);
    if (directory.kernelStamps < 0) directory.kernelStamps = stampedByThisKernel(directory.fd) ? 1 : 0;
    directory.settled = directory.kernelStamps == 1 && clockRead && clockMovedPast(changedTime(info), now);
    directory.indexed = true;
    return true;
}

bool indexCurrent(RunDirectory& directory) {
    if (!directory.indexed) return false;
    struct stat info {};
    return sys().fstat(directory.fd, &info) == 0 && sameStamp(stampOf(info), directory.stamp) && directory.settled;
}

}  // namespace qwk::posix
