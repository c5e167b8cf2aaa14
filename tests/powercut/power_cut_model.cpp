/*
 * Replays a recorded run of file operations in memory and, at a chosen point, builds the file
 * trees a disk could show if power failed there. For each file and directory it holds two
 * versions, the synced one and the current one, plus the indices of the operations between them.
 * Asking for a point first applies the operations up to it, then splits whatever is unsynced into
 * independent units, each with a small number of outcomes. One outcome per unit gives one tree,
 * rebuilt from the synced versions, and the limits decide which combinations are tried. Replay
 * only moves forward, so the points must be asked for in rising order.
 */
#include "power_cut_model.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace qwk::testing {
namespace {

// The root directory "." is left out, so "NEW" in it stays "NEW" while "NAME" in "sub" becomes
// "sub/NAME". The keys of a state's tree are made here, and the tests compare against them.
std::string placeName(const std::string& directory, const std::string& name) {
    return directory == "." ? name : directory + "/" + name;
}

// One thing a power cut keeps or loses, with its number of outcomes.
struct Unit {
    enum class Kind : uint8_t { entry, sector, length, time } kind = Kind::entry;
    std::string directory;  // entry
    int operation = -1;     // entry
    int file = -1;          // sector, length, time
    uint64_t sector = 0;
    std::vector<int> writes;  // sector: the writes to it since the file's last sync, in order
    // An outcome runs from 0 to outcomes - 1. Entry, length and time units keep the default of 2,
    // lost or kept; a sector with three writes has 4.
    int outcomes = 2;         // sector: none of the writes, the first, ..., all of them
};

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// The model keeps a reference to the record and reads write bytes and names from it later, so the
// record must outlive the model. File numbers in operations are positions in files_, which is why
// the order of record.files is kept.
PowerCutModel::PowerCutModel(const FileRecord& record) : record_(record) {
    for (const RecordedFile& file : record.files) {
        FileModel model;
        model.synced = model.current = file.bytes;
        model.syncedSeconds = model.currentSeconds = file.seconds;
        model.syncedNanoseconds = model.currentNanoseconds = file.nanoseconds;
        files_.push_back(std::move(model));
    }
    for (const auto& [path, entries] : record.directories) {
        // The lookup creates the directory even when it starts with no entries. Later operations
        // find theirs with at(), which throws for a directory the record did not list.
        DirectoryModel& directory = directories_[path];
        directory.synced = directory.current = entries;
    }
}

void PowerCutModel::apply(int index) {
    const FileOperation& operation = record_.operations[static_cast<size_t>(index)];
    switch (operation.kind) {
        case FileOperationKind::makeUnnamed: break;  // nothing a cut could leave: the file has no name
        case FileOperationKind::write: {
            FileModel& file = files_[static_cast<size_t>(operation.file)];
            const size_t end = static_cast<size_t>(operation.offset) + operation.bytes.size();
            // A write past the end leaves zeros in the gap: 3 bytes at offset 10 of a 5-byte file
            // make it 13 bytes long, with 5 to 9 zero. Without the resize, replace() would throw
            // for an offset beyond the end. A write inside the file never shortens it.
            if (file.current.size() < end) file.current.resize(end, '\0');
            file.current.replace(static_cast<size_t>(operation.offset), operation.bytes.size(), operation.bytes);
            file.pendingWrites.push_back(index);
            break;
        }
        case FileOperationKind::syncFile: {
            FileModel& file = files_[static_cast<size_t>(operation.file)];
            // Bytes, length and time become certain together, and the file yields no units until
            // its next write or time change. Its name is not covered: that stays pending in its
            // directory until syncDirectory.
            file.synced = file.current;
            file.syncedSeconds = file.currentSeconds;
            file.syncedNanoseconds = file.currentNanoseconds;
            file.timePending = false;
            file.pendingWrites.clear();
            break;
        }
        case FileOperationKind::setTime: {
            FileModel& file = files_[static_cast<size_t>(operation.file)];
            file.currentSeconds = operation.seconds;
            file.currentNanoseconds = operation.nanoseconds;
            file.timePending = true;
            break;
        }
        case FileOperationKind::syncDirectory: {
            DirectoryModel& directory = directories_.at(operation.directory);
            directory.synced = directory.current;
            directory.pendingEntries.clear();
            break;
        }
        case FileOperationKind::addEntry: {
            DirectoryModel& directory = directories_.at(operation.directory);
            directory.current[operation.name] = operation.file;
            directory.pendingEntries.push_back(index);
            break;
        }
        case FileOperationKind::removeEntry: {
            DirectoryModel& directory = directories_.at(operation.directory);
            directory.current.erase(operation.name);
            directory.pendingEntries.push_back(index);
            break;
        }
        case FileOperationKind::renameEntry: {
            DirectoryModel& from = directories_.at(operation.fromDirectory);
            // The old name is erased before the new one is set, since from and to may be the same
            // directory object.
            from.current.erase(operation.fromName);
            from.pendingEntries.push_back(index);
            DirectoryModel& to = directories_.at(operation.directory);
            to.current[operation.name] = operation.file;
            // Within one directory the index is noted once, giving one unit, so the rename happens
            // whole or not at all. Across directories both note it, giving two units, so a cut may
            // leave the file under both names or under neither.
            if (&to != &from) to.pendingEntries.push_back(index);
            break;
        }
    }
}

// The point must lie between 0 and operations(), as apply() indexes the record unchecked. Asking
// for the same point again applies nothing more and describes the same moment.
std::vector<CutState> PowerCutModel::statesAt(int point, const PowerCutLimits& limits) {
    while (made_ < point) apply(made_++);

    // What is not on the disk for sure.
    std::vector<Unit> units;
    // Units come in a fixed order: entries by directory path, then for each file its sectors
    // ascending, its length and its time. The unit numbers in the mixture labels and the draws of
    // the random mixtures both depend on this order.
    for (const auto& [path, directory] : directories_) {
        for (int index : directory.pendingEntries) {
            Unit unit;
            unit.kind = Unit::Kind::entry;
            unit.directory = path;
            unit.operation = index;
            units.push_back(unit);
        }
    }
    for (size_t number = 0; number < files_.size(); ++number) {
        const FileModel& file = files_[number];
        std::map<uint64_t, std::vector<int>> sectors;
        for (int index : file.pendingWrites) {
            const FileOperation& operation = record_.operations[static_cast<size_t>(index)];
            const uint64_t end = operation.offset + operation.bytes.size();
            // A write belongs to each sector it overlaps. One of 1000 bytes at offset 0 goes to
            // sectors 0 and 1, since 512 < 1000 but 1024 is not; 24 bytes at offset 500 also touch
            // both.
            for (uint64_t sector = operation.offset / sectorSize; sector * sectorSize < end; ++sector) {
                sectors[sector].push_back(index);
            }
        }
        for (auto& [sector, writes] : sectors) {
            Unit unit;
            unit.kind = Unit::Kind::sector;
            unit.file = static_cast<int>(number);
            unit.sector = sector;
            // The writes are counted before the next line moves them out of the map.
            unit.outcomes = static_cast<int>(writes.size()) + 1;
            unit.writes = std::move(writes);
            units.push_back(std::move(unit));
        }
        if (file.current.size() > file.synced.size()) {
            Unit unit;
            unit.kind = Unit::Kind::length;
            unit.file = static_cast<int>(number);
            units.push_back(unit);
        }
        if (file.timePending) {
            Unit unit;
            unit.kind = Unit::Kind::time;
            unit.file = static_cast<int>(number);
            units.push_back(unit);
        }
    }

    // A state from one outcome per unit: 0 loses everything of the unit, the last keeps it all.
    auto stateOf = [&](const std::vector<int>& outcome, std::string mixture) {
        CutState state;
        state.point = point;
        state.mixture = std::move(mixture);
        // The directory is part of the key because a rename across directories has two units with
        // the same operation index, and each may turn out differently.
        std::map<std::pair<std::string, int>, bool> entryKept;
        std::map<int, std::vector<size_t>> unitsOfFile;
        for (size_t u = 0; u < units.size(); ++u) {
            const Unit& unit = units[u];
            const int chosen = outcome[u];
            if (!state.kept.empty()) state.kept += "; ";
            switch (unit.kind) {
                case Unit::Kind::entry: {
                    entryKept[{unit.directory, unit.operation}] = chosen != 0;
                    const FileOperation& operation = record_.operations[static_cast<size_t>(unit.operation)];
                    const bool renamedFromHere = operation.kind == FileOperationKind::renameEntry &&
                                                 unit.directory == operation.fromDirectory;
                    state.kept += "entry ";
                    if (renamedFromHere) {
                        state.kept += placeName(operation.fromDirectory, operation.fromName) + " renamed ";
                    }
                    state.kept += placeName(operation.directory, operation.name) + " " +
                                  (operation.kind == FileOperationKind::removeEntry ? "removed" : "made") + ": " +
                                  (chosen != 0 ? "kept" : "lost");
                    break;
                }
                case Unit::Kind::sector:
                    unitsOfFile[unit.file].push_back(u);
                    state.kept += fileLabel(record_, unit.file) + " sector " + std::to_string(unit.sector) + ": " +
                                  std::to_string(chosen) + " of " + std::to_string(unit.writes.size()) + " writes kept";
                    break;
                case Unit::Kind::length:
                    unitsOfFile[unit.file].push_back(u);
                    state.kept +=
                        "length of " + fileLabel(record_, unit.file) + ": " + (chosen != 0 ? "new" : "synced");
                    break;
                case Unit::Kind::time:
                    unitsOfFile[unit.file].push_back(u);
                    state.kept += "time of " + fileLabel(record_, unit.file) + ": " + (chosen != 0 ? "kept" : "lost");
                    break;
            }
        }
        if (state.kept.empty()) state.kept = "nothing unsynced";

        // Contents are built once per file number and state, so a file with two names shows the
        // same bytes under both. References into a std::map stay valid as more files are added.
        std::map<int, CutFile> contents;
        auto contentOf = [&](int number) -> const CutFile& {
            auto found = contents.find(number);
            if (found != contents.end()) return found->second;
            const FileModel& file = files_[static_cast<size_t>(number)];
            CutFile cut;
            cut.bytes = file.synced;
            // The synced bytes are padded with zeros to the full length first, so that every kept
            // write fits and a lost sector in the grown part reads as zeros.
            cut.bytes.resize(std::max(file.synced.size(), file.current.size()), '\0');
            cut.seconds = file.syncedSeconds;
            cut.nanoseconds = file.syncedNanoseconds;
            // Without a length unit the file has not grown, so there is nothing to cut back.
            bool newLength = true;
            for (size_t u : unitsOfFile[number]) {
                const Unit& unit = units[u];
                if (unit.kind == Unit::Kind::length) newLength = outcome[u] != 0;
                if (unit.kind == Unit::Kind::time && outcome[u] != 0) {
                    cut.seconds = file.currentSeconds;
                    cut.nanoseconds = file.currentNanoseconds;
                }
                if (unit.kind != Unit::Kind::sector) continue;
                const uint64_t first = unit.sector * sectorSize, last = first + sectorSize;
                for (int w = 0; w < outcome[u]; ++w) {
                    const int index = unit.writes[static_cast<size_t>(w)];
                    const FileOperation& write = record_.operations[static_cast<size_t>(index)];
                    // Only the part of the write inside this sector is copied. For 1000 bytes at
                    // offset 0 and sector 1, from is 512 and to is 1000, so 488 bytes are taken
                    // from position 512 of the write.
                    const uint64_t from = std::max(first, write.offset);
                    const uint64_t to = std::min(last, write.offset + write.bytes.size());
                    cut.bytes.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), write.bytes,
                                      static_cast<size_t>(from - write.offset), static_cast<size_t>(to - from));
                }
            }
            // Cutting back comes after the writes, which need the full length. It also drops kept
            // bytes past the synced end, so different choices can give the same tree: a new name
            // plus 1000 bytes in an empty file has 16 choices but 6 distinct trees.
            if (!newLength) cut.bytes.resize(file.synced.size());
            return contents.emplace(number, std::move(cut)).first->second;
        };

