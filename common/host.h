// The host layer: the one place that reaches the operating system.
//
// Every service the programs need (open, create, close, read, write, length, directory
// search, delete, file time, console, bell, exit) is one entry of a table of plain function
// pointers. A test copies the real table and swaps an entry to make a call fail. A failure
// is reported as a DOS error number and never thrown.
//
// Names given to the host are DOS names: `\` and `/` separate components, a leading `C:`
// maps to a host directory, and components match directory entries ignoring ASCII case.
#pragma once

#include <cstdint>

#include "bytes.h"

namespace qwk {

// Byte offsets and sizes of files: 64-bit, so a file of 2 GiB or more does not wrap.
using FileOffset = int64_t;

using HostHandle = int;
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
inline constexpr uint16_t diskFull = 39;
inline constexpr uint16_t fileNumberInUse = 55;
inline constexpr uint16_t shortWrite = 61;
inline constexpr uint16_t shortRead = 62;
inline constexpr uint16_t criticalError = 71;
inline constexpr uint16_t fileExists = 80;
}  // namespace dosError

// Errors 19 to 31 are those DOS hands to its critical-error handler.
inline bool isCriticalKind(uint16_t error) {
    return error >= dosError::writeProtected && error <= dosError::generalFailure;
}

enum class HostAccess : uint8_t { read, readWrite };

enum class HostCreate : uint8_t {
    truncate,   // make a new file or empty an existing one
    exclusive,  // make a new file; any directory entry of that name refuses it
};

enum class ConsoleStream : uint8_t { output, error };

struct OpenResult {
    HostHandle handle = noHandle;
    uint16_t error = dosError::none;
};

struct IoResult {
    int64_t count = 0;
    uint16_t error = dosError::none;
};

struct LengthResult {
    FileOffset length = 0;
    uint16_t error = dosError::none;
};

// A modification time to the full precision the host keeps.
struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct Host {
    void* context = nullptr;  // for a test's replacement entries

    // Opens an existing regular file. Read-and-write opens refuse a read-only file and a
    // name whose last component is a symbolic link.
    OpenResult (*open)(Host&, ByteView name, HostAccess access) = nullptr;
    // Creates a regular file, 0666 less the umask, open for reading and writing.
    OpenResult (*create)(Host&, ByteView name, HostCreate kind) = nullptr;
    uint16_t (*close)(Host&, HostHandle) = nullptr;
    // Reads and writes take their byte offset: the seek and the transfer are one call.
    IoResult (*read)(Host&, HostHandle, FileOffset offset, void* buffer, size_t count) = nullptr;
    IoResult (*write)(Host&, HostHandle, FileOffset offset, const void* data, size_t count) = nullptr;
    LengthResult (*length)(Host&, HostHandle) = nullptr;
    // Directory search: whether a regular file matches the name (`*` and `?` in its last
    // component match like a shell pattern).
    bool (*findFirst)(Host&, ByteView pattern) = nullptr;
    // Whether the name, with every symbolic link followed, names a place below the
    // directory (an empty directory is the current one). The part of the name that does not
    // exist yet is taken as written. Keeps names that come from a packet inside it.
    bool (*isInside)(Host&, ByteView name, ByteView directory) = nullptr;
    uint16_t (*remove)(Host&, ByteView name) = nullptr;
    uint16_t (*getFileTime)(Host&, HostHandle, FileTime&) = nullptr;
    uint16_t (*setFileTime)(Host&, HostHandle, FileTime) = nullptr;
    // Writes all bytes or loses them; a console that fails never stops a run.
    void (*consoleWrite)(Host&, ConsoleStream, const char* data, size_t count) = nullptr;
    void (*bell)(Host&) = nullptr;
    void (*exit)(Host&, int code) = nullptr;

    int exitCode = 0;  // what the last exit reported
};

// The real host of this platform.
Host systemHost();

// Readies the process for a run: the signals that would end it on a closed pipe or an
// oversized file are ignored, and a closed standard input, output or error is opened on the
// null device, so that no file the run opens takes its number and receives console output.
void prepareHostProcess();

// The command tail: the program's arguments joined by single blanks.
Bytes joinArguments(int argc, char** argv);

}  // namespace qwk
