// Once-guard: start and stop of a lazily started service, exactly once.
#include "framework/once_guard.h"

#include "runtime/atomic.h"
#include "runtime/thread.h"

namespace {

constexpr int32_t kPollMs = 10;

// One transition from `from` through 1 to `to`, falling back to `from` when the step fails.
int32_t transition(volatile ZV_OnceState* state, int32_t from, int32_t to, ZV_OnceStep step,
                   void* user) {
    for (;;) {
        const int32_t old = ZV_AtomicCompareExchange(state, ZV_ONCE_TRANSITION, from);
        if (old == from) break;
        if (old != ZV_ONCE_TRANSITION) return 0;  // already where this call would bring it
        ZV_Sleep(kPollMs);
    }
    const int32_t result = step != nullptr ? step(user) : 0;
    ZV_AtomicExchange(state, result == 0 ? to : from);
    return result;
}

}  // namespace

int32_t ZV_OnceStart(volatile ZV_OnceState* state, ZV_OnceStep start, void* user) {
    return transition(state, ZV_ONCE_STOPPED, ZV_ONCE_STARTED, start, user);
}

int32_t ZV_OnceStop(volatile ZV_OnceState* state, ZV_OnceStep stop, void* user) {
    return transition(state, ZV_ONCE_STARTED, ZV_ONCE_STOPPED, stop, user);
}
