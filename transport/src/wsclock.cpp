/*
 * Serves whole seconds from a swappable source kept in one atomic function pointer. The default
 * source is the runtime's monotonic nanosecond clock divided down to seconds.
 */
#include "transport/wsclock.h"

#include <atomic>

#include "runtime/clock.h"

namespace {

int64_t MonotonicSeconds() {
    uint64_t ns = 0;
    ZV_ClockNow64(&ns);
    return static_cast<int64_t>(ns / 1000000000u);
}

std::atomic<WS_CLOCK_SOURCE>& Source() {
    static std::atomic<WS_CLOCK_SOURCE> source{&MonotonicSeconds};
    return source;
}

}  // namespace

int64_t WS_ClockSeconds() {
    return Source().load(std::memory_order_acquire)();
}

WS_CLOCK_SOURCE WS_SetClockSource(WS_CLOCK_SOURCE source) {
    WS_CLOCK_SOURCE previous = Source().exchange(source != nullptr ? source : &MonotonicSeconds,
                                                 std::memory_order_acq_rel);
    // NULL restores the default, and the default is reported as NULL, so a previous value can be
    // passed straight back.
    return previous == &MonotonicSeconds ? nullptr : previous;
}
