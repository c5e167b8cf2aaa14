// The fault sweep of a program's run: the run made once without a fault, then again for each
// call it made, at the host table and at the system calls below it, with that call failing,
// once and from then on, in each way its kind can fail. Every run must end with exit code 0
// and leave what the test's check accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host.h"
#if QWK_SYSTEM_CALL_TRAP
#include "system_calls.h"
#endif
#include "test_host.h"

namespace qwk::testing {

// One run with a fault, as the check sees it.
struct SweptRun {
    const TestHost& test;     // its standard output, standard error and calls
    const std::string& what;  // words naming the fault, for a failed check
    // The kind of call that failed: a host call's, or `any` when a system call failed...
    HostCall hostCall = HostCall::any;
#if QWK_SYSTEM_CALL_TRAP
    // ...and a system call's, or `any` when a host call failed.
    SystemCall systemCall = SystemCall::any;
#endif
    // A console write failed: what the run printed is not all there.
    bool outputLost() const { return hostCall == HostCall::consoleWrite; }
};

struct FaultSweep {
    std::function<void()> prepare;        // lays out the files afresh, before every run
    std::function<int(Host&)> run;        // one run of the program; its exit code
    std::function<void(const SweptRun&)> check;  // after every run with a fault
    std::function<void(const TestHost&)> checkClean = nullptr;  // after the fault-free run
    bool hostCalls = true;    // fail each host call in turn (faultSweep)
    bool systemCalls = true;  // fail each system call in turn (systemFaultSweep), where the
                              // trap is built
    int64_t shortTransfer = 200;  // the bytes a short read, write or copy lets through
    // The trap refuses files with no name, as a file system without them does, so the host
    // takes temporary names: in the fault-free run and the system-call sweep.
    bool temporaryNames = false;
};

#if QWK_SYSTEM_CALL_TRAP
// New files under temporary names or not: the POSIX trap refuses files with no name on
// request; the Windows host makes every new file under a temporary name, so there is nothing
// to refuse.
void takeTemporaryNames(SystemCallTrap& trap, bool temporaryNames);
#endif

// The fault-free run, then the sweeps. The host-call sweep works from the host calls the
// fault-free run made, the system-call sweep from its system calls, so the fault-free run
// goes through the trap when there is a system-call sweep. Stops at a failed exit code or a
// fatal failure of checkClean.
void sweepEveryFault(const FaultSweep& sweep);

}  // namespace qwk::testing
