// The POSIX host's own branches, reached through its table of system calls: files made under
// no name or under a temporary name and published without ever replacing an entry, and every
// re-check, sync, link and rename that can fail inside an entry.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "frame.h"
#include "host.h"
#include "host_posix.h"
#include "posix_system.h"
#include "system_calls.h"
#include "workspace.h"

namespace qwk {
namespace {

using testing::SystemCall;
using testing::SystemCallTrap;
using testing::SystemFault;
using testing::TempDir;
using testing::writeFile;

// How the directory takes new files: without a name (O_TMPFILE), or under a temporary name
// published by a rename, or by a link where renames that refuse to replace are refused. A
// build without O_TMPFILE and renameat2 (posix_config.h) has the link alone, with no switch of
// the trap.
enum class Way { unnamed, temporaryLinked, temporaryRenamed };
const Way ways[] = {
#if QWK_POSIX_HAS_O_TMPFILE
    Way::unnamed,
#endif
    Way::temporaryLinked,
#if QWK_POSIX_HAS_RENAMEAT2
    Way::temporaryRenamed,
#endif
};
const char* wayName(Way way) {
    return way == Way::unnamed ? "unnamed" : way == Way::temporaryLinked ? "temporary, linked" : "temporary, renamed";
}

bool isTemporaryName(const std::string& name) {
    const std::string prefix = ".qwk-" + std::to_string(::getpid()) + "-";
    return name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 && name.substr(name.size() - 4) == ".tmp";
}

// The directory's names, with the host's temporary names counted apart.
struct Names {
    std::vector<std::string> names;
    int temporary = 0;
};
Names namesIn(const std::string& dir) {
    Names result;
    for (const std::string& name : testing::listDirectory(dir)) {
        if (isTemporaryName(name)) {
            ++result.temporary;
        } else {
            result.names.push_back(name);
        }
    }
    return result;
}

// The call that gives a published file its name, and whether a call may give one.
SystemCall namingCall(Way way) {
#if QWK_POSIX_HAS_RENAMEAT2
    if (way == Way::temporaryRenamed) return SystemCall::renameat2;
#endif
    (void)way;
    return SystemCall::linkat;
}
bool givesAName(SystemCall call) {
#if QWK_POSIX_HAS_RENAMEAT2
    if (call == SystemCall::renameat2) return true;
#endif
    return call == SystemCall::linkat;
}

size_t openDescriptors() { return testing::openDescriptorCount(); }

// A new file in the way the directory takes it, with bytes written.
OpenResult makeUnnamed(Host& host, Way way, const std::string& name, const std::string& bytes) {
    SystemCallTrap trap;
    trap.refuseUnnamed = way != Way::unnamed;
    const OpenResult made = host.createUnnamed(host, name, {});
    if (made.handle != noHandle) host.write(host, made.handle, 0, bytes.data(), bytes.size());
    return made;
}

// A numbered name ends in a dot and three digits.
bool isNumberedName(const std::string& name) {
    const size_t size = name.size();
    return size >= 4 && name[size - 4] == '.' &&
           std::all_of(name.end() - 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A packet file's name, and any name a list entry gives, is a DOS name: one to eight bytes,
// then at most a dot and up to three.
bool isDosName(const std::string& name) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return !name.empty() && name.size() <= 8;
    return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3 && name.find('.', dot + 1) == std::string::npos;
}

TEST(HostPosix, TemporaryNamesAreNeverNumberedNorPacketNames) {
    std::vector<unsigned> counts(1100);
    for (unsigned count = 0; count < counts.size(); ++count) counts[count] = count;
    counts.insert(counts.end(), {65535u, 999999u, 4294967295u});
    for (long process : {1L, 7L, 42L, 999L, 4711L, 32768L, 4194304L, 2147483647L}) {
        for (unsigned count : counts) {
            const std::string name = temporaryName(process, count);
            EXPECT_FALSE(isNumberedName(name)) << name;
            EXPECT_FALSE(isDosName(name)) << name;
            EXPECT_TRUE(testing::isTemporaryName(name)) << name << ": the sweeps would not know it for a temporary name";
        }
    }
}

TEST(HostPosix, PublishNamesAWholeFileAndNeverReplaces) {
    for (Way way : ways) {
        TempDir dir;
        writeFile(dir / "report.000", "old");
        ::symlink("nowhere", (dir / "LINK.000").c_str());
        ::mkdir((dir / "DIR.000").c_str(), 0755);
        Host host = systemHost();
        const OpenResult made = makeUnnamed(host, way, dir / "REPORT.001", "copy");
        ASSERT_EQ(made.error, 0) << wayName(way);
        EXPECT_EQ(namesIn(dir.path()).temporary, way == Way::unnamed ? 0 : 1) << wayName(way);

        std::vector<SystemCall> trace;
        {
            SystemCallTrap trap;
            trap.refuseRenames = way == Way::temporaryLinked;
            // Any entry of the name refuses it, matched ignoring case, a dangling link too.
            for (const char* taken : {"REPORT.000", "report.000", "LINK.000", "DIR.000"}) {
                EXPECT_EQ(host.publish(host, made.handle, dir / taken), dosError::fileExists) << wayName(way) << taken;
            }
            trap.trace.clear();
            EXPECT_EQ(host.publish(host, made.handle, dir / "REPORT.001"), 0) << wayName(way);
            trace = trap.trace;
        }
        EXPECT_EQ(host.close(host, made.handle), 0);
        EXPECT_EQ(testing::readFile(dir / "report.000"), "old");
        EXPECT_EQ(testing::readFile(dir / "REPORT.001"), "copy") << wayName(way);
        const std::vector<std::string> names = {"DIR.000", "LINK.000", "REPORT.001", "report.000"};
        EXPECT_EQ(namesIn(dir.path()).names, names) << wayName(way);
        EXPECT_EQ(namesIn(dir.path()).temporary, 0) << wayName(way) << ": the temporary name goes";
        // The file is synced before it gets its name, and the directory after.
        std::vector<SystemCall> steps;
        for (SystemCall call : trace) {
            if (call == SystemCall::fsync || givesAName(call)) steps.push_back(call);
        }
        const SystemCall naming = namingCall(way);
        ASSERT_GE(steps.size(), 3u) << wayName(way);
        EXPECT_EQ(steps.front(), SystemCall::fsync) << wayName(way);
        EXPECT_EQ(steps[steps.size() - 2], naming) << wayName(way);
        EXPECT_EQ(steps.back(), SystemCall::fsync) << wayName(way);

        // Closed unpublished, a file leaves nothing.
        const OpenResult dropped = makeUnnamed(host, way, dir / "REPORT.002", "dropped");
        ASSERT_EQ(dropped.error, 0);
        EXPECT_EQ(host.close(host, dropped.handle), 0);
        EXPECT_EQ(namesIn(dir.path()).names, names) << wayName(way);
        EXPECT_EQ(namesIn(dir.path()).temporary, 0) << wayName(way);
    }
}

TEST(HostPosix, AFailedPublishLeavesTheFileOpenAndUnnamed) {
    struct Row {
        std::string name;
        std::vector<SystemFault> faults;  // counted from the publish on
        std::vector<Way> only;            // the ways the row applies to; empty for every way
    };
    const Row rows[] = {
        {"the file's sync fails", {{SystemCall::fsync, 1, false, EIO}}, {}},
        {"the link fails", {{SystemCall::linkat, 1, false, EIO}}, {Way::unnamed, Way::temporaryLinked}},
#if QWK_POSIX_HAS_RENAMEAT2
        {"the rename fails", {{SystemCall::renameat2, 1, false, EIO}}, {Way::temporaryRenamed}},
#endif
        // The first open reads the directory for the name's look-up.
        {"the directory does not open", {{SystemCall::openat, 2, false, EIO}}, {}},
        {"the directory's sync fails: the name is taken back", {{SystemCall::fsync, 2, false, EIO}}, {}},
#if QWK_POSIX_HAS_RENAMEAT2
        {"the directory's sync fails and the rename back too",
         {{SystemCall::fsync, 2, false, EIO}, {SystemCall::renameat2, 2, false, EIO}}, {Way::temporaryRenamed}},
#endif
#if QWK_POSIX_HAS_O_TMPFILE
        {"the directory's sync fails and the rename to a temporary name too",
         {{SystemCall::fsync, 2, false, EIO}, {SystemCall::renameat2, 1, false, EIO}}, {Way::unnamed}},
#endif
    };
    for (Way way : ways) {
        for (const Row& row : rows) {
            if (!row.only.empty() && std::find(row.only.begin(), row.only.end(), way) == row.only.end()) continue;
            const std::string what = std::string(wayName(way)) + ": " + row.name;
            TempDir dir;
            Host host = systemHost();
            const OpenResult made = makeUnnamed(host, way, dir / "REPORT.000", "copy");
            ASSERT_EQ(made.error, 0) << what;
            // A file under a temporary name holds the name's directory open with it.
            const size_t descriptors = openDescriptors() - static_cast<size_t>(namesIn(dir.path()).temporary);
            {
                SystemCallTrap trap;
                trap.refuseRenames = way == Way::temporaryLinked;
                trap.faults = row.faults;
                EXPECT_EQ(host.publish(host, made.handle, dir / "REPORT.000"), dosError::generalFailure) << what;
            }
            EXPECT_EQ(openDescriptors() - static_cast<size_t>(namesIn(dir.path()).temporary), descriptors)
                << what << ": the directory is closed";
            EXPECT_TRUE(namesIn(dir.path()).names.empty()) << what << ": no name given";
            // Still open: a second publish gives it a name, unless the rename back failed too
            // and no name is left to publish.
            const bool nameless = row.faults.size() == 2;
            SystemCallTrap trap;
            trap.refuseRenames = way == Way::temporaryLinked;
            const uint16_t again = host.publish(host, made.handle, dir / "REPORT.001");
            EXPECT_EQ(again == 0, !nameless) << what;
            EXPECT_EQ(host.close(host, made.handle), 0) << what;
            const Names after = namesIn(dir.path());
            EXPECT_EQ(after.names, nameless ? std::vector<std::string>{} : std::vector<std::string>{"REPORT.001"}) << what;
            EXPECT_EQ(after.temporary, 0) << what;
            if (!nameless) {
                EXPECT_EQ(testing::readFile(dir / "REPORT.001"), "copy") << what;
            }
        }
    }
}

TEST(HostPosix, FailuresInsideOpensAndCreates) {
    enum class Act { openForWriting, openForReading, create, unnamed, temporary };
    struct Row {
        std::string name;
        Act act;
        std::vector<SystemFault> faults;
        uint16_t error;
        std::vector<std::string> after;  // the directory's names then; "~" a temporary name
        std::string bytes = "old";       // FILE's bytes then
    };
    constexpr int temporaryOpen = QWK_POSIX_HAS_O_TMPFILE ? 3 : 2;
    const Row rows[] = {
        {"the re-check after an open for writing", Act::openForWriting, {{SystemCall::fstat, 1, false, EIO}},
         dosError::accessDenied, {"FILE"}},
        {"the look before an open", Act::openForReading, {{SystemCall::fstatat, 2, false, EIO}},
         dosError::generalFailure, {"FILE"}},
        {"the open itself", Act::openForReading, {{SystemCall::openat, 1, false, EACCES}}, dosError::accessDenied,
         {"FILE"}},
        {"the re-check after a create removes the file it made", Act::create, {{SystemCall::fstat, 2, false, EIO}},
         dosError::accessDenied, {"FILE"}},
        {"an unnamed file the disk refuses", Act::unnamed, {{SystemCall::openat, 1, false, ENOSPC}}, dosError::diskFull,
         {"FILE"}},
        // The directory is opened for the temporary name, after the refused unnamed file where
        // the build makes them.
        {"a temporary name taken moves on", Act::temporary, {{SystemCall::openat, temporaryOpen, false, EEXIST}}, 0,
         {"FILE", "~"}},
        {"a temporary name the disk refuses", Act::temporary, {{SystemCall::openat, temporaryOpen, false, ENOSPC}},
         dosError::diskFull, {"FILE"}},
        {"the re-check of a temporary name removes it", Act::temporary, {{SystemCall::fstat, 1, false, EIO}},
         dosError::accessDenied, {"FILE"}},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "FILE", "old");
        Host host = systemHost();
        // The run holds the directories on the way open from its first look on; the calls
        // counted below are then the entry's own.
        ASSERT_TRUE(host.nameTaken(host, dir / "FILE"));
        const size_t descriptors = openDescriptors();
        OpenResult result;
        {
            SystemCallTrap trap;
            trap.faults = row.faults;
            trap.refuseUnnamed = row.act == Act::temporary;
            switch (row.act) {
                case Act::openForWriting: result = host.open(host, dir / "FILE", HostAccess::readWrite, {}); break;
                case Act::openForReading: result = host.open(host, dir / "FILE", HostAccess::read, {}); break;
                case Act::create: result = host.create(host, dir / "NEW"); break;
                case Act::unnamed:
                case Act::temporary: result = host.createUnnamed(host, dir / "NEW", {}); break;
            }
        }
        EXPECT_EQ(result.error, row.error) << row.name;
        EXPECT_EQ(result.handle == noHandle, row.error != 0) << row.name;
        if (result.handle == noHandle) {
            EXPECT_EQ(openDescriptors(), descriptors) << row.name << ": nothing left open";
        }
        const Names names = namesIn(dir.path());
        std::vector<std::string> seen = names.names;
        for (int i = 0; i < names.temporary; ++i) seen.push_back("~");
        EXPECT_EQ(seen, row.after) << row.name;
        EXPECT_EQ(testing::readFile(dir / "FILE"), row.bytes) << row.name;
        if (result.handle != noHandle) host.close(host, result.handle);
        EXPECT_EQ(namesIn(dir.path()).temporary, 0) << row.name << ": closed unpublished, nothing stays";
    }
}

// Below a directory, a name is walked from it: a link that exists and leads outside refuses
// it, nothing opened or made; a link that stays inside is followed, an absolute one and one
// that climbs out and back in too; a name that reaches no place (a missing directory, a
// dangling link, a file where a directory should be) is no refusal and fails for its own
// reason, and so does a system call that fails on the way.
TEST(HostPosix, NamesStayBelowTheirDirectory) {
    TempDir dir;
    const std::string out = dir / "out", elsewhere = dir / "elsewhere";
    for (const std::string& d : {out, elsewhere, out + "/SUB"}) ::mkdir(d.c_str(), 0755);
    writeFile(dir / "plain.txt", "x");
    writeFile(elsewhere + "/F.TXT", "away");
    writeFile(out + "/SUB/F.TXT", "in");
    const std::vector<std::pair<std::string, std::string>> links = {
        {"../elsewhere", "AWAY"},          {"/nonexistent/dir", "DANGLING"},   {"SUB", "NEAR"},
        {out + "/SUB", "ABSNEAR"},         {elsewhere, "ABSAWAY"},             {"../out/SUB", "ROUND"},
        {"SUB/F.TXT", "FLINK"},            {"../elsewhere/F.TXT", "FAWAY"},    {"../elsewhere/NONE", "F.000"},
        {"../elsewhere/F.TXT", "G.000"},   {"SUB/F.TXT/X", "BELOWFILE"},
    };
    for (const auto& [target, name] : links) ::symlink(target.c_str(), (out + "/" + name).c_str());
    ::unsetenv("QWK_DRIVE_D");
    enum class Act { open, create };
    struct Row {
        Act act;
        std::string name, directory;
        uint16_t error;
        bool outside = false;
        std::vector<SystemFault> faults = {};
    };
    constexpr uint16_t none = dosError::none;
    const Row rows[] = {
        {Act::open, out + "/SUB/F.TXT", out, none},
        {Act::open, out + "/sub/f.txt", out, none},
        {Act::open, out + "/./NEAR/F.TXT", out + "/.", none},
        {Act::open, out + "/ABSNEAR/F.TXT", out, none},
        {Act::open, out + "/ROUND/F.TXT", out, none},
        {Act::open, out + "/FLINK", out, none},
        {Act::open, out + "/AWAY/F.TXT", out, dosError::accessDenied, true},
        {Act::open, out + "/ABSAWAY/F.TXT", out, dosError::accessDenied, true},
        {Act::open, out + "/FAWAY", out, dosError::accessDenied, true},
        {Act::open, out + "/../elsewhere/F.TXT", out, dosError::accessDenied, true},
        {Act::open, dir / "plain.txt", out, dosError::accessDenied, true},
        {Act::open, out, out, dosError::accessDenied, true},
        {Act::open, out + "/DANGLING/F.TXT", out, dosError::pathNotFound},
        {Act::open, out + "/BELOWFILE/F.TXT", out, dosError::pathNotFound},
        {Act::open, out + "/SUB/NONE.TXT", out, dosError::fileNotFound},
        {Act::open, out + "/F.000", out, dosError::fileNotFound},
        {Act::open, out + "/NEAR/F.TXT", out, dosError::generalFailure, false, {{SystemCall::readlinkat, 1, false, EIO}}},
        {Act::create, out + "/REPORT.000", out, none},
        {Act::create, out + "/SUB/./REPORT.000", out, none},
        {Act::create, out + "/NEAR/REPORT.000", out, none},
        {Act::create, out + "/F.000", out, none},
        {Act::create, out + "/AWAY/REPORT.000", out, dosError::accessDenied, true},
        {Act::create, out + "/AWAY/NEW/./REPORT.000", out, dosError::accessDenied, true},
        {Act::create, out + "/G.000", out, dosError::accessDenied, true},
        {Act::create, out + "/DANGLING/REPORT.000", out, dosError::pathNotFound},
        {Act::create, dir / "plain.txt/out/REPORT.000", dir / "plain.txt/out", dosError::pathNotFound},
        {Act::create, dir / "nowhere/./CUR.000", dir / "nowhere", dosError::pathNotFound},
        {Act::create, "D:\\OUT\\REPORT.000", "D:\\OUT", dosError::pathNotFound},
        {Act::create, out + "/NEAR/REPORT.000", out, dosError::generalFailure, false,
         {{SystemCall::readlinkat, 1, false, EIO}}},
    };
    for (const Row& row : rows) {
        Host host = systemHost();
        const std::string what = row.name + (row.faults.empty() ? "" : " with a failed readlinkat");
        // Twice in one run: the second finds the directories the run holds open, so whatever
        // else a call opens must be closed again by the time its handle is.
        size_t descriptors = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) descriptors = openDescriptors();
            OpenResult result;
            {
                SystemCallTrap trap;
                trap.faults = row.faults;
                result = row.act == Act::open ? host.open(host, row.name, HostAccess::read, row.directory)
                                              : host.createUnnamed(host, row.name, row.directory);
            }
            EXPECT_EQ(result.error, row.error) << what;
            EXPECT_EQ(result.outside, row.outside) << what;
            EXPECT_EQ(result.handle == noHandle, row.error != none) << what;
            if (row.act == Act::open && result.handle != noHandle) {
                char bytes[8] = {};
                EXPECT_EQ(host.read(host, result.handle, 0, bytes, sizeof bytes).count, 2) << what;
                EXPECT_EQ(std::string(bytes), "in") << what;
            }
            if (result.handle != noHandle) host.close(host, result.handle);
        }
        EXPECT_EQ(openDescriptors(), descriptors) << what << ": nothing left open";
    }
    EXPECT_EQ(testing::listDirectory(elsewhere), std::vector<std::string>{"F.TXT"}) << "nothing made outside";
}

