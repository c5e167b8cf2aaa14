// Memory beyond the program's segment: the host's memory block, the window of one file it
// holds read ahead, the writes held there, and the plain transfers when there is none.
//
// A read or write costs DOS about the same whatever it moves (DOSBox above all; on a real
// machine DOS's buffers and the disk reward large reads too), and the program's own buffers
// are small: so the host keeps a memory block of DOS's of its own beyond the program's
// segment (the program's memory block cut to its 64 KiB, then function 48h). It holds a
// window of one file read ahead in a single read, from which the program's reads of that file
// are served, and it is the work area of the attachment copies. Without enough free memory
// for it, every read, write and copy goes to DOS as the program asks, as it always did. The
// window stays the file's bytes as they are: a write into it is copied into it too, a write to
// the same file through another handle or outside the window drops it.
//
// After one write into the window has reached the file, the later writes into it are held
// there and written together, in one write of the range from the first to the last, the
// moment the program does anything else through the host (another read outside the window,
// any other file, a close, console output, the end of the run, Ctrl-Break). So a write is
// never held past a stretch of the file the size of the window, half the window a hosted
// build holds its changes in, and a file that refuses writes refuses the first one at once.
#include "host_dos.h"

namespace qwk::dos {

ReadAhead readAhead;
CopyEnd copyEnd;

void fromSegment(void* target, uint16_t segment, uint16_t at, uint16_t count) {
    uint16_t di = offsetOf(target);
    asm volatile("pushw %%ds\n\tmovw %%ax, %%ds\n\tmovw %%cx, %%dx\n\tshrw $2, %%cx\n\trep movsl\n\t"
                 "movw %%dx, %%cx\n\tandw $3, %%cx\n\trep movsb\n\tpopw %%ds"
                 : "+D"(di), "+S"(at), "+c"(count)
                 : "a"(segment)
                 : "dx", "memory", "cc");
}

namespace {

enum class Direction : uint8_t { read, write };

constexpr uint16_t programParagraphs = 0x1000;    // the program's segment: 64 KiB
constexpr uint16_t readAheadParagraphs = 0xFE0;       // 65024 bytes, 127 sectors of 512 bytes
constexpr uint16_t leastReadAheadParagraphs = 0x800;  // 32 KiB: less is not worth a memory block
// The window starts at a sector boundary of the file, so that its reads are of whole sectors.
constexpr uint32_t readAheadAlignment = 512;
// Reads this small (a flag, a piece of the list) never take the window from another file.
constexpr size_t leastTakingRead = 1024;

// Copies between the program's segment and a memory block, four bytes a move.
void fromBlock(void* target, uint16_t at, uint16_t count) { fromSegment(target, readAhead.segment, at, count); }

void intoBlock(uint16_t at, const void* source, uint16_t count) { intoSegment(readAhead.segment, at, source, count); }

// Moves the file pointer to the offset, from the start; every read and write moves it first.
uint16_t seekTo(HostHandle handle, uint32_t offset) {
    uint32_t at = 0;
    return movePointer(static_cast<uint16_t>(handle), 0, offset, at);
}

// One read or write of up to the memory block's size between the file and the block, at
// `at` in it, after moving the file pointer; the same limits as every transfer (see transfer()).
IoResult memoryTransfer(Direction direction, HostHandle handle, uint32_t offset, uint16_t at, uint16_t count) {
    const bool writing = direction == Direction::write;
    IoResult result;
    if (offset + (writing ? count : 1) > uint32_t{1} << 31) {
        result.error = dosError::accessDenied;
        return result;
    }
    result.error = seekTo(handle, offset);
    if (result.error != dosError::none) return result;
    uint16_t moved = 0;
    const uint16_t file = static_cast<uint16_t>(handle);
    result.error = writing ? writeFile(file, readAhead.segment, at, count, moved) : readFile(file, readAhead.segment, at, count, moved);
    if (result.error != dosError::none) return result;
    result.count = moved;
    if (writing && moved < count) result.error = dosError::diskFull;
    return result;
}

// Writes the held changes, in one write of the range from the first to the last: the bytes
// between them are what was read, so a write cut short tears nothing. A refusal drops the
// window and is kept for the handle.
void writeHeldRange() {
    if (readAhead.heldFirst == readAhead.heldEnd) return;
    const uint16_t first = readAhead.heldFirst;
    const uint16_t count = static_cast<uint16_t>(readAhead.heldEnd - first);
    readAhead.heldFirst = readAhead.heldEnd = 0;
    const IoResult put = memoryTransfer(Direction::write, readAhead.handle, readAhead.start + first, first, count);
    if (put.error == dosError::none) return;
    readAhead.refusedHandle = readAhead.handle;
    readAhead.refusedError = put.error;
    dropReadAhead();
}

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
        result.error = seekTo(handle, static_cast<uint32_t>(at));
        if (result.error != dosError::none) break;
        uint16_t moved = 0;
        const uint16_t file = static_cast<uint16_t>(handle);
        const uint16_t from = static_cast<uint16_t>(buffer + result.count);
        const uint16_t n = static_cast<uint16_t>(chunk);
        result.error = writing ? writeFile(file, 0, from, n, moved) : readFile(file, 0, from, n, moved);
        if (result.error != dosError::none) break;
        result.count += moved;
        if (moved < chunk) {
            if (writing) result.error = dosError::diskFull;
            break;
        }
    }
    return result;
}

