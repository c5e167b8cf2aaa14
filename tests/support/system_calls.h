// Faults below the host table: while a trap is set, the POSIX host's system calls go through
// wrappers that record them, make chosen ones fail with an errno, and can end the process at
// any one of them, so tests reach the host's own branches (re-checks, syncs, links,
// the temporary names of file systems without unnamed files). The Windows build has its own
// trap over the Windows host's calls, with the same names (system_calls_windows.h).
#pragma once

#if defined(_WIN32)
#include "system_calls_windows.h"
#else

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_posix.h"

namespace qwk::testing {

// Each system call of posix_calls.h, in its order, and `any` after them.
enum class SystemCall : uint8_t {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) name,
#include "posix_calls.h"
    any,
};

const char* systemCallName(SystemCall call);

// Whether the call reads a directory's entries (getdents64, or readdir where the build reads
// directories through the system's stream), a call whose number depends on how much the
// directory holds.
bool directoryRead(SystemCall call);

// Whether a failure of the call may leave a file under its temporary name: the removal of
// one (unlinkat).
bool takesNameBack(SystemCall call);

struct SystemFault {
    SystemCall call = SystemCall::any;
    int nth = 1;              // the call that fails, counted from 1 over calls of this kind
    bool persistent = false;  // fail every later call of the kind too
    int error = 5;            // the errno it fails with (EIO)
};

// Whether an open with these flags makes a file with no name (O_TMPFILE); never in a build
// without them (posix_config.h).
bool opensUnnamed(int flags);

// What the trap's and the power-cut recorder's wrappers refuse, as a system without it does,
// so the host takes its other ways.
struct Refusals {
    // Opens of a file with no name (O_TMPFILE) are refused (EOPNOTSUPP) as a file system
    // without them refuses them, so the host takes its temporary names. A build without the
    // call (posix_config.h) makes no such open, and the switch changes nothing there.
    bool refuseUnnamed = false;
    // Renames that must not replace are refused (EINVAL) as by a kernel or file system
    // without them, so the host links its temporary names instead; nothing without renameat2.
    bool refuseRenames = false;

    // Whether an open with these flags is refused, errno set.
    bool refusesOpen(int flags) const;
    // Whether a rename with these flags is refused, errno set.
    bool refusesRename(unsigned flags) const;
};

// Sets the wrappers on construction and puts the saved table back on destruction; one at a
// time.
class SystemCallTrap : public Refusals {
public:
    SystemCallTrap();
    ~SystemCallTrap();
    SystemCallTrap(const SystemCallTrap&) = delete;
    SystemCallTrap& operator=(const SystemCallTrap&) = delete;

    std::vector<SystemFault> faults;
    std::vector<SystemCall> trace;  // every call in order
    // In-kernel copies copy at most this many bytes a call, as a kernel that stops short
    // does; 0 copies nothing, as one that answers 0 for a file it cannot copy; -1 for no
    // limit. Nothing without copy_file_range.
    int64_t copyLimit = -1;
    // What the clock reads, in seconds: the epoch by default, before every time a file system
    // gives, so no directory index ever counts as read after its directory last changed and
    // each answer that needs one reads the directory again. The calls a run makes then do
    // not depend on when the file system's clock steps. A time ahead of every file's lets
    // an index read once answer while its directory stays as it was.
    int64_t clockSeconds = 0;
    bool systemClock = false;  // the clock reads the system's time instead
    // When not 0, fstat shows every directory's change and modification times as this second,
    // as a file system does whose clock has not stepped since: a change made after a look
    // keeps the time that look saw.
    int64_t stillDirectoryTime = 0;
    // The path of each directory read, once for each read, in order.
    std::vector<std::string> directoriesRead;
    // Ends the process by SIGKILL at the call in this position (counted from 1 over calls of
    // every kind but the reads of a directory's entries, whose number depends on how much a
    // directory holds; 0 for none): before it or, with killAfter, right after a call that changes files.
    int killAt = 0;
    bool killAfter = false;
    int positions = 0;          // calls counted for killAt so far
    std::vector<int> changes;   // the positions of the calls that changed files: an open that
                                // creates, a write, a copy, a time set, a link, a rename, a
                                // removal

    // Called as each call is entered, before it is made, with its position over calls of
    // every kind (counted from 1, getdents64 included): a test changes the files there, as
    // another process could at that instant. It calls the system directly, not the table.
    std::function<void(int)> onCall;

    PosixCalls real;
    PosixCalls saved;
    int calls[static_cast<int>(SystemCall::any) + 1] = {};  // made so far, per kind

    // Counts the call; ends the process when due; the errno it is to fail with, or 0.
    int enter(SystemCall call);
    // Right after a call took effect that changed files.
    void changed();
};

// The table and the kinds of call as one template argument, for the wrappers of the trap and
// the power-cut recorder of a call that only some builds make (posix_config.h): what such a
// wrapper names of the list is looked up only where it is made, that is where the list has
// the call.
struct Listed {
    using Calls = PosixCalls;
    using Call = SystemCall;
};

// Every call of a fault-free run's trace made to fail in turn, once and from then on, with
// each error its kind can have (of the reads of one directory only the first), and words
// naming it for a failed check.
struct SweptSystemFault {
    SystemFault fault;
    std::string what;
};
std::vector<SweptSystemFault> systemFaultSweep(const std::vector<SystemCall>& trace);

}  // namespace qwk::testing

#endif