// A name in the long form of Windows (`\\?\C:\X`, `\\.\C:\X`, `//?/C:/X`) names what its drive
// name does (`C:\X`), for opens and creates below a directory given either way; a prefix that
// no drive letter and separator follow is no such form and names nothing.
TEST(HostPosix, TheLongFormOfADriveNameNamesWhatTheDriveNameDoes) {
    TempDir dir;
    for (const std::string& d : {dir / "PKT", dir / "OUT"}) ::mkdir(d.c_str(), 0755);
    writeFile(dir / "PKT/F.TXT", "in");
    ::setenv("QWK_DRIVE_C", dir.path().c_str(), 1);
    struct Row {
        std::string name, directory;  // directory "" for a plain open
        uint16_t error;
    };
    constexpr uint16_t none = dosError::none;
    const Row rows[] = {
        {"\\\\?\\C:\\PKT\\F.TXT", "", none},
        {"//?/C:/PKT/F.TXT", "", none},
        {"\\\\.\\C:\\PKT\\F.TXT", "", none},
        {"\\/?\\c:/pkt\\f.txt", "", none},
        {"\\\\?\\C:\\PKT\\F.TXT", "C:\\PKT", none},
        {"C:\\PKT\\F.TXT", "\\\\?\\C:\\PKT", none},
        {"\\\\.\\C:\\PKT\\F.TXT", "//?/C:/", none},
        {"\\\\?\\C:PKT\\F.TXT", "", dosError::pathNotFound},
        {"\\\\?\\UNC\\C:\\PKT\\F.TXT", "", dosError::pathNotFound},
        {"\\\\?\\1:\\PKT\\F.TXT", "", dosError::pathNotFound},
        {"\\\\?\\D:\\PKT\\F.TXT", "", dosError::pathNotFound},
    };
    ::unsetenv("QWK_DRIVE_D");
    for (const Row& row : rows) {
        Host host = systemHost();
        const OpenResult result = host.open(host, row.name, HostAccess::read, row.directory);
        EXPECT_EQ(result.error, row.error) << row.name << " below " << row.directory;
        if (result.handle == noHandle) continue;
        char bytes[8] = {};
        EXPECT_EQ(host.read(host, result.handle, 0, bytes, sizeof bytes).count, 2) << row.name;
        EXPECT_EQ(std::string(bytes), "in") << row.name;
        host.close(host, result.handle);
    }
    EXPECT_EQ(resolveSystemName("\\\\?\\C:\\PKT\\F.TXT").path, dir / "PKT/F.TXT");
    EXPECT_EQ(resolveSystemName("//?/C:/").path, dir.path());
    Host host = systemHost();
    EXPECT_TRUE(host.findFirst(host, "\\\\.\\C:\\PKT\\*.TXT"));
    const OpenResult made = host.createUnnamed(host, "\\\\?\\C:\\OUT\\F.000", "\\\\?\\C:\\OUT");
    ASSERT_EQ(made.error, 0);
    EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4);
    EXPECT_EQ(host.publish(host, made.handle, "\\\\?\\C:\\OUT\\F.000"), 0);
    EXPECT_EQ(host.close(host, made.handle), 0);
    EXPECT_EQ(testing::readFile(dir / "OUT/F.000"), "copy");
    ::unsetenv("QWK_DRIVE_C");
}

