// The one interrupt 21h every DOS call of the host and its run time goes through (DosCalls),
// each call's registers filled by its function in host_dos.h. Part of the run time's objects,
// so that the run time's own calls go the same way.
#include "host_dos.h"
#include "runtime.h"

namespace qwk::dos {
namespace {

// The segment of the call in progress, where the instructions that load it can reach it
// without a register, and what DOS left in ES.
uint16_t callSegment = 0;

uint16_t realInterrupt(DosCall, Registers& r) {
    if (r.segment != 0) {
        callSegment = r.segment;
    } else {
        asm("movw %%ds, %0" : "=r"(callSegment));
    }
    bool failed = false;
    qwkDosCriticalHit = 0;
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %[segment], %%es\n\tmovw %[segment], %%ds\n\tint $0x21\n\t"
                 "movw %%es, %%cs:%[segment]\n\tpopw %%es\n\tpopw %%ds"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(failed),
                   [segment] "+m"(callSegment)
                 :
                 : "memory");
    r.segment = callSegment;
    if (qwkDosCriticalHit != 0) return dosError::criticalError;
    return failed ? (r.ax == 0 ? dosError::generalFailure : r.ax) : dosError::none;
}

}  // namespace

// Set before any constructor runs, so that a trap's constructor may replace it.
constinit DosCalls dosCallTable{realInterrupt};

DosCalls realDosCalls() { return DosCalls{realInterrupt}; }

}  // namespace qwk::dos
