// Floor of the DOS benchmark for an attachment copy: copies the first file of the command
// tail into a new file named by the second, a read and a write of 32 KiB at a time.
#include "floor.h"

int main(int, char** argv) {
    char* tail = argv[1];
    uint16_t source = 0;
    if (!floorCall::open(floorCall::nextWord(tail), 0, source)) return 1;
    floorCall::Call make;
    make.ax = 0x3C00;
    make.dx = floorCall::offsetOf(floorCall::nextWord(tail));
    if (!floorCall::dos(make)) return 1;
    const uint16_t target = make.ax;
    for (;;) {
        const uint16_t got = floorCall::move(0x3F, source, floorCall::pieceSize);
        if (got == 0 || floorCall::move(0x40, target, got) != got || got < floorCall::pieceSize) break;
    }
    floorCall::close(target);
    floorCall::close(source);
    return 0;
}