// Whether the window answers the read: it holds the bytes asked for, or those up to the
// file's end, or it ends where the file does and the read starts past it.
bool readAheadServes(HostHandle handle, uint32_t offset, size_t count) {
    if (handle != readAhead.handle || offset < readAhead.start) return false;
    return offset + count <= readAhead.start + readAhead.length || readAhead.atEnd;
}

IoResult fromReadAhead(uint32_t offset, void* buffer, size_t count) {
    const uint32_t end = readAhead.start + readAhead.length;
    const uint32_t held = offset < end ? end - offset : 0;
    const uint16_t n = static_cast<uint16_t>(held < count ? held : count);
    fromBlock(buffer, static_cast<uint16_t>(offset - readAhead.start), n);
    return IoResult{n, dosError::none};
}

// Reads the window for the handle from the sector the offset lies in; false when DOS refused.
bool fillReadAhead(HostHandle handle, uint32_t offset) {
    dropReadAhead();
    const uint32_t start = offset - offset % readAheadAlignment;
    const IoResult got = memoryTransfer(Direction::read, handle, start, 0, readAhead.capacity);
    if (got.error != dosError::none) return false;
    readAhead.handle = handle;
    readAhead.nameKey = keyOf(handle);
    readAhead.start = start;
    readAhead.length = static_cast<uint16_t>(got.count);
    readAhead.atEnd = got.count < readAhead.capacity;
    readAhead.wroteThrough = false;
    return true;
}

// Offsets the window can hold; any other goes to DOS as asked, which refuses it.
bool readAheadOffset(FileOffset offset) { return offset >= 0 && offset < offsetLimit; }

bool mayBeReadAheadFile(HostHandle handle) {
    if (readAhead.handle == noHandle) return false;
    if (handle == readAhead.handle) return true;
    const uint16_t key = keyOf(handle);
    return key == 0 || readAhead.nameKey == 0 || key == readAhead.nameKey;
}

}  // namespace

void intoSegment(uint16_t segment, uint16_t at, const void* source, uint16_t count) {
    uint16_t si = offsetOf(source);
    asm volatile("pushw %%es\n\tmovw %%ax, %%es\n\tmovw %%cx, %%dx\n\tshrw $2, %%cx\n\trep movsl\n\t"
                 "movw %%dx, %%cx\n\tandw $3, %%cx\n\trep movsb\n\tpopw %%es"
                 : "+D"(at), "+S"(si), "+c"(count)
                 : "a"(segment)
                 : "dx", "memory", "cc");
}

void dropReadAhead() {
    readAhead.handle = noHandle;
    readAhead.length = 0;
    readAhead.heldFirst = readAhead.heldEnd = 0;
}

// Before any call of the host but a read or write inside the window: the held changes are
// written. Answers a refusal of them kept for this handle.
uint16_t writeHeldBytes(HostHandle handle) {
    copyEnd = CopyEnd{};
    writeHeldRange();
    if (handle == noHandle || handle != readAhead.refusedHandle) return dosError::none;
    const uint16_t error = readAhead.refusedError;
    readAhead.refusedHandle = noHandle;
    readAhead.refusedError = dosError::none;
    return error;
}

