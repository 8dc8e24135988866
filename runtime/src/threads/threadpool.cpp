// Thread pool: recycled threads for detached thread starts.
#include "runtime/threadpool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "threads/process_internal.h"
#include "runtime/condition.h"
#include "runtime/mutex.h"
#include "threads/thread_internal.h"

namespace {

// Payloads of at most this many bytes are copied into the item itself; larger ones get a heap
// copy, and size 0 passes the caller's pointer through untouched.
constexpr uint32_t kInlinePayload = 32;

// One ring slot holds a queued call plus its argument copy. It is copied by value when dequeued,
// so an inline payload moves with it onto the worker's stack.
struct Item {
    ZV_ThreadRoutine routine;
    void* argument;  // the caller's pointer (size 0) or the heap copy (size above 32)
    uint32_t size;
    unsigned char payload[kInlinePayload];
};

// Kept on a pool thread's stack; the thread's pool_slot points at it.
struct WorkerContext {
    Item item;  // the item being run
    // The routine's return value, or the code that ZV_ThreadPoolWorkerExit stores when the routine
    // exits early.
    int32_t result;
};

}  // namespace

// Submitters, workers and drain share this record, all under lock. The ring holds count items from
// head onward. threads counts every thread started through start_thread, dedicated ones included,
// until thread_ended. idle counts workers in their timed wait. max_threads above 0 selects the
// bounded mode of ZV_ThreadPoolSubmit.
struct ZV_THREADPOOL {
    ZV_THREAD_POOL_HOOK hook;  // first: the thread layer sees the pool as its hook
    ZV_MUTEX lock;             // recursive; guards everything below
    ZV_COND work;              // idle threads wait here for items
    ZV_COND space;             // submitters wait here for room; drain waits for the last thread
    ZV_THREADPOOL_STATS stats;
    int32_t closing;
    int32_t idle_ms;
    int32_t max_idle;
    uint32_t capacity;
    int32_t threads;
    int32_t max_threads;
    int32_t space_waiters;
    int32_t idle;
    uint32_t head;
    uint32_t count;
    Item* ring;
};
// pool_of turns the hook pointer back into the pool with a plain cast, which holds only while the
// hook sits at offset zero of a standard-layout record.
static_assert(std::is_standard_layout_v<ZV_THREADPOOL> && offsetof(ZV_THREADPOOL, hook) == 0,
              "the thread layer hands back the pool as its hook");

