// The host layer's names and open rules, on temporary directories.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "host.h"
#include "dos_names.h"
#include "frame.h"
#ifndef _WIN32
#include "host_posix.h"
#endif
#include "workspace.h"

namespace qwk {
namespace {

using testing::Feature;
using testing::TempDir;
using testing::writeFile;

// The DOS spelling of a host path: backslashes and capitals, as the programs pass it on.
std::string dosName(const std::string& path) {
    std::string name = upperCaseAscii(path);
    for (char& c : name) c = c == '/' ? '\\' : c;
    return name;
}

// How the POSIX host maps names onto its file system; the Windows host leaves both to the
// system and has tests of its own.
#ifndef _WIN32
// A component names the entry spelled as written, else the one spelled in lower case, else
// any one entry equal to it ignoring case: which of several is not defined.
TEST(HostNames, MatchIgnoringCaseAsWrittenThenLowerCaseThenAny) {
    TempDir dir;
    testing::makeDirectory(dir / "Pkt");
    writeFile(dir / "Pkt/messages.dat", "a");
    writeFile(dir / "Pkt/Messages.Dat", "b");
    writeFile(dir / "Pkt/NETFLAGS.DAT", "c");
    writeFile(dir / "Pkt/netflags.dat", "d");
    writeFile(dir / "Pkt/Report.Zip", "e");
    writeFile(dir / "Pkt/rEPORT.zIP", "f");

    struct Row {
        std::string name;
        std::vector<std::string> paths;  // the one it resolves to is among these
    };
    const std::string pkt = dir / "Pkt";
    const Row rows[] = {
        {dir.path() + "/PKT/MESSAGES.DAT", {pkt + "/messages.dat"}},  // lower case before any other
        {dir.path() + "/PKT/NETFLAGS.DAT", {pkt + "/NETFLAGS.DAT"}},  // as written first
        {dir.path() + "/pkt/netflags.dat", {pkt + "/netflags.dat"}},
        {dir.path() + "/PKT/REPORT.ZIP", {pkt + "/Report.Zip", pkt + "/rEPORT.zIP"}},
        {dir.path() + "/pkt/report.zip", {pkt + "/Report.Zip", pkt + "/rEPORT.zIP"}},
        {dir.path() + "\\PKT\\\\ATTACHED.LST", {pkt + "/ATTACHED.LST"}},  // missing: as written
        {dir.path() + "/PKT/MESSAGES.DAT ", {pkt + "/MESSAGES.DAT "}},    // a trailing blank is kept
        {dir.path() + "//Pkt///", {pkt}},
    };
    for (const Row& row : rows) {
        SystemName resolved = resolveSystemName(row.name);
        EXPECT_EQ(resolved.error, 0) << row.name;
        EXPECT_NE(std::find(row.paths.begin(), row.paths.end(), resolved.path), row.paths.end())
            << row.name << " resolved to " << resolved.path;
    }
}

TEST(HostNames, DrivesMapToDirectories) {
    TempDir dir;
    writeFile(dir / "x.dat", "x");
    ::setenv("QWK_DRIVE_Q", dir.path().c_str(), 1);
    EXPECT_EQ(resolveSystemName("Q:\\X.DAT").path, dir / "x.dat");
    EXPECT_EQ(resolveSystemName("q:X.DAT").path, dir / "x.dat");
    ::unsetenv("QWK_DRIVE_Q");
    EXPECT_EQ(resolveSystemName("Q:\\X.DAT").error, dosError::pathNotFound);
    Host host = systemHost();
    EXPECT_FALSE(host.findFirst(host, "Q:\\X.DAT"));
    EXPECT_EQ(host.open(host, "Q:\\X.DAT", HostAccess::read, {}).error, dosError::pathNotFound);
}
#endif

TEST(HostNames, Wildcards) {
    struct Row {
        std::string pattern, name;
        bool matches;
    };
    const Row rows[] = {
        {"*.DAT", "messages.dat", true}, {"*", "a.b.c", true},       {"M?SSAGES.*", "Messages.x", true},
        {"?", "", false},                {"*.DAT", "dat", false},    {"A*B*C", "aXbYc", true},
        {"A*B*C", "aXbY", false},        {"[a]", "a", false},        {"*X", "xxx", true},
    };
    for (const Row& row : rows) EXPECT_EQ(wildcardMatch(row.pattern, row.name), row.matches) << row.pattern;

    TempDir dir;
    testing::makeDirectory(dir / "sub");
    writeFile(dir / "sub/messages.dat", "");
    testing::makeDirectory(dir / "sub/dir.dat");
    Host host = systemHost();
    EXPECT_TRUE(host.findFirst(host, dir.path() + "/SUB/*.DAT"));
    EXPECT_TRUE(host.findFirst(host, dir.path() + "/SUB/MESSAGES.DA?"));
    EXPECT_FALSE(host.findFirst(host, dir.path() + "/SUB/DIR.*"));  // directories never count
    EXPECT_FALSE(host.findFirst(host, dir.path() + "/S*/MESSAGES.DAT"));
    // A wildcard name never opens and is never created.
    EXPECT_EQ(host.open(host, dir.path() + "/SUB/*.DAT", HostAccess::read, {}).error, dosError::fileNotFound);
    EXPECT_EQ(host.create(host, dir.path() + "/SUB/*.DAT").error, dosError::pathNotFound);
    EXPECT_EQ(testing::listDirectory(dir / "sub").size(), 2u);
}

TEST(HostOpen, OnlyRegularFilesOpenAndNothingIsWrittenThroughALink) {
    TempDir dir;
    writeFile(dir / "file", "data");
    testing::makeDirectory(dir / "dir");
    const bool fifos = testing::platformHas(Feature::fifo);
    const bool links = testing::platformHas(Feature::symbolicLink);
    if (fifos) {
        ASSERT_TRUE(testing::makeFifo(dir / "fifo"));
    }
    if (links) {
        ASSERT_TRUE(testing::makeSymbolicLink(dir / "file", dir / "link"));
        ASSERT_TRUE(testing::makeSymbolicLink(dir / "missing", dir / "dangling"));
    }
    Host host = systemHost();

    struct Row {
        std::string name;
        HostAccess access;
        uint16_t error;
        bool made = true;  // false when the platform cannot make the entry
    };
    const Row rows[] = {
        {"file", HostAccess::readWrite, 0},
        {"dir", HostAccess::read, dosError::accessDenied},
        {"fifo", HostAccess::read, dosError::accessDenied, fifos},
        {"fifo", HostAccess::readWrite, dosError::accessDenied, fifos},
        {testing::nullDevice(), HostAccess::read, dosError::accessDenied},
        {testing::nullDevice(), HostAccess::readWrite, dosError::accessDenied},
        {"link", HostAccess::read, 0, links},
        {"link", HostAccess::readWrite, dosError::accessDenied, links},
        {"missing", HostAccess::read, dosError::fileNotFound},
        {"nodir/missing", HostAccess::read, dosError::pathNotFound},
    };
    for (const Row& row : rows) {
        if (!row.made) continue;
        const std::string name = row.name == testing::nullDevice() ? row.name : dir / row.name;
        const auto started = std::chrono::steady_clock::now();
        OpenResult opened = host.open(host, dosName(name), row.access, {});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << row.name;
        EXPECT_EQ(opened.error, row.error) << row.name;
        if (opened.handle != noHandle) host.close(host, opened.handle);
    }
    // A create makes a new file only: any entry of the name refuses it.
    if (links) {
        EXPECT_EQ(host.create(host, dosName(dir / "link")).error, dosError::fileExists);
        EXPECT_EQ(host.create(host, dosName(dir / "dangling")).error, dosError::fileExists);
    }
    if (fifos) {
        EXPECT_EQ(host.create(host, dosName(dir / "fifo")).error, dosError::fileExists);
    }
    EXPECT_EQ(host.create(host, dosName(dir / "dir")).error, dosError::fileExists);
    EXPECT_EQ(host.create(host, dosName(dir / "file")).error, dosError::fileExists);
    EXPECT_EQ(testing::readFile(dir / "file"), "data");
    EXPECT_FALSE(testing::pathExists(dir / "missing"));
}

TEST(HostOpen, ReadOnlyFileRefusesWritingEvenToRoot) {
    TempDir dir;
    writeFile(dir / "ro", "data");
    testing::makeReadOnly(dir / "ro");
    Host host = systemHost();
    EXPECT_EQ(host.open(host, dosName(dir / "ro"), HostAccess::readWrite, {}).error, dosError::accessDenied);
    EXPECT_EQ(host.create(host, dosName(dir / "ro")).error, dosError::fileExists);
    OpenResult reading = host.open(host, dosName(dir / "ro"), HostAccess::read, {});
    EXPECT_EQ(reading.error, 0);
    host.close(host, reading.handle);
    EXPECT_EQ(testing::readFile(dir / "ro"), "data");
}

// The name of a create is matched the way the host matches names: a file of that name in
// other capitals takes it too.
TEST(HostOpen, CreateRefusesANameTakenInOtherCapitals) {
    TempDir dir;
    writeFile(dir / "netflags.dat", "old");
    Host host = systemHost();
    EXPECT_EQ(host.create(host, dosName(dir / "netflags.dat")).error, dosError::fileExists);
    EXPECT_EQ(testing::readFile(dir / "netflags.dat"), "old");
    EXPECT_EQ(testing::listDirectory(dir.path()).size(), 1u);
}

// A umask that takes away the owner's write bit makes a new file read-only on disk; the run
// that made it still writes it, and never refuses it and leaves it behind empty.
TEST(HostOpen, ANewFileIsTheRunsOwnWhateverTheUmask) {
    if (!testing::platformHas(Feature::umask)) GTEST_SKIP() << "the platform has no umask";
#ifndef _WIN32
    TempDir dir;
    Host host = systemHost();
    const mode_t saved = ::umask(0277);
    const std::string name = dir / "NEW.000";
    OpenResult made = host.create(host, dosName(name));
    EXPECT_EQ(made.error, 0);
    EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4);
    host.close(host, made.handle);
    EXPECT_EQ(testing::readFile(name), "copy");
    ::umask(saved);
#endif
}

TEST(HostFiles, FileTimeKeepsFullPrecision) {
    TempDir dir;
    writeFile(dir / "f", "x");
    Host host = systemHost();
    OpenResult opened = host.open(host, dosName(dir / "f"), HostAccess::readWrite, {});
    ASSERT_EQ(opened.error, 0);
    // A time in the host's own reckoning: a year before the file's own, with nanoseconds.
    FileTime made;
    ASSERT_EQ(host.getFileTime(host, opened.handle, made), 0);
    const FileTime set{made.seconds - 365 * 86400, 123456789};
    EXPECT_EQ(host.setFileTime(host, opened.handle, set), 0);
    FileTime time;
    EXPECT_EQ(host.getFileTime(host, opened.handle, time), 0);
    host.close(host, opened.handle);
    EXPECT_EQ(time.seconds, set.seconds);
    EXPECT_EQ(time.nanoseconds, testing::kept(testing::Stamp{0, set.nanoseconds}).nanoseconds);
}

// Locks of one file meet whatever name opened it, and a lock of another file never meets
// them; only two shared locks go together; closing the handle drops the lock.
TEST(HostLock, LocksOfOneFileMeet) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", "blocks");
    writeFile(dir / "OTHER.DAT", "blocks");
    Host host = systemHost();
    const std::string name = dosName(dir / "MESSAGES.DAT");
    const std::string otherName = dir / "messages.dat";
    struct Row {
        HostLock held, asked;
        bool meets;
    };
    const Row rows[] = {
        {HostLock::shared, HostLock::shared, false},
        {HostLock::shared, HostLock::exclusive, true},
        {HostLock::exclusive, HostLock::shared, true},
        {HostLock::exclusive, HostLock::exclusive, true},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.held == HostLock::shared ? "shared" : "exclusive") + " held, " +
                                 (row.asked == HostLock::shared ? "shared" : "exclusive") + " asked";
        const OpenResult held = host.lock(host, name, row.held, false);
        ASSERT_EQ(held.error, 0) << what;
        ASSERT_NE(held.handle, noHandle) << what;
        const OpenResult asked = host.lock(host, otherName, row.asked, false);
        EXPECT_EQ(asked.error, row.meets ? dosError::lockViolation : dosError::none) << what;
        EXPECT_EQ(asked.handle == noHandle, row.meets) << what;
        if (asked.handle != noHandle) host.close(host, asked.handle);
        const OpenResult other = host.lock(host, dosName(dir / "OTHER.DAT"), row.asked, false);
        EXPECT_EQ(other.error, 0) << what << ": another file";
        host.close(host, other.handle);
        host.close(host, held.handle);
        const OpenResult after = host.lock(host, otherName, row.asked, false);
        EXPECT_EQ(after.error, 0) << what << ": the closed handle's lock is gone";
        host.close(host, after.handle);
    }
}

