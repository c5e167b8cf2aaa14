// The attachment list reader, the numbered names and the attach-line rewrite, each as a
// table of inputs and what they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attach_list.h"
#include "attach_patch.h"
#include "files.h"
#include "packet.h"
#include "placement.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

// One entry as the tests expect it. The defaulted comparison covers the four members, so one
// EXPECT_EQ checks a whole entry.
struct Fields {
    int conference;
    int messageNumber;
    std::string fileName;
    std::string fourth;
    bool operator==(const Fields&) const = default;
};

// The first `count` lines of a list.
std::string firstLines(const std::string& list, size_t count) {
    // `end` is the offset just past the last line counted. A list with fewer lines than `count`
    // drives it to npos and comes back whole; a count of 0 gives an empty text.
    size_t end = 0;
    for (size_t i = 0; i < count && end != std::string::npos; ++i) {
        end = list.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    return end == std::string::npos ? list : list.substr(0, end);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Fields.
void PrintTo(const Fields& f, std::ostream* out) {
    *out << "{" << f.conference << ", " << f.messageNumber << ", \"" << f.fileName << "\", \"" << f.fourth << "\"}";
}

struct ReadResult {
    std::vector<Fields> entries;  // the fourth field as the reader reads it on its own
    std::string output;
    size_t leftOut = 0;
    size_t budgetNeeded = 0;
};

// The four fields of each entry as the list reader reads them, to the end of the list.
std::vector<Fields> fieldsOf(const std::string& list) {
    testing::TempDir dir;
    testing::writeFile(dir / "ATTACHED.LST", list);
    testing::TestHost test;
    Program program(test.host, "clipfast", "");
    openFile(program, dir / "ATTACHED.LST", 2, OpenMode::readOnly);
    ListReader reader(program, 2, "ATTACHED.LST");
    std::vector<Fields> fields;
    // The end is tested only between entries. A list that stops inside an entry still gives a
    // whole one, its remaining fields read as 0 or empty.
    while (!reader.atEndOfFile()) {
        Fields f;
        // The conference keeps its low 16 bits, taken as signed: 70000 - 65536 gives 4464, and
        // 65535 gives -1. The reads stand in separate statements because each one consumes the
        // next field.
        f.conference = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(reader.readNumber())));
        f.messageNumber = reader.readNumber();
        f.fileName = reader.readText();
        f.fourth = reader.readText();
        fields.push_back(f);
    }
    closeFile(program, 2);
    return fields;
}

// The table the list gives, its entries with the fourth field the reader gives beside them.
ReadResult readList(const std::string& list, size_t memoryBudget = listMemoryBudget, size_t pieceBytes = listArenaPiece) {
    testing::TempDir dir;
    testing::writeFile(dir / "ATTACHED.LST", list);
    testing::TestHost test;
    Program program(test.host, "clipfast", "");
    openFile(program, dir / "ATTACHED.LST", 2, OpenMode::readOnly);
    const AttachTable table = readAttachTable(program, 2, "ATTACHED.LST", memoryBudget, pieceBytes);
    closeFile(program, 2);
    // Console output is gathered before it reaches the host, so it is flushed before `test.output`
    // is copied.
    flushConsole(program);
    // The fourth field does not come from the table: the bare reader reads the list again and the
    // fields are paired by index. That holds for a cut-off table too, since the entries kept are
    // the first ones. A "?" marks an entry the reader did not give.
    const std::vector<Fields> fields = fieldsOf(list);
    ReadResult result;
    result.leftOut = table.leftOut;
    result.budgetNeeded = table.budgetNeeded;
    AttachEntry e;
    for (AttachTable::Place at = table.begin(); table.next(at, e);) {
        const size_t i = result.entries.size();
        result.entries.push_back({e.conference, e.messageNumber, e.fileName, i < fields.size() ? fields[i].fourth : "?"});
    }
    EXPECT_EQ(result.entries.size(), table.size());
    result.output = test.output;
    return result;
}

