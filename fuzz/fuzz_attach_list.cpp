// The attachment-list reader over arbitrary bytes: it ends, prints one dot per entry, and
// every file name it keeps is a run of bytes of the list itself, and the entries it keeps
// are those the reader gives field by field.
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

    check(run.output == std::string(table.size(), '.'), "one dot per entry");
    check(run.errors.empty(), "a readable list reads without a diagnostic");
    check(table.size() <= size + 1, "no more entries than the list has bytes");
    const size_t end = list.find('\x1a');
    // The same list read field by field, the fourth field kept.
    qwk::openFile(program, path, 2, qwk::OpenMode::readOnly);
    qwk::ListReader reader(program, 2, path);
    qwk::AttachEntry entry;
    for (qwk::AttachTable::Place at = table.begin(); table.next(at, entry);) {
        check(entry.fileName.empty() || list.find(entry.fileName) != std::string::npos, "a file name is bytes of the list");
        check(entry.fileName.find('\x1a') == std::string::npos, "no end-of-file mark inside a field");
        check(!reader.atEndOfFile(), "the reader has the entry too");
        const int32_t conference = reader.readNumber();
        check(entry.conference == static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(conference))) &&
                  entry.messageNumber == reader.readNumber() && entry.fileName == reader.readText(),
              "the entry kept is the one the reader gives");
        const qwk::Bytes fourth = reader.readText();
        check(fourth.empty() || list.find(fourth) != std::string::npos, "a fourth field is bytes of the list");
    }
    check(reader.atEndOfFile(), "the reader ends where the table does");
    qwk::closeFile(program, 2);
    if (end == 0) check(table.size() == 0, "a list that starts with 1Ah is empty");
    return 0;
}
