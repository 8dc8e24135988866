// Reading HTTP messages from a real TCP peer on loopback: heads, the three body framings, the
// body limit, time-outs and closes, with the bytes sent whole and one at a time.
#include "transport/wshttp_read.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback.h"
#include "log_capture.h"
#include "transport/wscodes.h"
#include "transport/wsconnection.h"
#include "transport/wstransport.h"

namespace {

// One byte per send splits heads, chunk-size lines and bodies across many receives, which checks
// that the reader joins partial input.
enum class Feed { Whole, OneByteAtATime };

// Label for SCOPED_TRACE, so a failure names the feed mode.
const char* Name(Feed feed) { return feed == Feed::Whole ? "whole" : "one byte at a time"; }

// Sends bytes to fd in a thread of its own, whole or one byte per send (with a short pause for
// short messages, so the reader sees them one by one), then shuts the sending side when asked.
class Feeder {
public:
    // The lambda captures fd, bytes, feed and close_after by value, so the thread sends from its
    // own copy of bytes; the thread starts as soon as the Feeder is constructed.
    Feeder(int fd, std::string bytes, Feed feed, bool close_after)
        : thread_([=] {
              if (feed == Feed::Whole) {
                  SendAll(fd, bytes.data(), bytes.size());
              } else {
                  for (char c : bytes) {
                      SendAll(fd, &c, 1);
                      // The pause is only for messages of at most 512 bytes: the 5000-byte head
                      // sent one byte at a time would otherwise wait a further 1.5 s.
                      if (bytes.size() <= 512) std::this_thread::sleep_for(std::chrono::microseconds(300));
                  }
              }
              // Shutting the write side sends end-of-stream, which the to-close bodies and the
              // close cases need; without it the reader waits for the time-out.
              if (close_after) shutdown(fd, SHUT_WR);
          }) {}
    // The join waits for every send to finish; a reader that stops early must drain the socket, or
    // a blocked send keeps this join from returning.
    ~Feeder() { thread_.join(); }

private:
    // Loops over partial sends and stops silently on error or zero; MSG_NOSIGNAL turns a write to
    // a closed reader into an error return instead of SIGPIPE.
    static void SendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
    }
    std::thread thread_;
};

// head and body start at -1 so a step that was never reached differs from success (0) and from any
// error code.
struct Outcome {
    int32_t head = -1;
    int32_t status = 0;
    int32_t body = -1;
    std::string text;
};

class HttpRead : public ::testing::Test {
protected:
    // The client end of a fresh loopback pair goes into the exchange, and the server end becomes
    // peer_, which the Feeder writes.
    void SetUp() override {
        const auto [client, server] = sockets_.pair();
        exchange_.socket = client;
        peer_ = server;
        // The input buffer is reserved once to WS_INPUT_SIZE; a head that does not fit fails with
        // WS_ERR_HEAD_SIZE.
        ASSERT_EQ(WS_BufReserve(&exchange_.input, WS_INPUT_SIZE), 1);
    }
    // Tests that loop call TearDown, zero exchange_ and call SetUp by hand, so each round gets new
    // sockets and buffers and no freed pointer is reused.
    void TearDown() override {
        WS_BufFree(&exchange_.input);
        WS_BufFree(&exchange_.body);
        WS_HttpFreeHead(&exchange_.head);
    }

    // Reads one response as the HTTP client does: the head, then the body in the framing the
    // head announces.
    Outcome ReadResponse(int32_t timeout = 5) {
        Outcome o;
        uint32_t bytes = 0;
        // bytes receives the number of head bytes read.
        o.head = WS_HttpReadHead(&exchange_, timeout, &bytes, 0);
        if (o.head != 0) return o;
        o.status = exchange_.head.status;
        // Chunked is checked first, then read-to-close, and only otherwise the Content-Length; the
        // first case in HttpHeadParse shows chunked wins over a length.
        if (exchange_.head.chunked != 0) o.body = WS_HttpReadBodyChunked(&exchange_, timeout);
        else if (exchange_.head.readToClose != 0) o.body = WS_HttpReadBodyToClose(&exchange_, timeout);
        else o.body = WS_HttpReadBodyLength(&exchange_, timeout);
        // The body text is copied whenever a body buffer exists, so a body cut off by a close
        // still shows what arrived ("short"), and a failed read without a buffer leaves text
        // empty.
        if (exchange_.body.Dados != nullptr) {
            o.text.assign(reinterpret_cast<const char*>(exchange_.body.Dados), exchange_.body.Tamanho);
        }
        return o;
    }