namespace {

ZV_THREADPOOL* pool_of(ZV_THREAD_POOL_HOOK* hook) { return reinterpret_cast<ZV_THREADPOOL*>(hook); }

// The three hook entries only recover the pool and forward to the public functions below.
int32_t hook_submit(ZV_THREAD_POOL_HOOK* hook, ZV_THREAD** handle, ZV_ThreadRoutine routine,
                    void* argument, uint32_t size, ZV_THREAD_ATTR* attributes) {
    return ZV_ThreadPoolSubmit(pool_of(hook), handle, routine, argument, size, attributes);
}
int32_t hook_run(ZV_THREAD_POOL_HOOK* hook, void** slot, ZV_ThreadRoutine routine, void* arg) {
    return ZV_ThreadPoolWorker(pool_of(hook), slot, routine, arg);
}
void hook_exit(ZV_THREAD_POOL_HOOK* hook, void** slot, int32_t code) {
    ZV_ThreadPoolWorkerExit(pool_of(hook), slot, code);
}

// Frees only heap copies, then clears size so a second call on the same item does nothing. The
// worker loop relies on this after ZV_ThreadPoolWorkerExit has already freed the payload.
void free_payload(Item& item) {
    if (item.size > kInlinePayload) ZV_MemFree(item.argument);
    item.size = 0;
    item.argument = nullptr;
}

// Puts an item into the next free slot. ZV_ENOMEM when a large block cannot be copied.
int32_t enqueue(ZV_THREADPOOL* pool, ZV_ThreadRoutine routine, void* data, uint32_t size) {
    // The next free slot follows the last queued one modulo capacity: capacity 8, head 6 and count
    // 3 give slot 1. The caller must have checked that count is below capacity. On failure count
    // is not raised, so the slot stays free.
    Item& item = pool->ring[(pool->head + pool->count) % pool->capacity];
    item.routine = routine;
    item.size = size;
    item.argument = data;
    if (size > kInlinePayload) {
        item.argument = ZV_MemMalloc(size);
        if (item.argument == nullptr) return ZV_ENOMEM;
        if (data != nullptr) std::memcpy(item.argument, data, size);
    } else if (size != 0 && data != nullptr) {
        std::memcpy(item.payload, data, size);
    }
    ++pool->count;
    return ZV_OK;
}

// The caller must hold the lock and have count above 0. The slot's contents stay behind but are no
// longer counted.
Item dequeue(ZV_THREADPOOL* pool) {
    Item item = pool->ring[pool->head];
    pool->head = (pool->head + 1) % pool->capacity;
    --pool->count;
    return item;
}

// A pool thread ends: the last one tells a drain that waits for it. Called under the lock.
void thread_ended(ZV_THREADPOOL* pool) {
    // space is broadcast rather than signalled because submitters waiting for room share it with
    // the drain.
    if (--pool->threads == 0 && pool->closing) ZV_CondBroadcastObj(&pool->space);
}

// Starts a pool thread (routine NULL: a worker for queued items). Called under the lock held by
// held, which it gives up before the start.
int32_t start_thread(ZV_THREADPOOL* pool, ZV_MutexHold& held, ZV_THREAD** handle,
                     ZV_ThreadRoutine routine, void* argument, uint32_t size,
                     ZV_THREAD_ATTR attributes) {
    // The thread is counted before the lock is given up, so a drain that starts meanwhile waits
    // for it. On a failed start only threads is taken back.
    ++pool->threads;
    ++pool->stats.threads_started;
    pool->stats.threads_peak =
        std::max(pool->stats.threads_peak, static_cast<uint32_t>(pool->threads));
    held.Unlock();
    // The copy of the attributes carries the pool's hook, which the thread layer uses to run the
    // new thread and its exits through this pool.
    attributes.pool = &pool->hook;
    int32_t result = ZV_ThreadStart(handle, routine, argument, size, &attributes);
    if (result != ZV_OK) {
        ZV_MutexHold hold(&pool->lock);
        --pool->threads;
    }
    return result;
}

// Runs one routine of a pool thread; ZV_ThreadExit inside it ends only the routine (the exit
// hook stores the result and frees a large payload). False when it ended that way.
bool run_guarded(WorkerContext& context, ZV_ThreadRoutine routine, void* argument) {
    // Only the unwind thrown by an exit is caught here; any other exception passes through.
    try {
        context.result = routine(argument);
        return true;
    } catch (const ZvThreadUnwind&) {
        return false;
    }
}

}  // namespace

// A bounded pool (max_threads above 0) queues every item, so it needs at least one slot. An
// unbounded one may have capacity 0 and then starts a thread for each submit. The ring size is
// reckoned in 64 bits so a large capacity cannot wrap before the size check.
int32_t ZV_ThreadPoolCreate(ZV_THREADPOOL** pool, int32_t max_idle, int32_t max_threads,
                            uint32_t capacity, int32_t idle_ms) {
    if (pool == nullptr) return ZV_EINVAL;
    *pool = nullptr;
    if (max_threads > 0 && capacity < 1) return ZV_EINVAL;
    const uint64_t ring_bytes = uint64_t{capacity} * sizeof(Item);
    if (ring_bytes > ZV_MEM_MAX_SIZE) return ZV_ENOMEM;

    auto* p = zv_record_alloc<ZV_THREADPOOL>();
    if (p == nullptr) return ZV_ENOMEM;
    // Zeroing starts every counter, the stats, closing and the ring indexes at 0.
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->hook = ZV_THREAD_POOL_HOOK{hook_submit, hook_run, hook_exit};
    p->max_idle = max_idle;
    p->max_threads = max_threads;
    p->capacity = capacity;
    p->idle_ms = idle_ms;
    p->ring = static_cast<Item*>(ZV_MemMalloc(static_cast<uint32_t>(ring_bytes)));
    // Each object is set up only when the one before it succeeded, and a failure destroys the ones
    // already made, in reverse order.
    int32_t result = p->ring != nullptr ? ZV_MutexInit(&p->lock, 0) : ZV_ENOMEM;
    if (result == ZV_OK) {
        result = ZV_CondInit(&p->space, 0);
        if (result == ZV_OK) {
            result = ZV_CondInit(&p->work, 0);
            if (result != ZV_OK) ZV_CondDestroyObj(&p->space);
            // A busy pool's idle threads get the next item soon after the last one: they
            // watch for it before they sleep (the condition stops that while items come seldom).
            if (result == ZV_OK) ZV_CondSetSpin(&p->work, ZV_COND_HANDOFF_SPIN_US);
        }
        if (result != ZV_OK) ZV_MutexDestroyObj(&p->lock);
    }
    if (result != ZV_OK) {
        ZV_MemFree(p->ring);
        zv_record_free(p);
        return result;
    }
    *pool = p;
    return ZV_OK;
}

