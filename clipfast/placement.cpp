#include "placement.h"

#include <memory>

#include "buffer_sizes.h"
#include "dos_names.h"
#include "frame.h"

namespace qwk {
namespace {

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

namespace {

Bytes numberedTarget(ByteView targetDirectory, ByteView fileName, int counter) {
    return Bytes(targetDirectory) + numberedName(fileName, counterText(counter));
}

// The first numbered name from `counter` on that no directory entry takes, or -1 when
// every one is taken.
int firstFreeNumber(Host& host, ByteView targetDirectory, ByteView fileName, int counter) {
    for (; counter < maxNumberedCandidates; ++counter) {
        if (!host.nameTaken(host, numberedTarget(targetDirectory, fileName, counter))) return counter;
    }
    return -1;
}

void printCopyingLine(Program& program, ByteView sourcePath, ByteView targetPath) {
    printText(program, "Copying ");
    printText(program, sourcePath);
    printText(program, " to ");
    printLine(program, targetPath);
}

// How much one call asks the system to copy inside itself: more than any attachment, so a
// copy is usually one call and one more that finds the end.
constexpr size_t inSystemCopyPiece = size_t{1} << 30;

// Copies the rest of the source, from the offset on, through a buffer of the program's.
CopyResult copyThroughBuffer(Host& host, HostHandle source, HostHandle target, FileOffset offset) {
    // Made for each copy rather than held for the run, and not filled: the reads fill what the
    // writes take, so after a whole copy inside the system the one read that finds the end
    // touches none of it.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[copyBufferSize]);
    for (;;) {
        const IoResult got = host.read(host, source, offset, buffer.get(), copyBufferSize);
        if (got.error != dosError::none) return CopyResult{got.error, false};
        if (got.count == 0) return CopyResult{};
        const IoResult put = host.write(host, target, offset, buffer.get(), static_cast<size_t>(got.count));
        if (put.count != got.count) return CopyResult{put.error != dosError::none ? put.error : dosError::diskFull, true};
        offset += got.count;
    }
}

}  // namespace

CopyResult copyFile(Host& host, const OpenResult& opened, HostHandle target) {
    const HostHandle source = opened.handle;
    CopyResult result{opened.error, false};
    FileTime stamp;
    if (result.error == dosError::none) result.error = host.getFileTime(host, source, stamp);
    // Inside the system while it copies, then through the program's buffer from where it
    // stopped: at the source's end that is one read that finds the end; where the system
    // makes no such copy, the whole file.
    FileOffset offset = 0;
    while (result.error == dosError::none) {
        const IoResult copied = host.copyRange(host, source, target, offset, inSystemCopyPiece);
        // The system read and wrote at once: what failed is the copy that was to be made.
        if (copied.error != dosError::none) result = CopyResult{copied.error, true};
        if (copied.count <= 0) break;
        offset += copied.count;
    }
    if (result.error == dosError::none) result = copyThroughBuffer(host, source, target, offset);
    if (result.error == dosError::none) result = CopyResult{host.setFileTime(host, target, stamp), true};
    if (source != noHandle) host.close(host, source);
    return result;
}

namespace {

// The directory a name must stay below: the current one for an empty directory name.
ByteView bound(ByteView directory) { return directory.empty() ? ByteView(".") : directory; }

void closeOpened(Host& host, const OpenResult& opened) {
    if (opened.handle != noHandle) host.close(host, opened.handle);
}

}  // namespace

void placeAttachment(Program& program, const AttachEntry& entry, ByteView packetDirectory, ByteView targetDirectory,
                     MessageFile& messages, MessageFinder& finder) {
    Host& host = *program.host;
    const Bytes sourcePath = Bytes(packetDirectory) + entry.fileName;
    // The source is opened inside the packet directory before anything else of the entry, and
    // the copy made inside the target directory, so that what is read and written is what the
    // opens kept inside. The copy's directory is looked at through the first numbered name,
    // the one a refusal names.
    const OpenResult source = host.open(host, sourcePath, HostAccess::read, bound(packetDirectory));
    if (source.outside) {
        reportProblem(program, sourcePath, "leads outside the packet directory, refused");
        return;
    }
    const Bytes firstTarget = numberedTarget(targetDirectory, entry.fileName, 0);
    // The copy is made under no name and named only when whole and on the disk, so a run
    // ended at any point leaves no numbered name on a part of a copy.
    const OpenResult target = host.createUnnamed(host, firstTarget, bound(targetDirectory));
    if (target.outside) {
        closeOpened(host, source);
        reportProblem(program, firstTarget, "leads outside the target directory, refused");
        return;
    }
    int counter = firstFreeNumber(host, targetDirectory, entry.fileName, 0);
    if (counter < 0) {  // every numbered name taken: nothing to copy to
        closeOpened(host, source);
        closeOpened(host, target);
        return;
    }
    Bytes targetPath = numberedTarget(targetDirectory, entry.fileName, counter);
    if (target.handle == noHandle) {
        closeOpened(host, source);
        printCopyingLine(program, sourcePath, targetPath);
        reportFailure(program, targetPath, target.error != dosError::none ? target.error : dosError::accessDenied);
        return;
    }
    const CopyResult copied = copyFile(host, source, target.handle);
    uint16_t error = copied.error;
    bool noNameLeft = false;
    if (error == dosError::none) {
        error = host.publish(host, target.handle, targetPath);
        // Another run took the name while the copy was made: the next free one will do.
        while (error == dosError::fileExists) {
            const int next = firstFreeNumber(host, targetDirectory, entry.fileName, counter + 1);
            if (next < 0) {
                noNameLeft = true;
                break;
            }
            counter = next;
            targetPath = numberedTarget(targetDirectory, entry.fileName, counter);
            error = host.publish(host, target.handle, targetPath);
        }
    }
    // An unpublished copy goes with its close; a published one is on the disk already, so a
    // failing close loses nothing of it.
    host.close(host, target.handle);

    // A name that leads outside by the time the copy is named is refused as when it is made.
    if (error == dosError::leadsOutside) {
        reportProblem(program, targetPath, "leads outside the target directory, refused");
        return;
    }
    printCopyingLine(program, sourcePath, targetPath);
    if (noNameLeft) {
        reportProblem(program, targetPath, "no free numbered name left, copy dropped");
        return;
    }
    if (error != dosError::none) {
        reportFailure(program, copied.error != dosError::none && !copied.target ? ByteView(sourcePath) : ByteView(targetPath),
                      error);
        return;
    }
    patchAttachLine(program, messages, finder, entry.conference, entry.messageNumber,
                    numberedName(entry.fileName, counterText(counter)));
}

}  // namespace qwk
