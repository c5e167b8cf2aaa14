// Checks of the DOS host that the programs' runs do not reach, run under DOS by the DOS
// comparison: files made under no name and published whole, names taken, offsets of 2 GiB,
// device names, places inside a directory. One line a check, "ok" or "FAILED". With the
// tail BREAK it makes an unnamed file, then raises Ctrl-Break: nothing may be left.
#include "host.h"
#include "runtime.h"

namespace {

using qwk::ByteView;
using qwk::Host;
namespace dosError = qwk::dosError;

Host host;
int failures = 0;

void say(ByteView text) { host.consoleWrite(host, qwk::ConsoleStream::output, text.data(), text.size()); }

void check(ByteView name, bool good) {
    say(name);
    say(good ? ": ok\r\n" : ": FAILED\r\n");
    if (!good) ++failures;
}

bool holds(ByteView name, ByteView bytes) {
    const qwk::OpenResult file = host.open(host, name, qwk::HostAccess::read, {});
    if (file.error != dosError::none) return false;
    char buffer[16] = {};
    const qwk::IoResult got = host.read(host, file.handle, 0, buffer, sizeof buffer);
    host.close(host, file.handle);
    return got.error == dosError::none && ByteView(buffer, static_cast<size_t>(got.count)) == bytes;
}

bool write(qwk::HostHandle handle, ByteView bytes) {
    return host.write(host, handle, 0, bytes.data(), bytes.size()).count == static_cast<int64_t>(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    qwk::prepareHostProcess();
    host = qwk::systemHost();
    const qwk::Bytes tail = qwk::hostCommandTail(argc, argv);

    if (tail.find("BREAK") != qwk::Bytes::npos) {
        const qwk::OpenResult file = host.createUnnamed(host, "OUT\\STOPPED.TXT", {});
        write(file.handle, "cut short");
        asm volatile("int $0x23");  // as DOS does when Ctrl-Break is pressed
        say("still running after Ctrl-Break\r\n");
        return 0;
    }

    // A file made under no name, then published whole.
    qwk::OpenResult file = host.createUnnamed(host, "OUT\\NEW.TXT", {});
    check("unnamed file made", file.error == dosError::none);
    check("unnamed file written", write(file.handle, "abc"));
    check("unnamed file not under its name", !host.nameTaken(host, "OUT\\NEW.TXT"));
    check("unnamed file under a temporary name", host.findFirst(host, "OUT\\*.$$$"));
    check("published", host.publish(host, file.handle, "OUT\\NEW.TXT") == dosError::none);
    check("published file still open", write(file.handle, "abcd"));
    check("published file closed", host.close(host, file.handle) == dosError::none);
    check("published file under its name", holds("OUT\\NEW.TXT", "abcd"));
    check("no temporary name left", !host.findFirst(host, "OUT\\*.$$$"));

    // Publishing never replaces; the file stays open and unnamed, and closing drops it.
    file = host.createUnnamed(host, "OUT\\NEW.TXT", {});
    write(file.handle, "other");
    check("publish refuses a taken name", host.publish(host, file.handle, "OUT\\NEW.TXT") == dosError::fileExists);
    check("refused file still open", write(file.handle, "other!"));
    check("refused file under another name", host.publish(host, file.handle, "OUT\\OTHER.TXT") == dosError::none);
    host.close(host, file.handle);
    check("taken name unchanged", holds("OUT\\NEW.TXT", "abcd"));
    check("other name holds the file", holds("OUT\\OTHER.TXT", "other!"));
    check("publish refuses a directory's name", [] {
        const qwk::OpenResult dropped = host.createUnnamed(host, "OUT\\X", {});
        const bool refused = host.publish(host, dropped.handle, "OUT\\SUB") == dosError::fileExists;
        host.close(host, dropped.handle);
        return refused;
    }());
    check("closed unpublished file dropped", !host.findFirst(host, "OUT\\*.$$$"));

    // Names taken: any entry, matched as DOS matches names.
    check("a file's name is taken", host.nameTaken(host, "out\\new.txt"));
    check("a directory's name is taken", host.nameTaken(host, "OUT\\SUB"));
    check("a free name is not taken", !host.nameTaken(host, "OUT\\FREE.TXT"));
    check("a wildcard takes nothing", !host.nameTaken(host, "OUT\\*.TXT"));
    check("create refuses a file", host.create(host, "OUT\\NEW.TXT").error == dosError::fileExists);
    check("create refuses a directory", host.create(host, "OUT\\SUB").error == dosError::fileExists);

    // Offsets DOS files cannot reach are refused, never wrapped to the start of the file.
    file = host.open(host, "OUT\\NEW.TXT", qwk::HostAccess::readWrite, {});
    char byte = 0;
    const qwk::FileOffset twoGiB = qwk::FileOffset{1} << 31;
    const qwk::IoResult far = host.read(host, file.handle, twoGiB, &byte, 1);
    check("read at 2 GiB refused", far.count == 0 && far.error != dosError::none);
    const qwk::IoResult across = host.write(host, file.handle, twoGiB - 1, "xy", 2);
    check("write across 2 GiB refused", across.count == 0 && across.error != dosError::none);
    const qwk::IoResult wrapped = host.read(host, file.handle, twoGiB * 2, &byte, 1);
    check("read at 4 GiB refused", wrapped.count == 0 && wrapped.error != dosError::none);
    host.close(host, file.handle);
    check("file unchanged by refused writes", holds("OUT\\NEW.TXT", "abcd"));

    // Devices are no files.
    check("NUL is not opened", host.open(host, "NUL", qwk::HostAccess::read, {}).error == dosError::accessDenied);
    check("CON.TXT is not opened", host.open(host, "OUT\\CON.TXT", qwk::HostAccess::read, {}).error != dosError::none);
    check("CON is not created", host.create(host, "CON").error != dosError::none);
    check("CON is no file found", !host.findFirst(host, "CON"));
    check("a directory is no file found", !host.findFirst(host, "OUT\\SUB"));

    // DOS knows no links: a name below a directory opens and is made as written.
    const qwk::OpenResult below = host.open(host, "out\\new.txt", qwk::HostAccess::read, "OUT");
    check("opened below a directory", below.error == dosError::none && !below.outside);
    if (below.handle != qwk::noHandle) host.close(host, below.handle);
    const qwk::OpenResult madeBelow = host.createUnnamed(host, "OUT\\SUB\\A.000", "OUT");
    check("made below a directory", madeBelow.error == dosError::none && !madeBelow.outside);
    if (madeBelow.handle != qwk::noHandle) host.close(host, madeBelow.handle);

    // One program at a time: the lock takes nothing and holds nothing.
    const qwk::OpenResult held = host.lock(host, "OUT\\NEW.TXT", qwk::HostLock::exclusive, false);
    check("no lock is taken", held.error == dosError::none && held.handle == qwk::noHandle);

    // The critical-error vector leads to the program's entry, which answers Fail (3) and
    // marks the error, as DOS would find it during a failing disk call.
    uint16_t ax = 0x3524;
    uint16_t bx = 0;
    uint16_t segment = 0;
    uint16_t own = 0;
    asm volatile("int $0x21\n\tmovw %%es, %2\n\tmovw %%cs, %3\n\tpushw %%ds\n\tpopw %%es"
                 : "+a"(ax), "=b"(bx), "=r"(segment), "=r"(own)
                 :
                 : "memory", "cc");
    check("critical-error vector hooked", segment == own && bx == static_cast<uint16_t>(
                                                                 reinterpret_cast<uintptr_t>(&qwkDosCriticalEntry)));
    qwkDosCriticalHit = 0;
    ax = 0x0000;  // a read on drive A:
    uint16_t di = 0x0002;  // drive not ready
    asm volatile("int $0x24" : "+a"(ax), "+D"(di) : : "memory", "cc");
    check("critical error answered Fail", (ax & 0xFF) == 3 && qwkDosCriticalHit == 1);

    // The heap reuses memory freed in any order: twenty blocks that fill most of it, freed
    // out of order, merge again, so one block of nearly their whole size fits where they
    // were; without the merge the heap would run out, and the run would end here with "Not
    // enough memory".
    for (int round = 0; round < 3; ++round) {
        char* blocks[20];
        for (char*& block : blocks) block = new char[2000];
        for (int i : {3, 17, 7, 11, 1, 19, 9, 13, 5, 15, 0, 18, 8, 12, 2, 16, 6, 10, 14, 4}) delete[] blocks[i];
        char* whole = new char[38000];
        whole[0] = whole[37999] = 1;
        delete[] whole;
    }
    check("heap memory freed in any order reused", true);

    say(failures == 0 ? "all checks ok\r\n" : "some checks FAILED\r\n");
    return 0;
}
