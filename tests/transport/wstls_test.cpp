// TLS handshakes on loopback with the test CA's material: the client and the server role, what
// the client refuses (another CA, another name, an old protocol, no CA chain at all), client
// certificates, and receiving over TLS.
#include "transport/wstls.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <future>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/testca.h"
#include "log_capture.h"
#include "loopback.h"
#include "transport/wscerts.h"
#include "transport/wscodes.h"
#include "transport/wsconnection.h"
#include "transport/wshttp_read.h"
#include "transport/wstransport.h"

namespace {

// Passed as the time-out of connects, handshakes and receives. The silent-peer tests pass 1 and
// then expect at least 900 ms to have gone by, so the unit is seconds.
constexpr int32_t kTimeout = 5;

// The handshake's log line of a failed certificate check, as the verification flags give it.
std::string VerifyFailureLine(const char* host, uint32_t flags) {
    // The verification info is written with an empty prefix. The line is then compared byte for
    // byte with the captured log, so this format has to match the handshake's own failure line
    // exactly, with the flags printed as an unsigned decimal.
    char text[512];
    mbedtls_x509_crt_verify_info(text, sizeof text, "", flags);
    char line[1024];
    std::snprintf(line, sizeof line, "Falha no SSL <%s> - erro=<%u - %s>", host, flags, text);
    return line;
}

// Sends for the plain server without raising SIGPIPE when the client has gone.
int SendNoSignal(void* context, const unsigned char* data, size_t length) {
    // MSG_NOSIGNAL turns a write to a peer that has already closed into an error return instead of
    // SIGPIPE, which would end the test process. Every negative result becomes the library's send
    // failure code.
    const ssize_t sent = send(static_cast<mbedtls_net_context*>(context)->fd, data, length,
                              MSG_NOSIGNAL);
    return sent < 0 ? MBEDTLS_ERR_NET_SEND_FAILED : static_cast<int>(sent);
}

// An mbed TLS server written here rather than with the server role, for what the server role
// cannot be told to do: stop at an older protocol version, or end the session with a close
// notification.
int32_t PlainMbedServer(int fd, const testca::Files& files, int max_minor,
                        const std::function<void(mbedtls_ssl_context*)>& after) {
    mbedtls_net_context net;
    net.fd = fd;
    mbedtls_ssl_config config;
    mbedtls_ssl_context ssl;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_x509_crt cert;
    mbedtls_pk_context key;
    // Every context is initialised before any step can fail, so the frees at the end are valid
    // whichever step stopped the chain.
    mbedtls_ssl_config_init(&config);
    mbedtls_ssl_init(&ssl);
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_x509_crt_init(&cert);
    mbedtls_pk_init(&key);
    // Each step runs only while rc is still 0, so the returned value is the first failing mbed TLS
    // code, or the handshake's result.
    int rc = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0);
    if (rc == 0) rc = mbedtls_x509_crt_parse_file(&cert, files.hostCert.c_str());
    if (rc == 0) rc = mbedtls_pk_parse_keyfile(&key, files.hostKey.c_str(), nullptr);
    if (rc == 0) {
        rc = mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_SERVER,
                                         MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    }
    if (rc == 0) {
        mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &drbg);
        // Minor 1 of major 3 is TLS 1.0 and minor 3 is TLS 1.2. The Tls11 cases pass minor 2, so
        // the server offers at most TLS 1.1.
        mbedtls_ssl_conf_min_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3,
                                     MBEDTLS_SSL_MINOR_VERSION_1);
        mbedtls_ssl_conf_max_version(&config, MBEDTLS_SSL_MAJOR_VERSION_3, max_minor);
        rc = mbedtls_ssl_conf_own_cert(&config, &cert, &key);
    }
    if (rc == 0) rc = mbedtls_ssl_setup(&ssl, &config);
    if (rc == 0) {
        // No receive-with-time-out callback is given, so a read blocks until data arrives or the
        // peer closes.
        mbedtls_ssl_set_bio(&ssl, &net, SendNoSignal, mbedtls_net_recv, nullptr);
        rc = mbedtls_ssl_handshake(&ssl);
    }
    // `after` runs only after a successful handshake and before any free, so it can still write on
    // the session and send a close notification. Its outcome does not change rc.
    if (rc == 0 && after) after(&ssl);
    mbedtls_pk_free(&key);
    mbedtls_x509_crt_free(&cert);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&config);
    // The socket is left open here; the calling thread disconnects it.
    return rc;
}

