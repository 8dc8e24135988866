// Read-write locks: three implementations behind one table of operations.
#include "runtime/rwlock.h"

#include <cerrno>

#include "threads/process_internal.h"
#include "runtime/sysfuncs.h"

namespace {

// Only the two named modes pass. The native and emulated kinds check this before touching the
// lock, so any other value gives ZV_EINVAL; the mutex kind never looks at the mode.
bool valid_mode(int32_t mode) { return mode == ZV_RWLOCK_SHARED || mode == ZV_RWLOCK_EXCLUSIVE; }

// Kind 1: the platform lock.

int32_t native_lock(ZV_RWLOCK* lock, int32_t mode) {
    if (!valid_mode(mode)) return ZV_EINVAL;
    // The shared mode takes the platform read lock and the exclusive mode takes the write lock.
    // Any nonzero error is traced and turned into a result code.
    int error = mode == ZV_RWLOCK_SHARED ? pthread_rwlock_rdlock(&lock->native)
                                         : pthread_rwlock_wrlock(&lock->native);
    return error == 0 ? ZV_OK : ZV_PROCESS_FAIL("pthread_rwlock_lock", error);
}

int32_t native_try_lock(ZV_RWLOCK* lock, int32_t mode) {
    if (!valid_mode(mode)) return ZV_EINVAL;
    int error = mode == ZV_RWLOCK_SHARED ? pthread_rwlock_tryrdlock(&lock->native)
                                         : pthread_rwlock_trywrlock(&lock->native);
    // EBUSY is the ordinary answer of a try against a conflicting holder, so it becomes ZV_EBUSY
    // without a trace record; only other errors are traced.
    if (error == EBUSY) return ZV_EBUSY;
    return error == 0 ? ZV_OK : ZV_PROCESS_FAIL("pthread_rwlock_trylock", error);
}

int32_t native_unlock(ZV_RWLOCK* lock, int32_t mode) {
    if (!valid_mode(mode)) return ZV_EINVAL;
    // The platform unlock takes no mode. The mode is still checked so that a bad value gives the
    // same ZV_EINVAL as lock and try-lock.
    int error = pthread_rwlock_unlock(&lock->native);
    return error == 0 ? ZV_OK : ZV_PROCESS_FAIL("pthread_rwlock_unlock", error);
}

int32_t native_destroy(ZV_RWLOCK* lock) {
    int error = pthread_rwlock_destroy(&lock->native);
    return error == 0 ? ZV_OK : ZV_PROCESS_FAIL("pthread_rwlock_destroy", error);
}

// Kind 2: one recursive mutex; the mode is ignored.

int32_t mutex_lock(ZV_RWLOCK* lock, int32_t) { return ZV_MutexLockObj(&lock->mutex); }
// Shared and exclusive holds exclude each other here, so a try fails whenever any other thread
// holds the mutex in either mode.
int32_t mutex_try_lock(ZV_RWLOCK* lock, int32_t) { return ZV_MutexTryLockObj(&lock->mutex); }
int32_t mutex_unlock(ZV_RWLOCK* lock, int32_t) { return ZV_MutexUnlockObj(&lock->mutex); }
int32_t mutex_destroy(ZV_RWLOCK* lock) { return ZV_MutexDestroyObj(&lock->mutex); }

// Kind 4: the writer-preferring emulation; every step runs under the mutex.

int32_t emulated_lock(ZV_RWLOCK* lock, int32_t mode) {
    if (!valid_mode(mode)) return ZV_EINVAL;
    // The mutex is taken first, then adopted by the hold, so every return below unlocks it.
    if (int32_t result = ZV_MutexLockObj(&lock->mutex); result != ZV_OK) return result;
    ZV_MutexHold hold(&lock->mutex, ZV_MUTEX_ADOPT);
    int32_t result = ZV_OK;
    if (mode == ZV_RWLOCK_SHARED) {
        // state is the number of readers holding when positive, -1 while a writer holds, and 0
        // when free. The two waiting counters count threads inside the waits.
        ++lock->readers_waiting;
        // A reader that arrives while writers are queued waits for one wake-up of the readers
        // before it looks at state, so new readers do not overtake a queued writer.
        if (lock->writers_waiting > 0) result = ZV_CondWaitObj(&lock->readers, &lock->mutex, -1);
        while (result == ZV_OK && lock->state < 0)
            result = ZV_CondWaitObj(&lock->readers, &lock->mutex, -1);
        // The waiting count drops even when a wait failed; state is raised only on success.
        --lock->readers_waiting;
        if (result == ZV_OK) ++lock->state;
    } else {
        ++lock->writers_waiting;
        // A writer needs state exactly 0, meaning no reader and no writer.
        while (result == ZV_OK && lock->state != 0)
            result = ZV_CondWaitObj(&lock->writers, &lock->mutex, -1);
        --lock->writers_waiting;
        if (result == ZV_OK) lock->state = -1;
    }
    return result;
}

int32_t emulated_try_lock(ZV_RWLOCK* lock, int32_t mode) {
    if (!valid_mode(mode)) return ZV_EINVAL;
    if (int32_t result = ZV_MutexLockObj(&lock->mutex); result != ZV_OK) return result;
    ZV_MutexHold hold(&lock->mutex, ZV_MUTEX_ADOPT);
    int32_t result = ZV_EBUSY;
    // A shared try is refused while any writer waits, even when only readers hold the lock; this
    // keeps the same writer preference as emulated_lock.
    if (mode == ZV_RWLOCK_SHARED && lock->writers_waiting <= 0 && lock->state >= 0) {
        ++lock->state;
        result = ZV_OK;
    } else if (mode == ZV_RWLOCK_EXCLUSIVE && lock->state == 0) {
        lock->state = -1;
        result = ZV_OK;
    }
    return result;
}

int32_t emulated_unlock(ZV_RWLOCK* lock, int32_t mode) {
    if (!valid_mode(mode)) return ZV_EINVAL;
    if (int32_t result = ZV_MutexLockObj(&lock->mutex); result != ZV_OK) return result;
    ZV_MutexHold hold(&lock->mutex, ZV_MUTEX_ADOPT);
    int32_t result = ZV_OK;
    if (mode == ZV_RWLOCK_SHARED) {
        // The post-decrement compares the old value. For example, with 2 readers the first unlock
        // leaves 1, and the second sees 1, leaves 0 and wakes one queued writer ahead of any
        // readers.
        if (lock->state-- == 1) {  // the last reader left
            if (lock->writers_waiting > 0)
                result = ZV_CondSignalObj(&lock->writers);
            else if (lock->readers_waiting > 0)
                result = ZV_CondBroadcastObj(&lock->readers);
        }
    } else {
        // After a writer leaves, all waiting readers are woken before any writer, so readers and
        // writers take turns. The result is that of the wake-up, since state has already changed.
        lock->state = 0;
        if (lock->readers_waiting > 0)
            result = ZV_CondBroadcastObj(&lock->readers);
        else if (lock->writers_waiting > 0)
            result = ZV_CondSignalObj(&lock->writers);
    }
    return result;
}

int32_t emulated_destroy(ZV_RWLOCK* lock) {
    // All three teardowns run even if an earlier one fails; the first failure is returned.
    return zv_first_failure({ZV_CondDestroyObj(&lock->readers),
                             ZV_CondDestroyObj(&lock->writers),
                             ZV_MutexDestroyObj(&lock->mutex)});
}

// There is one table per kind, and every public call dispatches through the table stored in
// lock->ops.
constexpr ZV_RWLOCK_OPS kNativeOps{native_lock, native_unlock, native_try_lock, native_destroy};
constexpr ZV_RWLOCK_OPS kMutexOps{mutex_lock, mutex_unlock, mutex_try_lock, mutex_destroy};
constexpr ZV_RWLOCK_OPS kEmulatedOps{emulated_lock, emulated_unlock, emulated_try_lock,
                                     emulated_destroy};

int32_t init_native(ZV_RWLOCK* lock) {
    // The native kind is refused with ZV_ENOSYS when the platform probe reports no rwlock. The
    // create helper then frees the record.
    if (!ZV_SysFuncAvailable(ZV_SYSFUNC_RWLOCK)) return ZV_ENOSYS;
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    // Like the slim locks the design assumed: waiting writers are not starved by new readers.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    int error = pthread_rwlock_init(&lock->native, &attributes);
    // The attributes are destroyed whatever the init returned.
    pthread_rwlockattr_destroy(&attributes);
    if (error != 0) return ZV_PROCESS_FAIL("pthread_rwlock_init", error);
    lock->ops = &kNativeOps;
    return ZV_OK;
}

int32_t init_emulated(ZV_RWLOCK* lock) {
    // Each failing step tears down only what was already set up, in reverse order.
    if (int32_t result = ZV_MutexInit(&lock->mutex, 0); result != ZV_OK) return result;
    if (int32_t result = ZV_CondInit(&lock->readers, 0); result != ZV_OK) {
        ZV_MutexDestroyObj(&lock->mutex);
        return result;
    }
    if (int32_t result = ZV_CondInit(&lock->writers, 0); result != ZV_OK) {
        ZV_CondDestroyObj(&lock->readers);
        ZV_MutexDestroyObj(&lock->mutex);
        return result;
    }
    lock->state = lock->readers_waiting = lock->writers_waiting = 0;
    lock->ops = &kEmulatedOps;
    return ZV_OK;
}

}  // namespace

