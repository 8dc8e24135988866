// HTTP message heads: finding where a head ends in received bytes, and parsing it into the few
// fields the HTTP client (and a server role) acts on. Pure functions over memory: the reading
// side (transport/wshttp_read.h) feeds them.
//
// A head is the start line and the header lines up to and including the first empty line. Its
// end is a line feed followed by another line feed, or by a carriage return and a line feed, so
// heads with bare line feeds are accepted as well as CR LF ones. A line feed followed by a blank
// or a tab continues the line (a folded header line).
#pragma once

#include <cstdint>

// Request methods of a request head.
enum : int32_t {
    WS_METHOD_GET = 1,
    WS_METHOD_POST = 2,
    WS_METHOD_HEAD = 4,
    WS_METHOD_PUT = 5,
    WS_METHOD_DELETE = 6,
};

// A parsed head. Zero it before the first parse; WS_HttpFreeHead releases what it holds and
// zeroes it again. The text values are allocated with the runtime's allocator and owned by the
// record.
struct WS_HTTP_HEAD {
    int32_t chunked;           // 1: Transfer-Encoding is "chunked"
    int32_t readToClose;       // 1: no Content-Length and not chunked: the body runs to the close
    int32_t contentLength;     // Content-Length; -1 when absent; 0 when chunked
    int32_t keepAlive;         // 1 unless a Connection line says other than "keep-alive"
    int32_t method;            // request head: WS_METHOD_...
    char* path;                // request head: percent-decoded, cleaned path
    char* query;               // request head: the text after "?" (NULL when none)
    char* ifNoneMatch;         // request head: If-None-Match without surrounding quotes
    char* authorization;       // request head: Authorization
    char* soapAction;          // request head: SoapAction
    int32_t* keepAliveRef;     // request head: points to keepAlive
    int32_t status;            // response head: the status code
    char* text;                // NUL-terminated copy of the whole head
    uint32_t length;           // bytes of the head, its final empty line included
};

// Looks for the end of a head at the start of data. Returns 1 and the head's length (up to and
// including its last line feed) in *length, or 0 when the bytes hold no complete head yet.
int32_t WS_HttpFindHeadEnd(const uint8_t* data, uint32_t size, uint32_t* length);

// Parses the head of length bytes at data (as found by WS_HttpFindHeadEnd) into *head, which is
// cleared first; request selects a request head (request line, request headers) over a response
// head (status line). Returns 0; WS_ERR_HEAD_SYNTAX for a bad status line or a head whose last
// line has no line feed; WS_ERR_REQUEST_LINE or WS_ERR_METHOD for a bad request line;
// WS_ERR_MEMORY. On failure *head is released and zeroed.
//
// Header lines: the name before ":" is compared whole, without regard to case, with
// "Transfer-Encoding", "Content-Length", "Connection" (and for requests "If-None-Match",
// "Authorization", "SoapAction"); the value is the text after ":" without leading and trailing
// blanks, tabs, CR and LF; lines without ":" and empty values are ignored. A Content-Length that
// is not a decimal number, or a second Content-Length of another value, fails the head
// (WS_ERR_HEAD_SYNTAX); a value beyond 32 bits is kept as the largest 32-bit length, which no
// body limit admits.
int32_t WS_HttpParseHead(const uint8_t* data, uint32_t length, int32_t request,
                         WS_HTTP_HEAD* head);

// Status line: "HTTP/1.1" or "HTTP/1.0" (any case), blanks, the decimal code up to the next
// blank. Returns 0 with *status, or WS_ERR_HEAD_SYNTAX.
int32_t WS_HttpParseStatusLine(const char* line, int32_t* status);

// Request line of a server role (nothing in the programs calls it): method, blank, path, blank,
// "HTTP/1.1" or "HTTP/1.0". Sets head->method, head->path (percent-decoded and cleaned: each run
// of "/" and "\" becomes its first character, and ".." right after a separator is dropped) and
// head->query (the text after "?"). Returns 0, WS_ERR_REQUEST_LINE (missing blank, other
// version, path not beginning with "/" and not "*"), WS_ERR_METHOD (other than GET, HEAD, POST,
// PUT, DELETE) or WS_ERR_MEMORY.
int32_t WS_HttpParseRequestLine(const char* line, WS_HTTP_HEAD* head);

// Releases the head's text values and its copy of the head, and zeroes the record.
void WS_HttpFreeHead(WS_HTTP_HEAD* head);
