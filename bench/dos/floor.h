// What the floor programs of the DOS benchmark share: one DOS call, the words of the command
// tail, and the 32 KiB piece each transfer moves. They are built with the programs' toolchain
// and run time, so that a ratio to them measures the programs' own work and calls.
#pragma once

#include <cstdint>

namespace floorCall {

inline constexpr uint16_t pieceSize = 0x8000;
// In the zeroed data, behind the code.
alignas(16) inline char piece[pieceSize];

struct Call {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// One DOS call; false when DOS set the carry flag.
inline bool dos(Call& r) {
    bool failed = false;
    asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed) : : "memory");
    return !failed;
}

// The next word of the tail, made a name DOS takes (ends in a NUL written over its blank).
inline char* nextWord(char*& tail) {
    while (*tail == ' ' || *tail == '\t') ++tail;
    char* word = tail;
    while (*tail != 0 && *tail != ' ' && *tail != '\t') ++tail;
    if (*tail != 0) *tail++ = 0;
    return word;
}

inline uint16_t offsetOf(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

inline bool open(const char* name, uint16_t mode, uint16_t& handle) {
    Call r;
    r.ax = static_cast<uint16_t>(0x3D00 | mode);
    r.dx = offsetOf(name);
    if (!dos(r)) return false;
    handle = r.ax;
    return true;
}

// Reads or writes the piece (3Fh, 40h): the bytes moved.
inline uint16_t move(uint8_t function, uint16_t handle, uint16_t count) {
    Call r;
    r.ax = static_cast<uint16_t>(function << 8);
    r.bx = handle;
    r.cx = count;
    r.dx = offsetOf(piece);
    return dos(r) ? r.ax : 0;
}

inline void close(uint16_t handle) {
    Call r;
    r.ax = 0x3E00;
    r.bx = handle;
    dos(r);
}

}  // namespace floorCall
