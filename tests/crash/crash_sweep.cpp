// The crash sweep's scenarios and checks (crash_sweep.h).
#include "crash_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clipfast.h"
#include "fault_sweep.h"
#include "file_checks.h"
#include "flagmark.h"
#include "packet.h"
#include "scrubline.h"
#include "system_calls.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk::crash {

namespace fs = std::filesystem;
using fixture::attachLine;
using testing::clearWorkingDirectory;
using testing::HostCall;
using testing::isTemporaryName;
using testing::namedIn;
using testing::readFile;
using testing::sameBytes;
using testing::SystemCallTrap;
using testing::takeTemporaryNames;
using testing::TestHost;
using testing::writeFile;

namespace {

struct Scenario;
Scenario scenarioNamed(const std::string& name);

// What a path holds: its bytes (or "<dir>"), its modification time, and the file it names.
struct Entry {
    std::string bytes;
    int64_t time = 0;
    uint64_t inode = 0;
};
using Tree = std::map<std::string, Entry>;

// Everything below the working directory.
Tree snapshot() {
    Tree tree;
    for (const auto& [path, entry] : testing::treeSnapshot(".")) {
        const std::string bytes = entry.kind == testing::TreeKind::directory ? "<dir>" : entry.contents;
        tree[path] = Entry{bytes, entry.seconds * 1000000000 + entry.nanoseconds, entry.inode};
    }
    return tree;
}

// The other name, not a temporary one, of the file a temporary name names; empty when it has
// none. Where files are named by a link from their temporary name, a run ended between the
// link and the removal of the temporary name leaves the file with both.
std::string namedAs(const Tree& tree, const std::string& temporary) {
    const uint64_t inode = tree.at(temporary).inode;
    if (inode == 0) return {};
    for (const auto& [path, entry] : tree) {
        if (entry.inode == inode && path != temporary && !isTemporaryName(path)) return path;
    }
    return {};
}


struct Unit {
    size_t offset = 0;
    size_t length = 0;
};

// One program's run and what its files may be after it ended anywhere.
struct Scenario {
    std::string name;
    std::function<void()> prepare;  // lays out the files afresh in the working directory
    std::function<void(Host&)> run;
    // The units of a file that a run changes, each written whole in one call. No byte
    // outside them changes.
    std::function<std::vector<Unit>(const std::string& path, size_t size)> units;
    // What a file the run makes holds when it first gets its name.
    std::function<std::string(const std::string& path, const std::string& finished)> firstNamed;
    // Whether a file's time is its source's and must be kept (the numbered copies).
    std::function<bool(const std::string& path)> timed;
    // After a second whole run that followed an ended one.
    std::function<void(const Tree& finished, const Tree& second, const std::string& what)> checkSecondRun;
};

std::vector<Unit> everyUnit(size_t size, size_t unitSize) {
    std::vector<Unit> units;
    for (size_t offset = 0; offset < size; offset += unitSize) units.push_back({offset, std::min(unitSize, size - offset)});
    return units;
}

// A file after an ended run: each unit as it was (`base`) or as the finished run left it, and
// every other byte as it was.
void expectUnitsWhole(const std::string& path, const std::string& base, const std::string& finished,
                      const std::string& now, const std::vector<Unit>& units, const std::string& what) {
    ASSERT_EQ(now.size(), base.size()) << what << ": " << path;
    ASSERT_EQ(finished.size(), base.size()) << what << ": " << path;
    std::vector<bool> inUnit(base.size(), false);
    for (const Unit& unit : units) {
        const std::string part = now.substr(unit.offset, unit.length);
        EXPECT_TRUE(part == base.substr(unit.offset, unit.length) || part == finished.substr(unit.offset, unit.length))
            << what << ": " << path << " torn at " << unit.offset;
        for (size_t i = unit.offset; i < unit.offset + unit.length; ++i) inUnit[i] = true;
    }
    for (size_t i = 0; i < base.size(); ++i) {
        if (!inUnit[i]) {
            ASSERT_EQ(now[i], base[i]) << what << ": " << path << " at byte " << i;
        }
    }
}

void expectEndedState(const Scenario& scenario, const Tree& before, const Tree& finished, const Tree& ended,
                      bool temporaryNamesAllowed, const std::string& what) {
    for (const auto& [path, entry] : before) {
        EXPECT_TRUE(ended.count(path)) << what << ": " << path << " is gone";
    }
    for (const auto& [path, entry] : ended) {
        if (isTemporaryName(path)) {
            EXPECT_TRUE(temporaryNamesAllowed) << what << ": " << path;
            continue;
        }
        const auto was = before.find(path);
        const auto done = finished.find(path);
        if (was == before.end() && done == finished.end()) {
            ADD_FAILURE() << what << ": a file no run makes: " << path;
            continue;
        }
        if (done == finished.end()) {
            EXPECT_TRUE(sameBytes(entry.bytes, was->second.bytes)) << what << ": " << path;
            continue;
        }
        const std::string base =
            was != before.end() ? was->second.bytes : scenario.firstNamed(path, done->second.bytes);
        expectUnitsWhole(path, base, done->second.bytes, entry.bytes, scenario.units(path, base.size()), what);
        if (scenario.timed(path)) {
            EXPECT_EQ(entry.time, done->second.time) << what << ": " << path << " lacks its source's time";
        }
    }
}

}  // namespace

