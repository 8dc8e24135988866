// A scripted HTTP/1.1 server on loopback, the peer of the HTTP client's tests and of the suites
// built on it. It listens on 127.0.0.1 and a port the system picks (the suites run in parallel),
// plain or over TLS with the test CA's host certificate, and runs one thread per connection.
//
// Each connection answers its requests from a script set for it before it is accepted
// (connections are numbered 0, 1, ... in the order they are accepted); a connection without a
// script, or a request beyond its script, gets the default answer. Every request received (head
// and body) is recorded for assertions.
//
// In proxy mode a CONNECT request whose scripted answer has status 200 opens a tunnel: the
// server answers "200 Connection established", connects to the host and port of the request line
// and forwards bytes both ways until either side closes. Any other answer to CONNECT is sent as
// scripted; other requests (absolute URLs) are answered from the script like an origin server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httptest {

// One scripted answer.
struct Answer {
    enum class Framing {
        Length,   // Content-Length and the body
        Chunked,  // Transfer-Encoding: chunked, the body in chunks of at most chunkSize bytes
        ToClose,  // no length: the body, then the connection closes
        None,     // no length header and no body (1xx, 204, 304)
    };
    int status = 200;
    std::string reason{};                // empty: a standard reason text
    std::vector<std::string> headers{};  // extra header lines, without CR LF
    std::string body{};
    Framing framing = Framing::Length;
    size_t chunkSize = 7;
    bool continuePreface = false;     // "HTTP/1.1 100 Continue" first
    int delayMs = 0;                  // wait before answering
    int byteDelayMs = 0;              // > 0: the answer goes out a byte at a time, this far apart
    bool closeWithoutAnswer = false;  // close the connection instead of answering
    bool resetWithoutAnswer = false;  // reset the connection (RST) instead of answering
    bool keepAlive = true;            // false: "Connection: close", then close
    bool closeAfter = false;          // close after answering without saying so (an idle close)
    std::string raw{};                // not empty: sent as it stands instead of all the above
    bool echo = false;                // the body is the request's body
};

// One request as received.
struct Received {
    int connection = 0;  // the connection it came on
    std::string head;    // the head, its final empty line included
    std::string body;
    std::string requestLine() const;
    // The value of the first header line of that name (any case), without surrounding blanks;
    // empty when there is none.
    std::string header(const std::string& name) const;
};

struct Options {
    bool tls = false;  // TLS with certFile and keyFile (the test CA's host material)
    std::string certFile{};
    std::string keyFile{};
    bool proxy = false;
    uint16_t port = 0;  // 0: a port the system picks; else that port (a host started again)
    // When set, answers every request from what it received, instead of the scripts.
    std::function<Answer(const Received&)> responder{};
};

class Server {
  public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:<port>" or "https://localhost:<port>" (the certificate's name).
    std::string url() const;

    void script(int connection, std::vector<Answer> answers);
    void setDefault(Answer answer);

    std::vector<Received> requests() const;
    int connections() const;      // accepted so far
    int openConnections() const;  // not closed yet (by either side)
    // Waits up to limit_ms until at least count requests arrived (count connections were
    // accepted, for waitConnections; no connection is open, for waitClosed); true when it
    // happened.
    bool waitRequests(size_t count, int limit_ms = 5000) const;
    bool waitConnections(int count, int limit_ms = 5000) const;
    bool waitClosed(int limit_ms = 5000) const;

    // TLS: connections accepted from now on send their side of the handshake a byte at a time,
    // byteDelayMs apart (a peer that dribbles the handshake; 0: at once again).
    void dribbleHandshakes(int byteDelayMs);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace httptest
