#include "fault_sweep.h"

#include <gtest/gtest.h>

#include <vector>

namespace qwk::testing {

void sweepEveryFault(const FaultSweep& sweep) {
    sweep.prepare();
    TestHost clean;
#if QWK_SYSTEM_CALL_TRAP
    std::vector<SystemCall> systemCalls;
    if (sweep.systemCalls) {
        SystemCallTrap trap;
        trap.refuseUnnamed = sweep.temporaryNames;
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
        if (::testing::Test::HasFatalFailure()) return;
    }

    if (sweep.hostCalls) {
        for (const SweptFault& swept : faultSweep(clean.trace, sweep.shortTransfer)) {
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
            sweep.prepare();
            SystemCallTrap trap;
            trap.refuseUnnamed = sweep.temporaryNames;
            trap.faults.push_back(swept.fault);
            TestHost test;
            ASSERT_EQ(sweep.run(test.host), 0) << what;
            sweep.check({test, what, HostCall::any, swept.fault.call});
        }
    }
#endif
}

}  // namespace qwk::testing
