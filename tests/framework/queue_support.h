// Test support for the message queues: raw datagram sockets that stand in for a writer or a
// reader of a mailslot queue, message builders and a read helper.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/msgqueue.h"
#include "runtime/errors.h"

namespace queuetest {

// Socket path of mailslot queue name under a temporary product root.
template <typename Root>
std::string MailslotPath(const Root& root, const std::string& name) {
    return root / ("mailslot/" + name);
}

inline sockaddr_un Address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// Deterministic bytes: n of them, different for each seed.
inline std::string Pattern(size_t n, uint32_t seed) {
    std::string bytes(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// One tagged chunk: FE FF FD, the type, the payload.
inline std::string Tagged(uint8_t type, const std::string& payload) {
    return std::string{'\xFE', '\xFF', '\xFD', static_cast<char>(type)} + payload;
}

// A datagram socket connected to a queue's socket: a writer that sends chunks as they are given.
// Named (autobound) like the queue's own writers unless asked otherwise.
class RawSender {
public:
    explicit RawSender(const std::string& path, bool named = true) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (named) {
            sockaddr_un self{};
            self.sun_family = AF_UNIX;
            EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)), 0);
        }
        const sockaddr_un address = Address(path);
        EXPECT_EQ(connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
    }
    ~RawSender() { close(fd_); }
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    void Send(const std::string& chunk) {
        EXPECT_EQ(send(fd_, chunk.data(), chunk.size(), 0), static_cast<ssize_t>(chunk.size()))
            << std::strerror(errno);
    }

private:
    int fd_ = -1;
};

// A datagram socket bound where a queue's reader would be, to catch what a writer sends.
class RawReader {
public:
    explicit RawReader(const std::string& path) : path_(path) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            mkdir(path.substr(0, slash).c_str(), 0770);
        }
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(path);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
    }
    ~RawReader() {
        unlink(path_.c_str());
        close(fd_);
    }
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;

    // Every datagram waiting, in order.
    std::vector<std::string> Drain() {
        std::vector<std::string> chunks;
        std::string buffer(70000, '\0');
        for (;;) {
            const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            chunks.emplace_back(buffer.data(), static_cast<size_t>(n));
        }
        return chunks;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The outcome of one ZV_MsgQueueRead.
struct ReadResult {
    int32_t rc;
    uint32_t length;
    std::string bytes;   // the first min(length, size) bytes of the buffer
};

// One read, waiting for its message however long the machine takes (a test that passes only
// on an idle machine is a fault): a message that never comes leaves the suite blocked until
// CTest's time limit fails it. Reads that end without a message are woken by the test itself.
inline ReadResult ReadOne(ZV_MsgQueue* q, uint32_t size = 65536) {
    std::string buffer(size, '\0');
    uint32_t length = 0xFFFFFFFF;
    const int32_t rc = ZV_MsgQueueRead(q, buffer.data(), size, &length);
    buffer.resize(std::min(length, size));
    return {rc, length, buffer};
}

// A queue record closed when the test ends.
struct QueueGuard {
    ZV_MsgQueue* q = nullptr;
    QueueGuard() = default;
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;
    ~QueueGuard() { Close(); }
    void Close() {
        if (q != nullptr) {
            EXPECT_EQ(ZV_MsgQueueClose(q), ZV_OK);
        }
        q = nullptr;
    }
};

}  // namespace queuetest
