// A power cut at any point of a run leaves every file whole. Each program's run is recorded
// below the host table (every write, sync, time set and directory entry); at every point of
// the record, after each operation, the model makes the states a power cut may leave there
// (see power_cut_model.h). Each state is laid out in a directory of its own and checked as
// the crash sweep checks a killed run: every file as before the run or as after it, unit by
// unit (a header block, a flag byte, an attach line, a whole copy), every copy under its
// number whole with its source's time, every attach line that names a new copy naming one
// that is there, whole; and a second run on that state must finish the work. The one thing
// a power cut may leave mixed is an attach line across a 512-byte sector, half old and half
// new: the next run of Clipfast mends it, and every such state is checked to be mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clipfast.h"
#include "file_checks.h"
#include "file_operations.h"
#include "flagmark.h"
#include "packet.h"
#include "peekpack.h"
#include "power_cut_model.h"
#include "scrubline.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using fixture::attachLine;
using testing::CutFile;
using testing::CutState;
using testing::CutTree;
using testing::FileOperationRecorder;
using testing::FileRecord;
using testing::isTemporaryName;
using testing::namedIn;
using testing::PowerCutLimits;
using testing::PowerCutModel;
using testing::readFile;
using testing::sectorSize;
using testing::TestHost;
using testing::writeFile;

constexpr size_t attachUnitSize = 72;

// Every regular file below the root, with its time.
CutTree snapshot(const std::string& root) {
    CutTree tree;
    for (const auto& [path, entry] : testing::treeSnapshot(root)) {
        if (!entry.regularFile) continue;
        CutFile& file = tree[path];
        file.bytes = entry.contents;
        file.seconds = entry.seconds;
        file.nanoseconds = entry.nanoseconds;
    }
    return tree;
}

// Lays the state out under the root, which holds `onDisk` now: the files that differ are
// written with their times, those the state lacks removed. The directories stay, as no run
// makes or removes one.
void layOut(const std::string& root, CutTree& onDisk, const CutTree& tree) {
    for (const auto& [path, file] : onDisk) {
        if (!tree.count(path)) fs::remove(root + "/" + path);
    }
    for (const auto& [path, file] : tree) {
        const auto there = onDisk.find(path);
        if (there == onDisk.end() || there->second.bytes != file.bytes) writeFile(root + "/" + path, file.bytes);
        if (there == onDisk.end() || there->second.bytes != file.bytes || there->second.seconds != file.seconds ||
            there->second.nanoseconds != file.nanoseconds) {
            testing::setModifiedTime(root + "/" + path, testing::Stamp{file.seconds, file.nanoseconds});
        }
    }
    onDisk = tree;
}

// The runs after a cut do not sync: what they leave is compared, never cut again, and a sync
// for each of thousands of runs would cost the disk's time.
struct SyncsSkipped {
    PosixCalls saved = posixCalls();
    SyncsSkipped() {
        posixCalls().fsync = [](int) { return 0; };
    }
    ~SyncsSkipped() { posixCalls() = saved; }
    SyncsSkipped(const SyncsSkipped&) = delete;
    SyncsSkipped& operator=(const SyncsSkipped&) = delete;
};

// A key for states met before: the programs and the checks give the same answer for the same
// files. Each file's path, bytes and time are hashed, and the hashes mixed in two ways.
std::pair<uint64_t, uint64_t> digest(const CutTree& tree) {
    uint64_t first = 14695981039346656037ULL, second = tree.size();
    const std::hash<std::string> hash;
    for (const auto& [path, file] : tree) {
        for (const uint64_t part : {static_cast<uint64_t>(hash(path)), static_cast<uint64_t>(hash(file.bytes)),
                                    static_cast<uint64_t>(file.seconds), static_cast<uint64_t>(file.nanoseconds),
                                    static_cast<uint64_t>(file.bytes.size())}) {
            first = (first ^ part) * 1099511628211ULL;
            second = (second << 7 | second >> 57) + part * 0x9E3779B97F4A7C15ULL;
        }
    }
    return {first, second};
}

