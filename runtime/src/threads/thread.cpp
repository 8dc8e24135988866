// Threads: run-once, start/join/detach/exit, per-thread records, attributes and TLS keys.
#include "runtime/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "threads/process_internal.h"
#include "runtime/atomic.h"
#include "runtime/crash.h"
#include "runtime/mutex.h"
#include "threads/thread_internal.h"
#include "core/trace_internal.h"

// Allocated by ZV_ThreadStart with size extra bytes behind it. The last reference to be released
// frees the record together with that block.
struct ZV_THREAD {
    pthread_t handle;
    uint32_t id;                 // kernel thread id, set atomically by the thread itself
    int32_t refs;                // starter's and thread's references; changed atomically
    ZV_THREAD_POOL_HOOK* pool;   // hook of the attributes used, NULL for a plain thread
    ZV_THREAD_SELF* self;        // the thread's runtime record while it runs
    int32_t exit_code;
    ZV_ThreadRoutine routine;
    void* argument;              // points at the copied block when one was given
    // the copied argument block follows
};

struct ZV_TLSKEY {
    pthread_key_t key;
};

namespace {

// The number of static records available to threads that have none of their own.
constexpr int32_t kFallbackRecords = 8;

// ZV_EINVAL until ZV_ProcessInitializer creates the key, so every call that checks the layer
// status fails before that.
constinit int32_t g_status = ZV_EINVAL;  // thread-layer status; read atomically
pthread_key_t g_self_key;

// Static records of threads the runtime did not start, handed out in order, never returned.
ZV_THREAD_SELF g_fallback[kFallbackRecords];
// Rises only in take_fallback, unless ZV_ThreadFallbackRewind sets it back.
constinit int32_t g_fallback_used = 0;

// Guards the default attributes and the once states.
constinit ZV_MUTEX g_global = ZV_MUTEX_INITIALIZER;
constinit ZV_THREAD_ATTR g_default_attr{0, nullptr, 0};
ZV_MUTEX* g_once_mutex;  // created at the first ZV_Once, under g_global


// The calling thread's kernel id, asked of the kernel once per thread. A forked child's thread
// has a new id: the fork handler forgets the copy it inherited.
thread_local uint32_t t_kernel_id = 0;

// Runs in a forked child, so the child's next kernel_thread_id asks the kernel again.
void forget_kernel_id() { t_kernel_id = 0; }

uint32_t kernel_thread_id() {
    if (t_kernel_id == 0) {
        // The static's initialisation registers the fork handler once per process, on the first
        // ask by any thread.
        static const bool fork_handled = pthread_atfork(nullptr, nullptr, forget_kernel_id) == 0;
        (void)fork_handled;
        t_kernel_id = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return t_kernel_id;
}

void reset_record(ZV_THREAD_SELF* self) {
    std::memset(static_cast<void*>(self), 0, sizeof *self);
    // The cleanup list is circular with the record's own head as sentinel; head->previous == head
    // means empty, which ZV_ThreadRunCleanups relies on.
    self->cleanups.next = self->cleanups.previous = &self->cleanups;
}

ZV_THREAD_SELF* take_fallback() {
    // Claims slot used by moving the counter from used to used+1. If another thread moved it
    // first, the loop retries with the value seen. Once all slots are taken it returns NULL.
    int32_t used = ZV_AtomicLoad(&g_fallback_used);
    while (used < kFallbackRecords) {
        int32_t seen = ZV_AtomicCompareExchange(&g_fallback_used, used + 1, used);
        if (seen == used) {
            ZV_THREAD_SELF* self = &g_fallback[used];
            reset_record(self);
            return self;
        }
        used = seen;
    }
    return nullptr;
}

// Drops one reference; the last one frees the record. A pthread needs no handle closed.
void release(ZV_THREAD* thread) {
    if (ZV_AtomicSub(&thread->refs, 1) == 1) zv_record_free(thread);
}

ZV_THREAD_SELF* runtime_thread_self() {
    ZV_THREAD_SELF* self = ZV_ThreadSelf(0);
    // Only records whose state is at least ZV_THREAD_DIRECT count as threads of this runtime.
    return self != nullptr && self->state >= ZV_THREAD_DIRECT ? self : nullptr;
}

void* normal_entry(void* start) {
    // The fault handlers first: this thread gets its alternate signal stack, so that a stack
    // overflow here is reported too.
    ZV_ExceptionFilterRefresh();
    auto* thread = static_cast<ZV_THREAD*>(start);
    // Published with release ordering, pairing with the acquire loop in ZV_ThreadGetId.
    __atomic_store_n(&thread->id, kernel_thread_id(), __ATOMIC_RELEASE);
    // The record lives on this thread's stack for the run, so it is cleared from the key before
    // the function returns.
    ZV_THREAD_SELF self;
    reset_record(&self);
    // If the key cannot be set, the routine never runs: exit code -1, and the thread's reference
    // is dropped.
    if (ZV_ThreadSelfSet(&self) != &self) {
        thread->exit_code = -1;
        release(thread);
        return nullptr;
    }
    self.thread = thread;
    thread->self = &self;
    int32_t code;
    try {
        if (thread->pool != nullptr) {
            self.state = ZV_THREAD_POOLED;
            // A pooled thread hands its routine, argument and pool slot to the hook's run.
            code = thread->pool->run(thread->pool, &self.pool_slot, thread->routine,
                                     thread->argument);
        } else {
            self.state = ZV_THREAD_DIRECT;
            code = thread->routine(thread->argument);
        }
    } catch (const ZvThreadUnwind&) {
        // ZV_ThreadExit stores the code and throws, so catching here unwinds the routine's frames
        // and keeps that code.
        code = thread->exit_code;  // stored by ZV_ThreadExit
    }
    thread->exit_code = code;
    // Cleanups run while the record is still set, because ZV_ThreadRunCleanups finds the list
    // through it.
    ZV_ThreadRunCleanups();
    thread->self = nullptr;
    ZV_ThreadSelfSet(nullptr);
    // Released last, since the record may be freed here when nobody holds a handle.
    release(thread);
    return nullptr;
}

void* light_entry(void* start) {
    auto* thread = static_cast<ZV_THREAD*>(start);
    ZV_ThreadRoutine routine = thread->routine;
    void* argument = thread->argument;
    // A light start has no handle, so this drops the only reference and frees the record before
    // the routine runs. That is why light starts refuse an argument block.
    release(thread);
    routine(argument);
    return nullptr;
}

ZV_THREAD_ATTR defaults() {
    // Copied under g_global, so the copy never mixes with a concurrent ZV_ThreadSetDefaultAttr.
    ZV_MutexHold hold(&g_global);
    return g_default_attr;
}

bool valid_attr(ZV_THREAD_ATTR** attributes) {
    return attributes != nullptr && *attributes != nullptr;
}

int32_t new_attr(ZV_THREAD_ATTR** attributes, const ZV_THREAD_ATTR& value) {
    if (attributes == nullptr) return ZV_EINVAL;
    *attributes = zv_record_alloc<ZV_THREAD_ATTR>();
    if (*attributes == nullptr) return ZV_ENOMEM;
    **attributes = value;
    return ZV_OK;
}

}  // namespace

// The calling thread's trace state lives in its runtime record.
ZV_TRACESTATE* zv_thread_trace_state() {
    // Asking with create set gives a thread without a record a fallback one; the result is NULL
    // once the fallbacks run out.
    ZV_THREAD_SELF* self = ZV_ThreadSelf(1);
    return self != nullptr ? &self->trace : nullptr;
}

int32_t ZV_Once(void (*function)(), ZV_ONCE* state) {
    {
        ZV_MutexHold global(&g_global);
        // State 1 means finished and 2 means running. This first check, under g_global alone,
        // returns quickly after completion.
        if (*state == 1) return ZV_FINISHED;
        if (g_once_mutex == nullptr) {
            if (int32_t result = ZV_MutexCreate(&g_once_mutex, 1); result != ZV_OK) return result;
        }
    }
    // The once mutex is held over the function's run: a second caller waits for its end.
    ZV_MutexHold once(g_once_mutex);
    // Always taken in this order: the once mutex, then g_global. The one once mutex serialises
    // every once state.
    ZV_MutexHold global(&g_global);
    // Other callers block on the once mutex, so state 2 is seen only by the thread already inside
    // the function, calling again.
    if (*state == 2) return ZV_EDEADLK;  // only the thread running the function (recursive lock)
    if (*state == 1) return ZV_FINISHED;
    *state = 2;
    {
        // g_global is let go during the function, so the function may use the defaults and other
        // calls that need it.
        ZV_MutexRelease run(&g_global);
        function();
    }
    *state = 1;
    return ZV_OK;
}

int32_t ZV_ThreadInit(ZV_THREAD** handle, ZV_ThreadRoutine routine, void* argument,
                      ZV_THREAD_ATTR** attributes) {
    return ZV_ThreadInitEx(handle, routine, argument, 0, attributes);
}

int32_t ZV_ThreadInitEx(ZV_THREAD** handle, ZV_ThreadRoutine routine, void* data, uint32_t size,
                        ZV_THREAD_ATTR** attributes) {
    if (handle != nullptr) *handle = nullptr;
    if (int32_t status = ZV_ThreadLayerStatus(); status != ZV_OK) return status;
    ZV_THREAD_ATTR copy = valid_attr(attributes) ? **attributes : defaults();
    if (copy.pool != nullptr) {
        // The pool gets the first say. ZV_CONTINUE means it declined, and the thread is then
        // started directly with the same copy, pool included, so normal_entry runs it through the
        // hook.
        int32_t result = copy.pool->submit(copy.pool, handle, routine, data, size, &copy);
        if (result != ZV_CONTINUE) return result;
    }
    return ZV_ThreadStart(handle, routine, data, size, &copy);
}

int32_t ZV_ThreadStart(ZV_THREAD** handle, ZV_ThreadRoutine routine, void* data, uint32_t size,
                       const ZV_THREAD_ATTR* attributes) {
    if (handle != nullptr) *handle = nullptr;
    if (int32_t status = ZV_ThreadLayerStatus(); status != ZV_OK) return status;
    const ZV_THREAD_ATTR attr = attributes != nullptr ? *attributes : ZV_THREAD_ATTR{};
    // A start is light only when flags equals ZV_THREAD_LIGHT exactly.
    const bool light = attr.flags == ZV_THREAD_LIGHT;
    if (light && (handle != nullptr || size != 0)) return ZV_EINVAL;
    // A null routine is accepted only for a pooled, non-light start, where the hook's run receives
    // it.
    if (routine == nullptr && (light || attr.pool == nullptr)) return ZV_EINVAL;

    auto* thread = zv_record_alloc<ZV_THREAD>(size);
    if (thread == nullptr) return ZV_ENOMEM;
    // Only the fixed part is zeroed; the block behind it is filled from data below.
    std::memset(static_cast<void*>(thread), 0, sizeof *thread);
    // A detached start hands no reference to its starter.
    thread->refs = handle != nullptr ? 2 : 1;
    thread->routine = routine;
    thread->pool = light ? nullptr : attr.pool;
    thread->argument = data;
    if (size != 0) {
        thread->argument = thread + 1;
        if (data != nullptr) std::memcpy(thread->argument, data, size);
    }

    pthread_attr_t platform;
    pthread_attr_init(&platform);
    if (attr.stack_size != 0) {
        // Raised to at least PTHREAD_STACK_MIN; 0 keeps the platform default.
        size_t stack = std::max<size_t>(attr.stack_size, PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&platform, stack);
    }
    // Without a handle nobody can join, so the thread starts detached.
    if (handle == nullptr) pthread_attr_setdetachstate(&platform, PTHREAD_CREATE_DETACHED);
    int error = pthread_create(&thread->handle, &platform, light ? light_entry : normal_entry,
                               thread);
    pthread_attr_destroy(&platform);
    if (error != 0) {
        const int32_t code =
            zv_failure_libc(kZvProcessContext, "pthread_create", error, __FILE__, __LINE__);
        // Neither reference was handed out yet, so the record is freed directly.
        zv_record_free(thread);
        return code;
    }
    if (handle != nullptr) *handle = thread;
    return ZV_OK;
}

int32_t ZV_ThreadJoin(ZV_THREAD** handle, int32_t* exit_code) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_THREAD* thread = *handle;
    if (int error = pthread_join(thread->handle, nullptr); error != 0)
        return ZV_PROCESS_FAIL("pthread_join", error);
    // The exit code is read after the thread has ended; then the starter's reference is dropped.
    if (exit_code != nullptr) *exit_code = thread->exit_code;
    *handle = nullptr;
    release(thread);
    return ZV_OK;
}

