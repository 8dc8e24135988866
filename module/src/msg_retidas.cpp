// The held-message table: the requests that arrive while their company's opening runs, kept
// until the opening ends and then handled again or refused; and the released list, where the
// requests of an opening that succeeded wait for a PDV worker.
#include "module/empresa_modulo.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "empresa_interna.h"
#include "framework/cabecalho_pdv.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "module/resposta_pdv.h"
#include "module/troca_host.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/thread.h"

namespace {

constexpr int32_t kTamMsgLiberada = 2048;  // the buffer a released request goes back in
constexpr int32_t kTentativasAlocacao = 3;
constexpr int32_t kPausaAlocacaoMs = 100;

void* aloca_padrao(uint32_t tamanho) {
    return ZV_MemMalloc(tamanho);
}

std::atomic<AlocaMsgLiberadaFn> g_aloca{aloca_padrao};

struct MsgRetida {
    char empresa[TAM_CODIGO_EMPRESA];   // 8 characters of the request's header
    char terminal[TAM_CODIGO_EMPRESA];  // 8 characters and a NUL
    std::unique_ptr<uint8_t[]> copia;
    int32_t tamanho = 0;
    int64_t chegada = 0;  // when the reader took the request (RelogioPrazosMs)
    int64_t vence = 0;    // RelogioPrazosMs: past it the PDV no longer waits for the answer
};

// Used only under MutexMsgRetidas: slots in arrival order, capacity grown by 500.
std::vector<MsgRetida> g_retidas;

// Used only under MutexMsgRetidas: the released requests, in release order, each in a buffer of
// its own as the reader's; PDV workers take them before FilaPdv. At most CAPACIDADE_FILA.
std::deque<ItemFilaPdv> g_liberadas;
// The size of g_liberadas, read without the mutex so that a worker with nothing released does
// not take it; written under the mutex before the worker's wake-up.
std::atomic<uint32_t> g_qtd_liberadas{0};
// Used only under MutexMsgRetidas: set at the end (FechaLiberacaoMsgRetidas), once no PDV worker
// may be there to take a released request.
bool g_liberacao_fechada = false;

// Takes the held requests that sai picks out of the table, in arrival order.
template <typename Sai>
std::vector<MsgRetida> retira_se(Sai sai) {
    std::vector<MsgRetida> saidas;
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    auto fica = g_retidas.begin();
    for (auto it = g_retidas.begin(); it != g_retidas.end(); ++it) {
        if (sai(*it)) {
            if (it->copia != nullptr) saidas.push_back(std::move(*it));
        } else {
            if (fica != it) *fica = std::move(*it);
            ++fica;
        }
    }
    g_retidas.erase(fica, g_retidas.end());
    return saidas;
}

// The held requests of the company (every company when codigo is NULL), in arrival order.
std::vector<MsgRetida> retira_retidas(const char* codigo) {
    return retira_se([codigo](const MsgRetida& m) {
        return codigo == nullptr || mesma_empresa(m.empresa, codigo);
    });
}

// Puts the released request on the released list (the list owns the buffer then). 0;
// ZV_ENOBUFS when the list holds CAPACIDADE_FILA requests; ZV_EINTR once the list is closed
// (the end); ZV_ENOMEM.
int32_t poe_liberada(const ItemFilaPdv& item) {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    if (g_liberacao_fechada) return ZV_EINTR;
    if (g_liberadas.size() >= CAPACIDADE_FILA) return ZV_ENOBUFS;
    try {
        g_liberadas.push_back(item);
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
    g_qtd_liberadas.store(static_cast<uint32_t>(g_liberadas.size()));
    return ZV_OK;
}

// Hands a copy of the request to the PDV workers through the released list, without waiting,
// to be handled again from the start; it keeps its arrival, so its exchange ends by the one
// deadline counted from then. A buffer that cannot be had after a few pauses, or a full list,
// answers the request "Servico indisp.".
void libera_pedido(const uint8_t* pedido, int32_t tamanho, int64_t chegada) {
    const auto bloco = static_cast<uint32_t>(std::max(tamanho, kTamMsgLiberada));
    void* buffer = nullptr;
    for (int32_t tentativa = 0; tentativa < kTentativasAlocacao; ++tentativa) {
        buffer = g_aloca.load()(bloco);
        if (buffer != nullptr) break;
        RegistraAudit("Falha ao tentar alocar memoria [7]");
        ZV_Sleep(kPausaAlocacaoMs);
    }
    if (buffer == nullptr) {
        RespondePdvServicoIndisp(pedido);
        return;
    }
    std::memset(buffer, 0, bloco);
    std::memcpy(buffer, pedido, static_cast<size_t>(tamanho));
    // The held copy is the whole request: its length bounds every field search.
    const int32_t rc =
        poe_liberada({static_cast<uint8_t*>(buffer), static_cast<uint16_t>(tamanho), chegada});
    if (rc == ZV_OK) {
        AvisaTrabalhadorPdv();
        return;
    }
    if (rc == ZV_ENOBUFS)
        RegistraAudit("Estouro da fila de tratamentos limitada a %d itens",
                      static_cast<int32_t>(CAPACIDADE_FILA));
    else if (rc != ZV_EINTR)  // closed: the module is ending, and no worker would take it
        RegistraAudit("Falha ao tentar alocar memoria [7]");
    RespondePdvServicoIndisp(static_cast<const uint8_t*>(buffer));
    ZV_MemFree(buffer);
}

// Sets the company state in the live entry and the copy, and takes the company's held
// requests out of the table under the same hold (so none is held after the state changed).
std::vector<MsgRetida> encerra_abertura(EmpresaModulo* empresa, uint8_t estado) {
    EmpresaModulo* e = empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return {};
    e->Estado = estado;
    if (empresa != e) empresa->Estado = estado;
    std::vector<MsgRetida> saidas = retira_retidas(e->Codigo);
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return saidas;
}

void recusa(const std::vector<MsgRetida>& retidas) {
    for (const MsgRetida& m : retidas) RespondePdvServicoIndisp(m.copia.get());
}

}  // namespace

void InicializaMsgRetidas() {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    try {
        g_retidas.clear();
        g_retidas.reserve(MSG_RETIDAS_INICIAL);
    } catch (const std::bad_alloc&) {
        RegistraAudit("Falha ao tentar alocar memoria [5]");
        std::exit(1);
    }
}

int32_t RetemMsgAbertura(ContextoTrn* contexto) {
    const uint8_t* pedido = contexto->MensagemPdv;
    if (pedido == nullptr) return 0;
    const int32_t tamanho = tamanho_pedido(contexto);
    char empresa[TAM_CODIGO_EMPRESA] = {};
    char terminal[TAM_CODIGO_EMPRESA] = {};
    const CabecalhoPdv cabecalho = LeCabecalhoPdv(pedido);
    std::memcpy(empresa, cabecalho.Empresa, sizeof cabecalho.Empresa);
    std::memcpy(terminal, cabecalho.Terminal, sizeof cabecalho.Terminal);

    // The request's one deadline counts from its arrival (from now for one of unknown arrival).
    const int64_t chegada = ChegadaPedidoMs(contexto);

    EmpresaModulo* e = &contexto->Empresa;
    const int32_t referencia = PegaPonteiroEmpresa(&e);
    if (referencia < 0) return 0;
    if (e->Estado != EMPRESA_EM_ABERTURA) {
        // The opening ended since the request saw it running: handled again from the start.
        LiberaPonteiroEmpresa(&e, nullptr, referencia);
        libera_pedido(pedido, tamanho, chegada);
        return 1;
    }
    int32_t retida = 0;
    {
        ZV_MutexHold trava(Modulo().MutexMsgRetidas);
        auto it = std::find_if(g_retidas.begin(), g_retidas.end(), [&](const MsgRetida& m) {
            return mesma_empresa(m.empresa, empresa) && std::strcmp(m.terminal, terminal) == 0;
        });
        bool novo = false;
        if (it == g_retidas.end()) {
            if (g_retidas.size() == g_retidas.capacity()) {
                try {
                    g_retidas.reserve(g_retidas.capacity() + MSG_RETIDAS_INICIAL);
                } catch (const std::bad_alloc&) {
                    RegistraAudit("Falha ao tentar alocar memoria [6]");
                }
            }
            if (g_retidas.size() < g_retidas.capacity()) {
                g_retidas.emplace_back();
                it = g_retidas.end() - 1;
                novo = true;
            }
        }
        if (it != g_retidas.end()) {
            std::unique_ptr<uint8_t[]> copia(new (std::nothrow) uint8_t[tamanho]);
            if (copia != nullptr) {
                std::memcpy(copia.get(), pedido, static_cast<size_t>(tamanho));
                std::memcpy(it->empresa, empresa, sizeof empresa);
                std::memcpy(it->terminal, terminal, sizeof terminal);
                it->copia = std::move(copia);
                it->tamanho = tamanho;
                it->chegada = chegada;
                it->vence = chegada + int64_t{TimeoutTrocaHost(&contexto->Empresa)} * 1000;
                retida = 1;
            } else if (novo) {
                g_retidas.pop_back();
            }
        }
    }
    LiberaPonteiroEmpresa(&e, nullptr, referencia);
    return retida;
}

void LiberaMsgRetidas(EmpresaModulo* empresa) {
    for (const MsgRetida& m : encerra_abertura(empresa, EMPRESA_ABERTA))
        libera_pedido(m.copia.get(), m.tamanho, m.chegada);
}

void RecusaMsgRetidas(EmpresaModulo* empresa) {
    recusa(encerra_abertura(empresa, EMPRESA_ABRIR));
}

void RecusaTodasMsgRetidas() {
    recusa(retira_retidas(nullptr));
}

void RecusaMsgRetidasVencidas() {
    const int64_t agora = RelogioPrazosMs();
    recusa(retira_se([agora](const MsgRetida& m) { return m.vence <= agora; }));
}

void FechaLiberacaoMsgRetidas() {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    g_liberacao_fechada = true;
}

int32_t QuantidadeMsgRetidas(const char* codigo) {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    if (codigo == nullptr) return static_cast<int32_t>(g_retidas.size());
    return static_cast<int32_t>(std::count_if(g_retidas.begin(), g_retidas.end(),
                                              [&](const MsgRetida& m) {
                                                  return mesma_empresa(m.empresa, codigo);
                                              }));
}

int32_t TiraMsgLiberada(ItemFilaPdv* item) {
    if (g_qtd_liberadas.load() == 0) return 0;
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    if (g_liberadas.empty()) return 0;
    *item = g_liberadas.front();
    g_liberadas.pop_front();
    g_qtd_liberadas.store(static_cast<uint32_t>(g_liberadas.size()));
    return 1;
}

AlocaMsgLiberadaFn DefineAlocacaoMsgLiberada(AlocaMsgLiberadaFn rotina) {
    return g_aloca.exchange(rotina != nullptr ? rotina : aloca_padrao);
}

void esvazia_msg_retidas() {
    ZV_MutexHold trava(Modulo().MutexMsgRetidas);
    g_retidas.clear();
    for (const ItemFilaPdv& item : g_liberadas) ZV_MemFree(item.Mensagem);
    g_liberadas.clear();
    g_qtd_liberadas.store(0);
    g_liberacao_fechada = false;
}
