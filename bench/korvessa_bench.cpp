// korvessa end-to-end benchmark: the real korvessa program on a temporary copy of the sample
// product root, the fake Vessa host on loopback (over TLS with the test CA, answering at once;
// or plain HTTP in simulator mode), and N PDV terminals behind one PDV-side peer sending credit
// purchases and their confirmations.
//
// A transaction is a purchase answered to the PDV and its confirmation (function 128) sent.
// Each run first opens its companies (one purchase each, confirmed), then runs the terminals
// until the count or the time limit, whichever comes first. It prints transactions per second
// and the percentiles of the PDV round trip and of korvessa's added latency (the round trip less
// the host's own time for that request). Nothing is asserted; it checks itself and says so:
// every answer matched to its request (none lost, duplicated or mixed), every answer an
// approval, and at the end every confirmed purchase in state 4 in the journal with its amount
// and terminal. A run that fails a check prints no figures.
//
// By default it measures, for 1 and 8 terminals of one company over TLS, in rounds that take
// turns: korvessa on the sample root as it is; korvessa with the reprint store on, as a shop runs
// it; the floor; the floor with the reprint store's prescribed work; and the ceiling. It prints
// the medians of the rounds with the per-round ratios of korvessa to the floor and to the
// ceiling, of korvessa with the store to the floor with the store, of the floor to the ceiling,
// and of the store's runs to those without it, and each run's flushes a transaction by file
// (counted through fsync and fdatasync interposed, bench/contagem_syncs.cpp). Both stand-ins run in this process on the same request and reply queues, read and
// written as the module does (one reader of the request queue, the messages masked), and post
// per purchase the /Authorize document korvessa posts (with the purchase's amount) to the same
// fake host over TLS. The ceiling does nothing else (one keep-alive connection and one worker a
// terminal). The floor does what the module's design prescribes and nothing more: its threads
// and ring-queue hand-offs, three journal holds under the byte-0 lock, five audit records and
// the journal flushes korvessa makes for the same records, group-committed per file: both files
// of the day's pair at the insert, the main file at the approval and at the confirmation (class
// Piso says which; --no-flush leaves the flushes out, to set the floor beside a korvessa that
// does not flush). The floor with the store adds the receipt's row before the answer and its
// flag at the confirmation, through the store's own routines (class Piso). With --survey
// it runs korvessa alone over the terminal counts, one and several companies, and the
// simulator.
//
// Each run is a child process of its own (the journal and the host keep process-wide state)
// with a root of its own under /tmp, removed afterwards. The count of one company stays below
// the journal's daily cap of a normal-mode file.
#include <sqlite3.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contagem_syncs.h"
#include "mediana.h"
#include "framework/cabecalho_pdv.h"
#include "framework/modroutines.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/provisioning.h"
#include "framework/pdvqueue.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"
#include "module/registro_trn.h"
#include "framework/auditmask.h"
#include "runtime/auditcipher.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/threadpool.h"
#include "stores/journal_config.h"
#include "stores/reprint_store.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/testca.h"
#include "support/vessahost.h"
#include "transport/wscerts.h"
#include "transport/wshttp_client.h"
#include "transport/wshttp_pool.h"
#include "transport/wstransport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kModulo = 265;
constexpr const char kTrilha2[] = "4000000000000002=30122011234";
// Stays below the 89,999 records a normal-mode journal file holds in a day, as journal_bench.
constexpr int64_t kCapEmpresa = 85000;
constexpr int kEsperaMs = 30000;

struct Opcoes {
    double segundos = 5;
    int64_t quantidade = 20000;
    std::vector<int> pares;  // default: 1,8 beside the ceiling, 1,8,32 in the survey
    int empresas = 4;
    int rodadas = 3;
    bool levantamento = false;  // --survey
    std::string programa = KORVESSA_PATH;  // --program: another korvessa build to measure
    bool piso_descarrega = true;  // --no-flush: the floor without its journal flushes
};

// What answers the PDV terminals in a run.
enum class Quem {
    korvessa,     // the program
    reimpressao,  // the program with the reprint store on ("config/reimpr.ini" ativo=1)
    piso,         // the floor: the stand-in for the work the module's design prescribes
    piso_reimpressao,  // the floor with the reprint store's prescribed work as well
    teto,         // the ceiling: the stand-in for the essential work, without the module
};
constexpr Quem kQuem[] = {Quem::korvessa, Quem::reimpressao, Quem::piso, Quem::piso_reimpressao,
                          Quem::teto};
constexpr const char* kNomeQuem[] = {"korvessa", "reprint", "floor", "floor+store", "ceiling"};

struct Rodada {
    bool tls = true;
    int empresas = 1;
    int pares = 1;
    Quem quem = Quem::korvessa;
    bool programa() const { return quem == Quem::korvessa || quem == Quem::reimpressao; }
    bool com_reimpressao() const { return quem == Quem::reimpressao || quem == Quem::piso_reimpressao; }
};

// The figures of a run, handed from its child process to the parent.
struct Figuras {
    bool ok = false;
    double por_segundo = 0;
    double acrescimo_p50 = 0, acrescimo_p99 = 0, acrescimo_p999 = 0;  // ms
    // Flushes a transaction of the measured part, by file: the journal's main and complementary
    // files, the reprint store's WAL (its commits, and its checkpoints) and the rest.
    double syncs_principal = 0, syncs_complementar = 0, syncs_wal = 0, syncs_outros = 0;
};

// ---- The product root --------------------------------------------------------------------------

void grava(const fs::path& arquivo, const std::string& texto) {
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out << texto;
}

std::string le(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool executa(const std::vector<std::string>& argumentos) {
    std::vector<char*> argv;
    std::vector<std::string> copia = argumentos;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string codigo_empresa(int i) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "LOJA%04d", (i + 1) % 10000);
    return codigo;
}

std::string codifica(const std::string& texto) {
    std::vector<char> codificado(texto.size() * 2 + 1);
    CodificaUrl(texto.c_str(), codificado.data());
    return codificado.data();
}

// Copies the sample root, builds its product database and adds companies LOJA0002... as
// copies of the sample shop.
bool prepara_raiz(const fs::path& raiz, int empresas) {
    fs::copy(KORVO_SAMPLE_ROOT, raiz, fs::copy_options::recursive);
    const std::string sql = le(fs::path(KORVO_SAMPLE_ROOT) / "config/prods/prods.sql");
    sqlite3* db = nullptr;
    if (sqlite3_open((raiz / "config/prods/prods.db").c_str(), &db) != SQLITE_OK) return false;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) return false;
    for (int i = 1; i < empresas; ++i) {
        const std::string codigo = codigo_empresa(i);
        if (!executa({KORVO_EMPRESA_CNF, raiz.string(), codigo})) return false;
        fs::copy(raiz / "config/empresas/LOJA0001", raiz / "config/empresas" / codigo,
                 fs::copy_options::recursive);
    }
    return true;
}

// Receipts of the run's reprint store that a PDV may have reprinted (flag Ativo set by the
// confirmation); -1 when the store cannot be read.
int64_t recibos(const fs::path& raiz) {
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2((raiz / "log/basico/reimpr_c/reimpr_c.db").c_str(), &db,
                        SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* consulta = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM CupomTrn WHERE Ativo = 1", -1, &consulta,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(consulta) == SQLITE_ROW)
            n = sqlite3_column_int64(consulta, 0);
        sqlite3_finalize(consulta);
    }
    sqlite3_close(db);
    return n;
}

// ---- korvessa ------------------------------------------------------------------------------------

