# GoogleTest for the tests. A native build uses the installed package. A cross build has no
# installed library for its target, so it compiles Debian's GoogleTest sources (package
# `googletest`) with the target's compiler; the targets get the same GTest:: names.
if(CMAKE_CROSSCOMPILING)
    set(QWK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
    if(NOT EXISTS ${QWK_GOOGLETEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources at ${QWK_GOOGLETEST_SOURCE} (Debian package googletest)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${QWK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Its sources are not held to this project's warning flags.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(gtest PRIVATE -w)
        target_compile_options(gtest_main PRIVATE -w)
    endif()
    # Linked statically, its streaming of results would bring in the C library's resolver
    # (see googletest_no_stream.cpp), through a linker that takes --wrap (GNU ld's; Zig's
    # refuses it, and its musl's resolver needs nothing at run time).
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        include(CheckLinkerFlag)
        check_linker_flag(CXX "-Wl,--wrap=getaddrinfo" QWK_LINKER_TAKES_WRAP)
        if(QWK_LINKER_TAKES_WRAP)
            target_sources(gtest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/googletest_no_stream.cpp)
            target_link_options(gtest INTERFACE -Wl,--wrap=getaddrinfo -Wl,--wrap=freeaddrinfo)
        endif()
    endif()
else()
    find_package(GTest QUIET)
endif()
