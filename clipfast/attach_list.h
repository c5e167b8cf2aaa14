// The attachment list ATTACHED.LST: a stream of fields separated by commas and line ends,
// four fields to a list entry (conference, message number, file name, a fourth text).
#pragma once

#include <cstdint>
#include <vector>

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

// Every entry of the list, in list order; it holds as many as the list gives.
struct AttachTable {
    std::vector<AttachEntry> entries;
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
    // A read of the list failed; the list ends there.
    bool failed() const { return readFailed; }

private:
    static constexpr int noByte = -1;
    static constexpr size_t pieceSize = 4096;

    Bytes readField(bool numberField);
    void skipBlanks();
    // The next byte not consumed; noByte at the end of the file or after a failed read.
    int peek();
    void take();

    Program* program;
    int fileNumber;
    Bytes path;  // for diagnostics
    bool readFailed = false;
    FileOffset position = 1;  // 1-based, of the next byte not consumed
    FileOffset pieceStart = 1;
    std::vector<uint8_t> piece;  // the bytes of the list from pieceStart on
};

// Reads the list open under the file number to its end, printing one dot for each entry
// as it is read. An entry during which a read fails is not kept.
AttachTable readAttachTable(Program& program, int fileNumber, ByteView path);

}  // namespace qwk
