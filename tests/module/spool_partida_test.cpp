// korvessa's use of the back office's decisions spool at its start and at its end, on the real
// program: a copy of the sample product root, the fake Vessa host over TLS on loopback, the PDV
// side through the PDV peer (or none), and the back office's decisions sent through libpaylnk as
// relkorvo sends them.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "paylnk/paylnk.h"
#include "processo_korvessa.h"
#include "runtime/errors.h"
#include "runtime/scramblers.h"
#include "stores/journal_config.h"
#include "stores/trn_record.h"
#include "support/child_process.h"
#include "support/fuse_holder.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr const char kEmpresa[] = "LOJA0001";  // the sample root's company
constexpr const char kTerminal[] = "TERM0001";
constexpr const char kTrilha2[] = "4000000000000002=30122011234";
constexpr int kEspera = 30000;  // ms: every wait of these scenarios ends by this deadline

using korvessatest::espera;

class SpoolDaPartida : public ::testing::Test {
  protected:
    void SetUp() override {
        BK_CemTestReset();
        ASSERT_EQ(testca::Make(material_.path(), &ca_), 0);
        fs::copy(KORVO_SAMPLE_ROOT, root_.path(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        const std::string sql =
            zvtest::file_bytes(std::string(KORVO_SAMPLE_ROOT) + "/config/prods/prods.sql");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root_ / "config/prods/prods.db").c_str(), &db), SQLITE_OK);
        char* erro = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &erro), SQLITE_OK)
            << (erro != nullptr ? erro : "");
        sqlite3_free(erro);
        sqlite3_close(db);
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        ASSERT_EQ(DefineLog(&definicao, sizeof definicao), ZV_OK);
        vessatest::Options o;
        o.tls = true;
        o.certFile = ca_.hostCert;
        o.keyFile = ca_.hostKey;
        host_ = std::make_unique<vessatest::VessaHost>(o);
        ASSERT_NE(host_->port(), 0);
        std::string texto = "[webservice]\nurl=" + codifica(host_->url()) + "\n";
        texto += "certificado=" + codifica(ca_.caFolder) + "\n";
        zvtest::put_file(root_ / "config/vessa/comunic.ini", texto);
    }
    void TearDown() override {
        para(SIGTERM);
        host_.reset();
    }
    static std::string codifica(const std::string& texto) {
        std::vector<char> codificado(texto.size() * 2 + 1);
        CodificaUrl(texto.c_str(), codificado.data());
        return codificado.data();
    }

    // Starts korvessa; with_pdv: the PDV side's reply queue is made first and the PDV announces
    // itself, else no PDV is up. env: variables of korvessa's environment.
    void inicia(bool com_pdv = true, std::vector<std::pair<std::string, std::string>> env = {}) {
        if (com_pdv) {
            ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
        }
        korvessa_ = std::make_unique<korvessatest::Processo>(root_ / "saida.txt");
        std::vector<std::unique_ptr<zvtest::ScopedEnv>> ambiente;
        for (auto& [nome, valor] : env)
            ambiente.push_back(std::make_unique<zvtest::ScopedEnv>(nome.c_str(), valor));
        std::string bibliotecas;
        if (falha_flush_) {
            ambiente.push_back(std::make_unique<zvtest::ScopedEnv>("KORVO_TEST_FALHA_FLUSH",
                                                                   bandeira_falha_flush()));
            ambiente.push_back(std::make_unique<zvtest::ScopedEnv>(
                "KORVO_TEST_FALHA_FLUSH_ALVO", "/empresas/" + std::string(kEmpresa) + "/"));
            bibliotecas = KORVO_FLUSHFAULT_PATH;
        }
        if (kernel_antigo_)
            bibliotecas += std::string(bibliotecas.empty() ? "" : ":") + KORVO_OLDKERNEL_PATH;
        const korvessatest::Precarga precarga(bibliotecas);
        ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({}));
        if (!com_pdv) return;
        ASSERT_EQ(peer_->Conecta(kEspera), 0) << korvessa_->saida();
        ASSERT_EQ(peer_->Anuncia(), 0);
    }
    // Ends korvessa with the signal and waits; fails on a sanitizer report.
    void para(int sinal) {
        if (korvessa_ == nullptr) return;
        korvessa_->mata(sinal);
        const std::string relato = korvessa_->relato_sanitizer();
        EXPECT_TRUE(relato.empty()) << relato;
        korvessa_.reset();
        peer_.reset();
    }

    Bytes compra(const char* valor) const {
        pdvpeer::Pedido p;
        p.funcao = 1;
        p.subcodigo = 56;
        p.sequencia = 7;
        p.terminal = kTerminal;
        p.roteamento = "042";
        p.empresa = kEmpresa;
        p.posicionais = {"1", "3", kTrilha2, valor, "1"};
        p.timestamp = static_cast<int64_t>(std::time(nullptr));
        return pdvpeer::MontaPedido(p);
    }
    // Sends the request on the PDV queue and gives its answer (empty when none came in time).
    Bytes envia(const Bytes& pedido) {
        EXPECT_EQ(peer_->Envia(pedido), 0);
        for (;;) {
            const pdvpeer::Resposta r = peer_->Recebe(kEspera);
            if (r.rc != 0) return {};
            const Bytes& m = r.mensagem;
            if (m.size() > CABECALHO_PDV_SUBCODIGO && (m[CABECALHO_PDV_SUBCODIGO] == 254 ||
                                                       m[CABECALHO_PDV_SUBCODIGO] ==
                                                           SUBCODIGO_AGUARDE))
                continue;
            return m;
        }
    }
    static uint8_t codigo(const Bytes& m) {
        return m.size() > CABECALHO_PDV_FUNCAO ? m[CABECALHO_PDV_FUNCAO] : 255;
    }
    // A purchase approved and awaiting its confirmation: its record.
    RegistroTrn vendida(const char* valor) {
        EXPECT_EQ(codigo(envia(compra(valor))), 0) << diagnostico();
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        EXPECT_EQ(BuscaTrnTerminal(kEmpresa, kTerminal, 1, &r, complementar), 1);
        EXPECT_EQ(estado(r), TRN_ESTADO_APROVADA);
        return r;
    }
    static uint8_t estado(const RegistroTrn& r) {
        RegistroTrn lido{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        if (LeLog(r.Empresa, &lido, complementar, r.Nsu, r.Data) != 0) return 0;
        return lido.Estado;
    }
    bool espera_estado(const RegistroTrn& r, uint8_t esperado) {
        return espera([&] { return estado(r) == esperado; });
    }
    // The back office sends each decision {function, MMDD, NSU} through libpaylnk, as relkorvo
    // does, from a forked child of this process's user (root). 0, or the failed step.
    static int decide(const std::vector<std::tuple<uint8_t, std::string, std::string>>& d) {
        return zvtest::run_in_child([&] {
            if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
            for (const auto& [funcao, mmdd, nsu] : d) {
                const std::string bloco = mmdd + nsu + "00";
                if (_EnviaFimTrnKorvoZ(funcao, 1, 0, bloco.data(), 12, kEmpresa) != 0) return 2;
            }
            return _DisconectaKorvo();
        });
    }
    static int decide(uint8_t funcao, const RegistroTrn& r) {
        return decide({{funcao, r.Data, r.Nsu}});
    }
    std::set<std::string> spool() const { return zvtest::names_in(root_ / "spool.265"); }
    std::string mensagens() const { return korvessatest::message_texts(root_.path()); }
    std::string audit() const { return korvessatest::audit_texts(root_.path()); }
    std::string diagnostico() const {
        return "\n--- audit ---\n" + audit() + "\n--- messages ---\n" + mensagens() +
               "\n--- output ---\n" + (korvessa_ ? korvessa_->saida() : "");
    }
    std::string bandeira_falha_flush() const { return root_ / "falha_flush"; }

    zvtest::ProductRoot root_{{.chdir = true}};
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    zvtest::TempDir material_;
    testca::Files ca_;
    std::unique_ptr<vessatest::VessaHost> host_;
    std::unique_ptr<korvessatest::Processo> korvessa_;
    std::unique_ptr<pdvpeer::Peer> peer_;
    // korvessa starts with the flushfault library: while bandeira_falha_flush() exists, the
    // flushes of the company's journal files fail (the day file then refuses writes).
    bool falha_flush_ = false;
    // korvessa starts with the oldkernel library: a kernel without SO_PASSRIGHTS.
    bool kernel_antigo_ = false;

    void segura_o_spool_e_para();
};

