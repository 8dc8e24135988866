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

// Connects exchange->socket to host and port within timeout seconds. 0 or the TCP code.
int32_t WS_TcpConnect(WS_CONNECTION* exchange, const char* host, int32_t port, int32_t timeout);

// A listening socket on the IPv4 address of the text ("" for all) and port. 0 or the TCP code.
int32_t WS_TcpListen(int32_t* socket, const char* address, int32_t port);

// Accepts one connection on listener within timeout seconds: the socket and the peer's IPv4
// address (host order). 0, WS_ERR_TIMEOUT, or the TCP code.
int32_t WS_TcpAccept(int32_t* socket, uint32_t* peer, int32_t listener, int32_t timeout);

// Sends all length bytes: through TLS (a write result e of 0 or less returns e - 1000), else
// through the TCP library (its negative code is returned). 0 on success.
int32_t WS_Send(WS_CONNECTION* exchange, const void* data, int32_t length);

// Formats at most 4096 bytes and sends them as WS_Send. An empty text or one longer than 4096
// bytes returns 1 and sends nothing.
int32_t WS_SendPrintf(WS_CONNECTION* exchange, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Sets the exchange's reply deadline seconds from now (0 or less: clears it). A peer that keeps
// sending a byte now and then, each within a wait's time-out, is still cut off at the deadline.
void WS_StartReplyDeadline(WS_CONNECTION* exchange, int32_t seconds);

// The seconds one wait for reply bytes may take: timeout, cut to what is left of the exchange's
// reply deadline (rounded up to a whole second) when it has one; -1 when that deadline passed.
int32_t WS_ReplyWait(const WS_CONNECTION* exchange, int32_t timeout);

// One receive of at most maximum bytes into destination, waiting at most timeout seconds (and
// never past the exchange's reply deadline):
// 0 with *received > 0, or:
//   WS_ERR_TIMEOUT   nothing arrived in time (over TLS too: the cause the callback kept)
//   WS_ERR_CLOSED    the peer closed the connection (over TLS also a close notification)
//   TCP code         the TCP library's failure
//   below -1000      another TLS failure
int32_t WS_Receive(WS_CONNECTION* exchange, void* destination, int32_t maximum,
                   int32_t* received, int32_t timeout);

// Disconnects the socket when it is 0 or more and sets it to -1; frees the TLS context.
void WS_CloseConnection(WS_CONNECTION* exchange);
