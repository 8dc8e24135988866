#include "support/httpserver.h"

#include <arpa/inet.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace httptest {

namespace {

// readRequest gives up once the unparsed bytes pass this size and still hold no "\r\n\r\n". The
// check runs before each read, so a head can end up to one 4096-byte chunk past it.
constexpr size_t kHeadMax = 64 * 1024;
// Each read of a request and each poll of a tunnel waits at most 10 s. A peer that stays silent
// that long ends its connection.
constexpr int kWaitMs = 10000;

// The cast to unsigned char keeps tolower defined for bytes above 127, whose char values are
// negative.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Skips the first line, which is the request line, and compares each later name case-insensitively
// up to the first colon. The first match wins; a missing header gives "". Trimming drops the
// trailing CR, so "Content-Length:  12\r" gives "12". The blank line that closes the head has no
// colon and is passed over.
std::string HeaderOf(const std::string& head, const std::string& name) {
    const std::string wanted = Lower(name);
    size_t start = head.find('\n');
    while (start != std::string::npos && start + 1 < head.size()) {
        const size_t end = head.find('\n', start + 1);
        const std::string line =
            head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == wanted) {
            return Trim(line.substr(colon + 1));
        }
        start = end;
    }
    return "";
}

// The phrase used when Answer.reason is empty; any code not listed gets "Status".
const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Waits the milliseconds unless the server stops first; false when it stops.
using Pause = std::function<bool(int)>;

