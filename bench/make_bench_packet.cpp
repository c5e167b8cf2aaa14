// Writes a large packet for the benchmark, message by message, so memory stays small:
// messages of 2 to 6 blocks, about two thirds with a network tag, conferences 0 to 4999,
// a fresh NETFLAGS.DAT, and an ATTACHED.LST of 100 entries whose messages lie in the last
// tenth of the file or are missing, with small attached files.
// Usage: make-bench-packet DIRECTORY MESSAGES
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "packet.h"
#include "whole_files.h"

namespace {

// A small fixed generator, so every run writes the same packet.
struct Random {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
};

constexpr size_t extendedLineSize = 72;

// An attach line: FFh "@ATTACH :", the size in parentheses, then the file's name.
std::string attachLine(const std::string& name) {
    std::string line = "\xff@ATTACH : (1024 bytes) " + name;
    line.resize(extendedLineSize - 1, ' ');
    return line + "\xe3";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-bench-packet DIRECTORY MESSAGES\n");
        return 2;
    }
    const std::string directory = argv[1];
    const long messages = std::atol(argv[2]);
    const long lastTenth = messages - messages / 10;
    constexpr int entries = 100;

    Random random;
    // Entries for messages in the last tenth; every fifth names a message that is not there.
    struct Entry {
        unsigned conference;
        long number;
        std::string name;
    };
    std::vector<Entry> list;
    for (int i = 0; i < entries; ++i) {
        const long at = lastTenth + static_cast<long>(random.next() % static_cast<uint32_t>(messages - lastTenth));
        const std::string name = "FILE" + std::to_string(1000 + i) + ".ZIP";
        if (i % 5 == 4) {
            list.push_back({static_cast<unsigned>(i), messages + 1 + i, name});
        } else {
            list.push_back({0, at + 1, name});  // the conference is filled in with the message
        }
    }

    const std::string path = directory + "/MESSAGES.DAT";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "make-bench-packet: %s: cannot write\n", path.c_str());
        return 1;
    }
    std::string control(qwk::fixture::blockSize, ' ');
    control.replace(0, 23, "Produced by the bench  ");
    std::fwrite(control.data(), 1, control.size(), out);
    std::string text;
    for (long n = 0; n < messages; ++n) {
        const unsigned conference = random.next() % 5000;
        const size_t textBlocks = 1 + random.next() % 5;
        qwk::fixture::Header header(static_cast<uint16_t>(conference), static_cast<int32_t>(n + 1));
        header.set(116, qwk::fixture::countField(static_cast<long long>(textBlocks + 1)));
        if (random.next() % 3 != 0) header.bytes[127] = '*';
        text.assign(textBlocks * qwk::fixture::blockSize, ' ');
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].number == n + 1) {
                list[i].conference = conference;
                text.replace(0, extendedLineSize, attachLine(list[i].name));
            }
        }
        text.replace(text.size() - 20, 19, "Benchmark message.\xe3");
        std::fwrite(header.bytes.data(), 1, header.bytes.size(), out);
        std::fwrite(text.data(), 1, text.size(), out);
    }
    std::fwrite(control.data(), 1, control.size(), out);  // the last block is never visited
    if (std::fclose(out) != 0) return 1;

    std::string listText;
    for (size_t i = 0; i < list.size(); ++i) {
        listText += std::to_string(list[i].conference) + "," + std::to_string(list[i].number) + "," + list[i].name +
                    ",X\r\n";
        if (!qwk::fixture::writeFile(directory + "/" + list[i].name, std::string(1024 + i, static_cast<char>('a' + i % 26)))) return 1;
    }
    if (!qwk::fixture::writeFile(directory + "/ATTACHED.LST", listText)) return 1;
    if (!qwk::fixture::writeFile(directory + "/NETFLAGS.DAT", std::string(4096, '\x01'))) return 1;
    return 0;
}
