// Floor of the DOS benchmark: reads the file named in the command tail from start to end, a
// piece of 32 KiB a DOS call, and nothing more.
#include "floor.h"

int main(int, char** argv) {
    char* tail = argv[1];
    uint16_t handle = 0;
    if (!floorCall::open(floorCall::nextWord(tail), 0, handle)) return 1;
    while (floorCall::move(0x3F, handle, floorCall::pieceSize) == floorCall::pieceSize) {
    }
    floorCall::close(handle);
    return 0;
}