// One accepted connection: the socket and, for TLS, the session on it.
class Stream {
  public:
    // Never closes fd: serve or the server's destructor does.
    explicit Stream(int fd) : fd_(fd) {}
    // tls_ is set before any context is initialised, so a startTls that fails part-way still has
    // its contexts freed here.
    ~Stream() {
        if (tls_) {
            mbedtls_ssl_free(&ssl_);
            mbedtls_ssl_config_free(&config_);
            mbedtls_ctr_drbg_free(&drbg_);
            mbedtls_entropy_free(&entropy_);
        }
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The server's side of the handshake; with byteDelayMs above 0 its bytes go out one at a
    // time, each followed by pause(byteDelayMs).
    bool startTls(mbedtls_x509_crt* cert, mbedtls_pk_context* key, int byteDelayMs,
                  Pause pause) {
        // Set first so that the destructor frees every context initialised below, even when a
        // later step fails.
        tls_ = true;
        mbedtls_ssl_config_init(&config_);
        mbedtls_ssl_init(&ssl_);
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&drbg_);
        int rc = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, nullptr, 0);
        if (rc == 0) {
            rc = mbedtls_ssl_config_defaults(&config_, MBEDTLS_SSL_IS_SERVER,
                                             MBEDTLS_SSL_TRANSPORT_STREAM,
                                             MBEDTLS_SSL_PRESET_DEFAULT);
        }
        if (rc == 0) {
            mbedtls_ssl_conf_rng(&config_, mbedtls_ctr_drbg_random, &drbg_);
            rc = mbedtls_ssl_conf_own_cert(&config_, cert, key);
        }
        if (rc == 0) rc = mbedtls_ssl_setup(&ssl_, &config_);
        if (rc != 0) return false;
        // No receive-with-time-out callback is given, so the handshake blocks on the socket
        // through Receive.
        mbedtls_ssl_set_bio(&ssl_, this, Send, Receive, nullptr);
        dribbleMs_ = byteDelayMs;
        pause_ = std::move(pause);
        do {
            rc = mbedtls_ssl_handshake(&ssl_);
        } while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
        // Only the handshake dribbles; later application writes through Send go out whole.
        dribbleMs_ = 0;
        return rc == 0;
    }

    // Bytes waiting inside the TLS session, which poll on the socket does not see.
    bool pending() const { return tls_ && mbedtls_ssl_get_bytes_avail(&ssl_) > 0; }
    int fd() const { return fd_; }

    // Some bytes, waiting up to limit_ms; 0 at the peer's close or a failure, -1 on time-out.
    ssize_t read(char* data, size_t size, int limit_ms) {
        // Bytes already decrypted inside the session may be all that is left, and poll on the
        // socket would then wait for nothing; so poll is skipped.
        if (!pending()) {
            pollfd entry{fd_, POLLIN, 0};
            const int ready = poll(&entry, 1, limit_ms);
            if (ready == 0) return -1;
            if (ready < 0) return 0;
        }
        if (!tls_) {
            const ssize_t got = recv(fd_, data, size, 0);
            return got < 0 ? 0 : got;
        }
        int rc = 0;
        do {
            rc = mbedtls_ssl_read(&ssl_, reinterpret_cast<unsigned char*>(data), size);
        } while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
        // Every TLS error, a close_notify from the peer included, reads as 0, the same as a closed
        // connection.
        return rc < 0 ? 0 : rc;
    }

    // Sends until every byte is gone and retries when mbed TLS asks for more I/O. MSG_NOSIGNAL
    // turns a vanished client into false instead of SIGPIPE.
    bool write(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            if (tls_) {
                const int rc = mbedtls_ssl_write(
                    &ssl_, reinterpret_cast<const unsigned char*>(bytes.data()) + done,
                    bytes.size() - done);
                if (rc == MBEDTLS_ERR_SSL_WANT_WRITE || rc == MBEDTLS_ERR_SSL_WANT_READ) continue;
                if (rc <= 0) return false;
                done += static_cast<size_t>(rc);
            } else {
                const ssize_t sent =
                    send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (sent <= 0) return false;
                done += static_cast<size_t>(sent);
            }
        }
        return true;
    }

  private:
    // Sends for mbed TLS without raising SIGPIPE when the client has gone; while the handshake
    // dribbles, one byte and then the pause.
    static int Send(void* context, const unsigned char* data, size_t length) {
        auto* self = static_cast<Stream*>(context);
        const bool dribble = self->dribbleMs_ > 0;
        // While dribbling, at most one byte goes per call. The short count makes mbed TLS call
        // again for the rest, so each byte is followed by its own pause.
        const ssize_t sent = send(self->fd_, data, dribble ? std::min<size_t>(length, 1) : length,
                                  MSG_NOSIGNAL);
        if (sent < 0) return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
        // pause answers false once the server is stopping, which aborts the handshake so that the
        // thread can end.
        if (dribble && !self->pause_(self->dribbleMs_)) return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
        return static_cast<int>(sent);
    }

    static int Receive(void* context, unsigned char* data, size_t length) {
        // A return of 0 at the peer's close is what mbed TLS takes as the connection ending.
        const ssize_t got = recv(static_cast<Stream*>(context)->fd_, data, length, 0);
        if (got < 0) return MBEDTLS_ERR_SSL_INTERNAL_ERROR;
        return static_cast<int>(got);
    }

    int fd_;
    int dribbleMs_ = 0;
    Pause pause_;
    bool tls_ = false;
    mbedtls_ssl_config config_;
    mbedtls_ssl_context ssl_;
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context drbg_;
};

