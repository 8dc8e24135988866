// The exported TCP library: blocking IPv4 TCP with length-prefixed framings.
//
// The 24 TCP_ functions are an external interface: other programs load them by name from
// libkortcp.so, so they keep C linkage, their names, argument orders and result codes. The
// program itself links them from the transport library and carries the web-service traffic
// over them with framing 7.
//
// Sockets are plain int descriptors (negative: invalid); the waits count sockets above 0 as
// present, and the runtime's start-up keeps descriptors 0 to 2 open so no socket is ever 0.
// Time-outs are whole seconds; where a time-out is taken, a negative one means no limit.
// Failures are the negative codes below; nothing is logged. Sockets created inside a failing
// call are closed before it returns. The library keeps no state: any number of threads may use
// it on different sockets, but one socket is read (or written) by one thread at a time.
//
// Linux form: descriptors are close-on-exec; every wait is a poll; sends never raise SIGPIPE (a
// closed peer gives TCP_ERR_SEND); names resolve to IPv4 addresses only; TCP_GetError returns
// the thread's errno, whose numbers are Linux's (not those of Windows sockets).
#pragma once

#include <cstdint>

// Result codes.
enum : int32_t {
    TCP_ERR_RECEIVE = -101,        // receive failed, or the wait for readability failed
    TCP_ERR_SEND = -102,           // send failed, or the wait for writability failed
    TCP_ERR_SOCKET = -103,         // socket creation failed
    TCP_ERR_BIND = -105,
    TCP_ERR_LISTEN = -106,
    TCP_ERR_CONNECT = -107,
    TCP_ERR_FRAMING = -109,        // framing type not in the table
    TCP_ERR_NO_MEMORY = -110,      // no memory for the send buffer
    TCP_ERR_ACCEPT = -111,
    TCP_ERR_WAIT = -112,           // nothing to wait on, or the wait failed
    TCP_ERR_NONE_READY = -113,     // no listening socket was ready
    TCP_ERR_SHORT = -114,          // length field smaller than its own header, or not a length
    TCP_ERR_TOO_LONG = -115,       // message longer than the receive buffer (or than 32767)
    TCP_ERR_CONNECT_TIMEOUT = -116,
    TCP_ERR_RESOLVE = -117,        // host name not resolved
    TCP_ERR_TIMEOUT = -118,        // time-out while waiting
    TCP_ERR_CLOSED = -119,         // connection closed by the peer
    TCP_ERR_SEND_TIMEOUT = -120,
};

// Framing types: the length prefix in front of each message on the wire.
enum : int16_t {
    TCP_FRAME_LE16 = 1,        // 2 bytes little-endian: payload length
    TCP_FRAME_LE16_INCL = 2,   // 2 bytes little-endian: payload length + 2
    TCP_FRAME_BE16 = 3,        // 2 bytes big-endian: payload length
    TCP_FRAME_BE16_INCL = 4,   // 2 bytes big-endian: payload length + 2
    TCP_FRAME_ASCII4 = 5,      // 4 decimal digits: payload length (at most 9999)
    TCP_FRAME_ASCII4_INCL = 6, // 4 decimal digits: payload length + 4 (payload at most 9995)
    TCP_FRAME_NONE = 7,        // no header: a receive takes what one read returns
    TCP_FRAME_LE32 = 8,        // 4 bytes little-endian: payload length
    TCP_FRAME_BE32 = 9,        // 4 bytes big-endian: payload length
    TCP_FRAME_HEADER10 = 90,   // 10 bytes: LE16 payload length + 8, 00, 01 00, 00 00 00 00, 01
};

// Largest payload a receive returns: its count is a signed 16-bit number.
constexpr int32_t TCP_RECEIVE_MAX = 32767;

// Record of one accepted connection, filled by TCP_WaitMultipleConnectionSt: 18 packed
// little-endian bytes.
//   0  4  peer IPv4 address, host order
//   4  2  peer port, host order
//   6  4  index of the listening socket in the caller's array
//  10  4  accepted socket (negative when the accept failed)
//  14  4  not written (zero)
struct TCP_CONNECTION_ST {
    uint8_t bytes[18];
};
static_assert(sizeof(TCP_CONNECTION_ST) == 18);

// The fields of a TCP_CONNECTION_ST.
struct TCP_CONNECTION {
    uint32_t address;
    uint16_t port;
    int32_t index;
    int32_t socket;
};
TCP_CONNECTION TCP_ConnectionFields(const TCP_CONNECTION_ST& record);

