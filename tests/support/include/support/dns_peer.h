// A name server on loopback for tests of name lookups: UDP port 53 (a resolv.conf names no
// other port) of an address of 127/8 of its own, so that parallel suites do not meet. It answers
// A queries from a table of names, says "no such name" for any name it does not know, and never
// answers the names it is told to keep silent on. It serves in a process of its own until it
// goes: the test process stays without threads, so that the children it forks find no lock
// held by one.
//
// A test makes a forked child (tests run as root) see it as the only name server with
// use_name_server_alone: the child gets a mount namespace of its own with the peer's resolv.conf
// bound over /etc/resolv.conf, which the rest of the machine never sees.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zvtest {

class DnsPeer {
public:
    // names: name (lower case, no final dot) to its IPv4 address in network order; silent: the
    // names whose queries get no answer.
    DnsPeer(std::map<std::string, in_addr_t> names, std::set<std::string> silent)
        : names_(std::move(names)), silent_(std::move(silent)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) return;
        std::random_device entropy;
        for (int attempt = 0; attempt < 20 && !bound_; ++attempt) {
            const uint32_t host = entropy() & 0xFFFFFFu;
            sockaddr_in self{};
            self.sin_family = AF_INET;
            self.sin_port = htons(53);
            self.sin_addr.s_addr = htonl(0x7F000000u | (host == 0 || host == 1 ? 2 : host));
            if (bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0) {
                bound_ = true;
                address_ = self.sin_addr;
            }
        }
        if (!bound_) return;
        server_ = fork();
        if (server_ == 0) {
            close(stop_[1]);
            serve();
            _exit(0);
        }
        if (server_ < 0) bound_ = false;
    }
    ~DnsPeer() {
        // The server ends when the write end of the stop pipe closes.
        for (int fd : {fd_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
        if (server_ > 0) {
            int status = 0;
            while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    DnsPeer(const DnsPeer&) = delete;
    DnsPeer& operator=(const DnsPeer&) = delete;

    bool ok() const { return bound_; }

    // Writes a resolv.conf naming the peer alone, with one attempt that waits 30 s, to path.
    bool write_resolv_conf(const std::string& path) const {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address_, dotted, sizeof dotted);
        std::ofstream out(path);
        out << "nameserver " << dotted << "\noptions timeout:30 attempts:1\n";
        return static_cast<bool>(out.flush());
    }

private:
    void serve() {
        for (;;) {
            pollfd set[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(set, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (set[1].revents != 0) return;
            uint8_t query[512];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got = recvfrom(fd_, query, sizeof query, 0,
                                         reinterpret_cast<sockaddr*>(&from), &size);
            if (got > 0) answer(query, static_cast<size_t>(got), from);
        }
    }

    // The answer to one query: the header and the question sent back, with the address of a
    // known name asked of type A, or "no such name" (code 3).
    void answer(const uint8_t* query, size_t size, const sockaddr_in& from) {
        if (size < 12) return;
        std::string name;
        size_t at = 12;
        while (at < size && query[at] != 0) {
            const size_t length = query[at];
            if (length > 63 || at + 1 + length > size) return;
            if (!name.empty()) name += '.';
            for (size_t i = 0; i < length; ++i)
                name += static_cast<char>(std::tolower(query[at + 1 + i]));
            at += 1 + length;
        }
        if (at + 5 > size) return;
        const bool type_a = query[at + 1] == 0 && query[at + 2] == 1;
        at += 5;  // the closing zero, the type and the class
        if (silent_.count(name) != 0) return;
        const auto known = names_.find(name);
        std::vector<uint8_t> reply(query, query + at);
        reply[2] = static_cast<uint8_t>(0x84 | (query[2] & 0x01));  // an answer, authoritative
        reply[3] = static_cast<uint8_t>(0x80 | (known == names_.end() ? 3 : 0));
        const bool with_address = known != names_.end() && type_a;
        const uint8_t counts[8] = {0, 1, 0, static_cast<uint8_t>(with_address ? 1 : 0), 0, 0, 0, 0};
        std::copy(counts, counts + 8, reply.begin() + 4);
        if (with_address) {
            // The question's name by pointer, type A, class IN, 60 s, 4 bytes of address.
            const uint8_t record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            reply.insert(reply.end(), record, record + sizeof record);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&known->second);
            reply.insert(reply.end(), bytes, bytes + 4);
        }
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
               sizeof from);
    }

    std::map<std::string, in_addr_t> names_;
    std::set<std::string> silent_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    bool bound_ = false;
    in_addr address_{};
    pid_t server_ = -1;
};

// Makes the calling process see the resolv.conf at path in place of /etc/resolv.conf, in a
// mount namespace of its own whose mounts do not reach the rest of the machine. For a forked
// child of a test (it needs root). false when a step fails.
inline bool use_name_server_alone(const std::string& path) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(path.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace zvtest
