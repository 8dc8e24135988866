// The PDV-queue transport of libpaylnk: the library sends PDV requests to the local switch's
// transaction module, as a PDV process does, and reads nothing back.
//
// The switch sends its replies to a module's one reply queue, which belongs to the PDV
// front-end that created it; the end-of-transaction requests the library sends (134 and 135)
// get no reply. So the library creates no queue of its own and never takes a front-end's: it
// connects while every front-end is up, and nobody can send it anything.
#include <arpa/inet.h>

#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "paylnk/paylnk.h"
#include "paylnk/transporte_paylnk.h"
#include "runtime/errors.h"

namespace {

constexpr uint32_t kFlagsFila = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;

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
    int32_t Abre(const std::string& endereco, int32_t /*modulo*/) override {
        aberta_ = false;
        if (!eh_loopback(endereco)) return -ZV_EHOSTUNREACH;
        const int32_t cem = BK_CemInicializa();
        if (cem == BK_CEM_NO_VARIABLE || cem == BK_CEM_SHORT_VALUE) return PAYLNK_SEM_CHAVE_PDV;
        if (cem != BK_CEM_OK) return PAYLNK_BLOCO_CHAVE_PDV;
        aberta_ = true;
        return 0;
    }

    int32_t Envia(int32_t modulo, const std::vector<uint8_t>& pedido) override {
        if (!aberta_) return -ZV_ENOTCONN;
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

    // No request of the library is answered: never a reply.
    int32_t Recebe(std::vector<uint8_t>* /*resposta*/) override {
        return aberta_ ? 0 : -ZV_ENOTCONN;
    }

    void Fecha() override { aberta_ = false; }

  private:
    bool aberta_ = false;
};

}  // namespace

std::unique_ptr<TransportePaylnk> CriaTransporteFilasPdv() {
    return std::make_unique<TransporteFilasPdv>();
}