struct Unit {
    size_t offset = 0;
    size_t length = 0;
};

std::vector<Unit> everyUnit(size_t size, size_t unitSize) {
    std::vector<Unit> units;
    for (size_t offset = 0; offset < size; offset += unitSize) {
        units.push_back({offset, std::min(unitSize, size - offset)});
    }
    return units;
}

// A packet laid out under the root: its files (paths relative to the root), their times, and
// the directories they lie in, the empty target too.
struct Layout {
    std::vector<std::string> directories;
    std::map<std::string, std::string> files;
    std::map<std::string, std::pair<int64_t, int64_t>> times;  // the listed files' times
};

void prepare(const std::string& root, const Layout& layout) {
    for (const std::string& directory : layout.directories) fs::create_directories(root + "/" + directory);
    CutTree tree;
    for (const auto& [path, bytes] : layout.files) {
        CutFile& file = tree[path];
        file.bytes = bytes;
        const auto time = layout.times.find(path);
        file.seconds = time != layout.times.end() ? time->second.first : 1700000000;
        file.nanoseconds = time != layout.times.end() ? time->second.second : 0;
    }
    CutTree empty;
    layOut(root, empty, tree);
}

// The bundled sample packet, its files dated, and an empty target.
Layout samplePacket() {
    Layout layout;
    layout.directories = {"pkt", "out"};
    for (const auto& entry : fs::directory_iterator(std::string(QWK_SOURCE_DIR) + "/samples/packet")) {
        const std::string path = "pkt/" + entry.path().filename().string();
        layout.files[path] = readFile(entry.path().string());
        layout.times[path] = {1500000000, 424242};
    }
    return layout;
}

// A packet of 1,000 messages in 150 conferences, two in three tagged, 20 of them with attach
// lines, their listed files of 0 to 15 KB, a flag file of 1200 conferences, and a target that
// holds one numbered name already. Every other attach line follows five extended lines and
// starts 24 bytes before a sector of the message file ends, so a six- or seven-letter name's
// extension lies across that sector's end, as in RPT004.ZIP.
Layout largePacket() {
    Layout layout;
    layout.directories = {"pkt", "out"};
    fixture::Packet messages = fixture::packet();
    std::string list;
    int attached = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto conference = static_cast<uint16_t>(i * 37 % 150 * 8);
        messages.message(conference, 5000 + i);
        if (i % 50 == 7) {
            const bool across = attached % 2 == 1;
            const std::string number = std::string(attached < 10 ? "0" : "") + std::to_string(attached);
            const std::string name = !across            ? "ATT" + number + ".ARJ"
                                     : attached % 4 == 1 ? "RPT0" + number + ".ZIP"
                                                         : "MINUTE" + number + ".TXT";
            std::string text;
            if (across) {
                for (const char* field :
                     {"FROM   : Hub", "TO     : All", "SUBJECT: Weekly", "DATE   : 12-01-26", "REPLY  : 1"}) {
                    text += fixture::extendedLine(field);
                }
            }
            messages.text(text + attachLine(name) + "Attached.\xe3");
            list += std::to_string(conference) + "," + std::to_string(5000 + i) + "," + name + ",X\r\n";
            const std::string path = "pkt/" + name;
            const auto order = static_cast<size_t>(attached);
            layout.files[path] = testing::noise(order * 811 % 15000 + order * 3);
            layout.times[path] = {1500000000 + attached, 1000 * attached};
            ++attached;
        } else {
            // The header of an attached message with its line across a sector lies at a block
            // whose number is a multiple of 4: its sixth extended line starts 488 bytes into a
            // sector.
            const size_t next = messages.blockCount() % 4;
            messages.textBlocks((i + 1) % 50 == 7 ? (4 - next) % 4 : static_cast<size_t>(i % 4));
        }
        if (i % 3 != 0) messages.tag('*');
    }
    messages.rawBlock("");
    layout.files["pkt/MESSAGES.DAT"] = messages.bytes();
    layout.files["pkt/ATTACHED.LST"] = list;
    std::string flags(1200, '\x01');
    for (size_t i = 0; i < flags.size(); i += 5) flags[i] = '\x06';
    layout.files["pkt/NETFLAGS.DAT"] = flags;
    layout.files["out/ATT02.000"] = "taken";
    return layout;
}

