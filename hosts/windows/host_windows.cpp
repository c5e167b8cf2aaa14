// The Windows host's entries: files, the console, the lock and the process, and the table
// of Win32 calls every file of the host calls through (windows_calls.h lists them). The names
// are windows_names.cpp's, the checks below a directory windows_bounded.cpp's, publishing
// windows_publish.cpp's. What the host does, and why, is in docs/hosts.md, under Windows.
//
// A file whose read-only attribute is set is refused for writing by this layer itself, since
// a system run with full rights (Wine as root) would write it. Nothing is written or created
// through a reparse point (a symbolic link or a junction), nor through a link the system
// follows without showing it (a POSIX link under Wine): a file opened for writing must bear
// the final name its own name gives.
#include "host_windows.h"  // <windows.h> before <shellapi.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "dos_names.h"
#include "host.h"
#include "host_platform.h"
#include "windows_bounded.h"
#include "windows_names.h"

namespace qwk::platform {

using namespace windows;

OpenResult open(Host&, ByteView name, HostAccess access, ByteView directory) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::fileNotFound);
    const bool writing = access == HostAccess::readWrite;
    // Writing never goes through a reparse point: its own attributes are looked at below.
    HANDLE handle = sys().CreateFileW(resolved.path.c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                      shareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | (writing ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure(lastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const uint16_t refused = writing ? checkWritable(handle, resolved, false)
                                     : (describe(handle, info) && !isDirectory(info) ? dosError::none
                                                                                       : dosError::accessDenied);
    if (refused != 0) {
        sys().CloseHandle(handle);
        return failure(refused);
    }
    // Below a directory, the file opened must lie below it once every link is followed, before
    // any byte of it is read or written.
    if (!directory.empty()) {
        const Root root = rootName(directory);
        const Place place = root.name.empty() ? Place::unknown : placeOf(handle, root.name, false);
        // A directory or a file whose final name the system cannot tell fails for that reason.
        const uint16_t error = !root.exists ? dosError::pathNotFound : root.error != 0 ? root.error : lastError();
        if (place != Place::inside) {
            sys().CloseHandle(handle);
            return place == Place::outside ? refusedOutside() : failure(error);
        }
    }
    return OpenResult{fromHandle(handle), dosError::none};
}

OpenResult create(Host&, ByteView name) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::pathNotFound);
    if (sys().GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return failure(dosError::fileExists);
    }
    // A new file is made only where no entry is, so that nothing is ever made at the far end
    // of a link.
    HANDLE handle = sys().CreateFileW(resolved.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, shareAll, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // An entry the attributes did not show (one made meanwhile, a dangling link) takes
        // the name.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            sys().GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return failure(dosError::fileExists);
        }
        return failure(error == ERROR_FILE_NOT_FOUND ? dosError::pathNotFound : errorFromSystem(error));
    }
    // A file that fails the check was made by this call, so its name goes with it: a refused
    // create leaves no empty file behind.
    const uint16_t refused = checkWritable(handle, resolved, true);
    if (refused != 0) {
        // By its handle, never by the name, which may lead elsewhere by now.
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        sys().SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
        sys().CloseHandle(handle);
        return failure(refused);
    }
    return OpenResult{fromHandle(handle), dosError::none};
}

bool nameTaken(Host&, ByteView name) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0 || resolved.wildcard) return false;
    if (sys().GetFileAttributesW(resolved.path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // An entry that cannot be looked at (one being deleted, one locked) still takes its name.
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_INVALID_NAME &&
           error != ERROR_BAD_PATHNAME && error != ERROR_INVALID_DRIVE && error != ERROR_DIRECTORY &&
           error != ERROR_NOT_READY;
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
        return sys().ReadFile(toHandle(handle), bytes + from, piece, &done, &place) != 0;
    });
}

IoResult write(Host&, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    const auto* bytes = static_cast<const char*>(data);
    IoResult result = transfer(offset, count, [&](size_t from, DWORD piece, DWORD& done, OVERLAPPED& place) {
        return sys().WriteFile(toHandle(handle), bytes + from, piece, &done, &place) != 0;
    });
    if (result.error == 0 && static_cast<size_t>(result.count) < count) result.error = dosError::diskFull;
    return result;
}

// Windows makes no copy between two open files inside the system: the caller copies
// through read and write.
IoResult copyRange(Host&, HostHandle, HostHandle, FileOffset, size_t) { return IoResult{}; }

LengthResult length(Host&, HostHandle handle) {
    LARGE_INTEGER size{};
    if (sys().GetFileSizeEx(toHandle(handle), &size) == 0) return LengthResult{0, lastError()};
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
    HANDLE search = sys().FindFirstFileW(joinName(resolved.directory, L"*").c_str(), &entry);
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
    } while (!found && sys().FindNextFileW(search, &entry) != 0);
    sys().FindClose(search);
    return found;
}

// A FILETIME counts 100 ns steps since 1601; seconds and nanoseconds hold it exactly.
constexpr int64_t stepsPerSecond = 10000000;

uint16_t getFileTime(Host&, HostHandle handle, FileTime& time) {
    FILETIME written{};
    if (sys().GetFileTime(toHandle(handle), nullptr, nullptr, &written) == 0) return lastError();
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
    return sys().SetFileTime(toHandle(handle), nullptr, nullptr, &written) != 0 ? dosError::none : lastError();
}

// The byte the lock covers: 2^62, far past the end of any file. Windows enforces a lock on
// the bytes it covers, against every other handle, the run's own too, so a lock on a byte no
// run reads or writes keeps runs apart without standing in the way of a read or a write.
constexpr DWORD lockedByteHigh = 0x40000000u;

OpenResult lock(Host&, ByteView name, HostLock kind, bool wait) {
    const SystemName resolved = systemName(name);
    if (resolved.error != 0) return failure(resolved.error);
    if (resolved.wildcard) return failure(dosError::fileNotFound);
    HANDLE handle = sys().CreateFileW(resolved.path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure(lastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!describe(handle, info) || isDirectory(info)) {
        sys().CloseHandle(handle);
        return failure(dosError::accessDenied);
    }
    OVERLAPPED place{};
    place.OffsetHigh = lockedByteHigh;
    const DWORD flags = (kind == HostLock::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                        (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (sys().LockFileEx(handle, flags, 0, 1, 0, &place) != 0) return OpenResult{fromHandle(handle), dosError::none};
    const DWORD error = ::GetLastError();
    sys().CloseHandle(handle);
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

}  // namespace qwk::platform

namespace qwk {
namespace {

// The real entries: each passes its arguments on to the system's call of its name.
namespace real {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) \
    result WINAPI name parameters { return ::name arguments; }
#include "windows_calls.h"
}  // namespace real

}  // namespace

WindowsCalls realWindowsCalls() {
    WindowsCalls calls;
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) calls.name = real::name;
#include "windows_calls.h"
    return calls;
}

WindowsCalls& windowsCalls() {
    static WindowsCalls calls = realWindowsCalls();
    return calls;
}

}  // namespace qwk
