/*
 * Tests the counting semaphore, both heap-made (ZV_SemCreate/ZV_SemDestroy) and in place
 * (ZV_SemInit/ZV_SemDestroyObj). It checks creation limits and taking units with a timeout (0
 * tries once, -1 has no limit). Units are given back one at a time with Post or several with
 * Release, both refused past the maximum. It also checks that timed waits end either on time or
 * when units arrive.
 */
#include "runtime/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "runtime/errors.h"
#include "support/runtime_thread.h"
#include "support/trace_capture.h"

namespace {

using zvtest::elapsed_ms;

TEST(Semaphore, CreateChecksItsLimits) {
    struct Case {
        int32_t initial;
        int32_t maximum;
        int32_t result;
    } cases[] = {
        {0, 1, ZV_OK},      {1, 1, ZV_OK},         {0, 0x7FFFFFFF, ZV_OK}, {2, 1, ZV_EINVAL},
        {0, 0, ZV_EINVAL},  {-1, 5, ZV_EINVAL},  // -1 compares as a huge unsigned count
    };
    for (const auto& c : cases) {
        // A non-null dummy shows that Create writes nullptr on failure and Destroy clears it after
        // success.
        ZV_SEM* sem = reinterpret_cast<ZV_SEM*>(1);
        EXPECT_EQ(ZV_SemCreate(&sem, c.initial, c.maximum), c.result)
            << c.initial << "/" << c.maximum;
        if (c.result == ZV_OK) {
            EXPECT_EQ(ZV_SemDestroy(&sem), ZV_OK);
        }
        EXPECT_EQ(sem, nullptr);
    }
}

TEST(Semaphore, UnitsAreTakenAndGivenBack) {
    ZV_SEM sem;
    ASSERT_EQ(ZV_SemInit(&sem, 2, 2), ZV_OK);
    EXPECT_EQ(ZV_SemWaitObj(&sem, 0), ZV_OK);
    // Succeeds because one of the two units is still left.
    EXPECT_EQ(ZV_SemWaitObj(&sem, -1), ZV_OK);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZV_SemWaitObj(&sem, 0), ZV_ETIMEDOUT);
    EXPECT_LT(elapsed_ms(start), 500);  // no wait; the bound leaves room for a loaded machine
    EXPECT_EQ(ZV_SemPostObj(&sem), ZV_OK);
    EXPECT_EQ(ZV_SemReleaseObj(&sem, 1), ZV_OK);
    {
        zvtest::TraceCapture capture;
        EXPECT_EQ(ZV_SemPostObj(&sem), ZV_EOVERFLOW);  // already at its maximum
        EXPECT_EQ(capture.count("ZV_TRACEMSG_WIN32"), 1u);
    }
    EXPECT_EQ(ZV_SemWaitObj(&sem, 0), ZV_OK);
    // The count is 1 here; releasing 2 would make 3, above the maximum of 2, so nothing is added
    // and only one unit can be taken below.
    EXPECT_EQ(ZV_SemReleaseObj(&sem, 2), ZV_EOVERFLOW);  // all or nothing
    EXPECT_EQ(ZV_SemWaitObj(&sem, 0), ZV_OK);
    EXPECT_EQ(ZV_SemWaitObj(&sem, 0), ZV_ETIMEDOUT);
    EXPECT_EQ(ZV_SemDestroyObj(&sem), ZV_OK);
}

TEST(Semaphore, TimedWaitEndsOnTimeOrWhenAUnitArrives) {
    ZV_SEM* sem = nullptr;
    ASSERT_EQ(ZV_SemCreate(&sem, 0, 10), ZV_OK);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZV_SemWait(sem, 30), ZV_ETIMEDOUT);
    EXPECT_GE(elapsed_ms(start), 30);
    EXPECT_LT(elapsed_ms(start), 500);

    std::atomic<int> taken{0};
    {
        zvtest::RuntimeThread a([&] { taken += ZV_SemWait(sem, -1) == ZV_OK; });
        zvtest::RuntimeThread b([&] { taken += ZV_SemWait(sem, 2000) == ZV_OK; });
        // Gives both waiters time to block before any unit exists.
        ZV_Sleep(10);
        EXPECT_EQ(taken, 0);
        // Two units wake both waiters; leaving the block joins them before taken is checked.
        EXPECT_EQ(ZV_SemReleaseObj(sem, 2), ZV_OK);
    }
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(ZV_SemDestroy(&sem), ZV_OK);
    EXPECT_EQ(sem, nullptr);
}

}  // namespace
