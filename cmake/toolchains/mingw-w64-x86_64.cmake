# 64-bit Windows programs from Debian's mingw-w64 cross compiler (the POSIX threads flavour,
# which the C++ library's threads need), linked statically so that each .exe stands alone,
# and run under Wine by CTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest starts each test executable through Wine; the wrapper keeps Wine's own messages
# out of the test output and stops a crash from ending in Wine's debugger.
get_filename_component(QWK_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../scripts/emulators/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QWK_WINE_RUN})
