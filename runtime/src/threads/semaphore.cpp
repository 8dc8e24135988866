// Counting semaphores.
#include "runtime/semaphore.h"

#include <cerrno>

#include "threads/process_internal.h"
#include "runtime/mutex.h"

// Both values are compared as unsigned numbers, so a negative initial such as -1 becomes
// 0xFFFFFFFF, which exceeds any allowed limit and is refused. The maximum must be between 1 and
// 0x7FFFFFFF, and the initial count may be 0.
int32_t ZV_SemInit(ZV_SEM* sem, int32_t initial, int32_t maximum) {
    if (sem == nullptr) return ZV_EINVAL;
    const auto first = static_cast<uint32_t>(initial);
    const auto limit = static_cast<uint32_t>(maximum);
    if (limit < first || limit == 0 || limit > 0x7FFFFFFFu) return ZV_EINVAL;
    if (int error = pthread_mutex_init(&sem->lock, nullptr); error != 0)
        return ZV_PROCESS_FAIL("pthread_mutex_init", error);
    // The condition measures the monotonic clock, which matches the deadlines built by
    // zv_monotonic_after. If this init fails, the mutex is destroyed again.
    if (int error = zv_monotonic_cond_init(&sem->available); error != 0) {
        pthread_mutex_destroy(&sem->lock);
        return ZV_PROCESS_FAIL("pthread_cond_init", error);
    }
    sem->count = first;
    sem->maximum = limit;
    return ZV_OK;
}

int32_t ZV_SemCreate(ZV_SEM** handle, int32_t initial, int32_t maximum) {
    return zv_handle_create(handle,
                            [=](ZV_SEM* sem) { return ZV_SemInit(sem, initial, maximum); });
}

int32_t ZV_SemWaitObj(ZV_SEM* sem, int32_t milliseconds) {
    if (sem == nullptr) return ZV_EINVAL;
    timespec until{};
    // The deadline is computed once, so retries after spurious wake-ups all aim at the same
    // instant. A value of 0 polls and a negative value waits without limit.
    if (milliseconds > 0) until = zv_monotonic_after(static_cast<uint32_t>(milliseconds));
    ZV_MutexHold hold(&sem->lock);
    while (sem->count == 0) {
        if (milliseconds == 0) return ZV_ETIMEDOUT;
        int error = milliseconds < 0 ? pthread_cond_wait(&sem->available, &sem->lock)
                                     : pthread_cond_timedwait(&sem->available, &sem->lock, &until);
        if (error == ETIMEDOUT) {
            // A timeout that races with a release still takes the unit if one arrived.
            if (sem->count != 0) break;
            return ZV_ETIMEDOUT;
        }
        if (error != 0) return ZV_PROCESS_FAIL("pthread_cond_timedwait", error);
    }
    --sem->count;
    return ZV_OK;
}

int32_t ZV_SemReleaseObj(ZV_SEM* sem, uint32_t count) {
    if (sem == nullptr) return ZV_EINVAL;
    if (count == 0) return ZV_OK;
    // Signalled under the lock: a waiter that takes the unit may destroy the semaphore as soon
    // as it has the lock back, and must not find this post still using it.
    ZV_MutexHold hold(&sem->lock);
    // The limit check uses subtraction, so the sum cannot wrap. For example, with maximum 10 and
    // count 8, releasing 3 fails because 3 > 2, and the count is left unchanged.
    if (count > sem->maximum - sem->count) return ZV_PROCESS_FAIL("sem_post", EOVERFLOW);
    sem->count += count;
    // A single unit wakes one waiter; several units wake them all, and each one rechecks count.
    int error = count == 1 ? pthread_cond_signal(&sem->available)
                           : pthread_cond_broadcast(&sem->available);
    return error == 0 ? ZV_OK : ZV_PROCESS_FAIL("pthread_cond_signal", error);
}

int32_t ZV_SemPostObj(ZV_SEM* sem) { return ZV_SemReleaseObj(sem, 1); }

int32_t ZV_SemDestroyObj(ZV_SEM* sem) {
    if (sem == nullptr) return ZV_EINVAL;
    // If the mutex destroy fails, the condition is left in place.
    if (int error = pthread_mutex_destroy(&sem->lock); error != 0)
        return ZV_PROCESS_FAIL("pthread_mutex_destroy", error);
    if (int error = pthread_cond_destroy(&sem->available); error != 0)
        return ZV_PROCESS_FAIL("pthread_cond_destroy", error);
    return ZV_OK;
}

int32_t ZV_SemWait(ZV_SEM* handle, int32_t milliseconds) {
    return ZV_SemWaitObj(handle, milliseconds);
}
int32_t ZV_SemPost(ZV_SEM* handle) { return ZV_SemPostObj(handle); }
int32_t ZV_SemDestroy(ZV_SEM** handle) { return zv_handle_destroy(handle, ZV_SemDestroyObj); }