class Korvessa {
  public:
    bool inicia(const std::string& programa, const fs::path& saida, bool simulador) {
        std::vector<std::string> argumentos{programa};
        if (simulador) argumentos.push_back("<Simulador>");
        std::vector<char*> argv;
        for (auto& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        const int rc = posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acoes);
        return rc == 0;
    }
    ~Korvessa() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

// ---- The PDV side --------------------------------------------------------------------------------

// A request of a terminal with its header set.
pdvpeer::Pedido pedido(uint8_t funcao, const std::string& terminal, const std::string& empresa,
                       uint8_t sequencia) {
    pdvpeer::Pedido p;
    p.funcao = funcao;
    p.subcodigo = 56;
    p.sequencia = sequencia;
    p.terminal = terminal;
    p.roteamento = "042";
    p.empresa = empresa;
    return p;
}

// A credit purchase in one payment, read from the card's track 2.
Bytes compra(const std::string& terminal, const std::string& empresa, int64_t centavos,
             uint8_t sequencia) {
    pdvpeer::Pedido p = pedido(1, terminal, empresa, sequencia);
    p.posicionais = {"1", "3", kTrilha2, std::to_string(centavos), "1"};
    p.timestamp = static_cast<int64_t>(std::time(nullptr));
    return pdvpeer::MontaPedido(p);
}

// The confirmation of the purchase of that date and NSU ("MMDD" + NSU).
Bytes confirmacao(const std::string& terminal, const std::string& empresa, const std::string& chave,
                  uint8_t sequencia) {
    pdvpeer::Pedido p = pedido(128, terminal, empresa, sequencia);
    p.campos = {chave};
    return pdvpeer::MontaPedido(p);
}

// The date and NSU of the 'Z' field of an answer ("MMDD" + 6 digits), empty when none.
std::string chave_da_resposta(const Bytes& m) {
    size_t i = CABECALHO_PDV_TAMANHO;
    while (i + 2 <= m.size()) {
        if (m[i] == 0x01 && m[i + 1] == 'X') {
            if (i + 4 > m.size()) break;
            i += 4 + (m[i + 2] | m[i + 3] << 8);
            continue;
        }
        const size_t tamanho = m[i];
        if (m[i + 1] == 'Z' && tamanho >= 11 && i + 1 + tamanho <= m.size())
            return std::string(reinterpret_cast<const char*>(&m[i + 2]), 10);
        if (tamanho == 0) break;
        i += 1 + tamanho;
    }
    return "";
}

std::string campo_texto(const Bytes& m, size_t de, size_t n) {
    if (m.size() < de + n) return "";
    std::string s(reinterpret_cast<const char*>(&m[de]), n);
    s.resize(strnlen(s.c_str(), n));
    return s;
}

// One PDV terminal's mailbox: the answer the reader hands over.
struct Caixa {
    std::mutex mutex;
    std::condition_variable cv;
    bool esperando = false;
    bool chegou = false;
    Bytes resposta;
};

struct Transacao {
    std::string empresa;
    std::string terminal;
    int64_t centavos = 0;
    std::string chave;       // MMDD + NSU
    int64_t ida_volta_us = 0;
};

struct Estado {
    std::unique_ptr<pdvpeer::Peer> peer;
    std::mutex envio;
    std::map<std::string, Caixa*> caixas;  // by company + terminal
    std::atomic<bool> fim{false};
    std::mutex erros_mutex;
    std::vector<std::string> erros;
    std::atomic<int> listas_bin{0};

    void erro(const std::string& texto) {
        std::lock_guard<std::mutex> lock(erros_mutex);
        if (erros.size() < 20) erros.push_back(texto);
    }
    bool envia(const Bytes& pedido) {
        std::lock_guard<std::mutex> lock(envio);
        return peer->Envia(pedido) == 0;
    }
};

// The reader of the reply queue: hands every answer to the terminal it names.
void leitor(Estado* e) {
    while (!e->fim.load()) {
        pdvpeer::Resposta r = e->peer->Recebe(100);
        if (r.rc != 0) continue;
        const Bytes& m = r.mensagem;
        if (m.size() < CABECALHO_PDV_TAMANHO) {
            e->erro("short answer");
            continue;
        }
        if (m[CABECALHO_PDV_SUBCODIGO] == 254) {  // a company's BIN list after its opening
            ++e->listas_bin;
            continue;
        }
        const std::string dono = campo_texto(m, CABECALHO_PDV_EMPRESA, CABECALHO_PDV_TAM_EMPRESA) +
                                 "/" + campo_texto(m, CABECALHO_PDV_TERMINAL, CABECALHO_PDV_TAM_TERMINAL);
        const auto it = e->caixas.find(dono);
        if (it == e->caixas.end()) {
            e->erro("answer for nobody: " + dono);
            continue;
        }
        Caixa& c = *it->second;
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.esperando || c.chegou) {
            e->erro("answer not asked for (duplicate?): " + dono);
            continue;
        }
        c.resposta = m;
        c.chegou = true;
        c.cv.notify_one();
    }
}

// One purchase and its confirmation from a terminal; false on a failed check.
bool transacao(Estado* e, Caixa* caixa, Transacao* t, uint8_t sequencia) {
    {
        std::lock_guard<std::mutex> lock(caixa->mutex);
        caixa->esperando = true;
        caixa->chegou = false;
    }
    const auto inicio = Clock::now();
    if (!e->envia(compra(t->terminal, t->empresa, t->centavos, sequencia))) {
        e->erro("send failed");
        return false;
    }
    Bytes resposta;
    {
        std::unique_lock<std::mutex> lock(caixa->mutex);
        if (!caixa->cv.wait_for(lock, std::chrono::milliseconds(kEsperaMs),
                                [&] { return caixa->chegou; })) {
            caixa->esperando = false;
            e->erro("no answer for " + t->empresa + "/" + t->terminal);
            return false;
        }
        resposta = std::move(caixa->resposta);
        caixa->esperando = false;
        caixa->chegou = false;
    }
    t->ida_volta_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - inicio).count();
    if (resposta[CABECALHO_PDV_FUNCAO] != 0) {
        e->erro("answer code " + std::to_string(resposta[CABECALHO_PDV_FUNCAO]) + " for " +
                t->terminal);
        return false;
    }
    if (resposta[CABECALHO_PDV_SEQUENCIA] != sequencia) {
        e->erro("answer of another request (sequence byte) for " + t->terminal);
        return false;
    }
    t->chave = chave_da_resposta(resposta);
    if (t->chave.size() != 10) {
        e->erro("answer without its Z field for " + t->terminal);
        return false;
    }
    if (!e->envia(confirmacao(t->terminal, t->empresa, t->chave, sequencia))) {
        e->erro("send failed");
        return false;
    }
    return true;
}

// ---- Figures -------------------------------------------------------------------------------------

double percentil(std::vector<int64_t>& v, double p) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i] / 1000.0;
}

std::string linha_percentis(std::vector<int64_t> v) {
    char texto[160];
    const double p50 = percentil(v, 50), p90 = percentil(v, 90), p99 = percentil(v, 99),
                 p999 = percentil(v, 99.9);
    std::snprintf(texto, sizeof texto, "p50 %.2f  p90 %.2f  p99 %.2f  p99.9 %.2f ms", p50, p90,
                  p99, p999);
    return texto;
}

int64_t centavos_de(const std::string& texto) {
    int64_t v = 0;
    for (char c : texto)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return v;
}

// ---- The ceiling -----------------------------------------------------------------------------

// The /Authorize document korvessa posts for a credit purchase of the benchmark's card from a
// terminal of the sample shop, with the terminal and the amount filled in.
std::string documento_autorizacao(const std::string& terminal, int64_t centavos,
                                  const std::string& referencia) {
    char agora[24];
    const std::time_t t = std::time(nullptr);
    struct tm local {};
    localtime_r(&t, &local);
    std::strftime(agora, sizeof agora, "%Y-%m-%dT%H:%M:%S", &local);
    std::string d;
    d.reserve(1400);
    d += "<?xml version=\"1.0\" encoding=\"utf-8\"?><Document "
         "xmlns=\"urn:AcceptorAuthorisationRequestV02.1\"><AccptrAuthstnReq><Hdr><MsgFctn>AUTQ"
         "</MsgFctn><PrtcolVrsn>2.0</PrtcolVrsn></Hdr><AuthstnReq><Envt><Mrchnt><Id><Id>"
         "00000000000000000000000000001234</Id></Id></Mrchnt><POI><Id><Id>";
    d += terminal;
    d += "</Id></Id><SysNm>Pranoxa</SysNm><Cpblties><PrtLineWidth>73</PrtLineWidth></Cpblties>"
         "<Cmpnt><Tp>TERM</Tp><Id><PrvdrId></PrvdrId><Id></Id><SrlNb></SrlNb></Id><Sts><VrsnNb>"
         "</VrsnNb></Sts></Cmpnt></POI><Card><PlainCardData><PAN>4000000000000002</PAN><XpryDt>"
         "2030-12</XpryDt><TrckData><TrckNb>2</TrckNb><TrckVal>";
    d += kTrilha2;
    d += "</TrckVal></TrckData></PlainCardData></Card><Crdhldr><Authntcn><AuthntcnMtd>PPSG"
         "</AuthntcnMtd></Authntcn></Crdhldr></Envt><Cntxt><PmtCntxt><CardDataNtryMd>MGST"
         "</CardDataNtryMd><FllbckInd>false</FllbckInd></PmtCntxt></Cntxt><Tx><TxCaptr>true"
         "</TxCaptr><TxId><TxDtTm>";
    d += agora;
    d += "</TxDtTm><TxRef>" + referencia + "</TxRef></TxId><InitrTxId>" + referencia +
         "</InitrTxId><TxDtls><Ccy>986</Ccy><TtlAmt>";
    d += std::to_string(centavos);
    d += "</TtlAmt><AcctTp>CRDT</AcctTp><RcrngTx><InstlmtTp>NONE</InstlmtTp><TtlNbOfPmts>00"
         "</TtlNbOfPmts></RcrngTx></TxDtls></Tx></AuthstnReq></AccptrAuthstnReq></Document>";
    return d;
}

