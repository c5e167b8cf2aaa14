// Not a floor: run before each timed run of the DOS benchmark, it keeps the processor busy
// for a fixed count of steps, about a second and a half at DOSBox's full speed. DOSBox at
// cycles=max raises the speed it emulates only while the program it runs keeps it busy, and
// lowers it while a program waits on its reads, so without this a run would start at
// whatever speed the run before it left.
#include <cstdint>

int main(int, char**) {
    uint32_t steps = 150000000;
    asm volatile("1:\n\tdecl %0\n\tjnz 1b" : "+c"(steps) : : "cc");
    return 0;
}
