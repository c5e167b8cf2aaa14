// Not a floor: run before each timed run of the DOS benchmark, it keeps the processor busy
// for about a second (18 ticks of the BIOS clock). DOSBox at cycles=max raises the speed it
// emulates only while the program it runs keeps it busy, and lowers it while a program waits
// on its reads, so without this a run would start at whatever speed the run before it left.
#include <cstdint>

namespace {

// The BIOS's count of clock ticks since midnight, at 0040:006C.
uint16_t ticks() {
    uint16_t count = 0;
    asm volatile("pushw %%es\n\tmovw $0x40, %%ax\n\tmovw %%ax, %%es\n\tmovw %%es:0x6C, %0\n\tpopw %%es"
                 : "=r"(count)
                 :
                 : "ax", "memory");
    return count;
}

}  // namespace

int main(int, char**) {
    const uint16_t start = ticks();
    while (static_cast<uint16_t>(ticks() - start) < 18) {
    }
    return 0;
}
