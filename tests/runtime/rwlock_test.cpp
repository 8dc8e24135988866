/*
 * Tests the runtime's reader-writer lock for each creation kind. Covered are which kind values
 * create a lock, that the native kind is refused while the native sysfunc is marked unavailable,
 * and that shared holders coexist while an exclusive holder shuts everyone out. Contention is
 * always probed from a second thread through try_lock_elsewhere, so the probe never runs on the
 * thread that already holds the lock. The emulated kind's hand-over order is checked too: Order
 * records who got in, and waiting() polls its waiter counts until a blocked thread is really
 * queued.
 */
#include "runtime/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
#include "support/runtime_thread.h"

namespace {

using zvtest::eventually;
using zvtest::RuntimeThread;

// Result of a try-lock made by another thread (released again when it succeeded).
int32_t try_lock_elsewhere(ZV_RWLOCK* lock, int32_t mode) {
    // Stays -1 only if the thread never stored a result; the temporary RuntimeThread is destroyed
    // at the end of the next statement, and result is read only after that.
    int32_t result = -1;
    RuntimeThread([&] {
        result = ZV_RwLockTryLock(lock, mode);
        // Releasing a successful probe leaves the lock as it was, so callers can probe again and
        // again.
        if (result == ZV_OK) ZV_RwLockUnlock(lock, mode);
    });
    return result;
}

// Names of lock holders in the order they got in.
class Order {
public:
    // Writer and reader threads append concurrently, so each append is made under the mutex.
    void add(const char* who) {
        std::lock_guard<std::mutex> hold(mutex_);
        text_ += who;
    }
    // Returns a copy taken under the mutex, never a view of text_ that another thread could be
    // changing.
    std::string text() {
        std::lock_guard<std::mutex> hold(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// Readers and writers waiting in an emulated lock, read under its own mutex.
std::pair<int32_t, int32_t> waiting(ZV_RWLOCK* lock) {
    ZV_MutexLockObj(&lock->mutex);
    // first is the reader count, second the writer count; the tests poll these through
    // eventually() until a blocked thread is counted.
    std::pair<int32_t, int32_t> counts{lock->readers_waiting, lock->writers_waiting};
    ZV_MutexUnlockObj(&lock->mutex);
    return counts;
}

TEST(RwLock, CreateByKind) {
    struct Case {
        uint32_t kind;
        int32_t result;
    } cases[] = {{0, ZV_OK},      {1, ZV_OK},      {2, ZV_OK},      {3, ZV_EINVAL},
                 {4, ZV_OK},      {5, ZV_EINVAL},  {0x11, ZV_OK},   {0x13, ZV_EINVAL}};
    for (const auto& c : cases) {
        // A non-null dummy shows that a refused Create writes nullptr and that Destroy clears the
        // pointer after a successful Create.
        ZV_RWLOCK* lock = reinterpret_cast<ZV_RWLOCK*>(1);
        EXPECT_EQ(ZV_RwLockCreate(&lock, c.kind), c.result) << c.kind;
        if (c.result == ZV_OK) {
            // Every kind that is accepted must take and release an exclusive lock before it is
            // destroyed.
            EXPECT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
            EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
            EXPECT_EQ(ZV_RwLockDestroy(&lock), ZV_OK);
        }
        EXPECT_EQ(lock, nullptr) << c.kind;
    }
}

TEST(RwLock, WithoutNativeLocksKindOneIsRefused) {
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_RWLOCK, 0);
    ZV_RWLOCK* native = nullptr;
    ZV_RWLOCK* emulated = nullptr;
    EXPECT_EQ(ZV_RwLockCreate(&native, ZV_RWLOCK_NATIVE), ZV_ENOSYS);
    EXPECT_EQ(ZV_RwLockCreate(&emulated, ZV_RWLOCK_EMULATED), ZV_OK);
    // Restored straight after the two creates, so later tests see native locks as available again.
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_RWLOCK, 1);
    EXPECT_EQ(native, nullptr);
    EXPECT_EQ(ZV_RwLockDestroy(&emulated), ZV_OK);
}

TEST(RwLock, ReadersShareWritersExclude) {
    for (uint32_t kind : {ZV_RWLOCK_NATIVE, ZV_RWLOCK_EMULATED}) {
        SCOPED_TRACE(kind);
        ZV_RWLOCK* lock = nullptr;
        ASSERT_EQ(ZV_RwLockCreate(&lock, kind), ZV_OK);
        // The main thread keeps this shared hold across the whole block, so a writer is still
        // refused after the two readers leave.
        ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_SHARED), ZV_OK);
        {
            // Two more readers hold it until they are let go.
            std::atomic<int> holding{0};
            std::atomic<bool> release{false};
            auto reader = [&] {
                EXPECT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_SHARED), ZV_OK);
                ++holding;
                while (!release) ZV_Sleep(1);
                EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED), ZV_OK);
            };
            RuntimeThread second(reader);
            RuntimeThread third(reader);
            // Both readers hold the lock alongside the main thread; three shared holders at once.
            ASSERT_TRUE(eventually([&] { return holding == 2; }));
            EXPECT_EQ(try_lock_elsewhere(lock, ZV_RWLOCK_EXCLUSIVE), ZV_EBUSY);
            // Leaving the block joins both readers, which unlock once they see release.
            release = true;
        }
        EXPECT_EQ(try_lock_elsewhere(lock, ZV_RWLOCK_EXCLUSIVE), ZV_EBUSY);
        EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED), ZV_OK);
        // Succeeds only now that no reader is left.
        EXPECT_EQ(try_lock_elsewhere(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);

        ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
        EXPECT_EQ(try_lock_elsewhere(lock, ZV_RWLOCK_SHARED), ZV_EBUSY);
        EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);

        // Modes 7, 0 and 4 are refused with ZV_EINVAL.
        EXPECT_EQ(ZV_RwLockLock(lock, 7), ZV_EINVAL);
        EXPECT_EQ(ZV_RwLockTryLock(lock, 0), ZV_EINVAL);
        EXPECT_EQ(ZV_RwLockUnlock(lock, 4), ZV_EINVAL);
        EXPECT_EQ(ZV_RwLockDestroy(&lock), ZV_OK);
    }
}