// The program's memory block cut to its segment, then the memory block of the host's own
// asked for: as much as the window wants, or the most DOS has when that is at least 32 KiB.
// Then the one of the gathered output.
void takeMemory() {
    if (readAhead.segment != 0) return;
    if (resizeMemory(programParagraphs) != dosError::none) return;
    uint16_t paragraphs = readAheadParagraphs;
    uint16_t segment = 0;
    uint16_t largest = 0;
    if (allocateMemory(paragraphs, segment, largest) != dosError::none) {
        if (largest < leastReadAheadParagraphs) return;
        paragraphs = static_cast<uint16_t>(largest & ~uint16_t{0x1F});
        if (allocateMemory(paragraphs, segment, largest) != dosError::none) return;
    }
    readAhead.segment = segment;
    readAhead.capacity = static_cast<uint16_t>(paragraphs * 16);
    takeGatheredMemory();
}

// The end of the run, by any path: the held changes and the gathered output are written
// and the memory blocks given back.
void releaseMemory() {
    writeHeldBytes(noHandle);
    releaseGatheredMemory();
    releaseSpareMemory();
    if (readAhead.segment == 0) return;
    dropReadAhead();
    freeMemory(readAhead.segment);
    readAhead.segment = 0;
}

}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

IoResult read(Host&, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    if (readAheadOffset(offset)) {
        const uint32_t at = static_cast<uint32_t>(offset);
        if (readAheadServes(handle, at, count)) return fromReadAhead(at, buffer, count);
        if (const uint16_t refused = writeHeldBytes(handle)) return IoResult{0, refused};
        // A read of more than half the window goes to DOS as it is; so does a small one of a
        // file other than the window's, so that a flag or a piece of the list read now and then
        // leaves the walk its window.
        const bool takes = count >= leastTakingRead || readAhead.handle == noHandle || readAhead.handle == handle;
        if (readAhead.segment != 0 && count <= readAhead.capacity / 2 && takes) {
            // Should the large read fail where the one asked for would not, the asked one is made.
            if (fillReadAhead(handle, at) && readAheadServes(handle, at, count)) return fromReadAhead(at, buffer, count);
            dropReadAhead();
        }
    } else if (const uint16_t refused = writeHeldBytes(handle)) {
        return IoResult{0, refused};
    }
    return transfer(Direction::read, handle, offset, offsetOf(buffer), count);
}

// A write of no bytes would cut the file at the offset: there is nothing to do.
IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    if (count == 0) return IoResult{};
    const uint32_t at = static_cast<uint32_t>(offset) - readAhead.start;
    const bool inReadAhead = handle == readAhead.handle && readAheadOffset(offset) && static_cast<uint32_t>(offset) >= readAhead.start &&
                         at + count <= readAhead.length;
    if (inReadAhead && readAhead.wroteThrough) {
        intoBlock(static_cast<uint16_t>(at), data, static_cast<uint16_t>(count));
        const uint16_t end = static_cast<uint16_t>(at + count);
        if (readAhead.heldFirst == readAhead.heldEnd || at < readAhead.heldFirst) readAhead.heldFirst = static_cast<uint16_t>(at);
        if (end > readAhead.heldEnd) readAhead.heldEnd = end;
        return IoResult{static_cast<int64_t>(count), dosError::none};
    }
    if (const uint16_t refused = writeHeldBytes(handle)) return IoResult{0, refused};
    if (!inReadAhead && mayBeReadAheadFile(handle)) dropReadAhead();
    const IoResult put = transfer(Direction::write, handle, offset, offsetOf(data), count);
    if (inReadAhead) {
        if (put.error == dosError::none && put.count == static_cast<int64_t>(count)) {
            intoBlock(static_cast<uint16_t>(at), data, static_cast<uint16_t>(count));
            readAhead.wroteThrough = true;
        } else {
            dropReadAhead();  // what the file holds there is not known
        }
    }
    return put;
}

