// Ring queue: a bounded queue of fixed-size items between threads of one process.
#include "framework/ring_queue.h"

#include <cassert>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/thread.h"

namespace {

constexpr int32_t kDrainPollMs = 50;

uint8_t* slot(ZV_RingQueue* q, uint32_t index) {
    return reinterpret_cast<uint8_t*>(q + 1) + size_t(q->item_size) * index;
}

// Bytes of a block of capacity slots, or 0 when that is more than the allocator can give.
uint32_t block_size(int32_t item_size, uint32_t capacity) {
    const uint64_t size = sizeof(ZV_RingQueue) + uint64_t(uint32_t(item_size)) * capacity;
    return size > ZV_MEM_MAX_SIZE ? 0 : static_cast<uint32_t>(size);
}

enum class Kind { put, get };

// One attempt of a put (copies item in) or get (copies out), with the mutex held. A closed
// queue refuses both, also while it still holds items: a caller that needs every item taken
// closes with the drain flag (or empties the queue before its close).
int32_t try_once(ZV_RingQueue* q, Kind kind, void* buffer) {
    // Out of these bounds a put or get would copy over another item or past the block.
    assert(q->capacity > 0 && q->head < q->capacity && q->count <= q->capacity);
    if (q->closed) return ZV_EINTR;
    if (kind == Kind::put) {
        if (q->count == q->capacity) return ZV_ENOBUFS;
        std::memcpy(slot(q, (q->head + q->count) % q->capacity), buffer, size_t(q->item_size));
        ++q->count;
        return ZV_OK;
    }
    if (q->count == 0) return ZV_ENOENT;
    uint8_t* oldest = slot(q, q->head);
    std::memcpy(buffer, oldest, size_t(q->item_size));
    if (q->zero_on_get) ZV_MemZero(oldest, size_t(q->item_size));
    --q->count;
    q->head = (q->head + 1) % q->capacity;
    return ZV_OK;
}

// A put or a get: the mirror images share everything but the direction.
int32_t transfer(ZV_RingQueue** handle, Kind kind, void* buffer, int32_t timeout_ms) {
    if (handle == nullptr || *handle == nullptr || buffer == nullptr) return ZV_EINVAL;
    ZV_RingQueue* q = *handle;
    const int32_t busy = kind == Kind::put ? ZV_ENOBUFS : ZV_ENOENT;
    ZV_COND* wait_on = kind == Kind::put ? q->room : q->item;
    int32_t ZV_RingQueue::*my_waiters =
        kind == Kind::put ? &ZV_RingQueue::waiting_putters : &ZV_RingQueue::waiting_getters;
    int32_t ZV_RingQueue::*their_waiters =
        kind == Kind::put ? &ZV_RingQueue::waiting_getters : &ZV_RingQueue::waiting_putters;

    ZV_DEADLINE deadline;
    ZV_DeadlineInit(&deadline, timeout_ms);
    int32_t result = ZV_OK;
    bool acorda = false;
    {
        ZV_MutexHold hold(q->mutex);
        result = try_once(q, kind, buffer);
        bool wait_failed = false;
        while (result == busy && !wait_failed) {
            ++(q->*my_waiters);
            wait_failed = ZV_CondTimedWait(wait_on, q->mutex, &deadline) != ZV_OK;
            --(q->*my_waiters);
            result = try_once(q, kind, buffer);  // a failed wait still gets this last try
        }
        acorda = result == ZV_OK && q->*their_waiters > 0;
    }
    // The waiter is woken after the unlock: woken under the lock it would first block on the
    // mutex this thread still holds, and need a second wake-up.
    if (acorda) result = ZV_CondSignal(kind == Kind::put ? q->item : q->room);
    return result;
}

}  // namespace

