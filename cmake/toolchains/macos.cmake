# What the macOS builds share: Mach-O programs for QWK_ZIG_TARGET with Zig's clang and libc++
# and its macOS headers and libSystem stubs (zig.cmake). Nothing here runs a Mach-O file, so
# the programs and tests are built, linked and not run; no emulator is named.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${QWK_MACOS_PROCESSOR})
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
# CMake's Darwin platform asks for install_name_tool (the GoogleTest project's install rules);
# LLVM's, from Debian's llvm package, edits Mach-O files from here.
find_program(CMAKE_INSTALL_NAME_TOOL NAMES llvm-install-name-tool llvm-install-name-tool-14 REQUIRED)
