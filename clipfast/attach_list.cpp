/*
 * Parses a comma-separated list into a compact table of packed entries within a memory budget.
 * readAttachTable drives it: the reader hands out bytes through peek() and take(), readField()
 * builds the fields from them, and the table packs conference, number and name into heap pieces or
 * the host's spare memory, from where next() unpacks them in the same order. Before each entry the
 * reader's field limit is set from the room left, and memoryWith() is asked before add(), so the
 * two must count memory alike. The first entry that does not fit closes the table, which therefore
 * holds an unbroken front part of the list.
 */
#include "attach_list.h"

#include <algorithm>

#include "files.h"
#include "frame.h"

namespace qwk {
namespace {

constexpr int quote = '"';

// The mark 1Ah is not tested here; readField() stops at it itself, inside quotes too. Blanks
// within an unquoted text belong to it, so MY FILE.ZIP is one name, while 12 34 is two numbers.
bool endsUnquotedField(int c, bool numberField) {
    return c == ',' || c == '\r' || c == '\n' || (numberField && c == ' ');
}

}  // namespace

// Looks without consuming, and reads a new piece only when the position lies outside the one held.
// With pieceStart 1 and a full piece, position 1 + pieceSize gives inPiece == pieceSize, and the
// next piece is read from there. After a failure no further read is tried, so the error is
// reported once.
int ListReader::peek() {
    if (readFailed) return noByte;
    const FileOffset inPiece = position - pieceStart;
    if (inPiece >= 0 && inPiece < static_cast<FileOffset>(piece.size())) return piece[static_cast<size_t>(inPiece)];
    piece.resize(pieceSize);
    const int64_t got = readAt(*program, fileNumber, position, piece.data(), piece.size());
    piece.resize(static_cast<size_t>(got > 0 ? got : 0));
    pieceStart = position;
    // A piece cut short is the end of the file; any other error is a failed read.
    if (got < static_cast<int64_t>(pieceSize) && program->errorNumber != dosError::shortRead) {
        readFailed = true;
        piece.clear();
        reportFailure(*program, path, program->errorNumber);
        return noByte;
    }
    return piece.empty() ? noByte : piece[0];
}

void ListReader::take() {
    if (peek() != noByte) ++position;
}

// Meant for the gap between entries. A 1Ah inside an entry stays unconsumed, so the entry's
// remaining fields come out empty and the entry still counts before the list ends here.
bool ListReader::atEndOfFile() {
    const int next = peek();
    if (next == endOfFileMark) take();
    return next == noByte || next == endOfFileMark;
}

void ListReader::skipBlanks() {
    while (peek() == ' ') take();
}

void ListReader::readField(bool numberField, Bytes* field) {
    // A byte beyond the room is still consumed, so the next field starts at the right place
    // whatever was kept.
    const auto keep = [&](int c) {
        if (field == nullptr) {
            // not kept
        } else if (fieldRoom > 0) {
            *field += static_cast<char>(c);
            --fieldRoom;
            ++fieldsKept;
        } else {
            fieldOverflowed = true;
        }
        take();
    };
    skipBlanks();
    if (peek() == quote) {
        take();
        // Commas and line ends are plain bytes between quotes. Without a closing quote the field
        // runs to the end of the file or to 1Ah.
        for (int c = peek(); c != noByte && c != endOfFileMark && c != quote; c = peek()) keep(c);
        if (peek() == quote) take();
    } else {
        for (int c = peek(); c != noByte && c != endOfFileMark && !endsUnquotedField(c, numberField); c = peek()) {
            keep(c);
        }
    }
    // One separator after the field: a comma, CR with or without LF, or LF. Any other byte
    // begins the next field, and a 1Ah stays for the end test.
    skipBlanks();
    const int separator = peek();
    if (separator == ',' || separator == '\n') {
        take();
    } else if (separator == '\r') {
        take();
        // CR LF must go as one separator: an LF left behind would read as an empty field and shift
        // every field after it.
        if (peek() == '\n') take();
    }
}

int32_t ListReader::readNumber() {
    Bytes field;
    readField(true, &field);
    return numberValue(field);
}

Bytes ListReader::readText() {
    Bytes field;
    readField(false, &field);
    return field;
}

void ListReader::skipText() { readField(false, nullptr); }

// The peak while the entry is added, not the level afterwards: with a full list of 2 pieces, the
// list of 4 is added while the old one is still counted in arenaBytes. add() subtracts the old
// list once it is gone.
size_t AttachTable::memoryWith(size_t nameBytes) const {
    const size_t bytes = encodedSize(nameBytes);
    if (inSpare()) return arenaBytes + bytes;
    if (!needsPiece(bytes)) return arenaBytes;
    // A new piece, and the list of pieces moved into twice the room when it is full, the old
    // and the new list held at once.
    size_t listGrowth = 0;
    if (pieces.size() == pieces.capacity()) {
        const size_t grown = pieces.capacity() == 0 ? 1 : 2 * pieces.capacity();
        listGrowth = pieceMemory(grown * sizeof(Piece));
    }
    return arenaBytes + pieceMemory(newPieceSize(bytes)) + listGrowth;
}

// Values are written low byte first, the order in which next() puts them together. A name of 12
// bytes gets 7 leading bytes; one of exactly 255 needs the long form, 11 bytes, since 255 in the
// length byte marks it.
size_t AttachTable::encodeLead(uint8_t* out, int16_t conference, int32_t messageNumber, size_t nameBytes) {
    size_t at = 0;
    const auto put = [&](uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) out[at++] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(static_cast<uint16_t>(conference), 2);
    put(static_cast<uint32_t>(messageNumber), 4);
    if (nameBytes < 255) {
        put(static_cast<uint32_t>(nameBytes), 1);
    } else {
        put(255, 1);
        put(static_cast<uint32_t>(nameBytes), 4);
    }
    return at;
}

bool AttachTable::add(int16_t conference, int32_t messageNumber, ByteView fileName) {
    const size_t bytes = encodedSize(fileName.size());
    uint8_t lead[leadBytes];
    const size_t leadSize = encodeLead(lead, conference, messageNumber, fileName.size());
    if (inSpare()) {
        const auto offset = static_cast<uint32_t>(arenaBytes);
        if (spareHost->spareWrite(*spareHost, offset, lead, leadSize) != dosError::none ||
            spareHost->spareWrite(*spareHost, offset + static_cast<uint32_t>(leadSize), fileName.data(), fileName.size()) !=
                dosError::none) {
            return false;
        }
        // In spare memory arenaBytes is also the next write offset. It moves only after both
        // writes succeed, so a refused entry stays outside the table.
        arenaBytes += bytes;
        ++count;
        return true;
    }
    // An entry is never split over two pieces; what is left at the end of the old piece stays
    // unused.
    if (needsPiece(bytes)) {
        if (pieces.size() == pieces.capacity()) {
            const size_t old = pieces.capacity();
            pieces.reserve(old == 0 ? 1 : 2 * old);
            arenaBytes += pieceMemory(pieces.capacity() * sizeof(Piece)) - (old == 0 ? 0 : pieceMemory(old * sizeof(Piece)));
        }
        Piece fresh;
        fresh.size = newPieceSize(bytes);
        fresh.bytes.reset(new uint8_t[fresh.size]);
        arenaBytes += pieceMemory(fresh.size);
        pieces.push_back(std::move(fresh));
    }
    Piece& last = pieces.back();
    uint8_t* out = last.bytes.get() + last.used;
    for (size_t i = 0; i < leadSize; ++i) *out++ = lead[i];
    for (const char c : fileName) *out++ = static_cast<uint8_t>(c);
    last.used += bytes;
    ++count;
    return true;
}

bool AttachTable::next(Place& place, AttachEntry& entry) const {
    uint8_t lead[leadBytes];
    const uint8_t* in = nullptr;
    if (inSpare()) {
        // The leading bytes, the long length's too when the entry has one.
        if (place.offset >= arenaBytes) return false;
        const auto offset = static_cast<uint32_t>(place.offset);
        // Only the 7 bytes every entry has are read first; a short entry at the end of the arena
        // may have no 11.
        const size_t shortLead = leadBytes - 4;
        if (spareHost->spareRead(*spareHost, offset, lead, shortLead) != dosError::none) return false;
        if (lead[shortLead - 1] == 255 &&
            spareHost->spareRead(*spareHost, offset + static_cast<uint32_t>(shortLead), lead + shortLead, 4) !=
                dosError::none) {
            return false;
        }
        in = lead;
    } else {
        // One step is enough, as add() puts an entry into each piece it makes.
        if (place.piece < pieces.size() && place.offset == pieces[place.piece].used) {
            ++place.piece;
            place.offset = 0;
        }
        if (place.piece >= pieces.size()) return false;
        in = pieces[place.piece].bytes.get() + place.offset;
    }
    const auto get = [&](size_t width) {
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(*in++) << (8 * i);
        return value;
    };
    entry.conference = static_cast<int16_t>(static_cast<uint16_t>(get(2)));
    entry.messageNumber = static_cast<int32_t>(get(4));
    size_t length = get(1);
    if (length == 255) length = get(4);
    // The name starts behind the leading bytes: for 12 bytes at offset 0, 19 - 12 = 7; for 300
    // bytes, 311 - 300 = 11.
    const size_t nameAt = place.offset + encodedSize(length) - length;
    if (inSpare()) {
        entry.fileName.resize(length);
        if (spareHost->spareRead(*spareHost, static_cast<uint32_t>(nameAt), entry.fileName.data(), length) != dosError::none) {
            return false;
        }
    } else {
        entry.fileName.assign(reinterpret_cast<const char*>(in), length);
    }
    place.offset = nameAt + length;
    return true;
}

AttachTable readAttachTable(Program& program, int fileNumber, ByteView path, size_t memoryBudget, size_t pieceBytes,
                            size_t spareBytes) {
    AttachTable table(pieceBytes);
    ListReader list(program, fileNumber, path);
    // Where the program's own memory is small, the entries go to the host's spare memory when
    // it holds more than the budget; each name is still read into the program's heap first.
    size_t budget = memoryBudget;
    if (spareBytes > 0) {
        Host& host = *program.host;
        const LengthResult spare = host.spareMemory(host, static_cast<uint32_t>(spareBytes));
        if (spare.error == dosError::none && spare.length > static_cast<FileOffset>(memoryBudget)) {
            // The table keeps a pointer to the host, which must outlive it.
            table.keepInSpare(host);
            budget = static_cast<size_t>(spare.length);
        }
    }
    while (!list.atEndOfFile()) {
        const size_t held = table.memory();
        // Once an entry is left out the room is 0, so later entries are only read past and
        // counted, even if a shorter one would fit.
        const size_t room = table.leftOut == 0 && held < budget ? budget - held : 0;
        // A name that cannot fit is read to its end but not kept. A text that grows holds its
        // old and its new storage at once in the heap, up to three times its bytes.
        list.limitFields(table.inSpare() ? std::min(room, memoryBudget / 3) : room / 3);
        const int32_t conference = list.readNumber();
        const int32_t messageNumber = list.readNumber();
        const Bytes fileName = list.readText();
        list.skipText();
        // The reader has already reported the failure; the broken entry is neither kept nor
        // counted in leftOut.
        if (list.failed()) break;
        const size_t memory = table.memoryWith(fileName.size());
        // add() comes last, so it runs only for an entry that passed every limit. The conference
        // keeps its low 16 bits: 70000 becomes 4464.
        if (table.leftOut != 0 || list.overflowed() || memory > budget ||
            !table.add(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(conference))), messageNumber,
                       fileName)) {
            ++table.leftOut;
            continue;
        }
        // In the heap this mirrors the limit set above: with 900 bytes held and 20 kept, a budget
        // of 960 gives a room of 60 and a limit of exactly 20.
        table.budgetNeeded = std::max({table.budgetNeeded, held + 3 * list.keptBytes(), memory});
        printText(program, ".");
        flushConsole(program);  // each dot shows at once
    }
    return table;
}

}  // namespace qwk
