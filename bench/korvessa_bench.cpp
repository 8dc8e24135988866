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
#include "framework/pdvmask.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "stores/journal_config.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/testca.h"
#include "support/vessahost.h"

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
    std::vector<int> pares{1, 8, 32};
    int empresas = 4;
};

struct Rodada {
    bool tls = true;
    int empresas = 1;
    int pares = 1;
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
    bool inicia(const fs::path& saida, bool simulador) {
        std::vector<std::string> argumentos{KORVESSA_PATH};
        if (simulador) argumentos.push_back("<Simulador>");
        std::vector<char*> argv;
        for (auto& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        const int rc = posix_spawn(&pid_, KORVESSA_PATH, &acoes, nullptr, argv.data(), environ);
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

int roda(const Opcoes& o, const Rodada& rodada) {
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

    Estado e;
    if (pdvpeer::Peer::Abre(&e.peer, kModulo) != 0) return falha("PDV reply queue not made");
    Korvessa korvessa;
    if (!korvessa.inicia(pasta / "korvessa.txt", !rodada.tls)) return falha("korvessa not started");
    if (e.peer->Conecta(kEsperaMs) != 0 || e.peer->Anuncia() != 0) {
        std::printf("  korvessa did not open its queue\n%s", le(pasta / "korvessa.txt").c_str());
        return 1;
    }

    // Terminals: one mailbox each, spread over the companies.
    const int pares = rodada.pares;
    std::vector<std::unique_ptr<Caixa>> caixas;
    std::vector<std::string> terminais, empresas_terminal;
    for (int i = 0; i < pares; ++i) {
        char terminal[16];
        std::snprintf(terminal, sizeof terminal, "TERM%04d", (i + 1) % 10000);
        terminais.push_back(terminal);
        empresas_terminal.push_back(codigo_empresa(i % rodada.empresas));
        caixas.push_back(std::make_unique<Caixa>());
        e.caixas[empresas_terminal.back() + "/" + terminal] = caixas.back().get();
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
    if (!falhou.load()) {
        const auto fim_espera = Clock::now() + std::chrono::milliseconds(kEsperaMs);
        while (!confere(&motivo) && Clock::now() < fim_espera)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!confere(&motivo)) e.erro(motivo);
    }
    e.fim = true;
    leitura.join();

    std::printf("  %s, %d compan%s, %d PDV terminal%s: ", rodada.tls ? "TLS" : "simulator (plain HTTP)",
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
                "all approved, %zu records in state 4)\n",
                static_cast<long long>(n), decorrido, n / decorrido, feitas.size());
    std::printf("    PDV round trip     %s\n", linha_percentis(ida_volta).c_str());
    std::printf("    korvessa's added   %s (%zu matched to the host's time)\n",
                linha_percentis(acrescimo).c_str(), acrescimo.size());
    std::fflush(stdout);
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
        else {
            std::fprintf(stderr,
                         "usage: korvessa_bench [--seconds S] [--count N] [--peers 1,8,32] "
                         "[--companies K]\n");
            return 2;
        }
    }
    if (o.segundos <= 0 || o.quantidade <= 0 || o.pares.empty() || o.empresas < 1) return 2;
    imprime_ajustes(o);

    std::vector<Rodada> rodadas;
    for (int empresas : {1, o.empresas}) {
        for (int pares : o.pares) rodadas.push_back({true, empresas, pares});
        if (o.empresas == 1) break;
    }
    rodadas.push_back({false, 1, o.pares.size() > 1 ? o.pares[1] : o.pares[0]});

    int falhas = 0;
    for (const Rodada& r : rodadas) {
        const pid_t filho = fork();
        if (filho == 0) {
            const int rc = roda(o, r);
            std::fflush(stdout);
            _exit(rc);
        }
        int status = 0;
        waitpid(filho, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++falhas;
            if (!WIFEXITED(status)) std::printf("  run ended by signal %d\n", WTERMSIG(status));
        }
    }
    return falhas == 0 ? 0 : 1;
}
