/*
 * Writes a copy's new name into the attach line of its message. patchAttachLine asks MessageFinder
 * for the message's header block, reads the text behind it unit by unit, lets writeAttachName
 * change the matching unit in memory and writes that unit back. MessageFinder keeps the answers of
 * one walk over the headers for a window of list entries, so that later entries need no walk of
 * their own. Each write must be told to noteWrite, which drops those answers when it reached
 * beyond the message's text.
 */
#include "attach_patch.h"

#include <algorithm>
#include <cstring>

#include "frame.h"

namespace qwk {

bool writeAttachName(ExtendedLine& line, ByteView name) {
    const auto close = std::find(line.begin(), line.end(), ')');
    if (close == line.end()) return false;
    const size_t start = static_cast<size_t>(close - line.begin()) + 2;
    // The old name's end has to be measured before the new name overwrites it.
    size_t oldEnd = start;
    while (oldEnd < attachNameLimit && line[oldEnd] != ' ' && line[oldEnd] != 0) ++oldEnd;
    for (size_t i = 0; i < name.size() && start + i < line.size(); ++i) {
        line[start + i] = static_cast<uint8_t>(name[i]);
    }
    // Runs only when the old name was longer: with start 22, an old name of 12 bytes and a new one
    // of 10, bytes 32 and 33 become blanks.
    for (size_t i = start + name.size(); i < oldEnd; ++i) line[i] = ' ';
    return true;
}

MessageFinder::MessageFinder(MessageFile& messages, const AttachTable& entries, size_t windowEntries)
    : file(&messages), table(&entries), windowSize(windowEntries < 1 ? 1 : windowEntries) {}

// The binary search needs the window sorted by key, which gather leaves it.
std::vector<MessageFinder::Wanted>::iterator MessageFinder::lookUp(uint64_t wanted) {
    const auto at = std::lower_bound(window.begin(), window.end(), wanted,
                                     [](const Wanted& w, uint64_t k) { return w.key < k; });
    return at != window.end() && at->key == wanted ? at : window.end();
}

void MessageFinder::gather(uint64_t wanted) {
    window.clear();
    AttachEntry entry;
    AttachTable::Place at = start;
    // Place `here` trails `at` by one entry, so on a match it stands before the matching entry and
    // the next gather starts from there. Without a match the start stays where it was.
    for (AttachTable::Place here = at; table->next(at, entry); here = at) {
        if (key(entry.conference, entry.messageNumber) != wanted) continue;
        start = here;
        break;
    }
    if (window.capacity() == 0) window.reserve(std::min(table->size(), windowSize) + 1);
    // The wanted key goes in first, so it is in the window even when the table does not hold it or
    // the window size is 1. The fill below usually adds it again, and the duplicate goes after the
    // sort.
    window.push_back(Wanted{wanted, {}});
    at = start;
    while (window.size() < windowSize && table->next(at, entry)) window.push_back(Wanted{key(entry.conference, entry.messageNumber), {}});
    std::sort(window.begin(), window.end(), [](const Wanted& a, const Wanted& b) { return a.key < b.key; });
    window.erase(std::unique(window.begin(), window.end(), [](const Wanted& a, const Wanted& b) { return a.key == b.key; }),
                 window.end());
}

void MessageFinder::walk() {
    size_t missing = window.size();
    const bool whole = walkHeaders(*file, [&](int64_t block, const HeaderView& visited) {
        // A header with a block count of 0 is stepped over without being compared.
        if (!hasMessage(visited)) return WalkStep::next;
        const auto wanted = lookUp(key(visited.conference(), visited.messageNumber()));
        // Block 0 marks a key not yet found, so the first header with a key wins and later ones
        // neither replace it nor lower the count twice.
        if (wanted != window.end() && wanted->found.block == 0) {
            wanted->found = Found{block, walkStep(visited)};
            if (--missing == 0) return WalkStep::stop;
        }
        return WalkStep::next;
    });
    // What a cut-short walk did not reach is asked again next time, as a fresh walk would.
    current = whole;
}

MessageFinder::Found MessageFinder::find(int16_t conference, int32_t messageNumber) {
    const uint64_t wanted = key(conference, messageNumber);
    auto found = lookUp(wanted);
    // A key in a current window is answered without a walk, even when the answer is that no header
    // has it.
    if (!current || found == window.end()) {
        gather(wanted);
        walk();
        // The window was refilled, so the earlier iterator is no longer valid.
        found = lookUp(wanted);
    }
    return found == window.end() ? Found{} : found->found;
}

void MessageFinder::noteWrite(const Found& message, FileOffset position, size_t count) {
    // The text blocks between a header and the next one on the walk's path hold no header
    // the walk reads; a write anywhere else may change the path.
    const FileOffset textStart = message.block * blockSize;
    // Blocks count from 1, so a header in block 2 with step 3 has its text at offsets 256 to 511.
    // A 72-byte write at position 473 covers offsets 472 to 543, which crosses into the next
    // header's block.
    const FileOffset textEnd = (message.block + message.step - 1) * blockSize;
    const FileOffset offset = position - 1;
    if (offset < textStart || offset + static_cast<FileOffset>(count) > textEnd) current = false;
}

void patchAttachLine(Program& program, MessageFile& file, MessageFinder& finder, int16_t conference,
                     int32_t messageNumber, ByteView newName) {
    const MessageFinder::Found message = finder.find(conference, messageNumber);
    // A message without a header ends here quietly; the bell below is for a message found without
    // an attach line.
    if (message.block == 0) return;
    for (FileOffset unit = message.block * blockSize + 1;; unit += static_cast<FileOffset>(extendedLineSize)) {
        ExtendedLine line{};
        if (file.readBytes(unit, line.data(), line.size()) != static_cast<int64_t>(line.size())) {
            // A unit the file does not hold whole is the end of the text; a failed read is
            // not a missing attach line.
            if (program.errorNumber != dosError::shortRead) {
                reportFailure(program, file.path, program.errorNumber);
                return;
            }
            break;
        }
        if (std::memcmp(line.data(), attachMarker.data(), attachMarker.size()) == 0) {
            if (!writeAttachName(line, newName)) {
                reportProblem(program, file.path, "attach line without \")\" left unchanged");
                return;
            }
            const int64_t put = file.writeBytes(unit, line.data(), line.size());
            // Noted before the result is looked at, since a write that fell short may still have
            // changed bytes.
            finder.noteWrite(message, unit, line.size());
            if (put != static_cast<int64_t>(line.size())) reportFailure(program, file.path, program.errorNumber);
            return;
        }
        // The attach line may follow other extended lines; the first unit that is not one ends the
        // search.
        if (std::memcmp(line.data(), extendedLead.data(), extendedLead.size()) != 0) break;
    }
    flushConsole(program);
    program.host->bell(*program.host);
    printLine(program, "Unable to locate @ATTACH statement!");
}

}  // namespace qwk
