/*
 * Tests ZV_OnceStart and ZV_OnceStop on a shared ZV_OnceState. Each call is passed run_step with a
 * Step, and the Step counts the runs and supplies the result. Calling Stop on a zeroed state runs
 * nothing, and a start runs only once until a successful stop. A failed start leaves the state
 * STOPPED so a later start can try again, and a failed stop leaves it STARTED. Values other than
 * the known states are left alone. Two threaded tests check that concurrent callers wait for a
 * start in progress, and that a waiter takes over after that start fails.
 */
#include "framework/once_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/atomic.h"
#include "runtime/errors.h"

namespace {

// sleep_ms delays the step so other threads arrive while a start is still in progress.
struct Step {
    std::atomic<int> calls{0};
    int32_t result = 0;
    int sleep_ms = 0;
};

// user must point to a Step, and the Step's result becomes the return value of ZV_OnceStart or
// ZV_OnceStop.
int32_t run_step(void* user) {
    auto* s = static_cast<Step*>(user);
    // The count is atomic because several test threads may run the step at the same time.
    s->calls++;
    if (s->sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s->sleep_ms));
    return s->result;
}

TEST(OnceGuard, StartRunsOnceAndStopRunsOnce) {
    ZV_OnceState state = 0;
    Step start, stop;
    EXPECT_EQ(ZV_OnceStop(&state, run_step, &stop), 0);  // nothing to stop
    EXPECT_EQ(stop.calls, 0);
    EXPECT_EQ(ZV_OnceStart(&state, run_step, &start), 0);
    EXPECT_EQ(state, ZV_ONCE_STARTED);
    EXPECT_EQ(ZV_OnceStart(&state, run_step, &start), 0);
    EXPECT_EQ(start.calls, 1);
    EXPECT_EQ(ZV_OnceStop(&state, run_step, &stop), 0);
    EXPECT_EQ(state, ZV_ONCE_STOPPED);
    EXPECT_EQ(stop.calls, 1);
    EXPECT_EQ(ZV_OnceStart(&state, run_step, &start), 0);  // a stopped service starts again
    EXPECT_EQ(start.calls, 2);
}

TEST(OnceGuard, FailedStepsFallBack) {
    ZV_OnceState state = 0;
    Step start;
    start.result = ZV_ENOMEM;
    EXPECT_EQ(ZV_OnceStart(&state, run_step, &start), ZV_ENOMEM);
    EXPECT_EQ(state, ZV_ONCE_STOPPED);
    start.result = 0;
    EXPECT_EQ(ZV_OnceStart(&state, run_step, &start), 0);  // tried again
    EXPECT_EQ(start.calls, 2);
    EXPECT_EQ(state, ZV_ONCE_STARTED);

    Step stop;
    stop.result = ZV_EBUSY;
    EXPECT_EQ(ZV_OnceStop(&state, run_step, &stop), ZV_EBUSY);
    // The stop step failed, so the state stays STARTED and a later stop can run the step again.
    EXPECT_EQ(state, ZV_ONCE_STARTED);
}

TEST(OnceGuard, UnknownStateCallsNothing) {
    // For each of these values both calls return 0 without running the step and leave the state as
    // it was.
    for (ZV_OnceState value : {3, -1, 77}) {
        ZV_OnceState state = value;
        Step step;
        EXPECT_EQ(ZV_OnceStart(&state, run_step, &step), 0);
        EXPECT_EQ(ZV_OnceStop(&state, run_step, &step), 0);
        EXPECT_EQ(step.calls, 0);
        EXPECT_EQ(state, value);
    }
}

TEST(OnceGuard, ConcurrentStartsRunTheStepOnce) {
    ZV_OnceState state = 0;
    Step start;
    // The 50 ms sleep keeps the first start running while the other seven threads call in, so they
    // must wait rather than run the step themselves.
    start.sleep_ms = 50;
    std::vector<std::thread> threads;
    std::atomic<int> finished_started{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            EXPECT_EQ(ZV_OnceStart(&state, run_step, &start), 0);
            // Every caller returns only once the service is up.
            if (ZV_AtomicLoad(&state) == ZV_ONCE_STARTED) finished_started++;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(start.calls, 1);
    // Each thread saw STARTED as soon as its own call returned.
    EXPECT_EQ(finished_started, 8);
}

TEST(OnceGuard, WaiterRetriesAfterAFailedStart) {
    ZV_OnceState state = 0;
    struct Shared {
        std::atomic<int> calls{0};
    } shared;
    // The first start fails slowly; the thread that waited for it runs the start itself.
    auto step = [](void* user) -> int32_t {
        auto* s = static_cast<Shared*>(user);
        // n is 1 only for thread a's call, because b is launched only after a has entered the
        // step.
        const int n = ++s->calls;
        if (n == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return ZV_EIO;
        }
        return 0;
    };
    int32_t first = -1, second = -1;
    std::thread a([&] { first = ZV_OnceStart(&state, step, &shared); });
    while (shared.calls == 0) std::this_thread::yield();
    // b finds a's start in progress and waits. When a's start fails with ZV_EIO, b runs the step
    // itself, which gives two calls and a final STARTED.
    std::thread b([&] { second = ZV_OnceStart(&state, step, &shared); });
    a.join();
    b.join();
    EXPECT_EQ(first, ZV_EIO);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(shared.calls, 2);
    EXPECT_EQ(state, ZV_ONCE_STARTED);
}

}  // namespace