// The NUL-terminated strings of a request's data, in order.
std::vector<std::string> textos_do_pedido(const uint8_t* m, uint32_t tamanho) {
    std::vector<std::string> textos;
    const uint32_t fim = CabecalhoPdvTamanhoMensagem(m, tamanho);
    uint32_t i = CABECALHO_PDV_TAMANHO;
    while (i < fim) {
        const uint32_t n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(m + i), fim - i));
        textos.emplace_back(reinterpret_cast<const char*>(m + i), n);
        i += n + 1;
    }
    return textos;
}

// What the two stand-ins for korvessa share: the request queue created and the reply queue
// opened as the module does them, the host's CA chain, one request read off the queue and
// unmasked, the /Authorize document posted and its reply read, and the answer to the PDV.
class Substituto {
  protected:
    // false when the queues or the CA chain could not be had.
    bool abre(const std::string& url, const std::string& pasta_ca) {
        WS_TransportInit();
        url_ = url + "/Authorize";
        if (WS_LoadCaCert(pasta_ca.c_str(), &cadeia_) != 0) return false;
        // The stand-in is the switch of its run: it makes the PDV key file, as korvessa's start
        // does, before a terminal masks its first request with it.
        ZV_ProvisionSetMaker(true);
        if (BK_CemInicializa() != BK_CEM_OK) return false;
        constexpr uint32_t kFlags = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;
        char nome[PDV_NOME_FILA_TAMANHO];
        MontaNomeFilaPdv(nome, PDV_FILA_PEDIDOS, kModulo);
        if (ZV_MsgQueueCreate(&pedidos_, nome, kFlags) != ZV_OK) return false;
        MontaNomeFilaPdv(nome, PDV_FILA_RESPOSTAS, kModulo);
        return ZV_MsgQueueOpen(&respostas_, nome, kFlags) == ZV_OK;
    }
    // Wakes a reader blocked on the request queue.
    void acorda_leitor() {
        if (pedidos_ != nullptr) ZV_MsgQueueWakeup(pedidos_);
    }
    void fecha() {
        if (pedidos_ != nullptr) ZV_MsgQueueClose(pedidos_);
        if (respostas_ != nullptr) ZV_MsgQueueClose(respostas_);
        WS_FreeCaCert(cadeia_);
        pedidos_ = respostas_ = nullptr;
        cadeia_ = nullptr;
        ZV_ProvisionSetMaker(false);
    }

    // The next request, unmasked, into buffer (ZV_MSGQUEUE_CHUNK bytes); its size, 0 when none.
    uint32_t le_pedido(Bytes& buffer) {
        uint32_t tamanho = 0;
        const int32_t rc = ZV_MsgQueueRead(pedidos_, buffer.data(),
                                           static_cast<uint32_t>(buffer.size()), &tamanho);
        if (rc != ZV_OK || tamanho < CABECALHO_PDV_TAMANHO) return 0;
        BK_CemDesmascara(buffer.data(), static_cast<int32_t>(tamanho));
        return tamanho;
    }

    // Posts the /Authorize document of the purchase pedido from terminal on a connection of
    // conexoes; true when the host approved it. Its reply's body goes to *corpo when given.
    bool autoriza(WS_POOL* conexoes, const std::string& terminal, const Bytes& pedido,
                  uint32_t nsu, std::string* documento_enviado, std::string* corpo) {
        // Data: the two opening strings, then payment type, entry mode, track 2, amount, ...
        const std::vector<std::string> textos =
            textos_do_pedido(pedido.data(), static_cast<uint32_t>(pedido.size()));
        const int64_t centavos = textos.size() > 5 ? centavos_de(textos[5]) : 0;
        char referencia[24];
        std::snprintf(referencia, sizeof referencia, "%06u%012u", nsu % 1000000, nsu);
        std::string documento = documento_autorizacao(terminal, centavos, referencia);
        WS_HTTP_BODY envio = {documento.data(), static_cast<int32_t>(documento.size()),
                              "text/xml", nullptr, 0};
        WS_HTTP_RESPONSE http{};
        WS_HTTP_SETTINGS ajustes{};
        ajustes.receiveTimeout = 15;
        ajustes.caEnabled = 1;
        ajustes.caChain = cadeia_;
        const int32_t rc =
            WS_HttpExecute(WS_METHOD_POST, url_.c_str(), &envio, &http, &ajustes, conexoes);
        const bool aprovada = rc == 0 && http.body != nullptr &&
                              std::strstr(http.body, "<Rspn>APPR</Rspn>") != nullptr;
        if (corpo != nullptr && http.body != nullptr) corpo->assign(http.body);
        if (documento_enviado != nullptr) *documento_enviado = std::move(documento);
        ZV_MemFree(http.body);
        return aprovada;
    }

    // Answers the PDV request pedido: its header, reply code 0 (5 when declined) and the 'Z'
    // field "MMDD" + NSU, masked behind its routing number, on the reply queue.
    void responde_pdv(const Bytes& pedido, bool aprovada, uint32_t nsu) {
        Bytes resposta(2 + CABECALHO_PDV_TAMANHO);
        std::memcpy(resposta.data() + 2, pedido.data(), CABECALHO_PDV_TAMANHO);
        resposta[2 + CABECALHO_PDV_FUNCAO] = aprovada ? 0 : 5;
        const std::time_t t = std::time(nullptr);
        struct tm local {};
        localtime_r(&t, &local);
        char z[32];
        std::snprintf(z, sizeof z, "%02d%02d%06u", local.tm_mon + 1, local.tm_mday, nsu % 1000000);
        resposta.push_back(11);
        resposta.push_back('Z');
        resposta.insert(resposta.end(), z, z + 10);
        // The header is addressed after the field is appended: the appends may move the bytes.
        ZV_PutLe16(resposta.data() + 2 + CABECALHO_PDV_TAMANHO_DADOS,
                   static_cast<uint16_t>(resposta.size() - 2 - CABECALHO_PDV_TAMANHO));
        const uint16_t roteamento = static_cast<uint16_t>(std::atoi(
            campo_texto(pedido, CABECALHO_PDV_ROTEAMENTO, CABECALHO_PDV_TAM_ROTEAMENTO).c_str()));
        ZV_PutLe16(resposta.data(), roteamento);
        BK_CemMascara(resposta.data(), static_cast<int32_t>(resposta.size()));
        std::lock_guard<std::mutex> lock(envio_);
        ZV_MsgQueueWrite(respostas_, resposta.data(), static_cast<uint32_t>(resposta.size()));
    }

  private:
    std::string url_;
    mbedtls_x509_crt* cadeia_ = nullptr;
    ZV_MsgQueue* pedidos_ = nullptr;
    ZV_MsgQueue* respostas_ = nullptr;
    std::mutex envio_;
};

// The ceiling: a stand-in for korvessa that does only the essential work of a transaction. One
// reader thread takes every request off the request queue; a purchase goes to its terminal's
// worker, which posts the /Authorize document on the terminal's keep-alive TLS connection, reads
// the reply and answers the PDV; a confirmation is read and dropped.
class Teto : Substituto {
  public:
    // terminais: "company/terminal" of every terminal. false when the queues or the CA chain
    // could not be had.
    bool inicia(const std::string& url, const std::string& pasta_ca,
                const std::vector<std::string>& terminais) {
        if (!abre(url, pasta_ca)) return false;
        for (const std::string& t : terminais) {
            auto& c = caixas_[t];
            c = std::make_unique<Trabalhador>();
            if (WS_PoolCreate(&c->pool, 1, 300) != 1) return false;
            c->terminal = t.substr(t.find('/') + 1);
        }
        for (auto& [chave, c] : caixas_) c->thread = std::thread(&Teto::trabalha, this, c.get());
        leitor_ = std::thread(&Teto::le, this);
        return true;
    }
    ~Teto() {
        fim_ = true;
        acorda_leitor();
        if (leitor_.joinable()) leitor_.join();
        for (auto& [chave, c] : caixas_) {
            {
                std::lock_guard<std::mutex> lock(c->mutex);
                c->fim = true;
            }
            c->cv.notify_one();
            if (c->thread.joinable()) c->thread.join();
            WS_PoolDestroy(&c->pool);
        }
        fecha();
    }

  private:
    struct Trabalhador {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Bytes> fila;
        bool fim = false;
        std::string terminal;
        WS_POOL* pool = nullptr;
        std::thread thread;
    };

    void le() {
        Bytes buffer(ZV_MSGQUEUE_CHUNK);
        while (!fim_.load()) {
            const uint32_t tamanho = le_pedido(buffer);
            if (tamanho == 0) continue;
            if (buffer[CABECALHO_PDV_FUNCAO] != 1) continue;  // a confirmation: nothing to answer
            const std::string dono =
                campo_texto(buffer, CABECALHO_PDV_EMPRESA, CABECALHO_PDV_TAM_EMPRESA) + "/" +
                campo_texto(buffer, CABECALHO_PDV_TERMINAL, CABECALHO_PDV_TAM_TERMINAL);
            const auto it = caixas_.find(dono);
            if (it == caixas_.end()) continue;
            Trabalhador& c = *it->second;
            {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.fila.emplace_back(buffer.begin(), buffer.begin() + tamanho);
            }
            c.cv.notify_one();
        }
    }

