// Every buffer size the suite uses, in one place, so a small platform can choose small ones.
#pragma once

#include <cstddef>

namespace qwk {

// Console output gathered before it goes to the host in one write.
inline constexpr size_t consoleBufferSize = 64 * 1024;

// How much of the message file is read at once, ahead of the header walk; a multiple of
// the 128-byte block.
inline constexpr size_t readAheadSize = 256 * 1024;

// Work area of an attachment copy.
inline constexpr size_t copyBufferSize = 4096;

// Number of file numbers a program can hold open at once (1 to 15).
inline constexpr int fileTableSize = 15;

}  // namespace qwk