int32_t ZV_ThreadDetach(ZV_THREAD** handle) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    ZV_THREAD* thread = *handle;
    if (int error = pthread_detach(thread->handle); error != 0)
        return ZV_PROCESS_FAIL("pthread_detach", error);
    *handle = nullptr;
    // Only the starter's reference is dropped; the running thread frees the record when it ends.
    release(thread);
    return ZV_OK;
}

void ZV_ThreadExit(int32_t code) {
    ZV_THREAD_SELF* self = runtime_thread_self();
    if (self != nullptr && self->thread != nullptr) {
        ZV_THREAD* thread = self->thread;
        thread->exit_code = code;
        // The pool hook hears of the exit before the throw unwinds to normal_entry, which runs the
        // cleanups and stores the code.
        if (thread->pool != nullptr) thread->pool->exit(thread->pool, &self->pool_slot, code);
        throw ZvThreadUnwind{};
    }
    // A thread without a runtime record exits at once, with the code carried in the exit pointer.
    pthread_exit(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}

int32_t ZV_ThreadIsJoinable() {
    ZV_THREAD_SELF* self = runtime_thread_self();
    // True while the starter still holds its reference, i.e. has neither joined nor detached.
    return self != nullptr && self->thread != nullptr && ZV_AtomicLoad(&self->thread->refs) > 1
               ? 1
               : 0;
}

int32_t ZV_ThreadState(ZV_THREAD** handle) {
    if (handle == nullptr) {
        ZV_THREAD_SELF* self = ZV_ThreadSelf(0);
        return self != nullptr ? self->state : ZV_THREAD_FOREIGN;
    }
    if (*handle == nullptr) return 0;
    // For a handle, only whether a pool hook was used is reported.
    return (*handle)->pool != nullptr ? ZV_THREAD_POOLED : ZV_THREAD_DIRECT;
}

uint32_t ZV_ThreadGetId(ZV_THREAD** handle) {
    if (handle == nullptr) return kernel_thread_id();
    if (*handle == nullptr) return 0;
    // The thread stores its id as it begins; a caller that asks earlier waits for it.
    uint32_t id;
    // A caller that asks before the thread has begun waits with back-off until the id is
    // published.
    for (uint32_t waits = 0; (id = __atomic_load_n(&(*handle)->id, __ATOMIC_ACQUIRE)) == 0;)
        zv_backoff(waits);
    return id;
}

uint32_t ZV_ProcessGetId() { return static_cast<uint32_t>(getpid()); }

int32_t ZV_Sleep(int32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return ZV_OK;
    }
    for (;;) {
        // A negative value sleeps forever in chunks of INT32_MAX ms. For example, 1500 ms becomes
        // {1 s, 500000000 ns}.
        int32_t chunk = milliseconds < 0 ? INT32_MAX : milliseconds;
        timespec left{chunk / 1000, static_cast<long>(chunk % 1000) * 1000000};
        // clock_nanosleep returns the error number itself. On EINTR, left holds the remaining
        // time, so the loop sleeps only the rest.
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
        }
        if (milliseconds >= 0) return ZV_OK;
    }
}

