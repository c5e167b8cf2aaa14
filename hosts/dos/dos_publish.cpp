// The DOS host's publishing: a new file made under a temporary name in its directory, and
// renamed to its name once it is whole; docs/hosts.md says how. The files not yet published
// go when they are closed unpublished or the run is stopped by Ctrl-Break.
#include "host_dos.h"
#include "host_platform.h"

namespace qwk::dos {

namespace {
UnpublishedList files;
}  // namespace

UnpublishedList& unpublishedFiles() { return files; }

UnpublishedFile* unpublishedFileOf(HostHandle handle) {
    for (UnpublishedFile& file : unpublishedFiles()) {
        if (file.handle == handle && handle != noHandle) return &file;
    }
    return nullptr;
}

void dropUnpublished() {
    for (UnpublishedFile& file : unpublishedFiles()) {
        if (file.handle == noHandle) continue;
        closeFile(static_cast<uint16_t>(file.handle));
        removeFile(file.name);
        file.handle = noHandle;
    }
}

}  // namespace qwk::dos

namespace qwk::platform {

using namespace dos;

OpenResult createUnnamed(Host&, ByteView name, ByteView) {
    writeHeldBytes(noHandle);
    const SystemName path = systemName(name);
    if (path.error != 0) return failure(path.error);
    if (path.wildcard) return failure(dosError::pathNotFound);
    UnpublishedFile* slot = nullptr;
    for (UnpublishedFile& file : unpublishedFiles()) {
        if (file.handle == noHandle && slot == nullptr) slot = &file;
    }
    if (slot == nullptr) return failure(dosError::tooManyOpenFiles);

    // The directory part of the name, then QWxxxxxx.$$$: a valid short name that no program
    // takes for one of the packet's files or for a numbered copy (those end in three digits).
    size_t directoryEnd = 0;
    for (size_t i = 0; path.text[i] != 0; ++i) {
        if (path.text[i] == '\\' || path.text[i] == '/' || (i == 1 && path.text[i] == ':')) directoryEnd = i + 1;
    }
    if (directoryEnd + 13 > sizeof slot->name) return failure(dosError::pathNotFound);
    for (size_t i = 0; i < directoryEnd; ++i) slot->name[i] = path.text[i];

    // Different runs start from different numbers: the clock's ticks since midnight.
    const uint32_t clock = clockTime();
    uint32_t number = ((clock >> 16) << 8) ^ (clock & 0xFFFF);
    static const char hex[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 64; ++attempt, number += 0x9E37) {
        char* out = slot->name + directoryEnd;
        *out++ = 'Q';
        *out++ = 'W';
        for (int shift = 20; shift >= 0; shift -= 4) *out++ = hex[(number >> shift) & 0xF];
        const char extension[] = ".$$$";
        for (char c : extension) *out++ = c;
        uint16_t made = 0;
        const uint16_t error = createNewFile(slot->name, made);
        if (error == dosError::fileExists) continue;
        if (error != dosError::none) return failure(error);
        slot->handle = made;
        setNameKey(slot->handle, slot->name);
        return OpenResult{slot->handle, dosError::none};
    }
    return failure(dosError::fileExists);
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    if (const uint16_t refused = writeHeldBytes(handle)) return refused;
    // The file is closed and opened again: the window would no longer be that handle's.
    if (handle == readAhead.handle) dropReadAhead();
    UnpublishedFile* file = unpublishedFileOf(handle);
    if (file == nullptr) return dosError::invalidHandle;
    const SystemName path = systemName(name);
    if (path.error != 0) return path.error;
    if (path.wildcard) return dosError::pathNotFound;
    if (nameTakenAt(path)) return dosError::fileExists;

    // Closing the file writes its bytes, its length and its time through DOS's buffers; the
    // disk reset writes those out, a write-behind cache's too, so that the bytes are on the
    // disk before the name. Then the rename gives it the name (DOS refuses a name that is
    // taken), and a second reset puts the name on the disk before the caller goes on.
    uint16_t error = closeFile(static_cast<uint16_t>(handle));
    if (error != dosError::none) return error;
    resetDisk();
    error = renameFile(file->name, path.text);
    if (error == dosError::none) resetDisk();
    if (error != dosError::none && nameTakenAt(path)) error = dosError::fileExists;
    const char* now = error == dosError::none ? path.text : file->name;
    setNameKey(handle, now);

    // Open again under the same handle number, which the caller still holds.
    uint16_t reopened = 0;
    uint16_t openError = openFile(now, 2, reopened);
    if (openError == dosError::none && reopened != static_cast<uint16_t>(handle)) {
        openError = forceDuplicate(reopened, static_cast<uint16_t>(handle));
        closeFile(reopened);
    }
    if (error == dosError::none) {
        // Published: no longer dropped. Should DOS refuse to open it again, the file is whole
        // under its name all the same, and only the handle is gone.
        file->handle = noHandle;
        return openError;
    }
    if (openError != dosError::none) {
        // The temporary file cannot be held open again: it goes, as an unpublished one would.
        removeFile(file->name);
        file->handle = noHandle;
    }
    return error;
}

}  // namespace qwk::platform
