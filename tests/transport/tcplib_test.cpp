/*
 * Drives the TCP layer end to end over loopback socket pairs: one end sends or writes raw bytes
 * and the test checks what the other end reads, returns or reports. The tests cover framings,
 * time-outs, peers that close or stop reading, connects and name lookups, listeners, waits on many
 * sockets, handle checks and address text. Framings are small numbers passed to the send and
 * receive calls. Tests read the exact wire bytes with read_raw, so a header's layout is checked
 * directly and not only by a round trip. Lookup tests run in child processes that see a loopback
 * name server alone, so the host's own resolver setup cannot decide a result.
 */
#include "transport/tcplib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "loopback.h"
#include "support/child_process.h"
#include "support/dns_peer.h"
#include "support/temp_dir.h"

namespace {

using loopback::port_of;
using loopback::read_raw;
using loopback::write_raw;
using Clock = std::chrono::steady_clock;

// Each int is truncated to a char, so headers holding zero or high bytes can be written inline;
// bytes({0x03, 0x00}) gives a two-character string holding 3 and then 0.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Uses the monotonic clock, so a change of the system clock cannot skew the time-out checks.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each case pairs a framing with the exact bytes the peer must read for the same 3-byte payload.
// Each read takes exactly wire.size() bytes, so a header of the wrong length shifts later cases or
// leaves bytes behind, and the final wait catches those bytes.
TEST(TcpFraming, WireBytesOfEachFraming) {
    struct Case {
        int16_t type;
        std::string wire;
    } cases[] = {
        {1, bytes({0x03, 0x00}) + "ABC"},
        {2, bytes({0x05, 0x00}) + "ABC"},
        {3, bytes({0x00, 0x03}) + "ABC"},
        {4, bytes({0x00, 0x05}) + "ABC"},
        {5, "0003ABC"},
        {6, "0007ABC"},
        {7, "ABC"},
        {8, bytes({0x03, 0x00, 0x00, 0x00}) + "ABC"},
        {9, bytes({0x00, 0x00, 0x00, 0x03}) + "ABC"},
        {90, bytes({0x0B, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}) + "ABC"},
    };
    // One pair serves every case, so stray bytes from one framing would show up in the next case's
    // read.
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    for (const auto& c : cases) {
        EXPECT_EQ(TCP_SendMessage(client, "ABC", 3, c.type), 3) << c.type;
        EXPECT_EQ(read_raw(server, c.wire.size()), c.wire) << c.type;
    }
    // A zero-second wait that returns 0 shows the socket holds nothing beyond the expected wire
    // images.
    EXPECT_EQ(TCP_WaitMessage(server, 0), 0);  // nothing more was sent
}

// The numbers next to the valid ranges (0, 10, 89, 91) and a negative one must be refused in both
// directions.
TEST(TcpFraming, UnknownFramingsAreRefused) {
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    char buffer[16];
    int16_t received = -1;
    for (int16_t type : {0, 10, 89, 91, -1}) {
        EXPECT_EQ(TCP_SendMessage(client, "ABC", 3, type), TCP_ERR_FRAMING) << type;
        // The receive refuses the framing before it reads anything, so received keeps its -1
        // sentinel and the socket stays empty, as the checks after the loop show.
        EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, sizeof buffer, &received, type, 0),
                  TCP_ERR_FRAMING)
            << type;
    }
    EXPECT_EQ(TCP_WaitMessage(server, 0), 0);
    EXPECT_EQ(received, -1);
}

