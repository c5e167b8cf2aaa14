/*
 * Carries out file operations on numbered slots by calling through the host's function table.
 * openFile fills a slot, the other operations find it again by its number, and closeFile empties
 * it. An operation clears the error number as it starts and records its own failure there, so a
 * caller must read the number before the next operation. Failures the host reports pass through
 * recordError, which decides the number the program sees.
 */
#include "files.h"

namespace qwk {
namespace {

// File numbers start at 1 but the table at 0, so this test must come before indexing with
// fileNumber - 1: 0 would turn into a huge size_t.
bool validNumber(int fileNumber) { return fileNumber >= 1 && fileNumber <= fileTableSize; }

// The slot of an open file; records error 6 when there is none.
FileSlot* openSlot(Program& program, int fileNumber) {
    // Cleared before the lookup, so callers that get a slot only have to record failures.
    program.errorNumber = 0;
    if (!validNumber(fileNumber) || program.files[static_cast<size_t>(fileNumber - 1)].handle == noHandle) {
        program.errorNumber = dosError::invalidHandle;
        return nullptr;
    }
    return &program.files[static_cast<size_t>(fileNumber - 1)];
}

// A recordLength of 0 marks a file addressed by byte. Position 3 gives offset 2 there, and offset
// 256 with records of 128 bytes.
FileOffset byteOffset(const FileSlot& slot, FileOffset position) {
    return slot.recordLength > 0 ? (position - 1) * slot.recordLength : position - 1;
}

}  // namespace

void recordError(Program& program, uint16_t hostError) {
    // No error leaves the number as it was; clearing it is the work of the operation that began.
    if (hostError == dosError::none) return;
    program.errorNumber =
        isCriticalKind(hostError) && program.criticalHandlerInstalled ? dosError::criticalError : hostError;
}

bool fileExists(Program& program, ByteView path) {
    // A false answer gives no reason, since the error number stays 0 either way.
    program.errorNumber = 0;
    return program.host->findFirst(*program.host, path);
}

void openFile(Program& program, ByteView path, int fileNumber, OpenMode mode, int32_t recordLength) {
    program.errorNumber = 0;
    if (!validNumber(fileNumber)) {
        program.errorNumber = dosError::invalidHandle;
        return;
    }
    FileSlot& slot = program.files[static_cast<size_t>(fileNumber - 1)];
    // Opening over a slot in use would lose its handle, and that file could no longer be closed.
    if (slot.handle != noHandle) {
        program.errorNumber = dosError::fileNumberInUse;
        return;
    }
    // A record length of 0 would make byteOffset take the file for one addressed by byte.
    if (mode == OpenMode::records && recordLength <= 0) {
        program.errorNumber = dosError::invalidFunction;
        return;
    }
    Host& host = *program.host;
    OpenResult opened;
    switch (mode) {
        case OpenMode::readOnly:
            opened = host.open(host, path, HostAccess::read, {});
            break;
        case OpenMode::readWrite:
            opened = host.open(host, path, HostAccess::readWrite, {});
            break;
        case OpenMode::unnamed:
            opened = host.createUnnamed(host, path, {});
            break;
        case OpenMode::records:
        case OpenMode::bytes:
            opened = host.open(host, path, HostAccess::readWrite, {});
            // Only a missing file is made; any other refusal leaves the number closed. A create
            // that finds the file lost the race to another run that made it: it is there now.
            if (opened.error == dosError::fileNotFound) {
                opened = host.create(host, path);
                if (opened.error == dosError::fileExists) opened = host.open(host, path, HostAccess::readWrite, {});
            }
            break;
    }
    // A host that gives neither handle nor error counts as refusing, so the caller still finds an
    // error number. The slot is filled only after this test, which leaves the number free after a
    // failure.
    if (opened.error != dosError::none || opened.handle == noHandle) {
        recordError(program, opened.error == dosError::none ? dosError::accessDenied : opened.error);
        return;
    }
    slot.handle = opened.handle;
    slot.recordLength = mode == OpenMode::records ? recordLength : 0;
}

void closeFile(Program& program, int fileNumber) {
    FileSlot* slot = openSlot(program, fileNumber);
    if (slot == nullptr) return;
    // The slot is emptied even when the close fails, so the number can be used again and the
    // handle is not closed twice.
    recordError(program, program.host->close(*program.host, slot->handle));
    *slot = FileSlot{};
}

void publishFile(Program& program, int fileNumber, ByteView path) {
    FileSlot* slot = openSlot(program, fileNumber);
    if (slot == nullptr) return;
    // The slot keeps its handle whatever the outcome, so the caller still has to close the file.
    recordError(program, program.host->publish(*program.host, slot->handle, path));
}

// Leaves the error number alone, so a caller can test this after openFile and still report why the
// open failed.
bool isFileOpen(const Program& program, int fileNumber) {
    return validNumber(fileNumber) && program.files[static_cast<size_t>(fileNumber - 1)].handle != noHandle;
}

int64_t readAt(Program& program, int fileNumber, FileOffset position, void* buffer, size_t count) {
    FileSlot* slot = openSlot(program, fileNumber);
    if (slot == nullptr) return 0;
    const FileOffset offset = byteOffset(*slot, position);
    IoResult result = program.host->read(*program.host, slot->handle, offset, buffer, count);
    // A host error takes precedence over a short count. With no error, 100 bytes out of 128 asked
    // for return 100 and record shortRead.
    if (result.error != dosError::none) {
        recordError(program, result.error);
    } else if (static_cast<size_t>(result.count) < count) {
        program.errorNumber = dosError::shortRead;
    }
    return result.count;
}

int64_t writeAt(Program& program, int fileNumber, FileOffset position, const void* data, size_t count) {
    FileSlot* slot = openSlot(program, fileNumber);
    if (slot == nullptr) return 0;
    const FileOffset offset = byteOffset(*slot, position);
    IoResult result = program.host->write(*program.host, slot->handle, offset, data, count);
    // The count decides whether the write failed. Critical errors and an invalid handle keep their
    // identity; any other short write becomes shortWrite, even when the host named no error.
    if (static_cast<size_t>(result.count) < count) {
        const bool critical = isCriticalKind(result.error);
        recordError(program, critical || result.error == dosError::invalidHandle ? result.error : dosError::shortWrite);
    }
    return result.count;
}

FileOffset fileLength(Program& program, int fileNumber) {
    FileSlot* slot = openSlot(program, fileNumber);
    if (slot == nullptr) return 0;
    LengthResult result = program.host->length(*program.host, slot->handle);
    // A length of 0 is also that of an empty file; the error number tells the two apart.
    if (result.error != dosError::none) {
        recordError(program, result.error);
        return 0;
    }
    return result.length;
}

// Affects only errors recorded from now on; a number already recorded stays.
void installCriticalErrorHandler(Program& program) { program.criticalHandlerInstalled = true; }

void removeCriticalErrorHandler(Program& program) { program.criticalHandlerInstalled = false; }

}  // namespace qwk
