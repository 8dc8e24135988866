// The HTTP client against the scripted loopback server: the exact request heads (direct,
// through a proxy, raw), the CONNECT tunnel, the status rules and bodies, the byte counters, TLS
// and the head that does not fit.
#include "transport/wshttp_client.h"


#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_exchange.h"
#include "log_capture.h"
#include "support/httpserver.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "transport/wscerts.h"
#include "transport/wscodes.h"
#include "transport/wstls.h"
#include "transport/wstransport.h"

namespace {

using httptest::Answer;

class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override { WS_TransportInit(); }

    int32_t Post(const std::string& url, const std::string& text) {
        const WS_HTTP_BODY body = httpx::Body(text);
        response_.clear();
        return WS_HttpRequest(WS_METHOD_POST, url.c_str(), &body, &response_, &settings_);
    }
    int32_t Get(const std::string& url) {
        response_.clear();
        return WS_HttpRequest(WS_METHOD_GET, url.c_str(), nullptr, &response_, &settings_);
    }

    WS_HTTP_SETTINGS settings_ = httpx::Settings();
    httpx::Response response_;
};

TEST_F(HttpClient, PostSendsTheStandardHeadThenTheExtraLinesAndTheBody) {
    httptest::Server server;
    server.setDefault(Answer{.body = "<ok/>"});
    settings_.extraHeaders = "SOAPAction: \"urn:x\"\r\nX-Trace: 7\r\n";
    const std::string url = server.url() + "/Authorize?a=1";
    ASSERT_EQ(Post(url, "<doc>1</doc>"), 0);
    EXPECT_EQ(response_.text(), "<ok/>");
    EXPECT_EQ(response_.bodyLength, 6);

    const std::vector<httptest::Received> got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    const std::string port = std::to_string(server.port());
    const std::string head =
        "POST /Authorize?a=1 HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        port +
        "\r\n"
        "Accept-Encoding: identity\r\n"
        "User-Agent: Pranoxa HTTP 1.0\r\n"
        "Connection: Keep-Alive\r\n"
        "Content-Type: text/xml; charset=utf-8\r\n"
        "Content-Length: 12\r\n"
        "SOAPAction: \"urn:x\"\r\n"
        "X-Trace: 7\r\n"
        "\r\n";
    EXPECT_EQ(got[0].head, head);
    EXPECT_EQ(got[0].body, "<doc>1</doc>");
    // Head and body out; the answer's head and its body with the NUL in.
    EXPECT_EQ(settings_.bytesSent, head.size() + 12);
    const std::string answerHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(settings_.bytesReceived, answerHead.size() + 6);
}

TEST_F(HttpClient, SettingsNameTheUserAgentAndTheContentType) {
    httptest::Server server;
    settings_.userAgent = "Vessa/2";
    settings_.contentType = "application/soap+xml";
    ASSERT_EQ(Post(server.url() + "/x", "b"), 0);
    const auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header("User-Agent"), "Vessa/2");
    EXPECT_EQ(got[0].header("Content-Type"), "application/soap+xml");
}

TEST_F(HttpClient, AnAddressWithoutPathGetsTheRootWithThePortInHost) {
    httptest::Server server;
    ASSERT_EQ(Get(server.url()), 0);
    const auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].head, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                               "\r\nAccept-Encoding: identity\r\nUser-Agent: Pranoxa HTTP 1.0\r\n"
                               "Connection: Keep-Alive\r\n\r\n");
    // No body was sent, so nothing is counted as sent.
    EXPECT_EQ(settings_.bytesSent, 0u);
}

TEST_F(HttpClient, HttpThroughAProxyCarriesTheAbsoluteUrlWithItsPort) {
    httptest::Server proxy(httptest::Options{.proxy = true});
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());
    settings_.proxy = proxyText.c_str();
    struct Case {
        const char* url;
        const char* line;
        const char* host;
    };
    const Case cases[] = {
        {"http://vessa.example/Authorize", "POST http://vessa.example:80/Authorize HTTP/1.1",
         "vessa.example"},
        {"http://vessa.example:8081", "POST http://vessa.example:8081/ HTTP/1.1",
         "vessa.example:8081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_EQ(Post(c.url, "<a/>"), 0);
        const auto got = proxy.requests();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().requestLine(), c.line);
        EXPECT_EQ(got.back().header("Host"), c.host);
    }
}

