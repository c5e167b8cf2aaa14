// Flagmark: marks in a packet's flag file every conference that has a message in it.
#include "flagmark.h"

#include "files.h"
#include "flagfile.h"
#include "frame.h"
#include "messagefile.h"
#include "packet_lock.h"
#include "program.h"

namespace qwk {
namespace {

constexpr const char* usage = "flagmark [DIRECTORY]";

}  // namespace

int runFlagmark(Host& host, ByteView arguments) {
    Program program(host, "flagmark", arguments);
    if (answeredHelpOrVersion(program, usage)) return endProgram(program);
    printLine(program, "Flagmark Ver 1.00");
    const Bytes tail = upperCaseAscii(commandTail(program));
    setTokenDelimiter(program, ' ');
    installCriticalErrorHandler(program);

    const Bytes word = nextToken(program, tail);
    const Bytes directory = withTrailingBackslash(word, "\\");
    const Bytes flagPath = directory + "NETFLAGS.DAT";
    const Bytes messagePath = directory + "MESSAGES.DAT";

    // Taken before the flag file is made or read, on the message file, where all runs on the
    // packet meet. Without a message file there is none to take, and none is needed: this run
    // then only makes a flag file, named whole and never in place of one, and without a
    // message file no other run reads a flag file or changes what this run reads (Clipfast
    // at most makes the message file, empty).
    lockPacket(program, messagePath, HostLock::exclusive);
    // Made before the message file is looked at, so a missing one is made either way.
    const bool flagFileThere = fileExists(program, flagPath) || FlagFile::create(program, flagPath);
    // A word like "-h" whose directory is not there was meant as an option.
    const bool directoryMissing = !flagFileThere && program.errorNumber == dosError::pathNotFound;

    if (!fileExists(program, messagePath)) {
        printText(program, messagePath);
        printLine(program, " not found!");
        if (directoryMissing && looksLikeOption(word)) reportUsage(program, usage);
    } else {
        // Only read, so a read-only message file is marked all the same.
        MessageFile messages;
        messages.open(program, messagePath, OpenMode::readOnly);
        if (!messages.isOpen()) reportFailure(program, messagePath, program.errorNumber);
        // A flag file that could not be made is not opened either: that open would leave an
        // empty one, which every later run would take for a flag file and never make anew.
        FlagFile flags;
        // Read once; each change still goes to the file at once, one byte at a time.
        if (flagFileThere) flags.openInMemory(program, flagPath, FlagAccess::readWrite);

        int64_t updated = 0;
        uint8_t flag = 0;
        walkHeaders(messages, [&](int64_t, const HeaderView& visited) {
            if (!hasMessage(visited)) return WalkStep::next;
            const uint16_t conference = visited.conferenceWord();
            if (flags.readFlag(conference, flag) && flag == unmarkedFlag) {
                flag = markedFlag;
                if (flags.writeFlag(conference, flag)) {
                    ++updated;
                } else {
                    reportFailure(program, flagPath, program.errorNumber);
                }
            }
            return WalkStep::next;
        });
        flags.close();
        messages.close();

        printCountLine(program, "Updated", updated, " network status flag");
    }
    unlockPacket(program);
    printLine(program, "");
    removeCriticalErrorHandler(program);
    return endProgram(program);
}

}  // namespace qwk
