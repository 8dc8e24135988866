// The reader of the back office's decisions spool.
#include "module/leitor_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/frontmsg.h"
#include "framework/modroutines.h"
#include "framework/pdvmask.h"
#include "framework/pdvspool.h"
#include "framework/provisioning.h"
#include "framework/tracesink.h"
#include "module/desfazimento.h"
#include "module/korvessa.h"
#include "module/leitor_pdv.h"
#include "module/nivel_audit.h"
#include "module/troca_host.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/fsidentity.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/thread.h"

namespace {

constexpr const char kFonte[] = "leitor_spool";
constexpr uint8_t kConfirmaPendencia = 134;
constexpr uint8_t kNaoConfirmaPendencia = 135;
// While an outcome is held, its entry is looked at again this often.
constexpr int32_t kRetidaMs = 1000;

SpoolPdv* g_spool = nullptr;
ZV_THREAD* g_thread = nullptr;
std::atomic<bool> g_para{false};
// Set when the end stops waiting for the thread: it then handles nothing more.
std::atomic<bool> g_abandonado{false};
// The thread's milestones, for the bounded waits of the start-up pass and of the end: its first
// pass over the spool is over; it has returned (both hold while no thread was started). Never
// destroyed: a thread the end leaves running may still reach them while the process ends.
struct Marcos {
    std::mutex trava;
    std::condition_variable mudou;
    bool primeira_passagem = true;
    bool terminou = true;
    // The end asked the thread to stop (PedeFimLeitorSpool): the wait for the first pass ends
    // with it, whatever the thread is doing.
    bool parar = false;
};
Marcos& marcos() {
    static Marcos* m = new Marcos;
    return *m;
}
void marca(bool Marcos::*marco) {
    Marcos& m = marcos();
    {
        std::lock_guard<std::mutex> guarda(m.trava);
        m.*marco = true;
    }
    m.mudou.notify_all();
}
// Waits until the milestone is set, at most espera_ms; whether it is.
bool espera_marco(bool Marcos::*marco, int32_t espera_ms) {
    Marcos& m = marcos();
    std::unique_lock<std::mutex> guarda(m.trava);
    return m.mudou.wait_for(guarda, std::chrono::milliseconds(espera_ms < 0 ? 0 : espera_ms),
                            [&m, marco] { return m.*marco; });
}
// Waits until the first pass is over or the end asks to stop, at most espera_ms: 0, 2, or 1 at
// the bound.
int32_t espera_primeira_passagem(int32_t espera_ms) {
    Marcos& m = marcos();
    std::unique_lock<std::mutex> guarda(m.trava);
    m.mudou.wait_for(guarda, std::chrono::milliseconds(espera_ms < 0 ? 0 : espera_ms),
                     [&m] { return m.primeira_passagem || m.parar; });
    if (m.primeira_passagem) return 0;
    return m.parar ? 2 : 1;
}
// Entries handled whose outcome the journal has not taken yet (a held change).
std::vector<PedidoSpoolPdv> g_retidas;

// A decision taken from the spool that did nothing (no such record, a state that takes no
// decision, ...) is audited each time, and told to the operator with its cause and its sender
// (by account, never by a text the sender chose). The message file has a few slots and one
// sender can send many decisions: each cause and sender is told there once an interval, with the
// count of the others, in the sender's share of the summary (ResumoRepeticaoRemetente, never the
// places of the program's own failures), and only the first of an interval carries its record's
// key (letters and digits the sender wrote); the audit has each, and only the audit.
void diz_sem_efeito(const PedidoSpoolPdv& pedido, int32_t desfecho, uint8_t estado_lido) {
    const std::vector<uint8_t>& b = pedido.bytes;
    const CabecalhoPdv h = LeCabecalhoPdv(b.data());
    char empresa[sizeof h.Empresa + 1] = {};
    std::memcpy(empresa, h.Empresa, sizeof h.Empresa);
    char mmdd[5] = {};
    char nsu[7] = {};
    if (b.size() >= CABECALHO_PDV_TAMANHO + 10) {
        std::memcpy(mmdd, b.data() + CABECALHO_PDV_TAMANHO, 4);
        std::memcpy(nsu, b.data() + CABECALHO_PDV_TAMANHO + 4, 6);
    }
    // Only digits and letters of the record's key are shown: the rest is the sender's.
    for (char* texto : {empresa, mmdd, nsu})
        for (char* c = texto; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)) == 0) *c = '?';
    char remetente[128];
    ZV_PathOwnerText(pedido.dono, remetente, sizeof remetente);
    char estado[32] = "";
    if (desfecho == DESFECHO_DECISAO_ESTADO)
        ZV_StrPrintf(estado, sizeof estado, " (estado %u)", unsigned{estado_lido});
    char causa[256];
    ZV_StrPrintf(causa, sizeof causa, "Decisao %u da retaguarda sem efeito: %s, do %s",
                 unsigned{h.Funcao}, TextoDesfechoDecisao(desfecho), remetente);
    LogKorvessa("RecebeSpoolPdv", __LINE__, "%s%s [Empresa %s | NSU %s | Data %s]", causa, estado,
                empresa, nsu, mmdd);
    OrigemMensagem origem;
    TextoMensagem linha;
    if (ResumoRepeticaoRemetente(
            static_cast<uint32_t>(pedido.dono),
            MontaOrigemMensagem(&origem, "", "RecebeSpoolPdv", kFonte, __LINE__), causa, &linha,
            nullptr) == 0)
        return;
    const TextoMensagem texto = FormataTextoMensagem(
        "%s%s [Empresa %s | NSU %s | Data %s]", linha.text, estado, empresa, nsu, mmdd);
    EscreveMensagemDeMembro(&origem, texto.text);
}

