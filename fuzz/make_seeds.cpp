// Writes the seed corpus of each fuzz target from the fixture builder.
// Usage: make-fuzz-seeds CORPUS_DIRECTORY (made when missing, with a directory a target)
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "packet.h"
#include "whole_files.h"

namespace {

using qwk::fixture::packet;

// Writes one seed; one that cannot be written is named on standard error.
bool writeSeed(const std::string& directory, const std::string& name, const std::string& bytes) {
    // The directory must already exist; main makes every target's before the first seed is
    // written.
    const std::string path = directory + "/" + name;
    if (qwk::fixture::writeFile(path, bytes)) return true;
    std::fprintf(stderr, "make-fuzz-seeds: %s: cannot be written\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 means wrong usage; 1 means a directory or a seed could not be made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds CORPUS_DIRECTORY\n");
        return 2;
    }
    const std::string corpus = argv[1];
    // The corpus directory and each target's, made when missing.
    for (const char* target : {"scrubline", "attach_list", "clipfast", "flagmark", "peekpack"}) {
        // A directory that already exists sets no error, so the program can be run again over the
        // same corpus. A real failure ends the run at once, unlike a failed seed.
        std::error_code error;
        std::filesystem::create_directories(corpus + "/" + target, error);
        if (error) {
            std::fprintf(stderr, "make-fuzz-seeds: %s/%s: %s\n", corpus.c_str(), target, error.message().c_str());
            return 1;
        }
    }
    const std::vector<std::pair<std::string, std::string>> messageFiles = {
        {"tagged", packet().message(1, 1).tag('*').textBlocks(2).message(2, 2).tag(0).message(3, 3).rawBlock("").bytes()},
        {"zero-count", packet().message(1, 1).tag('*').blockCountField("      ").message(2, 2).tag('!').rawBlock("").bytes()},
        {"wrapped-count", packet().message(1, 1).blockCountField("-1").message(2, 2).tag('*').rawBlock("").bytes()},
        {"hex-count", packet().message(1, 1).blockCountField("&H2").tag('*').message(2, 2).tag('*').rawBlock("").bytes()},
        {"partial-block", packet().message(0xFFFF, 9).tag('*').message(4096, 1).tag('x').tail("abc").bytes()},
    };
    bool ok = true;
    // The write stands before && so that it still runs once ok is false: one failed seed does not
    // keep the later ones from being written, yet the failure lasts to the exit code.
    for (const auto& [name, bytes] : messageFiles) ok = writeSeed(corpus + "/scrubline", name, bytes) && ok;

    // These literals become strings up to their first zero byte, so a seed with a zero inside
    // would need an explicit length. The literal after \x1a is split because a hex escape takes
    // every hex digit that follows, and F is one.
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"plain", "12,3456,REPORT.ZIP,X\r\n7,99,A.ZIP,Y\r\n"},
        {"quoted", "\"1\",\"2\",\"A, B\r\nC\",\"\"\r\n3 4 SUB\\C.TXT X\n"},
        {"separators", "1,2\nA.ZIP\rB\n3,,C,D\r\n\r\n5,6,E\x1a" "F,G"},
        {"escapes", "1,1,..\\..\\X,A\r\n1,2,/etc/passwd,B\r\n1,3,C:X,C\r\n1,4,LINK.ZIP,D\r\n1,5,*.ZIP,E\r\n"},
    };
    for (const auto& [name, bytes] : lists) ok = writeSeed(corpus + "/attach_list", name, bytes) && ok;

    using qwk::fixture::attachLine;
    // Must stay equal to the separator in part() in fuzz_support.cpp, or a seed meant as two files
    // reaches the target as one.
    const std::string cut = "\n--8<--\n";
    // Each seed is a message file, the cut, then a list. In "patched" the text before the second
    // attach line is 11 bytes plus 59 spaces, so that line starts 70 bytes into the text; its list
    // also repeats the first entry at the end.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"patched", packet().message(12, 3456).text(attachLine("REPORT.ZIP")).message(7, 99)
                        .text("\xff@FROM  : X" + std::string(59, ' ') + attachLine("A.ZIP")).rawBlock("").bytes() +
                        cut + "12,3456,REPORT.ZIP,X\r\n7,99,A.ZIP,Y\r\n12,3456,REPORT.ZIP,X\r\n"},
        {"no-message-file", "NONE" + cut + "1,1,A.ZIP,X\r\n"},
        {"no-attach-line", packet().message(1, 1).text("plain").rawBlock("").bytes() + cut + "1,1,B,X\r\n"},
        {"packet-files", packet().message(3, 3).text(attachLine("A.ZIP")).rawBlock("").bytes() + cut +
                             "3,3,MESSAGES.DAT,X\r\n3,3,A.ZIP,X\r\n3,3,ATTACHED.LST,X\r\n3,3,MESSAGES.DAT,X\r\n"},
        {"subdirectory", packet().message(2, 2).text(attachLine("SUB\\C.TXT")).rawBlock("").bytes() + cut +
                             "2,2,SUB\\C.TXT,X\r\n2,2,LINK.ZIP,X\r\n2,2,..\\outside\\SECRET.ZIP,X\r\n"},
    };
    for (const auto& [name, bytes] : runs) ok = writeSeed(corpus + "/clipfast", name, bytes) && ok;

    // Message file, then the flag file; a seed without the cut has no flag file.
    const std::string spread = packet().message(0, 1).message(4095, 2).message(4096, 3).message(32767, 4)
                                   .message(65535, 5).message(0, 6).blockCountField("      ").message(7, 7).rawBlock("")
                                   .bytes();
    // The lengths fall around the numbers used in spread: 5 bytes end below 4095, 4099 bytes just
    // pass 4096, and 40000 bytes pass 32767 but not 65535. In "marked-flag-file" offset 4095 is
    // the last 6 and offset 4096 the first 1, so a reader off by one there gets a different value.
    const std::vector<std::pair<std::string, std::string>> flagRuns = {
        {"new-flag-file", spread},
        {"short-flag-file", spread + cut + std::string(5, '\x01')},
        {"empty-flag-file", spread + cut},
        {"marked-flag-file", spread + cut + std::string(4096, '\x06') + std::string(3, '\x01')},
        {"long-flag-file", spread + cut + std::string(40000, '\x01')},
    };
    // Both targets get the same bytes, so a change to the layout of these seeds has to suit both.
    for (const auto& [name, bytes] : flagRuns) {
        ok = writeSeed(corpus + "/flagmark", name, bytes) && ok;
        ok = writeSeed(corpus + "/peekpack", name, bytes) && ok;
    }
    return ok ? 0 : 1;
}
