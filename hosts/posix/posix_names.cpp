// The POSIX host's names: a DOS name becomes a location in a directory the run holds open, each
// component matched as written, in lower case, in its other spellings or through an index of
// the directory's names (posix_index.cpp). docs/hosts.md (POSIX: names, held directories)
// says what matches and when an index may answer.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos_names.h"
#include "host_platform.h"
#include "posix_names.h"

namespace qwk::posix {
namespace {

uint64_t tablesMade = 0;  // by systemHost(), in this process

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

struct DirectoryReached {
    RunDirectory* directory = nullptr;  // null where the way cannot be followed
    Bytes hostPath;
};

// The held directory that the first `count` components of a name lead to, found from the
// longest part of the way the run holds already. A directory that cannot be opened (missing,
// a file, refused) ends the way there: the rest of it is taken as written.
DirectoryReached directoryFor(RunState& run, const DosName& split, const Bytes& basePath, size_t count) {
    RunDirectory* current = nullptr;
    size_t reached = count + 1;
    while (reached > 0 && current == nullptr) current = heldDirectory(run, directoryKey(split, --reached));
    if (current == nullptr) {
        const char* base = basePath.empty() ? "." : basePath.c_str();
        const int fd = sys().openat(AT_FDCWD, base, heldDirectoryAccess | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return DirectoryReached{nullptr, joinAsWritten(basePath, split, 0, count)};
        current = &holdDirectory(run, directoryKey(split, 0), basePath, fd);
        reached = 0;
    }
    for (size_t i = reached; i < count; ++i) {
        const Bytes spelling = matchIn(run, *current, split.components[i]).spelling;
        Bytes path = joinPath(current->hostPath, spelling);
        const int fd = sys().openat(current->fd, spelling.c_str(), heldDirectoryAccess | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd < 0) return DirectoryReached{nullptr, joinAsWritten(path, split, i + 1, count)};
        current = &holdDirectory(run, directoryKey(split, i + 1), std::move(path), fd);
    }
    return DirectoryReached{current, current->hostPath};
}

}  // namespace

void releaseDirectories(RunState& run, int (*closeDescriptor)(int)) {
    for (const RunDirectory& directory : run.directories) closeDescriptor(directory.fd);
    run.directories.clear();
    run.entries = std::vector<char>();
}

RunState& runState() {
    static RunState run;
    if (run.table != tablesMade) {
        releaseDirectories(run, ::close);
        run.table = tablesMade;
    }
    return run;
}

namespace {

// The host path a name's components start from: the drive's directory, the root or the
// working directory (empty); false for a drive that is not mapped.
bool baseOf(const DosName& split, Bytes& base) {
    base.clear();
    if (split.drive != 0) {
        const char variable[] = {'Q', 'W', 'K', '_', 'D', 'R', 'I', 'V', 'E', '_', split.drive, '\0'};
        const char* mapped = std::getenv(variable);
        if (mapped == nullptr || *mapped == '\0') return false;
        base = mapped;
    } else if (split.rooted) {
        base.assign(1, '/');
    }
    return true;
}

}  // namespace

DosName splitHostName(ByteView name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 7 && isSeparator(name[0]) && isSeparator(name[1]) && (name[2] == '?' || name[2] == '.') &&
        isSeparator(name[3]) && letter(name[4]) && name[5] == ':' && isSeparator(name[6])) {
        name.remove_prefix(4);
    }
    return splitDosName(name);
}

Location resolve(RunState& run, ByteView dosName, bool matchLeaf) {
    Location location;
    const DosName split = splitHostName(dosName);
    if (split.error != 0) {
        location.error = split.error;
        return location;
    }
    Bytes base;
    if (!baseOf(split, base)) {
        location.error = dosError::pathNotFound;  // an unmapped drive names nothing
        return location;
    }
    location.wildcard = split.wildcard;
    if (split.components.empty()) {
        location.path = base.empty() ? Bytes(".") : base;
        location.leaf = location.path;
        return location;
    }
    const size_t last = split.components.size() - 1;
    const DirectoryReached where = directoryFor(run, split, base, last);
    const ByteView component = split.components[last];
    Match match{Bytes(component), Presence::unknown};
    if (where.directory != nullptr && matchLeaf && !split.wildcard) match = matchIn(run, *where.directory, component);
    location.path = joinPath(where.hostPath, match.spelling);
    location.directory = where.directory;
    location.leaf = where.directory != nullptr ? std::move(match.spelling) : location.path;
    location.presence = match.presence;
    return location;
}

Location locateIn(RunState& run, RunDirectory& directory, ByteView dosName) {
    Location location;
    const DosName split = splitHostName(dosName);
    location.error = split.error;
    if (location.error == 0 && split.components.empty()) location.error = dosError::pathNotFound;
    if (location.error != 0) return location;
    location.wildcard = split.wildcard;
    Match match{Bytes(split.components.back()), Presence::unknown};
    if (!split.wildcard) match = matchIn(run, directory, split.components.back());
    location.directory = &directory;
    location.path = match.spelling;
    location.leaf = std::move(match.spelling);
    location.presence = match.presence;
    return location;
}

int heldDirectoryFor(ByteView directory, uint16_t& error) {
    RunState& run = runState();
    const DosName split = splitHostName(directory);
    Bytes base;
    error = split.error != 0 ? split.error : split.wildcard || !baseOf(split, base) ? dosError::pathNotFound : 0;
    if (error != 0) return -1;
    const DirectoryReached where = directoryFor(run, split, base, split.components.size());
    if (where.directory == nullptr) {
        error = errno == ENOENT || errno == ENOTDIR ? dosError::pathNotFound : errorFromErrno(errno);
        return -1;
    }
    return where.directory->fd;
}

Spelling spellingIn(int directory, ByteView component) {
    RunState& run = runState();
    RunDirectory* held = nullptr;
    for (RunDirectory& candidate : run.directories) {
        if (candidate.fd == directory) held = &candidate;
    }
    RunDirectory loose;  // one of the walk's own, not held for the run
    loose.fd = directory;
    Match match = matchIn(run, held != nullptr ? *held : loose, component);
    return Spelling{std::move(match.spelling), match.presence != Presence::absent};
}

int openDirectoryOf(const Location& location, int flags, mode_t mode) {
    if (location.directory != nullptr) {
        return sys().openat(location.directory->fd, ".", flags | O_DIRECTORY | O_CLOEXEC, mode);
    }
    return sys().openat(AT_FDCWD, parentOf(location.path).c_str(), flags | O_DIRECTORY | O_CLOEXEC, mode);
}

uint16_t missingError(const Location& location) {
    struct stat info {};
    if (location.directory != nullptr) {
        // A held directory exists while it has a link.
        const bool there = sys().fstat(location.directory->fd, &info) == 0 && info.st_nlink > 0;
        return there ? dosError::fileNotFound : dosError::pathNotFound;
    }
    const Bytes parent = parentOf(location.path);
    if (sys().fstatat(AT_FDCWD, parent.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) return dosError::fileNotFound;
    return dosError::pathNotFound;
}

bool isRegularFileAt(int directory, const char* name) {
    struct stat info {};
    return sys().fstatat(directory, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace qwk::posix

namespace qwk {

void platform::tableMade() { ++posix::tablesMade; }

SystemName resolveSystemName(ByteView dosName) {
    posix::RunState run;
    const posix::Location location = posix::resolve(run, dosName);
    posix::releaseDirectories(run, posix::sys().close);
    SystemName result;
    result.error = location.error;
    result.wildcard = location.wildcard;
    if (location.error == 0) result.path = location.path;
    return result;
}

}  // namespace qwk
