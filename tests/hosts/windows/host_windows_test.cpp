// What only the Windows host has: the read-only attribute, reparse points, real drive
// letters, names and arguments in the OEM code page, and files published whole even when
// the process is ended by TerminateProcess in the middle of a copy.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "file_checks.h"
#include "host_windows.h"
#include "packet.h"
#include "workspace.h"
#include "workspace_windows.h"

namespace qwk {
namespace {

namespace fs = std::filesystem;
using fixture::packet;
using testing::crlfLines;
using testing::namedIn;
using testing::readFile;
using testing::RunResult;
using testing::runIn;
using testing::TempDir;
using testing::writeFile;

std::wstring wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(wide(path).c_str()); }

TEST(WindowsAttributes, TheReadOnlyAttributeRefusesWritingWhateverTheSystemAllows) {
    TempDir dir;
    writeFile(dir / "RO.DAT", "data");
    writeFile(dir / "HIDDEN.DAT", "data");
    ASSERT_NE(::SetFileAttributesW(wide(dir / "RO.DAT").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    ASSERT_NE(::SetFileAttributesW(wide(dir / "HIDDEN.DAT").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    Host host = systemHost();
    EXPECT_EQ(host.open(host, dir / "RO.DAT", HostAccess::readWrite, {}).error, dosError::accessDenied);
    EXPECT_EQ(host.create(host, dir / "RO.DAT").error, dosError::fileExists);
    const OpenResult reading = host.open(host, dir / "RO.DAT", HostAccess::read, {});
    ASSERT_EQ(reading.error, 0);
    host.close(host, reading.handle);
    EXPECT_EQ(readFile(dir / "RO.DAT"), "data");
    // Only the read-only attribute refuses; a hidden file is written like any other.
    const OpenResult writing = host.open(host, dir / "HIDDEN.DAT", HostAccess::readWrite, {});
    ASSERT_EQ(writing.error, 0);
    EXPECT_EQ(host.write(host, writing.handle, 0, "D", 1).count, 1);
    host.close(host, writing.handle);
    EXPECT_EQ(readFile(dir / "HIDDEN.DAT"), "Data");

    // End to end: Scrubline counts a read-only message file as empty and says why.
    const std::string messages = packet().message(1, 1).tag('*').rawBlock("").bytes();
    writeFile(dir / "MESSAGES.DAT", messages);
    ASSERT_NE(::SetFileAttributesW(wide(dir / "MESSAGES.DAT").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const RunResult scrub = runIn(dir, "scrubline", {"messages.dat"});
    EXPECT_EQ(scrub.output, crlfLines({"Scrubline Ver 1.00", "Recs: 0 ", "Cleared 0  network tags.", ""}));
    EXPECT_EQ(scrub.errors, "scrubline: MESSAGES.DAT: access denied\n");
    EXPECT_EQ(readFile(dir / "MESSAGES.DAT"), messages);
}

TEST(WindowsAttributes, ACopyOfAReadOnlyFileIsNotReadOnlyAndKeepsItsTime) {
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    testing::makeDirectory(dir / "out");
    writeFile(dir / "pkt/MESSAGES.DAT", packet().message(1, 1).text(fixture::attachLine("A.ZIP")).rawBlock("").bytes());
    writeFile(dir / "pkt/ATTACHED.LST", "1,1,A.ZIP,X\r\n");
    writeFile(dir / "pkt/A.ZIP", "zip");
    const testing::Stamp stamp{1234567890, 987654300};
    ASSERT_TRUE(testing::setModifiedTime(dir / "pkt/A.ZIP", stamp));
    ASSERT_NE(::SetFileAttributesW(wide(dir / "pkt/A.ZIP").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const RunResult copy = runIn(dir, "clipfast", {"pkt", "out"});
    EXPECT_EQ(copy.errors, "");
    EXPECT_EQ(readFile(dir / "out/A.000"), "zip");
    EXPECT_EQ(attributesOf(dir / "out/A.000") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(testing::modifiedTime(dir / "out/A.000"), stamp);
}

// A symbolic link the system lets this process make, file or directory, shown as a reparse
// point; false when it cannot (no privilege, or Wine 8, whose call makes nothing).
bool makeLink(const std::string& target, const std::string& link, bool directory) {
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged create
    if (::CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags) == 0) return false;
    const DWORD attributes = attributesOf(link);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What the host does with the packet's LINK.ZIP, a link to a file outside, and LSUB, a link
// to a directory outside, whichever way the links were made: reads follow them, nothing is
// opened or made for writing through them, and below the packet directory no name through
// them opens or is made.
void expectLinksKeptApart(Host& host, const std::string& pkt) {
    const OpenResult reading = host.open(host, pkt + "\\LINK.ZIP", HostAccess::read, {});
    EXPECT_EQ(reading.error, 0) << "reading follows the link";
    if (reading.handle != noHandle) host.close(host, reading.handle);
    EXPECT_EQ(host.open(host, pkt + "\\LINK.ZIP", HostAccess::readWrite, {}).error, dosError::accessDenied);
    EXPECT_EQ(host.create(host, pkt + "\\LINK.ZIP").error, dosError::fileExists);
    for (const char* name : {"\\LINK.ZIP", "\\LSUB\\KEY.ZIP"}) {
        const OpenResult below = host.open(host, pkt + name, HostAccess::read, pkt);
        EXPECT_TRUE(below.outside) << name;
        EXPECT_EQ(below.handle, noHandle) << name;
    }
    for (const char* name : {"\\LSUB\\NEW.000", "\\LSUB\\NODIR\\NEW.000"}) {
        const OpenResult away = host.createUnnamed(host, pkt + name, pkt);
        EXPECT_TRUE(away.outside) << name << ": a new name below a link that leads out";
        EXPECT_EQ(away.handle, noHandle) << name;
    }
    const OpenResult inside = host.createUnnamed(host, pkt + "\\NEW.000", pkt);
    EXPECT_EQ(inside.error, 0);
    EXPECT_FALSE(inside.outside);
    if (inside.handle != noHandle) host.close(host, inside.handle);
}

TEST(WindowsReparsePoints, NothingIsWrittenThroughALinkAndNoLinkLeadsOutside) {
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    testing::makeDirectory(dir / "secret");
    writeFile(dir / "secret/KEY.ZIP", "secret");
    Host host = systemHost();
    const std::string pkt = dir / "pkt";
    // Where this process makes no reparse points (Wine 8), the links are POSIX links, which
    // Wine follows as if they were what they lead to.
    if (!makeLink(dir / "secret/KEY.ZIP", dir / "pkt/LINK.ZIP", false)) {
        if (!testing::makePosixLink(dir / "secret/KEY.ZIP", dir / "pkt/LINK.ZIP")) {
            GTEST_SKIP() << "this system makes no symbolic links for this process";
        }
        ASSERT_TRUE(testing::makePosixLink("../secret", dir / "pkt/LSUB"));
        expectLinksKeptApart(host, pkt);
        EXPECT_EQ(readFile(dir / "secret/KEY.ZIP"), "secret");
        EXPECT_EQ(testing::listDirectory(pkt), (std::vector<std::string>{"LINK.ZIP", "LSUB"}));
        EXPECT_TRUE(testing::removePosixLink(dir / "pkt/LSUB"));
        return;
    }
    ASSERT_TRUE(makeLink(dir / "secret", dir / "pkt/LSUB", true));
    ASSERT_TRUE(makeLink(dir / "nowhere", dir / "pkt/DANGLING.000", false));

    expectLinksKeptApart(host, pkt);
    EXPECT_EQ(host.create(host, pkt + "\\DANGLING.000").error, dosError::fileExists);
    EXPECT_TRUE(host.nameTaken(host, pkt + "\\DANGLING.000"));

    const OpenResult unnamed = host.createUnnamed(host, pkt + "\\DANGLING.000", {});
    ASSERT_EQ(unnamed.error, 0);
    EXPECT_EQ(host.publish(host, unnamed.handle, pkt + "\\DANGLING.000"), dosError::fileExists);
    host.close(host, unnamed.handle);
    EXPECT_EQ(readFile(dir / "secret/KEY.ZIP"), "secret");
    EXPECT_EQ(testing::listDirectory(pkt), (std::vector<std::string>{"DANGLING.000", "LINK.ZIP", "LSUB"}));
}

// Under Wine a POSIX symbolic link is no reparse point: Wine follows it without a word. The
// Unix side makes such links here (Wine starts Unix programs too, testing::makePosixLink);
// the host must still refuse to write through them and see where they lead.
TEST(WindowsReparsePoints, LinksWineFollowsWithoutAWordAreNeitherWrittenThroughNorLeftBy) {
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    testing::makeDirectory(dir / "secret");
    writeFile(dir / "secret/KEY.ZIP", "secret");
    if (!testing::makePosixLink(dir / "secret/KEY.ZIP", dir / "pkt/LINK.ZIP")) GTEST_SKIP() << "not under Wine";
    ASSERT_TRUE(testing::makePosixLink(dir / "secret", dir / "pkt/LSUB"));
    ASSERT_EQ(readFile(dir / "pkt/LINK.ZIP"), "secret") << "the link was made";
    Host host = systemHost();
    const std::string pkt = dir / "pkt";

    expectLinksKeptApart(host, pkt);
    // A file reached through a directory link is its own entry there and may be written.
    const OpenResult below = host.open(host, pkt + "\\LSUB\\KEY.ZIP", HostAccess::readWrite, {});
    EXPECT_EQ(below.error, 0);
    if (below.handle != noHandle) host.close(host, below.handle);
    EXPECT_EQ(readFile(dir / "secret/KEY.ZIP"), "secret");

    // End to end: Scrubline refuses a message file that is a link, as on POSIX.
    const std::string messages = packet().message(1, 1).tag('*').rawBlock("").bytes();
    writeFile(dir / "secret/M.DAT", messages);
    ASSERT_TRUE(testing::makePosixLink(dir / "secret/M.DAT", dir / "pkt/MESSAGES.DAT"));
    const RunResult scrub = runIn(dir, "scrubline", {"pkt\\messages.dat"});
    EXPECT_EQ(scrub.output, crlfLines({"Scrubline Ver 1.00", "Recs: 0 ", "Cleared 0  network tags.", ""}));
    EXPECT_EQ(scrub.errors, "scrubline: PKT\\MESSAGES.DAT: access denied\n");
    EXPECT_EQ(readFile(dir / "secret/M.DAT"), messages);
    // Wine shows a directory link as a directory, which the clean-up would go into.
    EXPECT_TRUE(testing::removePosixLink(dir / "pkt/LSUB"));
}

TEST(WindowsNames, DriveLettersAreRealDrivesAndCaseIsTheFileSystems) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", packet().message(1, 1).tag('*').rawBlock("").bytes());
    ASSERT_GE(dir.path().size(), 3u);
    ASSERT_EQ(dir.path()[1], ':');
    Host host = systemHost();
    // The directory named with its own drive letter, in lower case and with either separator.
    std::string lower = dir.path();
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c == '\\' ? '/' : c);
    EXPECT_TRUE(host.findFirst(host, lower + "/messages.dat"));
    EXPECT_TRUE(host.findFirst(host, lower + "/MESS*.D?T"));
    EXPECT_TRUE(host.nameTaken(host, lower + "\\MESSAGES.DAT"));
    // Drives are the system's: a drive letter map in the environment changes nothing.
    char unused = 0;
    for (char letter = 'Q'; letter >= 'D' && unused == 0; --letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (::GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) unused = letter;
    }
    ASSERT_NE(unused, 0);
    const std::string drive(1, unused);
    const RunResult missing =
        runIn(dir, "scrubline", {drive + ":\\messages.dat"}, {"QWK_DRIVE_" + drive + "=" + dir.path()});
    EXPECT_EQ(missing.output, crlfLines({"Scrubline Ver 1.00", drive + ":\\MESSAGES.DAT not found!", ""}));
    const RunResult found = runIn(dir, "scrubline", {lower + "\\messages.dat"});
    EXPECT_EQ(found.output, crlfLines({"Scrubline Ver 1.00", "Recs: 3 ", "Cleared 1  network tag.", ""}));
}

// Bytes above 7Fh in names and arguments are the OEM code page's: 9Ah is U+00DC and 82h is
// U+00E9 in code page 437.
TEST(WindowsNames, NamesAndArgumentsAreInTheOemCodePage) {
    if (::GetOEMCP() != 437) GTEST_SKIP() << "the OEM code page is " << ::GetOEMCP() << ", not 437";
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    testing::makeDirectory(dir / "out");
    const std::string messages = packet().message(1, 1).text(fixture::attachLine("\x9a" "BER.ZIP")).rawBlock("").bytes();
    writeFile(dir / "pkt/MESSAGES.DAT", messages);
    writeFile(dir / "pkt/ATTACHED.LST", "1,1,\x9a" "BER.ZIP,X\r\n");
    {
        std::FILE* file = ::_wfopen(wide(dir / "pkt/\u00dcBER.ZIP").c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        std::fputs("zip", file);
        std::fclose(file);
    }
    const RunResult copy = runIn(dir, "clipfast", {"pkt", "out"});
    EXPECT_EQ(copy.output, crlfLines({"Clipfast Ver 1.00", "Reading PKT\\ATTACHED.LST .",
                                      "Copying PKT\\\x9a" "BER.ZIP to OUT\\\x9a" "BER.000", "Done.", ""}));
    EXPECT_EQ(copy.errors, "");
    EXPECT_EQ(testing::listDirectory(dir / "out"), std::vector<std::string>{"\u00dcBER.000"});
    EXPECT_EQ(readFile(dir / "pkt/MESSAGES.DAT"),
              packet().message(1, 1).text(fixture::attachLine("\x9a" "BER.000")).rawBlock("").bytes());

    // An argument reaches the program as its OEM bytes, and its name as the file's.
    const RunResult echoed = runIn(dir, "scrubline", {"pkt\\\u00e9t\u00e9.dat"});
    EXPECT_EQ(echoed.output, crlfLines({"Scrubline Ver 1.00", "PKT\\\x82T\x82.DAT not found!", ""}));
    writeFile(dir / "pkt/MESSAGES.DAT", packet().message(1, 1).tag('*').rawBlock("").bytes());
    fs::rename(fs::u8path(dir / "pkt/MESSAGES.DAT"), fs::u8path(dir / "pkt/\u00e9t\u00e9.dat"));
    const RunResult found = runIn(dir, "scrubline", {"pkt\\\u00e9t\u00e9.dat"});
    EXPECT_EQ(found.output, crlfLines({"Scrubline Ver 1.00", "Recs: 3 ", "Cleared 1  network tag.", ""}));

    // The host takes the same bytes.
    Host host = systemHost();
    EXPECT_TRUE(host.findFirst(host, dir / "pkt\\\x82T\x82.DAT"));
    EXPECT_TRUE(host.findFirst(host, dir / "pkt\\\x82?\x82.*"));
    EXPECT_FALSE(host.findFirst(host, dir / "pkt\\\x9a*.000"));
    // The file system matches case beyond ASCII: 81h is the small letter of 9Ah.
    const OpenResult smallLetter = host.open(host, dir / "pkt\\\x81" "ber.zip", HostAccess::read, {});
    EXPECT_EQ(smallLetter.error, 0);
    if (smallLetter.handle != noHandle) host.close(host, smallLetter.handle);
}

// An unnamed file lies under a temporary name that no run takes for a numbered copy or a
// packet file; publishing never replaces, a refused publish leaves it unnamed and open, and
// closing it unpublished drops it.
TEST(WindowsPublish, UnnamedFilesAppearWholeUnderTheirNameAndNeverReplace) {
    TempDir dir;
    testing::makeDirectory(dir / "TAKEN.001");
    writeFile(dir / "TAKEN.000", "old");
    Host host = systemHost();
    const OpenResult made = host.createUnnamed(host, dir / "COPY.000", {});
    ASSERT_EQ(made.error, 0);
    EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4);
    const std::vector<std::string> during = testing::listDirectory(dir.path());
    ASSERT_EQ(during.size(), 3u);
    const std::string temporary = during.back();
    EXPECT_EQ(temporary.rfind("~qwk", 0), 0u) << temporary;
    EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp") << temporary;
    EXPECT_FALSE(host.nameTaken(host, dir / "COPY.000"));

    EXPECT_EQ(host.publish(host, made.handle, dir / "TAKEN.000"), dosError::fileExists);
    EXPECT_EQ(host.publish(host, made.handle, dir / "TAKEN.001"), dosError::fileExists);
    EXPECT_EQ(host.publish(host, made.handle, dir / "NODIR/COPY.000"), dosError::pathNotFound);
    EXPECT_EQ(readFile(dir / "TAKEN.000"), "old");
    EXPECT_EQ(host.write(host, made.handle, 4, "!", 1).count, 1) << "still open after a refused publish";
    FileTime time;
    ASSERT_EQ(host.getFileTime(host, made.handle, time), 0);
    time.seconds -= 86400;
    time.nanoseconds = 123456700;
    ASSERT_EQ(host.setFileTime(host, made.handle, time), 0);
    ASSERT_EQ(host.publish(host, made.handle, dir / "copy.000"), 0);
    EXPECT_TRUE(host.nameTaken(host, dir / "COPY.000"));
    EXPECT_EQ(host.close(host, made.handle), 0);
    EXPECT_EQ(testing::listDirectory(dir.path()), (std::vector<std::string>{"TAKEN.000", "TAKEN.001", "copy.000"}));
    EXPECT_EQ(readFile(dir / "copy.000"), "copy!");
    const OpenResult published = host.open(host, dir / "COPY.000", HostAccess::read, {});
    ASSERT_EQ(published.error, 0);
    FileTime kept;
    EXPECT_EQ(host.getFileTime(host, published.handle, kept), 0);
    host.close(host, published.handle);
    EXPECT_EQ(kept.seconds, time.seconds) << "the time set before publishing is the file's";
    EXPECT_EQ(kept.nanoseconds, time.nanoseconds);

    const OpenResult dropped = host.createUnnamed(host, dir / "DROPPED.000", {});
    ASSERT_EQ(dropped.error, 0);
    EXPECT_EQ(host.write(host, dropped.handle, 0, "gone", 4).count, 4);
    EXPECT_EQ(host.close(host, dropped.handle), 0);
    EXPECT_EQ(testing::listDirectory(dir.path()), (std::vector<std::string>{"TAKEN.000", "TAKEN.001", "copy.000"}));
    EXPECT_EQ(host.createUnnamed(host, dir / "NODIR/X.000", {}).error, dosError::pathNotFound);

    // Below the directory: a name that does not exist yet is inside as written; one that cannot
    // exist is no refusal but fails for its own reason; one whose directory is the parent, or
    // the directory's own name, leads outside.
    struct Below {
        std::string name;
        uint16_t error;
        bool outside;
    };
    for (const Below& row : {Below{dir / "NEW.000", 0, false}, Below{dir / "TAKEN.001/NEW.000", 0, false},
                             Below{dir / "NODIR/NEW.000", dosError::pathNotFound, false},
                             Below{dir / "../NEW.000", dosError::accessDenied, true},
                             Below{dir.path(), dosError::accessDenied, true}}) {
        const OpenResult below = host.createUnnamed(host, row.name, dir.path());
        EXPECT_EQ(below.error, row.error) << row.name;
        EXPECT_EQ(below.outside, row.outside) << row.name;
        if (below.handle != noHandle) host.close(host, below.handle);
    }
    // Below a directory name that names no directory at all (a wildcard in it, a drive letter
    // that names no drive): nothing there leads outside, and the make fails for its own reason,
    // as on every host.
    for (const std::string& bound : {dir / "OUT*", dir / "OU?", dir / "OUT\\*", std::string("*"), std::string("1:OUT")}) {
        const OpenResult below = host.createUnnamed(host, bound + "\\NEW.000", bound);
        EXPECT_EQ(below.error, dosError::pathNotFound) << bound;
        EXPECT_FALSE(below.outside) << bound;
        if (below.handle != noHandle) host.close(host, below.handle);
    }
    EXPECT_EQ(testing::listDirectory(dir.path()), (std::vector<std::string>{"TAKEN.000", "TAKEN.001", "copy.000"}));
}

// The long form of a name the tests hold, which the system takes as it is, `/` included.
std::wstring longForm(const std::string& name) {
    std::wstring wideName = wide(name);
    std::replace(wideName.begin(), wideName.end(), L'/', L'\\');
    return L"\\\\?\\" + wideName;
}

// The table of calls as a test found it, put back when the test's scope ends.
class CallsReplaced {
public:
    CallsReplaced() = default;
    CallsReplaced(const CallsReplaced&) = delete;
    CallsReplaced& operator=(const CallsReplaced&) = delete;
    ~CallsReplaced() { windowsCalls() = saved_; }

private:
    WindowsCalls saved_ = windowsCalls();
};

DWORD WINAPI failingFileType(HANDLE) {
    ::SetLastError(ERROR_IO_DEVICE);
    return FILE_TYPE_UNKNOWN;
}

BOOL WINAPI failingInformation(HANDLE, LPBY_HANDLE_FILE_INFORMATION) {
    ::SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

DWORD WINAPI failingFinalName(HANDLE, LPWSTR, DWORD, DWORD) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// A create whose check of the file it just made fails (the system cannot say what the file
// is, or where it lies) refuses the file and removes it: a refused create leaves no empty
// file behind, and the name stays free.
TEST(WindowsCreate, ACreateRefusedByItsCheckLeavesNoFile) {
    TempDir dir;
    Host host = systemHost();
    struct Row {
        const char* failing;
        void (*replace)(WindowsCalls&);
    };
    for (const Row& row : {Row{"GetFileType", [](WindowsCalls& calls) { calls.GetFileType = failingFileType; }},
                           Row{"GetFileInformationByHandle",
                               [](WindowsCalls& calls) { calls.GetFileInformationByHandle = failingInformation; }},
                           Row{"GetFinalPathNameByHandleW",
                               [](WindowsCalls& calls) { calls.GetFinalPathNameByHandleW = failingFinalName; }}}) {
        OpenResult made;
        {
            CallsReplaced replaced;
            row.replace(windowsCalls());
            made = host.create(host, dir / "FLAG.DAT");
        }
        EXPECT_EQ(made.error, dosError::accessDenied) << row.failing;
        EXPECT_EQ(made.handle, noHandle) << row.failing;
        EXPECT_EQ(testing::listDirectory(dir.path()), std::vector<std::string>{}) << row.failing;
        EXPECT_FALSE(host.nameTaken(host, dir / "FLAG.DAT")) << row.failing;
    }
    // With the calls as they are, the same create makes the file.
    const OpenResult made = host.create(host, dir / "FLAG.DAT");
    ASSERT_EQ(made.error, 0);
    host.close(host, made.handle);
    EXPECT_EQ(testing::listDirectory(dir.path()), std::vector<std::string>{"FLAG.DAT"});
}

NTSTATUS WINAPI refusedRename(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS) {
    return static_cast<NTSTATUS>(0xC0000022L);  // STATUS_ACCESS_DENIED
}

// A file made below a directory is renamed relative to the directory it was made in: a rename
// the system refuses leaves it open and unnamed; under Wine, whose renames go by the names the
// handles were opened by, a directory whose name another process gave to a link outside
// refuses the name as leading outside, and once the directory has its name again the publish
// names the file there.
TEST(WindowsPublish, APublishBelowADirectoryNamesTheFileInTheHeldDirectory) {
    TempDir dir;
    for (const char* directory : {"out", "out/SUB", "outside"}) testing::makeDirectory(dir / directory);
    writeFile(dir / "outside/KEEP.TXT", "outside");
    Host host = systemHost();
    const OpenResult made = host.createUnnamed(host, dir / "out/SUB/COPY.000", dir / "out");
    ASSERT_EQ(made.error, 0);
    EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4);
    {
        CallsReplaced replaced;
        windowsCalls().NtSetInformationFile = refusedRename;
        EXPECT_EQ(host.publish(host, made.handle, dir / "out/SUB/COPY.000"), dosError::accessDenied);
    }
    EXPECT_EQ(host.write(host, made.handle, 4, "!", 1).count, 1) << "still open after a refused rename";
    EXPECT_FALSE(host.nameTaken(host, dir / "out/SUB/COPY.000"));
    if (testing::makePosixLink("../outside", dir / "out/SWAP")) {
        ASSERT_TRUE(testing::exchangePosixNames(dir / "out/SUB", dir / "out/SWAP"));
        EXPECT_EQ(host.publish(host, made.handle, dir / "out/SUB/COPY.000"), dosError::leadsOutside);
        EXPECT_EQ(testing::listDirectory(dir / "outside"), std::vector<std::string>{"KEEP.TXT"});
        ASSERT_TRUE(testing::exchangePosixNames(dir / "out/SUB", dir / "out/SWAP"));
        EXPECT_TRUE(testing::removePosixLink(dir / "out/SWAP"));
    }
    ASSERT_EQ(host.publish(host, made.handle, dir / "out/SUB/COPY.000"), 0);
    EXPECT_EQ(host.close(host, made.handle), 0);
    EXPECT_EQ(testing::listDirectory(dir / "out/SUB"), std::vector<std::string>{"COPY.000"});
    EXPECT_EQ(readFile(dir / "out/SUB/COPY.000"), "copy!");
    EXPECT_EQ(testing::listDirectory(dir / "outside"), std::vector<std::string>{"KEEP.TXT"});
}

// A directory nested below `base` until its full name passes `length` characters, made
// through the long form of its name, which every Windows holds past 260 characters.
std::string deepDirectory(const std::string& base, size_t length) {
    std::string path = base;
    for (int level = 0;; ++level) {
        if (::CreateDirectoryW(longForm(path).c_str(), nullptr) == 0 &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::string();
        }
        if (path.size() >= length) return path;
        path += "\\LEVEL" + std::to_string(level % 10) + "X.DIR";
    }
}

// Removes a directory and all below it through the long form of its name, which the
// temporary directory's own clean-up does not take.
void removeTree(const std::wstring& name) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileW((name + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring found = entry.cFileName;
            if (found == L"." || found == L"..") continue;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(name + L"\\" + found);
            } else {
                ::DeleteFileW((name + L"\\" + found).c_str());
            }
        } while (::FindNextFileW(search, &entry) != 0);
        ::FindClose(search);
    }
    ::RemoveDirectoryW(name.c_str());
}

std::string withSlashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string upper(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return name;
}

// A name a program builds from a directory argument and a file name: a separator between
// them unless the argument ends with `\`.
std::string inDirectory(const std::string& directory, const std::string& name) {
    return directory + (!directory.empty() && directory.back() == '\\' ? "" : "\\") + name;
}

// What the host does in one directory, spelled as `directory` and shown to the test as
// `shown`: a file made unnamed below it and published, then opened below it, found, looked
// up, locked; nothing leads outside and nothing is left under a temporary name.
void expectCopiesBelow(Host& host, const std::string& directory, const std::string& shown,
                       const std::string& file = "COPY.000") {
    const std::string name = inDirectory(directory, file);
    const OpenResult made = host.createUnnamed(host, name, directory);
    ASSERT_EQ(made.error, 0) << name;
    EXPECT_FALSE(made.outside) << name;
    EXPECT_EQ(host.write(host, made.handle, 0, "copy", 4).count, 4) << name;
    EXPECT_EQ(host.publish(host, made.handle, name), 0) << name;
    EXPECT_EQ(host.close(host, made.handle), 0) << name;
    EXPECT_EQ(readFile(shown + "\\" + file), "copy") << name;
    for (const std::string& entry : testing::listDirectory(shown)) {
        EXPECT_NE(entry.rfind("~qwk", 0), 0u) << name << ": " << entry << " is left";
    }
    const OpenResult opened = host.open(host, name, HostAccess::readWrite, directory);
    EXPECT_EQ(opened.error, 0) << name;
    EXPECT_FALSE(opened.outside) << name;
    if (opened.handle != noHandle) {
        char bytes[8] = {};
        EXPECT_EQ(host.read(host, opened.handle, 0, bytes, sizeof bytes).count, 4) << name;
        EXPECT_EQ(std::string(bytes), "copy") << name;
        host.close(host, opened.handle);
    }
    EXPECT_TRUE(host.findFirst(host, inDirectory(directory, file.substr(0, file.size() - 2) + "?0"))) << name;
    EXPECT_TRUE(host.findFirst(host, name)) << name;
    EXPECT_TRUE(host.nameTaken(host, name)) << name;
    const OpenResult locked = host.lock(host, name, HostLock::exclusive, false);
    EXPECT_EQ(locked.error, 0) << name;
    if (locked.handle != noHandle) host.close(host, locked.handle);
    EXPECT_NE(::DeleteFileW((longForm(shown) + L"\\" + wide(file)).c_str()), 0) << name;
}

// The root of a drive is a directory like any other: a copy is made, published and opened
// there, whichever way the drive is named: the system's drive C where this process may write
// in its root (as under Wine), and a drive letter mapped to a directory of the test's own.
TEST(WindowsNames, TheRootOfADriveHoldsCopiesAsAnyDirectory) {
    Host host = systemHost();
    const std::string file = "R" + std::to_string(::GetCurrentProcessId() % 10000000) + ".000";
    HANDLE probe = ::CreateFileW(wide("C:\\" + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        for (const std::string& root : {std::string("C:\\"), std::string("c:/")}) {
            expectCopiesBelow(host, root, "C:\\", file);
        }
    }
    TempDir dir;
    testing::makeDirectory(dir / "root");
    const char letter = testing::mapDrive(dir / "root");
    if (letter == 0) GTEST_SKIP() << "no drive letter can be mapped here";
    const std::string drive(1, letter);
    for (const std::string& root : {drive + ":\\", drive + ":/", drive + ":", drive + ":\\.", drive + ":/\\"}) {
        expectCopiesBelow(host, root, dir / "root");
    }
    EXPECT_EQ(testing::listDirectory(dir / "root"), std::vector<std::string>{});
    testing::unmapDrive(letter);
}

// Names past 260 characters, as written and in the long forms a Windows user writes them in,
// are held like short ones; a name no file system holds fails for its own reason.
TEST(WindowsNames, NamesPastTwoHundredSixtyCharactersAndTheirLongForms) {
    TempDir dir;
    ASSERT_EQ(dir.path()[1], ':');
    Host host = systemHost();
    for (const size_t length : {300u, 600u}) {
        const std::string deep = deepDirectory(dir.path(), length);
        ASSERT_FALSE(deep.empty()) << length;
        for (const std::string& spelled : {deep, "\\\\?\\" + deep, "\\\\.\\" + deep, "//?/" + withSlashes(deep),
                                           "\\\\?\\" + withSlashes(deep), "/\\?/" + deep}) {
            expectCopiesBelow(host, spelled, deep);
        }
    }
    // Past what any Windows holds (32767 characters): no name, and no refusal of a name that
    // leads outside.
    std::string tooLong = dir.path();
    while (tooLong.size() < 40000) tooLong += "\\ABCDEFGH.IJK";
    for (const std::string& name : {tooLong + "\\COPY.000", "\\\\?\\" + tooLong + "\\COPY.000"}) {
        const OpenResult made = host.createUnnamed(host, name, dir.path());
        EXPECT_EQ(made.error, dosError::pathNotFound);
        EXPECT_FALSE(made.outside);
        const OpenResult opened = host.open(host, name, HostAccess::read, dir.path());
        EXPECT_EQ(opened.error, dosError::pathNotFound);
        EXPECT_FALSE(opened.outside);
    }
    removeTree(longForm(dir / "LEVEL0X.DIR"));
}

// Clipfast into the root of a drive, with the packet below it and in it, and with a packet
// and a target past 260 characters, as written and in their long forms: each copy is made,
// numbered and patched as below any directory.
TEST(WindowsNames, ClipfastCopiesIntoADrivesRootAndPastTwoHundredSixtyCharacters) {
    TempDir dir;
    testing::makeDirectory(dir / "pkt");
    testing::makeDirectory(dir / "root");
    const char letter = testing::mapDrive(dir / "root");
    if (letter == 0) GTEST_SKIP() << "no drive letter can be mapped here";
    const std::string drive(1, letter);
    const std::string deepPacket = upper(deepDirectory(dir.path() + "\\P", 300));
    const std::string deepTarget = upper(deepDirectory(dir.path() + "\\T", 600));
    ASSERT_FALSE(deepPacket.empty());
    ASSERT_FALSE(deepTarget.empty());
    const std::string messages = packet().message(1, 1).text(fixture::attachLine("A.ZIP")).rawBlock("").bytes();
    const std::string patched = packet().message(1, 1).text(fixture::attachLine("A.000")).rawBlock("").bytes();
    struct Row {
        std::string packet;  // the argument; its files lie in `packetAt`
        std::string packetAt;
        std::string target;  // the argument; the copy lies in `targetAt`
        std::string targetAt;
    };
    const std::string root = dir / "root";
    const std::vector<Row> rows = {
        {"PKT", dir / "pkt", drive + ":\\", root},
        {"PKT", dir / "pkt", drive + ":", root},
        {"PKT", dir / "pkt", drive + ":/", root},
        {drive + ":\\", root, drive + ":\\", root},
        {drive + ":", root, drive + ":\\", root},
        {deepPacket, deepPacket, deepTarget, deepTarget},
        {"\\\\?\\" + deepPacket, deepPacket, "\\\\.\\" + deepTarget, deepTarget},
        {"//?/" + withSlashes(deepPacket), deepPacket, "\\\\?\\" + deepTarget, deepTarget},
    };
    for (const Row& row : rows) {
        const std::string what = row.packet + " " + row.target;
        writeFile(row.packetAt + "/MESSAGES.DAT", messages);
        writeFile(row.packetAt + "/ATTACHED.LST", "1,1,A.ZIP,X\r\n");
        writeFile(row.packetAt + "/A.ZIP", "zip");
        const RunResult copy = runIn(dir, "clipfast", {row.packet, row.target});
        const std::string reading = "Reading " + inDirectory(row.packet, "ATTACHED.LST") + " .";
        const std::string copying =
            "Copying " + inDirectory(row.packet, "A.ZIP") + " to " + inDirectory(row.target, "A.000");
        EXPECT_EQ(copy.output, crlfLines({"Clipfast Ver 1.00", reading, copying, "Done.", ""}))
            << what;
        EXPECT_EQ(copy.errors, "") << what;
        EXPECT_EQ(readFile(row.targetAt + "/A.000"), "zip") << what;
        EXPECT_EQ(readFile(row.packetAt + "/MESSAGES.DAT"), patched) << what;
        for (const std::string& name : testing::listDirectory(row.targetAt)) {
            EXPECT_NE(name.rfind("~qwk", 0), 0u) << what << ": " << name << " is left";
        }
        for (const std::string& place : {row.packetAt, row.targetAt}) {
            for (const char* name : {"MESSAGES.DAT", "ATTACHED.LST", "A.ZIP", "A.000"}) {
                ::DeleteFileW((longForm(place) + L"\\" + wide(name)).c_str());
            }
        }
    }
    // Scrubline reaches a message file past 260 characters as any other.
    writeFile(deepPacket + "/MESSAGES.DAT", packet().message(1, 1).tag('*').rawBlock("").bytes());
    const RunResult scrub = runIn(dir, "scrubline", {deepPacket + "\\MESSAGES.DAT"});
    EXPECT_EQ(scrub.output, crlfLines({"Scrubline Ver 1.00", "Recs: 3 ", "Cleared 1  network tag.", ""}));
    EXPECT_EQ(scrub.errors, "");
    const RunResult longNamed = runIn(dir, "scrubline", {"\\\\?\\" + deepPacket + "\\MESSAGES.DAT"});
    EXPECT_EQ(longNamed.output, crlfLines({"Scrubline Ver 1.00", "Recs: 3 ", "Cleared 0  network tags.", ""}));
    EXPECT_EQ(longNamed.errors, "");
    testing::unmapDrive(letter);
    removeTree(longForm(dir / "P"));
    removeTree(longForm(dir / "T"));
}

// The file a run made unnamed and published: every published copy is whole, and nothing is
// left of a copy a TerminateProcess cut short, not even its temporary name.
TEST(WindowsPublish, ARunEndedByTerminateProcessLeavesOnlyWholeCopies) {
    TempDir dir;
    const std::wstring writer = wide(testing::programPath("publish-writer")) + L".exe";
    const int64_t size = 8 << 20;
    size_t published = 0;
    // The last run is ended only once its first copy has a name, so that a loaded machine
    // that starts the writer slowly still has a copy published before the end.
    constexpr DWORD afterFirstPublish = 0;
    for (DWORD delay : std::array<DWORD, 5>{30, 120, 250, 400, afterFirstPublish}) {
        const std::string out = dir / ("out" + std::to_string(delay));
        testing::makeDirectory(out);
        std::wstring line = L"\"" + writer + L"\" " + wide(out) + L" " + std::to_wstring(size);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_NE(::CreateProcessW(writer.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                                   nullptr, &startup, &process),
                  0);
        if (delay == afterFirstPublish) {
            for (int wait = 0; wait < 6000 && !fs::exists(fs::u8path(out + "/COPY.000")); ++wait) {
                EXPECT_EQ(::WaitForSingleObject(process.hProcess, 10), static_cast<DWORD>(WAIT_TIMEOUT))
                    << "the writer was still copying";
            }
        } else {
            EXPECT_EQ(::WaitForSingleObject(process.hProcess, delay), static_cast<DWORD>(WAIT_TIMEOUT))
                << "the writer was still copying";
        }
        ::TerminateProcess(process.hProcess, 9);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        // The system closes an ended process's files as it clears the process away, which
        // Wine finishes a moment after the process counts as ended (more than 15 s on a
        // machine loaded with other builds).
        for (int wait = 0; wait < 6000 && !testing::listDirectory(out).empty() &&
                           testing::listDirectory(out).back().rfind("~qwk", 0) == 0;
             ++wait) {
            ::Sleep(10);
        }

        std::string whole(static_cast<size_t>(size), '\0');
        for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>(i * 31 + i / 4096);
        std::vector<std::string> names = testing::listDirectory(out);
        // Ended in the instant of a publish, after the mark is cleared and before the move,
        // the run leaves that one copy whole under its temporary name.
        if (!names.empty() && names.back().rfind("~qwk", 0) == 0) {
            EXPECT_TRUE(readFile(out + "/" + names.back()) == whole) << delay << " ms: " << names.back() << " is whole";
            names.pop_back();
        }
        published += names.size();
        for (size_t i = 0; i < names.size(); ++i) {
            char expected[16];
            std::snprintf(expected, sizeof expected, "COPY.%03u", static_cast<unsigned>(i));
            ASSERT_EQ(names[i], expected) << delay << " ms: only numbered copies, in order";
            EXPECT_TRUE(readFile(out + "/" + names[i]) == whole) << delay << " ms: " << names[i] << " is whole";
        }
    }
    EXPECT_GT(published, 0u) << "the later runs had time to publish";
}

bool isTemporaryName(const std::string& name) {
    return name.rfind("~qwk", 0) == 0 && name.size() > 8 && name.substr(name.size() - 4) == ".tmp";
}

bool isNumberedCopy(const std::string& name) {
    return name.size() == 7 && name.rfind("BIG.", 0) == 0 &&
           std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The real Clipfast ended by TerminateProcess at instants spread over a run that copies a
// large file: whatever instant it meets, every numbered name holds the whole file with its
// source's time, a temporary name is gone or (ended between clearing the delete mark and the
// move) holds the whole file, and the attach line is as it was or names a whole copy.
TEST(WindowsPublish, ClipfastEndedByTerminateProcessDuringALargeCopyLeavesNoTornCopy) {
    TempDir dir;
    const std::string pkt = dir / "pkt", out = dir / "out";
    testing::makeDirectory(pkt);
    testing::makeDirectory(out);
    const std::string big = testing::noise(32 << 20);
    writeFile(pkt + "/BIG.ZIP", big);
    const testing::Stamp stamp{1600000000, 500};
    ASSERT_TRUE(testing::setModifiedTime(pkt + "/BIG.ZIP", stamp));
    const std::string messages = packet().message(1, 1).text(fixture::attachLine("BIG.ZIP")).rawBlock("").bytes();
    const size_t line = messages.find(fixture::attachLine("BIG.ZIP"));
    writeFile(pkt + "/MESSAGES.DAT", messages);
    writeFile(pkt + "/ATTACHED.LST", "1,1,BIG.ZIP,X\r\n");
    const std::string clipfast = testing::programPath("clipfast");
    // The attach unit is the only part of the message file a run changes.
    auto attachUnit = [&] {
        std::string now = readFile(pkt + "/MESSAGES.DAT");
        if (now.size() != messages.size()) {
            ADD_FAILURE() << "the message file is " << now.size() << " bytes, not " << messages.size();
            return std::string();
        }
        const std::string unit = now.substr(line, 72);
        EXPECT_EQ(now.replace(line, 72, messages, line, 72), messages) << "a byte outside the attach line changed";
        return unit;
    };

    // A file found whole is read once; a published copy is never written again, so later
    // looks check only that its size and time stay.
    std::map<std::string, testing::Stamp> whole;
    auto expectWhole = [&](const std::string& what) {
        for (const std::string& name : testing::listDirectory(out)) {
            const std::string path = out + "/" + name;
            ASSERT_TRUE(isTemporaryName(name) || isNumberedCopy(name)) << what << ": " << name;
            // A copy gets its source's time before it is published.
            EXPECT_EQ(testing::modifiedTime(path), stamp) << what << ": " << name << " lacks its source's time";
            if (whole.count(name) != 0) {
                EXPECT_EQ(fs::file_size(fs::u8path(path)), big.size()) << what << ": " << name << " changed";
                EXPECT_EQ(testing::modifiedTime(path), whole[name]) << what << ": " << name << " changed";
                continue;
            }
            const std::string bytes = readFile(path);
            if (bytes != big) {
                size_t at = 0;
                while (at < bytes.size() && bytes[at] == big[at]) ++at;
                ADD_FAILURE() << what << ": " << name << " is torn: " << bytes.size() << " bytes, first difference at " << at;
                continue;
            }
            whole[name] = testing::modifiedTime(path);
        }
    };
    // The run's process, its handle closed; false when it had already finished by `delay`.
    auto runEndedAfter = [&](DWORD delay, DWORD& exitCode) {
        HANDLE process = testing::startProgram(clipfast, {"pkt", "out"}, dir.path());
        EXPECT_NE(process, nullptr);
        if (process == nullptr) return false;
        const bool ended = ::WaitForSingleObject(process, delay) == WAIT_TIMEOUT;
        if (ended) ::TerminateProcess(process, 9);
        ::WaitForSingleObject(process, INFINITE);
        ::GetExitCodeProcess(process, &exitCode);
        ::CloseHandle(process);
        return ended;
    };

    DWORD exitCode = 1;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(runEndedAfter(INFINITE, exitCode));
    const auto wholeRun = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_EQ(exitCode, 0u);
    ASSERT_EQ(testing::listDirectory(out), std::vector<std::string>{"BIG.000"});
    EXPECT_EQ(namedIn(attachUnit()), "BIG.000");
    expectWhole("the whole run");

    constexpr int instants = 6;
    const int endedMidRun = testing::endRunsAtSpreadInstants(instants, wholeRun, [&](int instant, auto delay) {
        const std::string what =
            "ended after " + std::to_string(instant) + "/" + std::to_string(instants + 1) + " of a run";
        const std::string unitBefore = attachUnit();
        const bool ended =
            runEndedAfter(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()),
                          exitCode);
        // Wine closes an ended process's files, dropping its unnamed copy, a moment after the
        // process counts as ended (seconds on a loaded machine); only a copy ended inside its
        // publish stays.
        auto unsettled = [&] {
            for (const std::string& name : testing::listDirectory(out)) {
                if (isTemporaryName(name) && whole.count(name) == 0) return true;
            }
            return false;
        };
        for (int wait = 0; wait < 1500 && unsettled(); ++wait) ::Sleep(10);
        expectWhole(what);
        const std::string unit = attachUnit();
        if (unit != unitBefore) {
            const std::string named = namedIn(unit);
            EXPECT_TRUE(isNumberedCopy(named) && whole.count(named) == 1) << what << ": the attach line names " << named;
        }
        return ended;
    });
    if (::testing::Test::HasFailure()) return;  // one instant's report is enough
    EXPECT_EQ(endedMidRun, instants) << "a whole run took " << wholeRun.count() << " ms";

    // A second whole run finishes the work: the attach line names the copy it made, whole.
    const std::vector<std::string> before = testing::listDirectory(out);
    ASSERT_FALSE(runEndedAfter(INFINITE, exitCode));
    EXPECT_EQ(exitCode, 0u);
    expectWhole("the second whole run");
    const std::string named = namedIn(attachUnit());
    EXPECT_EQ(std::count(before.begin(), before.end(), named), 0) << named << " was there before the run";
    EXPECT_TRUE(isNumberedCopy(named) && whole.count(named) == 1) << "the attach line names " << named;
}

}  // namespace
}  // namespace qwk