// The bytes follow i*7, so a dropped or shifted byte changes the comparison. Framing 7 is left out
// because it carries no length, so one receive need not return the whole message.
TEST(TcpFraming, EveryFramingCarriesAMessageBothWays) {
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    std::string payload(5000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    for (int16_t type : {1, 2, 3, 4, 5, 6, 8, 9, 90}) {
        // The last argument of the Ex forms is a time-out in seconds, as the time-out tests
        // measure.
        ASSERT_EQ(TCP_SendMessageEx(client, payload.data(), 5000, type, 5), 5000) << type;
        std::string buffer(6000, '\0');
        int16_t received = 0;
        // The buffer is 1000 bytes larger than the message, so a result of 5000 shows the header's
        // length ended the read, not the buffer's size.
        ASSERT_EQ(TCP_ReceiveMessageEx(server, buffer.data(), 6000, &received, type, 5), 5000)
            << type;
        EXPECT_EQ(received, 5000);
        EXPECT_EQ(buffer.substr(0, 5000), payload) << type;
    }
}

// What a receive makes of a header (and payload) the peer wrote.
TEST(TcpFraming, ReceivedLengthsAreNeverTrusted) {
    // size is the receive buffer's length and result is the expected return, either a byte count
    // or a TCP_ERR code. A size of 40000 is above 32767, so those cases are refused for a length
    // the 16-bit result cannot hold and not for a small buffer.
    struct Case {
        const char* what;
        int16_t type;
        std::string wire;
        int32_t size;
        int16_t result;
        size_t left_unread;  // payload bytes still in the socket afterwards
    } cases[] = {
        {"framing 2 counts its header", 2, bytes({0x0A, 0x00}) + "12345678", 50, 8, 0},
        {"framing 90 counts 8", 90, bytes({0x0B, 0x00, 0, 1, 0, 0, 0, 0, 0, 1}) + "xyz", 50, 3,
         0},
        {"longer than the buffer", 1, bytes({100, 0}) + std::string(100, 'p'), 50,
         TCP_ERR_TOO_LONG, 100},
        {"exactly the buffer", 3, bytes({0, 50}) + std::string(50, 'p'), 50, 50, 0},
        {"16-bit field above 32767", 1, bytes({0x00, 0x80}) + std::string(10, 'p'), 40000,
         TCP_ERR_TOO_LONG, 10},
        {"big-endian 0xFFFF", 4, bytes({0xFF, 0xFF}) + "pp", 40000, TCP_ERR_TOO_LONG, 2},
        {"framing 90 above 32767", 90, bytes({0xFF, 0xFF, 0, 1, 0, 0, 0, 0, 0, 1}), 40000,
         TCP_ERR_TOO_LONG, 0},
        {"32-bit above the 16-bit result", 8, bytes({0x00, 0x80, 0, 0}) + "pp", 40000,
         TCP_ERR_TOO_LONG, 2},
        {"32-bit negative", 9, bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "pp", 40000, TCP_ERR_TOO_LONG,
         2},
        {"framing 2 below its header", 2, bytes({0x01, 0x00}) + "p", 50, TCP_ERR_SHORT, 1},
        {"framing 4 below its header", 4, bytes({0x00, 0x00}), 50, TCP_ERR_SHORT, 0},
        {"framing 6 below its header", 6, "0003p", 50, TCP_ERR_SHORT, 1},
        {"framing 90 below 8", 90, bytes({0x07, 0x00, 0, 1, 0, 0, 0, 0, 0, 1}) + "p", 50,
         TCP_ERR_SHORT, 1},
        {"framing 5 not digits", 5, "12a4p", 50, TCP_ERR_SHORT, 1},
        {"framing 2 empty payload", 2, bytes({0x02, 0x00}), 50, 0, 0},
        {"framing 1 empty payload", 1, bytes({0x00, 0x00}), 50, 0, 0},
        {"framing 6 at its limit", 6, "0009abcde", 50, 5, 0},
    };
    // Each case gets a fresh pair, so left_unread counts only that case's bytes.
    for (const auto& c : cases) {
        loopback::Sockets sockets;
        const auto [client, server] = sockets.pair();
        write_raw(client, c.wire);
        std::string buffer(static_cast<size_t>(c.size), '\0');
        // -7 is a sentinel: received must take the result on success and stay untouched on every
        // error.
        int16_t received = -7;
        const int16_t result =
            TCP_ReceiveMessageEx(server, buffer.data(), c.size, &received, c.type, 2);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(received, result > 0 ? result : -7) << c.what;
        // On success the payload is the tail of the wire image, because every header comes before
        // its payload.
        if (result > 0) {
            EXPECT_EQ(buffer.substr(0, static_cast<size_t>(result)),
                      c.wire.substr(c.wire.size() - static_cast<size_t>(result)))
                << c.what;
        }
        // Closing the write side lets read_raw stop at end of stream, so its size counts exactly
        // what the receive left behind. A message that is too long keeps its payload in the socket
        // and is not read into the buffer.
        shutdown(client, SHUT_WR);
        EXPECT_EQ(read_raw(server, 100000).size(), c.left_unread) << c.what;
    }
}

// Each framing's header limits the length it can send. Framing 5 writes four decimal digits, so
// 9999 is sent and 10000 refused. Framing 6 also counts its 4-digit header: 9995 + 4 = 9999.
// Framing 2 counts its 2 bytes: 65533 + 2 = 65535. Framing 90 counts 8, so 65528 + 8 is one past
// 65535. A refused send writes nothing.
TEST(TcpFraming, SendersRefuseLengthsTheirHeaderCannotHold) {
    struct Case {
        int16_t type;
        int32_t length;
        int32_t result;
    } cases[] = {
        {5, 9999, 9999},   {5, 10000, TCP_ERR_SEND}, {6, 9995, 9995},
        {6, 9996, TCP_ERR_SEND}, {1, 65535, 65535},  {1, 65536, TCP_ERR_SEND},
        {2, 65533, 65533}, {2, 65534, TCP_ERR_SEND}, {90, 65528, TCP_ERR_SEND},
        {1, -1, TCP_ERR_SEND},
    };
    // 70000 bytes cover every case's length, so the send never reads past the payload.
    const std::string payload(70000, 'q');
    for (const auto& c : cases) {
        loopback::Sockets sockets;
        const auto [client, server] = sockets.pair();
        EXPECT_EQ(TCP_SendMessageEx(client, payload.data(), c.length, c.type, 5), c.result)
            << c.type << " " << c.length;
        shutdown(client, SHUT_WR);
        // After the shutdown the server reads all the send wrote; on success that exceeds length
        // because the header goes out too.
        const size_t sent = read_raw(server, 100000).size();
        if (c.result < 0) {
            EXPECT_EQ(sent, 0u) << c.type << " " << c.length;
        } else {
            EXPECT_GT(sent, static_cast<size_t>(c.length)) << c.type;
        }
    }
}

// With no header, a receive returns at most the buffer's size of what has arrived and leaves the
// rest for the next call. Once the peer has closed and nothing is left, it reports TCP_ERR_CLOSED.
TEST(TcpFraming, TheUnframedFormTakesWhatOneReadReturns) {
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    write_raw(client, "hello");
    // Waiting first makes the 3-byte read find data already there, so the 3-then-2 split does not
    // hang on arrival timing.
    ASSERT_EQ(TCP_WaitMessage(server, 2), 1);
    char buffer[3];
    int16_t received = 0;
    EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, 3, &received, 7, 2), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    EXPECT_EQ(received, 3);
    EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, 3, &received, 7, 2), 2);
    close(client);
    EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, 3, &received, 7, 2), TCP_ERR_CLOSED);
}

