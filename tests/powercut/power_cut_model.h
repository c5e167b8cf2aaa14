// What a power cut may leave of a recorded run, at any point of it. The disk holds for sure
// what was synced: a file's bytes, length and time as of its last fsync, a directory's
// entries as of its last fsync (the record's starting state counts as synced). Of the rest:
//   - each 512-byte sector of a file that a write since the file's last sync touched holds
//     what the page cache held at some instant: its synced bytes, or those with the first
//     one, two, ... of the writes to it since applied, up to all of them;
//   - a file that grew since its last sync shows its synced length, or its new length with
//     the sectors not written back reading as zeros;
//   - a time set since the file's last sync is there or not;
//   - each entry made, removed or renamed in a directory since that directory's last sync
//     is there or not, each on its own (a rename within a directory as one).
// The states made at a point are every choice when there are few; else all lost, all kept,
// each sector, entry, length or time alone kept and alone lost (when there are not too many),
// and random mixtures, seeded so the same states come every time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file_operations.h"

namespace qwk::testing {

inline constexpr uint64_t sectorSize = 512;

struct CutFile {
    std::string bytes;
    int64_t seconds = 0, nanoseconds = 0;
};
// Every regular file a state holds, by its path relative to the root.
using CutTree = std::map<std::string, CutFile>;

struct CutState {
    int point = 0;        // how many of the record's operations were made before the cut
    std::string mixture;  // which of the point's states: "all lost", "mixture 3 (seed ...)"
    std::string kept;     // what was kept and what lost, unit by unit, in words
    CutTree tree;
};

struct PowerCutLimits {
    uint64_t everyChoiceUpTo = 64;  // with at most this many choices at a point, every one is made
    int mixtures = 16;              // else this many random mixtures, besides all lost and all kept
    size_t singlesUpTo = 32;        // and with at most this many units, each kept alone and lost alone
    uint64_t seed = 0x51C0FFEE;     // the mixtures' seed, mixed with the point and the mixture's number
};

class PowerCutModel {
public:
    explicit PowerCutModel(const FileRecord& record);
    // Operations in the record: the points are 0 to this many.
    int operations() const { return static_cast<int>(record_.operations.size()); }
    // The states a power cut may leave once the first `point` operations were made. Points
    // are asked in increasing order.
    std::vector<CutState> statesAt(int point, const PowerCutLimits& limits);

private:
    struct FileModel {
        std::string synced, current;
        int64_t syncedSeconds = 0, syncedNanoseconds = 0;
        int64_t currentSeconds = 0, currentNanoseconds = 0;
        bool timePending = false;
        std::vector<int> pendingWrites;  // operation indices, in order
    };
    struct DirectoryModel {
        std::map<std::string, int> synced, current;
        std::vector<int> pendingEntries;  // operation indices, in order
    };
    const FileRecord& record_;
    std::vector<FileModel> files_;
    std::map<std::string, DirectoryModel> directories_;
    int made_ = 0;

    void apply(int index);
};

}  // namespace qwk::testing