// Host and OtherCaHost differ only in the certificate and key the server role loads.
// HostRequiringClientCert also hands it the test CA so it demands a client certificate. Tls11 uses
// the plain server.
enum class Server { Host, OtherCaHost, HostRequiringClientCert, Tls11 };
// TestCa and OtherCa load a CA folder for the client. The other two leave the chain null: one
// points the system bundle at the test CA, the other at a file that is never created.
enum class Chain { TestCa, OtherCa, SystemBundleOfTestCa, NoBundle };

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT failing in SetUp stops the test before its body runs, so no test runs without
        // the CA files.
        ASSERT_EQ(testca::Make(dir_.path(), &files_), 0);
        WS_TransportInit();
        listener_ = sockets_.listener();
    }
    void TearDown() override {
        // The server thread is waited for first, because it may still be using credentials_, which
        // are destroyed two lines later. The system CA file is reset so the next test starts from
        // the default bundle.
        if (server_.valid()) server_.wait();
        WS_CloseConnection(&client_);
        WS_FreeCaCert(chain_);
        WS_FreeClientCert(clientCert_);
        WS_TlsServerDestroy(credentials_);
        WS_TlsSetSystemCaFile(nullptr);
    }

    // Loads a CA folder that holds only the given certificate file.
    mbedtls_x509_crt* LoadChain(const std::string& cert) {
        // Call this at most once per test. A second mkdir of the existing folder fails the
        // expectation, which is why the debug-level test reuses chain_ after its first case.
        const std::string folder = dir_ / "chain";
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        zvtest::put_file(folder + "/ca.crt", zvtest::file_bytes(cert));
        EXPECT_EQ(WS_LoadCaCert(folder.c_str(), &chain_), 0);
        return chain_;
    }

    // Starts the server role on the next connection to the listener; after the handshake it
    // runs after on the secured connection, then closes it. ServerResult gives the handshake's
    // result.
    void StartServer(Server kind, std::function<void(WS_CONNECTION*)> after = {}) {
        // An empty CA path tells the server role not to ask for a client certificate.
        const bool other = kind == Server::OtherCaHost;
        const bool require = kind == Server::HostRequiringClientCert;
        ASSERT_EQ(WS_TlsServerCreate((other ? files_.otherHostCert : files_.hostCert).c_str(),
                                     (other ? files_.otherHostKey : files_.hostKey).c_str(),
                                     files_.dhParams.c_str(),
                                     require ? files_.caCert.c_str() : "", &credentials_),
                  0);
        // The thread gets copies of these members, so the test thread can reset credentials_ to
        // null while the server still holds the pointer it was started with.
        WS_TLS_SERVER* credentials = credentials_;
        const int listener = listener_;
        server_ = std::async(std::launch::async, [=] {
            WS_CONNECTION exchange{-1, nullptr, {}, {}, {}, 0};
            uint32_t peer = 0;
            // The accept waits 10 and returns -1 when no client comes; ServerResult then reports
            // the server as failed.
            if (WS_TcpAccept(&exchange.socket, &peer, listener, 10) != 0) return -1;
            // The 1 selects the server role with its credentials. There is no CA chain, client
            // certificate, host name or minimum version on this side.
            const int32_t rc = WS_TlsHandshake(&exchange, kTimeout, 1, credentials, nullptr,
                                               nullptr, nullptr, nullptr);
            if (rc == 0 && after) after(&exchange);
            WS_CloseConnection(&exchange);
            return rc;
        });
    }

    // Starts the plain mbed TLS server on the next connection.
    void StartPlainServer(int max_minor, std::function<void(mbedtls_ssl_context*)> after = {}) {
        const int listener = listener_;
        // The thread owns its own copy of the file paths.
        const testca::Files files = files_;
        server_ = std::async(std::launch::async, [=] {
            int32_t fd = -1;
            uint32_t peer = 0;
            if (WS_TcpAccept(&fd, &peer, listener, 10) != 0) return -1;
            const int32_t rc = PlainMbedServer(fd, files, max_minor, after);
            // PlainMbedServer leaves the socket open, so it is disconnected here whatever the
            // handshake gave.
            TCP_Disconnect(fd);
            return rc;
        });
    }

    // A null min_minor lets the handshake keep its own lowest version. A failed connect is
    // recorded as a failure, but the handshake is still attempted on the socket that is left.
    int32_t ClientHandshake(mbedtls_x509_crt* ca, const char* host,
                            const int32_t* min_minor = nullptr) {
        EXPECT_EQ(WS_TcpConnect(&client_, "127.0.0.1", loopback::port_of(listener_), kTimeout), 0);
        return WS_TlsHandshake(&client_, kTimeout, 0, nullptr, ca, clientCert_, host, min_minor);
    }

    // get() blocks until the server thread returns and leaves the future invalid, so TearDown's
    // valid() check then skips waiting.
    int32_t ServerResult() { return server_.get(); }

    zvtest::TempDir dir_;
    testca::Files files_;
    loopback::Sockets sockets_;
    logcap::Capture log_;
    int listener_ = -1;
    mbedtls_x509_crt* chain_ = nullptr;
    WS_CLIENT_CERT* clientCert_ = nullptr;
    WS_TLS_SERVER* credentials_ = nullptr;
    WS_CONNECTION client_{-1, nullptr, {}, {}, {}, 0};
    std::future<int32_t> server_;
};