// Handles one entry taken: unmasked and audited as a queue's request, refused unless a 134 or
// 135, handled through the PDV workers' path, removed once its outcome is in the journal.
// Whether it was handled.
bool trata(PedidoSpoolPdv& pedido) {
    std::vector<uint8_t>& b = pedido.bytes;
    BK_CemDesmascara(b.data(), static_cast<int32_t>(b.size()));
    GravaTraceDadosTam('2', static_cast<uint16_t>(b.size()), b.data(), "", "RecebeSpoolPdv",
                       kFonte, __LINE__);
    const uint8_t funcao = b[CABECALHO_PDV_FUNCAO];
    if (funcao != kConfirmaPendencia && funcao != kNaoConfirmaPendencia) {
        RecusaEntradaSpoolPdv(g_spool, pedido, RecusaSpoolPdv::funcao);
        ZV_MemZero(b.data(), b.size());
        return false;
    }
    const auto tamanho = static_cast<uint16_t>(b.size());
    auto* mensagem = static_cast<uint8_t*>(ZV_MemMalloc(tamanho));
    if (mensagem == nullptr) {
        // Left for the next change or the next start.
        RegistraAuditResumido("Falha ao tentar alocar memoria [spool]");
        return false;
    }
    std::memcpy(mensagem, b.data(), tamanho);
    // The worker's path takes the buffer over and frees it.
    int32_t desfecho = DESFECHO_DECISAO_FEITA;
    uint8_t estado_lido = 0;
    TrataItemFilaPdv(ItemFilaPdv{mensagem, tamanho, RelogioPrazosMs()}, &desfecho, &estado_lido);
    if (desfecho != DESFECHO_DECISAO_FEITA) diz_sem_efeito(pedido, desfecho, estado_lido);
    if (PedidoComEscritaRetida(b.data(), tamanho) != 0) {
        g_retidas.push_back(std::move(pedido));
        return true;
    }
    RemoveEntradaSpoolPdv(g_spool, pedido);
    ZV_MemZero(b.data(), b.size());
    return true;
}

