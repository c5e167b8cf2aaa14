// What the files of the DOS host share, inside the host and its checks: the DOS calls, the
// system's names, the files not yet published, the memory beyond the program's segment and
// the gathered output. A .COM program has one segment for code, data and stack, so every
// pointer below is an offset in DS (and ES, which the start-up sets alike).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host.h"

namespace qwk::dos {

// --- The DOS calls (dos_calls.h, dos_calls.cpp) ------------------------------------------

// Each DOS call the host and its run time make, by its line in dos_calls.h.
enum class DosCall : uint8_t {
#define QWK_DOS_CALL(name, function, changes, answers) name,
#include "dos_calls.h"
};

// The registers of one call. DS and ES are both `segment` during the call, the program's
// own when it is 0; after the call `segment` holds what DOS left in ES.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, segment = 0;
};

// The one entry every DOS call goes through: interrupt 21h with the registers in and out,
// answering the error number, 0 when the carry flag is clear. A critical error answered
// Fail during the call is error 71. A test build's trap puts its own entry in its place.
struct DosCalls {
    uint16_t (*interrupt)(DosCall call, Registers& r) = nullptr;
};
extern DosCalls dosCallTable;
inline DosCalls& dosCalls() { return dosCallTable; }
DosCalls realDosCalls();

inline uint16_t offsetOf(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The calls, each filling its registers: a name is an offset in the program's segment, a
// transfer's bytes lie at `offset` in `segment` (0: the program's own).
inline constexpr uint8_t functionNumbers[] = {
#define QWK_DOS_CALL(name, function, changes, answers) function,
#include "dos_calls.h"
};

inline constexpr uint16_t functionOf(DosCall call, uint8_t low = 0) {
    return static_cast<uint16_t>(functionNumbers[static_cast<uint8_t>(call)] << 8 | low);
}

inline uint16_t call(DosCall which, Registers& r) { return dosCalls().interrupt(which, r); }

// A transfer of COUNT bytes at OFFSET in SEGMENT through function 3Fh or 40h.
inline uint16_t transferCall(DosCall which, uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count,
                             uint16_t& moved) {
    Registers r;
    r.ax = functionOf(which);
    r.bx = handle;
    r.cx = count;
    r.dx = offset;
    r.segment = segment;
    const uint16_t error = call(which, r);
    moved = error == dosError::none ? r.ax : 0;
    return error;
}

inline uint16_t nameCall(DosCall which, const char* name, uint16_t& handle, uint8_t low = 0) {
    Registers r;
    r.ax = functionOf(which, low);
    r.dx = offsetOf(name);
    const uint16_t error = call(which, r);
    handle = r.ax;
    return error;
}

inline void resetDisk() {
    Registers r;
    r.ax = functionOf(DosCall::resetDisk);
    call(DosCall::resetDisk, r);
}

inline uint16_t setTransferArea(const void* area) {
    Registers r;
    r.ax = functionOf(DosCall::setTransferArea);
    r.dx = offsetOf(area);
    return call(DosCall::setTransferArea, r);
}

// DOS changes the vector with interrupts held off.
inline void setVector(uint8_t number, uint16_t offset, uint16_t segment) {
    Registers r;
    r.ax = functionOf(DosCall::setVector, number);
    r.dx = offset;
    r.segment = segment;
    call(DosCall::setVector, r);
}

inline uint32_t clockTime() {
    Registers r;
    r.ax = functionOf(DosCall::clockTime);
    call(DosCall::clockTime, r);
    return uint32_t{r.cx} << 16 | r.dx;
}

inline void getVector(uint8_t number, uint16_t& offset, uint16_t& segment) {
    Registers r;
    r.ax = functionOf(DosCall::getVector, number);
    call(DosCall::getVector, r);
    offset = r.bx;
    segment = r.segment;
}

inline uint16_t createFile(const char* name, uint16_t& handle) { return nameCall(DosCall::createFile, name, handle); }

inline uint16_t openFile(const char* name, uint8_t access, uint16_t& handle) {
    return nameCall(DosCall::openFile, name, handle, access);
}

inline uint16_t closeFile(uint16_t handle) {
    Registers r;
    r.ax = functionOf(DosCall::closeFile);
    r.bx = handle;
    return call(DosCall::closeFile, r);
}

inline uint16_t readFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count, uint16_t& moved) {
    return transferCall(DosCall::readFile, handle, segment, offset, count, moved);
}

inline uint16_t writeFile(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count, uint16_t& moved) {
    return transferCall(DosCall::writeFile, handle, segment, offset, count, moved);
}

inline uint16_t writeConsole(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count, uint16_t& moved) {
    return transferCall(DosCall::writeConsole, handle, segment, offset, count, moved);
}

inline uint16_t removeFile(const char* name) {
    uint16_t ignored = 0;
    return nameCall(DosCall::removeFile, name, ignored);
}

inline uint16_t movePointer(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& at) {
    Registers r;
    r.ax = functionOf(DosCall::movePointer, origin);
    r.bx = handle;
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    const uint16_t error = call(DosCall::movePointer, r);
    at = uint32_t{r.dx} << 16 | r.ax;
    return error;
}

inline uint16_t deviceInfo(uint16_t handle, uint16_t& info) {
    Registers r;
    r.ax = functionOf(DosCall::deviceInfo);
    r.bx = handle;
    const uint16_t error = call(DosCall::deviceInfo, r);
    info = r.dx;
    return error;
}

inline uint16_t forceDuplicate(uint16_t handle, uint16_t onto) {
    Registers r;
    r.ax = functionOf(DosCall::forceDuplicate);
    r.bx = handle;
    r.cx = onto;
    return call(DosCall::forceDuplicate, r);
}