// The attach lines of a message file: each one's offset and the file it names.
std::vector<std::pair<size_t, std::string>> attachUnits(const std::string& messages) {
    std::vector<std::pair<size_t, std::string>> units;
    const std::string marker = "\xff@ATTACH : (";
    for (size_t at = messages.find(marker); at != std::string::npos; at = messages.find(marker, at + 1)) {
        units.emplace_back(at, namedIn(messages, at));
    }
    return units;
}

bool crossesSector(size_t offset, size_t length) { return offset / sectorSize != (offset + length - 1) / sectorSize; }

enum class Tool : uint8_t { scrubline, flagmark, peekpack, clipfast };

struct Scenario {
    std::string name;
    Tool program = Tool::scrubline;
    Layout layout;
    bool temporaryNames = false;
    bool linkedNames = false;  // temporary names, named by a link where renames cannot refuse to replace
    // The packet has attach lines whose name changes across a sector's end, so some states
    // must leave one mixed, and its mending is put to the test.
    bool mixedLinesMet = false;
};

void runTool(Tool program, Host& host, const std::string& root) {
    if (program == Tool::peekpack) {
        testing::InDirectory in(root + "/pkt");
        runPeekpack(host, "");
        return;
    }
    testing::InDirectory in(root);
    switch (program) {
        case Tool::scrubline: runScrubline(host, "pkt\\messages.dat"); break;
        case Tool::flagmark: runFlagmark(host, "pkt"); break;
        case Tool::clipfast: runClipfast(host, "pkt out"); break;
        case Tool::peekpack: break;
    }
}

// What one scenario checks of a state, and what it found.
class Checker {
public:
    Checker(const Scenario& scenario, const CutTree& before, const CutTree& finished)
        : scenario_(scenario), before_(before), finished_(finished) {
        if (scenario.program == Tool::clipfast) {
            attach_ = attachUnits(before.at("pkt/MESSAGES.DAT").bytes);
            for (const auto& [offset, source] : attach_) {
                if (crossesSector(offset, attachUnitSize)) ++attachLinesAcrossSectors;
            }
        }
    }

    int attachLinesAcrossSectors = 0;

