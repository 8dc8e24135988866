// Contingency addresses: blocking after listed results and its end, the all-blocked restart,
// no-switch results, rotation, no other address for a request the host may have taken, one
// deadline over every address, the attempt callback, the address text, pools per address, and
// many threads posting through one set at once.
#include "transport/wscontingency.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_exchange.h"
#include "log_capture.h"
#include "support/httpserver.h"
#include "support/runtime_thread.h"
#include "transport/tcplib.h"
#include "transport/wscodes.h"
#include "transport/wstransport.h"

namespace {

using httptest::Answer;

// An address on which nothing listens: the port of a socket that was bound and closed again.
std::string RefusedAddress() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

struct Attempt {
    uint32_t index;
    std::string url;
    int32_t result;
};

class Contingency : public ::testing::Test {
  protected:
    void SetUp() override { WS_TransportInit(); }
    void TearDown() override { WS_ContingencyDestroy(set_); }

    void Create(const std::string& addresses, int32_t rotation, std::vector<int32_t> noSwitch = {},
                int32_t passes = 1) {
        noSwitch_ = std::move(noSwitch);
        WS_CONTINGENCY_CONFIG config{};
        config.blockingList = blocking_.data();
        config.blockingCount = static_cast<int32_t>(blocking_.size());
        config.noSwitchList = noSwitch_.data();
        config.noSwitchCount = static_cast<int32_t>(noSwitch_.size());
        config.rotation = rotation;
        ASSERT_EQ(WS_ContingencyCreate(&set_, passes, 0, addresses.c_str(), &config), 1);
    }

    // Posts (or sends with another method) through the set; the indexes of the addresses tried.
    std::vector<uint32_t> Post(int32_t expected, const char* path = "/svc",
                               int32_t method = WS_METHOD_POST) {
        attempts_.clear();
        settings_.contingency = set_;
        settings_.attemptCallback = &Record;
        settings_.callbackArgument = this;
        const std::string text = "<a/>";
        const WS_HTTP_BODY body = httpx::Body(text);
        response_.clear();
        EXPECT_EQ(WS_HttpRequest(method, path, &body, &response_, &settings_), expected);
        std::vector<uint32_t> indexes;
        for (const Attempt& attempt : attempts_) indexes.push_back(attempt.index);
        return indexes;
    }

    static void Record(void* self, WS_ATTEMPT attempt) {
        static_cast<Contingency*>(self)->attempts_.push_back(
            {attempt.index, attempt.url, attempt.result});
    }

    using Indexes = std::vector<uint32_t>;
    WS_CONTINGENCY* set_ = nullptr;
    std::vector<int32_t> blocking_ = {TCP_ERR_CONNECT};
    std::vector<int32_t> noSwitch_;
    std::vector<Attempt> attempts_;
    WS_HTTP_SETTINGS settings_ = httpx::Settings();
    httpx::Response response_;
};

TEST_F(Contingency, ARefusedAddressIsBlockedAndSkippedUntilItsTimeHasPassed) {
    logcap::Capture log;
    httpx::ManualClock clock;
    httptest::Server b;
    const std::string a = RefusedAddress();
    Create(a + "|" + b.url(), 1);

    EXPECT_EQ(Post(0), (Indexes{0, 1}));
    ASSERT_EQ(attempts_.size(), 2u);
    EXPECT_EQ(attempts_[0].url, a + "/svc");
    EXPECT_EQ(attempts_[0].result, TCP_ERR_CONNECT);
    EXPECT_EQ(attempts_[1].url, b.url() + "/svc");
    EXPECT_EQ(attempts_[1].result, 0);
    const auto blocked = log.starting("HTTP-RX", "Bloqueando acesso a URL " + a +
                                                     "/svc devido a "
                                                     "erro configurado como nao permitido.");
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].level, 7);

    // Rotation: requests start at B, A, B, A ...; A is skipped while blocked.
    clock.advance(1800);
    EXPECT_EQ(Post(0), (Indexes{1}));
    EXPECT_EQ(Post(0), (Indexes{1}));  // started at A: exactly the blocking time is not past
    clock.advance(1);
    EXPECT_EQ(Post(0), (Indexes{1}));
    EXPECT_EQ(Post(0), (Indexes{0, 1}));
}

TEST_F(Contingency, WhenEveryAddressIsBlockedAllAreTriedAgainFromTheFirst) {
    const std::string a = RefusedAddress();
    const std::string b = RefusedAddress();
    Create(a + "|" + b, 1);
    EXPECT_EQ(Post(TCP_ERR_CONNECT), (Indexes{0, 1}));
    // This request would start at B; both are blocked, so both are unblocked and A comes first.
    EXPECT_EQ(Post(TCP_ERR_CONNECT), (Indexes{0, 1}));
}

