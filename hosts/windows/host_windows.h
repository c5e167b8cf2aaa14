// What the Windows host shows of itself: the table of Win32 calls it makes. Used inside the
// Windows host and by the tests, which replace table entries to fail a run at any one call.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

namespace qwk {

// Every Win32 call the Windows host makes on files, directories, locks and times, one entry
// each, listed once in windows_calls.h with the system's own signature. The host reads
// GetLastError after a failed entry, so a replacement that fails calls SetLastError first.
struct WindowsCalls {
#define QWK_WINDOWS_CALL(name, result, parameters, arguments, failed, changes, errors) \
    result(WINAPI* name) parameters = nullptr;
#include "windows_calls.h"
};

// The table the Windows host calls through; a test swaps entries and puts the saved table
// back when done.
WindowsCalls& windowsCalls();

// The table of the real calls.
WindowsCalls realWindowsCalls();

}  // namespace qwk