// A copy made below a directory is published in the very directory it was made in: a link
// put in the place of that directory meanwhile changes nothing of where the name goes.
TEST(HostPosix, APublishNamesTheCopyWhereItWasMade) {
    for (const Way way : ways) {
        TempDir dir;
        const std::string out = dir / "out";
        for (const std::string& d : {out, out + "/SUB", dir / "elsewhere"}) ::mkdir(d.c_str(), 0755);
        Host host = systemHost();
        SystemCallTrap trap;
        trap.refuseUnnamed = way != Way::unnamed;
        trap.refuseRenames = way == Way::temporaryLinked;
        const OpenResult made = host.createUnnamed(host, out + "/SUB/COPY.000", out);
        ASSERT_EQ(made.error, 0) << wayName(way);
        EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4);
        ASSERT_EQ(::rename((out + "/SUB").c_str(), (out + "/REAL").c_str()), 0);
        ASSERT_EQ(::symlink("../elsewhere", (out + "/SUB").c_str()), 0);
        EXPECT_EQ(host.publish(host, made.handle, out + "/SUB/COPY.000"), 0) << wayName(way);
        EXPECT_EQ(host.close(host, made.handle), 0);
        EXPECT_EQ(testing::readFile(out + "/REAL/COPY.000"), "copy") << wayName(way);
        EXPECT_TRUE(testing::listDirectory(dir / "elsewhere").empty()) << wayName(way);
    }
}

