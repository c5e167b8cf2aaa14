#include "messagefile.h"

namespace qwk {

void MessageFile::open(Program& owner, ByteView name, MessageAccess mode) {
    program = &owner;
    path = Bytes(name);
    access = mode;
    switch (mode) {
        case MessageAccess::records:
            openFile(owner, name, fileNumber, OpenMode::records, static_cast<int32_t>(blockSize));
            break;
        case MessageAccess::bytes:
            openFile(owner, name, fileNumber, OpenMode::bytes);
            break;
        case MessageAccess::readOnly:
            openFile(owner, name, fileNumber, OpenMode::readOnly);
            break;
    }
}

bool MessageFile::isOpen() const { return program != nullptr && isFileOpen(*program, fileNumber); }

int64_t MessageFile::blockTotal() {
    if (program == nullptr) return 0;
    return fileLength(*program, fileNumber) / blockSize;
}

// Record access reaches block n as record n; byte access at byte position n * 128 - 127.
FileOffset MessageFile::headerPosition(int64_t block) const {
    return access == MessageAccess::records ? block : block * blockSize - (blockSize - 1);
}

bool MessageFile::readHeader(int64_t block, MessageHeader& header) {
    if (program == nullptr) return false;
    return readAt(*program, fileNumber, headerPosition(block), header.bytes.data(), header.bytes.size()) == blockSize;
}

bool MessageFile::writeHeader(int64_t block, const MessageHeader& header) {
    if (program == nullptr) return false;
    return writeAt(*program, fileNumber, headerPosition(block), header.bytes.data(), header.bytes.size()) == blockSize;
}

int64_t MessageFile::readBytes(FileOffset position, void* buffer, size_t count) {
    if (program == nullptr) return 0;
    return readAt(*program, fileNumber, position, buffer, count);
}

int64_t MessageFile::writeBytes(FileOffset position, const void* data, size_t count) {
    if (program == nullptr) return 0;
    return writeAt(*program, fileNumber, position, data, count);
}

void MessageFile::close() {
    if (program != nullptr) closeFile(*program, fileNumber);
}

}  // namespace qwk