    loopback::Sockets sockets_;
    logcap::Capture log_;
    WS_CONNECTION exchange_{};
    int peer_ = -1;
};

// Each case runs whole and byte by byte; "a;name=v" is hex 10 with its extension ignored, "600000"
// is hex 6291456, above the 5242880 limit, so it fails before the chunk data, and "HTTP/2.0" fails
// the head read with WS_ERR_HEAD.
TEST_F(HttpRead, ResponsesInEveryFramingWholeAndOneByteAtATime) {
    struct Case {
        const char* what;
        std::string wire;
        bool close;
        int32_t head, status, body;
        std::string text;
    } cases[] = {
        {"head ended by two bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello",
         false, 0, 200, 0, "hello"},
        {"head ended by CR LF CR LF", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false,
         0, 200, 0, "hello"},
        {"folded header line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\n chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", false,
         0, 200, 0, "Wiki"},
        {"other HTTP version", "HTTP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n", false,
         WS_ERR_HEAD, 0, -1, ""},
        {"no Content-Length: up to the close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, 0,
         200, 0, "until the end"},
        {"chunk of four letters, then the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n", false, 0,
         200, 0, "Wiki"},
        {"chunk-size line with an extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na;name=v\r\n0123456789\r\n0\r\n\r\n",
         false, 0, 200, 0, "0123456789"},
        {"several chunks",
         "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         false, 0, 500, 0, "abcde"},
        {"chunk-size line without a digit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false, 0,
         200, WS_ERR_HEAD, ""},
        {"chunk larger than the body limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n600000\r\nab", false, 0, 200,
         WS_ERR_BODY_SIZE, ""},
        {"peer closes inside the head", "HTTP/1.1 200 OK\r\nContent-", true, WS_ERR_CLOSED, 0, -1,
         ""},
        {"peer closes inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", true,
         0, 200, WS_ERR_CLOSED, "short"},
    };
    for (Feed feed : {Feed::Whole, Feed::OneByteAtATime}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + Name(feed));
            TearDown();
            exchange_ = WS_CONNECTION{};
            SetUp();
            Outcome o;
            {
                Feeder feeder(peer_, c.wire, feed, c.close);
                o = ReadResponse();
            }
            EXPECT_EQ(o.head, c.head);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.body, c.body);
            EXPECT_EQ(o.text, c.text);
        }
    }
}

