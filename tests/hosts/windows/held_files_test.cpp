// Files another program holds open while Clipfast runs, as Windows lets one: a scanner that
// opens each new file in the target as it appears and keeps it open for a moment, sharing
// reads and writes or sharing nothing, and a reader that holds the message file. The
// scanner's opens are made before each of the run's Win32 calls in turn, so it meets the run
// at every instant once; the reader holds the message file for the whole run. Every copy is
// made and patched, or one line on standard error names the file the other program holds.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clipfast.h"
#include "packet.h"
#include "system_calls.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using fixture::attachLine;
using testing::readFile;
using testing::writeFile;

const std::map<std::string, std::string>& sources() {
    static const std::map<std::string, std::string> files = [] {
        std::string big(100000, '\0');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
        return std::map<std::string, std::string>{{"REPORT.ZIP", big}, {"DATA.ARJ", "arj"}, {"NOTES.TXT", "n"}};
    }();
    return files;
}

const std::vector<std::string> listed = {"REPORT.ZIP", "DATA.ARJ", "NOTES.TXT"};

std::string messages() {
    fixture::Packet packet = fixture::packet();
    for (size_t i = 0; i < listed.size(); ++i) packet.message(1, static_cast<int>(i + 1)).text(attachLine(listed[i]));
    return packet.rawBlock("").bytes();
}

void prepare() {
    testing::clearWorkingDirectory();
    fs::create_directory("pkt");
    fs::create_directory("out");
    writeFile("pkt/MESSAGES.DAT", messages());
    std::string list;
    for (size_t i = 0; i < listed.size(); ++i) list += "1," + std::to_string(i + 1) + "," + listed[i] + ",X\r\n";
    writeFile("pkt/ATTACHED.LST", list);
    for (const auto& [name, bytes] : sources()) writeFile("pkt/" + name, bytes);
}

// What the run left, against what a run alone leaves: each listed file copied whole to its
// numbered name and its attach line naming the copy, or a line on standard error naming the
// copy (or the message file) and the attach line as it was.
void expectEachCopyMadeOrNamed(const testing::TestHost& test, const std::string& what) {
    const std::string after = readFile("pkt/MESSAGES.DAT");
    const std::string before = messages();
    ASSERT_EQ(after.size(), before.size()) << what;
    for (const std::string& name : listed) {
        const std::string copy = name.substr(0, name.find('.')) + ".000";
        const size_t line = before.find(attachLine(name));
        const bool made = testing::pathExists("out/" + copy);
        const bool named = test.errors.find("OUT\\" + copy + ": ") != std::string::npos ||
                           test.errors.find("PKT\\MESSAGES.DAT: ") != std::string::npos;
        if (made) {
            EXPECT_EQ(readFile("out/" + copy), sources().at(name)) << what << ": " << copy;
        }
        if (made && after.substr(line, 72) == attachLine(copy)) continue;
        EXPECT_TRUE(named) << what << ": " << copy << (made ? " not patched" : " not made") << " and no line says why\n"
                           << test.errors;
        EXPECT_EQ(after.substr(line, 72), attachLine(name)) << what << ": " << copy;
    }
    for (const std::string& entry : testing::listDirectory("out")) {
        EXPECT_FALSE(testing::isTemporaryName(entry)) << what << ": " << entry << " left";
    }
}

// The scanner: before each call of the run it closes what it opened before the previous one,
// and opens every entry of the target it has not held yet, with the share mode given. An
// entry it cannot open yet (the run's own handle refuses it) is tried again at the next call.
struct Scanner {
    DWORD share = 0;
    std::set<std::wstring> held;
    std::vector<HANDLE> open;
    int refused = 0;

    void closeAll() {
        for (HANDLE handle : open) ::CloseHandle(handle);
        open.clear();
    }

    void look() {
        closeAll();
        WIN32_FIND_DATAW entry{};
        HANDLE search = ::FindFirstFileW(L"out\\*", &entry);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L".." || held.count(name) != 0) continue;
            HANDLE handle = ::CreateFileW((L"out\\" + name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                ++refused;
                continue;
            }
            held.insert(name);
            open.push_back(handle);
        } while (::FindNextFileW(search, &entry) != 0);
        ::FindClose(search);
    }
};

