// Byte transport of the web-service library: plain TCP through the exported TCP library with
// framing 7 (no framing), or TLS (transport/wstls.h) when the exchange holds a TLS context.
//
// Result codes: 0; WS_ERR_TIMEOUT and WS_ERR_CLOSED from receives; the TCP library's negative
// codes; TLS failures below -1000 (the TLS library's code - 1000).
#pragma once

#include <cstdint>

struct WS_CONNECTION;

// Largest amount one receive asks the TCP library for: its counts are signed 16-bit numbers.
constexpr int32_t WS_RECEIVE_MAX = 32767;

// Starts the TCP library and sets the TLS library's debug threshold: 2 when a message of
// WS_LEVEL_DEBUG reaches the log callback now (WS_LogLevelPasses), else 1, so the library does
// not format level-2 messages that go nowhere.
void WS_TransportInit();

// Connects exchange->socket to host and port within timeout seconds, cut to what is left of the
// exchange's deadline (to the millisecond). 0, WS_ERR_TIMEOUT when the deadline has
// passed before the connect, or the TCP code.
int32_t WS_TcpConnect(WS_CONNECTION* exchange, const char* host, int32_t port, int32_t timeout);

// A listening socket on the IPv4 address of the text ("" for all) and port. 0 or the TCP code.
int32_t WS_TcpListen(int32_t* socket, const char* address, int32_t port);

// Accepts one connection on listener within timeout seconds: the socket and the peer's IPv4
// address (host order). 0, WS_ERR_TIMEOUT, or the TCP code.
int32_t WS_TcpAccept(int32_t* socket, uint32_t* peer, int32_t listener, int32_t timeout);

// Sends all length bytes, never waiting past the exchange's deadline (WS_ERR_TIMEOUT when it has
// passed before the send): through TLS (a write result e of 0 or less returns e - 1000), else
// through the TCP library (its negative code is returned). 0 on success.
int32_t WS_Send(WS_CONNECTION* exchange, const void* data, int32_t length);

// Formats at most 4096 bytes and sends them as WS_Send. An empty text or one longer than 4096
// bytes returns 1 and sends nothing.
int32_t WS_SendPrintf(WS_CONNECTION* exchange, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A deadline seconds from now on the monotonic clock (ZV_ClockNow64 nanoseconds); 0, no
// deadline, for 0 seconds or less.
uint64_t WS_DeadlineIn(int32_t seconds);
// The same milliseconds from now.
uint64_t WS_DeadlineInMs(int64_t milliseconds);

// 1 when deadline is not 0 and has passed, else 0.
int32_t WS_DeadlinePassed(uint64_t deadline);

// The milliseconds a connect or a send of the exchange may wait: timeout seconds (negative: no
// limit, -1), cut to what is left of the exchange's deadline (rounded up to the millisecond)
// when it has one. 0 with *milliseconds set, or WS_ERR_TIMEOUT when the deadline has passed.
int32_t WS_WaitMillis(const WS_CONNECTION* exchange, int32_t timeout, int64_t* milliseconds);

// Waits until the exchange's socket is readable (bytes, the peer's end or an error) for at most
// timeout seconds (negative: no limit) and never past the exchange's deadline, to the
// millisecond. 1 readable, 0 not in time.
int32_t WS_WaitReadable(const WS_CONNECTION* exchange, int32_t timeout);

// 1 when the connection may carry a request: its socket has nothing to read (no byte, no end,
// no reset) and, over TLS, the session holds no received record. A kept-alive connection that
// the peer closed or reset while it was idle gives 0, as one with bytes nobody asked for does.
int32_t WS_ConnectionIdle(const WS_CONNECTION* exchange);

// One receive of at most maximum bytes into destination, waiting at most timeout seconds (and
// never past the exchange's deadline):
// 0 with *received > 0, or:
//   WS_ERR_TIMEOUT   nothing arrived in time (over TLS too: the cause the callback kept)
//   WS_ERR_CLOSED    the peer closed the connection (over TLS also a close notification)
//   TCP code         the TCP library's failure
//   below -1000      another TLS failure
int32_t WS_Receive(WS_CONNECTION* exchange, void* destination, int32_t maximum,
                   int32_t* received, int32_t timeout);

// Disconnects the socket when it is 0 or more and sets it to -1; frees the TLS context.
void WS_CloseConnection(WS_CONNECTION* exchange);
