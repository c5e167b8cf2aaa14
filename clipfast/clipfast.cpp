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

// Whether the entry's file may be placed: its name stays inside the packet directory, it
// exists there, and neither it nor its numbered copy's directory leads elsewhere through a
// link that exists. A refused name gets one line on standard error; a missing
// file none. A target that cannot be reached at all is no refusal: its create fails and
// says why.
bool mayPlace(Program& program, const AttachEntry& entry, ByteView packetDirectory, ByteView targetDirectory) {
    const Bytes sourcePath = Bytes(packetDirectory) + entry.fileName;
    const ByteView problem = listedNameProblem(entry.fileName);
    if (!problem.empty()) {
        reportProblem(program, sourcePath, problem);
        return false;
    }
    if (!fileExists(program, sourcePath)) return false;
    Host& host = *program.host;
    if (!host.isInside(host, sourcePath, packetDirectory)) {
        reportProblem(program, sourcePath, "leads outside the packet directory, refused");
        return false;
    }
    const Bytes firstTarget = Bytes(targetDirectory) + numberedName(entry.fileName, counterText(0));
    if (!host.isInside(host, firstTarget, targetDirectory)) {
        reportProblem(program, firstTarget, "leads outside the target directory, refused");
        return false;
    }
    return true;
}

}  // namespace

int runClipfast(Host& host, ByteView arguments) {
    Program program(host, "clipfast", arguments);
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
        messages.open(program, messagePath, MessageAccess::bytes);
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
        for (const AttachEntry& entry : table.entries) {
            if (mayPlace(program, entry, packetDirectory, targetDirectory)) {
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