// The lock stands in the way of no read or write, through any handle; a file the run may only
// read takes either lock; what does not open as a file takes none.
TEST(HostLock, HoldsNoByteOfTheFile) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", "blocks");
    writeFile(dir / "RO.DAT", "blocks");
    testing::makeReadOnly(dir / "RO.DAT");
    testing::makeDirectory(dir / "DIR");
    Host host = systemHost();
    const OpenResult held = host.lock(host, dosName(dir / "MESSAGES.DAT"), HostLock::exclusive, false);
    ASSERT_EQ(held.error, 0);
    const OpenResult file = host.open(host, dosName(dir / "MESSAGES.DAT"), HostAccess::readWrite, {});
    ASSERT_EQ(file.error, 0);
    EXPECT_EQ(host.write(host, file.handle, 0, "BL", 2).count, 2);
    char bytes[6] = {};
    EXPECT_EQ(host.read(host, file.handle, 0, bytes, sizeof bytes).count, 6);
    EXPECT_EQ(std::string(bytes, sizeof bytes), "BLocks");
    EXPECT_EQ(host.length(host, file.handle).length, 6);
    host.close(host, file.handle);
    host.close(host, held.handle);

    for (HostLock kind : {HostLock::shared, HostLock::exclusive}) {
        const OpenResult readOnly = host.lock(host, dosName(dir / "RO.DAT"), kind, false);
        EXPECT_EQ(readOnly.error, 0) << "a read-only file";
        host.close(host, readOnly.handle);
        for (const std::string& missing : {dir / "MISSING.DAT", dir / "NOWHERE/MESSAGES.DAT"}) {
            const OpenResult none = host.lock(host, dosName(missing), kind, false);
            EXPECT_TRUE(none.error == dosError::fileNotFound || none.error == dosError::pathNotFound) << missing;
            EXPECT_EQ(none.handle, noHandle) << missing;
        }
        const OpenResult directory = host.lock(host, dosName(dir / "DIR"), kind, false);
        EXPECT_EQ(directory.error, dosError::accessDenied) << "a directory";
        EXPECT_EQ(directory.handle, noHandle);
    }
    EXPECT_EQ(testing::readFile(dir / "RO.DAT"), "blocks");
}