// A receive with nothing arriving must wait out its full 2 s before it returns TCP_ERR_TIMEOUT.
TEST(TcpReceive, ASilentPeerTimesOut) {
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    char buffer[16];
    int16_t received = 0;
    const auto start = Clock::now();
    EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, sizeof buffer, &received, 1, 2),
              TCP_ERR_TIMEOUT);
    EXPECT_GE(seconds_since(start), 1.9);

    // The time-out also applies after the header has been read, while the payload stalls.
    write_raw(client, bytes({0x05, 0x00}) + "ab");  // stops in the middle of the payload
    EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, sizeof buffer, &received, 1, 1),
              TCP_ERR_TIMEOUT);
}

// An empty stream, a partial header and a partial payload all end in TCP_ERR_CLOSED, with a
// time-out and without one, and a second receive after the close reports the same.
TEST(TcpReceive, APeerThatClosesIsReported) {
    struct Case {
        std::string wire;
    } cases[] = {{""}, {bytes({0x05})}, {bytes({0x05, 0x00}) + "ab"}};
    for (const auto& c : cases) {
        loopback::Sockets sockets;
        const auto [client, server] = sockets.pair();
        if (!c.wire.empty()) write_raw(client, c.wire);
        shutdown(client, SHUT_WR);
        char buffer[16];
        int16_t received = 0;
        EXPECT_EQ(TCP_ReceiveMessageEx(server, buffer, sizeof buffer, &received, 1, 2),
                  TCP_ERR_CLOSED)
            << c.wire.size();
        EXPECT_EQ(TCP_ReceiveMessage(server, buffer, sizeof buffer, &received, 1),
                  TCP_ERR_CLOSED);
    }
}

