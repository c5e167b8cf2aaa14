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
    if (failed) return noByte;
    if (!havePeeked) {
        uint8_t byte = 0;
        if (readAt(*program, fileNumber, position, &byte, 1) == 1) {
            peeked = byte;
        } else {
            peeked = noByte;
            // A short read is the end of the file; anything else is a failure.
            if (program->errorNumber != dosError::shortRead) {
                failed = true;
                reportFailure(*program, path, program->errorNumber);
            }
        }
        havePeeked = true;
    }
    return peeked;
}

void ListReader::take() {
    if (peek() == noByte) return;
    ++position;
    havePeeked = false;
}

bool ListReader::atEnd() {
    if (failed) return true;
    setFilePosition(*program, fileNumber, position);
    havePeeked = false;  // the end test may consume a 1Ah
    const bool end = atEndOfFile(*program, fileNumber);
    if (end && isFileOpen(*program, fileNumber) && program->errorNumber != dosError::none) {
        failed = true;
        reportFailure(*program, path, program->errorNumber);
    }
    return end;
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
    while (!list.atEnd()) {
        AttachEntry entry;
        entry.conference = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(list.readNumber())));
        entry.messageNumber = list.readNumber();
        entry.fileName = list.readText();
        entry.fourthField = list.readText();
        if (list.failed) break;
        table.entries.push_back(std::move(entry));
        printText(program, ".");
        flushConsole(program);  // each dot shows at once
    }
    return table;
}

}  // namespace qwk