std::string Ending::what() const {
    return std::string(systemCall ? "system call " : "host call ") + std::to_string(position) +
           (after ? ", after" : ", before");
}

void runEnded(const std::string& name, bool temporaryNames, const Ending& ending) {
    const Scenario scenario = scenarioNamed(name);
    TestHost test;
    SystemCallTrap trap;
    takeTemporaryNames(trap, temporaryNames);
    (ending.systemCall ? trap.killAt : test.killAt) = ending.position;
    (ending.systemCall ? trap.killAfter : test.killAfter) = ending.after;
    scenario.run(test.host);
}

void sweep(const std::string& name, bool temporaryNames, const EndInChild& endInChild) {
    const Scenario scenario = scenarioNamed(name);
    testing::TempDir dir;
    testing::InDirectory in(dir.path());
    const std::string mode = temporaryNames ? " (temporary names)" : " (unnamed files)";

    scenario.prepare();
    const Tree before = snapshot();
    std::vector<HostCall> hostCalls;
    int systemPositions = 0;
    std::vector<int> systemChanges;
    {
        TestHost clean;
        SystemCallTrap trap;
        takeTemporaryNames(trap, temporaryNames);
        scenario.run(clean.host);
        ASSERT_EQ(clean.errors, "") << scenario.name;
        hostCalls = clean.trace;
        systemPositions = trap.positions;
        systemChanges = trap.changes;
    }
    const Tree finished = snapshot();
    for (const auto& [path, entry] : finished) ASSERT_FALSE(isTemporaryName(path)) << path;

    int runsEnded = 0;
    std::vector<Ending> endings;
    for (size_t i = 0; i < hostCalls.size(); ++i) {
        const int position = static_cast<int>(i + 1);
        endings.push_back({false, position, false});
        if (testing::changesFiles(hostCalls[i])) endings.push_back({false, position, true});
    }
    for (int position = 1; position <= systemPositions; ++position) endings.push_back({true, position, false});
    for (int position : systemChanges) endings.push_back({true, position, true});

    for (const Ending& ending : endings) {
        const std::string what = scenario.name + mode + ", " + ending.what();
        clearWorkingDirectory();
        scenario.prepare();
        const bool killed = endInChild(dir.path(), name, temporaryNames, ending);
        ++runsEnded;
        ASSERT_TRUE(killed) << what << ": the run did not reach that call";
        const Tree ended = snapshot();
        expectEndedState(scenario, before, finished, ended, temporaryNames, what);

        TestHost second;
        scenario.run(second.host);
        const Tree again = snapshot();
        scenario.checkSecondRun(finished, again, what);
        // Temporary names a run left are never touched: they may be another run's. One that is
        // a second name of a named file shows that file's bytes, which the second run may mark.
        for (const auto& [path, entry] : ended) {
            if (!isTemporaryName(path)) continue;
            ASSERT_TRUE(again.count(path)) << what << ": " << path;
            const std::string named = namedAs(ended, path);
            EXPECT_TRUE(sameBytes(again.at(path).bytes, named.empty() ? entry.bytes : again.at(named).bytes))
                << what << ": " << path << (named.empty() ? "" : " (a second name of " + named + ")");
        }
        if (::testing::Test::HasFailure()) return;  // one ending's report is enough
    }
    std::printf("crash sweep: %s%s: %d runs ended\n", name.c_str(), mode.c_str(), runsEnded);
}

