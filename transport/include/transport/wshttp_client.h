// The HTTP/1.1 client of the web-service library: one call sends one request (GET, POST, PUT,
// DELETE, or a head the caller wrote) and reads one response, over plain TCP for "http://"
// addresses and over TLS for "https://" ones, directly or through an HTTP proxy (an absolute URL
// for http, a CONNECT tunnel for https), on a new or a pooled connection, to one address or to
// the addresses of a contingency set (transport/wscontingency.h).
//
// The request head: the request line, "Host" (with the port unless it is 80 or 443),
// "Accept-Encoding: identity", "User-Agent", "Connection: Keep-Alive", for a body "Content-Type"
// and "Content-Length", the caller's extra lines, and the empty line; it must fit in the
// WS_INPUT_SIZE bytes of the input buffer (else WS_ERR_HEAD_SIZE).
//
// TLS always verifies the server: against the settings' CA chain when caEnabled is 1, else
// against the system's CA bundle (transport/wstls.h); the lowest protocol is TLS 1.2.
//
// Result codes: 0 for status 200 and 201; WS_ERR_ARGUMENT (bad method, missing raw head or
// record); WS_ERR_URL; the reading side's codes (transport/wshttp_read.h) and WS_ERR_HEAD_SIZE
// for a request head that does not fit; WS_ERR_TIMEOUT also for a connect or send begun after
// the deadline; WS_ERR_MEMORY; 2000 + status for any other status; the TCP library's negative
// codes (-107 connect failed, -116 connect time-out, -117 host not resolved, ...); TLS codes
// below -1000 (a handshake cut off at the deadline gives WS_ERR_TIMEOUT, though).
//
// Many threads may run exchanges at once; each call has its own connection state.
#pragma once

#include <cstdint>

#include "transport/wscerts.h"
#include "transport/wshttp_head.h"
#include "transport/wsmask.h"

struct WS_CONTINGENCY;
struct WS_POOL;

// Method of a request whose whole head the caller wrote (WS_HTTP_BODY::rawHead); the methods
// GET, POST, PUT and DELETE are those of transport/wshttp_head.h.
enum : int32_t { WS_METHOD_RAW = 98 };

// Status codes other than 200 and 201 come back as WS_HTTP_STATUS_BASE + status.
constexpr int32_t WS_HTTP_STATUS_BASE = 2000;

// Defaults of the settings' time-outs, in seconds.
constexpr int32_t WS_CONNECT_TIMEOUT_DEFAULT = 5;
constexpr int32_t WS_RECEIVE_TIMEOUT_DEFAULT = 15;
// Port of a proxy given without one.
constexpr int32_t WS_PROXY_PORT_DEFAULT = 8080;
// User-Agent value when the settings give none.
inline constexpr const char* WS_USER_AGENT_DEFAULT = "Pranoxa HTTP 1.0";

// One contingency attempt, passed by value to the attempt callback.
struct WS_ATTEMPT {
    uint32_t index;   // index of the address in the contingency set
    const char* url;  // the full URL of the attempt (valid during the call)
    int32_t result;   // the exchange's result code
};

typedef void (*WS_ATTEMPT_CALLBACK)(void* argument, WS_ATTEMPT attempt);