    // The problems of a state a cut left; `mixedLine` tells of an attach line across a sector
    // left half old, half new (empty when there is none).
    std::vector<std::string> checkCut(const CutTree& cut, std::string& mixedLine) const {
        std::vector<std::string> problems;
        mixedLine.clear();
        for (const auto& [path, file] : before_) {
            if (!cut.count(path)) problems.push_back(path + " is gone");
        }
        for (const auto& [path, file] : cut) {
            if (isTemporaryName(path)) {
                if (!scenario_.temporaryNames && !scenario_.linkedNames) {
                    problems.push_back(path + ": a temporary name where none is made");
                }
                continue;
            }
            const auto was = before_.find(path);
            const auto done = finished_.find(path);
            if (was == before_.end() && done == finished_.end()) {
                problems.push_back(path + ": a file no run makes");
                continue;
            }
            if (done == finished_.end()) {
                if (file.bytes != was->second.bytes) {
                    problems.push_back(path + ": changed, and the run leaves it as it was");
                }
                continue;
            }
            const std::string base = was != before_.end() ? was->second.bytes : firstNamed(path, done->second.bytes);
            const std::string& whole = done->second.bytes;
            if (file.bytes.size() != base.size() || whole.size() != base.size()) {
                problems.push_back(path + ": " + std::to_string(file.bytes.size()) + " bytes, whole it has " +
                                   std::to_string(whole.size()));
                continue;
            }
            std::vector<Unit> changing = units(path, base.size());
            std::sort(changing.begin(), changing.end(),
                      [](const Unit& a, const Unit& b) { return a.offset < b.offset; });
            // Every byte outside the units as it was, compared gap by gap.
            size_t gap = 0;
            for (size_t u = 0; u <= changing.size(); ++u) {
                const size_t end = u < changing.size() ? changing[u].offset : base.size();
                if (end > gap && file.bytes.compare(gap, end - gap, base, gap, end - gap) != 0) {
                    size_t i = gap;
                    while (file.bytes[i] == base[i]) ++i;
                    problems.push_back(path + ": byte " + std::to_string(i) + " changed, which no step changes");
                    break;
                }
                if (u < changing.size()) gap = std::max(gap, changing[u].offset + changing[u].length);
            }
            for (const Unit& unit : changing) {
                if (file.bytes.compare(unit.offset, unit.length, base, unit.offset, unit.length) == 0 ||
                    file.bytes.compare(unit.offset, unit.length, whole, unit.offset, unit.length) == 0) {
                    continue;
                }
                const std::string part = file.bytes.substr(unit.offset, unit.length);
                if (isAttachUnit(path, unit.offset) && sectorsEachOldOrNew(part, base, whole, unit)) {
                    mixedLine = namedIn(file.bytes, unit.offset) + " between " + namedIn(base, unit.offset) + " and " +
                                namedIn(whole, unit.offset);
                    continue;
                }
                problems.push_back(path + ": torn at " + std::to_string(unit.offset));
            }
            if (timed(path) && (file.seconds != done->second.seconds || file.nanoseconds != done->second.nanoseconds)) {
                problems.push_back(path + ": lacks its source's time");
            }
        }
        // An attach line that names a new copy names one that is there, whole.
        if (scenario_.program == Tool::clipfast && cut.count("pkt/MESSAGES.DAT")) {
            const std::string& messages = cut.at("pkt/MESSAGES.DAT").bytes;
            const std::string& whole = finished_.at("pkt/MESSAGES.DAT").bytes;
            for (const auto& [offset, source] : attach_) {
                if (messages.size() < offset + attachUnitSize ||
                    messages.compare(offset, attachUnitSize, whole, offset, attachUnitSize) != 0) {
                    continue;
                }
                const std::string copy = "out/" + namedIn(messages, offset);
                const auto found = cut.find(copy);
                if (found == cut.end()) {
                    problems.push_back("the attach line at " + std::to_string(offset) + " names " + copy +
                                       ", which is not there");
                } else if (found->second.bytes != before_.at("pkt/" + source).bytes) {
                    problems.push_back("the attach line at " + std::to_string(offset) + " names " + copy +
                                       ", which is not whole");
                }
            }
        }
        return problems;
    }

