// The host layer's Windows calls: the only file that includes the Windows headers.
//
// Names: `\` and `/` separate components, a leading `C:` is the real drive C, and case is
// matched the way the file system matches it (NTFS ignores case beyond ASCII too, where the
// POSIX host ignores only ASCII case). Bytes of names and arguments above 7Fh are the OEM
// code page's (437 on a United States system and under Wine), the code page of packets and
// of the DOS tools; they become wide characters through CP_OEMCP and back.
//
// A file whose read-only attribute is set is refused for writing by this layer itself, since
// a system run with full rights (Wine as root) would write it. Nothing is written or created
// through a reparse point (a symbolic link or a junction), nor through a link the system
// follows without showing it (a POSIX link under Wine): a file opened for writing must bear
// the final name its own name gives.
//
// A file made unnamed is a file under a temporary name in the target directory, `~qwk`, eight
// hexadecimal digits and `.tmp`, marked to be deleted when its handle closes; publishing clears
// the mark and moves it to its name without replacing anything. Only a process ended between
// the two leaves the file, whole, under its temporary name.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "host.h"
#include "dos_names.h"
#include "host_platform.h"

namespace qwk {
namespace {

using WideName = std::wstring;

HANDLE toHandle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }
HostHandle fromHandle(HANDLE handle) { return reinterpret_cast<HostHandle>(handle); }

OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

uint16_t errorFromSystem(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return dosError::none;
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_PARAMETER:
        case ERROR_NOT_SUPPORTED: return dosError::invalidFunction;
        case ERROR_FILE_NOT_FOUND: return dosError::fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_NETPATH: return dosError::pathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES: return dosError::tooManyOpenFiles;
        case ERROR_INVALID_HANDLE: return dosError::invalidHandle;
        case ERROR_WRITE_PROTECT: return dosError::writeProtected;
        case ERROR_NOT_READY:
        case ERROR_NO_MEDIA_IN_DRIVE: return dosError::driveNotReady;
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE: return dosError::generalFailure;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
        case ERROR_FILE_TOO_LARGE: return dosError::diskFull;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return dosError::fileExists;
        default: return dosError::accessDenied;
    }
}

uint16_t lastError() { return errorFromSystem(::GetLastError()); }

WideName widen(ByteView bytes) {
    if (bytes.empty()) return WideName();
    const int size = static_cast<int>(bytes.size());
    const int count = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
    WideName wide(static_cast<size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, wide.data(), count);
    return wide;
}

// The OEM bytes of a wide name; `exact` tells whether every character had a byte of its own.
Bytes narrow(const wchar_t* wide, int count, bool* exact = nullptr) {
    if (count == 0) return Bytes();
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(CP_OEMCP, 0, wide, count, nullptr, 0, nullptr, nullptr);
    Bytes bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, wide, count, bytes.data(), size, nullptr, exact ? &usedDefault : nullptr);
    if (exact != nullptr) *exact = usedDefault == FALSE;
    return bytes;
}

// A DOS name as the system's own: the drive, the root and the components, each component
// through the OEM code page. `directory` is the name of the directory holding the last
// component; `last` that component.
struct SystemName {
    WideName path;
    WideName directory;
    WideName last;
    bool wildcard = false;
    uint16_t error = 0;
};

SystemName systemName(ByteView dosName) {
    SystemName result;
    const DosName split = splitDosName(dosName);
    if (split.error != 0) {
        result.error = split.error;
        return result;
    }
    WideName start;
    if (split.drive != 0) {
        start += static_cast<wchar_t>(split.drive);
        start += L':';
    }
    if (split.rooted) start += L'\\';
    WideName path = start;
    for (size_t i = 0; i < split.components.size(); ++i) {
        if (i + 1 == split.components.size()) {
            result.directory = path.empty() ? WideName(L".") : path;
            result.last = widen(split.components[i]);
        }
        if (!path.empty() && path.back() != L'\\' && path.back() != L':') path += L'\\';
        path += widen(split.components[i]);
    }
    if (path.empty()) path = L".";
    if (split.components.empty()) result.directory = path;
    result.path = path;
    result.wildcard = split.wildcard;
    return result;
}

WideName joinName(const WideName& directory, const WideName& component) {
    WideName path = directory;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path += L'\\';
    return path + component;
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the file behind a handle is; false when the handle cannot tell.
bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) != 0;
}

