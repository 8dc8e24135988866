// Helpers shared by the process layer (locks, conditions, semaphores, threads, the pool).
#pragma once

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/failure.h"

// Context name of every trace record of the process layer.
inline constexpr const char* kZvProcessContext = "zvpr/process";

// Traces a failed platform call (level 30, context "zvpr/process") with its error number and
// returns the matching result code (ZV_ERROR_GENERIC when the number has none).
inline int32_t zv_process_failure(const char* function, int error, const char* file, int line) {
    return zv_failure(kZvProcessContext, function, error, file, line);
}
#define ZV_PROCESS_FAIL(function, error) zv_process_failure(function, error, __FILE__, __LINE__)

// A platform call that fails only when memory is corrupt: abort rather than invent a code.
inline void zv_process_must(int error, const char* function) {
    if (error == 0) return;
    std::fprintf(stderr, "zvpr/process: %s failed with error %d\n", function, error);
    std::abort();
}

// One wait of a spinning back-off: the first ten waits yield the processor, later ones sleep
// 1 ms. attempts counts the waits made so far.
inline void zv_backoff(uint32_t& attempts) {
    if (attempts < 10) {
        ++attempts;
        sched_yield();
        return;
    }
    timespec one_ms{0, 1000000};
    nanosleep(&one_ms, nullptr);
}

// True when more than one CPU is online (read once): spinning for another thread's hand-over
// only makes sense while that thread can run meanwhile.
inline bool zv_several_cpus_online() {
    static const bool several = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return several;
}

// Looks at done() until it holds or bound_us microseconds have passed, with a pause instruction
// between looks (the monotonic clock is read once every 32 looks). true when done() held.
template <typename Done>
bool zv_spin_until(uint32_t bound_us, Done done) {
    constexpr uint32_t kLooksPerClockRead = 32;
    uint64_t start = 0;
    ZV_ClockNow64(&start);
    const uint64_t bound_ns = uint64_t{bound_us} * 1000u;
    for (uint32_t looks = 1;; ++looks) {
        if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield" ::: "memory");
#endif
        if (looks % kLooksPerClockRead == 0) {
            uint64_t now = 0;
            ZV_ClockNow64(&now);
            if (now - start >= bound_ns) return false;
        }
    }
}

// The monotonic-clock instant milliseconds from now, for timed waits on conditions that use
// the monotonic clock (zv_monotonic_cond_init).
inline timespec zv_monotonic_after(uint32_t milliseconds) {
    uint64_t now = 0;
    ZV_ClockNow64(&now);
    uint64_t at = now + uint64_t{milliseconds} * 1000000u;
    return timespec{static_cast<time_t>(at / 1000000000u), static_cast<long>(at % 1000000000u)};
}

// Initialises a condition whose timed waits measure the monotonic clock.
inline int zv_monotonic_cond_init(pthread_cond_t* cond) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    int error = pthread_cond_init(cond, &attributes);
    pthread_condattr_destroy(&attributes);
    return error;
}

// The first failure among the results of steps that were all run (a teardown goes on past a
// failing step), or ZV_OK when every step succeeded.
inline int32_t zv_first_failure(std::initializer_list<int32_t> results) {
    for (int32_t result : results) {
        if (result != ZV_OK) return result;
    }
    return ZV_OK;
}

// The runtime's own records are allocated neither zero-filled nor wiped.
template <typename T>
T* zv_record_alloc(uint32_t extra = 0) {
    return static_cast<T*>(ZV_MemMallocEx(static_cast<uint32_t>(sizeof(T)) + extra, ZV_MEM_RECORD, 0));
}
inline void zv_record_free(void* record) { ZV_MemFreeEx(record, ZV_MEM_RECORD, 0); }

// Handle form of a create: allocates the record, sets it up with init(record) and hands it out
// through *handle; on any failure the record is freed and *handle is NULL.
template <typename T, typename Init>
int32_t zv_handle_create(T** handle, Init init) {
    if (handle == nullptr) return ZV_EINVAL;
    *handle = nullptr;
    T* record = zv_record_alloc<T>();
    if (record == nullptr) return ZV_ENOMEM;
    int32_t result = init(record);
    if (result != ZV_OK) {
        zv_record_free(record);
        return result;
    }
    *handle = record;
    return ZV_OK;
}

// Handle form of a destroy: destroy(record), then on success frees it and clears *handle.
template <typename T, typename Destroy>
int32_t zv_handle_destroy(T** handle, Destroy destroy) {
    if (handle == nullptr || *handle == nullptr) return ZV_EINVAL;
    int32_t result = destroy(*handle);
    if (result != ZV_OK) return result;
    zv_record_free(*handle);
    *handle = nullptr;
    return ZV_OK;
}
