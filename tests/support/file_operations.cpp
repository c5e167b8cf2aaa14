/*
 * Swaps the host's table of POSIX calls for wrappers that make the real call and write down what
 * it changed. Setting a recorder first numbers the regular files under the root by device and
 * inode, then installs the wrappers, which find the recorder through one file-wide pointer. A
 * wrapper counts the call on entry, turns descriptors and names into file numbers and paths
 * relative to the root, and notes an operation only once the real call has succeeded. Descriptors
 * become known in openat and are forgotten in close or closedir. The finished record can then be
 * put into words for a report.
 */
#include "file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "whole_files.h"
#include "posix_system.h"

namespace qwk::testing {
namespace {

// The wrappers are plain functions in a table and take no recorder, so they find it here. It is
// null while no recorder is set, and recorder() does not check for that.
FileOperationRecorder* active = nullptr;

FileOperationRecorder& recorder() { return *active; }

[[noreturn]] void cannotRecord(const std::string& what) {
    std::fprintf(stderr, "file operation recorder: %s\n", what.c_str());
    // Flushed by hand, since abort need not write out what a stream still holds.
    std::fflush(stderr);
    std::abort();
}

// The path must exist. Links are resolved so that the result can be compared with the root, itself
// canonical, character by character; realpath allocates the buffer, so it is freed here.
std::string canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) cannotRecord("cannot resolve " + path);
    std::string result(real);
    std::free(real);
    return result;
}

// The qualified call reaches the function of posix_system.h, which this one hides; without the
// qualifier it would call itself. An empty answer ends the run instead of travelling on as a path.
std::string descriptorPath(int fd) {
    const std::string path = testing::descriptorPath(fd);
    if (path.empty()) cannotRecord("cannot tell the path of descriptor " + std::to_string(fd));
    return path;
}

// A canonical path as the record names it: relative to the root, "." for the root itself.
std::string underRoot(const std::string& path) {
    const std::string& root = recorder().root;
    if (path == root) return ".";
    // The slash after the prefix matters. With the root /tmp/r, /tmp/r/pkt/A becomes pkt/A, while
    // /tmp/rx/A begins with the same characters but has an x where the slash must be, and is
    // refused.
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
        return path.substr(root.size() + 1);
    }
    cannotRecord("a name outside the root: " + path);
}

// The directory is relative to the root, "." for the root itself, and the name is a single
// component without a slash.
struct EntryPlace {
    std::string directory;
    std::string name;
};

// The directory entry that a name given to a system call, relative to a directory descriptor,
// makes or removes.
EntryPlace placeOf(int directory, const char* path) {
    std::string full(path);
    if (full.empty()) cannotRecord("an empty name");
    // A relative name counts from the given directory, or from the working directory for AT_FDCWD.
    if (full[0] != '/') {
        const std::string base = directory == AT_FDCWD ? canonical(".") : descriptorPath(directory);
        full = base + "/" + full;
    }
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    const size_t slash = full.rfind('/');
    const std::string leaf = full.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") cannotRecord("an entry named " + full);
    // Only the parent is resolved: resolving the whole path would follow a link in the last
    // component and name another entry. For /tmp/r/pkt/A under the root /tmp/r the result is pkt
    // and A. A slash at position 0 leaves an empty parent, so "/" is put in its place.
    return EntryPlace{underRoot(canonical(slash == 0 ? "/" : full.substr(0, slash))), leaf};
}

