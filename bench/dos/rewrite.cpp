// Floor of the DOS benchmark for a run that changes the whole file: reads the file named in
// the command tail a piece of 32 KiB at a time and writes each piece back where it was, a
// read, a move of the file pointer back and a write per piece.
#include "floor.h"

int main(int, char** argv) {
    char* tail = argv[1];
    uint16_t handle = 0;
    if (!floorCall::open(floorCall::nextWord(tail), 2, handle)) return 1;
    for (;;) {
        const uint16_t got = floorCall::move(0x3F, handle, floorCall::pieceSize);
        if (got == 0) break;
        floorCall::Call back;
        back.ax = 0x4201;  // from where the read left the pointer
        back.bx = handle;
        const uint32_t step = 0 - uint32_t{got};
        back.cx = static_cast<uint16_t>(step >> 16);
        back.dx = static_cast<uint16_t>(step);
        floorCall::dos(back);
        floorCall::move(0x40, handle, got);
        if (got < floorCall::pieceSize) break;
    }
    floorCall::close(handle);
    return 0;
}
