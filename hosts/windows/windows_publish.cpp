// Files made under a temporary name in the target directory, `~qwk`, eight hexadecimal digits
// and `.tmp`, marked to be deleted when their handle closes, and publishing: the mark cleared
// and the file renamed to its name without replacing anything, relative to the directory it
// was made in, held by its handle. Only a process ended between the two leaves the file,
// whole, under its temporary name.
#include <cstddef>
#include <vector>

#include "host.h"
#include "host_platform.h"
#include "windows_bounded.h"
#include "windows_names.h"

namespace qwk::windows {
namespace {

// The files made below a directory under a temporary name and not yet closed, each with the
// directory it was made in, held until the file closes, so that a publish names the file
// where it was made.
struct UnpublishedFile {
    HANDLE file;
    HANDLE directory;
    WideName root;  // the final name of the directory the file must stay below
};

std::vector<UnpublishedFile>& unpublishedFiles() {
    static std::vector<UnpublishedFile> files;
    return files;
}

const UnpublishedFile* heldBelow(HANDLE file) {
    for (const UnpublishedFile& unpublished : unpublishedFiles()) {
        if (unpublished.file == file) return &unpublished;
    }
    return nullptr;
}

bool setDeleteOnClose(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return sys().SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A new file under a temporary name in the directory, marked to be deleted when its handle
// closes.
OpenResult createTemporary(const WideName& directory) {
    // The temporary name never ends in a dot and three digits and is none of the packet's
    // own files, so no run takes it for a numbered copy or a message, list or flag file.
    static unsigned counter = 0;
    const unsigned seed = ::GetCurrentProcessId() * 2654435761u ^ ::GetTickCount();
    for (int attempt = 0; attempt < 64; ++attempt) {
        wchar_t temporary[32];
        ::wsprintfW(temporary, L"~qwk%08x.tmp", seed + counter++ * 40503u);
        const WideName path = joinName(directory, temporary);
        HANDLE handle = sys().CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, shareAll, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return failure(error == ERROR_FILE_NOT_FOUND ? dosError::pathNotFound : errorFromSystem(error));
        }
        // Marked for deletion at once: a run that ends, however it ends, drops the file.
        if (!setDeleteOnClose(handle, true)) {
            const uint16_t error = lastError();
            sys().CloseHandle(handle);
            sys().DeleteFileW(path.c_str());
            return failure(error);
        }
        return OpenResult{fromHandle(handle), dosError::none};
    }
    return failure(dosError::fileExists);
}

// The file given the last component in the held directory, relative to its handle: no name
// is looked up again, and an existing entry of the name refuses it. The last error is set
// from the status.
bool renameInHeld(HANDLE file, HANDLE directory, const WideName& last) {
    const size_t bytes = last.size() * sizeof(wchar_t);
    std::vector<ULONGLONG> buffer((sizeof(FILE_RENAME_INFORMATION) + bytes) / sizeof(ULONGLONG) + 1);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = directory;
    rename->FileNameLength = static_cast<ULONG>(bytes);
    last.copy(rename->FileName, last.size());
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = sys().NtSetInformationFile(file, &io, rename, size, FileRenameInformation);
    if (status >= 0) return true;
    ::SetLastError(::RtlNtStatusToDosError(status));
    return false;
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return describe(a, first) && describe(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Where the name of the directory a file was made in leads now. Asked where a rename by the
// held handle found nothing: Wine renames by the names the handles were opened by, and so
// misses a held directory whose name another process gave to something else.
enum class Standing { held, outside, elsewhere };

Standing standingOf(const UnpublishedFile& unpublished, const WideName& directory) {
    HANDLE now = openForLooking(directory);
    if (now == INVALID_HANDLE_VALUE) return Standing::elsewhere;
    Standing standing = Standing::held;
    if (!sameFile(now, unpublished.directory)) {
        standing = placeOf(now, unpublished.root, true) == Place::outside ? Standing::outside : Standing::elsewhere;
    }
    sys().CloseHandle(now);
    return standing;
}

// Publishing below a directory: the rename in the held directory, tried again where the
// directory's name led elsewhere for a moment and leads to it again.
uint16_t publishBelow(HANDLE file, const UnpublishedFile& unpublished, const SystemName& resolved) {
    for (int attempt = 0;; ++attempt) {
        if (renameInHeld(file, unpublished.directory, resolved.last)) return dosError::none;
        const uint16_t error = lastError();
        if ((error != dosError::fileNotFound && error != dosError::pathNotFound) || attempt == 2) {
            return error == dosError::fileNotFound ? dosError::pathNotFound : error;
        }
        const Standing standing = standingOf(unpublished, resolved.directory);
        if (standing == Standing::outside) return dosError::leadsOutside;
        if (standing == Standing::elsewhere) return dosError::pathNotFound;
    }
}

}  // namespace
}  // namespace qwk::windows

namespace qwk::platform {

using namespace windows;

OpenResult createUnnamed(Host&, ByteView name, ByteView directory) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard || resolved.last.empty()) return failure(dosError::pathNotFound);
    // Below a directory: the name, where it exists, and the directory the file is made in
    // must lie inside it, links followed; the file is made in that directory by its final
    // name, and the directory stays held for the publish.
    Root root;
    DirectoryBelow where;
    where.made = resolved.directory;
    // A directory name that names no directory at all (a wildcard in it, a drive that does not
    // exist) has nothing below it to lead out of: the file cannot be made there either, and
    // the make says why, as on every host.
    if (!directory.empty()) {
        root = rootName(directory);
        if (root.error != 0) return failure(root.error);
    }
    if (!root.name.empty()) {
        where = directoryBelow(resolved, root.name);
        if (where.outside) return refusedOutside();
        if (where.error != 0) return failure(where.error);
    }
    const HANDLE held = where.held;
    const OpenResult file = createTemporary(where.made);
    if (file.handle == noHandle || directory.empty()) {
        if (held != INVALID_HANDLE_VALUE) sys().CloseHandle(held);
        return file;
    }
    // The file itself, made where the name led, must lie inside too.
    const Place place =
        held == INVALID_HANDLE_VALUE ? Place::outside : placeOf(toHandle(file.handle), root.name, false);
    if (place != Place::inside) {
        const uint16_t error = lastError();
        sys().CloseHandle(toHandle(file.handle));
        if (held != INVALID_HANDLE_VALUE) sys().CloseHandle(held);
        return place == Place::outside ? refusedOutside() : failure(error);
    }
    unpublishedFiles().push_back(UnpublishedFile{toHandle(file.handle), held, root.name});
    return file;
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    SystemName resolved = systemName(name);
    if (resolved.error != 0) return resolved.error;
    if (resolved.wildcard || resolved.last.empty()) return dosError::pathNotFound;
    HANDLE file = toHandle(handle);
    // A file made below a directory is named in the directory it was made in, found by its
    // held handle, never by the name again.
    const UnpublishedFile* below = heldBelow(file);
    if (below != nullptr) {
        const WideName where = finalName(below->directory);
        if (where.empty()) return lastError();
        resolved.path = joinName(where, resolved.last);
    }
    if (sys().FlushFileBuffers(file) == 0) return lastError();
    // The target is looked at first: a rename onto an existing entry must never happen, and a
    // refused name leaves the file where it was.
    if (sys().GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) return dosError::fileExists;
    if (below != nullptr) {
        if (!setDeleteOnClose(file, false)) return lastError();
        const uint16_t error = publishBelow(file, *below, resolved);
        if (error != dosError::none) {
            setDeleteOnClose(file, true);
            return error;
        }
        // The rename has no write-through of its own: the file, whose record holds its new
        // name, and the directory are flushed after it. The name is given by then, and a
        // failing flush cannot take it back.
        sys().FlushFileBuffers(file);
        sys().FlushFileBuffers(below->directory);
        return dosError::none;
    }
    const WideName current = finalName(file);
    if (current.empty()) return lastError();
    if (!setDeleteOnClose(file, false)) return lastError();
    // Without MOVEFILE_REPLACE_EXISTING an existing entry of the name refuses the move;
    // write-through returns only once the new name is on the disk.
    if (sys().MoveFileExW(current.c_str(), resolved.path.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        const uint16_t error = lastError();
        setDeleteOnClose(file, true);
        return error == dosError::fileNotFound ? dosError::pathNotFound : error;
    }
    return dosError::none;
}

uint16_t close(Host&, HostHandle handle) {
    std::vector<UnpublishedFile>& files = unpublishedFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].file != toHandle(handle)) continue;
        sys().CloseHandle(files[i].directory);
        files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    return sys().CloseHandle(toHandle(handle)) != 0 ? dosError::none : lastError();
}

}  // namespace qwk::platform