bool isDirectory(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A name of a regular file once every link is followed.
bool isRegularFile(const WideName& path) {
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = describe(handle, info) && !isDirectory(info);
    ::CloseHandle(handle);
    return regular;
}

// The name the handle's file has now, as the system gives it (`\\?\C:\...`).
WideName finalName(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD size = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return WideName();
        if (size < buffer.size()) {
            WideName name(buffer.data(), size);
            while (name.size() > 1 && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
            return name;
        }
        buffer.resize(size + 1);
    }
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool sameText(const WideName& a, const WideName& b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

WideName lastComponent(const WideName& path) {
    size_t start = path.size();
    while (start > 0 && !isSeparator(path[start - 1])) --start;
    return path.substr(start);
}

// The last component of a name the way the system reads it: trailing blanks and dots
// dropped, a short name in its long form.
WideName systemLastComponent(const WideName& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return WideName();
    WideName full(size, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
    size = ::GetLongPathNameW(full.c_str(), nullptr, 0);
    if (size != 0) {
        WideName longName(size, L'\0');
        longName.resize(::GetLongPathNameW(full.c_str(), longName.data(), size));
        if (!longName.empty()) full = longName;
    }
    return lastComponent(full);
}

// Whether the open file is the entry the name gives and not one a link leads to: a link the
// system shows as a reparse point is refused by its attribute; one it follows without a word
// (a POSIX link under Wine) shows in the file's final name, which must then be the final name
// of the directory and the component as the name gives them.
bool reachedDirectly(HANDLE handle, const SystemName& name) {
    const WideName file = finalName(handle);
    HANDLE directory = ::CreateFileW(name.directory.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const WideName parent = finalName(directory);
    ::CloseHandle(directory);
    if (file.empty() || parent.empty() || file.size() <= parent.size() + 1) return false;
    if (!isSeparator(file[parent.size()]) || !sameText(file.substr(0, parent.size()), parent)) return false;
    return sameText(file.substr(parent.size() + 1), systemLastComponent(name.path));
}

// Refuses what the host must not write: anything but a regular file on a disk, a reparse
// point, and a file whose read-only attribute is set.
uint16_t checkWritable(HANDLE handle, const SystemName& name, bool madeNow) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info) || isDirectory(info)) return dosError::accessDenied;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return dosError::accessDenied;
    if (!madeNow && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return dosError::accessDenied;
    if (!reachedDirectly(handle, name)) return dosError::accessDenied;
    return dosError::none;
}

bool setDeleteOnClose(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

HANDLE openForLooking(const WideName& path) {
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool below(const WideName& name, const WideName& directory) {
    if (name.size() <= directory.size() + 1 || !isSeparator(name[directory.size()])) return false;
    return sameText(name.substr(0, directory.size()), directory);
}

// Where a name must stay: the final name of the directory it is to lie below, every link on
// the way to it followed; empty where there is no such directory.
WideName rootName(ByteView directory) {
    const SystemName root = systemName(directory);
    if (root.error != 0 || root.wildcard) return WideName();
    HANDLE handle = openForLooking(root.path);
    if (handle == INVALID_HANDLE_VALUE) return WideName();
    const WideName name = finalName(handle);
    ::CloseHandle(handle);
    return name;
}

// Whether what the handle opened lies below the root (or, for a directory the file is to be
// made in, is the root itself): the handle's final name shows where every link on the way
// led.
bool staysInside(HANDLE handle, const WideName& root, bool rootItself) {
    const WideName name = finalName(handle);
    if (name.empty() || root.empty()) return false;
    return below(name, root) || (rootItself && sameText(name, root));
}

OpenResult refusedOutside() { return OpenResult{noHandle, dosError::accessDenied, true}; }

// The final name of a name that need not exist yet: the final name of the part that exists,
// every link on it followed, and the rest appended as written. Empty when no part of it
// exists.
WideName finalNameFor(const WideName& name) {
    DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return WideName();
    WideName full(size, L'\0');
    size = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    full.resize(size);
    WideName missing;  // the components after the existing part, each with its leading `\`
    WideName existing = full;
    for (;;) {
        HANDLE handle = openForLooking(existing);
        if (handle != INVALID_HANDLE_VALUE) {
            const WideName reached = finalName(handle);
            ::CloseHandle(handle);
            if (reached.empty()) return WideName();
            return reached + missing;
        }
        size_t separator = existing.size();
        while (separator > 0 && !isSeparator(existing[separator - 1])) --separator;
        if (separator == 0 || separator == existing.size()) return WideName();
        missing.insert(0, L"\\" + existing.substr(separator));
        existing.resize(separator);
        // A drive's root keeps its separator; a deeper directory drops it.
        if (existing.size() > 3 || (existing.size() == 3 && existing[1] != L':')) existing.pop_back();
    }
}

// The directories that files made below one are made in, held with their handles until they
// close, so a publish names the file where it was made.
struct HeldDirectory {
    HANDLE file;
    HANDLE directory;
};

std::vector<HeldDirectory>& heldDirectories() {
    static std::vector<HeldDirectory> held;
    return held;
}

HANDLE heldDirectoryOf(HANDLE file) {
    for (const HeldDirectory& held : heldDirectories()) {
        if (held.file == file) return held.directory;
    }
    return INVALID_HANDLE_VALUE;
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
        HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, shareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return failure(error == ERROR_FILE_NOT_FOUND ? dosError::pathNotFound : errorFromSystem(error));
        }
        // Marked for deletion at once: a run that ends, however it ends, drops the file.
        if (!setDeleteOnClose(handle, true)) {
            const uint16_t error = lastError();
            ::CloseHandle(handle);
            ::DeleteFileW(path.c_str());
            return failure(error);
        }
        return OpenResult{fromHandle(handle), dosError::none};
    }
    return failure(dosError::fileExists);
}

}  // namespace

namespace platform {

OpenResult open(Host&, ByteView name, HostAccess access, ByteView directory) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::fileNotFound);
    const bool writing = access == HostAccess::readWrite;
    // Writing never goes through a reparse point: its own attributes are looked at below.
    HANDLE handle = ::CreateFileW(resolved.path.c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                  shareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | (writing ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure(lastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const uint16_t refused = writing ? checkWritable(handle, resolved, false)
                                     : (describe(handle, info) && !isDirectory(info) ? dosError::none
                                                                                       : dosError::accessDenied);
    if (refused != 0) {
        ::CloseHandle(handle);
        return failure(refused);
    }
    // Below a directory, the file opened must lie below it once every link is followed, before
    // any byte of it is read or written.
    if (!directory.empty() && !staysInside(handle, rootName(directory), false)) {
        ::CloseHandle(handle);
        return refusedOutside();
    }
    return OpenResult{fromHandle(handle), dosError::none};
}

OpenResult create(Host&, ByteView name) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::pathNotFound);
    if (::GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) return failure(dosError::fileExists);
    // A new file is made only where no entry is, so that nothing is ever made at the far end
    // of a link.
    HANDLE handle = ::CreateFileW(resolved.path.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An entry the attributes did not show (one made meanwhile, a dangling link) takes
        // the name.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            ::GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return failure(dosError::fileExists);
        }
        return failure(error == ERROR_FILE_NOT_FOUND ? dosError::pathNotFound : errorFromSystem(error));
    }
    const uint16_t refused = checkWritable(handle, resolved, true);
    if (refused != 0) {
        ::CloseHandle(handle);
        return failure(refused);
    }
    return OpenResult{fromHandle(handle), dosError::none};
}

OpenResult createUnnamed(Host&, ByteView name, ByteView directory) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard || resolved.last.empty()) return failure(dosError::pathNotFound);
    // Below a directory: the name, where it exists, and the directory the file is made in
    // must lie inside it, links followed; the file is made in that directory by its final
    // name, and the directory stays held for the publish.
    WideName root;
    WideName made = resolved.directory;
    HANDLE held = INVALID_HANDLE_VALUE;
    // A directory name that names no directory at all (a wildcard in it, a drive that does not
    // exist) has nothing below it to lead out of: the file cannot be made there either, and
    // the make says why, as on every host.
    if (!directory.empty()) root = rootName(directory);
    if (!root.empty()) {
        HANDLE existing = openForLooking(resolved.path);
        if (existing != INVALID_HANDLE_VALUE) {
            const bool inside = staysInside(existing, root, false);
            ::CloseHandle(existing);
            if (!inside) return refusedOutside();
        }
        held = openForLooking(resolved.directory);
        if (held != INVALID_HANDLE_VALUE) {
            if (!staysInside(held, root, true)) {
                ::CloseHandle(held);
                return refusedOutside();
            }
            made = finalName(held);
        } else {
            // A directory that does not exist yet leads outside where the part of it that
            // exists does; elsewhere the file cannot be made, and says why.
            const WideName leadsTo = finalNameFor(resolved.directory);
            if (!leadsTo.empty() && !below(leadsTo, root) && !sameText(leadsTo, root)) return refusedOutside();
        }
    }
    const OpenResult file = createTemporary(made);
    if (file.handle == noHandle || directory.empty()) {
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        return file;
    }
    // The file itself, made where the name led, must lie inside too.
    if (held == INVALID_HANDLE_VALUE || !staysInside(toHandle(file.handle), root, false)) {
        ::CloseHandle(toHandle(file.handle));
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        return refusedOutside();
    }
    heldDirectories().push_back(HeldDirectory{toHandle(file.handle), held});
    return file;
}