// Below the table, a lock of the whole file (flock) on a descriptor of its own: an exclusive
// one through a descriptor that may write where the run may write the file, so that file
// systems that lock by byte ranges (NFS) take it; what flock answers is the lock's answer, and
// a lock not taken leaves nothing open.
TEST(HostPosix, LockAnswers) {
    struct Row {
        std::string name;
        std::string file;
        HostLock kind;
        std::vector<SystemFault> faults;
        uint16_t error;
        int access = O_RDWR;  // of the descriptor that holds the lock
        int opens = 1;
        int flocks = 1;
    };
    const Row rows[] = {
        {"exclusive", "FILE", HostLock::exclusive, {}, 0},
        {"shared", "FILE", HostLock::shared, {}, 0, O_RDONLY},
        {"exclusive, a read-only file", "RO", HostLock::exclusive, {}, 0, O_RDONLY, 2},
        {"exclusive, the open for writing refused", "FILE", HostLock::exclusive, {{SystemCall::openat, 1, false, EACCES}},
         0, O_RDONLY, 2},
        {"exclusive, on a read-only file system", "FILE", HostLock::exclusive, {{SystemCall::openat, 1, false, EROFS}},
         0, O_RDONLY, 2},
        {"taken by another run", "FILE", HostLock::exclusive, {{SystemCall::flock, 1, false, EWOULDBLOCK}},
         dosError::lockViolation},
        {"no locks on the file system", "FILE", HostLock::exclusive, {{SystemCall::flock, 1, false, ENOLCK}},
         dosError::invalidFunction},
        {"no flock on the file system", "FILE", HostLock::shared, {{SystemCall::flock, 1, false, EOPNOTSUPP}},
         dosError::invalidFunction},
        {"a lock the file system finds invalid", "FILE", HostLock::exclusive, {{SystemCall::flock, 1, false, EINVAL}},
         dosError::invalidFunction},
        {"interrupted, taken again", "FILE", HostLock::exclusive, {{SystemCall::flock, 1, false, EINTR}}, 0, O_RDWR, 1,
         2},
        {"the file does not open", "FILE", HostLock::shared, {{SystemCall::openat, 1, false, EIO}},
         dosError::generalFailure, O_RDONLY, 1, 0},
    };
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "FILE", "blocks");
        writeFile(dir / "RO", "blocks");
        ::chmod((dir / "RO").c_str(), 0444);
        Host host = systemHost();
        // The run holds the directories on the way open from its first look on; the opens
        // counted below are then the lock's own.
        ASSERT_TRUE(host.nameTaken(host, dir / row.file));
        const size_t descriptors = openDescriptors();
        OpenResult held;
        std::vector<SystemCall> trace;
        {
            SystemCallTrap trap;
            trap.faults = row.faults;
            held = host.lock(host, dir / row.file, row.kind, false);
            trace = trap.trace;
        }
        EXPECT_EQ(held.error, row.error) << row.name;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), SystemCall::openat), row.opens) << row.name;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), SystemCall::flock), row.flocks) << row.name;
        if (held.error != 0) {
            EXPECT_EQ(held.handle, noHandle) << row.name;
            EXPECT_EQ(openDescriptors(), descriptors) << row.name << ": nothing left open";
            continue;
        }
        EXPECT_EQ(::fcntl(static_cast<int>(held.handle), F_GETFL) & O_ACCMODE, row.access) << row.name;
        EXPECT_EQ(host.close(host, held.handle), 0) << row.name;
    }
}

