#include "transport/wstransport.h"

#include <mbedtls/debug.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "runtime/clock.h"
#include "transport/tcplib.h"
#include "transport/wscodes.h"
#include "transport/wsconnection.h"
#include "transport/wslog.h"
#include "transport/wstls.h"
#include "tcplib_internal.h"
#include "wstls_internal.h"

void WS_TransportInit() {
    TCP_Initialize();
    // The TLS library formats every debug message up to its threshold before it calls back;
    // its level-2 messages go out at WS_LEVEL_DEBUG, so they are made only when that level
    // passes (its level-1 messages, the failures, always are).
    mbedtls_debug_set_threshold(WS_LogLevelPasses(WS_LEVEL_DEBUG) != 0 ? 2 : 1);
}

int32_t WS_TcpConnect(WS_CONNECTION* exchange, const char* host, int32_t port, int32_t timeout) {
    int64_t milliseconds = 0;
    const int32_t rc = WS_WaitMillis(exchange, timeout, &milliseconds);
    if (rc != 0) return rc;
    const int32_t socket = TcpConnectWithin(host, port, milliseconds);
    if (socket < 0) return socket;
    // A request goes out as two writes, the head and then the body. With Nagle's algorithm on,
    // the body of every request on a reused connection waited for the peer's delayed ACK of
    // the head (40 ms on Linux), which bounded a connection to about 20 exchanges a second.
    TCP_SetTcpNoDelay(socket, 1);
    exchange->socket = socket;
    return 0;
}

int32_t WS_TcpListen(int32_t* socket, const char* address, int32_t port) {
    const int32_t listener = TCP_AcceptConnection(address, port);
    if (listener < 0) return listener;
    *socket = listener;
    return 0;
}

int32_t WS_TcpAccept(int32_t* socket, uint32_t* peer, int32_t listener, int32_t timeout) {
    int32_t index = 0;
    const int32_t accepted = TCP_WaitMultipleConnectionEx(&listener, 1, peer, &index, timeout);
    if (accepted == TCP_ERR_TIMEOUT) return WS_ERR_TIMEOUT;
    if (accepted < 0) return accepted;
    *socket = accepted;
    return 0;
}

int32_t WS_Send(WS_CONNECTION* exchange, const void* data, int32_t length) {
    if (exchange->tls == nullptr) {
        int64_t milliseconds = 0;
        int32_t rc = WS_WaitMillis(exchange, -1, &milliseconds);
        if (rc != 0) return rc;
        rc = TcpSendWithin(exchange->socket, data, length, TCP_FRAME_NONE, milliseconds);
        return rc <= 0 ? rc : 0;
    }
    // The TLS send callback keeps each of its writes within the deadline.
    if (WS_DeadlinePassed(exchange->deadline) != 0) return WS_ERR_TIMEOUT;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int32_t sent = 0;
    while (sent < length) {
        const int rc = mbedtls_ssl_write(&exchange->tls->ssl, bytes + sent,
                                         static_cast<size_t>(length - sent));
        if (rc <= 0) return rc + WS_TLS_CODE_BASE;
        sent += rc;
    }
    return 0;
}

int32_t WS_SendPrintf(WS_CONNECTION* exchange, const char* format, ...) {
    char text[4096 + 1];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0 || length > 4096) return 1;
    return WS_Send(exchange, text, length);
}

namespace {

uint64_t Now() {
    uint64_t now = 0;
    ZV_ClockNow64(&now);
    return now;
}

constexpr uint64_t kNanosPerMilli = 1000000u;
constexpr uint64_t kNanosPerSecond = 1000000000u;

}  // namespace

uint64_t WS_DeadlineIn(int32_t seconds) {
    if (seconds <= 0) return 0;
    return Now() + static_cast<uint64_t>(seconds) * kNanosPerSecond;
}

uint64_t WS_DeadlineInMs(int64_t milliseconds) {
    if (milliseconds <= 0) return 0;
    return Now() + static_cast<uint64_t>(milliseconds) * kNanosPerMilli;
}