ZV_THREAD_SELF* ZV_ThreadSelf(int32_t create) {
    if (ZV_ThreadLayerStatus() != ZV_OK) return nullptr;
    auto* self = static_cast<ZV_THREAD_SELF*>(pthread_getspecific(g_self_key));
    if (self == nullptr && create) {
        self = take_fallback();
        // If the key cannot be set, the claimed fallback slot stays used.
        if (self != nullptr && pthread_setspecific(g_self_key, self) != 0) self = nullptr;
    }
    return self;
}

ZV_THREAD_SELF* ZV_ThreadSelfSet(ZV_THREAD_SELF* record) {
    if (ZV_ThreadLayerStatus() != ZV_OK) return nullptr;
    return pthread_setspecific(g_self_key, record) == 0 ? record : nullptr;
}

int32_t ZV_ThreadCleanupPush(void (*function)(void*), void* argument, int32_t reserved) {
    if (function == nullptr || reserved != 0) return ZV_EINVAL;
    ZV_THREAD_SELF* self = runtime_thread_self();
    if (self == nullptr) return ZV_EOPNOTSUPP;
    auto* entry = zv_record_alloc<ZV_CLEANUP>();
    if (entry == nullptr) return ZV_ENOMEM;
    ZV_CLEANUP* head = &self->cleanups;
    *entry = ZV_CLEANUP{head, head->previous, function, argument};
    head->previous->next = entry;
    head->previous = entry;
    return ZV_OK;
}

