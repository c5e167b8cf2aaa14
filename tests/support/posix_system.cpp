/*
 * Gives the tests one form for system features that differ between platforms, chosen when
 * compiling by the configure macros. Where a feature is absent, the functions still exist and
 * answer with 0, false or an empty string, so callers compile everywhere and must check the
 * result.
 */
#include "posix_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "posix_config.h"
#include "test_config.h"

#if QWK_TEST_EXCHANGE_NAMES == 2
#include <linux/fs.h>
#include <sys/syscall.h>
#endif

namespace qwk::testing {

#if QWK_POSIX_STAT_MTIM
struct timespec& modifiedTimeOf(struct stat& info) { return info.st_mtim; }
const struct timespec& modifiedTimeOf(const struct stat& info) { return info.st_mtim; }
struct timespec& changedTimeOf(struct stat& info) { return info.st_ctim; }
#else
struct timespec& modifiedTimeOf(struct stat& info) { return info.st_mtimespec; }
const struct timespec& modifiedTimeOf(const struct stat& info) { return info.st_mtimespec; }
struct timespec& changedTimeOf(struct stat& info) { return info.st_ctimespec; }
#endif

unsigned renameNoReplaceFlag() {
#ifdef RENAME_NOREPLACE
    return RENAME_NOREPLACE;
#else
    return 0;
#endif
}

bool exchangeNames(const std::string& first, const std::string& second) {
#if QWK_TEST_EXCHANGE_NAMES == 1
    return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
#elif QWK_TEST_EXCHANGE_NAMES == 2
    // syscall returns -1 and sets errno on failure, so callers see the same result as from the
    // library function.
    return ::syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)first;
    (void)second;
    errno = ENOSYS;
    return false;
#endif
}

std::string descriptorPath(int fd) {
#if QWK_TEST_DESCRIPTOR_PATHS == 1
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no closing zero, so the string is built from the returned length.
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
#elif QWK_TEST_DESCRIPTOR_PATHS == 2
    char path[PATH_MAX] = {};
    return ::fcntl(fd, F_GETPATH, path) == 0 ? std::string(path) : std::string();
#else
    (void)fd;
    return std::string();
#endif
}

size_t openDescriptorCount() {
    rlimit limit{};
    // At most 4096 numbers are tried, which bounds the loop under a huge or unlimited limit; a
    // descriptor numbered 4096 or above is not counted. A limit of 1024 tries 0 to 1023.
    rlim_t highest = 4096;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < highest) {
        highest = limit.rlim_cur;
    }
    size_t open = 0;
    for (rlim_t fd = 0; fd < highest; ++fd) {
        // F_GETFD fails on a number that is not open, and asking changes nothing and opens no
        // descriptor that would be counted itself.
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    }
    return open;
}

}  // namespace qwk::testing
