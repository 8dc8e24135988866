/*
 * Exercises a mutex that is built on first use. A ZV_CRYPTO_MUTEX starts in ZV_CRYPTO_MUTEX_NONE
 * with no section, ZV_CRYPTO_MUTEX_CREATING marks a creation in progress, and the first lock
 * leaves it READY with a section. Free or destroy then take it back to NONE or to an inert
 * DESTROYED state. The tests race first lockers, try-lock from another thread, pass null pointers,
 * wrap caller storage, run a call-once helper and check the hook table. Results are read after
 * each RuntimeThread is destroyed, which relies on its destructor waiting for the thread.
 */
#include "runtime/tlsmutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "runtime/atomic.h"
#include "support/runtime_thread.h"

namespace {

using zvtest::RuntimeThread;

// Tries the lock from a fresh thread, because the owner's own try-lock succeeds recursively.
// Returns 0 after taking and releasing the lock, else the try-lock's error; the result starts at 1
// so that a body that never ran cannot look like success.
int32_t try_lock_elsewhere(ZV_CRYPTO_MUTEX* mutex) {
    int32_t result = 1;
    // The temporary ends with this statement, so result is returned only after the thread's body
    // has finished.
    RuntimeThread([&] {
        result = ZV_CryptoMutexTryLock(mutex);
        if (result == 0) ZV_CryptoMutexUnlock(mutex);
    });
    return result;
}

// All four threads start locking together, so their first locks race while the state is still
// NONE. Afterwards, allocated equal to 1 and every thread having seen the same section show that
// one creation won; a non-zero overlaps count would mean two holders at once.
TEST(CryptoMutex, RacingFirstLockersCreateOneSection) {
    ZV_CRYPTO_MUTEX mutex;
    ASSERT_EQ(ZV_CryptoMutexInit(&mutex), 0);
    EXPECT_EQ(mutex.state, ZV_CRYPTO_MUTEX_NONE);
    EXPECT_EQ(mutex.section, nullptr);  // nothing is created until it is used
    std::atomic<int> ready{0};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<ZV_MUTEX*> sections(4);
    {
        std::vector<std::unique_ptr<RuntimeThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.push_back(std::make_unique<RuntimeThread>([&, t] {
                ++ready;
                while (ready < 4) {
                }
                for (int i = 0; i < 100; ++i) {
                    ASSERT_EQ(ZV_CryptoMutexLock(&mutex), 0);
                    // fetch_add returns the count before the increment, so anything but 0 means
                    // another thread is inside.
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    sections[t] = mutex.section;
                    --inside;
                    ASSERT_EQ(ZV_CryptoMutexUnlock(&mutex), 0);
                }
            }));
        }
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(mutex.state, ZV_CRYPTO_MUTEX_READY);
    EXPECT_EQ(mutex.allocated, 1);
    for (ZV_MUTEX* section : sections) EXPECT_EQ(section, mutex.section);
    EXPECT_EQ(ZV_CryptoMutexFree(&mutex), 0);
}

TEST(CryptoMutex, TryLockIsRefusedWhileHeldOrBeingCreated) {
    ZV_CRYPTO_MUTEX mutex;
    ZV_CryptoMutexInit(&mutex);
    ASSERT_EQ(ZV_CryptoMutexLock(&mutex), 0);
    // Now held twice, so the next unlock still leaves this thread owning it.
    EXPECT_EQ(ZV_CryptoMutexTryLock(&mutex), 0);  // recursive for its owner
    EXPECT_EQ(ZV_CryptoMutexUnlock(&mutex), 0);
    EXPECT_EQ(try_lock_elsewhere(&mutex), ZV_CRYPTO_EMUTEX);
    EXPECT_EQ(ZV_CryptoMutexUnlock(&mutex), 0);
    EXPECT_EQ(try_lock_elsewhere(&mutex), 0);
    EXPECT_EQ(ZV_CryptoMutexFree(&mutex), 0);

    // Another thread is in the middle of creating it: refused at once, no waiting.
    ZV_CRYPTO_MUTEX creating{ZV_CRYPTO_MUTEX_CREATING, nullptr, 0};
    EXPECT_EQ(ZV_CryptoMutexTryLock(&creating), ZV_CRYPTO_EMUTEX);
    std::atomic<int32_t> locked{1};
    RuntimeThread waiter([&] {
        locked = ZV_CryptoMutexLock(&creating);
        if (locked == 0) ZV_CryptoMutexUnlock(&creating);
    });
    // Gives the waiter time to reach its lock; locked still being 1 shows it is blocked rather
    // than failed.
    ZV_Sleep(20);
    EXPECT_EQ(locked, 1);  // a lock waits for the creation instead
    ZV_MUTEX storage;
    ZV_MutexInit(&storage, 0);
    // The section is filled in before READY is published, so a waiter that sees READY finds a
    // usable section.
    creating.section = &storage;
    ZV_AtomicStore(&creating.state, ZV_CRYPTO_MUTEX_READY);
    waiter.join();
    EXPECT_EQ(locked, 0);
    // The storage belongs to the test, so the test destroys it.
    ZV_MutexDestroyObj(&storage);
}

// Lock, try-lock and unlock reject a null mutex with ZV_CRYPTO_EBADINPUT; init and free accept it
// and return 0, and destroy must simply return.
TEST(CryptoMutex, NullMutexes) {
    struct Case {
        const char* name;
        int32_t (*op)(ZV_CRYPTO_MUTEX*);
        int32_t result;
    } cases[] = {
        {"lock", ZV_CryptoMutexLock, ZV_CRYPTO_EBADINPUT},
        {"try-lock", ZV_CryptoMutexTryLock, ZV_CRYPTO_EBADINPUT},
        {"unlock", ZV_CryptoMutexUnlock, ZV_CRYPTO_EBADINPUT},
        {"init", ZV_CryptoMutexInit, 0},
        {"free", ZV_CryptoMutexFree, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(nullptr), c.result) << c.name;
    ZV_CryptoMutexDestroy(nullptr);
}

TEST(CryptoMutex, FreeReleasesOnlyWhatTheLayerAllocated) {
    // Over given storage: free leaves it usable.
    static ZV_MUTEX storage = ZV_MUTEX_INITIALIZER;
    ZV_CRYPTO_MUTEX given = ZV_CRYPTO_MUTEX_STATIC(storage);
    ASSERT_EQ(ZV_CryptoMutexLock(&given), 0);
    ASSERT_EQ(ZV_CryptoMutexUnlock(&given), 0);
    EXPECT_EQ(ZV_CryptoMutexFree(&given), 0);
    EXPECT_EQ(given.state, ZV_CRYPTO_MUTEX_READY);
    EXPECT_EQ(given.section, &storage);
    EXPECT_EQ(ZV_CryptoMutexLock(&given), 0);
    EXPECT_EQ(ZV_CryptoMutexUnlock(&given), 0);

    // Allocated by the layer: back to not created, and the next lock makes a new section.
    ZV_CRYPTO_MUTEX own;
    ZV_CryptoMutexInit(&own);
    ASSERT_EQ(ZV_CryptoMutexLock(&own), 0);
    ASSERT_EQ(ZV_CryptoMutexUnlock(&own), 0);
    EXPECT_EQ(own.allocated, 1);
    EXPECT_EQ(ZV_CryptoMutexFree(&own), 0);
    EXPECT_EQ(own.state, ZV_CRYPTO_MUTEX_NONE);
    EXPECT_EQ(own.section, nullptr);
    EXPECT_EQ(own.allocated, 0);
    ASSERT_EQ(ZV_CryptoMutexLock(&own), 0);
    EXPECT_EQ(own.state, ZV_CRYPTO_MUTEX_READY);
    EXPECT_NE(own.section, nullptr);
    ASSERT_EQ(ZV_CryptoMutexUnlock(&own), 0);
    // Releases the section that the second lock created.
    ZV_CryptoMutexDestroy(&own);
}

// InitStatic returns its argument, READY over the given storage with allocated 0. After destroy
// the section is gone, yet lock, try-lock and unlock still return 0.
TEST(CryptoMutex, DestroyedMutexesAreInert) {
    ZV_MUTEX storage;
    ZV_CRYPTO_MUTEX mutex;
    EXPECT_EQ(ZV_CryptoMutexInitStatic(&mutex, &storage), &mutex);
    EXPECT_EQ(mutex.state, ZV_CRYPTO_MUTEX_READY);
    EXPECT_EQ(mutex.allocated, 0);
    ZV_CryptoMutexDestroy(&mutex);
    EXPECT_EQ(mutex.state, ZV_CRYPTO_MUTEX_DESTROYED);
    EXPECT_EQ(mutex.section, nullptr);
    EXPECT_EQ(ZV_CryptoMutexLock(&mutex), 0);
    EXPECT_EQ(ZV_CryptoMutexTryLock(&mutex), 0);
    EXPECT_EQ(ZV_CryptoMutexUnlock(&mutex), 0);
    ZV_CryptoMutexDestroy(&mutex);  // again: nothing
    EXPECT_EQ(mutex.state, ZV_CRYPTO_MUTEX_DESTROYED);
}

// The once-function is a lambda without captures, so its count lives in a global.
std::atomic<int> g_once_calls{0};

TEST(CryptoMutex, CallOnceRunsItsFunctionOnce) {
    static int32_t flag = 0;
    std::atomic<int> failures{0};
    {
        std::vector<std::unique_ptr<RuntimeThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.push_back(std::make_unique<RuntimeThread>([&] {
                if (ZV_CryptoCallOnce([] { ++g_once_calls; }, &flag) != 0) ++failures;
            }));
        }
    }
    EXPECT_EQ(g_once_calls, 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(failures, 0);
}

// The hook table must point at the functions above and supply a working calloc/free pair. The
// readdir and gmtime mutexes never allocate: after a lock they are READY with allocated 0.
TEST(CryptoMutex, HookTableAndGlobalMutexes) {
    EXPECT_EQ(ZV_CryptoThreading.mutex_init, &ZV_CryptoMutexInit);
    EXPECT_EQ(ZV_CryptoThreading.mutex_free, &ZV_CryptoMutexFree);
    EXPECT_EQ(ZV_CryptoThreading.mutex_lock, &ZV_CryptoMutexLock);
    EXPECT_EQ(ZV_CryptoThreading.mutex_unlock, &ZV_CryptoMutexUnlock);
    EXPECT_EQ(ZV_CryptoThreading.mutex_try_lock, &ZV_CryptoMutexTryLock);
    void* block = ZV_CryptoThreading.calloc(2, 8);
    ASSERT_NE(block, nullptr);
    ZV_CryptoThreading.free(block);
    for (ZV_CRYPTO_MUTEX* global : {&ZV_CryptoReaddirMutex, &ZV_CryptoGmtimeMutex}) {
        EXPECT_EQ(ZV_CryptoMutexLock(global), 0);
        EXPECT_EQ(global->state, ZV_CRYPTO_MUTEX_READY);
        EXPECT_EQ(global->allocated, 0);
        EXPECT_EQ(ZV_CryptoMutexUnlock(global), 0);
    }
}

}  // namespace