int32_t ZV_ThreadRunCleanups() {
    ZV_THREAD_SELF* self = runtime_thread_self();
    if (self == nullptr) return ZV_EOPNOTSUPP;
    ZV_CLEANUP* head = &self->cleanups;
    while (head->previous != head) {
        ZV_CLEANUP* entry = head->previous;
        // Each entry is unlinked before its function runs, so cleanups pushed by a cleanup also
        // run in this loop.
        entry->previous->next = head;
        head->previous = entry->previous;
        entry->function(entry->argument);
        zv_record_free(entry);
    }
    return ZV_OK;
}

int32_t ZV_ThreadAttrCreate(ZV_THREAD_ATTR** attributes) {
    return new_attr(attributes, defaults());
}

int32_t ZV_ThreadAttrClone(ZV_THREAD_ATTR** attributes, ZV_THREAD_ATTR** source) {
    return new_attr(attributes, valid_attr(source) ? **source : defaults());
}

int32_t ZV_ThreadAttrDestroy(ZV_THREAD_ATTR** attributes) {
    if (attributes == nullptr) return ZV_EINVAL;
    zv_record_free(*attributes);
    *attributes = nullptr;
    return ZV_OK;
}

int32_t ZV_ThreadAttrSetStackSize(ZV_THREAD_ATTR** attributes, uint32_t bytes) {
    if (!valid_attr(attributes)) return ZV_EINVAL;
    (*attributes)->stack_size = bytes;
    return ZV_OK;
}

