// The network flag file NETFLAGS.DAT: one flag byte per conference, the byte at offset c
// being the flag of conference c. A new file covers conferences 0 to 4095, each 01h.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes.h"
#include "files.h"
#include "program.h"

namespace qwk {

inline constexpr int64_t flagFileSize = 4096;
inline constexpr uint8_t unmarkedFlag = 0x01;  // every byte of a new file
inline constexpr uint8_t markedFlag = 0x06;    // what Flagmark writes in place of 01h

// The last offset a conference word can reach with a real byte: the words 0 to 32766 reach
// offsets 0 to 32766, and every other word wraps to an offset of FFFF7FFFh or more.
inline constexpr uint32_t lastFlagOffset = 32766;

// The offset of a conference's byte, worked out in 16 bits as the file has always been
// addressed: the word taken as signed, plus 1 in 16 bits, widened with its sign, minus 1,
// taken as an unsigned 32-bit offset. 32767 gives FFFF7FFFh, FFFFh gives FFFFFFFFh.
inline uint32_t flagOffset(uint16_t conferenceWord) {
    const auto position = static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(conferenceWord + 1u)));
    return static_cast<uint32_t>(position - 1);
}

enum class FlagAccess : uint8_t {
    readWrite,  // Flagmark: read and written by byte position; only a file that is there
    readOnly,   // Peekpack: only read
};

// The flag file, open under file number 2 from its open to its close.
struct FlagFile {
    static constexpr int fileNumber = 2;

    // Makes a new file of flagFileSize bytes of 01h in one write, under no name, and gives
    // it its name only when whole, never in place of an entry of that name: a flag file
    // already there is never cut, since its marks are the only state kept from run to run.
    // True when a flag file is there to use: the new one, or one made meanwhile. Otherwise
    // one line on standard error says why and no flag file is made, so that no later run
    // finds one cut short and takes it for a whole one.
    static bool create(Program& program, ByteView path);

    // Opens the file. For reading only, when it does not exist, and only then, an empty one
    // is created and used; for writing a missing one is not made, since only create makes a
    // flag file that later runs may trust. Any other refusal leaves the flag file closed.
    void open(Program& program, ByteView path, FlagAccess access);
    bool isOpen() const;
    // Reads the flag bytes that conferences can reach (at most the first 32767) once, into
    // memory; later reads are answered from there and writes keep it up to date. False,
    // with one line on standard error, when the read failed; the bytes it got are kept.
    bool holdInMemory();
    // Opens the file and holds its bytes in memory, as both programs use it: a file that
    // cannot be opened gets one line on standard error.
    void openInMemory(Program& program, ByteView path, FlagAccess access);
    // Reads the conference's byte into the caller's flag byte. When there is no byte (the
    // offset lies at or past the end of the file, or the file is not open) the flag byte
    // keeps its value, the error number says why (62 or 6), and the answer is false.
    bool readFlag(uint16_t conferenceWord, uint8_t& flag) {
        // Asked once for every header: a byte held in memory is answered here. Bytes are held
        // only while the file is open.
        const uint32_t offset = flagOffset(conferenceWord);
        if (held && offset < heldBytes.size()) {
            program->errorNumber = 0;
            flag = heldBytes[offset];
            return true;
        }
        return readUnheldFlag(offset, flag);
    }
    // Writes the value over the conference's byte at once, in a write of its own. Only a
    // byte that is there is written, so the file never grows; the answer is whether the
    // byte was written.
    bool writeFlag(uint16_t conferenceWord, uint8_t value);
    void close();

    Program* program = nullptr;
    Bytes path;  // as the program names it, for diagnostics

private:
    bool held = false;
    std::vector<uint8_t> heldBytes;  // the file's first bytes, as the file has them
    // Whether the conference's byte lies inside the file; sets the error number when not.
    bool reaches(uint32_t offset, int64_t length);
    // readFlag for a byte not held in memory.
    bool readUnheldFlag(uint32_t offset, uint8_t& flag);
};

}  // namespace qwk
