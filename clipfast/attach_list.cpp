#include "attach_list.h"

#include "files.h"
#include "frame.h"

namespace qwk {
namespace {

constexpr int endOfFileMark = 0x1A;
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
    skipBlanks();
    if (peek() == quote) {
        take();
        for (int c = peek(); c != noByte && c != endOfFileMark && c != quote; c = peek()) {
            field += static_cast<char>(c);
            take();
        }
        if (peek() == quote) take();
    } else {
        for (int c = peek(); c != noByte && c != endOfFileMark && !endsUnquotedField(c, numberField); c = peek()) {
            field += static_cast<char>(c);
            take();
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

AttachTable readAttachTable(Program& program, int fileNumber, ByteView path) {
    AttachTable table;
    ListReader list(program, fileNumber, path);
    while (!list.atEndOfFile()) {
        AttachEntry entry;
        entry.conference = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(list.readNumber())));
        entry.messageNumber = list.readNumber();
        entry.fileName = list.readText();
        entry.fourthField = list.readText();
        if (list.failed()) break;
        table.entries.push_back(std::move(entry));
        printText(program, ".");
        flushConsole(program);  // each dot shows at once
    }
    return table;
}

}  // namespace qwk
