// The clock rule of the name index: whether a directory read at one instant has every later
// change stamped with a later change time, from the change time its read saw and the coarse
// clock's time before the read. Pure functions of the two times, so tests can hold the rule
// to a table of cases; posix_names.cpp says where the times come from.
#pragma once

#include <time.h>

#include <cstdint>

namespace qwk::posix {

constexpr int64_t nanosecondsPerSecond = 1000000000;

// The coarsest step of a file system clock that could have given this time: a time of whole
// seconds may come from one that keeps two-second steps (FAT); any other from one whose step
// is at most the largest power of ten that divides its nanoseconds.
inline int64_t clockStep(const struct timespec& time) {
    if (time.tv_nsec == 0) return 2 * nanosecondsPerSecond;
    int64_t step = 1;
    while (step < nanosecondsPerSecond / 10 && time.tv_nsec % (step * 10) == 0) step *= 10;
    return step;
}

inline bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// How far ahead of CLOCK_REALTIME_COARSE the fine clock can run: less than one step of the
// kernel's tick, which is 10 ms at the slowest (100 Hz); the rule allows twice that.
constexpr int64_t fineClockLead = 20 * 1000 * 1000;

// Whether every change made from `now` on gets a later change time than `changed`, on a file
// system whose times this kernel stamps (stampedByThisKernel). Such a file system takes a
// change time from the clock that CLOCK_REALTIME_COARSE reads, cut down to its step, and no
// user call can set it; so a change made from `now` on gets a later one once that clock has
// stepped past `changed`. A change time finer than a millisecond and just ahead of that
// clock can only have come from the fine clock: the file system gives fine-grained times to
// a directory whose times were looked at (multigrain times), and there the change after the
// look that read the index gets a later time anyway.
inline bool clockMovedPast(const struct timespec& changed, const struct timespec& now) {
    const int64_t step = clockStep(changed);
    const int64_t seconds = static_cast<int64_t>(changed.tv_sec) - now.tv_sec;
    const int64_t lead = seconds * nanosecondsPerSecond + (changed.tv_nsec - now.tv_nsec);
    if (step < nanosecondsPerSecond / 1000 && seconds >= 0 && seconds <= 1 && lead > 0 && lead < fineClockLead) {
        return true;
    }
    struct timespec next = changed;
    next.tv_sec += static_cast<time_t>(step / nanosecondsPerSecond);
    next.tv_nsec += static_cast<long>(step % nanosecondsPerSecond);
    if (next.tv_nsec >= nanosecondsPerSecond) {
        ++next.tv_sec;
        next.tv_nsec -= nanosecondsPerSecond;
    }
    return !before(now, next);
}

}  // namespace qwk::posix