TEST(WindowsHeldFiles, AScannerOpeningEachNewFileOfTheTargetAtAnyCall) {
    testing::TempDir dir;
    testing::InDirectory in(dir.path());
    prepare();
    testing::TestHost alone;
    // Where in the run's calls (counted as onCall counts them) each call that changed files is.
    std::vector<int> changes;
    {
        testing::SystemCallTrap trap;
        ASSERT_EQ(runClipfast(alone.host, "pkt out"), 0);
        std::vector<int> callAt;  // the call at each position the trap counts
        for (size_t i = 0; i < trap.trace.size(); ++i) {
            if (!testing::directoryRead(trap.trace[i])) callAt.push_back(static_cast<int>(i + 1));
        }
        for (const int position : trap.changes) changes.push_back(callAt.at(static_cast<size_t>(position - 1)));
    }
    ASSERT_EQ(alone.errors, "");
    expectEachCopyMadeOrNamed(alone, "alone");
    const std::string output = alone.output;

    // A scanner that shares no deletes cannot open a file while the run holds it, which the
    // run's own handle refuses; one that shares deletes too holds the new files under their
    // temporary names as well, while the run writes, times and names them.
    struct Row {
        std::string name;
        DWORD share;
        bool heldUnderTemporaryNames;
    };
    const Row rows[] = {{"sharing reads and writes", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
                        {"sharing nothing", 0, false},
                        {"sharing reads, writes and deletes", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true}};
    for (const Row& row : rows) {
        // The scanner's first look right after each call that changed files in turn (a file
        // made, written, marked, timed or named), and from then on before every call.
        int refused = 0;
        int temporaryHeld = 0;
        for (const int changed : changes) {
            const int first = changed + 1;
            const std::string what = "a scanner " + row.name + " from call " + std::to_string(first);
            prepare();
            Scanner scanner;
            scanner.share = row.share;
            testing::TestHost test;
            {
                testing::SystemCallTrap trap;
                trap.onCall = [&](int at) {
                    if (at >= first) scanner.look();
                };
                ASSERT_EQ(runClipfast(test.host, "pkt out"), 0) << what;
            }
            scanner.closeAll();
            EXPECT_EQ(test.output, output) << what;
            expectEachCopyMadeOrNamed(test, what);
            EXPECT_EQ(test.errors, "") << what;
            // The scanner held every copy while the run went on.
            for (const std::string& name : listed) {
                const std::string copy = name.substr(0, name.find('.')) + ".000";
                EXPECT_TRUE(scanner.held.count(fs::u8path(copy).wstring())) << what << ": " << copy;
            }
            refused += scanner.refused;
            for (const std::wstring& name : scanner.held) temporaryHeld += testing::isTemporaryName(fs::path(name).string());
            if (::testing::Test::HasFailure()) return;
        }
        // It met files the run held, and held the run's files under their temporary names
        // where it shares deletes.
        EXPECT_EQ(refused > 0, !row.heldUnderTemporaryNames) << row.name;
        EXPECT_EQ(temporaryHeld > 0, row.heldUnderTemporaryNames) << row.name;
    }
}

TEST(WindowsHeldFiles, AReaderHoldingTheMessageFile) {
    testing::TempDir dir;
    testing::InDirectory in(dir.path());
    struct Row {
        std::string name;
        DWORD share;
        std::string errors;
    };
    // A reader that lets others write changes nothing; one that does not keeps the message
    // file from being opened for writing, and the run says so for that file: its copies are
    // made, their attach lines stay as they were.
    const std::string refused = "clipfast: PKT\\MESSAGES.DAT: access denied\n";
    const Row rows[] = {
        {"sharing reads and writes", FILE_SHARE_READ | FILE_SHARE_WRITE, ""},
        {"sharing reads", FILE_SHARE_READ, refused},
        {"sharing nothing", 0, refused},
    };
    prepare();
    testing::TestHost alone;
    ASSERT_EQ(runClipfast(alone.host, "pkt out"), 0);
    for (const Row& row : rows) {
        prepare();
        HANDLE reader = ::CreateFileW(L"pkt\\MESSAGES.DAT", GENERIC_READ, row.share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE) << row.name;
        testing::TestHost test;
        const int exitCode = runClipfast(test.host, "pkt out");
        ::CloseHandle(reader);
        EXPECT_EQ(exitCode, 0) << row.name;
        EXPECT_EQ(test.output, alone.output) << row.name;
        EXPECT_EQ(test.errors, row.errors) << row.name;
        expectEachCopyMadeOrNamed(test, "a reader " + row.name);
    }
}

}  // namespace
}  // namespace qwk
