// The plain-TCP side of the byte transport on loopback: listening, accepting with a time-out,
// connecting, sending, receiving and closing.
#include "transport/wstransport.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "loopback.h"
#include "runtime/clock.h"
#include "transport/tcplib.h"
#include "transport/wscodes.h"
#include "transport/wsconnection.h"

namespace {

class PlainTransport : public ::testing::Test {
protected:
    void SetUp() override {
        WS_TransportInit();
        ASSERT_EQ(WS_TcpListen(&listener_, "127.0.0.1", 0), 0);
        sockets_.keep(listener_);
    }
    void TearDown() override { WS_CloseConnection(&client_); }

    // Connects the client and accepts its connection; the accepted socket is closed at the end.
    int Connect() {
        EXPECT_EQ(WS_TcpConnect(&client_, "127.0.0.1", loopback::port_of(listener_), 5), 0);
        int32_t accepted = -1;
        uint32_t peer = 0;
        EXPECT_EQ(WS_TcpAccept(&accepted, &peer, listener_, 5), 0);
        EXPECT_EQ(peer, 0x7F000001u);
        return sockets_.keep(accepted);
    }

    loopback::Sockets sockets_;
    int32_t listener_ = -1;
    WS_CONNECTION client_{-1, nullptr, {}, {}, {}, 0};
};

TEST_F(PlainTransport, AcceptTimesOutWithTheLibrarysOwnCode) {
    int32_t accepted = -1;
    uint32_t peer = 0;
    EXPECT_EQ(WS_TcpAccept(&accepted, &peer, listener_, 1), WS_ERR_TIMEOUT);
    EXPECT_EQ(accepted, -1);
}

TEST_F(PlainTransport, ConnectAndListenFailuresAreTheTcpCodes) {
    const int32_t port = loopback::port_of(listener_);
    int32_t second = -1;
    EXPECT_EQ(WS_TcpListen(&second, "127.0.0.1", port), TCP_ERR_BIND);
    EXPECT_EQ(WS_TcpListen(&second, "not an address", 0), TCP_ERR_BIND);
    EXPECT_EQ(WS_TcpConnect(&client_, "no-such-host.invalid", port, 2), TCP_ERR_RESOLVE);
    EXPECT_EQ(client_.socket, -1);
}

TEST_F(PlainTransport, SendReceiveAndClose) {
    const int server = Connect();
    ASSERT_EQ(WS_Send(&client_, "ping", 4), 0);
    ASSERT_EQ(WS_SendPrintf(&client_, "%s-%d", "n", 42), 0);
    EXPECT_EQ(loopback::read_raw(server, 8), "pingn-42");

    loopback::write_raw(server, "pong");
    char data[16];
    int32_t received = 0;
    ASSERT_EQ(WS_Receive(&client_, data, sizeof data, &received, 5), 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(received)), "pong");
    EXPECT_EQ(WS_Receive(&client_, data, sizeof data, &received, 1), WS_ERR_TIMEOUT);
    shutdown(server, SHUT_WR);
    EXPECT_EQ(WS_Receive(&client_, data, sizeof data, &received, 5), WS_ERR_CLOSED);

    WS_CloseConnection(&client_);
    EXPECT_EQ(client_.socket, -1);
    EXPECT_EQ(client_.tls, nullptr);
    WS_CloseConnection(&client_);   // a second close does nothing
}

TEST_F(PlainTransport, FormattedSendsHoldOneToFourThousandNinetySixBytes) {
    const int server = Connect();
    const std::string most(4096, 'm');
    EXPECT_EQ(WS_SendPrintf(&client_, "%s", ""), 1);
    EXPECT_EQ(WS_SendPrintf(&client_, "%s!", most.c_str()), 1);
    ASSERT_EQ(WS_SendPrintf(&client_, "%s", most.c_str()), 0);
    EXPECT_EQ(loopback::read_raw(server, 4097), most);   // only the one that fits was sent
}

}  // namespace

namespace {

// A connect's or a send's wait is cut to what is left of the exchange's deadline to the
// millisecond, never rounded up to a whole second past it: 1.5 s left of a deadline gives at
// most 1,500 ms whatever the wait's own time-out above it, a shorter own time-out stands, no
// deadline leaves the own time-out (negative: no limit, -1), and a deadline passed is the
// time-out code.
TEST(WaitMillis, AWaitIsCutToWhatIsLeftOfTheDeadlineToTheMillisecond) {
    WS_CONNECTION exchange{};
    exchange.socket = -1;
    int64_t ms = 0;
    exchange.deadline = WS_DeadlineInMs(1500);
    ASSERT_EQ(WS_WaitMillis(&exchange, 5, &ms), 0);
    EXPECT_LE(ms, 1500);
    EXPECT_GT(ms, 0);
    ASSERT_EQ(WS_WaitMillis(&exchange, -1, &ms), 0);
    EXPECT_LE(ms, 1500);
    EXPECT_GT(ms, 0);
    ASSERT_EQ(WS_WaitMillis(&exchange, 1, &ms), 0);
    EXPECT_EQ(ms, 1000);

    exchange.deadline = 0;
    ASSERT_EQ(WS_WaitMillis(&exchange, 3, &ms), 0);
    EXPECT_EQ(ms, 3000);
    ASSERT_EQ(WS_WaitMillis(&exchange, -1, &ms), 0);
    EXPECT_EQ(ms, -1);

    uint64_t now = 0;
    ZV_ClockNow64(&now);
    exchange.deadline = now;
    EXPECT_EQ(WS_WaitMillis(&exchange, 5, &ms), WS_ERR_TIMEOUT);
    EXPECT_EQ(WS_DeadlineInMs(0), 0u);
}

}  // namespace
