# What the Linux cross builds share: Debian's cross compiler for QWK_CROSS_TRIPLE, the
# target's own libraries only, every program linked statically, and qemu-user to run the
# tests.
#
# Static linking matters: a dynamically linked program needs qemu-user's `-L` prefix to find
# its loader, and under that prefix a listing of `/` shows the sysroot, which the host's
# case-insensitive lookup of absolute names would walk. A static program runs under plain
# `qemu-ARCH`, and so does every program a test starts from inside it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QWK_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${QWK_CROSS_TRIPLE}-gcc)  # GoogleTest's project enables C too
set(CMAKE_CXX_COMPILER ${QWK_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QWK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(QWK_QEMU_${QWK_CROSS_PROCESSOR} qemu-${QWK_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QWK_QEMU_${QWK_CROSS_PROCESSOR}})
