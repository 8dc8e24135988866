// Mutex layer for the crypto library's alternative threading interface.
#include "runtime/tlsmutex.h"

#include <mbedtls/threading.h>

#include <cstdlib>

#include "threads/process_internal.h"
#include "runtime/atomic.h"

// The codes returned below equal the library's own threading errors, so they pass back unchanged.
static_assert(ZV_CRYPTO_EBADINPUT == MBEDTLS_ERR_THREADING_BAD_INPUT_DATA);
static_assert(ZV_CRYPTO_EMUTEX == MBEDTLS_ERR_THREADING_MUTEX_ERROR);

namespace {

ZV_MUTEX g_once_storage = ZV_MUTEX_INITIALIZER;
ZV_MUTEX g_readdir_storage = ZV_MUTEX_INITIALIZER;
ZV_MUTEX g_gmtime_storage = ZV_MUTEX_INITIALIZER;
// The mutex behind ZV_CryptoCallOnce, built on static storage rather than an allocated lock.
ZV_CRYPTO_MUTEX g_once_mutex = ZV_CRYPTO_MUTEX_STATIC(g_once_storage);

// Makes sure the mutex exists; returns its state afterwards: 2 ready, -2 destroyed, 1 when
// another thread is creating it and no_wait is set, 0 when it cannot be created.
int32_t ensure(ZV_CRYPTO_MUTEX* mutex, bool no_wait) {
    // The compare-exchange moves NONE to CREATING for one thread only. A thread that sees CREATING
    // waits with back-off, or returns at once for a try-lock. A failed allocation puts the state
    // back to NONE so a later call may try again.
    for (uint32_t waits = 0;;) {
        int32_t state = ZV_AtomicCompareExchange(&mutex->state, ZV_CRYPTO_MUTEX_CREATING,
                                                 ZV_CRYPTO_MUTEX_NONE);
        if (state == ZV_CRYPTO_MUTEX_CREATING) {
            if (no_wait) return state;
            zv_backoff(waits);
            continue;
        }
        if (state != ZV_CRYPTO_MUTEX_NONE) return state;
        // This thread creates it.
        if (mutex->section == nullptr) {
            mutex->section = static_cast<ZV_MUTEX*>(std::calloc(1, sizeof(ZV_MUTEX)));
            if (mutex->section == nullptr) {
                ZV_AtomicStore(&mutex->state, ZV_CRYPTO_MUTEX_NONE);
                return ZV_CRYPTO_MUTEX_NONE;
            }
            mutex->allocated = 1;
        }
        ZV_MutexInit(mutex->section, 0);
        // READY is published only after the lock is set up, so a thread that sees it can use the
        // section.
        ZV_AtomicStore(&mutex->state, ZV_CRYPTO_MUTEX_READY);
        return ZV_CRYPTO_MUTEX_READY;
    }
}

// Destroys the mutex's lock when it was set up, frees it when it was allocated here, and leaves
// the record without one in the given state.
void release_section(ZV_CRYPTO_MUTEX* mutex, int32_t final_state) {
    // Static storage is destroyed but not freed; a record never made ready has no lock destroyed.
    if (ZV_AtomicLoad(&mutex->state) == ZV_CRYPTO_MUTEX_READY) ZV_MutexDestroyObj(mutex->section);
    if (mutex->allocated) std::free(mutex->section);
    mutex->section = nullptr;
    mutex->allocated = 0;
    ZV_AtomicStore(&mutex->state, final_state);
}

}  // namespace

ZV_CRYPTO_MUTEX ZV_CryptoReaddirMutex = ZV_CRYPTO_MUTEX_STATIC(g_readdir_storage);
ZV_CRYPTO_MUTEX ZV_CryptoGmtimeMutex = ZV_CRYPTO_MUTEX_STATIC(g_gmtime_storage);

// Only resets the record; ensure makes the lock itself on first use.
int32_t ZV_CryptoMutexInit(ZV_CRYPTO_MUTEX* mutex) {
    if (mutex != nullptr) *mutex = ZV_CRYPTO_MUTEX{ZV_CRYPTO_MUTEX_NONE, nullptr, 0};
    return 0;
}