TEST(HostPosix, NameTakenByAnyEntry) {
    TempDir dir;
    writeFile(dir / "report.000", "x");
    ::symlink("nowhere", (dir / "LINK.000").c_str());
    ::mkdir((dir / "DIR.000").c_str(), 0755);
    Host host = systemHost();
    for (const char* name : {"REPORT.000", "LINK.000", "dir.000"}) EXPECT_TRUE(host.nameTaken(host, dir / name)) << name;
    for (const char* name : {"REPORT.001", "REPORT.*", "MISSING\\REPORT.000"}) {
        EXPECT_FALSE(host.nameTaken(host, dir / name)) << name;
    }
}

// Look-ups in directories held for the run. A directory index is named by the directory's
// path, as the trap records each read.

// A DOS spelling of a host path, in capitals as the programs pass names on.
std::string capitals(const std::string& path) { return upperCaseAscii(path); }

long readsOf(const SystemCallTrap& trap, const std::string& directory) {
    return std::count(trap.directoriesRead.begin(), trap.directoriesRead.end(), directory);
}

// A clock ahead of every time a file system gives here.
constexpr int64_t farAhead = 4102444800;  // 2100

// A packet spelled in mixed case in a spool of many: the spool is read once to find it, however
// many names the run looks up in the packet, and never again.
TEST(HostPosix, ADirectoryOnTheWayIsReadOncePerRun) {
    TempDir dir;
    testing::makeDirectory(dir / "spool");
    for (int i = 0; i < 300; ++i) testing::makeDirectory(dir / ("spool/p" + std::to_string(i)));
    testing::makeDirectory(dir / "spool/PacketOfMonday");
    writeFile(dir / "spool/PacketOfMonday/MESSAGES.DAT", "m");
    writeFile(dir / "spool/PacketOfMonday/report.zip", "r");
    const std::string packet = capitals(dir / "spool/PacketOfMonday") + "\\";
    Host host = systemHost();
    SystemCallTrap trap;
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(host.findFirst(host, packet + "MESSAGES.DAT"));
        EXPECT_TRUE(host.findFirst(host, packet + "REPORT.ZIP"));
        EXPECT_FALSE(host.findFirst(host, packet + "MISSING" + std::to_string(i) + ".ZIP"));
        EXPECT_FALSE(host.nameTaken(host, packet + "REPORT." + std::to_string(100 + i)));
    }
    EXPECT_EQ(readsOf(trap, dir / "spool"), 1);
}

