// Writes the bundled sample packet: a few dozen messages in several conferences, some of
// them with a network tag, some with attached files and their attach lines, and the
// attachment list. Usage: make-sample-packet DIRECTORY
#include <cstdio>
#include <string>

#include "packet.h"
#include "whole_files.h"

// Message text in lines ended by E3h, the packet's line end, over whole blocks; some
// messages begin with extended lines that name an attached file.
static std::string textOf(int number, size_t blocks) {
    std::string text;
    if (number == 103) text = qwk::fixture::extendedLine("ATTACH : (1) REPORT.ZIP");
    if (number == 110) text = qwk::fixture::extendedLine("FROM   : Sample Sysop") + qwk::fixture::extendedLine("ATTACH : (2) MINUTES.TXT");
    if (number == 117) text = qwk::fixture::extendedLine("FROM   : Sample Sysop");
    text += "Message " + std::to_string(number) + " of the sample packet.\xe3\xe3";
    text.resize(blocks * qwk::fixture::blockSize, ' ');
    return text;
}

static bool writeWhole(const std::string& path, const std::string& bytes) {
    if (qwk::fixture::writeFile(path, bytes)) return true;
    std::fprintf(stderr, "make-sample-packet: %s: cannot write\n", path.c_str());
    return false;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sample-packet DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    const unsigned conferences[] = {0, 1, 5, 12, 300, 4095};
    const char* subjects[] = {"Welcome", "Re: Welcome", "Meeting notes", "Weekly report", "For sale", "Help"};
    qwk::fixture::Packet packet;
    for (int i = 0; i < 36; ++i) {
        const unsigned conference = conferences[i % 6];
        packet.message(static_cast<uint16_t>(conference), 100 + i)
            .date("12-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "-26")
            .time((i % 2 == 0 ? "09:" : "17:") + std::string(i % 6 < 1 ? "0" : "") + std::to_string(i % 6 * 10))
            .headerBytes(71, std::string(subjects[i % 6]) + std::string(25 - std::string(subjects[i % 6]).size(), ' '))
            .text(textOf(100 + i, static_cast<size_t>(i % 3 + 1)));
        if (i % 3 != 2) packet.tag('*');
        if (i == 7) packet.status('-');
    }
    packet.rawBlock("");  // the last complete block is never visited
    // Message 117 is listed but has no attach line; MISSING.ZIP is listed but not sent.
    const std::string list =
        "12,103,REPORT.ZIP,\"Weekly report\"\r\n"
        "300,110,MINUTES.TXT,\"Meeting notes\"\r\n"
        "4095,117,NOTES.TXT,Help\r\n"
        "1,200,MISSING.ZIP,\r\n";
    const bool written = writeWhole(directory + "/MESSAGES.DAT", packet.bytes()) &&
                         writeWhole(directory + "/ATTACHED.LST", list) &&
                         writeWhole(directory + "/REPORT.ZIP", "PK\x05\x06" + std::string(18, '\0')) &&
                         writeWhole(directory + "/MINUTES.TXT", "Minutes of the sample meeting.\r\n") &&
                         writeWhole(directory + "/NOTES.TXT", "Notes for the help desk.\r\n");
    return written ? 0 : 1;
}
