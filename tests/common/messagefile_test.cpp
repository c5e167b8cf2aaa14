// Header fields and the header walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messagefile.h"
#include "packet.h"
#include "test_host.h"
#include "workspace.h"

namespace qwk {
namespace {

using fixture::packet;
using testing::TempDir;
using testing::TestHost;
using testing::writeFile;

// The packet's first block comes before the messages, so the header starts at byte 128. The block
// count includes the header itself: two text blocks give 3. Conference 0xFFFF is -1 when read as
// signed and 65535 through conferenceWord.
TEST(MessageHeader, Fields) {
    fixture::Packet p = packet().message(0xFFFF, 1234).status('*').tag(0).date("12-31-99").time("23:59").textBlocks(2);
    std::string bytes = p.bytes().substr(128, 128);
    MessageHeader header;
    std::copy(bytes.begin(), bytes.end(), header.bytes.begin());
    EXPECT_EQ(header.status(), '*');
    EXPECT_EQ(header.messageNumberText(), "1234   ");
    EXPECT_EQ(header.messageNumber(), 1234);
    EXPECT_EQ(header.date(), "12-31-99");
    EXPECT_EQ(header.time(), "23:59");
    EXPECT_EQ(header.blockCountText(), "3     ");
    EXPECT_EQ(header.blockCount(), 3);
    EXPECT_EQ(header.conference(), -1);
    EXPECT_EQ(header.conferenceWord(), 0xFFFF);
    EXPECT_EQ(header.networkTag(), 0);
    // Bytes 123 and 124 hold the conference low byte first, so 0x00 and 0x80 make 0x8000, which is
    // -32768 as a signed 16-bit value.
    header.bytes[123] = 0x00;
    header.bytes[124] = 0x80;
    EXPECT_EQ(header.conference(), -32768);
}

// The field is read as a number, then cut to 16 bits: 65535 gives a count of -1. walkStep takes
// the same bits as unsigned, 65535 again, and turns 0 into 1 so that the walk still moves forward.
// "&H10  " has the digits 1, 0, 9 and 9, which make 0x1099 or 4249.
TEST(MessageHeader, BlockCountAndStep) {
    struct Row {
        std::string field;
        int16_t count;
        int64_t step;
    };
    const Row rows[] = {
        {"     3", 3, 3},
        {"3     ", 3, 3},     {"      ", 0, 1},       {"ABC   ", 0, 1},  {"65536 ", 0, 1},
        {"-1    ", -1, 65535}, {"65535 ", -1, 65535}, {"32768 ", -32768, 32768}, {std::string(6, '\0'), 0, 1},
        {"&H10  ", 4249, 4249},  // the blanks count as digits of 9
        {"&H    ", static_cast<int16_t>(0x9999), 0x9999}, {"&     ", static_cast<int16_t>(0x9999), 0x9999},
    };
    for (const Row& row : rows) {
        MessageHeader header;
        std::copy(row.field.begin(), row.field.end(), header.bytes.begin() + 116);
        EXPECT_EQ(header.blockCount(), row.count) << row.field;
        EXPECT_EQ(walkStep(header), row.step) << row.field;
    }
}

// The blocks the walk visits in a file.
std::vector<int64_t> visited(const std::string& bytes) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", bytes);
    TestHost test;
    Program program(test.host, "test", "");
    MessageFile file;
    file.open(program, dir / "MESSAGES.DAT", OpenMode::readOnly);
    std::vector<int64_t> blocks;
    walkHeaders(file, [&](int64_t block, const HeaderView&) {
        blocks.push_back(block);
        return WalkStep::next;
    });
    file.close();
    return blocks;
}

// Blocks count from 1, and a header is visited only when its block is below the total. In a file
// of two blocks the header is in block 2, which is not below 2. At 300 bytes the partial third
// block does not raise the total, or block 2 would be visited. In the five-block row the first
// header steps 3 blocks, from 2 to 5, and the walk ends; a sixth block brings 5 below the total.
TEST(HeaderWalk, VisitsHeadersBeforeTheBlockTotal) {
    using Blocks = std::vector<int64_t>;
    struct Row {
        std::string name;
        std::string bytes;
        Blocks blocks;
    };
    const Row rows[] = {
        {"empty", "", {}},
        {"one block", std::string(128, ' '), {}},
        {"two blocks", packet().message(1, 1).bytes(), {}},
        {"300 bytes", packet().message(1, 1).tail(std::string(44, 'x')).bytes(), {}},
        {"header in the last block is not visited",
         packet().message(1, 1).textBlocks(2).message(1, 2).bytes(), {2}},
        {"with a sixth block both are",
         packet().message(1, 1).textBlocks(2).message(1, 2).rawBlock("").bytes(), {2, 5}},
        {"block count 0 steps one block",
         packet().message(1, 1).blockCountField("      ").message(1, 2).message(1, 3).bytes(), {2, 3}},
        {"block count -1 steps 65535",
         packet().message(1, 1).blockCountField("-1").message(1, 2).message(1, 3).bytes(), {2}},
        {"count past the end ends the walk",
         packet().message(1, 1).blockCountField("9999").message(1, 2).message(1, 3).bytes(), {2}},
    };
    for (const Row& row : rows) EXPECT_EQ(visited(row.bytes), row.blocks) << row.name;
}

TEST(HeaderWalk, StepsOverAWrappedBlockCount) {
    // A count of -1 moves the walk by 65535 blocks: past 65537 blocks there is a header again.
    std::string bytes = packet().message(1, 1).blockCountField("-1").bytes();
    // The blank fill ends with block 65537, so the header added next is block 65538. The walk goes
    // from 2 to 2 + 65535 = 65537, finds a blank count there and steps one block to 65538. That
    // header's count of 1 leads to 65539, the last block, which is not visited.
    bytes.resize(65537 * 128, ' ');
    bytes += packet().message(2, 2).bytes().substr(128);
    bytes += std::string(128, ' ');
    EXPECT_EQ(visited(bytes), (std::vector<int64_t>{2, 65537, 65538}));
}

// The file has five blocks, so without the faults 2, 3 and 4 would be visited. The first read
// stops 20 bytes into block 4, and the next one brings 100 of the 128 bytes needed, so the walk
// ends before block 4 reaches the callback.
TEST(HeaderWalk, HeaderReadCutShortEndsTheWalkWithOneLine) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", packet().message(1, 1).message(1, 2).message(1, 3).message(1, 4).bytes());
    TestHost test;
    // The first read, from block 2, gets two headers and part of the next; reading on from
    // there gets only part of a block too.
    test.faults.push_back({testing::HostCall::read, 1, false, dosError::none, 2 * 128 + 20});
    test.faults.push_back({testing::HostCall::read, 2, false, dosError::none, 100});
    Program program(test.host, "scrubline", "");
    MessageFile file;
    file.open(program, dir / "MESSAGES.DAT", OpenMode::records);
    // The error line names the file by this field; setting it after the open keeps the temporary
    // directory out of the expected text.
    file.path = "PKT\\MESSAGES.DAT";
    std::vector<int64_t> blocks;
    walkHeaders(file, [&](int64_t block, const HeaderView&) {
        blocks.push_back(block);
        return WalkStep::next;
    });
    EXPECT_EQ(blocks, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(test.errors, "scrubline: PKT\\MESSAGES.DAT: read cut short\n");
}

}  // namespace
}  // namespace qwk

