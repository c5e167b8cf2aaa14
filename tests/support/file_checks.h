// What the tests read in the files a run leaves and how they compare them, shared by the
// crash sweep, the power-cut test, the host tests and the programs' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace qwk::testing {

// The name the attach line in the 72-byte unit at `offset` names: after ") ", up to a blank.
std::string namedIn(const std::string& messages, size_t offset = 0);

// Equal bytes; a failure tells the sizes and where they part, never the bytes (the files
// are too long to print whole).
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);

}  // namespace qwk::testing
