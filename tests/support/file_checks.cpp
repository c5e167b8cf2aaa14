/*
 * Picks a name out of a message unit and compares two byte strings, reporting a mismatch by sizes
 * and position.
 */
#include "file_checks.h"

namespace qwk::testing {

std::string namedIn(const std::string& messages, size_t offset) {
    const std::string line = messages.substr(offset, 72);
    const size_t start = line.find(") ") + 2;
    return line.substr(start, line.find(' ', start) - start);
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one string is the start of the other, the count stops at the shorter length: "abc"
    // against "abcd" gives byte 3.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes, " << expected.size()
                                         << " expected; first difference at byte " << at;
}

}  // namespace qwk::testing
