// What the POSIX host shows of itself: how it turns a DOS name into a path of its own, and
// the table of system calls it makes. Used inside the POSIX host and by the tests, which
// check the names on temporary directories and replace table entries to fail or end a run
// at any one system call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <time.h>

#include "bytes.h"

namespace qwk {

struct HostName {
    Bytes path;             // the host path; empty when the name names nothing
    uint16_t error = 0;     // a DOS error number when the name cannot be resolved
    bool wildcard = false;  // the last component holds `*` or `?`
};

// Resolves a DOS name: a leading `C:` maps to the directory in QWK_DRIVE_C (`C:X` and
// `C:\X` alike), a leading separator starts at the host root, other names are relative to
// the working directory. Each component matches a directory entry ignoring ASCII case: the
// entry spelled as written if there is one, else the one spelled in lower case, else any one
// entry that matches (which of several is not defined); a component that matches nothing is
// kept as written. The host's entries resolve names the same way, through directories they
// hold open for the run.
HostName resolveHostName(ByteView dosName);

// Every system call the POSIX host makes, one entry each, with the system's own signature
// (openat takes its mode always). The host reads errno after a failed entry, so a
// replacement that fails sets errno. Names are looked up relative to a directory the host
// holds open (or AT_FDCWD with a whole path); a directory is read with getdents64, and
// fstatfs tells whose clock stamps its times.
struct PosixCalls {
    int (*openat)(int directory, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* data, size_t count, off_t offset);
    ssize_t (*write)(int fd, const void* data, size_t count);
    ssize_t (*copy_file_range)(int source, off_t* sourceOffset, int target, off_t* targetOffset, size_t count,
                               unsigned flags);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int directory, const char* path, struct stat* info, int flags);
    int (*fstatfs)(int fd, struct statfs* info);
    int (*fsync)(int fd);
    int (*flock)(int fd, int operation);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*linkat)(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
    int (*renameat2)(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags);
    int (*unlinkat)(int directory, const char* path, int flags);
    ssize_t (*getdents64)(int fd, void* buffer, size_t count);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    char* (*realpath)(const char* path, char* resolved);
    pid_t (*getpid)();
};

// The table the POSIX host calls through; a test swaps entries and puts the saved table
// back when done.
PosixCalls& posixCalls();

// The table of the real system calls.
PosixCalls realPosixCalls();

// The name pattern of the files the host makes under a temporary name where the file system
// cannot make a file with no name: a dot, "qwk-", the process number, "-", a count, ".tmp"
// (".qwk-4711-0.tmp"). It never ends in a dot and three digits, so it is never a numbered
// name, nor a packet file's name.
Bytes temporaryName(long processNumber, unsigned count);

}  // namespace qwk