// The server end is closed before any send. Early sends can still succeed into the kernel buffer
// until the peer's reset comes back, so the loop retries up to 100 times with 10 ms pauses. The
// process must survive, and TCP_GetError must then hold a nonzero code.
TEST(TcpSend, AClosedPeerFailsTheSendWithoutASignal) {
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    TCP_Disconnect(server);
    const std::string payload(1000, 's');
    int32_t result = 0;
    for (int i = 0; i < 100 && result >= 0; ++i) {
        result = TCP_SendMessage(client, payload.data(), 1000, 1);
        if (result >= 0) usleep(10000);
    }
    EXPECT_EQ(result, TCP_ERR_SEND);
    EXPECT_NE(TCP_GetError(), 0);
}

// Both buffers shrink to 4096 bytes, so 30000-byte messages fill them fast. With nobody reading, a
// send cannot finish within its 1 s time-out and returns TCP_ERR_SEND_TIMEOUT instead of blocking;
// 200 tries bound the loop.
TEST(TcpSend, APeerThatStopsReadingTimesTheSendOut) {
    loopback::Sockets sockets;
    const auto [client, server] = sockets.pair();
    const int small = 4096;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string payload(30000, 'w');
    int32_t result = 0;
    for (int i = 0; i < 200 && result >= 0; ++i) {
        result = TCP_SendMessageEx(client, payload.data(), 30000, 8, 1);
    }
    EXPECT_EQ(result, TCP_ERR_SEND_TIMEOUT);
}

// A refused connection and a name that does not resolve have separate codes. A null host counts as
// unresolvable, and port 70000, beyond 16 bits, gives TCP_ERR_CONNECT.
TEST(TcpConnect, FailuresHaveTheirCodes) {
    loopback::Sockets sockets;
    // A port that was just free: nothing listens on it.
    const int probe = sockets.listener();
    // The port is read while the listener is open; after TCP_Disconnect nothing listens there.
    const uint16_t closed_port = port_of(probe);
    TCP_Disconnect(probe);

    EXPECT_EQ(TCP_Connect("127.0.0.1", closed_port), TCP_ERR_CONNECT);
    EXPECT_EQ(TCP_ConnectEx("127.0.0.1", closed_port, 2), TCP_ERR_CONNECT);
    EXPECT_EQ(TCP_Connect("no-such-host.invalid", 80), TCP_ERR_RESOLVE);
    // Time for the system's resolver to give up on a name server that does not answer.
    EXPECT_EQ(TCP_ConnectEx("no-such-host.invalid", 80, 60), TCP_ERR_RESOLVE);
    EXPECT_EQ(TCP_Connect(nullptr, 80), TCP_ERR_RESOLVE);
    EXPECT_EQ(TCP_Connect("127.0.0.1", 70000), TCP_ERR_CONNECT);
}

// A name server on loopback that gives one name an address, knows no other and never answers
// one (the system's resolver would wait 30 s for it), and a listener to connect to. Each case
// runs in a child that sees that server alone.
class TcpLookup : public ::testing::Test {
protected:
    // The child's exit code when no mount namespace could be made, so the test skips instead of
    // failing.
    static constexpr int kNoNamespace = 250;

