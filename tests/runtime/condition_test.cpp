#include "runtime/condition.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
#include "support/runtime_thread.h"

namespace {

using zvtest::elapsed_ms;
using zvtest::eventually;
using zvtest::RuntimeThread;

// The forms every behaviour is shown on: native, native with a spin before the sleep, and the
// emulation.
struct Form {
    const char* name;
    uint32_t flags;
    int32_t mode;
    uint32_t spin_us;
};
constexpr Form kForms[] = {{"native", 0, ZV_COND_NATIVE, 0},
                           {"native, spinning", 0, ZV_COND_NATIVE, ZV_COND_HANDOFF_SPIN_US},
                           {"emulated", ZV_COND_FLAG_EMULATED, ZV_COND_EMULATED, 0}};

// A condition with its mutex and waiters that count how often they were woken.
class Waiters {
public:
    explicit Waiters(uint32_t flags, uint32_t spin_us = 0) {
        EXPECT_EQ(ZV_MutexInit(&mutex_, 0), ZV_OK);
        EXPECT_EQ(ZV_CondInit(&cond_, flags), ZV_OK);
        EXPECT_EQ(ZV_CondSetSpin(&cond_, spin_us), ZV_OK);
    }
    ~Waiters() {
        threads_.clear();
        EXPECT_EQ(ZV_CondDestroyObj(&cond_), ZV_OK);
        EXPECT_EQ(ZV_MutexDestroyObj(&mutex_), ZV_OK);
    }

    // Starts n threads that each wait once without limit; returns when all of them wait.
    void start(int n) {
        for (int i = 0; i < n; ++i) {
            threads_.push_back(std::make_unique<RuntimeThread>([this] {
                ZV_MutexLockObj(&mutex_);
                ++waiting_;
                EXPECT_EQ(ZV_CondWaitObj(&cond_, &mutex_, -1), ZV_OK);
                ++woken_;
                ZV_MutexUnlockObj(&mutex_);
            }));
        }
        // A waiter gives the mutex up only inside its wait.
        EXPECT_TRUE(eventually([&] {
            ZV_MutexLockObj(&mutex_);
            bool all = waiting_ == n;
            ZV_MutexUnlockObj(&mutex_);
            return all;
        }));
    }

    // Waits until no waiter of a native condition spins any more and every waiter that has not
    // been woken counts itself a sleeper. A spin that ends just as a signal comes sleeps on a
    // word that signal moved on, and so returns as well: a spurious wake-up, which callers allow
    // for, but not the one wake-up a test of a signal counts.
    void settle() {
        if (cond_.mode != ZV_COND_NATIVE) return;
        EXPECT_TRUE(eventually([&] {
            ZV_MutexLockObj(&mutex_);
            const int asleep = waiting_ - woken_;
            ZV_MutexUnlockObj(&mutex_);
            return __atomic_load_n(&cond_.spinner, __ATOMIC_SEQ_CST) == ZV_COND_SPIN_NONE &&
                   __atomic_load_n(&cond_.sleepers, __ATOMIC_SEQ_CST) == asleep;
        }));
    }

    ZV_COND cond_;
    ZV_MUTEX mutex_;
    std::atomic<int> woken_{0};

private:
    int waiting_ = 0;
    std::vector<std::unique_ptr<RuntimeThread>> threads_;
};

TEST(Condition, SignalWakesOneBroadcastWakesTheRest) {
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Waiters w(form.flags, form.spin_us);
        EXPECT_EQ(w.cond_.mode, form.mode);
        w.start(3);
        w.settle();
        EXPECT_EQ(ZV_CondSignalObj(&w.cond_), ZV_OK);
        EXPECT_TRUE(eventually([&] { return w.woken_ >= 1; }));
        ZV_Sleep(30);
        EXPECT_EQ(w.woken_, 1);
        EXPECT_EQ(ZV_CondBroadcastObj(&w.cond_), ZV_OK);
        EXPECT_TRUE(eventually([&] { return w.woken_ == 3; }));
    }
}