inline uint16_t allocateMemory(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    Registers r;
    r.ax = functionOf(DosCall::allocateMemory);
    r.bx = paragraphs;
    const uint16_t error = call(DosCall::allocateMemory, r);
    segment = r.ax;
    largest = r.bx;
    return error;
}

inline uint16_t freeMemory(uint16_t segment) {
    Registers r;
    r.ax = functionOf(DosCall::freeMemory);
    r.segment = segment;
    return call(DosCall::freeMemory, r);
}

inline uint16_t resizeMemory(uint16_t paragraphs) {
    Registers r;
    r.ax = functionOf(DosCall::resizeMemory);
    r.bx = paragraphs;
    return call(DosCall::resizeMemory, r);
}

[[noreturn]] inline void exitProgram(uint8_t code) {
    Registers r;
    r.ax = functionOf(DosCall::exitProgram, code);
    call(DosCall::exitProgram, r);
    __builtin_unreachable();
}

inline uint16_t findFirstEntry(const char* pattern, uint16_t attributes) {
    Registers r;
    r.ax = functionOf(DosCall::findFirstEntry);
    r.cx = attributes;
    r.dx = offsetOf(pattern);
    return call(DosCall::findFirstEntry, r);
}

inline uint16_t findNextEntry() {
    Registers r;
    r.ax = functionOf(DosCall::findNextEntry);
    return call(DosCall::findNextEntry, r);
}

// DOS refuses a name that is taken: a rename never replaces an entry.
inline uint16_t renameFile(const char* from, const char* to) {
    Registers r;
    r.ax = functionOf(DosCall::renameFile);
    r.dx = offsetOf(from);
    r.di = offsetOf(to);
    return call(DosCall::renameFile, r);
}

inline uint16_t readFileTime(uint16_t handle, uint16_t& time, uint16_t& date) {
    Registers r;
    r.ax = functionOf(DosCall::readFileTime, 0);
    r.bx = handle;
    const uint16_t error = call(DosCall::readFileTime, r);
    time = r.cx;
    date = r.dx;
    return error;
}

inline uint16_t writeFileTime(uint16_t handle, uint16_t time, uint16_t date) {
    Registers r;
    r.ax = functionOf(DosCall::writeFileTime, 1);
    r.bx = handle;
    r.cx = time;
    r.dx = date;
    return call(DosCall::writeFileTime, r);
}

// A normal file (DOS sets its archive bit); DOS refuses a name already taken.
inline uint16_t createNewFile(const char* name, uint16_t& handle) { return nameCall(DosCall::createNewFile, name, handle); }

inline uint16_t trueName(const char* name, char* full) {
    Registers r;
    r.ax = functionOf(DosCall::trueName);
    r.si = offsetOf(name);
    r.di = offsetOf(full);
    return call(DosCall::trueName, r);
}

inline OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

// Offsets as DOS moves the file pointer: from the start, below 2 GiB.
constexpr FileOffset offsetLimit = FileOffset{1} << 31;
// A DOS read or write moves at most 64 KiB - 1 bytes; the host asks for 32 KiB at most.
constexpr size_t largestTransfer = 0x8000;
constexpr size_t handleCount = 20;  // the file numbers DOS gives a program by default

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
// whether it is to the file the window holds; 0 when it is not known.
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

// The window of one file the host's memory block holds: docs/hosts.md says how it serves the
// reads, writes and copies.
struct ReadAhead {
    uint16_t segment = 0;  // of the memory block; 0 when there is none
    uint16_t capacity = 0;
    HostHandle handle = noHandle;  // the file whose bytes it holds, or none
    uint16_t nameKey = 0;
    uint32_t start = 0;  // offsets of a DOS file, below 2 GiB, fit in 32 bits
    uint16_t length = 0;
    bool atEnd = false;         // the file ends at start + length
    bool wroteThrough = false;  // a write into it has reached the file
    uint16_t heldFirst = 0;     // the held changes, from heldFirst to heldEnd in the window
    uint16_t heldEnd = 0;
    // A held write the file refused after its own call had answered: reported by the next
    // call on that handle.
    HostHandle refusedHandle = noHandle;
    uint16_t refusedError = dosError::none;
};
extern ReadAhead readAhead;

// Where the last copy found its source's end: the next copy from there is answered at once.
struct CopyEnd {
    HostHandle source = noHandle;
    uint32_t offset = 0;
};
extern CopyEnd copyEnd;

// Copies into a memory block, four bytes a move.
void intoSegment(uint16_t segment, uint16_t at, const void* source, uint16_t count);
// Forgets what the window holds, its held changes with it.
void dropReadAhead();
// Before any call of the host but a read or write inside the window: the held changes are
// written. Answers a refusal of them kept for this handle.
uint16_t writeHeldBytes(HostHandle handle);
// The memory blocks asked for at start, and given back at the end of the run.
void takeMemory();
void releaseMemory();
// Copies out of a memory block, four bytes a move.
void fromSegment(void* target, uint16_t segment, uint16_t at, uint16_t count);

// The program's spare memory (Host::spareMemory): a memory block of its own, taken when the
// program first asks for it.
struct SpareMemory {
    uint16_t segment = 0;  // of its memory block; 0 when there is none
    uint32_t size = 0;
    bool asked = false;
};
extern SpareMemory spare;
void releaseSpareMemory();

// --- Gathered output (dos_console.cpp) --------------------------------------------------------

// Standard output gathered in a memory block of its own when it goes to a file or to NUL.
struct GatheredOutput {
    uint16_t segment = 0;  // of its memory block; 0 when output is not gathered
    uint16_t held = 0;
    bool toFile = false;  // the output is a disk file, which may be the one the window holds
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
