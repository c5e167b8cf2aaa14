// Every host call of a Clipfast run made to fail in turn, once and from then on: the run
// still ends with its last lines and exit code 0; every numbered copy left in the target is
// complete and has its source's time; and an attach line is changed only to name such a copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clipfast.h"
#include "fault_sweep.h"
#include "frame.h"
#include "packet.h"
#if QWK_SYSTEM_CALL_TRAP
#include "system_calls.h"
#endif
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TestHost;
using testing::writeFile;

using fixture::attachLine;

int64_t mtimeNanoseconds(const std::string& path) {
    const testing::Stamp stamp = testing::modifiedTime(path);
    return stamp.seconds * 1000000000 + stamp.nanoseconds;
}

// A packet with a copy that takes several writes, a second file listed twice, a missing file
// and a message without an attach line, and a target whose first numbered name is taken.
class Scenario {
public:
    explicit Scenario(int messageCount) {
        fs::create_directory(pkt);
        big.assign(10000, 'b');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
        sources = {{"REPORT.ZIP", big}, {"DATA.ARJ", "arj"}, {"NOTES.TXT", "n"}};
        // Which message each listed file belongs to.
        const std::vector<std::pair<std::string, int>> entries = {
            {"REPORT.ZIP", 1}, {"DATA.ARJ", 2}, {"MISSING.ZIP", 3}, {"NOTES.TXT", 4}, {"DATA.ARJ", 2}};
        fixture::Packet scenario = fixture::packet();
        for (int i = 0; i < messageCount; ++i) scenario.message(9, 1000 + i).textBlocks(static_cast<size_t>(i % 3));
        scenario.message(1, 1).text(attachLine("REPORT.ZIP"))
            .message(1, 2).text(attachLine("DATA.ARJ"))
            .message(1, 3).text(attachLine("MISSING.ZIP"))
            .message(1, 4).text("no attach line")
            .rawBlock("");
        original = scenario.bytes();
        for (const auto& [name, number] : entries) list += "1," + std::to_string(number) + "," + name + ",X\r\n";
    }

    void reset() const {
        fs::remove_all(out);
        fs::create_directory(out);
        writeFile(out + "/REPORT.000", "taken");
        writeFile(pkt + "/MESSAGES.DAT", original);
        writeFile(pkt + "/ATTACHED.LST", list);
        for (const auto& [name, bytes] : sources) {
            writeFile(pkt + "/" + name, bytes);
            testing::setModifiedTime(pkt + "/" + name, testing::Stamp{1500000000, 424242});
        }
        // Temporary names a failed run left in the packet directory go too.
        for (const std::string& name : testing::listDirectory(pkt)) {
            if (testing::isTemporaryName(name)) fs::remove(pkt + "/" + name);
        }
    }

    // After a run with a fault, which still returned exit code 0: every copy in the target
    // whole, with its source's time; the message file changed only in attach lines, each
    // naming a whole copy of its entry's file; the output's shape, with a copying line for
    // every copy. A temporary name stays only where its removal was the call that failed.
    void check(const TestHost& test, bool outputLost, bool removalFailed, const std::string& what) const {
        std::map<std::string, std::string> copies;
        for (const std::string& name : testing::listDirectory(out)) {
            if (testing::isTemporaryName(name)) {
                EXPECT_TRUE(removalFailed) << what << ": " << name << " left";
                continue;
            }
            if (name == "REPORT.000") {
                EXPECT_EQ(readFile(out + "/" + name), "taken") << what;
                continue;
            }
            const std::string base = name.substr(0, name.find('.'));
            const std::string source = base == "REPORT" ? "REPORT.ZIP" : base == "DATA" ? "DATA.ARJ" : "NOTES.TXT";
            EXPECT_EQ(readFile(out + "/" + name), sources.at(source)) << what << ": " << name;
            EXPECT_EQ(mtimeNanoseconds(out + "/" + name), mtimeNanoseconds(pkt + "/" + source)) << what;
            copies[name] = source;
        }
        const std::string after = readFile(pkt + "/MESSAGES.DAT");
        ASSERT_EQ(after.size(), original.size()) << what;
        std::string unpatched = after;
        for (const std::string& listed : {std::string("REPORT.ZIP"), std::string("DATA.ARJ")}) {
            const size_t at = original.find(attachLine(listed));
            unpatched.replace(at, 72, original.substr(at, 72));
            const std::string now = after.substr(at, 72);
            if (now == attachLine(listed)) continue;
            const std::string named = now.substr(15, listed.size());
            EXPECT_EQ(now, attachLine(named)) << what;
            ASSERT_TRUE(copies.count(named)) << what << ": the line names " << named;
            EXPECT_EQ(copies.at(named), listed) << what;
        }
        EXPECT_EQ(unpatched, original) << what;
        EXPECT_TRUE(testing::pathExists(pkt + "/ATTACHED.LST")) << what;

        if (outputLost) return;
        EXPECT_EQ(test.output.substr(0, 19), "Clipfast Ver 1.00\r\n") << what;
        const bool done = test.output.size() >= 9 && test.output.substr(test.output.size() - 9) == "Done.\r\n\r\n";
        const bool noList = test.output.find(" present.\r\n\r\n") != std::string::npos;
        EXPECT_TRUE(done || noList) << what << "\n" << test.output;
        for (const auto& [name, source] : copies) {
            EXPECT_NE(test.output.find(" to OUT\\" + name + "\r\n"), std::string::npos)
                << what << ": no copying line for " << name;
        }
    }

