// Buffer sizes and memory limits of a DOS .COM program (see buffer_sizes.h): code, data, heap
// and stack share one 64 KiB segment, so the buffers are small and the list entries get a
// fixed part of the heap. What each program leaves of its heap and stack is measured in
// bench/results/.
#pragma once

#include <cstddef>

namespace qwk {

inline constexpr size_t consoleBufferSize = 1024;
inline constexpr size_t readAheadSize = 2048;
inline constexpr size_t copyBufferSize = 2048;
inline constexpr size_t listPieceSize = 512;
inline constexpr size_t listMemoryBudget = 6 * 1024;
inline constexpr size_t listArenaPiece = 1024;
inline constexpr size_t listSpareMemory = size_t{1024} * 1024;
inline constexpr size_t finderWindow = 100;
inline constexpr size_t flagCopyLimit = 4096;
inline constexpr int fileTableSize = 15;

}  // namespace qwk
