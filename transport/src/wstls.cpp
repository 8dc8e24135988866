#include "transport/wstls.h"

#include <mbedtls/cipher.h>
#include <mbedtls/ssl_ciphersuites.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <climits>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/memory.h"
#include "transport/tcplib.h"
#include "transport/wscodes.h"
#include "transport/wsconnection.h"
#include "transport/wslog.h"
#include "transport/wstransport.h"
#include "tcplib_internal.h"
#include "wstls_internal.h"

namespace {

constexpr const char* kSystemCaFile = "/etc/ssl/certs/ca-certificates.crt";

// The system's CA bundle, read on first use and kept for the life of the process.
struct SystemCa {
    std::mutex mutex;
    std::string path = kSystemCaFile;
    mbedtls_x509_crt* chain = nullptr;
};

SystemCa& System() {
    static SystemCa system;
    return system;
}

// The system's CA chain, or NULL when the bundle cannot be read or holds no certificate. A
// bundle of which only some certificates parse is kept with those.
mbedtls_x509_crt* SystemChain() {
    SystemCa& system = System();
    std::lock_guard<std::mutex> lock(system.mutex);
    if (system.chain == nullptr) {
        auto* chain = static_cast<mbedtls_x509_crt*>(ZV_MemMalloc(sizeof(mbedtls_x509_crt)));
        if (chain == nullptr) return nullptr;
        mbedtls_x509_crt_init(chain);
        const int rc = mbedtls_x509_crt_parse_file(chain, system.path.c_str());
        if (rc < 0 || chain->version == 0) {
            WS_Log(WS_LEVEL_FAILURE, WS_TAG_HTTP_CLI, "Falha (%d) na carga do arquivo %s", rc,
                   system.path.c_str());
            WS_FreeCaCert(chain);
            return nullptr;
        }
        system.chain = chain;
    }
    return system.chain;
}

// The TLS library's send callback: the whole record through the TCP library without framing,
// never waiting past the exchange's deadline.
int TlsSend(void* context, const unsigned char* data, size_t length) {
    auto* exchange = static_cast<WS_CONNECTION*>(context);
    const auto size = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
    exchange->tls->readAhead = 0;
    int64_t milliseconds = 0;
    int32_t rc = WS_WaitMillis(exchange, -1, &milliseconds);
    if (rc == 0) {
        rc = TcpSendWithin(exchange->socket, data, size, TCP_FRAME_NONE, milliseconds);
        if (rc >= 0) return rc;
    }
    exchange->tls->transportError = rc;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}

// The TLS library's receive callback: waits the context's time-out (never past the exchange's
// deadline) for bytes, then takes what one read gives. One record may take many calls, and a
// handshake many records, so the deadline is looked at on each: a peer that dribbles its bytes
// cannot hold the exchange past it. Failures keep their cause in the context and report the
// library's network receive error. The library reads a record's header and then its body: after
// a receive the rest is usually there already, so it is first taken without waiting, and the
// wait (a poll) is made only when nothing is there; anything else than bytes (an end, an error)
// is left to the waiting read below, which reports it.
int TlsReceive(void* context, unsigned char* data, size_t length) {
    auto* exchange = static_cast<WS_CONNECTION*>(context);
    WS_TLS_CONTEXT* tls = exchange->tls;
    const auto room = static_cast<size_t>(length > TCP_RECEIVE_MAX ? TCP_RECEIVE_MAX : length);
    if (tls->readAhead != 0 && room > 0) {
        const ssize_t got = recv(exchange->socket, data, room, MSG_DONTWAIT);
        if (got > 0) return static_cast<int>(got);
    }
    if (WS_WaitReadable(exchange, tls->receiveTimeout) == 0) {
        tls->transportError = WS_ERR_TIMEOUT;
        return MBEDTLS_ERR_NET_RECV_FAILED;
    }
    const auto size = static_cast<int32_t>(length > TCP_RECEIVE_MAX ? TCP_RECEIVE_MAX : length);
    int16_t received = 0;
    const int16_t rc = TCP_ReceiveMessage(exchange->socket, data, size, &received, TCP_FRAME_NONE);
    if (rc <= 0) {
        tls->transportError = WS_ReceiveCause(rc);
        return MBEDTLS_ERR_NET_RECV_FAILED;
    }
    tls->readAhead = 1;
    return rc;
}

// The configuration of one handshake. 0 or the library's code.
int Configure(WS_TLS_CONTEXT* tls, int32_t server, WS_TLS_SERVER* credentials,
              mbedtls_x509_crt* ca_chain, WS_CLIENT_CERT* own_cert, const char* host,
              const int32_t* min_minor) {
    mbedtls_ssl_config* config = &tls->config;
    int rc = mbedtls_ssl_config_defaults(
        config, server != 0 ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
        MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
    if (rc != 0) return rc;
    mbedtls_ssl_conf_min_version(config, MBEDTLS_SSL_MAJOR_VERSION_3,
                                 min_minor != nullptr ? *min_minor : MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_dbg(config, WS_TlsDebug, nullptr);
    rc = mbedtls_ctr_drbg_seed(&tls->drbg, mbedtls_entropy_func, &tls->entropy, nullptr, 0);
    if (rc != 0) return rc;
    mbedtls_ssl_conf_rng(config, mbedtls_ctr_drbg_random, &tls->drbg);

    if (server != 0) {
        if (credentials == nullptr) return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
        mbedtls_ssl_conf_ciphersuites(config, ZV_SslOfferedCiphersuites());
        if (credentials->hasCa != 0) {
            mbedtls_ssl_conf_authmode(config, MBEDTLS_SSL_VERIFY_REQUIRED);
            mbedtls_ssl_conf_ca_chain(config, &credentials->ca, nullptr);
        }
        rc = mbedtls_ssl_conf_own_cert(config, &credentials->chain, &credentials->key);
        if (rc == 0) rc = mbedtls_ssl_conf_dh_param_ctx(config, &credentials->dhm);
        return rc;
    }

    // The client trusts only a verified server of the name it asked for.
    if (host == nullptr || host[0] == '\0') {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_HTTP_SRV, "Falha no SSL <> - sem nome do servidor");
        return MBEDTLS_ERR_SSL_BAD_INPUT_DATA;
    }
    mbedtls_x509_crt* trusted = ca_chain != nullptr ? ca_chain : SystemChain();
    if (trusted == nullptr) {
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_HTTP_SRV,
               "Falha no SSL <%s> - sem certificados de CA para verificar o servidor", host);
        return MBEDTLS_ERR_SSL_CA_CHAIN_REQUIRED;
    }
    mbedtls_ssl_conf_authmode(config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(config, trusted, nullptr);
    if (own_cert != nullptr) rc = mbedtls_ssl_conf_own_cert(config, &own_cert->chain, &own_cert->key);
    return rc;
}

}  // namespace

int32_t WS_TlsHandshake(WS_CONNECTION* exchange, int32_t timeout, int32_t server,
                        WS_TLS_SERVER* credentials, mbedtls_x509_crt* ca_chain,
                        WS_CLIENT_CERT* own_cert, const char* host, const int32_t* min_minor) {
    auto* tls = static_cast<WS_TLS_CONTEXT*>(ZV_MemMalloc(sizeof(WS_TLS_CONTEXT)));
    if (tls == nullptr) return WS_ERR_MEMORY;
    tls->receiveTimeout = timeout;
    tls->transportError = 0;
    tls->readAhead = 0;
    mbedtls_ssl_config_init(&tls->config);
    mbedtls_ctr_drbg_init(&tls->drbg);
    mbedtls_entropy_init(&tls->entropy);
    mbedtls_ssl_init(&tls->ssl);

    int rc = Configure(tls, server, credentials, ca_chain, own_cert, host, min_minor);
    if (rc == 0) rc = mbedtls_ssl_setup(&tls->ssl, &tls->config);
    if (rc == 0 && host != nullptr && host[0] != '\0') rc = mbedtls_ssl_set_hostname(&tls->ssl, host);
    if (rc == 0) {
        WS_TlsRebind(tls, exchange);
        do {
            rc = mbedtls_ssl_handshake(&tls->ssl);
        } while (rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE);
    }
    if (rc == 0) {
        WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_SRV, "Conexao segura efetuada - %s - %s",
               mbedtls_ssl_get_version(&tls->ssl), mbedtls_ssl_get_ciphersuite(&tls->ssl));
        return 0;
    }
    const uint32_t flags = mbedtls_ssl_get_verify_result(&tls->ssl);
    if (flags != 0 && flags != UINT32_MAX) {
        char text[512];
        mbedtls_x509_crt_verify_info(text, sizeof text, "", flags);
        WS_Log(WS_LEVEL_FAILURE, WS_TAG_HTTP_SRV, "Falha no SSL <%s> - erro=<%u - %s>",
               host != nullptr ? host : "", flags, text);
    }
    // A handshake cut off because the exchange's deadline passed ends like any other part of
    // the exchange that the deadline cuts off: with the time-out code. Other transport causes
    // (and a wait of the handshake's own time-out before the deadline) keep the library's code.
    const bool deadline_passed =
        (rc == MBEDTLS_ERR_NET_RECV_FAILED || rc == MBEDTLS_ERR_NET_SEND_FAILED) &&
        tls->transportError == WS_ERR_TIMEOUT && WS_DeadlinePassed(exchange->deadline) != 0;
    WS_TlsFree(tls);
    exchange->tls = nullptr;
    return deadline_passed ? WS_ERR_TIMEOUT : WS_TlsCode(rc);
}