TEST(ListReader, FieldsOfEachListText) {
    struct Row {
        std::string name;
        std::string list;
        std::vector<Fields> entries;
    };
    // The literals are split after \x1a because a hex escape takes in the hex digits that follow
    // it, and the text with a NUL is given its length, 9, or it would stop at the NUL. Fields are
    // not tied to lines: in `1,2,A,B,9` the 9 becomes the conference of the next entry. In the
    // last row `E F ` is read where numbers are due, so its blank splits it into two fields, each
    // 0.
    const Row rows[] = {
        {"one line, CR LF", "12,3456,REPORT.ZIP,X\r\n", {{12, 3456, "REPORT.ZIP", "X"}}},
        {"lone LF and lone CR end fields like commas", "1,2\nA.ZIP\rB\n3,4,C,D",
         {{1, 2, "A.ZIP", "B"}, {3, 4, "C", "D"}}},
        {"no line end after the last field", "1,2,A,B", {{1, 2, "A", "B"}}},
        {"empty list", "", {}},
        {"first byte 1Ah", "\x1a" "1,2,A,B\r\n", {}},
        {"1Ah inside an entry ends it and the list", "1,2,AB\x1a" "C,D\r\n5,6,E,F\r\n", {{1, 2, "AB", ""}}},
        {"an empty last line is one more entry", "1,2,A,B\r\n\r\n", {{1, 2, "A", "B"}, {0, 0, "", ""}}},
        {"blanks before a field are skipped, text keeps inner and trailing blanks",
         "  7 ,  8,  MY FILE.ZIP  ,  X Y \r\n", {{7, 8, "MY FILE.ZIP  ", "X Y "}}},
        {"a blank ends a number; text runs on to the comma", "12 3456 REPORT.ZIP X\r\nNEXT\r\n",
         {{12, 3456, "REPORT.ZIP X", "NEXT"}}},
        {"quoted fields hold commas, blanks and line ends", "\"1\",\"2\",\"A, B\r\nC\",\"\"\r\n",
         {{1, 2, "A, B\r\nC", ""}}},
        {"a byte after a closing quote starts the next field", "1,2,\"A\"B\r\n", {{1, 2, "A", "B"}}},
        {"two commas give an empty field", "1,,A,B\r\n", {{1, 0, "A", "B"}}},
        {"surplus fields move to the next entry", "1,2,A,B,9\r\n8,C,D\r\n", {{1, 2, "A", "B"}, {9, 8, "C", "D"}}},
        {"a conference past 16 bits keeps its low 16 bits", "70000,2,A,B\r\n65535,-5,C,D\r\n",
         {{4464, 2, "A", "B"}, {-1, -5, "C", "D"}}},
        {"a tab is an ordinary byte", "1,2,\tA\t,B", {{1, 2, "\tA\t", "B"}}},
        {"an unclosed quote runs to the end", "1,2,\"A,B", {{1, 2, "A,B", ""}}},
        {"NUL bytes are kept", std::string("1,2,A\0B,C", 9), {{1, 2, std::string("A\0B", 3), "C"}}},
        {"fourth fields end where a text ends, quoted or not, and surplus fields move on", "1,2,A,\"B,\r\n\"C\r\n3,4,D,E F ,5,6,G,\"\"",
         {{1, 2, "A", "B,\r\n"}, {0, 3, "4", "D"}, {0, 0, "5", "6"}, {0, 0, "", ""}}},
    };
    for (const Row& row : rows) {
        const ReadResult got = readList(row.list);
        EXPECT_EQ(got.entries, row.entries) << row.name;
        // `readList` takes only the fourth fields from `fieldsOf`; this holds the bare reader to
        // the other three as well.
        EXPECT_EQ(fieldsOf(row.list), row.entries) << row.name;
        EXPECT_EQ(got.output, std::string(row.entries.size(), '.')) << row.name;
    }
}

