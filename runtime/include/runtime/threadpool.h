// Thread pool: recycled threads for detached thread starts.
//
// A pool is a pool hook of the thread layer (runtime/thread.h). Set as the pool of the default
// thread attributes, it turns every detached start (ZV_ThreadInit without a handle pointer)
// into a work item that an idle pool thread takes, starting a new pool thread while there are
// fewer than max_threads; a thread that has nothing to do waits for work and ends after idle_ms
// without any. Joinable starts still get a thread of their own, counted as a pool thread while
// it runs, which ends after its routine so that it can be joined.
//
// Argument blocks of up to 32 bytes travel inside the queue slot; larger ones are copied into
// an allocation that the pool frees after the routine ran.
#pragma once

#include <cstdint>

#include "runtime/thread.h"

struct ZV_THREADPOOL;  // opaque

// Statistics of a pool, as ZV_ThreadPoolStats returns them.
struct ZV_THREADPOOL_STATS {
    uint64_t space_waits;      // times a detached start waited for room in a full queue
    uint64_t idle_waits;       // times a thread began an idle wait
    uint32_t items_run;        // items taken from the queue
    uint32_t items_queued;     // items put into the queue
    uint32_t idle_timeouts;    // idle waits that ended by time-out
    uint32_t threads_started;  // pool threads started
    uint32_t threads_now;      // pool threads alive when the snapshot was taken
    uint32_t threads_peak;     // most pool threads seen alive at once
};

// Creates a pool: at most max_idle threads wait idle at a time; at most max_threads threads for
// detached starts (0 or less: starts are queued only for threads already idle, else each gets a
// thread); capacity queue slots; idle_ms of idle time before a thread ends (negative: never).
// 0 with *pool set; ZV_EINVAL for a capacity below 1 with max_threads above 0, or NULL;
// ZV_ENOMEM; failures of the pool's lock and conditions. *pool is NULL on failure.
int32_t ZV_ThreadPoolCreate(ZV_THREADPOOL** pool, int32_t max_idle, int32_t max_threads,
                            uint32_t capacity, int32_t idle_ms);

// The pool as a pool hook, for ZV_ThreadAttrSetPool.
ZV_THREAD_POOL_HOOK* ZV_ThreadPoolHandle(ZV_THREADPOOL** pool);

// The hook's submit: a joinable start (handle not NULL) gets a thread of its own; a detached one
// is queued (waiting for room while the queue is full and max_threads is above 0) or gets a new
// thread. 0; a lock or wait failure; the thread start's failure.
int32_t ZV_ThreadPoolSubmit(ZV_THREADPOOL* pool, ZV_THREAD** handle, ZV_ThreadRoutine routine,
                            void* argument, uint32_t size, ZV_THREAD_ATTR* attributes);

// The hook's run: the body of every pool thread. Runs routine (when given), then, unless the
// thread is joinable, takes queued items until it has been idle for idle_ms, the pool closes or
// too many threads are idle. Returns the routine's result for a joinable thread, else 0.
int32_t ZV_ThreadPoolWorker(ZV_THREADPOOL* pool, void** pool_slot, ZV_ThreadRoutine routine,
                            void* argument);

// The hook's exit: ZV_ThreadExit in a pool thread ends the routine or item it runs (its frames
// unwind) and the thread goes back to its worker loop. Does not return.
[[noreturn]] void ZV_ThreadPoolWorkerExit(ZV_THREADPOOL* pool, void** pool_slot, int32_t code);

// With discard non-zero, drops every queued item without running it; then waits until every
// pool thread has ended (items still queued are run first). 0 or the first wait failure.
int32_t ZV_ThreadPoolDrain(ZV_THREADPOOL** pool, int32_t discard);

// Drains with discard, releases the pool and sets *pool to NULL. 0 or the first failure.
int32_t ZV_ThreadPoolDestroy(ZV_THREADPOOL** pool);

// Copies the statistics into *snapshot (threads_now: threads alive now); with reset non-zero,
// then zeroes them, the peak included. Returns snapshot.
ZV_THREADPOOL_STATS* ZV_ThreadPoolStats(ZV_THREADPOOL_STATS* snapshot, ZV_THREADPOOL** pool,
                                        int32_t reset);
