// Writing a copy's numbered name into the attach line of its message.
//
// A message's text is read as 72-byte units from the block after its header on, across
// block boundaries. A unit that starts with FFh "@" is an extended line; the attach line is
// the one that starts with FFh "@ATTACH :", and its file name begins two bytes after its
// first ")".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "attach_list.h"
#include "bytes.h"
#include "messagefile.h"
#include "program.h"

namespace qwk {

inline constexpr size_t extendedLineSize = 72;
inline constexpr std::array<uint8_t, 2> extendedLead = {0xFF, '@'};
inline constexpr std::array<uint8_t, 10> attachMarker = {0xFF, '@', 'A', 'T', 'T', 'A', 'C', 'H', ' ', ':'};
// Bytes 71 and 72 of an extended line are its status byte and its line end.
inline constexpr size_t attachNameLimit = 70;

using ExtendedLine = std::array<uint8_t, extendedLineSize>;

// Writes the name into the attach line from its first ")" plus two, cut at the line's end.
// What is left of a longer old name (up to its first blank or NUL, within the first 70
// bytes) becomes blanks. False, and nothing changed, when the line holds no ")".
bool writeAttachName(ExtendedLine& line, ByteView name);

// Finds, for the entries of the list, the first header of each conference and message
// number, exactly as a walk from block 2 would at the moment of asking. One walk answers for
// the entry asked about and the entries after it, up to finderWindow of them; it is made
// again for an entry beyond those, after a write that may have changed what a walk finds (a
// patch that reached beyond its message's own text blocks), or after a walk that a failed
// read cut short. The entries are asked about in list order.
class MessageFinder {
public:
    MessageFinder(MessageFile& file, const AttachTable& table, size_t windowEntries = finderWindow);

    struct Found {
        int64_t block = 0;  // 0: no such header
        int64_t step = 0;   // the header's step in the walk
    };
    Found find(int16_t conference, int32_t messageNumber);
    // A write of count bytes at the 1-based position was made into the message found at
    // the header block.
    void noteWrite(const Found& message, FileOffset position, size_t count);

private:
    struct Wanted {
        uint64_t key = 0;
        Found found;
    };
    static uint64_t key(int16_t conference, int32_t messageNumber) {
        return (static_cast<uint64_t>(static_cast<uint16_t>(conference)) << 32) | static_cast<uint32_t>(messageNumber);
    }
    // The window from the first entry with this key at or after the last window's start on.
    void gather(uint64_t wanted);
    void walk();
    std::vector<Wanted>::iterator lookUp(uint64_t wanted);

    MessageFile* file;
    const AttachTable* table;
    size_t windowSize;
    AttachTable::Place start;  // of the window, in the table
    std::vector<Wanted> window;  // by key, one for each
    bool current = false;
};

// Finds the entry's message and writes the name into its attach line; when the message has
// no attach line, rings the bell and says so.
void patchAttachLine(Program& program, MessageFile& file, MessageFinder& finder, int16_t conference,
                     int32_t messageNumber, ByteView newName);

}  // namespace qwk
