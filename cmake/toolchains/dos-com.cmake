# Builds the four programs as DOS .COM files with the system's g++ in 16-bit mode and the
# project's own start-up code and run time (hosts/dos/). Use:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/dos-com.cmake -B build-dos
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# The compiler cannot link a program without the project's run time: check it with a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(QWK_HOST_DOS ON CACHE BOOL "Build the DOS .COM programs" FORCE)
set(QWK_TESTS OFF CACHE BOOL "No tests in the DOS build" FORCE)

get_filename_component(QWK_DOS_DIR "${CMAKE_CURRENT_LIST_DIR}/../../hosts/dos" ABSOLUTE)

# i386 only: later instructions (cmov) are not there on every machine that runs DOS.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fno-pie -fno-pic \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics \
-fno-use-cxa-atexit -mpreferred-stack-boundary=2 -fno-jump-tables -ffunction-sections -fdata-sections \
-isystem ${QWK_DOS_DIR}/include")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
# Small code first: it shares the segment with the data, the heap and the stack.
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "Optimized for size")
