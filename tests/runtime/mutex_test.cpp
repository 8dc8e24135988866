/*
 * Tests the runtime mutex object and its scope holders through the kinds they expose. Lock state
 * is mostly probed from another thread with try_lock_elsewhere, because a recursive owner's own
 * try-lock would succeed. kind_of reads the kind atomically, since a lazily set-up mutex changes
 * kind on first lock and a light one turns transient while held. The tests cover choosing a kind
 * from init flags, racing first lockers, and recursive, error-checking, light and robust behavior.
 * They also cover destroy and unlock misuse, and death tests for failed ZV_MutexHold and
 * ZV_MutexRelease calls.
 */
#include "runtime/mutex.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "runtime/atomic.h"
#include "runtime/errors.h"
#include "support/runtime_thread.h"
#include "support/trace_capture.h"

namespace {

using zvtest::RuntimeThread;

// Read atomically because other threads, and the first lock, may change kind.
int32_t kind_of(ZV_MUTEX& mutex) { return ZV_AtomicLoad(&mutex.kind); }

// Result of a try-lock made by another thread.
int32_t try_lock_elsewhere(ZV_MUTEX& mutex) {
    int32_t result = -1;
    RuntimeThread([&] {
        // Runs on a separate RuntimeThread so the caller's ownership does not count, and a success
        // is undone at once so the probe leaves the mutex as it found it.
        result = ZV_MutexTryLockObj(&mutex);
        if (result == ZV_OK) ZV_MutexUnlockObj(&mutex);
    });
    // Read only after the statement holding the temporary RuntimeThread has ended.
    return result;
}

TEST(Mutex, InitFlagsChooseTheKind) {
    struct Case {
        uint32_t flags;
        int32_t result;
        int32_t kind;
        uint8_t light;
    } cases[] = {
        {0x00, ZV_OK, ZV_MUTEX_RECURSIVE, 0},   {0x01, ZV_OK, ZV_MUTEX_RECURSIVE, 0},
        {0x03, ZV_OK, ZV_MUTEX_RECURSIVE, 0},   {0x10, ZV_OK, ZV_MUTEX_ERRORCHECK, 0},
        {0x04, ZV_OK, ZV_MUTEX_ROBUST, 0},      {0x08, ZV_OK, ZV_MUTEX_LAZY, 1},
        {0x14, ZV_ENOSYS, 0, 0},                {0x18, ZV_ENOSYS, 0, 0},
    };
    // Per the table, 0x00, 0x01 and 0x03 give recursive, 0x10 error-checking and 0x04 robust,
    // while 0x08 gives a light mutex that starts LAZY with light set. Combining 0x10 with 0x04 or
    // 0x08 is refused with ZV_ENOSYS.
    for (const auto& c : cases) {
        ZV_MUTEX mutex;
        ASSERT_EQ(ZV_MutexInit(&mutex, c.flags), c.result) << c.flags;
        // A refused init leaves nothing to lock or destroy.
        if (c.result != ZV_OK) continue;
        EXPECT_EQ(mutex.kind, c.kind) << c.flags;
        EXPECT_EQ(mutex.light, c.light) << c.flags;
        // Every accepted kind must lock, unlock and destroy cleanly.
        EXPECT_EQ(ZV_MutexLockObj(&mutex), ZV_OK) << c.flags;
        EXPECT_EQ(ZV_MutexUnlockObj(&mutex), ZV_OK) << c.flags;
        EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK) << c.flags;
    }
}

