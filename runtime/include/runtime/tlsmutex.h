// Mutex layer for the crypto library's alternative threading interface.
//
// Four hooks (init, free, lock, unlock) plus a try-lock, bound statically in one table
// (ZV_CryptoThreading) together with the allocation hooks, so no set-up call is needed. A mutex
// is created only when it is first locked, tried or unlocked: one that is declared and never
// used costs nothing. Mutexes are recursive for their owner.
//
// Results are the crypto library's threading codes: 0, ZV_CRYPTO_EBADINPUT (-28) for a NULL
// mutex or one that cannot be created, ZV_CRYPTO_EMUTEX (-30) when a try-lock finds it held
// (or being created) elsewhere. Lock, try-lock and unlock of a destroyed mutex do nothing and
// return 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/mutex.h"

enum : int32_t {
    ZV_CRYPTO_EBADINPUT = -28,
    ZV_CRYPTO_EMUTEX = -30,
};

// ZV_CRYPTO_MUTEX::state.
enum : int32_t {
    ZV_CRYPTO_MUTEX_NONE = 0,        // not created
    ZV_CRYPTO_MUTEX_CREATING = 1,    // being created by one thread
    ZV_CRYPTO_MUTEX_READY = 2,
    ZV_CRYPTO_MUTEX_DESTROYED = -2,  // inert
};

struct ZV_CRYPTO_MUTEX {
    int32_t state;       // changed only atomically
    ZV_MUTEX* section;   // storage given at definition, or allocated by the layer
    int32_t allocated;   // 1 when the layer allocated section (and so releases it)
};

// Defines a crypto mutex over caller-given static storage, created on first lock.
#define ZV_CRYPTO_MUTEX_STATIC(storage) {ZV_CRYPTO_MUTEX_NONE, &(storage), 0}

// Resets the mutex to not created, no section; the creation is deferred. Returns 0.
int32_t ZV_CryptoMutexInit(ZV_CRYPTO_MUTEX* mutex);
// When the layer allocated the section: releases it and returns the mutex to not created (the
// next lock creates a new one). A mutex over given storage stays usable. Returns 0.
int32_t ZV_CryptoMutexFree(ZV_CRYPTO_MUTEX* mutex);
// Locks, creating the mutex first when needed (other threads creating it are waited for).
int32_t ZV_CryptoMutexLock(ZV_CRYPTO_MUTEX* mutex);
// Locks without waiting: ZV_CRYPTO_EMUTEX when another thread holds it or is creating it.
int32_t ZV_CryptoMutexTryLock(ZV_CRYPTO_MUTEX* mutex);
// Unlocks (creating the mutex first when needed).
int32_t ZV_CryptoMutexUnlock(ZV_CRYPTO_MUTEX* mutex);
// Sets the mutex up at once in the given storage (ready, not allocated); returns mutex.
ZV_CRYPTO_MUTEX* ZV_CryptoMutexInitStatic(ZV_CRYPTO_MUTEX* mutex, ZV_MUTEX* storage);
// Releases a ready section, frees an allocated one and makes the mutex inert. Nothing for NULL
// or an already destroyed mutex.
void ZV_CryptoMutexDestroy(ZV_CRYPTO_MUTEX* mutex);
// Under the layer's own global mutex: when *flag is 0, calls function and sets *flag to 1.
// Returns the lock's error, else 1 when the unlock fails, else 0.
int32_t ZV_CryptoCallOnce(void (*function)(), int32_t* flag);

// The library's global mutexes (directory reads, gmtime), over static storage.
extern ZV_CRYPTO_MUTEX ZV_CryptoReaddirMutex;
extern ZV_CRYPTO_MUTEX ZV_CryptoGmtimeMutex;

// The hook table of the library's alternative threading, bound statically.
struct ZV_CRYPTO_THREADING {
    int32_t (*mutex_init)(ZV_CRYPTO_MUTEX* mutex);
    int32_t (*mutex_free)(ZV_CRYPTO_MUTEX* mutex);
    int32_t (*mutex_lock)(ZV_CRYPTO_MUTEX* mutex);
    int32_t (*mutex_unlock)(ZV_CRYPTO_MUTEX* mutex);
    int32_t (*mutex_try_lock)(ZV_CRYPTO_MUTEX* mutex);
    void* (*calloc)(size_t count, size_t size);
    void (*free)(void* block);
};
extern const ZV_CRYPTO_THREADING ZV_CryptoThreading;
