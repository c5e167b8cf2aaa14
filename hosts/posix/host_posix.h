// What the POSIX host shows of itself: how it turns a DOS name into a path of its own, and
// the table of system calls it makes. Used inside the POSIX host and by the tests, which
// check the names on temporary directories and replace table entries to fail or end a run
// at any one system call.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "posix_config.h"
#if QWK_POSIX_HAS_STATFS_TYPES
#include <sys/vfs.h>
#endif

#include "bytes.h"

namespace qwk {

// A DOS name as the system's own, as every host calls it: here a path.
struct SystemName {
    Bytes path;             // the host path; empty when the name names nothing
    uint16_t error = 0;     // a DOS error number when the name cannot be resolved
    bool wildcard = false;  // the last component holds `*` or `?`
};

// Resolves a DOS name: a leading `C:` maps to the directory in QWK_DRIVE_C (`C:X` and
// `C:\X` alike; `\\?\C:\X`, `\\.\C:\X` and `//?/C:/X` as `C:\X`), a leading separator starts
// at the host root, other names are relative to the working directory. Each component
// matches a directory entry ignoring ASCII case: the entry spelled as written if there is
// one, else the one spelled in lower case, else any one entry that matches (which of several
// is not defined); a component that matches nothing is kept as written. The host's entries
// resolve names the same way, through directories they hold open for the run.
SystemName resolveSystemName(ByteView dosName);

// Every system call the POSIX host makes, one entry each, listed once in posix_calls.h with
// the system's own signature (openat takes its mode always). The host reads errno after a
// failed entry, so a replacement that fails sets errno. Names are looked up relative to a
// directory the host holds open (or AT_FDCWD with a whole path); a directory is read with
// getdents64 or readdir, and fstatfs, where the build has it, tells whose clock stamps its
// times.
struct PosixCalls {
#define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) result(*name) parameters = nullptr;
#include "posix_calls.h"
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
