// A record of what a run does to the disk, taken below the host table: while a recorder is
// set, the POSIX host's system calls go through wrappers that pass each call on and write
// down every operation that changes what a power cut could leave. That is each write with its
// file, offset and bytes (an in-kernel copy read back as the bytes it wrote), each sync of a
// file or of a directory, each time set, each file made with no name, and each entry made or
// removed in a directory: a file made under a name, a link, a rename, a removal. The files and entries under the root
// when the recorder is set are the record's starting state, taken as on the disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host_posix.h"
#include "system_calls.h"

namespace qwk::testing {

enum class FileOperationKind : uint8_t {
    makeUnnamed,    // a file made with no name (O_TMPFILE) in a directory: nothing yet to lose
    write,          // bytes at an offset of a file
    syncFile,       // fsync of a file: its bytes, length and time reach the disk
    syncDirectory,  // fsync of a directory: its entries reach the disk
    setTime,        // the file's modification time set
    addEntry,       // a name made for a file in a directory (a create, a link)
    removeEntry,    // a name removed from a directory
    renameEntry,    // a name moved: removed from one place, made in another, in one step
};

struct FileOperation {
    FileOperationKind kind = FileOperationKind::write;
    int file = -1;          // the file's number in the record (all but syncDirectory)
    std::string directory;  // the directory changed, synced or made in, relative to the root ("." is the root)
    std::string name;       // the entry made or removed (renameEntry: the new one)
    std::string fromDirectory, fromName;  // renameEntry's old entry
    uint64_t offset = 0;                  // write
    std::string bytes;                    // write
    int64_t seconds = 0, nanoseconds = 0; // setTime
    SystemCall call = SystemCall::any;    // the system call it came from
    int position = 0;                     // that call's position in the run, counted from 1
};

// A file the record knows: one that was under the root at the start, or one the run made.
struct RecordedFile {
    std::string bytes;  // at the start; empty for a file the run made
    int64_t seconds = 0, nanoseconds = 0;
    bool madeByRun = false;
};

struct FileRecord {
    std::vector<RecordedFile> files;  // by file number
    // The starting entries: directory (relative to the root) to name to file number. Every
    // directory under the root is there, the empty ones too; the run makes none.
    std::map<std::string, std::map<std::string, int>> directories;
    std::vector<FileOperation> operations;
    int systemCalls = 0;  // the calls the run made, of every kind
};

// One operation in words, for a report: "pwrite #3 of pkt/MESSAGES.DAT at 1152, 128 bytes".
std::string describe(const FileRecord& record, const FileOperation& operation);
// The name a file had at the start, or "a file the run made".
std::string fileLabel(const FileRecord& record, int file);

// Sets the wrappers on construction and puts the saved table back on destruction; one at a
// time, and never together with a SystemCallTrap. Every path a run names must lie under the
// root; a call the record cannot place (a write without an offset to a file, a name outside
// the root) ends the process with a message, so nothing is ever missed in silence. It refuses
// what the trap refuses (Refusals).
class FileOperationRecorder : public Refusals {
public:
    explicit FileOperationRecorder(const std::string& root);
    ~FileOperationRecorder();
    FileOperationRecorder(const FileOperationRecorder&) = delete;
    FileOperationRecorder& operator=(const FileOperationRecorder&) = delete;

    FileRecord record;

    // The wrappers' state.
    struct Descriptor {
        bool directory = false;
        int file = -1;         // a regular file's number
        std::string path;      // a directory's path relative to the root
    };
    std::string root;  // canonical
    std::map<int, Descriptor> descriptors;
    std::map<std::pair<uint64_t, uint64_t>, int> filesByInode;  // (device, inode) to file number
    PosixCalls real;
    PosixCalls saved;
    int positions = 0;
};

}  // namespace qwk::testing