uint16_t publish(Host&, HostHandle handle, ByteView name) {
    SystemName resolved = systemName(name);
    if (resolved.error != 0) return resolved.error;
    if (resolved.wildcard || resolved.last.empty()) return dosError::pathNotFound;
    HANDLE file = toHandle(handle);
    // A file made below a directory is named in the directory it was made in, found by its
    // held handle, never by the name again.
    const HANDLE held = heldDirectoryOf(file);
    if (held != INVALID_HANDLE_VALUE) {
        const WideName where = finalName(held);
        if (where.empty()) return lastError();
        resolved.path = joinName(where, resolved.last);
    }
    if (::FlushFileBuffers(file) == 0) return lastError();
    // The target is looked at first: a move onto an existing entry must never happen, and a
    // refused name leaves the file where it was.
    if (::GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) return dosError::fileExists;
    const WideName current = finalName(file);
    if (current.empty()) return lastError();
    if (!setDeleteOnClose(file, false)) return lastError();
    // Without MOVEFILE_REPLACE_EXISTING an existing entry of the name refuses the move;
    // write-through returns only once the new name is on the disk.
    if (::MoveFileExW(current.c_str(), resolved.path.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        const uint16_t error = lastError();
        setDeleteOnClose(file, true);
        return error == dosError::fileNotFound ? dosError::pathNotFound : error;
    }
    return dosError::none;
}

bool nameTaken(Host&, ByteView name) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0 || resolved.wildcard) return false;
    if (::GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // An entry that cannot be looked at (one being deleted, one locked) still takes its name.
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME &&
           error != ERROR_BAD_PATHNAME && error != ERROR_INVALID_DRIVE && error != ERROR_DIRECTORY &&
           error != ERROR_NOT_READY;
}