TEST_F(HttpClient, HttpsThroughAProxyOpensATunnelAndRefusalsGiveTheStatus) {
    zvtest::TempDir dir;
    testca::Files files;
    ASSERT_EQ(testca::Make(dir.path(), &files), 0);
    mbedtls_x509_crt* chain = nullptr;
    ASSERT_EQ(WS_LoadCaCert(files.caFolder.c_str(), &chain), 0);
    httptest::Server origin(
        httptest::Options{.tls = true, .certFile = files.hostCert, .keyFile = files.hostKey});
    origin.setDefault(Answer{.body = "tunnelled"});
    httptest::Server proxy(httptest::Options{.proxy = true});
    proxy.script(1, {Answer{.status = 407, .body = "who?"}});
    const std::string proxyText = "127.0.0.1:" + std::to_string(proxy.port());
    settings_.proxy = proxyText.c_str();
    settings_.caEnabled = 1;
    settings_.caChain = chain;
    settings_.extraHeaders = "X-Only-Origin: 1\r\n";

    // Tunnel open: the CONNECT head goes to the proxy, the request to the origin over TLS.
    ASSERT_EQ(Post(origin.url() + "/Authorize", "<a/>"), 0);
    EXPECT_EQ(response_.text(), "tunnelled");
    auto got = proxy.requests();
    ASSERT_EQ(got.size(), 1u);
    const std::string port = std::to_string(origin.port());
    EXPECT_EQ(got[0].head, "CONNECT localhost:" + port +
                               " HTTP/1.1\r\n"
                               "Pragma: no-cache\r\nProxy-Connection: Keep-Alive\r\n"
                               "Host: localhost:" +
                               port +
                               "\r\n"
                               "Accept-Encoding: identity\r\nUser-Agent: Pranoxa HTTP 1.0\r\n"
                               "Connection: Keep-Alive\r\n\r\n");
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].requestLine(), "POST /Authorize HTTP/1.1");
    EXPECT_EQ(origin.requests()[0].header("X-Only-Origin"), "1");

    // Refused: 2000 + status; an https address without port asks for port 443.
    EXPECT_EQ(Post("https://localhost/Authorize", "<a/>"), 2407);
    got = proxy.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].requestLine(), "CONNECT localhost:443 HTTP/1.1");
    EXPECT_EQ(got[1].header("Host"), "localhost");
    EXPECT_EQ(origin.requests().size(), 1u);
    WS_FreeCaCert(chain);
}

TEST_F(HttpClient, HttpsVerifiesTheServerAlways) {
    zvtest::TempDir dir;
    testca::Files files;
    ASSERT_EQ(testca::Make(dir.path(), &files), 0);
    mbedtls_x509_crt* chain = nullptr;
    ASSERT_EQ(WS_LoadCaCert(files.caFolder.c_str(), &chain), 0);
    httptest::Server server(
        httptest::Options{.tls = true, .certFile = files.hostCert, .keyFile = files.hostKey});
    server.setDefault(Answer{.body = "secure"});
    settings_.caChain = chain;
    settings_.caEnabled = 1;
    ASSERT_EQ(Get(server.url() + "/x"), 0);
    EXPECT_EQ(response_.text(), "secure");

    // Without the flag the chain is not used: the system's CAs do not know the test CA.
    WS_TlsSetSystemCaFile(files.otherCaCert.c_str());
    settings_.caEnabled = 0;
    EXPECT_LT(Get(server.url() + "/x"), WS_TLS_CODE_BASE);
    WS_TlsSetSystemCaFile(nullptr);
    WS_FreeCaCert(chain);
}

