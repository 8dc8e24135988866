// The connection pool through the HTTP client: reuse of one keep-alive connection, the idle
// lifetime that both the taker and the reaper apply (on a clock the test moves), the check of a
// pooled connection before a request goes on it, no second send of a request the host may have
// taken, and the end of the reaper.
#include "transport/wshttp_pool.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <string>

#include "http_exchange.h"
#include "log_capture.h"
#include "support/httpserver.h"
#include "support/runtime_thread.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "transport/wscerts.h"
#include "transport/wscodes.h"
#include "transport/wshttp_client.h"
#include "transport/wstransport.h"

namespace {

using httptest::Answer;

class HttpPool : public ::testing::Test {
  protected:
    void SetUp() override {
        WS_TransportInit();
        ASSERT_EQ(WS_PoolCreate(&pool_, 2, 300), 1);
    }
    void TearDown() override {
        WS_PoolDestroy(&pool_);
        EXPECT_EQ(pool_, nullptr);
    }

    int32_t Post(const std::string& url) {
        const std::string text = "<a/>";
        const WS_HTTP_BODY body = httpx::Body(text);
        response_.clear();
        return WS_HttpExecute(WS_METHOD_POST, url.c_str(), &body, &response_, &settings_, pool_);
    }

    // Waits up to 5 s until the peer's end of the pool's idle connection has reached it.
    bool PooledConnectionSeesItsEnd() {
        int32_t socket = -1;
        WS_TLS_CONTEXT* tls = nullptr;
        if (WS_PoolGet(pool_, &socket, &tls) == 0) return false;
        pollfd entry{socket, POLLRDHUP, 0};
        const bool seen = poll(&entry, 1, 5000) == 1;
        WS_PoolPut(pool_, socket, tls);
        return seen;
    }

    WS_POOL* pool_ = nullptr;
    WS_HTTP_SETTINGS settings_ = httpx::Settings();
    httpx::Response response_;
};

TEST_F(HttpPool, TwoRequestsShareOneConnection) {
    logcap::Capture log;
    httptest::Server server;
    server.setDefault(Answer{.body = "one"});
    ASSERT_EQ(Post(server.url() + "/a"), 0);
    ASSERT_EQ(Post(server.url() + "/b"), 0);
    EXPECT_EQ(server.connections(), 1);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].connection, 0);
    EXPECT_EQ(log.starting("HTTP-TX", "Socket de Saida Reaproveitado = <").size(), 1u);
}

TEST_F(HttpPool, ATlsConnectionIsReusedWithItsSession) {
    zvtest::TempDir dir;
    testca::Files files;
    ASSERT_EQ(testca::Make(dir.path(), &files), 0);
    mbedtls_x509_crt* chain = nullptr;
    ASSERT_EQ(WS_LoadCaCert(files.caFolder.c_str(), &chain), 0);
    httptest::Server server(
        httptest::Options{.tls = true, .certFile = files.hostCert, .keyFile = files.hostKey});
    server.setDefault(Answer{.echo = true});
    settings_.caEnabled = 1;
    settings_.caChain = chain;
    ASSERT_EQ(Post(server.url() + "/a"), 0);
    ASSERT_EQ(Post(server.url() + "/b"), 0);
    EXPECT_EQ(response_.text(), "<a/>");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), 2u);
    WS_PoolDestroy(&pool_);
    WS_FreeCaCert(chain);
}

TEST_F(HttpPool, ConnectionsThatMayNotBeReusedAreClosed) {
    using Framing = Answer::Framing;
    struct Case {
        const char* name;
        Answer first;
    };
    const Case cases[] = {
        {"connection close", Answer{.body = "x", .keepAlive = false}},
        {"body up to the close", Answer{.body = "x", .framing = Framing::ToClose}},
        {"failed status", Answer{.status = 503, .body = "busy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httptest::Server server;
        server.script(0, {c.first});
        Post(server.url() + "/a");
        ASSERT_TRUE(server.waitClosed());
        ASSERT_EQ(Post(server.url() + "/b"), 0);
        EXPECT_EQ(server.connections(), 2);
    }
}

TEST_F(HttpPool, AnIdleConnectionPastItsLifetimeIsClosedByTheReaperAndNeverTaken) {
    logcap::Capture log;
    httpx::ManualClock clock;
    httptest::Server server;
    ASSERT_EQ(Post(server.url() + "/a"), 0);
    clock.advance(300);
    // At exactly the lifetime it is still taken.
    ASSERT_EQ(Post(server.url() + "/b"), 0);
    EXPECT_EQ(server.connections(), 1);
    clock.advance(301);
    ASSERT_TRUE(server.waitClosed(2000));
    EXPECT_TRUE(zvtest::eventually([&] {
        return !log.containing("WEBSVC", "desconectado do Pool Http por inatividade.").empty();
    }));
    const auto closed = log.containing("WEBSVC", "desconectado do Pool Http por inatividade.");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].level, 8);
    ASSERT_EQ(Post(server.url() + "/c"), 0);
    EXPECT_EQ(server.connections(), 2);
}

