// Checks of the DOS host that the programs' runs do not reach, run under DOS by the DOS
// comparison: files made under no name and published whole, names taken, offsets of 2 GiB,
// device names, places inside a directory, the window of a file read ahead beyond the
// segment. One line a check, "ok" or "FAILED". With the tail BREAK it makes an unnamed file,
// then raises Ctrl-Break: nothing may be left. With the tail NOMEMORY it first takes all the
// memory DOS has free, so that the host finds none for its window nor for the program's spare
// memory, and checks the reads, writes and copies alone, made then as the program asks.
#include "host.h"
#include "runtime.h"

extern "C" {
// The heap's room, from the linker script.
extern char __heap_start[];
extern char __heap_end[];
// call_count.S: the hook of interrupt 21h, the vector it goes on to, and its counts.
void dosCallHook();
extern uint32_t dosCallPrevious;
extern volatile uint16_t dosReadCount;
extern volatile uint16_t dosWriteCount;
extern volatile uint16_t dosCallHandle;  // the handle whose calls are counted
}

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

// Takes every block DOS has free, after cutting the program's own block to its segment, and
// keeps them to the end of the run.
void takeAllMemory() {
    uint16_t ax = 0x4A00;
    uint16_t bx = 0x1000;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc");
    for (;;) {
        ax = 0x4800;
        bx = 0xFFFF;  // never there: DOS answers with the largest block it has
        asm volatile("int $0x21" : "+a"(ax), "+b"(bx) : : "memory", "cc");
        if (bx == 0) return;
        ax = 0x4800;
        bool failed = false;
        asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "=@ccc"(failed) : : "memory");
        if (failed) return;
    }
}

// Sets interrupt 21h to `offset` in this segment, or back to the vector kept.
void hookDosCalls(bool on) {
    if (on) {
        uint16_t ax = 0x3521;
        uint16_t bx = 0;
        uint16_t segment = 0;
        asm volatile("int $0x21\n\tmovw %%es, %2\n\tpushw %%ds\n\tpopw %%es"
                     : "+a"(ax), "=b"(bx), "=r"(segment)
                     :
                     : "memory", "cc");
        dosCallPrevious = (uint32_t{segment} << 16) | bx;
        ax = 0x2521;
        asm volatile("int $0x21" : "+a"(ax) : "d"(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dosCallHook))) : "memory", "cc");
    } else {
        const uint16_t ax = 0x2521;
        asm volatile("pushw %%ds\n\tmovw %2, %%ds\n\tint $0x21\n\tpopw %%ds"
                     :
                     : "a"(ax), "d"(static_cast<uint16_t>(dosCallPrevious)),
                       "r"(static_cast<uint16_t>(dosCallPrevious >> 16))
                     : "memory", "cc");
    }
}

// The bytes of the read-ahead checks' file as they are meant to be: a pattern that repeats only
// every 251 bytes, so a stretch served from the wrong place shows.
constexpr size_t readAheadFileSize = 30000;
char expectedByte(size_t at) { return static_cast<char>((at % 251) * 7 + 1); }

bool readsAsExpected(qwk::HostHandle handle, size_t at, size_t count, const char* model) {
    char got[64];
    const qwk::IoResult read = host.read(host, handle, static_cast<qwk::FileOffset>(at), got, count);
    if (read.error != dosError::none || read.count != static_cast<int64_t>(count)) return false;
    for (size_t i = 0; i < count; ++i) {
        if (got[i] != model[at + i]) return false;
    }
    return true;
}