// Once read after its directory last changed, an index answers every look-up that needs it,
// found or not, with one fstat each and no second read.
TEST(HostPosix, AnIndexAnswersWhileItsDirectoryStaysAsItWas) {
    if (!testing::platformHas(testing::Feature::fileSystemTypes)) {
        GTEST_SKIP() << "this build cannot ask a file system's type (fstatfs), so no index answers past its read";
    }
    TempDir dir;
    for (int i = 0; i < 500; ++i) writeFile(dir / testing::numbered("f", i), "");
    writeFile(dir / "Mixed.Case", "");
    testing::makeDirectory(dir / "Sub.Dir");
    ::symlink("nowhere", (dir / "Dangling.Lnk").c_str());
    const std::string directory = capitals(dir.path()) + "\\";
    Host host = systemHost();
    SystemCallTrap trap;
    trap.clockSeconds = farAhead;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(host.nameTaken(host, directory + "MISSING." + std::to_string(i)));
        EXPECT_FALSE(host.findFirst(host, directory + "MISSING." + std::to_string(i)));
    }
    for (const char* taken : {"MIXED.CASE", "mixed.case", "SUB.DIR", "DANGLING.LNK", "F7", "F499"}) {
        EXPECT_TRUE(host.nameTaken(host, directory + taken)) << taken;
    }
    EXPECT_TRUE(host.findFirst(host, directory + "MIXED.CASE"));
    EXPECT_FALSE(host.findFirst(host, directory + "SUB.DIR")) << "directories never count";
    EXPECT_TRUE(host.findFirst(host, directory + "M*.C?SE"));
    const OpenResult opened = host.open(host, directory + "MIXED.CASE", HostAccess::read, {});
    EXPECT_EQ(opened.error, dosError::none);
    if (opened.handle != noHandle) {
        EXPECT_EQ(host.close(host, opened.handle), 0);
    }
    EXPECT_EQ(readsOf(trap, dir.path()), 1);
}