// An inode number is unique only within one device, so both make the key.
std::pair<uint64_t, uint64_t> inodeOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The record's number of the file that an entry names now.
int fileAt(int directory, const char* path) {
    struct stat info {};
    // The entry itself is looked at, not the target of a link. A failed look gives -1 and does not
    // end the run, so that the real call can still fail with its own error, which the code under
    // test may expect.
    if (::fstatat(directory, path, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(info.st_mode)) cannotRecord(std::string("an entry that is no regular file: ") + path);
    const auto found = recorder().filesByInode.find(inodeOf(info));
    if (found == recorder().filesByInode.end()) cannotRecord(std::string("a file the record does not know: ") + path);
    return found->second;
}

// Ends the run for a descriptor that is unknown or names a directory, so callers can use the
// result as a file number without checking it.
int fileOf(int fd) {
    const auto found = recorder().descriptors.find(fd);
    if (found == recorder().descriptors.end() || found->second.directory) {
        cannotRecord("a file operation on descriptor " + std::to_string(fd) + ", which names no file of the record");
    }
    return found->second.file;
}

// The reference holds only until the next operation is added, since the vector may then move its
// elements. The position is that of the call last entered, so enter() must come first in a
// wrapper.
FileOperation& note(FileOperationKind kind, SystemCall call) {
    FileOperation& operation = recorder().record.operations.emplace_back();
    operation.kind = kind;
    operation.call = call;
    operation.position = recorder().positions;
    return operation;
}

// Failed and refused calls are counted too, so a position is the place among all calls made
// through the wrappers, not among the operations noted. Several positions may have no operation.
int enter() {
    FileOperationRecorder& r = recorder();
    r.record.systemCalls = ++r.positions;
    return r.positions;
}

// The default wrapper of each call of posix_calls.h: one that changes no file is counted and
// passed on; one that changes files must have a wrapper of its own below, which writes down
// what it did, so a call added to the list that changes files ends a recorded run here
// rather than be left out of the record. The default of a call with a wrapper of its own is
// left unused.
namespace passed {
// Expanded once for each call in the list included below. The check on a call that changes files
// comes before the real call, so the run ends with the disk still untouched by it.
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors)                          \
    [[maybe_unused]] result name parameters {                                                                 \
        enter();                                                                                              \
        if (changes) cannotRecord("system call " #name " changes files, and the recorder has no wrapper for it"); \
        return recorder().real.name arguments;                                                                \
    }
#include "posix_calls.h"

// The calls that change files or name them, each under the call's own name, each writing down
// what it did; and closedir, which lets go of the descriptor its stream holds. In `own`, a
// call's name finds its wrapper here where it has one, else the default above, so the table is
// filled from the list alone (install). A wrapper of a call that only some builds make
// (posix_config.h) is a template over Listed, made only where the list has the call.
namespace own {

int openat(int directory, const char* path, int flags, mode_t mode) {
    FileOperationRecorder& r = recorder();
    enter();
    const bool unnamed = opensUnnamed(flags);
    // Refused after counting but before the real call: the position is used up and no file is
    // made.
    if (r.refusesOpen(flags)) return -1;
    const int fd = r.real.openat(directory, path, flags, mode);
    if (fd < 0) return fd;
    struct stat info {};
    // Called directly and not through the table, so the recorder's own look is not counted as a
    // call of the run.
    if (::fstat(fd, &info) != 0) cannotRecord("cannot look at a descriptor just opened");
    // The system hands out freed numbers again, so whatever was known under this number is dropped
    // before the new meaning is stored.
    r.descriptors.erase(fd);
    if (S_ISDIR(info.st_mode) && !unnamed) {
        r.descriptors[fd] = {true, -1, underRoot(descriptorPath(fd))};
    } else if (S_ISREG(info.st_mode)) {
        const auto inode = inodeOf(info);
        auto known = r.filesByInode.find(inode);
        // An inode without a number is accepted only if the flags could have made the file. It
        // gets the next number: with files 0 to 4 known, the new one is 5. Opening a file already
        // numbered adds no entry.
        if (known == r.filesByInode.end()) {
            if ((flags & O_CREAT) == 0 && !unnamed) {
                cannotRecord(std::string("a file the record does not know: ") + path);
            }
            const int file = static_cast<int>(r.record.files.size());
            r.record.files.push_back(RecordedFile{{}, 0, 0, true});
            known = r.filesByInode.emplace(inode, file).first;
            if (unnamed) {
                FileOperation& made = note(FileOperationKind::makeUnnamed, SystemCall::openat);
                made.file = file;
                // For an unnamed file the path names the directory to make it in, not an entry, so
                // the path itself is resolved and placeOf, which would split off its last part, is
                // not used.
                const bool whole = directory == AT_FDCWD || path[0] == '/';
                const std::string where = whole ? std::string(path) : descriptorPath(directory) + "/" + path;
                made.directory = underRoot(canonical(where));
            } else {
                const EntryPlace place = placeOf(directory, path);
                FileOperation& made = note(FileOperationKind::addEntry, SystemCall::openat);
                made.file = file;
                made.directory = place.directory;
                made.name = place.name;
            }
        }
        r.descriptors[fd] = {false, known->second, {}};
    }
    return fd;
}

int close(int fd) {
    FileOperationRecorder& r = recorder();
    enter();
    // Forgotten whatever the real close returns, because Linux frees the number even when close
    // reports an error.
    r.descriptors.erase(fd);
    return r.real.close(fd);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    FileOperationRecorder& r = recorder();
    enter();
    const int file = fileOf(fd);
    const ssize_t result = r.real.pwrite(fd, data, count, offset);
    // The result decides, not the count asked for: if 100 of 128 bytes are taken, the record holds
    // those 100, and the caller's write of the rest becomes an operation of its own. A failure or
    // a result of 0 leaves nothing.
    if (result > 0) {
        FileOperation& written = note(FileOperationKind::write, SystemCall::pwrite);
        written.file = file;
        written.offset = static_cast<uint64_t>(offset);
        written.bytes.assign(static_cast<const char*>(data), static_cast<size_t>(result));
    }
    return result;
}

// Only the console is written without an offset.
ssize_t write(int fd, const void* data, size_t count) {
    FileOperationRecorder& r = recorder();
    enter();
    const auto found = r.descriptors.find(fd);
    if (found != r.descriptors.end()) cannotRecord("a write without an offset to a file of the record");
    return r.real.write(fd, data, count);
}

template <typename L = Listed>
ssize_t copy_file_range(int source, off_t* sourceOffset, int target, off_t* targetOffset, size_t count,
                        unsigned flags) {
    enter();
    const int file = fileOf(target);
    // The number is not needed; the lookup makes sure that the source, too, is a file of the
    // record.
    fileOf(source);
    if (targetOffset == nullptr) cannotRecord("an in-kernel copy without a target offset");
    // Read before the call, which moves the caller's offset on by the bytes copied; afterwards it
    // would point behind them.
    const off_t at = *targetOffset;
    // Reached through L, the table's member is looked up only when the template is made, so the
    // code compiles where the table lacks this call.
    const typename L::Calls& real = recorder().real;
    const ssize_t result = real.copy_file_range(source, sourceOffset, target, targetOffset, count, flags);
    if (result > 0) {
        FileOperation& written = note(FileOperationKind::write, L::Call::copy_file_range);
        written.file = file;
        written.offset = static_cast<uint64_t>(at);
        // The bytes never pass through the process, so they are read back from the target at once,
        // before a later write can cover them. A short read ends the run, as the record would then
        // hold bytes that were not written.
        written.bytes.resize(static_cast<size_t>(result));
        if (::pread(target, written.bytes.data(), written.bytes.size(), at) != result) {
            cannotRecord("cannot read back what an in-kernel copy wrote");
        }
    }
    return result;
}

int fsync(int fd) {
    FileOperationRecorder& r = recorder();
    enter();
    const auto found = r.descriptors.find(fd);
    if (found == r.descriptors.end()) cannotRecord("a sync of a descriptor that names nothing of the record");
    const FileOperationRecorder::Descriptor descriptor = found->second;
    const int result = r.real.fsync(fd);
    // A failed sync promises nothing about the disk and is left out of the operations.
    if (result == 0) {
        if (descriptor.directory) {
            note(FileOperationKind::syncDirectory, SystemCall::fsync).directory = descriptor.path;
        } else {
            note(FileOperationKind::syncFile, SystemCall::fsync).file = descriptor.file;
        }
    }
    return result;
}

int futimens(int fd, const struct timespec times[2]) {
    FileOperationRecorder& r = recorder();
    enter();
    const int file = fileOf(fd);
    // Element 1 is the modification time; the access time in element 0 is not recorded. With a
    // null pointer or UTIME_NOW the system chooses the time, so the arguments would not tell what
    // to write down.
    if (times == nullptr || times[1].tv_nsec == UTIME_NOW) cannotRecord("a time set to the clock's time");
    const int result = r.real.futimens(fd, times);
    // UTIME_OMIT leaves the modification time as it was, so there is nothing to note.
    if (result == 0 && times[1].tv_nsec != UTIME_OMIT) {
        FileOperation& stamped = note(FileOperationKind::setTime, SystemCall::futimens);
        stamped.file = file;
        stamped.seconds = times[1].tv_sec;
        stamped.nanoseconds = times[1].tv_nsec;
    }
    return result;
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
    FileOperationRecorder& r = recorder();
    enter();
    int file = -1;
    constexpr char selfPrefix[] = "/proc/self/fd/";
    // A file without a name gets one by linking its /proc entry, and the descriptor number in that
    // path tells which file it is. sizeof counts the closing zero, hence the 1 taken off: the
    // prefix has 14 characters, and "/proc/self/fd/7" gives descriptor 7.
    if (std::strncmp(from, selfPrefix, sizeof selfPrefix - 1) == 0 && (flags & AT_SYMLINK_FOLLOW) != 0) {
        file = fileOf(std::atoi(from + sizeof selfPrefix - 1));
    } else {
        file = fileAt(fromDirectory, from);
    }
    const int result = r.real.linkat(fromDirectory, from, toDirectory, to, flags);
    if (result == 0) {
        // Checked only after success, so that a link from a missing name can fail as it would
        // without the recorder.
        if (file < 0) cannotRecord(std::string("a link of a file the record does not know: ") + from);
        const EntryPlace place = placeOf(toDirectory, to);
        FileOperation& linked = note(FileOperationKind::addEntry, SystemCall::linkat);
        linked.file = file;
        linked.directory = place.directory;
        linked.name = place.name;
    }
    return result;
}

template <typename L = Listed>
int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    FileOperationRecorder& r = recorder();
    enter();
    if (r.refusesRename(flags)) return -1;
    // File and old place are looked up before the call, since the old name no longer leads to the
    // file once it has moved.
    const int file = fileAt(fromDirectory, from);
    const EntryPlace old = file >= 0 ? placeOf(fromDirectory, from) : EntryPlace{};
    const typename L::Calls& real = r.real;
    const int result = real.renameat2(fromDirectory, from, toDirectory, to, flags);
    if (result == 0) {
        // Replacing an entry would also remove the file that held the name, which a renameEntry
        // operation has no field for.
        if ((flags & renameNoReplaceFlag()) == 0) cannotRecord("a rename that may replace an entry");
        const EntryPlace place = placeOf(toDirectory, to);
        FileOperation& moved = note(FileOperationKind::renameEntry, L::Call::renameat2);
        moved.file = file;
        moved.fromDirectory = old.directory;
        moved.fromName = old.name;
        moved.directory = place.directory;
        moved.name = place.name;
    }
    return result;
}

// A directory's stream closes the descriptor it was opened on.
template <typename L = Listed>
int closedir(DIR* stream) {
    FileOperationRecorder& r = recorder();
    enter();
    // The descriptor must be asked for before the stream is closed; afterwards the stream may not
    // be used.
    r.descriptors.erase(::dirfd(stream));
    const typename L::Calls& real = r.real;
    return real.closedir(stream);
}

int unlinkat(int directory, const char* path, int flags) {
    FileOperationRecorder& r = recorder();
    enter();
    if ((flags & AT_REMOVEDIR) != 0) cannotRecord("a directory removed");
    // Looked up while the name still exists; after the removal nothing would connect it with a
    // file number. With -1 the place stays empty and the real call is left to report the error.
    const int file = fileAt(directory, path);
    const EntryPlace place = file >= 0 ? placeOf(directory, path) : EntryPlace{};
    const int result = r.real.unlinkat(directory, path, flags);
    if (result == 0) {
        FileOperation& removed = note(FileOperationKind::removeEntry, SystemCall::unlinkat);
        removed.file = file;
        removed.directory = place.directory;
        removed.name = place.name;
    }
    return result;
}

// Where the wrapper is a template, assigning it to the table's member selects the version for
// Listed and so causes it to be made.
void install(PosixCalls& table) {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) table.name = name;
#include "posix_calls.h"
}

}  // namespace own
}  // namespace passed