    // The name server must be up and its resolv.conf written before any child uses them. port_ is
    // the loopback listener every connect case targets.
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        ASSERT_TRUE(peer_.write_resolv_conf(conf_));
        port_ = port_of(sockets_.listener());
    }
    // The body's result in a child that sees the name server alone; kNoNamespace when no mount
    // namespace could be made for it.
    int in_child(const std::function<int()>& body) {
        return zvtest::run_in_child([&] {
            return zvtest::use_name_server_alone(conf_) ? body() : kNoNamespace;
        });
    }

    // The peer answers endereco.korvo.test with the loopback address and never answers
    // mudo.korvo.test.
    zvtest::DnsPeer peer_{{{"endereco.korvo.test", htonl(INADDR_LOOPBACK)}}, {"mudo.korvo.test"}};
    zvtest::TempDir dir_;
    // conf_ is built from dir_, so dir_ must be declared first: members are initialised in
    // declaration order.
    const std::string conf_ = dir_ / "resolv.conf";
    loopback::Sockets sockets_;
    uint16_t port_ = 0;
};

// The time-out bounds a name's lookup too.
TEST_F(TcpLookup, TheTimeOutBoundsTheLookupOfAName) {
    // A result of 0 means the connect succeeded. Time-outs of -1 and 0 still connect, so neither
    // one means immediate failure.
    const struct Case {
        const char* host;
        int32_t timeout;
        int32_t result;  // 0: connected
    } cases[] = {
        {"endereco.korvo.test", 30, 0},
        {"endereco.korvo.test", -1, 0},
        {"ausente.korvo.test", 30, TCP_ERR_RESOLVE},
        {"mudo.korvo.test", 1, TCP_ERR_CONNECT_TIMEOUT},
        {"127.0.0.1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " in " + std::to_string(c.timeout) + " s");
        // A negative TCP code is turned into a positive exit status, which is why the check below
        // compares it with -c.result.
        const int code = in_child([&] {
            const int32_t fd = TCP_ConnectEx(c.host, port_, c.timeout);
            if (fd < 0) return static_cast<int>(-fd);
            TCP_Disconnect(fd);
            return 0;
        });
        // A container without the right to make mount namespaces cannot run this test.
        if (code == kNoNamespace) GTEST_SKIP() << "no mount namespace for the child";
        EXPECT_EQ(code, -c.result);
    }
}

// Lookups left running at their deadline hold a thread each until the resolver gives up: once
// there are TCP_MAX_LATE_LOOKUPS of them, a name is not looked up again, and the connect times
// out at once, so a name server that does not answer cannot pile threads up.
TEST_F(TcpLookup, LateLookupsAreBounded) {
    // The child goes three lookups past the cap. Every connect to the silent name must time out,
    // the thread count (one /proc/self/task entry per thread) may grow by at most
    // TCP_MAX_LATE_LOOKUPS, and a dotted address must still connect. The return codes 1 to 3 tell
    // which check failed.
    const int code = in_child([&] {
        const auto threads = [] {
            int n = 0;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                (void)task;
                ++n;
            }
            return n;
        };
        const int before = threads();
        for (int i = 0; i < TCP_MAX_LATE_LOOKUPS + 3; ++i) {
            if (TCP_ConnectEx("mudo.korvo.test", port_, 1) != TCP_ERR_CONNECT_TIMEOUT) return 1;
        }
        if (threads() > before + TCP_MAX_LATE_LOOKUPS) return 2;
        // A dotted address needs no lookup and still connects.
        const int32_t fd = TCP_ConnectEx("127.0.0.1", port_, 1);
        if (fd < 0) return 3;
        TCP_Disconnect(fd);
        return 0;
    });
    if (code == kNoNamespace) GTEST_SKIP() << "no mount namespace for the child";
    EXPECT_EQ(code, 0);
}

