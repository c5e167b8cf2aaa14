// Runs that overlap on one packet take their turns: two runs started together end as one run
// after the other, in one order or the other. The built programs are started together on one
// packet many times; Scrubline, run in this process, is held between its read and its write
// while Clipfast starts, with its lock and with the lock taken away (which loses Clipfast's
// patch); a run that holds the lock is killed; and in runs with a test host the lock is found
// taken or refused by the file system.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "clipfast.h"
#include "flagmark.h"
#include "packet.h"
#include "peekpack.h"
#include "scrubline.h"
#if QWK_SYSTEM_CALL_TRAP
#include "system_calls.h"
#endif
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using fixture::attachLine;
using testing::RunResult;
using testing::StartedProgram;
using testing::TempDir;
using testing::writeFile;

// One run of a built program: its command tail, the working directory inside the temporary
// directory that holds the packet PKT and the target OUT, and the message file as it names it.
struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
    std::string directory;
    std::string messageFile = "PKT\\MESSAGES.DAT";
};

const ProgramRun scrublineRun{"scrubline", {"PKT\\MESSAGES.DAT"}, ""};
const ProgramRun flagmarkRun{"flagmark", {"PKT"}, ""};
const ProgramRun peekpackRun{"peekpack", {}, "PKT", "MESSAGES.DAT"};
const ProgramRun clipfastRun{"clipfast", {"PKT", "OUT"}, ""};

// The line a run prints when it finds the packet's lock taken.
std::string waitingLine(const ProgramRun& run) {
    return run.program + ": " + run.messageFile + ": waiting for another run on this packet\n";
}

std::string workingDirectory(const TempDir& dir, const ProgramRun& run) {
    return run.directory.empty() ? dir.path() : dir / run.directory;
}

RunResult runAlone(const TempDir& dir, const ProgramRun& run) {
    return testing::runProgram(testing::programPath(run.program), run.arguments, workingDirectory(dir, run));
}

StartedProgram launch(const TempDir& dir, const ProgramRun& run) {
    return testing::launchProgram(testing::programPath(run.program), run.arguments, workingDirectory(dir, run));
}

// A packet large enough that runs started together overlap: thousands of headers over many
// conferences, every third tagged, every 300th with an attach line for a file the list names,
// and a flag file with some conferences marked already.
struct Layout {
    int messages = 6000;
    bool flagFile = true;
};

void layPacket(const TempDir& dir, const Layout& layout) {
    fs::create_directory(dir / "PKT");
    fs::create_directory(dir / "OUT");
    fixture::Packet messages = fixture::packet();
    std::string list;
    for (int i = 1; i <= layout.messages; ++i) {
        const uint16_t conference = static_cast<uint16_t>(i * 7 % 3000);
        messages.message(conference, i);
        if (i % 3 == 0) messages.tag('*');
        if (i % 300 == 0) {
            const std::string file = testing::numbered("F", i / 300) + ".TXT";
            messages.text(attachLine(file) + "Text of message " + std::to_string(i));
            list += std::to_string(conference) + "," + std::to_string(i) + "," + file + ",X\r\n";
            writeFile(dir / ("PKT/" + file), std::string(20000, static_cast<char>('a' + i % 26)));
        } else {
            messages.textBlocks(static_cast<size_t>(i % 3));
        }
    }
    writeFile(dir / "PKT/MESSAGES.DAT", messages.rawBlock("").bytes());
    writeFile(dir / "PKT/ATTACHED.LST", list);
    if (layout.flagFile) {
        std::string flags(4096, '\x01');
        for (size_t i = 0; i < flags.size(); i += 5) flags[i] = '\x06';
        writeFile(dir / "PKT/NETFLAGS.DAT", flags);
    }
}

// Every name the message file's attach lines give: the name after ") ", up to a blank.
std::vector<std::string> attachedNames(const std::string& messages) {
    std::vector<std::string> names;
    const std::string mark = "@ATTACH : (1) ";
    for (size_t at = messages.find(mark); at != std::string::npos; at = messages.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        names.push_back(messages.substr(start, messages.find(' ', start) - start));
    }
    return names;
}

// Both runs' standard output and every file they leave.
struct Outcome {
    std::string first;
    std::string second;
    std::map<std::string, std::string> files;
    bool operator==(const Outcome&) const = default;
};

// The two runs one after the other, in one order or the other.
Outcome inSequence(const ProgramRun& first, const ProgramRun& second, const Layout& layout, bool firstFirst) {
    TempDir dir;
    layPacket(dir, layout);
    RunResult one;
    RunResult two;
    if (firstFirst) {
        one = runAlone(dir, first);
        two = runAlone(dir, second);
    } else {
        two = runAlone(dir, second);
        one = runAlone(dir, first);
    }
    EXPECT_EQ(one.errors + two.errors, "");
    return Outcome{one.output, two.output, testing::directoryTree(dir.path())};
}

