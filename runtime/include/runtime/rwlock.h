// Read-write locks.
//
// Three implementations behind one table of operations, chosen at creation by kind:
//   1 the platform read-write lock (ZV_ENOSYS when native read-write locks are switched off,
//     runtime/sysfuncs.h); 2 one recursive mutex, every lock exclusive;
//   4 (also 0) an emulation with a mutex and two conditions that lets waiting writers in
//     before newly arriving readers, and waiting readers in after a writer leaves.
// Modes: ZV_RWLOCK_SHARED (5) and ZV_RWLOCK_EXCLUSIVE (6); unlock names the mode it releases.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/condition.h"
#include "runtime/mutex.h"

enum : int32_t {
    ZV_RWLOCK_SHARED = 5,
    ZV_RWLOCK_EXCLUSIVE = 6,
};

enum : uint32_t {
    ZV_RWLOCK_NATIVE = 1,
    ZV_RWLOCK_MUTEX = 2,
    ZV_RWLOCK_EMULATED = 4,
};

struct ZV_RWLOCK;

// The operations of one kind, in slot order.
struct ZV_RWLOCK_OPS {
    int32_t (*lock)(ZV_RWLOCK* lock, int32_t mode);
    int32_t (*unlock)(ZV_RWLOCK* lock, int32_t mode);
    int32_t (*try_lock)(ZV_RWLOCK* lock, int32_t mode);
    int32_t (*destroy)(ZV_RWLOCK* lock);
};

struct ZV_RWLOCK {
    pthread_rwlock_t native;   // kind 1
    ZV_MUTEX mutex;            // kinds 2 and 4 (recursive)
    ZV_COND readers;           // kind 4: readers wait here
    ZV_COND writers;           // kind 4: writers wait here
    int32_t state;             // kind 4: readers holding it, -1 for a writer, 0 free
    int32_t readers_waiting;   // kind 4
    int32_t writers_waiting;   // kind 4
    const ZV_RWLOCK_OPS* ops;
};

// Allocates a lock of kind (the low four bits; 0 means 4). *handle receives it, or NULL on
// failure: ZV_EINVAL for another kind, ZV_ENOSYS for kind 1 without native locks, ZV_ENOMEM,
// failures of the parts.
int32_t ZV_RwLockCreate(ZV_RWLOCK** handle, uint32_t kind);

// Releases the lock's parts (the first failure is returned and the handle kept), frees the
// record and sets *handle to NULL.
int32_t ZV_RwLockDestroy(ZV_RWLOCK** handle);

// Takes the lock in mode, waiting without limit. 0; ZV_EINVAL for an unknown mode.
int32_t ZV_RwLockLock(ZV_RWLOCK* handle, int32_t mode);
// As lock without waiting; ZV_EBUSY when the lock cannot be had at once.
int32_t ZV_RwLockTryLock(ZV_RWLOCK* handle, int32_t mode);
// Releases a hold of mode. 0; ZV_EINVAL for an unknown mode.
int32_t ZV_RwLockUnlock(ZV_RWLOCK* handle, int32_t mode);