TEST(ListReader, LongListsAndFieldsAreKeptWhole) {
    std::string list;
    for (int i = 0; i < 10000; ++i) list += std::to_string(i) + "," + std::to_string(i * 3) + ",F" + std::to_string(i) + ",X\r\n";
    const std::string huge(1 << 20, 'Q');
    list += "1,2,\"" + huge + "\",Y\r\n";
    // Names of every length around the one-byte and the long length, and fourth fields of
    // thousands of bytes, across the heap's pieces.
    std::vector<Fields> around;
    // 254 to 256 stand around the largest one-byte length, 65535 and 65536 around the largest
    // two-byte one. The letter depends on the length, 'u' for 254 and 'v' for 255, so neighbouring
    // names differ in content too. The negated length serves as the message number.
    for (size_t length : {0, 1, 254, 255, 256, 65535, 65536, 3 * 1024 * 1024}) {
        const std::string name(length, static_cast<char>('a' + length % 26));
        list += "7,-" + std::to_string(length) + "," + name + "," + std::string(5000, 'D') + "\r\n";
        around.push_back({7, -static_cast<int>(length), name, std::string(5000, 'D')});
    }
    const ReadResult got = readList(list);
    // 10000 numbered entries, the huge one and the 8 of chosen lengths make 10009. It is an ASSERT
    // because the lines below index up to 10008.
    ASSERT_EQ(got.entries.size(), 10009u);
    EXPECT_EQ(got.entries[9999], (Fields{9999, 29997, "F9999", "X"}));
    EXPECT_EQ(got.entries[10000].fileName, huge);
    for (size_t i = 0; i < around.size(); ++i) EXPECT_EQ(got.entries[10001 + i], around[i]) << i;
    EXPECT_EQ(got.output, std::string(10009, '.'));
}

TEST(ListReader, KeepsTheEntriesMemoryHoldsAndCountsTheRest) {
    std::string list;
    for (int i = 0; i < 40; ++i) {
        // Every third name long, and every entry with a fourth field longer than its name.
        std::string name(i % 3 == 0 ? "A-NAME-LONGER-THAN-A-STRING-HOLDS-IN-PLACE-" : "F");
        name += std::to_string(i);
        list += "1," + std::to_string(i) + "," + name + "," + std::string(200, 'X') + "\r\n";
    }
    // Pieces of 256 bytes, so that the entries fill several. The least budget that keeps the
    // first `count` entries, and the most entries a budget keeps.
    constexpr size_t piece = 256;
    // Reads only the first `count` lines and asks the table what they needed. The figure comes
    // from the code under test, so the rows need no knowledge of what an entry costs.
    const auto budgetFor = [&](size_t count) { return readList(firstLines(list, count), listMemoryBudget, piece).budgetNeeded; };
    // Counts up until one more entry would need more than `budget`. It can pass the count a budget
    // was made for, when the next entry fits in the same figure.
    const auto keptWith = [&](size_t budget) {
        size_t kept = 0;
        while (kept < 40 && budgetFor(kept + 1) <= budget) ++kept;
        return kept;
    };
    const size_t all = budgetFor(40);
    const size_t short17 = keptWith(budgetFor(17) - 1);
    const size_t shortAll = keptWith(all - 1);
    const std::string wide = "1,99," + std::string(100000, 'W') + ",X\r\n";
    struct Row {
        std::string name;
        std::string list;
        size_t budget;
        size_t kept;
        size_t leftOut;
    };
    // Keeping stops at the first entry that does not fit. In the row with the wide field the
    // budget holds `A` but not the 100000 bytes after it, and `B` is left out too although it is
    // small: 1 kept, 2 left out.
    const Row rows[] = {
        {"a budget that holds every entry", list, all, 40, 0},
        {"a budget one byte short", list, all - 1, shortAll, 40 - shortAll},
        {"a budget that holds 17 entries", list, budgetFor(17), keptWith(budgetFor(17)), 40 - keptWith(budgetFor(17))},
        {"a budget one byte short of 17 entries", list, budgetFor(17) - 1, short17, 40 - short17},
        {"no budget", list, 0, 0, 40},
        {"a field wider than the budget, then entries that would fit", "1,1,A,X\r\n" + wide + "1,2,B,X\r\n",
         budgetFor(4), 1, 2},
        {"a wide field kept when the budget holds it", wide, 400000, 1, 0},
        {"a wide fourth field takes no budget", "1,1,A," + std::string(100000, 'W') + "\r\n1,2,B,X\r\n", budgetFor(2), 2, 0},
    };
    for (const Row& row : rows) {
        const ReadResult got = readList(row.list, row.budget, piece);
        EXPECT_EQ(got.entries.size(), row.kept) << row.name;
        EXPECT_EQ(got.leftOut, row.leftOut) << row.name;
        EXPECT_EQ(got.output, std::string(row.kept, '.')) << row.name;
        // The entries kept are the first ones, whole.
        const ReadResult whole = readList(row.list);
        for (size_t i = 0; i < got.entries.size(); ++i) EXPECT_EQ(got.entries[i], whole.entries[i]) << row.name;
    }
    // `keptWith` stops at the first count that needs too much, so this fails if a shorter list
    // needed more than 17 entries do: the budget must not fall as entries are added.
    EXPECT_GE(keptWith(budgetFor(17)), 17u);
    EXPECT_LT(short17, 17u);
    EXPECT_LT(shortAll, 40u);
    // The fourth fields alone are 8000 bytes: they take no memory.
    EXPECT_LT(all, 40u * 200u);
}

