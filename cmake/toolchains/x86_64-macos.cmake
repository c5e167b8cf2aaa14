# macOS on x86-64 (Intel Macs), built and linked here, not run (macos.cmake).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-macos.cmake -B build-macos-x86_64
set(QWK_MACOS_PROCESSOR x86_64)
set(QWK_ZIG_TARGET x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/macos.cmake)