// IPv4 only, and only the first resolved address is tried. Returns -1 when the name does not
// resolve or the connect fails.
int ConnectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// A non-empty raw is sent verbatim and overrides every other field. For Chunked, a chunkSize of 0
// counts as 1, and each piece's size is written in hex: body "hello" with chunkSize 2 gives
// "2\r\nhe\r\n2\r\nll\r\n1\r\no\r\n0\r\n\r\n". ToClose sends the body with no length, so the close
// marks its end. None sends no body and no length header.
std::string Render(const Answer& answer) {
    if (!answer.raw.empty()) return answer.raw;
    std::string out;
    if (answer.continuePreface) out += "HTTP/1.1 100 Continue\r\n\r\n";
    out += "HTTP/1.1 " + std::to_string(answer.status) + " " +
           (answer.reason.empty() ? Reason(answer.status) : answer.reason) + "\r\n";
    for (const std::string& line : answer.headers) out += line + "\r\n";
    if (!answer.keepAlive) out += "Connection: close\r\n";
    switch (answer.framing) {
        case Answer::Framing::Length:
            out +=
                "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
            break;
        case Answer::Framing::Chunked: {
            out += "Transfer-Encoding: chunked\r\n\r\n";
            const size_t step = std::max<size_t>(answer.chunkSize, 1);
            for (size_t at = 0; at < answer.body.size(); at += step) {
                const std::string piece = answer.body.substr(at, step);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                out += size + piece + "\r\n";
            }
            out += "0\r\n\r\n";
            break;
        }
        case Answer::Framing::ToClose:
            out += "\r\n" + answer.body;
            break;
        case Answer::Framing::None:
            out += "\r\n";
            break;
    }
    return out;
}

}  // namespace

// Everything up to the first CRLF, or the whole head when it has none.
std::string Received::requestLine() const {
    const size_t end = head.find("\r\n");
    return head.substr(0, end);
}

std::string Received::header(const std::string& name) const {
    return HeaderOf(head, name);
}

// options, listener, port, cert and key are set before the acceptor starts and are only read
// afterwards. Everything from mutex down is read and changed only under mutex, except acceptor,
// which only the constructor and destructor touch.
struct Server::State {
    Options options;
    int listener = -1;
    uint16_t port = 0;
    mbedtls_x509_crt cert;
    mbedtls_pk_context key;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    // Connection number to answers, indexed by the request's position on that connection.
    std::map<int, std::vector<Answer>> scripts;
    Answer fallback;
    std::vector<Received> received;
    int dribbleMs = 0;  // handshake byte delay of the connections accepted from now on
    // accepted counts connections ever accepted and also hands out the next 0-based connection
    // number. open counts serve threads that have not yet finished.
    int accepted = 0;
    int open = 0;
    std::vector<int> fds;  // every accepted or tunnel socket, shut down at the end
    std::vector<std::thread> threads;
    std::thread acceptor;

    void track(int fd) {
        std::lock_guard<std::mutex> lock(mutex);
        fds.push_back(fd);
    }

