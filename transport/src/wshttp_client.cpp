#include "transport/wshttp_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/memory.h"
#include "runtime/text.h"
#include "transport/wscodes.h"
#include "transport/wsconnection.h"
#include "transport/wscontingency.h"
#include "transport/wshttp_pool.h"
#include "transport/wshttp_read.h"
#include "transport/wslog.h"
#include "transport/wstls.h"
#include "transport/wstransport.h"
#include "transport/wsurl.h"
#include "wshttp_internal.h"

namespace {

// Room reserved for a body whose length is not known in advance.
constexpr uint32_t kOpenBodyReserve = 2049;

const char* MethodName(int32_t method) {
    switch (method) {
        case WS_METHOD_GET:
            return "GET";
        case WS_METHOD_POST:
            return "POST";
        case WS_METHOD_PUT:
            return "PUT";
        case WS_METHOD_DELETE:
            return "DELETE";
        default:
            return nullptr;
    }
}

const char* OrNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

bool HasBody(const WS_HTTP_BODY* body) {
    return body != nullptr && body->data != nullptr && body->length > 0 &&
           body->contentType != nullptr;
}

// Builds the request head (connect: the CONNECT head for the proxy), empties the input buffer,
// logs the head and sends it followed by the body when there is one. The head must fit in the
// input buffer's size. A request (not the CONNECT head) marks the exchange's requestSent.
int32_t SendRequest(WS_CONNECTION* x, int32_t method, bool connect) {
    const WS_HTTP_SETTINGS& settings = x->settings;
    const WS_URL& url = x->url;
    const bool proxied = settings.proxy != nullptr && settings.proxy[0] != '\0';
    const bool withBody = !connect && HasBody(x->request);
    std::string head;
    if (connect) {
        ZV_StrAppendPieces(&head, {"CONNECT ", OrNull(url.host), ":", std::to_string(url.port),
                             " HTTP/1.1\r\n"});
        head += "Pragma: no-cache\r\nProxy-Connection: Keep-Alive\r\n";
    } else if (method == WS_METHOD_RAW) {
        head.assign(*x->request->rawHead, static_cast<size_t>(x->request->rawHeadLength));
    } else if (proxied && url.tls == 0) {
        ZV_StrAppendPieces(&head, {OrNull(MethodName(method)), " http://", OrNull(url.host), ":",
                             std::to_string(url.port), OrNull(url.path), " HTTP/1.1\r\n"});
    } else {
        ZV_StrAppendPieces(&head, {OrNull(MethodName(method)), " ", OrNull(url.path), " HTTP/1.1\r\n"});
    }
    if (connect || method != WS_METHOD_RAW) {
        if (url.port == 80 || url.port == 443)
            ZV_StrAppendPieces(&head, {"Host: ", OrNull(url.host), "\r\n"});
        else
            ZV_StrAppendPieces(&head,
                         {"Host: ", OrNull(url.host), ":", std::to_string(url.port), "\r\n"});
        head += "Accept-Encoding: identity\r\n";
        ZV_StrAppendPieces(&head, {"User-Agent: ",
                             settings.userAgent != nullptr ? settings.userAgent
                                                           : WS_USER_AGENT_DEFAULT,
                             "\r\n"});
        head += "Connection: Keep-Alive\r\n";
        if (withBody) {
            if (settings.contentType != nullptr) {
                ZV_StrAppendPieces(&head, {"Content-Type: ", settings.contentType, "\r\n"});
            } else {
                ZV_StrAppendPieces(&head, {"Content-Type: ", x->request->contentType,
                                     "; charset=utf-8\r\n"});
            }
            ZV_StrAppendPieces(&head,
                         {"Content-Length: ", std::to_string(x->request->length), "\r\n"});
        }
        if (!connect && settings.extraHeaders != nullptr) head += settings.extraHeaders;
        head += "\r\n";
    }
    if (head.size() > WS_INPUT_SIZE) return WS_ERR_HEAD_SIZE;
    // From here on the host may get the request, or part of it: a failure can no longer show
    // that it did not.
    if (!connect) x->requestSent = 1;
    WS_BufReset(&x->input);
    const auto length = static_cast<int32_t>(head.size());
    WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX, "Header Http - Tamanho: %d", length);
    WS_LogUrl(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX, length, head.c_str(), settings.masks);

