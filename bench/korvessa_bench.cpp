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
// By default it measures korvessa beside a ceiling of the same work without the module, for 1
// and 8 terminals of one company over TLS, in rounds that take turns (korvessa, ceiling, ...),
// and prints the medians of the rounds with their ratios to the ceiling. The ceiling is a
// stand-in for korvessa in this process: the same request and reply queues read and written as
// the module does (one reader of the request queue, the messages masked), the same fake host
// over TLS with one keep-alive connection per terminal, and per purchase the /Authorize document
// korvessa posts (with the purchase's amount) posted and its reply read; nothing else. With
// --survey it runs korvessa alone over the terminal counts, one and several companies, and the
// simulator.
//
// Each run is a child process of its own (the journal and the host keep process-wide state)
// with a root of its own under /tmp, removed afterwards. The count of one company stays below
// the journal's daily cap of a normal-mode file.
#include <sqlite3.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

#include "framework/cabecalho_pdv.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "stores/journal_config.h"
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
};

struct Rodada {
    bool tls = true;
    int empresas = 1;
    int pares = 1;
    bool teto = false;  // the ceiling's stand-in instead of korvessa
};

// The figures of a run, handed from its child process to the parent.
struct Figuras {
    bool ok = false;
    double por_segundo = 0;
    double acrescimo_p50 = 0, acrescimo_p99 = 0, acrescimo_p999 = 0;  // ms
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

// A stand-in for korvessa that does only the essential work of a transaction: it creates the
// request queue and opens the reply queue as the module does; one reader thread takes every
// request off the request queue and unmasks it; a purchase goes to its terminal's worker, which
// posts the /Authorize document on the terminal's keep-alive TLS connection, reads the reply and
// sends the answer (the request's header with reply code 0 and the 'Z' field of date and NSU),
// masked behind its routing number; a confirmation is read and dropped.
class Teto {
  public:
    // terminais: "company/terminal" of every terminal. false when the queues or the CA chain
    // could not be had.
    bool inicia(const std::string& url, const std::string& pasta_ca,
                const std::vector<std::string>& terminais) {
        WS_TransportInit();
        url_ = url + "/Authorize";
        if (WS_LoadCaCert(pasta_ca.c_str(), &cadeia_) != 0) return false;
        constexpr uint32_t kFlags = ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED;
        char nome[PDV_NOME_FILA_TAMANHO];
        MontaNomeFilaPdv(nome, PDV_FILA_PEDIDOS, kModulo);
        if (ZV_MsgQueueCreate(&pedidos_, nome, kFlags) != ZV_OK) return false;
        MontaNomeFilaPdv(nome, PDV_FILA_RESPOSTAS, kModulo);
        if (ZV_MsgQueueOpen(&respostas_, nome, kFlags) != ZV_OK) return false;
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
        if (pedidos_ != nullptr) ZV_MsgQueueWakeup(pedidos_);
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
        if (pedidos_ != nullptr) ZV_MsgQueueClose(pedidos_);
        if (respostas_ != nullptr) ZV_MsgQueueClose(respostas_);
        WS_FreeCaCert(cadeia_);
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
            uint32_t tamanho = 0;
            const int32_t rc = ZV_MsgQueueRead(pedidos_, buffer.data(),
                                               static_cast<uint32_t>(buffer.size()), &tamanho);
            if (rc != ZV_OK || tamanho < CABECALHO_PDV_TAMANHO) continue;
            BK_CemDesmascara(buffer.data(), static_cast<int32_t>(tamanho));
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
            responde(c, pedido);
        }
    }

