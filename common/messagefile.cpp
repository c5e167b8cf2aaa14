/*
 * Answers reads from one stretch of the file held in memory, and gathers header changes there
 * until a single write takes them to the file. Until that write the changes exist only in the
 * window, so replacing the window, reading around it, writing directly and closing all flush them
 * first. Bytes written directly are copied into the window too, which keeps later reads in step
 * with the file.
 */
#include "messagefile.h"

#include <algorithm>
#include <cstring>

#include "buffer_sizes.h"

namespace qwk {
namespace {

// Blocks count from 1 and offsets from 0: block 2, the first message header, starts at offset 128.
FileOffset blockOffset(int64_t block) { return (block - 1) * blockSize; }

}  // namespace

void MessageFile::open(Program& owner, ByteView name, OpenMode openMode) {
    program = &owner;
    path = Bytes(name);
    mode = openMode;
    headersUpdated = 0;
    total = -1;
    written = false;
    // An empty window holds no block, so the old windowStart can stay: the first read fills it
    // afresh.
    window.clear();
    pendingHeaderEnds.clear();
    openFile(owner, name, fileNumber, mode, mode == OpenMode::records ? static_cast<int32_t>(blockSize) : 0);
}

bool MessageFile::isOpen() const { return program != nullptr && isFileOpen(*program, fileNumber); }

int64_t MessageFile::blockTotal() {
    if (program == nullptr) return 0;
    if (!isOpen()) return 0;
    if (total >= 0) return total;
    // The division drops a partial last block: 300 bytes count as 2 blocks.
    total = fileLength(*program, fileNumber) / blockSize;
    if (program->errorNumber != dosError::none) reportFailure(*program, path, program->errorNumber);
    return total;
}

// Reads and writes of the file itself, at 0-based offsets. A records file is addressed by
// record number: the programs that open it so read ahead from, and write, whole blocks only.
int64_t MessageFile::readRaw(FileOffset offset, void* buffer, size_t count) {
    // For records the offset must be a multiple of 128, since the division drops any rest: offset
    // 256 is record 3, but byte position 257 in the other modes.
    const FileOffset position = mode == OpenMode::records ? offset / blockSize + 1 : offset + 1;
    return readAt(*program, fileNumber, position, buffer, count);
}

int64_t MessageFile::writeRaw(FileOffset offset, const void* data, size_t count) {
    const FileOffset position = mode == OpenMode::records ? offset / blockSize + 1 : offset + 1;
    const int64_t put = writeAt(*program, fileNumber, position, data, count);
    if (put > 0) written = true;
    return put;
}

void MessageFile::fillWindow(FileOffset offset) {
    // The pending range is found relative to windowStart, so it must be written before the window
    // moves.
    flushUpdates();
    // Rounded down to a block start: offset 300 reads from 256.
    windowStart = offset - offset % blockSize;
    window.resize(readAheadSize);
    const int64_t got = readRaw(windowStart, window.data(), window.size());
    window.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
}

// Copies only the part of a write that overlaps the window. With bytes 0 to 255 held, 100 bytes
// written at offset 200 change the last 56. The window never grows here; a read beyond its end
// fills it again.
void MessageFile::patchWindow(FileOffset offset, const void* data, int64_t count) {
    const FileOffset windowEnd = windowStart + static_cast<FileOffset>(window.size());
    const FileOffset first = std::max(offset, windowStart);
    const FileOffset end = std::min(offset + count, windowEnd);
    if (first >= end) return;
    std::memcpy(window.data() + (first - windowStart), static_cast<const uint8_t*>(data) + (first - offset),
                static_cast<size_t>(end - first));
}

int64_t MessageFile::readBytes(FileOffset position, void* buffer, size_t count) {
    if (!isOpen()) {
        if (program != nullptr) program->errorNumber = dosError::invalidHandle;
        return 0;
    }
    const FileOffset offset = position - 1;
    // Up to half a window goes through the window, where it fits even if it starts 127 bytes after
    // the block boundary. A larger read goes straight to the file, which must have the pending
    // changes by then.
    if (count > readAheadSize / 2) {
        flushUpdates();
        return readRaw(offset, buffer, count);
    }
    uint16_t fillError = dosError::none;
    if (!holds(offset, count)) {
        fillWindow(offset);
        fillError = program->errorNumber;
    }
    const FileOffset windowEnd = windowStart + static_cast<FileOffset>(window.size());
    // In a 300-byte file, 100 bytes asked at position 251 fill the window from offset 128 to 300,
    // and 50 are given with a short read.
    const int64_t available = std::clamp<int64_t>(windowEnd - offset, 0, static_cast<int64_t>(count));
    if (available > 0) std::memcpy(buffer, window.data() + (offset - windowStart), static_cast<size_t>(available));
    if (available < static_cast<int64_t>(count)) {
        // Cut short: by the host's own failure if the read just made had one.
        const bool hostFailure = fillError != dosError::none && fillError != dosError::shortRead;
        program->errorNumber = hostFailure ? fillError : dosError::shortRead;
    }
    return available;
}

int64_t MessageFile::writeBytes(FileOffset position, const void* data, size_t count) {
    if (program == nullptr) return 0;
    flushUpdates();
    const int64_t put = writeRaw(position - 1, data, count);
    // Only the bytes the file took are patched in, so a partial write leaves the window matching
    // the file.
    if (put > 0) patchWindow(position - 1, data, put);
    return put;
}

// The pointer given lies in the window itself and is good only until the window is next filled or
// cleared. A partial block at the window's end is not counted.
MessageFile::HeldBlocks MessageFile::blocksFrom(int64_t block) {
    if (!isOpen()) {
        if (program != nullptr) program->errorNumber = dosError::invalidHandle;
        return HeldBlocks{};
    }
    const FileOffset offset = blockOffset(block);
    if (!holds(offset, blockSize)) {
        fillWindow(offset);
        if (!holds(offset, blockSize)) {
            // Cut short: by the host's own failure if the read just made had one.
            const uint16_t fillError = program->errorNumber;
            const bool hostFailure = fillError != dosError::none && fillError != dosError::shortRead;
            program->errorNumber = hostFailure ? fillError : dosError::shortRead;
            return HeldBlocks{};
        }
    }
    const size_t at = static_cast<size_t>(offset - windowStart);
    return HeldBlocks{window.data() + at, static_cast<int64_t>((window.size() - at) / blockSize)};
}

void MessageFile::readAheadFor(int64_t block) {
    if (program == nullptr) return;
    if (blocksFrom(block).first == nullptr) reportFailure(*program, path, program->errorNumber);
}

void MessageFile::flushUpdates() {
    if (pendingHeaderEnds.empty()) return;
    // The bytes between the changes are exactly what was read, so one write of the whole
    // range tears nothing even when it stops short.
    const size_t length = static_cast<size_t>(pendingEnd - pendingFirst);
    // Needs headers updated in rising block order, as the range runs from the first one updated to
    // the latest. For blocks 2 and 5 it is offsets 128 to 640; if only 256 bytes are written, up
    // to 384, block 2 counts as updated and block 5 does not.
    const int64_t put = writeRaw(pendingFirst, window.data() + (pendingFirst - windowStart), length);
    const FileOffset writtenEnd = pendingFirst + std::max<int64_t>(put, 0);
    for (FileOffset headerEnd : pendingHeaderEnds) {
        if (headerEnd <= writtenEnd) ++headersUpdated;
    }
    pendingHeaderEnds.clear();
    if (put < static_cast<int64_t>(length)) {
        reportFailure(*program, path, program->errorNumber);
        window.clear();  // it holds changes the file did not take
    }
}

void MessageFile::close() {
    if (program == nullptr) return;
    flushUpdates();
    window.clear();
    window.shrink_to_fit();
    total = -1;
    // The number is cleared so that what it holds afterwards comes from the close alone; a close
    // without error puts the earlier one back.
    const uint16_t earlier = program->errorNumber;
    program->errorNumber = dosError::none;
    closeFile(*program, fileNumber);
    if (program->errorNumber == dosError::none) {
        program->errorNumber = earlier;
    } else if (written) {
        reportFailure(*program, path, program->errorNumber);
    }
    written = false;
}

}  // namespace qwk
