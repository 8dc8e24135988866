// Monotonic clock in nanoseconds and elapsed-time arithmetic, for deadlines and timers.
// The clock keeps no state.
#pragma once

#include <cstdint>

// Marker of a timestamp that was read; any other value of `valid` means "not set".
constexpr int32_t ZV_CLOCK_VALID = 368;

struct ZV_CLOCK {
    uint64_t ns;    // nanoseconds since an arbitrary origin
    int32_t valid;  // ZV_CLOCK_VALID once read
};

// Units of ZV_ClockElapsed.
enum : int32_t {
    ZV_CLOCK_NS = 1,
    ZV_CLOCK_US = 2,
    ZV_CLOCK_MS = 3,
    ZV_CLOCK_SEC = 4,
};

// Reads the monotonic clock into *clock. Clears `valid` first and sets it to ZV_CLOCK_VALID on
// success. Returns 0, or the mapped errno of the failing clock read.
int32_t ZV_ClockNow(ZV_CLOCK* clock);

// end - start (unsigned, wraps when end is earlier) in the given unit, by integer division;
// 0 for an unknown unit. A record that is not valid is replaced by one reading taken now,
// shared by both when both are unset.
uint64_t ZV_ClockElapsed(ZV_CLOCK start, ZV_CLOCK end, int32_t unit);

// The nanoseconds of one reading into *ns (0 on failure); returns ZV_ClockNow's result.
int32_t ZV_ClockNow64(uint64_t* ns);

// The milliseconds of one reading (0 on failure): the clock every timeout of the product reads.
int64_t ZV_ClockNowMs();

// ZV_ClockElapsed of two valid readings given as nanoseconds.
uint64_t ZV_ClockElapsed64(uint64_t start_ns, uint64_t end_ns, int32_t unit);