    void responde(Trabalhador* c, const Bytes& pedido) {
        // Data: the two opening strings, then payment type, entry mode, track 2, amount, ...
        const std::vector<std::string> textos =
            textos_do_pedido(pedido.data(), static_cast<uint32_t>(pedido.size()));
        const int64_t centavos = textos.size() > 5 ? centavos_de(textos[5]) : 0;
        const uint32_t nsu = ++nsu_;
        char referencia[24];
        std::snprintf(referencia, sizeof referencia, "%06u%012u", nsu % 1000000, nsu);
        const std::string documento = documento_autorizacao(c->terminal, centavos, referencia);
        WS_HTTP_BODY corpo = {documento.data(), static_cast<int32_t>(documento.size()), "text/xml",
                              nullptr, 0};
        WS_HTTP_RESPONSE http{};
        WS_HTTP_SETTINGS ajustes{};
        ajustes.receiveTimeout = 15;
        ajustes.caEnabled = 1;
        ajustes.caChain = cadeia_;
        const int32_t rc = WS_HttpExecute(WS_METHOD_POST, url_.c_str(), &corpo, &http, &ajustes, c->pool);
        const bool aprovada = rc == 0 && http.body != nullptr &&
                              std::strstr(http.body, "<Rspn>APPR</Rspn>") != nullptr;
        ZV_MemFree(http.body);

        // The answer: the request's header, reply code 0, and the 'Z' field "MMDD" + NSU.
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
        const uint16_t roteamento = static_cast<uint16_t>(
            std::atoi(campo_texto(pedido, CABECALHO_PDV_ROTEAMENTO, CABECALHO_PDV_TAM_ROTEAMENTO).c_str()));
        ZV_PutLe16(resposta.data(), roteamento);
        BK_CemMascara(resposta.data(), static_cast<int32_t>(resposta.size()));
        std::lock_guard<std::mutex> lock(envio_);
        ZV_MsgQueueWrite(respostas_, resposta.data(), static_cast<uint32_t>(resposta.size()));
    }

    std::string url_;
    mbedtls_x509_crt* cadeia_ = nullptr;
    ZV_MsgQueue* pedidos_ = nullptr;
    ZV_MsgQueue* respostas_ = nullptr;
    std::mutex envio_;
    std::map<std::string, std::unique_ptr<Trabalhador>> caixas_;
    std::atomic<uint32_t> nsu_{0};
    std::atomic<bool> fim_{false};
    std::thread leitor_;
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
        host = std::make_unique<vessatest::VessaHost>(h);
        std::string texto = "[webservice]\nurl=" + codifica(host->url()) + "\n";
        texto += "certificado=" + codifica(ca.caFolder) + "\n";
        grava(raiz / "config/vessa/comunic.ini", texto);
    } else {
        host = std::make_unique<vessatest::VessaHost>();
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
    Teto teto;
    if (rodada.teto) {
        if (!teto.inicia(host->url(), ca.caFolder, donos)) return falha("ceiling not started");
    } else if (!korvessa.inicia(o.programa, pasta / "korvessa.txt", !rodada.tls)) {
        return falha("korvessa not started");
    }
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
        return true;
    };
    std::string motivo;
    if (!falhou.load() && !rodada.teto) {
        const auto fim_espera = Clock::now() + std::chrono::milliseconds(kEsperaMs);
        while (!confere(&motivo) && Clock::now() < fim_espera)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!confere(&motivo)) e.erro(motivo);
    }
    e.fim = true;
    leitura.join();

    std::printf("  %s%s, %d compan%s, %d PDV terminal%s: ", rodada.teto ? "ceiling, " : "",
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
    if (!rodada.teto) std::printf(", %zu records in state 4", feitas.size());
    std::printf(")\n    PDV round trip     %s\n", linha_percentis(ida_volta).c_str());
    std::printf("    %s added   %s (%zu matched to the host's time)\n",
                rodada.teto ? "ceiling's " : "korvessa's", linha_percentis(acrescimo).c_str(),
                acrescimo.size());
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
                "GeraEspelhoLog=%s, reprint store on\n",
                maxthreads.c_str(), ajuste(raiz, "config/vessa.ini", "geral", "maxTrataPdv", "?").c_str(),
                ajuste(raiz, "config/vessa.ini", "geral", "maxTrataHost", "?").c_str(),
                maxthreads.c_str(),
                ajuste(raiz, "config/audit/audit_265.ini", "ControleAudit", "nivel", "?").c_str(),
                ajuste(raiz, "config/korvo.ini", "EspelhoLog", "GeraEspelhoLog", "0").c_str());
    std::printf("each run: at most %lld transactions or %.1f s, after a warm-up that opens the "
                "companies; fake host answers at once\n",
                static_cast<long long>(o.quantidade), o.segundos);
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

double mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// korvessa and the ceiling in rounds that take turns, for each terminal count; then the medians
// of the rounds and their ratios. 0 when every run passed its checks.
int compara(const Opcoes& o) {
    std::printf("%d rounds; in each round, for each terminal count, korvessa then the ceiling "
                "(TLS, one company)\n", o.rodadas);
    std::map<int, std::vector<Figuras>> de_korvessa, do_teto;
    int falhas = 0;
    for (int rodada = 1; rodada <= o.rodadas; ++rodada) {
        std::printf("round %d\n", rodada);
        for (int pares : o.pares) {
            for (bool teto : {false, true}) {
                const Figuras f = roda_filho(o, {true, 1, pares, teto});
                if (!f.ok) {
                    ++falhas;
                    continue;
                }
                (teto ? do_teto : de_korvessa)[pares].push_back(f);
            }
        }
    }
    std::printf("\nmedians of the rounds (added latency: the PDV round trip less the host's time; "
                "ratio: korvessa / ceiling)\n");
    std::printf("%-10s %-9s %12s %10s %10s %10s\n", "terminals", "", "trans/s", "added p50",
                "p99", "p99.9");
    for (int pares : o.pares) {
        auto medianas = [](const std::vector<Figuras>& fs, double Figuras::*campo) {
            std::vector<double> v;
            for (const Figuras& f : fs) v.push_back(f.*campo);
            return mediana(v);
        };
        const auto& k = de_korvessa[pares];
        const auto& t = do_teto[pares];
        if (k.empty() || t.empty()) {
            std::printf("%-10d no figures (a run failed)\n", pares);
            continue;
        }
        double valores[2][4];
        const std::vector<Figuras>* fontes[2] = {&k, &t};
        for (int l = 0; l < 2; ++l) {
            valores[l][0] = medianas(*fontes[l], &Figuras::por_segundo);
            valores[l][1] = medianas(*fontes[l], &Figuras::acrescimo_p50);
            valores[l][2] = medianas(*fontes[l], &Figuras::acrescimo_p99);
            valores[l][3] = medianas(*fontes[l], &Figuras::acrescimo_p999);
        }
        std::printf("%-10d %-9s %12.0f %7.2f ms %7.2f ms %7.2f ms\n", pares, "korvessa",
                    valores[0][0], valores[0][1], valores[0][2], valores[0][3]);
        std::printf("%-10s %-9s %12.0f %7.2f ms %7.2f ms %7.2f ms\n", "", "ceiling", valores[1][0],
                    valores[1][1], valores[1][2], valores[1][3]);
        std::printf("%-10s %-9s %12.2f %10.2f %10.2f %10.2f\n", "", "ratio",
                    valores[0][0] / valores[1][0], valores[0][1] / valores[1][1],
                    valores[0][2] / valores[1][2], valores[0][3] / valores[1][3]);
    }
    std::fflush(stdout);
    return falhas == 0 ? 0 : 1;
}

// korvessa alone: one and several companies over the terminal counts, then the simulator.
int levanta(const Opcoes& o) {
    std::vector<Rodada> rodadas;
    for (int empresas : {1, o.empresas}) {
        for (int pares : o.pares) rodadas.push_back({true, empresas, pares, false});
        if (o.empresas == 1) break;
    }
    rodadas.push_back({false, 1, o.pares.size() > 1 ? o.pares[1] : o.pares[0], false});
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
        else {
            std::fprintf(stderr,
                         "usage: korvessa_bench [--seconds S] [--count N] [--peers 1,8] "
                         "[--rounds R] | --survey [--peers 1,8,32] [--companies K]; "
                         "[--program KORVESSA]\n");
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
