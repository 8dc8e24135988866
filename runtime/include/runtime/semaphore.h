// Counting semaphores.
//
// A semaphore holds a count between 0 and its maximum; a wait takes one unit (waiting for one
// when the count is 0), a post gives one back. Timed waits measure the monotonic clock.
// Record forms (*Obj, ZV_SemInit) work on caller-owned storage; handle forms allocate it.
#pragma once

#include <pthread.h>

#include <cstdint>

struct ZV_SEM {
    pthread_mutex_t lock;       // guards count
    pthread_cond_t available;   // signalled when units are posted
    uint32_t count;
    uint32_t maximum;
};

// Sets up a semaphore with initial units. 0; ZV_EINVAL when maximum is below initial (compared
// unsigned), when maximum is 0 or above 0x7FFFFFFF, or for NULL; platform failures traced
// and mapped.
int32_t ZV_SemInit(ZV_SEM* sem, int32_t initial, int32_t maximum);
// Allocates and sets up a semaphore; *handle receives it, or NULL on failure (ZV_ENOMEM).
int32_t ZV_SemCreate(ZV_SEM** handle, int32_t initial, int32_t maximum);

// Takes one unit, waiting at most milliseconds (negative: without limit, 0: not at all).
// 0 when a unit was taken; ZV_ETIMEDOUT.
int32_t ZV_SemWaitObj(ZV_SEM* sem, int32_t milliseconds);
int32_t ZV_SemWait(ZV_SEM* handle, int32_t milliseconds);

// Gives back one unit. 0; ZV_EOVERFLOW (traced) when the count is at its maximum.
int32_t ZV_SemPostObj(ZV_SEM* sem);
int32_t ZV_SemPost(ZV_SEM* handle);

// Gives back count units at once (all or none). As ZV_SemPostObj.
int32_t ZV_SemReleaseObj(ZV_SEM* sem, uint32_t count);

// Releases the platform objects. 0; a failure (such as a waiter still inside) traced and
// returned. The handle form then frees the record and sets *handle to NULL; on failure the
// handle is kept.
int32_t ZV_SemDestroyObj(ZV_SEM* sem);
int32_t ZV_SemDestroy(ZV_SEM** handle);
