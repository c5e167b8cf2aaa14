// What the files of the POSIX host share, inside the host alone: the table it calls, its
// error numbers, and the name room's directories held for the run and the look-up of a DOS
// name (posix_names.cpp). The tests see the host only through host_posix.h.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "dos_names.h"
#include "host.h"
#include "host_posix.h"

namespace qwk::posix {

inline PosixCalls& sys() { return posixCalls(); }

// The DOS error number of an errno.
uint16_t errorFromErrno(int error);

inline OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

// How a directory the run holds is opened: with O_PATH where the build has it, which needs no
// right to read the directory, only to search the one above it; else with O_SEARCH, POSIX's
// open for searching alone, where the system has that; else with O_RDONLY, which needs the
// right to read the directory too. There a directory the run may pass through but not read
// cannot be held: a name through it is looked up by its whole path, as written, and a walk
// below a directory (posix_bounded.cpp) is refused at it.
#if QWK_POSIX_HAS_O_PATH
constexpr int heldDirectoryAccess = O_PATH;
#elif defined(O_SEARCH)
constexpr int heldDirectoryAccess = O_SEARCH;
#else
constexpr int heldDirectoryAccess = O_RDONLY;
#endif

// A file's modification and change times, by the name the system gives them.
#if QWK_POSIX_STAT_MTIM
inline const struct timespec& modifiedTime(const struct stat& info) { return info.st_mtim; }
inline const struct timespec& changedTime(const struct stat& info) { return info.st_ctim; }
#else
inline const struct timespec& modifiedTime(const struct stat& info) { return info.st_mtimespec; }
inline const struct timespec& changedTime(const struct stat& info) { return info.st_ctimespec; }
#endif

// What fstat shows of a directory that an added, removed or renamed entry changes.
struct DirectoryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;
    struct timespec changed {};
    struct timespec modified {};
};

// The names of one directory, found ignoring ASCII case. Every name is kept, in the order
// read, in one run of bytes; a table open-addressed by the hash of the name in lower case
// points at the first of the names that are equal ignoring case.
struct NameIndex {
    Bytes names;                  // each entry's name followed by a NUL
    std::vector<uint32_t> slots;  // 1 + the offset of a name in `names`; 0 for a free slot
};

inline ByteView nameAt(const NameIndex& index, size_t offset) { return ByteView(index.names.data() + offset); }

// The name in the index that equals `name` ignoring case; null when there is none.
const char* findName(const NameIndex& index, ByteView name);

// A directory the run holds open: reached once by its DOS components, named relative to from
// then on.
struct RunDirectory {
    Bytes key;       // the DOS components that lead to it, as the names give them (directoryKey)
    Bytes hostPath;  // its host path as resolved, for the calls that take whole paths
    int fd = -1;     // opened with heldDirectoryAccess (O_PATH where the build has it)
    uint64_t lastUse = 0;
    bool indexed = false;  // the index holds one whole read of the directory
    bool settled = false;  // it was read after the clock had moved past the stamp's change time
    int kernelStamps = -1;  // whether this kernel stamps the directory's times (-1: not asked yet)
    DirectoryStamp stamp;  // the directory when it was read
    NameIndex index;
};

// More directories than a run names at once (the packet's and the target's, those on their
// way, the packet's subdirectories); the one used longest ago makes room for another.
constexpr size_t heldDirectoryLimit = 32;

struct RunState {
    RunState() { directories.reserve(heldDirectoryLimit); }
    uint64_t table = 0;  // the tables systemHost() had made when the run started
    std::vector<RunDirectory> directories;  // never more than heldDirectoryLimit, so never moved
    uint64_t uses = 0;
    std::vector<char> entries;  // the buffer directories are read through (getdents64)
};

void releaseDirectories(RunState& run, int (*closeDescriptor)(int));

// The directories of the run of the table systemHost() made last. A new table starts a run the
// first time one of its entries is used, and the run before it ends: a program runs once in
// its process, so only a process that runs several (a test) has one to end; a table made
// before that is used again goes on with the new run. The last run's descriptors are closed
// directly, not through the table: they are no part of the new run, and a fault or an end
// planned at one of the new run's calls must not land on them.
RunState& runState();

// Reads the whole directory into its index. The clock is read before the stamp is taken: a
// change the read may have missed then either has a later time than the stamp or falls in the
// same step of the clock, and the index is not settled.
bool readIndex(RunState& run, RunDirectory& directory);

// Whether the index shows the directory as it is: unchanged since a settled read.
bool indexCurrent(RunDirectory& directory);

enum class Presence : uint8_t { unknown, present, absent };

// Where a name's last component lies; its directory stays held until the run's next look-up
// of another name.
struct Location {
    uint16_t error = 0;                 // a DOS error number when the name names nothing
    bool wildcard = false;              // the last component holds `*` or `?`
    RunDirectory* directory = nullptr;  // held open; null where the way there cannot be followed
    Bytes leaf;  // the last component as matched, within the directory; without one, the path
    Bytes path;  // the whole host path
    Presence presence = Presence::unknown;

    int at() const { return directory != nullptr ? directory->fd : AT_FDCWD; }
    const char* name() const { return leaf.c_str(); }
};

// Splits a DOS name as every host does, a name in the long form of Windows (`\\?\C:\X`,
// `\\.\C:\X`, `//?/C:/X`) taken as the drive name after its prefix (`C:\X`). Only a drive
// letter and a separator may follow the prefix: `\\.\NUL` or `\\.\C:` names a device on
// Windows, and here stays a name as written, which names no device.
DosName splitHostName(ByteView name);

// Resolves a DOS name (see resolveSystemName) to the held directory of its last component
// and that component's entry; with `matchLeaf` false the last component is taken as written.
Location resolve(RunState& run, ByteView dosName, bool matchLeaf = true);

// The location of a name's last component in a directory held apart from the run's (one a
// file made below a directory holds): matched there the way every name is.
Location locateIn(RunState& run, RunDirectory& directory, ByteView dosName);

// What the walk of a name below a directory (posix_bounded.h) asks of the names:
//
// The directory a DOS name leads to, every link on the way followed, held by the run and
// not to be closed by the caller; -1 with the DOS error where it cannot be opened.
int heldDirectoryFor(ByteView directory, uint16_t& error);

// The entry of a directory that a DOS component names, matched the way the host matches
// names: the spelling, and whether an entry may have it (false only when none has).
struct Spelling {
    Bytes name;
    bool present = true;
};
Spelling spellingIn(int directory, ByteView component);

// Opens the directory a location lies in, with the flags given (and the mode of a new file,
// for O_TMPFILE).
int openDirectoryOf(const Location& location, int flags, mode_t mode = 0);

// A missing file is "file not found" when its directory exists, "path not found" otherwise.
uint16_t missingError(const Location& location);

bool isRegularFileAt(int directory, const char* name);

}  // namespace qwk::posix