// The peer never closes, so any read of a body would wait for the 2 s time-out; finishing in under
// 2 s shows that a zero length reads nothing.
TEST_F(HttpRead, ContentLengthZeroReadsNothing) {
    // The peer stays open and silent: any read would wait and time out.
    Feeder feeder(peer_, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Feed::Whole, false);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = ReadResponse(2);
    EXPECT_EQ(o.head, 0);
    EXPECT_EQ(o.body, 0);
    EXPECT_EQ(o.text, "");
    EXPECT_EQ(exchange_.body.Tamanho, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// With nothing sent the head read times out; after the peer shuts its side, the same call reports
// WS_ERR_CLOSED and counts no bytes.
TEST_F(HttpRead, SilentPeerTimesOutAndClosedPeerIsReported) {
    uint32_t bytes = 0;
    EXPECT_EQ(WS_HttpReadHead(&exchange_, 1, &bytes, 0), WS_ERR_TIMEOUT);
    shutdown(peer_, SHUT_WR);
    EXPECT_EQ(WS_HttpReadHead(&exchange_, 1, &bytes, 0), WS_ERR_CLOSED);
    EXPECT_EQ(bytes, 0u);
}

// Only 5 of the 10 announced bytes arrive, and the peer stays open, so the body read ends in a
// time-out.
TEST_F(HttpRead, SilentPeerInsideABodyTimesOut) {
    Feeder feeder(peer_, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfive!", Feed::Whole, false);
    const Outcome o = ReadResponse(1);
    EXPECT_EQ(o.head, 0);
    EXPECT_EQ(o.body, WS_ERR_TIMEOUT);
}

TEST_F(HttpRead, HeadLargerThanTheInputBufferFails) {
    // "HTTP/1.1 200 OK\r\n" (17), "X-Pad: " (7) and the closing "\r\n\r\n" (4) make 28 bytes, so
    // 4972 pad bytes make exactly 5000.
    const std::string wire =
        "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(5000 - 28, 'a') + "\r\n\r\n";
    ASSERT_EQ(wire.size(), 5000u);
    for (Feed feed : {Feed::Whole, Feed::OneByteAtATime}) {
        SCOPED_TRACE(Name(feed));
        TearDown();
        exchange_ = WS_CONNECTION{};
        SetUp();
        Feeder feeder(peer_, wire, feed, true);
        uint32_t bytes = 0;
        EXPECT_EQ(WS_HttpReadHead(&exchange_, 5, &bytes, 0), WS_ERR_HEAD_SIZE);
        // Let the feeder finish: drain what it still sends.
        char sink[8192];
        while (recv(exchange_.socket, sink, sizeof sink, 0) > 0) {
        }
    }
}

// bytes starts at 7 because the head size is added to it, not stored; the head is 17 + 19 + 2 = 38
// bytes, so 45 is expected.
TEST_F(HttpRead, HeadBytesAreCountedAndTakenFromTheInput) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    Feeder feeder(peer_, head + "ok", Feed::Whole, false);
    uint32_t bytes = 7;
    ASSERT_EQ(WS_HttpReadHead(&exchange_, 5, &bytes, 0), 0);
    EXPECT_EQ(bytes, 7 + head.size());
    EXPECT_EQ(exchange_.head.length, head.size());
    // "ok" arrived with the head; the body read must take it from the input buffer.
    ASSERT_EQ(WS_HttpReadBodyLength(&exchange_, 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exchange_.body.Dados), exchange_.body.Tamanho),
              "ok");
}

// 5242880 is 5 × 1024 × 1024 and includes a terminating NUL, so 5242879 bytes is the largest body
// accepted.
TEST_F(HttpRead, BodyLimitIsFiveMebibytesWithItsNul) {
    struct Case {
        int32_t length;
        int32_t rc;
    } cases[] = {{5242879, 0}, {5242880, WS_ERR_BODY_SIZE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TearDown();
        exchange_ = WS_CONNECTION{};
        SetUp();
        // Stops the received data being logged, which would otherwise write megabytes into the
        // captured log.
        exchange_.noDataLog = 1;
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n";
        // The refused body is never sent: the limit is checked before reading.
        const std::string body = c.rc == 0 ? std::string(static_cast<size_t>(c.length), 'x') : "";
        Feeder feeder(peer_, head + body, Feed::Whole, false);
        const Outcome o = ReadResponse();
        EXPECT_EQ(o.head, 0);
        EXPECT_EQ(o.body, c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(o.text.size(), static_cast<size_t>(c.length));
            EXPECT_EQ(o.text.find_first_not_of('x'), std::string::npos);
        } else {
            EXPECT_EQ(exchange_.body.Dados, nullptr);   // freed at once
            EXPECT_EQ(exchange_.body.Tamanho, 0u);
        }
    }
}

// -1 is refused before anything is consumed: the 7 pending input bytes remain and no body buffer
// is made.
TEST_F(HttpRead, NegativeLengthIsRefusedWithoutTouchingTheInput) {
    ASSERT_EQ(WS_BufAppend(&exchange_.input, "pending", 7), 1);
    exchange_.head.contentLength = -1;
    EXPECT_EQ(WS_HttpReadBodyLength(&exchange_, 1), WS_ERR_BODY_SIZE);
    EXPECT_EQ(exchange_.body.Dados, nullptr);
    EXPECT_EQ(exchange_.input.Tamanho, 7u);
}

// A to-close body of exactly 5242880 bytes leaves no room for the NUL, so it fails the same limit;
// the drain afterwards lets the feeder finish.
TEST_F(HttpRead, BodyUpToTheCloseHasTheSameLimit) {
    exchange_.noDataLog = 1;
    const std::string wire = "HTTP/1.1 200 OK\r\n\r\n" + std::string(5242880, 'y');
    Feeder feeder(peer_, wire, Feed::Whole, true);
    const Outcome o = ReadResponse();
    EXPECT_EQ(o.body, WS_ERR_BODY_SIZE);
    EXPECT_EQ(exchange_.body.Dados, nullptr);
    char sink[65536];
    while (recv(exchange_.socket, sink, sizeof sink, 0) > 0) {
    }
}

TEST_F(HttpRead, ReceiveWithAWantedLengthTakesExactlyThatMuch) {
    Feeder feeder(peer_, "abcdefgh", Feed::OneByteAtATime, false);
    WS_BUFFER buffer{};
    ASSERT_EQ(WS_BufReserve(&buffer, 16), 1);
    // The third argument is the wanted length and received bytes are appended: 3 then 5 more leave
    // 8 of 16 bytes used, so asking for 9 exceeds the 8 free.
    ASSERT_EQ(RecebeTCP(&exchange_, &buffer, 3, 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Dados), buffer.Tamanho), "abc");
    ASSERT_EQ(RecebeTCP(&exchange_, &buffer, 5, 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.Dados), buffer.Tamanho), "abcdefgh");
    // More than the free space, or a full buffer with "as much as fits", is refused.
    EXPECT_EQ(RecebeTCP(&exchange_, &buffer, 9, 5), WS_ERR_BUFFER);
    buffer.Tamanho = buffer.TamAlocado;
    // A wanted length of 0 means as much as fits; a full buffer, or one whose size exceeds its
    // allocation, is refused.
    EXPECT_EQ(RecebeTCP(&exchange_, &buffer, 0, 5), WS_ERR_BUFFER);
    buffer.Tamanho = buffer.TamAlocado + 1;
    EXPECT_EQ(RecebeTCP(&exchange_, &buffer, 0, 5), WS_ERR_BUFFER);
    WS_BufFree(&buffer);
}

