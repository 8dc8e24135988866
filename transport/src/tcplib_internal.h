// The TCP library's connect and send with their time-outs in milliseconds, for the web-service
// transport, which counts an exchange's deadline to the millisecond (the exported calls,
// transport/tcplib.h, take whole seconds and are these with the seconds as milliseconds). Not
// exported: the shared library's names are only the TCP_ ones.
#pragma once

#include <cstdint>

// TCP_ConnectEx with timeout_ms milliseconds (negative: none) for the lookup and the connection.
int32_t TcpConnectWithin(const char* host, int32_t port, int64_t timeout_ms);

// TCP_SendMessageEx with each wait for the socket to be writable at most timeout_ms milliseconds
// (negative: none).
int32_t TcpSendWithin(int32_t socket, const void* data, int32_t length, int16_t type,
                      int64_t timeout_ms);