TEST(Mutex, RacingFirstLockersOfAStaticMutexShareOneSetUp) {
    // The static initializer defers set-up to the first lock, which the threads below race for.
    ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
    std::atomic<int> ready{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // A plain int guarded only by the mutex, so a lost increment exposes a lock that let two
    // threads in.
    int entries = 0;
    {
        // The inner scope destroys the threads before the checks below read the counters.
        std::vector<std::unique_ptr<RuntimeThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.push_back(std::make_unique<RuntimeThread>([&] {
                ++ready;
                // Spin until all four threads have arrived, so their first locks run at the same
                // time.
                while (ready < 4) {
                }
                for (int i = 0; i < 200; ++i) {
                    ASSERT_EQ(ZV_MutexLockObj(&mutex), ZV_OK);
                    // fetch_add returns the count before this thread entered; nonzero means
                    // another thread was inside.
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    ++entries;
                    --inside;
                    ASSERT_EQ(ZV_MutexUnlockObj(&mutex), ZV_OK);
                }
            }));
        }
    }
    EXPECT_EQ(overlaps, 0);
    // 800 is 4 threads times 200 entries.
    EXPECT_EQ(entries, 800);
    // After the race the mutex settled on one recursive set-up.
    EXPECT_EQ(kind_of(mutex), ZV_MUTEX_RECURSIVE);
    // Recursive from now on.
    EXPECT_EQ(ZV_MutexLockObj(&mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexLockObj(&mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexUnlockObj(&mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexUnlockObj(&mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
}

TEST(Mutex, RecursiveOwnerLocksTwice) {
    ZV_MUTEX* mutex = nullptr;
    // Flags 0 create a recursive mutex, as in the init table.
    ASSERT_EQ(ZV_MutexCreate(&mutex, 0), ZV_OK);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(ZV_MutexLock(mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexLock(mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexUnlock(mutex), ZV_OK);
    EXPECT_EQ(try_lock_elsewhere(*mutex), ZV_EBUSY);  // still held once
    EXPECT_EQ(ZV_MutexUnlock(mutex), ZV_OK);
    EXPECT_EQ(try_lock_elsewhere(*mutex), ZV_OK);
    // Destroy takes the handle's address and sets it to null.
    EXPECT_EQ(ZV_MutexDestroy(&mutex), ZV_OK);
    EXPECT_EQ(mutex, nullptr);
}

TEST(Mutex, ErrorCheckRefusesASecondLockAndStaysHeldOnce) {
    for (bool try_lock : {false, true}) {
        ZV_MUTEX mutex;
        ASSERT_EQ(ZV_MutexInit(&mutex, ZV_MUTEX_FLAG_ERRORCHECK), ZV_OK);
        ASSERT_EQ(ZV_MutexLockObj(&mutex), ZV_OK);
        {
            zvtest::TraceCapture capture;
            // The owner's second lock, blocking or not, returns ZV_EDEADLK instead of blocking or
            // counting a second hold.
            EXPECT_EQ(try_lock ? ZV_MutexTryLockObj(&mutex) : ZV_MutexLockObj(&mutex),
                      ZV_EDEADLK);
            // Exactly one trace record, at level 30 in zvpr/process.
            ASSERT_EQ(capture.records.size(), 1u);
            EXPECT_EQ(capture.records[0].context, "zvpr/process");
            EXPECT_EQ(capture.records[0].level, 30);
            // Head and call site only, no typed sub-record.
            ASSERT_FALSE(capture.records[0].tags.empty());
            EXPECT_EQ(capture.records[0].tags[0], "ZV_TRACEMSG_SRC");
        }
        EXPECT_EQ(try_lock_elsewhere(mutex), ZV_EBUSY);
        EXPECT_EQ(ZV_MutexUnlockObj(&mutex), ZV_OK);  // one unlock frees it
        EXPECT_EQ(try_lock_elsewhere(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
    }
}

TEST(Mutex, UnlockingWhatIsNotLockedLeavesItUsable) {
    ZV_MUTEX fresh = ZV_MUTEX_INITIALIZER;
    ZV_MUTEX light;
    ASSERT_EQ(ZV_MutexInit(&light, ZV_MUTEX_FLAG_LIGHT), ZV_OK);
    for (ZV_MUTEX* mutex : {&fresh, &light}) {
        // Unlocking an unlocked fresh or light mutex returns ZV_EINVAL without setting it up: kind
        // stays LAZY, and it still locks afterwards.
        EXPECT_EQ(ZV_MutexUnlockObj(mutex), ZV_EINVAL);
        EXPECT_EQ(kind_of(*mutex), ZV_MUTEX_LAZY);
        EXPECT_EQ(ZV_MutexLockObj(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexUnlockObj(mutex), ZV_OK);
    }
    EXPECT_EQ(ZV_MutexDestroyObj(&fresh), ZV_OK);
}

TEST(Mutex, LightLockIsBusyWhileHeld) {
    ZV_MUTEX light;
    ASSERT_EQ(ZV_MutexInit(&light, ZV_MUTEX_FLAG_LIGHT), ZV_OK);
    ASSERT_EQ(ZV_MutexLockObj(&light), ZV_OK);
    // While held, a light mutex reads as TRANSIENT.
    EXPECT_EQ(kind_of(light), ZV_MUTEX_TRANSIENT);
    // The owner's own try-lock is refused too, so a light mutex is not recursive.
    EXPECT_EQ(ZV_MutexTryLockObj(&light), ZV_EBUSY);
    EXPECT_EQ(try_lock_elsewhere(light), ZV_EBUSY);

    // A second locker spins until the holder lets go.
    std::atomic<bool> taken{false};
    RuntimeThread waiter([&] {
        EXPECT_EQ(ZV_MutexLockObj(&light), ZV_OK);
        taken = true;
        EXPECT_EQ(ZV_MutexUnlockObj(&light), ZV_OK);
    });
    // ZV_Sleep gives the waiter time to try; taken still false shows it has not got in.
    ZV_Sleep(20);
    EXPECT_FALSE(taken);
    EXPECT_EQ(ZV_MutexUnlockObj(&light), ZV_OK);
    // Joined before taken is read, so its last write is seen.
    waiter.join();
    EXPECT_TRUE(taken);
    // Once released, a light mutex returns to LAZY.
    EXPECT_EQ(kind_of(light), ZV_MUTEX_LAZY);
}

TEST(Mutex, RobustMutexOfAnEndedHolderIsAbandonedThenUsable) {
    for (bool try_lock : {false, true}) {
        ZV_MUTEX* mutex = nullptr;
        ASSERT_EQ(ZV_MutexCreate(&mutex, ZV_MUTEX_FLAG_ROBUST), ZV_OK);
        RuntimeThread([&] { ASSERT_EQ(ZV_MutexLock(mutex), ZV_OK); });  // ends holding it
        {
            zvtest::TraceCapture capture;
            // The next locker gets ZV_ABANDONED, one WIN32-tagged trace record, and the mutex
            // itself.
            EXPECT_EQ(try_lock ? ZV_MutexTryLock(mutex) : ZV_MutexLock(mutex), ZV_ABANDONED);
            EXPECT_EQ(capture.count("ZV_TRACEMSG_WIN32"), 1u);
        }
        // The caller holds it now, and it works as before.
        EXPECT_EQ(try_lock_elsewhere(*mutex), ZV_EBUSY);
        EXPECT_EQ(ZV_MutexUnlock(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexLock(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexLock(mutex), ZV_OK);  // recursive, as the platform's kernel mutex
        EXPECT_EQ(ZV_MutexUnlock(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexUnlock(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexDestroy(&mutex), ZV_OK);
    }
}

TEST(Mutex, DestroyOfAHeldMutexFailsAndKeepsTheHandle) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer reports the deliberate misuse";
#endif
    ZV_MUTEX* mutex = nullptr;
    ASSERT_EQ(ZV_MutexCreate(&mutex, 0), ZV_OK);
    ASSERT_EQ(ZV_MutexLock(mutex), ZV_OK);
    {
        zvtest::TraceCapture capture;
        // Destroying a held mutex returns ZV_EBUSY with one WIN32-tagged record.
        EXPECT_EQ(ZV_MutexDestroy(&mutex), ZV_EBUSY);
        EXPECT_EQ(capture.count("ZV_TRACEMSG_WIN32"), 1u);
    }
    // The handle is kept, so the unlock and second destroy below still work.
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(ZV_MutexUnlock(mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexDestroy(&mutex), ZV_OK);
    EXPECT_EQ(mutex, nullptr);
}

TEST(Mutex, TransientAndUnknownKinds) {
    ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
    // 99 is no kind, so every operation refuses with ZV_EINVAL.
    mutex.kind = 99;
    EXPECT_EQ(ZV_MutexLockObj(&mutex), ZV_EINVAL);
    EXPECT_EQ(ZV_MutexTryLockObj(&mutex), ZV_EINVAL);
    EXPECT_EQ(ZV_MutexUnlockObj(&mutex), ZV_EINVAL);
    EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_EINVAL);
    mutex.kind = ZV_MUTEX_TRANSIENT;
    // A transient mutex cannot be destroyed.
    EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_EINVAL);
}

// Result of a try-lock of a platform mutex made by another thread.
int try_lock_elsewhere(pthread_mutex_t& mutex) {
    int result = -1;
    RuntimeThread([&] {
        // pthread returns 0 or an errno value such as EBUSY, not ZV codes; a success is undone at
        // once.
        result = pthread_mutex_trylock(&mutex);
        if (result == 0) pthread_mutex_unlock(&mutex);
    });
    return result;
}

TEST(MutexHold, HoldsForItsScopeOnly) {
    ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
    pthread_mutex_t platform = PTHREAD_MUTEX_INITIALIZER;
    {
        // ZV_MutexHold locks in its constructor and takes either a ZV_MUTEX or a pthread_mutex_t.
        ZV_MutexHold hold(&mutex);
        ZV_MutexHold platform_hold(&platform);
        EXPECT_EQ(try_lock_elsewhere(mutex), ZV_EBUSY);
        EXPECT_EQ(try_lock_elsewhere(platform), EBUSY);
        ZV_MutexHold again(&mutex);  // a recursive mutex may be held twice by its owner
    }
    // Leaving the scope gave up all three holds: two on mutex and one on platform.
    EXPECT_EQ(try_lock_elsewhere(mutex), ZV_OK);
    EXPECT_EQ(try_lock_elsewhere(platform), 0);
    {
        ZV_MutexHold platform_hold(&platform);
        platform_hold.Unlock();  // given up before the scope ends
        EXPECT_EQ(try_lock_elsewhere(platform), 0);
    }
    // A hold given up early is not unlocked again at scope end.
    EXPECT_EQ(try_lock_elsewhere(platform), 0);
    EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
    EXPECT_EQ(pthread_mutex_destroy(&platform), 0);
}

// A lock or unlock that fails is not survivable: the holder aborts and names the call.
TEST(MutexHold, AFailedLockOrUnlockAborts) {
    // The threadsafe death-test style runs the test afresh in the child process, which suits a
    // process that has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto lock_corrupt = [] {
        ZV_MUTEX broken = ZV_MUTEX_INITIALIZER;
        broken.kind = 99;  // no such kind
        // The lock of the corrupt mutex fails, and the hold aborts naming ZV_MutexLockObj.
        ZV_MutexHold hold(&broken);
    };
    const auto lock_twice = [] {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_t platform;
        pthread_mutex_init(&platform, &attributes);
        ZV_MutexHold hold(&platform);
        // The error-checking pthread mutex refuses its owner's second lock, and the second hold
        // aborts naming pthread_mutex_lock.
        ZV_MutexHold again(&platform);  // EDEADLK
    };
    const auto unlock_released = [] {
        ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
        ZV_MutexHold hold(&mutex);
        ZV_MutexUnlockObj(&mutex);  // released behind the holder's back
    };
    EXPECT_DEATH(lock_corrupt(), "ZV_MutexLockObj failed");
    EXPECT_DEATH(lock_twice(), "pthread_mutex_lock failed");
    // In the last case, the hold's destructor unlock fails on the already released mutex.
    EXPECT_DEATH(unlock_released(), "ZV_MutexUnlockObj failed");
}

// An adopted hold is given up once, on every way out of its scope: the owner's other hold of the
// recursive mutex stays until the owner gives it up itself.
TEST(MutexHold, AnAdoptedHoldIsGivenUpOnceOnEveryWayOut) {
    struct Case {
        const char* way_out;
        // Receives the mutex locked twice by the owner and must leave it held exactly once.
        void (*leave)(ZV_MUTEX* mutex);
    } cases[] = {
        {"end of scope", [](ZV_MUTEX* mutex) { ZV_MutexHold hold(mutex, ZV_MUTEX_ADOPT); }},
        {"early return",
         [](ZV_MUTEX* mutex) {
             ZV_MutexHold hold(mutex, ZV_MUTEX_ADOPT);
             // Always true here, since the mutex is recursive after the owner's two locks, so the
             // early return is taken.
             if (ZV_AtomicLoad(&mutex->kind) == ZV_MUTEX_RECURSIVE) return;
             ADD_FAILURE() << "not reached";
         }},
        {"exception",
         [](ZV_MUTEX* mutex) {
             try {
                 ZV_MutexHold hold(mutex, ZV_MUTEX_ADOPT);
                 // Unwinding runs the hold's destructor before the catch.
                 throw 1;
             } catch (int) {
             }
         }},
        {"early unlock",
         [](ZV_MUTEX* mutex) {
             ZV_MutexHold hold(mutex, ZV_MUTEX_ADOPT);
             // After Unlock, the destructor gives nothing up.
             hold.Unlock();
             EXPECT_EQ(try_lock_elsewhere(*mutex), ZV_EBUSY);  // the owner's first hold
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way_out);
        ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
        ASSERT_EQ(ZV_MutexLockObj(&mutex), ZV_OK);     // the owner's own hold
        ASSERT_EQ(ZV_MutexTryLockObj(&mutex), ZV_OK);  // the hold the holder takes over
        // Whatever the way out, the owner's first hold must remain, and one unlock must free the
        // mutex.
        c.leave(&mutex);
        EXPECT_EQ(try_lock_elsewhere(mutex), ZV_EBUSY);
        EXPECT_EQ(ZV_MutexUnlockObj(&mutex), ZV_OK);
        EXPECT_EQ(try_lock_elsewhere(mutex), ZV_OK);
        EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
    }
}

// Misuse that would give a mutex up twice, or adopt nothing, stops the process.
TEST(MutexHold, UnlockingTwiceOrAdoptingNoMutexAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto unlock_twice = [] {
        ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
        ZV_MutexHold hold(&mutex);
        hold.Unlock();
        // A second Unlock of a hold already given up aborts.
        hold.Unlock();
    };
    // Adopting null aborts in the constructor.
    const auto adopt_null = [] { ZV_MutexHold hold(nullptr, ZV_MUTEX_ADOPT); };
    EXPECT_DEATH(unlock_twice(), "ZV_MutexHold::Unlock of a hold given up failed");
    EXPECT_DEATH(adopt_null(), "ZV_MutexHold adopting no mutex failed");
}

// A pause inside a held scope lets another thread in, and the scope holds the mutex again after.
TEST(MutexRelease, GivesTheMutexUpForItsScopeOnly) {
    ZV_MUTEX mutex = ZV_MUTEX_INITIALIZER;
    {
        ZV_MutexHold hold(&mutex);
        {
            // Unlocks in its constructor and locks again in its destructor, so the mutex must be
            // held on entry.
            ZV_MutexRelease release(&mutex);
            EXPECT_EQ(try_lock_elsewhere(mutex), ZV_OK);
        }
        // Held again once the release's scope ends.
        EXPECT_EQ(try_lock_elsewhere(mutex), ZV_EBUSY);
    }
    EXPECT_EQ(try_lock_elsewhere(mutex), ZV_OK);
    EXPECT_EQ(ZV_MutexDestroyObj(&mutex), ZV_OK);
}

TEST(MutexRelease, ReleasingAMutexNotHeldAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto release_unheld = [] {
        ZV_MUTEX mutex;
        ZV_MutexInit(&mutex, ZV_MUTEX_FLAG_ERRORCHECK);
        // The error-checking mutex was never locked, so the release's unlock fails and aborts
        // naming ZV_MutexUnlockObj.
        ZV_MutexRelease release(&mutex);
    };
    EXPECT_DEATH(release_unheld(), "ZV_MutexUnlockObj failed");
}

}  // namespace