TEST_F(HttpClient, StatusRulesAndBodyFramings) {
    using Framing = Answer::Framing;
    struct Case {
        const char* name;
        Answer answer;
        int32_t keepOnError;
        int32_t result;
        const char* body;  // nullptr: none handed over
    };
    const std::string big(5000, 'z');
    const Case cases[] = {
        {"continue then ok", Answer{.body = "fine", .continuePreface = true}, 0, 0, "fine"},
        {"created", Answer{.status = 201, .body = "new"}, 0, 0, "new"},
        {"no content", Answer{.status = 204, .framing = Framing::None}, 1, 2204, nullptr},
        {"not modified", Answer{.status = 304, .framing = Framing::None}, 1, 2304, nullptr},
        {"error dropped", Answer{.status = 500, .body = "<fault/>"}, 0, 2500, nullptr},
        {"error kept", Answer{.status = 500, .body = "<fault/>"}, 1, 2500, "<fault/>"},
        {"chunked",
         Answer{.body = "a chunked body over several chunks", .framing = Framing::Chunked}, 0, 0,
         "a chunked body over several chunks"},
        {"to close", Answer{.body = big, .framing = Framing::ToClose}, 0, 0, big.c_str()},
        {"empty", Answer{.body = ""}, 0, 0, nullptr},
        {"no answer", Answer{.closeWithoutAnswer = true}, 1, WS_ERR_CLOSED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httptest::Server server;
        server.setDefault(c.answer);
        response_.keepOnError = c.keepOnError;
        EXPECT_EQ(Post(server.url() + "/s", "<q/>"), c.result);
        if (c.body == nullptr) {
            EXPECT_EQ(response_.body, nullptr);
            EXPECT_EQ(response_.bodyLength, 0);
        } else {
            EXPECT_EQ(response_.text(), c.body);
            EXPECT_EQ(response_.bodyLength, static_cast<int32_t>(std::string(c.body).size() + 1));
        }
    }
}

TEST_F(HttpClient, ReceivedBytesCountTheHeadsAndTheBodyWithItsNul) {
    using Framing = Answer::Framing;
    struct Case {
        const char* name;
        Answer answer;
        std::string heads;  // every head the client reads
    };
    const Case cases[] = {
        {"chunked", Answer{.body = "0123456789abcdef", .framing = Framing::Chunked},
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"to close", Answer{.body = "0123456789abcdef", .framing = Framing::ToClose},
         "HTTP/1.1 200 OK\r\n\r\n"},
        {"after continue", Answer{.body = "0123456789abcdef", .continuePreface = true},
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httptest::Server server;
        server.setDefault(c.answer);
        ASSERT_EQ(Post(server.url() + "/n", "<q/>"), 0);
        EXPECT_EQ(settings_.bytesReceived, c.heads.size() + 16 + 1);
    }
}

TEST_F(HttpClient, AnAnswerLaterThanTheReceiveTimeOutFails) {
    httptest::Server server;
    server.setDefault(Answer{.body = "late", .delayMs = 1500});
    settings_.receiveTimeout = 1;
    EXPECT_EQ(Post(server.url() + "/slow", "<q/>"), WS_ERR_TIMEOUT);
    EXPECT_EQ(response_.body, nullptr);
}

// The millisecond form gives the whole request exactly its time-out, whatever the receive
// time-out in seconds says: an answer 1.2 s after the request is read within 2,000 ms and cut
// off within 1,000 ms, over plain TCP and over TLS; a time-out of 0 ms or less sends nothing.
TEST_F(HttpClient, TheMillisecondFormGivesTheRequestExactlyItsTimeOut) {
    const httpx::TestCa ca;
    const std::string texto = "<q/>";
    const WS_HTTP_BODY body = httpx::Body(texto);
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        httptest::Server server(tls ? ca.server() : httptest::Options{});
        server.setDefault(Answer{.body = "<ok/>", .delayMs = 1200});
        if (tls) ca.verify(&settings_);
        settings_.receiveTimeout = 30;
        const std::string url = server.url() + "/Authorize";
        struct Caso {
            int32_t timeout_ms;
            int32_t resultado;
        };
        for (const Caso& c : {Caso{2000, 0}, Caso{1000, WS_ERR_TIMEOUT}}) {
            SCOPED_TRACE(c.timeout_ms);
            response_.clear();
            EXPECT_EQ(WS_HttpRequestMs(WS_METHOD_POST, url.c_str(), &body, &response_, &settings_,
                                       c.timeout_ms),
                      c.resultado);
            if (c.resultado == WS_ERR_TIMEOUT) {
                EXPECT_EQ(response_.body, nullptr);
            } else {
                EXPECT_EQ(response_.text(), "<ok/>");
            }
        }
        const size_t antes = server.requests().size();
        const int conexoes = server.connections();
        for (const int32_t nada : {0, -5}) {
            response_.clear();
            EXPECT_EQ(WS_HttpRequestMs(WS_METHOD_POST, url.c_str(), &body, &response_, &settings_,
                                       nada),
                      WS_ERR_TIMEOUT);
        }
        EXPECT_EQ(server.requests().size(), antes);
        EXPECT_EQ(server.connections(), conexoes);
    }
}

// The time-out, in milliseconds, of the poll thread tid of this process is blocked in
// (/proc/self/task/<tid>/syscall: the call's number and arguments while it waits); -1 while it
// runs or waits in another call.
int64_t PollTimeoutOf(pid_t tid) {
    std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string fds, count, timeout;
    if (!(state >> number >> fds >> count >> timeout)) return -1;   // "running"
    const unsigned long long third = std::stoull(timeout, nullptr, 16);
#ifdef SYS_poll
    if (number == SYS_poll) return static_cast<int32_t>(static_cast<uint32_t>(third));
#endif
    if (number == SYS_ppoll && third != 0) {
        // The waiting thread's own timespec, unchanged while it waits.
        const auto* left = reinterpret_cast<const timespec*>(static_cast<uintptr_t>(third));
        return int64_t{left->tv_sec} * 1000 + left->tv_nsec / 1000000;
    }
    return -1;
}

// A host that never takes the connection (its listener's queue is full, so the kernel drops the
// request's SYN and the connect waits): the millisecond form's connect waits what is left of its
// 5,300 ms, never the 6,000 ms of a wait rounded up to whole seconds. The wait's own time-out is
// read where the thread waits (its poll's argument), so no clock of the test decides.
TEST_F(HttpClient, TheMillisecondFormsConnectWaitsNoLongerThanWhatIsLeft) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // One connection the listener never accepts fills its queue.
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/Authorize";
    const WS_HTTP_BODY body = httpx::Body("<q/>");
    settings_.connectTimeout = 30;
    settings_.receiveTimeout = 30;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> ended{false};
    int32_t result = 0;
    std::thread request([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        result = WS_HttpRequestMs(WS_METHOD_POST, url.c_str(), &body, &response_, &settings_, 5300);
        ended = true;
    });
    int64_t wait_ms = -1;
    while (!ended && wait_ms <= 0) {
        if (tid != 0) wait_ms = PollTimeoutOf(tid);
        if (wait_ms <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Letting the listener go refuses the connect at its SYN's next try: the row ends early.
    close(listener);
    request.join();
    close(filler);
    EXPECT_NE(result, 0);
    ASSERT_GT(wait_ms, 0) << "the connect never waited";
    EXPECT_LE(wait_ms, 5300);
}

// A host that sends its answer a byte at a time, each byte well within the receive time-out,
// is cut off when the time-out has passed for the answer as a whole, not when the last byte
// comes (the dribble would take over 20 s; the bound is half of that, whatever the load). On a
// loaded machine the 1 s deadline may pass during the TLS handshake already: that ends in the
// same time-out code.
TEST_F(HttpClient, AnAnswerDribbledByteByByteIsCutOffAtTheReplyDeadline) {
    zvtest::TempDir dir;
    testca::Files files;
    ASSERT_EQ(testca::Make(dir.path(), &files), 0);
    mbedtls_x509_crt* chain = nullptr;
    ASSERT_EQ(WS_LoadCaCert(files.caFolder.c_str(), &chain), 0);
    const Answer dribble{.body = std::string(200, 'x'), .byteDelayMs = 100};
    const auto dribble_time = std::chrono::milliseconds(100) * 220;
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        httptest::Server server(httptest::Options{
            .tls = tls, .certFile = files.hostCert, .keyFile = files.hostKey});
        server.setDefault(dribble);
        settings_.caChain = chain;
        settings_.caEnabled = 1;
        settings_.receiveTimeout = 1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Post(server.url() + "/slow", "<q/>"), WS_ERR_TIMEOUT);
        EXPECT_LT(std::chrono::steady_clock::now() - start, dribble_time / 2);
        EXPECT_EQ(response_.body, nullptr);
    }
    WS_FreeCaCert(chain);
}

