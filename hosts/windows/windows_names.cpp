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

namespace {

// The long forms a Windows user writes a name in to pass 260 characters: `\\?\C:\...`,
// `\\.\C:\...` and `//?/C:/...`, either separator anywhere; the length of the prefix before
// the drive letter, 0 when the name has none. Only a name on a drive is taken so, never a
// device's nor a share's.
size_t longFormPrefix(ByteView name) {
    if (name.size() < 7 || !isSeparator(name[0]) || !isSeparator(name[1]) || (name[2] != '?' && name[2] != '.') ||
        !isSeparator(name[3])) {
        return 0;
    }
    const char drive = static_cast<char>(name[4] & ~0x20);
    return drive >= 'A' && drive <= 'Z' && name[5] == ':' && isSeparator(name[6]) ? 4 : 0;
}

// A name made whole as the system makes it (the working directory of its drive before a
// relative name, `.` and `..` taken, trailing blanks and dots of a component dropped), in its
// long form `\\?\C:\...`, which every call holds past 260 characters and takes as it is. A
// device the system names (`\\.\NUL`) stays as it is; a name the system cannot make whole
// stays as written, and fails where it is used.
WideName wholeName(const WideName& name) {
    DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) return name;
    WideName full(size, L'\0');
    size = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (size == 0 || size >= full.size()) return name;
    full.resize(size);
    if (full.size() >= 3 && full[1] == L':' && isSeparator(full[2])) return L"\\\\?\\" + full;
    return full;
}

}  // namespace

SystemName systemName(ByteView dosName) {
    SystemName result;
    const DosName split = splitDosName(dosName.substr(longFormPrefix(dosName)));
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
    WideName directory;
    for (size_t i = 0; i < split.components.size(); ++i) {
        if (i + 1 == split.components.size()) {
            directory = path.empty() ? WideName(L".") : path;
            result.last = widen(split.components[i]);
        }
        if (!path.empty() && path.back() != L'\\' && path.back() != L':') path += L'\\';
        path += widen(split.components[i]);
    }
    if (path.empty()) path = L".";
    if (split.components.empty()) directory = path;
    result.path = wholeName(path);
    result.directory = wholeName(directory);
    result.wildcard = split.wildcard;
    // The last component as the system takes it, for a name the host joins to a directory
    // itself; a pattern keeps its own.
    if (!result.wildcard && !split.components.empty()) result.last = lastComponent(result.path);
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

namespace {

// The object name of the handle's file, `\??\C:\...` under Wine, in the long form of a DOS
// name; empty when it is none.
WideName objectName(HANDLE handle) {
    std::vector<ULONGLONG> buffer(1024);
    for (;;) {
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONGLONG));
        ULONG needed = 0;
        const NTSTATUS status = sys().NtQueryObject(handle, ObjectNameInformation, buffer.data(), size, &needed);
        if (status == static_cast<NTSTATUS>(0x80000005L) || status == static_cast<NTSTATUS>(0xC0000004L)) {
            if (needed <= size || buffer.size() > (1u << 20)) return WideName();
            buffer.resize(needed / sizeof(ULONGLONG) + 1);
            continue;
        }
        if (status < 0) {
            ::SetLastError(::RtlNtStatusToDosError(status));
            return WideName();
        }
        const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
        const WideName text(name->Buffer, name->Length / sizeof(wchar_t));
        if (text.size() < 7 || text.compare(0, 4, L"\\??\\") != 0 || text[5] != L':' || text[6] != L'\\') {
            ::SetLastError(ERROR_MORE_DATA);
            return WideName();
        }
        return L"\\\\?\\" + text.substr(4);
    }
}

}  // namespace

WideName finalName(HANDLE handle) {
    std::vector<wchar_t> buffer(1024);
    WideName name;
    for (;;) {
        const DWORD size = sys().GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) {
            // Wine's call holds no name past 260 characters, whatever the buffer; its object
            // name tells the same.
            if (::GetLastError() != ERROR_MORE_DATA) return WideName();
            name = objectName(handle);
            break;
        }
        if (size < buffer.size()) {
            name.assign(buffer.data(), size);
            break;
        }
        buffer.resize(size + 1);
    }
    // A drive's root keeps its separator (`\\?\C:\`); any other name drops it.
    while (name.size() > 1 && isSeparator(name.back()) && name[name.size() - 2] != L':') name.pop_back();
    return name;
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

size_t belowAt(const WideName& name, const WideName& directory) {
    if (directory.empty() || name.size() <= directory.size()) return WideName::npos;
    size_t rest = directory.size();
    if (!isSeparator(directory.back())) {
        if (!isSeparator(name[rest])) return WideName::npos;
        ++rest;
    }
    if (rest >= name.size() || !sameText(name.substr(0, directory.size()), directory)) return WideName::npos;
    return rest;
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
        if (existing.size() > 1 && existing[existing.size() - 2] != L':') existing.pop_back();
    }
}

}  // namespace qwk::windows