extern "C" {

// Nothing to start or clean up: both return 1.
int32_t TCP_Initialize();
int32_t TCP_Finalize();

// The calling thread's errno (Linux numbering).
int32_t TCP_GetError();

// "0220KOR".
const char* TCP_Version();

// Connects to host (dotted IPv4 text, else a name resolved to its first IPv4 address) and port,
// blocking, and turns keep-alive on. Returns the socket, TCP_ERR_RESOLVE or TCP_ERR_CONNECT.
int32_t TCP_Connect(const char* host, int32_t port);

// TCP_Connect with a time-out in seconds (negative: none) for the connection to be made, the
// lookup of a name included: TCP_ERR_CONNECT_TIMEOUT when it is not made in time. A name whose
// lookup outlasts the time-out is left to finish on a thread of its own; while
// TCP_MAX_LATE_LOOKUPS of these are still running (a name server that does not answer), a
// name is not looked up again and the call gives TCP_ERR_CONNECT_TIMEOUT at once.
int32_t TCP_ConnectEx(const char* host, int32_t port, int32_t timeout);
constexpr int32_t TCP_MAX_LATE_LOOKUPS = 4;

// Switches lingering off, shuts both directions and closes. Negative values and descriptors that
// are not sockets are left alone.
void TCP_Disconnect(int32_t socket);

// A listening socket on the IPv4 address of the text ("" or NULL: all addresses) and port (0:
// one the system picks), with the system's maximum backlog. Returns it, TCP_ERR_SOCKET,
// TCP_ERR_BIND (also for an address text that is not IPv4 or a port outside 0..65535) or
// TCP_ERR_LISTEN.
int32_t TCP_AcceptConnection(const char* address, int32_t port);

// Accepts one connection, blocking; the peer's address (host order) goes to *peer when it is not
// NULL. Accepted sockets have keep-alive on. Returns the socket or TCP_ERR_ACCEPT.
int32_t TCP_WaitConnection(int32_t listener, uint32_t* peer);

// Waits without limit until listener a or b is readable and accepts on it (a first when both
// are); *which receives the listening socket accepted on. Returns the accepted socket,
// TCP_ERR_WAIT (neither is above 0, or the wait failed), TCP_ERR_NONE_READY or TCP_ERR_ACCEPT.
int32_t TCP_WaitDoubleConnection(int32_t a, int32_t b, uint32_t* peer, int32_t* which);

// TCP_WaitMultipleConnectionEx without a time-out.
int32_t TCP_WaitMultipleConnection(const int32_t* listeners, int32_t count, uint32_t* peer,
                                   int32_t* index);

// TCP_WaitMultipleConnectionSt with one record: the accepted socket with the peer's address and
// the listener's index; TCP_ERR_ACCEPT when the accept failed; else the St form's codes.
int32_t TCP_WaitMultipleConnectionEx(const int32_t* listeners, int32_t count, uint32_t* peer,
                                     int32_t* index, int32_t timeout);

// Clears all capacity records, waits until listeners above 0 (each counted once, at most 1024)
// are readable, then accepts once on each ready listener in array order while records remain,
// filling one record per ready listener (its socket negative when that accept failed).
// Accepted sockets have keep-alive on. Returns the count of records filled; TCP_ERR_WAIT when
// no listener is above 0 and timeout is negative (at once) or when the wait fails;
// TCP_ERR_TIMEOUT when nothing became ready (with no listener: after sleeping the time-out);
// TCP_ERR_NONE_READY when no record was filled.
int32_t TCP_WaitMultipleConnectionSt(const int32_t* listeners, int32_t count,
                                     TCP_CONNECTION_ST* records, int32_t capacity,
                                     int32_t timeout);

// 1 when the socket becomes readable (data, end of stream or error) within the time-out, else 0.
int32_t TCP_WaitMessage(int32_t socket, int32_t timeout);

// Waits up to timeout seconds (it has no unlimited form: a negative one is TCP_ERR_WAIT) for the
// sockets above 0 (each counted once, at most 1024) and sets ready[i] to 1 or 0 for each of the
// count entries. Returns 0, TCP_ERR_WAIT (also for a socket that is not open) or
// TCP_ERR_TIMEOUT.
int32_t TCP_WaitMultipleMessage(const int32_t* sockets, int32_t* ready, int32_t count,
                                int32_t timeout);

// TCP_SendMessageEx without a time-out.
int32_t TCP_SendMessage(int32_t socket, const void* data, int32_t length, int16_t type);

// Sends the header of the framing type and length bytes of data, all of it. Before each send
// call, with a time-out, waits for the socket to be writable. Returns length, TCP_ERR_FRAMING,
// TCP_ERR_NO_MEMORY, TCP_ERR_SEND_TIMEOUT or TCP_ERR_SEND; also TCP_ERR_SEND, before any byte is
// sent, for a negative length or one the header cannot hold (above 65535 with its header count
// for framings 1-4 and 90, above 9999 for framing 5 and 9995 for framing 6).
int32_t TCP_SendMessageEx(int32_t socket, const void* data, int32_t length, int16_t type,
                          int32_t timeout);

// TCP_ReceiveMessageEx without a time-out.
int16_t TCP_ReceiveMessage(int32_t socket, void* buffer, int32_t size, int16_t* received,
                           int16_t type);

// Reads one message of the framing type into buffer: its header, then exactly the payload
// length it announces. Framing 7 reads once, up to size (at most 32767) bytes. With a time-out,
// each read is preceded by a wait for readability. Returns the payload length (also stored in
// *received), or:
//   0                  the header announces an empty payload (*received not written)
//   TCP_ERR_FRAMING    unknown framing type
//   TCP_ERR_TOO_LONG   the payload is longer than size or than 32767; it stays unread
//   TCP_ERR_SHORT      the length value is smaller than its own header, or (framings 5 and 6)
//                      not four decimal digits
//   TCP_ERR_TIMEOUT    not readable within the time-out
//   TCP_ERR_CLOSED     the peer closed the connection
//   TCP_ERR_RECEIVE    a read or wait failed
int16_t TCP_ReceiveMessageEx(int32_t socket, void* buffer, int32_t size, int16_t* received,
                             int16_t type, int32_t timeout);

// Socket options; 1 when set, else 0.
int32_t TCP_SetKeepAlive(int32_t socket, int32_t on);
int32_t TCP_SetTcpNoDelay(int32_t socket, int32_t on);

// 1 when *socket is 0 or more (NULL: 0).
int32_t TCP_IsValidHandleTcp(const int32_t* socket);

// "a.b.c.d" of an address in host order (most significant byte first) into buffer (16 bytes);
// the Ex form adds ":port" with the port as a 16-bit number (buffer of 22 bytes). Return buffer.
char* TCP_IPv4ToStr(char* buffer, uint32_t address);
char* TCP_IPv4ToStrEx(char* buffer, uint32_t address, int32_t port);

}  // extern "C"