// A host that sends its side of the TLS handshake a byte at a time, each byte well within the
// connect time-out, is cut off at the deadline of the whole exchange (the receive time-out),
// not when its handshake would end (over 80 s at this pace; the bound is an eighth of that),
// and the caller learns it as the time-out it is, as at any other step of the exchange.
// Nothing of the request goes.
TEST_F(HttpClient, AHandshakeDribbledByteByByteIsCutOffAtTheExchangeDeadline) {
    const httpx::TestCa ca;
    httptest::Server server(ca.server());
    server.dribbleHandshakes(100);
    ca.verify(&settings_);
    settings_.connectTimeout = 5;
    settings_.receiveTimeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Post(server.url() + "/slow", "<q/>"), WS_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, NoContentIsNotReadEvenWhenTheServerSendsBytes) {
    // A 204 that (wrongly) carries a length: the client must not wait for or take a body.
    httptest::Server server;
    server.setDefault(Answer{.raw = "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n"});
    response_.keepOnError = 1;
    EXPECT_EQ(Get(server.url() + "/s"), 2204);
    EXPECT_EQ(response_.body, nullptr);
}

TEST_F(HttpClient, ARawHeadGoesOutUnchangedAndItsAnswerHeadComesBack) {
    httptest::Server server;
    const std::string answer = "HTTP/1.1 200 OK\r\nX-Reply: 1\r\nContent-Length: 2\r\n\r\n";
    server.setDefault(Answer{.raw = answer + "hi"});
    std::string raw = "OPTIONS /raw HTTP/1.1\r\nHost: anything\r\n\r\n";
    char* text = raw.data();
    WS_HTTP_BODY body{};
    body.rawHead = &text;
    body.rawHeadLength = static_cast<int32_t>(raw.size());
    ASSERT_EQ(WS_HttpRequest(WS_METHOD_RAW, (server.url() + "/ignored").c_str(), &body, &response_,
                             &settings_),
              0);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].head, raw);
    ASSERT_NE(response_.head, nullptr);
    EXPECT_EQ(std::string(response_.head, response_.headLength), answer);
    EXPECT_EQ(response_.text(), "hi");
}