    // The problems of the files a second run left on a state.
    std::vector<std::string> checkSecondRun(const CutTree& second) const {
        std::vector<std::string> problems;
        if (scenario_.program != Tool::clipfast) {
            for (const auto& [path, file] : second) {
                if (isTemporaryName(path)) continue;
                const auto done = finished_.find(path);
                if (done == finished_.end()) {
                    problems.push_back(path + ": left by the second run, not by a run never cut");
                } else if (file.bytes != done->second.bytes) {
                    problems.push_back(path + ": after a second run, not as a run never cut leaves it");
                }
            }
            for (const auto& [path, file] : finished_) {
                if (!second.count(path)) problems.push_back(path + ": missing after a second run");
            }
            return problems;
        }
        // Clipfast places every entry again under new numbers: every attach line names a
        // whole copy of its file with the file's time, every numbered name holds one, and
        // every other byte is as a run never cut leaves it.
        if (!second.count("pkt/MESSAGES.DAT")) return {"pkt/MESSAGES.DAT: missing after a second run"};
        const std::string& messages = second.at("pkt/MESSAGES.DAT").bytes;
        std::string expected = finished_.at("pkt/MESSAGES.DAT").bytes;
        if (messages.size() != expected.size()) return {"pkt/MESSAGES.DAT: its length changed"};
        for (const auto& [offset, source] : attach_) {
            expected.replace(offset, attachUnitSize, messages, offset, attachUnitSize);
            const std::string copy = "out/" + namedIn(messages, offset);
            const auto found = second.find(copy);
            const CutFile& original = before_.at("pkt/" + source);
            if (found == second.end()) {
                problems.push_back("after a second run the attach line at " + std::to_string(offset) + " names " +
                                   copy + ", which is not there");
            } else if (found->second.bytes != original.bytes || found->second.seconds != original.seconds ||
                       found->second.nanoseconds != original.nanoseconds) {
                problems.push_back("after a second run the attach line at " + std::to_string(offset) + " names " +
                                   copy + ", which is not a whole copy with its source's time");
            }
        }
        if (messages != expected) problems.push_back("pkt/MESSAGES.DAT: changed outside its attach lines");
        for (const auto& [path, file] : second) {
            if (isTemporaryName(path) || path == "pkt/MESSAGES.DAT") continue;
            if (path.rfind("out/", 0) == 0 && !before_.count(path)) {
                const std::string source = sourceOf(path);
                const auto original = before_.find(source);
                if (original == before_.end() || file.bytes != original->second.bytes ||
                    file.seconds != original->second.seconds || file.nanoseconds != original->second.nanoseconds) {
                    problems.push_back(path + ": not a whole copy with its source's time");
                }
                continue;
            }
            const auto done = finished_.find(path);
            if (done == finished_.end() || done->second.bytes != file.bytes) {
                problems.push_back(path + ": after a second run, not as a run never cut leaves it");
            }
        }
        return problems;
    }

private:
    const Scenario& scenario_;
    const CutTree& before_;
    const CutTree& finished_;
    std::vector<std::pair<size_t, std::string>> attach_;

    bool isCopy(const std::string& path) const { return path.rfind("out/", 0) == 0 && !before_.count(path); }

    // The units of a file that a run changes, each written whole in one call.
    std::vector<Unit> units(const std::string& path, size_t size) const {
        if (isCopy(path)) return everyUnit(size, size);
        if (path == "pkt/NETFLAGS.DAT") return everyUnit(size, 1);
        if (path == "pkt/MESSAGES.DAT" && scenario_.program == Tool::scrubline) {
            return everyUnit(size, fixture::blockSize);
        }
        if (path == "pkt/MESSAGES.DAT" && scenario_.program == Tool::clipfast) {
            std::vector<Unit> lines;
            for (const auto& [offset, source] : attach_) lines.push_back({offset, attachUnitSize});
            return lines;
        }
        return {};
    }

    // What a file the run makes holds when it is first named: a new flag file every flag
    // 01h, the marks following; a copy whole.
    std::string firstNamed(const std::string& path, const std::string& whole) const {
        if (path == "pkt/NETFLAGS.DAT" && scenario_.program == Tool::flagmark) return std::string(whole.size(), '\x01');
        return whole;
    }

    bool timed(const std::string& path) const { return isCopy(path); }

    bool isAttachUnit(const std::string& path, size_t offset) const {
        if (path != "pkt/MESSAGES.DAT" || scenario_.program != Tool::clipfast) return false;
        for (const auto& [at, source] : attach_) {
            if (at == offset) return true;
        }
        return false;
    }