    void trabalha(Trabalhador* c) {
        for (;;) {
            Bytes pedido;
            {
                std::unique_lock<std::mutex> lock(c->mutex);
                c->cv.wait(lock, [&] { return c->fim || !c->fila.empty(); });
                if (c->fila.empty()) return;
                pedido = std::move(c->fila.front());
                c->fila.pop_front();
            }
            const uint32_t nsu = ++nsu_;
            responde_pdv(pedido, autoriza(c->pool, c->terminal, pedido, nsu, nullptr, nullptr), nsu);
        }
    }

    std::map<std::string, std::unique_ptr<Trabalhador>> caixas_;
    std::atomic<uint32_t> nsu_{0};
    std::atomic<bool> fim_{false};
    std::thread leitor_;
};

// An fdatasync of one file, group-committed: a caller returns once a flush that began after its
// call has ended; one caller flushes for all that came meanwhile, the others wait for it.
class DescargaEmGrupo {
  public:
    explicit DescargaEmGrupo(int fd) : fd_(fd) {}
    // false when the flush failed.
    bool descarrega() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t minha = ++pedidas_;
        while (feitas_ < minha) {
            if (em_curso_) {
                cv_.wait(lock);
                continue;
            }
            em_curso_ = true;
            const uint64_t cobre = pedidas_;
            lock.unlock();
            const bool ok = fdatasync(fd_) == 0;
            lock.lock();
            em_curso_ = false;
            if (!ok) falhou_ = true;
            feitas_ = cobre;
            cv_.notify_all();
        }
        return !falhou_;
    }

  private:
    int fd_;
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t pedidas_ = 0;
    uint64_t feitas_ = 0;
    bool em_curso_ = false;
    bool falhou_ = false;
};

// The floor: a stand-in for korvessa that does the work its design prescribes for a purchase and
// its confirmation, with the module's threads and hand-offs, and nothing more:
//   - one reader takes each request off the request queue, unmasks it and puts it on the PDV
//     ring queue;
//   - PDV workers (maxTrataPdv) take it off: a purchase is inserted into the day's journal file
//     pair (hold 1: byte-0 lock, the complementary and the main record written at the next slot,
//     unlock) and written to the audit file (record 1); both files are flushed (fdatasync of
//     each, group-committed per file) before the request goes, so the record the host may take
//     is on the disk; the exchange is a task of the thread pool;
//   - the task posts the /Authorize document to the same TLS host on the module's connection
//     pool, audits the document and the reply (records 2 and 3) and puts the exchange on the
//     host ring queue;
//   - host-reply workers (maxTrataHost) take it off: the main record is read and rewritten (hold
//     2), the main file flushed before the answer, the answer audited (record 4) and written to
//     the reply queue;
//   - a confirmation is read (both records) and its main record rewritten by a PDV worker (hold
//     3), the main file flushed, and it is audited (record 5).
// A rewrite leaves the complementary record as it is, so neither writes nor flushes its file, as
// korvessa does. Every flush korvessa makes is here: a record is on the disk before anyone hears
// of it. The audit file is written under one lock, one write a record.
// With the reprint store (Ajustes::reimpressao) it also does the store's prescribed work, through
// the store's own routines (its schema, settings and statements, its group commit): the receipt's
// row inserted (Ativo 0) once the approved record is on the disk and before the answer, and its
// flag set (Ativo 1) once the confirmation's record is; the answer carries the slot, so a
// confirmation updates the row of its own purchase.
class Piso : Substituto {
  public:
    struct Ajustes {
        int trabalhadores_pdv = 5;
        int trabalhadores_host = 5;
        int max_threads = 100;
        bool descarrega = true;  // the journal flushes korvessa makes (see above)
        bool reimpressao = false;  // the reprint store's work (see above)
    };

    // false when anything could not be had.
    bool inicia(const std::string& url, const std::string& pasta_ca, const fs::path& pasta,
                const Ajustes& a) {
        if (!abre(url, pasta_ca)) return false;
        constexpr int kAbre = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
        principal_ = open((pasta / "piso.log").c_str(), kAbre, 0600);
        complementar_ = open((pasta / "piso.ext").c_str(), kAbre, 0600);
        audit_ = open((pasta / "piso.aud").c_str(), kAbre | O_APPEND, 0600);
        if (principal_ < 0 || complementar_ < 0 || audit_ < 0) return false;
        char erro[256] = "";
        if (a.reimpressao && BK_ReimprAbre(kModulo, &recibos_, erro, sizeof erro) != ZV_OK) {
            std::printf("  reprint store not opened: %s\n", erro);
            return false;
        }
        if (a.descarrega) {
            descarga_principal_ = std::make_unique<DescargaEmGrupo>(principal_);
            descarga_complementar_ = std::make_unique<DescargaEmGrupo>(complementar_);
        }
        if (CriaFila(&fila_pdv_, sizeof(Trn*), CAPACIDADE_FILA, 0) != 0 ||
            CriaFila(&fila_host_, sizeof(Trn*), CAPACIDADE_FILA, 0) != 0 ||
            WS_PoolCreate(&conexoes_, a.max_threads, 300) != 1 ||
            ZV_ThreadPoolCreate(&tarefas_, a.max_threads, a.max_threads,
                                static_cast<uint32_t>(2 * a.max_threads), 60000) != 0)
            return false;
        for (int i = 0; i < a.trabalhadores_pdv; ++i) pdv_.emplace_back(&Piso::trata_pdv, this);
        for (int i = 0; i < a.trabalhadores_host; ++i) host_.emplace_back(&Piso::trata_host, this);
        leitor_ = std::thread(&Piso::le, this);
        return true;
    }
    ~Piso() {
        fim_ = true;
        acorda_leitor();
        if (leitor_.joinable()) leitor_.join();
        // Each stage stops before the one it hands to: no submit after the pool, no put after
        // the host queue. Each queue closes once its workers emptied it (the drain flag), as
        // korvessa's end closes its own.
        if (fila_pdv_ != nullptr) ZV_RingQueueClose(&fila_pdv_, 1);
        for (auto& t : pdv_) t.join();
        if (tarefas_ != nullptr) ZV_ThreadPoolDestroy(&tarefas_);
        if (fila_host_ != nullptr) ZV_RingQueueClose(&fila_host_, 1);
        for (auto& t : host_) t.join();
        ZV_RingQueueFree(&fila_pdv_);
        ZV_RingQueueFree(&fila_host_);
        WS_PoolDestroy(&conexoes_);
        BK_ReimprFecha(&recibos_);
        for (int fd : {principal_, complementar_, audit_})
            if (fd >= 0) close(fd);
        fecha();
    }

  private:
    // A request on its way, owned by the thread that took it off a queue.
    struct Trn {
        Bytes pedido;
        uint32_t slot = 0;  // the record's slot in the file pair, also its NSU
        bool aprovada = false;
    };
    struct Tarefa {
        Piso* piso;
        Trn* trn;
    };

    // The byte-0 lock of the main file, held for one journal operation: the threads of this
    // process share one open file description, so a mutex orders them and the file lock keeps
    // other processes out.
    class Trava {
      public:
        explicit Trava(Piso* piso) : piso_(piso), lock_(piso->journal_mutex_) { muda(F_WRLCK); }
        ~Trava() { muda(F_UNLCK); }

      private:
        void muda(short tipo) {
            struct flock trava {};
            trava.l_type = tipo;
            trava.l_len = 1;
            while (fcntl(piso_->principal_, F_OFD_SETLKW, &trava) != 0 && errno == EINTR) {
            }
        }
        Piso* piso_;
        std::lock_guard<std::mutex> lock_;
    };

    void le() {
        Bytes buffer(ZV_MSGQUEUE_CHUNK);
        while (!fim_.load()) {
            const uint32_t tamanho = le_pedido(buffer);
            if (tamanho == 0) continue;
            auto* trn = new Trn{Bytes(buffer.begin(), buffer.begin() + tamanho)};
            if (ZV_RingQueuePut(&fila_pdv_, &trn, -1) != 0) delete trn;
        }
    }

    void trata_pdv() {
        Trn* trn = nullptr;
        while (ZV_RingQueueGet(&fila_pdv_, &trn, -1) == 0) {
            std::unique_ptr<Trn> dono(trn);
            if (trn->pedido[CABECALHO_PDV_FUNCAO] == 1) {
                if (!insere(trn)) continue;  // not answered: the run's check fails
                audita(trn->pedido, como_texto(trn->pedido));  // the request from the PDV
                Tarefa tarefa{this, dono.get()};
                if (ZV_ThreadPoolSubmit(tarefas_, nullptr, &Piso::troca_host, &tarefa,
                                        sizeof tarefa, nullptr) == 0)
                    (void)dono.release();
            } else if (trn->pedido[CABECALHO_PDV_FUNCAO] == 128) {
                if (!confirma(*trn)) continue;
                audita(trn->pedido, como_texto(trn->pedido));  // the request from the PDV
            }
        }
    }

