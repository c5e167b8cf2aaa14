#include "flagfile.h"

#include <vector>

#include "frame.h"

namespace qwk {

bool FlagFile::create(Program& program, ByteView path) {
    // Written under no name and named only when whole: a run ended at any point leaves either
    // no flag file or a whole one, never an empty or short one that later runs would trust.
    openFile(program, path, fileNumber, OpenMode::unnamed);
    if (!isFileOpen(program, fileNumber)) {
        reportFailure(program, path, program.errorNumber);
        return false;
    }
    // From the heap, not the stack: a small platform's stack has no room for the whole file.
    const std::vector<uint8_t> flags(static_cast<size_t>(flagFileSize), unmarkedFlag);
    uint16_t error = dosError::none;
    if (writeAt(program, fileNumber, 1, flags.data(), flags.size()) != flagFileSize) {
        error = program.errorNumber;
    } else {
        publishFile(program, fileNumber, path);
        error = program.errorNumber;
    }
    closeFile(program, fileNumber);  // an unpublished file is dropped with its bytes
    // A flag file made meanwhile (another run) is used like any flag file found there.
    if (error == dosError::none || error == dosError::fileExists) return true;
    Bytes reason(errorText(error));
    reason += "; no flag file made";
    reportProblem(program, path, reason);
    return false;
}

void FlagFile::open(Program& owner, ByteView name, FlagAccess access) {
    program = &owner;
    path = Bytes(name);
    held = false;
    heldBytes.clear();
    if (access == FlagAccess::readWrite) {
        openFile(owner, name, fileNumber, OpenMode::readWrite);
        return;
    }
    openFile(owner, name, fileNumber, OpenMode::readOnly);
    // A byte-access open makes the missing file, empty, and nothing else.
    if (owner.errorNumber == dosError::fileNotFound) openFile(owner, name, fileNumber, OpenMode::bytes);
}

bool FlagFile::isOpen() const { return program != nullptr && isFileOpen(*program, fileNumber); }

bool FlagFile::holdInMemory() {
    if (!isOpen()) return false;
    // Room for the bytes the file has, up to the last a conference reaches. A file longer
    // than the platform holds in memory is read flag by flag instead; when its length
    // cannot be found, as much is read as memory holds.
    constexpr size_t reachable = lastFlagOffset + 1;
    const FileOffset length = fileLength(*program, fileNumber);
    const bool lengthKnown = program->errorNumber == dosError::none;
    size_t wanted = lengthKnown && length < FileOffset{reachable} ? static_cast<size_t>(length) : reachable;
    if (wanted > flagCopyLimit) {
        if (lengthKnown) return true;  // read flag by flag
        wanted = flagCopyLimit;
    }
    heldBytes.resize(wanted);
    // Read on until the bytes are all there or a read finds the end: a read that stops short
    // with no error is not yet the end of the file.
    size_t got = 0;
    uint16_t error = dosError::none;
    while (got < heldBytes.size()) {
        const int64_t count = readAt(*program, fileNumber, static_cast<FileOffset>(got) + 1, heldBytes.data() + got,
                                     heldBytes.size() - got);
        if (count > 0) got += static_cast<size_t>(count);
        error = program->errorNumber == dosError::shortRead ? dosError::none : program->errorNumber;
        if (count <= 0 || error != dosError::none) break;
    }
    heldBytes.resize(got);
    held = true;
    if (error == dosError::none) return true;
    reportFailure(*program, path, error);
    return false;
}

void FlagFile::openInMemory(Program& owner, ByteView name, FlagAccess access) {
    open(owner, name, access);
    if (isOpen()) {
        holdInMemory();
    } else {
        reportFailure(owner, name, owner.errorNumber);
    }
}

bool FlagFile::reaches(uint32_t offset, int64_t length) {
    if (!isOpen()) {
        program->errorNumber = dosError::invalidHandle;
        return false;
    }
    if (offset > lastFlagOffset || FileOffset{offset} >= length) {
        program->errorNumber = dosError::shortRead;
        return false;
    }
    return true;
}

bool FlagFile::readUnheldFlag(uint32_t offset, uint8_t& flag) {
    if (program == nullptr) return false;
    if (held) {
        if (!reaches(offset, static_cast<int64_t>(heldBytes.size()))) return false;
        program->errorNumber = 0;
        flag = heldBytes[offset];
        return true;
    }
    if (offset > lastFlagOffset) {
        program->errorNumber = isOpen() ? dosError::shortRead : dosError::invalidHandle;
        return false;
    }
    return readAt(*program, fileNumber, FileOffset{offset} + 1, &flag, 1) == 1;
}

bool FlagFile::writeFlag(uint16_t conferenceWord, uint8_t value) {
    if (program == nullptr) return false;
    const uint32_t offset = flagOffset(conferenceWord);
    const int64_t length = held ? static_cast<int64_t>(heldBytes.size()) : fileLength(*program, fileNumber);
    if (!reaches(offset, length)) {
        if (program->errorNumber == dosError::shortRead) program->errorNumber = dosError::shortWrite;
        return false;
    }
    if (writeAt(*program, fileNumber, FileOffset{offset} + 1, &value, 1) != 1) return false;
    if (held) heldBytes[offset] = value;
    return true;
}

void FlagFile::close() {
    if (program != nullptr) closeFile(*program, fileNumber);
    held = false;
    heldBytes.clear();
    heldBytes.shrink_to_fit();
}

}  // namespace qwk
