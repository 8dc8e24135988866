// Mutexes of the runtime: the five kinds behind one interface.
#include "runtime/mutex.h"

#include <cerrno>
#include <cstring>

#include "threads/process_internal.h"
#include "runtime/atomic.h"

namespace {

int32_t load_kind(ZV_MUTEX* mutex) { return ZV_AtomicLoad(&mutex->kind); }

// The bound of the spin of a lock that finds its recursive mutex held, in microseconds: a
// holder usually gives it back after a few system calls at most.
constexpr uint32_t kLockSpinUs = 10;

// Takes a recursive platform mutex. One that is held is tried again a bounded while, a pause
// between tries, before the thread sleeps on it, so that a hand-over of a briefly held mutex
// costs the waiter no sleep and the holder no wake-up.
void lock_recursive(pthread_mutex_t* cs) {
    if (pthread_mutex_trylock(cs) == 0) return;
    const auto taken = [cs] { return pthread_mutex_trylock(cs) == 0; };
    if (zv_several_cpus_online() && zv_spin_until(kLockSpinUs, taken)) return;
    zv_process_must(pthread_mutex_lock(cs), "pthread_mutex_lock");
}

// Moves the kind word from free (160) to transient (164); returns the kind it had.
int32_t claim_kind(ZV_MUTEX* mutex) {
    return ZV_AtomicCompareExchange(&mutex->kind, ZV_MUTEX_TRANSIENT, ZV_MUTEX_LAZY);
}

// Sets up the platform mutex: recursive, and robust for kind 163.
int init_platform(pthread_mutex_t* cs, bool robust) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (robust) pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    int error = pthread_mutex_init(cs, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return error;
}

// The caller holds the kind word of a static mutex at 164: set it up, hold it, publish 161.
int32_t set_up_lazy(ZV_MUTEX* mutex) {
    zv_process_must(init_platform(&mutex->cs, false), "pthread_mutex_init");
    zv_process_must(pthread_mutex_lock(&mutex->cs), "pthread_mutex_lock");
    ZV_AtomicCompareExchange(&mutex->kind, ZV_MUTEX_RECURSIVE, ZV_MUTEX_TRANSIENT);
    return ZV_OK;
}

// A self-deadlock of an error-checking mutex: a record of head and call site only.
void trace_self_deadlock(const char* function, const char* file, int32_t line) {
    ZV_TRACEMSG_SRC site{ZV_TraceTagSrc(), reinterpret_cast<ZV_TRACEREC*>(ZV_TraceContextTop()),
                         kZvProcessContext, function, file, line};
    ZV_TRACEMSG head{ZV_TraceTagMsg(), reinterpret_cast<ZV_TRACEREC*>(&site), kZvProcessContext,
                     "", file, line, ZV_TraceFailureLevel()};
    ZV_TraceDispatch(&head);
}

// The caller has entered the platform mutex of an error-checking mutex.
int32_t enter_error_check(ZV_MUTEX* mutex, const char* function) {
    if (mutex->locked) {
        zv_process_must(pthread_mutex_unlock(&mutex->cs), "pthread_mutex_unlock");
        trace_self_deadlock(function, __FILE__, __LINE__);
        return ZV_EDEADLK;
    }
    mutex->locked = 1;
    return ZV_OK;
}

// Result of locking a robust mutex: an ended holder makes the mutex consistent again.
int32_t robust_result(ZV_MUTEX* mutex, int error, const char* function) {
    if (error == 0) return ZV_OK;
    if (error == EBUSY) return ZV_EBUSY;
    if (error == EOWNERDEAD) {
        pthread_mutex_consistent(&mutex->cs);
        ZV_PROCESS_FAIL(function, error);
        return ZV_ABANDONED;
    }
    return ZV_PROCESS_FAIL(function, error);
}

}  // namespace

int32_t ZV_MutexInit(ZV_MUTEX* mutex, uint32_t flags) {
    if (mutex == nullptr) return ZV_EINVAL;
    std::memset(static_cast<void*>(mutex), 0, sizeof *mutex);
    mutex->flags = static_cast<uint8_t>(flags);
    const bool error_check = flags & ZV_MUTEX_FLAG_ERRORCHECK;
    if (error_check && (flags & (ZV_MUTEX_FLAG_ROBUST | ZV_MUTEX_FLAG_LIGHT))) return ZV_ENOSYS;
    if (flags & ZV_MUTEX_FLAG_ROBUST) {
        int error = init_platform(&mutex->cs, true);
        if (error != 0) return ZV_PROCESS_FAIL("pthread_mutex_init", error);
        mutex->kind = ZV_MUTEX_ROBUST;
    } else if (flags & ZV_MUTEX_FLAG_LIGHT) {
        mutex->kind = ZV_MUTEX_LAZY;
        mutex->light = 1;
    } else {
        zv_process_must(init_platform(&mutex->cs, false), "pthread_mutex_init");
        mutex->kind = error_check ? ZV_MUTEX_ERRORCHECK : ZV_MUTEX_RECURSIVE;
    }
    return ZV_OK;
}

int32_t ZV_MutexCreate(ZV_MUTEX** handle, uint32_t flags) {
    return zv_handle_create(handle, [flags](ZV_MUTEX* m) { return ZV_MutexInit(m, flags); });
}