    static int32_t troca_host(void* argumento) {
        const Tarefa tarefa = *static_cast<Tarefa*>(argumento);
        Trn* trn = tarefa.trn;
        std::string documento, corpo;
        const std::string terminal =
            campo_texto(trn->pedido, CABECALHO_PDV_TERMINAL, CABECALHO_PDV_TAM_TERMINAL);
        trn->aprovada = tarefa.piso->autoriza(tarefa.piso->conexoes_, terminal, trn->pedido,
                                              trn->slot, &documento, &corpo);
        tarefa.piso->audita(trn->pedido, documento);
        tarefa.piso->audita(trn->pedido, corpo);
        if (ZV_RingQueuePut(&tarefa.piso->fila_host_, &trn, -1) != 0) delete trn;
        return 0;
    }

    void trata_host() {
        Trn* trn = nullptr;
        while (ZV_RingQueueGet(&fila_host_, &trn, -1) == 0) {
            const std::unique_ptr<Trn> dono(trn);
            if (!regrava(trn->slot, false) || !grava_recibo(*trn)) continue;
            audita(trn->pedido, "TrataMsgHost: resposta ao PDV");
            responde_pdv(trn->pedido, trn->aprovada, trn->slot);
        }
    }

    // The files written since the lock was given back flushed, group-committed per file, the
    // complementary one first (com_complementar: the insert, which writes it); true without
    // flushes. As korvessa, the writer waits for one file's flush, then the other's: two
    // flushes of one disk side by side take as long as one after the other.
    bool descarrega(bool com_complementar) {
        if (descarga_principal_ == nullptr) return true;
        return (!com_complementar || descarga_complementar_->descarrega()) &&
               descarga_principal_->descarrega();
    }

    // Hold 1: the records written at the next slot. false when a write failed.
    bool insere(Trn* trn) {
        uint8_t complementar[TRN_TAM_COMPLEMENTAR];
        std::memset(complementar, 'c', sizeof complementar);
        {
            Trava trava(this);
            // The next slot from the main file's size, asked under the lock as the journal
            // does (another process may have inserted); slot 0 is the header's.
            struct statx tamanho {};
            if (statx(principal_, "", AT_EMPTY_PATH, STATX_SIZE, &tamanho) != 0) return false;
            trn->slot = std::max<uint32_t>(1, static_cast<uint32_t>(tamanho.stx_size / TRN_TAM_REGISTRO));
            if (pwrite(complementar_, complementar, sizeof complementar,
                       off_t{trn->slot} * TRN_TAM_COMPLEMENTAR) != TRN_TAM_COMPLEMENTAR ||
                !escreve(trn->slot))
                return false;
        }
        return descarrega(true);
    }

    // Holds 2 and 3: the main record (and for a confirmation the complementary one) read, then
    // the main record rewritten and its file flushed. The complementary record stays as it is.
    bool regrava(uint32_t slot, bool le_complementar) {
        uint8_t principal[TRN_TAM_REGISTRO];
        uint8_t complementar[TRN_TAM_COMPLEMENTAR];
        {
            Trava trava(this);
            if (pread(principal_, principal, sizeof principal, off_t{slot} * TRN_TAM_REGISTRO) <
                    0 ||
                (le_complementar && pread(complementar_, complementar, sizeof complementar,
                                          off_t{slot} * TRN_TAM_COMPLEMENTAR) < 0) ||
                !escreve(slot))
                return false;
        }
        return descarrega(false);
    }

    // The confirmation's body is the purchase's "MMDD" + NSU. false when it was not recorded.
    bool confirma(const Trn& trn) {
        const std::vector<std::string> textos =
            textos_do_pedido(trn.pedido.data(), static_cast<uint32_t>(trn.pedido.size()));
        if (textos.empty() || textos[0].size() != 10) return false;
        const uint32_t slot = static_cast<uint32_t>(std::atoi(textos[0].c_str() + 4));
        if (!regrava(slot, true)) return false;
        if (recibos_ == nullptr) return true;
        const Recibo r(trn.pedido, slot);
        return BK_ReimprAtualiza(r.nsu, r.data, r.empresa.c_str(), 1, recibos_) == 1;
    }

    // The key of a purchase's receipt row: its slot as the host NSU, today, its company; and the
    // receipt's texts (two 40-column copies of the size korvessa's receipts have).
    struct Recibo {
        Recibo(const Bytes& pedido, uint32_t slot)
            : empresa(campo_texto(pedido, CABECALHO_PDV_EMPRESA, CABECALHO_PDV_TAM_EMPRESA)),
              terminal(campo_texto(pedido, CABECALHO_PDV_TERMINAL, CABECALHO_PDV_TAM_TERMINAL)) {
            std::snprintf(nsu, sizeof nsu, "%012u", slot);
            const std::time_t t = std::time(nullptr);
            struct tm local {};
            localtime_r(&t, &local);
            std::strftime(data, sizeof data, "%Y%m%d", &local);
            std::strftime(hora, sizeof hora, "%H%M%S", &local);
        }
        std::string empresa, terminal;
        char nsu[16] = "";
        char data[16] = "";
        char hora[8] = "";
    };

    // The approved purchase's receipt row in the store, Ativo 0; true without the store.
    bool grava_recibo(const Trn& trn) {
        if (recibos_ == nullptr || !trn.aprovada) return true;
        static const std::string kTexto = [] {
            std::string texto;
            for (int i = 0; i < kLinhasRecibo; ++i) texto += std::string(40, 'A' + i % 26) + "@";
            return texto;
        }();
        const Recibo r(trn.pedido, trn.slot);
        const std::vector<std::string> textos =
            textos_do_pedido(trn.pedido.data(), static_cast<uint32_t>(trn.pedido.size()));
        const int64_t centavos = textos.size() > 5 ? centavos_de(textos[5]) : 0;
        char erro[256] = "";
        return BK_ReimprGrava(kTexto.c_str(), nullptr, kTexto.c_str(), nullptr, "@",
                              r.empresa.c_str(), r.terminal.c_str(), "CREDITO", r.nsu, kTrilha2,
                              centavos, r.data, r.hora, nullptr, 0, 1, recibos_, erro,
                              sizeof erro) == 1;
    }

    // Under the lock: the main record of slot written. false when the write failed.
    bool escreve(uint32_t slot) {
        uint8_t principal[TRN_TAM_REGISTRO];
        std::memset(principal, 'p', sizeof principal);
        return pwrite(principal_, principal, sizeof principal, off_t{slot} * TRN_TAM_REGISTRO) ==
               TRN_TAM_REGISTRO;
    }

    static std::string_view como_texto(const Bytes& b) {
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }

    // One audit record as the module's audit files hold it: its length, the time "hh:mm:ss",
    // the type, then the text (thread, company and terminal, then the text given) with the
    // card's digits masked wherever they stand and the whole enciphered under the time, in one
    // write under the audit lock. A failed write shows in no figure (the module's audit goes on
    // too).
    void audita(const Bytes& pedido, std::string_view texto) {
        timespec agora{};
        clock_gettime(CLOCK_REALTIME, &agora);
        struct tm local {};
        localtime_r(&agora.tv_sec, &local);
        char hora[9];
        std::snprintf(hora, sizeof hora, "%02u:%02u:%02u", static_cast<unsigned>(local.tm_hour) % 100u,
                      static_cast<unsigned>(local.tm_min) % 100u, static_cast<unsigned>(local.tm_sec) % 100u);
        char cabecalho[64];
        const int n = std::snprintf(
            cabecalho, sizeof cabecalho, "%03ld %ld %.*s/%.*s ", agora.tv_nsec / 1000000,
            static_cast<long>(gettid()), CABECALHO_PDV_TAM_EMPRESA,
            reinterpret_cast<const char*>(pedido.data() + CABECALHO_PDV_EMPRESA),
            CABECALHO_PDV_TAM_TERMINAL,
            reinterpret_cast<const char*>(pedido.data() + CABECALHO_PDV_TERMINAL));
        Bytes registro(11);
        registro.insert(registro.end(), cabecalho, cabecalho + std::max(n, 0));
        registro.insert(registro.end(), texto.begin(), texto.end());
        std::memcpy(registro.data() + 2, hora, 8);
        registro[10] = '\0';
        uint8_t* corpo = registro.data() + 11;
        const size_t tamanho = registro.size() - 11;
        // The card's digits masked wherever they stand in the text, as the module's masks do.
        constexpr std::string_view kCartao(kTrilha2, 16);
        ParMascaraAudit pares[MAX_MASCARAS_AUDIT];
        uint32_t quantos = 0;
        const std::string_view visto(reinterpret_cast<const char*>(corpo), tamanho);
        for (size_t em = visto.find(kCartao); em != std::string_view::npos && quantos < MAX_MASCARAS_AUDIT;
             em = visto.find(kCartao, em + kCartao.size()))
            pares[quantos++] = {static_cast<uint16_t>(em + 6), static_cast<uint16_t>(kCartao.size() - 10)};
        if (quantos > 0) MascaraCamposAudit(corpo, static_cast<uint32_t>(tamanho), pares, quantos);
        CriptografaRegistroAudit(corpo, static_cast<int32_t>(tamanho),
                                 reinterpret_cast<const uint8_t*>(hora));
        ZV_PutLe16(registro.data(), static_cast<uint16_t>(std::min<size_t>(registro.size() - 2, 65535)));
        std::lock_guard<std::mutex> lock(audit_mutex_);
        (void)!write(audit_, registro.data(), registro.size());
    }