// DOS has no copy of its own: the host copies through its memory block, a read and a write of
// the block's size at a time. A read DOS refuses ends the copy short with no error, so that the
// caller's own read meets the refusal and reports it as a read's. Without the block nothing
// is copied here, and the caller copies through its buffer.
IoResult copyRange(Host&, HostHandle source, HostHandle target, FileOffset offset, size_t count) {
    if (readAhead.segment == 0 || !readAheadOffset(offset)) return IoResult{};
    const uint32_t from = static_cast<uint32_t>(offset);
    if (source == copyEnd.source && from == copyEnd.offset) return IoResult{};
    if (const uint16_t refused = writeHeldBytes(source)) return IoResult{0, refused};
    if (const uint16_t refused = writeHeldBytes(target)) return IoResult{0, refused};
    dropReadAhead();  // the memory block is the copy's work area now
    IoResult result;
    uint32_t done = 0;
    while (done < count) {
        const uint16_t chunk = count - done < readAhead.capacity ? static_cast<uint16_t>(count - done) : readAhead.capacity;
        const IoResult got = memoryTransfer(Direction::read, source, from + done, 0, chunk);
        if (got.error != dosError::none || got.count == 0) break;
        const IoResult put = memoryTransfer(Direction::write, target, from + done, 0, static_cast<uint16_t>(got.count));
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

}  // namespace qwk::platform

// --- The program's spare memory ----------------------------------------------------------------
//
// A memory block of its own beyond the segment, asked for when the program first wants it
// (Clipfast's list entries): as much as it asks, or the most DOS has when that is at least
// 16 KiB, which the program's heap could not hold. Its bytes are reached by their offset from
// the block's start, in moves of at most 32 KiB each from the paragraph the offset lies in.

namespace qwk::dos {

SpareMemory spare;

namespace {

constexpr uint16_t leastSpareParagraphs = 0x400;  // 16 KiB
constexpr uint32_t largestMove = 0x8000;

// Whether the range lies in the block.
bool spareHolds(uint32_t offset, size_t count) { return offset <= spare.size && count <= spare.size - offset; }

template <typename Move>
void spareMoves(uint32_t offset, size_t count, Move move) {
    size_t done = 0;
    while (done < count) {
        const uint32_t at = offset + static_cast<uint32_t>(done);
        const uint16_t n = static_cast<uint16_t>(count - done < largestMove ? count - done : largestMove);
        move(static_cast<uint16_t>(spare.segment + (at >> 4)), static_cast<uint16_t>(at & 15), done, n);
        done += n;
    }
}

}  // namespace

void releaseSpareMemory() {
    if (spare.segment != 0) freeMemory(spare.segment);
    spare = SpareMemory{};
}

}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

LengthResult spareMemory(Host&, uint32_t bytes) {
    if (!spare.asked) {
        spare.asked = true;
        const uint32_t wanted = (bytes + 15) / 16;
        uint16_t paragraphs = wanted > 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(wanted);
        uint16_t segment = 0;
        uint16_t largest = 0;
        if (paragraphs != 0 && allocateMemory(paragraphs, segment, largest) != dosError::none) {
            paragraphs = largest;
            if (paragraphs < leastSpareParagraphs || allocateMemory(paragraphs, segment, largest) != dosError::none) {
                paragraphs = 0;
            }
        }
        if (paragraphs != 0) {
            spare.segment = segment;
            spare.size = uint32_t{paragraphs} * 16;
        }
    }
    return LengthResult{static_cast<FileOffset>(spare.size), dosError::none};
}

uint16_t spareWrite(Host&, uint32_t offset, const void* data, size_t count) {
    if (spare.segment == 0 || !spareHolds(offset, count)) return dosError::invalidFunction;
    const auto* bytes = static_cast<const uint8_t*>(data);
    spareMoves(offset, count, [&](uint16_t segment, uint16_t at, size_t done, uint16_t n) {
        intoSegment(segment, at, bytes + done, n);
    });
    return dosError::none;
}

uint16_t spareRead(Host&, uint32_t offset, void* buffer, size_t count) {
    if (spare.segment == 0 || !spareHolds(offset, count)) return dosError::invalidFunction;
    auto* bytes = static_cast<uint8_t*>(buffer);
    spareMoves(offset, count, [&](uint16_t segment, uint16_t at, size_t done, uint16_t n) {
        fromSegment(bytes + done, segment, at, n);
    });
    return dosError::none;
}

}  // namespace qwk::platform
