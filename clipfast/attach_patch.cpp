#include "attach_patch.h"

#include <algorithm>
#include <cstring>

#include "frame.h"

namespace qwk {

bool writeAttachName(ExtendedLine& line, ByteView name) {
    const auto close = std::find(line.begin(), line.end(), ')');
    if (close == line.end()) return false;
    const size_t start = static_cast<size_t>(close - line.begin()) + 2;
    size_t oldEnd = start;
    while (oldEnd < attachNameLimit && line[oldEnd] != ' ' && line[oldEnd] != 0) ++oldEnd;
    for (size_t i = 0; i < name.size() && start + i < line.size(); ++i) {
        line[start + i] = static_cast<uint8_t>(name[i]);
    }
    for (size_t i = start + name.size(); i < oldEnd; ++i) line[i] = ' ';
    return true;
}

MessageFinder::MessageFinder(MessageFile& messages, const AttachTable& table) : file(&messages) {
    for (const AttachEntry& entry : table.entries) firstHeaders.emplace(key(entry.conference, entry.messageNumber), Found{});
}

void MessageFinder::walk() {
    for (auto& [wanted, found] : firstHeaders) found = Found{};
    size_t missing = firstHeaders.size();
    const bool whole = walkHeaders(*file, [&](int64_t block, const HeaderView& visited) {
        // A header with a block count of 0 is stepped over without being compared.
        if (!hasMessage(visited)) return WalkStep::next;
        auto wanted = firstHeaders.find(key(visited.conference(), visited.messageNumber()));
        if (wanted != firstHeaders.end() && wanted->second.block == 0) {
            wanted->second = Found{block, walkStep(visited)};
            if (--missing == 0) return WalkStep::stop;
        }
        return WalkStep::next;
    });
    // What a cut-short walk did not reach is asked again next time, as a fresh walk would.
    current = whole;
}

MessageFinder::Found MessageFinder::find(int16_t conference, int32_t messageNumber) {
    if (!current) walk();
    auto found = firstHeaders.find(key(conference, messageNumber));
    return found == firstHeaders.end() ? Found{} : found->second;
}

void MessageFinder::noteWrite(const Found& message, FileOffset position, size_t count) {
    // The text blocks between a header and the next one on the walk's path hold no header
    // the walk reads; a write anywhere else may change the path.
    const FileOffset textStart = message.block * blockSize;
    const FileOffset textEnd = (message.block + message.step - 1) * blockSize;
    const FileOffset offset = position - 1;
    if (offset < textStart || offset + static_cast<FileOffset>(count) > textEnd) current = false;
}

void patchAttachLine(Program& program, MessageFile& file, MessageFinder& finder, int16_t conference,
                     int32_t messageNumber, ByteView newName) {
    const MessageFinder::Found message = finder.find(conference, messageNumber);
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
            finder.noteWrite(message, unit, line.size());
            if (put != static_cast<int64_t>(line.size())) reportFailure(program, file.path, program.errorNumber);
            return;
        }
        if (std::memcmp(line.data(), extendedLead.data(), extendedLead.size()) != 0) break;
    }
    flushConsole(program);
    program.host->bell(*program.host);
    printLine(program, "Unable to locate @ATTACH statement!");
}

}  // namespace qwk
