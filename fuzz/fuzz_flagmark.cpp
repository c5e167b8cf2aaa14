// One Flagmark run over an arbitrary message file and flag file (or none): it ends with its
// last lines; the message file is untouched; an existing flag file keeps its length and
// changes only 01h bytes to 06h; a new one is 4096 bytes of 01h and 06h; the count printed
// is exactly the number of bytes changed.
#include <cstdint>
#include <filesystem>
#include <string>

#include "flagmark.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qwk::fuzz;
    const std::string directory = scratchDirectory() + "/flagmark";
    removeTree(directory);
    std::filesystem::create_directory(directory);
    const std::string messages = part(data, size, 0);
    // Without a second part there is no flag file.
    const bool flagFileThere = std::string(reinterpret_cast<const char*>(data), size).find("\n--8<--\n") != std::string::npos;
    const std::string flagsBefore = flagFileThere ? part(data, size, 1) : std::string(4096, '\x01');
    writeFile(directory + "/MESSAGES.DAT", messages);
    if (flagFileThere) writeFile(directory + "/NETFLAGS.DAT", flagsBefore);

    CapturingHost run;
    check(qwk::runFlagmark(run.host, directory) == 0, "exit code 0");
    check(readFile(directory + "/MESSAGES.DAT") == messages, "the message file is untouched");
    const std::string flags = readFile(directory + "/NETFLAGS.DAT");
    check(flags.size() == flagsBefore.size(), "the flag file keeps its length, a new one is 4096 bytes");
    long changed = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] == flagsBefore[i]) continue;
        check(flagsBefore[i] == '\x01' && flags[i] == '\x06', "only 01h becomes 06h");
        check(i <= 32766, "no byte past offset 32766 is written");
        ++changed;
    }
    check(run.output.rfind("Flagmark Ver 1.00\r\nUpdated ", 0) == 0, "banner and count line");
    const std::string last = " network status flag" + std::string(changed == 1 ? "" : "s") + ".\r\n\r\n";
    check(run.output.size() >= last.size() && run.output.compare(run.output.size() - last.size(), last.size(), last) == 0,
          "the count line and the empty line last");
    check(run.output.find("Updated " + std::to_string(changed) + " ") != std::string::npos, "the count is what changed");
    check(run.errors.empty(), "nothing on standard error without a failure");
    return 0;
}
