// PDV queues: start-up of the two queues, the request reader, and the reply sender with its
// routing prefix, masking, audit and tries.
#include "framework/pdvqueue.h"

#include <grp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/auditmask.h"
#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/provisioning.h"
#include "framework/tracesink.h"
#include "runtime/byteorder.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

// Log locations of this component: an empty module context and this source unit.
constexpr const char* kContexto = "";
constexpr const char* kFonte = "basico\\interpdv";
constexpr size_t kTexto = 384;   // log texts keep at most 383 characters

constexpr uint32_t kFlagsTagged = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;
constexpr uint32_t kFlagsLegadoLeitor = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_RDJOIN;
constexpr uint32_t kFlagsLegadoEscritor = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_WRSPLIT;

// The process-wide state; written at start-up and, for the reply queue, under the mutex.
struct EstadoPdv {
    char nome_pedidos[PDV_NOME_FILA_TAMANHO];
    char nome_respostas[PDV_NOME_FILA_TAMANHO];
    ZV_MsgQueue* pedidos;
    ZV_MsgQueue* respostas;
    uint32_t flags_pedidos;
    uint32_t flags_respostas;
    int32_t reabrir;          // a failed send closed the reply queue
    int32_t audita_inteiro;   // requests are audited whole
    ZV_MUTEX* mutex;
};

EstadoPdv g_pdv{};

void (*g_antes_da_escrita)() = nullptr;   // test seam, see pdvqueue.h

// Ends the process at a failure it cannot run without.
[[noreturn]] void Encerra(const char* texto) {
    std::fprintf(stderr, "%s\n", texto);
    std::exit(1);
}

// Posts "Erro - ZV_MsgQueueRead retornou <code>" as an audit record and a front-end message; any
// local process can send datagrams that break the framing, so a flood of them is told once an
// interval with its count (EscreveErroResumido).
void RegistraFalhaLeitura(int32_t rc, int32_t linha) {
    char texto[kTexto];
    ZV_StrPrintf(texto, sizeof(texto), "Erro - ZV_MsgQueueRead retornou %d", rc);
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, kContexto, "recebe_pdv", kFonte, linha);
    EscreveErroResumido(&origem, texto);
}

// A request of a user the request queue does not take (framework/msgqueue.h, Senders) was
// dropped: told with the user, once an interval with its count, in that user's share of the
// summary (EscreveErroRemetente), since that user may send as many as it likes.
void RegistraRemetenteRecusado(int32_t linha) {
    uint32_t uid = static_cast<uint32_t>(-1);
    ZV_MsgQueueRefusedSender(g_pdv.pedidos, &uid);
    char quem[128];
    char texto[kTexto];
    ZV_StrPrintf(texto, sizeof(texto), "Erro - fila %s recusou uma mensagem do %s",
                 g_pdv.nome_pedidos, ZV_PathOwnerText(uid, quem, sizeof quem));
    OrigemMensagem origem;
    MontaOrigemMensagem(&origem, kContexto, "recebe_pdv", kFonte, linha);
    EscreveErroRemetente(uid, &origem, texto);
}

// The reply queue as a writer that reaches the reader holding its name now: one opened while
// the name held another socket (the front-end ended, or another one made the queue anew since)
// is closed and opened again at once, which is no failure of the send. 0, or the open's failure
// (ZV_ENOENT while no front-end holds the queue).
int32_t AbreRespostasAtual() {
    if (g_pdv.respostas != nullptr && ZV_MsgQueueWriterCurrent(g_pdv.respostas) != ZV_OK) {
        ZV_MsgQueueClose(g_pdv.respostas);
        g_pdv.respostas = nullptr;
        g_pdv.reabrir = 1;
    }
    if (!g_pdv.reabrir && g_pdv.respostas != nullptr) return ZV_OK;
    const int32_t rc =
        ZV_MsgQueueOpen(&g_pdv.respostas, g_pdv.nome_respostas, g_pdv.flags_respostas);
    if (rc != ZV_OK) return rc;
    g_pdv.reabrir = 0;
    return ZV_OK;
}

// One write of the message (tipo_oob 0: the data) on the open reply queue; an out-of-band
// message on a legacy queue counts as sent.
int32_t EscreveRespostas(const void* dados, uint32_t tamanho, int32_t tipo_oob) {
    if (tipo_oob == 0) return ZV_MsgQueueWrite(g_pdv.respostas, dados, tamanho);
    const int32_t rc = ZV_MsgQueueWriteOob(g_pdv.respostas, nullptr, 0, tipo_oob);
    return rc == ZV_ENOSYS ? ZV_OK : rc;
}

