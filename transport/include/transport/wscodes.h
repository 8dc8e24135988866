// Result codes of the web-service library. They are its own, not the runtime's: 0 success,
// small positive codes for the library's failures, the TCP library's negative codes passed
// through (transport/tcplib.h), and TLS failures below -1000 (the TLS library's code - 1000).
#pragma once

#include <cstdint>

enum : int32_t {
    WS_OK = 0,
    WS_ERR_ARGUMENT = 2,        // bad method, missing raw head, missing record
    WS_ERR_URL = 8,             // address that is not an http:// or https:// URL
    WS_ERR_HEAD = 9,            // malformed HTTP head
    WS_ERR_TIMEOUT = 10,        // no bytes arrived within the time-out
    WS_ERR_CLOSED = 11,         // connection closed by the peer
    WS_ERR_BUFFER = 12,         // receive buffer in an impossible state
    WS_ERR_BODY_SIZE = 13,      // body larger than WS_BODY_MAX with its terminating NUL
    WS_ERR_MEMORY = 14,
    WS_ERR_HEAD_SYNTAX = 15,    // head parser: status line or line structure (reported as 9)
    WS_ERR_HEAD_SIZE = 16,      // head larger than the input buffer
    WS_ERR_REQUEST_LINE = 100,  // head parser: request line (reported as 9)
    WS_ERR_METHOD = 101,        // head parser: unknown method (reported as 9)
};

// A TLS library code e is returned as e + WS_TLS_CODE_BASE, so every TLS failure is below -1000.
constexpr int32_t WS_TLS_CODE_BASE = -1000;
