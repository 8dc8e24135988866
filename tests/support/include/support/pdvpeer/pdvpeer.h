// The PDV side of the PDV queues, for tests and benchmarks: a peer that plays a PDV process.
// It creates the reply queue "Korvo/queues/pdvrd.<module>" (the PDV side reads it), opens the
// request queue "Korvo/queues/pdvwr.<module>" that the module creates, announces itself, writes
// masked requests (30-byte header and NUL-terminated "key:value" strings) and reads replies
// (unmasked, the 2-byte routing prefix taken off). The masking needs the same key material as
// the module (framework/pdvmask.h); queues live under the product root (KORVO_DIR).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ZV_MsgQueue;

namespace pdvpeer {

// A request as a PDV process builds it.
struct Pedido {
    std::array<uint8_t, 30> cabecalho{};   // header bytes the fields below do not set
    std::optional<uint8_t> funcao;         // offset 2, the function code
    std::optional<uint8_t> subcodigo;      // offset 3
    std::optional<uint8_t> sequencia;      // offset 15, the PDV's sequence byte
    std::string terminal;                  // offset 4, 8 characters (NUL-padded, cut at 8)
    std::string roteamento;                // offset 12, 3 digits
    std::string empresa;                   // offset 20, 8 characters
    // The two strings that open the data of a transaction request (the module skips them),
    // written only when there are positional fields.
    std::array<std::string, 2> iniciais{};
    std::vector<std::string> posicionais;  // positional fields 1, 2, ...
    std::vector<std::string> campos;       // "KEY:value" strings, each NUL-terminated
    std::optional<int64_t> timestamp;      // "TIMESTAMP:<seconds since 1970>", last
};

// The bytes of a request: the header with the fields set and the data length at offset 28,
// then the strings: the two opening strings and the positional fields (when there are any),
// the keyed strings and the TIMESTAMP.
std::vector<uint8_t> MontaPedido(const Pedido& pedido);

// One reply as the PDV side sees it.
struct Resposta {
    int32_t rc = 0;                  // 0, or the failure of the read (ZV_EINTR on a time-out)
    uint16_t roteamento = 0;         // the routing number in front of the reply
    std::vector<uint8_t> mensagem;   // the reply without that prefix, unmasked
};

class Peer {
public:
    // Creates the reply queue of module (legado: the legacy flags, 3 to read and 5 to write)
    // and arms the masking. 0 or the failure of the queue's creation.
    static int32_t Abre(std::unique_ptr<Peer>* peer, int32_t modulo, bool legado = false);
    // The same peer without its reply queue yet (a front-end that makes it later, after its
    // announcement or its request): CriaRespostas makes it.
    static void Prepara(std::unique_ptr<Peer>* peer, int32_t modulo, bool legado = false);
    // Creates the reply queue. 0, ZV_EEXIST when this peer has it already, or the failure of
    // the queue's creation.
    int32_t CriaRespostas();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Opens the request queue, trying every 20 ms for at most timeout_ms. 0 or the last failure.
    int32_t Conecta(int32_t timeout_ms);
    // Sends an empty out-of-band announcement on the request queue.
    int32_t Anuncia();
    // Masks a copy of the request and writes it to the request queue.
    int32_t Envia(const std::vector<uint8_t>& pedido);
    // The next ordinary reply, waiting at most timeout_ms; announcements of the module on the
    // way are counted. A reply shorter than its 2-byte prefix gives ZV_EBADMSG.
    Resposta Recebe(int32_t timeout_ms);

    int32_t anuncios() const { return anuncios_; }
    const std::string& fila_pedidos() const { return nome_pedidos_; }
    const std::string& fila_respostas() const { return nome_respostas_; }

private:
    Peer() = default;

    std::string nome_pedidos_;
    std::string nome_respostas_;
    uint32_t flags_leitura_ = 0;
    uint32_t flags_escrita_ = 0;
    ZV_MsgQueue* respostas_ = nullptr;
    ZV_MsgQueue* pedidos_ = nullptr;
    int32_t anuncios_ = 0;
    // The watchdog that ends a read at its time-out (started by the first read).
    class Vigia;
    std::unique_ptr<Vigia> vigia_;
};

}  // namespace pdvpeer