TEST(HostFiles, ArgumentsJoinWithSingleBlanks) {
    char program[] = "scrubline";
    char first[] = "a b";
    char empty[] = "";
    char last[] = "c ";
    char* argv[] = {program, first, empty, last, nullptr};
    EXPECT_EQ(joinArguments(4, argv), "a b  c ");
    EXPECT_EQ(joinArguments(1, argv), "");
}

// A hosted program keeps what grows in its own heap: the host keeps no spare memory, and
// moves nothing into it or out of it.
TEST(HostMemory, NoSpareMemoryBesideTheProgramsOwn) {
    Host host = systemHost();
    for (const uint32_t asked : {uint32_t{1}, uint32_t{1} << 20, ~uint32_t{0}}) {
        const LengthResult spare = host.spareMemory(host, asked);
        EXPECT_EQ(spare.error, dosError::none) << asked;
        EXPECT_EQ(spare.length, 0) << asked;
    }
    char bytes[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(host.spareWrite(host, 0, bytes, sizeof bytes), dosError::invalidFunction);
    EXPECT_EQ(host.spareRead(host, 0, bytes, sizeof bytes), dosError::invalidFunction);
    EXPECT_EQ(std::string(bytes, sizeof bytes), "abcd");
}

}  // namespace
}  // namespace qwk
