# A program's or a text's DOS name: the first eight letters of its name, in capitals (so
# Scrubline is SCRUBLIN). The DOS build names its .COM programs by it, the DOS package its
# manual pages' texts.
#   include(dos_name) and qwk_dos_name(VARIABLE NAME)       in a build
#   cmake -D NAME=scrubline -P cmake/dos_name.cmake          prints SCRUBLIN
function(qwk_dos_name variable name)
    string(TOUPPER "${name}" upper)
    string(SUBSTRING "${upper}" 0 8 short)
    set(${variable} "${short}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    qwk_dos_name(short "${NAME}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${short}")
endif()