int32_t WS_DeadlinePassed(uint64_t deadline) {
    return deadline != 0 && Now() >= deadline ? 1 : 0;
}

int32_t WS_WaitMillis(const WS_CONNECTION* exchange, int32_t timeout, int64_t* milliseconds) {
    *milliseconds = timeout < 0 ? -1 : int64_t{timeout} * 1000;
    if (exchange->deadline == 0) return 0;
    const uint64_t now = Now();
    if (now >= exchange->deadline) return WS_ERR_TIMEOUT;
    const uint64_t left = (exchange->deadline - now + kNanosPerMilli - 1) / kNanosPerMilli;
    if (*milliseconds < 0 || static_cast<uint64_t>(*milliseconds) > left)
        *milliseconds = static_cast<int64_t>(left);
    return 0;
}

int32_t WS_WaitReadable(const WS_CONNECTION* exchange, int32_t timeout) {
    // The end of this wait: its own time-out or the exchange's deadline, whichever comes first.
    uint64_t end = exchange->deadline;
    if (timeout >= 0) {
        const uint64_t own = Now() + static_cast<uint64_t>(timeout) * kNanosPerSecond;
        if (end == 0 || own < end) end = own;
    }
    for (;;) {
        int wait = -1;
        if (end != 0) {
            const uint64_t now = Now();
            if (exchange->deadline != 0 && now >= exchange->deadline) return 0;
            const uint64_t left = now >= end ? 0 : (end - now + kNanosPerMilli - 1) / kNanosPerMilli;
            wait = static_cast<int>(std::min<uint64_t>(left, INT_MAX));
        }
        pollfd entry{exchange->socket, POLLIN, 0};
        const int ready = poll(&entry, 1, wait);
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        // An interrupted wait goes on until its end; any other failure is left to the read,
        // which reports it.
        if (errno != EINTR) return 1;
    }
}

int32_t WS_ConnectionIdle(const WS_CONNECTION* exchange) {
    pollfd entry{exchange->socket, POLLIN | POLLRDHUP, 0};
    if (poll(&entry, 1, 0) != 0) return 0;
    if (exchange->tls != nullptr && mbedtls_ssl_check_pending(&exchange->tls->ssl) != 0) return 0;
    return 1;
}

int32_t WS_Receive(WS_CONNECTION* exchange, void* destination, int32_t maximum,
                   int32_t* received, int32_t timeout) {
    *received = 0;
    // The TLS receive callback cuts each of its waits to the deadline itself.
    WS_TLS_CONTEXT* tls = exchange->tls;
    if (tls != nullptr) {
        tls->receiveTimeout = timeout;
        tls->transportError = 0;
        const int rc = mbedtls_ssl_read(&tls->ssl, static_cast<unsigned char*>(destination),
                                        static_cast<size_t>(maximum));
        if (rc > 0) {
            *received = rc;
            return 0;
        }
        if (rc == MBEDTLS_ERR_NET_RECV_FAILED) return tls->transportError;
        // A peer that ends the session properly has closed the connection all the same.
        if (rc == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return WS_ERR_CLOSED;
        return rc + WS_TLS_CODE_BASE;
    }
    if (WS_WaitReadable(exchange, timeout) == 0) return WS_ERR_TIMEOUT;
    int16_t count = 0;
    const int16_t rc = TCP_ReceiveMessage(exchange->socket, destination,
                                          maximum < WS_RECEIVE_MAX ? maximum : WS_RECEIVE_MAX,
                                          &count, TCP_FRAME_NONE);
    if (rc <= 0) return WS_ReceiveCause(rc);
    *received = rc;
    return 0;
}

void WS_CloseConnection(WS_CONNECTION* exchange) {
    if (exchange->socket >= 0) {
        TCP_Disconnect(exchange->socket);
        exchange->socket = -1;
    }
    WS_TlsFree(exchange->tls);
    exchange->tls = nullptr;
}
