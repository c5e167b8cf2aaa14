// The DOS run time of the programs: start of the C++ program, memory functions, a free-list
// heap, the C++ library's error entries and the 64-bit division helpers, all over the DOS
// services. Built with -fno-tree-loop-distribute-patterns, so that the byte loops below are
// not turned into calls to the functions they define. memcpy and memset move with the string
// instructions, whose segment is DS and ES alike, as the start-up sets them.
#include "runtime.h"

#include "host_dos.h"

#include <bits/functexcept.h>
#include <unordered_map>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

extern "C" {
extern const volatile uint8_t __program_prefix[256];  // at offset 0 of the segment
extern char __heap_start[];
extern char __heap_end[];
extern char __stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int main(int argc, char** argv);
size_t strlen(const char* text);  // defined below with the other C library functions
}

volatile uint8_t qwkDosCriticalHit = 0;
void (*qwkDosBeforeExit)() = nullptr;
void (*qwkDosOnBreak)() = nullptr;
void (*qwkDosBeforeMessage)() = nullptr;

namespace {

void writeHandle(uint16_t handle, const char* text, uint16_t count) {
    uint16_t moved = 0;
    qwk::dos::writeConsole(handle, 0, qwk::dos::offsetOf(text), count, moved);
}

[[noreturn]] void fail(const char* why) {
    if (qwkDosBeforeMessage != nullptr) qwkDosBeforeMessage();
    writeHandle(2, why, static_cast<uint16_t>(strlen(why)));
    writeHandle(2, "\r\n", 2);
    qwkDosExit(0);
}

// The command tail, copied out of the program segment prefix before anything can reuse
// that memory (DOS's default transfer area for directory searches lies over it).
char tail[128];
char programName[] = "";
char* arguments[] = {programName, tail, nullptr};

void copyCommandTail() {
    const volatile uint8_t* prefix = __program_prefix;
    size_t length = prefix[0x80];
    if (length > 126) length = 126;
    size_t i = 0;
    for (; i < length && prefix[0x81 + i] != '\r'; ++i) tail[i] = static_cast<char>(prefix[0x81 + i]);
    tail[i] = 0;
}

// The heap: chunks between the zeroed data and the stack's room, each led by its size;
// free chunks are kept in address order and merged with free neighbours, so memory freed
// in any order is reused.
struct FreeChunk {
    size_t size;  // of the whole chunk, its size word included
    FreeChunk* next;
};
constexpr size_t sizeWord = sizeof(size_t);
constexpr size_t smallestChunk = sizeof(FreeChunk);

FreeChunk* freeList = nullptr;
size_t bytesInUse = 0;
size_t peakInUse = 0;
char* highWater = nullptr;  // the end of the highest chunk handed out

void startHeap() {
    auto* all = reinterpret_cast<FreeChunk*>(__heap_start);
    all->size = static_cast<size_t>(__heap_end - __heap_start) & ~size_t{3};
    all->next = nullptr;
    freeList = all;
    highWater = __heap_start;
}

void* allocate(size_t count) {
    size_t need = (count + sizeWord + 3) & ~size_t{3};
    if (need < smallestChunk || need < count) need = smallestChunk;
    if (count > static_cast<size_t>(__heap_end - __heap_start)) fail("Not enough memory");
    for (FreeChunk** link = &freeList; *link != nullptr; link = &(*link)->next) {
        FreeChunk* chunk = *link;
        if (chunk->size < need) continue;
        if (chunk->size - need >= smallestChunk) {
            auto* rest = reinterpret_cast<FreeChunk*>(reinterpret_cast<char*>(chunk) + need);
            rest->size = chunk->size - need;
            rest->next = chunk->next;
            *link = rest;
            chunk->size = need;
        } else {
            *link = chunk->next;
        }
        bytesInUse += chunk->size;
        if (bytesInUse > peakInUse) peakInUse = bytesInUse;
        char* end = reinterpret_cast<char*>(chunk) + chunk->size;
        if (end > highWater) highWater = end;
        return reinterpret_cast<char*>(chunk) + sizeWord;
    }
    fail("Not enough memory");
}

void release(void* pointer) {
    if (pointer == nullptr) return;
    auto* chunk = reinterpret_cast<FreeChunk*>(static_cast<char*>(pointer) - sizeWord);
    bytesInUse -= chunk->size;
    FreeChunk** link = &freeList;
    while (*link != nullptr && *link < chunk) link = &(*link)->next;
    chunk->next = *link;
    *link = chunk;
    if (chunk->next != nullptr && reinterpret_cast<char*>(chunk) + chunk->size == reinterpret_cast<char*>(chunk->next)) {
        chunk->size += chunk->next->size;
        chunk->next = chunk->next->next;
    }
    if (link != &freeList) {
        // The chunk before: reached again from the start, since the list has no back links.
        for (FreeChunk* before = freeList; before != nullptr; before = before->next) {
            if (before->next != chunk) continue;
            if (reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(chunk)) {
                before->size += chunk->size;
                before->next = chunk->next;
            }
            break;
        }
    }
}

#ifdef QWK_DOS_MEMORY_REPORT
// A test build appends its figures to \MEMUSE.TXT on the current drive: the heap's peak in
// use and its highest point, and the depth the stack reached over its pattern.
char* decimal(char* out, size_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* words(char* out, const char* text) {
    while (*text != 0) *out++ = *text++;
    return out;
}

void reportMemory() {
    const auto* stackRoom = reinterpret_cast<const uint8_t*>(__heap_end);
    const auto* untouched = stackRoom;
    while (untouched < reinterpret_cast<const uint8_t*>(__stack_top) && *untouched == 0xA5) ++untouched;
    char line[96];
    char* out = words(line, "heap peak ");
    out = decimal(out, peakInUse);
    out = words(out, " high ");
    out = decimal(out, static_cast<size_t>(highWater - __heap_start));
    out = words(out, " of ");
    out = decimal(out, static_cast<size_t>(__heap_end - __heap_start));
    out = words(out, " stack ");
    out = decimal(out, static_cast<size_t>(reinterpret_cast<const char*>(__stack_top) + 4 -
                                           reinterpret_cast<const char*>(untouched)));
    out = words(out, " of ");
    out = decimal(out, static_cast<size_t>(__stack_top + 4 - __heap_end));
    out = words(out, "\r\n");
    static const char name[] = "\\MEMUSE.TXT";
    uint16_t handle = 0;
    if (qwk::dos::openFile(name, 1, handle) != 0 && qwk::dos::createFile(name, handle) != 0) return;
    uint32_t end = 0;
    qwk::dos::movePointer(handle, 2, 0, end);
    uint16_t moved = 0;
    qwk::dos::writeFile(handle, 0, qwk::dos::offsetOf(line), static_cast<uint16_t>(out - line), moved);
    qwk::dos::closeFile(handle);
}
#endif

}  // namespace

extern "C" {

[[noreturn]] void qwkDosExit(int code) {
    void (*beforeExit)() = qwkDosBeforeExit;
    qwkDosBeforeExit = nullptr;  // once, even if it ends the program again
    if (beforeExit != nullptr) beforeExit();
#ifdef QWK_DOS_MEMORY_REPORT
    reportMemory();
#endif
    qwk::dos::exitProgram(static_cast<uint8_t>(code & 0xFF));
}

[[noreturn]] void qwkDosStart() {
    copyCommandTail();
    startHeap();
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end; ++constructor) (*constructor)();
    qwkDosExit(main(2, arguments));
}

[[noreturn]] void qwkDosBreak() {
    void (*onBreak)() = qwkDosOnBreak;
    qwkDosOnBreak = nullptr;
    if (onBreak != nullptr) onBreak();
    qwkDosExit(0);
}

// Static objects need no destruction: DOS takes back the memory and the files at the end.
int atexit(void (*)()) { return 0; }

// The string moves, four bytes a move and then the last few: a chunk that fits in the segment
// moves in a few hundred steps where a loop of bytes takes thousands (the console's lines, the
// list's entries, the pieces of the message file).
void* memcpy(void* target, const void* source, size_t count) {
    uint16_t out = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(target));
    uint16_t in = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source));
    uint16_t n = static_cast<uint16_t>(count);
    asm volatile("movw %%cx, %%dx\n\tshrw $2, %%cx\n\trep movsl\n\tmovw %%dx, %%cx\n\tandw $3, %%cx\n\trep movsb"
                 : "+D"(out), "+S"(in), "+c"(n)
                 :
                 : "dx", "memory", "cc");
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    auto* out = static_cast<uint8_t*>(target);
    const auto* in = static_cast<const uint8_t*>(source);
    if (out <= in || out >= in + count) return memcpy(target, source, count);
    while (count-- > 0) out[count] = in[count];
    return target;
}

