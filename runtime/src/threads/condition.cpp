// Condition variables and deadlines.
#include "runtime/condition.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "threads/process_internal.h"
#include "runtime/atomic.h"
#include "runtime/sysfuncs.h"

namespace {

int32_t load_mode(ZV_COND* cond) { return ZV_AtomicLoad(&cond->mode); }

// The futex operations on the word of a native condition (private to the process).
long futex(uint32_t* word, int operation, uint32_t value, const timespec* until) {
    return syscall(SYS_futex, word, operation | FUTEX_PRIVATE_FLAG, value, until, nullptr,
                   FUTEX_BITSET_MATCH_ANY);
}

// Spinning waits. Every eighth wait of a condition whose spins keep ending without a wake-up
// still spins, so that it notices when its wake-ups come soon again.
constexpr uint32_t kMissesBeforeBackOff = 8;
constexpr uint32_t kWaitsBetweenProbes = 8;
// A signal hands its wake-up to a spinner instead of a sleeper at most this often in a row.
constexpr uint32_t kMaxBypasses = 3;

ZV_CondSpinMissHook spin_miss_hook = nullptr;

// Decides whether this wait spins (it has the spinner state at WATCHING then): the condition
// spins, several CPUs are online, the wait may last, nobody else spins, and the condition's
// spins have been answered lately (or this wait probes).
bool start_spin(ZV_COND* cond, int32_t timeout_ms) {
    if (timeout_ms == 0 || __atomic_load_n(&cond->spin_us, __ATOMIC_RELAXED) == 0) return false;
    if (!zv_several_cpus_online()) return false;
    int32_t none = ZV_COND_SPIN_NONE;
    if (!__atomic_compare_exchange_n(&cond->spinner, &none, ZV_COND_SPIN_WATCHING, false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        return false;
    }
    if (cond->spin_misses >= kMissesBeforeBackOff && ++cond->spin_skipped < kWaitsBetweenProbes) {
        __atomic_store_n(&cond->spinner, ZV_COND_SPIN_NONE, __ATOMIC_SEQ_CST);
        return false;
    }
    cond->spin_skipped = 0;
    return true;
}

// Watches the spinner state for a wake-up at most the condition's bound. true when a wake
// handed it one; false when the spin ended without (the state is back at NONE, so a later
// wake looks for sleepers, and the waiter is counted in as a sleeper).
bool spin_for_wake(ZV_COND* cond) {
    const auto woken = [cond] {
        return __atomic_load_n(&cond->spinner, __ATOMIC_ACQUIRE) == ZV_COND_SPIN_WOKEN;
    };
    if (!zv_spin_until(__atomic_load_n(&cond->spin_us, __ATOMIC_RELAXED), woken)) {
        // The count is the spinner's only while the state is WATCHING or WOKEN.
        if (cond->spin_misses < kMissesBeforeBackOff) ++cond->spin_misses;
        int32_t watching = ZV_COND_SPIN_WATCHING;
        if (__atomic_compare_exchange_n(&cond->spinner, &watching, ZV_COND_SPIN_NONE, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            if (const ZV_CondSpinMissHook hook = __atomic_load_n(&spin_miss_hook, __ATOMIC_ACQUIRE))
                hook(cond);
            __atomic_add_fetch(&cond->sleepers, 1, __ATOMIC_SEQ_CST);
            return false;
        }
        // a wake came in at the last moment
    }
    cond->spin_misses = 0;
    __atomic_store_n(&cond->spinner, ZV_COND_SPIN_NONE, __ATOMIC_SEQ_CST);
    return true;
}

// The wait of a native condition. The waiter reads the word under the mutex. A spinning waiter
// takes the next wake-up from the spinner state. A sleeper counts itself in before it sleeps on
// the word it read, and a wake adds to the word before it looks at the count: either the wake
// sees the sleeper and wakes it, or the sleeper finds the word moved on and does not sleep
// (also when the wake came between the end of a spin and the sleep). After the wait the mutex
// is taken in the usual way, so its release wakes nobody that is not waiting for it (a POSIX
// condition takes it back marked as contended, which costs every release after a wait a futex
// call).
int32_t native_wait(ZV_COND* cond, ZV_MUTEX* mutex, int32_t timeout_ms) {
    if (ZV_AtomicLoad(&mutex->kind) != ZV_MUTEX_RECURSIVE) return ZV_EINVAL;
    const bool spins = start_spin(cond, timeout_ms);
    if (!spins) __atomic_add_fetch(&cond->sleepers, 1, __ATOMIC_SEQ_CST);
    const uint32_t seen = __atomic_load_n(&cond->native, __ATOMIC_SEQ_CST);
    timespec until{};
    if (timeout_ms >= 0) until = zv_monotonic_after(static_cast<uint32_t>(timeout_ms));
    // The caller's lock is given up for the wait and taken back after it: no scope holds it here.
    pthread_mutex_unlock(&mutex->cs);
    int error = 0;
    if (!spins || !spin_for_wake(cond)) {
        const long slept = futex(&cond->native, FUTEX_WAIT_BITSET, seen,
                                 timeout_ms >= 0 ? &until : nullptr);
        error = slept == 0 ? 0 : errno;
        __atomic_sub_fetch(&cond->sleepers, 1, __ATOMIC_SEQ_CST);
    }
    if (int relock = pthread_mutex_lock(&mutex->cs); relock != 0)
        return ZV_PROCESS_FAIL("pthread_mutex_lock", relock);
    if (error == ETIMEDOUT) return ZV_ETIMEDOUT;
    // EAGAIN (the word moved on before the sleep) and EINTR are wake-ups without a signal,
    // which callers allow for.
    if (error != 0 && error != EAGAIN && error != EINTR)
        return ZV_PROCESS_FAIL("futex", error);
    return ZV_OK;
}

// The wake of a native condition: one or every waiter. A spinning waiter takes a wake-up
// without a system call (a signal then leaves the sleepers asleep, but only so many times in a
// row); sleepers are woken by a futex call, which is made only when one is counted in. The
// count is read after the word moved on: a spinner that gave up just before the hand-over is
// either counted or finds the word moved on when it goes to sleep.
int32_t native_wake(ZV_COND* cond, bool all) {
    __atomic_add_fetch(&cond->native, 1, __ATOMIC_SEQ_CST);
    const bool sleeping = __atomic_load_n(&cond->sleepers, __ATOMIC_SEQ_CST) != 0;
    const bool spinner_first =
        all || !sleeping || __atomic_load_n(&cond->bypasses, __ATOMIC_RELAXED) < kMaxBypasses;
    int32_t watching = ZV_COND_SPIN_WATCHING;
    if (spinner_first &&
        __atomic_compare_exchange_n(&cond->spinner, &watching, ZV_COND_SPIN_WOKEN, false,
                                    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) &&
        !all) {
        if (sleeping) __atomic_add_fetch(&cond->bypasses, 1, __ATOMIC_RELAXED);
        return ZV_OK;
    }
    if (!sleeping) return ZV_OK;
    if (!all) __atomic_store_n(&cond->bypasses, 0, __ATOMIC_RELAXED);
    if (futex(&cond->native, FUTEX_WAKE, all ? INT32_MAX : 1, nullptr) < 0)
        return ZV_PROCESS_FAIL("futex", errno);
    return ZV_OK;
}

// The emulation: waiters count themselves in through the gate and sleep on the queue; a wake
// hands out a batch of wake-ups and keeps the gate closed until the batch's last waiter took
// its wake-up, so that threads that arrive meanwhile cannot take one.
int32_t emulated_wait(ZV_COND* cond, ZV_MUTEX* mutex, int32_t timeout_ms) {
    if (int32_t result = ZV_SemWaitObj(&cond->gate, -1); result != ZV_OK) return result;
    ++cond->waiting;
    if (int32_t result = ZV_SemPostObj(&cond->gate); result != ZV_OK) return result;

    // The caller's lock is given up for the wait and taken back after it: no scope holds it here.
    ZV_MutexUnlockObj(mutex);
    const int32_t woken = ZV_SemWaitObj(&cond->queue, timeout_ms);
    if (woken != ZV_OK && woken != ZV_ETIMEDOUT) return woken;

    int32_t handed_out = 0;
    {
        ZV_MutexHold guard(&cond->guard);
        handed_out = cond->to_release;
        if (handed_out > 0) {
            --cond->to_release;  // took a wake-up of the batch
        } else {                 // timed out with nothing handed out: count itself out
            if (int32_t result = ZV_SemWaitObj(&cond->gate, -1); result != ZV_OK) return result;
            --cond->waiting;
            ZV_SemPostObj(&cond->gate);
        }
    }
    if (handed_out == 1) ZV_SemPostObj(&cond->gate);  // last of the batch: reopen

    if (int32_t result = ZV_MutexLockObj(mutex); result != ZV_OK) return result;
    return woken;
}

int32_t emulated_wake(ZV_COND* cond, bool all) {
    int32_t count = 0;
    {
        ZV_MutexHold guard(&cond->guard);
        if (cond->to_release == 0) {
            if (int32_t result = ZV_SemWaitObj(&cond->gate, -1); result != ZV_OK) return result;
            if (cond->waiting == 0) {
                ZV_SemPostObj(&cond->gate);
                return ZV_OK;
            }
        } else if (cond->waiting == 0) {
            return ZV_OK;
        }
        count = all ? cond->waiting : 1;
        cond->to_release += count;
        cond->waiting -= count;
    }
    return ZV_SemReleaseObj(&cond->queue, static_cast<uint32_t>(count));
}

int32_t wake(ZV_COND* cond, bool all) {
    if (cond == nullptr) return ZV_EINVAL;
    switch (load_mode(cond)) {
        case ZV_COND_UNSET:
            return ZV_OK;  // never waited on: nobody to wake
        case ZV_COND_NATIVE:
            return native_wake(cond, all);
        case ZV_COND_EMULATED:
            return emulated_wake(cond, all);
        default:
            return ZV_EINVAL;
    }
}

}  // namespace

int32_t ZV_CondInit(ZV_COND* cond, uint32_t flags) {
    if (cond == nullptr) return ZV_EINVAL;
    std::memset(static_cast<void*>(cond), 0, sizeof *cond);
    if (!(flags & ZV_COND_FLAG_EMULATED) && ZV_SysFuncAvailable(ZV_SYSFUNC_CONDVAR)) {
        ZV_AtomicStore(&cond->mode, ZV_COND_NATIVE);
        return ZV_OK;
    }
    if (int32_t result = ZV_SemInit(&cond->gate, 1, 1); result != ZV_OK) return result;
    if (int32_t result = ZV_SemInit(&cond->queue, 0, 0x7FFFFFFF); result != ZV_OK) {
        ZV_SemDestroyObj(&cond->gate);
        return result;
    }
    ZV_MutexInit(&cond->guard, 0);
    ZV_AtomicStore(&cond->mode, ZV_COND_EMULATED);
    return ZV_OK;
}

int32_t ZV_CondCreate(ZV_COND** handle, uint32_t flags) {
    return zv_handle_create(handle, [flags](ZV_COND* c) { return ZV_CondInit(c, flags); });
}

int32_t ZV_CondDestroyObj(ZV_COND* cond) {
    if (cond == nullptr) return ZV_EINVAL;
    int32_t result = ZV_OK;
    switch (load_mode(cond)) {
        case ZV_COND_UNSET:
            break;
        case ZV_COND_NATIVE:
            // A futex word holds nothing to release. Waiters already woken may still be on
            // their way out of the wait: the record stays until they have left it.
            while (__atomic_load_n(&cond->sleepers, __ATOMIC_SEQ_CST) != 0 ||
                   __atomic_load_n(&cond->spinner, __ATOMIC_SEQ_CST) != ZV_COND_SPIN_NONE) {
                sched_yield();
            }
            break;
        case ZV_COND_EMULATED:
            result = zv_first_failure({ZV_SemDestroyObj(&cond->queue),
                                       ZV_SemDestroyObj(&cond->gate),
                                       ZV_MutexDestroyObj(&cond->guard)});
            break;
        default:
            return ZV_EINVAL;
    }
    ZV_AtomicStore(&cond->mode, ZV_COND_DESTROYED);
    return result;
}

int32_t ZV_CondDestroy(ZV_COND** handle) { return zv_handle_destroy(handle, ZV_CondDestroyObj); }

int32_t ZV_CondWaitObj(ZV_COND* cond, ZV_MUTEX* mutex, int32_t timeout_ms) {
    if (cond == nullptr || mutex == nullptr) return ZV_EINVAL;
    if (load_mode(cond) == ZV_COND_UNSET) {
        // Waiters hold the mutex, so the first ones are set up one after the other.
        if (int32_t result = ZV_CondInit(cond, 0); result != ZV_OK) return result;
    }
    switch (load_mode(cond)) {
        case ZV_COND_NATIVE:
            return native_wait(cond, mutex, timeout_ms);
        case ZV_COND_EMULATED:
            return emulated_wait(cond, mutex, timeout_ms);
        default:
            return ZV_EINVAL;
    }
}

int32_t ZV_CondTimedWaitObj(ZV_COND* cond, ZV_MUTEX* mutex, ZV_DEADLINE* deadline) {
    if (deadline == nullptr || deadline->marker == ZV_DEADLINE_INFINITE)
        return ZV_CondWaitObj(cond, mutex, -1);
    uint64_t now = 0;
    if (int32_t result = ZV_ClockNow64(&now); result != ZV_OK) return result;
    if (deadline->marker == ZV_DEADLINE_UNSTARTED) {
        deadline->start = now;
        deadline->marker = ZV_DEADLINE_STARTED;
        return ZV_CondWaitObj(cond, mutex, deadline->timeout_ms);
    }
    if (deadline->marker != ZV_DEADLINE_STARTED) return ZV_EINVAL;
    const uint64_t elapsed_ms = (now - deadline->start) / 1000000u;
    const auto limit = static_cast<uint64_t>(deadline->timeout_ms);
    const int32_t left = elapsed_ms >= limit ? 0 : static_cast<int32_t>(limit - elapsed_ms);
    return ZV_CondWaitObj(cond, mutex, left);
}

int32_t ZV_CondSetSpin(ZV_COND* cond, uint32_t spin_us) {
    if (cond == nullptr) return ZV_EINVAL;
    __atomic_store_n(&cond->spin_us, spin_us, __ATOMIC_RELAXED);
    return ZV_OK;
}

ZV_CondSpinMissHook ZV_CondSetSpinMissHook(ZV_CondSpinMissHook hook) {
    return __atomic_exchange_n(&spin_miss_hook, hook, __ATOMIC_ACQ_REL);
}

int32_t ZV_CondSignalObj(ZV_COND* cond) { return wake(cond, false); }
int32_t ZV_CondBroadcastObj(ZV_COND* cond) { return wake(cond, true); }

int32_t ZV_CondWait(ZV_COND* handle, ZV_MUTEX* mutex, int32_t timeout_ms) {
    return ZV_CondWaitObj(handle, mutex, timeout_ms);
}
int32_t ZV_CondTimedWait(ZV_COND* handle, ZV_MUTEX* mutex, ZV_DEADLINE* deadline) {
    return ZV_CondTimedWaitObj(handle, mutex, deadline);
}
int32_t ZV_CondSignal(ZV_COND* handle) { return ZV_CondSignalObj(handle); }
int32_t ZV_CondBroadcast(ZV_COND* handle) { return ZV_CondBroadcastObj(handle); }

int32_t ZV_DeadlineInit(ZV_DEADLINE* deadline, int32_t timeout_ms) {
    deadline->start = 0;
    deadline->timeout_ms = timeout_ms;
    deadline->marker = timeout_ms < 0 ? ZV_DEADLINE_INFINITE : ZV_DEADLINE_UNSTARTED;
    return ZV_OK;
}