struct HandshakeCase {
    const char* name;
    Server server;
    Chain chain;
    const char* host;
    bool clientCert;        // the client presents the test CA's client certificate
    int32_t minMinor;       // 0: the client passes none
    bool clientOk, serverOk;
    // For example, ServerCertificateFromTheOtherCa expects kNotVerified exactly, while
    // ClientCertificateRequiredAndMissing leaves 0 and only needs a result below -1000.
    int32_t code;           // the client's result when it fails; 0: any code below -1000
    uint32_t flags;         // verification flags of the client's failure line; 0: no such line
    const char* version;    // protocol of a successful handshake
};

// Handshake failures report the mbed TLS code shifted by -1000. VERIFY_FAILED is -0x2700, or
// -9984, which gives -10984.
constexpr int32_t kNotVerified = MBEDTLS_ERR_X509_CERT_VERIFY_FAILED - 1000;

const HandshakeCase kHandshakes[] = {
    {"VerifiedServer", Server::Host, Chain::TestCa, "localhost", false, 0, true, true, 0, 0,
     "TLSv1.2"},
    {"ServerCertificateFromTheOtherCa", Server::OtherCaHost, Chain::TestCa, "localhost", false, 0,
     false, false, kNotVerified, MBEDTLS_X509_BADCERT_NOT_TRUSTED, nullptr},
    {"ChainOfACaThatDidNotIssueIt", Server::Host, Chain::OtherCa, "localhost", false, 0, false,
     false, kNotVerified, MBEDTLS_X509_BADCERT_NOT_TRUSTED, nullptr},
    {"CertificateForAnotherHostName", Server::Host, Chain::TestCa, "example.org", false, 0, false,
     false, kNotVerified, MBEDTLS_X509_BADCERT_CN_MISMATCH, nullptr},
    {"NoChainVerifiesWithTheSystemBundle", Server::Host, Chain::SystemBundleOfTestCa, "localhost",
     false, 0, true, true, 0, 0, "TLSv1.2"},
    {"NoChainAndNoSystemBundleIsRefused", Server::Host, Chain::NoBundle, "localhost", false, 0,
     false, false, MBEDTLS_ERR_SSL_CA_CHAIN_REQUIRED - 1000, 0, nullptr},
    {"ClientCertificateRequiredAndMissing", Server::HostRequiringClientCert, Chain::TestCa,
     "localhost", false, 0, false, false, 0, 0, nullptr},
    {"ClientCertificateRequiredAndGiven", Server::HostRequiringClientCert, Chain::TestCa,
     "localhost", true, 0, true, true, 0, 0, "TLSv1.2"},
    {"ServerCappedAtTls11IsRefused", Server::Tls11, Chain::TestCa, "localhost", false, 0, false,
     false, MBEDTLS_ERR_SSL_BAD_HS_PROTOCOL_VERSION - 1000, 0, nullptr},
    {"ServerCappedAtTls11WhenTheCallerAllowsIt", Server::Tls11, Chain::TestCa, "localhost", false,
     MBEDTLS_SSL_MINOR_VERSION_2, true, true, 0, 0, "TLSv1.1"},
};

