// The spool transport of libpaylnk: the library hands each PDV request to the local switch's
// transaction module as one whole file in the module's decisions spool (framework/pdvspool.h),
// and reads nothing back.
//
// The switch answers neither end-of-transaction request the library sends (134 and 135), and
// learns of them from a file the kernel names the owner of and that carries no descriptor: the
// library makes no queue and reaches no socket the switch or a PDV front-end reads.
#include <arpa/inet.h>

#include <array>

#include "framework/korvo_path.h"
#include "framework/pdvmask.h"
#include "framework/pdvspool.h"
#include "paylnk/paylnk.h"
#include "paylnk/transporte_paylnk.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Only the local switch is reachable through its spool: an IPv4 address of 127.0.0.0/8.
bool eh_loopback(const std::string& endereco) {
    in_addr a{};
    if (inet_pton(AF_INET, endereco.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

// Each connection reads the PDV key as it is now and masks with it: the switch may make its key
// file, or make it anew, while the program runs, and a key that could not be read is tried
// again at the next connection; nothing of it is kept past Fecha.
class TransporteSpoolPdv : public TransportePaylnk {
  public:
    ~TransporteSpoolPdv() override { Fecha(); }

    int32_t Abre(const std::string& endereco, int32_t /*modulo*/) override {
        Fecha();
        if (!eh_loopback(endereco)) return -ZV_EHOSTUNREACH;
        const int32_t cem = BK_CemDerivaChave(chave_.data());
        if (cem == BK_CEM_NO_VARIABLE || cem == BK_CEM_SHORT_VALUE) return PAYLNK_SEM_CHAVE_PDV;
        if (cem == BK_CEM_NO_ACCESS) return PAYLNK_GRUPO_CHAVE_PDV;
        if (cem == BK_CEM_NO_KEY_FILE) return PAYLNK_SEM_ARQUIVO_CHAVE_PDV;
        if (cem != BK_CEM_OK) return PAYLNK_BLOCO_CHAVE_PDV;
        aberta_ = true;
        return 0;
    }

    int32_t Envia(int32_t modulo, const std::vector<uint8_t>& pedido) override {
        if (!aberta_) return -ZV_ENOTCONN;
        std::vector<uint8_t> mascarado(pedido);
        BK_CemAplicaFluxoEstado(chave_.data(), static_cast<int32_t>(mascarado.size()),
                                mascarado.data());
        // The product root: KORVO_DIR, else "/Korvo".
        char raiz[4096];
        BK_KorvoPathRoot(raiz, sizeof raiz);
        const int32_t rc = GravaPedidoSpoolPdv(raiz, modulo, mascarado.data(),
                                               static_cast<uint32_t>(mascarado.size()));
        return rc == ZV_OK ? 0 : -rc;
    }

    // No request of the library is answered: never a reply.
    int32_t Recebe(std::vector<uint8_t>* /*resposta*/) override {
        return aberta_ ? 0 : -ZV_ENOTCONN;
    }

    void Fecha() override {
        aberta_ = false;
        ZV_MemZero(chave_.data(), chave_.size());
    }

  private:
    bool aberta_ = false;
    std::array<uint8_t, 256> chave_{};   // the key state of this connection
};

}  // namespace

std::unique_ptr<TransportePaylnk> CriaTransporteSpoolPdv() {
    return std::make_unique<TransporteSpoolPdv>();
}