// The NSU a reply carries in its field 'Z' (MMDD, the NSU's 6 digits, ...) into nsu (7 bytes);
// false when it has none. Fields follow the 30-byte header: a short one is its length (type and
// value), its type letter and its value; a long one 0x01 'X', a 16-bit little-endian length and
// that many bytes.
bool NsuDaResposta(const uint8_t* r, size_t n, char* nsu) {
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i + 1 < n && r[i] != 0) {
        if (r[i] == 1 && r[i + 1] == 'X') {
            if (i + 4 > n) return false;
            i += 4 + (size_t{r[i + 2]} | size_t{r[i + 3]} << 8);
            continue;
        }
        const size_t tam = r[i];
        if (i + 1 + tam > n) return false;
        if (r[i + 1] == 'Z' && tam >= 11) {
            std::memcpy(nsu, r + i + 6, 6);
            nsu[6] = '\0';
            return true;
        }
        i += 1 + tam;
    }
    return false;
}

// The tries of one message (EnviaPdvQueueTentativas) under the PDV-queue mutex. An out-of-band
// message (the announcement, an announcement's answer) is tried once: it is sent from the
// request reader's thread, which reads no request while it waits, and a front-end that has no
// reply queue yet has nothing to read it with. The stop is looked at once, before the first
// try: a message whose first try comes after it is tried once, since the replies still to go
// each wait their turn under the mutex, and tries for a front-end that is gone would keep the
// end past its deadline (and with it the reversals' answers the host-reply workers still have
// to record). A message already under way when the stop comes (only the one holding the mutex)
// keeps its tries, so that a front-end restarting then still gets its answer, but tries past
// the stop only within the span the tries give a front-end to come back (PDV_ESPERA_FIM_MS from
// when it sees the stop): one whose front-end is alive but reads nothing (a try then waits out
// the writer's send time-out) holds the end that long at most. A message that no try delivered
// is said once, called as nome(chamado, size) writes it: the name is made only then, never on
// a reply's way.
template <typename Nome>
int32_t EnviaComTentativas(const void* dados, uint32_t tamanho, int32_t tipo_oob,
                           const Nome& nome) {
    if (g_pdv.mutex == nullptr) return ZV_EINVAL;
    ZV_MutexHold hold(g_pdv.mutex);
    const int32_t tentativas = tipo_oob != 0 || FimSolicitado() ? 1 : PDV_TENTATIVAS;
    int64_t fim_ate = -1;   // once the stop is seen: the last moment a try may start
    int32_t rc = ZV_OK;
    for (int32_t tentativa = 0; tentativa < tentativas; ++tentativa) {
        rc = EnviaPdvQueue(dados, tamanho, tipo_oob);
        if (rc == ZV_OK) return ZV_OK;
        if (tentativa + 1 >= tentativas) break;
        if (fim_ate < 0 && FimSolicitado()) fim_ate = ZV_ClockNowMs() + PDV_ESPERA_FIM_MS;
        if (fim_ate >= 0 && ZV_ClockNowMs() + PDV_ESPERA_TENTATIVA_MS > fim_ate) break;
        ZV_Sleep(PDV_ESPERA_TENTATIVA_MS);
    }
    char chamado[96];
    nome(chamado, sizeof chamado);
    char texto[kTexto];
    ZV_StrPrintf(texto, sizeof(texto), "Erro - DosWriteQueue %d: %s nao entregue a frente de caixa",
                 rc, chamado);
    EscreveMensagem(kContexto, "EnviaPdvQueue", kFonte, __LINE__, texto);
    return rc;
}

// EnviaComTentativas for a message of a fixed name.
int32_t EnviaComTentativas(const void* dados, uint32_t tamanho, int32_t tipo_oob,
                           const char* nome) {
    return EnviaComTentativas(dados, tamanho, tipo_oob, [nome](char* chamado, size_t size) {
        ZV_StrCopy(chamado, size, nome);
    });
}

