# Linux on 64-bit ARM, with Debian's aarch64-linux-gnu-g++; tests run under qemu-aarch64.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -B build-aarch64
set(QWK_CROSS_TRIPLE aarch64-linux-gnu)
set(QWK_CROSS_PROCESSOR aarch64)
set(QWK_QEMU_NAME aarch64)
set(QWK_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
