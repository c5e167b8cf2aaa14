// The DOS calls of the host: every interrupt 21h the host makes goes through dos() or
// dosCallWithData(), the few calls that fill their registers once for every use beside them.
#include "host_dos.h"
#include "runtime.h"

namespace qwk::dos {
namespace {

// The answer of a DOS call: the error number, 0 when the carry flag is clear. A critical
// error answered Fail during the call is error 71.
uint16_t answer(bool failed, uint16_t ax) {
    if (qwkDosCriticalHit != 0) return dosError::criticalError;
    return failed ? (ax == 0 ? dosError::generalFailure : ax) : dosError::none;
}

}  // namespace

uint16_t dosCall(Registers& r) {
    bool failed = false;
    qwkDosCriticalHit = 0;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(failed)
                 :
                 : "memory");
    return answer(failed, r.ax);
}

uint16_t dosCallWithData(Registers& r, uint16_t segment) {
    bool failed = false;
    qwkDosCriticalHit = 0;
    asm volatile("pushw %%ds\n\tmovw %w[segment], %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed)
                 : [segment] "S"(segment)
                 : "memory");
    return answer(failed, r.ax);
}

uint16_t closeHandle(uint16_t handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return dosCall(r);
}

void removeName(const char* name) {
    Registers r;
    r.ax = 0x4100;
    r.dx = offsetOf(name);
    dosCall(r);
}

uint16_t seekTo(uint16_t handle, FileOffset offset) {
    Registers r;
    r.ax = 0x4200;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(offset);
    return dosCall(r);
}

}  // namespace qwk::dos
