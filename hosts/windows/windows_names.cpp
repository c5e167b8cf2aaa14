// DOS names as the Windows system's wide names, and the final names that show where a
// handle's file lies once every link is followed.
//
// Names: `\` and `/` separate components, a leading `C:` is the real drive C, and case is
// matched the way the file system matches it (NTFS ignores case beyond ASCII too, where the
// POSIX host ignores only ASCII case). Bytes of names and arguments above 7Fh are the OEM
// code page's (437 on a United States system and under Wine), the code page of packets and
// of the DOS tools; they become wide characters through CP_OEMCP and back.
#include "windows_names.h"

#include <vector>

#include "dos_names.h"

namespace qwk::windows {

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

Bytes narrow(const wchar_t* wide, int count, bool* exact) {
    if (count == 0) return Bytes();
    BOOL usedDefault = FALSE;
    const int size = ::WideCharToMultiByte(CP_OEMCP, 0, wide, count, nullptr, 0, nullptr, nullptr);
    Bytes bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, wide, count, bytes.data(), size, nullptr, exact ? &usedDefault : nullptr);
    if (exact != nullptr) *exact = usedDefault == FALSE;
    return bytes;
}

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

bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return sys().GetFileType(handle) == FILE_TYPE_DISK && sys().GetFileInformationByHandle(handle, &info) != 0;
}

bool isRegularFile(const WideName& path) {
    HANDLE handle = sys().CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = describe(handle, info) && !isDirectory(info);
    sys().CloseHandle(handle);
    return regular;
}

WideName finalName(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD size = sys().GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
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
    size = sys().GetLongPathNameW(full.c_str(), nullptr, 0);
    if (size != 0) {
        WideName longName(size, L'\0');
        longName.resize(sys().GetLongPathNameW(full.c_str(), longName.data(), size));
        if (!longName.empty()) full = longName;
    }
    return lastComponent(full);
}

HANDLE openForLooking(const WideName& path) {
    return sys().CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool below(const WideName& name, const WideName& directory) {
    if (name.size() <= directory.size() + 1 || !isSeparator(name[directory.size()])) return false;
    return sameText(name.substr(0, directory.size()), directory);
}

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
            sys().CloseHandle(handle);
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

}  // namespace qwk::windows