void takeStartingState(FileOperationRecorder& r) {
    namespace fs = std::filesystem;
    // Indexing alone creates the key, which keeps a directory without files in the record; the
    // same is done for each directory found below.
    r.record.directories["."];
    for (const auto& entry : fs::recursive_directory_iterator(r.root)) {
        const std::string path = entry.path().string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) cannotRecord("cannot look at " + path);
        const std::string relative = underRoot(path);
        if (S_ISDIR(info.st_mode)) {
            r.record.directories[relative];
            continue;
        }
        if (!S_ISREG(info.st_mode)) cannotRecord("an entry that is no regular file: " + path);
        // Two names linked to one inode share one file number, and the bytes are read only at the
        // first of them.
        auto known = r.filesByInode.find(inodeOf(info));
        if (known == r.filesByInode.end()) {
            RecordedFile file;
            file.bytes = fixture::readFile(path);
            file.seconds = modifiedTimeOf(info).tv_sec;
            file.nanoseconds = modifiedTimeOf(info).tv_nsec;
            known = r.filesByInode.emplace(inodeOf(info), static_cast<int>(r.record.files.size())).first;
            r.record.files.push_back(std::move(file));
        }
        const size_t slash = relative.rfind('/');
        const std::string directory = slash == std::string::npos ? "." : relative.substr(0, slash);
        // For a name directly under the root no slash is found, and npos + 1 wraps to 0, so the
        // whole of "A" is the name and "." the directory. For "pkt/A" the slash is at 3, giving
        // pkt and A.
        r.record.directories[directory][relative.substr(slash + 1)] = known->second;
    }
}

}  // namespace

