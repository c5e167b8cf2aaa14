# Linux on x86-64 with musl in place of glibc, every program and test linked statically
# (musl's own way), with Zig's clang and libc++ (zig.cmake). The programs run here as they
# are, so the tests run natively and no emulator is named.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-linux-musl.cmake -B build-musl
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QWK_ZIG_TARGET x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
