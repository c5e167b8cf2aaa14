#include "placement.h"

#include "buffer_sizes.h"
#include "files.h"
#include "frame.h"

namespace qwk {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasParentComponent(ByteView name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Bytes counterText(int counter) {
    const char digits[] = {static_cast<char>('0' + counter / 100 % 10), static_cast<char>('0' + counter / 10 % 10),
                           static_cast<char>('0' + counter % 10)};
    return Bytes(digits, sizeof digits);
}

Bytes numberedName(ByteView name, ByteView counter) {
    const size_t dot = name.rfind('.');
    Bytes result = dot == ByteView::npos ? rightTrim(name) + "." : Bytes(name.substr(0, dot + 1));
    result += counter;
    return result;
}

ByteView listedNameProblem(ByteView name) {
    if (!name.empty() && isSeparator(name[0])) return "absolute name refused";
    if (name.size() >= 2 && name[1] == ':') return "drive in name refused";
    for (char c : name) {
        if (static_cast<uint8_t>(c) < 0x20) return "control byte in name refused";
        if (c == '*' || c == '?') return "wildcard in name refused";
    }
    if (hasParentComponent(name)) return "name leaving the packet directory refused";
    return {};
}

bool copyFile(Program& program, ByteView sourcePath, ByteView targetPath, HostHandle target, Bytes& buffer) {
    Host& host = *program.host;
    HostHandle source = noHandle;
    ByteView failedName = sourcePath;
    uint16_t error = dosError::none;

    const OpenResult opened = host.open(host, sourcePath, HostAccess::read);
    source = opened.handle;
    error = opened.error;
    FileTime stamp;
    if (error == dosError::none) error = host.getFileTime(host, source, stamp);
    for (FileOffset offset = 0; error == dosError::none;) {
        const IoResult got = host.read(host, source, offset, buffer.data(), buffer.size());
        if (got.error != dosError::none) {
            error = got.error;
            break;
        }
        if (got.count == 0) break;
        const IoResult put = host.write(host, target, offset, buffer.data(), static_cast<size_t>(got.count));
        if (put.count != got.count) {
            failedName = targetPath;
            error = put.error != dosError::none ? put.error : dosError::diskFull;
            break;
        }
        offset += got.count;
    }
    if (error == dosError::none) {
        failedName = targetPath;
        error = host.setFileTime(host, target, stamp);
    }
    // A close that fails may have lost data on its way to the disk.
    const uint16_t closeError = host.close(host, target);
    if (error == dosError::none && closeError != dosError::none) {
        failedName = targetPath;
        error = closeError;
    }
    if (source != noHandle) host.close(host, source);
    if (error == dosError::none) return true;

    reportFailure(program, failedName, error);
    // Nothing of an incomplete copy stays behind.
    const uint16_t removeError = host.remove(host, targetPath);
    if (removeError != dosError::none) reportProblem(program, targetPath, "incomplete copy could not be removed");
    return false;
}

void placeAttachment(Program& program, const AttachEntry& entry, ByteView packetDirectory, ByteView targetDirectory,
                     MessageFile& messages, MessageFinder& finder) {
    Host& host = *program.host;
    const Bytes sourcePath = Bytes(packetDirectory) + entry.fileName;
    for (int counter = 0; counter < maxNumberedCandidates; ++counter) {
        const Bytes candidate = numberedName(entry.fileName, counterText(counter));
        const Bytes targetPath = Bytes(targetDirectory) + candidate;
        if (fileExists(program, targetPath)) continue;
        // Made exclusively: a name taken by anything at all, even at this moment, is passed.
        const OpenResult target = host.create(host, targetPath, HostCreate::exclusive);
        if (target.error == dosError::fileExists) continue;

        printText(program, "Copying ");
        printText(program, sourcePath);
        printText(program, " to ");
        printLine(program, targetPath);
        if (target.handle == noHandle) {
            reportFailure(program, targetPath, target.error);
            return;
        }
        Bytes buffer(copyBufferSize, '\0');
        if (copyFile(program, sourcePath, targetPath, target.handle, buffer)) {
            patchAttachLine(program, messages, finder, entry.conference, entry.messageNumber, candidate);
        }
        return;
    }
}

}  // namespace qwk