// Spare memory as a host with little memory of its own keeps it: a run of bytes of the size
// the test sets, 0 for none.
std::vector<uint8_t> spareBytes;

// Grants what is asked for, up to the size of `spareBytes`, and reports no error even when that is
// 0 bytes.
LengthResult spareMemoryOf(Host&, uint32_t bytes) {
    return LengthResult{static_cast<FileOffset>(std::min<size_t>(bytes, spareBytes.size())), dosError::none};
}
// A write that would pass the end of the run is refused whole, so a table that miscounts its room
// gets an error and no extra memory.
uint16_t spareWriteOf(Host&, uint32_t offset, const void* data, size_t count) {
    if (offset + count > spareBytes.size()) return dosError::invalidFunction;
    std::copy_n(static_cast<const uint8_t*>(data), count, spareBytes.begin() + offset);
    return dosError::none;
}
uint16_t spareReadOf(Host&, uint32_t offset, void* buffer, size_t count) {
    if (offset + count > spareBytes.size()) return dosError::invalidFunction;
    std::copy_n(spareBytes.begin() + offset, count, static_cast<uint8_t*>(buffer));
    return dosError::none;
}

// The entries kept in the host's spare memory are those the heap keeps, as many as it holds;
// without enough of it, the heap's budget holds them.
TEST(ListReader, KeepsTheEntriesInSpareMemory) {
    std::string list;
    std::vector<Fields> entries;
    // Every 50th name is long, 300 + i characters: 350 for the 50th, 600 for the 300th. The
    // others, such as F1.ZIP, are short, so both sizes of stored length occur.
    for (int i = 1; i <= 300; ++i) {
        // Appended, not `"F" + ...`: g++ -O3 takes that insert for an overlapping copy.
        const std::string name =
            i % 50 == 0 ? std::string(300 + i, 'N') : std::string("F").append(std::to_string(i)).append(".ZIP");
        list += std::to_string(i % 7) + "," + std::to_string(-i) + "," + name + "," + std::string(60, 'D') + "\r\n";
        entries.push_back({i % 7, -i, name, std::string(60, 'D')});
    }
    // The bytes the first `count` entries take in the arena; the entries the heap alone
    // keeps within 4096 bytes in pieces of 256.
    const auto bytesFor = [&](size_t count) {
        size_t bytes = 0;
        // An entry costs 7 bytes and its name, and 4 more from 255 characters on: F1.ZIP takes 7 +
        // 6 = 13 bytes, the 50th name 7 + 4 + 350 = 361. A change to the arena's layout has to be
        // followed here.
        for (size_t i = 0; i < count; ++i) bytes += 7 + (entries[i].fileName.size() < 255 ? 0 : 4) + entries[i].fileName.size();
        return bytes;
    };
    const size_t heapKeeps = readList(list, 4096, 256).entries.size();
    EXPECT_GT(heapKeeps, 0u);
    EXPECT_LT(heapKeeps, 300u);
    struct Row {
        std::string name;
        size_t spare;
        size_t budget;
        size_t kept;
    };
    // The first 100 entries take 2135 bytes, the hundredth alone 411, so 2134 bytes keep 99, and
    // later entries are left out though short ones would fit. In the last row space is plentiful,
    // but the budget still has to cover a name while it is read: the first long one, entry 50,
    // ends the table at 49.
    const Row rows[] = {
        {"spare memory that holds them all", bytesFor(300), 2000, 300},
        {"spare memory one byte short of a hundred entries", bytesFor(100) - 1, 2000, 99},
        {"no spare memory: the heap's budget", 0, 4096, heapKeeps},
        {"spare memory no larger than the budget is not used", 4096, 4096, heapKeeps},
        {"a budget too small for the long names while they are read", 64 * 1024, 900, 49},
    };
    for (const Row& row : rows) {
        // Filled with 0xEE so that nothing left from the row before can pass for an entry of this
        // one.
        spareBytes.assign(row.spare, 0xEE);
        testing::TempDir dir;
        testing::writeFile(dir / "ATTACHED.LST", list);
        testing::TestHost test;
        test.host.spareMemory = spareMemoryOf;
        test.host.spareWrite = spareWriteOf;
        test.host.spareRead = spareReadOf;
        Program program(test.host, "clipfast", "");
        openFile(program, dir / "ATTACHED.LST", 2, OpenMode::readOnly);
        const AttachTable table = readAttachTable(program, 2, "ATTACHED.LST", row.budget, 256, 1 << 20);
        closeFile(program, 2);
        flushConsole(program);
        std::vector<Fields> got;
        AttachEntry e;
        for (AttachTable::Place at = table.begin(); table.next(at, e);) {
            got.push_back({e.conference, e.messageNumber, e.fileName, std::string(60, 'D')});
        }
        // Spare memory is used only when larger than the heap's budget: 2134 against 2000 is, 4096
        // against 4096 is not.
        EXPECT_EQ(table.inSpare(), row.spare > row.budget) << row.name;
        EXPECT_EQ(got.size(), row.kept) << row.name;
        EXPECT_EQ(table.size(), row.kept) << row.name;
        EXPECT_EQ(table.leftOut, 300 - row.kept) << row.name;
        EXPECT_EQ(test.output, std::string(row.kept, '.')) << row.name;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), entries.begin())) << row.name;
    }
    spareBytes.clear();
}