        for (const auto& [path, directory] : directories_) {
            // The kept entry operations are replayed in order over the synced names, and the lost
            // ones are skipped as if never made.
            std::map<std::string, int> entries = directory.synced;
            for (int index : directory.pendingEntries) {
                if (!entryKept.at({path, index})) continue;
                const FileOperation& operation = record_.operations[static_cast<size_t>(index)];
                if (operation.kind == FileOperationKind::removeEntry) {
                    entries.erase(operation.name);
                    continue;
                }
                // This check and the one on operation.directory below let each directory take just
                // its own side of a rename. When both sides are this directory, both steps run.
                if (operation.kind == FileOperationKind::renameEntry && operation.fromDirectory == path) {
                    entries.erase(operation.fromName);
                }
                if (operation.directory == path) entries[operation.name] = operation.file;
            }
            for (const auto& [name, number] : entries) state.tree[placeName(path, name)] = contentOf(number);
        }
        return state;
    };

    std::vector<CutState> states;
    uint64_t choices = 1;
    for (const Unit& unit : units) {
        // The product stops growing once it passes the limit. With the default of 64, six two-way
        // units still get every choice; a seventh makes 128, and further units leave it there. No
        // units at all give 1 choice, a single state.
        choices = choices > limits.everyChoiceUpTo ? choices : choices * static_cast<uint64_t>(unit.outcomes);
    }
    std::vector<int> outcome(units.size(), 0);
    if (choices <= limits.everyChoiceUpTo) {
        for (uint64_t choice = 0; choice < choices; ++choice) {
            uint64_t rest = choice;
            for (size_t u = 0; u < units.size(); ++u) {
                // The choice number is read as digits, one per unit, the first unit changing
                // fastest. With outcomes 3 and 2, choice 4 gives 4 % 3 = 1 and then 1 % 2 = 1: one
                // write kept in the first unit, and the second unit kept.
                outcome[u] = static_cast<int>(rest % static_cast<uint64_t>(units[u].outcomes));
                rest /= static_cast<uint64_t>(units[u].outcomes);
            }
            states.push_back(
                stateOf(outcome, "choice " + std::to_string(choice + 1) + " of " + std::to_string(choices)));
        }
        return states;
    }
    auto allKept = [&] {
        for (size_t u = 0; u < units.size(); ++u) outcome[u] = units[u].outcomes - 1;
    };
    std::fill(outcome.begin(), outcome.end(), 0);
    states.push_back(stateOf(outcome, "all lost"));
    allKept();
    states.push_back(stateOf(outcome, "all kept"));
    if (units.size() <= limits.singlesUpTo) {
        for (size_t u = 0; u < units.size(); ++u) {
            // The outcome vector is shared by all these states, so it is reset in full before each
            // one. Every unit adds two states, at most 64 with the default limit of 32 units.
            std::fill(outcome.begin(), outcome.end(), 0);
            outcome[u] = units[u].outcomes - 1;
            states.push_back(stateOf(outcome, "only unit " + std::to_string(u + 1) + " kept"));
            allKept();
            outcome[u] = 0;
            states.push_back(stateOf(outcome, "only unit " + std::to_string(u + 1) + " lost"));
        }
    }
    for (int mixture = 0; mixture < limits.mixtures; ++mixture) {
        // The shift leaves the low 20 bits to the mixture number, so different points and mixtures
        // get different seeds while mixtures stay below 2^20. With the default seed, point 3 and
        // mixture 2 give 0x51f0ffec, labelled "mixture 3".
        const uint64_t seed = limits.seed ^ (static_cast<uint64_t>(point) << 20) ^ static_cast<uint64_t>(mixture);
        // Each mixture starts its own generator, so its outcomes depend on its seed and the units
        // alone, not on how many mixtures came before it.
        std::mt19937_64 random(seed);
        for (size_t u = 0; u < units.size(); ++u) {
            outcome[u] = static_cast<int>(random() % static_cast<uint64_t>(units[u].outcomes));
        }
        states.push_back(stateOf(outcome, "mixture " + std::to_string(mixture + 1) + " (seed " + hex(seed) + ")"));
    }
    return states;
}

}  // namespace qwk::testing
