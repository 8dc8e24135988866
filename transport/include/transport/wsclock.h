// The clock of the connection pools and contingency sets: whole seconds of the monotonic clock,
// behind a seam so tests can move time across idle lifetimes and blocking times.
#pragma once

#include <cstdint>

// A source of whole monotonic seconds.
typedef int64_t (*WS_CLOCK_SOURCE)();

// The current whole seconds of the source set, by default the runtime's monotonic clock
// (ZV_ClockNow64).
int64_t WS_ClockSeconds();

// Test seam: replaces the source (NULL: the monotonic clock again) and returns the previous
// one (NULL for the monotonic clock). Set it while no pool or contingency set is in use by
// another thread.
WS_CLOCK_SOURCE WS_SetClockSource(WS_CLOCK_SOURCE source);
