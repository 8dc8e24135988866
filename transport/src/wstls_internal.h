// The records behind the TLS handles, shared by the TLS, certificate and transport files.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/dhm.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstdint>

#include "transport/tcplib.h"
#include "transport/wscodes.h"

// One TLS connection. Allocated zero-filled by the handshake, wiped when freed.
struct WS_TLS_CONTEXT {
    int32_t receiveTimeout;   // seconds the receive callback waits for bytes
    int32_t transportError;   // cause kept by the callbacks: WS_ERR_TIMEOUT, WS_ERR_CLOSED, TCP code
    int32_t readAhead;        // 1 after a receive since the last send: the record goes on
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_ssl_config config;
    mbedtls_ssl_context ssl;
};

struct WS_CLIENT_CERT {
    mbedtls_x509_crt chain;
    mbedtls_pk_context key;
};

struct WS_TLS_SERVER {
    mbedtls_x509_crt chain;
    mbedtls_pk_context key;
    mbedtls_dhm_context dhm;
    mbedtls_x509_crt ca;      // empty (version 0) when no CA file was given
    int32_t hasCa;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
};

// The library's result code as the web-service library returns it: a failure e becomes
// e - 1000; a positive count of items that failed to load becomes -1000 - count.
inline int32_t WS_TlsCode(int rc) {
    return rc > 0 ? WS_TLS_CODE_BASE - rc : rc + WS_TLS_CODE_BASE;
}

// The cause of a failed framing-7 receive of the TCP library: a read of nothing after the
// socket became readable, like TCP_ERR_CLOSED, is the peer's close (WS_ERR_CLOSED); other codes
// stay.
inline int32_t WS_ReceiveCause(int32_t rc) {
    return (rc == 0 || rc == TCP_ERR_CLOSED) ? int32_t{WS_ERR_CLOSED} : rc;
}
