// The walk of a name below the directory it must stay in. The directory itself is found as
// any name is, its links followed: it is the caller's. From there each component is opened
// from the directory held before it, with O_NOFOLLOW, so the kernel follows no link: a link
// met on the way is read and its target walked in its place, the walk following it step by
// step. A target that climbs above the directory, or starts at the root of the file system,
// leaves it: the walk goes on outside and is inside again only when it reaches the directory
// itself, the way the name's own path with every link followed would lead back into it. What
// the walk ends on outside leads outside. The descriptor the walk ends on is the one the host
// reads, writes, publishes into and times, so a name changed after the walk changes nothing
// of what it opened.
//
// Components match ignoring case as every other name's do (spellingIn); the components of a
// link's target are the system's own names and match exactly, as the system follows them.
#include "posix_bounded.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dos_names.h"
#include "posix_names.h"

namespace qwk::posix {
namespace {

// More links than this on one name is a loop, as the kernel counts them.
constexpr int mostLinks = 40;
constexpr size_t linkTargetSize = 4096;

struct Step {
    Bytes text;
    bool dos = false;  // a component of the DOS name, matched ignoring case; else a link's
};

enum class Goal : uint8_t {
    open,    // the regular file the name gives
    locate,  // the directory its last component lies in
    look,    // only whether it leads outside
};

// How a walk ended.
struct Outcome {
    int fd = -1;  // the file opened, or the directory a file is to be made in; owned
    uint16_t error = 0;
    bool outside = false;
    bool leafLink = false;  // goal locate: the last component exists as a link
};

Outcome failed(uint16_t error) { return Outcome{-1, error, false, false}; }
Outcome leadsOutside() { return Outcome{-1, dosError::accessDenied, true, false}; }

struct Walk {
    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() { leave(); }

    int root = -1;           // held by the run
    std::vector<int> below;  // the directories from the root down to where the walk is, owned
    int away = -1;           // where the walk is outside the root, owned; -1 while inside
    struct stat rootInfo {};
    bool rootKnown = false;
    std::vector<Step> steps;  // still to walk, the next one last
    int links = 0;

    int current() const { return away >= 0 ? away : below.empty() ? root : below.back(); }

