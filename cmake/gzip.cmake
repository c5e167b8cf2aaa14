# Documents installed compressed, as Debian policy asks of manual pages and of documents over
# 4 KiB: the way gzip -9n leaves them, with no name or time inside, so a rebuild gives the same
# bytes. Without gzip they are installed as they are.
#   include(gzip) and qwk_gzip(VARIABLE SOURCE)      VARIABLE: the file to install
find_program(QWK_GZIP gzip)
function(qwk_gzip variable source)
    get_filename_component(name ${source} NAME)
    if(NOT QWK_GZIP)
        set(${variable} ${source} PARENT_SCOPE)
        return()
    endif()
    set(built ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${built}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/${name}
        COMMAND ${QWK_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/${name}
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
    set(${variable} ${built} PARENT_SCOPE)
endfunction()
