/*
 * Makes one fault-free run, records its calls, then repeats the run once for each fault worked out
 * from them. The host's trace feeds the first sweep, the trap's trace the second. Each repeat
 * calls prepare and takes a new TestHost, so recorded output and faults do not carry over. A
 * non-zero exit code ends everything, since ASSERT_EQ returns from the function.
 */
#include "fault_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace qwk::testing {

#if QWK_SYSTEM_CALL_TRAP
void takeTemporaryNames([[maybe_unused]] SystemCallTrap& trap, [[maybe_unused]] bool temporaryNames) {
#if !defined(_WIN32)
    trap.refuseUnnamed = temporaryNames;
#endif
}
#endif

void sweepEveryFault(const FaultSweep& sweep) {
    sweep.prepare();
    TestHost clean;
#if QWK_SYSTEM_CALL_TRAP
    std::vector<SystemCall> systemCalls;
    if (sweep.systemCalls) {
        SystemCallTrap trap;
        takeTemporaryNames(trap, sweep.temporaryNames);
        ASSERT_EQ(sweep.run(clean.host), 0) << "the fault-free run";
        systemCalls = trap.trace;
    } else {
        ASSERT_EQ(sweep.run(clean.host), 0) << "the fault-free run";
    }
#else
    ASSERT_EQ(sweep.run(clean.host), 0) << "the fault-free run";
#endif
    if (sweep.checkClean) {
        sweep.checkClean(clean);
        // A fatal failure inside checkClean returns only from checkClean, so it has to be asked
        // for here.
        if (::testing::Test::HasFatalFailure()) return;
    }

    // How many runs each sweep made, printed at the end.
    size_t hostRuns = 0;
    size_t systemRuns = 0;
    if (sweep.hostCalls) {
        for (const SweptFault& swept : faultSweep(clean.trace, sweep.shortTransfer)) {
            ++hostRuns;
            sweep.prepare();
            TestHost test;
            test.faults.push_back(swept.fault);
            ASSERT_EQ(sweep.run(test.host), 0) << swept.what;
            sweep.check({test, swept.what, swept.fault.call});
        }
    }
#if QWK_SYSTEM_CALL_TRAP
    if (sweep.systemCalls) {
        for (const SweptSystemFault& swept : systemFaultSweep(systemCalls)) {
            const std::string what = swept.what + (sweep.temporaryNames ? ", temporary names" : "");
            ++systemRuns;
            sweep.prepare();
            SystemCallTrap trap;
            // The setting must match the fault-free run's, or the calls would differ from the
            // trace the faults were worked out from.
            takeTemporaryNames(trap, sweep.temporaryNames);
            trap.faults.push_back(swept.fault);
            TestHost test;
            ASSERT_EQ(sweep.run(test.host), 0) << what;
            sweep.check({test, what, HostCall::any, swept.fault.call});
        }
    }
    std::printf("fault sweep: %zu host calls, %zu runs failing one; %zu system calls, %zu runs failing one\n",
                clean.trace.size(), hostRuns, systemCalls.size(), systemRuns);
#else
    std::printf("fault sweep: %zu host calls, %zu runs failing one\n", clean.trace.size(), hostRuns);
#endif
}

}  // namespace qwk::testing