// A pooled connection the host closed while it was idle is seen closed before the request goes:
// it is dropped with nothing sent, and the request goes once, on a new connection.
TEST_F(HttpPool, AConnectionTheHostClosedWhileIdleIsReplacedAndTheRequestGoesOnce) {
    const httpx::TestCa ca;
    ca.verify(&settings_);
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        WS_PoolDestroy(&pool_);
        ASSERT_EQ(WS_PoolCreate(&pool_, 2, 300), 1);
        logcap::Capture log;
        httptest::Server server(tls ? ca.server() : httptest::Options{});
        server.script(0, {Answer{.body = "first", .closeAfter = true}});
        server.script(1, {Answer{.body = "second"}});
        ASSERT_EQ(Post(server.url() + "/a"), 0);
        ASSERT_TRUE(PooledConnectionSeesItsEnd());
        ASSERT_EQ(Post(server.url() + "/b"), 0);
        EXPECT_EQ(response_.text(), "second");
        EXPECT_EQ(server.connections(), 2);
        const auto got = server.requests();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].connection, 0);
        EXPECT_EQ(got[1].connection, 1);
        EXPECT_EQ(got[1].requestLine(), "POST /b HTTP/1.1");
        EXPECT_TRUE(log.starting("HTTP-TX", "Socket de Saida Reaproveitado = <").empty());
        EXPECT_EQ(log.containing("HTTP-TX", "encerrado pelo servidor; descartado do Pool Http")
                      .size(),
                  1u);
    }
    WS_PoolDestroy(&pool_);
}

// The host reads the whole request on a kept-alive connection and then closes or resets it
// without an answer: it may have taken the request. A POST or a written head is not sent again,
// the failure comes back; a GET, which may reach the host twice, goes once more on a new
// connection.
TEST_F(HttpPool, AFailureAfterTheRequestLeftIsReturnedAndOnlyAnIdempotentRequestGoesAgain) {
    struct Fault {
        const char* name;
        Answer answer;
    };
    const Fault faults[] = {
        {"close", Answer{.closeWithoutAnswer = true}},
        {"reset", Answer{.resetWithoutAnswer = true}},
    };
    struct Method {
        const char* name;
        int32_t method;
        bool again;
    };
    const Method methods[] = {
        {"POST", WS_METHOD_POST, false},
        {"raw head", WS_METHOD_RAW, false},
        {"GET", WS_METHOD_GET, true},
    };
    for (const Fault& f : faults) {
        for (const Method& m : methods) {
            SCOPED_TRACE(std::string(f.name) + " " + m.name);
            httptest::Server server;
            server.script(0, {Answer{.body = "first"}, f.answer});
            server.setDefault(Answer{.body = "again"});
            ASSERT_EQ(Post(server.url() + "/a"), 0);
            const std::string text = "<b/>";
            WS_HTTP_BODY body = httpx::Body(text);
            std::string head = "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n";
            char* raw = head.data();
            body.rawHead = &raw;
            body.rawHeadLength = static_cast<int32_t>(head.size());
            response_.clear();
            const int32_t rc = WS_HttpExecute(m.method, (server.url() + "/b").c_str(), &body,
                                              &response_, &settings_, pool_);
            const auto got = server.requests();
            ASSERT_GE(got.size(), 2u);
            EXPECT_EQ(got[1].connection, 0);
            if (m.again) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(response_.text(), "again");
                ASSERT_EQ(got.size(), 3u);
                EXPECT_EQ(got[2].connection, 1);
            } else {
                EXPECT_NE(rc, 0);
                EXPECT_EQ(got.size(), 2u);
                EXPECT_EQ(server.connections(), 1);
            }
        }
    }
}

TEST_F(HttpPool, AFailureAfterAnswerBytesIsNotSentAgain) {
    httptest::Server server;
    server.script(0, {Answer{.body = "first"},
                      Answer{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}});
    ASSERT_EQ(Post(server.url() + "/a"), 0);
    EXPECT_EQ(Post(server.url() + "/b"), WS_ERR_CLOSED);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpPoolLife, DestroyStopsTheReaperAndLogsCreation) {
    logcap::Capture log;
    WS_POOL* pool = nullptr;
    ASSERT_EQ(WS_PoolCreate(&pool, 3, 300), 1);
    EXPECT_EQ(log.starting("WEBSVC",
                           "Pool de conexoes criado com sucesso. MaxCnxs=<3> "
                           "TempoDeVida=<300>")
                  .size(),
              1u);
    // The reaper is joined by the destroy: a reaper still running would wake within 100 ms and
    // read the freed pool, which the address sanitizer reports.
    WS_PoolDestroy(&pool);
    EXPECT_EQ(pool, nullptr);
    ZV_Sleep(3 * WS_POOL_REAPER_MS);
    WS_PoolDestroy(&pool);
}

TEST(HttpPoolLife, PutTakesTheSlotOfItsSocketElseAFreeOneAndRemoveClearsIt) {
    httpx::ManualClock clock;
    WS_POOL* pool = nullptr;
    ASSERT_EQ(WS_PoolCreate(&pool, 1, 300), 1);
    int32_t socket = -1;
    WS_TLS_CONTEXT* tls = nullptr;
    EXPECT_EQ(WS_PoolGet(pool, &socket, &tls), 0);
    // Descriptors that stand for connections; the test owns them and removes them again.
    EXPECT_EQ(WS_PoolPut(pool, 900, nullptr), 1);
    EXPECT_EQ(WS_PoolPut(pool, 901, nullptr), 0);
    ASSERT_EQ(WS_PoolGet(pool, &socket, &tls), 1);
    EXPECT_EQ(socket, 900);
    EXPECT_EQ(WS_PoolGet(pool, &socket, &tls), 0);  // in use
    EXPECT_EQ(WS_PoolPut(pool, 900, nullptr), 1);   // back into its own slot
    WS_PoolRemove(pool, 900);
    EXPECT_EQ(WS_PoolGet(pool, &socket, &tls), 0);
    EXPECT_EQ(WS_PoolPut(pool, 901, nullptr), 1);
    WS_PoolRemove(pool, 901);
    WS_PoolDestroy(&pool);
}

}  // namespace