// The finder answers each entry, asked in list order, as a walk from block 2 would, whatever
// number of entries one walk looks for; also after a write that moves the walk's path.
TEST(MessageFinder, AnswersAsAWalkWhateverItsWindow) {
    fixture::Packet built = fixture::packet();
    std::string list;
    for (int i = 1; i <= 12; ++i) {
        built.message(static_cast<uint16_t>(i % 3), i).textBlocks(static_cast<size_t>(i % 2));
        // Entries asked twice, entries for no message, and one message listed twice apart.
        list += std::to_string(i % 3) + "," + std::to_string(i) + ",F" + std::to_string(i) + ",X\r\n";
        // After messages 4, 8 and 12 come two more entries, one that matches no message and one
        // repeated. With the 12 plain entries and the last one that makes 12 + 6 + 1 = 19.
        if (i % 4 == 0) list += "9,999,NONE,X\r\n" + std::to_string(i % 3) + "," + std::to_string(i) + ",AGAIN,X\r\n";
    }
    list += "1,1,FIRST-AGAIN,X\r\n";
    built.message(1, 4).rawBlock("");  // a second message 4, after the first
    testing::TempDir dir;
    testing::writeFile(dir / "ATTACHED.LST", list);
    // Three windows are smaller than the list and one covers it whole. The packet is written anew
    // for each because the pass changes a header in it.
    for (const size_t windowEntries : {size_t{1}, size_t{2}, size_t{5}, size_t{1000}}) {
        testing::writeFile(dir / "MESSAGES.DAT", built.bytes());
        testing::TestHost test;
        Program program(test.host, "clipfast", "");
        openFile(program, dir / "ATTACHED.LST", 2, OpenMode::readOnly);
        const AttachTable table = readAttachTable(program, 2, "ATTACHED.LST");
        closeFile(program, 2);
        MessageFile messages;
        messages.open(program, dir / "MESSAGES.DAT", OpenMode::bytes);
        ASSERT_TRUE(messages.isOpen());
        MessageFinder finder(messages, table, windowEntries);
        // The reference answer: a fresh walk over the file as it stands now, stopping at the first
        // match. When there is none, the default `Found` comes back, and the finder must give the
        // same.
        const auto walked = [&](int16_t conference, int32_t number) {
            MessageFinder::Found found;
            walkHeaders(messages, [&](int64_t block, const HeaderView& h) {
                if (!hasMessage(h) || h.conference() != conference || h.messageNumber() != number) return WalkStep::next;
                found = {block, walkStep(h)};
                return WalkStep::stop;
            });
            return found;
        };
        AttachEntry entry;
        size_t asked = 0;
        for (AttachTable::Place at = table.begin(); table.next(at, entry); ++asked) {
            const MessageFinder::Found want = walked(entry.conference, entry.messageNumber);
            const MessageFinder::Found got = finder.find(entry.conference, entry.messageNumber);
            EXPECT_EQ(got.block, want.block) << windowEntries << " " << entry.fileName;
            EXPECT_EQ(got.step, want.step) << windowEntries << " " << entry.fileName;
            // Message 6 is in conference 0, like message 12, so once renumbered it answers the
            // entries for 0,12 from its earlier block. A window that holds both entries could
            // already have an answer for 12, which the write makes stale.
            if (entry.fileName == "F6") {
                // A header's message number rewritten in place: message 6 becomes message 12,
                // found before the listed message 12 from now on.
                const uint8_t twelve[] = {'1', '2', ' ', ' ', ' ', ' ', ' '};
                // Positions in the file count from 1 and the number follows the status byte: with
                // 128-byte blocks, block 2 starts at 129 and its number at 130.
                const FileOffset header = (got.block - 1) * static_cast<FileOffset>(blockSize) + 1;
                ASSERT_EQ(messages.writeBytes(header + 1, twelve, sizeof twelve), static_cast<int64_t>(sizeof twelve));
                // Told once the bytes are in the file, so that later answers agree with a walk of
                // the changed file.
                finder.noteWrite(got, header + 1, sizeof twelve);
            }
        }
        EXPECT_EQ(asked, 19u);
        messages.close();
    }
}