// The held outcomes now in the journal: their entries go.
void reve_retidas() {
    std::vector<PedidoSpoolPdv> ainda;
    for (PedidoSpoolPdv& p : g_retidas) {
        if (PedidoComEscritaRetida(p.bytes.data(), static_cast<uint16_t>(p.bytes.size())) != 0) {
            ainda.push_back(std::move(p));
            continue;
        }
        RemoveEntradaSpoolPdv(g_spool, p);
    }
    g_retidas.swap(ainda);
}

bool ja_retida(const std::string& nome) {
    for (const PedidoSpoolPdv& p : g_retidas)
        if (p.nome == nome) return true;
    return false;
}

// Test seam of the running program: before each pass the thread looks at the path that the
// environment's KORVO_TEST_SPOOL_SEGURA names, if any (a test mounts there a file system whose
// server never answers, as a user's mount in the spool would hold the thread), so that the end's
// bound on this thread is tested whatever the taker does with the spool's names.
void costura_de_teste() {
    char caminho[512] = {};
    if (ZV_EnvGet(caminho, sizeof caminho, "KORVO_TEST_SPOOL_SEGURA") != ZV_OK ||
        caminho[0] == '\0')
        return;
    struct stat st{};
    stat(caminho, &st);
}

// The PDV masking key, armed before the first entry is taken: the PDV's request queue arms it
// at the start too, but the spool is read from before that, and an entry unmasked without the
// key would read as zeros and be refused and removed (a clerk's decision lost). Until the key can
// be armed no entry is taken (they stay in the spool); said once. False at the stop.
bool chave_pronta() {
    bool dito = false;
    for (;;) {
        const int32_t cem = BK_CemInicializa();
        if (cem == BK_CEM_OK) return true;
        if (!dito) {
            dito = true;
            AlertaKorvessa("RecebeSpoolPdv", __LINE__,
                           "A chave de mascaramento do PDV nao pode ser armada (%d): as decisoes "
                           "da retaguarda esperam no spool",
                           cem);
        }
        if (g_para.load() || FimSolicitado()) return false;
        AguardaControle(kRetidaMs);
    }
}

// One listing's entries taken and handled. *toda: the listing held every name the spool had
// (fewer than PDV_SPOOL_LOTE), and each was gone through; also when the listing failed (nothing
// can be taken then). The count handled.
int32_t passa(bool* toda) {
    costura_de_teste();
    *toda = false;
    int32_t tratados = 0;
    std::vector<std::string> nomes;
    if (ListaSpoolPdv(g_spool, &nomes) != ZV_OK) {
        *toda = true;
        return 0;
    }
    for (const std::string& nome : nomes) {
        // After the stop (from the signal on) no new entry is taken: it stays for the next
        // start.
        if (g_para.load() || FimSolicitado()) return tratados;
        if (ja_retida(nome)) continue;
        PedidoSpoolPdv pedido;
        RecusaSpoolPdv causa = RecusaSpoolPdv::nenhuma;
        if (TomaEntradaSpoolPdv(g_spool, nome, &pedido, &causa) != ZV_OK ||
            causa != RecusaSpoolPdv::nenhuma)
            continue;
        // A take the end gave up waiting for: the entry stays for the next start (what the
        // handling would use may be going).
        if (g_abandonado.load()) {
            ZV_MemZero(pedido.bytes.data(), pedido.bytes.size());
            return tratados;
        }
        if (trata(pedido)) ++tratados;
    }
    *toda = nomes.size() < PDV_SPOOL_LOTE;
    return tratados;
}