    static constexpr int kLinhasRecibo = 18;
    BK_REIMPR* recibos_ = nullptr;  // null without the reprint store
    int principal_ = -1;
    int complementar_ = -1;
    int audit_ = -1;
    std::mutex journal_mutex_;
    std::unique_ptr<DescargaEmGrupo> descarga_principal_;  // null with --no-flush
    std::unique_ptr<DescargaEmGrupo> descarga_complementar_;
    std::mutex audit_mutex_;
    ZV_RingQueue* fila_pdv_ = nullptr;
    ZV_RingQueue* fila_host_ = nullptr;
    ZV_THREADPOOL* tarefas_ = nullptr;
    WS_POOL* conexoes_ = nullptr;
    std::vector<std::thread> pdv_;   // PDV workers
    std::vector<std::thread> host_;  // host-reply workers
    std::thread leitor_;
    std::atomic<bool> fim_{false};
};

std::string ajuste(const fs::path& raiz, const char* arquivo, const char* secao, const char* chave,
                   const char* padrao) {
    char valor[64] = {};
    ZV_InifileGetString(secao, chave, padrao, valor, sizeof valor, (raiz / arquivo).c_str());
    return valor;
}

// ---- One run -------------------------------------------------------------------------------------

int falha(const char* texto) {
    std::printf("  run not set up: %s\n", texto);
    return 1;
}