TEST(RwLock, MutexKindMakesEveryLockExclusive) {
    ZV_RWLOCK* lock = nullptr;
    ASSERT_EQ(ZV_RwLockCreate(&lock, ZV_RWLOCK_MUTEX), ZV_OK);
    ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_SHARED), ZV_OK);
    // With the mutex kind, even a second shared request finds the lock busy.
    EXPECT_EQ(try_lock_elsewhere(lock, ZV_RWLOCK_SHARED), ZV_EBUSY);
    EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED), ZV_OK);
    EXPECT_EQ(try_lock_elsewhere(lock, ZV_RWLOCK_SHARED), ZV_OK);
    EXPECT_EQ(ZV_RwLockDestroy(&lock), ZV_OK);
}

TEST(RwLock, AWaitingWriterGoesBeforeANewReader) {
    ZV_RWLOCK* lock = nullptr;
    ASSERT_EQ(ZV_RwLockCreate(&lock, ZV_RWLOCK_EMULATED), ZV_OK);
    ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_SHARED), ZV_OK);
    Order order;
    RuntimeThread writer([&] {
        // Blocks because the main thread holds a shared lock.
        ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
        order.add("W");
        ZV_Sleep(5);
        ZV_RwLockUnlock(lock, ZV_RWLOCK_EXCLUSIVE);
    });
    // A shared try-lock is refused once a writer waits.
    ASSERT_TRUE(eventually([&] {
        // A success means the writer is not waiting yet, so the extra shared hold is dropped at
        // once and only the main thread's hold remains.
        if (ZV_RwLockTryLock(lock, ZV_RWLOCK_SHARED) == ZV_EBUSY) return true;
        ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED);
        return false;
    }));
    RuntimeThread reader([&] {
        ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_SHARED), ZV_OK);
        order.add("R");
        ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED);
    });
    // Gives the new reader 20 ms to get in if it were allowed.
    ZV_Sleep(20);
    EXPECT_EQ(order.text(), "");  // the lock is only shared, yet the new reader waits
    EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED), ZV_OK);
    // The writer holds for 5 ms before unlocking, so the reader cannot slip ahead once it is
    // released.
    writer.join();
    reader.join();
    EXPECT_EQ(order.text(), "WR");
    EXPECT_EQ(ZV_RwLockDestroy(&lock), ZV_OK);
}

TEST(RwLock, WaitingReadersGoBeforeTheNextWriter) {
    ZV_RWLOCK* lock = nullptr;
    ASSERT_EQ(ZV_RwLockCreate(&lock, ZV_RWLOCK_EMULATED), ZV_OK);
    ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
    Order order;
    RuntimeThread reader([&] {
        ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_SHARED), ZV_OK);
        order.add("R");
        ZV_Sleep(5);
        ZV_RwLockUnlock(lock, ZV_RWLOCK_SHARED);
    });
    // Only start the writer once the reader is counted as waiting, so both are queued before the
    // release.
    ASSERT_TRUE(eventually([&] { return waiting(lock).first == 1; }));
    RuntimeThread writer([&] {
        ASSERT_EQ(ZV_RwLockLock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
        order.add("W");
        ZV_RwLockUnlock(lock, ZV_RWLOCK_EXCLUSIVE);
    });
    ASSERT_TRUE(eventually([&] { return waiting(lock).second == 1; }));
    EXPECT_EQ(ZV_RwLockUnlock(lock, ZV_RWLOCK_EXCLUSIVE), ZV_OK);
    reader.join();
    writer.join();
    // The reader holds for 5 ms, so "RW" shows the queued reader went first.
    EXPECT_EQ(order.text(), "RW");
    EXPECT_EQ(ZV_RwLockDestroy(&lock), ZV_OK);
}

}  // namespace
