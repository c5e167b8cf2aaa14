// Cases for running the DOS build beside the build of this machine, and the two checks the
// comparison needs. Usage:
//   dos-cases write DIR SAMPLE   writes each case into DIR/NAME: case.txt and the tree
//                                under files/ (SAMPLE is the bundled sample packet)
//   dos-cases check CASE         whether DOS can hold the case: exit 0, or 1 with the reason
//   dos-cases compare A B        the two trees, names compared ignoring case, are the same
//   dos-cases keep-entries LIST N  cuts the attachment list to its first N entries
//
// case.txt has one item a line: "program NAME", "tail TEXT" (the command tail), "dir PATH"
// (the working directory inside files/, when not files/ itself), "here TEXT" (the tail of the
// run on this machine, when it is not DOS's: "/?" is "--help" here), and "memory" when DOS
// may keep only the first entries of the list, as memory allows.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "whole_files.h"
#include "packet.h"

namespace fs = std::filesystem;
using qwk::fixture::attachLine;
using qwk::fixture::extendedLine;
using qwk::fixture::packet;
using qwk::fixture::readFile;
using qwk::fixture::writeFile;

namespace {

struct Case {
    std::string name;
    std::string program;
    std::string tail;
    std::string directory;  // working directory inside files/
    bool memory = false;
    std::map<std::string, std::string> files;  // path below files/ ('/'-separated) to bytes
    std::vector<std::string> directories;      // empty directories to make
    std::vector<std::pair<std::string, std::string>> links;  // path, target
    std::vector<std::string> readOnly;
    std::string hereTail;  // the tail of this machine's run, when it differs from DOS's
};

std::string flags(size_t size, std::initializer_list<size_t> marked) {
    std::string bytes(size, '\x01');
    for (size_t at : marked) bytes[at] = '\x06';
    return bytes;
}

std::string threeDigits(int n) {
    char text[4];
    std::snprintf(text, sizeof text, "%03d", n % 1000);
    return text;
}

// A packet of `count` messages, each with an attach line for its own file Fnnnn.TXT, and the
// list that names them.
void listedPacket(Case& c, int count, bool filesPresent) {
    qwk::fixture::Packet messages = packet();
    std::string list;
    for (int i = 1; i <= count; ++i) {
        const std::string file = "F" + std::to_string(1000 + i % 9000).substr(0, 4) + ".TXT";
        messages.message(static_cast<uint16_t>(i % 7), i).text(attachLine(file) + "Text of message " + std::to_string(i));
        list += std::to_string(i % 7) + "," + std::to_string(i) + "," + file + ",\"File " + std::to_string(i) + "\"\r\n";
        if (filesPresent) c.files["PKT/" + file] = "Attached file " + std::to_string(i) + "\r\n";
    }
    c.files["PKT/MESSAGES.DAT"] = messages.rawBlock("").bytes();
    c.files["PKT/ATTACHED.LST"] = list;
    c.directories.push_back("OUT");
}

std::vector<Case> allCases(const fs::path& sample) {
    std::map<std::string, std::string> samplePacket;
    for (const auto& entry : fs::directory_iterator(sample)) {
        samplePacket["PKT/" + entry.path().filename().string()] = readFile(entry.path().string());
    }
    const auto withSample = [&](Case c) {
        for (const auto& [path, bytes] : samplePacket) c.files.emplace(path, bytes);
        return c;
    };
    std::vector<Case> cases;

    // The sample packet through each program, and a second Clipfast run over its first copies.
    cases.push_back(withSample({"sample-clipfast", "clipfast", "PKT OUT", "", false, {}, {"OUT"}}));
    cases.push_back(withSample({"sample-clipfast-again", "clipfast", "pkt out", "", false,
                                {{"OUT/REPORT.000", "earlier copy"}, {"OUT/MINUTES.000", "earlier"}}}));
    cases.push_back(withSample({"sample-flagmark", "flagmark", "PKT", ""}));
    cases.push_back(withSample({"blanks-in-tail", "clipfast", "  pkt   out", "", false, {}, {"OUT"}}));
    cases.push_back(withSample({"lower-case-path", "scrubline", "pkt\\messages.dat", ""}));
    cases.push_back(withSample({"sample-scrubline", "scrubline", "PKT\\MESSAGES.DAT", ""}));
    cases.push_back(withSample({"sample-peekpack", "peekpack", "", "PKT"}));
    cases.push_back(withSample({"sample-peekpack-flags", "peekpack", "", "PKT", false,
                                {{"PKT/NETFLAGS.DAT", flags(4096, {0, 5, 300})}}}));
    cases.push_back(withSample({"sample-flagmark-marked", "flagmark", "PKT\\", "", false,
                                {{"PKT/NETFLAGS.DAT", flags(4096, {1, 12})}}}));

    // Each program asked for its usage (also as DOS asks, "/?") and its version, beside a
    // packet named --HELP that such a run leaves as it is; the word with another after it is
    // an ordinary run.
    for (const std::string program : {"clipfast", "flagmark", "peekpack", "scrubline"}) {
        for (const std::string tail : {"--help", "--version", "/?"}) {
            Case asked = withSample({program + (tail == "/?" ? "-slash-question" : "-" + tail.substr(2)), program, tail,
                                     program == "peekpack" ? "PKT" : ""});
            if (tail == "/?") asked.hereTail = "--help";
            asked.files["--HELP/MESSAGES.DAT"] = asked.files["PKT/MESSAGES.DAT"];
            cases.push_back(asked);
        }
    }
    {
        Case word = withSample({"flagmark-help-and-word", "flagmark", "--help X", ""});
        word.files["--HELP/MESSAGES.DAT"] = word.files["PKT/MESSAGES.DAT"];
        cases.push_back(word);
    }

    // Flag files longer than conferences reach, and shorter than some of them.
    const std::string packetBytes = packet().message(1, 1).message(4095, 2).message(32766, 3).message(65535, 4).bytes();
    cases.push_back({"long-flags-flagmark", "flagmark", "PKT", "", false,
                     {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", flags(40000, {2})}}});
    cases.push_back({"long-flags-peekpack", "peekpack", "", "PKT", false,
                     {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", flags(40000, {32766})}}});
    cases.push_back({"short-flags-flagmark", "flagmark", "PKT", "", false,
                     {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", flags(100, {})}}});
    cases.push_back({"empty-flags-peekpack", "peekpack", "", "PKT", false,
                     {{"PKT/MESSAGES.DAT", packetBytes}, {"PKT/NETFLAGS.DAT", ""}}});

    // Missing files and directories.
    cases.push_back({"no-list", "clipfast", "PKT OUT", "", false, {{"PKT/MESSAGES.DAT", packetBytes}}, {"OUT"}});
    cases.push_back({"no-message-file", "clipfast", "PKT OUT", "", false,
                     {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"}}, {"OUT"}});
    cases.push_back({"no-target-directory", "clipfast", "PKT NOWHERE", "", false,
                     {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"},
                      {"PKT/MESSAGES.DAT", packet().message(1, 5).text(attachLine("A.TXT")).bytes()}}});
    // A drive that does not exist (D:, which neither DOSBox nor the environment maps) and a
    // file where the target directory should be: no place can be made there, so the copying
    // line comes and then the failure; and the packet or the message file on that drive.
    const std::string oneAttached = packet().message(1, 5).text(attachLine("A.TXT")).bytes();
    cases.push_back({"target-on-missing-drive", "clipfast", "PKT D:\\ATT", "", false,
                     {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"}, {"PKT/MESSAGES.DAT", oneAttached}}});
    cases.push_back({"target-is-a-file", "clipfast", "PKT OUT", "", false,
                     {{"PKT/ATTACHED.LST", "1,5,A.TXT,\r\n"}, {"PKT/A.TXT", "a"}, {"PKT/MESSAGES.DAT", oneAttached},
                      {"OUT", "a file"}}});
    cases.push_back({"packet-on-missing-drive-clipfast", "clipfast", "D:\\PKT OUT", "", false, {}, {"OUT"}});
    cases.push_back({"packet-on-missing-drive-flagmark", "flagmark", "D:\\PKT", ""});
    cases.push_back({"file-on-missing-drive-scrubline", "scrubline", "D:\\MESSAGES.DAT", ""});
    cases.push_back({"no-packet-flagmark", "flagmark", "NOWHERE", ""});
    cases.push_back({"no-file-scrubline", "scrubline", "NOFILE.DAT", ""});
    cases.push_back({"no-packet-peekpack", "peekpack", "", "EMPTY", false, {}, {"EMPTY"}});
    cases.push_back({"empty-tail-scrubline", "scrubline", "", "", false, {{"MESSAGES.DAT", packetBytes}}});

    // A message file that ends inside a header, and one whose block count leads past its end.
    const std::string cut = packet().message(1, 1).tag('*').message(2, 2).tag('*').textBlocks(1).bytes();
    const std::string cutHeader = cut + cut.substr(128, 60);
    const std::string leadsPast = packet().message(3, 7).tag('!').blockCountField(qwk::fixture::countField(40)).bytes();
    for (const std::string program : {"scrubline", "flagmark", "peekpack"}) {
        const bool inPacket = program == "peekpack";
        const std::string tail = program == "scrubline" ? "PKT\\MESSAGES.DAT" : inPacket ? "" : "PKT";
        cases.push_back({"cut-header-" + program, program, tail, inPacket ? "PKT" : "", false,
                         {{"PKT/MESSAGES.DAT", cutHeader}}});
        cases.push_back({"leads-past-" + program, program, tail, inPacket ? "PKT" : "", false,
                         {{"PKT/MESSAGES.DAT", leadsPast}}});
    }

    // A message file of more than 64 KiB and many read-ahead windows, and an attached file
    // larger than a copy's work area many times over.
    {
        qwk::fixture::Packet big = packet();
        for (int i = 0; i < 1500; ++i) {
            big.message(static_cast<uint16_t>(i * 37 % 5000), 5000 + i).textBlocks(static_cast<size_t>(i % 4));
            if (i % 3 != 0) big.tag(static_cast<uint8_t>('A' + i % 26));
        }
        const std::string bytes = big.bytes();
        cases.push_back({"big-packet-scrubline", "scrubline", "PKT\\MESSAGES.DAT", "", false, {{"PKT/MESSAGES.DAT", bytes}}});
        cases.push_back({"big-packet-flagmark", "flagmark", "PKT", "", false, {{"PKT/MESSAGES.DAT", bytes}}});
        cases.push_back({"big-packet-peekpack", "peekpack", "", "PKT", false,
                         {{"PKT/MESSAGES.DAT", bytes}, {"PKT/NETFLAGS.DAT", flags(4096, {37, 74, 4995})}}});
        std::string large;
        for (int i = 0; large.size() < 150000; ++i) large += "line " + std::to_string(i) + " of a large attached file\r\n";
        cases.push_back({"large-attachment", "clipfast", "PKT OUT", "", false,
                         {{"PKT/MESSAGES.DAT", packet().message(9, 1).text(attachLine("LARGE.DAT")).rawBlock("").bytes()},
                          {"PKT/ATTACHED.LST", "9,1,LARGE.DAT,big\r\n"}, {"PKT/LARGE.DAT", large}},
                         {"OUT"}});
    }

    // Every numbered name of the listed file is taken: nothing is copied.
    {
        Case full = withSample({"numbered-names-full", "clipfast", "PKT OUT", ""});
        for (int n = 0; n < 1000; ++n) full.files["OUT/REPORT." + threeDigits(n)] = "";
        cases.push_back(full);
    }

    // Hostile list entries, refused before any file is touched, then one plain entry in a
    // subdirectory; and fields in every form the list reader knows.
    {
        Case hostile{"hostile-list", "clipfast", "PKT OUT", ""};
        const std::vector<std::string> refused = {"..\\..\\X",  "..\\KEY.ZIP", "../KEY.ZIP", "REAL\\..\\..\\KEY.ZIP",
                                                  "\\KEY.ZIP",  "/KEY.ZIP",    "C:KEY.ZIP",  "C:\\KEY.ZIP",
                                                  "K\x01Y.ZIP", "\"K\x01Y.ZIP\"", std::string("KEY.ZIP\0X", 9),
                                                  "*.ZIP",      "K?Y.ZIP"};
        // A name too long to exist is passed over silently.
        const qwk::fixture::RefusedNames names =
            qwk::fixture::refusedNames(refused, "1,90," + std::string(2000, 'L') + ".ZIP,X\r\n");
        hostile.files = {{"PKT/MESSAGES.DAT", names.messages}, {"PKT/ATTACHED.LST", names.list},
                         {"PKT/KEY.ZIP", "key"}, {"PKT/REAL/REPORT.ZIP", "real"}, {"KEY.ZIP", "outside"}};
        hostile.directories = {"OUT", "OUT/REAL"};
        cases.push_back(hostile);

        Case forms{"list-forms", "clipfast", "PKT OUT", ""};
        forms.files = {
            {"PKT/MESSAGES.DAT", packet().message(2, 10).text(extendedLine("FROM   : X") + attachLine("A.TXT"))
                                     .message(2, 11).text(attachLine("B.TXT")).message(65535, 12)
                                     .text(attachLine("C")).message(3, 13).text("no attach line").rawBlock("").bytes()},
            {"PKT/ATTACHED.LST", "  2 , 10 ,\"A.TXT\",\"quoted, with comma\"\n2,&H0B,B.TXT,\r-1,12,C,x\r\n3,13,A.TXT\x1A"
                                 "9,9,B.TXT,after the mark\r\n"},
            {"PKT/A.TXT", "file a"}, {"PKT/B.TXT", "file b"}, {"PKT/C", "file c"}};
        forms.directories = {"OUT"};
        cases.push_back(forms);
    }

    // A hundred entries, each copied and patched; thousands, and one with a field of a
    // megabyte, more than DOS memory holds.
    {
        Case hundred{"hundred-entries", "clipfast", "PKT OUT", ""};
        listedPacket(hundred, 100, true);
        cases.push_back(hundred);
        Case thousands{"thousands-of-entries", "clipfast", "PKT OUT", "", true};
        listedPacket(thousands, 3000, false);
        for (int i = 1; i <= 3; ++i) thousands.files["PKT/F" + std::to_string(1000 + i) + ".TXT"] = "present";
        cases.push_back(thousands);
        Case wide{"megabyte-field", "clipfast", "PKT OUT", "", true};
        listedPacket(wide, 20, true);
        wide.files["PKT/ATTACHED.LST"] += "1,1," + std::string(1 << 20, 'W') + ",X\r\n";
        cases.push_back(wide);
    }

    // Cases DOS cannot hold, which the check leaves out: a link, a long name, a read-only
    // file, a tail longer than the program segment prefix holds.
    {
        Case link = withSample({"symbolic-link", "clipfast", "PKT OUT", "", false, {}, {"OUT"}});
        link.links = {{"PKT/LINK.ZIP", "REPORT.ZIP"}};
        cases.push_back(link);
        cases.push_back(withSample({"long-name", "clipfast", "PKT OUT", "", false,
                                    {{"PKT/A-LONG-NAME.ZIP", "long"}}, {"OUT"}}));
        Case locked = withSample({"read-only-message-file", "scrubline", "PKT\\MESSAGES.DAT", ""});
        locked.readOnly = {"PKT/MESSAGES.DAT"};
        cases.push_back(locked);
        cases.push_back(withSample({"long-tail", "scrubline", "PKT\\" + std::string(130, 'A'), ""}));
    }
    return cases;
}

int writeCases(const fs::path& directory, const fs::path& sample) {
    for (const Case& c : allCases(sample)) {
        const fs::path root = directory / c.name;
        fs::remove_all(root);
        fs::create_directories(root / "files");
        std::string meta = "program " + c.program + "\ntail " + c.tail + "\n";
        if (!c.directory.empty()) meta += "dir " + c.directory + "\n";
        if (!c.hereTail.empty()) meta += "here " + c.hereTail + "\n";
        if (c.memory) meta += "memory\n";
        writeFile((root / "case.txt").string(), meta);
        for (const auto& [path, bytes] : c.files) {
            const fs::path file = root / "files" / path;
            fs::create_directories(file.parent_path());
            writeFile(file.string(), bytes);
        }
        for (const std::string& path : c.directories) fs::create_directories(root / "files" / path);
        for (const auto& [path, target] : c.links) fs::create_symlink(target, root / "files" / path);
        for (const std::string& path : c.readOnly) fs::permissions(root / "files" / path, fs::perms::owner_write, fs::perm_options::remove);
    }
    return 0;
}

// Whether a name is a DOS short name: one to eight characters, then optionally a dot and one
// to three more, each a letter, a digit or one of DOS's punctuation marks.
bool isShortName(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (char c : base + extension) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter && std::string("!#$&'()-@^_`{}~").find(c) == std::string::npos) return false;
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

int checkCase(const fs::path& root) {
    const auto refuse = [](const std::string& why) {
        std::printf("%s\n", why.c_str());
        return 1;
    };
    std::istringstream meta(readFile((root / "case.txt").string()));
    for (std::string line; std::getline(meta, line);) {
        if (line.rfind("tail ", 0) != 0) continue;
        const std::string tail = line.substr(5);
        // The blank after the program name is in the tail too; the prefix holds 126 bytes.
        if (tail.size() + 1 > 126) return refuse("command tail longer than DOS holds");
        if (tail.find_first_of("<>|%\"") != std::string::npos) return refuse("command tail the DOS shell would change");
    }
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root / "files"); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root / "files");
        if (fs::is_symlink(fs::symlink_status(it->path()))) return refuse("symbolic link " + relative.string());
        if (!isShortName(relative.filename().string())) return refuse("name not of DOS's 8.3 form: " + relative.string());
        if (!seen.emplace(upper(relative.string()), relative.string()).second) return refuse("names differing only in case");
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) {
            return refuse("read-only file " + relative.string());
        }
    }
    return 0;
}

// Everything below a directory by upper-cased relative path: a file's bytes, or "<dir>".
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = upper(it->path().lexically_relative(root).string());
        entries[name] = it->is_directory() ? "<dir>" : readFile(it->path().string());
    }
    return entries;
}

std::string shown(const std::string& bytes) {
    if (bytes.size() > 60) return std::to_string(bytes.size()) + " bytes";
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return "\"" + text + "\"";
}

int compareTrees(const fs::path& a, const fs::path& b) {
    const auto left = tree(a);
    const auto right = tree(b);
    int differences = 0;
    for (const auto& [name, bytes] : left) {
        const auto other = right.find(name);
        if (other == right.end()) {
            std::printf("  only in %s: %s\n", a.c_str(), name.c_str());
            ++differences;
        } else if (other->second != bytes) {
            std::printf("  %s differs: %s / %s\n", name.c_str(), shown(bytes).c_str(), shown(other->second).c_str());
            ++differences;
        }
    }
    for (const auto& [name, bytes] : right) {
        if (left.count(name) == 0) {
            std::printf("  only in %s: %s\n", b.c_str(), name.c_str());
            ++differences;
        }
    }
    return differences == 0 ? 0 : 1;
}

// Keeps the list's first entries: the list of a memory case has one entry a line.
int keepEntries(const fs::path& list, size_t count) {
    const std::string bytes = readFile(list.string());
    size_t end = 0;
    for (size_t kept = 0; kept < count && end != std::string::npos; ++kept) {
        end = bytes.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    writeFile(list.string(), end == std::string::npos ? bytes : bytes.substr(0, end));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "write") return writeCases(args[1], args[2]);
    if (args.size() == 2 && args[0] == "check") return checkCase(args[1]);
    if (args.size() == 3 && args[0] == "compare") return compareTrees(args[1], args[2]);
    if (args.size() == 3 && args[0] == "keep-entries") return keepEntries(args[1], std::stoul(args[2]));
    std::fprintf(stderr,
                 "usage: dos-cases write DIR SAMPLE | check CASE | compare A B | keep-entries LIST N\n");
    return 2;
}
