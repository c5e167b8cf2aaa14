// The attachment-list reader over arbitrary bytes: it ends, prints one dot per entry, and
// every file name and fourth field it gives is a run of bytes of the list itself.
#include <cstdint>
#include <string>

#include "attach_list.h"
#include "files.h"
#include "frame.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qwk::fuzz;
    const std::string list(reinterpret_cast<const char*>(data), size);
    const std::string path = scratchDirectory() + "/ATTACHED.LST";
    writeFile(path, list);

    CapturingHost run;
    qwk::Program program(run.host, "clipfast", "");
    qwk::openFile(program, path, 2, qwk::OpenMode::readOnly);
    const qwk::AttachTable table = qwk::readAttachTable(program, 2, path);
    qwk::closeFile(program, 2);
    qwk::flushConsole(program);

    check(run.output == std::string(table.entries.size(), '.'), "one dot per entry");
    check(run.errors.empty(), "a readable list reads without a diagnostic");
    check(table.entries.size() <= size + 1, "no more entries than the list has bytes");
    const size_t end = list.find('\x1a');
    for (const qwk::AttachEntry& entry : table.entries) {
        check(entry.fileName.empty() || list.find(entry.fileName) != std::string::npos, "a file name is bytes of the list");
        check(entry.fourthField.empty() || list.find(entry.fourthField) != std::string::npos,
              "a fourth field is bytes of the list");
        check(entry.fileName.find('\x1a') == std::string::npos, "no end-of-file mark inside a field");
    }
    if (end == 0) check(table.entries.empty(), "a list that starts with 1Ah is empty");
    return 0;
}
