# The Linux calls the POSIX host takes where the system has them, each found here, at configure
# time, and written to posix_config.h (one 0 or 1 each). Where one is missing the host takes its
# portable way, which POSIX.1-2008 alone provides; docs/hosts.md, under POSIX, says which way
# stands in for which call. With QWK_POSIX_FAST_PATHS off every check counts as failed, as on a
# system without the calls, so the portable ways are built and tested on Linux too (the
# portable preset).
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)
include(CheckStructHasMember)

option(QWK_POSIX_FAST_PATHS "Let the POSIX host take the Linux calls the system has (off: POSIX.1-2008 alone)" ON)
option(QWK_POSIX_STRICT
    "Compile the POSIX host with only POSIX.1-2008's declarations in sight (glibc without _GNU_SOURCE); needs QWK_POSIX_FAST_PATHS off"
    OFF)

if(QWK_POSIX_FAST_PATHS)
    # A file made with no name in its directory, named later through /proc/self/fd.
    check_cxx_symbol_exists(O_TMPFILE "fcntl.h" QWK_HAVE_O_TMPFILE)
    # A held directory that needs no right to read it, and a descriptor of a link itself whose
    # target readlinkat reads by an empty name: Linux's way (other systems' O_PATH may differ).
    check_cxx_source_compiles([[
        #include <fcntl.h>
        #ifndef __linux__
        #error an O_PATH descriptor of a link read by an empty name is Linux's
        #endif
        int main() { return O_PATH; }
    ]] QWK_HAVE_O_PATH)
    check_cxx_source_compiles([[
        #include <fcntl.h>
        #include <stdio.h>
        int main() { return renameat2(AT_FDCWD, "a", AT_FDCWD, "b", RENAME_NOREPLACE); }
    ]] QWK_HAVE_RENAMEAT2)
    check_cxx_symbol_exists(copy_file_range "unistd.h" QWK_HAVE_COPY_FILE_RANGE)
    check_cxx_source_compiles([[
        #include <dirent.h>
        #include <cstddef>
        int main() {
            char entries[1024];
            return static_cast<int>(getdents64(0, entries, sizeof entries)) +
                   static_cast<int>(offsetof(struct dirent64, d_reclen) + offsetof(struct dirent64, d_name));
        }
    ]] QWK_HAVE_GETDENTS64)
    # The numbers fstatfs gives for a file system's type are the Linux kernel's own.
    check_cxx_source_compiles([[
        #include <sys/vfs.h>
        #ifndef __linux__
        #error the numbers of the file system types are the Linux kernel's
        #endif
        int main() { struct statfs info; return fstatfs(0, &info) + static_cast<int>(info.f_type); }
    ]] QWK_HAVE_STATFS_TYPES)
endif()

foreach(call O_TMPFILE O_PATH RENAMEAT2 COPY_FILE_RANGE GETDENTS64 STATFS_TYPES)
    if(QWK_POSIX_FAST_PATHS AND QWK_HAVE_${call})
        set(QWK_POSIX_HAS_${call} 1)
    else()
        set(QWK_POSIX_HAS_${call} 0)
    endif()
endforeach()
# A file with no name whose directory sync fails gets a temporary name back by renameat2, which
# never replaces an entry: without it no file is made with no name.
if(NOT QWK_POSIX_HAS_RENAMEAT2)
    set(QWK_POSIX_HAS_O_TMPFILE 0)
endif()
# No fast path, but a spelling: a file's times are st_mtim and st_ctim in POSIX.1-2008, and
# st_mtimespec and st_ctimespec on macOS.
check_struct_has_member("struct stat" st_mtim "sys/stat.h" QWK_HAVE_STAT_MTIM LANGUAGE CXX)
if(QWK_HAVE_STAT_MTIM)
    set(QWK_POSIX_STAT_MTIM 1)
else()
    set(QWK_POSIX_STAT_MTIM 0)
endif()

if(QWK_POSIX_STRICT AND QWK_POSIX_FAST_PATHS)
    message(FATAL_ERROR "QWK_POSIX_STRICT needs QWK_POSIX_FAST_PATHS off: the fast paths are Linux's own calls")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/posix_config.h.in ${CMAKE_CURRENT_BINARY_DIR}/posix/posix_config.h)