int32_t ZV_RingQueueCreate(ZV_RingQueue** handle, int32_t item_size, uint32_t capacity,
                           uint32_t flags) {
    if (handle == nullptr) return ZV_EINVAL;
    *handle = nullptr;
    if (item_size <= 0 || capacity == 0) return ZV_EINVAL;
    const uint32_t size = block_size(item_size, capacity);
    if (size == 0) return ZV_ENOMEM;
    auto* q = static_cast<ZV_RingQueue*>(ZV_MemMalloc(size));
    if (q == nullptr) return ZV_ENOMEM;
    int32_t result = ZV_MutexCreate(&q->mutex, 0);
    if (result == ZV_OK) {
        result = ZV_CondCreate(&q->room, 0);
        if (result == ZV_OK) {
            result = ZV_CondCreate(&q->item, 0);
            if (result != ZV_OK) ZV_CondDestroy(&q->room);
        }
        if (result == ZV_OK) {
            // A busy queue's getters find the next item soon after the last one: they watch
            // for it before they sleep (the condition stops that while items come seldom).
            ZV_CondSetSpin(q->item, ZV_COND_HANDOFF_SPIN_US);
        }
        if (result != ZV_OK) ZV_MutexDestroy(&q->mutex);
    }
    if (result != ZV_OK) {
        ZV_MemFree(q);
        return result;
    }
    q->item_size = item_size;
    q->capacity = capacity;
    q->zero_on_get = (flags & ZV_RINGQUEUE_ZERO_ON_GET) != 0 ? 1 : 0;
    q->closed = 0;
    *handle = q;
    return ZV_OK;
}

int32_t ZV_RingQueuePut(ZV_RingQueue** handle, const void* item, int32_t timeout_ms) {
    return transfer(handle, Kind::put, const_cast<void*>(item), timeout_ms);
}

int32_t ZV_RingQueueGet(ZV_RingQueue** handle, void* out, int32_t timeout_ms) {
    return transfer(handle, Kind::get, out, timeout_ms);
}

int32_t ZV_RingQueueClose(ZV_RingQueue** handle, int32_t drain) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_RingQueue* q = *handle;
    ZV_MutexHold hold(q->mutex);
    while (drain && q->count > 0) {
        ZV_MutexRelease pause(q->mutex);
        ZV_Sleep(kDrainPollMs);
    }
    q->closed = 1;
    int32_t result = ZV_OK;
    if (q->waiting_getters > 0) result = ZV_CondBroadcast(q->item);
    if (q->waiting_putters > 0) result = ZV_CondBroadcast(q->room);
    return result;
}

int32_t ZV_RingQueueFree(ZV_RingQueue** handle) {
    if (handle == nullptr || *handle == nullptr) return ZV_OK;
    ZV_RingQueue* q = *handle;
    ZV_CondDestroy(&q->item);
    ZV_CondDestroy(&q->room);
    ZV_MutexDestroy(&q->mutex);
    ZV_MemFree(q);
    *handle = nullptr;
    return ZV_OK;
}

int32_t ZV_RingQueueResize(ZV_RingQueue** handle, uint32_t new_capacity) {
    if (handle == nullptr || *handle == nullptr || new_capacity == 0) return ZV_EINVAL;
    ZV_RingQueue* old = *handle;
    // The mutex record stays where it is while the block moves.
    ZV_MutexHold hold(old->mutex);
    if (new_capacity < old->count) return ZV_EINVAL;
    const uint32_t size = block_size(old->item_size, new_capacity);
    auto* q = size != 0 ? static_cast<ZV_RingQueue*>(ZV_MemMalloc(size)) : nullptr;
    if (q == nullptr) return ZV_ENOMEM;
    assert(old->head < old->capacity && old->count <= old->capacity);
    *q = *old;
    q->head = 0;
    q->capacity = new_capacity;
    // The items in queue order: the run from head to the end of the old slots, then the run
    // that wrapped to slot 0.
    const uint32_t first_run = old->count < old->capacity - old->head ? old->count
                                                                      : old->capacity - old->head;
    const size_t item = size_t(old->item_size);
    std::memcpy(slot(q, 0), slot(old, old->head), item * first_run);
    std::memcpy(slot(q, first_run), slot(old, 0), item * (old->count - first_run));
    *handle = q;
    ZV_MemFree(old);
    return ZV_OK;
}