TEST(OverlappingRuns, TwoRunsStartedTogetherEndAsOneAfterTheOther) {
    struct Pair {
        std::string name;
        ProgramRun first;
        ProgramRun second;
        Layout layout;
        int rounds = 16;
    };
    const Pair pairs[] = {
        {"Scrubline and Clipfast", scrublineRun, clipfastRun, {}},
        {"Clipfast and Clipfast", clipfastRun, clipfastRun, {}},
        {"Flagmark and Peekpack", flagmarkRun, peekpackRun, {}},
        {"Flagmark and Peekpack, no flag file yet", flagmarkRun, peekpackRun, {6000, false}},
        {"Flagmark and Flagmark", flagmarkRun, flagmarkRun, {}},
        // Lists share the lock, so both may find the flag file missing and make it at once.
        {"Peekpack and Peekpack, no flag file yet", peekpackRun, peekpackRun, {6000, false}, 32},
    };
    for (const Pair& pair : pairs) {
        const Outcome firstThenSecond = inSequence(pair.first, pair.second, pair.layout, true);
        const Outcome secondThenFirst = inSequence(pair.first, pair.second, pair.layout, false);
        for (int round = 1; round <= pair.rounds; ++round) {
            const std::string what = pair.name + ", round " + std::to_string(round);
            TempDir dir;
            layPacket(dir, pair.layout);
            StartedProgram first = launch(dir, pair.first);
            StartedProgram second = launch(dir, pair.second);
            // Both read at once: a run that holds the lock may wait for its output to be read.
            RunResult secondResult;
            std::thread reader([&] { secondResult = testing::finishProgram(second); });
            const RunResult firstResult = testing::finishProgram(first);
            reader.join();

            EXPECT_EQ(firstResult.exitCode, 0) << what;
            EXPECT_EQ(secondResult.exitCode, 0) << what;
            // A run that waited said so, once; no run says anything else.
            for (const auto& [run, result] : {std::pair{pair.first, firstResult}, std::pair{pair.second, secondResult}}) {
                if (!result.errors.empty()) {
                    EXPECT_EQ(result.errors, waitingLine(run)) << what;
                }
            }
            const Outcome together{firstResult.output, secondResult.output, testing::directoryTree(dir.path())};
            EXPECT_TRUE(together == firstThenSecond || together == secondThenFirst)
                << what << ": neither order's output and files";
            if (pair.first.program == "clipfast" || pair.second.program == "clipfast") {
                for (const std::string& name : attachedNames(testing::readFile(dir / "PKT/MESSAGES.DAT"))) {
                    EXPECT_TRUE(testing::pathExists(dir / ("OUT/" + name))) << what << ": an attach line names " << name;
                }
            }
            if (::testing::Test::HasFailure()) return;  // one round's report is enough
        }
    }
}

// A host that holds the run at its first write, the write-back of a stretch of the message
// file it read before, while the test does what it must; the console is captured.
struct HeldHost {
    Host host = systemHost();
    Host real = systemHost();
    std::function<void()> whileHeld;
    bool held = false;
    std::string output;
    std::string errors;
};

void capturedConsole(Host& host, ConsoleStream stream, const char* data, size_t count) {
    HeldHost& self = *static_cast<HeldHost*>(host.context);
    (stream == ConsoleStream::output ? self.output : self.errors).append(data, count);
}

IoResult heldWrite(Host& host, HostHandle handle, FileOffset offset, const void* data, size_t count) {
    HeldHost& self = *static_cast<HeldHost*>(host.context);
    if (!self.held) {
        self.held = true;
        self.whileHeld();
    }
    return self.real.write(self.real, handle, offset, data, count);
}

// A lock that is never taken, for the run that shows what the lock prevents.
OpenResult noLock(Host&, ByteView, HostLock, bool) { return OpenResult{}; }

