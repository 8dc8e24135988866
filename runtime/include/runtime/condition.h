// Condition variables and deadlines.
//
// A condition is native (a futex word: a wait sleeps on the word's count of wake-ups, a wake
// counts one and wakes a sleeper only when there is one; timed waits measure the monotonic
// clock) unless flag 4 asks for the emulation over two semaphores, or native conditions are
// switched off (runtime/sysfuncs.h).
// The native form waits only with a recursive mutex (ZV_MUTEX_RECURSIVE, which includes a set-up
// static mutex); the emulation takes any mutex kind. A zero-filled condition sets itself up
// (native when available) on its first wait. Waits may wake without a signal: callers re-check
// their predicate in a loop.
//
// A native condition may be set to spin (ZV_CondSetSpin) where its wake-ups usually come soon
// after a wait begins. One waiter at a time then watches for its wake-up for a bounded while
// (a pause instruction between looks) before it sleeps; a wake that finds it watching hands it
// the wake-up without a system call; a signal passes sleepers over for a spinner at most three
// times in a row, so that no sleeper waits for ever. No waiter spins when only one CPU is online or when the
// wait's timeout is 0, and a condition whose spins keep ending without a wake-up spins only on
// every eighth wait until a spin is answered again.
//
// A deadline lets a series of waits share one time limit, measured from the first wait.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "runtime/mutex.h"
#include "runtime/semaphore.h"

// ZV_COND::mode.
enum : int32_t {
    ZV_COND_UNSET = 0,
    ZV_COND_EMULATED = 1,
    ZV_COND_NATIVE = 2,
    ZV_COND_DESTROYED = -1,
};

// Flags of ZV_CondInit.
enum : uint32_t { ZV_COND_FLAG_EMULATED = 0x04 };

struct ZV_COND {
    int32_t mode;           // read and changed atomically
    uint32_t native;        // mode 2: the futex word, the count of wake-ups (atomic)
    int32_t sleepers;       // mode 2: threads inside a wait (atomic)
    // Mode 2, spinning (ZV_CondSetSpin):
    int32_t spinner;        // ZV_COND_SPIN_*: the state of the one watching waiter (atomic)
    uint32_t spin_us;       // bound of a spin in microseconds, 0: never spin (atomic)
    uint32_t spin_misses;   // spins in a row that ended without a wake-up (spinner only)
    uint32_t spin_skipped;  // waits that slept without a spin since the last one (spinner only)
    uint32_t bypasses;      // wake-ups handed to a spinner in a row while others slept (atomic)
    // Emulation (mode 1):
    ZV_MUTEX guard;         // recursive; guards the two counters
    ZV_SEM gate;            // (1, 1): closed while a batch of wake-ups is being taken
    ZV_SEM queue;           // (0, 0x7FFFFFFF): waiters sleep here
    int32_t waiting;        // threads blocked in a wait
    int32_t to_release;     // wake-ups handed out and not yet taken
};

// ZV_COND::spinner.
enum : int32_t {
    ZV_COND_SPIN_NONE = 0,     // no waiter spins
    ZV_COND_SPIN_WATCHING = 1, // a waiter spins and takes the next wake-up
    ZV_COND_SPIN_WOKEN = 2,    // a wake handed the spinning waiter its wake-up
};

// The spin bound of a wait for a hand-over between threads that usually comes within a few
// microseconds (the next turn of a held entry, the next item of a busy queue): about the time a
// woken thread takes to be scheduled on an idle CPU.
enum : uint32_t { ZV_COND_HANDOFF_SPIN_US = 20 };

// ZV_DEADLINE::marker.
enum : uint32_t {
    ZV_DEADLINE_UNSTARTED = 0xC0FFEE,
    ZV_DEADLINE_STARTED = 0xC0FFEF,
    ZV_DEADLINE_INFINITE = 0xC0FFF0,
};

struct ZV_DEADLINE {
    uint64_t start;       // monotonic nanoseconds of the first wait
    int32_t timeout_ms;
    uint32_t marker;
};

// Sets up a condition: native, or emulated with flag 4 or when native conditions are off.
// 0; platform failures traced and mapped.
int32_t ZV_CondInit(ZV_COND* cond, uint32_t flags);
int32_t ZV_CondCreate(ZV_COND** handle, uint32_t flags);

// Releases a condition; it becomes destroyed. 0 or the first release failure; ZV_EINVAL when
// already destroyed. The handle form frees the record and clears *handle on success.
int32_t ZV_CondDestroyObj(ZV_COND* cond);
int32_t ZV_CondDestroy(ZV_COND** handle);

// With the caller holding mutex: releases it, waits for a wake-up at most timeout_ms
// (negative: without limit), takes the mutex again. 0 when woken; ZV_ETIMEDOUT; ZV_EINVAL when
// a native condition is used with a mutex that is not recursive, or the condition was
// destroyed; a failure to take the mutex again.
int32_t ZV_CondWaitObj(ZV_COND* cond, ZV_MUTEX* mutex, int32_t timeout_ms);
int32_t ZV_CondWait(ZV_COND* handle, ZV_MUTEX* mutex, int32_t timeout_ms);

// As ZV_CondWaitObj, with the time left of a deadline (NULL: without limit). ZV_EINVAL for a
// deadline with an unknown marker.
int32_t ZV_CondTimedWaitObj(ZV_COND* cond, ZV_MUTEX* mutex, ZV_DEADLINE* deadline);
int32_t ZV_CondTimedWait(ZV_COND* handle, ZV_MUTEX* mutex, ZV_DEADLINE* deadline);

// Wakes one waiter / every current waiter. 0 (also when nobody waits); ZV_EINVAL for a
// destroyed condition.
int32_t ZV_CondSignalObj(ZV_COND* cond);
int32_t ZV_CondSignal(ZV_COND* handle);
int32_t ZV_CondBroadcastObj(ZV_COND* cond);
int32_t ZV_CondBroadcast(ZV_COND* handle);

// Sets the bound of a native condition's spin before a wait sleeps, in microseconds (0: never
// spin, as a new condition). Has no effect on the emulation. 0; ZV_EINVAL for NULL.
int32_t ZV_CondSetSpin(ZV_COND* cond, uint32_t spin_us);

// For tests: called by a waiter whose spin ended without a wake-up, just before it sleeps (NULL:
// none). Returns the previous hook.
typedef void (*ZV_CondSpinMissHook)(ZV_COND* cond);
ZV_CondSpinMissHook ZV_CondSetSpinMissHook(ZV_CondSpinMissHook hook);

// Prepares a deadline of timeout_ms (negative: never ends); its clock starts at the first wait.
// Always 0.
int32_t ZV_DeadlineInit(ZV_DEADLINE* deadline, int32_t timeout_ms);