// Every descriptor the library hands out (both connect forms, the listener and the accepted
// socket) is above 2, close-on-exec and blocking, and each connected one has keep-alive on. The
// setters return 1 for a valid socket and 0 for -1.
TEST(TcpConnect, ConnectionsAreCloseOnExecWithKeepAlive) {
    loopback::Sockets sockets;
    const int listener = sockets.listener();
    const int plain = sockets.keep(TCP_Connect("localhost", port_of(listener)));
    const int timed = sockets.keep(TCP_ConnectEx("127.0.0.1", port_of(listener), 2));
    const int accepted = sockets.keep(TCP_WaitConnection(listener, nullptr));
    for (int fd : {listener, plain, timed, accepted}) {
        ASSERT_GT(fd, 2);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
        EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK) << fd;
        if (fd == listener) continue;
        int on = 0;
        socklen_t size = sizeof on;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
        EXPECT_EQ(on, 1) << fd;
    }
    EXPECT_EQ(TCP_SetKeepAlive(plain, 0), 1);
    EXPECT_EQ(TCP_SetTcpNoDelay(plain, 1), 1);
    EXPECT_EQ(TCP_SetKeepAlive(-1, 1), 0);
    EXPECT_EQ(TCP_SetTcpNoDelay(-1, 1), 0);
}

// The loop stops at the first failing connect, which must be a time-out after about the full
// second. sockets.keep holds each successful connection open, so the queue stays full.
TEST(TcpConnect, AFullAcceptQueueTimesTheConnectOut) {
    // A listener that never accepts, with the smallest queue: once it is full the kernel drops
    // further connection requests, so the connect cannot complete.
    loopback::Sockets sockets;
    const int listener = sockets.keep(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    int32_t result = 0;
    double waited = 0;
    for (int i = 0; i < 8 && result >= 0; ++i) {
        const auto start = Clock::now();
        result = sockets.keep(TCP_ConnectEx("127.0.0.1", port_of(listener), 1));
        waited = seconds_since(start);
    }
    EXPECT_EQ(result, TCP_ERR_CONNECT_TIMEOUT);
    EXPECT_GE(waited, 0.9);
}

// The bind fails for a port already held, an octet above 255, a name such as localhost and port
// 70000. An empty address with port 0 succeeds.
TEST(TcpListen, BadAddressesAndTakenPortsFailTheBind) {
    loopback::Sockets sockets;
    const int taken = sockets.listener();
    EXPECT_EQ(TCP_AcceptConnection("127.0.0.1", port_of(taken)), TCP_ERR_BIND);
    EXPECT_EQ(TCP_AcceptConnection("300.1.1.1", 0), TCP_ERR_BIND);
    EXPECT_EQ(TCP_AcceptConnection("localhost", 0), TCP_ERR_BIND);
    EXPECT_EQ(TCP_AcceptConnection("", 70000), TCP_ERR_BIND);
    const int any = sockets.keep(TCP_AcceptConnection("", 0));
    EXPECT_GT(any, 2);
}

// The -1 and 0 entries are skipped, and only listeners[0] and listeners[3] have a pending
// connection. Filling the records with 0xAB first makes untouched bytes show, and the two unused
// records must come back all zero.
TEST(TcpAccept, WaitMultipleConnectionStFillsOneRecordPerReadyListener) {
    loopback::Sockets sockets;
    const int32_t listeners[] = {sockets.listener(), -1, sockets.listener(), sockets.listener(),
                                 0};
    const int client0 = sockets.keep(TCP_Connect("127.0.0.1", port_of(listeners[0])));
    const int client3 = sockets.keep(TCP_Connect("127.0.0.1", port_of(listeners[3])));
    ASSERT_GT(client0, 2);
    ASSERT_GT(client3, 2);

    TCP_CONNECTION_ST records[4];
    std::memset(records, 0xAB, sizeof records);
    // The result is the count of records filled, here in the order of the listeners' positions;
    // the last argument is the time-out in seconds.
    ASSERT_EQ(TCP_WaitMultipleConnectionSt(listeners, 5, records, 4, 2), 2);
    const TCP_CONNECTION first = TCP_ConnectionFields(records[0]);
    const TCP_CONNECTION second = TCP_ConnectionFields(records[1]);
    sockets.keep(first.socket);
    sockets.keep(second.socket);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(second.index, 3);
    EXPECT_EQ(first.port, port_of(client0));
    EXPECT_EQ(second.port, port_of(client3));
    EXPECT_GT(first.socket, 2);
    EXPECT_GT(second.socket, 2);

    // The record's bytes: address, port, index, socket little-endian, the last four zero.
    const uint8_t* raw = records[1].bytes;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), 4), bytes({1, 0, 0, 0x7F}));
    EXPECT_EQ(raw[4] | raw[5] << 8, port_of(client3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 6), 4), bytes({3, 0, 0, 0}));
    // The raw socket field must equal the descriptor that TCP_ConnectionFields returns, so the
    // byte layout and the accessor agree.
    EXPECT_EQ(raw[10] | raw[11] << 8 | raw[12] << 16 | raw[13] << 24, second.socket);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 14), 4), bytes({0, 0, 0, 0}));
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[i].bytes), 18),
                  std::string(18, '\0'));
    }
}

