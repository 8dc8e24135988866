// HTTP heads: where a head ends, the status line, the header lines that matter, and the request
// line of a server role.
#include "transport/wshttp_head.h"

#include <gtest/gtest.h>

#include <string>

#include "transport/wscodes.h"

namespace {

// Reinterprets the string's characters as the unsigned bytes the parser takes; the pointer is into
// text, so it is valid only while that string lives and is unchanged.
const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Owns one zero-initialised WS_HTTP_HEAD and frees it on destruction, so a failing case leaks
// nothing; Parse can be called again on the same object, and the reparse test relies on the second
// parse replacing the first.
struct Head {
    WS_HTTP_HEAD head{};
    ~Head() { WS_HttpFreeHead(&head); }
    // A nonzero request parses the first line as a server's request line, zero as a response
    // status line; the text size is passed as a 32-bit length.
    int32_t Parse(const std::string& text, int32_t request = 0) {
        return WS_HttpParseHead(Bytes(text), static_cast<uint32_t>(text.size()), request, &head);
    }
};

// The length counts bytes up to and including the empty line: "HTTP/1.1 200 OK" is 15 bytes, so
// "\n\n" gives 17 and "\r\n\r\n" gives 19.
TEST(HttpHeadEnd, FindsTheFirstEmptyLineInEitherForm) {
    struct Case {
        const char* bytes;
        int32_t found;
        uint32_t length;
    } cases[] = {
        {"HTTP/1.1 200 OK\n\nbody", 1, 17},
        {"HTTP/1.1 200 OK\r\n\r\nbody", 1, 19},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", 1, 25},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r", 0, 0},     // the last line feed is still missing
        {"HTTP/1.1 200 OK\r\nA: b\r\n", 0, 0},
        {"HTTP/1.1 200 OK\r\n\r\n\r\n\r\n", 1, 19},  // the first empty line ends it
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes;
        uint32_t length = 0;
        // The return value says whether an end was found, and length is its out-parameter; in
        // these cases it stays 0 when none is found.
        EXPECT_EQ(WS_HttpFindHeadEnd(Bytes(bytes), static_cast<uint32_t>(bytes.size()), &length),
                  c.found)
            << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
    }
}

// contentLength -1 means no length was given, and then readToClose is set unless the body is
// chunked; chunked wins over a Content-Length, whose value becomes 0; a length past the 32-bit
// range is clamped to INT32_MAX; only Connection: close clears keepAlive.
TEST(HttpHeadParse, ResponseFieldsFromTheHeaderLines) {
    struct Case {
        const char* text;
        int32_t status, chunked, readToClose, contentLength, keepAlive;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 200, 0, 0, 12, 1},
        {"http/1.0 404 Not Found\n\n", 404, 0, 1, -1, 1},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 9\r\n\r\n", 200, 1, 0,
         0, 1},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: gzip\r\n\r\n", 200, 0, 1, -1, 1},
        {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", 204, 0, 1, -1, 0},
        {"HTTP/1.1 200 OK\r\nCONNECTION: Keep-Alive\r\nContent-Length: 0\r\n\r\n", 200, 0, 0, 0,
         1},
        // A folded line continues the header before it.
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n  7\r\nConnection:\r\n\tclose\r\n\r\n", 200, 0, 0,
         7, 0},
        // The whole name must match, not only its start; lines without ':' and empty values
        // are ignored.
        {"HTTP/1.1 200 OK\r\nContent-Length-Range: 5\r\nnoise\r\nConnection: \r\n\r\n", 200, 0, 1,
         -1, 1},
        {"HTTP/1.1 100 Continue\r\n\r\n", 100, 0, 1, -1, 1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", 200, 0, 0, INT32_MAX, 1},
        // The same length twice is one length.
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", 200, 0, 0, 5, 1},
    };
    for (const Case& c : cases) {
        Head h;
        // ASSERT returns from the whole test, so the first head that fails to parse hides the
        // cases after it.
        ASSERT_EQ(h.Parse(c.text), 0) << c.text;
        EXPECT_EQ(h.head.status, c.status) << c.text;
        EXPECT_EQ(h.head.chunked, c.chunked) << c.text;
        EXPECT_EQ(h.head.readToClose, c.readToClose) << c.text;
        EXPECT_EQ(h.head.contentLength, c.contentLength) << c.text;
        EXPECT_EQ(h.head.keepAlive, c.keepAlive) << c.text;
        // The stored head text must equal the input and its length must be the input's byte count.
        EXPECT_EQ(std::string(h.head.text), c.text);
        EXPECT_EQ(h.head.length, std::string(c.text).size());
    }
}

// Each case must return WS_ERR_HEAD_SYNTAX and leave text null and length zero, so the destructor
// has nothing to free.
TEST(HttpHeadParse, MalformedResponseHeadsFailAndLeaveNothing) {
    const char* cases[] = {
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.2 200 OK\r\n\r\n",
        "ICY 200 OK\r\n\r\n",
        "HTTP/1.1 OK\r\n\r\n",                                    // no status code
        "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",      // not a decimal length
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        // Two lengths that differ: whichever came last must not win.
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nServer: x",                           // last line without line feed
        "\r\n\r\n",
    };
    for (const char* text : cases) {
        Head h;
        EXPECT_EQ(h.Parse(text), WS_ERR_HEAD_SYNTAX) << text;
        EXPECT_EQ(h.head.text, nullptr) << text;
        EXPECT_EQ(h.head.length, 0u) << text;
    }
}

