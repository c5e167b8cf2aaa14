// The attachment list ATTACHED.LST: a stream of fields separated by commas and line ends,
// four fields to a list entry (conference, message number, file name, a fourth text).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "buffer_sizes.h"
#include "bytes.h"
#include "host.h"
#include "program.h"

namespace qwk {

// One entry of the list as the placer handles it. The fourth field is read and never kept.
struct AttachEntry {
    int16_t conference = 0;  // the low 16 bits of the number read
    int32_t messageNumber = 0;
    Bytes fileName;  // relative to the packet directory, exactly as read
};

// The entries kept, in list order, one after another in one arena: each entry's conference
// (2 bytes), message number (4) and name length (1 byte, or FFh and 4 bytes for a name of
// 255 bytes or more), then the name. The arena lies in the program's heap, in pieces that
// never move, so growing it never holds its bytes twice; or, on a platform whose program has
// little memory of its own, in the memory the host keeps beyond it (Host::spareMemory).
class AttachTable {
public:
    explicit AttachTable(size_t pieceBytes = listArenaPiece) : pieceSize(pieceBytes) {}

    // The place of an entry in the arena; the first entry's is begin().
    struct Place {
        size_t piece = 0;
        size_t offset = 0;
    };

    size_t size() const { return count; }
    Place begin() const { return Place{}; }
    // Reads the entry at the place into `entry` (its name's storage used again) and moves the
    // place to the next entry; false at the end of the table.
    bool next(Place& place, AttachEntry& entry) const;

    // Keeps the entries in the host's spare memory rather than the heap, as much of it as
    // the host holds; made before the first entry is added.
    void keepInSpare(Host& host) { spareHost = &host; }
    bool inSpare() const { return spareHost != nullptr; }
    // The memory the arena takes: in the heap its pieces and the list of them, in the spare
    // memory its bytes.
    size_t memory() const { return arenaBytes; }
    // What keeping one more entry of `nameBytes` bytes would bring memory() to.
    size_t memoryWith(size_t nameBytes) const;
    // Keeps one more entry at the end; false, and nothing kept, when the spare memory
    // refuses it.
    bool add(int16_t conference, int32_t messageNumber, ByteView fileName);

    size_t leftOut = 0;  // entries after the last kept one, left out for want of memory
    // The least memory budget with which the same entries are kept: the most the entries took,
    // with three times the bytes of each kept entry's numbers and name while they were read.
    size_t budgetNeeded = 0;

private:
    struct Piece {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        size_t used = 0;
    };
    static size_t encodedSize(size_t nameBytes) { return 6 + (nameBytes < 255 ? 1 : 5) + nameBytes; }
    static size_t pieceMemory(size_t bytes) { return bytes + 2 * sizeof(size_t); }  // with the heap's words
    // Whether the entry goes into a new piece, and that piece's size.
    bool needsPiece(size_t bytes) const { return pieces.empty() || pieces.back().size - pieces.back().used < bytes; }
    size_t newPieceSize(size_t bytes) const { return bytes > pieceSize ? bytes : pieceSize; }

    // An entry's leading bytes: conference, message number and the longest name length.
    static constexpr size_t leadBytes = 11;
    // Writes the entry's leading bytes into `out`; answers how many.
    static size_t encodeLead(uint8_t* out, int16_t conference, int32_t messageNumber, size_t nameBytes);

    size_t pieceSize;
    Host* spareHost = nullptr;
    std::vector<Piece> pieces;
    size_t count = 0;
    size_t arenaBytes = 0;
};

// Reads the fields of the list open under a file number, through a buffer of its own: the
// list is read front to back once, a piece at a time.
class ListReader {
public:
    ListReader(Program& owner, int number, ByteView name) : program(&owner), fileNumber(number), path(name) {}

    // The end of the list at the first byte not consumed: no byte left, a failed read, or
    // the end-of-file mark 1Ah (which is then consumed).
    bool atEndOfFile();
    // A field read as a number (a blank also ends it), 32 bits.
    int32_t readNumber();
    // A field as its bytes.
    Bytes readText();
    // A text field read to its end exactly as readText() reads it, its bytes not kept.
    void skipText();
    // A read of the list failed; the list ends there.
    bool failed() const { return readFailed; }
    // At most this many bytes of the fields that follow are kept; the fields are still read
    // to their ends, and overflowed() says whether any byte was not kept.
    void limitFields(size_t bytes) {
        fieldRoom = bytes;
        fieldOverflowed = false;
        fieldsKept = 0;
    }
    bool overflowed() const { return fieldOverflowed; }
    // The bytes of the fields kept since limitFields().
    size_t keptBytes() const { return fieldsKept; }

private:
    static constexpr int noByte = -1;
    static constexpr size_t pieceSize = listPieceSize;

    // Reads a field to its end, keeping its bytes in `field` when it is given.
    void readField(bool numberField, Bytes* field);
    void skipBlanks();
    // The next byte not consumed; noByte at the end of the file or after a failed read.
    int peek();
    void take();

    Program* program;
    int fileNumber;
    Bytes path;  // for diagnostics
    bool readFailed = false;
    size_t fieldRoom = static_cast<size_t>(-1);
    bool fieldOverflowed = false;
    size_t fieldsKept = 0;
    FileOffset position = 1;  // 1-based, of the next byte not consumed
    FileOffset pieceStart = 1;
    std::vector<uint8_t> piece;  // the bytes of the list from pieceStart on
};

// Reads the list open under the file number to its end, printing one dot for each entry
// as it is kept. An entry during which a read fails is not kept. The entries are kept while
// the memory they take stays within the budget, also while an entry's name is read (a third
// of the room left, for its bytes); from the first entry that does not fit on, the entries
// are read and counted in leftOut, so a list larger than memory ends the same way as any
// other. The arena's pieces are `pieceBytes` long. With `spareBytes`, the host's spare memory
// is asked for that many, and the entries are kept there when it holds more than the budget.
AttachTable readAttachTable(Program& program, int fileNumber, ByteView path, size_t memoryBudget = listMemoryBudget,
                            size_t pieceBytes = listArenaPiece, size_t spareBytes = listSpareMemory);

}  // namespace qwk