// The window of a file read ahead beyond the segment, and the copies made through it; with
// `memory` false, the host had none to take, and every read and write goes to DOS as asked.
void checkReadAhead(bool memory) {
    const char* name = memory ? "PIECEM.DAT" : "PIECEN.DAT";
    char* model = new char[readAheadFileSize];
    for (size_t i = 0; i < readAheadFileSize; ++i) model[i] = expectedByte(i);
    qwk::OpenResult made = host.create(host, name);
    for (size_t at = 0; at < readAheadFileSize; at += 2000) host.write(host, made.handle, static_cast<qwk::FileOffset>(at), model + at, 2000);
    host.close(host, made.handle);

    hookDosCalls(true);
    const qwk::OpenResult file = host.open(host, name, qwk::HostAccess::readWrite, {});
    dosCallHandle = static_cast<uint16_t>(file.handle);
    dosReadCount = 0;
    bool whole = true;
    char* buffer = new char[2048];
    size_t at = 0;
    for (;; at += 2048) {
        const qwk::IoResult got = host.read(host, file.handle, static_cast<qwk::FileOffset>(at), buffer, 2048);
        const size_t expected = at + 2048 <= readAheadFileSize ? 2048 : (at < readAheadFileSize ? readAheadFileSize - at : 0);
        if (got.error != dosError::none || got.count != static_cast<int64_t>(expected)) whole = false;
        for (size_t i = 0; i < expected && whole; ++i) whole = buffer[i] == model[at + i];
        if (expected == 0) break;
    }
    check("file read in pieces, every byte right to its end", whole);
    // Without the window: the whole pieces, a short one and one that finds the end.
    check(memory ? "file read ahead in one read of DOS" : "file read in the pieces asked, with no memory",
          dosReadCount == (memory ? 1 : readAheadFileSize / 2048 + 2));

    // A write into what was read ahead: at once, the first; then held with the next ones.
    dosWriteCount = 0;
    host.write(host, file.handle, 1000, "WXYZ", 4);
    for (size_t i = 0; i < 4; ++i) model[1000 + i] = "WXYZ"[i];
    check("first write into the window made at once", dosWriteCount == 1);
    check("write read back", readsAsExpected(file.handle, 996, 16, model));
    host.write(host, file.handle, 3000, "3", 1);
    host.write(host, file.handle, 5000, "5", 1);
    model[3000] = '3';
    model[5000] = '5';
    check(memory ? "later writes into the window held" : "every write made at once", dosWriteCount == (memory ? 1 : 3));
    check("held writes read back", readsAsExpected(file.handle, 2990, 16, model) && readsAsExpected(file.handle, 4990, 16, model));
    const qwk::OpenResult other = host.open(host, name, qwk::HostAccess::readWrite, {});
    check("held writes made in one before the next call", dosWriteCount == (memory ? 2 : 3));
    // DOSBox shows one handle's writes through another only once the writing handle moves its
    // pointer or is closed: the other handle writes and is closed, then the first reads.
    host.write(host, other.handle, 2000, "Q", 1);
    model[2000] = 'Q';
    host.close(host, other.handle);
    check("a write through another handle read back", readsAsExpected(file.handle, 1990, 16, model));
    host.close(host, file.handle);

    // The file as it now is, read anew, and its copy.
    const qwk::OpenResult again = host.open(host, name, qwk::HostAccess::read, {});
    whole = true;
    for (at = 0; at < readAheadFileSize && whole; at += 40) whole = readsAsExpected(again.handle, at, 40, model);
    check("file holds every write", whole);
    const qwk::OpenResult copy = host.create(host, memory ? "COPYM.DAT" : "COPYN.DAT");
    dosCallHandle = static_cast<uint16_t>(again.handle);
    dosReadCount = 0;
    int64_t copied = 0;
    for (;;) {
        const qwk::IoResult step = host.copyRange(host, again.handle, copy.handle, copied, size_t{1} << 30);
        if (step.error != dosError::none || step.count <= 0) break;
        copied += step.count;
    }
    if (memory) {
        const bool oneRead = dosReadCount == 1;
        whole = copied == static_cast<int64_t>(readAheadFileSize);
        for (at = 0; at < readAheadFileSize && whole; at += 40) whole = readsAsExpected(copy.handle, at, 40, model);
        check("copied through the block in one read", whole && oneRead);
    } else {
        check("no copy without the block", copied == 0);
    }
    host.close(host, copy.handle);
    host.close(host, again.handle);
    hookDosCalls(false);
    delete[] buffer;
    delete[] model;
}

