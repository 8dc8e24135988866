// TLS of the web-service library over mbed TLS: the handshake in the client and the server
// role on an exchange's connected socket, with the library's send and receive callbacks on the
// TCP library (framing 7), and the cipher-suite list the server role offers.
//
// The client role fails closed: it always verifies the server's certificate chain and host name
// (the name is also sent as server name indication), against the CA chain given or, without
// one, against the system's CA bundle; when neither can be had the handshake is refused. The
// lowest protocol version is TLS 1.2 unless the caller names another.
//
// Result codes: 0, WS_ERR_MEMORY, or a TLS library code e returned as e - 1000 (below -1000).
// A receive through TLS that fails in the transport comes back from the library as its network
// receive error (-76); the callback keeps the transport's cause in the context (WS_ERR_TIMEOUT,
// WS_ERR_CLOSED or a TCP code), and WS_Receive returns that cause instead. The library's own
// time-out code (-0x6800, -27624 after the shift) therefore practically never comes back; lists
// of codes keep it all the same.
//
// A TLS context belongs to one exchange at a time (or, while idle, to a pool slot).
#pragma once

#include <cstdint>

#include "transport/wscerts.h"

struct WS_CONNECTION;
struct WS_TLS_CONTEXT;

// Runs the TLS handshake on exchange->socket, which must be connected. server selects the role.
// Server role: credentials from WS_TlsServerCreate (own certificate, key, DH parameters; when
// they hold a CA chain, every client must present a certificate that chains to it); host, when
// given, is checked against the client's certificate. Client role: ca_chain (NULL: the system's
// CA bundle) verifies the server, host (required) is sent and checked; own_cert, when given, is
// presented. min_minor: lowest protocol minor version (1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2); NULL
// means 3. timeout: seconds of each wait for the peer's bytes; no wait and no send goes past
// the exchange's deadline (transport/wsconnection.h), however the peer spaces its bytes.
//
// Success: exchange->tls holds the new context, "Conexao segura efetuada - <version> - <suite>"
// is logged at level 7 under "HTTP-SRV", and 0 is returned. Failure: a failed certificate check
// logs "Falha no SSL <host> - erro=<flags - text>" at level 0 under "HTTP-SRV"; the context is
// freed, exchange->tls is NULL and the socket stays open for the caller to close. A handshake
// whose peer has not answered (or taken its bytes) by the exchange's deadline returns
// WS_ERR_TIMEOUT, as every other step of the exchange does at the deadline; one that waited its
// own time-out for the peer before the deadline returns the library's receive failure (-1076).
int32_t WS_TlsHandshake(WS_CONNECTION* exchange, int32_t timeout, int32_t server,
                        WS_TLS_SERVER* credentials, mbedtls_x509_crt* ca_chain,
                        WS_CLIENT_CERT* own_cert, const char* host, const int32_t* min_minor);

// Binds a pooled context to the exchange that takes it, so its callbacks use that exchange's
// socket and time-out.
void WS_TlsRebind(WS_TLS_CONTEXT* tls, WS_CONNECTION* exchange);

// Frees a context (NULL: nothing). It does not touch the socket.
void WS_TlsFree(WS_TLS_CONTEXT* tls);

// The TLS library's debug output (mbed TLS's debug callback, given to every context): a message
// of library level 1 is logged at level 1 as raw data under "MBEDSSL", unless it reports a
// network send or receive failure of the callbacks ("returned -76", "returned -78") or the
// library's time-out ("returned -30672"), which are expected and go at level 8 like every other
// level. The library makes its level-2 messages only when WS_LEVEL_DEBUG passed the level hook
// at WS_TransportInit (the start of the library).
void WS_TlsDebug(void* context, int level, const char* file, int line, const char* message);

// The cipher suites the server role offers: the TLS library's suites in its order without RC4
// and without 64-bit-block ciphers (DES, 3DES), at most 511 of them, ending with 0. Built on the
// first call; every call returns the same array.
const int* ZV_SslOfferedCiphersuites();

// Test seam: the file of the system's CA bundle that a client without a CA chain verifies
// against (NULL: Debian's "/etc/ssl/certs/ca-certificates.crt"). The bundle is read on first
// use and kept; setting a file drops what was read. Not thread-safe; tests only.
void WS_TlsSetSystemCaFile(const char* path);