int roda(const Opcoes& o, const Rodada& rodada, Figuras* figuras) {
    char modelo[] = "/tmp/korvessa-bench-XXXXXX";
    if (mkdtemp(modelo) == nullptr) return falha("no temporary folder");
    const fs::path pasta = modelo;
    const fs::path raiz = pasta / "root";
    struct Limpa {
        fs::path p;
        ~Limpa() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } limpa{pasta};
    if (!prepara_raiz(raiz, rodada.empresas)) {
        std::printf("  set-up of the root failed\n");
        return 1;
    }
    setenv("KORVO_DIR", raiz.c_str(), 1);
    setenv(BK_CEM_VARIABLE, "pdv-mask-material-of-the-benchmark", 1);
    fs::current_path(raiz);
    DefinicaoLog definicao;
    PreencheDefinicaoLogTrn(&definicao);
    if (DefineLog(&definicao, sizeof definicao) != ZV_OK) return falha("journal definition refused");

    testca::Files ca;
    std::unique_ptr<vessatest::VessaHost> host;
    if (rodada.tls) {
        fs::create_directories(pasta / "ca");
        if (testca::Make((pasta / "ca").string(), &ca) != 0) return falha("test CA not made");
        vessatest::Options h;
        h.tls = true;
        h.certFile = ca.hostCert;
        h.keyFile = ca.hostKey;
        h.receiptPerRequest = true;  // as a real host, which the reprint store relies on
        host = std::make_unique<vessatest::VessaHost>(h);
        std::string texto = "[webservice]\nurl=" + codifica(host->url()) + "\n";
        texto += "certificado=" + codifica(ca.caFolder) + "\n";
        grava(raiz / "config/vessa/comunic.ini", texto);
    } else {
        vessatest::Options h;
        h.receiptPerRequest = true;
        host = std::make_unique<vessatest::VessaHost>(h);
        grava(raiz / "config/simcomuhttp.ini",
              "[rede-0265]\nporta=" + std::to_string(host->port()) + "\n");
    }

    // Terminals: one mailbox each, spread over the companies.
    Estado e;
    const int pares = rodada.pares;
    std::vector<std::unique_ptr<Caixa>> caixas;
    std::vector<std::string> terminais, empresas_terminal, donos;
    for (int i = 0; i < pares; ++i) {
        char terminal[16];
        std::snprintf(terminal, sizeof terminal, "TERM%04d", (i + 1) % 10000);
        terminais.push_back(terminal);
        empresas_terminal.push_back(codigo_empresa(i % rodada.empresas));
        caixas.push_back(std::make_unique<Caixa>());
        donos.push_back(empresas_terminal.back() + "/" + terminal);
        e.caixas[donos.back()] = caixas.back().get();
    }

    if (pdvpeer::Peer::Abre(&e.peer, kModulo) != 0) return falha("PDV reply queue not made");
    Korvessa korvessa;
    if (rodada.com_reimpressao()) grava(raiz / "config/reimpr.ini", "[geral]\nativo=1\n");
    // The flushes counted into one mapped file: korvessa's through the preloaded library, the
    // stand-ins' in this process.
    const fs::path arquivo_syncs = pasta / "syncs";
    ContagemSyncs* syncs = ContagemSyncsAbre(arquivo_syncs.c_str());
    if (syncs == nullptr) return falha("flush counts not mapped");
    // A library the benchmark itself runs under (LD_PRELOAD: the oldkernel test library, which
    // takes SO_PASSRIGHTS away as Debian 12's and 13's kernels lack it) reaches korvessa too.
    const char* herdada = std::getenv("LD_PRELOAD");
    const std::string preload_herdada = herdada != nullptr ? herdada : "";
    if (rodada.programa()) {
        setenv(KORVO_BENCH_SYNCS_ENV, arquivo_syncs.c_str(), 1);
        setenv("LD_PRELOAD",
               (preload_herdada.empty() ? std::string(KORVO_BENCH_SYNCS_LIB)
                                        : preload_herdada + ":" + KORVO_BENCH_SYNCS_LIB)
                   .c_str(),
               1);
        // In a sanitized build the preloaded library comes before AddressSanitizer's runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               ((asan != nullptr ? std::string(asan) + ":" : std::string()) +
                "verify_asan_link_order=0")
                   .c_str(),
               1);
    }
    Teto teto;
    Piso piso;
    if (rodada.quem == Quem::teto) {
        if (!teto.inicia(host->url(), ca.caFolder, donos)) return falha("ceiling not started");
    } else if (rodada.quem == Quem::piso || rodada.quem == Quem::piso_reimpressao) {
        Piso::Ajustes a;
        a.trabalhadores_pdv = std::atoi(ajuste(raiz, "config/vessa.ini", "geral", "maxTrataPdv", "5").c_str());
        a.trabalhadores_host = std::atoi(ajuste(raiz, "config/vessa.ini", "geral", "maxTrataHost", "5").c_str());
        a.max_threads = std::atoi(ajuste(raiz, "config/vessa.ini", "geral", "maxthreads", "100").c_str());
        a.descarrega = o.piso_descarrega;
        a.reimpressao = rodada.quem == Quem::piso_reimpressao;
        if (!piso.inicia(host->url(), ca.caFolder, pasta, a)) return falha("floor not started");
    } else if (!korvessa.inicia(o.programa, pasta / "korvessa.txt", !rodada.tls)) {
        return falha("korvessa not started");
    }
    if (preload_herdada.empty()) unsetenv("LD_PRELOAD");
    else setenv("LD_PRELOAD", preload_herdada.c_str(), 1);
    if (e.peer->Conecta(kEsperaMs) != 0 || e.peer->Anuncia() != 0) {
        std::printf("  korvessa did not open its queue\n%s", le(pasta / "korvessa.txt").c_str());
        return 1;
    }
    std::thread leitura(leitor, &e);

    // Warm-up: each company opened by its first terminal's purchase, confirmed.
    std::atomic<int64_t> proximo{0};
    std::vector<Transacao> feitas;
    std::mutex feitas_mutex;
    bool ok = true;
    for (int i = 0; i < std::min(pares, rodada.empresas) && ok; ++i) {
        Transacao t{empresas_terminal[i], terminais[i], 100 + proximo++, "", 0};
        ok = transacao(&e, caixas[i].get(), &t, 1);
        if (ok) feitas.push_back(t);
    }
    const size_t aquecimento = feitas.size();
    // Companies with no terminal of their own are not used; the count of each stays under the cap.
    const int64_t limite = std::min<int64_t>(
        o.quantidade, kCapEmpresa * std::min(pares, rodada.empresas) - static_cast<int64_t>(aquecimento));

    std::atomic<int64_t> feitas_medidas{0};
    const uint64_t syncs_antes[] = {syncs->principal.load(), syncs->complementar.load(),
                                    syncs->wal.load(), syncs->outros.load()};
    const auto inicio = Clock::now();
    const auto prazo = inicio + std::chrono::duration<double>(o.segundos);
    std::vector<std::thread> threads;
    std::atomic<bool> falhou{!ok};
    for (int i = 0; i < pares && ok; ++i) {
        threads.emplace_back([&, i] {
            uint8_t sequencia = 2;
            std::vector<Transacao> minhas;
            while (!falhou.load() && Clock::now() < prazo) {
                const int64_t n = proximo++;
                if (n - static_cast<int64_t>(aquecimento) >= limite) break;
                Transacao t{empresas_terminal[i], terminais[i], 100 + n, "", 0};
                if (!transacao(&e, caixas[i].get(), &t, sequencia)) {
                    falhou = true;
                    break;
                }
                sequencia = static_cast<uint8_t>(sequencia == 250 ? 2 : sequencia + 1);
                minhas.push_back(t);
                ++feitas_medidas;
            }
            std::lock_guard<std::mutex> lock(feitas_mutex);
            feitas.insert(feitas.end(), minhas.begin(), minhas.end());
        });
    }
    for (auto& t : threads) t.join();
    const double decorrido = std::chrono::duration<double>(Clock::now() - inicio).count();
    const uint64_t syncs_depois[] = {syncs->principal.load(), syncs->complementar.load(),
                                     syncs->wal.load(), syncs->outros.load()};

    // Every confirmed purchase reaches state 4 with its amount and terminal.
    auto confere = [&](std::string* motivo) {
        for (const Transacao& t : feitas) {
            RegistroTrn r{};
            uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
            if (LeLog(t.empresa.c_str(), &r, complementar, t.chave.substr(4).c_str(),
                      t.chave.substr(0, 4).c_str()) != 0) {
                *motivo = "record " + t.chave + " of " + t.empresa + " not found";
                return false;
            }
            if (r.Estado != TRN_ESTADO_FINALIZADA) {
                *motivo = "record " + t.chave + " of " + t.empresa + " in state " +
                          std::to_string(r.Estado);
                return false;
            }
            if (centavos_de(r.Valor) != t.centavos || t.terminal != r.Terminal) {
                *motivo = "record " + t.chave + " holds another purchase (mixed answers)";
                return false;
            }
        }
        if (rodada.com_reimpressao() && recibos(raiz) != static_cast<int64_t>(feitas.size())) {
            *motivo = "reprint store: " + std::to_string(recibos(raiz)) + " receipts reprintable of " +
                      std::to_string(feitas.size()) + " confirmed purchases";
            return false;
        }
        return true;
    };
    std::string motivo;
    if (!falhou.load() && rodada.programa()) {
        const auto fim_espera = Clock::now() + std::chrono::milliseconds(kEsperaMs);
        while (!confere(&motivo) && Clock::now() < fim_espera)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!confere(&motivo)) e.erro(motivo);
    } else if (!falhou.load() && rodada.com_reimpressao()) {
        // The floor's last confirmations may still be on their way to the store.
        const auto fim_espera = Clock::now() + std::chrono::milliseconds(kEsperaMs);
        while (recibos(raiz) != static_cast<int64_t>(feitas.size()) && Clock::now() < fim_espera)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (recibos(raiz) != static_cast<int64_t>(feitas.size()))
            e.erro("reprint store: " + std::to_string(recibos(raiz)) + " receipts reprintable of " +
                   std::to_string(feitas.size()) + " confirmed purchases");
    }
    e.fim = true;
    leitura.join();

    const char* quem = rodada.quem == Quem::teto               ? "ceiling, "
                       : rodada.quem == Quem::piso             ? "floor, "
                       : rodada.quem == Quem::piso_reimpressao ? "floor, reprint store on, "
                       : rodada.quem == Quem::reimpressao      ? "reprint store on, "
                                                               : "";
    std::printf("  %s%s, %d compan%s, %d PDV terminal%s: ", quem,
                rodada.tls ? "TLS" : "simulator (plain HTTP)",
                rodada.empresas, rodada.empresas == 1 ? "y" : "ies", pares, pares == 1 ? "" : "s");
    if (falhou.load() || !e.erros.empty()) {
        std::printf("CHECK FAILED, no figures\n");
        for (const auto& erro : e.erros) std::printf("    %s\n", erro.c_str());
        return 1;
    }

    // The host's own time of each authorisation, by amount (each amount is used once).
    std::map<int64_t, int64_t> host_us;
    for (const vessatest::Request& q : host->requests()) {
        if (q.path != "/Authorize") continue;
        host_us[centavos_de(q.value("AccptrAuthstnReq/AuthstnReq/Tx/TxDtls/TtlAmt"))] = q.answerUs;
    }
    std::vector<int64_t> ida_volta, acrescimo;
    for (size_t i = aquecimento; i < feitas.size(); ++i) {
        const Transacao& t = feitas[i];
        ida_volta.push_back(t.ida_volta_us);
        const auto it = host_us.find(t.centavos);
        if (it != host_us.end() && it->second >= 0) acrescimo.push_back(t.ida_volta_us - it->second);
    }
    const int64_t n = feitas_medidas.load();
    std::printf("%lld transactions in %.2f s: %.0f transactions/s; checks passed (answers matched, "
                "all approved",
                static_cast<long long>(n), decorrido, n / decorrido);
    if (rodada.programa()) std::printf(", %zu records in state 4", feitas.size());
    if (rodada.com_reimpressao())
        std::printf(", as many receipts reprintable in the reprint store");
    std::printf(")\n    PDV round trip     %s\n", linha_percentis(ida_volta).c_str());
    std::printf("    %s added   %s (%zu matched to the host's time)\n",
                rodada.programa() ? "korvessa's" : rodada.quem == Quem::teto ? "ceiling's " : "floor's   ",
                linha_percentis(acrescimo).c_str(),
                acrescimo.size());
    // A transaction is one journal record (inserted, rewritten at the approval and at the
    // confirmation) and two row writes of the store (the receipt's insert and its flag's
    // update), so rows a commit are two a transaction over its WAL syncs (a checkpoint's sync
    // of the WAL counts as one more, about one in 250 commits).
    double por_transacao[4];
    for (size_t i = 0; i < 4; ++i)
        por_transacao[i] = n > 0 ? static_cast<double>(syncs_depois[i] - syncs_antes[i]) / n : 0;
    std::printf("    flushes a transaction: journal main %.2f, complementary %.2f; reprint store "
                "WAL %.2f",
                por_transacao[0], por_transacao[1], por_transacao[2]);
    if (rodada.com_reimpressao() && por_transacao[2] > 0)
        std::printf(" (%.2f rows a commit)", 2 / por_transacao[2]);
    std::printf("; other %.2f\n", por_transacao[3]);
    figuras->syncs_principal = por_transacao[0];
    figuras->syncs_complementar = por_transacao[1];
    figuras->syncs_wal = por_transacao[2];
    figuras->syncs_outros = por_transacao[3];
    std::fflush(stdout);
    figuras->ok = true;
    figuras->por_segundo = n / decorrido;
    figuras->acrescimo_p50 = percentil(acrescimo, 50);
    figuras->acrescimo_p99 = percentil(acrescimo, 99);
    figuras->acrescimo_p999 = percentil(acrescimo, 99.9);
    return 0;
}

void imprime_ajustes(const Opcoes& o) {
    const fs::path raiz = KORVO_SAMPLE_ROOT;
    const std::string maxthreads = ajuste(raiz, "config/vessa.ini", "geral", "maxthreads", "?");
    std::printf("korvessa settings (sample root): maxthreads=%s maxTrataPdv=%s maxTrataHost=%s, "
                "connection pool per address=%s (maxthreads), audit level=%s, mirror log "
                "GeraEspelhoLog=%s, reprint store %s\n",
                maxthreads.c_str(), ajuste(raiz, "config/vessa.ini", "geral", "maxTrataPdv", "?").c_str(),
                ajuste(raiz, "config/vessa.ini", "geral", "maxTrataHost", "?").c_str(),
                maxthreads.c_str(),
                ajuste(raiz, "config/audit/audit_265.ini", "ControleAudit", "nivel", "?").c_str(),
                ajuste(raiz, "config/korvo.ini", "EspelhoLog", "GeraEspelhoLog", "0").c_str(),
                ajuste(raiz, "config/reimpr.ini", "geral", "ativo", "0") == "1"
                    ? "on"
                    : "off (no config/reimpr.ini with ativo=1; the \"reprint\" runs turn it on)");
    std::printf("each run: at most %lld transactions or %.1f s, after a warm-up that opens the "
                "companies; fake host answers at once; the floor %s\n",
                static_cast<long long>(o.quantidade), o.segundos,
                o.piso_descarrega ? "makes korvessa's journal flushes (group-committed per "
                                    "file): both files at the insert, the main file at the "
                                    "approval and at the confirmation"
                                  : "without its journal flushes (--no-flush)");
    std::fflush(stdout);
}