int32_t ZV_MutexDestroyObj(ZV_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_EINVAL;
    switch (load_kind(mutex)) {
        case ZV_MUTEX_LAZY:
            return ZV_OK;
        case ZV_MUTEX_RECURSIVE:
        case ZV_MUTEX_ERRORCHECK:
        case ZV_MUTEX_ROBUST:
            if (int error = pthread_mutex_destroy(&mutex->cs); error != 0)
                return ZV_PROCESS_FAIL("pthread_mutex_destroy", error);
            return ZV_OK;
        default:
            return ZV_EINVAL;
    }
}

int32_t ZV_MutexDestroy(ZV_MUTEX** handle) { return zv_handle_destroy(handle, ZV_MutexDestroyObj); }

int32_t ZV_MutexLockObj(ZV_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_EINVAL;
    int32_t kind;
    for (uint32_t waits = 0; (kind = claim_kind(mutex)) == ZV_MUTEX_TRANSIENT;) zv_backoff(waits);
    switch (kind) {
        case ZV_MUTEX_LAZY:
            return mutex->light ? ZV_OK : set_up_lazy(mutex);
        case ZV_MUTEX_RECURSIVE:
            lock_recursive(&mutex->cs);
            return ZV_OK;
        case ZV_MUTEX_ERRORCHECK:
            zv_process_must(pthread_mutex_lock(&mutex->cs), "pthread_mutex_lock");
            return enter_error_check(mutex, "ZV_MutexLockObj");
        case ZV_MUTEX_ROBUST:
            return robust_result(mutex, pthread_mutex_lock(&mutex->cs), "pthread_mutex_lock");
        default:
            return ZV_EINVAL;
    }
}

int32_t ZV_MutexTryLockObj(ZV_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_EINVAL;
    switch (claim_kind(mutex)) {
        case ZV_MUTEX_LAZY:
            return mutex->light ? ZV_OK : set_up_lazy(mutex);
        case ZV_MUTEX_RECURSIVE:
            return pthread_mutex_trylock(&mutex->cs) == 0 ? ZV_OK : ZV_EBUSY;
        case ZV_MUTEX_ERRORCHECK:
            if (pthread_mutex_trylock(&mutex->cs) != 0) return ZV_EBUSY;
            return enter_error_check(mutex, "ZV_MutexTryLockObj");
        case ZV_MUTEX_TRANSIENT:
            return ZV_EBUSY;
        case ZV_MUTEX_ROBUST:
            return robust_result(mutex, pthread_mutex_trylock(&mutex->cs),
                                 "pthread_mutex_trylock");
        default:
            return ZV_EINVAL;
    }
}

int32_t ZV_MutexUnlockObj(ZV_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_EINVAL;
    int error;
    switch (claim_kind(mutex)) {
        case ZV_MUTEX_LAZY:  // nothing held: give the word back
            ZV_AtomicStore(&mutex->kind, ZV_MUTEX_LAZY);
            return ZV_EINVAL;
        case ZV_MUTEX_TRANSIENT:  // a held light lock
            ZV_AtomicCompareExchange(&mutex->kind, ZV_MUTEX_LAZY, ZV_MUTEX_TRANSIENT);
            return ZV_OK;
        case ZV_MUTEX_ERRORCHECK:  // only its owner may unlock it
            mutex->locked = 0;
            error = pthread_mutex_unlock(&mutex->cs);
            break;
        case ZV_MUTEX_RECURSIVE:
        case ZV_MUTEX_ROBUST:
            error = pthread_mutex_unlock(&mutex->cs);
            break;
        default:
            return ZV_EINVAL;
    }
    return error == 0 ? ZV_OK : ZV_PROCESS_FAIL("pthread_mutex_unlock", error);
}

int32_t ZV_MutexLock(ZV_MUTEX* handle) { return ZV_MutexLockObj(handle); }
int32_t ZV_MutexTryLock(ZV_MUTEX* handle) { return ZV_MutexTryLockObj(handle); }
int32_t ZV_MutexUnlock(ZV_MUTEX* handle) { return ZV_MutexUnlockObj(handle); }

ZV_MutexHold::ZV_MutexHold(ZV_MUTEX* mutex) : mutex_(mutex) {
    zv_process_must(ZV_MutexLockObj(mutex_), "ZV_MutexLockObj");
}

ZV_MutexHold::ZV_MutexHold(pthread_mutex_t* mutex) : platform_(mutex) {
    zv_process_must(pthread_mutex_lock(platform_), "pthread_mutex_lock");
}

ZV_MutexHold::ZV_MutexHold(ZV_MUTEX* mutex, ZV_MutexAdoptTag) : mutex_(mutex) {
    zv_process_must(mutex_ != nullptr ? ZV_OK : ZV_EINVAL, "ZV_MutexHold adopting no mutex");
}

ZV_MutexHold::~ZV_MutexHold() {
    if (held_) Unlock();
}

void ZV_MutexHold::Unlock() {
    zv_process_must(held_ ? ZV_OK : ZV_EINVAL, "ZV_MutexHold::Unlock of a hold given up");
    held_ = false;
    if (mutex_ != nullptr)
        zv_process_must(ZV_MutexUnlockObj(mutex_), "ZV_MutexUnlockObj");
    else
        zv_process_must(pthread_mutex_unlock(platform_), "pthread_mutex_unlock");
}

ZV_MutexRelease::ZV_MutexRelease(ZV_MUTEX* mutex) : mutex_(mutex) {
    zv_process_must(ZV_MutexUnlockObj(mutex_), "ZV_MutexUnlockObj");
}

ZV_MutexRelease::~ZV_MutexRelease() {
    zv_process_must(ZV_MutexLockObj(mutex_), "ZV_MutexLockObj");
}
