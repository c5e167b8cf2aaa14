// The system calls of the POSIX host, written once. Each line names a call, what it returns,
// its parameters and the arguments that pass them on, the value it returns when it fails,
// whether it changes files when it succeeds, and the errnos a fault sweep fails it with (an
// I/O error, and what else that call meets in a run; EINTR for a transfer the host tries
// again when interrupted, which a sweep makes fail once only, as an interruption from then on
// would never end):
//
//     QWK_POSIX_CALL(name, result, (parameters...), (arguments...), failed, changes, (errnos...))
//
// A file that includes this list defines QWK_POSIX_CALL first, to say what each call makes
// there: host_posix.h the table's members, the host the real entries that call the system,
// and the tests' trap (tests/support/system_calls.*) the call's number and name, its
// default wrapper and the errors it is swept with. The list undefines the macro at its end.
// Each name is the system's own; openat takes its mode always.
//
// No include guard: every file that includes the list expands it anew. The types are the
// system's, from the headers host_posix.h includes; the errnos are <cerrno>'s. The Linux calls
// stand in the list only where this build takes them (posix_config.h); in their place the
// portable ways' calls, which POSIX.1-2008 has.
#ifndef QWK_POSIX_CALL
#error "define QWK_POSIX_CALL(name, result, parameters, arguments, failed, changes, errors) before including posix_calls.h"
#endif

QWK_POSIX_CALL(openat, int, (int directory, const char* path, int flags, mode_t mode), (directory, path, flags, mode),
               -1, true, (EIO, EACCES))
QWK_POSIX_CALL(close, int, (int fd), (fd), -1, false, (EIO))
QWK_POSIX_CALL(pread, ssize_t, (int fd, void* buffer, size_t count, off_t offset), (fd, buffer, count, offset), -1,
               false, (EIO, EINTR))
QWK_POSIX_CALL(pwrite, ssize_t, (int fd, const void* data, size_t count, off_t offset), (fd, data, count, offset), -1,
               true, (EIO, ENOSPC, EINTR))
QWK_POSIX_CALL(write, ssize_t, (int fd, const void* data, size_t count), (fd, data, count), -1, false, (EIO))
#if QWK_POSIX_HAS_COPY_FILE_RANGE
// A full disk, and a copy the kernel does not make here, which goes on through reads and
// writes.
QWK_POSIX_CALL(copy_file_range, ssize_t,
               (int source, off_t* sourceOffset, int target, off_t* targetOffset, size_t count, unsigned flags),
               (source, sourceOffset, target, targetOffset, count, flags), -1, true, (EIO, ENOSPC, EXDEV, EINTR))
#endif
QWK_POSIX_CALL(fstat, int, (int fd, struct stat* info), (fd, info), -1, false, (EIO))
QWK_POSIX_CALL(fstatat, int, (int directory, const char* path, struct stat* info, int flags),
               (directory, path, info, flags), -1, false, (EIO))
#if QWK_POSIX_HAS_STATFS_TYPES
QWK_POSIX_CALL(fstatfs, int, (int fd, struct statfs* info), (fd, info), -1, false, (EIO))
#endif
QWK_POSIX_CALL(fsync, int, (int fd), (fd), -1, false, (EIO))
// A lock another run holds, and a file system that takes none.
QWK_POSIX_CALL(flock, int, (int fd, int operation), (fd, operation), -1, false, (EIO, EWOULDBLOCK, ENOLCK))
QWK_POSIX_CALL(futimens, int, (int fd, const struct timespec times[2]), (fd, times), -1, true, (EIO))
QWK_POSIX_CALL(linkat, int, (int fromDirectory, const char* from, int toDirectory, const char* to, int flags),
               (fromDirectory, from, toDirectory, to, flags), -1, true, (EIO, EEXIST))
#if QWK_POSIX_HAS_RENAMEAT2
QWK_POSIX_CALL(renameat2, int, (int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags),
               (fromDirectory, from, toDirectory, to, flags), -1, true, (EIO, EEXIST))
#endif
QWK_POSIX_CALL(unlinkat, int, (int directory, const char* path, int flags), (directory, path, flags), -1, true, (EIO))
#if QWK_POSIX_HAS_GETDENTS64
QWK_POSIX_CALL(getdents64, ssize_t, (int fd, void* buffer, size_t count), (fd, buffer, count), -1, false, (EIO))
#else
// A directory read through a stream of its own on a descriptor opened for it, which the
// stream takes over and closedir closes; readdir answers null at the end, errno untouched.
QWK_POSIX_CALL(fdopendir, DIR*, (int fd), (fd), nullptr, false, (EIO, EMFILE))
QWK_POSIX_CALL(readdir, struct dirent*, (DIR* stream), (stream), nullptr, false, (EIO))
QWK_POSIX_CALL(closedir, int, (DIR* stream), (stream), -1, false, (EIO))
#endif
QWK_POSIX_CALL(clock_gettime, int, (clockid_t clock, struct timespec* now), (clock, now), -1, false, (EIO))
QWK_POSIX_CALL(readlinkat, ssize_t, (int directory, const char* path, char* target, size_t size),
               (directory, path, target, size), -1, false, (EIO))
QWK_POSIX_CALL(getpid, pid_t, (), (), -1, false, (EIO))

#undef QWK_POSIX_CALL
