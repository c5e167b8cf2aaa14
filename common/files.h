// File operations and the error model: failures are recorded in the error number, never
// raised, and nothing here prints. Positions are 1-based. The packet's own files are reached
// through these; the attachment copies through the host table (HACKING.md says why).
#pragma once

#include <cstdint>

#include "bytes.h"
#include "program.h"

namespace qwk {

enum class OpenMode : uint8_t {
    readOnly,  // an existing file, for reading
    readWrite, // an existing file, read and written by byte; a missing one is not made
    records,   // read and written by record number; a missing file is created empty
    bytes,     // read and written by byte position; a missing file is created empty
    unnamed,   // a new empty file with no name yet, in the directory the path names, read and
               // written by byte; closing it before publishFile drops it
};

// True when a regular file matches the path (`*` and `?` in its last component match).
bool fileExists(Program& program, ByteView path);

void openFile(Program& program, ByteView path, int fileNumber, OpenMode mode, int32_t recordLength = 0);
void closeFile(Program& program, int fileNumber);
// Gives an unnamed file its name once its bytes and the directory are on the disk, never in
// place of any entry of that name (80). On failure the file stays open and unnamed.
void publishFile(Program& program, int fileNumber, ByteView path);
bool isFileOpen(const Program& program, int fileNumber);

// Reads up to count bytes at the position (a record number for a `records` file); the
// bytes not read keep their contents. Returns how many were read.
int64_t readAt(Program& program, int fileNumber, FileOffset position, void* buffer, size_t count);

// Writes the bytes at the position, extending the file. Returns how many were written.
int64_t writeAt(Program& program, int fileNumber, FileOffset position, const void* data, size_t count);

// Size in bytes; 0 when the file is not open or its size cannot be found.
FileOffset fileLength(Program& program, int fileNumber);

// The end-of-file mark 1Ah: a text file (the attach list) ends at it, whatever follows.
constexpr uint8_t endOfFileMark = 0x1A;

// The program's critical-error handler: every host answers a critical error itself, without
// asking anyone (on DOS through interrupt 24h, hooked for the whole run), so what installing
// the handler changes is only how such an error is recorded: as 71 while it is in place.
void installCriticalErrorHandler(Program& program);
void removeCriticalErrorHandler(Program& program);

// Records a failure the host reported, as the critical-error handler sees it when installed.
void recordError(Program& program, uint16_t hostError);

}  // namespace qwk