uint16_t close(Host&, HostHandle handle) {
    std::vector<HeldDirectory>& held = heldDirectories();
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i].file != toHandle(handle)) continue;
        ::CloseHandle(held[i].directory);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    return ::CloseHandle(toHandle(handle)) != 0 ? dosError::none : lastError();
}

namespace {

// One transfer at a 64-bit offset, in pieces a DWORD can count.
template <typename Transfer>
IoResult transfer(FileOffset offset, size_t count, Transfer step) {
    IoResult result;
    while (static_cast<size_t>(result.count) < count) {
        const size_t left = count - static_cast<size_t>(result.count);
        const DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        const FileOffset at = offset + result.count;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(static_cast<uint64_t>(at) & 0xffffffffu);
        place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
        DWORD done = 0;
        if (!step(static_cast<size_t>(result.count), piece, done, place)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_HANDLE_EOF) result.error = errorFromSystem(error);
            break;
        }
        if (done == 0) break;
        result.count += done;
    }
    return result;
}

}  // namespace

IoResult read(Host&, HostHandle handle, FileOffset offset, void* buffer, size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    return transfer(offset, count, [&](size_t from, DWORD piece, DWORD& done, OVERLAPPED& place) {
        return ::ReadFile(toHandle(handle), bytes + from, piece, &done, &place) != 0;
    });
}

IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    IoResult result = transfer(offset, count, [&](size_t from, DWORD piece, DWORD& done, OVERLAPPED& place) {
        return ::WriteFile(toHandle(handle), bytes + from, piece, &done, &place) != 0;
    });
    if (result.error == 0 && static_cast<size_t>(result.count) < count) result.error = dosError::diskFull;
    return result;
}

// Windows makes no copy between two open files inside the system: the caller copies
// through read and write.
IoResult copyRange(Host&, HostHandle, HostHandle, FileOffset, size_t) { return IoResult{}; }

LengthResult length(Host&, HostHandle handle) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(toHandle(handle), &size) == 0) return LengthResult{0, lastError()};
    return LengthResult{static_cast<FileOffset>(size.QuadPart), dosError::none};
}

bool findFirst(Host&, ByteView pattern) {
    const SystemName resolved = systemName(pattern);
    if (resolved.error != 0) return false;
    if (!resolved.wildcard) return isRegularFile(resolved.path);
    // The system's own matching knows short names and old wildcard rules; every entry is
    // matched here instead, the way every host matches a pattern.
    const Bytes lastPattern = narrow(resolved.last.data(), static_cast<int>(resolved.last.size()));
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileW(joinName(resolved.directory, L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        bool exact = false;
        const Bytes entryName = narrow(entry.cFileName, static_cast<int>(::lstrlenW(entry.cFileName)), &exact);
        if (exact && wildcardMatch(lastPattern, entryName) &&
            isRegularFile(joinName(resolved.directory, entry.cFileName))) {
            found = true;
        }
    } while (!found && ::FindNextFileW(search, &entry) != 0);
    ::FindClose(search);
    return found;
}

// A FILETIME counts 100 ns steps since 1601; seconds and nanoseconds hold it exactly.
constexpr int64_t stepsPerSecond = 10000000;

uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    FILETIME written{};
    if (::GetFileTime(toHandle(handle), nullptr, nullptr, &written) == 0) return lastError();
    const int64_t steps = static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) |
                                               written.dwLowDateTime);
    time.seconds = steps / stepsPerSecond;
    time.nanoseconds = steps % stepsPerSecond * 100;
    return dosError::none;
}