// The spool's thread held in a call that never returns (a file system whose server never
// answers, as a user's mount in the spool holds it; the kernel keeps such a thread past the
// process's exit and past SIGKILL, and with it the process's descriptor table): SIGTERM still
// ends korvessa in order within a bound: the PDV workers are done, the spool's thread is left,
// every name the next start needs is free, and the next start sells while the held thread still
// waits. Once the server goes, the first process's status is exit 0.
void SpoolDaPartida::segura_o_spool_e_para() {
    // Declared before the server: should the test stop early, the server goes first, so that the
    // end of this process is not waited for while its thread is held.
    std::unique_ptr<korvessatest::Processo> antigo;
    const std::string ponto = root_ / "montagem";
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(ponto, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
    ASSERT_NO_FATAL_FAILURE(inicia(true, {{"KORVO_TEST_SPOOL_SEGURA", ponto}}));
    // The spool's thread meets the server, which never answers it.
    zvtest::FuseHolder::Held pedido{};
    ASSERT_TRUE(fuse.NextRequest(kEspera, &pedido)) << diagnostico();
    const pid_t primeiro = korvessa_->pid();
    const std::string tarefas = "/proc/" + std::to_string(primeiro) + "/task/";
    EXPECT_TRUE(fs::exists(tarefas + std::to_string(pedido.thread)))
        << "the request came from a thread of korvessa";
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    if (kernel_antigo_) {
        EXPECT_NE(mensagens().find("o kernel nao recusa descritores"), std::string::npos)
            << "not the path of a kernel without SO_PASSRIGHTS" << diagnostico();
    }

    korvessa_->sinaliza(SIGTERM);
    // The main thread ends (the process stays while the held thread waits in the kernel).
    const std::string principal = tarefas + std::to_string(primeiro) + "/stat";
    EXPECT_TRUE(espera([&] {
        std::ifstream f(principal);
        std::string linha;
        std::getline(f, linha);
        const size_t fecha = linha.rfind(')');
        return !f || (fecha != std::string::npos && linha.size() > fecha + 2 &&
                      (linha[fecha + 2] == 'Z' || linha[fecha + 2] == 'X'));
    })) << "the end waited for the held thread" << diagnostico();
    EXPECT_NE(mensagens().find("A leitura do spool da retaguarda nao terminou em 5000 ms"),
              std::string::npos)
        << diagnostico();
    EXPECT_NE(mensagens().find("Encerramento concluido"), std::string::npos) << diagnostico();

    // The next start takes the request queue's name, the day file and its locks, and sells.
    antigo = std::move(korvessa_);
    peer_.reset();
    ASSERT_NO_FATAL_FAILURE(inicia());
    const Bytes depois = envia(compra("2000"));
    ASSERT_FALSE(depois.empty()) << "the next start does not sell" << diagnostico();
    EXPECT_EQ(codigo(depois), 0) << diagnostico();

    // The server goes: the held thread ends, and with it the first process, with 0.
    fuse.Release();
    const int status = antigo->espera_fim(kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    EXPECT_TRUE(antigo->relato_sanitizer().empty()) << antigo->relato_sanitizer();
}

TEST_F(SpoolDaPartida, ASpoolThreadHeldForGoodEndsWithZeroAndTheNextStartSells) {
    segura_o_spool_e_para();
}

TEST_F(SpoolDaPartida, ASpoolThreadHeldForGoodEndsWithZeroAndTheNextStartSellsOnAnOlderKernel) {
    kernel_antigo_ = true;
    segura_o_spool_e_para();
}

// The start-up pass waits (10 s at most) for the spool's first pass, here held by a server that
// never answers. SIGTERM during that wait ends it at once: the pass is left for the next start
// (said in the audit), the wait's bound is never reached, and korvessa ends in order with 0.
TEST_F(SpoolDaPartida, AStopEndsTheStartUpPassWaitForTheSpoolAtOnce) {
    std::unique_ptr<korvessatest::Processo> processo;   // goes after the server (see above)
    const std::string ponto = root_ / "montagem";
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(ponto, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
    ASSERT_NO_FATAL_FAILURE(inicia(true, {{"KORVO_TEST_SPOOL_SEGURA", ponto}}));
    zvtest::FuseHolder::Held pedido{};
    ASSERT_TRUE(fuse.NextRequest(kEspera, &pedido)) << diagnostico();
    // A sale answered: the PDV workers run, so the start-up pass was started before them.
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    EXPECT_TRUE(espera([&] {
        return audit().find("Encerramento pedido durante a espera pelo spool da retaguarda") !=
               std::string::npos;
    })) << diagnostico();
    EXPECT_TRUE(espera([&] {
        return mensagens().find("Encerramento concluido") != std::string::npos;
    })) << diagnostico();
    EXPECT_EQ(audit().find("A primeira passagem do spool da retaguarda nao terminou"),
              std::string::npos)
        << diagnostico();
    processo = std::move(korvessa_);
    peer_.reset();
    fuse.Release();
    const int status = processo->espera_fim(kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    EXPECT_TRUE(processo->relato_sanitizer().empty()) << processo->relato_sanitizer();
}

// No PDV front-end up: korvessa waits for a till's reply queue, and meanwhile takes the back
// office's decisions: a clerk's confirmation is done (132) and a non-confirmation reverses its
// sale at the host (90, then 134). A stop before any till came ends in order with 0.
TEST_F(SpoolDaPartida, TheClerksDecisionsAreDoneWithNoTillUp) {
    ASSERT_NO_FATAL_FAILURE(inicia());
    const RegistroTrn confirmada = vendida("1000");
    const RegistroTrn cancelada = vendida("2000");
    para(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(inicia(false));
    ASSERT_EQ(decide({{134, confirmada.Data, confirmada.Nsu}, {135, cancelada.Data, cancelada.Nsu}}),
              0);
    EXPECT_TRUE(espera_estado(confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(confirmada)) << diagnostico();
    EXPECT_TRUE(espera_estado(cancelada, TRN_ESTADO_PENDENTE_ESTORNADA))
        << int(estado(cancelada)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    const std::string relato = korvessa_->relato_sanitizer();
    EXPECT_TRUE(relato.empty()) << relato;
    korvessa_.reset();
}

// A decision taken from the spool that cannot act (no record of that NSU; a record whose state
// takes no such decision) is said in the message file with its cause, its record and its sender
// by account, and the entry goes; the record is left as it was.
TEST_F(SpoolDaPartida, ADecisionThatCannotActIsToldWithItsCauseRecordAndSender) {
    ASSERT_NO_FATAL_FAILURE(inicia());
    const RegistroTrn r = vendida("1000");
    ASSERT_EQ(decide(134, r), 0);
    ASSERT_TRUE(espera_estado(r, TRN_ESTADO_PENDENTE_CONFIRMADA)) << diagnostico();
    ASSERT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    const std::string ausente = std::string(r.Nsu) == "999999" ? "999998" : "999999";
    const struct {
        const char* nome;
        uint8_t funcao;
        std::string nsu;
        std::string texto;
    } casos[] = {
        {"no such record", 134, ausente, "Decisao 134 da retaguarda sem efeito: registro inexistente"},
        {"a state that takes no decision", 135, r.Nsu,
         "Decisao 135 da retaguarda sem efeito: o estado do registro nao aceita a decisao"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(decide({{c.funcao, r.Data, c.nsu}}), 0);
        const std::string linha = std::string(c.texto) + ", do usuario 0 (root)";
        const std::string registro =
            std::string("[Empresa ") + kEmpresa + " | NSU " + c.nsu + " | Data " + r.Data + "]";
        EXPECT_TRUE(espera([&] {
            const std::string m = mensagens();
            const size_t em = m.find(linha);
            return em != std::string::npos && m.find(registro, em) != std::string::npos;
        })) << diagnostico();
        EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    }
    EXPECT_EQ(estado(r), TRN_ESTADO_PENDENTE_CONFIRMADA);
}

// A clerk's decision whose record's change the day file refuses (its flushes fail) is held, and
// its spool entry stays while it is: a kill -9 then loses nothing, and the next start, on a file
// that takes writes, does it (132) and removes the entry.
TEST_F(SpoolDaPartida, AnEntryStaysWhileItsRecordsChangeIsHeldAndIsDoneAfterAKill) {
    falha_flush_ = true;
    ASSERT_NO_FATAL_FAILURE(inicia());
    const RegistroTrn r = vendida("1000");
    zvtest::put_file(bandeira_falha_flush(), "");
    ASSERT_EQ(decide(134, r), 0);
    ASSERT_TRUE(espera([&] {
        return audit().find("Escrita retida ate o arquivo ser conferido") != std::string::npos;
    })) << diagnostico();
    const std::set<std::string> antes = spool();
    EXPECT_EQ(antes.size(), 1u) << "the entry of the held change went" << diagnostico();
    para(SIGKILL);
    fs::remove(bandeira_falha_flush());
    falha_flush_ = false;
    EXPECT_EQ(spool(), antes);
    ASSERT_NO_FATAL_FAILURE(inicia());
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(r)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
}

// A PDV undid a sale while the day file refused writes (the undo's changes held, its reversal
// recorded), korvessa was killed (-9) and the clerk, who saw the sale still pending, sent its
// non-confirmation (135), which waits in the spool. At the next start the clerk's decision, not
// the start-up pass, settles the record: 90, reversed at the host, then 134, so the clerk learns
// the customer was refunded ("Cancelada Local"), never "Transacao Rejeitada" for a refunded
// sale; the spool is emptied.
TEST_F(SpoolDaPartida, AClerksWaitingNonConfirmationSettlesTheSaleBeforeTheStartUpPass) {
    falha_flush_ = true;
    ASSERT_NO_FATAL_FAILURE(inicia());
    const RegistroTrn outra = vendida("1000");
    const RegistroTrn r = vendida("2000");
    zvtest::put_file(bandeira_falha_flush(), "");
    // The first change after the flushes fail may reach the disk (its flush failed): another
    // sale's confirmation takes that place; the day file refuses writes from then on.
    pdvpeer::Pedido confirma;
    confirma.funcao = 128;
    confirma.subcodigo = 56;
    confirma.sequencia = 8;
    confirma.terminal = kTerminal;
    confirma.roteamento = "042";
    confirma.empresa = kEmpresa;
    confirma.campos = {std::string(outra.Data) + outra.Nsu};
    ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(confirma)), 0);
    ASSERT_TRUE(espera([&] {
        return audit().find("Escrita retida ate o arquivo ser conferido") != std::string::npos;
    })) << diagnostico();
    const size_t antes = host_->requests().size();
    pdvpeer::Pedido undo;
    undo.funcao = 2;
    undo.subcodigo = 56;
    undo.sequencia = 8;  // the sale's sequence byte plus one
    undo.terminal = kTerminal;
    undo.roteamento = "042";
    undo.empresa = kEmpresa;
    ASSERT_EQ(peer_->Envia(pdvpeer::MontaPedido(undo)), 0);
    ASSERT_TRUE(host_->waitRequests(antes + 1, kEspera)) << diagnostico();
    EXPECT_EQ(host_->requests().at(antes).path, "/Cancellation");
    // The undo's changes (89, then 6 once the host took the reversal) are held.
    ASSERT_TRUE(espera([&] {
        const std::string a = audit();
        const std::string retida = "Escrita retida ate o arquivo ser conferido";
        size_t n = 0;
        for (size_t em = a.find(retida); em != std::string::npos; em = a.find(retida, em + 1)) ++n;
        return n >= 2;
    })) << diagnostico();
    para(SIGKILL);
    fs::remove(bandeira_falha_flush());
    falha_flush_ = false;
    ASSERT_EQ(estado(r), TRN_ESTADO_APROVADA) << "the undo's change reached the disk";
    ASSERT_EQ(decide(135, r), 0);

    ASSERT_NO_FATAL_FAILURE(inicia());
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_PENDENTE_ESTORNADA)) << int(estado(r)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    EXPECT_EQ(mensagens().find("sem efeito"), std::string::npos) << diagnostico();
}

}  // namespace
