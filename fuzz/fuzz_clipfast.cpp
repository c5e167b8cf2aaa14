// One Clipfast run over an arbitrary message file (or none) and attachment list, with a
// packet that holds a few attached files and a place outside it: the run ends with its last
// lines; the message file changes only inside attach lines (a missing one is made empty);
// the target directory gains only whole numbered copies of packet files; nothing outside the
// packet and target changes.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "clipfast.h"
#include "directory_tree.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qwk::fuzz;

const char attachMarker[] = "\xff@ATTACH :";

// Whether the changed byte lies in an attach line (which keeps its marker) after its ")".
bool inAttachLine(const std::string& after, size_t changed) {
    for (size_t back = 0; back < 72 && back <= changed; ++back) {
        const size_t unit = changed - back;
        if (unit < 256 || unit + 72 > after.size()) continue;
        if (after.compare(unit, 10, attachMarker) != 0) continue;
        const size_t close = after.find(')', unit);
        if (close != std::string::npos && close + 2 <= changed) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = scratchDirectory() + "/clipfast";
    const std::string pkt = root + "/pkt", out = root + "/out", outside = root + "/outside";
    removeTree(root);
    for (const std::string& d : {root, pkt, out, outside, pkt + "/SUB"}) fs::create_directory(d);
    const std::map<std::string, std::string> attached = {
        {"A.ZIP", "a"}, {"REPORT.ZIP", std::string(5000, 'r')}, {"B", ""}, {"SUB/C.TXT", "c"}};
    for (const auto& [name, bytes] : attached) writeFile(pkt + "/" + name, bytes);
    writeFile(outside + "/SECRET.ZIP", "secret");
    fs::create_symlink("../outside/SECRET.ZIP", pkt + "/LINK.ZIP");
    // A message part of "NONE" stands for a packet without a message file.
    const std::string messagePart = part(data, size, 0);
    const bool noMessageFile = messagePart == "NONE";
    const std::string messages = noMessageFile ? std::string() : messagePart;
    if (!noMessageFile) writeFile(pkt + "/MESSAGES.DAT", messages);
    const std::string list = part(data, size, 1);
    writeFile(pkt + "/ATTACHED.LST", list);
    const auto outsideBefore = qwk::testing::directoryTree(outside);
    auto packetBefore = qwk::testing::directoryTree(pkt);

    CapturingHost run;
    check(qwk::runClipfast(run.host, pkt + " " + out) == 0, "exit code 0");
    check(run.output.rfind("Clipfast Ver 1.00\r\nReading ", 0) == 0, "banner and reading line first");
    check(run.output.size() >= 9 && run.output.compare(run.output.size() - 9, 9, "Done.\r\n\r\n") == 0,
          "the done line and the empty line last");

    check(exists(pkt + "/MESSAGES.DAT"), "a missing message file is made");
    const std::string after = readFile(pkt + "/MESSAGES.DAT");
    check(after.size() == messages.size(), "the message file keeps its size, a new one is empty");
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != messages[i]) check(inAttachLine(after, i), "only attach lines change");
    }
    packetBefore["MESSAGES.DAT"] = after;
    check(qwk::testing::directoryTree(pkt) == packetBefore, "nothing else in the packet changes");
    check(qwk::testing::directoryTree(outside) == outsideBefore, "nothing outside changes");
    for (const auto& [name, bytes] : qwk::testing::directoryTree(out)) {
        if (bytes == "<dir>") continue;
        const size_t dot = name.rfind('.');
        check(dot != std::string::npos && name.size() - dot == 4, "only numbered names are made");
        // The list and the message file are packet files too; the message file may be
        // copied between two patches, so its copy has its size, not always its last bytes.
        bool whole = bytes == list || bytes.size() == messages.size();
        for (const auto& [source, content] : attached) whole = whole || content == bytes;
        check(whole, "every copy is a whole packet file");
    }
    return 0;
}
