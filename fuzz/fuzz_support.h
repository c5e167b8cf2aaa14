// What the fuzz targets share: a scratch directory, whole-file reads and writes, a host whose
// console is captured, and a check that stops the fuzzer when a property fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"
#include "whole_files.h"

namespace qwk::fuzz {

// A host over the real file system whose standard output and error are kept, not shown.
struct CapturingHost {
    CapturingHost();
    Host host;
    std::string output;
    std::string errors;
};

// The scratch directory of this fuzzing process, made on first use.
const std::string& scratchDirectory();

using fixture::readFile;
using fixture::writeFile;
bool exists(const std::string& path);
void removeTree(const std::string& path);

// Splits an input into parts at each occurrence of the separator "\n--8<--\n".
std::string part(const uint8_t* data, size_t size, int index);

[[noreturn]] inline void fail(const char* property) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

inline void check(bool holds, const char* property) {
    if (!holds) fail(property);
}

}  // namespace qwk::fuzz