TEST(NumberedName, CandidatesForListedNames) {
    // The text from the last dot on is replaced, even when that dot is in a directory name:
    // `SUB.D\FILE` gives `SUB.000`. Trailing blanks and NULs are dropped, and a name without a dot
    // gets one.
    const std::pair<std::string, std::string> rows[] = {
        {"REPORT.ZIP", "REPORT.000"},     {"README", "README.000"},   {"README  ", "README.000"},
        {"ARCHIVE.TAR.GZ", "ARCHIVE.TAR.000"}, {"FILE.", "FILE.000"}, {".PROFILE", ".000"},
        {"SUB.D\\FILE", "SUB.000"},       {"SUB\\FILE.ZIP", "SUB\\FILE.000"}, {"A.ZIP  ", "A.000"},
        {std::string("X\0\0", 3), "X.000"}, {"", ".000"},
    };
    for (const auto& [name, candidate] : rows) EXPECT_EQ(numberedName(name, "000"), candidate) << name;
    EXPECT_EQ(counterText(0), "000");
    EXPECT_EQ(counterText(7), "007");
    EXPECT_EQ(counterText(42), "042");
    EXPECT_EQ(counterText(999), "999");
}

TEST(ListedName, OnlyNamesInsideThePacketPass) {
    // An empty problem text means the name may be used. `..` is refused only as a whole part of a
    // path, between either kind of slash, so `..X` passes and `SUB/..` does not.
    const std::pair<std::string, bool> rows[] = {
        {"REPORT.ZIP", true},  {"SUB\\FILE.ZIP", true}, {"SUB/FILE.ZIP", true}, {"..X", true},  {"X..", true},
        {"MY FILE ", true},    {"", true},              {"..\\..\\X", false},   {"../X", false}, {"SUB\\..\\X", false},
        {"SUB/..", false},     {"\\ETC\\X", false},     {"/etc/x", false},      {"C:X", false},  {"c:\\X", false},
        {"A\tB", false},       {std::string("A\0B", 3), false}, {"A\x1b[2J", false}, {"*.ZIP", false},
        {"REPORT.?IP", false}, {"\\\\?\\C:\\X", false}, {"//?/C:/X", false}, {"\\\\.\\C:\\X", false},
    };
    for (const auto& [name, allowed] : rows) EXPECT_EQ(listedNameProblem(name).empty(), allowed) << name;
}

