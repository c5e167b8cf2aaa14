// The flag file: the position rule with its 16-bit wrap, creation, the open modes, and reads
// and writes that find no byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "flagfile.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::Fault;
using testing::HostCall;
using testing::readFile;
using testing::TempDir;
using testing::TestHost;
using testing::writeFile;

// Diagnostics name the file as the program does; the rows write it as the short name F.
std::string withShortName(const std::string& errors, const std::string& path) {
    const size_t named = errors.find(path);
    if (named == std::string::npos) return errors;
    return errors.substr(0, named) + "F" + errors.substr(named + path.size());
}

TEST(FlagFile, OffsetOfAConferenceWrapsIn16Bits) {
    struct Row {
        uint16_t word;
        uint32_t offset;
    };
    const Row rows[] = {
        {0, 0},           {1, 1},           {4095, 4095},     {4096, 4096},           {32766, 32766},
        {32767, 0xFFFF7FFF}, {32768, 0xFFFF8000}, {40000, 0xFFFF9C40}, {65534, 0xFFFFFFFE}, {65535, 0xFFFFFFFF},
    };
    for (const Row& row : rows) EXPECT_EQ(flagOffset(row.word), row.offset) << row.word;
}

TEST(FlagFile, CreateNamesExactly4096BytesOf01hWhereNoneIsAndNeverAShortFile) {
    struct Row {
        std::string name;
        std::optional<std::string> before;  // the file already there, if any
        std::vector<Fault> faults;
        std::string directory;  // below the temporary directory
        bool made;
        std::optional<std::string> after;  // nullopt: no file left
        std::string errors;
        bool raced = false;  // another run makes the flag file while this one writes its own
    };
    const std::string whole(4096, '\x01');
    const Row rows[] = {
        {"a new file", std::nullopt, {}, "", true, whole, ""},
        {"an existing file is left as it is", std::string(10000, 'x'), {}, "", true, std::string(10000, 'x'), ""},
        {"an existing empty file is left empty", std::string(), {}, "", true, std::string(), ""},
        {"a missing directory", std::nullopt, {}, "NOPE/", false, std::nullopt, "test: F: path not found\n"},
        {"a full disk: nothing is named", std::nullopt, {{HostCall::write, 1, false, dosError::diskFull, 1000}}, "",
         false, std::nullopt, "test: F: disk full, write cut short; no flag file made\n"},
        {"a failed publish: nothing is named", std::nullopt, {{HostCall::publish, 1, false, dosError::generalFailure, 0}},
         "", false, std::nullopt, "test: F: general failure; no flag file made\n"},
        {"a refused create", std::nullopt, {{HostCall::createUnnamed, 1, false, dosError::accessDenied, 0}}, "", false,
         std::nullopt, "test: F: access denied\n"},
        {"a flag file made meanwhile is kept and used", std::nullopt, {}, "", true, "made meanwhile", "", true},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string path = dir / (row.directory + "NETFLAGS.DAT");
        if (row.before) writeFile(path, *row.before);
        TestHost test;
        test.faults = row.faults;
        static std::string racedPath;
        racedPath = path;
        if (row.raced) {
            test.host.publish = [](Host& host, HostHandle handle, ByteView name) {
                writeFile(racedPath, "made meanwhile");
                TestHost& self = *static_cast<TestHost*>(host.context);
                return self.real.publish(self.real, handle, name);
            };
        }
        Program program(test.host, "test", "");
        EXPECT_EQ(FlagFile::create(program, path), row.made) << row.name;
        EXPECT_FALSE(isFileOpen(program, FlagFile::fileNumber)) << row.name;
        EXPECT_EQ(testing::pathExists(path), row.after.has_value()) << row.name;
        if (row.after) {
            EXPECT_EQ(readFile(path), *row.after) << row.name;
        }
        EXPECT_EQ(withShortName(test.errors, path), row.errors) << row.name;
    }
}

