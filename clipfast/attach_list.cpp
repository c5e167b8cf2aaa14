#include "attach_list.h"

#include "files.h"
#include "frame.h"

namespace qwk {
namespace {

constexpr int quote = '"';

bool endsUnquotedField(int c, bool numberField) {
    return c == ',' || c == '\r' || c == '\n' || (numberField && c == ' ');
}

}  // namespace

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

bool ListReader::atEndOfFile() {
    const int next = peek();
    if (next == endOfFileMark) take();
    return next == noByte || next == endOfFileMark;
}

void ListReader::skipBlanks() {
    while (peek() == ' ') take();
}

Bytes ListReader::readField(bool numberField) {
    Bytes field;
    const auto keep = [&](int c) {
        if (fieldRoom > 0) {
            field += static_cast<char>(c);
            --fieldRoom;
        } else {
            fieldOverflowed = true;
        }
        take();
    };
    skipBlanks();
    if (peek() == quote) {
        take();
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
        if (peek() == '\n') take();
    }
    return field;
}

int32_t ListReader::readNumber() { return numberValue(readField(true)); }

Bytes ListReader::readText() { return readField(false); }

size_t entryMemory(const AttachEntry& entry) {
    // A text longer than the bytes a string holds in place takes its capacity, a NUL and the
    // heap's own words.
    const auto textMemory = [](const Bytes& text) {
        return text.size() < sizeof(Bytes) - 2 * sizeof(size_t) ? size_t{0} : text.capacity() + 1 + 2 * sizeof(size_t);
    };
    // A node (link, key, the header found) with the heap's words, and two buckets, since the
    // index grows by doubling too.
    constexpr size_t indexMemory = sizeof(void*) + sizeof(uint64_t) + 2 * sizeof(int64_t) + 2 * sizeof(size_t) +
                                   2 * sizeof(void*);
    return textMemory(entry.fileName) + textMemory(entry.fourthField) + indexMemory;
}

AttachTable readAttachTable(Program& program, int fileNumber, ByteView path, size_t memoryBudget) {
    AttachTable table;
    ListReader list(program, fileNumber, path);
    size_t used = 0;  // by the entries kept, beside the table's storage
    while (!list.atEndOfFile()) {
        const size_t capacity = table.entries.capacity();
        const size_t size = table.entries.size();
        // Keeping one more entry may move the table into storage of twice the size.
        const size_t tableNeed = size < capacity ? tableMemory(capacity)
                                                 : tableMemory(capacity) + tableMemory(capacity == 0 ? 1 : 2 * capacity);
        const size_t held = used + tableNeed;
        const size_t room = table.leftOut == 0 && held < memoryBudget ? memoryBudget - held : 0;
        // The fields of an entry that cannot fit are read to their ends but not kept. A text
        // that grows holds its old and its new storage at once, up to three times its bytes.
        list.limitFields(room / 3);
        AttachEntry entry;
        entry.conference = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(list.readNumber())));
        entry.messageNumber = list.readNumber();
        entry.fileName = list.readText();
        entry.fourthField = list.readText();
        if (list.failed()) break;
        const size_t memory = entryMemory(entry);
        if (table.leftOut != 0 || list.overflowed() || memory > room) {
            ++table.leftOut;
            continue;
        }
        used += memory;
        table.entries.push_back(std::move(entry));
        printText(program, ".");
        flushConsole(program);  // each dot shows at once
    }
    return table;
}

}  // namespace qwk
