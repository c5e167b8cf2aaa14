// One Peekpack run over an arbitrary message file and flag file (or none): it ends with its
// last line; it changes neither file and makes only an empty flag file where none was; it
// prints the block total and then whole 68-character header lines, no more than there are
// blocks, each showing the flag of its conference or 0.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "peekpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qwk::fuzz;
    static const bool inScratch = ::chdir(scratchDirectory().c_str()) == 0;
    check(inScratch, "the scratch directory is the current one");
    const std::string messages = part(data, size, 0);
    const bool flagFileThere = std::string(reinterpret_cast<const char*>(data), size).find("\n--8<--\n") != std::string::npos;
    const std::string flags = flagFileThere ? part(data, size, 1) : std::string();
    removeTree("NETFLAGS.DAT");
    writeFile("MESSAGES.DAT", messages);
    if (flagFileThere) writeFile("NETFLAGS.DAT", flags);

    CapturingHost run;
    check(qwk::runPeekpack(run.host, "") == 0, "exit code 0");
    check(readFile("MESSAGES.DAT") == messages, "the message file is untouched");
    check(exists("NETFLAGS.DAT") && readFile("NETFLAGS.DAT") == flags, "the flag file is untouched or made empty");

    const size_t blocks = messages.size() / 128;
    const std::string first = "Recs: " + std::to_string(blocks) + " \r\n";
    check(run.output.rfind(first, 0) == 0, "the block total first");
    check(run.output.size() >= first.size() + 2 && run.output.compare(run.output.size() - 2, 2, "\r\n") == 0,
          "the empty line last");
    const size_t listing = run.output.size() - first.size() - 2;
    check(listing % 70 == 0, "whole header lines");
    const size_t lines = listing / 70;
    check(lines + 2 <= blocks || lines == 0, "no more lines than headers");
    for (size_t i = 0; i < lines; ++i) {
        const std::string line = run.output.substr(first.size() + i * 70, 70);
        check(line.compare(24, 6, " Conf:") == 0 && line.compare(34, 8, " Blocks:") == 0 &&
                  line.compare(45, 8, " NetTag:") == 0 && line.compare(56, 9, " NetFlag:") == 0 &&
                  line.compare(68, 2, "\r\n") == 0,
              "the columns stand where they belong");
        const int flag = std::stoi(line.substr(65, 3));
        check(flag == 0 || flags.find(static_cast<char>(flag)) != std::string::npos, "a flag byte comes from the file");
    }
    check(run.errors.empty(), "nothing on standard error without a failure");
    return 0;
}
