// Buffer sizes and memory limits of a host with memory to spare, POSIX or Windows (see
// buffer_sizes.h).
#pragma once

#include <cstddef>

namespace qwk {

inline constexpr size_t consoleBufferSize = 256 * 1024;
inline constexpr size_t readAheadSize = 128 * 1024;
inline constexpr size_t copyBufferSize = 1024 * 1024;
inline constexpr size_t listPieceSize = 4096;
inline constexpr size_t listMemoryBudget = size_t{256} * 1024 * 1024;
inline constexpr size_t listArenaPiece = 1024 * 1024;
inline constexpr size_t listSpareMemory = 0;
inline constexpr size_t finderWindow = 65536;
inline constexpr size_t flagCopyLimit = 32767;
inline constexpr int fileTableSize = 15;

}  // namespace qwk