TEST(Condition, ALateWaiterTakesNoWakeUpOfABroadcast) {
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Waiters w(form.flags, form.spin_us);
        w.start(3);
        ASSERT_EQ(ZV_MutexLockObj(&w.mutex_), ZV_OK);
        EXPECT_EQ(ZV_CondBroadcastObj(&w.cond_), ZV_OK);
        // This thread starts waiting after the broadcast: it must time out, and all three
        // earlier waiters must wake.
        EXPECT_EQ(ZV_CondWaitObj(&w.cond_, &w.mutex_, 40), ZV_ETIMEDOUT);
        ZV_MutexUnlockObj(&w.mutex_);
        EXPECT_TRUE(eventually([&] { return w.woken_ == 3; }));
    }
}

TEST(Condition, ZeroTimeoutReturnsAtOnce) {
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Waiters w(form.flags, form.spin_us);
        ZV_MutexLockObj(&w.mutex_);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZV_CondWaitObj(&w.cond_, &w.mutex_, 0), ZV_ETIMEDOUT);
        EXPECT_LT(elapsed_ms(start), 500);  // no wait; the bound leaves room for a loaded machine
        // The mutex is held again after the wait.
        EXPECT_EQ(ZV_MutexUnlockObj(&w.mutex_), ZV_OK);
    }
}

TEST(Condition, NativeWaitNeedsARecursiveMutex) {
    ZV_MUTEX checking;
    ASSERT_EQ(ZV_MutexInit(&checking, ZV_MUTEX_FLAG_ERRORCHECK), ZV_OK);
    ASSERT_EQ(ZV_MutexLockObj(&checking), ZV_OK);
    struct Case {
        uint32_t flags;
        int32_t result;
    } cases[] = {{0, ZV_EINVAL}, {ZV_COND_FLAG_EMULATED, ZV_ETIMEDOUT}};
    for (const auto& c : cases) {
        ZV_COND cond;
        ASSERT_EQ(ZV_CondInit(&cond, c.flags), ZV_OK);
        EXPECT_EQ(ZV_CondWaitObj(&cond, &checking, 5), c.result) << c.flags;
        EXPECT_EQ(ZV_CondDestroyObj(&cond), ZV_OK);
    }
    EXPECT_EQ(ZV_MutexUnlockObj(&checking), ZV_OK);
    EXPECT_EQ(ZV_MutexDestroyObj(&checking), ZV_OK);
}

TEST(Condition, WithoutNativeConditionsEveryConditionIsEmulated) {
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_CONDVAR, 0);
    ZV_COND* cond = nullptr;
    EXPECT_EQ(ZV_CondCreate(&cond, 0), ZV_OK);
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_CONDVAR, 1);
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->mode, ZV_COND_EMULATED);
    EXPECT_EQ(ZV_CondDestroy(&cond), ZV_OK);
    EXPECT_EQ(cond, nullptr);
}

TEST(Condition, ZeroFilledConditionSetsItselfUpAtItsFirstWait) {
    ZV_COND cond{};
    ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
    EXPECT_EQ(ZV_CondSignalObj(&cond), ZV_OK);  // nobody can wait on it yet
    ASSERT_EQ(ZV_MutexLockObj(&mutex), ZV_OK);
    EXPECT_EQ(ZV_CondWaitObj(&cond, &mutex, 0), ZV_ETIMEDOUT);
    EXPECT_EQ(cond.mode, ZV_COND_NATIVE);
    ZV_MutexUnlockObj(&mutex);
    EXPECT_EQ(ZV_CondDestroyObj(&cond), ZV_OK);
    EXPECT_EQ(cond.mode, ZV_COND_DESTROYED);
    EXPECT_EQ(ZV_CondDestroyObj(&cond), ZV_EINVAL);
    EXPECT_EQ(ZV_CondSignalObj(&cond), ZV_EINVAL);
    EXPECT_EQ(ZV_CondBroadcastObj(&cond), ZV_EINVAL);
    EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
}

