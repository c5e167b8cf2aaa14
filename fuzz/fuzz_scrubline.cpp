// One Scrubline run over an arbitrary message file: it ends with its last lines, changes
// only network-tag bytes of headers and only to a blank (scrubline_changes.h, the check of
// the Scrubline tests), and counts exactly those.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "scrubline.h"
#include "scrubline_changes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qwk::fuzz;
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string path = scratchDirectory() + "/MESSAGES.DAT";
    writeFile(path, before);

    CapturingHost run;
    check(qwk::runScrubline(run.host, path) == 0, "exit code 0");
    const qwk::testing::ScrublineChanges changes = qwk::testing::scrublineChanges(before, readFile(path));
    if (!changes.wrong.empty()) fail(changes.wrong.c_str());
    const long changed = changes.cleared;
    check(run.output.rfind("Scrubline Ver 1.00\r\nRecs: ", 0) == 0, "banner and block total first");
    const std::string last = " network tag" + std::string(changed == 1 ? "" : "s") + ".\r\n\r\n";
    check(run.output.size() >= last.size() && run.output.compare(run.output.size() - last.size(), last.size(), last) == 0,
          "the result line and the empty line last");
    check(run.output.find("Cleared " + std::to_string(changed) + " ") != std::string::npos, "the count is what changed");
    check(run.errors.empty(), "nothing on standard error without a failure");
    return 0;
}