// Listed twice, the listener yields one accepted connection, recorded at index 0, its first
// position.
TEST(TcpAccept, AListenerNamedTwiceAcceptsOnce) {
    loopback::Sockets sockets;
    const int listener = sockets.listener();
    const int32_t listeners[] = {listener, listener};
    sockets.keep(TCP_Connect("127.0.0.1", port_of(listener)));
    TCP_CONNECTION_ST records[2];
    ASSERT_EQ(TCP_WaitMultipleConnectionSt(listeners, 2, records, 2, 2), 1);
    sockets.keep(TCP_ConnectionFields(records[0]).socket);
    EXPECT_EQ(TCP_ConnectionFields(records[0]).index, 0);
}

// Arrays with no usable listener fail with TCP_ERR_WAIT for a -1 time-out and for the forms
// without a time-out, all within a second. With a 1 s time-out the St form waits it out and
// returns TCP_ERR_TIMEOUT instead.
TEST(TcpAccept, NothingToWaitOnAndNothingReady) {
    const int32_t none[] = {-1, 0, -5};
    TCP_CONNECTION_ST record;
    uint32_t peer = 0;
    int32_t index = 0;
    auto start = Clock::now();
    EXPECT_EQ(TCP_WaitMultipleConnectionSt(none, 3, &record, 1, -1), TCP_ERR_WAIT);
    EXPECT_EQ(TCP_WaitMultipleConnection(none, 3, &peer, &index), TCP_ERR_WAIT);
    EXPECT_EQ(TCP_WaitDoubleConnection(-1, 0, &peer, &index), TCP_ERR_WAIT);
    EXPECT_LT(seconds_since(start), 1.0);

    start = Clock::now();
    EXPECT_EQ(TCP_WaitMultipleConnectionSt(none, 3, &record, 1, 1), TCP_ERR_TIMEOUT);
    EXPECT_GE(seconds_since(start), 0.9);

    loopback::Sockets sockets;
    const int32_t idle[] = {sockets.listener()};
    // An idle listener times out, while a number 1000 above a listener, which the test takes to be
    // unopened, gives TCP_ERR_WAIT.
    EXPECT_EQ(TCP_WaitMultipleConnectionEx(idle, 1, &peer, &index, 1), TCP_ERR_TIMEOUT);
    const int32_t closed[] = {sockets.listener() + 1000};
    EXPECT_EQ(TCP_WaitMultipleConnectionEx(closed, 1, &peer, &index, 1), TCP_ERR_WAIT);
}

