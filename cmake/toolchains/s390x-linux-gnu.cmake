# Linux on IBM Z (64-bit, big-endian), with Debian's s390x-linux-gnu-g++; tests run under
# qemu-s390x. The big-endian build is what keeps the library's byte order honest.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake -B build-s390x
set(QWK_CROSS_TRIPLE s390x-linux-gnu)
set(QWK_CROSS_PROCESSOR s390x)
set(QWK_QEMU_NAME s390x)
set(QWK_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
