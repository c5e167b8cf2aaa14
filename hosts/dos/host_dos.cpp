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

// One DOS call: the registers in and out; the answer is the error number, 0 when the carry
// flag is clear. A critical error answered Fail during the call is error 71.
uint16_t dos(Registers& r) {
    bool failed = false;
    qwkDosCriticalHit = 0;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(failed)
                 :
                 : "memory");
    if (qwkDosCriticalHit != 0) return dosError::criticalError;
    return failed ? (r.ax == 0 ? dosError::generalFailure : r.ax) : dosError::none;
}

// A name as DOS takes it: the bytes and a NUL, at most 127 bytes; `error` when DOS cannot be
// given it (a NUL inside, a drive that is no letter, a wildcard before the last component).
struct DosPath {
    char text[128];
    bool wildcard = false;
    uint16_t error = dosError::none;
};

DosPath dosPath(ByteView name) {
    DosPath path;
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
bool findEntry(const DosPath& path, uint16_t mask) {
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

bool nameTakenAt(const DosPath& path) {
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

}  // namespace

namespace platform {

// DOS knows no links: a name below a directory is taken as written.
OpenResult open(Host&, ByteView name, HostAccess access, ByteView) {
    const DosPath path = dosPath(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::fileNotFound);
    Registers r;
    r.ax = access == HostAccess::readWrite ? 0x3D02 : 0x3D00;
    r.dx = offsetOf(path.text);
    const uint16_t error = dos(r);
    if (error != dosError::none) return failure(error);
    return diskFileOnly(r.ax);
}

OpenResult create(Host&, ByteView name) {
    const DosPath path = dosPath(name);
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
    return diskFileOnly(r.ax);
}

OpenResult createUnnamed(Host&, ByteView name, ByteView) {
    const DosPath path = dosPath(name);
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
        return OpenResult{slot->handle, dosError::none};
    }
    return failure(dosError::fileExists);
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    Unnamed* file = unnamedOf(handle);
    if (file == nullptr) return dosError::invalidHandle;
    const DosPath path = dosPath(name);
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

bool nameTaken(Host&, ByteView name) { return nameTakenAt(dosPath(name)); }

uint16_t close(Host&, HostHandle handle) {
    const uint16_t error = closeHandle(static_cast<uint16_t>(handle));
    if (Unnamed* file = unnamedOf(handle)) {
        removeName(file->name);
        file->handle = noHandle;
    }
    return error;
}

namespace {

enum class Direction : uint8_t { read, write };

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

IoResult read(Host&, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    return transfer(Direction::read, handle, offset, offsetOf(buffer), count);
}

// A write of no bytes would cut the file at the offset: there is nothing to do.
IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    return transfer(Direction::write, handle, offset, offsetOf(data), count);
}

// DOS has no copy inside the system: the caller copies through read and write.
IoResult copyRange(Host&, HostHandle, HostHandle, FileOffset, size_t) { return IoResult{}; }

LengthResult length(Host&, HostHandle handle) {
    Registers r;
    r.ax = 0x4202;  // to the end; every read and write moves the pointer first
    r.bx = static_cast<uint16_t>(handle);
    const uint16_t error = dos(r);
    if (error != dosError::none) return LengthResult{0, error};
    return LengthResult{static_cast<FileOffset>((uint32_t{r.dx} << 16) | r.ax), dosError::none};
}

bool findFirst(Host&, ByteView pattern) {
    const DosPath path = dosPath(pattern);
    if (path.error != 0) return false;
    // Read-only, hidden, system and archive files; directories, labels and devices never.
    for (bool found = findEntry(path, 0x27); found; found = findNext()) {
        if ((findArea.attributes & (attributeDirectory | attributeVolume | attributeDevice)) == 0) return true;
    }
    return false;
}

// A file's time as DOS keeps it: the date word above the time word, to two seconds.
uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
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
    Registers r;
    r.ax = 0x5701;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(time.seconds);
    r.dx = static_cast<uint16_t>(time.seconds >> 16);
    return dos(r);
}

// DOS runs one program at a time: no run can meet another, so no lock is taken.
OpenResult lock(Host&, ByteView, HostLock, bool) { return OpenResult{noHandle, dosError::none}; }

void consoleWrite(Host&, ConsoleStream stream, const char* data, size_t count) {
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
    uint16_t ax = 0x0E07;
    uint16_t bx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "memory", "cc");
}

// Nothing the DOS host keeps belongs to the run of one table.
void tableMade() {}

void prepareProcess() {
    if (vectorsHooked) return;
    savedCritical = readVector(0x24);
    savedBreak = readVector(0x23);
    const uint16_t segment = codeSegment();
    writeVector(0x24, Vector{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&qwkDosCriticalEntry)), segment});
    writeVector(0x23, Vector{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&qwkDosBreakEntry)), segment});
    vectorsHooked = true;
    qwkDosOnBreak = dropUnnamed;
    qwkDosBeforeExit = restoreVectors;
}

// The tail the start-up copied out of the program segment prefix, as the one argument.
Bytes commandTail(int argc, char** argv) { return argc > 1 ? Bytes(argv[1]) : Bytes(); }

}  // namespace platform

}  // namespace qwk
