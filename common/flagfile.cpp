#include "flagfile.h"

#include <array>

#include "frame.h"

namespace qwk {

bool FlagFile::create(Program& program, ByteView path) {
    openFile(program, path, fileNumber, OpenMode::create);
    if (!isFileOpen(program, fileNumber)) {
        reportFailure(program, path, program.errorNumber);
        return false;
    }
    std::array<uint8_t, flagFileSize> flags;
    flags.fill(unmarkedFlag);
    const int64_t written = writeAt(program, fileNumber, 1, flags.data(), flags.size());
    const uint16_t writeError = program.errorNumber;
    closeFile(program, fileNumber);
    if (written == flagFileSize) return true;

    // A short file would leave every conference past its end without a flag for good.
    Bytes reason(errorText(writeError));
    const uint16_t removeError = program.host->remove(*program.host, path);
    if (removeError == dosError::none) {
        reason += "; short flag file removed";
    } else {
        recordError(program, removeError);
        reason += "; short flag file left: ";
        reason += errorText(program.errorNumber);
    }
    reportProblem(program, path, reason);
    return false;
}

void FlagFile::open(Program& owner, ByteView name, FlagAccess access) {
    program = &owner;
    path = Bytes(name);
    if (access == FlagAccess::readWrite) {
        openFile(owner, name, fileNumber, OpenMode::bytes);
        return;
    }
    openFile(owner, name, fileNumber, OpenMode::readOnly);
    // A byte-access open makes the missing file, empty, and nothing else.
    if (owner.errorNumber == dosError::fileNotFound) openFile(owner, name, fileNumber, OpenMode::bytes);
}

bool FlagFile::isOpen() const { return program != nullptr && isFileOpen(*program, fileNumber); }

bool FlagFile::readFlag(uint16_t conferenceWord, uint8_t& flag) {
    if (program == nullptr) return false;
    const uint32_t offset = flagOffset(conferenceWord);
    if (offset > lastFlagOffset) {
        program->errorNumber = isOpen() ? dosError::shortRead : dosError::invalidHandle;
        return false;
    }
    return readAt(*program, fileNumber, FileOffset{offset} + 1, &flag, 1) == 1;
}

bool FlagFile::writeFlag(uint16_t conferenceWord, uint8_t value) {
    if (program == nullptr) return false;
    const uint32_t offset = flagOffset(conferenceWord);
    const bool byteIsThere = offset <= lastFlagOffset && FileOffset{offset} < fileLength(*program, fileNumber);
    if (!byteIsThere) {
        program->errorNumber = isOpen() ? dosError::shortWrite : dosError::invalidHandle;
        return false;
    }
    return writeAt(*program, fileNumber, FileOffset{offset} + 1, &value, 1) == 1;
}

void FlagFile::close() {
    if (program != nullptr) closeFile(*program, fileNumber);
}

}  // namespace qwk
