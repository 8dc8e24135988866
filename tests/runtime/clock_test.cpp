/*
 * Checks the clock API: successive ZV_ClockNow readings never decrease, ZV_ClockElapsed and
 * ZV_ClockElapsed64 turn a nanosecond difference into the unit picked by number, and a record
 * whose valid field is 0 stands for a reading taken at the call.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Clock, ReadingsNeverGoBack) {
    ZV_CLOCK previous{};
    ASSERT_EQ(ZV_ClockNow(&previous), 0);
    EXPECT_EQ(previous.valid, 368);
    for (int i = 0; i < 10000; ++i) {
        ZV_CLOCK now{0, 368};
        ASSERT_EQ(ZV_ClockNow(&now), 0);
        ASSERT_GE(now.ns, previous.ns);
        previous = now;
    }
    uint64_t ns = 0;
    ASSERT_EQ(ZV_ClockNow64(&ns), 0);
    EXPECT_GE(ns, previous.ns);
}

TEST(Clock, ElapsedUnits) {
    const ZV_CLOCK start{5000000000u, 368};
    // The gap is 1500001234 ns; each unit from 1 to 4 divides by a further thousand and truncates,
    // giving 1500001, 1500 and 1, while units 5 and 0 both yield 0.
    const ZV_CLOCK end{start.ns + 1500001234u, 368};
    struct Case {
        int32_t unit;
        uint64_t expected;
    } cases[] = {{1, 1500001234u}, {2, 1500001u}, {3, 1500u}, {4, 1u}, {5, 0u}, {0, 0u}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZV_ClockElapsed(start, end, c.unit), c.expected) << c.unit;
        EXPECT_EQ(ZV_ClockElapsed64(start.ns, end.ns, c.unit), c.expected) << c.unit;
    }
}

TEST(Clock, UnsetRecordsAreTakenAsNow) {
    const ZV_CLOCK unset{123, 0};
    EXPECT_EQ(ZV_ClockElapsed(unset, unset, ZV_CLOCK_NS), 0u);  // one shared reading

    ZV_CLOCK now{};
    ASSERT_EQ(ZV_ClockNow(&now), 0);
    // An unset end is read as now, so the time since a fresh reading stays under a second.
    EXPECT_LT(ZV_ClockElapsed(now, unset, ZV_CLOCK_MS), 1000u);

    const ZV_CLOCK later{now.ns + 10000000000u, 368};
    const uint64_t ms = ZV_ClockElapsed(unset, later, ZV_CLOCK_MS);
    // An unset start is read as now, just after `now`, so the 10 s gap to `later` shrinks only
    // slightly; the 9000 lower bound leaves room for a slow machine.
    EXPECT_GT(ms, 9000u);
    EXPECT_LE(ms, 10000u);
}

TEST(Clock, ElapsedFollowsASleep) {
    ZV_CLOCK start{}, end{};
    ASSERT_EQ(ZV_ClockNow(&start), 0);
    const timespec pause = {0, 20000000};
    nanosleep(&pause, nullptr);
    ASSERT_EQ(ZV_ClockNow(&end), 0);
    EXPECT_GE(ZV_ClockElapsed(start, end, ZV_CLOCK_MS), 20u);
    EXPECT_GE(ZV_ClockElapsed(start, end, ZV_CLOCK_US), 20000u);
}

}  // namespace
