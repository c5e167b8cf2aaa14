#include "clipfast.h"

#include "attach_list.h"
#include "attach_patch.h"
#include "files.h"
#include "frame.h"
#include "messagefile.h"
#include "packet_lock.h"
#include "placement.h"
#include "program.h"

namespace qwk {
namespace {

constexpr int listFileNumber = 2;
constexpr const char* usage = "clipfast [PACKET [TARGET]]";

// Whether the entry's file may be placed: its name is one a packet may hold and it exists
// in the packet directory. A refused name gets one line on standard error; a missing file
// none. Whether the name, or its numbered copy's, leads elsewhere through a link is for the
// placement's opens to say: they keep the names inside as they open them.
bool mayPlace(Program& program, const AttachEntry& entry, ByteView packetDirectory) {
    const Bytes sourcePath = Bytes(packetDirectory) + entry.fileName;
    const ByteView problem = listedNameProblem(entry.fileName);
    if (!problem.empty()) {
        reportProblem(program, sourcePath, problem);
        return false;
    }
    return fileExists(program, sourcePath);
}

}  // namespace

int runClipfast(Host& host, ByteView arguments) {
    Program program(host, "clipfast", arguments);
    if (answeredHelpOrVersion(program, usage)) return endProgram(program);
    printLine(program, "Clipfast Ver 1.00");
    const Bytes tail = upperCaseAscii(commandTail(program));
    setTokenDelimiter(program, ' ');
    installCriticalErrorHandler(program);
    const Bytes packetWord = nextToken(program, tail);
    const Bytes targetWord = nextToken(program, tail);
    const Bytes packetDirectory = withTrailingBackslash(packetWord, "\\");
    const Bytes targetDirectory = withTrailingBackslash(targetWord, "\\");
    const Bytes listPath = packetDirectory + "ATTACHED.LST";
    const Bytes messagePath = packetDirectory + "MESSAGES.DAT";

    if (!fileExists(program, listPath)) {
        printText(program, "No ");
        printText(program, listPath);
        printLine(program, " present.");
        // A word like "-h" that names no packet was meant as an option.
        if (looksLikeOption(packetWord)) reportUsage(program, usage);
    } else {
        // A target like "-h" that holds no file was meant as an option; asked only then, so
        // an ordinary run makes no call for it.
        if (looksLikeOption(targetWord) && !fileExists(program, targetDirectory + "*")) reportUsage(program, usage);
        printText(program, "Reading ");
        printText(program, listPath);
        printText(program, " ");
        flushConsole(program);  // the dots follow one at a time

        MessageFile messages;
        messages.open(program, messagePath, OpenMode::bytes);
        if (!messages.isOpen()) reportFailure(program, messagePath, program.errorNumber);
        // Taken once the message file is there, made now if it was missing, and held until
        // every entry is placed: another run's patches and copies come before or after.
        lockPacket(program, messagePath, HostLock::exclusive);
        openFile(program, listPath, listFileNumber, OpenMode::readOnly);
        AttachTable table;
        if (isFileOpen(program, listFileNumber)) {
            table = readAttachTable(program, listFileNumber, listPath);
        } else {
            reportFailure(program, listPath, program.errorNumber);
        }
        closeFile(program, listFileNumber);
        printLine(program, "");
        if (table.leftOut != 0) {
            Bytes reason = numberText(static_cast<int64_t>(table.leftOut)).substr(1);
            reason += table.leftOut == 1 ? " list entry" : " list entries";
            reason += " left out: not enough memory";
            reportProblem(program, listPath, reason);
        }

        MessageFinder finder(messages, table);
        AttachEntry entry;
        for (AttachTable::Place at = table.begin(); table.next(at, entry);) {
            if (mayPlace(program, entry, packetDirectory)) {
                placeAttachment(program, entry, packetDirectory, targetDirectory, messages, finder);
            }
        }
        messages.close();
        printLine(program, "Done.");
    }
    unlockPacket(program);
    printLine(program, "");
    removeCriticalErrorHandler(program);
    return endProgram(program);
}

}  // namespace qwk