TEST(TcpAccept, ExAndDoubleFormsReportWhoWasAccepted) {
    loopback::Sockets sockets;
    const int32_t listeners[] = {sockets.listener(), sockets.listener()};
    sockets.keep(TCP_Connect("127.0.0.1", port_of(listeners[1])));
    uint32_t peer = 0;
    int32_t index = -1;
    const int accepted =
        sockets.keep(TCP_WaitMultipleConnectionEx(listeners, 2, &peer, &index, 2));
    EXPECT_GT(accepted, 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(peer, 0x7F000001u);

    sockets.keep(TCP_Connect("127.0.0.1", port_of(listeners[1])));
    int32_t which = -1;
    peer = 0;
    EXPECT_GT(sockets.keep(TCP_WaitDoubleConnection(listeners[0], listeners[1], &peer, &which)),
              2);
    EXPECT_EQ(which, listeners[1]);
    EXPECT_EQ(peer, 0x7F000001u);

    sockets.keep(TCP_Connect("127.0.0.1", port_of(listeners[0])));
    EXPECT_GT(sockets.keep(TCP_WaitMultipleConnection(listeners, 2, &peer, &index)), 2);
    EXPECT_EQ(index, 0);
}

// A -1 entry is reported not ready and a repeated socket is reported in each of its slots. A 0 s
// wait with nothing ready gives TCP_ERR_TIMEOUT, while -1 gives TCP_ERR_WAIT.
TEST(TcpWait, ReadinessOfOneAndOfManySockets) {
    loopback::Sockets sockets;
    const auto [client_a, server_a] = sockets.pair();
    const auto [client_b, server_b] = sockets.pair();
    EXPECT_EQ(TCP_WaitMessage(server_a, 0), 0);
    EXPECT_EQ(TCP_WaitMessage(-1, 0), 0);

    const int32_t watched[] = {server_a, -1, server_b, server_b};
    int32_t ready[4] = {9, 9, 9, 9};
    EXPECT_EQ(TCP_WaitMultipleMessage(watched, ready, 4, 0), TCP_ERR_TIMEOUT);
    EXPECT_EQ(TCP_WaitMultipleMessage(watched, ready, 4, -1), TCP_ERR_WAIT);

    write_raw(client_b, "x");
    EXPECT_EQ(TCP_WaitMessage(server_b, 2), 1);
    // A return of 0 means at least one socket was ready, with ready set to 1 or 0 slot by slot.
    ASSERT_EQ(TCP_WaitMultipleMessage(watched, ready, 4, 2), 0);
    EXPECT_EQ(ready[0], 0);
    EXPECT_EQ(ready[1], 0);
    EXPECT_EQ(ready[2], 1);
    EXPECT_EQ(ready[3], 1);

    close(client_a);  // an end of stream counts as readable
    EXPECT_EQ(TCP_WaitMessage(server_a, 2), 1);
}

// TCP_Disconnect leaves a pipe end open and ignores -5, but it closes a socket.
// TCP_IsValidHandleTcp judges the value pointed to: 0 and 5 are valid, -1 and a null pointer are
// not.
TEST(TcpHandles, DisconnectClosesSocketsOnly) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    TCP_Disconnect(pipe_fds[0]);
    EXPECT_NE(fcntl(pipe_fds[0], F_GETFD), -1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    TCP_Disconnect(-5);

    const int listener = TCP_AcceptConnection("127.0.0.1", 0);
    ASSERT_GT(listener, 2);
    TCP_Disconnect(listener);
    EXPECT_EQ(fcntl(listener, F_GETFD), -1);

    struct Case {
        const int32_t* socket;
        int32_t valid;
    };
    const int32_t zero = 0, five = 5, negative = -1;
    const Case cases[] = {{&zero, 1}, {&five, 1}, {&negative, 0}, {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(TCP_IsValidHandleTcp(c.socket), c.valid);
}

TEST(TcpText, AddressesVersionAndStartUp) {
    struct Case {
        uint32_t address;
        int32_t port;
        const char* plain;
        const char* with_port;
    } cases[] = {
        {0x7F000001u, 8080, "127.0.0.1", "127.0.0.1:8080"},
        {0xFFFFFFFFu, 65535, "255.255.255.255", "255.255.255.255:65535"},
        {0x0A000102u, 65536 + 21, "10.0.1.2", "10.0.1.2:21"},
        {0, 0, "0.0.0.0", "0.0.0.0:0"},
    };
    for (const auto& c : cases) {
        char plain[16];
        char with_port[22];
        EXPECT_STREQ(TCP_IPv4ToStr(plain, c.address), c.plain);
        EXPECT_STREQ(TCP_IPv4ToStrEx(with_port, c.address, c.port), c.with_port);
    }
    EXPECT_STREQ(TCP_Version(), "0220KOR");
    EXPECT_EQ(TCP_Initialize(), 1);
    EXPECT_EQ(TCP_Finalize(), 1);
}

}  // namespace
