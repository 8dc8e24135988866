// The PDV-queue transport of libpaylnk: the library plays a PDV process towards the local
// switch's transaction module.
#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "paylnk/paylnk.h"
#include "paylnk/transporte_paylnk.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"

namespace {

constexpr uint32_t kFlagsFila = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;
constexpr uint32_t kTamLeitura = 70000;   // more than any reply the module sends
constexpr size_t kRespostasGuardadas = 16;  // replies kept unread at most; older ones dropped

std::string nome_fila(const char* prefixo, int32_t modulo) {
    char nome[PDV_NOME_FILA_TAMANHO];
    MontaNomeFilaPdv(nome, prefixo, modulo);
    return nome;
}

// Only the local switch is reachable through its queues: an IPv4 address of 127.0.0.0/8.
bool eh_loopback(const std::string& endereco) {
    in_addr a{};
    if (inet_pton(AF_INET, endereco.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

class TransporteFilasPdv : public TransportePaylnk {
  public:
    ~TransporteFilasPdv() override { Fecha(); }

    int32_t Abre(const std::string& endereco, int32_t modulo) override {
        Fecha();
        if (!eh_loopback(endereco)) return -ZV_EHOSTUNREACH;
        const int32_t cem = BK_CemInicializa();
        if (cem == BK_CEM_NO_VARIABLE || cem == BK_CEM_SHORT_VALUE) return PAYLNK_SEM_CHAVE_PDV;
        if (cem != BK_CEM_OK) return PAYLNK_BLOCO_CHAVE_PDV;
        return toma_respostas(modulo);
    }

    int32_t Envia(int32_t modulo, const std::vector<uint8_t>& pedido) override {
        if (respostas_ == nullptr) return -ZV_ENOTCONN;
        if (modulo != modulo_) {
            const int32_t rc = toma_respostas(modulo);
            if (rc != 0) return rc;
        }
        ZV_MsgQueue* fila = nullptr;
        // The request reaches the switch's own socket or nobody.
        int32_t rc = ZV_MsgQueueOpen(&fila, nome_fila(PDV_FILA_PEDIDOS, modulo).c_str(),
                                     kFlagsFila | ZV_MSGQUEUE_SERVICE);
        if (rc != ZV_OK) return -rc;
        std::vector<uint8_t> mascarado(pedido);
        BK_CemMascara(mascarado.data(), static_cast<int32_t>(mascarado.size()));
        rc = ZV_MsgQueueWrite(fila, mascarado.data(), static_cast<uint32_t>(mascarado.size()));
        ZV_MsgQueueClose(fila);
        return rc == ZV_OK ? 0 : -rc;
    }

    int32_t Recebe(std::vector<uint8_t>* resposta) override {
        std::lock_guard<std::mutex> trava(trava_);
        if (!recebidas_.empty()) {
            *resposta = std::move(recebidas_.front());
            recebidas_.pop_front();
            return 1;
        }
        return falha_leitura_ != ZV_OK ? -falha_leitura_ : 0;
    }

    void Fecha() override {
        if (respostas_ == nullptr) return;
        ZV_MsgQueueWakeup(respostas_);
        leitor_.join();
        ZV_MsgQueueClose(respostas_);
        respostas_ = nullptr;
        modulo_ = -1;
        std::lock_guard<std::mutex> trava(trava_);
        recebidas_.clear();
        falha_leitura_ = ZV_OK;
    }

  private:
    // Takes the reply queue of modulo as its reader (giving back the one held) and starts the
    // thread that reads it.
    int32_t toma_respostas(int32_t modulo) {
        Fecha();
        const int32_t rc = ZV_MsgQueueCreate(&respostas_, nome_fila(PDV_FILA_RESPOSTAS, modulo).c_str(),
                                             kFlagsFila);
        if (rc != ZV_OK) {
            respostas_ = nullptr;
            return -rc;
        }
        modulo_ = modulo;
        leitor_ = std::thread([this] { le_respostas(); });
        return 0;
    }

    // Reads replies until the queue is woken: keeps, unmasked, those behind our routing number;
    // announcements and answers of the module are dropped, as are replies to other numbers and
    // messages of anyone but the switch's user or root (ZV_EPERM: a member answering in the
    // switch's name).
    void le_respostas() {
        std::vector<uint8_t> buffer(kTamLeitura);
        for (;;) {
            uint32_t tamanho = 0;
            const int32_t rc = ZV_MsgQueueRead(respostas_, buffer.data(), kTamLeitura, &tamanho);
            if (rc == ZV_EINTR) return;
            if (rc == ZV_NEGREQUEST || rc == ZV_EMSGSIZE || rc == ZV_EBADMSG || rc == ZV_EPERM)
                continue;
            if (rc != ZV_OK) {
                std::lock_guard<std::mutex> trava(trava_);
                falha_leitura_ = rc;
                return;
            }
            if (tamanho < 2) continue;
            BK_CemDesmascara(buffer.data(), static_cast<int32_t>(tamanho));
            uint16_t roteamento = 0;
            ZV_GetLe16(&roteamento, buffer.data());
            if (roteamento != PAYLNK_ROTEAMENTO) continue;
            std::lock_guard<std::mutex> trava(trava_);
            if (recebidas_.size() == kRespostasGuardadas) recebidas_.pop_front();
            recebidas_.emplace_back(buffer.begin() + 2, buffer.begin() + tamanho);
        }
    }

    ZV_MsgQueue* respostas_ = nullptr;
    int32_t modulo_ = -1;
    std::thread leitor_;
    std::mutex trava_;
    std::deque<std::vector<uint8_t>> recebidas_;
    int32_t falha_leitura_ = ZV_OK;
};

}  // namespace

std::unique_ptr<TransportePaylnk> CriaTransporteFilasPdv() {
    return std::make_unique<TransporteFilasPdv>();
}
