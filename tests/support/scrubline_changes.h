// What a Scrubline run may change in a message file: only the network tag of a message's
// header (the last byte of a 128-byte block after the packet's first block), only to a
// blank, the file's size kept. Shared by the Scrubline tests and its fuzz target, so it
// needs nothing of the test framework.
#pragma once

#include <string>

namespace qwk::testing {

struct ScrublineChanges {
    long cleared = 0;   // the tags cleared to a blank
    std::string wrong;  // the first change no run may make, in words; empty when there is none
};
ScrublineChanges scrublineChanges(const std::string& before, const std::string& after);

}  // namespace qwk::testing