    testing::TempDir dir;
    const std::string pkt = dir / "pkt";
    const std::string out = dir / "out";
    std::string big;
    std::map<std::string, std::string> sources;
    std::string original;
    std::string list;
};

const std::vector<std::string> cleanCopies = {"DATA.000", "DATA.001", "NOTES.000", "REPORT.000", "REPORT.001"};

// The fault-free run: no error, and the copies it makes.
void expectCleanRun(const TestHost& clean) {
    ASSERT_EQ(clean.errors, "");
    ASSERT_EQ(testing::listDirectory("out"), cleanCopies);
}

TEST(ClipfastFaults, EveryCallFailingInTurn) {
    const Scenario scenario(600);
    testing::InDirectory in(scenario.dir.path());
    testing::sweepEveryFault({
        .prepare = [&] { scenario.reset(); },
        .run = [](Host& host) { return runClipfast(host, "pkt out"); },
        .check = [&](const testing::SweptRun& run) { scenario.check(run.test, run.outputLost(), false, run.what); },
        .checkClean = expectCleanRun,
        .systemCalls = false,
        .shortTransfer = 40,
    });
}

#if QWK_SYSTEM_CALL_TRAP
// The same below the host table, at every system call the host makes, with files made under
// no name and, where the directory or the build cannot make them, under temporary names.
TEST(ClipfastFaults, EverySystemCallFailingInTurn) {
    const Scenario scenario(20);
    testing::InDirectory in(scenario.dir.path());
    for (bool temporaryNames : {false, true}) {
        // A build without O_TMPFILE takes temporary names by itself: one pass is its sweep.
        if (!temporaryNames && !testing::platformHas(testing::Feature::unnamedFiles)) continue;
        testing::sweepEveryFault({
            .prepare = [&] { scenario.reset(); },
            .run = [](Host& host) { return runClipfast(host, "pkt out"); },
            .check =
                [&](const testing::SweptRun& run) {
                    scenario.check(run.test, false, testing::takesNameBack(run.systemCall), run.what);
                },
            .checkClean = expectCleanRun,
            .hostCalls = false,
            .temporaryNames = temporaryNames,
        });
    }
}

#endif