    // An attach line across a sector whose part in each sector is the old line's or the new
    // one's: what a cut that keeps one sector and loses the other leaves.
    static bool sectorsEachOldOrNew(const std::string& part, const std::string& base, const std::string& whole,
                                    const Unit& unit) {
        if (!crossesSector(unit.offset, unit.length)) return false;
        for (size_t at = unit.offset; at < unit.offset + unit.length;) {
            const size_t end =
                std::min(unit.offset + unit.length, static_cast<size_t>((at / sectorSize + 1) * sectorSize));
            const std::string piece = part.substr(at - unit.offset, end - at);
            if (piece != base.substr(at, end - at) && piece != whole.substr(at, end - at)) return false;
            at = end;
        }
        return true;
    }

    // The listed file a numbered copy was made of: the one whose name has the copy's stem.
    std::string sourceOf(const std::string& copy) const {
        const std::string stem = copy.substr(4, copy.rfind('.') - 4);
        for (const auto& [path, file] : before_) {
            if (path.rfind("pkt/", 0) == 0 && path.substr(4, path.rfind('.') - 4) == stem) return path;
        }
        return {};
    }
};

struct Tally {
    long long states = 0;
    long long distinct = 0;
    long long torn = 0;
    long long mixedLines = 0;  // states with an attach line across a sector left mixed
    std::string example;       // the first such line
};

// What the checks found of one state: its problems, and an attach line left mixed.
struct Verdict {
    std::vector<std::string> problems;
    std::string mixedLine;
};

// The reason a state failed, in full: where the cut fell, which of the point's states it is,
// what was kept, and what is wrong.
std::string reasonOf(const FileRecord& record, int points, const CutState& state,
                     const std::vector<std::string>& problems) {
    std::string reason = "point " + std::to_string(state.point) + " of " + std::to_string(points) + ", ";
    if (state.point == 0) {
        reason += "before the first operation";
    } else {
        reason += "after " + testing::describe(record, record.operations[static_cast<size_t>(state.point - 1)]);
    }
    reason += "; " + state.mixture + "; kept: " + state.kept;
    for (const std::string& problem : problems) reason += "\n    " + problem;
    return reason;
}

void simulate(const Scenario& scenario) {
    testing::TempDir dir;
    const std::string root = dir.path();
    prepare(root, scenario.layout);
    const CutTree before = snapshot(root);
    FileRecord record;
    {
        TestHost clean;
        FileOperationRecorder recorder(root);
        recorder.refuseUnnamed = scenario.temporaryNames || scenario.linkedNames;
        recorder.refuseRenames = scenario.linkedNames;
        runTool(scenario.program, clean.host, root);
        ASSERT_EQ(clean.errors, "") << scenario.name;
        record = recorder.record;
    }
    const CutTree finished = snapshot(root);
    for (const auto& [path, file] : finished) ASSERT_FALSE(isTemporaryName(path)) << path;

    CutTree onDisk = finished;
    const Checker checker(scenario, before, finished);
    PowerCutLimits limits;
    if (const char* seed = std::getenv("QWK_POWER_CUT_SEED")) limits.seed = std::strtoull(seed, nullptr, 0);
    PowerCutModel model(record);
    std::map<std::pair<uint64_t, uint64_t>, Verdict> verdicts;
    Tally tally;
    const int points = model.operations() + 1;
    for (int point = 0; point < points; ++point) {
        for (const CutState& state : model.statesAt(point, limits)) {
            ++tally.states;
            const auto key = digest(state.tree);
            auto known = verdicts.find(key);
            if (known == verdicts.end()) {
                ++tally.distinct;
                Verdict verdict;
                verdict.problems = checker.checkCut(state.tree, verdict.mixedLine);
                layOut(root, onDisk, state.tree);
                {
                    SyncsSkipped fast;
                    TestHost second;
                    runTool(scenario.program, second.host, root);
                }
                onDisk = snapshot(root);
                for (std::string& problem : checker.checkSecondRun(onDisk)) {
                    verdict.problems.push_back(std::move(problem));
                }
                known = verdicts.emplace(key, std::move(verdict)).first;
            }
            const Verdict& verdict = known->second;
            if (!verdict.mixedLine.empty()) {
                if (tally.mixedLines++ == 0) tally.example = verdict.mixedLine;
            }
            if (verdict.problems.empty()) continue;
            ++tally.torn;
            ADD_FAILURE() << scenario.name << ": " << reasonOf(record, points, state, verdict.problems);
        }
    }
    const auto plural = [](long long count) { return count == 1 ? "" : "s"; };
    std::printf("power cut: %s: %d operation%s, %lld states (%lld distinct), %lld torn; %lld with an attach line "
                "across a sector left mixed, for the next run to mend (%d attach line%s across a sector%s%s)\n",
                scenario.name.c_str(), model.operations(), plural(model.operations()), tally.states, tally.distinct,
                tally.torn, tally.mixedLines, checker.attachLinesAcrossSectors, plural(checker.attachLinesAcrossSectors),
                tally.example.empty() ? "" : "; the first left ", tally.example.c_str());
    EXPECT_EQ(tally.torn, 0) << scenario.name << ": torn states";
    if (scenario.mixedLinesMet) {
        EXPECT_GT(tally.mixedLines, 0) << scenario.name << ": no attach line left mixed";
    }
    EXPECT_GT(model.operations(), 0) << scenario.name << ": the run changed nothing";
}

