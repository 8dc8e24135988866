// The state of one HTTP exchange that the transport and the reading side share: the socket, the
// TLS context when the exchange runs over TLS, the received bytes waiting to be consumed, the
// body read so far and the parsed head. The HTTP client owns the record for one call; the
// transport functions take it as "the exchange".
#pragma once

#include <cstdint>

#include "transport/wsbuffer.h"
#include "transport/wshttp_client.h"
#include "transport/wshttp_head.h"
#include "transport/wsurl.h"

struct WS_POOL;
struct WS_TLS_CONTEXT;

// Bytes the HTTP client allocates for the input buffer; a head must fit in one byte less.
constexpr uint32_t WS_INPUT_SIZE = 4096;

// Largest body, counted with its terminating NUL (5 MiB).
constexpr uint32_t WS_BODY_MAX = 5u * 1024u * 1024u;

struct WS_CONNECTION {
    int32_t socket;       // connected socket; -1 when none
    WS_TLS_CONTEXT* tls;  // TLS context; NULL for plain TCP
    WS_BUFFER input;      // received bytes not yet consumed (WS_INPUT_SIZE allocated)
    WS_BUFFER body;       // the body, as it is read
    WS_HTTP_HEAD head;    // the last head read
    int32_t noDataLog;    // 1: received raw bytes are not logged
    // The HTTP client's part of the exchange.
    WS_URL url{};                 // parts of the address
    WS_HTTP_SETTINGS settings{};  // copy of the caller's settings, time-out defaults applied
    const WS_HTTP_BODY* request = nullptr;  // the request body record; NULL: none
    WS_POOL* pool = nullptr;                // pool of the address; NULL: none
    int32_t reused = 0;                     // 1: the connection came from the pool
    int32_t readToClose = 0;                // 1: the body ran to the peer's close
    // Monotonic nanoseconds (ZV_ClockNow64) by which the whole exchange must be over: connect,
    // TLS handshake, request and reply; 0: no deadline, only each wait's own time-out.
    uint64_t deadline = 0;
    // 1 once a byte of the request may have left (the request was handed to the connection): a
    // failure after that is not a failure to deliver.
    int32_t requestSent = 0;
};
