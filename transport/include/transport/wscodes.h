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

// Result codes of the web-service core: binding tables, documents and service calls.
enum : int32_t {
    WS_ERR_KIND = 2,            // service kind that cannot be executed here
    WS_ERR_TABLE = 3,           // table inconsistent with the record
    WS_ERR_DEPTH = 4,           // more than 63 levels of records and elements
    WS_ERR_TABLE_FORM = 5,      // malformed table (closing row of another name)
    WS_ERR_MEMBER_KIND = 6,     // member kind not allowed for the row type
    WS_ERR_DOCUMENT = 7,        // document empty, invalid or incomplete
    WS_ERR_PARSER = 17,         // XML parser not created
    WS_ERR_VALUE_SIZE = 18,     // value longer than its maximum, or integer out of range
    WS_ERR_SOAP_FAULT = 19,     // SOAP fault received
    WS_ERR_ARRAY_FULL = 20,     // array already holds its maximum count
    WS_ERR_BASE64_LENGTH = 21,  // base64 value without a length
    WS_ERR_VALUE = 22,          // invalid integer or boolean text
};

// XML syntax error n of the parser is returned as WS_XML_CODE_BASE + n; a base64 decoding error
// e (negative) as e + WS_BASE64_CODE_BASE.
constexpr int32_t WS_XML_CODE_BASE = 1000;
constexpr int32_t WS_BASE64_CODE_BASE = -1000;