// A build that makes no file with no name (no O_TMPFILE) takes temporary names by itself.
Scenario scenario(std::string name, Tool program, Layout layout, bool temporaryNames = false) {
    temporaryNames = temporaryNames || !testing::platformHas(testing::Feature::unnamedFiles);
    return Scenario{std::move(name), program, std::move(layout), temporaryNames, false, false};
}

TEST(PowerCut, ScrublineOnTheSamplePacket) {
    simulate(scenario("Scrubline, sample packet", Tool::scrubline, samplePacket()));
}
TEST(PowerCut, FlagmarkOnTheSamplePacket) {
    simulate(scenario("Flagmark, sample packet", Tool::flagmark, samplePacket()));
}
TEST(PowerCut, FlagmarkOnTheSamplePacketUnderTemporaryNames) {
    simulate(scenario("Flagmark, sample packet, temporary names", Tool::flagmark, samplePacket(), true));
}
TEST(PowerCut, PeekpackOnTheSamplePacket) {
    simulate(scenario("Peekpack, sample packet", Tool::peekpack, samplePacket()));
}
TEST(PowerCut, ClipfastOnTheSamplePacket) {
    simulate(scenario("Clipfast, sample packet", Tool::clipfast, samplePacket()));
}
TEST(PowerCut, ClipfastOnTheSamplePacketUnderTemporaryNames) {
    simulate(scenario("Clipfast, sample packet, temporary names", Tool::clipfast, samplePacket(), true));
}
TEST(PowerCut, ClipfastOnTheSamplePacketUnderLinkedTemporaryNames) {
    Scenario linked = scenario("Clipfast, sample packet, temporary names linked", Tool::clipfast, samplePacket());
    linked.linkedNames = true;
    simulate(linked);
}
TEST(PowerCut, ScrublineOnALargePacket) {
    simulate(scenario("Scrubline, 1,000 messages", Tool::scrubline, largePacket()));
}
TEST(PowerCut, FlagmarkOnALargePacket) {
    simulate(scenario("Flagmark, 1,000 messages", Tool::flagmark, largePacket()));
}
// Without a flag file, which Peekpack makes empty.
TEST(PowerCut, PeekpackOnALargePacket) {
    Layout layout = largePacket();
    layout.files.erase("pkt/NETFLAGS.DAT");
    simulate(scenario("Peekpack, 1,000 messages", Tool::peekpack, std::move(layout)));
}
TEST(PowerCut, ClipfastOnALargePacket) {
    Scenario large = scenario("Clipfast, 1,000 messages", Tool::clipfast, largePacket());
    large.mixedLinesMet = true;
    simulate(large);
}

}  // namespace
}  // namespace qwk
