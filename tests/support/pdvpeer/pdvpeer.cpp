// The PDV-side test peer.
#include "support/pdvpeer/pdvpeer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "framework/cabecalho_pdv.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"

namespace pdvpeer {

namespace {

constexpr uint32_t kTagged = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;
constexpr uint32_t kLegacyReader = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_RDJOIN;
constexpr uint32_t kLegacyWriter = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_WRSPLIT;
constexpr uint32_t kReplyBuffer = 70000;   // more than any reply the module sends

std::string QueueName(const char* prefix, int32_t module) {
    char name[PDV_NOME_FILA_TAMANHO];
    MontaNomeFilaPdv(name, prefix, module);
    return name;
}

}  // namespace

// One watchdog thread for the life of the peer: a read armed with a deadline is woken
// (ZV_MsgQueueWakeup) when the deadline passes before the read is disarmed. A thread per read
// made every answer wait for a thread to start and end, which on a busy machine was most of a
// read's time and limited the peer to a few hundred answers a second.
class Peer::Vigia {
public:
    explicit Vigia(ZV_MsgQueue* queue)
        : watchdog_([this, queue] {
              std::unique_lock<std::mutex> hold(lock_);
              while (!fim_) {
                  if (!armado_) {
                      dormindo_ = true;
                      changed_.wait(hold);
                      dormindo_ = false;
                      continue;
                  }
                  const uint64_t geracao = geracao_;
                  aguardando_ = prazo_;
                  if (changed_.wait_until(hold, prazo_, [&] {
                          return fim_ || !armado_ || geracao_ != geracao;
                      })) {
                      continue;
                  }
                  ZV_MsgQueueWakeup(queue);
                  armado_ = false;
              }
          }) {}
    ~Vigia() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            fim_ = true;
        }
        changed_.notify_one();
        watchdog_.join();
    }
    Vigia(const Vigia&) = delete;
    Vigia& operator=(const Vigia&) = delete;

    void arma(int32_t timeout_ms) {
        std::lock_guard<std::mutex> hold(lock_);
        prazo_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        armado_ = true;
        ++geracao_;
        // A watchdog waiting for an earlier deadline sees the new one when that one passes; one
        // waiting for a later one (a long read disarmed early) is told, or a short read would
        // wait for the long one's deadline.
        if (dormindo_ || prazo_ < aguardando_) changed_.notify_one();
    }
    void desarma() {
        std::lock_guard<std::mutex> hold(lock_);
        armado_ = false;
        ++geracao_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool fim_ = false;
    bool armado_ = false;
    bool dormindo_ = false;
    uint64_t geracao_ = 0;
    std::chrono::steady_clock::time_point prazo_{};
    std::chrono::steady_clock::time_point aguardando_{};  // the deadline the watchdog waits for
    std::thread watchdog_;
};

std::vector<uint8_t> MontaPedido(const Pedido& pedido) {
    std::vector<uint8_t> bytes(pedido.cabecalho.begin(), pedido.cabecalho.end());
    CabecalhoPdv h = LeCabecalhoPdv(bytes.data());
    CopiaCampoPdv(h.Terminal, pedido.terminal);
    CopiaCampoPdv(h.Roteamento, pedido.roteamento);
    CopiaCampoPdv(h.Empresa, pedido.empresa);
    if (pedido.funcao) h.Funcao = *pedido.funcao;
    if (pedido.subcodigo) h.Subcodigo = *pedido.subcodigo;
    if (pedido.sequencia) h.Sequencia = *pedido.sequencia;
    auto add = [&bytes](const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    };
    if (!pedido.posicionais.empty()) {
        for (const auto& text : pedido.iniciais) add(text);
        for (const auto& text : pedido.posicionais) add(text);
    }
    for (const auto& campo : pedido.campos) add(campo);
    if (pedido.timestamp) add("TIMESTAMP:" + std::to_string(*pedido.timestamp));
    DefineTamanhoDadosPdv(h, static_cast<uint16_t>(bytes.size() - CABECALHO_PDV_TAMANHO));
    GravaCabecalhoPdv(bytes.data(), h);
    return bytes;
}

int32_t Peer::Abre(std::unique_ptr<Peer>* peer, int32_t modulo, bool legado) {
    std::unique_ptr<Peer> made;
    Prepara(&made, modulo, legado);
    const int32_t rc = made->CriaRespostas();
    if (rc == ZV_OK) *peer = std::move(made);
    return rc;
}

void Peer::Prepara(std::unique_ptr<Peer>* peer, int32_t modulo, bool legado) {
    std::unique_ptr<Peer> made(new Peer);
    made->nome_pedidos_ = QueueName(PDV_FILA_PEDIDOS, modulo);
    made->nome_respostas_ = QueueName(PDV_FILA_RESPOSTAS, modulo);
    made->flags_leitura_ = legado ? kLegacyReader : kTagged;
    made->flags_escrita_ = legado ? kLegacyWriter : kTagged;
    BK_CemInicializa();
    *peer = std::move(made);
}

int32_t Peer::CriaRespostas() {
    if (respostas_ != nullptr) return ZV_EEXIST;
    return ZV_MsgQueueCreate(&respostas_, nome_respostas_.c_str(), flags_leitura_);
}

Peer::~Peer() {
    vigia_.reset();
    if (pedidos_ != nullptr) ZV_MsgQueueClose(pedidos_);
    if (respostas_ != nullptr) ZV_MsgQueueClose(respostas_);
}

int32_t Peer::Conecta(int32_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Requests carry card data: they go to the switch's own socket or nowhere.
        const int32_t rc = ZV_MsgQueueOpen(&pedidos_, nome_pedidos_.c_str(),
                                           flags_escrita_ | ZV_MSGQUEUE_SERVICE);
        if (rc == ZV_OK || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int32_t Peer::Anuncia() {
    return ZV_MsgQueueWriteOob(pedidos_, nullptr, 0, ZV_MSGQUEUE_OOB_ANUNCIO);
}

int32_t Peer::Envia(const std::vector<uint8_t>& pedido) {
    std::vector<uint8_t> wire(pedido);
    // A peer opened before the switch's first start arms once the switch has made its key.
    BK_CemInicializa();
    BK_CemMascara(wire.data(), static_cast<int32_t>(wire.size()));
    return ZV_MsgQueueWrite(pedidos_, wire.data(), static_cast<uint32_t>(wire.size()));
}

Resposta Peer::Recebe(int32_t timeout_ms) {
    Resposta resposta;
    std::vector<uint8_t> buffer(kReplyBuffer);
    if (vigia_ == nullptr) vigia_ = std::make_unique<Vigia>(respostas_);
    vigia_->arma(timeout_ms);
    uint32_t length = 0;
    for (;;) {
        resposta.rc = ZV_MsgQueueRead(respostas_, buffer.data(), kReplyBuffer, &length);
        // A message of anyone but the switch's user or root is no reply: passed over.
        if (resposta.rc == ZV_EPERM) continue;
        if (resposta.rc != ZV_NEGREQUEST) break;
        ++anuncios_;
    }
    vigia_->desarma();
    if (resposta.rc != ZV_OK) return resposta;
    if (length < 2) {
        resposta.rc = ZV_EBADMSG;
        return resposta;
    }
    BK_CemInicializa();
    BK_CemDesmascara(buffer.data(), static_cast<int32_t>(length));
    ZV_GetLe16(&resposta.roteamento, buffer.data());
    resposta.mensagem.assign(buffer.begin() + 2, buffer.begin() + length);
    return resposta;
}

}  // namespace pdvpeer
