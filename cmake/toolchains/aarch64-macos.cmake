# macOS on 64-bit ARM (Apple silicon), built and linked here, not run (macos.cmake).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-macos.cmake -B build-macos-arm64
set(QWK_MACOS_PROCESSOR arm64)
set(QWK_ZIG_TARGET aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