// What the message file calls a reply that was not delivered: its NSU and terminal.
void NomeDaResposta(const uint8_t* bytes, uint16_t tamanho, char* chamado, size_t size) {
    char terminal[CABECALHO_PDV_TAM_TERMINAL + 1] = "";
    char nsu[7] = "";
    if (tamanho >= CABECALHO_PDV_TAMANHO) {
        for (size_t i = 0; i < CABECALHO_PDV_TAM_TERMINAL; ++i) {
            const auto c = static_cast<char>(bytes[CABECALHO_PDV_TERMINAL + i]);
            terminal[i] = c >= 0x20 && c < 0x7F ? c : ' ';
        }
        terminal[CABECALHO_PDV_TAM_TERMINAL] = '\0';
    }
    if (!NsuDaResposta(bytes, tamanho, nsu)) ZV_StrCopy(nsu, sizeof nsu, "-");
    ZV_StrPrintf(chamado, size, "a resposta NSU %s do terminal %s", nsu, terminal);
}

}  // namespace

void MontaNomeFilaPdv(char* saida, const char* prefixo, int32_t modulo) {
    char sufixo[5];
    ZV_StrFromLong(sufixo, sizeof(sufixo), modulo, 36);
    ZV_StrPrintf(saida, PDV_NOME_FILA_TAMANHO, "%s%s", prefixo, sufixo);
}

int32_t IniciaComunicacaoPdv_Forbidden(const ZV_BASICO_META* meta, size_t tamanho, char* causa,
                                       size_t tamanho_causa) {
    const int32_t rc = CriaFilaPedidosPdv(meta, tamanho, causa, tamanho_causa);
    return rc != ZV_OK ? rc : AbreFilaRespostasPdv();
}

int32_t CriaFilaPedidosPdv(const ZV_BASICO_META* meta, size_t tamanho, char* causa,
                           size_t tamanho_causa) {
    if (causa != nullptr && tamanho_causa != 0) causa[0] = '\0';
    const int32_t trace = TraceHabilitado();
    if (meta == nullptr || tamanho != ZV_BASICO_META_TAMANHO) {
        Encerra("IniciaComunicacaoPdv_Forbidden: tamanho incorreto de ZV_BASICO_META");
    }
    MontaNomeFilaPdv(g_pdv.nome_pedidos, PDV_FILA_PEDIDOS, meta->modulo);
    MontaNomeFilaPdv(g_pdv.nome_respostas, PDV_FILA_RESPOSTAS, meta->modulo);
    g_pdv.audita_inteiro = meta->modo_audit == 3 || meta->modo_audit == 5;
    if (ZV_MutexCreate(&g_pdv.mutex, 0) != ZV_OK) {
        Encerra("IniciaComunicacaoPdv_Forbidden: falha ao criar o mutex das filas PDV");
    }
    const bool legado = meta->tipo_build != nullptr && std::strcmp(meta->tipo_build, "legado") == 0;
    g_pdv.flags_pedidos = legado ? kFlagsLegadoLeitor : kFlagsTagged;
    g_pdv.flags_respostas = legado ? kFlagsLegadoEscritor : kFlagsTagged;

    const int32_t cem = BK_CemInicializa();
    if (cem != 0) {
        char texto[kTexto];
        ZV_StrPrintf(texto, sizeof(texto), "inicia_comunicacao_pdv: CEM retornou %d\n", cem);
        GravaTraceMsg('0', texto, kContexto, "IniciaComunicacaoPdv_Forbidden", kFonte, __LINE__);
    }

    int32_t rc = ZV_MsgQueueCreate(&g_pdv.pedidos, g_pdv.nome_pedidos, g_pdv.flags_pedidos);
    if (trace) {
        std::printf("DosCreateQueue WR (%s) rc %d\n", g_pdv.nome_pedidos, rc);
        std::printf("Entrando loop DosOpenQueue RD (%s)\n", g_pdv.nome_respostas);
    }
    if (rc != ZV_OK) {
        // A name the reader could neither bind nor set aside: the entry, and whose it is.
        char quem[192] = "";
        uint32_t dono = 0;
        if (rc == ZV_EACCES) {
            // The queues' folder lets users beyond root, the service and the front-end reach
            // the queue (named in the queue's message): no queue is read there.
            ZV_StrCopy(quem, sizeof(quem),
                       "; a pasta mailslot/Korvo/queues deixa outros usuarios alcancar a fila: "
                       "refaca a instalacao (scripts/install-root.sh, README passo 8)");
        } else if (rc != ZV_EINVAL && rc != ZV_ENAMETOOLONG &&
            ZV_MsgQueueNameOwner(g_pdv.nome_pedidos, g_pdv.flags_pedidos, &dono) == ZV_OK) {
            char usuario[96];
            ZV_StrPrintf(quem, sizeof(quem), "; a entrada mailslot/%s esta tomada pelo %s",
                         g_pdv.nome_pedidos, ZV_PathOwnerText(dono, usuario, sizeof usuario));
        }
        char texto[kTexto];
        ZV_StrPrintf(texto, sizeof(texto),
                     "IniciaComunicacaoPdv_Forbidden: falha ao criar a fila %s (%d)%s",
                     g_pdv.nome_pedidos, rc, quem);
        GravaTraceMsg('0', texto, kContexto, "IniciaComunicacaoPdv_Forbidden", kFonte, __LINE__);
        if (causa != nullptr && tamanho_causa != 0) ZV_StrCopy(causa, tamanho_causa, texto);
        return rc;
    }
    // Requests come from root, the service and the front-end's user the installation named
    // alone: the queues' folder, as the reader's creation made it, keeps everyone else from the
    // socket.
    return ZV_OK;
}