TEST(FlagFile, OpenMakesAnEmptyFileOnlyForReadingAndOnlyWhenNoneExists) {
    enum class Before { missing, missingDirectory, ordinary, readOnly };
    struct Row {
        std::string name;
        Before before;
        FlagAccess access;
        bool open;
        uint16_t error;
        std::optional<std::string> after;
    };
    const Row rows[] = {
        {"missing, read-write: not made", Before::missing, FlagAccess::readWrite, false, dosError::fileNotFound,
         std::nullopt},
        {"missing, read-only: made empty", Before::missing, FlagAccess::readOnly, true, 0, ""},
        {"missing directory, read-write", Before::missingDirectory, FlagAccess::readWrite, false,
         dosError::pathNotFound, std::nullopt},
        {"missing directory, read-only", Before::missingDirectory, FlagAccess::readOnly, false,
         dosError::pathNotFound, std::nullopt},
        {"ordinary, read-write", Before::ordinary, FlagAccess::readWrite, true, 0, "\x01\x06"},
        {"ordinary, read-only", Before::ordinary, FlagAccess::readOnly, true, 0, "\x01\x06"},
        {"read-only file, read-write: refused", Before::readOnly, FlagAccess::readWrite, false,
         dosError::accessDenied, "\x01\x06"},
        {"read-only file, read-only", Before::readOnly, FlagAccess::readOnly, true, 0, "\x01\x06"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string path = dir / (row.before == Before::missingDirectory ? "NOPE/NETFLAGS.DAT" : "NETFLAGS.DAT");
        if (row.before == Before::ordinary || row.before == Before::readOnly) writeFile(path, "\x01\x06");
        if (row.before == Before::readOnly) testing::makeReadOnly(path);
        TestHost test;
        Program program(test.host, "test", "");
        FlagFile flags;
        flags.open(program, path, row.access);
        EXPECT_EQ(flags.isOpen(), row.open) << row.name;
        EXPECT_EQ(program.errorNumber, row.error) << row.name;
        flags.close();
        EXPECT_EQ(testing::pathExists(path), row.after.has_value()) << row.name;
        if (row.after) {
            EXPECT_EQ(readFile(path), *row.after) << row.name;
        }
        EXPECT_EQ(test.errors, "") << row.name;
    }
}

// The file with one byte changed.
std::string withByte(std::string bytes, size_t offset, uint8_t value) {
    bytes[offset] = static_cast<char>(value);
    return bytes;
}

TEST(FlagFile, ReadAndWriteReachOnlyTheBytesThereAre) {
    const std::string fresh(4096, '\x01');
    std::string longer(70000, '\x01');
    longer[32767] = '\x02';  // what a conference word of 32767 must never reach
    longer[65535] = '\x03';
    struct Row {
        std::string name;
        std::string file;
        uint16_t word;
        std::optional<uint8_t> found;  // nullopt: no byte, the caller's byte keeps 77h
        uint16_t readError;
    };
    const Row rows[] = {
        {"new file, conference 0", fresh, 0, 0x01, 0},
        {"new file, conference 4095", fresh, 4095, 0x01, 0},
        {"new file, conference 4096", fresh, 4096, std::nullopt, dosError::shortRead},
        {"new file, conference 32767", fresh, 32767, std::nullopt, dosError::shortRead},
        {"new file, conference 65535", fresh, 65535, std::nullopt, dosError::shortRead},
        {"longer file, conference 0", longer, 0, 0x01, 0},
        {"longer file, conference 4096", longer, 4096, 0x01, 0},
        {"longer file, conference 32766", longer, 32766, 0x01, 0},
        {"longer file, conference 32767", longer, 32767, std::nullopt, dosError::shortRead},
        {"longer file, conference 65535", longer, 65535, std::nullopt, dosError::shortRead},
        {"empty file, conference 0", "", 0, std::nullopt, dosError::shortRead},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "NETFLAGS.DAT", row.file);
        TestHost test;
        Program program(test.host, "test", "");
        FlagFile flags;
        flags.open(program, dir / "NETFLAGS.DAT", FlagAccess::readWrite);
        uint8_t flag = 0x77;
        EXPECT_EQ(flags.readFlag(row.word, flag), row.found.has_value()) << row.name;
        EXPECT_EQ(flag, row.found.value_or(0x77)) << row.name;
        EXPECT_EQ(program.errorNumber, row.readError) << row.name;
        EXPECT_EQ(flags.writeFlag(row.word, markedFlag), row.found.has_value()) << row.name;
        uint8_t again = 0x77;
        flags.readFlag(row.word, again);
        EXPECT_EQ(again, row.found ? markedFlag : 0x77) << row.name;
        flags.close();
        const std::string expected = row.found ? withByte(row.file, flagOffset(row.word), markedFlag) : row.file;
        EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), expected) << row.name;
    }
}

TEST(FlagFile, AFileNotOpenHasNoBytes) {
    TempDir dir;
    writeFile(dir / "NETFLAGS.DAT", std::string(4096, '\x01'));
    testing::makeReadOnly(dir / "NETFLAGS.DAT");
    TestHost test;
    Program program(test.host, "test", "");
    FlagFile flags;
    uint8_t flag = 0x42;
    EXPECT_FALSE(flags.readFlag(0, flag));  // never opened
    flags.open(program, dir / "NETFLAGS.DAT", FlagAccess::readWrite);
    for (uint16_t word : {uint16_t{0}, uint16_t{32767}}) {
        EXPECT_FALSE(flags.readFlag(word, flag));
        EXPECT_EQ(program.errorNumber, dosError::invalidHandle);
        EXPECT_FALSE(flags.writeFlag(word, markedFlag));
        EXPECT_EQ(program.errorNumber, dosError::invalidHandle);
    }
    EXPECT_EQ(flag, 0x42);
    flags.close();
    EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), std::string(4096, '\x01'));
}