TEST_F(HttpClient, RefusesBadArgumentsAndHeadsThatDoNotFit) {
    httptest::Server server;
    const std::string url = server.url() + "/x";
    response_.clear();
    EXPECT_EQ(WS_HttpRequest(3, url.c_str(), nullptr, &response_, &settings_), WS_ERR_ARGUMENT);
    EXPECT_EQ(WS_HttpRequest(WS_METHOD_RAW, url.c_str(), nullptr, &response_, &settings_),
              WS_ERR_ARGUMENT);
    EXPECT_EQ(WS_HttpRequest(WS_METHOD_GET, url.c_str(), nullptr, nullptr, &settings_),
              WS_ERR_ARGUMENT);
    EXPECT_EQ(Get("ftp://127.0.0.1/x"), WS_ERR_URL);

    const std::string line = "X-Fill: " + std::string(4100, 'f') + "\r\n";
    settings_.extraHeaders = line.c_str();
    EXPECT_EQ(Post(url, "<a/>"), WS_ERR_HEAD_SIZE);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, LogsTheExchangeUnderItsTags) {
    logcap::Capture log;
    httptest::Server server;
    server.setDefault(Answer{.status = 500, .body = "bad"});
    EXPECT_EQ(Post(server.url() + "/p", "<a/>"), 2500);
    const auto start = log.starting("HTTP-TX",
                                    "Executando requisicao HTTP - TipoDados: text/xml - "
                                    "TamDados: 4 - Proxy:(null) - URL:");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].level, 7);
    EXPECT_EQ(log.starting("HTTP-TX", "Header Http - Tamanho: ").size(), 1u);
    const auto result = log.starting("HTTP-RX", "Retorno requisicao HTTP - RC: 2500 - TamDados: 4");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].level, 5);
    EXPECT_EQ(log.starting("HTTP-TX", "Socket de Saida = <").size(), 1u);
}

}  // namespace
