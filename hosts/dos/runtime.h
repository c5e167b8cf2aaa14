// What the DOS run time shares with the DOS host: the program's end, the critical-error
// mark its interrupt 24h entry sets, the entries of the interrupt handlers, and the
// memory figures of a test build.
#pragma once

#include <cstdint>

extern "C" {

// Set by the interrupt 24h entry when DOS met a critical error and was answered Fail.
extern volatile uint8_t qwkDosCriticalHit;
// The start-up's entries for interrupts 24h and 23h (offsets in the program's segment).
void qwkDosCriticalEntry();
void qwkDosBreakEntry();

// Called once before the program ends, by any path (end of main, Ctrl-Break, no memory):
// the host puts back what it changed. Set by the host; may be empty.
extern void (*qwkDosBeforeExit)();
// Called by a Ctrl-Break, before qwkDosBeforeExit: the host drops its unpublished files.
extern void (*qwkDosOnBreak)();
// Called before the run time writes a line of its own to standard error ("Not enough
// memory"): the host writes out the output it gathered, so the line comes after it.
extern void (*qwkDosBeforeMessage)();

// Ends the program with the exit code, after qwkDosBeforeExit.
[[noreturn]] void qwkDosExit(int code);

}
