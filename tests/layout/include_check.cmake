# Only the hosts touch the system: every file in the packet-access library and in a program's
# folder includes only C++ standard headers, headers of the library, and headers of its own
# folder; never a system header and never a header of hosts/.
#
#   cmake -DROOT=DIR -DFOLDERS="common;scrubline;..." [-DLIBRARY=common] -P include_check.cmake
#
# Fails, naming each file, line and header, when one does.
set(standardHeaders
    algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
    climits clocale cmath compare complex concepts condition_variable csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution
    expected filesystem format forward_list fstream functional future initializer_list iomanip
    ios iosfwd iostream istream iterator limits list locale map memory memory_resource mutex new
    numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore
    set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
    string_view syncstream system_error thread tuple type_traits typeindex typeinfo
    unordered_map unordered_set utility valarray variant vector version)
if(NOT LIBRARY)
    set(LIBRARY common)
endif()

set(problems "")
foreach(folder IN LISTS FOLDERS)
    file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
                list(FIND standardHeaders "${CMAKE_MATCH_1}" at)
                if(at EQUAL -1)
                    list(APPEND problems "${source}: <${CMAKE_MATCH_1}> is not a C++ standard header")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(header "${CMAKE_MATCH_1}")
                get_filename_component(own "${source}" DIRECTORY)
                if(header MATCHES "\\.\\." OR header MATCHES "^/"
                   OR NOT (EXISTS "${own}/${header}" OR EXISTS "${ROOT}/${LIBRARY}/${header}"))
                    list(APPEND problems "${source}: \"${header}\" is neither the library's nor its own folder's")
                endif()
            elseif(NOT line MATCHES "#[ \t]*include[ \t]+QWK_LIMITS_HEADER")
                list(APPEND problems "${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
endforeach()
list(LENGTH problems count)
if(count GREATER 0)
    message(FATAL_ERROR "${count} includes reach past the library and the folder's own headers")
endif()