int32_t ZV_RwLockCreate(ZV_RWLOCK** handle, uint32_t kind) {
    // Only the low four bits select the kind, and 0 selects the emulation; for example, 0x10 masks
    // to 0. An unknown kind clears *handle and fails before anything is allocated.
    kind &= 0xF;
    if (kind == 0) kind = ZV_RWLOCK_EMULATED;
    if (kind != ZV_RWLOCK_NATIVE && kind != ZV_RWLOCK_MUTEX && kind != ZV_RWLOCK_EMULATED) {
        if (handle != nullptr) *handle = nullptr;
        return ZV_EINVAL;
    }
    return zv_handle_create(handle, [kind](ZV_RWLOCK* lock) {
        switch (kind) {
            case ZV_RWLOCK_NATIVE:
                return init_native(lock);
            case ZV_RWLOCK_MUTEX:
                // The table is set before the mutex init; if that init fails, zv_handle_create
                // frees the whole record anyway.
                lock->ops = &kMutexOps;
                return ZV_MutexInit(&lock->mutex, 0);
            default:
                return init_emulated(lock);
        }
    });
}

int32_t ZV_RwLockDestroy(ZV_RWLOCK** handle) {
    // The record is freed and *handle cleared only when the kind's destroy succeeds; after a
    // failure the handle stays usable.
    return zv_handle_destroy(handle, [](ZV_RWLOCK* lock) { return lock->ops->destroy(lock); });
}

int32_t ZV_RwLockLock(ZV_RWLOCK* handle, int32_t mode) {
    return handle == nullptr ? ZV_EINVAL : handle->ops->lock(handle, mode);
}
int32_t ZV_RwLockTryLock(ZV_RWLOCK* handle, int32_t mode) {
    return handle == nullptr ? ZV_EINVAL : handle->ops->try_lock(handle, mode);
}
int32_t ZV_RwLockUnlock(ZV_RWLOCK* handle, int32_t mode) {
    return handle == nullptr ? ZV_EINVAL : handle->ops->unlock(handle, mode);
}
