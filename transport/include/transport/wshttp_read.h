// Reading side of the HTTP client: receives bytes with a time-out into the exchange's buffers,
// reads the message head, and reads the body chunked, by Content-Length or up to the close.
//
// The exchange's input buffer (WS_INPUT_SIZE bytes allocated by the client) holds received bytes
// until they are consumed; the body buffer collects the body, which may not pass WS_BODY_MAX
// bytes with its terminating NUL. Progress is logged at level 7 under "HTTP-RX", and received
// bytes are handed over as raw data unless the exchange's no-data-log flag is set.
//
// Result codes: 0; WS_ERR_HEAD (malformed head), WS_ERR_TIMEOUT, WS_ERR_CLOSED, WS_ERR_BUFFER,
// WS_ERR_BODY_SIZE (the body is freed at once), WS_ERR_MEMORY, WS_ERR_HEAD_SIZE; the TCP
// library's negative codes and TLS codes below -1000 pass through. On other failures the body
// buffer stays with the caller, who frees it.
#pragma once

#include <cstdint>

#include "transport/wsbuffer.h"

struct WS_CONNECTION;

// Receives into the free space at the end of buffer. With wanted 0: one receive of as much as
// fits; otherwise receives until exactly wanted bytes have arrived (never more). WS_ERR_BUFFER
// when the buffer's length is above its allocation, when wanted does not fit, or when wanted is
// 0 and no space is free.
int32_t RecebeTCP(WS_CONNECTION* exchange, WS_BUFFER* buffer, int32_t wanted, int32_t timeout);

// Reads one head into exchange->head (request selects a request head). Its bytes are taken from
// the input buffer and added to *bytes. WS_ERR_HEAD_SIZE when no head ends within
// WS_INPUT_SIZE - 1 bytes; WS_ERR_HEAD for a head the parser refuses.
int32_t WS_HttpReadHead(WS_CONNECTION* exchange, int32_t timeout, uint32_t* bytes,
                        int32_t request);

// Reads exactly exchange->head.contentLength body bytes, those already in the input buffer
// first, and appends them to the body buffer.
int32_t WS_HttpReadBodyLength(WS_CONNECTION* exchange, int32_t timeout);

// Reads a chunked body up to its size-0 chunk (trailer fields are not read) and appends the
// chunks' data to the body buffer. A chunk-size line without a hex digit is a malformed head
// (WS_ERR_HEAD); one that does not end within WS_INPUT_SIZE - 1 bytes gives WS_ERR_HEAD_SIZE.
int32_t WS_HttpReadBodyChunked(WS_CONNECTION* exchange, int32_t timeout);

// Reads a body up to the peer's close (which counts as success) and appends it to the body
// buffer. Any other failure, a time-out included, is returned.
int32_t WS_HttpReadBodyToClose(WS_CONNECTION* exchange, int32_t timeout);
