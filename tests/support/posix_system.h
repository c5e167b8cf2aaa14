// What the POSIX tests ask of the system beyond the host's table, each the way this system
// has it: the configure checks of the host (posix_config.h) and of the tests
// (test_config.h, written from tests/CMakeLists.txt) say which.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace qwk::testing {

// A file's modification and change times, by the name the system gives them (st_mtim, or
// macOS's st_mtimespec).
struct timespec& modifiedTimeOf(struct stat& info);
const struct timespec& modifiedTimeOf(const struct stat& info);
struct timespec& changedTimeOf(struct stat& info);

// Makes two names change places in one step (Linux's renameat2 with RENAME_EXCHANGE, or its
// system call where the C library does not declare it); false with errno ENOSYS on a system
// without it (platformHas(Feature::exchangeNames)).
bool exchangeNames(const std::string& first, const std::string& second);

// renameat2's flag that refuses to replace an entry (RENAME_NOREPLACE); 0 on a system that
// has none.
unsigned renameNoReplaceFlag();

// The path of the file or directory open on `fd` (Linux's /proc/self/fd, or fcntl's
// F_GETPATH); empty where the system shows none (platformHas(Feature::descriptorPaths)).
std::string descriptorPath(int fd);

// How many descriptors the process has open, counted through fcntl.
size_t openDescriptorCount();

}  // namespace qwk::testing
