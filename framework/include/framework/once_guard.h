// Once-guard: starts and stops a lazily started service exactly once, however many threads ask
// at the same time, with one state word per service and interlocked operations (no mutex).
#pragma once

#include <cstdint>

// The state word of a service, 0 in static storage: 0 stopped, 1 a start or stop is running,
// 2 started. Changed only through ZV_OnceStart and ZV_OnceStop.
typedef int32_t ZV_OnceState;

enum : int32_t {
    ZV_ONCE_STOPPED = 0,
    ZV_ONCE_TRANSITION = 1,
    ZV_ONCE_STARTED = 2,
};

// A start or stop step of the caller: takes the caller's data, returns a result code (0 success).
// It must not start or stop its own service (it would wait for itself forever).
typedef int32_t (*ZV_OnceStep)(void* user);

// Runs start(user) when the service is stopped and leaves it started (2) on success, stopped
// (0) on failure. Returns the step's result, or 0 without calling it when the service is
// already started (or the word holds a value other than 0, 1 and 2). While another thread is
// inside a start or stop, polls every 10 ms and then acts on the new state.
int32_t ZV_OnceStart(volatile ZV_OnceState* state, ZV_OnceStep start, void* user);

// Runs stop(user) when the service is started and leaves it stopped (0) on success, started
// (2) on failure. Returns the step's result, or 0 without calling it when there is nothing to
// stop; waits for a transition in progress as ZV_OnceStart does.
int32_t ZV_OnceStop(volatile ZV_OnceState* state, ZV_OnceStep stop, void* user);