TEST_F(HttpRead, ReceivedBytesAreLoggedUnlessTheExchangeSaysNot) {
    for (int32_t noDataLog : {0, 1}) {
        SCOPED_TRACE(noDataLog);
        TearDown();
        exchange_ = WS_CONNECTION{};
        SetUp();
        exchange_.noDataLog = noDataLog;
        // A different status line each round tells the rounds apart in the log: the data log must
        // appear only when noDataLog is 0.
        const std::string marker = noDataLog ? "HTTP/1.1 201 Quiet" : "HTTP/1.1 201 Loud";
        Feeder feeder(peer_, marker + "\r\nContent-Length: 0\r\n\r\n", Feed::Whole, false);
        ASSERT_EQ(ReadResponse().head, 0);
        EXPECT_EQ(log_.starting(WS_TAG_HTTP_RX, marker).size(), noDataLog ? 0u : 1u);
    }
    // The RecebeTCP trace lines are checked against the log from both rounds.
    EXPECT_FALSE(log_.starting(WS_TAG_HTTP_RX, "RecebeTCP - Tamanho: 0 - TamRecebe: 4096").empty());
    EXPECT_FALSE(log_.starting(WS_TAG_HTTP_RX, "RecebeTCP - Recebido: ").empty());
    EXPECT_FALSE(log_.starting(WS_TAG_HTTP_RX, "FimRecebeTCP - Tamanho: 0").empty());
}

}  // namespace
