// Private to the timed-event monitor and its retry-file service: the event layout, the
// monitor's store and the shared chores of the services.
#pragma once

#include <cstdint>

#include "framework/timed_store.h"

// Event types: the first word of every event in the monitor's store.
enum : int32_t {
    kMonitDayTurn = 3,
    kMonitMinute = 4,
    kMonitTimer = 5,
    kMonitRetry = 6,
    kMonitLoad = 7,
};

// Every event: this header, the body, then 4 spare bytes.
struct MonitEvent {
    int32_t type;
    uint32_t length;  // bytes of the body
};

// The body of an event from its data address in the store.
inline void* monit_body(void* event) { return static_cast<MonitEvent*>(event) + 1; }

// The monitor's store (its handle is NULL while the monitor is stopped).
ZV_TimedStore** monit_store();

// Puts an event of type with a copy of length bytes of body under name (NULL: none) due after
// delay_ms. The put's result; ZV_ENOMEM when the event cannot be built.
int32_t monit_put(const char* name, int32_t type, const void* body, uint32_t length,
                  int64_t delay_ms);

// Replaces a service's user-data buffer by a new zero-filled one of size + 1 bytes. 0 or
// ZV_ENOMEM (the old buffer kept).
int32_t monit_replace_user(void** buffer, uint32_t size);

// The common part of a service's registration: starts the monitor, then replaces the service's
// user-data buffer. 0 or the first failure.
int32_t monit_register(void** buffer, uint32_t size);

// Writes text cut to max_length characters and padded with fill to width characters, without a
// NUL (a NULL text counts as empty).
void monit_pad(char* out, const char* text, uint32_t max_length, uint32_t width, char fill);

// The module number, or ZV_EINVAL when none is set.
int32_t monit_module(int32_t* module);

// Runs a retry event on the monitor thread (monitor_retry.cpp).
void monit_run_retry(void* body, uint32_t length);