TEST_F(Contingency, ANoSwitchResultEndsThePassAtItsAddress) {
    struct Case {
        int32_t passes;
        Indexes tried;
    };
    const Case cases[] = {{1, {0}}, {2, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        logcap::Capture log;
        httptest::Server a;
        a.setDefault(Answer{.status = 500, .body = "fault"});
        httptest::Server b;
        Create(a.url() + "|" + b.url(), 0, {2500}, c.passes);
        // A GET may reach the host again: each pass tries it (a POST goes once, below).
        EXPECT_EQ(Post(2500, "/svc", WS_METHOD_GET), c.tried);
        EXPECT_TRUE(b.requests().empty());
        EXPECT_EQ(log.starting("HTTP-RX", "URL " + a.url() +
                                              "/svc com erro configurado para nao "
                                              "trocar de canal.")
                      .size(),
                  c.tried.size());
        WS_ContingencyDestroy(set_);
        set_ = nullptr;
    }
}

TEST_F(Contingency, RotationZeroKeepsTheAddressThatLastSucceeded) {
    httptest::Server a;
    a.setDefault(Answer{.status = 503, .body = "busy"});
    httptest::Server b;
    Create(a.url() + "|" + b.url(), 0);
    // GETs, which may go to another address after a failed answer (a POST may not, below).
    EXPECT_EQ(Post(0, "/svc", WS_METHOD_GET), (Indexes{0, 1}));
    EXPECT_EQ(Post(0, "/svc", WS_METHOD_GET), (Indexes{1}));
    EXPECT_EQ(Post(0, "/svc", WS_METHOD_GET), (Indexes{1}));
}

// The first address read the whole request and then failed: the host may have taken it. A POST
// goes to no other address and not again to this one in a later pass; its failure comes back
// (and still blocks the address when listed). A GET goes on to the next address.
TEST_F(Contingency, ARequestTheHostMayHaveTakenGoesToNoOtherAddress) {
    struct Case {
        const char* name;
        Answer answer;
        int32_t method;
        int32_t result;
        Indexes tried;
    };
    const Case cases[] = {
        {"POST answered 503", Answer{.status = 503, .body = "busy"}, WS_METHOD_POST, 2503, {0}},
        {"POST closed", Answer{.closeWithoutAnswer = true}, WS_METHOD_POST, WS_ERR_CLOSED, {0}},
        {"POST reset", Answer{.resetWithoutAnswer = true}, WS_METHOD_POST, TCP_ERR_RECEIVE, {0}},
        {"GET reset", Answer{.resetWithoutAnswer = true}, WS_METHOD_GET, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logcap::Capture log;
        httptest::Server a;
        a.setDefault(c.answer);
        httptest::Server b;
        blocking_ = {2503};
        Create(a.url() + "|" + b.url(), 0, {}, 2);
        EXPECT_EQ(Post(c.result, "/svc", c.method), c.tried);
        EXPECT_EQ(a.requests().size(), 1u);
        EXPECT_EQ(b.requests().size(), c.tried.size() - 1);
        EXPECT_EQ(log.starting("HTTP-RX", "Bloqueando acesso a URL " + a.url()).size(),
                  c.result == 2503 ? 1u : 0u);
        WS_ContingencyDestroy(set_);
        set_ = nullptr;
    }
}

// One deadline over every address: the first dribbles its TLS handshake past the receive
// time-out, and the second, which would answer, is not tried any more.
TEST_F(Contingency, NoAddressIsTriedOnceTheDeadlineHasPassed) {
    const httpx::TestCa ca;
    httptest::Server a(ca.server());
    a.dribbleHandshakes(100);
    httptest::Server b;
    Create(a.url() + "|" + b.url(), 0);
    ca.verify(&settings_);
    settings_.receiveTimeout = 1;
    EXPECT_EQ(Post(WS_ERR_TIMEOUT), (Indexes{0}));
    EXPECT_EQ(a.connections(), 1);
    EXPECT_TRUE(b.requests().empty());
}

TEST_F(Contingency, RotationOneStartsEachRequestOneAddressFurther) {
    httptest::Server a;
    httptest::Server b;
    httptest::Server c;
    Create(a.url() + "|" + b.url() + "|" + c.url(), 1);
    EXPECT_EQ(Post(0), (Indexes{0}));
    EXPECT_EQ(Post(0), (Indexes{1}));
    EXPECT_EQ(Post(0), (Indexes{2}));
    EXPECT_EQ(Post(0), (Indexes{0}));
}

TEST_F(Contingency, ThePathIsJoinedToEachAddress) {
    httptest::Server a;
    struct Case {
        std::string address;
        const char* path;
        std::string line;
    };
    const Case cases[] = {
        {a.url() + "/base", "svc", "POST /base/svc HTTP/1.1"},
        {a.url() + "/base", "/svc", "POST /base/svc HTTP/1.1"},
        {a.url() + "/only", nullptr, "POST /only HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Create(c.address, 1);
        Post(0, c.path);
        ASSERT_FALSE(a.requests().empty());
        EXPECT_EQ(a.requests().back().requestLine(), c.line);
    }
}

TEST_F(Contingency, TheAddressTextGivesOneAddressPerPiece) {
    struct Case {
        const char* text;
        int32_t created;
        uint32_t count;
    };
    const Case cases[] = {
        {"http://a", 1, 1},
        {"http://a|http://b", 1, 2},
        {"http://a|http://b|", 1, 2},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"|", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        logcap::Capture log;
        WS_CONTINGENCY* set = nullptr;
        EXPECT_EQ(WS_ContingencyCreate(&set, 1, 0, c.text, nullptr), c.created);
        EXPECT_EQ(WS_ContingencyCount(set), c.count);
        if (c.created == 0) {
            EXPECT_EQ(set, nullptr);
            const auto lines = log.starting("WEBSVC", "Nao foram fornecedias URLs de contingencia");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 0);
        } else {
            const auto lines = log.starting("WEBSVC", "Dados de contingencia inicializados");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 1);
        }
        WS_ContingencyDestroy(set);
    }
}

TEST_F(Contingency, WithoutConfigurationTheDefaultsBlockAndRotate) {
    httptest::Server b;
    const std::string text = RefusedAddress() + "|" + b.url();
    ASSERT_EQ(WS_ContingencyCreate(&set_, 0, 0, text.c_str(), nullptr), 1);
    EXPECT_EQ(Post(0), (Indexes{0, 1}));  // -107 is in the default blocking list
    EXPECT_EQ(Post(0), (Indexes{1}));
    EXPECT_EQ(Post(0), (Indexes{1}));  // started at A, still blocked
}

TEST_F(Contingency, EachAddressMayHaveItsPool) {
    httptest::Server a;
    WS_CONTINGENCY_CONFIG config{};
    config.rotation = 0;
    config.poolEnabled = 1;
    config.maxCnxs = 2;
    config.tempoDeVida = 300;
    ASSERT_EQ(WS_ContingencyCreate(&set_, 1, 0, a.url().c_str(), &config), 1);
    Post(0);
    Post(0);
    EXPECT_EQ(a.connections(), 1);
    EXPECT_EQ(a.requests().size(), 2u);
}

TEST_F(Contingency, ManyThreadsPostThroughOneSetAndItsPools) {
    httptest::Server a;
    httptest::Server b;
    a.setDefault(Answer{.echo = true});
    b.setDefault(Answer{.echo = true});
    WS_CONTINGENCY_CONFIG config{};
    config.rotation = 1;
    config.poolEnabled = 1;
    config.maxCnxs = 3;
    config.tempoDeVida = 300;
    const std::string text = a.url() + "|" + b.url();
    ASSERT_EQ(WS_ContingencyCreate(&set_, 1, 0, text.c_str(), &config), 1);

    constexpr int kThreads = 8;
    constexpr int kRequests = 25;
    std::mutex mutex;
    std::vector<std::string> wrong;
    {
        std::vector<std::unique_ptr<zvtest::RuntimeThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<zvtest::RuntimeThread>([&, t] {
                WS_HTTP_SETTINGS settings = httpx::Settings();
                settings.contingency = set_;
                for (int r = 0; r < kRequests; ++r) {
                    const std::string text =
                        "<t>" + std::to_string(t) + "-" + std::to_string(r) + "</t>";
                    const WS_HTTP_BODY body = httpx::Body(text);
                    httpx::Response response;
                    const int32_t rc =
                        WS_HttpRequest(WS_METHOD_POST, "/echo", &body, &response, &settings);
                    if (rc != 0 || response.text() != text) {
                        std::lock_guard<std::mutex> lock(mutex);
                        wrong.push_back(text + " -> " + std::to_string(rc) + " " + response.text());
                    }
                }
            }));
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first: " << wrong.front();
    EXPECT_EQ(a.requests().size() + b.requests().size(), size_t{kThreads * kRequests});
    // Pools of 3 connections: most requests went over kept connections.
    EXPECT_LT(a.connections() + b.connections(), kThreads * kRequests);
}

}  // namespace
