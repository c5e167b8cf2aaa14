/*
 * Compares a file before and after a run byte by byte, counting permitted changes and stopping at
 * the first other one.
 */
#include "scrubline_changes.h"

#include <cstddef>

namespace qwk::testing {

ScrublineChanges scrublineChanges(const std::string& before, const std::string& after) {
    ScrublineChanges changes;
    if (after.size() != before.size()) {
        changes.wrong = "the size changed from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
        return changes;
    }
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        // Positions 255, 383, 511 and so on pass. Byte 127 also ends a block, but the first one,
        // so the second condition rejects it.
        if (i % 128 != 127 || i < 255) {
            changes.wrong = "byte " + std::to_string(i) + " changed, which is no network tag of a header";
            return changes;
        }
        if (after[i] != ' ') {
            changes.wrong = "the tag at byte " + std::to_string(i) + " changed to another byte than a blank";
            return changes;
        }
        ++changes.cleared;
    }
    return changes;
}

}  // namespace qwk::testing
