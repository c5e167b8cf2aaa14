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
    int16_t conference = 0;    // the low 16 bits of the number read
    int32_t messageNumber = 0;
    Bytes fileName;            // relative to the packet directory, exactly as read
    Bytes fourthField;         // read and not used
};

// Every entry of the list, in list order; it holds as many as the list gives.
struct AttachTable {
    std::vector<AttachEntry> entries;
};

// Reads the fields of the list open under a file number. The bytes come from `peek`,
// `take` and `atEnd` alone, so that how they are fetched can change in one place.
struct ListReader {
    ListReader(Program& owner, int number, ByteView name) : program(&owner), fileNumber(number), path(name) {}

    // The end test of the list at the first byte not consumed: no byte left, a failed read,
    // or the end-of-file mark 1Ah.
    bool atEnd();
    // A field read as a number (a blank also ends it), 32 bits.
    int32_t readNumber();
    // A field as its bytes.
    Bytes readText();

    Program* program;
    int fileNumber;
    Bytes path;           // for diagnostics
    bool failed = false;  // a read failed; the list ends there

private:
    static constexpr int noByte = -1;

    Bytes readField(bool numberField);
    void skipBlanks();
    // The next byte not consumed (noByte at the end of the file or after a failed read).
    int peek();
    void take();

    FileOffset position = 1;  // of the next byte not consumed
    int peeked = noByte;      // the byte at `position`, once fetched
    bool havePeeked = false;
};

// Reads the list open under the file number to its end, printing one dot for each entry
// as it is read. An entry during which a read fails is not kept.
AttachTable readAttachTable(Program& program, int fileNumber, ByteView path);

}  // namespace qwk