namespace qwk {
namespace {

// The first read may already have brought the next header into memory, so a write must show in
// later reads as well as in the file. Positions given to readBytes and writeBytes count from 1.
// The piece starts 40 bytes before block 4: 40 of its 72 bytes end the text block and 32 open the
// header.
TEST(MessageFileReadAhead, LaterReadsSeeEveryWrite) {
    TempDir dir;
    writeFile(dir / "MESSAGES.DAT", packet().message(1, 1).textBlocks(1).message(2, 2).message(3, 3).bytes());
    TestHost test;
    Program program(test.host, "test", "");
    MessageFile file;
    file.open(program, dir / "MESSAGES.DAT", OpenMode::bytes);
    MessageHeader header;
    ASSERT_EQ(file.readBytes(128 + 1, header.bytes.data(), header.bytes.size()), 128);
    // A piece written into the text block runs on into the next header's first bytes.
    const std::string piece(72, 'Z');
    EXPECT_EQ(file.writeBytes(3 * 128 - 40 + 1, piece.data(), piece.size()), 72);
    ASSERT_EQ(file.readBytes(3 * 128 + 1, header.bytes.data(), header.bytes.size()), 128);
    EXPECT_EQ(header.field(0, 32), std::string(32, 'Z'));
    EXPECT_EQ(header.messageNumberText(), std::string(7, 'Z'));
    file.close();
    EXPECT_EQ(testing::readFile(dir / "MESSAGES.DAT").substr(3 * 128 - 40, 72), piece);
}

// The two packets are built alike except for the tag of every even message, so the final
// comparison catches a lost update and a stray change alike.
TEST(MessageFileReadAhead, UpdatesAcrossManyStretchesAllReachTheFile) {
    TempDir dir;
    fixture::Packet before = packet();
    fixture::Packet after = packet();
    for (int i = 0; i < 6000; ++i) {
        before.message(static_cast<uint16_t>(i % 7), i).textBlocks(static_cast<size_t>(i % 3));
        after.message(static_cast<uint16_t>(i % 7), i).textBlocks(static_cast<size_t>(i % 3));
        if (i % 2 == 0) {
            before.tag('*');
            after.tag('+');
        }
    }
    before.rawBlock("");
    after.rawBlock("");
    writeFile(dir / "MESSAGES.DAT", before.bytes());
    TestHost test;
    Program program(test.host, "test", "");
    MessageFile file;
    file.open(program, dir / "MESSAGES.DAT", OpenMode::records);
    walkHeaders(file, [&](int64_t block, const HeaderView& visited) {
        if (visited.networkTag() == '*') {
            file.updateNetworkTag(block, '+');
            EXPECT_EQ(visited.networkTag(), '+');  // the header is changed where it lies
        }
        return WalkStep::next;
    });
    // The close comes before the comparison because updates gathered in memory may not be in the
    // file until then.
    file.close();
    EXPECT_EQ(file.headersUpdated, 3000);
    EXPECT_EQ(testing::readFile(dir / "MESSAGES.DAT"), after.bytes());
    EXPECT_LT(test.calls[static_cast<int>(testing::HostCall::write)], 20);  // one write per stretch
}


// A tag set outside a walk reads ahead from its block first; one the file does not hold whole
// is not set and gets one line on standard error.
TEST(MessageFileReadAhead, TagSetOutsideAWalk) {
    struct Row {
        std::string name;
        int64_t block;
        int64_t updated;
        std::string errors;
    };
    // The packet has four blocks, with headers in 2, 3 and 4, so block 3 can be read and block 9
    // cannot.
    const Row rows[] = {
        {"a header the window does not hold yet", 3, 1, ""},
        {"a block past the end", 9, 0, "test: MESSAGES.DAT: read cut short\n"},
    };
    const std::string before = packet().message(1, 1).tag('*').message(1, 2).tag('*').message(1, 3).tag('*').bytes();
    for (const Row& row : rows) {
        TempDir dir;
        writeFile(dir / "MESSAGES.DAT", before);
        TestHost test;
        Program program(test.host, "test", "");
        MessageFile file;
        file.open(program, dir / "MESSAGES.DAT", OpenMode::records);
        file.path = "MESSAGES.DAT";
        file.updateNetworkTag(row.block, ' ');
        file.close();
        std::string after = before;
        // The tag is the last byte of its block: for block 3 that is offset 383.
        if (row.updated != 0) after[static_cast<size_t>(row.block * 128 - 1)] = ' ';
        EXPECT_EQ(testing::readFile(dir / "MESSAGES.DAT"), after) << row.name;
        EXPECT_EQ(file.headersUpdated, row.updated) << row.name;
        EXPECT_EQ(test.errors, row.errors) << row.name;
    }
}

}  // namespace
}  // namespace qwk
