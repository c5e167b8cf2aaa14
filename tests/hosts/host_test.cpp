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
    std::string name = path;
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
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
        HostName resolved = resolveHostName(row.name);
        EXPECT_EQ(resolved.error, 0) << row.name;
        EXPECT_NE(std::find(row.paths.begin(), row.paths.end(), resolved.path), row.paths.end())
            << row.name << " resolved to " << resolved.path;
    }
}

TEST(HostNames, DrivesMapToDirectories) {
    TempDir dir;
    writeFile(dir / "x.dat", "x");
    ::setenv("QWK_DRIVE_Q", dir.path().c_str(), 1);
    EXPECT_EQ(resolveHostName("Q:\\X.DAT").path, dir / "x.dat");
    EXPECT_EQ(resolveHostName("q:X.DAT").path, dir / "x.dat");
    ::unsetenv("QWK_DRIVE_Q");
    EXPECT_EQ(resolveHostName("Q:\\X.DAT").error, dosError::pathNotFound);
    Host host = systemHost();
    EXPECT_FALSE(host.findFirst(host, "Q:\\X.DAT"));
    EXPECT_EQ(host.open(host, "Q:\\X.DAT", HostAccess::read).error, dosError::pathNotFound);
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
    EXPECT_EQ(host.open(host, dir.path() + "/SUB/*.DAT", HostAccess::read).error, dosError::fileNotFound);
    EXPECT_EQ(host.create(host, dir.path() + "/SUB/*.DAT", HostCreate::truncate).error, dosError::pathNotFound);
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
        OpenResult opened = host.open(host, dosName(name), row.access);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << row.name;
        EXPECT_EQ(opened.error, row.error) << row.name;
        if (opened.handle != noHandle) host.close(host, opened.handle);
    }
    if (links) {
        EXPECT_EQ(host.create(host, dosName(dir / "link"), HostCreate::truncate).error, dosError::accessDenied);
        EXPECT_EQ(host.create(host, dosName(dir / "dangling"), HostCreate::truncate).error, dosError::accessDenied);
        EXPECT_EQ(host.create(host, dosName(dir / "dangling"), HostCreate::exclusive).error, dosError::fileExists);
    }
    EXPECT_EQ(host.create(host, dosName(dir / "dir"), HostCreate::truncate).error, dosError::accessDenied);
    EXPECT_EQ(host.create(host, dosName(dir / "dir"), HostCreate::exclusive).error, dosError::fileExists);
    EXPECT_EQ(host.create(host, dosName(dir / "file"), HostCreate::exclusive).error, dosError::fileExists);
    EXPECT_EQ(testing::readFile(dir / "file"), "data");
    EXPECT_FALSE(testing::pathExists(dir / "missing"));
}

TEST(HostOpen, ReadOnlyFileRefusesWritingEvenToRoot) {
    TempDir dir;
    writeFile(dir / "ro", "data");
    testing::makeReadOnly(dir / "ro");
    Host host = systemHost();
    EXPECT_EQ(host.open(host, dosName(dir / "ro"), HostAccess::readWrite).error, dosError::accessDenied);
    EXPECT_EQ(host.create(host, dosName(dir / "ro"), HostCreate::truncate).error, dosError::accessDenied);
    OpenResult reading = host.open(host, dosName(dir / "ro"), HostAccess::read);
    EXPECT_EQ(reading.error, 0);
    host.close(host, reading.handle);
    EXPECT_EQ(testing::readFile(dir / "ro"), "data");
}

TEST(HostOpen, CreateEmptiesAndKeepsTheExistingName) {
    TempDir dir;
    writeFile(dir / "netflags.dat", "old");
    Host host = systemHost();
    OpenResult made = host.create(host, dosName(dir / "netflags.dat"), HostCreate::truncate);
    ASSERT_EQ(made.error, 0);
    EXPECT_EQ(host.write(host, made.handle, 2, "ab", 2).count, 2);
    EXPECT_EQ(host.length(host, made.handle).length, 4);
    host.close(host, made.handle);
    EXPECT_EQ(testing::readFile(dir / "netflags.dat"), std::string("\0\0ab", 4));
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
    for (HostCreate kind : {HostCreate::exclusive, HostCreate::truncate}) {
        const std::string name = dir / (kind == HostCreate::exclusive ? "NEW.000" : "NEW.DAT");
        OpenResult made = host.create(host, dosName(name), kind);
        EXPECT_EQ(made.error, 0) << name;
        EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4) << name;
        host.close(host, made.handle);
        EXPECT_EQ(testing::readFile(name), "copy");
    }
    ::umask(saved);
#endif
}

TEST(HostFiles, FileTimeKeepsFullPrecision) {
    TempDir dir;
    writeFile(dir / "f", "x");
    Host host = systemHost();
    OpenResult opened = host.open(host, dosName(dir / "f"), HostAccess::readWrite);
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
    EXPECT_EQ(host.remove(host, dosName(dir / "f")), 0);
    EXPECT_FALSE(testing::pathExists(dir / "f"));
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

}  // namespace
}  // namespace qwk
