// The counted lock: a recursive mutex that knows its holder's depth, and its condition wait.
#include "services/counted_lock.h"

#include "runtime/errors.h"

int32_t counted_lock_create(CountedLock* lock) {
    lock->depth = 0;
    return ZV_MutexCreate(&lock->mutex, 0);
}

int32_t counted_lock_destroy(CountedLock* lock) {
    // A lock whose mutex is NULL returns 0 without a destroy call, so a second destroy reports
    // success.
    if (lock->mutex == nullptr) return ZV_OK;
    return ZV_MutexDestroy(&lock->mutex);
}

int32_t counted_lock_create_with(CountedLock* lock, ZV_COND** cond) {
    int32_t result = counted_lock_create(lock);
    if (result != ZV_OK) return result;
    result = ZV_CondCreate(cond, 0);
    // The condition could not be made, so the mutex just created is destroyed too.
    if (result != ZV_OK) counted_lock_destroy(lock);
    return result;
}

int32_t counted_lock_destroy_with(CountedLock* lock, ZV_COND** cond) {
    int32_t result = *cond != nullptr ? ZV_CondDestroy(cond) : ZV_OK;
    const int32_t mutex_result = counted_lock_destroy(lock);
    // The mutex is destroyed even when the condition's destruction failed; that earlier failure is
    // the code returned.
    return result != ZV_OK ? result : mutex_result;
}

int32_t counted_lock_take(CountedLock* lock) {
    const int32_t result = ZV_MutexLock(lock->mutex);
    // Only a successful lock counts, so a failed take leaves depth unchanged.
    if (result == ZV_OK) ++lock->depth;
    return result;
}

void counted_lock_give(CountedLock* lock) {
    // Depth drops before the unlock, while this thread still holds the mutex and may write it.
    --lock->depth;
    ZV_MutexUnlock(lock->mutex);
}

int32_t counted_lock_wait(CountedLock* lock, ZV_COND* cond, int32_t timeout_ms) {
    if (lock->depth > 1) return ZV_EDEADLK;
    // The wait gives up this thread's single hold, so depth reads 0 until the mutex is held again.
    lock->depth = 0;
    const int32_t result = ZV_CondWait(cond, lock->mutex, timeout_ms);
    lock->depth = 1;
    return result;
}
