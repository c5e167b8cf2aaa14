// Faults below the host table on Windows: while a trap is set, the Windows host's Win32 calls
// go through wrappers that record them, make chosen ones fail with a system error code, and
// can end the process at any one of them, as the POSIX trap does with the POSIX host's calls.
// system_calls.h includes this file in the Windows build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_windows.h"

namespace qwk::testing {

// Each call of windows_calls.h, in its order, and `any` after them.
enum class SystemCall : uint8_t {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) name,
#include "windows_calls.h"
    any,
};

const char* systemCallName(SystemCall call);

// Whether the call reads the next entry of a directory (FindNextFileW), a call whose number
// depends on how much the directory holds.
bool directoryRead(SystemCall call);

// Whether a failure of the call may leave a file under its temporary name: the call that
// takes a temporary name back (the delete-on-close mark set again, a removal).
bool takesNameBack(SystemCall call);

struct SystemFault {
    SystemCall call = SystemCall::any;
    int nth = 1;              // the call that fails, counted from 1 over calls of this kind
    bool persistent = false;  // fail every later call of the kind too
    uint32_t error = 1117;    // the system error code it fails with (ERROR_IO_DEVICE)
};

// The exit code of a process the trap ended (killAt).
inline constexpr uint32_t killedExitCode = 137;

// Sets the wrappers on construction and puts the saved table back on destruction; one at a
// time.
class SystemCallTrap {
public:
    SystemCallTrap();
    ~SystemCallTrap();
    SystemCallTrap(const SystemCallTrap&) = delete;
    SystemCallTrap& operator=(const SystemCallTrap&) = delete;

    std::vector<SystemFault> faults;
    std::vector<SystemCall> trace;  // every call in order
    // Ends the process by TerminateProcess, with killedExitCode, at the call in this position
    // (counted from 1 over calls of every kind but the reads of a directory's next entry; 0
    // for none): before it or, with killAfter, right after a call that changed files.
    int killAt = 0;
    bool killAfter = false;
    int positions = 0;         // calls counted for killAt so far
    std::vector<int> changes;  // the positions of the calls that changed files: a create, a
                               // write, a mark, a time set, a move, a removal

    // Called as each call is entered, before it is made, with its position over calls of
    // every kind (counted from 1, FindNextFileW included): a test changes the files there, as
    // another process could at that instant. It calls the system directly, not the table.
    std::function<void(int)> onCall;

    WindowsCalls real;
    WindowsCalls saved;
    int calls[static_cast<int>(SystemCall::any) + 1] = {};  // made so far, per kind

    // Counts the call; ends the process when due; the error it is to fail with, or 0.
    uint32_t enter(SystemCall call);
    // Right after a call took effect that changed files.
    void changed();
};

// Every call of a fault-free run's trace made to fail in turn, once and from then on, with
// each error the list gives it (of consecutive reads of a directory only the first), and
// words naming it for a failed check.
struct SweptSystemFault {
    SystemFault fault;
    std::string what;
};
std::vector<SweptSystemFault> systemFaultSweep(const std::vector<SystemCall>& trace);

}  // namespace qwk::testing