TEST(Condition, DeadlineSpreadOverSeveralWaitsEndsOnTime) {
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        Waiters w(form.flags, form.spin_us);
        // A neighbour wakes the waiter every 10 ms for 2 s; its predicate never holds, so only
        // the deadline ends its loop. Waits that each took the whole 150 ms would run on until
        // the neighbour stopped. The margins leave room for a loaded machine.
        std::atomic<bool> stop{false};
        RuntimeThread neighbour([&] {
            auto start = std::chrono::steady_clock::now();
            while (!stop && elapsed_ms(start) < 2000) {
                ZV_Sleep(10);
                ZV_CondSignalObj(&w.cond_);
            }
        });
        ZV_DEADLINE deadline;
        EXPECT_EQ(ZV_DeadlineInit(&deadline, 150), ZV_OK);
        EXPECT_EQ(deadline.marker, ZV_DEADLINE_UNSTARTED);
        int wakes = 0;
        auto start = std::chrono::steady_clock::now();
        ZV_MutexLockObj(&w.mutex_);
        int32_t result;
        while ((result = ZV_CondTimedWaitObj(&w.cond_, &w.mutex_, &deadline)) == ZV_OK) ++wakes;
        ZV_MutexUnlockObj(&w.mutex_);
        auto took = elapsed_ms(start);
        stop = true;
        EXPECT_EQ(result, ZV_ETIMEDOUT);
        EXPECT_EQ(deadline.marker, ZV_DEADLINE_STARTED);
        EXPECT_GE(wakes, 1);
        EXPECT_GE(took, 149);
        EXPECT_LT(took, 1500);
    }
}

TEST(Condition, InfiniteAndUnknownDeadlines) {
    Waiters w(0);
    ZV_DEADLINE forever;
    ZV_DeadlineInit(&forever, -1);
    EXPECT_EQ(forever.marker, ZV_DEADLINE_INFINITE);
    std::atomic<bool> woken{false};
    RuntimeThread waker([&] {
        while (!woken) {
            ZV_Sleep(30);
            ZV_MutexLockObj(&w.mutex_);
            ZV_CondSignalObj(&w.cond_);
            ZV_MutexUnlockObj(&w.mutex_);
        }
    });
    ZV_MutexLockObj(&w.mutex_);
    EXPECT_EQ(ZV_CondTimedWaitObj(&w.cond_, &w.mutex_, &forever), ZV_OK);
    woken = true;
    EXPECT_EQ(forever.marker, ZV_DEADLINE_INFINITE);
    ZV_DEADLINE broken{0, 10, 0x1234};
    EXPECT_EQ(ZV_CondTimedWaitObj(&w.cond_, &w.mutex_, &broken), ZV_EINVAL);
    ZV_MutexUnlockObj(&w.mutex_);
}

}  // namespace

namespace {

// Two threads hand a turn to each other many times through one condition, the waker signalling
// after its unlock (as the ring queue does) or while it holds the mutex; a lost wake-up shows as
// a wait that runs into its 10 s limit.
TEST(Condition, HandOversBackAndForthLoseNoWakeUp) {
    struct Case {
        const char* name;
        bool signal_after_unlock;
    };
    constexpr Case kCases[] = {{"signal after the unlock", true}, {"signal under the lock", false}};
    constexpr int kTurns = 5000;
    for (const auto& form : kForms) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.name);
            ZV_MUTEX mutex;
            ZV_COND cond;
            ASSERT_EQ(ZV_MutexInit(&mutex, 0), ZV_OK);
            ASSERT_EQ(ZV_CondInit(&cond, form.flags), ZV_OK);
            ASSERT_EQ(ZV_CondSetSpin(&cond, form.spin_us), ZV_OK);
            int turn = 0;  // even: the first thread's turn, odd: the second's
            std::atomic<int> timeouts{0};
            auto play = [&](int parity) {
                for (int i = 0; i < kTurns; ++i) {
                    ZV_MutexLockObj(&mutex);
                    while (turn % 2 != parity) {
                        if (ZV_CondWaitObj(&cond, &mutex, 10000) == ZV_ETIMEDOUT) {
                            ++timeouts;
                            break;
                        }
                    }
                    ++turn;
                    if (c.signal_after_unlock) {
                        ZV_MutexUnlockObj(&mutex);
                        ZV_CondSignalObj(&cond);
                    } else {
                        ZV_CondSignalObj(&cond);
                        ZV_MutexUnlockObj(&mutex);
                    }
                    if (timeouts > 0) return;
                }
            };
            {
                RuntimeThread second([&] { play(1); });
                play(0);
            }
            EXPECT_EQ(timeouts, 0);
            EXPECT_EQ(turn, 2 * kTurns);
            EXPECT_EQ(ZV_CondDestroyObj(&cond), ZV_OK);
            EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
        }
    }
}

}  // namespace

