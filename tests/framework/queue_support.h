// Test support for the message queues: raw datagram sockets that stand in for a writer or a
// reader of a mailslot queue, message builders and a read helper.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/msgqueue.h"
#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/lingering_socket.h"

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

// A member of group (a forked child dropped to zvtest::kMemberUid) with a datagram socket at
// path, as a member of a front-end's group may bind the front-end's reply queue's name while it
// is free: held until Received, or, with loop, bound and removed over and over (another socket
// each time) until Received. Ready() is 0 once its socket first held the name, else 100 (the
// drop failed) or 1 (a bind failed other than on a name held meanwhile). Received ends the child and gives how many
// datagrams its sockets took (each is shut for reading before it is closed, so that none that
// reached it goes uncounted; its name is removed first), or -1 when the child failed.
class MemberSocket {
public:
    MemberSocket(gid_t group, const std::string& path, bool loop) {
        int ready[2];
        int stop[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            if (!zvtest::become_member(group)) {
                const char code = 100;
                (void)!write(ready[1], &code, 1);
                _exit(100);
            }
            const sockaddr_un address = Address(path);
            int taken = 0;
            bool told = false;
            const auto drain = [&taken](int fd) {
                shutdown(fd, SHUT_RD);
                char byte;
                while (recv(fd, &byte, 1, MSG_DONTWAIT | MSG_TRUNC) >= 0) ++taken;
                close(fd);
            };
            if (!loop) {
                const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const char code =
                    fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                    sizeof address) == 0
                        ? 0
                        : 1;
                if (write(ready[1], &code, 1) != 1) _exit(101);
                char ignored;
                while (read(stop[0], &ignored, 1) < 0 && errno == EINTR) {
                }
                if (code == 0) unlink(path.c_str());
                if (fd >= 0) drain(fd);
                _exit(std::min(taken, 99));
            }
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            for (;;) {
                const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address),
                                                   sizeof address) == 0;
                if (!bound && !told && (fd < 0 || errno != EADDRINUSE)) {
                    // Not a name held meanwhile: this member cannot bind there at all.
                    const char code = 1;
                    (void)!write(ready[1], &code, 1);
                    _exit(101);
                }
                if (bound) {
                    if (!told) {
                        const char code = 0;
                        if (write(ready[1], &code, 1) != 1) _exit(101);
                        told = true;
                    }
                    sched_yield();
                    unlink(path.c_str());
                }
                if (fd >= 0) drain(fd);
                char ignored;
                const ssize_t got = read(stop[0], &ignored, 1);
                if (got >= 0 || (errno != EINTR && errno != EAGAIN)) break;
            }
            _exit(std::min(taken, 99));
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        char code = 101;
        if (pid_ > 0 && read(ready[0], &code, 1) == 1) ready_ = code;
        close(ready[0]);
    }
    ~MemberSocket() { Received(); }
    MemberSocket(const MemberSocket&) = delete;
    MemberSocket& operator=(const MemberSocket&) = delete;

    int Ready() const { return ready_; }
    int Received() {
        if (stop_ >= 0) close(stop_);
        stop_ = -1;
        if (pid_ > 0) {
            int status = 0;
            received_ = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) &&
                                WEXITSTATUS(status) < 100
                            ? WEXITSTATUS(status)
                            : -1;
        }
        pid_ = -1;
        return received_;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int ready_ = 101;
    int received_ = -1;
};

// The descriptors this process has open (the entries of /proc/self/fd but the listing's own);
// -1 when the listing could not be opened.
inline int OpenDescriptors() {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    closedir(listing);
    return count - 1;
}

// Watches this process's descriptor table from a thread of its own until Stop: the most
// descriptors it saw open, and whether an open of its own failed (the listing itself, or a file
// opened beside it), as the module's own opens would.
class TableWatch {
public:
    TableWatch()
        : thread_([this] {
              while (!stop_.load()) {
                  const int open = OpenDescriptors();
                  const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                  if (open < 0 || file < 0) failed_ = true;
                  if (file >= 0) close(file);
                  most_ = std::max(most_.load(), open);
              }
          }) {}
    ~TableWatch() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Most() const { return most_; }
    bool OpenFailed() const { return failed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> most_{0};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

// This process's open-files limit (soft) set for a test, and put back after it.
class FileLimit {
public:
    explicit FileLimit(rlim_t soft) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit set = saved_;
        set.rlim_cur = std::min(soft, saved_.rlim_max);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &set), 0);
        limit_ = set.rlim_cur;
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    rlim_t Limit() const { return limit_; }

private:
    rlimit saved_{};
    rlim_t limit_ = 0;
};

// What a FloodingMember passes in each datagram.
enum class Flood {
    kDescriptors,     // zvtest::FloodWithDescriptors: 252 pipe ends and a lingering connection
    kNestedSockets,   // zvtest::FloodWithNestedSockets: 253 unix sockets, each holding one
};