// The second parse reuses the same struct: chunked and the cleared keepAlive from the first head
// must not survive into the second.
TEST(HttpHeadParse, ReparsingReplacesTheEarlierHead) {
    Head h;
    ASSERT_EQ(h.Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"),
              0);
    ASSERT_EQ(h.Parse("HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\n"), 0);
    EXPECT_EQ(h.head.status, 201);
    EXPECT_EQ(h.head.chunked, 0);
    EXPECT_EQ(h.head.keepAlive, 1);
    EXPECT_EQ(h.head.contentLength, 3);
}

// With request set, the path is percent-decoded ("%41" becomes "A") while the query after '?'
// stays raw, quotes around the If-None-Match value are dropped, and header names match in any
// case.
TEST(HttpRequestHead, RequestLineAndRequestHeaders) {
    Head h;
    ASSERT_EQ(h.Parse("POST /svc/%41uth?x=1&y=%20 HTTP/1.1\r\n"
                      "If-None-Match: \"abc\"\r\n"
                      "authorization: Basic dTpw\r\n"
                      "SoapAction: urn:op\r\n"
                      "Connection: close\r\n\r\n",
                      1),
              0);
    EXPECT_EQ(h.head.method, WS_METHOD_POST);
    EXPECT_STREQ(h.head.path, "/svc/Auth");
    EXPECT_STREQ(h.head.query, "x=1&y=%20");
    EXPECT_STREQ(h.head.ifNoneMatch, "abc");
    EXPECT_STREQ(h.head.authorization, "Basic dTpw");
    EXPECT_STREQ(h.head.soapAction, "urn:op");
    // For a request head keepAliveRef points at the head's own keepAlive field, and Connection:
    // close sets that field to 0.
    ASSERT_EQ(h.head.keepAliveRef, &h.head.keepAlive);
    EXPECT_EQ(*h.head.keepAliveRef, 0);
}

// A response head leaves request-only fields such as authorization and keepAliveRef null even when
// such a header is present.
TEST(HttpRequestHead, ResponseHeadsIgnoreRequestHeaders) {
    Head h;
    ASSERT_EQ(h.Parse("HTTP/1.1 200 OK\r\nAuthorization: x\r\n\r\n"), 0);
    EXPECT_EQ(h.head.authorization, nullptr);
    EXPECT_EQ(h.head.keepAliveRef, nullptr);
}

// rc 0 means success; an unknown or lower-case method gives WS_ERR_METHOD, while a missing or
// other version, or the target "a", gives WS_ERR_REQUEST_LINE; malformed escapes like "%zz" and a
// cut "%4" are kept verbatim.
TEST(HttpRequestLine, MethodsPathsAndFailures) {
    struct Case {
        const char* line;
        int32_t rc, method;
        const char* path;
        const char* query;
    } cases[] = {
        {"GET / HTTP/1.1", 0, WS_METHOD_GET, "/", nullptr},
        {"HEAD /a HTTP/1.0", 0, WS_METHOD_HEAD, "/a", nullptr},
        {"PUT /a?b HTTP/1.1", 0, WS_METHOD_PUT, "/a", "b"},
        {"DELETE * HTTP/1.1", 0, WS_METHOD_DELETE, "*", nullptr},
        // Separator runs become their first character; ".." after a separator is dropped, also
        // when percent-encoded; a single "." stays.
        {"GET //a\\\\b/../c HTTP/1.1", 0, WS_METHOD_GET, "/a\\b/c", nullptr},
        {"GET /%2e%2e/%2E%2E/etc/passwd HTTP/1.1", 0, WS_METHOD_GET, "/etc/passwd", nullptr},
        {"GET /a/./b/.x HTTP/1.1", 0, WS_METHOD_GET, "/a/./b/.x", nullptr},
        {"GET /%zz%4 HTTP/1.1", 0, WS_METHOD_GET, "/%zz%4", nullptr},
        {"PATCH / HTTP/1.1", WS_ERR_METHOD, 0, nullptr, nullptr},
        {"get / HTTP/1.1", WS_ERR_METHOD, 0, nullptr, nullptr},
        {"GET / HTTP/2.0", WS_ERR_REQUEST_LINE, 0, nullptr, nullptr},
        {"GET /", WS_ERR_REQUEST_LINE, 0, nullptr, nullptr},
        {"GET", WS_ERR_REQUEST_LINE, 0, nullptr, nullptr},
        {"GET a HTTP/1.1", WS_ERR_REQUEST_LINE, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh zeroed head for each case, freed after it whether or not the line parsed.
        WS_HTTP_HEAD head{};
        EXPECT_EQ(WS_HttpParseRequestLine(c.line, &head), c.rc) << c.line;
        if (c.rc == 0) {
            EXPECT_EQ(head.method, c.method) << c.line;
            EXPECT_STREQ(head.path, c.path) << c.line;
            EXPECT_STREQ(head.query, c.query) << c.line;
        }
        WS_HttpFreeHead(&head);
    }
}

// Request-line errors come back from the head parse as they are, not as WS_ERR_HEAD_SYNTAX.
TEST(HttpRequestLine, ItsFailuresFailTheRequestHead) {
    Head h;
    EXPECT_EQ(h.Parse("PATCH / HTTP/1.1\r\n\r\n", 1), WS_ERR_METHOD);
    EXPECT_EQ(h.Parse("GET /\r\n\r\n", 1), WS_ERR_REQUEST_LINE);
}

}  // namespace
