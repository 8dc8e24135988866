// Private to the framework's services: a recursive runtime mutex that knows how often its
// holder has taken it, so that a wait on a condition is refused instead of hanging when the
// caller holds the mutex more than once (a condition wait gives a recursive mutex up only once,
// so the waited-for change could never be made by another thread).
#pragma once

#include <cstdint>

#include "runtime/condition.h"
#include "runtime/mutex.h"

struct CountedLock {
    ZV_MUTEX* mutex;   // recursive (ZV_MutexCreate with default flags)
    int32_t depth;     // holds of the current holder; read and written only by the holder
};

// Creates the mutex (depth 0). 0 or the mutex creation's code.
int32_t counted_lock_create(CountedLock* lock);
// Destroys the mutex (NULL afterwards). 0 or the destruction's code.
int32_t counted_lock_destroy(CountedLock* lock);

// Creates the mutex and one condition to wait on with it; after a failure neither exists.
// 0 or the first failing creation's code.
int32_t counted_lock_create_with(CountedLock* lock, ZV_COND** cond);
// Destroys the condition and the mutex. The first nonzero code, else 0.
int32_t counted_lock_destroy_with(CountedLock* lock, ZV_COND** cond);

// Takes the mutex once more. 0 or the lock's failure (nothing is held then).
int32_t counted_lock_take(CountedLock* lock);
// Gives one hold back.
void counted_lock_give(CountedLock* lock);

// With the mutex held exactly once: waits on cond at most timeout_ms (negative: without limit)
// and holds the mutex again afterwards. 0 when woken, ZV_ETIMEDOUT, or the wait's failure;
// ZV_EDEADLK at once, without waiting, when the mutex is held more than once.
int32_t counted_lock_wait(CountedLock* lock, ZV_COND* cond, int32_t timeout_ms);

// Takes the mutex for the life of a scope.
class CountedGuard {
public:
    explicit CountedGuard(CountedLock* lock) : lock_(lock), result_(counted_lock_take(lock)) {}
    ~CountedGuard() {
        if (result_ == 0) counted_lock_give(lock_);
    }
    CountedGuard(const CountedGuard&) = delete;
    CountedGuard& operator=(const CountedGuard&) = delete;
    // 0 when the mutex is held.
    int32_t result() const { return result_; }

private:
    CountedLock* lock_;
    int32_t result_;
};