int32_t ZV_ThreadAttrSetPool(ZV_THREAD_ATTR** attributes, ZV_THREAD_POOL_HOOK* pool) {
    if (!valid_attr(attributes)) return ZV_EINVAL;
    (*attributes)->pool = pool;
    return ZV_OK;
}

int32_t ZV_ThreadSetDefaultAttr(ZV_THREAD_ATTR** attributes) {
    ZV_MutexHold hold(&g_global);
    // A null or empty argument resets only the stack size; the pool and flags keep their values.
    if (valid_attr(attributes))
        g_default_attr = **attributes;
    else
        g_default_attr.stack_size = 0;
    return ZV_OK;
}

int32_t ZV_ThreadGetDefaultAttr(ZV_THREAD_ATTR* attributes) {
    if (attributes == nullptr) return ZV_EINVAL;
    *attributes = defaults();
    return ZV_OK;
}

int32_t ZV_TlsKeyCreate(ZV_TLSKEY** key, void (*)(void*)) {
    if (key == nullptr) return ZV_EINVAL;
    *key = zv_record_alloc<ZV_TLSKEY>();
    if (*key == nullptr) return ZV_ENOMEM;
    // The destructor argument is not used; keys are created without one.
    if (int error = pthread_key_create(&(*key)->key, nullptr); error != 0) {
        zv_record_free(*key);
        *key = nullptr;
        // ENOMEM is passed on as ZV_ENOMEM, and every other failure becomes ZV_EAGAIN.
        return error == ENOMEM ? ZV_ENOMEM : ZV_EAGAIN;
    }
    return ZV_OK;
}

int32_t ZV_TlsKeyDelete(ZV_TLSKEY** key) {
    if (key == nullptr || *key == nullptr) return ZV_EINVAL;
    if (int error = pthread_key_delete((*key)->key); error != 0) return zv_failure_code(error);
    zv_record_free(*key);
    *key = nullptr;
    return ZV_OK;
}

int32_t ZV_TlsGet(ZV_TLSKEY* key, void** value) {
    *value = pthread_getspecific(key->key);
    return ZV_OK;
}

int32_t ZV_TlsSet(ZV_TLSKEY* key, void* value) {
    return pthread_setspecific(key->key, value) == 0 ? ZV_OK : ZV_EINVAL;
}

int32_t ZV_ProcessInitializer() {
    int error = pthread_key_create(&g_self_key, nullptr);
    int32_t status = error == 0 ? ZV_OK : ZV_ErrorFromErrno(error);
    // The status is published before the first ZV_ThreadSelf, which refuses to work until it is
    // ZV_OK.
    ZV_AtomicStore(&g_status, status);
    if (status != ZV_OK) return status;
    ZV_THREAD_SELF* self = ZV_ThreadSelf(1);
    if (self == nullptr) return ZV_ENOMEM;
    // A calling thread that already has a non-foreign record gets ZV_EALREADY.
    if (self->state != ZV_THREAD_FOREIGN) return ZV_EALREADY;
    self->state = ZV_THREAD_MAIN;
    return ZV_OK;
}

int32_t ZV_ThreadLayerStatus() { return ZV_AtomicLoad(&g_status); }

// Returns the previous status.
int32_t ZV_ThreadLayerStatusSet(int32_t status) { return ZV_AtomicExchange(&g_status, status); }

int32_t ZV_ThreadFallbackMark() { return ZV_AtomicLoad(&g_fallback_used); }

// Moving the counter back lets take_fallback hand out the slots from mark onward again, resetting
// each one.
void ZV_ThreadFallbackRewind(int32_t mark) { ZV_AtomicStore(&g_fallback_used, mark); }