TEST(FlagFile, HeldInMemoryReadsOnlyTheBytesConferencesReach) {
    std::string longer(70000, '\x01');
    longer[32766] = '\x02';
    longer[32767] = '\x03';  // no conference reaches it
    struct Row {
        std::string name;
        std::string file;
        std::vector<Fault> faults;
        bool whole;   // the read went through without failure
        size_t held;  // bytes it got
        std::string errors;
    };
    const Row rows[] = {
        {"a new file", std::string(4096, '\x01'), {}, true, 4096, ""},
        {"a longer file: the first 32767 bytes", longer, {}, true, 32767, ""},
        {"an empty file", "", {}, true, 0, ""},
        {"a read that stops short goes on", longer, {{HostCall::read, 1, false, dosError::none, 200}}, true, 32767, ""},
        {"a read that stops short, then fails, keeps what it got", longer,
         {{HostCall::read, 1, false, dosError::none, 200}, {HostCall::read, 2, false, dosError::generalFailure, 0}}, false,
         200, "test: F: general failure\n"},
        {"a read failing at once keeps the bytes it got", longer, {{HostCall::read, 1, false, dosError::accessDenied, 100}}, false,
         100, "test: F: access denied\n"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        const std::string path = dir / "NETFLAGS.DAT";
        writeFile(path, row.file);
        TestHost test;
        test.faults = row.faults;
        Program program(test.host, "test", "");
        FlagFile flags;
        flags.open(program, path, FlagAccess::readWrite);
        EXPECT_EQ(flags.holdInMemory(), row.whole) << row.name;
        EXPECT_EQ(withShortName(test.errors, path), row.errors) << row.name;
        const int readsBefore = test.calls[static_cast<int>(HostCall::read)];
        for (uint16_t word : {uint16_t{0}, uint16_t{99}, uint16_t{100}, uint16_t{4095}, uint16_t{4096}, uint16_t{32766},
                              uint16_t{32767}, uint16_t{65535}}) {
            uint8_t flag = 0x77;
            const uint32_t offset = flagOffset(word);
            const bool there = offset < row.held;
            EXPECT_EQ(flags.readFlag(word, flag), there) << row.name << ", conference " << word;
            EXPECT_EQ(flag, there ? static_cast<uint8_t>(row.file[offset]) : 0x77) << row.name << ", conference " << word;
            EXPECT_EQ(flags.writeFlag(word, markedFlag), there) << row.name << ", conference " << word;
            flag = 0x77;
            flags.readFlag(word, flag);
            EXPECT_EQ(flag, there ? markedFlag : 0x77) << row.name << ", conference " << word;
        }
        EXPECT_EQ(test.calls[static_cast<int>(HostCall::read)], readsBefore) << row.name;  // all from memory
        flags.close();
        std::string expected = row.file;
        for (uint16_t word : {0, 99, 100, 4095, 4096, 32766}) {
            if (flagOffset(word) < row.held) expected[flagOffset(word)] = static_cast<char>(markedFlag);
        }
        EXPECT_EQ(readFile(path), expected) << row.name;
    }
}

// Read from the file or held in memory, a write that fails leaves the byte as it was, says
// why, and leaves the flag file open for the next write and for trying again.
TEST(FlagFile, FailedWriteLeavesTheByteToTryAgain) {
    for (const bool inMemory : {false, true}) {
        const std::string name = inMemory ? "held in memory" : "read from the file";
        TempDir dir;
        writeFile(dir / "NETFLAGS.DAT", std::string(16, '\x01'));
        TestHost test;
        test.faults.push_back({HostCall::write, 1, false, dosError::diskFull, 0});
        Program program(test.host, "test", "");
        FlagFile flags;
        flags.open(program, dir / "NETFLAGS.DAT", FlagAccess::readWrite);
        if (inMemory) {
            ASSERT_TRUE(flags.holdInMemory());
        }
        EXPECT_FALSE(flags.writeFlag(3, markedFlag)) << name;
        EXPECT_EQ(program.errorNumber, dosError::shortWrite) << name;
        uint8_t flag = 0;
        EXPECT_TRUE(flags.readFlag(3, flag)) << name;
        EXPECT_EQ(flag, unmarkedFlag) << name;
        EXPECT_TRUE(flags.writeFlag(4, markedFlag)) << name;
        EXPECT_TRUE(flags.writeFlag(3, markedFlag)) << name;
        flags.close();
        EXPECT_EQ(readFile(dir / "NETFLAGS.DAT"), withByte(withByte(std::string(16, '\x01'), 3, markedFlag), 4, markedFlag))
            << name;
        EXPECT_EQ(test.errors, "") << name;
    }
}

}  // namespace
}  // namespace qwk