void* memset(void* target, int value, size_t count) {
    uint16_t out = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(target));
    uint16_t n = static_cast<uint16_t>(count);
    const uint32_t pattern = uint32_t{static_cast<uint8_t>(value)} * 0x01010101u;
    asm volatile("movw %%cx, %%dx\n\tshrw $2, %%cx\n\trep stosl\n\tmovw %%dx, %%cx\n\tandw $3, %%cx\n\trep stosb"
                 : "+D"(out), "+c"(n)
                 : "a"(pattern)
                 : "dx", "memory", "cc");
    return target;
}

int memcmp(const void* a, const void* b, size_t count) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void* memchr(const void* text, int value, size_t count) {
    const auto* in = static_cast<const uint8_t*>(text);
    for (size_t i = 0; i < count; ++i) {
        if (in[i] == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(in + i);
    }
    return nullptr;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// 64-bit division by shift and subtract: the programs only divide 64-bit numbers to write
// them as text.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    if (divisor == 0) fail("Division by zero");
    uint64_t quotient = 0;
    uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return __udivmoddi4(a, b, nullptr); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t rest = 0;
    __udivmoddi4(a, b, &rest);
    return rest;
}

int64_t __divdi3(int64_t a, int64_t b) {
    const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    const uint64_t q = __udivmoddi4(ua, ub, nullptr);
    return static_cast<int64_t>((a < 0) != (b < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t a, int64_t b) {
    const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    uint64_t rest = 0;
    __udivmoddi4(ua, ub, &rest);
    return static_cast<int64_t>(a < 0 ? 0 - rest : rest);
}

}  // extern "C"

void* operator new(size_t count) { return allocate(count); }
void* operator new[](size_t count) { return allocate(count); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }

// The C++ library reports misuse through these; without exceptions the program ends with
// a line on standard error.
namespace std {
void __throw_bad_alloc() { fail("Not enough memory"); }
void __throw_bad_array_new_length() { fail("Not enough memory"); }
void __throw_length_error(const char*) { fail("Length error"); }
void __throw_logic_error(const char*) { fail("Logic error"); }
void __throw_out_of_range(const char*) { fail("Out of range"); }
void __throw_out_of_range_fmt(const char*, ...) { fail("Out of range"); }
void __throw_invalid_argument(const char*) { fail("Invalid argument"); }
void __throw_bad_function_call() { fail("Bad function call"); }

namespace __detail {

// The bucket counts of std::unordered_map: the least odd number not below the count that no
// odd number up to its square root divides, which keeps the hash spread over the buckets.
// The programs never change the maximum load factor from 1, so a table holds as many
// elements as it has buckets; the policy counts in whole numbers and needs no coprocessor.
size_t _Prime_rehash_policy::_M_next_bkt(size_t count) const {
    size_t candidate = count < 3 ? 3 : count | 1;
    for (;; candidate += 2) {
        bool prime = true;
        for (size_t d = 3; d * d <= candidate; d += 2) {
            if (candidate % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) break;
    }
    _M_next_resize = candidate;
    return candidate;
}

std::pair<bool, size_t> _Prime_rehash_policy::_M_need_rehash(size_t buckets, size_t elements, size_t inserted) const {
    if (elements + inserted <= _M_next_resize) return {false, 0};
    const size_t wanted = elements + inserted;
    if (wanted > buckets) {
        const size_t doubled = buckets * _S_growth_factor;
        return {true, _M_next_bkt(wanted > doubled ? wanted : doubled)};
    }
    _M_next_resize = buckets;
    return {false, 0};
}

}  // namespace __detail
}  // namespace std
