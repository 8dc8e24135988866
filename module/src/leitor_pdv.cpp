// The PDV reader, the stale-request test and the PDV workers.
#include "module/leitor_pdv.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/pdv_fields.h"
#include "framework/pdvqueue.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/empresa_modulo.h"
#include "module/korvessa.h"
#include "module/nivel_audit.h"
#include "module/pedido_trn.h"
#include "module/resposta_pdv.h"
#include "module/troca_host.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/semaphore.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

constexpr uint8_t kFuncaoTransacao = 1;
constexpr uint8_t kFuncaoDesfazimento = 2;
constexpr uint8_t kFuncaoConfirmacao = 128;
constexpr uint8_t kFuncaoNaoConfirmacao = 129;
constexpr uint8_t kFuncaoConfirmacaoPendencia = 134;
constexpr uint8_t kFuncaoNaoConfirmacaoPendencia = 135;

// The PDV's stamp is compared with now plus this many seconds.
constexpr int64_t kFolgaRelogio = 3;
// A stamp this old or older is never stale (five days).
constexpr int64_t kIdadeMaxima = 432000;
constexpr int64_t kSegundosHora = 3600;

// Pause after a buffer that could not be allocated, so that the reader does not spin.
constexpr int32_t kPausaAlocacaoMs = 100;

// The workers' wake-up: one unit for each request put on FilaPdv or on the released list, and
// one for each worker at the close. Set up at its first use and kept for the life of the
// process, since workers wait on it until the end; it takes no memory of the allocator, and a
// failure to set up its mutex or condition means a corrupt process.
ZV_SEM* aviso_pdv() {
    struct Aviso {
        ZV_SEM sem;
        Aviso() {
            if (ZV_SemInit(&sem, 0, 0x7FFFFFFF) != ZV_OK) std::abort();
        }
    };
    static Aviso aviso;
    return &aviso.sem;
}

#ifndef NDEBUG
// FilaPdv has one producer, the reader: the number of threads inside a put is never above one.
std::atomic<int32_t> g_produtores_fila_pdv{0};
struct ProdutorUnicoFilaPdv {
    ProdutorUnicoFilaPdv() {
        const int32_t outros = g_produtores_fila_pdv.fetch_add(1);
        assert(outros == 0 && "FilaPdv has a second producer");
    }
    ~ProdutorUnicoFilaPdv() { g_produtores_fila_pdv.fetch_sub(1); }
    ProdutorUnicoFilaPdv(const ProdutorUnicoFilaPdv&) = delete;
    ProdutorUnicoFilaPdv& operator=(const ProdutorUnicoFilaPdv&) = delete;
};
#endif

// The reader's put of a request on FilaPdv, without waiting, and the wake-up of a worker for
// it. On success the queue owns the buffer. 0, or the ring queue's code (full or closed): the
// caller keeps the buffer then.
int32_t coloca_fila_pdv(uint8_t* mensagem, uint16_t tamanho, int64_t chegada) {
#ifndef NDEBUG
    const ProdutorUnicoFilaPdv unico;
#endif
    const ItemFilaPdv item{mensagem, tamanho, chegada};
    const int32_t rc = ColocaFila(&Modulo().FilaPdv, &item, 0);
    if (rc == 0) AvisaTrabalhadorPdv();
    return rc;
}

// The request of a woken worker: a released one first (it waited through its company's
// opening, so it came before anything of its terminal still on FilaPdv), else the oldest on
// FilaPdv. 0 with the item; ZV_EINTR once FilaPdv is closed; ZV_ENOENT when both are empty.
int32_t tira_pedido(ItemFilaPdv* item) {
    if (TiraMsgLiberada(item) != 0) return 0;
    return RetiraFila(&Modulo().FilaPdv, item, 0);
}

// The age in seconds of the request's stamp, comparing minutes and seconds within the hour.
int64_t idade_mensagem(const uint8_t* mensagem, uint16_t tamanho) {
    const char* valor =
        BuscaCampoMsgInicio("TIMESTAMP:", reinterpret_cast<const char*>(mensagem), tamanho);
    if (valor == nullptr) return 0;
    const int64_t agora = BK_Time64() + kFolgaRelogio;
    const int64_t carimbo = ZV_StrToInt64(valor);
    int64_t decorrido = 0;
    // A stamp so far off that the difference does not fit counts as very old.
    if (__builtin_sub_overflow(agora, carimbo, &decorrido) || decorrido >= kIdadeMaxima) return 0;
    const int64_t idade = agora % kSegundosHora - carimbo % kSegundosHora;
    return idade > kSegundosHora - kFolgaRelogio ? 0 : idade;
}

