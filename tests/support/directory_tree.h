// Everything below a directory, walked one way for the tests, the fuzz targets and run-cases
// (tools/run_cases.cpp); it needs nothing of the test framework.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <system_error>

namespace qwk::testing {

enum class TreeKind : uint8_t { file, directory, link };

// Calls `visit` for each entry below `root`, in the walk's order, with its path relative to
// the root ('/'-separated), its full path, its kind and, for a file, its bytes (a link's
// target for a link; links are not followed). A walk that cannot go on throws, or with
// `error` given stops there and sets it.
using TreeVisit = std::function<void(const std::string& path, const std::string& fullPath, TreeKind kind,
                                     std::string contents)>;
void walkTree(const std::string& root, const TreeVisit& visit, std::error_code* error = nullptr);

// Everything below a directory, by path relative to it: a file's bytes, "<dir>" for a
// directory, "-> TARGET" for a symbolic link (not followed).
std::map<std::string, std::string> directoryTree(const std::string& root);

}  // namespace qwk::testing
