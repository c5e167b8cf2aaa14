// What the files of the Windows host share, inside the host alone: the table it calls, its
// error numbers, DOS names as the system's wide names, and the final names that show where a
// handle's file lies. The tests see the host through host_windows.h and this file.
#pragma once

#include <cstdint>
#include <string>

#include "bytes.h"
#include "host.h"
#include "host_windows.h"

namespace qwk::windows {

using WideName = std::wstring;

inline WindowsCalls& sys() { return windowsCalls(); }

inline HANDLE toHandle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline HostHandle fromHandle(HANDLE handle) { return reinterpret_cast<HostHandle>(handle); }

inline OpenResult failure(uint16_t error) { return OpenResult{noHandle, error}; }

// The DOS error number of a system error, and of the last one.
uint16_t errorFromSystem(DWORD error);
uint16_t lastError();

// Bytes through the OEM code page, and back; `exact` tells whether every character had a
// byte of its own.
WideName widen(ByteView bytes);
Bytes narrow(const wchar_t* wide, int count, bool* exact = nullptr);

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

SystemName systemName(ByteView dosName);

WideName joinName(const WideName& directory, const WideName& component);

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the file behind a handle is; false when the handle cannot tell.
bool describe(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info);
inline bool isDirectory(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
// A name of a regular file once every link is followed.
bool isRegularFile(const WideName& path);

// An existing file or directory opened only to look at it, links followed.
HANDLE openForLooking(const WideName& path);

// The name the handle's file has now, as the system gives it (`\\?\C:\...`); empty when it
// cannot tell.
WideName finalName(HANDLE handle);

inline bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
// Names compared as the file system compares them, case ignored.
bool sameText(const WideName& a, const WideName& b);
WideName lastComponent(const WideName& path);
// The last component of a name the way the system reads it: trailing blanks and dots
// dropped, a short name in its long form.
WideName systemLastComponent(const WideName& path);
// Where the rest of a final name starts that lies below a directory's final name; npos when
// it does not lie below it.
size_t belowAt(const WideName& name, const WideName& directory);
inline bool below(const WideName& name, const WideName& directory) {
    return belowAt(name, directory) != WideName::npos;
}
// The final name of a name that need not exist yet: the final name of the part that exists,
// every link on it followed, and the rest appended as written. Empty when no part of it
// exists.
WideName finalNameFor(const WideName& name);

}  // namespace qwk::windows