    void leave() {
        for (int fd : below) sys().close(fd);
        below.clear();
        if (away >= 0) sys().close(away);
        away = -1;
    }
};

// 1 when the directory is the root, 0 when it is not, -1 when the system cannot tell.
int isRoot(Walk& walk, int fd) {
    if (!walk.rootKnown) {
        if (sys().fstat(walk.root, &walk.rootInfo) != 0) return -1;
        walk.rootKnown = true;
    }
    struct stat info {};
    if (sys().fstat(fd, &info) != 0) return -1;
    return info.st_dev == walk.rootInfo.st_dev && info.st_ino == walk.rootInfo.st_ino ? 1 : 0;
}

// Steps outside the root into a directory opened there, or back into the root when it is the
// root; the walk owns it either way. False with errno set when the system cannot tell.
bool stepOutside(Walk& walk, int fd) {
    const int root = isRoot(walk, fd);
    if (root < 0) {
        const int error = errno;
        sys().close(fd);
        errno = error;
        return false;
    }
    walk.leave();
    if (root == 1) {
        sys().close(fd);
    } else {
        walk.away = fd;
    }
    return true;
}

bool enter(Walk& walk, int fd) {
    if (walk.away < 0) {
        walk.below.push_back(fd);
        return true;
    }
    return stepOutside(walk, fd);
}

constexpr int directoryFlags = heldDirectoryAccess | O_DIRECTORY | O_CLOEXEC;

// A `..`: back to the directory held before, or from the root (and from outside) to the
// parent the system gives.
bool up(Walk& walk) {
    if (walk.away < 0 && !walk.below.empty()) {
        sys().close(walk.below.back());
        walk.below.pop_back();
        return true;
    }
    const int fd = sys().openat(walk.current(), "..", directoryFlags, 0);
    return fd >= 0 && stepOutside(walk, fd);
}

// Reads the link and puts its target's components in front of the steps still to walk; a
// target from the root of the file system starts the walk there. 0, or the errno.
int followLink(Walk& walk, int directory, const char* name) {
    if (++walk.links > mostLinks) return ELOOP;
    std::vector<char> target(linkTargetSize);
    const ssize_t length = sys().readlinkat(directory, name, target.data(), target.size());
    if (length < 0) return errno;
    if (static_cast<size_t>(length) >= target.size()) return ENAMETOOLONG;
    if (length == 0) return ENOENT;
    const ByteView text(target.data(), static_cast<size_t>(length));
    if (text[0] == '/') {
        const int top = sys().openat(AT_FDCWD, "/", directoryFlags, 0);
        if (top < 0 || !stepOutside(walk, top)) return errno;
    }
    size_t end = text.size();
    while (end > 0) {
        size_t start = end;
        while (start > 0 && text[start - 1] != '/') --start;
        if (start < end) walk.steps.push_back(Step{Bytes(text.substr(start, end - start)), false});
        end = start > 0 ? start - 1 : 0;
    }
    return 0;
}

// A missing last component: "file not found" while its directory exists, else "path not
// found". A held directory exists while it has a link.
uint16_t missingIn(int directory) {
    struct stat info {};
    return sys().fstat(directory, &info) == 0 && info.st_nlink > 0 ? dosError::fileNotFound : dosError::pathNotFound;
}

// A component on the way that is no directory to walk into: missing, a file, refused.
uint16_t noWayError(int error) {
    return error == ENOENT || error == ENOTDIR ? dosError::pathNotFound : errorFromErrno(error);
}

// Where a component of the name itself reaches nothing (missing, or below a file): outside
// when a link that exists has led the walk outside already, as the part of the name that
// exists leads there; no place at all otherwise. A component of a link's target that
// reaches nothing makes the link one that leads nowhere, which is taken as written.
Outcome reachesNothing(const Walk& walk, const Step& step, uint16_t error) {
    return step.dos && walk.away >= 0 ? leadsOutside() : failed(error);
}

#if QWK_POSIX_HAS_O_PATH
// A component before the last: a directory to walk into, or a link to follow. What is no
// directory is opened as it is, so that what is followed is the very link the entry holds.
Outcome walkInto(Walk& walk, int at, const Step& step, const Bytes& name) {
    int fd = sys().openat(at, name.c_str(), directoryFlags | O_NOFOLLOW, 0);
    if (fd >= 0) return enter(walk, fd) ? Outcome{} : failed(errorFromErrno(errno));
    int error = errno;
    if (error == ENOTDIR || error == ELOOP) {
        fd = sys().openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
        struct stat info {};
        error = fd < 0 ? errno : sys().fstat(fd, &info) != 0 ? errno : 0;
        if (error == 0 && S_ISDIR(info.st_mode)) return enter(walk, fd) ? Outcome{} : failed(errorFromErrno(errno));
        if (error == 0) error = S_ISLNK(info.st_mode) ? followLink(walk, fd, "") : ENOTDIR;
        if (fd >= 0) sys().close(fd);
        if (error == 0) return Outcome{};
    }
#else
bool lookAgain(Walk& walk, const Step& step);

// The refusals of an open with O_NOFOLLOW that met a link, or of one with O_DIRECTORY that met
// no directory: ELOOP as POSIX has it, EMLINK (FreeBSD), EFTYPE (NetBSD), ENOTDIR.
bool noDirectoryHere(int error) {
#ifdef EFTYPE
    if (error == EFTYPE) return true;
#endif
    return error == ENOTDIR || error == ELOOP || error == EMLINK;
}

// A component before the last: a directory to walk into, or a link to follow. Without O_PATH
// no descriptor can be had of a link itself: what is no directory is looked at, and a link is
// read by its name, so that what is followed is the link the entry holds when it is read. An
// entry that is a directory, or no link, by then has changed since the open, and is looked at
// again.
Outcome walkInto(Walk& walk, int at, const Step& step, const Bytes& name) {
    const int fd = sys().openat(at, name.c_str(), directoryFlags | O_NOFOLLOW, 0);
    if (fd >= 0) return enter(walk, fd) ? Outcome{} : failed(errorFromErrno(errno));
    int error = errno;
    if (noDirectoryHere(error)) {
        struct stat info {};
        if (sys().fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
        } else if (S_ISLNK(info.st_mode)) {
            error = followLink(walk, at, name.c_str());
            if (error == EINVAL && lookAgain(walk, step)) return Outcome{};
        } else if (S_ISDIR(info.st_mode)) {
            if (lookAgain(walk, step)) return Outcome{};
            error = ELOOP;
        } else {
            error = ENOTDIR;
        }
        if (error == 0) return Outcome{};
    }
#endif
    if (error == ENOENT || error == ENOTDIR) return reachesNothing(walk, step, dosError::pathNotFound);
    return failed(errorFromErrno(error));
}

// A link that is no link when it is read has changed since the look: the component is looked
// at again, as often as links are followed at most.
bool lookAgain(Walk& walk, const Step& step) {
    if (++walk.links > mostLinks) return false;
    walk.steps.push_back(step);
    return true;
}

// The last component, for an open: the regular file, opened where the walk approved it.
Outcome openLast(Walk& walk, int at, const Step& step, const Bytes& name, HostAccess access, bool& again) {
    const bool writing = access == HostAccess::readWrite;
    // Refuse what is not a regular file before opening it: opening a FIFO could block and
    // opening a device could act on it.
    struct stat info {};
    if (sys().fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return reachesNothing(walk, step, missingIn(at));
        return failed(errorFromErrno(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        if (writing) return failed(dosError::accessDenied);
        const int error = followLink(walk, at, name.c_str());
        again = error == 0 || ((error == EINVAL || error == ENOENT) && lookAgain(walk, step));
        if (again) return Outcome{};
        return failed(error == ENOENT ? missingIn(at) : errorFromErrno(error));
    }
    if (walk.away >= 0) return leadsOutside();
    if (!S_ISREG(info.st_mode)) return failed(dosError::accessDenied);
    const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (writing ? O_RDWR : O_RDONLY);
    const int fd = sys().openat(at, name.c_str(), flags, 0);
    if (fd < 0) {
        if (errno == ENOENT) return failed(missingIn(at));
        // Made a link since the look: looked at again, and followed where it leads.
        if (errno == ELOOP && !writing && lookAgain(walk, step)) {
            again = true;
            return Outcome{};
        }
        return failed(errno == ELOOP ? dosError::accessDenied : errorFromErrno(errno));
    }
    // The name may have changed between the look and the open: check what was opened.
    if (sys().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (writing && (info.st_mode & S_IWUSR) == 0)) {
        sys().close(fd);
        return failed(dosError::accessDenied);
    }
    return Outcome{fd, 0, false, false};
}

// The last component, for a file to be made: the directory it lies in, the walk's own, and
// whether the component is a link already there (which must lead inside too).
Outcome locateLast(Walk& walk, int at, const Spelling& spelling) {
    if (walk.away >= 0) return leadsOutside();
    int directory = -1;
    if (walk.below.empty()) {
        directory = sys().openat(at, ".", directoryFlags, 0);
        if (directory < 0) return failed(noWayError(errno));
    } else {
        directory = walk.below.back();
        walk.below.pop_back();
    }
    Outcome outcome{directory, 0, false, false};
    struct stat info {};
    if (spelling.present && sys().fstatat(directory, spelling.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        outcome.leafLink = S_ISLNK(info.st_mode);
    }
    return outcome;
}

// The last component, for a look: outside only where something is there, outside.
Outcome lookLast(Walk& walk, int at, const Step& step, const Bytes& name, bool& again) {
    struct stat info {};
    if (sys().fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return failed(errno == ENOENT ? dosError::fileNotFound : errorFromErrno(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        const int error = followLink(walk, at, name.c_str());
        again = error == 0 || ((error == EINVAL || error == ENOENT) && lookAgain(walk, step));
        if (again) return Outcome{};
        return failed(error == ENOENT ? dosError::fileNotFound : errorFromErrno(error));
    }
    return walk.away >= 0 ? leadsOutside() : Outcome{};
}

Outcome walkSteps(Walk& walk, Goal goal, HostAccess access) {
    while (!walk.steps.empty()) {
        const Step step = std::move(walk.steps.back());
        walk.steps.pop_back();
        const bool last = walk.steps.empty();
        if (step.text == "." || step.text == "..") {
            if (step.text == ".." && !up(walk)) return failed(errorFromErrno(errno));
            if (!last) continue;
            // The name ends on a directory: no file to open or make there.
            if (walk.away >= 0) return leadsOutside();
            return goal == Goal::look ? Outcome{} : failed(goal == Goal::open ? dosError::accessDenied
                                                                               : dosError::pathNotFound);
        }
        const int at = walk.current();
        Spelling spelling{step.text, true};
        if (step.dos) spelling = spellingIn(at, step.text);
        if (!last) {
            const Outcome into = walkInto(walk, at, step, spelling.name);
            if (into.error != 0) return into;
            continue;
        }
        bool again = false;
        Outcome outcome;
        switch (goal) {
            case Goal::open: outcome = openLast(walk, at, step, spelling.name, access, again); break;
            case Goal::locate: return locateLast(walk, at, spelling);
            case Goal::look: outcome = lookLast(walk, at, step, spelling.name, again); break;
        }
        if (!again) return outcome;
    }
    return failed(dosError::pathNotFound);
}

// Readies the walk of a name below the directory: the directory held, and the name's
// components after the directory's as the steps. A name not written below the directory
// leads outside it; "." components lead nowhere and are left out.
Outcome start(Walk& walk, const DosName& split, ByteView directory) {
    const DosName root = splitHostName(directory);
    if (root.error != 0) return failed(root.error);
    if (root.wildcard) return failed(dosError::pathNotFound);
    std::vector<ByteView> rootParts;
    for (ByteView part : root.components) {
        if (part != ".") rootParts.push_back(part);
    }
    std::vector<ByteView> parts;
    for (ByteView part : split.components) {
        if (part != ".") parts.push_back(part);
    }
    if (root.drive != split.drive || root.rooted != split.rooted || parts.size() <= rootParts.size()) {
        return leadsOutside();
    }
    for (size_t i = 0; i < rootParts.size(); ++i) {
        if (!equalIgnoringCase(parts[i], rootParts[i])) return leadsOutside();
    }
    uint16_t error = 0;
    walk.root = heldDirectoryFor(directory, error);
    if (walk.root < 0) return failed(error);
    for (size_t i = parts.size(); i > rootParts.size(); --i) walk.steps.push_back(Step{Bytes(parts[i - 1]), true});
    return Outcome{};
}

}  // namespace

OpenResult openBelow(ByteView name, HostAccess access, ByteView directory) {
    const DosName split = splitHostName(name);
    if (split.error != 0) return OpenResult{noHandle, split.error};
    if (split.wildcard) return OpenResult{noHandle, dosError::fileNotFound};
    Walk walk;
    Outcome outcome = start(walk, split, directory);
    if (outcome.error == 0) outcome = walkSteps(walk, Goal::open, access);
    if (outcome.fd < 0) return OpenResult{noHandle, outcome.error, outcome.outside};
    return OpenResult{outcome.fd, dosError::none};
}

DirectoryBelow directoryBelow(ByteView name, ByteView directory) {
    const DosName split = splitHostName(name);
    if (split.error != 0) return DirectoryBelow{-1, split.error, false};
    if (split.wildcard) return DirectoryBelow{-1, dosError::pathNotFound, false};
    Outcome outcome;
    {
        Walk walk;
        outcome = start(walk, split, directory);
        if (outcome.error == 0) outcome = walkSteps(walk, Goal::locate, HostAccess::read);
    }
    if (outcome.fd < 0) return DirectoryBelow{-1, outcome.error, outcome.outside};
    if (outcome.leafLink) {
        // A link of the name already there is followed to the end: where it leads must be
        // inside too. Where it leads nowhere it is taken as written.
        Walk look;
        Outcome seen = start(look, split, directory);
        if (seen.error == 0) seen = walkSteps(look, Goal::look, HostAccess::read);
        const bool noPlace = seen.error == dosError::fileNotFound || seen.error == dosError::pathNotFound;
        if (seen.outside || (seen.error != 0 && !noPlace)) {
            sys().close(outcome.fd);
            return DirectoryBelow{-1, seen.outside ? dosError::accessDenied : seen.error, seen.outside};
        }
    }
    return DirectoryBelow{outcome.fd, 0, false};
}

}  // namespace qwk::posix
