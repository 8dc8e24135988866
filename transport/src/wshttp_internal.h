// What the HTTP client and its contingency dispatch share: one exchange under a deadline the
// caller set, which tells whether its request may have reached the host.
#pragma once

#include <cstdint>

#include "transport/wshttp_client.h"

struct WS_POOL;

// The deadline of a request made with settings: its receive time-out (0: the default) from now,
// on the monotonic clock of transport/wstransport.h.
uint64_t WS_HttpDeadline(const WS_HTTP_SETTINGS& settings);

// WS_HttpDispatch with the whole request ending by deadline (not 0).
int32_t WS_HttpDispatchBy(int32_t method, const char* path, const WS_HTTP_BODY* body,
                          WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings,
                          uint64_t deadline);

// True for the methods whose request may reach the host more than once without harm (GET, PUT,
// DELETE). A POST, or a head the caller wrote, is sent at most once.
bool WS_HttpIdempotent(int32_t method);

// WS_HttpExecute with every wait ending by deadline (0: the request's own, WS_HttpDeadline);
// *sent becomes 1 when a byte of the request may have left, else 0.
int32_t WS_HttpExecuteBy(int32_t method, const char* url, const WS_HTTP_BODY* body,
                         WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings, WS_POOL* pool,
                         uint64_t deadline, int32_t* sent);
