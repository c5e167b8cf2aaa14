# What the documents repeat of the build, checked against it: every version they name (the
# manual pages' .TH lines and --version examples, the change log, the file names of the README
# and docs/) is the project's, and the kinds of test that docs/testing.md's table and
# scripts/qwk help name are the labels of tests/CMakeLists.txt.
#
#   cmake -DROOT=DIR -DVERSION=X.Y.Z -DLABELS="unit;programs;..." -P docs_check.cmake
#
# Fails, naming each file and what it says, when one differs.
cmake_minimum_required(VERSION 3.20)
set(problems "")

file(GLOB documents "${ROOT}/man/*.[1-9]" "${ROOT}/docs/*.md")
list(APPEND documents "${ROOT}/README.md" "${ROOT}/packaging/changelog")
foreach(document IN LISTS documents)
    file(READ "${document}" text)
    # qwktools 1.0.0, qwktools (1.0.0), qwktools_1.0.0_amd64.deb, qwktools-1.0.0.tar.gz, and
    # "scrubline (qwktools) 1.0.0" as --version prints it.
    string(REGEX MATCHALL "qwktools[-_ ][(]?[0-9]+[.][0-9]+[.][0-9]+|[(]qwktools[)] [0-9]+[.][0-9]+[.][0-9]+"
        named "${text}")
    foreach(name IN LISTS named)
        string(REGEX MATCH "[0-9]+[.][0-9]+[.][0-9]+" version "${name}")
        if(NOT version STREQUAL VERSION)
            file(RELATIVE_PATH shown "${ROOT}" "${document}")
            string(APPEND problems "${shown}: \"${name}\" where the project's version is ${VERSION}\n")
        endif()
    endforeach()
endforeach()

# compareLabels(WHERE FOUND): the labels a document names against LABELS.
function(compareLabels where found)
    foreach(label IN LISTS LABELS)
        if(NOT label IN_LIST found)
            string(APPEND problems "${where}: the label ${label} is missing\n")
        endif()
    endforeach()
    foreach(label IN LISTS found)
        if(NOT label IN_LIST LABELS)
            string(APPEND problems "${where}: no tests are labelled ${label}\n")
        endif()
    endforeach()
    set(problems "${problems}" PARENT_SCOPE)
endfunction()

file(STRINGS "${ROOT}/docs/testing.md" rows REGEX "^\\| `[a-z]+` \\|")
set(found "")
foreach(row IN LISTS rows)
    string(REGEX MATCH "^\\| `([a-z]+)`" label "${row}")
    list(APPEND found "${CMAKE_MATCH_1}")
endforeach()
compareLabels("docs/testing.md's table of kinds" "${found}")

file(READ "${ROOT}/scripts/qwk" text)
string(REGEX MATCH "KIND one of[ \n]+([a-z, \n]+)[.]" sentence "${text}")
string(REGEX MATCHALL "[a-z]+" found "${CMAKE_MATCH_1}")
compareLabels("scripts/qwk help" "${found}")

if(problems)
    message(FATAL_ERROR "${problems}the documents differ from the build")
endif()
message(STATUS "every version the documents name is ${VERSION}; their kinds of test are the labels")
