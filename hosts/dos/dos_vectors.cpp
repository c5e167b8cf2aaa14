// The interrupt vectors a run replaces, and the run's end by Ctrl-Break or by any other path.
// A critical error (interrupt 24h) is answered Fail and reported as error 71 (crt0.S);
// Ctrl-Break (interrupt 23h) drops the files not yet published before the program ends.
#include "host_dos.h"
#include "runtime.h"

namespace qwk::dos {
namespace {

struct Vector {
    uint16_t offset = 0;
    uint16_t segment = 0;
};
Vector savedCritical;
Vector savedBreak;
bool vectorsHooked = false;

uint16_t codeSegment() {
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

Vector readVector(uint8_t number) {
    Vector vector;
    getVector(number, vector.offset, vector.segment);
    return vector;
}

void writeVector(uint8_t number, Vector vector) { setVector(number, vector.offset, vector.segment); }

// Points interrupts 24h and 23h at the run's own entries; false when they already are.
bool hookVectors() {
    if (vectorsHooked) return false;
    savedCritical = readVector(0x24);
    savedBreak = readVector(0x23);
    const uint16_t segment = codeSegment();
    writeVector(0x24, Vector{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&qwkDosCriticalEntry)), segment});
    writeVector(0x23, Vector{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&qwkDosBreakEntry)), segment});
    vectorsHooked = true;
    return true;
}

void restoreVectors() {
    if (!vectorsHooked) return;
    writeVector(0x24, savedCritical);
    writeVector(0x23, savedBreak);
    vectorsHooked = false;
}

// Ctrl-Break: the writes and the output already answered reach their files, as they would
// have on a hosted build; the files not yet published go.
void stopByBreak() {
    writeHeldBytes(noHandle);
    writeGathered();
    dropUnpublished();
}

// The end of the run, by any path: the memory blocks given back, the vectors put back.
void endRun() {
    releaseMemory();
    restoreVectors();
}

}  // namespace

}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

void prepareProcess() {
    if (!hookVectors()) return;
    takeMemory();
    qwkDosOnBreak = stopByBreak;
    qwkDosBeforeExit = endRun;
    qwkDosBeforeMessage = writeGathered;
}

}  // namespace qwk::platform