int32_t recebe_spool(void*) {
    {
        // A process of root acts in the spool as the root's owner.
        const ZV_FsIdentityScope como_dono(SpoolPdvPasta(g_spool));
        if (como_dono.Result() == ZV_OK && chave_pronta()) {
            // The first pass is over once a listing held every name left: each entry that
            // waited at the start has been gone through by then, however many batches that took.
            bool primeira = true;
            while (!g_para.load() && !FimSolicitado()) {
                bool toda = false;
                passa(&toda);
                if (primeira && toda) {
                    primeira = false;
                    marca(&Marcos::primeira_passagem);
                }
                if (g_para.load() || FimSolicitado()) break;
                const int32_t rc = EsperaSpoolPdv(g_spool, g_retidas.empty() ? -1 : kRetidaMs);
                if (rc != ZV_OK && rc != ZV_EINTR) {
                    // A wait that fails is not spun on: the next pass comes after a pause.
                    AguardaControle(kRetidaMs);
                }
                reve_retidas();
            }
        }
    }
    marca(&Marcos::primeira_passagem);
    marca(&Marcos::terminou);
    return 0;
}

void diz_falha(int32_t rc, const std::string& nome) {
    char texto[400];
    ZV_StrPrintf(texto, sizeof texto,
                 "Pasta %s das decisoes da retaguarda nao pode ser lida (%d): as confirmacoes e "
                 "nao confirmacoes de pendencias esperam nela ate a proxima partida",
                 nome.c_str(), rc);
    AlertaKorvessa("IniciaLeitorSpool", __LINE__, "%s", texto);
    std::fprintf(stderr, "%s\n", texto);
}

}  // namespace

int32_t IniciaLeitorSpool(int32_t modulo) {
    g_para.store(false);
    g_abandonado.store(false);
    const int raiz = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raiz < 0) {
        diz_falha(ZV_ErrorFromErrno(errno), NomeSpoolPdv(modulo));
        return ZV_ENOENT;
    }
    int32_t rc;
    {
        const ZV_FsIdentityScope como_dono(raiz);
        rc = como_dono.Result();
        if (rc == ZV_OK) rc = AbreSpoolPdv(&g_spool, raiz, modulo, ZV_ProvisionPdvGroup);
    }
    close(raiz);
    if (rc != ZV_OK) {
        diz_falha(rc, NomeSpoolPdv(modulo));
        return rc;
    }
    {
        Marcos& m = marcos();
        std::lock_guard<std::mutex> guarda(m.trava);
        m.primeira_passagem = false;
        m.terminou = false;
        m.parar = false;
    }
    rc = ZV_ThreadInit(&g_thread, recebe_spool, nullptr, nullptr);
    if (rc != ZV_OK) {
        diz_falha(rc, NomeSpoolPdv(modulo));
        FechaSpoolPdv(g_spool);
        g_spool = nullptr;
        marca(&Marcos::primeira_passagem);
        marca(&Marcos::terminou);
    }
    return rc;
}

int32_t AguardaPrimeiraPassagemSpool(int32_t espera_ms) {
    return espera_primeira_passagem(espera_ms);
}

void PedeFimLeitorSpool() {
    g_para.store(true);
    {
        Marcos& m = marcos();
        std::lock_guard<std::mutex> guarda(m.trava);
        m.parar = true;
    }
    marcos().mudou.notify_all();
    if (g_spool != nullptr) AcordaSpoolPdv(g_spool);
}

int32_t EncerraLeitorSpool(int32_t espera_ms) {
    PedeFimLeitorSpool();
    if (g_spool == nullptr) return 0;
    if (g_thread != nullptr) {
        if (!espera_marco(&Marcos::terminou, espera_ms)) {
            // Held (a call on a name of the spool that does not return): left as it is, with
            // the spool and all it uses; the process ends without it.
            g_abandonado.store(true);
            return 1;
        }
        ZV_ThreadJoin(&g_thread, nullptr);
        g_thread = nullptr;
    }
    for (PedidoSpoolPdv& p : g_retidas) ZV_MemZero(p.bytes.data(), p.bytes.size());
    g_retidas.clear();
    FechaSpoolPdv(g_spool);
    g_spool = nullptr;
    return 0;
}
