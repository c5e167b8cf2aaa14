// Scrubline: clears the network tag of every message header of a message file.
#include "scrubline.h"

#include "files.h"
#include "frame.h"
#include "messagefile.h"
#include "packet_lock.h"
#include "program.h"

namespace qwk {
namespace {

constexpr const char* usage = "scrubline FILE";

}  // namespace

int runScrubline(Host& host, ByteView arguments) {
    Program program(host, "scrubline", arguments);
    if (answeredHelpOrVersion(program, usage)) return endProgram(program);
    printLine(program, "Scrubline Ver 1.00");
    const Bytes fileName = upperCaseAscii(commandTail(program));
    installCriticalErrorHandler(program);

    if (!fileExists(program, fileName)) {
        printText(program, fileName);
        printLine(program, " not found!");
        if (fileName.empty() || looksLikeOption(fileName)) reportUsage(program, usage);
    } else {
        // Held from before the first read to after the last write: a run that writes back a
        // stretch of the file must not put back bytes another run changed meanwhile.
        lockPacket(program, fileName, HostLock::exclusive);
        MessageFile messages;
        messages.open(program, fileName, OpenMode::records);
        if (!messages.isOpen()) reportFailure(program, fileName, program.errorNumber);
        printText(program, "Recs:");
        printNumber(program, messages.blockTotal(), true);

        walkHeaders(messages, [&](int64_t block, const HeaderView& visited) {
            if (hasMessage(visited) && visited.networkTag() != HeaderView::noNetworkTag) {
                messages.updateNetworkTag(block, HeaderView::noNetworkTag);
            }
            return WalkStep::next;
        });
        messages.close();
        printCountLine(program, "Cleared", messages.headersUpdated, " network tag");
    }
    unlockPacket(program);
    printLine(program, "");
    removeCriticalErrorHandler(program);
    return endProgram(program);
}

}  // namespace qwk