namespace {

// The second run of Scrubline or Flagmark ends as the fault-free run did.
void expectFinished(const Tree& finished, const Tree& second, const std::string& what) {
    for (const auto& [path, entry] : second) {
        if (isTemporaryName(path)) continue;
        ASSERT_TRUE(finished.count(path)) << what << ": " << path;
        EXPECT_TRUE(sameBytes(entry.bytes, finished.at(path).bytes)) << what << ": " << path << " after a second run";
    }
    for (const auto& [path, entry] : finished) EXPECT_TRUE(second.count(path)) << what << ": " << path;
}

Scenario scrublineScenario() {
    fixture::Packet messages = fixture::packet();
    for (int i = 0; i < 3000; ++i) {
        messages.message(static_cast<uint16_t>(i % 9), i).textBlocks(static_cast<size_t>(i % 4));
        if (i % 3 != 0) messages.tag('*');
    }
    const std::string bytes = messages.rawBlock("").bytes();
    Scenario s;
    s.name = "Scrubline";
    s.prepare = [bytes] { writeFile("MESSAGES.DAT", bytes); };
    s.run = [](Host& host) { runScrubline(host, "messages.dat"); };
    s.units = [](const std::string&, size_t size) { return everyUnit(size, fixture::blockSize); };
    s.firstNamed = [](const std::string&, const std::string& finished) { return finished; };
    s.timed = [](const std::string&) { return false; };
    s.checkSecondRun = expectFinished;
    return s;
}

Scenario flagmarkScenario(bool withFlagFile) {
    fixture::Packet messages = fixture::packet();
    for (int i = 0; i < 300; ++i) messages.message(static_cast<uint16_t>(i % 37 * 101), i).textBlocks(static_cast<size_t>(i % 2));
    const std::string bytes = messages.rawBlock("").bytes();
    std::string flags(5000, '\x01');
    for (size_t i = 0; i < flags.size(); i += 7) flags[i] = '\x06';
    Scenario s;
    s.name = withFlagFile ? "Flagmark with a flag file" : "Flagmark without a flag file";
    s.prepare = [=] {
        fs::create_directory("pkt");
        writeFile("pkt/MESSAGES.DAT", bytes);
        if (withFlagFile) writeFile("pkt/NETFLAGS.DAT", flags);
    };
    s.run = [](Host& host) { runFlagmark(host, "pkt"); };
    s.units = [](const std::string&, size_t size) { return everyUnit(size, 1); };
    // A new flag file is named whole, every flag 01h; the marks follow.
    s.firstNamed = [](const std::string&, const std::string& finished) { return std::string(finished.size(), '\x01'); };
    s.timed = [](const std::string&) { return false; };
    s.checkSecondRun = expectFinished;
    return s;
}

Scenario clipfastScenario() {
    std::string big(10000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
    const std::map<std::string, std::string> sources = {{"REPORT.ZIP", big}, {"DATA.ARJ", "arj"}, {"NOTES.TXT", "n"}};
    fixture::Packet scenario = fixture::packet();
    for (int i = 0; i < 20; ++i) scenario.message(9, 1000 + i).textBlocks(static_cast<size_t>(i % 3));
    scenario.message(1, 1).text(attachLine("REPORT.ZIP"))
        .message(1, 2).text(fixture::extendedLine("FROM   : A") + attachLine("DATA.ARJ"))
        .message(1, 3).text(attachLine("MISSING.ZIP"))
        .message(1, 4).text("no attach line")
        .rawBlock("");
    const std::string messages = scenario.bytes();
    const std::string list = "1,1,REPORT.ZIP,X\r\n1,2,DATA.ARJ,X\r\n1,3,MISSING.ZIP,X\r\n1,4,NOTES.TXT,X\r\n";
    // The attach units the run rewrites, and the file each one's entry lists.
    const std::vector<std::pair<size_t, std::string>> attachUnits = {
        {messages.find(attachLine("REPORT.ZIP")), "REPORT.ZIP"}, {messages.find(attachLine("DATA.ARJ")), "DATA.ARJ"}};

    Scenario s;
    s.name = "Clipfast";
    s.prepare = [=] {
        fs::create_directory("pkt");
        fs::create_directory("out");
        writeFile("out/REPORT.000", "taken");
        writeFile("pkt/MESSAGES.DAT", messages);
        writeFile("pkt/ATTACHED.LST", list);
        for (const auto& [name, bytes] : sources) {
            writeFile("pkt/" + name, bytes);
            testing::setModifiedTime("pkt/" + name, testing::Stamp{1500000000, 424242});
        }
    };
    s.run = [](Host& host) { runClipfast(host, "pkt out"); };
    s.units = [=](const std::string& path, size_t size) {
        if (path != "pkt/MESSAGES.DAT") return everyUnit(size, size);  // a copy: whole, in one
        std::vector<Unit> units;
        for (const auto& [offset, name] : attachUnits) units.push_back({offset, 72});
        return units;
    };
    s.firstNamed = [](const std::string&, const std::string& finished) { return finished; };
    s.timed = [](const std::string& path) { return path.rfind("out/", 0) == 0 && path != "out/REPORT.000"; };
    s.checkSecondRun = [=](const Tree&, const Tree& second, const std::string& what) {
        // Every attach line of a listed, present file names a whole copy of it, with its time.
        const std::string after = second.at("pkt/MESSAGES.DAT").bytes;
        for (const auto& [offset, source] : attachUnits) {
            const std::string copy = "out/" + namedIn(after, offset);
            ASSERT_TRUE(second.count(copy)) << what << ": the attach line names " << copy;
            EXPECT_TRUE(sameBytes(second.at(copy).bytes, sources.at(source))) << what << ": " << copy;
            EXPECT_EQ(second.at(copy).time, second.at("pkt/" + source).time) << what << ": " << copy;
        }
        // And every numbered name holds a whole copy of a listed file.
        for (const auto& [path, entry] : second) {
            if (path.rfind("out/", 0) != 0 || path == "out/REPORT.000" || isTemporaryName(path)) continue;
            const std::string base = path.substr(4, path.find('.') - 4);
            const std::string source = base == "REPORT" ? "REPORT.ZIP" : base == "DATA" ? "DATA.ARJ" : "NOTES.TXT";
            EXPECT_TRUE(sameBytes(entry.bytes, sources.at(source))) << what << ": " << path;
            EXPECT_EQ(entry.time, second.at("pkt/" + source).time) << what << ": " << path;
        }
    };
    return s;
}


Scenario scenarioNamed(const std::string& name) {
    for (Scenario scenario : {scrublineScenario(), flagmarkScenario(false), flagmarkScenario(true), clipfastScenario()}) {
        if (scenario.name == name) return scenario;
    }
    std::fprintf(stderr, "crash sweep: no scenario %s\n", name.c_str());
    std::abort();
}

}  // namespace

}  // namespace qwk::crash
