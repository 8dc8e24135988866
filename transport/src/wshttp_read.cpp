#include "transport/wshttp_read.h"

#include <algorithm>
#include <cstring>

#include "transport/wscodes.h"
#include "transport/wsconnection.h"
#include "transport/wshttp_head.h"
#include "transport/wslog.h"
#include "transport/wstransport.h"

namespace {

// Makes room for n more bytes in the body, which may not pass WS_BODY_MAX with them. A body that
// would is freed at once. When the allocation must grow it at least doubles (up to the limit),
// so a body that arrives in input-buffer pieces is not moved once per piece.
int32_t BodyRoom(WS_CONNECTION* exchange, int64_t n) {
    WS_BUFFER* body = &exchange->body;
    const int64_t limit = WS_BODY_MAX;
    if (n < 0 || body->Tamanho + n > limit) {
        WS_BufFree(body);
        return WS_ERR_BODY_SIZE;
    }
    int64_t ask = n;
    if (body->Tamanho + n > body->TamAlocado) {
        ask = std::max(n, std::min<int64_t>(body->TamAlocado, limit - body->Tamanho));
    }
    return WS_BufReserve(body, static_cast<uint32_t>(ask)) != 0 ? 0 : WS_ERR_MEMORY;
}

// Moves up to n bytes from the input buffer to the end of the body; the room must be there.
uint32_t MoveInput(WS_CONNECTION* exchange, uint32_t n) {
    WS_BUFFER* body = &exchange->body;
    const uint32_t moved = WS_BufTake(&exchange->input, body->Dados + body->Tamanho, n);
    body->Tamanho += moved;
    return moved;
}

// Appends exactly n bytes to the body: what the input buffer holds first, then straight from
// the connection. A negative n is refused like an oversized one.
int32_t ReadExactly(WS_CONNECTION* exchange, int64_t n, int32_t timeout) {
    const int32_t rc = BodyRoom(exchange, n < 0 ? n : n + 1);
    if (rc != 0) return rc;
    const uint32_t moved = MoveInput(exchange, static_cast<uint32_t>(n));
    if (moved == n) return 0;
    return RecebeTCP(exchange, &exchange->body, static_cast<int32_t>(n - moved), timeout);
}

// The chunk size at the start of a chunk-size line (extensions after the digits are ignored);
// sizes beyond any body limit are kept as a value no limit admits. -1 without a hex digit.
int64_t ChunkSize(const uint8_t* line, size_t length) {
    int64_t size = 0;
    size_t digits = 0;
    for (; digits < length; ++digits) {
        const uint8_t c = line[digits];
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        if (value < 0) break;
        size = size * 16 + value;
        if (size > INT32_MAX) size = INT32_MAX;
    }
    return digits == 0 ? -1 : size;
}

}  // namespace

int32_t RecebeTCP(WS_CONNECTION* exchange, WS_BUFFER* buffer, int32_t wanted, int32_t timeout) {
    if (buffer->Tamanho > buffer->TamAlocado) return WS_ERR_BUFFER;
    const uint32_t room = buffer->TamAlocado - buffer->Tamanho;
    const int64_t amount = wanted == 0 ? room : wanted;
    WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX,
           "RecebeTCP - Tamanho: %d - TamRecebe: %d - _BufSaida->TamAlocado: %d - "
           "_BufSaida->Tamanho: %d - Timeout: %d",
           wanted, static_cast<int32_t>(amount), static_cast<int32_t>(buffer->TamAlocado),
           static_cast<int32_t>(buffer->Tamanho), timeout);
    // Nothing to receive into: a zero-size receive would read as the peer's close.
    if (amount <= 0 || amount > room) return WS_ERR_BUFFER;

    int64_t arrived = 0;
    do {
        int32_t received = 0;
        uint8_t* end = buffer->Dados + buffer->Tamanho;
        const int32_t rc = WS_Receive(exchange, end, static_cast<int32_t>(amount - arrived),
                                      &received, timeout);
        if (rc != 0) {
            WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX, "FimRecebeTCP - rc: %d", rc);
            return rc;
        }
        WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX, "RecebeTCP - Recebido: %d", received);
        if (exchange->noDataLog == 0) WS_LogData(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX, received, end);
        buffer->Tamanho += static_cast<uint32_t>(received);
        arrived += received;
    } while (wanted != 0 && arrived < wanted);
    WS_Log(WS_LEVEL_PROGRESS, WS_TAG_HTTP_RX,
           "FimRecebeTCP - Tamanho: %d - TamRecebe: %d - _BufSaida->TamAlocado: %d - "
           "_BufSaida->Tamanho: %d",
           wanted, static_cast<int32_t>(amount), static_cast<int32_t>(buffer->TamAlocado),
           static_cast<int32_t>(buffer->Tamanho));
    return 0;
}

int32_t WS_HttpReadHead(WS_CONNECTION* exchange, int32_t timeout, uint32_t* bytes,
                        int32_t request) {
    WS_BUFFER* input = &exchange->input;
    uint32_t length = 0;
    while (WS_HttpFindHeadEnd(input->Dados, input->Tamanho, &length) == 0) {
        if (input->Tamanho >= WS_INPUT_SIZE - 1) return WS_ERR_HEAD_SIZE;
        const int32_t rc = RecebeTCP(exchange, input, 0, timeout);
        if (rc != 0) return rc;
    }
    const int32_t rc = WS_HttpParseHead(input->Dados, length, request, &exchange->head);
    WS_BufTake(input, nullptr, length);
    *bytes += length;
    if (rc == 0 || rc == WS_ERR_MEMORY) return rc;
    return WS_ERR_HEAD;
}

int32_t WS_HttpReadBodyLength(WS_CONNECTION* exchange, int32_t timeout) {
    return ReadExactly(exchange, exchange->head.contentLength, timeout);
}

int32_t WS_HttpReadBodyChunked(WS_CONNECTION* exchange, int32_t timeout) {
    WS_BUFFER* input = &exchange->input;
    for (;;) {
        const void* feed = input->Tamanho == 0 ? nullptr
                                               : std::memchr(input->Dados, '\n', input->Tamanho);
        if (feed == nullptr) {
            if (input->Tamanho >= WS_INPUT_SIZE - 1) return WS_ERR_HEAD_SIZE;
            const int32_t rc = RecebeTCP(exchange, input, 0, timeout);
            if (rc != 0) return rc;
            continue;
        }
        const auto line = static_cast<size_t>(static_cast<const uint8_t*>(feed) - input->Dados);
        const int64_t size = ChunkSize(input->Dados, line);
        if (size < 0) return WS_ERR_HEAD;
        WS_BufTake(input, nullptr, static_cast<uint32_t>(line + 1));
        if (size == 0) return 0;
        // The chunk's data and its closing CR LF; the CR LF is then taken off again.
        const int32_t rc = ReadExactly(exchange, size + 2, timeout);
        if (rc != 0) return rc;
        exchange->body.Tamanho -= 2;
    }
}

int32_t WS_HttpReadBodyToClose(WS_CONNECTION* exchange, int32_t timeout) {
    WS_BUFFER* input = &exchange->input;
    for (;;) {
        int32_t rc = BodyRoom(exchange, int64_t{input->Tamanho} + 1);
        if (rc != 0) return rc;
        MoveInput(exchange, input->Tamanho);
        rc = RecebeTCP(exchange, input, 0, timeout);
        if (rc != 0) return rc == WS_ERR_CLOSED ? 0 : rc;
    }
}