// gtest then prints the case name rather than the struct's raw bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class TlsHandshake : public Tls, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(TlsHandshake, OutcomeAndLog) {
    const HandshakeCase& c = GetParam();
    mbedtls_x509_crt* chain = nullptr;
    // The system-bundle cases keep chain null, so the client falls back to the file given to
    // WS_TlsSetSystemCaFile. For NoBundle that file does not exist, which gives CA_CHAIN_REQUIRED.
    switch (c.chain) {
    case Chain::TestCa: chain = LoadChain(files_.caCert); break;
    case Chain::OtherCa: chain = LoadChain(files_.otherCaCert); break;
    case Chain::SystemBundleOfTestCa: WS_TlsSetSystemCaFile(files_.caCert.c_str()); break;
    case Chain::NoBundle: WS_TlsSetSystemCaFile((dir_ / "no-bundle.crt").c_str()); break;
    }
    if (c.clientCert) {
        ASSERT_EQ(WS_LoadClientCert(files_.clientCert.c_str(), files_.clientKey.c_str(),
                                    &clientCert_),
                  0);
    }
    if (c.server == Server::Tls11) StartPlainServer(MBEDTLS_SSL_MINOR_VERSION_2);
    else StartServer(c.server);

    // minMinor 0 stands for no minimum, which is passed as null.
    const int32_t rc = ClientHandshake(chain, c.host, c.minMinor != 0 ? &c.minMinor : nullptr);
    if (c.clientOk) {
        EXPECT_EQ(rc, 0);
        EXPECT_NE(client_.tls, nullptr);
    } else {
        // A refused handshake leaves no TLS context but keeps the socket. It is closed here,
        // before ServerResult waits for the server thread.
        EXPECT_LT(rc, -1000);
        EXPECT_EQ(client_.tls, nullptr);
        // The socket stays for the caller to close.
        EXPECT_GE(client_.socket, 0);
        WS_CloseConnection(&client_);
    }
    if (c.code != 0) {
        EXPECT_EQ(rc, c.code);
    }
    // With the plain server this is PlainMbedServer's rc.
    const int32_t server = ServerResult();
    if (c.serverOk) EXPECT_EQ(server, 0);
    else EXPECT_NE(server, 0);

    const auto secured = log_.starting(WS_TAG_HTTP_SRV, "Conexao segura efetuada - ");
    if (c.version != nullptr) {
        // One line from each role that is ours (the plain server logs nothing).
        const size_t ours = c.server == Server::Tls11 ? 1u : 2u;
        ASSERT_EQ(secured.size(), ours);
        const std::string prefix = std::string("Conexao segura efetuada - ") + c.version + " - ";
        EXPECT_EQ(secured[0].text.substr(0, prefix.size()), prefix);
        EXPECT_GT(secured[0].text.size(), prefix.size());   // the suite's name follows
        EXPECT_EQ(secured[0].level, WS_LEVEL_PROGRESS);
    } else {
        EXPECT_TRUE(secured.empty());
    }
    const auto failures = log_.starting(WS_TAG_HTTP_SRV, "Falha no SSL <" + std::string(c.host) + ">");
    // The failure line is checked only when flags are given. Other refusals may or may not log
    // one.
    if (c.flags != 0) {
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].text, VerifyFailureLine(c.host, c.flags));
        EXPECT_EQ(failures[0].level, WS_LEVEL_FAILURE);
    }
}

// The generated test names come from each case's name, which is why those names hold only letters.
INSTANTIATE_TEST_SUITE_P(Cases, TlsHandshake, ::testing::ValuesIn(kHandshakes),
                         [](const ::testing::TestParamInfo<HandshakeCase>& info) {
                             return std::string(info.param.name);
                         });