    // Returns a copy, so a later script() or setDefault() does not change an answer already in
    // use. An index past the end of the script, or a connection with no script, gets the fallback.
    Answer answerFor(int connection, size_t index) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = scripts.find(connection);
        if (found != scripts.end() && index < found->second.size()) return found->second[index];
        return fallback;
    }

    void record(Received request) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(std::move(request));
        changed.notify_all();
    }

    // Reads one request; false when the connection ended first.
    bool readRequest(Stream& stream, std::string& pending, Received& request) {
        size_t end = std::string::npos;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > kHeadMax) return false;
            char chunk[4096];
            const ssize_t got = stream.read(chunk, sizeof chunk, kWaitMs);
            if (got <= 0) return false;
            pending.append(chunk, static_cast<size_t>(got));
        }
        request.head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        const std::string length = HeaderOf(request.head, "Content-Length");
        const size_t wanted = length.empty() ? 0 : std::stoul(length);
        while (pending.size() < wanted) {
            char chunk[4096];
            const ssize_t got = stream.read(chunk, sizeof chunk, kWaitMs);
            if (got <= 0) return false;
            pending.append(chunk, static_cast<size_t>(got));
        }
        request.body = pending.substr(0, wanted);
        pending.erase(0, wanted);
        return true;
    }

    // Forwards bytes between the client and the target until either closes.
    void tunnel(Stream& client, std::string pending, int target) {
        if (!pending.empty() && send(target, pending.data(), pending.size(), MSG_NOSIGNAL) < 0) {
            return;
        }
        for (;;) {
            pollfd entries[2] = {{client.fd(), POLLIN, 0}, {target, POLLIN, 0}};
            if (poll(entries, 2, kWaitMs) <= 0) return;
            char chunk[16384];
            if (entries[0].revents != 0) {
                const ssize_t got = recv(client.fd(), chunk, sizeof chunk, 0);
                if (got <= 0 || send(target, chunk, static_cast<size_t>(got), MSG_NOSIGNAL) < 0) {
                    return;
                }
            }
            if (entries[1].revents != 0) {
                const ssize_t got = recv(target, chunk, sizeof chunk, 0);
                if (got <= 0 ||
                    send(client.fd(), chunk, static_cast<size_t>(got), MSG_NOSIGNAL) < 0) {
                    return;
                }
            }
        }
    }

    // The rendered answer, at once or (a peer that dribbles) a byte at a time until the client
    // stops taking them. False when the client is gone.
    static bool send_answer(Stream& stream, const Answer& answer) {
        const std::string bytes = Render(answer);
        if (answer.byteDelayMs <= 0) return stream.write(bytes);
        for (char byte : bytes) {
            if (!stream.write(std::string(1, byte))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.byteDelayMs));
        }
        return true;
    }

    // Waits ms unless the server stops first; false when it stops.
    bool pause(int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return !changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    // dribbleMs is the value taken when the connection was accepted. A request is recorded before
    // its delay and before any close or reset, so waitRequests sees it even when no answer
    // follows.
    void serve(int fd, int connection, int dribbleMs) {
        Stream stream(fd);
        bool reset = false;
        if (!options.tls ||
            stream.startTls(&cert, &key, dribbleMs, [this](int ms) { return pause(ms); })) {
            std::string pending;
            for (size_t index = 0;; ++index) {
                Received request;
                request.connection = connection;
                if (!readRequest(stream, pending, request)) break;
                Answer answer = options.responder ? options.responder(request)
                                                  : answerFor(connection, index);
                if (answer.echo) answer.body = request.body;
                const bool connect = request.head.rfind("CONNECT ", 0) == 0;
                record(request);
                if (answer.delayMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
                }
                if (answer.closeWithoutAnswer) break;
                if (answer.resetWithoutAnswer) {
                    reset = true;
                    break;
                }
                if (options.proxy && connect && answer.status == 200 && answer.raw.empty()) {
                    // "CONNECT host:443 HTTP/1.1" drops its first eight characters and ends at the
                    // space, leaving "host:443". It is split at the last colon, so host "host" and
                    // port "443".
                    const std::string target = request.requestLine().substr(8);
                    const std::string authority = target.substr(0, target.find(' '));
                    const size_t colon = authority.rfind(':');
                    const int outbound =
                        ConnectTo(authority.substr(0, colon), authority.substr(colon + 1));
                    if (outbound < 0) break;
                    track(outbound);
                    if (stream.write("HTTP/1.1 200 Connection established\r\n\r\n")) {
                        tunnel(stream, pending, outbound);
                    }
                    // After a tunnel, or a failed attempt at one, the connection is never read as
                    // HTTP again.
                    break;
                }
                if (!send_answer(stream, answer)) break;
                // The connection serves another request only with keepAlive set, no closeAfter, no
                // raw answer and no ToClose framing.
                if (!answer.keepAlive || answer.closeAfter || !answer.raw.empty() ||
                    answer.framing == Answer::Framing::ToClose) {
                    break;
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        // The reset path closes with a zero linger, which sends RST. It leaves fds first, so that
        // the destructor does not shut down or close a descriptor number the system may already
        // have reused. Other sockets are only shut down and stay in fds until the destructor
        // closes them.
        if (reset) {
            // Closed here with lingering off, which sends RST; no longer the end's to close.
            fds.erase(std::find(fds.begin(), fds.end(), fd));
            const linger off{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
            close(fd);
        } else {
            shutdown(fd, SHUT_RDWR);
        }
        --open;
        changed.notify_all();
    }

    void acceptLoop() {
        for (;;) {
            // accept blocks without the lock. The destructor's shutdown of the listener makes it
            // return, and stopping, checked under the lock, then ends the loop.
            const int fd = accept(listener, nullptr, nullptr);
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                if (fd >= 0) close(fd);
                return;
            }
            if (fd < 0) {
                // An interrupted or aborted accept is retried; any other failure ends accepting
                // for good.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            fds.push_back(fd);
            const int connection = accepted++;
            ++open;
            changed.notify_all();
            // Started under the lock, so once the destructor has joined the acceptor the thread
            // list is final.
            threads.emplace_back(
                [this, fd, connection, dribble = dribbleMs] { serve(fd, connection, dribble); });
        }
    }
};

Server::Server(Options options) : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.options = std::move(options);
    mbedtls_x509_crt_init(&state.cert);
    mbedtls_pk_init(&state.key);
    // A certificate or key that fails to load is only reported: the server still listens, and its
    // TLS handshakes then fail.
    if (state.options.tls) {
        if (mbedtls_x509_crt_parse_file(&state.cert, state.options.certFile.c_str()) != 0 ||
            mbedtls_pk_parse_keyfile(&state.key, state.options.keyFile.c_str(), nullptr) != 0) {
            std::fprintf(stderr, "httpserver: cannot load %s / %s\n",
                         state.options.certFile.c_str(), state.options.keyFile.c_str());
        }
    }
    state.listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(state.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the system picks a free port, which getsockname reads back below into port. A
    // failure to bind or listen is only printed.
    address.sin_port = htons(state.options.port);
    socklen_t size = sizeof address;
    if (bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(state.listener, 64) != 0 ||
        getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::fprintf(stderr, "httpserver: cannot listen: %s\n", std::strerror(errno));
    }
    state.port = ntohs(address.sin_port);
    state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

// Order matters. stopping and the notify end pauses and waiting handshakes; shutting down every
// tracked socket wakes reads and tunnels; shutting down the listener wakes accept. Only then are
// the acceptor and the connection threads joined and the sockets closed.
Server::~Server() {
    State& state = *state_;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = true;
        state.changed.notify_all();
        for (int fd : state.fds) shutdown(fd, SHUT_RDWR);
    }
    shutdown(state.listener, SHUT_RDWR);
    state.acceptor.join();
    close(state.listener);
    // No new thread starts once stopping is set, so the list no longer changes.
    for (std::thread& thread : state.threads) thread.join();
    for (int fd : state.fds) close(fd);
    mbedtls_pk_free(&state.key);
    mbedtls_x509_crt_free(&state.cert);
}

uint16_t Server::port() const {
    return state_->port;
}

// The https form names localhost; the http form uses the numeric loopback address.
std::string Server::url() const {
    return (state_->options.tls ? "https://localhost:" : "http://127.0.0.1:") +
           std::to_string(state_->port);
}

// Replaces the whole list for that connection number. Since answerFor reads it at each request, an
// already open connection takes up the new list from its next request.
void Server::script(int connection, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->scripts[connection] = std::move(answers);
}

void Server::setDefault(Answer answer) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->fallback = std::move(answer);
}

std::vector<Received> Server::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->received;
}

// Every connection accepted so far, closed ones included; openConnections gives the ones still
// served.
int Server::connections() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->accepted;
}

int Server::openConnections() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->open;
}

// True once at least count requests have been recorded over all connections together; false when
// limit_ms passes first.
bool Server::waitRequests(size_t count, int limit_ms) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                    [&] { return state_->received.size() >= count; });
}

bool Server::waitConnections(int count, int limit_ms) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                    [&] { return state_->accepted >= count; });
}

// Only connections accepted after the call take the delay, since acceptLoop captures it per
// connection; 0 turns dribbling off.
void Server::dribbleHandshakes(int byteDelayMs) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->dribbleMs = byteDelayMs;
}

// open falls to 0 only when every serve thread has reached its end.
bool Server::waitClosed(int limit_ms) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                    [&] { return state_->open == 0; });
}

}  // namespace httptest