// Hands the context on by function code; the worker keeps its holder.
void despacha_funcao(ContextoTrn* contexto) {
    switch (contexto->Dados.Funcao) {
        case kFuncaoTransacao:
            DespachaTrnPdv(contexto);
            break;
        case kFuncaoDesfazimento:
            // The undo worker answers the PDV once the undo is done.
            if (ColocaFila(&Modulo().FilaDesfaz, contexto->MensagemPdv, 0) != 0)
                LogKorvessa("TrataMsgPdv", __LINE__,
                            "Estouro da fila de desfazimentos limitada a %d itens",
                            static_cast<int32_t>(CAPACIDADE_FILA));
            break;
        case kFuncaoConfirmacao:
            TrataConfirmacaoPdv(contexto);
            break;
        case kFuncaoNaoConfirmacao:
            TrataNaoConfirmacaoPdv(contexto);
            break;
        case kFuncaoConfirmacaoPendencia:
            TrataConfirmacaoPendencia(contexto);
            break;
        case kFuncaoNaoConfirmacaoPendencia:
            TrataNaoConfirmacaoPendencia(contexto);
            break;
        default:
            RespondePdv(RESPOSTA_PDV_RECUSADA, "Trn nao existe", "S4", &contexto->Registro,
                        contexto->Complementar);
            break;
    }
}

}  // namespace

void AvisaTrabalhadorPdv() {
    ZV_SemPostObj(aviso_pdv());
}

int32_t FechaFilaPdv(int32_t trabalhadores) {
    // With workers, the close first waits until they took every request on FilaPdv (a closed
    // queue gives none of those it still holds); without any, nobody could empty it.
    const int32_t rc = ZV_RingQueueClose(&Modulo().FilaPdv, trabalhadores > 0 ? 1 : 0);
    if (trabalhadores > 0) ZV_SemReleaseObj(aviso_pdv(), static_cast<uint32_t>(trabalhadores));
    return rc;
}

int32_t MensagemAntiga(const uint8_t* mensagem, uint16_t tamanho) {
    if (mensagem == nullptr || tamanho < CABECALHO_PDV_TAMANHO) return 0;
    if (mensagem[CABECALHO_PDV_FUNCAO] != kFuncaoTransacao) return 0;
    return idade_mensagem(mensagem, tamanho) > Modulo().TimeoutMsgAntiga ? 1 : 0;
}

int32_t LimpaMensagemVelha(const uint8_t* mensagem, uint16_t tamanho) {
    if (MensagemAntiga(mensagem, tamanho) == 0) return 0;
    // Any local process can send stale requests at will: told through the summary of repeated
    // errors, as a front-end message alone.
    OrigemMensagem origem;
    EscreveMensagemResumida(
        MontaOrigemMensagem(&origem, "", "LimpaMensagemVelha", "korvessa.c", __LINE__),
        "Alerta: Mensagem antiga negada!");
    RespondePdvIndisp(mensagem, "Tente novamente", nullptr);
    return 1;
}

namespace {

// The reader's thread, started by IniciaLeitorPdv and joined by EncerraLeitorPdv; and the stop
// that ends its waiting reads.
ZV_THREAD* g_leitor = nullptr;
std::atomic<bool> g_leitor_para{false};

// What one pass of the reader came to.
enum class Leitura {
    enfileirada,  // put on FilaPdv
    respondida,   // answered or dropped here (stale, a purchase at the end, no room)
    nenhuma,      // nothing read: a failure, or the wake of the end
    fim,          // (at the end) the stopped request queue has nothing more to give
};

// One pass of the reader. Waiting for a request (encerrando false), or taking only one the
// stopped request queue took before the stop (the end): then a transaction request (function 1),
// whose host exchange the module no longer starts, is answered "Servico indisp."; every other
// one (confirmations, undos, pending-entry answers) still goes to the PDV workers, which finish
// it. Every report below comes once per datagram (or per turn of the loop), at the pace of
// whoever writes to the request queue: each goes through the summary of repeated errors.
Leitura recebe_uma(bool encerrando) {
    auto* buffer = static_cast<uint8_t*>(ZV_MemMalloc(TAM_BUFFER_PDV));
    if (buffer == nullptr) {
        RegistraAuditResumido("Falha ao tentar alocar memoria [1]");
        ZV_Sleep(kPausaAlocacaoMs);
        return Leitura::nenhuma;
    }
    uint16_t tamanho = 0;
    int32_t lido = LePedidoPdv(buffer, TAM_BUFFER_PDV, encerrando ? 0 : 1, &tamanho);
    // At the end, a wake the waiting read did not take is passed over.
    if (encerrando && lido == ZV_EINTR) lido = LePedidoPdv(buffer, TAM_BUFFER_PDV, 0, &tamanho);
    const int64_t chegada = RelogioPrazosMs();
    if (lido != ZV_OK || tamanho == 0) {
        // Woken for the end, or (at the end) nothing more to read: nothing to tell.
        if (lido == ZV_OK) RegistraAuditResumido("Falha no recebe_pdv");
        ZV_MemFree(buffer);
        if (lido == ZV_OK) return Leitura::respondida;
        return lido == ZV_ESHUTDOWN || (encerrando && lido == ZV_EAGAIN) ? Leitura::fim
                                                                         : Leitura::nenhuma;
    }
    if (LimpaMensagemVelha(buffer, tamanho) != 0) {
        ZV_MemFree(buffer);
        return Leitura::respondida;
    }
    if (encerrando && tamanho >= CABECALHO_PDV_TAMANHO &&
        buffer[CABECALHO_PDV_FUNCAO] == kFuncaoTransacao) {
        RespondePdvServicoIndisp(buffer);
        ZV_MemFree(buffer);
        return Leitura::respondida;
    }
    const int32_t rc = coloca_fila_pdv(buffer, tamanho, chegada);
    if (rc == 0) return Leitura::enfileirada;
    if (rc == ZV_ENOBUFS)
        RegistraAuditResumido("Estouro da fila de tratamentos PDV limitada a %d itens",
                              static_cast<int32_t>(CAPACIDADE_FILA));
    else
        RegistraAuditResumido("Fila de tratamentos PDV fechada: o modulo esta encerrando (%d)", rc);
    RespondePdvServicoIndisp(buffer);
    ZV_MemFree(buffer);
    return Leitura::respondida;
}

}  // namespace

