// The trap of the DOS test build (QWK_DOS_TRAP): it takes the place of the DOS host's one
// entry of DosCalls, counts every call of the run (the program's end aside), and as the
// environment variable QWKTRAP asks, fails the Nth call with an answer of dos_calls.h, or
// fails it and every later call swept with that answer, or ends the program at the Nth call
// before it is made (function 4Ch, as Ctrl-Break or a critical error's Abort would, with no
// word to the run's own ending). DOS then closes the run's handles.
//
//     QWKTRAP=MODE N ANSWER ERRORS [TRACE]
//
// MODE is F (the Nth call fails), A (from the Nth call on), K (ends the run there) or N (no
// fault); ANSWER an error number in hexadecimal, 0 for a short transfer; ERRORS the file that
// standard error goes to, made anew; TRACE, where given, the file that gets one byte a call
// at the end, its DosCall number. run-cases (tools/run_cases.cpp) writes the batches.
#include <cstddef>
#include <cstdint>

#include "host_dos.h"

extern "C" {
extern const volatile uint8_t __program_prefix[256];
}

namespace qwk::dos {
namespace {

// The answers each call is swept with, 0 for a short transfer, each list ending in FFh.
struct Answers {
    uint8_t list[6];
};
#define QWK_DOS_ANSWERS(...) {{__VA_ARGS__ __VA_OPT__(, ) 0xFF}},
#define QWK_DOS_CALL(name, function, changes, answers) QWK_DOS_ANSWERS answers
constexpr Answers answersOf[] = {
#include "dos_calls.h"
};
#undef QWK_DOS_ANSWERS

bool sweptWith(DosCall call, uint16_t answer) {
    for (const uint8_t* each = answersOf[static_cast<uint8_t>(call)].list; *each != 0xFF; ++each) {
        if (*each == answer) return true;
    }
    return false;
}

struct Plan {
    char mode = 'N';
    uint16_t at = 0;
    uint16_t answer = 0;
    char errors[64] = {};
    char trace[64] = {};
};
Plan plan;
DosCalls real = realDosCalls();
uint16_t calls = 0;
constexpr size_t traceRoom = 512;  // more than the swept runs make
uint8_t trace[traceRoom];

uint8_t farByte(uint16_t segment, uint16_t offset) {
    uint8_t value = 0;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

// QWKTRAP's value from the environment, whose segment is at offset 2Ch of the program
// segment prefix: NAME=VALUE strings, each ending in a NUL, the last followed by another.
bool readVariable(char (&value)[160]) {
    const uint16_t segment = static_cast<uint16_t>(__program_prefix[0x2C] | __program_prefix[0x2D] << 8);
    static const char name[] = "QWKTRAP=";
    for (uint16_t at = 0; at < 0x7F00 && farByte(segment, at) != 0;) {
        size_t matched = 0;
        while (name[matched] != 0 && farByte(segment, static_cast<uint16_t>(at + matched)) == name[matched]) ++matched;
        uint16_t end = at;
        while (farByte(segment, end) != 0) ++end;
        if (name[matched] == 0) {
            size_t n = 0;
            for (uint16_t i = static_cast<uint16_t>(at + matched); i < end && n + 1 < sizeof value; ++i) {
                value[n++] = static_cast<char>(farByte(segment, i));
            }
            value[n] = 0;
            return true;
        }
        at = static_cast<uint16_t>(end + 1);
    }
    return false;
}

const char* word(const char* text, char* out, size_t room) {
    while (*text == ' ') ++text;
    size_t n = 0;
    while (*text != 0 && *text != ' ') {
        if (n + 1 < room) out[n++] = *text;
        ++text;
    }
    out[n] = 0;
    return text;
}

uint16_t number(const char* text, uint16_t base) {
    uint16_t value = 0;
    for (; *text != 0; ++text) {
        const char c = *text;
        const uint16_t digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
        value = static_cast<uint16_t>(value * base + digit);
    }
    return value;
}

// The calls the trap makes itself go through the real entry, which the count never sees.
void writeTrace() {
    if (plan.trace[0] == 0) return;
    dosCalls() = real;
    uint16_t handle = 0;
    if (createFile(plan.trace, handle) != dosError::none) return;
    uint16_t moved = 0;
    writeFile(handle, 0, offsetOf(trace), calls < traceRoom ? calls : static_cast<uint16_t>(traceRoom), moved);
    closeFile(handle);
}

uint16_t trapped(DosCall call, Registers& r) {
    if (call == DosCall::exitProgram) {
        writeTrace();
        return real.interrupt(call, r);
    }
    if (calls < traceRoom) trace[calls] = static_cast<uint8_t>(call);
    const uint16_t n = ++calls;
    if (plan.mode == 'K' && n == plan.at) {
        dosCalls() = real;
        exitProgram(0);  // nothing of the run's own ending: DOS closes its handles
    }
    const bool fails = (plan.mode == 'F' && n == plan.at) || (plan.mode == 'A' && n >= plan.at);
    if (fails && sweptWith(call, plan.answer)) {
        r.ax = plan.answer;  // a short transfer moves no byte, and answers no error
        return plan.answer;
    }
    return real.interrupt(call, r);
}

// Reads the plan before the program's main, sends standard error to its file, and puts the
// trap in the place of the real entry.
struct Trap {
    Trap() {
        char value[160];
        if (!readVariable(value)) return;
        char field[16];
        const char* rest = word(value, field, sizeof field);
        plan.mode = field[0];
        rest = word(rest, field, sizeof field);
        plan.at = number(field, 10);
        rest = word(rest, field, sizeof field);
        plan.answer = number(field, 16);
        rest = word(rest, plan.errors, sizeof plan.errors);
        word(rest, plan.trace, sizeof plan.trace);
        uint16_t handle = 0;
        if (plan.errors[0] != 0 && createFile(plan.errors, handle) == dosError::none) {
            forceDuplicate(handle, 2);
            closeFile(handle);
        }
        dosCalls().interrupt = trapped;
    }
};
Trap installed;

}  // namespace
}  // namespace qwk::dos
