// What the files of the DOS host share, inside the host and its checks: the DOS calls, the
// system's names, the files not yet published, the memory beyond the program's segment and
// the gathered output. A .COM program has one segment for code, data and stack, so every
// pointer below is an offset in DS (and ES, which the start-up sets alike).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host.h"

namespace qwk::dos {

// --- The DOS calls (dos_calls.cpp) ------------------------------------------------------------

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

inline uint16_t offsetOf(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

// One DOS call (interrupt 21h): the registers in and out, and the error number, 0 when the
// carry flag is clear. A critical error answered Fail during the call is error 71.
uint16_t dosCall(Registers& r);
// The same with DS on another segment during the call: a read or write whose bytes lie in
// memory beyond the program's segment (DX is their offset there).
uint16_t dosCallWithData(Registers& r, uint16_t segment);

inline OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

uint16_t closeHandle(uint16_t handle);
void removeName(const char* name);

// Offsets as DOS moves the file pointer: from the start, below 2 GiB.
constexpr FileOffset offsetLimit = FileOffset{1} << 31;
// A DOS read or write moves at most 64 KiB - 1 bytes; the host asks for 32 KiB at most.
constexpr size_t largestTransfer = 0x8000;
constexpr size_t handleCount = 20;  // the file numbers DOS gives a program by default

uint16_t seekTo(uint16_t handle, FileOffset offset);

// --- Names (dos_names.cpp) --------------------------------------------------------------------

// A DOS name as the system's own, as DOS takes it: the bytes and a NUL, at most 127 bytes;
// `error` when DOS cannot be given it (a NUL inside, a drive that is no letter, a wildcard
// before the last component).
struct SystemName {
    char text[128];
    bool wildcard = false;
    uint16_t error = dosError::none;
};

SystemName systemName(ByteView name);

// The transfer area of the directory searches: the program's own, never the one DOS keeps
// over the command tail in the program segment prefix.
struct FindArea {
    uint8_t reserved[21];
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
} __attribute__((packed));
extern FindArea findArea;

constexpr uint8_t attributeVolume = 0x08;
constexpr uint8_t attributeDirectory = 0x10;
constexpr uint8_t attributeDevice = 0x40;

// Finds the first entry matching the name among those the attribute mask lets through;
// false when there is none. The entry is in findArea.
bool findEntry(const SystemName& path, uint16_t mask);
// Whether any entry, a device included, takes the name.
bool nameTakenAt(const SystemName& path);

// A short mark of each open file's full name, so that a write through one handle can tell
// whether it is to the file the piece holds; 0 when it is not known.
uint16_t keyOf(HostHandle handle);
void setNameKey(HostHandle handle, const char* name);
void forgetNameKey(HostHandle handle);

// --- Publishing (dos_publish.cpp) -------------------------------------------------------------

// A file made under a temporary name and not yet published.
struct UnpublishedFile {
    HostHandle handle = noHandle;
    char name[128];
};

// The files not yet published, as many as the run may have at once: a slot is free when its
// handle is noHandle.
using UnpublishedList = UnpublishedFile[4];
UnpublishedList& unpublishedFiles();
UnpublishedFile* unpublishedFileOf(HostHandle handle);
// Closes and removes every file not yet published (Ctrl-Break).
void dropUnpublished();

// --- Memory beyond the segment (dos_memory.cpp) -----------------------------------------------

// The piece of one file the host's memory block holds: docs/hosts.md says how it serves the
// reads, writes and copies.
struct Piece {
    uint16_t segment = 0;  // of the memory block; 0 when there is none
    uint16_t capacity = 0;
    HostHandle handle = noHandle;  // the file whose bytes it holds, or none
    uint16_t nameKey = 0;
    uint32_t start = 0;  // offsets of a DOS file, below 2 GiB, fit in 32 bits
    uint16_t length = 0;
    bool atEnd = false;         // the file ends at start + length
    bool wroteThrough = false;  // a write into it has reached the file
    uint16_t heldFirst = 0;     // the held changes, from heldFirst to heldEnd in the piece
    uint16_t heldEnd = 0;
    // A held write the file refused after its own call had answered: reported by the next
    // call on that handle.
    HostHandle refusedHandle = noHandle;
    uint16_t refusedError = dosError::none;
};
extern Piece piece;

// Where the last copy found its source's end: the next copy from there is answered at once.
struct CopyEnd {
    HostHandle source = noHandle;
    uint32_t offset = 0;
};
extern CopyEnd copyEnd;

// Copies into a memory block, four bytes a move.
void intoSegment(uint16_t segment, uint16_t at, const void* source, uint16_t count);
// Forgets what the piece holds, its held changes with it.
void dropPiece();
// Before any call of the host but a read or write inside the piece: the held changes are
// written. Answers a refusal of them kept for this handle.
uint16_t settle(HostHandle handle);
// The memory blocks asked for at start, and given back at the end of the run.
void takeMemory();
void releaseMemory();
void freeSegment(uint16_t segment);

// --- Gathered output (dos_console.cpp) --------------------------------------------------------

// Standard output gathered in a memory block of its own when it goes to a file or to NUL.
struct GatheredOutput {
    uint16_t segment = 0;  // of its memory block; 0 when output is not gathered
    uint16_t held = 0;
    bool toFile = false;  // the output is a disk file, which may be the one the piece holds
};
extern GatheredOutput gathered;
constexpr uint16_t consoleParagraphs = 0x800;  // 32 KiB

// Asks for the memory block of the gathered output, when standard output is a file or NUL.
void takeGatheredMemory();
void writeGathered();
void releaseGatheredMemory();

// --- Interrupt vectors (dos_vectors.cpp) ------------------------------------------------------

// The run's start (prepareProcess) and end are dos_vectors.cpp's alone.

}  // namespace qwk::dos