#if QWK_SYSTEM_CALL_TRAP && !defined(_WIN32)
// A copy made inside the kernel, or through reads and writes from wherever the kernel stopped
// or refused: the numbered copy holds the source's bytes and time. A copy that fails leaves
// no name and no temporary name, and its message is not patched.
TEST(ClipfastCopy, InTheKernelOrThroughReadsAndWrites) {
    constexpr int64_t piece = 100000;  // what a kernel that stops short copies a call
    struct Row {
        std::string name;
        std::vector<testing::SystemFault> faults;
        int64_t copyLimit;
        bool copied;
        int kernelCopies;   // calls of copy_file_range
        int bufferWrites;   // writes of the copy through the buffer
        std::string errors;
    };
    using testing::SystemCall;
    const std::string bytes = [] {
        std::string b(3 * 1024 * 1024 + 17, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 % 253);
        return b;
    }();
    [[maybe_unused]] const int wholePieces = static_cast<int>(bytes.size() / piece);
    const std::string diskFull = "clipfast: OUT\\REPORT.000: disk full\n";
    const Row rows[] = {
#if QWK_POSIX_HAS_COPY_FILE_RANGE
        {"in the kernel: one call, one more that finds the end", {}, -1, true, 2, 0, ""},
        {"refused across file systems", {{SystemCall::copy_file_range, 1, true, EXDEV}}, -1, true, 1, 4, ""},
        {"refused by the file system", {{SystemCall::copy_file_range, 1, true, EOPNOTSUPP}}, -1, true, 1, 4, ""},
        {"refused by a kernel without it", {{SystemCall::copy_file_range, 1, true, ENOSYS}}, -1, true, 1, 4, ""},
        {"refused for these files", {{SystemCall::copy_file_range, 1, true, EINVAL}}, -1, true, 1, 4, ""},
        {"interrupted, then made", {{SystemCall::copy_file_range, 1, false, EINTR}}, -1, true, 3, 0, ""},
        {"the kernel copies nothing", {}, 0, true, 1, 4, ""},
        {"the kernel stops short every time", {}, piece, true, wholePieces + 2, 0, ""},
        {"refused after a part: the rest through the buffer", {{SystemCall::copy_file_range, 3, true, EXDEV}},
         piece, true, 3, 3, ""},
        {"a full disk", {{SystemCall::copy_file_range, 1, false, ENOSPC}}, -1, false, 1, 0, diskFull},
        {"an I/O error after a part", {{SystemCall::copy_file_range, 3, false, EIO}}, piece, false, 3, 0,
         "clipfast: OUT\\REPORT.000: general failure\n"},
        {"refused, then a full disk in the buffer's writes",
         {{SystemCall::copy_file_range, 1, true, EXDEV}, {SystemCall::pwrite, 2, false, ENOSPC}}, -1, false, 1, 2,
         diskFull},
#else
        // A build without copy_file_range (posix_config.h) copies through the buffer alone.
        {"through reads and writes alone", {}, -1, true, 0, 4, ""},
        {"a full disk in the buffer's writes", {{SystemCall::pwrite, 2, false, ENOSPC}}, -1, false, 0, 2, diskFull},
#endif
    };
    testing::TempDir dir;
    testing::InDirectory in(dir.path());
    fs::create_directory("pkt");
    const std::string messages = fixture::packet().message(1, 7).text(attachLine("REPORT.ZIP")).rawBlock("").bytes();
    const testing::Stamp stamp{1500000000, 123456};
    for (const Row& row : rows) {
        fs::remove_all("out");
        fs::create_directory("out");
        writeFile("pkt/MESSAGES.DAT", messages);
        writeFile("pkt/ATTACHED.LST", "1,7,REPORT.ZIP,X\r\n");
        writeFile("pkt/REPORT.ZIP", bytes);
        testing::setModifiedTime("pkt/REPORT.ZIP", stamp);
        TestHost test;
        int kernelCopies = 0;
        int writes = 0;
        {
            testing::SystemCallTrap trap;
            trap.faults = row.faults;
            trap.copyLimit = row.copyLimit;
            ASSERT_EQ(runClipfast(test.host, "pkt out"), 0) << row.name;
#if QWK_POSIX_HAS_COPY_FILE_RANGE
            kernelCopies = trap.calls[static_cast<int>(SystemCall::copy_file_range)];
#endif
            writes = trap.calls[static_cast<int>(SystemCall::pwrite)];
        }
        EXPECT_EQ(test.output,
                  "Clipfast Ver 1.00\r\nReading PKT\\ATTACHED.LST .\r\nCopying PKT\\REPORT.ZIP to OUT\\REPORT.000\r\n"
                  "Done.\r\n\r\n")
            << row.name;
        EXPECT_EQ(test.errors, row.errors) << row.name;
        EXPECT_EQ(kernelCopies, row.kernelCopies) << row.name;
        // The patch of the attach line is one write more when the copy was published.
        EXPECT_EQ(writes, row.bufferWrites + (row.copied ? 1 : 0)) << row.name;
        if (row.copied) {
            EXPECT_EQ(testing::listDirectory("out"), std::vector<std::string>{"REPORT.000"}) << row.name;
            EXPECT_TRUE(readFile("out/REPORT.000") == bytes) << row.name;
            EXPECT_EQ(mtimeNanoseconds("out/REPORT.000"), mtimeNanoseconds("pkt/REPORT.ZIP")) << row.name;
            EXPECT_EQ(readFile("pkt/MESSAGES.DAT").substr(256, 72), attachLine("REPORT.000")) << row.name;
        } else {
            EXPECT_EQ(testing::listDirectory("out"), std::vector<std::string>{}) << row.name;
            EXPECT_EQ(readFile("pkt/MESSAGES.DAT"), messages) << row.name;
        }
    }
}
#endif

}  // namespace
}  // namespace qwk