std::vector<int> lista(const char* texto) {
    std::vector<int> v;
    std::stringstream s(texto);
    std::string item;
    while (std::getline(s, item, ','))
        if (!item.empty()) v.push_back(std::atoi(item.c_str()));
    return v;
}

// Runs one run in a child process of its own; its figures (ok false when it failed).
Figuras roda_filho(const Opcoes& o, const Rodada& r) {
    Figuras f;
    int canal[2];
    if (pipe(canal) != 0) return f;
    std::fflush(stdout);
    const pid_t filho = fork();
    if (filho == 0) {
        close(canal[0]);
        Figuras minhas;
        const int rc = roda(o, r, &minhas);
        std::fflush(stdout);
        if (write(canal[1], &minhas, sizeof minhas) != static_cast<ssize_t>(sizeof minhas)) _exit(1);
        _exit(rc);
    }
    close(canal[1]);
    Figuras lidas;
    const bool lido = filho > 0 && read(canal[0], &lidas, sizeof lidas) == static_cast<ssize_t>(sizeof lidas);
    close(canal[0]);
    int status = 0;
    if (filho > 0) waitpid(filho, &status, 0);
    if (filho > 0 && !WIFEXITED(status)) std::printf("  run ended by signal %d\n", WTERMSIG(status));
    if (lido && WIFEXITED(status) && WEXITSTATUS(status) == 0) f = lidas;
    f.ok = f.ok && lido;
    return f;
}

// korvessa, korvessa with the reprint store on, the floor and the ceiling in rounds, for each
// terminal count; the order of the four turns by one place each round, so each takes every
// place as the rounds go. Then the medians of the rounds and, for each pair compared, the median
// and range of its per-round ratios (both runs of one round, side by side in time, so the load
// of the moment weighs on both). 0 when every run passed its checks.
int compara(const Opcoes& o) {
    std::printf("%d rounds; in each round, for each terminal count: korvessa, korvessa with the "
                "reprint store on, the floor, the floor with the reprint store on, the ceiling "
                "(TLS, one company), the order turning by one place each round\n", o.rodadas);
    constexpr size_t kQuantos = std::size(kQuem);
    // figuras[q][pares][round]; not ok when that run failed.
    std::map<int, std::vector<Figuras>> figuras[kQuantos];
    for (size_t q = 0; q < kQuantos; ++q)
        for (int pares : o.pares) figuras[q][pares].resize(static_cast<size_t>(o.rodadas));
    int falhas = 0;
    for (int rodada = 0; rodada < o.rodadas; ++rodada) {
        std::printf("round %d\n", rodada + 1);
        for (int pares : o.pares) {
            for (size_t k = 0; k < kQuantos; ++k) {
                const size_t q = (k + static_cast<size_t>(rodada)) % kQuantos;
                const Figuras f = roda_filho(o, {true, 1, pares, kQuem[q]});
                if (!f.ok) ++falhas;
                figuras[q][pares][static_cast<size_t>(rodada)] = f;
            }
        }
    }
    std::printf("\nmedians of the rounds (added latency: the PDV round trip less the host's "
                "time)\n");
    std::printf("%-10s %-20s %12s %10s %10s %10s   flushes a transaction: %5s %5s %5s\n",
                "terminals", "", "trans/s", "added p50", "p99", "p99.9", "main", "EXT", "WAL");
    constexpr double Figuras::*kCampos[] = {
        &Figuras::por_segundo,     &Figuras::acrescimo_p50,      &Figuras::acrescimo_p99,
        &Figuras::acrescimo_p999,  &Figuras::syncs_principal,    &Figuras::syncs_complementar,
        &Figuras::syncs_wal};
    for (int pares : o.pares) {
        for (size_t q = 0; q < kQuantos; ++q) {
            double valores[std::size(kCampos)];
            size_t c = 0;
            size_t ok = 0;
            for (double Figuras::*campo : kCampos) {
                std::vector<double> v;
                for (const Figuras& f : figuras[q][pares])
                    if (f.ok) v.push_back(f.*campo);
                ok = v.size();
                valores[c++] = mediana(v);
            }
            if (ok == 0) {
                std::printf("%-10s %-20s no figures (every run failed)\n",
                            q == 0 ? std::to_string(pares).c_str() : "", kNomeQuem[q]);
                continue;
            }
            std::printf("%-10s %-20s %12.0f %7.2f ms %7.2f ms %7.2f ms   %22s %5.2f %5.2f %5.2f\n",
                        q == 0 ? std::to_string(pares).c_str() : "", kNomeQuem[q], valores[0],
                        valores[1], valores[2], valores[3], "", valores[4], valores[5],
                        valores[6]);
        }
    }
    std::printf("\nper-round ratios: median [lowest-highest] over the rounds where both ran\n");
    std::printf("%-10s %-20s %18s %18s %18s %7s\n", "terminals", "", "trans/s", "added p50",
                "added p99", "rounds");
    struct Razao {
        const char* nome;
        Quem de, sobre;
    };
    for (int pares : o.pares) {
        bool primeira = true;
        for (const Razao& r : {Razao{"reprint / korvessa", Quem::reimpressao, Quem::korvessa},
                               Razao{"korvessa / floor", Quem::korvessa, Quem::piso},
                               Razao{"reprint / floor+store", Quem::reimpressao,
                                     Quem::piso_reimpressao},
                               Razao{"floor+store / floor", Quem::piso_reimpressao, Quem::piso},
                               Razao{"korvessa / ceiling", Quem::korvessa, Quem::teto},
                               Razao{"floor / ceiling", Quem::piso, Quem::teto}}) {
            const auto& de = figuras[static_cast<size_t>(r.de)][pares];
            const auto& sobre = figuras[static_cast<size_t>(r.sobre)][pares];
            std::printf("%-10s %-20s", primeira ? std::to_string(pares).c_str() : "", r.nome);
            primeira = false;
            size_t rodadas = 0;
            for (size_t c = 0; c < 3; ++c) {
                std::vector<double> v;
                for (size_t i = 0; i < de.size(); ++i)
                    if (de[i].ok && sobre[i].ok && sobre[i].*kCampos[c] > 0)
                        v.push_back(de[i].*kCampos[c] / (sobre[i].*kCampos[c]));
                rodadas = v.size();
                if (v.empty()) {
                    std::printf(" %18s", "-");
                    continue;
                }
                const double m = mediana(v);
                char texto[48];
                std::snprintf(texto, sizeof texto, "%.2f [%.2f-%.2f]", m, v.front(), v.back());
                std::printf(" %18s", texto);
            }
            std::printf(" %7zu\n", rodadas);
        }
    }
    std::fflush(stdout);
    return falhas == 0 ? 0 : 1;
}

// korvessa alone: one and several companies over the terminal counts, then the simulator.
int levanta(const Opcoes& o) {
    std::vector<Rodada> rodadas;
    for (int empresas : {1, o.empresas}) {
        for (int pares : o.pares) rodadas.push_back({true, empresas, pares, Quem::korvessa});
        if (o.empresas == 1) break;
    }
    rodadas.push_back({false, 1, o.pares.size() > 1 ? o.pares[1] : o.pares[0], Quem::korvessa});
    int falhas = 0;
    for (const Rodada& r : rodadas)
        if (!roda_filho(o, r).ok) ++falhas;
    return falhas == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Opcoes o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valor = i + 1 < argc;
        if (a == "--seconds" && valor) o.segundos = std::atof(argv[++i]);
        else if (a == "--count" && valor) o.quantidade = std::atoll(argv[++i]);
        else if (a == "--peers" && valor) o.pares = lista(argv[++i]);
        else if (a == "--companies" && valor) o.empresas = std::atoi(argv[++i]);
        else if (a == "--rounds" && valor) o.rodadas = std::atoi(argv[++i]);
        else if (a == "--survey") o.levantamento = true;
        else if (a == "--program" && valor) o.programa = argv[++i];
        else if (a == "--no-flush") o.piso_descarrega = false;
        else {
            std::fprintf(stderr,
                         "usage: korvessa_bench [--seconds S] [--count N] [--peers 1,8] "
                         "[--rounds R] | --survey [--peers 1,8,32] [--companies K]; "
                         "[--program KORVESSA] [--no-flush]\n");
            return 2;
        }
    }
    if (o.pares.empty()) o.pares = o.levantamento ? std::vector<int>{1, 8, 32} : std::vector<int>{1, 8};
    if (o.segundos <= 0 || o.quantidade <= 0 || o.empresas < 1 || o.rodadas < 1) return 2;
    for (int pares : o.pares)
        if (pares < 1) return 2;
    imprime_ajustes(o);
    return o.levantamento ? levanta(o) : compara(o);
}