void WS_TlsRebind(WS_TLS_CONTEXT* tls, WS_CONNECTION* exchange) {
    exchange->tls = tls;
    mbedtls_ssl_set_bio(&tls->ssl, exchange, TlsSend, TlsReceive, nullptr);
}

void WS_TlsFree(WS_TLS_CONTEXT* tls) {
    if (tls == nullptr) return;
    mbedtls_ssl_free(&tls->ssl);
    mbedtls_ssl_config_free(&tls->config);
    mbedtls_ctr_drbg_free(&tls->drbg);
    mbedtls_entropy_free(&tls->entropy);
    ZV_MemFree(tls);
}

void WS_TlsDebug(void*, int level, const char*, int, const char* message) {
    const std::string_view text(message);
    if (level == 1) {
        for (std::string_view expected : {"returned -76", "returned -78", "returned -30672"}) {
            if (text.find(expected) != std::string_view::npos) level = 2;
        }
    }
    WS_LogData(level == 1 ? WS_LEVEL_STARTUP : WS_LEVEL_DEBUG, WS_TAG_MBEDSSL,
               static_cast<int32_t>(text.size()), message);
}

const int* ZV_SslOfferedCiphersuites() {
    static int offered[512];
    static std::once_flag built;
    std::call_once(built, [] {
        size_t count = 0;
        for (const int* id = mbedtls_ssl_list_ciphersuites(); *id != 0; ++id) {
            if (count == std::size(offered) - 1) break;
            const mbedtls_ssl_ciphersuite_t* suite = mbedtls_ssl_ciphersuite_from_id(*id);
            if (suite == nullptr || suite->cipher == MBEDTLS_CIPHER_ARC4_128) continue;
            // 64-bit blocks (DES, 3DES) go; stream ciphers, GCM and 16-byte blocks stay.
            const mbedtls_cipher_info_t* cipher = mbedtls_cipher_info_from_type(suite->cipher);
            if (cipher != nullptr && cipher->block_size >= 2 && cipher->block_size <= 8) continue;
            offered[count++] = *id;
        }
        offered[count] = 0;
    });
    return offered;
}

void WS_TlsSetSystemCaFile(const char* path) {
    SystemCa& system = System();
    std::lock_guard<std::mutex> lock(system.mutex);
    WS_FreeCaCert(system.chain);
    system.chain = nullptr;
    system.path = path != nullptr ? path : kSystemCaFile;
}