int32_t RecebeUmaMsgPdv() {
    return recebe_uma(false) == Leitura::enfileirada ? 1 : 0;
}

int32_t RecebeMsgPdv(void*) {
    while (!g_leitor_para.load()) recebe_uma(false);
    // The end: the request queue stops taking requests, so that a PDV learns at its send that
    // its request will not be read (and sends it again once the module is back); what the
    // queue took before is read and finished. The reads end once it has nothing left, or after
    // CAPACIDADE_FILA datagrams of any kind (the queue counts them, ParaPedidosPdv): a queue
    // that takes nothing more empties, and no sender can hold the end up.
    if (ParaPedidosPdv(CAPACIDADE_FILA) != 0)
        RegistraAudit("Fila de pedidos PDV nao parou de aceitar pedidos: le o que ja espera");
    // Each pass takes a datagram at least, but for a failed allocation or a wake: the passes
    // are bounded as well, should the stop itself have failed.
    for (uint32_t passos = 0; passos < CAPACIDADE_FILA; ++passos)
        if (recebe_uma(true) == Leitura::fim) break;
    return 0;
}

int32_t IniciaLeitorPdv() {
    g_leitor_para.store(false);
    return ZV_ThreadInit(&g_leitor, RecebeMsgPdv, nullptr, nullptr);
}

void EncerraLeitorPdv() {
    // The flag first: a read begun after the wake still sees it, since the wake stays set.
    g_leitor_para.store(true);
    AcordaLeitorPdv();
    if (g_leitor == nullptr) return;
    ZV_ThreadJoin(&g_leitor, nullptr);
    g_leitor = nullptr;
}

void ExtraiCabecalhoPdv(ContextoTrn* contexto) {
    const CabecalhoPdv h = LeCabecalhoPdv(contexto->MensagemPdv);
    RegistroTrn& r = contexto->Registro;
    r.Palavra = PalavraPdv(h);
    contexto->Dados.Funcao = h.Funcao;
    r.SubCodigo = h.Subcodigo;
    r.Sequencia = h.Sequencia;
    std::memcpy(r.Roteamento, h.Roteamento, sizeof h.Roteamento);
    std::memcpy(r.RoteamentoPdv, h.Roteamento, sizeof h.Roteamento);
    std::memcpy(r.Empresa, h.Empresa, sizeof h.Empresa);
    r.Empresa[sizeof h.Empresa] = '\0';
    std::memcpy(r.Terminal, h.Terminal, sizeof h.Terminal);
    r.Terminal[sizeof h.Terminal] = '\0';
}

void TrataItemFilaPdv(const ItemFilaPdv& item, int32_t* desfecho, uint8_t* estado) {
    if (desfecho != nullptr) *desfecho = 0;
    if (estado != nullptr) *estado = 0;
    if (LimpaMensagemVelha(item.Mensagem, item.Tamanho) != 0) {
        ZV_MemFree(item.Mensagem);
        return;
    }
    ContextoTrn* contexto = AlocaContexto();
    if (contexto == nullptr) {
        RegistraAudit("Falha na memoria ao tratar transacao.");
        RespondePdvServicoIndisp(item.Mensagem);
        ZV_MemFree(item.Mensagem);
        return;
    }
    contexto->MensagemPdv = item.Mensagem;
    contexto->TamanhoMensagem = item.Tamanho;
    contexto->Chegada = item.Chegada;
    ExtraiCabecalhoPdv(contexto);
    std::memcpy(contexto->Registro.Versao, "0001", 5);
    despacha_funcao(contexto);
    if (desfecho != nullptr) *desfecho = contexto->Desfecho;
    if (estado != nullptr) *estado = contexto->EstadoLido;
    LiberaContexto(contexto);
}

int32_t TrataMsgPdv(void*) {
    // Until FilaPdv is closed, also once the process is asked to end: every request the reader
    // put on it is finished (the end closes it only once the workers emptied it, FechaFilaPdv).
    for (;;) {
        ZV_SemWaitObj(aviso_pdv(), -1);
        ItemFilaPdv item{};
        const int32_t rc = tira_pedido(&item);
        // A closed queue ends the worker (the process is stopping; the close waited until the
        // workers emptied it).
        if (rc == ZV_EINTR) break;
        // A wake-up whose request went another way (a test's direct take) finds nothing.
        if (rc != 0) continue;
        TrataItemFilaPdv(item);
    }
    return 0;
}