// The TLS library's own debug lines (level 8 under "MBEDSSL") come out when the level hook
// passes level 8 at the library's start, and only then.
TEST_F(Tls, LibraryDebugLinesFollowTheLevelAtStart) {
    struct Case {
        uint8_t level;
        bool debug_lines;
    } cases[] = {{255, true}, {8, true}, {7, false}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        // The hook's value is read when the transport starts, so WS_TransportInit is called again
        // after each change.
        logcap::Capture::level() = c.level;
        WS_TransportInit();
        // Only the first case loads the chain; later cases reuse chain_, since LoadChain can run
        // once per test.
        mbedtls_x509_crt* chain = c.level == 255 ? LoadChain(files_.caCert) : chain_;
        StartServer(Server::Host);
        ASSERT_EQ(ClientHandshake(chain, "localhost"), 0);
        EXPECT_EQ(ServerResult(), 0);
        WS_CloseConnection(&client_);
        // Nulling credentials_ lets the next StartServer create fresh ones and stops TearDown from
        // destroying them a second time.
        WS_TlsServerDestroy(credentials_);
        credentials_ = nullptr;
        // A case counts as debug output if any MBEDSSL line containing "handshake" was logged at
        // the debug level.
        const auto lines = log_.containing(WS_TAG_MBEDSSL, "handshake");
        const bool debug = std::any_of(lines.begin(), lines.end(), [](const logcap::Line& l) {
            return l.level == WS_LEVEL_DEBUG;
        });
        EXPECT_EQ(debug, c.debug_lines);
        log_.clear();
    }
    // Level 255 is restored and the transport started again, so later tests see the default level.
    logcap::Capture::level() = 255;
    WS_TransportInit();
}

TEST_F(Tls, TheSystemBundleDoesNotTrustTheTestCa) {
    // TearDown has reset the system CA file to null, so the client falls back to this default
    // bundle, which does not hold the test CA.
    if (!zvtest::exists("/etc/ssl/certs/ca-certificates.crt")) {
        GTEST_SKIP() << "no system CA bundle (package ca-certificates)";
    }
    StartServer(Server::Host);
    EXPECT_LT(ClientHandshake(nullptr, "localhost"), -1000);
    EXPECT_NE(ServerResult(), 0);
    const auto failures = log_.starting(WS_TAG_HTTP_SRV, "Falha no SSL <localhost>");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, VerifyFailureLine("localhost", MBEDTLS_X509_BADCERT_NOT_TRUSTED));
}

TEST_F(Tls, ClientWithoutAHostNameIsRefused) {
    StartServer(Server::Host);
    // The chain is valid, but with no host name the handshake is still refused. The client is
    // closed before waiting so the server's handshake can end.
    EXPECT_LT(ClientHandshake(LoadChain(files_.caCert), nullptr), -1000);
    WS_CloseConnection(&client_);
    EXPECT_NE(ServerResult(), 0);
}

