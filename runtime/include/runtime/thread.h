// Threads of the runtime: run-once, start/join/detach/exit, per-thread runtime records with
// cleanups, thread attributes with a pool hook, and thread-local storage keys.
//
// Every thread that the runtime starts carries a runtime record (ZV_THREAD_SELF) with its
// trace state and cleanup list. The main thread and up to seven other threads that the runtime
// did not start get one of 8 static records on demand. The thread layer works once its start-up
// initialiser (ZV_ProcessInitializer) has run; until then every thread start returns ZV_EINVAL.
//
// A pool hook in the attributes takes over starts: its submit decides what to do with a start,
// and threads started under it run through its run function (runtime/threadpool.h).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/trace.h"

typedef int32_t (*ZV_ThreadRoutine)(void* argument);

struct ZV_THREAD;  // opaque thread record; the handle of a thread
struct ZV_THREAD_ATTR;

// A pool hook: an object whose first three members are these functions.
struct ZV_THREAD_POOL_HOOK {
    // Takes over a start. ZV_CONTINUE lets the thread layer start a plain thread; any other
    // result is the result of the start.
    int32_t (*submit)(ZV_THREAD_POOL_HOOK* hook, ZV_THREAD** handle, ZV_ThreadRoutine routine,
                      void* argument, uint32_t size, ZV_THREAD_ATTR* attributes);
    // Runs a thread started under the hook (routine may be NULL); returns its exit code.
    int32_t (*run)(ZV_THREAD_POOL_HOOK* hook, void** pool_slot, ZV_ThreadRoutine routine,
                   void* argument);
    // Called by ZV_ThreadExit in a thread started under the hook; may resume the thread
    // elsewhere instead of returning.
    void (*exit)(ZV_THREAD_POOL_HOOK* hook, void** pool_slot, int32_t code);
};

// The value of ZV_THREAD_ATTR::flags for a light detached thread: no runtime record, no
// cleanups, exit code 0; it cannot be joined.
enum : uint32_t { ZV_THREAD_LIGHT = 0x6FAC };

struct ZV_THREAD_ATTR {
    uint32_t stack_size;         // 0: the platform default
    ZV_THREAD_POOL_HOOK* pool;   // NULL: plain threads
    uint32_t flags;              // 0 or ZV_THREAD_LIGHT
};

// ZV_THREAD_SELF::state.
enum : int32_t {
    ZV_THREAD_FOREIGN = 0,  // a thread the runtime did not start
    ZV_THREAD_MAIN = 1,
    ZV_THREAD_DIRECT = 2,   // a runtime thread running its routine
    ZV_THREAD_POOLED = 3,   // a runtime thread running under a pool hook
};

// A cleanup entry; the list head of a runtime record is one too (empty: it points at itself).
struct ZV_CLEANUP {
    ZV_CLEANUP* next;
    ZV_CLEANUP* previous;
    void (*function)(void* argument);
    void* argument;
};

// The per-thread runtime record.
struct ZV_THREAD_SELF {
    ZV_THREAD* thread;     // NULL for the main thread and threads the runtime did not start
    ZV_TRACESTATE trace;   // context stack and suppressed word of the trace dispatcher
    void* pool_slot;       // owned by the pool hook
    int32_t state;         // ZV_THREAD_FOREIGN ... ZV_THREAD_POOLED
    ZV_CLEANUP cleanups;   // list head
};

// Run-once state word: 0 not run, 2 running, 1 done.
typedef int32_t ZV_ONCE;
#define ZV_ONCE_INIT 0

// Runs function once per state word; all once-functions of the process run one at a time, and
// one may run the once of another state. 0 when this call ran it; ZV_FINISHED when it had run;
// ZV_EDEADLK when the function itself calls ZV_Once on its own state; a mutex failure.
int32_t ZV_Once(void (*function)(), ZV_ONCE* state);

// Starts routine(argument) on a new thread. With handle NULL the thread is detached; else
// *handle receives the thread, to be joined or detached exactly once (NULL on failure).
// attributes NULL (or *attributes NULL) means the process defaults; a pool hook in them gets the
// start first. The thread-layer status while it is not 0; ZV_EINVAL for a light thread with a
// handle; ZV_ENOMEM; the platform's refusal, traced and mapped.
int32_t ZV_ThreadInit(ZV_THREAD** handle, ZV_ThreadRoutine routine, void* argument,
                      ZV_THREAD_ATTR** attributes);
// As ZV_ThreadInit; size bytes of data (uninitialised bytes when data is NULL) are copied into
// the thread record and the routine receives the copy. ZV_EINVAL for a light thread with size.
int32_t ZV_ThreadInitEx(ZV_THREAD** handle, ZV_ThreadRoutine routine, void* data, uint32_t size,
                        ZV_THREAD_ATTR** attributes);
// The plain start under the two above and under pool hooks: never consults the hook's submit.
// With size 0, data is handed to the routine as it is. ZV_EINVAL also for a NULL routine
// without a pool hook.
int32_t ZV_ThreadStart(ZV_THREAD** handle, ZV_ThreadRoutine routine, void* data, uint32_t size,
                       const ZV_THREAD_ATTR* attributes);

