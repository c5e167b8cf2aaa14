// The host layer: the one place that reaches the operating system.
//
// Every service the programs need is one entry of a table of plain function pointers, listed
// once, each with its contract, in host_entries.h. A test copies the real table and swaps an
// entry to make a call fail. A failure is reported as a DOS error number and never thrown.
//
// Names given to the host are DOS names: `\` and `/` separate components, a leading `C:`
// names a drive, and components match directory entries the way the host's file system
// matches names. Each platform's host file says how it maps them.
//
// The portable part of the layer (hosts/host_table.cpp) fills the table from the entries
// that one platform's host file defines (hosts/host_platform.h); nothing else knows the
// platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes.h"

namespace qwk {

// Byte offsets and sizes of files: 64-bit, so a file of 2 GiB or more does not wrap.
using FileOffset = int64_t;

// An open file as the host knows it: wide enough for any platform's handle (a file
// descriptor, a Windows handle, a DOS file handle).
using HostHandle = intptr_t;
inline constexpr HostHandle noHandle = -1;

// DOS error numbers the host reports; 0 means success.
namespace dosError {
inline constexpr uint16_t none = 0;
inline constexpr uint16_t invalidFunction = 1;
inline constexpr uint16_t fileNotFound = 2;
inline constexpr uint16_t pathNotFound = 3;
inline constexpr uint16_t tooManyOpenFiles = 4;
inline constexpr uint16_t accessDenied = 5;
inline constexpr uint16_t invalidHandle = 6;
inline constexpr uint16_t writeProtected = 19;  // first of the critical kind
inline constexpr uint16_t driveNotReady = 21;
inline constexpr uint16_t generalFailure = 31;  // last of the critical kind
inline constexpr uint16_t lockViolation = 33;
inline constexpr uint16_t diskFull = 39;
inline constexpr uint16_t fileNumberInUse = 55;
inline constexpr uint16_t shortWrite = 61;
inline constexpr uint16_t shortRead = 62;
inline constexpr uint16_t criticalError = 71;
inline constexpr uint16_t fileExists = 80;  // DOS's name: any entry takes the name, not only a file
// Not DOS's: a publish whose name leads outside the directory the file must stay below.
inline constexpr uint16_t leadsOutside = 0x100;
}  // namespace dosError

// Errors 19 to 31 are those DOS hands to its critical-error handler.
inline bool isCriticalKind(uint16_t error) {
    return error >= dosError::writeProtected && error <= dosError::generalFailure;
}

enum class HostAccess : uint8_t { read, readWrite };

enum class ConsoleStream : uint8_t { output, error };

// A lock that runs which only read share, or one that a run which changes files holds alone.
enum class HostLock : uint8_t { shared, exclusive };

struct OpenResult {
    HostHandle handle = noHandle;
    uint16_t error = dosError::none;
    bool outside = false;  // the name leads outside the directory it must stay below
};

struct IoResult {
    int64_t count = 0;
    uint16_t error = dosError::none;
};

struct LengthResult {
    FileOffset length = 0;
    uint16_t error = dosError::none;
};

// A modification time to the full precision the host keeps, in the host's own reckoning:
// the programs only carry it from one file to another, so it round-trips whatever the
// platform stores.
struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct Host {
    void* context = nullptr;  // for a test's replacement entries
    // Whether the platform's programs take DOS's switch "/?" for their usage, as programs on
    // DOS and Windows do; elsewhere "/?" is a name like any other.
    bool takesSlashSwitch = false;

    // One function pointer per entry of host_entries.h, which says what each does.
#define QWK_HOST_ENTRY(name, result, parameters, ...) result(*name) parameters = nullptr;
#include "host_entries.h"
};

// The real host of this platform.
Host systemHost();

// Readies the process for a run, the way the platform needs: nothing the run does may end
// it early, and no file the run opens may receive console output.
void prepareHostProcess();

// The raw tail: the arguments as the platform hands them to the program, in the system's
// code page, before the frame's commandTail drops its leading blanks.
Bytes hostRawTail(int argc, char** argv);

}  // namespace qwk