namespace {

// Spinning waits: what a waiter does between the end of its spin and its sleep.
struct SpinMisses {
    static std::atomic<int> count;
    static std::function<void()> action;  // run at every miss, on the waiter's thread
    static void hook(ZV_COND*) {
        ++count;
        if (action) action();
    }
    SpinMisses() {
        count = 0;
        ZV_CondSetSpinMissHook(hook);
    }
    ~SpinMisses() {
        ZV_CondSetSpinMissHook(nullptr);
        action = nullptr;
    }
};
std::atomic<int> SpinMisses::count{0};
std::function<void()> SpinMisses::action;

bool several_cpus() { return sysconf(_SC_NPROCESSORS_ONLN) > 1; }

// The waker changes the predicate and signals after the waiter's spin ended without a wake-up
// and before it sleeps; the signal finds nobody spinning and nobody asleep, so it makes no
// futex call, and the waiter must not go to sleep on it. A lost wake-up runs into the 10 s
// limit.
TEST(ConditionSpin, AWakeBetweenTheSpinAndTheSleepIsNotLost) {
    if (!several_cpus()) GTEST_SKIP() << "spinning needs two CPUs";
    Waiters w(0, ZV_COND_HANDOFF_SPIN_US);
    SpinMisses misses;
    bool ready = false;
    std::atomic<bool> go{false};
    std::atomic<bool> signalled{false};
    RuntimeThread waker([&] {
        while (!go) std::this_thread::yield();
        ZV_MutexLockObj(&w.mutex_);
        ready = true;
        ZV_MutexUnlockObj(&w.mutex_);
        EXPECT_EQ(ZV_CondSignalObj(&w.cond_), ZV_OK);
        signalled = true;
    });
    std::atomic<bool> first{true};
    SpinMisses::action = [&] {
        if (!first.exchange(false)) return;  // only the first miss waits for the waker
        go = true;
        while (!signalled) std::this_thread::yield();
    };
    ZV_MutexLockObj(&w.mutex_);
    int32_t result = ZV_OK;
    while (!ready && result == ZV_OK) result = ZV_CondWaitObj(&w.cond_, &w.mutex_, 10000);
    ZV_MutexUnlockObj(&w.mutex_);
    EXPECT_EQ(result, ZV_OK);
    EXPECT_TRUE(ready);
    EXPECT_EQ(misses.count, 1);
}

// A spinning condition's timed waits still time out, a zero timeout does not spin, and a
// condition whose spins keep ending without a wake-up spins only on every eighth wait.
TEST(ConditionSpin, TimedWaitsTimeOutAndUnansweredSpinsBackOff) {
    if (!several_cpus()) GTEST_SKIP() << "spinning needs two CPUs";
    Waiters w(0, ZV_COND_HANDOFF_SPIN_US);
    SpinMisses misses;
    ZV_MutexLockObj(&w.mutex_);
    EXPECT_EQ(ZV_CondWaitObj(&w.cond_, &w.mutex_, 0), ZV_ETIMEDOUT);
    EXPECT_EQ(misses.count, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ZV_CondWaitObj(&w.cond_, &w.mutex_, 1), ZV_ETIMEDOUT);
    EXPECT_EQ(misses.count, 8);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ZV_CondWaitObj(&w.cond_, &w.mutex_, 1), ZV_ETIMEDOUT);
    EXPECT_EQ(misses.count, 10);
    ZV_DEADLINE deadline;
    ZV_DeadlineInit(&deadline, 20);
    EXPECT_EQ(ZV_CondTimedWaitObj(&w.cond_, &w.mutex_, &deadline), ZV_ETIMEDOUT);
    ZV_MutexUnlockObj(&w.mutex_);
    EXPECT_EQ(ZV_CondSetSpin(nullptr, 1), ZV_EINVAL);
}