    if (!withBody) return WS_Send(x, head.data(), length);
    // The head and then the body in one write: one TLS record and one system call instead of
    // two, and no part of the request waits for the peer's acknowledgement of the other.
    // The body may carry card data: the joined copy is wiped before it is freed.
    std::vector<char> request(head.size() + static_cast<size_t>(x->request->length));
    std::memcpy(request.data(), head.data(), head.size());
    std::memcpy(request.data() + head.size(), x->request->data,
                static_cast<size_t>(x->request->length));
    const int32_t rc = WS_Send(x, request.data(), static_cast<int32_t>(request.size()));
    ZV_MemZero(request.data(), request.size());
    if (rc != 0) return rc;
    x->settings.bytesSent += static_cast<uint32_t>(length + x->request->length);
    return 0;
}

// Reads the response head (skipping 100 Continue answers) and the body the status allows, each
// wait within the receive time-out and all of it within the exchange's deadline: a peer that
// sends a byte now and then, each within a wait's time-out, cannot hold the exchange longer.
// connect: the proxy's answer to CONNECT, whose body is never read.
int32_t ReadResponse(WS_CONNECTION* x, bool connect) {
    const int32_t timeout = x->settings.receiveTimeout;
    do {
        const int32_t rc = WS_HttpReadHead(x, timeout, &x->settings.bytesReceived, 0);
        if (rc != 0) return rc;
    } while (x->head.status == 100);
    const int32_t status = x->head.status;
    const int32_t result = (status == 200 || status == 201) ? 0 : WS_HTTP_STATUS_BASE + status;
    // A refused tunnel is closed at once, so its body is not read either.
    if (connect) return result;
    if (x->head.chunked == 0 && x->head.contentLength == 0) return result;
    if (status / 100 == 1 || status == 204 || status == 304) return result;

    int32_t rc = 0;
    if (x->head.chunked != 0 || x->head.readToClose != 0) {
        if (WS_BufReserve(&x->body, kOpenBodyReserve) == 0) return WS_ERR_MEMORY;
    }
    if (x->head.chunked != 0) {
        rc = WS_HttpReadBodyChunked(x, timeout);
    } else if (x->head.readToClose != 0) {
        x->readToClose = 1;
        rc = WS_HttpReadBodyToClose(x, timeout);
    } else {
        rc = WS_HttpReadBodyLength(x, timeout);
    }
    if (rc != 0) return rc;
    if (WS_BufAppendByte(&x->body, 0) == 0) return WS_ERR_MEMORY;
    x->settings.bytesReceived += x->body.Tamanho;
    return result;
}

// Connects to the proxy and, for https, opens the tunnel to the address.
int32_t ConnectProxy(WS_CONNECTION* x) {
    const std::string_view proxy(x->settings.proxy);
    const size_t colon = proxy.find(':');
    const std::string host(proxy.substr(0, colon));
    int32_t port = WS_PROXY_PORT_DEFAULT;
    if (colon != std::string_view::npos)
        port = std::atoi(std::string(proxy.substr(colon + 1)).c_str());
    int32_t rc = WS_TcpConnect(x, host.c_str(), port, x->settings.connectTimeout);
    if (rc != 0 || x->url.tls == 0) return rc;
    rc = SendRequest(x, 0, true);
    if (rc == 0) rc = ReadResponse(x, true);
    WS_BufFree(&x->body);
    WS_HttpFreeHead(&x->head);
    return rc;
}

// Takes an idle connection of the pool that may carry a request. One the host closed or reset
// while it was idle (or that holds bytes nobody asked for) is closed with nothing sent, and the
// next one is looked at. False when none is left.
bool TakePooled(WS_CONNECTION* x) {
    int32_t socket = -1;
    WS_TLS_CONTEXT* tls = nullptr;
    while (WS_PoolGet(x->pool, &socket, &tls) != 0) {
        x->socket = socket;
        x->tls = tls;
        if (WS_ConnectionIdle(x) != 0) {
            x->reused = 1;
            if (tls != nullptr) WS_TlsRebind(tls, x);
            WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX, "Socket de Saida Reaproveitado = <%d>",
                   socket);
            return true;
        }
        WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX,
               "Socket de Saida <%d> encerrado pelo servidor; descartado do Pool Http", socket);
        WS_PoolRemove(x->pool, socket);
        WS_CloseConnection(x);
    }
    return false;
}