// Scrubline reads headers, and the text blocks between them, into memory and writes the
// stretch from its first to its last changed header back in one write. Clipfast starts while
// Scrubline is held between that read and that write. With the lock, Clipfast waits, and
// patches its attach line after the write; without it, Clipfast patches the line and places
// the copy, and Scrubline's write then puts the old line back: the patch is lost.
TEST(OverlappingRuns, ClipfastStartedWhileScrublineHoldsAStretchOfTheFile) {
    const std::string messages = fixture::packet()
                                     .message(9, 1).tag('*')
                                     .message(1, 2).text(attachLine("A.TXT") + "Text of message 2")
                                     .message(9, 3).tag('*')
                                     .rawBlock("")
                                     .bytes();
    auto lay = [&](const TempDir& dir) {
        fs::create_directory(dir / "PKT");
        fs::create_directory(dir / "OUT");
        writeFile(dir / "PKT/MESSAGES.DAT", messages);
        writeFile(dir / "PKT/ATTACHED.LST", "1,2,A.TXT,X\r\n");
        writeFile(dir / "PKT/A.TXT", "attached");
    };
    // Scrubline's result, then Clipfast's, one after the other.
    TempDir sequence;
    lay(sequence);
    const RunResult scrubbed = runAlone(sequence, scrublineRun);
    const RunResult placed = runAlone(sequence, clipfastRun);
    const auto afterBoth = testing::directoryTree(sequence.path());
    ASSERT_EQ(attachedNames(afterBoth.at("PKT/MESSAGES.DAT")), std::vector<std::string>{"A.000"});

    for (const bool locked : {true, false}) {
        const std::string what = locked ? "with the lock" : "with the lock taken away";
        TempDir dir;
        lay(dir);
        testing::InDirectory in(dir.path());
        HeldHost held;
        held.host.context = &held;
        held.host.write = heldWrite;
        held.host.consoleWrite = capturedConsole;
        if (!locked) held.host.lock = noLock;
        StartedProgram clipfast;
        RunResult clipfastResult;
        held.whileHeld = [&] {
            clipfast = launch(dir, clipfastRun);
            if (locked) {
                EXPECT_TRUE(testing::awaitErrorText(clipfast, waitingLine(clipfastRun))) << what;
            } else {
                clipfastResult = testing::finishProgram(clipfast);  // the whole run, meanwhile
            }
        };
        ASSERT_EQ(runScrubline(held.host, "PKT\\MESSAGES.DAT"), 0);
        ASSERT_TRUE(held.held) << what << ": Scrubline wrote nothing";
        EXPECT_EQ(held.output, scrubbed.output) << what;
        EXPECT_EQ(held.errors, "") << what;
        if (locked) clipfastResult = testing::finishProgram(clipfast);

        EXPECT_EQ(clipfastResult.output, placed.output) << what << ": Clipfast reports the copy placed";
        EXPECT_EQ(testing::readFile(dir / "OUT/A.000"), "attached") << what;
        const std::string after = testing::readFile(dir / "PKT/MESSAGES.DAT");
        if (locked) {
            EXPECT_EQ(clipfastResult.errors, waitingLine(clipfastRun)) << what;
            EXPECT_EQ(testing::directoryTree(dir.path()), afterBoth) << what << ": as the runs one after the other";
        } else {
            EXPECT_EQ(clipfastResult.errors, "") << what;
            EXPECT_EQ(attachedNames(after), std::vector<std::string>{"A.TXT"}) << what << ": the patch is lost";
            EXPECT_NE(after, afterBoth.at("PKT/MESSAGES.DAT")) << what;
        }
    }
    EXPECT_EQ(scrubbed.errors + placed.errors, "");
}

// A run that holds the lock is killed, stopped in a write of its output that no one reads: the
// run waiting for the lock goes on at once, having said once that it waited. Runs on another
// packet never wait for the lock, and lists of the packet share a list's lock.
TEST(OverlappingRuns, ARunKilledWhileItHoldsTheLockFreesItAtOnce) {
    struct Row {
        std::string name;
        ProgramRun holder;
        std::string heldWhen;  // output the holder prints only once it holds the lock
        bool shared;
    };
    const Row rows[] = {
        {"Peekpack, stopped in its list", peekpackRun, "Recs:", true},
        {"Clipfast, stopped in its reading line", clipfastRun, "ATTACHED.LST .", false},
    };
    const ProgramRun otherPacket{"flagmark", {"OTHER"}, ""};
    for (const Row& row : rows) {
        TempDir dir;
        layPacket(dir, {20000, true});
        // More entries than the reading line's dots a pipe holds.
        std::string list;
        for (int i = 0; i < 200000; ++i) list += "1,1,MISSING.TXT,X\r\n";
        writeFile(dir / "PKT/ATTACHED.LST", list);
        fs::copy(dir / "PKT", dir / "OTHER");
        TempDir alone;
        layPacket(alone, {20000, true});
        const RunResult marked = runAlone(alone, flagmarkRun);

        StartedProgram holder = launch(dir, row.holder);
        ASSERT_TRUE(testing::awaitOutputText(holder, row.heldWhen)) << row.name;
        EXPECT_EQ(runAlone(dir, otherPacket).errors, "") << row.name << ": another packet";
        if (row.shared) {
            EXPECT_EQ(runAlone(dir, peekpackRun).errors, "") << row.name << ": a second list";
        }
        StartedProgram waiter = launch(dir, flagmarkRun);
        ASSERT_TRUE(testing::awaitErrorText(waiter, waitingLine(flagmarkRun))) << row.name;
        testing::killProgram(holder);
        testing::finishProgram(holder);
        const RunResult waited = testing::finishProgram(waiter);
        EXPECT_EQ(waited.errors, waitingLine(flagmarkRun)) << row.name << ": said once";
        EXPECT_EQ(waited.output, marked.output) << row.name;
        EXPECT_EQ(runAlone(dir, scrublineRun).errors, "") << row.name << ": the lock is free";
    }
}