// Records on caller storage are left as they are.
int32_t ZV_CryptoMutexFree(ZV_CRYPTO_MUTEX* mutex) {
    if (mutex == nullptr || !mutex->allocated) return 0;
    release_section(mutex, ZV_CRYPTO_MUTEX_NONE);
    return 0;
}

// After ZV_CryptoMutexDestroy, lock and unlock succeed without doing anything. A record whose lock
// could not be made gives the bad-input code.
int32_t ZV_CryptoMutexLock(ZV_CRYPTO_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_CRYPTO_EBADINPUT;
    switch (ensure(mutex, false)) {
        case ZV_CRYPTO_MUTEX_DESTROYED:
            return 0;
        case ZV_CRYPTO_MUTEX_READY:
            return ZV_MutexLockObj(mutex->section) == ZV_OK ? 0 : ZV_CRYPTO_EMUTEX;
        default:
            return ZV_CRYPTO_EBADINPUT;
    }
}

int32_t ZV_CryptoMutexTryLock(ZV_CRYPTO_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_CRYPTO_EBADINPUT;
    switch (ensure(mutex, true)) {
        case ZV_CRYPTO_MUTEX_DESTROYED:
            return 0;
        // Another thread is still making the lock, which counts as busy.
        case ZV_CRYPTO_MUTEX_CREATING:
            return ZV_CRYPTO_EMUTEX;
        case ZV_CRYPTO_MUTEX_READY:
            return ZV_MutexTryLockObj(mutex->section) == ZV_OK ? 0 : ZV_CRYPTO_EMUTEX;
        default:
            return ZV_CRYPTO_EBADINPUT;
    }
}

int32_t ZV_CryptoMutexUnlock(ZV_CRYPTO_MUTEX* mutex) {
    if (mutex == nullptr) return ZV_CRYPTO_EBADINPUT;
    switch (ensure(mutex, false)) {
        case ZV_CRYPTO_MUTEX_DESTROYED:
            return 0;
        case ZV_CRYPTO_MUTEX_READY:
            if (mutex->section == nullptr) return ZV_CRYPTO_EBADINPUT;
            return ZV_MutexUnlockObj(mutex->section) == ZV_OK ? 0 : ZV_CRYPTO_EMUTEX;
        default:
            return ZV_CRYPTO_EBADINPUT;
    }
}

// The record uses the caller's storage with allocated 0, so ZV_CryptoMutexFree leaves it alone.
ZV_CRYPTO_MUTEX* ZV_CryptoMutexInitStatic(ZV_CRYPTO_MUTEX* mutex, ZV_MUTEX* storage) {
    ZV_MutexInit(storage, 0);
    mutex->section = storage;
    mutex->allocated = 0;
    ZV_AtomicStore(&mutex->state, ZV_CRYPTO_MUTEX_READY);
    return mutex;
}

// DESTROYED is final: no later call makes the lock again.
void ZV_CryptoMutexDestroy(ZV_CRYPTO_MUTEX* mutex) {
    if (mutex == nullptr || ZV_AtomicLoad(&mutex->state) == ZV_CRYPTO_MUTEX_DESTROYED) return;
    release_section(mutex, ZV_CRYPTO_MUTEX_DESTROYED);
}

// One global mutex serializes every flag, and the flag is read and set under it, so function runs
// at most once per flag across threads. A lock failure is returned as its own code.
int32_t ZV_CryptoCallOnce(void (*function)(), int32_t* flag) {
    if (int32_t result = ZV_CryptoMutexLock(&g_once_mutex); result != 0) return result;
    if (*flag == 0) {
        function();
        *flag = 1;
    }
    // The unlock's own failure is the result (1), so it is made here rather than by a holder.
    return ZV_CryptoMutexUnlock(&g_once_mutex) != 0 ? 1 : 0;
}

// The entries are positional and must follow the field order of ZV_CRYPTO_THREADING.
const ZV_CRYPTO_THREADING ZV_CryptoThreading{
    ZV_CryptoMutexInit,   ZV_CryptoMutexFree,    ZV_CryptoMutexLock, ZV_CryptoMutexUnlock,
    ZV_CryptoMutexTryLock, std::calloc, std::free,
};
