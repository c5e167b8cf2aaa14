// The message file: 128-byte blocks, block 1 the packet header, then each message a header
// block followed by its text blocks; and the header walk that visits the message headers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "bytes.h"
#include "files.h"
#include "frame.h"
#include "program.h"

namespace qwk {

inline constexpr int64_t blockSize = 128;
inline constexpr int64_t firstHeaderBlock = 2;

// The fields of one header block, read where its 128 bytes lie: in a buffer of its own
// (MessageHeader) or in place in the message file's read-ahead window (HeaderView).
template <typename Storage>
struct HeaderFields {
    static constexpr size_t statusOffset = 0;
    static constexpr size_t messageNumberOffset = 1;
    static constexpr size_t messageNumberWidth = 7;
    static constexpr size_t dateOffset = 8;
    static constexpr size_t dateWidth = 8;
    static constexpr size_t timeOffset = 16;
    static constexpr size_t timeWidth = 5;
    static constexpr size_t blockCountOffset = 116;
    static constexpr size_t blockCountWidth = 6;
    static constexpr size_t conferenceOffset = 123;  // 16-bit little-endian word
    static constexpr size_t networkTagOffset = 127;
    static constexpr uint8_t noNetworkTag = ' ';

    Storage bytes{};

    uint8_t status() const { return bytes[statusOffset]; }
    ByteView messageNumberText() const { return field(messageNumberOffset, messageNumberWidth); }
    int32_t messageNumber() const { return numberValue(messageNumberText()); }
    ByteView date() const { return field(dateOffset, dateWidth); }
    ByteView time() const { return field(timeOffset, timeWidth); }
    ByteView blockCountText() const { return field(blockCountOffset, blockCountWidth); }
    // The low 16 bits of the number read, as a signed value. The usual field, digits from its
    // first byte on, is read here, as the number rule reads it; any other goes to that rule.
    int16_t blockCount() const {
        uint32_t value = digitAt(blockCountOffset);
        if (value > 9) {
            value = static_cast<uint32_t>(numberValue(blockCountText()));
        } else {
            for (size_t i = 1; i < blockCountWidth && digitAt(blockCountOffset + i) <= 9; ++i) {
                value = value * 10 + digitAt(blockCountOffset + i);
            }
        }
        return static_cast<int16_t>(static_cast<uint16_t>(value));
    }
    uint16_t conferenceWord() const {
        return static_cast<uint16_t>(bytes[conferenceOffset] | (bytes[conferenceOffset + 1] << 8));
    }
    int16_t conference() const { return static_cast<int16_t>(conferenceWord()); }
    uint8_t networkTag() const { return bytes[networkTagOffset]; }

    ByteView field(size_t offset, size_t width) const {
        return ByteView(reinterpret_cast<const char*>(&bytes[0]) + offset, width);
    }
    // The value of the decimal digit at the offset; more than 9 for any other byte.
    uint32_t digitAt(size_t offset) const { return static_cast<uint8_t>(bytes[offset] - '0'); }
};

// The 128 bytes of one header block, held as stored.
using MessageHeader = HeaderFields<std::array<uint8_t, blockSize>>;
// A header where it lies in the read-ahead window: the walk reads it there, uncopied.
using HeaderView = HeaderFields<const uint8_t*>;

// The message file, open under file number 1 from its open to its close.
struct MessageFile {
    static constexpr int fileNumber = 1;

