// The exported TCP library over BSD sockets: connecting, listening and accepting, waiting for
// readable sockets, and whole messages with the length-prefix framings.
#include "transport/tcplib.h"

#include "tcplib_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/byteorder.h"
#include "runtime/clock.h"
#include "runtime/memory.h"
#include "runtime/thread.h"

namespace {

// Most sockets one wait takes.
constexpr size_t kMaxWaitSockets = 1024;

// Readiness that counts as readable (or writable): data, end of stream or a pending error.
constexpr short kReadable = POLLIN | POLLHUP | POLLERR;
constexpr short kWritable = POLLOUT | POLLHUP | POLLERR;

// Closes a descriptor made inside a failing call, keeping the failure's errno for TCP_GetError.
void close_quietly(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

// Shuts and closes a descriptor made inside a failing call, keeping errno.
void disconnect_quietly(int fd) {
    const int saved = errno;
    TCP_Disconnect(fd);
    errno = saved;
}

// A time-out of the library's calls, in seconds (negative: no limit), as milliseconds.
int64_t milliseconds(int32_t timeout) {
    return timeout < 0 ? -1 : int64_t{timeout} * 1000;
}

// The end of a time-out in milliseconds on the monotonic clock (negative: no limit).
int64_t deadline_in(int64_t timeout_ms) {
    return timeout_ms < 0 ? -1 : ZV_ClockNowMs() + timeout_ms;
}

// The milliseconds left before a deadline (negative: no limit), 0 once it passed.
int64_t left_before(int64_t deadline) {
    if (deadline < 0) return -1;
    const int64_t left = deadline - ZV_ClockNowMs();
    return left > 0 ? left : 0;
}

// poll with a time-out in milliseconds (negative: no limit), resumed after signals with the
// time left. Returns the count of ready entries, 0 when the time ran out, -1 on failure (errno).
int poll_for(pollfd* fds, size_t count, int64_t timeout_ms) {
    const int64_t deadline = deadline_in(timeout_ms);
    for (int64_t left = timeout_ms;; left = left_before(deadline)) {
        const int ready = poll(fds, count, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

// Waits for one descriptor up to timeout_ms (negative: no limit): 1 ready for the events, 0
// time-out, -1 failure (errno; a descriptor that is not open gives EBADF).
int wait_one(int fd, short events, int64_t timeout_ms) {
    pollfd entry{fd, static_cast<short>(events & (POLLIN | POLLOUT)), 0};
    const int ready = poll_for(&entry, 1, timeout_ms);
    if (ready <= 0) return ready;
    if (entry.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    return (entry.revents & events) ? 1 : 0;
}

// The distinct descriptors above 0 of a caller's array, at most kMaxWaitSockets, for one poll.
std::vector<pollfd> wait_set(const int32_t* sockets, int32_t count, short events) {
    std::vector<pollfd> set;
    for (int32_t i = 0; sockets != nullptr && i < count && set.size() < kMaxWaitSockets; ++i) {
        if (sockets[i] <= 0) continue;
        bool seen = false;
        for (const pollfd& entry : set) seen = seen || entry.fd == sockets[i];
        if (!seen) set.push_back(pollfd{sockets[i], events, 0});
    }
    return set;
}

pollfd* find_entry(std::vector<pollfd>& set, int fd) {
    for (pollfd& entry : set) {
        if (entry.fd == fd) return &entry;
    }
    return nullptr;
}

bool any_invalid(const std::vector<pollfd>& set) {
    for (const pollfd& entry : set) {
        if (entry.revents & POLLNVAL) return true;
    }
    return false;
}

// The first IPv4 address a name resolves to. Blocks for as long as the system's resolver
// tries (its servers, attempts and time-outs).
bool lookup(const char* host, in_addr* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

enum class Resolution { found, unknown, late };

// A lookup made on a thread of its own, shared by that thread and the caller: a caller whose
// deadline passes goes, and whichever of the two ends last frees it.
struct Lookup {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool left = false;  // the caller went at its deadline: the lookup counts as late
    bool found = false;
    in_addr address{};
    std::string host;
};

// The lookups whose callers went at their deadline and that still run: each holds a thread
// until the system's resolver gives up.
std::atomic<int32_t> g_late_lookups{0};

// The IPv4 address of a dotted text at once, else of the first IPv4 address the name resolves
// to, by the deadline (negative: none, the lookup made by the caller). getaddrinfo cannot be
// interrupted, so a name with a deadline is looked up on a thread of its own, joined when it
// ends in time and left to end alone when the deadline passes first (late, errno ETIMEDOUT).
Resolution resolve(const char* host, in_addr* address, int64_t deadline) {
    if (host == nullptr) return Resolution::unknown;
    if (inet_pton(AF_INET, host, address) == 1) return Resolution::found;
    if (deadline < 0) return lookup(host, address) ? Resolution::found : Resolution::unknown;
    if (g_late_lookups.load() >= TCP_MAX_LATE_LOOKUPS) {
        errno = ETIMEDOUT;
        return Resolution::late;
    }
    auto shared = std::make_shared<Lookup>();
    shared->host = host;
    std::thread looker;
    try {
        looker = std::thread([shared] {
            in_addr found_address{};
            const bool found = lookup(shared->host.c_str(), &found_address);
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->done = true;
            shared->found = found;
            shared->address = found_address;
            if (shared->left) g_late_lookups.fetch_sub(1);
            shared->ended.notify_all();
        });
    } catch (const std::system_error& failure) {
        errno = failure.code().value();
        return Resolution::unknown;
    }
    std::unique_lock<std::mutex> guard(shared->lock);
    for (int64_t left = left_before(deadline); !shared->done && left > 0;
         left = left_before(deadline))
        shared->ended.wait_for(guard, std::chrono::milliseconds(left));
    if (!shared->done) {
        shared->left = true;
        g_late_lookups.fetch_add(1);
        looker.detach();
        errno = ETIMEDOUT;
        return Resolution::late;
    }
    guard.unlock();
    looker.join();
    *address = shared->address;
    return shared->found ? Resolution::found : Resolution::unknown;
}

sockaddr_in ipv4_address(in_addr address, int32_t port) {
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(static_cast<uint16_t>(port));
    socket_address.sin_addr = address;
    return socket_address;
}

bool valid_port(int32_t port) {
    return port >= 0 && port <= 0xFFFF;
}

bool set_option(int fd, int level, int name, int32_t on) {
    const int value = on != 0 ? 1 : 0;
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Accepts one connection on a listener: the new socket (keep-alive on) with the peer's address
// and port in host order, or -1 (errno).
int accept_on(int listener, uint32_t* peer_address, uint16_t* peer_port) {
    sockaddr_in peer{};
    for (;;) {
        socklen_t size = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd >= 0) {
            set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
            if (peer_address != nullptr) *peer_address = ntohl(peer.sin_addr.s_addr);
            if (peer_port != nullptr) *peer_port = ntohs(peer.sin_port);
            return fd;
        }
        if (errno != EINTR) return -1;
    }
}

void put_record(TCP_CONNECTION_ST* record, uint32_t address, uint16_t port, int32_t index,
                int32_t socket) {
    ZV_PutLe32(record->bytes + 0, address);
    ZV_PutLe16(record->bytes + 4, port);
    ZV_PutLeInt32(record->bytes + 6, index);
    ZV_PutLeInt32(record->bytes + 10, socket);
}

// ---- Framings ---------------------------------------------------------------------------------

// Header length of a framing type, or -1 for a type outside the table.
int header_size(int16_t type) {
    switch (type) {
        case 1: case 2: case 3: case 4: return 2;
        case 5: case 6: case 8: case 9: return 4;
        case 7: return 0;
        case 90: return 10;
        default: return -1;
    }
}

// What a framing's length value counts besides the payload: its header (framings 2, 4 and 6),
// or 8 for framing 90.
uint32_t counted_besides_payload(int16_t type) {
    switch (type) {
        case 2: case 4: return 2;
        case 6: return 4;
        case 90: return 8;
        default: return 0;
    }
}

// Writes the header of a payload length; false when the header's field cannot hold it.
bool build_header(int16_t type, uint32_t payload, uint8_t* header) {
    const uint32_t value = payload + counted_besides_payload(type);
    switch (type) {
        case 1: case 2: case 90:
            if (value > 0xFFFF) return false;
            ZV_PutLe16(header, static_cast<uint16_t>(value));
            if (type == 90) {
                static constexpr uint8_t kTail[8] = {0x00, 0x01, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x01};
                std::memcpy(header + 2, kTail, sizeof kTail);
            }
            return true;
        case 3: case 4:
            if (value > 0xFFFF) return false;
            ZV_PutBe16(header, static_cast<uint16_t>(value));
            return true;
        case 5: case 6: {
            if (value > 9999) return false;
            char digits[5];
            std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(value));
            std::memcpy(header, digits, 4);
            return true;
        }
        case 8: ZV_PutLe32(header, value); return true;
        case 9: ZV_PutBe32(header, value); return true;
        default: return true;  // framing 7: no header
    }
}

// The payload length a received header announces, or TCP_ERR_SHORT / TCP_ERR_TOO_LONG for a
// value that cannot be one. Nothing read from the wire is trusted: a 16-bit field above 32767
// cannot be returned as a 16-bit count, and a value below its own header is no length.
int64_t payload_length(int16_t type, const uint8_t* header) {
    int64_t value = 0;
    switch (type) {
        case 1: case 2: case 90: {
            int16_t field = 0;
            ZV_GetLeInt16(&field, header);
            value = field;
            break;
        }
        case 3: case 4: {
            int16_t field = 0;
            ZV_GetBeInt16(&field, header);
            value = field;
            break;
        }
        case 5: case 6:
            for (int i = 0; i < 4; ++i) {
                if (header[i] < '0' || header[i] > '9') return TCP_ERR_SHORT;
                value = value * 10 + (header[i] - '0');
            }
            break;
        case 8: case 9: {
            int32_t field = 0;
            if (type == 8) ZV_GetLeInt32(&field, header); else ZV_GetBeInt32(&field, header);
            value = field;
            break;
        }
        default: return TCP_ERR_SHORT;
    }
    if (value < 0) return TCP_ERR_TOO_LONG;
    const int64_t own = counted_besides_payload(type);
    if (value < own) return TCP_ERR_SHORT;
    return value - own;
}

// Reads exactly size bytes; with a time-out each read waits for readability first. Returns 0 or
// TCP_ERR_TIMEOUT, TCP_ERR_CLOSED, TCP_ERR_RECEIVE.
int32_t read_exact(int fd, uint8_t* buffer, size_t size, int32_t timeout) {
    for (size_t done = 0; done < size;) {
        if (timeout >= 0) {
            const int ready = wait_one(fd, kReadable, milliseconds(timeout));
            if (ready == 0) return TCP_ERR_TIMEOUT;
            if (ready < 0) return TCP_ERR_RECEIVE;
        }
        const ssize_t got = recv(fd, buffer + done, size - done, 0);
        if (got == 0) return TCP_ERR_CLOSED;
        if (got < 0) {
            if (errno == EINTR) continue;
            return TCP_ERR_RECEIVE;
        }
        done += static_cast<size_t>(got);
    }
    return 0;
}

// Writes all bytes; with a time-out each send waits for writability first. Returns 0 or
// TCP_ERR_SEND_TIMEOUT, TCP_ERR_SEND.
int32_t write_all(int fd, const uint8_t* data, size_t size, int64_t timeout_ms) {
    for (size_t done = 0; done < size;) {
        if (timeout_ms >= 0) {
            const int ready = wait_one(fd, kWritable, timeout_ms);
            if (ready == 0) return TCP_ERR_SEND_TIMEOUT;
            if (ready < 0) return TCP_ERR_SEND;
        }
        const ssize_t sent = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR || (timeout_ms >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
                continue;
            }
            return TCP_ERR_SEND;
        }
        done += static_cast<size_t>(sent);
    }
    return 0;
}

}  // namespace

TCP_CONNECTION TCP_ConnectionFields(const TCP_CONNECTION_ST& record) {
    TCP_CONNECTION fields{};
    ZV_GetLe32(&fields.address, record.bytes + 0);
    ZV_GetLe16(&fields.port, record.bytes + 4);
    ZV_GetLeInt32(&fields.index, record.bytes + 6);
    ZV_GetLeInt32(&fields.socket, record.bytes + 10);
    return fields;
}

extern "C" {

int32_t TCP_Initialize() {
    return 1;
}

int32_t TCP_Finalize() {
    return 1;
}

int32_t TCP_GetError() {
    return errno;
}

const char* TCP_Version() {
    return "0220KOR";
}

int32_t TCP_Connect(const char* host, int32_t port) {
    in_addr address{};
    if (resolve(host, &address, -1) != Resolution::found) return TCP_ERR_RESOLVE;
    if (!valid_port(port)) return TCP_ERR_CONNECT;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TCP_ERR_CONNECT;
    const sockaddr_in peer = ipv4_address(address, port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        disconnect_quietly(fd);
        return TCP_ERR_CONNECT;
    }
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    return fd;
}

int32_t TCP_ConnectEx(const char* host, int32_t port, int32_t timeout) {
    return TcpConnectWithin(host, port, milliseconds(timeout));
}

}  // extern "C"

int32_t TcpConnectWithin(const char* host, int32_t port, int64_t timeout_ms) {
    // One deadline for the name's lookup and the connection.
    const int64_t deadline = deadline_in(timeout_ms);
    in_addr address{};
    const Resolution resolved = resolve(host, &address, deadline);
    if (resolved == Resolution::late) return TCP_ERR_CONNECT_TIMEOUT;
    if (resolved != Resolution::found) return TCP_ERR_RESOLVE;
    if (!valid_port(port)) return TCP_ERR_CONNECT;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return TCP_ERR_CONNECT;
    const sockaddr_in peer = ipv4_address(address, port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        disconnect_quietly(fd);
        return TCP_ERR_CONNECT;
    }
    const int ready = wait_one(fd, kWritable, left_before(deadline));
    if (ready <= 0) {
        disconnect_quietly(fd);
        return ready == 0 ? TCP_ERR_CONNECT_TIMEOUT : TCP_ERR_CONNECT;
    }
    int error = 0;
    socklen_t size = sizeof error;
    const int flags = fcntl(fd, F_GETFL);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0 || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (error != 0) errno = error;
        disconnect_quietly(fd);
        return TCP_ERR_CONNECT;
    }
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    return fd;
}

extern "C" {

void TCP_Disconnect(int32_t socket) {
    if (socket < 0) return;
    int type = 0;
    socklen_t size = sizeof type;
    // Only sockets are closed: a stray call must not free a standard descriptor for a socket.
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return;
    const linger off{0, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

int32_t TCP_AcceptConnection(const char* address, int32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return TCP_ERR_SOCKET;
    // A restarted listener may bind its port while old connections of it linger in TIME_WAIT.
    set_option(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    in_addr local{};
    local.s_addr = htonl(INADDR_ANY);
    const bool any = address == nullptr || address[0] == '\0';
    if ((!any && inet_pton(AF_INET, address, &local) != 1) || !valid_port(port)) {
        close_quietly(fd);
        errno = EINVAL;
        return TCP_ERR_BIND;
    }
    const sockaddr_in self = ipv4_address(local, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        disconnect_quietly(fd);
        return TCP_ERR_BIND;
    }
    // The kernel cuts the backlog to its configured maximum.
    if (listen(fd, INT_MAX) != 0) {
        disconnect_quietly(fd);
        return TCP_ERR_LISTEN;
    }
    return fd;
}

int32_t TCP_WaitConnection(int32_t listener, uint32_t* peer) {
    const int fd = accept_on(listener, peer, nullptr);
    return fd >= 0 ? fd : TCP_ERR_ACCEPT;
}

int32_t TCP_WaitDoubleConnection(int32_t a, int32_t b, uint32_t* peer, int32_t* which) {
    pollfd set[2] = {{a > 0 ? a : -1, POLLIN, 0}, {b > 0 ? b : -1, POLLIN, 0}};
    if (set[0].fd < 0 && set[1].fd < 0) return TCP_ERR_WAIT;
    if (poll_for(set, 2, -1) <= 0 || ((set[0].revents | set[1].revents) & POLLNVAL)) {
        return TCP_ERR_WAIT;
    }
    int listener = -1;
    if (set[0].revents & kReadable) listener = a;
    else if (set[1].revents & kReadable) listener = b;
    else return TCP_ERR_NONE_READY;
    const int fd = accept_on(listener, peer, nullptr);
    if (fd < 0) return TCP_ERR_ACCEPT;
    if (which != nullptr) *which = listener;
    return fd;
}

int32_t TCP_WaitMultipleConnection(const int32_t* listeners, int32_t count, uint32_t* peer,
                                   int32_t* index) {
    return TCP_WaitMultipleConnectionEx(listeners, count, peer, index, -1);
}

int32_t TCP_WaitMultipleConnectionEx(const int32_t* listeners, int32_t count, uint32_t* peer,
                                     int32_t* index, int32_t timeout) {
    TCP_CONNECTION_ST record{};
    const int32_t filled = TCP_WaitMultipleConnectionSt(listeners, count, &record, 1, timeout);
    if (filled < 0) return filled;
    const TCP_CONNECTION fields = TCP_ConnectionFields(record);
    if (fields.socket < 0) return TCP_ERR_ACCEPT;
    if (peer != nullptr) *peer = fields.address;
    if (index != nullptr) *index = fields.index;
    return fields.socket;
}

int32_t TCP_WaitMultipleConnectionSt(const int32_t* listeners, int32_t count,
                                     TCP_CONNECTION_ST* records, int32_t capacity,
                                     int32_t timeout) {
    if (records == nullptr) capacity = 0;
    for (int32_t i = 0; i < capacity; ++i) records[i] = TCP_CONNECTION_ST{};

    std::vector<pollfd> set = wait_set(listeners, count, POLLIN);
    if (set.empty()) {
        if (timeout < 0) return TCP_ERR_WAIT;
        ZV_Sleep(timeout > INT_MAX / 1000 ? INT_MAX : timeout * 1000);
        return TCP_ERR_TIMEOUT;
    }
    int ready = poll_for(set.data(), set.size(), milliseconds(timeout));
    if (ready == 0) return TCP_ERR_TIMEOUT;
    if (ready < 0 || any_invalid(set)) return TCP_ERR_WAIT;

    int32_t filled = 0;
    for (int32_t i = 0; i < count && filled < capacity && ready > 0; ++i) {
        pollfd* entry = find_entry(set, listeners[i]);
        if (entry == nullptr || !(entry->revents & kReadable)) continue;
        entry->revents = 0;  // a listener named twice accepts once
        --ready;
        uint32_t address = 0;
        uint16_t port = 0;
        const int fd = accept_on(entry->fd, &address, &port);
        if (fd >= 0) {
            put_record(&records[filled], address, port, i, fd);
        } else {
            put_record(&records[filled], 0, 0, i, -1);
        }
        ++filled;
    }
    return filled > 0 ? filled : TCP_ERR_NONE_READY;
}

int32_t TCP_WaitMessage(int32_t socket, int32_t timeout) {
    return wait_one(socket, kReadable, milliseconds(timeout)) == 1 ? 1 : 0;
}

int32_t TCP_WaitMultipleMessage(const int32_t* sockets, int32_t* ready, int32_t count,
                                int32_t timeout) {
    if (timeout < 0 || ready == nullptr || (sockets == nullptr && count > 0)) {
        errno = EINVAL;
        return TCP_ERR_WAIT;
    }
    std::vector<pollfd> set = wait_set(sockets, count, POLLIN);
    const int found = poll_for(set.data(), set.size(), milliseconds(timeout));
    if (found == 0) return TCP_ERR_TIMEOUT;
    if (found < 0 || any_invalid(set)) return TCP_ERR_WAIT;
    for (int32_t i = 0; i < count; ++i) {
        const pollfd* entry = sockets[i] > 0 ? find_entry(set, sockets[i]) : nullptr;
        ready[i] = entry != nullptr && (entry->revents & kReadable) ? 1 : 0;
    }
    return 0;
}

int32_t TCP_SendMessage(int32_t socket, const void* data, int32_t length, int16_t type) {
    return TCP_SendMessageEx(socket, data, length, type, -1);
}

int32_t TCP_SendMessageEx(int32_t socket, const void* data, int32_t length, int16_t type,
                          int32_t timeout) {
    return TcpSendWithin(socket, data, length, type, milliseconds(timeout));
}

}  // extern "C"

int32_t TcpSendWithin(int32_t socket, const void* data, int32_t length, int16_t type,
                      int64_t timeout_ms) {
    const int header = header_size(type);
    if (header < 0) return TCP_ERR_FRAMING;
    if (length < 0 || (data == nullptr && length > 0)) return TCP_ERR_SEND;
    // The header and the payload go out in one buffer, so a message is never split by framing.
    const uint32_t total = static_cast<uint32_t>(header) + static_cast<uint32_t>(length);
    auto* message = static_cast<uint8_t*>(ZV_MemMalloc(total));
    if (message == nullptr) return TCP_ERR_NO_MEMORY;
    if (!build_header(type, static_cast<uint32_t>(length), message)) {
        ZV_MemFree(message);
        errno = EMSGSIZE;
        return TCP_ERR_SEND;
    }
    if (length > 0) std::memcpy(message + header, data, static_cast<size_t>(length));
    const int32_t result = write_all(socket, message, total, timeout_ms);
    ZV_MemFree(message);  // wipes the copy of the payload
    return result == 0 ? length : result;
}

extern "C" {

int16_t TCP_ReceiveMessage(int32_t socket, void* buffer, int32_t size, int16_t* received,
                           int16_t type) {
    return TCP_ReceiveMessageEx(socket, buffer, size, received, type, -1);
}

int16_t TCP_ReceiveMessageEx(int32_t socket, void* buffer, int32_t size, int16_t* received,
                             int16_t type, int32_t timeout) {
    const int header = header_size(type);
    if (header < 0) return TCP_ERR_FRAMING;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int32_t room = size < TCP_RECEIVE_MAX ? size : TCP_RECEIVE_MAX;

    if (type == TCP_FRAME_NONE) {
        if (room <= 0) return TCP_ERR_TOO_LONG;
        for (;;) {
            if (timeout >= 0) {
                const int ready = wait_one(socket, kReadable, milliseconds(timeout));
                if (ready == 0) return TCP_ERR_TIMEOUT;
                if (ready < 0) return TCP_ERR_RECEIVE;
            }
            const ssize_t got = recv(socket, bytes, static_cast<size_t>(room), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return TCP_ERR_RECEIVE;
            if (got == 0) return TCP_ERR_CLOSED;
            if (received != nullptr) *received = static_cast<int16_t>(got);
            return static_cast<int16_t>(got);
        }
    }

    uint8_t head[10];
    const int32_t status = read_exact(socket, head, static_cast<size_t>(header), timeout);
    if (status != 0) return static_cast<int16_t>(status);
    const int64_t payload = payload_length(type, head);
    if (payload < 0) return static_cast<int16_t>(payload);
    if (payload == 0) return 0;
    if (payload > room) return TCP_ERR_TOO_LONG;  // the payload stays unread in the socket
    const int32_t read = read_exact(socket, bytes, static_cast<size_t>(payload), timeout);
    if (read != 0) return static_cast<int16_t>(read);
    if (received != nullptr) *received = static_cast<int16_t>(payload);
    return static_cast<int16_t>(payload);
}

int32_t TCP_SetKeepAlive(int32_t socket, int32_t on) {
    return set_option(socket, SOL_SOCKET, SO_KEEPALIVE, on) ? 1 : 0;
}

int32_t TCP_SetTcpNoDelay(int32_t socket, int32_t on) {
    return set_option(socket, IPPROTO_TCP, TCP_NODELAY, on) ? 1 : 0;
}

int32_t TCP_IsValidHandleTcp(const int32_t* socket) {
    return socket != nullptr && *socket >= 0 ? 1 : 0;
}

char* TCP_IPv4ToStr(char* buffer, uint32_t address) {
    std::snprintf(buffer, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu);
    return buffer;
}

char* TCP_IPv4ToStrEx(char* buffer, uint32_t address, int32_t port) {
    std::snprintf(buffer, 22, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFFu,
                  (address >> 8) & 0xFFu, address & 0xFFu,
                  static_cast<unsigned>(static_cast<uint16_t>(port)));
    return buffer;
}

}  // extern "C"
