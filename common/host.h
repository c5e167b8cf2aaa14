// The host layer: the one place that reaches the operating system.
//
// Every service the programs need (open, create, close, read, write, length, directory
// search, delete, file time, console, bell, exit) is one entry of a table of plain function
// pointers. A test copies the real table and swaps an entry to make a call fail. A failure
// is reported as a DOS error number and never thrown.
//
// Names given to the host are DOS names: `\` and `/` separate components, a leading `C:`
// names a drive, and components match directory entries the way the host's file system
// matches names. Each platform's host file says how it maps them.
//
// The portable part of the layer (host.cpp) fills the table from the entries that one
// platform's host file defines (host_platform.h); nothing else knows the platform.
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

// A modification time to the full precision the host keeps, in the host's own reckoning:
// the programs only carry it from one file to another, so it round-trips whatever the
// platform stores.
struct FileTime {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct Host {
    void* context = nullptr;  // for a test's replacement entries, or the host's own for its run

    // Opens an existing regular file. Read-and-write opens refuse a read-only file and a
    // name whose last component is a link.
    OpenResult (*open)(Host&, ByteView name, HostAccess access) = nullptr;
    // Creates a regular file with the ordinary permissions of a new file, open for reading
    // and writing.
    OpenResult (*create)(Host&, ByteView name, HostCreate kind) = nullptr;
    // Makes a new, empty regular file that has no name yet, in the directory where `name`
    // would lie, open for reading and writing. A run that ends before the file is published
    // leaves nothing under a name a later run could take for a whole file. Closing it
    // unpublished drops it.
    OpenResult (*createUnnamed)(Host&, ByteView name) = nullptr;
    // Flushes an unnamed file's bytes and time to the disk, gives it `name` and flushes the
    // directory, so the name never shows a file that a crash could lose. Never replaces:
    // any directory entry of that name (a file, a directory, any link, a dangling one too)
    // refuses it with fileExists. On any failure the file stays open and unnamed, to be
    // published under another name or closed. A host that can only make a file under a
    // temporary name (or must give one back to a file whose name it took back) keeps that
    // name out of the numbered names and the packet's names, and removes it on every failure
    // path and when the file is closed unpublished; only a process that is killed can leave
    // one behind.
    uint16_t (*publish)(Host&, HostHandle, ByteView name) = nullptr;
    // Whether any directory entry matches the name the way the host matches names: a file,
    // a directory, any link, a dangling one too. A wildcard name matches nothing here.
    bool (*nameTaken)(Host&, ByteView name) = nullptr;
    uint16_t (*close)(Host&, HostHandle) = nullptr;
    // Reads and writes take their byte offset: the seek and the transfer are one call.
    IoResult (*read)(Host&, HostHandle, FileOffset offset, void* buffer, size_t count) = nullptr;
    IoResult (*write)(Host&, HostHandle, FileOffset offset, const void* data, size_t count) = nullptr;
    LengthResult (*length)(Host&, HostHandle) = nullptr;
    // Directory search: whether a regular file matches the name (`*` and `?` in its last
    // component match like a shell pattern).
    bool (*findFirst)(Host&, ByteView pattern) = nullptr;
    // Whether the name, with every link in it followed (a symbolic link, a Windows
    // junction), names a place below the directory (an empty directory is the current one).
    // The part of the name that does not exist yet is taken as written. Only a link that
    // exists can lead outside: a name that cannot be placed at all (an unmapped drive, a
    // missing directory, a file where a directory should be) counts as inside, since nothing
    // can be made there and its create fails for its own reason. Keeps names that come from
    // a packet inside it.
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

// Readies the process for a run, the way the platform needs: nothing the run does may end
// it early, and no file the run opens may receive console output.
void prepareHostProcess();

// The command tail as the platform hands it to the program, in the system's code page.
Bytes hostCommandTail(int argc, char** argv);

}  // namespace qwk