// A connection for the exchange: an idle one of the pool when use_pool allows, else a new one
// (through the proxy when there is one), with TLS for https. Connect and handshake end by the
// exchange's deadline.
int32_t Connect(WS_CONNECTION* x, bool use_pool) {
    if (use_pool && x->pool != nullptr && TakePooled(x)) return 0;
    const WS_HTTP_SETTINGS& settings = x->settings;
    int32_t rc = (settings.proxy != nullptr && settings.proxy[0] != '\0')
                     ? ConnectProxy(x)
                     : WS_TcpConnect(x, x->url.host, x->url.port, settings.connectTimeout);
    if (rc == 0 && x->url.tls != 0) {
        // The server is always verified: by the configured chain, else the system's CAs.
        rc = WS_TlsHandshake(x, settings.connectTimeout, 0, nullptr,
                             settings.caEnabled == 1 ? settings.caChain : nullptr, settings.ownCert,
                             x->url.host, nullptr);
    }
    if (rc != 0) {
        WS_CloseConnection(x);
        return rc;
    }
    WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX, "Socket de Saida = <%d>", x->socket);
    return 0;
}

int32_t Exchange(WS_CONNECTION* x, int32_t method, bool use_pool) {
    int32_t rc = Connect(x, use_pool);
    if (rc == 0) rc = SendRequest(x, method, false);
    if (rc == 0) rc = ReadResponse(x, false);
    return rc;
}

// Closes the exchange's connection and takes it out of the pool.
void Discard(WS_CONNECTION* x) {
    if (x->pool != nullptr && x->socket >= 0) WS_PoolRemove(x->pool, x->socket);
    WS_CloseConnection(x);
}

// A reused connection that failed before any byte of the answer: the host may have closed it
// just as the request went. Only a request that may reach the host twice goes again, once, on a
// new connection.
bool MayResend(const WS_CONNECTION* x, int32_t method, int32_t rc) {
    return WS_HttpIdempotent(method) && x->reused != 0 && (rc == WS_ERR_CLOSED || rc < 0) &&
           x->settings.bytesReceived == 0 && x->input.Tamanho == 0 && x->body.Tamanho == 0;
}

bool ValidMethod(int32_t method) {
    return method == WS_METHOD_RAW || MethodName(method) != nullptr;
}

}  // namespace

uint64_t WS_HttpDeadline(const WS_HTTP_SETTINGS& settings) {
    return WS_DeadlineIn(settings.receiveTimeout != 0 ? settings.receiveTimeout
                                                      : WS_RECEIVE_TIMEOUT_DEFAULT);
}

bool WS_HttpIdempotent(int32_t method) {
    return method == WS_METHOD_GET || method == WS_METHOD_PUT || method == WS_METHOD_DELETE;
}

int32_t WS_HttpExecute(int32_t method, const char* url, const WS_HTTP_BODY* body,
                       WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings, WS_POOL* pool) {
    int32_t sent = 0;
    return WS_HttpExecuteBy(method, url, body, response, settings, pool, 0, &sent);
}