// The program's spare memory: with memory free, a block of the size asked for whose bytes
// read back as written across its 64 KiB boundaries, and nothing moved beyond its end; with
// none free, none, and every move refused.
void checkSpare(bool memory) {
    constexpr uint32_t asked = 0x30000 + 40;  // three 64 KiB segments and a few bytes
    const qwk::LengthResult spare = host.spareMemory(host, asked);
    if (!memory) {
        check("no spare memory with none free", spare.error == dosError::none && spare.length == 0);
        char byte = 0;
        check("no move into spare memory with none free",
              host.spareWrite(host, 0, &byte, 1) == dosError::invalidFunction &&
                  host.spareRead(host, 0, &byte, 1) == dosError::invalidFunction);
        return;
    }
    check("spare memory of the size asked, in paragraphs", spare.error == dosError::none && spare.length == asked + 8);
    check("spare memory taken once", host.spareMemory(host, 100).length == spare.length);
    constexpr size_t count = 3000;
    char* written = new char[count];
    char* read = new char[count];
    bool same = true;
    for (const uint32_t at : {uint32_t{0}, uint32_t{0xFFFF - 1000}, uint32_t{0x1FFFE}, uint32_t{asked + 8 - count}}) {
        for (size_t i = 0; i < count; ++i) written[i] = static_cast<char>((at + i * 7) % 251);
        same = same && host.spareWrite(host, at, written, count) == dosError::none;
        for (size_t i = 0; i < count; ++i) read[i] = 0;
        same = same && host.spareRead(host, at, read, count) == dosError::none;
        for (size_t i = 0; i < count; ++i) same = same && read[i] == written[i];
    }
    check("spare memory reads back what was written, across 64 KiB", same);
    // What the first write put at 0 is still there after the others.
    same = host.spareRead(host, 0, read, 16) == dosError::none;
    for (size_t i = 0; i < 16; ++i) same = same && read[i] == static_cast<char>(i * 7 % 251);
    check("spare memory keeps each range apart", same);
    const uint32_t end = static_cast<uint32_t>(spare.length);
    check("no move past the spare memory's end",
          host.spareWrite(host, end - 2, written, 4) == dosError::invalidFunction &&
              host.spareRead(host, end, read, 1) == dosError::invalidFunction &&
              host.spareRead(host, 0xFFFFFFF0, read, 32) == dosError::invalidFunction);
    delete[] written;
    delete[] read;
}

}  // namespace

int main(int argc, char** argv) {
    const qwk::Bytes tail = qwk::hostRawTail(argc, argv);
    const bool noMemory = tail.find("NOMEMORY") != qwk::Bytes::npos;
    if (noMemory) takeAllMemory();
    qwk::prepareHostProcess();
    host = qwk::systemHost();

    if (noMemory) {
        checkReadAhead(false);
        checkSpare(false);
        say(failures == 0 ? "all checks ok\r\n" : "some checks FAILED\r\n");
        return 0;
    }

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
    // enough memory". The blocks are sized by the heap this build has.
    const size_t blockSize = static_cast<size_t>(__heap_end - __heap_start) / 22 & ~size_t{3};
    for (int round = 0; round < 3; ++round) {
        char* blocks[20];
        for (char*& block : blocks) block = new char[blockSize];
        for (int i : {3, 17, 7, 11, 1, 19, 9, 13, 5, 15, 0, 18, 8, 12, 2, 16, 6, 10, 14, 4}) delete[] blocks[i];
        char* whole = new char[19 * blockSize];
        whole[0] = whole[19 * blockSize - 1] = 1;
        delete[] whole;
    }
    check("heap memory freed in any order reused", true);

    checkReadAhead(true);
    checkSpare(true);

    say(failures == 0 ? "all checks ok\r\n" : "some checks FAILED\r\n");
    return 0;
}