// Starting names are tried first, in the map's sorted order, so a file with several names gets the
// same label each time. A file made by the run gets the first name it was given, even if it was
// renamed later.
std::string fileLabel(const FileRecord& record, int file) {
    for (const auto& [directory, entries] : record.directories) {
        for (const auto& [name, number] : entries) {
            if (number == file) return directory == "." ? name : directory + "/" + name;
        }
    }
    for (const FileOperation& operation : record.operations) {
        if (operation.file == file &&
            (operation.kind == FileOperationKind::addEntry || operation.kind == FileOperationKind::renameEntry)) {
            const bool top = operation.directory == ".";
            return "the new " + (top ? operation.name : operation.directory + "/" + operation.name);
        }
    }
    return "a new file never named";
}

std::string describe(const FileRecord& record, const FileOperation& operation) {
    std::string text = std::string(systemCallName(operation.call)) + " (system call " +
                       std::to_string(operation.position) + "): ";
    const auto place = [](const std::string& directory, const std::string& name) {
        return directory == "." ? name : directory + "/" + name;
    };
    // There is no default case, so a compiler can warn when a kind is added without words for it.
    switch (operation.kind) {
        case FileOperationKind::makeUnnamed: return text + "a file made with no name in " + operation.directory;
        case FileOperationKind::write:
            return text + "write of " + fileLabel(record, operation.file) + " at " + std::to_string(operation.offset) +
                   ", " + std::to_string(operation.bytes.size()) + " bytes";
        case FileOperationKind::syncFile: return text + "sync of " + fileLabel(record, operation.file);
        case FileOperationKind::syncDirectory: return text + "sync of the directory " + operation.directory;
        case FileOperationKind::setTime: return text + "time set on " + fileLabel(record, operation.file);
        case FileOperationKind::addEntry:
            return text + "entry " + place(operation.directory, operation.name) + " made";
        case FileOperationKind::removeEntry:
            return text + "entry " + place(operation.directory, operation.name) + " removed";
        case FileOperationKind::renameEntry:
            return text + "entry " + place(operation.fromDirectory, operation.fromName) + " renamed " +
                   place(operation.directory, operation.name);
    }
    return text;
}

// The wrappers call through real, while saved is what the table held before and is put back at the
// end. A second recorder aborts, as there is only one pointer to find it by.
FileOperationRecorder::FileOperationRecorder(const std::string& rootDirectory)
    : root(canonical(rootDirectory)), real(realPosixCalls()), saved(posixCalls()) {
    if (active != nullptr) std::abort();
    // Set before the scan, because underRoot reads the root through this pointer. The wrappers
    // come last, so that the scan itself adds neither counts nor operations to the record.
    active = this;
    takeStartingState(*this);
    passed::own::install(posixCalls());
}

FileOperationRecorder::~FileOperationRecorder() {
    // The table is restored before the pointer is cleared, so no wrapper can be reached through it
    // once the pointer is null.
    posixCalls() = saved;
    active = nullptr;
}

}  // namespace qwk::testing