// Where the file system's type does not show that this kernel stamps its times (the type
// cannot be had, or the build cannot ask for it), an index answers no look-up past the read it
// was made for: each look-up that needs it reads the directory again, and finds every name.
TEST(HostPosix, AnIndexWhoseClockIsUnknownAnswersOnlyItsRead) {
    TempDir dir;
    for (int i = 0; i < 50; ++i) writeFile(dir / testing::numbered("f", i), "");
    writeFile(dir / "Mixed.Case", "");
    const std::string directory = capitals(dir.path()) + "\\";
    Host host = systemHost();
    SystemCallTrap trap;
    trap.clockSeconds = farAhead;
#if QWK_POSIX_HAS_STATFS_TYPES
    trap.faults = {{SystemCall::fstatfs, 1, true, EIO}};
#endif
    EXPECT_TRUE(host.nameTaken(host, directory + "MIXED.CASE"));
    EXPECT_FALSE(host.nameTaken(host, directory + "MISSING.TXT"));
    EXPECT_TRUE(host.findFirst(host, directory + "M*.C?SE"));
    EXPECT_EQ(readsOf(trap, dir.path()), 3);
}

// A short name in a large directory is looked up in each of its spellings, which costs less
// than reading the directory and never goes stale.
TEST(HostPosix, AShortNameInALargeDirectoryIsLookedUpInEachSpelling) {
    TempDir dir;
    for (int i = 0; i < 5000; ++i) writeFile(dir / testing::numbered("f", i), "");
    writeFile(dir / "Rep.Zip", "");
    ::symlink("nowhere", (dir / "lINK.000").c_str());
    const std::string directory = capitals(dir.path()) + "\\";
    Host host = systemHost();
    SystemCallTrap trap;
    trap.clockSeconds = farAhead;
    EXPECT_TRUE(host.nameTaken(host, directory + "REP.ZIP"));
    EXPECT_TRUE(host.findFirst(host, directory + "rep.zip"));
    EXPECT_TRUE(host.nameTaken(host, directory + "LINK.000"));
    EXPECT_FALSE(host.findFirst(host, directory + "LINK.000")) << "a dangling link is no file";
    EXPECT_FALSE(host.nameTaken(host, directory + "REP.000"));
    writeFile(dir / "rEP.000", "another run's");
    EXPECT_TRUE(host.nameTaken(host, directory + "REP.000"));
    EXPECT_EQ(readsOf(trap, dir.path()), 0);
}

