// The clock rule of the POSIX host's name index: the step of the clock a change time may have
// come from, and whether a read at a coarse-clock time has every later change stamped later.
#include <gtest/gtest.h>

#include <cstdint>

#include "clock_rule.h"

namespace qwk::posix {
namespace {

constexpr int64_t second = 1000000000;

struct timespec at(int64_t seconds, int64_t nanoseconds) {
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
    return time;
}

TEST(ClockRule, TheStepIsTheCoarsestThatCouldHaveGivenTheTime) {
    const struct {
        int64_t nanoseconds;
        int64_t step;
    } rows[] = {
        {0, 2 * second},           // whole seconds: a two-second clock (FAT) may have given it
        {100000000, 100000000},    // a tenth of a second, the coarsest step below the second
        {500000000, 100000000},
        {120000000, 10000000},
        {4000000, 1000000},        // a millisecond clock
        {123456780, 10},
        {123456789, 1},            // a nanosecond clock
        {999999999, 1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(clockStep(at(1700000000, row.nanoseconds)), row.step) << row.nanoseconds << " ns";
    }
}

TEST(ClockRule, AReadCountsAsLaterOnceTheClockSteppedPastTheChange) {
    const struct {
        struct timespec changed;
        struct timespec now;
        bool movedPast;
        const char* what;
    } rows[] = {
        {at(100, 0), at(100, 0), false, "whole seconds, read in the same second"},
        {at(100, 0), at(101, 999999999), false, "whole seconds, within two seconds"},
        {at(100, 0), at(102, 0), true, "whole seconds, two seconds on"},
        {at(100, 900000000), at(100, 999999999), false, "a tenth-second step, before the next tenth"},
        {at(100, 900000000), at(101, 0), true, "a tenth-second step, carried into the next second"},
        {at(100, 4000000), at(100, 4999999), false, "a millisecond step, within it"},
        {at(100, 4000000), at(100, 5000000), true, "a millisecond step, past it"},
        {at(100, 4000000), at(100, 0), false, "a millisecond time ahead of the clock is no fine time"},
        {at(100, 123456789), at(100, 123456789), false, "a nanosecond time, read at that instant"},
        {at(100, 123456789), at(100, 123456790), true, "a nanosecond time, a nanosecond on"},
        {at(100, 123456789), at(100, 120000000), true, "a fine time just ahead of the coarse clock"},
        {at(101, 5), at(100, 999000000), true, "a fine time just ahead, across a second"},
        {at(100, 123456789), at(100, 100000000), false, "a fine time further ahead than the fine clock runs"},
        {at(102, 5), at(100, 999999999), false, "a fine time seconds ahead"},
        {at(100, 123456789), at(90, 0), false, "a clock far behind the change"},
        {at(100, 123456789), at(200, 0), true, "a clock far past the change"},
    };
    for (const auto& row : rows) EXPECT_EQ(clockMovedPast(row.changed, row.now), row.movedPast) << row.what;
}

}  // namespace
}  // namespace qwk::posix
