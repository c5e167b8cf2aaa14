// The attachment list ATTACHED.LST: a stream of fields separated by commas and line ends,
// four fields to a list entry (conference, message number, file name, a fourth text).
#pragma once

#include <cstdint>
#include <vector>

#include "buffer_sizes.h"
#include "bytes.h"
#include "host.h"
#include "program.h"

namespace qwk {

struct AttachEntry {
    int16_t conference = 0;  // the low 16 bits of the number read
    int32_t messageNumber = 0;
    Bytes fileName;     // relative to the packet directory, exactly as read
    Bytes fourthField;  // read and not used
};

// The entries of the list, in list order: as many as the list gives and memory holds.
struct AttachTable {
    std::vector<AttachEntry> entries;
    size_t leftOut = 0;  // entries after the last kept one, left out for want of memory
};

// The memory a table of entries takes: the table's storage for `capacity` entries, and for
// each entry its texts beyond what an entry holds in place and its place in the placer's
// index of messages (a node of a hash table and its bucket).
size_t entryMemory(const AttachEntry& entry);
inline size_t tableMemory(size_t capacity) { return capacity * sizeof(AttachEntry); }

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
    // A read of the list failed; the list ends there.
    bool failed() const { return readFailed; }
    // At most this many bytes of the fields that follow are kept; the fields are still read
    // to their ends, and overflowed() says whether any byte was not kept.
    void limitFields(size_t bytes) {
        fieldRoom = bytes;
        fieldOverflowed = false;
    }
    bool overflowed() const { return fieldOverflowed; }

private:
    static constexpr int noByte = -1;
    static constexpr size_t pieceSize = listPieceSize;

    Bytes readField(bool numberField);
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
    FileOffset position = 1;  // 1-based, of the next byte not consumed
    FileOffset pieceStart = 1;
    std::vector<uint8_t> piece;  // the bytes of the list from pieceStart on
};

// Reads the list open under the file number to its end, printing one dot for each entry
// as it is kept. An entry during which a read fails is not kept. The entries are kept while
// the memory they take stays within the budget, also while the table's storage grows (by
// doubling, holding the old and the new storage at once), and while the entry's fields are
// read (a third of the room left, for their bytes); from the first entry that does not fit
// on, the entries are read and counted in leftOut, so a list larger than memory ends the
// same way as any other.
AttachTable readAttachTable(Program& program, int fileNumber, ByteView path, size_t memoryBudget = listMemoryBudget);

}  // namespace qwk
