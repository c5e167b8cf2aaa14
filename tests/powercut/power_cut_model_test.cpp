// The model of what a power cut leaves, on records written by hand: which states a point has,
// as sets of whole trees, so a model that loses a state or makes one no disk leaves fails.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "power_cut_model.h"

namespace qwk::testing {
namespace {

FileOperation operation(FileOperationKind kind, int file, std::string directory = ".", std::string name = {}) {
    FileOperation made;
    made.kind = kind;
    made.file = file;
    made.directory = std::move(directory);
    made.name = std::move(name);
    return made;
}

FileOperation write(int file, uint64_t offset, std::string bytes) {
    FileOperation made = operation(FileOperationKind::write, file);
    made.offset = offset;
    made.bytes = std::move(bytes);
    return made;
}

// Each state as "path=bytes" lines, the set of them at a point.
std::set<std::string> statesAt(const FileRecord& record, int point) {
    PowerCutModel model(record);
    std::set<std::string> states;
    for (const CutState& state : model.statesAt(point, PowerCutLimits{})) {
        std::string text;
        for (const auto& [path, file] : state.tree) text += path + "=" + file.bytes + "\n";
        states.insert(text);
    }
    return states;
}

TEST(PowerCutModel, AFileNamedBeforeItsSyncMayLackItsNameItsBytesOrItsLength) {
    FileRecord record;
    record.directories["."];
    record.files.push_back(RecordedFile{{}, 0, 0, true});
    record.operations = {operation(FileOperationKind::addEntry, 0, ".", "NEW"), write(0, 0, std::string(1000, 'a'))};
    const std::string zeros(512, '\0'), kept(512, 'a');
    const std::set<std::string> expected = {
        "",
        "NEW=\n",
        "NEW=" + zeros + zeros.substr(0, 488) + "\n",
        "NEW=" + kept + zeros.substr(0, 488) + "\n",
        "NEW=" + zeros + kept.substr(0, 488) + "\n",
        "NEW=" + kept + kept.substr(0, 488) + "\n",
    };
    EXPECT_EQ(statesAt(record, 2), expected);
    EXPECT_EQ(statesAt(record, 1), (std::set<std::string>{"", "NEW=\n"}));
    EXPECT_EQ(statesAt(record, 0), (std::set<std::string>{""}));
}

TEST(PowerCutModel, WhatWasSyncedStays) {
    FileRecord record;
    record.directories["."];
    record.files.push_back(RecordedFile{{}, 0, 0, true});
    record.operations = {write(0, 0, "whole"), operation(FileOperationKind::syncFile, 0),
                         operation(FileOperationKind::addEntry, 0, ".", "NEW"),
                         operation(FileOperationKind::syncDirectory, -1, ".")};
    EXPECT_EQ(statesAt(record, 3), (std::set<std::string>{"", "NEW=whole\n"}));
    EXPECT_EQ(statesAt(record, 4), (std::set<std::string>{"NEW=whole\n"}));
}

// A sector holds what the page cache held at some instant: a later write to it never
// without the earlier ones.
TEST(PowerCutModel, ASectorKeepsTheWritesToItInTheirOrder) {
    FileRecord record;
    record.directories["."]["OLD"] = 0;
    record.files.push_back(RecordedFile{"xy" + std::string(600, '.'), 0, 0, false});
    record.operations = {write(0, 0, "A"), write(0, 1, "B"), write(0, 512, "C")};
    std::set<std::string> firstSector;
    std::set<std::string> secondSector;
    PowerCutModel model(record);
    for (const CutState& state : model.statesAt(3, PowerCutLimits{})) {
        firstSector.insert(state.tree.at("OLD").bytes.substr(0, 2));
        secondSector.insert(state.tree.at("OLD").bytes.substr(512, 1));
    }
    EXPECT_EQ(firstSector, (std::set<std::string>{"xy", "Ay", "AB"}));
    EXPECT_EQ(secondSector, (std::set<std::string>{".", "C"}));
}

// A rename within one directory is one step; across directories each side stands alone.
TEST(PowerCutModel, ARenameWithinADirectoryIsOneStep) {
    FileRecord record;
    record.directories["."]["TMP"] = 0;
    record.directories["sub"];
    record.files.push_back(RecordedFile{"f", 0, 0, false});
    // The names given as strings made apart: g++ -O3 takes an assignment of a literal here
    // for an overlapping copy and warns falsely.
    const std::string top = ".";
    const std::string temporary = "TMP";
    FileOperation within = operation(FileOperationKind::renameEntry, 0, ".", "NAME");
    within.fromDirectory = top;
    within.fromName = temporary;
    record.operations = {within};
    EXPECT_EQ(statesAt(record, 1), (std::set<std::string>{"TMP=f\n", "NAME=f\n"}));

    FileOperation across = operation(FileOperationKind::renameEntry, 0, "sub", "NAME");
    across.fromDirectory = top;
    across.fromName = temporary;
    record.operations = {across};
    EXPECT_EQ(statesAt(record, 1), (std::set<std::string>{"", "TMP=f\n", "sub/NAME=f\n", "TMP=f\nsub/NAME=f\n"}));
}

}  // namespace
}  // namespace qwk::testing