int32_t AbreFilaRespostasPdv(void (*entre_tentativas)()) {
    const int32_t trace = TraceHabilitado();
    int32_t rc;
    // The PDV side creates the reply queue: wait until a PDV process is up.
    while ((rc = ZV_MsgQueueOpen(&g_pdv.respostas, g_pdv.nome_respostas,
                                 g_pdv.flags_respostas)) != ZV_OK) {
        AguardaControle(PDV_ESPERA_TENTATIVA_MS);
        if (FimSolicitado()) return ZV_ESHUTDOWN;
        if (entre_tentativas != nullptr) entre_tentativas();
    }
    g_pdv.reabrir = 0;
    EnviaComTentativas(nullptr, 0, ZV_MSGQUEUE_OOB_ANUNCIO, "o anuncio do modulo");
    if (trace) std::printf("DosOpenQueue RD (%s) rc %d\n", g_pdv.nome_respostas, rc);
    return ZV_OK;
}

int32_t LePedidoPdv(void* buffer, uint16_t tamanho, int32_t espera, uint16_t* lido) {
    *lido = 0;
    for (;;) {
        // Zeroed for every read: a short request is audited over 30 bytes, which must hold
        // nothing but the request.
        std::memset(buffer, 0, tamanho);
        uint32_t bytes = 0;
        const int32_t rc = espera != 0 ? ZV_MsgQueueRead(g_pdv.pedidos, buffer, tamanho, &bytes)
                                       : ZV_MsgQueueReadNow(g_pdv.pedidos, buffer, tamanho, &bytes);
        if (rc == ZV_EAGAIN && espera == 0) return ZV_EAGAIN;
        if (rc == ZV_ESHUTDOWN) return ZV_ESHUTDOWN;
        switch (rc) {
            case ZV_OK: {
                BK_CemDesmascara(buffer, static_cast<int32_t>(bytes));
                const uint32_t auditado = g_pdv.audita_inteiro
                                              ? bytes
                                              : std::min<uint32_t>(CABECALHO_PDV_TAMANHO, tamanho);
                GravaTraceDadosTam('2', static_cast<uint16_t>(auditado), buffer, kContexto,
                                   "recebe_pdv", kFonte, __LINE__);
                *lido = static_cast<uint16_t>(bytes);
                return ZV_OK;
            }
            case ZV_EINTR:
                return ZV_EINTR;
            case ZV_NEGREQUEST:   // a PDV process announces itself
                EnviaComTentativas(nullptr, 0, ZV_MSGQUEUE_OOB_RESPOSTA,
                                   "a resposta ao anuncio");
                break;
            case ZV_EMSGSIZE:
            case ZV_EBADMSG:
                RegistraFalhaLeitura(rc, __LINE__);
                break;
            case ZV_EPERM:
                RegistraRemetenteRecusado(__LINE__);
                break;
            default:
                RegistraFalhaLeitura(rc, __LINE__);
                Encerra("Erro critico de leitura em ZV_MsgQueueRead");
        }
    }
}

uint16_t recebe_pdv(void* buffer, uint16_t tamanho) {
    uint16_t lido = 0;
    LePedidoPdv(buffer, tamanho, 1, &lido);
    return lido;
}

int32_t ParaPedidosPdv(uint32_t limite) {
    if (g_pdv.pedidos == nullptr) return ZV_EINVAL;
    return ZV_MsgQueueShutdown(g_pdv.pedidos, limite);
}