// With a test host: a lock found taken makes the run say once that it waits, and a lock the
// file system refuses gets one line (below the host table too, where the system calls can be
// failed); either way the run then does exactly what it does alone.
TEST(PacketLock, TakenOrRefusedTheRunGoesOnAsAlone) {
    struct Program {
        std::string name;
        std::string directory;    // where it runs, inside the temporary directory
        std::string messageFile;  // as it names it
        std::function<int(Host&)> run;
    };
    const Program programs[] = {
        {"scrubline", "", "PKT\\MESSAGES.DAT", [](Host& host) { return runScrubline(host, "PKT\\MESSAGES.DAT"); }},
        {"flagmark", "", "PKT\\MESSAGES.DAT", [](Host& host) { return runFlagmark(host, "PKT"); }},
        {"clipfast", "", "PKT\\MESSAGES.DAT", [](Host& host) { return runClipfast(host, "PKT OUT"); }},
        {"peekpack", "PKT", "MESSAGES.DAT", [](Host& host) { return runPeekpack(host, ""); }},
    };
    struct Row {
        std::string name;
        std::vector<testing::Fault> faults;
        int flockError;                    // errno of every flock below the host table (on Windows the
                                           // error of every LockFileEx), or 0
        std::vector<std::string> reasons;  // the lines on standard error
    };
    const std::string waits = "waiting for another run on this packet";
    const std::string refused = "cannot be locked, going on without waiting for other runs";
    const Row rows[] = {
        {"free", {}, 0, {}},
        {"taken", {{testing::HostCall::lock, 1, false, dosError::lockViolation}}, 0, {waits}},
        {"refused", {{testing::HostCall::lock, 1, true, dosError::invalidFunction}}, 0, {refused}},
        {"taken, then refused", {{testing::HostCall::lock, 1, true, dosError::lockViolation}}, 0, {waits, refused}},
        {"a message file that does not open", {{testing::HostCall::lock, 1, true, dosError::accessDenied}}, 0, {}},
#if QWK_SYSTEM_CALL_TRAP && defined(_WIN32)
        {"no locks on the file system (ERROR_NOT_SUPPORTED)", {}, ERROR_NOT_SUPPORTED, {refused}},
        {"taken, then refused below the table", {}, ERROR_LOCK_VIOLATION, {waits, refused}},
#elif QWK_SYSTEM_CALL_TRAP
        {"no locks on the file system (ENOLCK)", {}, ENOLCK, {refused}},
        {"no flock on the file system (EOPNOTSUPP)", {}, EOPNOTSUPP, {refused}},
        {"taken, then refused below the table", {}, EWOULDBLOCK, {waits, refused}},
#endif
    };
    for (const Program& program : programs) {
        RunResult alone;
        std::map<std::string, std::string> aloneFiles;
        for (const Row& row : rows) {
            const std::string what = program.name + ", " + row.name;
            TempDir dir;
            layPacket(dir, {60, true});
            testing::TestHost test;
            test.faults = row.faults;
            {
                testing::InDirectory in(program.directory.empty() ? dir.path() : dir / program.directory);
#if QWK_SYSTEM_CALL_TRAP
                testing::SystemCallTrap trap;
#if defined(_WIN32)
                if (row.flockError != 0) {
                    trap.faults = {{testing::SystemCall::LockFileEx, 1, true, static_cast<uint32_t>(row.flockError)}};
                }
#else
                if (row.flockError != 0) trap.faults = {{testing::SystemCall::flock, 1, true, row.flockError}};
#endif
#endif
                ASSERT_EQ(program.run(test.host), 0) << what;
            }
            std::string errors;
            for (const std::string& reason : row.reasons) {
                errors += program.name + ": " + program.messageFile + ": " + reason + "\n";
            }
            EXPECT_EQ(test.errors, errors) << what;
            if (row.reasons.empty() && row.faults.empty()) {
                alone = RunResult{test.output, test.errors, 0};
                aloneFiles = testing::directoryTree(dir.path());
                continue;
            }
            EXPECT_EQ(test.output, alone.output) << what;
            EXPECT_EQ(testing::directoryTree(dir.path()), aloneFiles) << what;
        }
    }
}

}  // namespace
}  // namespace qwk
