// The host layer over the DOS services (int 21h): the only file of the programs that calls
// DOS. A .COM program has one segment for code, data and stack, so every pointer below is an
// offset in DS (and ES, which the start-up sets alike).
//
// Names go to DOS as they are: DOS matches them ignoring case and knows no links. Offsets of
// 2 GiB and more lie past any file DOS can hold: they are refused, never wrapped into a
// 32-bit offset. A critical error (interrupt 24h) is answered Fail and reported as error 71;
// Ctrl-Break (interrupt 23h) drops the files not yet published before the program ends.
#include <cstdint>

#include "host.h"
#include "dos_names.h"
#include "host_platform.h"
#include "runtime.h"

namespace qwk {
namespace {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

uint16_t offsetOf(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The answer of a DOS call: the error number, 0 when the carry flag is clear. A critical
// error answered Fail during the call is error 71.
uint16_t answer(bool failed, uint16_t ax) {
    if (qwkDosCriticalHit != 0) return dosError::criticalError;
    return failed ? (ax == 0 ? dosError::generalFailure : ax) : dosError::none;
}

// One DOS call: the registers in and out, and its answer.
uint16_t dos(Registers& r) {
    bool failed = false;
    qwkDosCriticalHit = 0;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(failed)
                 :
                 : "memory");
    return answer(failed, r.ax);
}

// The same with DS on another segment during the call: a read or write whose bytes lie in
// memory beyond the program's segment (DX is their offset there).
uint16_t dosWithData(Registers& r, uint16_t segment) {
    bool failed = false;
    qwkDosCriticalHit = 0;
    asm volatile("pushw %%ds\n\tmovw %w[segment], %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed)
                 : [segment] "S"(segment)
                 : "memory");
    return answer(failed, r.ax);
}

// A DOS name as the system's own, as DOS takes it: the bytes and a NUL, at most 127 bytes;
// `error` when DOS cannot be given it (a NUL inside, a drive that is no letter, a wildcard
// before the last component).
struct SystemName {
    char text[128];
    bool wildcard = false;
    uint16_t error = dosError::none;
};

SystemName systemName(ByteView name) {
    SystemName path;
    const DosName split = splitDosName(name);
    if (split.error != 0) {
        path.error = split.error;
        return path;
    }
    if (name.size() >= sizeof path.text) {
        path.error = dosError::pathNotFound;
        return path;
    }
    for (size_t i = 0; i < name.size(); ++i) path.text[i] = name[i];
    path.text[name.size()] = 0;
    path.wildcard = split.wildcard;
    return path;
}

// The full name DOS makes of a name (function 60h): drive, root, every `.` and `..` worked
// out, upper case. The part that does not exist yet is taken as written.
bool trueName(const SystemName& path, char (&full)[128]) {
    Registers r;
    r.ax = 0x6000;
    r.si = offsetOf(path.text);
    r.di = offsetOf(full);
    return dos(r) == dosError::none;
}

OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

uint16_t closeHandle(uint16_t handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return dos(r);
}

// Whether the handle is a character device (CON, NUL, PRN...), which DOS opens under any
// file name that names one: reading the console would wait for a key for good.
bool isDevice(uint16_t handle) {
    Registers r;
    r.ax = 0x4400;
    r.bx = handle;
    return dos(r) != dosError::none || (r.dx & 0x80) != 0;
}

// A handle that names a disk file, or the handle closed and the open refused.
OpenResult diskFileOnly(uint16_t handle) {
    if (!isDevice(handle)) return OpenResult{handle, dosError::none};
    closeHandle(handle);
    return failure(dosError::accessDenied);
}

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
FindArea findArea;

constexpr uint8_t attributeVolume = 0x08;
constexpr uint8_t attributeDirectory = 0x10;
constexpr uint8_t attributeDevice = 0x40;

// Finds the first entry matching the name among those the attribute mask lets through;
// false when there is none. The entry is in findArea.
bool findEntry(const SystemName& path, uint16_t mask) {
    Registers r;
    r.ax = 0x1A00;
    r.dx = offsetOf(&findArea);
    dos(r);
    r = Registers{};
    r.ax = 0x4E00;
    r.cx = mask;
    r.dx = offsetOf(path.text);
    return dos(r) == dosError::none;
}

bool findNext() {
    Registers r;
    r.ax = 0x4F00;
    return dos(r) == dosError::none;
}

bool nameTakenAt(const SystemName& path) {
    if (path.error != 0 || path.wildcard) return false;
    // Every kind of entry: read-only, hidden, system, directory and archive; a device name
    // counts too, since nothing can be made under it.
    return findEntry(path, 0x37);
}

// Offsets as DOS moves the file pointer: from the start, below 2 GiB.
constexpr FileOffset offsetLimit = FileOffset{1} << 31;
constexpr size_t largestTransfer = 0x8000;  // a DOS read or write moves at most 64 KiB - 1

uint16_t seekTo(uint16_t handle, FileOffset offset) {
    Registers r;
    r.ax = 0x4200;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(offset);
    return dos(r);
}

// The files made under no name and not yet published: a temporary name each, dropped when
// the file is closed unpublished or the run is stopped by Ctrl-Break.
struct Unnamed {
    HostHandle handle = noHandle;
    char name[128];
};
Unnamed unnamed[4];

Unnamed* unnamedOf(HostHandle handle) {
    for (Unnamed& file : unnamed) {
        if (file.handle == handle && handle != noHandle) return &file;
    }
    return nullptr;
}

void removeName(const char* name) {
    Registers r;
    r.ax = 0x4100;
    r.dx = offsetOf(name);
    dos(r);
}

void dropUnnamed() {
    for (Unnamed& file : unnamed) {
        if (file.handle == noHandle) continue;
        closeHandle(static_cast<uint16_t>(file.handle));
        removeName(file.name);
        file.handle = noHandle;
    }
}

// The interrupt vectors the run replaces, and what was there before.
struct Vector {
    uint16_t offset = 0;
    uint16_t segment = 0;
};
Vector savedCritical;
Vector savedBreak;
bool vectorsHooked = false;

uint16_t codeSegment() {
    uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

Vector readVector(uint8_t number) {
    Vector vector;
    uint16_t ax = static_cast<uint16_t>(0x3500 | number);
    uint16_t bx = 0;
    uint16_t es = 0;
    asm volatile("int $0x21\n\tmovw %%es, %2\n\tpushw %%ds\n\tpopw %%es"
                 : "+a"(ax), "=b"(bx), "=r"(es)
                 :
                 : "memory", "cc");
    vector.offset = bx;
    vector.segment = es;
    return vector;
}

// Sets an interrupt vector through DOS, which changes it with interrupts held off.
void writeVector(uint8_t number, Vector vector) {
    const uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    asm volatile("pushw %%ds\n\tmovw %2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(ax), "d"(vector.offset), "r"(vector.segment)
                 : "memory", "cc");
}

void restoreVectors() {
    if (!vectorsHooked) return;
    writeVector(0x24, savedCritical);
    writeVector(0x23, savedBreak);
    vectorsHooked = false;
}

enum class Direction : uint8_t { read, write };

// --- Memory beyond the segment ---------------------------------------------------------------
//
// A read or write costs DOS about the same whatever it moves (DOSBox above all; on a real
// machine DOS's buffers and the disk reward large reads too), and the program's own buffers
// are small: so the host keeps a block of DOS memory of its own beyond the program's segment
// (the program's block cut to its 64 KiB, then function 48h). It holds a piece of one file
// read ahead in a single read, from which the program's reads of that file are served, and
// it is the work area of the attachment copies. Without enough free memory for it, every
// read, write and copy goes to DOS as the program asks, as it always did. The piece stays
// the file's bytes as they are: a write into it is copied into it too, a write to the same
// file through another handle or outside the piece drops it.
//
// After one write into the piece has reached the file, the later writes into it are held
// there and written together, in one write of the range from the first to the last, the
// moment the program does anything else through the host (another read outside the piece,
// any other file, a close, console output, the end of the run, Ctrl-Break). So a write is
// never held past a stretch of the file the size of the piece, half the window a hosted
// build holds its changes in, and a file that refuses writes refuses the first one at once.
constexpr uint16_t programParagraphs = 0x1000;   // the program's segment: 64 KiB
constexpr uint16_t pieceParagraphs = 0xFE0;      // 65024 bytes, 127 sectors of 512 bytes
constexpr uint16_t leastPieceParagraphs = 0x800;  // 32 KiB: less is not worth a block
// The piece starts at a sector boundary of the file, so that its reads are of whole sectors.
constexpr uint32_t pieceAlignment = 512;
// Reads this small (a flag, a piece of the list) never take the piece from another file.
constexpr size_t leastTakingRead = 1024;
constexpr size_t handleCount = 20;  // the file numbers DOS gives a program by default

struct Piece {
    uint16_t segment = 0;  // of the block; 0 when there is none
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
Piece piece;

// Where the last copy found its source's end: the next copy from there is answered at once.
struct CopyEnd {
    HostHandle source = noHandle;
    uint32_t offset = 0;
};
CopyEnd copyEnd;

// A short mark of each open file's full name, so that a write through one handle can tell
// whether it is to the file the piece holds; 0 when it is not known.
uint16_t nameKeys[handleCount];

uint16_t keyOf(HostHandle handle) {
    return handle >= 0 && static_cast<size_t>(handle) < handleCount ? nameKeys[handle] : 0;
}

void setNameKey(HostHandle handle, const char* name) {
    if (handle < 0 || static_cast<size_t>(handle) >= handleCount) return;
    SystemName path;
    size_t n = 0;
    for (; name[n] != 0 && n + 1 < sizeof path.text; ++n) path.text[n] = name[n];
    path.text[n] = 0;
    char full[128];
    uint16_t key = 0;
    if (trueName(path, full)) {
        key = 0x9E37;
        for (size_t i = 0; full[i] != 0; ++i) key = static_cast<uint16_t>((key ^ static_cast<uint8_t>(full[i])) * 0x0101 + 0x3B);
        if (key == 0) key = 1;
    }
    nameKeys[handle] = key;
}

// Whether a file may be the one the piece holds: the same handle, the same name, or a name
// not known.
bool mayBePieceFile(HostHandle handle) {
    if (piece.handle == noHandle) return false;
    if (handle == piece.handle) return true;
    const uint16_t key = keyOf(handle);
    return key == 0 || piece.nameKey == 0 || key == piece.nameKey;
}

// Standard output gathered beyond the segment, when it goes to a file or to NUL: written out
// 32 KiB at a time, before anything goes to standard error, before the bell, and at the end
// of the run. A hosted build gathers up to 256 KiB. On the console it is written as the
// program writes it, so what the program shows as it goes is shown as it goes.
constexpr uint16_t consoleParagraphs = 0x800;
struct GatheredOutput {
    uint16_t segment = 0;  // of its block; 0 when output is not gathered
    uint16_t held = 0;
    bool toFile = false;  // the output is a disk file, which may be the one the piece holds
};
GatheredOutput gathered;

// Copies between the program's segment and the block, four bytes a move.
void fromBlock(void* target, uint16_t at, uint16_t count) {
    uint16_t di = offsetOf(target);
    asm volatile("pushw %%ds\n\tmovw %%ax, %%ds\n\tmovw %%cx, %%dx\n\tshrw $2, %%cx\n\trep movsl\n\t"
                 "movw %%dx, %%cx\n\tandw $3, %%cx\n\trep movsb\n\tpopw %%ds"
                 : "+D"(di), "+S"(at), "+c"(count)
                 : "a"(piece.segment)
                 : "dx", "memory", "cc");
}

void intoSegment(uint16_t segment, uint16_t at, const void* source, uint16_t count) {
    uint16_t si = offsetOf(source);
    asm volatile("pushw %%es\n\tmovw %%ax, %%es\n\tmovw %%cx, %%dx\n\tshrw $2, %%cx\n\trep movsl\n\t"
                 "movw %%dx, %%cx\n\tandw $3, %%cx\n\trep movsb\n\tpopw %%es"
                 : "+D"(at), "+S"(si), "+c"(count)
                 : "a"(segment)
                 : "dx", "memory", "cc");
}

void intoBlock(uint16_t at, const void* source, uint16_t count) { intoSegment(piece.segment, at, source, count); }

// One read or write of up to the block's size between the file and the block, at `at` in
// it, after moving the file pointer; the same limits as every transfer (see transfer()).
IoResult blockTransfer(Direction direction, HostHandle handle, uint32_t offset, uint16_t at, uint16_t count) {
    const bool writing = direction == Direction::write;
    IoResult result;
    if (offset + (writing ? count : 1) > uint32_t{1} << 31) {
        result.error = dosError::accessDenied;
        return result;
    }
    Registers r;
    r.ax = 0x4200;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    result.error = dos(r);
    if (result.error != dosError::none) return result;
    r = Registers{};
    r.ax = writing ? 0x4000 : 0x3F00;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = count;
    r.dx = at;
    result.error = dosWithData(r, piece.segment);
    if (result.error != dosError::none) return result;
    result.count = r.ax;
    if (writing && r.ax < count) result.error = dosError::diskFull;
    return result;
}

void dropPiece() {
    piece.handle = noHandle;
    piece.length = 0;
    piece.heldFirst = piece.heldEnd = 0;
}

// Writes the held changes, in one write of the range from the first to the last: the bytes
// between them are what was read, so a write cut short tears nothing. A refusal drops the
// piece and is kept for the handle.
void writeHeld() {
    if (piece.heldFirst == piece.heldEnd) return;
    const uint16_t first = piece.heldFirst;
    const uint16_t count = static_cast<uint16_t>(piece.heldEnd - first);
    piece.heldFirst = piece.heldEnd = 0;
    const IoResult put = blockTransfer(Direction::write, piece.handle, piece.start + first, first, count);
    if (put.error == dosError::none) return;
    piece.refusedHandle = piece.handle;
    piece.refusedError = put.error;
    dropPiece();
}

// Before any call of the host but a read or write inside the piece: the held changes are
// written. Answers a refusal of them kept for this handle.
uint16_t settle(HostHandle handle) {
    copyEnd = CopyEnd{};
    writeHeld();
    if (handle == noHandle || handle != piece.refusedHandle) return dosError::none;
    const uint16_t error = piece.refusedError;
    piece.refusedHandle = noHandle;
    piece.refusedError = dosError::none;
    return error;
}

// The program's block cut to its segment, then the block of the host's own asked for: as
// much as the piece wants, or the most DOS has when that is at least 32 KiB.
void takeBlock() {
    if (piece.segment != 0) return;
    Registers r;
    r.ax = 0x4A00;  // ES is the program's segment, as at start
    r.bx = programParagraphs;
    if (dos(r) != dosError::none) return;
    uint16_t paragraphs = pieceParagraphs;
    r = Registers{};
    r.ax = 0x4800;
    r.bx = paragraphs;
    if (dos(r) != dosError::none) {
        if (r.bx < leastPieceParagraphs) return;
        paragraphs = static_cast<uint16_t>(r.bx & ~uint16_t{0x1F});
        r = Registers{};
        r.ax = 0x4800;
        r.bx = paragraphs;
        if (dos(r) != dosError::none) return;
    }
    piece.segment = r.ax;
    piece.capacity = static_cast<uint16_t>(paragraphs * 16);

    // Standard output is gathered when it is a disk file or NUL (device information bits 7
    // and 2), and DOS has a block for it too.
    r = Registers{};
    r.ax = 0x4400;
    r.bx = 1;
    if (dos(r) != dosError::none || ((r.dx & 0x80) != 0 && (r.dx & 0x04) == 0)) return;
    const bool toFile = (r.dx & 0x80) == 0;
    r = Registers{};
    r.ax = 0x4800;
    r.bx = consoleParagraphs;
    if (dos(r) != dosError::none) return;
    gathered.segment = r.ax;
    gathered.toFile = toFile;
}

// Writes out the gathered output, in one write; a failing console loses it, as it loses any
// output. Into a disk file it is a write to a file the piece may hold.
void writeGathered() {
    if (gathered.held == 0) return;
    if (gathered.toFile) {
        settle(noHandle);
        dropPiece();
    }
    Registers r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = gathered.held;
    gathered.held = 0;
    dosWithData(r, gathered.segment);
}

void freeSegment(uint16_t segment) {
    uint16_t ax = 0x4900;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es" : "+a"(ax) : "r"(segment) : "memory", "cc");
}

// The end of the run, by any path: the held changes and the gathered output are written
// and the blocks given back.
void releaseBlock() {
    settle(noHandle);
    writeGathered();
    if (gathered.segment != 0) freeSegment(gathered.segment);
    gathered.segment = 0;
    if (piece.segment == 0) return;
    dropPiece();
    freeSegment(piece.segment);
    piece.segment = 0;
}

// Ctrl-Break: the writes and the output already answered reach their files, as they would
// have on a hosted build; the files not yet published go.
void stopByBreak() {
    settle(noHandle);
    writeGathered();
    dropUnnamed();
}

void endRun() {
    releaseBlock();
    restoreVectors();
}

}  // namespace

namespace platform {

// DOS knows no links: a name below a directory is taken as written.
OpenResult open(Host&, ByteView name, HostAccess access, ByteView) {
    settle(noHandle);
    const SystemName path = systemName(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::fileNotFound);
    Registers r;
    r.ax = access == HostAccess::readWrite ? 0x3D02 : 0x3D00;
    r.dx = offsetOf(path.text);
    const uint16_t error = dos(r);
    if (error != dosError::none) return failure(error);
    const OpenResult opened = diskFileOnly(r.ax);
    if (opened.error == dosError::none) setNameKey(opened.handle, path.text);
    return opened;
}

OpenResult create(Host&, ByteView name) {
    settle(noHandle);
    const SystemName path = systemName(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::pathNotFound);
    // A device name would "create" the device: nothing is made under one.
    if (nameTakenAt(path) && (findArea.attributes & attributeDevice) != 0) return failure(dosError::fileExists);
    Registers r;
    r.ax = 0x5B00;  // refuses a name already taken
    r.cx = 0;       // a normal file; DOS sets its archive bit
    r.dx = offsetOf(path.text);
    uint16_t error = dos(r);
    // DOS refuses a directory of that name with an error of its own: any entry of the name
    // means the name is taken.
    if (error != dosError::none && nameTakenAt(path)) error = dosError::fileExists;
    if (error != dosError::none) return failure(error);
    const OpenResult made = diskFileOnly(r.ax);
    if (made.error == dosError::none) setNameKey(made.handle, path.text);
    return made;
}

OpenResult createUnnamed(Host&, ByteView name, ByteView) {
    settle(noHandle);
    const SystemName path = systemName(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::pathNotFound);
    Unnamed* slot = nullptr;
    for (Unnamed& file : unnamed) {
        if (file.handle == noHandle && slot == nullptr) slot = &file;
    }
    if (slot == nullptr) return failure(dosError::tooManyOpenFiles);

    // The directory part of the name, then QWxxxxxx.$$$: a valid short name that no program
    // takes for one of the packet's files or for a numbered copy (those end in three digits).
    size_t directoryEnd = 0;
    for (size_t i = 0; path.text[i] != 0; ++i) {
        if (path.text[i] == '\\' || path.text[i] == '/' || (i == 1 && path.text[i] == ':')) directoryEnd = i + 1;
    }
    if (directoryEnd + 13 > sizeof slot->name) return failure(dosError::pathNotFound);
    for (size_t i = 0; i < directoryEnd; ++i) slot->name[i] = path.text[i];

    // Different runs start from different numbers: the clock's ticks since midnight.
    Registers clock;
    clock.ax = 0x2C00;
    dos(clock);
    uint32_t number = (uint32_t{clock.cx} << 8) ^ clock.dx;
    static const char hex[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 64; ++attempt, number += 0x9E37) {
        char* out = slot->name + directoryEnd;
        *out++ = 'Q';
        *out++ = 'W';
        for (int shift = 20; shift >= 0; shift -= 4) *out++ = hex[(number >> shift) & 0xF];
        const char extension[] = ".$$$";
        for (char c : extension) *out++ = c;
        Registers r;
        r.ax = 0x5B00;
        r.cx = 0;
        r.dx = offsetOf(slot->name);
        const uint16_t error = dos(r);
        if (error == dosError::fileExists) continue;
        if (error != dosError::none) return failure(error);
        slot->handle = r.ax;
        setNameKey(slot->handle, slot->name);
        return OpenResult{slot->handle, dosError::none};
    }
    return failure(dosError::fileExists);
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    if (const uint16_t refused = settle(handle)) return refused;
    // The file is closed and opened again: the piece would no longer be that handle's.
    if (handle == piece.handle) dropPiece();
    Unnamed* file = unnamedOf(handle);
    if (file == nullptr) return dosError::invalidHandle;
    const SystemName path = systemName(name);
    if (path.error != 0) return path.error;
    if (path.wildcard) return dosError::pathNotFound;
    if (nameTakenAt(path)) return dosError::fileExists;

    // Closing the file writes its bytes, its length and its time to the disk. Then the
    // rename gives it the name; DOS refuses a name that is taken.
    uint16_t error = closeHandle(static_cast<uint16_t>(handle));
    if (error != dosError::none) return error;
    Registers r;
    r.ax = 0x5600;
    r.dx = offsetOf(file->name);
    r.di = offsetOf(path.text);
    error = dos(r);
    if (error != dosError::none && nameTakenAt(path)) error = dosError::fileExists;
    const char* now = error == dosError::none ? path.text : file->name;
    setNameKey(handle, now);

    // Open again under the same handle number, which the caller still holds.
    Registers reopen;
    reopen.ax = 0x3D02;
    reopen.dx = offsetOf(now);
    uint16_t openError = dos(reopen);
    if (openError == dosError::none && reopen.ax != static_cast<uint16_t>(handle)) {
        Registers force;
        force.ax = 0x4600;
        force.bx = reopen.ax;
        force.cx = static_cast<uint16_t>(handle);
        openError = dos(force);
        closeHandle(reopen.ax);
    }
    if (error == dosError::none) {
        // Published: no longer dropped. Should DOS refuse to open it again, the file is whole
        // under its name all the same, and only the handle is gone.
        file->handle = noHandle;
        return openError;
    }
    if (openError != dosError::none) {
        // The temporary file cannot be held open again: it goes, as an unpublished one would.
        removeName(file->name);
        file->handle = noHandle;
    }
    return error;
}

bool nameTaken(Host&, ByteView name) {
    settle(noHandle);
    return nameTakenAt(systemName(name));
}

uint16_t close(Host&, HostHandle handle) {
    const uint16_t refused = settle(handle);
    if (handle == piece.handle) dropPiece();
    if (handle >= 0 && static_cast<size_t>(handle) < handleCount) nameKeys[handle] = 0;
    uint16_t error = closeHandle(static_cast<uint16_t>(handle));
    if (refused != dosError::none) error = refused;
    if (Unnamed* file = unnamedOf(handle)) {
        removeName(file->name);
        file->handle = noHandle;
    }
    return error;
}

namespace {

// One read or write through DOS, in pieces DOS can count, each after moving the file pointer
// to it. A read needs only its first byte below 2 GiB, a write every byte it would place. A
// piece that moves fewer bytes than asked ends the transfer: a read has met the end of the
// file, a write has no room left. DOS takes the buffer as its offset in DS.
IoResult transfer(Direction direction, HostHandle handle, FileOffset offset, uint16_t buffer, size_t count) {
    const bool writing = direction == Direction::write;
    IoResult result;
    while (static_cast<size_t>(result.count) < count) {
        const FileOffset at = offset + result.count;
        size_t chunk = count - static_cast<size_t>(result.count);
        if (chunk > largestTransfer) chunk = largestTransfer;
        const FileOffset placed = writing ? static_cast<FileOffset>(chunk) : 1;
        if (at < 0 || at + placed > offsetLimit) {
            result.error = dosError::accessDenied;
            break;
        }
        result.error = seekTo(static_cast<uint16_t>(handle), at);
        if (result.error != dosError::none) break;
        Registers r;
        r.ax = writing ? 0x4000 : 0x3F00;
        r.bx = static_cast<uint16_t>(handle);
        r.cx = static_cast<uint16_t>(chunk);
        r.dx = static_cast<uint16_t>(buffer + result.count);
        result.error = dos(r);
        if (result.error != dosError::none) break;
        result.count += r.ax;
        if (r.ax < chunk) {
            if (writing) result.error = dosError::diskFull;
            break;
        }
    }
    return result;
}

}  // namespace

namespace {

// Whether the piece answers the read: it holds the bytes asked for, or those up to the
// file's end, or it ends where the file does and the read starts past it.
bool pieceAnswers(HostHandle handle, uint32_t offset, size_t count) {
    if (handle != piece.handle || offset < piece.start) return false;
    return offset + count <= piece.start + piece.length || piece.atEnd;
}

IoResult fromPiece(uint32_t offset, void* buffer, size_t count) {
    const uint32_t end = piece.start + piece.length;
    const uint32_t held = offset < end ? end - offset : 0;
    const uint16_t n = static_cast<uint16_t>(held < count ? held : count);
    fromBlock(buffer, static_cast<uint16_t>(offset - piece.start), n);
    return IoResult{n, dosError::none};
}

// Reads the piece for the handle from the sector the offset lies in; false when DOS refused.
bool fillPiece(HostHandle handle, uint32_t offset) {
    dropPiece();
    const uint32_t start = offset - offset % pieceAlignment;
    const IoResult got = blockTransfer(Direction::read, handle, start, 0, piece.capacity);
    if (got.error != dosError::none) return false;
    piece.handle = handle;
    piece.nameKey = keyOf(handle);
    piece.start = start;
    piece.length = static_cast<uint16_t>(got.count);
    piece.atEnd = got.count < piece.capacity;
    piece.wroteThrough = false;
    return true;
}

// Offsets the piece can hold; any other goes to DOS as asked, which refuses it.
bool pieceOffset(FileOffset offset) { return offset >= 0 && offset < offsetLimit; }

}  // namespace

IoResult read(Host&, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    if (pieceOffset(offset)) {
        const uint32_t at = static_cast<uint32_t>(offset);
        if (pieceAnswers(handle, at, count)) return fromPiece(at, buffer, count);
        if (const uint16_t refused = settle(handle)) return IoResult{0, refused};
        // A read of more than half the piece goes to DOS as it is; so does a small one of a
        // file other than the piece's, so that a flag or a piece of the list read now and then
        // leaves the walk its piece.
        const bool takes = count >= leastTakingRead || piece.handle == noHandle || piece.handle == handle;
        if (piece.segment != 0 && count <= piece.capacity / 2 && takes) {
            // Should the large read fail where the one asked for would not, the asked one is made.
            if (fillPiece(handle, at) && pieceAnswers(handle, at, count)) return fromPiece(at, buffer, count);
            dropPiece();
        }
    } else if (const uint16_t refused = settle(handle)) {
        return IoResult{0, refused};
    }
    return transfer(Direction::read, handle, offset, offsetOf(buffer), count);
}

// A write of no bytes would cut the file at the offset: there is nothing to do.
IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    if (count == 0) return IoResult{};
    const uint32_t at = static_cast<uint32_t>(offset) - piece.start;
    const bool inPiece = handle == piece.handle && pieceOffset(offset) && static_cast<uint32_t>(offset) >= piece.start &&
                         at + count <= piece.length;
    if (inPiece && piece.wroteThrough) {
        intoBlock(static_cast<uint16_t>(at), data, static_cast<uint16_t>(count));
        const uint16_t end = static_cast<uint16_t>(at + count);
        if (piece.heldFirst == piece.heldEnd || at < piece.heldFirst) piece.heldFirst = static_cast<uint16_t>(at);
        if (end > piece.heldEnd) piece.heldEnd = end;
        return IoResult{static_cast<int64_t>(count), dosError::none};
    }
    if (const uint16_t refused = settle(handle)) return IoResult{0, refused};
    if (!inPiece && mayBePieceFile(handle)) dropPiece();
    const IoResult put = transfer(Direction::write, handle, offset, offsetOf(data), count);
    if (inPiece) {
        if (put.error == dosError::none && put.count == static_cast<int64_t>(count)) {
            intoBlock(static_cast<uint16_t>(at), data, static_cast<uint16_t>(count));
            piece.wroteThrough = true;
        } else {
            dropPiece();  // what the file holds there is not known
        }
    }
    return put;
}

// DOS has no copy of its own: the host copies through its block, a read and a write of the
// block's size at a time. A read DOS refuses ends the copy short with no error, so that the
// caller's own read meets the refusal and reports it as a read's. Without the block nothing
// is copied here, and the caller copies through its buffer.
IoResult copyRange(Host&, HostHandle source, HostHandle target, FileOffset offset, size_t count) {
    if (piece.segment == 0 || !pieceOffset(offset)) return IoResult{};
    const uint32_t from = static_cast<uint32_t>(offset);
    if (source == copyEnd.source && from == copyEnd.offset) return IoResult{};
    if (const uint16_t refused = settle(source)) return IoResult{0, refused};
    if (const uint16_t refused = settle(target)) return IoResult{0, refused};
    dropPiece();  // the block is the copy's work area now
    IoResult result;
    uint32_t done = 0;
    while (done < count) {
        const uint16_t chunk = count - done < piece.capacity ? static_cast<uint16_t>(count - done) : piece.capacity;
        const IoResult got = blockTransfer(Direction::read, source, from + done, 0, chunk);
        if (got.error != dosError::none || got.count == 0) break;
        const IoResult put = blockTransfer(Direction::write, target, from + done, 0, static_cast<uint16_t>(got.count));
        if (put.error != dosError::none) {
            result.error = put.error;
            break;
        }
        done += static_cast<uint32_t>(got.count);
        if (got.count < chunk) {
            copyEnd = CopyEnd{source, from + done};
            break;
        }
    }
    result.count = done;
    return result;
}

LengthResult length(Host&, HostHandle handle) {
    if (const uint16_t refused = settle(handle)) return LengthResult{0, refused};
    Registers r;
    r.ax = 0x4202;  // to the end; every read and write moves the pointer first
    r.bx = static_cast<uint16_t>(handle);
    const uint16_t error = dos(r);
    if (error != dosError::none) return LengthResult{0, error};
    return LengthResult{static_cast<FileOffset>((uint32_t{r.dx} << 16) | r.ax), dosError::none};
}

bool findFirst(Host&, ByteView pattern) {
    settle(noHandle);
    const SystemName path = systemName(pattern);
    if (path.error != 0) return false;
    // Read-only, hidden, system and archive files; directories, labels and devices never.
    for (bool found = findEntry(path, 0x27); found; found = findNext()) {
        if ((findArea.attributes & (attributeDirectory | attributeVolume | attributeDevice)) == 0) return true;
    }
    return false;
}

// A file's time as DOS keeps it: the date word above the time word, to two seconds.
uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    if (const uint16_t refused = settle(handle)) return refused;
    Registers r;
    r.ax = 0x5700;
    r.bx = static_cast<uint16_t>(handle);
    const uint16_t error = dos(r);
    if (error != dosError::none) return error;
    time.seconds = (int64_t{r.dx} << 16) | r.cx;
    time.nanoseconds = 0;
    return dosError::none;
}

uint16_t setFileTime(Host&, HostHandle handle, FileTime time) {
    if (const uint16_t refused = settle(handle)) return refused;
    Registers r;
    r.ax = 0x5701;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(time.seconds);
    r.dx = static_cast<uint16_t>(time.seconds >> 16);
    return dos(r);
}

// DOS runs one program at a time: no run can meet another, so no lock is taken.
OpenResult lock(Host&, ByteView, HostLock, bool) {
    settle(noHandle);
    return OpenResult{noHandle, dosError::none};
}

void consoleWrite(Host&, ConsoleStream stream, const char* data, size_t count) {
    settle(noHandle);
    constexpr uint16_t gatheredRoom = consoleParagraphs * 16;
    if (stream == ConsoleStream::output && gathered.segment != 0) {
        if (gathered.held + count > gatheredRoom) writeGathered();
        if (count <= gatheredRoom) {
            intoSegment(gathered.segment, gathered.held, data, static_cast<uint16_t>(count));
            gathered.held = static_cast<uint16_t>(gathered.held + count);
            return;
        }
    } else {
        writeGathered();  // what standard output holds comes first
    }
    while (count > 0) {
        const size_t chunk = count > largestTransfer ? largestTransfer : count;
        Registers r;
        r.ax = 0x4000;
        r.bx = stream == ConsoleStream::output ? 1 : 2;
        r.cx = static_cast<uint16_t>(chunk);
        r.dx = offsetOf(data);
        if (dos(r) != dosError::none || r.ax == 0) return;  // a failing console loses the output
        data += r.ax;
        count -= r.ax;
    }
}

// The bell through the BIOS teletype, never into standard output, which may be a file.
void bell(Host&) {
    settle(noHandle);
    writeGathered();
    uint16_t ax = 0x0E07;
    uint16_t bx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "memory", "cc");
}

// Nothing the DOS host keeps belongs to the run of one table.
void tableMade() {}

// DOS programs take "/?" for their usage.
const bool takesSlashSwitch = true;

void prepareProcess() {
    if (vectorsHooked) return;
    savedCritical = readVector(0x24);
    savedBreak = readVector(0x23);
    const uint16_t segment = codeSegment();
    writeVector(0x24, Vector{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&qwkDosCriticalEntry)), segment});
    writeVector(0x23, Vector{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&qwkDosBreakEntry)), segment});
    vectorsHooked = true;
    takeBlock();
    qwkDosOnBreak = stopByBreak;
    qwkDosBeforeExit = endRun;
    qwkDosBeforeMessage = writeGathered;
}

// The tail the start-up copied out of the program segment prefix, as the one argument.
Bytes rawTail(int argc, char** argv) { return argc > 1 ? Bytes(argv[1]) : Bytes(); }

}  // namespace platform

}  // namespace qwk