ZV_THREAD_POOL_HOOK* ZV_ThreadPoolHandle(ZV_THREADPOOL** pool) {
    return pool != nullptr && *pool != nullptr ? &(*pool)->hook : nullptr;
}

// With a handle, the routine always gets its own thread. Otherwise a bounded pool waits for room,
// queues the item, and starts another worker when queued items outnumber idle ones and threads is
// below max_threads: idle 1, count 2, threads 3, max 4 starts one. An unbounded pool queues only
// when idle workers outnumber queued items: idle 2 with count 1 queues, while idle 1 with count 1
// starts a thread.
int32_t ZV_ThreadPoolSubmit(ZV_THREADPOOL* pool, ZV_THREAD** handle, ZV_ThreadRoutine routine,
                            void* argument, uint32_t size, ZV_THREAD_ATTR* attributes) {
    ZV_THREAD_ATTR attr{};
    if (attributes != nullptr)
        attr = *attributes;
    else
        ZV_ThreadGetDefaultAttr(&attr);
    // The lock is taken first so its failure can be returned; the holder then adopts it and
    // releases it on every return.
    if (int32_t result = ZV_MutexLockObj(&pool->lock); result != ZV_OK) return result;
    ZV_MutexHold held(&pool->lock, ZV_MUTEX_ADOPT);

    if (handle != nullptr) return start_thread(pool, held, handle, routine, argument, size, attr);

    if (pool->max_threads > 0) {
        // The loop checks again after each wake, since another submitter may have filled the freed
        // slot.
        while (pool->count == pool->capacity) {
            ++pool->stats.space_waits;
            ++pool->space_waiters;
            int32_t result = ZV_CondWaitObj(&pool->space, &pool->lock, -1);
            --pool->space_waiters;
            if (result != ZV_OK) return result;
        }
        // When the payload cannot be copied, the routine runs on a thread of its own with the
        // caller's pointer.
        if (enqueue(pool, routine, argument, size) != ZV_OK)
            return start_thread(pool, held, nullptr, routine, argument, size, attr);
        ++pool->stats.items_queued;
        if (static_cast<uint32_t>(pool->idle) < pool->count && pool->threads < pool->max_threads)
            return start_thread(pool, held, nullptr, nullptr, nullptr, 0, attr);
    } else {
        const bool taken_by_idle = pool->count < pool->capacity &&
                                   static_cast<uint32_t>(std::max(pool->idle, 0)) > pool->count;
        if (!taken_by_idle || enqueue(pool, routine, argument, size) != ZV_OK)
            return start_thread(pool, held, nullptr, routine, argument, size, attr);
        ++pool->stats.items_queued;
    }
    // The lock is given up before the signal so the woken worker can take it at once. One signal
    // matches the one queued item.
    held.Unlock();
    ZV_CondSignalObj(&pool->work);
    return ZV_OK;
}

