// Ring queue: a bounded first-in first-out queue of fixed-size items, copied in and out by
// value, for passing work between threads of one process.
//
// Producers wait while it is full and consumers while it is empty, each with an optional time
// limit in milliseconds (negative: without limit; 0: no wait); closing it wakes everybody. A
// closed queue answers ZV_EINTR to every put and get, also for items it still holds: a caller
// that needs them all taken closes with the drain flag (ZV_RingQueueClose). The
// queue is one ZV_MemMalloc block: the header below, then capacity slots of item_size bytes
// (slot i at item_size * i after the header). Every operation takes the address of the caller's
// handle, because a resize moves the block.
#pragma once

#include <cstdint>

#include "runtime/condition.h"
#include "runtime/mutex.h"

struct alignas(16) ZV_RingQueue {
    int32_t item_size;        // bytes per item, > 0
    uint32_t capacity;        // number of slots, > 0
    int32_t zero_on_get;      // 1: a slot is cleared once its item has been taken
    ZV_MUTEX* mutex;          // guards every field
    int32_t waiting_putters;  // threads inside a wait for room
    int32_t waiting_getters;  // threads inside a wait for an item
    int32_t closed;           // 1 after close
    ZV_COND* room;            // signalled when a slot frees
    ZV_COND* item;            // signalled when an item arrives
    uint32_t head;            // slot of the oldest item
    uint32_t count;           // items held
};

// Creation flag: clear each slot after its item has been taken.
enum : uint32_t { ZV_RINGQUEUE_ZERO_ON_GET = 0x1 };

// Creates a queue of capacity slots of item_size bytes. 0; ZV_EINVAL when the size or the
// capacity is 0 (or handle is NULL); ZV_ENOMEM; a failure to create the mutex or a condition.
// *handle receives the queue, or NULL on any failure. Release it with ZV_RingQueueFree.
int32_t ZV_RingQueueCreate(ZV_RingQueue** handle, int32_t item_size, uint32_t capacity,
                           uint32_t flags);

// Copies item_size bytes of item into the queue, waiting for room at most timeout_ms. 0;
// ZV_EINTR when the queue is closed (also while waiting); ZV_ENOBUFS when still full at the
// time limit; ZV_EINVAL for a NULL handle or item; the code of a failed wake-up of a getter.
int32_t ZV_RingQueuePut(ZV_RingQueue** handle, const void* item, int32_t timeout_ms);

// Copies the oldest item into out (item_size bytes), waiting for one at most timeout_ms. 0;
// ZV_EINTR when the queue is closed (also while waiting, and also when items are still held:
// they are never given);
// ZV_ENOENT when still empty at the time limit; ZV_EINVAL for a NULL handle or out; the code of
// a failed wake-up of a putter.
int32_t ZV_RingQueueGet(ZV_RingQueue** handle, void* out, int32_t timeout_ms);

// Closes the queue for good and wakes every waiter, which then returns ZV_EINTR, as every later
// put or get does, also for items still queued. With drain set, first waits (polling every
// 50 ms, without holding the lock) until the queue is empty: its consumers take every item.
// 0, or the code of the last wake-up call; ZV_EINVAL for a NULL handle.
int32_t ZV_RingQueueClose(ZV_RingQueue** handle, int32_t drain);

// Destroys the conditions and the mutex, frees the block and sets *handle to NULL. No thread may
// still use the queue. 0 (also for a NULL queue).
int32_t ZV_RingQueueFree(ZV_RingQueue** handle);

// Moves the queue to a block of new_capacity slots, keeping its items in order (the oldest in
// slot 0); *handle receives the new block. 0; ZV_EINVAL when new_capacity is 0 or below the
// count (or handle is NULL); ZV_ENOMEM (the queue is unchanged). No other thread may be inside
// a put or get of the queue meanwhile.
int32_t ZV_RingQueueResize(ZV_RingQueue** handle, uint32_t new_capacity);
