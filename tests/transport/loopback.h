// Loopback peers for the TCP library's tests: listeners on ports the system picks (the suites
// run in parallel) and connected socket pairs, closed when the test ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/tcplib.h"

namespace loopback {

// The local port of a socket.
inline uint16_t port_of(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

// Descriptors closed at the end of the scope.
class Sockets {
public:
    Sockets() = default;
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;
    ~Sockets() {
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    int keep(int fd) {
        fds_.push_back(fd);
        return fd;
    }

    // A listener of the library on 127.0.0.1 and a port the system picks.
    int listener() {
        const int fd = TCP_AcceptConnection("127.0.0.1", 0);
        EXPECT_GT(fd, 2);
        return keep(fd);
    }

    // A connected pair: the client made by TCP_Connect, the server side by TCP_WaitConnection.
    std::pair<int, int> pair() {
        const int server = listener();
        const int client = keep(TCP_Connect("127.0.0.1", port_of(server)));
        EXPECT_GT(client, 2);
        uint32_t peer = 0;
        const int accepted = keep(TCP_WaitConnection(server, &peer));
        EXPECT_GT(accepted, 2);
        EXPECT_EQ(peer, 0x7F000001u);
        return {client, accepted};
    }

private:
    std::vector<int> fds_;
};

// Reads exactly n bytes with a 5 s guard; fewer when the peer stops sending.
inline std::string read_raw(int fd, size_t n) {
    std::string bytes;
    while (bytes.size() < n) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 5000) <= 0) break;
        char chunk[4096];
        const size_t want = n - bytes.size() < sizeof chunk ? n - bytes.size() : sizeof chunk;
        const ssize_t got = recv(fd, chunk, want, 0);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
}

inline void write_raw(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

}  // namespace loopback