// Settings of an exchange. The caller keeps a template and passes a copy; the client writes
// bytesSent and bytesReceived back into the record it was given.
struct WS_HTTP_SETTINGS {
    const char* extraHeaders;  // complete header lines, each ending in CR LF; NULL: none
    int32_t connectTimeout;    // seconds of the TCP connect and of each TLS handshake wait; 0: 5
    int32_t receiveTimeout;    // seconds of the whole request: connect, TLS handshake, request
                               // and response together, over every address tried; 0: 15
    const char* proxy;         // "host" or "host:port" of an HTTP proxy; NULL or "": none
    const char* userAgent;     // NULL: WS_USER_AGENT_DEFAULT
    const char* contentType;   // whole Content-Type value; NULL: body's type + "; charset=utf-8"
    uint32_t bytesSent;        // out: head and body bytes of a request with a body
    uint32_t bytesReceived;    // out: response head bytes plus body bytes with its NUL
    int32_t noDataLog;         // 1: bodies and received raw bytes are not logged
    WS_MASK masks[WS_MASK_LIST_SIZE];  // names masked when the URL and the head are logged
    int32_t caEnabled;            // 1: verify the server with caChain; else the system's bundle
    mbedtls_x509_crt* caChain;    // from WS_LoadCaCert
    WS_CLIENT_CERT* ownCert;      // from WS_LoadClientCert; NULL: none
    WS_CONTINGENCY* contingency;  // NULL: the URL argument is the whole address
    WS_ATTEMPT_CALLBACK attemptCallback;  // called after each contingency attempt; NULL: none
    void* callbackArgument;               // first argument of attemptCallback
};

// The request body. A body is sent only when data, length and contentType are all set.
struct WS_HTTP_BODY {
    const char* data;
    int32_t length;
    const char* contentType;  // content type name, such as "text/xml"
    char** rawHead;           // WS_METHOD_RAW only: points to the text of the whole head
    int32_t rawHeadLength;    // WS_METHOD_RAW only: its length
};

// The response.
struct WS_HTTP_RESPONSE {
    int32_t keepOnError;  // in: 1 hands over the body of a failed exchange too
    char* body;           // out: NUL-terminated, the caller frees it with ZV_MemFree; NULL: none
    int32_t bodyLength;   // out: body bytes counting the terminating NUL
    char* head;           // out, WS_METHOD_RAW only: the response head (ZV_MemFree); else NULL
    int32_t headLength;   // out, WS_METHOD_RAW only: its length; else 0
};

// Sends one request. Without a contingency set in settings, url is the whole address; with one
// it is the path appended to each address of the set (NULL: the address alone), and the
// addresses are tried as the set says (transport/wscontingency.h), all within the receive
// time-out; a request that is not idempotent goes to no further address once a byte of it may
// have left. response and settings must
// be given (else WS_ERR_ARGUMENT); body may be NULL. Methods: WS_METHOD_GET, _POST, _PUT,
// _DELETE, WS_METHOD_RAW; any other gives WS_ERR_ARGUMENT.
int32_t WS_HttpRequest(int32_t method, const char* url, const WS_HTTP_BODY* body,
                       WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings);

// WS_HttpRequest whose whole request (connect, TLS handshake, request and response, over every
// address tried) ends timeout_ms milliseconds from the call, on the monotonic clock, instead of
// the settings' receive time-out, which then bounds each wait for response bytes only (0: 15 s).
// A caller whose own deadline counts to the millisecond gives its exchange exactly what is left
// of it. timeout_ms of 0 or less: WS_ERR_TIMEOUT, and nothing is sent.
int32_t WS_HttpRequestMs(int32_t method, const char* url, const WS_HTTP_BODY* body,
                         WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings,
                         int32_t timeout_ms);

// One exchange on one address, on a connection of pool when it has one (pool NULL: a new
// connection, closed afterwards), ending by the deadline of settings' receive time-out. A
// connection goes back to the pool only after a success whose response allows keep-alive and
// whose body did not run to the close. A pooled connection is looked at before it is taken: one
// the host closed or reset while it was idle is closed with nothing sent, and the request goes
// on another (or a new) connection.
//
// A request that is not idempotent (POST, or a head the caller wrote) is sent at most once:
// once a byte of it may have left, a failure is returned as it is, for the caller to treat as
// an exchange whose outcome at the host is unknown. A GET, PUT or DELETE on a pooled connection
// that fails before any response byte arrived is sent once more on a new connection.
int32_t WS_HttpExecute(int32_t method, const char* url, const WS_HTTP_BODY* body,
                       WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings, WS_POOL* pool);