uint16_t setFileTime(Host&, HostHandle handle, FileTime time) {
    if (time.seconds < 0 || time.nanoseconds < 0 || time.nanoseconds >= 1000000000) {
        return dosError::invalidFunction;
    }
    const uint64_t steps = static_cast<uint64_t>(time.seconds) * stepsPerSecond +
                           static_cast<uint64_t>(time.nanoseconds / 100);
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(steps & 0xffffffffu);
    written.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    return ::SetFileTime(toHandle(handle), nullptr, nullptr, &written) != 0 ? dosError::none : lastError();
}

// The byte the lock covers: 2^62, far past the end of any file. Windows enforces a lock on
// the bytes it covers, against every other handle, the run's own too, so a lock on a byte no
// run reads or writes keeps runs apart without standing in the way of a read or a write.
constexpr DWORD lockedByteHigh = 0x40000000u;

OpenResult lock(Host&, ByteView name, HostLock kind, bool wait) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::fileNotFound);
    HANDLE handle = ::CreateFileW(resolved.path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure(lastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info) || isDirectory(info)) {
        ::CloseHandle(handle);
        return failure(dosError::accessDenied);
    }
    OVERLAPPED place{};
    place.OffsetHigh = lockedByteHigh;
    const DWORD flags = (kind == HostLock::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                        (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(handle, flags, 0, 1, 0, &place) != 0) return OpenResult{fromHandle(handle), dosError::none};
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    // Taken by another run, or refused by a file system without locks.
    return failure(error == ERROR_LOCK_VIOLATION ? dosError::lockViolation : dosError::invalidFunction);
}

namespace {

// Bytes as they are, CR LF staying CR LF: no C run-time text mode on the way.
void writeAll(HANDLE handle, const char* data, size_t count) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (count > 0) {
        const DWORD piece = count > 0x10000u ? 0x10000u : static_cast<DWORD>(count);
        DWORD put = 0;
        if (::WriteFile(handle, data, piece, &put, nullptr) == 0 || put == 0) return;
        data += put;
        count -= put;
    }
}

}  // namespace

void consoleWrite(Host&, ConsoleStream stream, const char* data, size_t count) {
    writeAll(::GetStdHandle(stream == ConsoleStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), data, count);
}

// The bell goes to the console the process has, never into standard output, which may be a
// file; a process without a console rings none.
void bell(Host&) {
    HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (::GetConsoleMode(console, &mode) != 0) writeAll(console, "\a", 1);
    ::CloseHandle(console);
}

// Nothing the Windows host keeps belongs to the run of one table.
void tableMade() {}

// Windows programs take DOS's "/?" for their usage.
const bool takesSlashSwitch = true;

void prepareProcess() {
    // A drive that is not ready or a failing disk is an error number for the run, never a
    // dialog box that waits for someone.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

// The arguments as the system parses its wide command line, in the OEM code page, joined by
// single blanks like every host's.
Bytes rawTail(int, char**) {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return Bytes();
    // No argument holds a NUL, so each narrowed one is a string the join can take; the
    // program's own name is not joined.
    std::vector<Bytes> narrowed(static_cast<size_t>(count));
    std::vector<char*> pointers(static_cast<size_t>(count));
    for (size_t i = 1; i < narrowed.size(); ++i) {
        narrowed[i] = narrow(arguments[i], static_cast<int>(::lstrlenW(arguments[i])));
        pointers[i] = narrowed[i].data();
    }
    ::LocalFree(arguments);
    return joinArguments(count, pointers.data());
}

// A program here has memory to spare in its own heap: the host keeps none beside it.
LengthResult spareMemory(Host&, uint32_t) { return LengthResult{}; }
uint16_t spareWrite(Host&, uint32_t, const void*, size_t) { return dosError::invalidFunction; }
uint16_t spareRead(Host&, uint32_t, void*, size_t) { return dosError::invalidFunction; }

}  // namespace platform

}  // namespace qwk
