// File operations: modes, the file table, short transfers and the error number.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::TestHost;
using testing::writeFile;

TEST(Files, OpenModesAndTheFileTable) {
    TempDir dir;
    TestHost test;
    Program program(test.host, "test", "");

    openFile(program, dir / "made.dat", 1, OpenMode::records, 128);  // missing: created empty
    EXPECT_EQ(program.errorNumber, 0);
    EXPECT_TRUE(isFileOpen(program, 1));
    EXPECT_TRUE(testing::pathExists(dir / "made.dat"));
    openFile(program, dir / "made.dat", 1, OpenMode::bytes);
    EXPECT_EQ(program.errorNumber, dosError::fileNumberInUse);
    openFile(program, dir / "made.dat", 16, OpenMode::bytes);
    EXPECT_EQ(program.errorNumber, dosError::invalidHandle);
    openFile(program, dir / "made.dat", 2, OpenMode::records, 0);
    EXPECT_EQ(program.errorNumber, dosError::invalidFunction);
    EXPECT_FALSE(isFileOpen(program, 2));
    openFile(program, dir / "absent.dat", 2, OpenMode::readOnly);
    EXPECT_EQ(program.errorNumber, dosError::fileNotFound);
    EXPECT_FALSE(testing::pathExists(dir / "absent.dat"));
    closeFile(program, 1);
    EXPECT_FALSE(isFileOpen(program, 1));
    closeFile(program, 1);
    EXPECT_EQ(program.errorNumber, dosError::invalidHandle);

    writeFile(dir / "ro.dat", "abc");
    testing::makeReadOnly(dir / "ro.dat");
    openFile(program, dir / "ro.dat", 1, OpenMode::bytes);
    EXPECT_EQ(program.errorNumber, dosError::accessDenied);
    EXPECT_FALSE(isFileOpen(program, 1));
    EXPECT_EQ(fileLength(program, 1), 0);
}

// Another run makes the missing file between this run's open and its create: the create
// finds it there, and the file is opened as if it had been there all along.
OpenResult createAfterAnotherRun(Host& host, ByteView name) {
    TestHost& test = *static_cast<TestHost*>(host.context);
    const OpenResult other = test.real.create(test.real, name);
    if (other.handle != noHandle) test.real.close(test.real, other.handle);
    return test.real.create(test.real, name);
}

TEST(Files, AFileMadeMeanwhileIsOpened) {
    TempDir dir;
    TestHost test;
    test.host.create = createAfterAnotherRun;
    Program program(test.host, "test", "");
    for (const OpenMode mode : {OpenMode::bytes, OpenMode::records}) {
        const std::string name = dir / (mode == OpenMode::bytes ? "bytes.dat" : "records.dat");
        openFile(program, name, 1, mode, 128);
        EXPECT_EQ(program.errorNumber, 0) << name;
        ASSERT_TRUE(isFileOpen(program, 1)) << name;
        EXPECT_EQ(writeAt(program, 1, 1, "x", 1), 1) << name;
        closeFile(program, 1);
        EXPECT_EQ(readFile(name), "x") << name;
    }
}

TEST(Files, ReadsAndWritesByRecordAndByByte) {
    TempDir dir;
    writeFile(dir / "m.dat", std::string(128, 'a') + std::string(128, 'b') + "tail");
    TestHost test;
    Program program(test.host, "test", "");
    openFile(program, dir / "m.dat", 1, OpenMode::records, 128);
    EXPECT_EQ(fileLength(program, 1), 260);

    char block[128];
    EXPECT_EQ(readAt(program, 1, 2, block, 128), 128);
    EXPECT_EQ(std::string(block, 128), std::string(128, 'b'));

    std::string buffer(128, '#');
    EXPECT_EQ(readAt(program, 1, 3, buffer.data(), 128), 4);  // the incomplete last block
    EXPECT_EQ(program.errorNumber, dosError::shortRead);
    EXPECT_EQ(buffer, "tail" + std::string(124, '#'));
    buffer.assign(128, '#');
    EXPECT_EQ(readAt(program, 1, 9, buffer.data(), 128), 0);  // past the end: untouched
    EXPECT_EQ(buffer, std::string(128, '#'));

    EXPECT_EQ(writeAt(program, 1, 2, std::string(128, 'c').data(), 128), 128);
    closeFile(program, 1);
    openFile(program, dir / "m.dat", 1, OpenMode::bytes);
    EXPECT_EQ(writeAt(program, 1, 2, "XY", 2), 2);
    EXPECT_EQ(writeAt(program, 1, 263, "Z", 1), 1);  // past the end extends the file
    closeFile(program, 1);
    EXPECT_EQ(readFile(dir / "m.dat"),
              "aXY" + std::string(125, 'a') + std::string(128, 'c') + "tail" + std::string("\0\0", 2) + "Z");
}

TEST(Files, FailuresAreRecordedAndCriticalOnesBecome71WithTheHandler) {
    TempDir dir;
    writeFile(dir / "m.dat", std::string(256, 'a'));
    TestHost test;
    test.faults.push_back({testing::HostCall::read, 1, true, dosError::generalFailure, 0});
    test.faults.push_back({testing::HostCall::write, 1, false, dosError::none, 3});  // a full disk
    Program program(test.host, "test", "");
    openFile(program, dir / "m.dat", 1, OpenMode::bytes);

    char buffer[8] = "kept";
    EXPECT_EQ(readAt(program, 1, 1, buffer, 8), 0);
    EXPECT_EQ(program.errorNumber, dosError::generalFailure);  // no handler: the error itself
    installCriticalErrorHandler(program);
    installCriticalErrorHandler(program);
    EXPECT_EQ(readAt(program, 1, 1, buffer, 8), 0);
    EXPECT_EQ(program.errorNumber, dosError::criticalError);
    EXPECT_EQ(std::string(buffer), "kept");
    removeCriticalErrorHandler(program);

    EXPECT_EQ(writeAt(program, 1, 1, "XXXXXX", 6), 3);
    EXPECT_EQ(program.errorNumber, dosError::shortWrite);
    closeFile(program, 1);
    EXPECT_EQ(readFile(dir / "m.dat"), "XXX" + std::string(253, 'a'));
    EXPECT_TRUE(test.output.empty() && test.errors.empty());  // nothing here prints
}

}  // namespace
}  // namespace qwk