// A wake that finds a waiter spinning hands it the wake-up: a signal wakes that one waiter and
// none of the sleepers, and a broadcast wakes the spinner and every sleeper.
TEST(ConditionSpin, ASpinningWaiterTakesOneWakeUpAndSleepersTheRest) {
    if (!several_cpus()) GTEST_SKIP() << "spinning needs two CPUs";
    Waiters w(0, 10000000);  // a spin that outlasts the test's steps
    w.start(2);             // one spins, the other sleeps
    EXPECT_TRUE(eventually([&] {
        return __atomic_load_n(&w.cond_.spinner, __ATOMIC_SEQ_CST) == ZV_COND_SPIN_WATCHING &&
               __atomic_load_n(&w.cond_.sleepers, __ATOMIC_SEQ_CST) == 1;
    }));
    EXPECT_EQ(ZV_CondSignalObj(&w.cond_), ZV_OK);
    EXPECT_TRUE(eventually([&] { return w.woken_ == 1; }));
    ZV_Sleep(30);
    EXPECT_EQ(w.woken_, 1);
    EXPECT_EQ(ZV_CondBroadcastObj(&w.cond_), ZV_OK);
    EXPECT_TRUE(eventually([&] { return w.woken_ == 2; }));
}

// A waiter that spins again after every wake-up cannot keep a sleeper asleep: after a few
// signals handed to the spinner the next one wakes the sleeper.
TEST(ConditionSpin, ASleeperIsNotPassedOverForEver) {
    if (!several_cpus()) GTEST_SKIP() << "spinning needs two CPUs";
    Waiters w(0);  // the first waiter sleeps at once
    w.start(1);
    EXPECT_TRUE(
        eventually([&] { return __atomic_load_n(&w.cond_.sleepers, __ATOMIC_SEQ_CST) == 1; }));
    ASSERT_EQ(ZV_CondSetSpin(&w.cond_, 10000000), ZV_OK);  // the spinner outlasts every step
    std::atomic<int> spinner_wakes{0};
    std::atomic<bool> stop{false};
    RuntimeThread spinner([&] {
        ZV_MutexLockObj(&w.mutex_);
        while (!stop) {
            ZV_CondWaitObj(&w.cond_, &w.mutex_, -1);
            ++spinner_wakes;
        }
        ZV_MutexUnlockObj(&w.mutex_);
    });
    int signals = 0;
    while (w.woken_ == 0 && signals < 10) {
        ASSERT_TRUE(eventually([&] {
            return __atomic_load_n(&w.cond_.spinner, __ATOMIC_SEQ_CST) == ZV_COND_SPIN_WATCHING;
        }));
        const int before = spinner_wakes;
        EXPECT_EQ(ZV_CondSignalObj(&w.cond_), ZV_OK);
        ++signals;
        EXPECT_TRUE(eventually([&] { return spinner_wakes > before || w.woken_ > 0; }));
    }
    EXPECT_EQ(w.woken_, 1);
    EXPECT_EQ(signals, 4);  // three handed to the spinner, the fourth to the sleeper
    EXPECT_EQ(spinner_wakes, 3);
    ZV_MutexLockObj(&w.mutex_);
    stop = true;
    ZV_MutexUnlockObj(&w.mutex_);
    ZV_CondBroadcastObj(&w.cond_);
}

}  // namespace