// Entries another run makes or removes after the index was read are seen by the next look-up
// and by publishing, also where the file system's clock has not stepped since the read (the
// change then keeps the directory's times, and the index read within that step is read
// again).
TEST(HostPosix, AnIndexSeesEveryChangeMadeAfterItWasRead) {
    for (const bool stillClock : {false, true}) {
        const std::string what = stillClock ? "a clock that has not stepped" : "the system's clock";
        TempDir dir;
        writeFile(dir / "A.TXT", "");
        const std::string directory = capitals(dir.path()) + "\\";
        Host host = systemHost();
        SystemCallTrap trap;
        if (stillClock) {
            trap.stillDirectoryTime = 1700000000;
            trap.clockSeconds = 1700000000;
        } else {
            trap.systemClock = true;
        }

        EXPECT_FALSE(host.nameTaken(host, directory + "REPORT.001")) << what;
        writeFile(dir / "Report.001", "another run's");
        EXPECT_TRUE(host.nameTaken(host, directory + "REPORT.001")) << what;
        EXPECT_TRUE(host.findFirst(host, directory + "REPORT.001")) << what;
        ::unlink((dir / "Report.001").c_str());
        EXPECT_FALSE(host.nameTaken(host, directory + "REPORT.001")) << what;

        const OpenResult made = host.createUnnamed(host, directory + "REPORT.002", {});
        ASSERT_EQ(made.error, 0) << what;
        EXPECT_FALSE(host.nameTaken(host, directory + "REPORT.002")) << what;
        writeFile(dir / "rEPORT.002", "another run's");
        EXPECT_EQ(host.publish(host, made.handle, directory + "REPORT.002"), dosError::fileExists) << what;
        EXPECT_EQ(host.publish(host, made.handle, directory + "REPORT.003"), 0) << what;
        EXPECT_EQ(host.close(host, made.handle), 0) << what;
        EXPECT_TRUE(host.nameTaken(host, directory + "REPORT.003")) << what << ": the run's own publish";
        const std::vector<std::string> names = {"A.TXT", "REPORT.003", "rEPORT.002"};
        EXPECT_EQ(namesIn(dir.path()).names, names) << what;
    }
}

// However many directories a run names, it holds only some of them open at once, and a
// directory it let go is found again when named; a new run lets go of the last run's.
TEST(HostPosix, ARunHoldsABoundedNumberOfDirectories) {
    TempDir dir;
    constexpr int directories = 80;
    for (int i = 0; i < directories; ++i) {
        testing::makeDirectory(dir / testing::numbered("d", i));
        writeFile(dir / (testing::numbered("d", i) + "/file"), "");
    }
    const size_t before = openDescriptors();
    for (int run = 0; run < 3; ++run) {
        Host host = systemHost();
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < directories; ++i) {
                const std::string name = capitals(dir / (testing::numbered("d", i) + "/file"));
                EXPECT_TRUE(host.findFirst(host, name)) << name;
                EXPECT_FALSE(host.findFirst(host, name + ".MISSING")) << name;
            }
        }
        EXPECT_LT(openDescriptors(), before + directories / 2) << "run " << run;
    }
}

// A run finds its directories once and keeps them, the way a run inside its packet stays in
// it; the next run finds them afresh.
TEST(HostPosix, EachRunFindsItsDirectoriesAfresh) {
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    writeFile(dir / "pkt/A", "");
    const std::string packet = capitals(dir / "pkt") + "\\";
    Host first = systemHost();
    EXPECT_TRUE(first.findFirst(first, packet + "A"));
    ASSERT_EQ(::rename((dir / "pkt").c_str(), (dir / "old").c_str()), 0);
    testing::makeDirectory(dir / "pkt");
    writeFile(dir / "pkt/B", "");
    EXPECT_TRUE(first.findFirst(first, packet + "A")) << "the run's own directory, moved";
    EXPECT_FALSE(first.findFirst(first, packet + "B"));
    Host second = systemHost();
    EXPECT_FALSE(second.findFirst(second, packet + "A"));
    EXPECT_TRUE(second.findFirst(second, packet + "B"));
}

}  // namespace
}  // namespace qwk