// How long a flood, and each wait for it, may take on a loaded machine before the test fails.
inline constexpr int kFloodSeconds = 240;

// A member forked before the test's threads run (so that no lock a thread held at the fork
// stays held in the child), which floods the datagram socket at path with count datagrams of
// 253 descriptors each (kind) once Go() is called; a byte comes to Progress() after each
// datagram that went out, and its end of file once the flood is over. Ready() waits for the
// flood and gives its code; with resets, a flood that went out gives 1 only once every lingering
// connection was reset by the receiver's side (zvtest::PeersReset, a minute at most; else 26).
// The member holds the lingering connections' peers until Stop. Every wait ends by a deadline
// (kFloodSeconds from Go): Progress() then gives false, Ready() 102, and the member is killed
// (letting go of its peers ends any wait on its connections).
class FloodingMember {
public:
    FloodingMember(gid_t group, const std::string& path, int count,
                   Flood kind = Flood::kDescriptors, bool resets = false) {
        if (pipe2(go_, O_CLOEXEC) != 0 || pipe2(progress_, O_CLOEXEC) != 0 ||
            pipe2(forked_, O_CLOEXEC) != 0)
            return;
        starter_ = std::thread([this, group, path, count, kind, resets] {
            member_ = std::make_unique<zvtest::MemberProcess>(group, [=, this] {
                close(go_[1]);
                close(progress_[0]);
                const pid_t self = getpid();
                if (write(forked_[1], &self, sizeof self) != sizeof self) return 30;
                char go = 0;
                if (read(go_[0], &go, 1) != 1) return 31;
                std::vector<int> peers;   // held until the member stops
                int rc = kind == Flood::kDescriptors
                             ? zvtest::FloodWithDescriptors(path, count, &peers, progress_[1])
                             : zvtest::FloodWithNestedSockets(path, count, &peers, progress_[1]);
                close(progress_[1]);
                if (rc == 1 && resets && !zvtest::PeersReset(peers, 60)) rc = 26;
                return rc;
            });
        });
        if (read(forked_[0], &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
        // The member has its copies: the test's write end goes, so the flood's end is an end of
        // file here.
        close(progress_[1]);
        progress_[1] = -1;
    }
    ~FloodingMember() { Stop(); }
    FloodingMember(const FloodingMember&) = delete;
    FloodingMember& operator=(const FloodingMember&) = delete;

    void Go() {
        const char go = 1;
        EXPECT_EQ(write(go_[1], &go, 1), 1);
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(kFloodSeconds);
    }
    // Waits for the next datagram of the flood: false once the flood is over, or at the
    // deadline (a failure of the test).
    bool Progress() {
        if (progress_[0] < 0) return false;
        char mark = 0;
        if (!ReadableInTime()) {
            ADD_FAILURE() << "the flood made no progress for " << kFloodSeconds << " s";
            Kill();
            return false;
        }
        ssize_t got;
        while ((got = read(progress_[0], &mark, 1)) < 0 && errno == EINTR) {
        }
        return got == 1;
    }
    // The flood's code once it is over; 102 when it was not over by the deadline.
    int Ready() {
        while (progress_[0] >= 0 && Progress()) {
        }
        if (starter_.joinable()) starter_.join();
        if (killed_) return 102;
        return member_ ? member_->Ready() : 101;
    }
    void Stop() {
        if (go_[1] >= 0) close(go_[1]);
        go_[1] = -1;
        // A flood still going is not waited for.
        if (starter_.joinable() && !Over()) Kill();
        if (starter_.joinable()) starter_.join();
        if (member_) member_->Stop();
        for (int* fd : {&go_[0], &progress_[0], &progress_[1], &forked_[0], &forked_[1]})
            if (*fd >= 0) close(*fd), *fd = -1;
    }

    // Whether the flood ended (its end of file came, or nothing more can come), now.
    bool Over() {
        if (progress_[0] < 0) return true;
        pollfd now{progress_[0], POLLIN, 0};
        return poll(&now, 1, 0) > 0 && (now.revents & POLLHUP) != 0;
    }

private:
    // Whether the progress pipe has a byte or its end of file before the deadline.
    bool ReadableInTime() {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            pollfd wait{progress_[0], POLLIN, 0};
            const int ready =
                poll(&wait, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }
    void Kill() {
        if (pid_ > 0) kill(pid_, SIGKILL);
        killed_ = true;
        if (progress_[0] >= 0) close(progress_[0]);
        progress_[0] = -1;
    }

    int go_[2] = {-1, -1};
    int progress_[2] = {-1, -1};
    int forked_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool killed_ = false;
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(kFloodSeconds);
    std::thread starter_;
    std::unique_ptr<zvtest::MemberProcess> member_;
};

}  // namespace queuetest