// Waits for the thread, stores its exit code (when exit_code is not NULL), releases the handle
// and sets *handle to NULL. ZV_EINVAL for a NULL handle; a wait failure traced and returned
// with the handle kept.
int32_t ZV_ThreadJoin(ZV_THREAD** handle, int32_t* exit_code);
// Releases the handle without waiting and sets *handle to NULL. ZV_EINVAL for a NULL handle.
int32_t ZV_ThreadDetach(ZV_THREAD** handle);

// Ends the calling thread with code. A runtime thread unwinds its stack (C++ destructors run),
// tells its pool hook (a pool takes the thread back to its worker loop instead), runs its
// cleanups and ends; other threads end through pthread_exit. Routines that may call it must
// not be noexcept and must not swallow exceptions of unknown type (catch (...) without rethrow).
[[noreturn]] void ZV_ThreadExit(int32_t code);

// 1 when the calling thread is a runtime thread whose starter still holds its handle, else 0.
int32_t ZV_ThreadIsJoinable();
// With a handle pointer: 0 for a NULL handle, 3 for a thread under a pool hook, else 2. With
// NULL: the calling thread's state (0 when it has no record).
int32_t ZV_ThreadState(ZV_THREAD** handle);
// The kernel thread id of the thread (handle NULL: of the calling thread; *handle NULL: 0).
uint32_t ZV_ThreadGetId(ZV_THREAD** handle);
uint32_t ZV_ProcessGetId();
// Sleeps milliseconds (0 yields; negative sleeps for ever), resuming after signals with the time
// left. Always 0.
int32_t ZV_Sleep(int32_t milliseconds);

// The calling thread's runtime record. With create, a thread without one gets the next free
// static record, or NULL when all 8 are taken. NULL while the thread-layer status is not 0.
ZV_THREAD_SELF* ZV_ThreadSelf(int32_t create);
// Installs record (NULL removes it) as the calling thread's. Returns record; NULL on failure.
ZV_THREAD_SELF* ZV_ThreadSelfSet(ZV_THREAD_SELF* record);

// Appends a cleanup to the calling runtime thread; cleanups run last-in first-out when the
// thread ends. ZV_EINVAL for a NULL function or reserved not 0; ZV_EOPNOTSUPP in a thread the
// runtime did not start (or the main thread); ZV_ENOMEM.
int32_t ZV_ThreadCleanupPush(void (*function)(void* argument), void* argument, int32_t reserved);
// Runs and frees the calling thread's cleanups, newest first. 0; ZV_EOPNOTSUPP as above.
int32_t ZV_ThreadRunCleanups();

// Attributes: allocated copies of the process defaults (or of another attribute record).
int32_t ZV_ThreadAttrCreate(ZV_THREAD_ATTR** attributes);   // 0; ZV_ENOMEM; ZV_EINVAL for NULL
int32_t ZV_ThreadAttrClone(ZV_THREAD_ATTR** attributes, ZV_THREAD_ATTR** source);  // NULL: defaults
int32_t ZV_ThreadAttrDestroy(ZV_THREAD_ATTR** attributes);  // frees, sets NULL; 0
int32_t ZV_ThreadAttrSetStackSize(ZV_THREAD_ATTR** attributes, uint32_t bytes);  // ZV_EINVAL: NULL
int32_t ZV_ThreadAttrSetPool(ZV_THREAD_ATTR** attributes, ZV_THREAD_POOL_HOOK* pool);
// Copies the attributes into the process defaults; with NULL only the default stack size
// becomes 0. Always 0.
int32_t ZV_ThreadSetDefaultAttr(ZV_THREAD_ATTR** attributes);
// Copies the process defaults into *attributes. 0; ZV_EINVAL for NULL.
int32_t ZV_ThreadGetDefaultAttr(ZV_THREAD_ATTR* attributes);

// Thread-local storage keys. A thread's value is left alone when the thread ends.
struct ZV_TLSKEY;
// Allocates a key; the second argument is ignored. 0; ZV_EAGAIN when the platform has no free
// key; ZV_ENOMEM. *key is NULL on failure.
int32_t ZV_TlsKeyCreate(ZV_TLSKEY** key, void (*ignored)(void*));
// Frees the key and sets *key to NULL; the platform's refusal is returned with the key kept.
int32_t ZV_TlsKeyDelete(ZV_TLSKEY** key);
// The calling thread's value (NULL when never set). Always 0.
int32_t ZV_TlsGet(ZV_TLSKEY* key, void** value);
// Sets the calling thread's value. 0; ZV_EINVAL when the platform refuses.
int32_t ZV_TlsSet(ZV_TLSKEY* key, void* value);

// Start-up initialiser of the thread layer (before main): creates the key of the per-thread
// records (its result becomes the thread-layer status) and registers the calling (main) thread
// with state 1. Returns the status, else ZV_ENOMEM (no static record left) or ZV_EALREADY (the
// record already had a state).
int32_t ZV_ProcessInitializer();
// The thread-layer status: ZV_EINVAL before the initialiser ran, then its key's result.
int32_t ZV_ThreadLayerStatus();

// Test seams; tests restore what they change.
// Sets the thread-layer status; returns the previous one.
int32_t ZV_ThreadLayerStatusSet(int32_t status);
// How many static records have been handed out; rewinding to an earlier mark makes the records
// handed out since then (to threads that have ended) available again.
int32_t ZV_ThreadFallbackMark();
void ZV_ThreadFallbackRewind(int32_t mark);