// Runs on each thread the pool starts. pool_slot points at this frame's context so the exit hook
// can find it. A thread started with a routine runs that routine first. If the thread is joinable
// it then ends with that result; otherwise it goes on as a worker until it times out, the pool
// drains, or enough workers already wait.
int32_t ZV_ThreadPoolWorker(ZV_THREADPOOL* pool, void** pool_slot, ZV_ThreadRoutine routine,
                            void* argument) {
    WorkerContext context{};
    *pool_slot = &context;
    if (routine != nullptr) {
        // After an exit the cleanups are left to the end of the thread.
        if (run_guarded(context, routine, argument)) ZV_ThreadRunCleanups();
        if (ZV_ThreadIsJoinable()) {
            ZV_MutexHold hold(&pool->lock);
            thread_ended(pool);
            return context.result;
        }
    }

    ZV_MutexHold hold(&pool->lock);
    // The idle deadline is set once per idle spell, so wakes that find no item do not push it
    // back. After it passes, the loop checks the queue once more before the thread ends.
    bool timed_out = false;
    bool waiting_since = false;  // an idle deadline is running
    ZV_DEADLINE deadline{};
    for (;;) {
        if (pool->count > 0) {
            context.item = dequeue(pool);
            // A slot has just been freed, so one submitter waiting for room may go on.
            if (pool->space_waiters > 0) ZV_CondSignalObj(&pool->space);
            ++pool->stats.items_run;
            timed_out = waiting_since = false;
            ZV_MutexRelease release(&pool->lock);
            Item& item = context.item;
            // Sizes 1 to 32 live in the item's inline payload, now a copy on this stack; size 0 or
            // a larger size uses argument. So size 16 runs on the payload and size 100 on the heap
            // copy.
            void* item_argument = item.size == 0 || item.size > kInlinePayload
                                      ? item.argument
                                      : static_cast<void*>(item.payload);
            run_guarded(context, item.routine, item_argument);
            // If the item exited early, the hook already freed its payload and cleared size, so
            // this does nothing.
            free_payload(item);
            continue;
        }
        // With max_idle 0 a worker leaves as soon as the queue is empty. During a drain, queued
        // items are still run before the thread leaves, because the queue is checked first.
        if (timed_out || pool->closing || pool->idle >= pool->max_idle) break;
        if (!waiting_since) {
            ZV_DeadlineInit(&deadline, pool->idle_ms);
            waiting_since = true;
        }
        ++pool->stats.idle_waits;
        // idle is raised only around the wait, and the submit decisions read it.
        ++pool->idle;
        int32_t result = ZV_CondTimedWaitObj(&pool->work, &pool->lock, &deadline);
        --pool->idle;
        if (result == ZV_ETIMEDOUT) {
            ++pool->stats.idle_timeouts;
            timed_out = true;
            waiting_since = false;
        } else if (result != ZV_OK) {
            break;
        }
    }
    thread_ended(pool);
    return 0;
}

// The thread layer calls this through hook_exit on a pool thread's ZV_ThreadExit. It records the
// code as the result, frees the running item's heap copy and unwinds to run_guarded.
void ZV_ThreadPoolWorkerExit(ZV_THREADPOOL*, void** pool_slot, int32_t code) {
    auto* context = static_cast<WorkerContext*>(*pool_slot);
    context->result = code;
    free_payload(context->item);
    throw ZvThreadUnwind{};
}

// With discard, queued items are dropped and their heap copies freed; otherwise workers still run
// them. Setting closing and broadcasting make idle workers leave instead of waiting. The drain
// then waits on space until thread_ended sees the count reach 0, and clears closing so the pool
// can be used again.
int32_t ZV_ThreadPoolDrain(ZV_THREADPOOL** handle, int32_t discard) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_THREADPOOL* pool = *handle;
    if (int32_t result = ZV_MutexLockObj(&pool->lock); result != ZV_OK) return result;
    ZV_MutexHold held(&pool->lock, ZV_MUTEX_ADOPT);
    if (discard) {
        while (pool->count > 0) {
            Item item = dequeue(pool);
            free_payload(item);
        }
    }
    int32_t result = ZV_OK;
    if (pool->threads > 0) {
        pool->closing = 1;
        ZV_CondBroadcastObj(&pool->work);
        while (pool->threads > 0 && result == ZV_OK)
            result = ZV_CondWaitObj(&pool->space, &pool->lock, -1);
        pool->closing = 0;
    }
    return result;
}

int32_t ZV_ThreadPoolDestroy(ZV_THREADPOOL** handle) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_THREADPOOL* pool = *handle;
    // A braced list is evaluated left to right, so the drain runs before the destroys. Each
    // destroy is attempted even when an earlier step failed.
    const int32_t result =
        zv_first_failure({ZV_ThreadPoolDrain(handle, 1), ZV_CondDestroyObj(&pool->space),
                          ZV_CondDestroyObj(&pool->work), ZV_MutexDestroyObj(&pool->lock)});
    ZV_MemFree(pool->ring);
    zv_record_free(pool);
    *handle = nullptr;
    return result;
}

// threads_now is filled in only when a snapshot is taken. reset zeroes every counter, threads_peak
// included.
ZV_THREADPOOL_STATS* ZV_ThreadPoolStats(ZV_THREADPOOL_STATS* snapshot, ZV_THREADPOOL** handle,
                                        int32_t reset) {
    ZV_THREADPOOL* pool = *handle;
    ZV_MutexHold hold(&pool->lock);
    pool->stats.threads_now = static_cast<uint32_t>(pool->threads);
    *snapshot = pool->stats;
    if (reset) pool->stats = ZV_THREADPOOL_STATS{};
    return snapshot;
}
