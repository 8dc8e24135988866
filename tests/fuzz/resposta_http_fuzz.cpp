// Fuzz harness of the HTTP response reader: the input is the whole of what the peer sends
// before it closes, fed through a connected socket pair to the reader as the HTTP client
// drives it (the head, then the body in the framing the head announces), and the same bytes
// handed to the head parser directly, as a response head and as a request head.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "runtime/memory.h"
#include "transport/wsconnection.h"
#include "transport/wshttp_head.h"
#include "transport/wshttp_read.h"

namespace {

// Small enough that the whole input fits the socket pair's buffer, so one send never blocks.
constexpr size_t kMaximo = 32 * 1024;

void envia_tudo(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t enviado = send(fd, data, size, MSG_NOSIGNAL);
        if (enviado <= 0) return;
        data += enviado;
        size -= static_cast<size_t>(enviado);
    }
}

void le_resposta(const uint8_t* data, size_t size) {
    int par[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, par) != 0) return;
    const int tamanho_buffer = 4 * static_cast<int>(kMaximo);
    setsockopt(par[1], SOL_SOCKET, SO_SNDBUF, &tamanho_buffer, sizeof tamanho_buffer);
    setsockopt(par[0], SOL_SOCKET, SO_RCVBUF, &tamanho_buffer, sizeof tamanho_buffer);
    envia_tudo(par[1], data, size);
    // The peer has said everything: every read ends at the close, never at a time-out.
    shutdown(par[1], SHUT_WR);

    WS_CONNECTION troca{};
    troca.socket = par[0];
    troca.noDataLog = 1;
    if (WS_BufReserve(&troca.input, WS_INPUT_SIZE) == 1) {
        uint32_t bytes = 0;
        if (WS_HttpReadHead(&troca, 1, &bytes, 0) == 0) {
            FUZZ_CHECK(troca.head.length == bytes);
            int32_t rc = 0;
            if (troca.head.chunked != 0) rc = WS_HttpReadBodyChunked(&troca, 1);
            else if (troca.head.readToClose != 0) rc = WS_HttpReadBodyToClose(&troca, 1);
            else rc = WS_HttpReadBodyLength(&troca, 1);
            FUZZ_CHECK(troca.body.Tamanho <= WS_BODY_MAX);
            if (rc == 0 && troca.head.chunked == 0 && troca.head.readToClose == 0)
                FUZZ_CHECK(troca.body.Tamanho == static_cast<uint32_t>(troca.head.contentLength));
            FUZZ_CHECK(troca.body.Tamanho <= size);
        }
    }
    WS_BufFree(&troca.input);
    WS_BufFree(&troca.body);
    WS_HttpFreeHead(&troca.head);
    close(par[0]);
    close(par[1]);
}

void analisa_cabeca(const uint8_t* data, size_t size) {
    // A copy of its own size, so that the parser cannot read past the bytes it is given.
    std::vector<uint8_t> bytes(data, data + size);
    bytes.shrink_to_fit();
    uint32_t tamanho = 0;
    if (WS_HttpFindHeadEnd(bytes.data(), static_cast<uint32_t>(bytes.size()), &tamanho) != 1)
        return;
    FUZZ_CHECK(tamanho <= bytes.size());
    for (int32_t pedido : {0, 1}) {
        WS_HTTP_HEAD cabeca{};
        if (WS_HttpParseHead(bytes.data(), tamanho, pedido, &cabeca) == 0) {
            FUZZ_CHECK(cabeca.text != nullptr && std::strlen(cabeca.text) <= tamanho);
            FUZZ_CHECK(cabeca.length == tamanho);
        }
        WS_HttpFreeHead(&cabeca);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaximo) return 0;
    analisa_cabeca(data, size);
    le_resposta(data, size);
    return 0;
}