int32_t AcordaLeitorPdv() {
    if (g_pdv.pedidos == nullptr) return ZV_EINVAL;
    return ZV_MsgQueueWakeup(g_pdv.pedidos);
}

void EnviaMensagemPdv(const void* resposta, uint16_t tamanho) {
    const auto* bytes = static_cast<const uint8_t*>(resposta);
    int64_t roteamento = 0;
    if (tamanho >= CABECALHO_PDV_ROTEAMENTO + CABECALHO_PDV_TAM_ROTEAMENTO) {
        roteamento = ZV_StrToInt64N(reinterpret_cast<const char*>(bytes) + CABECALHO_PDV_ROTEAMENTO,
                                    CABECALHO_PDV_TAM_ROTEAMENTO);
    }
    // Computed in size_t: a reply of 65535 bytes needs 65537.
    const size_t total = size_t{tamanho} + 2;
    const uint32_t flags = ZV_MemFlags(ZV_MEM_WIPE, 0);
    auto* envio = static_cast<uint8_t*>(ZV_MemMallocEx(static_cast<uint32_t>(total), flags, 0));
    if (envio == nullptr) {
        EscreveMensagem(kContexto, "EnviaMensagemPdv", kFonte, __LINE__, "Erro - ZV_MemMallocEx");
        Encerra("Erro - ZV_MemMallocEx");
    }
    ListaMascarasAudit mascaras;
    CopiaMascarasAudit(0, &mascaras);
    GravaTraceAudit('1', resposta, tamanho, mascaras.pares,
                    static_cast<int32_t>(mascaras.quantidade), kContexto, "EnviaMensagemPdv",
                    kFonte, __LINE__);
    ZV_PutLe16(envio, static_cast<uint16_t>(roteamento));
    std::memcpy(envio + 2, resposta, tamanho);
    BK_CemMascara(envio, static_cast<int32_t>(total));
    // The reply (not yet zeroed by the caller) names itself only should it not be delivered.
    EnviaComTentativas(envio, static_cast<uint32_t>(total), 0,
                       [bytes, tamanho](char* chamado, size_t size) {
                           NomeDaResposta(bytes, tamanho, chamado, size);
                       });
    ZV_MemFreeEx(envio, flags, 0);
}

void EnviaMensagemPdvLimpa(void* resposta, uint16_t tamanho) {
    EnviaMensagemPdv(resposta, tamanho);
    ZV_MemZero(resposta, tamanho);
}

int32_t EnviaPdvQueueTentativas(const void* dados, uint32_t tamanho, int32_t tipo_oob) {
    return EnviaComTentativas(dados, tamanho, tipo_oob,
                              tipo_oob != 0 ? "a mensagem fora de banda" : "a mensagem");
}

int32_t EnviaPdvQueue(const void* dados, uint32_t tamanho, int32_t tipo_oob) {
    int32_t rc = AbreRespostasAtual();
    if (rc != ZV_OK) return rc;
    if (g_antes_da_escrita != nullptr) g_antes_da_escrita();
    rc = EscreveRespostas(dados, tamanho, tipo_oob);
    if (rc == ZV_ECONNREFUSED || rc == ZV_ENOTCONN) {
        // The reader went after the look at its name (its front-end ended meanwhile): the name
        // may hold a new front-end's queue already. (A reader that takes nothing, ZV_ETIMEDOUT,
        // is not written to twice in a try.)
        ZV_MsgQueueClose(g_pdv.respostas);
        g_pdv.respostas = nullptr;
        g_pdv.reabrir = 1;
        rc = AbreRespostasAtual();
        if (rc == ZV_OK) rc = EscreveRespostas(dados, tamanho, tipo_oob);
    }
    if (rc == ZV_OK) return ZV_OK;
    if (g_pdv.respostas != nullptr) ZV_MsgQueueClose(g_pdv.respostas);
    g_pdv.respostas = nullptr;
    g_pdv.reabrir = 1;
    return rc;
}

void EnviaPdvQueueAntesDaEscritaParaTeste(void (*gancho)()) { g_antes_da_escrita = gancho; }

void FinalizaComunicacaoPdv() {
    if (g_pdv.respostas != nullptr) ZV_MsgQueueClose(g_pdv.respostas);
    if (g_pdv.pedidos != nullptr) ZV_MsgQueueClose(g_pdv.pedidos);
    if (g_pdv.mutex != nullptr) ZV_MutexDestroy(&g_pdv.mutex);
    g_pdv = EstadoPdv{};
}
