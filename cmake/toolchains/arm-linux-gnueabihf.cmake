# Linux on 32-bit ARM with hardware floating point (the armhf of Debian and Raspberry Pi OS),
# with Debian's arm-linux-gnueabihf-g++; tests run under qemu-arm. The 32-bit build is what
# keeps file offsets past 4 GiB and times past 2038 honest: the project builds every Linux
# variant with 64-bit off_t and time_t (CMakeLists.txt).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake -B build-armhf
set(QWK_CROSS_TRIPLE arm-linux-gnueabihf)
set(QWK_CROSS_PROCESSOR arm)
set(QWK_QEMU_NAME arm)
set(QWK_DEBIAN_ARCHITECTURE armhf)
# g++ notes on ARM that the passing of some arguments changed in GCC 7.1; that matters only
# beside objects built by an older g++, and there are none.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