TEST(AttachLine, NameWrittenAfterTheFirstParenthesis) {
    // Builds a unit of 72 bytes: a 10-byte start, the text padded with blanks to 70, then the
    // status byte and the line end. In ` (1) NAME` the parenthesis is at index 13 and the name
    // starts at 15, after one blank.
    auto line = [](const std::string& text) {
        ExtendedLine unit{};
        std::string bytes = "\xff@ATTACH :" + text;
        bytes.resize(70, ' ');
        bytes += "S\xe3";
        std::copy(bytes.begin(), bytes.end(), unit.begin());
        return unit;
    };
    auto text = [](const ExtendedLine& unit) { return std::string(unit.begin(), unit.end()); };
    struct Row {
        std::string name;
        ExtendedLine before;
        std::string newName;
        std::string after;  // the whole unit
    };
    auto shifted = [&](size_t at) {  // a ")" at 1-based position `at`
        ExtendedLine unit = line("");
        unit[at - 1] = ')';
        return unit;
    };
    // A blank follows the parenthesis at position 71, which leaves only position 72, index 71, for
    // the new name: its R replaces the line end.
    ExtendedLine at70 = shifted(70);
    ExtendedLine at70after = at70;
    at70after[71] = 'R';
    ExtendedLine atEnd = shifted(72);
    ExtendedLine nulEnded = line(" (1) LONGNAME.ZIP");
    nulEnded[25] = 0;  // the old name is LONGNAME.Z
    const Row rows[] = {
        {"same length replaces the old name exactly", line(" (1) REPORT.ZIP 1234"), "REPORT.000",
         text(line(" (1) REPORT.000 1234"))},
        {"the remnant of a longer old name becomes blanks", line(" (1) LONGNAME.ZIP 1234"), "LONGNAME.000",
         text(line(" (1) LONGNAME.000 1234"))},
        {"a shorter old name is overwritten past its end", line(" (1) A.ZIP 1234"), "REPORT.000",
         text(line(" (1) REPORT.000"))},
        {"the old name ends at a NUL", nulEnded, "L.000", [&] {
             ExtendedLine u = nulEnded;
             const std::string put = "L.000     ";
             std::copy(put.begin(), put.end(), u.begin() + 15);
             return text(u);
         }()},
        {"only the first parenthesis counts", line(" (1) X.ZIP)Y"), "ABCDEFGHI", text(line(" (1) ABCDEFGHI"))},
        {"a parenthesis at 70 leaves room for one byte", at70, "REPORT.000", text(at70after)},
        {"a parenthesis at 72 leaves no room", atEnd, "REPORT.000", text(atEnd)},
    };
    for (const Row& row : rows) {
        ExtendedLine unit = row.before;
        // True means a parenthesis was found, not that the name was written: with the parenthesis
        // at 72 the unit stays as it was.
        EXPECT_TRUE(writeAttachName(unit, row.newName)) << row.name;
        EXPECT_EQ(text(unit), row.after) << row.name;
    }
    // A long name runs to the end of the unit, status byte and line end included, and the
    // blanking of an old name never reaches them.
    ExtendedLine longName = line(" (1) " + std::string(52, 'N'));
    const std::string name(80, 'M');
    ASSERT_TRUE(writeAttachName(longName, name));
    // The name starts at index 15, so 72 - 15 = 57 of its 80 characters fit and the rest is cut.
    EXPECT_EQ(text(longName), "\xff@ATTACH : (1) " + std::string(57, 'M'));
    ExtendedLine none = line(" NO PARENTHESIS");
    const ExtendedLine unchanged = none;
    // Without a parenthesis there is no place for the name: the call gives false and must leave
    // the unit's bytes alone.
    EXPECT_FALSE(writeAttachName(none, "X.000"));
    EXPECT_EQ(none, unchanged);
}

}  // namespace
}  // namespace qwk