    // Opens the file in one of the file operations' modes: `records` by block, `bytes` by
    // byte position (a missing file made empty by either), `readOnly` an existing file.
    void open(Program& program, ByteView path, OpenMode mode);
    bool isOpen() const;
    // Complete blocks in the file, found once per open so the count a program prints and the
    // walk agree; 0 when the file is not open, or when its size cannot be found (which gets
    // one line on standard error).
    int64_t blockTotal();
    // The whole blocks the read-ahead window holds from the block on, read ahead from there
    // when it does not hold that block whole. None, with the error number saying why, when
    // the file does not hold the block whole.
    struct HeldBlocks {
        const uint8_t* first = nullptr;
        int64_t count = 0;
    };
    HeldBlocks blocksFrom(int64_t block);
    // Sets the network tag of the header in the block, writing it back later together with
    // the other changes in the same stretch of the file, in one write. A failed write gets one
    // line on standard error; `headersUpdated` counts the headers that reached the file.
    void updateNetworkTag(int64_t block, uint8_t tag) {
        // Asked for a header the walk is visiting: it lies in the window.
        const FileOffset offset = (block - 1) * blockSize;
        if (!holds(offset, blockSize)) {
            readAheadFor(block);
            if (!holds(offset, blockSize)) return;
        }
        window[static_cast<size_t>(offset - windowStart) + MessageHeader::networkTagOffset] = tag;
        if (pendingHeaderEnds.empty()) pendingFirst = offset;
        pendingEnd = offset + blockSize;
        pendingHeaderEnds.push_back(offset + blockSize);
    }
    void flushUpdates();
    // Pieces inside the blocks, at 1-based byte positions.
    int64_t readBytes(FileOffset position, void* buffer, size_t count);
    int64_t writeBytes(FileOffset position, const void* data, size_t count);
    // Flushes the updates, then closes the file. A file written to whose close fails gets one
    // line on standard error: a host that holds writes (DOS) may meet their refusal only there.
    void close();

    Program* program = nullptr;
    Bytes path;  // as the program names it, for diagnostics
    OpenMode mode = OpenMode::records;
    int64_t headersUpdated = 0;

private:
    int64_t total = -1;  // the block total once found
    bool written = false;  // a write has been answered since the file was opened
    // The stretch of the file read ahead: it starts at a block boundary and holds what the
    // last read got, changed by every write made since.
    std::vector<uint8_t> window;
    FileOffset windowStart = 0;
    // Updated headers not yet written: the range of bytes to write and each header's last
    // byte, which decides whether that header reached the file.
    FileOffset pendingFirst = 0;
    FileOffset pendingEnd = 0;
    std::vector<FileOffset> pendingHeaderEnds;

    bool holds(FileOffset offset, size_t count) const {
        return offset >= windowStart &&
               offset + static_cast<FileOffset>(count) <= windowStart + static_cast<FileOffset>(window.size());
    }
    // Reads ahead from the block for a change to it; a file that does not hold it whole gets
    // one line on standard error.
    void readAheadFor(int64_t block);
    void fillWindow(FileOffset offset);
    void patchWindow(FileOffset offset, const void* data, int64_t count);
    int64_t readRaw(FileOffset offset, void* buffer, size_t count);
    int64_t writeRaw(FileOffset offset, const void* data, size_t count);
};

// The step a header gives the walk: its block count taken as unsigned 16 bits, 0 made 1.
template <typename Storage>
int64_t walkStep(const HeaderFields<Storage>& header) {
    const uint16_t step = static_cast<uint16_t>(header.blockCount());
    return step == 0 ? 1 : step;
}

// A header with a block count of 0 gets no work of its own; the walk steps over it.
template <typename Storage>
bool hasMessage(const HeaderFields<Storage>& header) {
    return header.blockCount() != 0;
}

enum class WalkStep : uint8_t { next, stop };

// Visits the headers from block 2 while the current block is less than the block total,
// calling visit(block, header) for each; visit returns WalkStep::stop to end the walk
// there. Each header is read in place in the read-ahead window, and the visit may change the
// message file only through updateNetworkTag. A header read cut short ends the walk with one
// line on standard error, so text blocks are never worked on as headers; the walk then
// answers false.
template <typename Visit>
bool walkHeaders(MessageFile& file, Visit visit) {
    const int64_t total = file.blockTotal();
    for (int64_t block = firstHeaderBlock; block < total;) {
        const MessageFile::HeldBlocks held = file.blocksFrom(block);
        if (held.first == nullptr) {
            reportFailure(*file.program, file.path, file.program->errorNumber);
            return false;
        }
        // Every header the window holds whole is visited where it lies.
        const int64_t first = block;
        const int64_t end = std::min(total, first + held.count);
        while (block < end) {
            const HeaderView header{held.first + (block - first) * blockSize};
            if (visit(block, header) == WalkStep::stop) return true;
            block += walkStep(header);
        }
    }
    return true;
}

}  // namespace qwk
