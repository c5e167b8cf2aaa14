# GoogleTest for the tests. A native build uses the installed package; a cross build has no
# GoogleTest for its target, so it builds one from Debian's `googletest` sources with the
# cross compiler. Either way the tests link GTest::gtest and GTest::gtest_main.
if(CMAKE_CROSSCOMPILING)
    set(QWK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # GoogleTest is built with its own warnings, not the project's -Werror set.
    get_directory_property(qwk_saved_options COMPILE_OPTIONS)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
    add_subdirectory(${QWK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${qwk_saved_options}")
else()
    find_package(GTest REQUIRED)
endif()