TEST_F(Tls, SilentServerEndsTheHandshakeAfterTheTimeOut) {
    // Nobody accepts: the kernel completes the connection, and the ClientHello gets no answer.
    EXPECT_EQ(WS_TcpConnect(&client_, "127.0.0.1", loopback::port_of(listener_), kTimeout), 0);
    // The handshake time-out here is 1 second. Checking for 900 ms rather than 1000 leaves room
    // for the clock's granularity.
    const auto start = std::chrono::steady_clock::now();
    const int32_t rc = WS_TlsHandshake(&client_, 1, 0, nullptr, LoadChain(files_.caCert),
                                       nullptr, "localhost", nullptr);
    // The receive callback's failure, as the library reports it.
    EXPECT_EQ(rc, MBEDTLS_ERR_NET_RECV_FAILED - 1000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // A handshake that times out leaves no TLS context behind.
    EXPECT_EQ(client_.tls, nullptr);
}

TEST_F(Tls, SilentAndClosedPeersGiveTheTransportCause) {
    std::promise<void> done;
    std::shared_future<void> client_done = done.get_future().share();
    // The session stays open and silent until the promise is set. A shared_future is used because
    // std::function needs a callable that can be copied, and a plain future cannot be.
    StartServer(Server::Host, [client_done](WS_CONNECTION*) { client_done.wait(); });
    ASSERT_EQ(ClientHandshake(LoadChain(files_.caCert), "localhost"), 0);
    char data[64];
    int32_t received = -1;
    const auto start = std::chrono::steady_clock::now();
    // The 1-second wait ends with the transport's time-out code, and no bytes are counted.
    EXPECT_EQ(WS_Receive(&client_, data, sizeof data, &received, 1), WS_ERR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(received, 0);
    done.set_value();   // the server closes its socket without a close notification
    // With the session now gone, the same receive reports WS_ERR_CLOSED rather than an error from
    // the TLS layer.
    EXPECT_EQ(WS_Receive(&client_, data, sizeof data, &received, kTimeout), WS_ERR_CLOSED);
    EXPECT_EQ(ServerResult(), 0);
}

TEST_F(Tls, PooledContextServesTheExchangeThatTakesIt) {
    std::promise<void> done;
    std::shared_future<void> client_done = done.get_future().share();
    StartServer(Server::Host, [client_done](WS_CONNECTION* server) {
        WS_Send(server, "data", 4);
        client_done.wait();
    });
    ASSERT_EQ(ClientHandshake(LoadChain(files_.caCert), "localhost"), 0);
    // As a pool hands a connection over: the socket and the context move to a new exchange.
    WS_CONNECTION taken{client_.socket, nullptr, {}, {}, {}, 0};
    // The context is moved to `taken`. Clearing client_ stops TearDown from closing the socket and
    // context a second time.
    WS_TlsRebind(client_.tls, &taken);
    client_.socket = -1;
    client_.tls = nullptr;
    EXPECT_NE(taken.tls, nullptr);
    char data[16];
    int32_t received = 0;
    ASSERT_EQ(WS_Receive(&taken, data, sizeof data, &received, kTimeout), 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(received)), "data");
    // Once "data" has been read, nothing further is buffered, so the next read times out.
    EXPECT_EQ(WS_Receive(&taken, data, sizeof data, &received, 1), WS_ERR_TIMEOUT);
    done.set_value();
    WS_CloseConnection(&taken);
    EXPECT_EQ(ServerResult(), 0);
}

TEST_F(Tls, CloseNotificationCountsAsClosed) {
    StartPlainServer(MBEDTLS_SSL_MINOR_VERSION_3, [](mbedtls_ssl_context* ssl) {
        // The client first reads "bye", then sees the close notification as WS_ERR_CLOSED.
        mbedtls_ssl_write(ssl, reinterpret_cast<const unsigned char*>("bye"), 3);
        mbedtls_ssl_close_notify(ssl);
    });
    ASSERT_EQ(ClientHandshake(LoadChain(files_.caCert), "localhost"), 0);
    char data[64];
    int32_t received = 0;
    ASSERT_EQ(WS_Receive(&client_, data, sizeof data, &received, kTimeout), 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(received)), "bye");
    EXPECT_EQ(WS_Receive(&client_, data, sizeof data, &received, kTimeout), WS_ERR_CLOSED);
    EXPECT_EQ(ServerResult(), 0);
}

TEST_F(Tls, HttpResponseReadOverTls) {
    StartServer(Server::Host, [](WS_CONNECTION* server) {
        WS_SendPrintf(server, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Chunk sizes are hexadecimal: 5 gives "5" and 40000 gives "9c40". The final "0" chunk
        // ends the body.
        WS_SendPrintf(server, "%x\r\n%s\r\n", 5, "hello");
        const std::string big(40000, 'z');   // more than one TLS record and one TCP read
        WS_SendPrintf(server, "%zx\r\n", big.size());
        WS_Send(server, big.data(), static_cast<int32_t>(big.size()));
        WS_SendPrintf(server, "\r\n0\r\n\r\n");
    });
    ASSERT_EQ(ClientHandshake(LoadChain(files_.caCert), "localhost"), 0);
    // This returns 1 on success. The input buffer has to exist before the head is read.
    ASSERT_EQ(WS_BufReserve(&client_.input, WS_INPUT_SIZE), 1);
    client_.noDataLog = 1;
    uint32_t bytes = 0;
    ASSERT_EQ(WS_HttpReadHead(&client_, kTimeout, &bytes, 0), 0);
    EXPECT_EQ(client_.head.status, 200);
    ASSERT_EQ(client_.head.chunked, 1);
    ASSERT_EQ(WS_HttpReadBodyChunked(&client_, kTimeout), 0);
    const std::string body(reinterpret_cast<char*>(client_.body.Dados), client_.body.Tamanho);
    EXPECT_EQ(body, "hello" + std::string(40000, 'z'));
    // TearDown only closes the connection, so the buffers and head are freed here.
    WS_BufFree(&client_.input);
    WS_BufFree(&client_.body);
    WS_HttpFreeHead(&client_.head);
    EXPECT_EQ(ServerResult(), 0);
}

}  // namespace
