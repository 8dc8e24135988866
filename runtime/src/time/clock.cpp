// Monotonic clock over clock_gettime(CLOCK_MONOTONIC).
#include "runtime/clock.h"

#include "runtime/errors.h"

#include <cerrno>
#include <ctime>

int32_t ZV_ClockNow(ZV_CLOCK* clock) {
    // Cleared first so a failed read leaves the clock marked invalid.
    clock->valid = 0;
    timespec now = {};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return ZV_ErrorFromErrno(errno);
    clock->ns =
        static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    clock->valid = ZV_CLOCK_VALID;
    return ZV_OK;
}

// An invalid start or end is taken as the current time, so an unset end gives the time since
// start. The difference is scaled down by the unit: 2,500,000 ns in ZV_CLOCK_MS gives 2, and an
// unknown unit gives 0.
uint64_t ZV_ClockElapsed(ZV_CLOCK start, ZV_CLOCK end, int32_t unit) {
    if (start.valid != ZV_CLOCK_VALID || end.valid != ZV_CLOCK_VALID) {
        ZV_CLOCK now = {};
        ZV_ClockNow(&now);
        if (start.valid != ZV_CLOCK_VALID) start = now;
        if (end.valid != ZV_CLOCK_VALID) end = now;
    }
    const uint64_t diff = end.ns - start.ns;
    switch (unit) {
        case ZV_CLOCK_NS:
            return diff;
        case ZV_CLOCK_US:
            return diff / 1000u;
        case ZV_CLOCK_MS:
            return diff / 1000000u;
        case ZV_CLOCK_SEC:
            return diff / 1000000000u;
        default:
            return 0;
    }
}

int32_t ZV_ClockNow64(uint64_t* ns) {
    ZV_CLOCK now = {};
    const int32_t rc = ZV_ClockNow(&now);
    *ns = rc == ZV_OK ? now.ns : 0;
    return rc;
}

// A failed read gives 0.
int64_t ZV_ClockNowMs() {
    uint64_t ns = 0;
    ZV_ClockNow64(&ns);
    return static_cast<int64_t>(ns / 1000000);
}

uint64_t ZV_ClockElapsed64(uint64_t start_ns, uint64_t end_ns, int32_t unit) {
    return ZV_ClockElapsed({start_ns, ZV_CLOCK_VALID}, {end_ns, ZV_CLOCK_VALID}, unit);
}