int32_t WS_HttpExecuteBy(int32_t method, const char* url, const WS_HTTP_BODY* body,
                         WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings, WS_POOL* pool,
                         uint64_t deadline, int32_t* sent) {
    *sent = 0;
    if (response == nullptr || settings == nullptr || !ValidMethod(method)) return WS_ERR_ARGUMENT;
    if (method == WS_METHOD_RAW &&
        (body == nullptr || body->rawHead == nullptr || *body->rawHead == nullptr ||
         (*body->rawHead)[0] == '\0' || body->rawHeadLength <= 0)) {
        return WS_ERR_ARGUMENT;
    }
    response->body = nullptr;
    response->bodyLength = 0;
    response->head = nullptr;
    response->headLength = 0;

    WS_CONNECTION x{};
    x.socket = -1;
    x.settings = *settings;
    if (x.settings.connectTimeout == 0) x.settings.connectTimeout = WS_CONNECT_TIMEOUT_DEFAULT;
    if (x.settings.receiveTimeout == 0) x.settings.receiveTimeout = WS_RECEIVE_TIMEOUT_DEFAULT;
    x.settings.bytesSent = 0;
    x.settings.bytesReceived = 0;
    x.noDataLog = settings->noDataLog;
    x.request = body;
    x.pool = pool;
    x.deadline = deadline != 0 ? deadline : WS_HttpDeadline(x.settings);
    if (WS_BufReserve(&x.input, WS_INPUT_SIZE) == 0) return WS_ERR_MEMORY;

    const int32_t bodyLength = body != nullptr ? body->length : 0;
    WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX,
           "Executando requisicao HTTP - TipoDados: %s - TamDados: %d - Proxy:%s - URL:",
           OrNull(body != nullptr ? body->contentType : nullptr), bodyLength,
           OrNull(settings->proxy));
    if (url != nullptr) {
        WS_LogUrl(WS_LEVEL_PROGRESS, WS_TAG_HTTP_TX, static_cast<int32_t>(std::strlen(url)), url,
                  settings->masks);
    }
    if (bodyLength > 0 && body->data != nullptr && settings->noDataLog == 0) {
        WS_LogData(WS_LEVEL_DOCUMENT, WS_TAG_HTTP_TX, bodyLength, body->data);
    }

    int32_t rc = WS_ParseUrl(url, &x.url);
    if (rc == 0) {
        rc = Exchange(&x, method, true);
        if (rc != 0 && MayResend(&x, method, rc)) {
            Discard(&x);
            WS_BufReset(&x.input);
            WS_HttpFreeHead(&x.head);
            x.reused = 0;
            x.readToClose = 0;
            x.settings.bytesSent = 0;
            rc = Exchange(&x, method, false);
        }
    }

    *sent = x.requestSent;
    const int32_t received = static_cast<int32_t>(x.body.Tamanho);
    WS_Log(rc != 0 ? WS_LEVEL_DOCUMENT : WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX,
           "Retorno requisicao HTTP - RC: %d - TamDados: %d", rc, received);
    if (received > 0 && settings->noDataLog == 0) {
        WS_LogData(WS_LEVEL_DOCUMENT, WS_TAG_HTTP_RX, received, x.body.Dados);
    }
    settings->bytesSent = x.settings.bytesSent;
    settings->bytesReceived = x.settings.bytesReceived;

    if (rc == 0 || response->keepOnError == 1) {
        if (x.body.Tamanho > 0) {
            response->body = reinterpret_cast<char*>(x.body.Dados);
            response->bodyLength = static_cast<int32_t>(x.body.Tamanho);
            x.body = WS_BUFFER{};
        }
        if (method == WS_METHOD_RAW && x.head.text != nullptr) {
            response->head = x.head.text;
            response->headLength = static_cast<int32_t>(x.head.length);
            x.head.text = nullptr;
        }
    }
    const bool keepAlive = x.head.keepAlive != 0;
    WS_BufFree(&x.body);
    WS_HttpFreeHead(&x.head);

    if (rc == 0 && keepAlive && x.readToClose == 0 && pool != nullptr && x.socket >= 0 &&
        WS_PoolPut(pool, x.socket, x.tls) != 0) {
        x.socket = -1;
        x.tls = nullptr;
    } else {
        Discard(&x);
    }
    WS_FreeUrl(&x.url);
    WS_BufFree(&x.input);
    return rc;
}

int32_t WS_HttpRequest(int32_t method, const char* url, const WS_HTTP_BODY* body,
                       WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings) {
    if (response == nullptr || settings == nullptr || !ValidMethod(method)) return WS_ERR_ARGUMENT;
    return WS_HttpDispatch(method, url, body, response, settings);
}

int32_t WS_HttpRequestMs(int32_t method, const char* url, const WS_HTTP_BODY* body,
                         WS_HTTP_RESPONSE* response, WS_HTTP_SETTINGS* settings,
                         int32_t timeout_ms) {
    if (response == nullptr || settings == nullptr || !ValidMethod(method)) return WS_ERR_ARGUMENT;
    if (timeout_ms <= 0) return WS_ERR_TIMEOUT;
    return WS_HttpDispatchBy(method, url, body, response, settings,
                             WS_DeadlineInMs(timeout_ms));
}
