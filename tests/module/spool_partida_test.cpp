// korvessa's use of the back office's decisions spool at its start and at its end, on the real
// program: a copy of the sample product root, the fake Vessa host over TLS on loopback, the PDV
// side through the PDV peer (or none), and the back office's decisions sent through libpaylnk as
// relkorvo sends them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "module/config_websvc.h"
#include "module/contexto_trn.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "paylnk/paylnk.h"
#include "cenario_korvessa.h"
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

using korvessatest::Bytes;
using korvessatest::codigo;
using korvessatest::espera;
using korvessatest::estado;
using korvessatest::kEmpresa;
using korvessatest::kEspera;
using korvessatest::kTerminal;
namespace fs = std::filesystem;

class SpoolDaPartida : public ::testing::Test, protected korvessatest::Cenario {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(prepara());
        ASSERT_NO_FATAL_FAILURE(inicia_host());
        aponta_comunic(host_->url(), ca_.caFolder);
    }
    void TearDown() override { encerra(); }

    static constexpr zvtest::FuseHolder::Holds kNuncaResponde =
        zvtest::FuseHolder::Holds::kEverything;
    // Where the test's server is mounted: the spool's thread looks at it before each pass
    // (KORVO_TEST_SPOOL_SEGURA), as at a name a member mounted on in the spool.
    std::string ponto_segura() const { return root_ / "montagem"; }
    // korvessa started with its spool's thread sent to the server mounted at ponto_segura(),
    // which never answers it: *pedido is the request that holds the thread.
    void inicia_com_o_spool_segurado(zvtest::FuseHolder& fuse, zvtest::FuseHolder::Held* pedido) {
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        ASSERT_NO_FATAL_FAILURE(
            inicia_korvessa({}, true, {{"KORVO_TEST_SPOOL_SEGURA", ponto_segura()}}));
        ASSERT_TRUE(fuse.NextRequest(kEspera, pedido)) << diagnostico();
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

    void segura_o_spool_e_para();
    void decisao_do_balconista_antes_da_passagem(size_t anteriores);
    void sem_openat2(int erro);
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
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(ponto_segura(), kNuncaResponde);
    zvtest::FuseHolder::Held pedido{};
    ASSERT_NO_FATAL_FAILURE(inicia_com_o_spool_segurado(fuse, &pedido));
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
    // The held thread keeps the descriptor table: every number above standard error is still
    // taken, by /dev/null, so a thread still running at the end never met another file under a
    // number it held.
    const std::string descritores = tarefas + std::to_string(pedido.thread) + "/fd";
    size_t cobertos = 0;
    std::error_code erro;
    for (const auto& e : fs::directory_iterator(descritores, erro)) {
        const std::string nome = e.path().filename();
        if (std::stoi(nome) <= 2) continue;
        ++cobertos;
        EXPECT_EQ(fs::read_symlink(e.path(), erro).string(), "/dev/null") << nome;
    }
    EXPECT_FALSE(erro) << erro.message();
    EXPECT_GT(cobertos, 3u) << "the descriptors' numbers were freed";

    // The next start takes the request queue's name, the day file and its locks, and sells.
    antigo = std::move(korvessa_);
    peer_.reset();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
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
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(ponto_segura(), kNuncaResponde);
    zvtest::FuseHolder::Held pedido{};
    ASSERT_NO_FATAL_FAILURE(inicia_com_o_spool_segurado(fuse, &pedido));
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

// A second korvessa started on a root another one serves cannot take the request queue's name
// and ends with 1 before any thread of its own acts: its spool reader never starts (it would
// first look at the server's mount, KORVO_TEST_SPOOL_SEGURA, and be held there for good, as a
// reader mid-decision would be cut by the exit). The first's decisions and sales go on.
TEST_F(SpoolDaPartida, ASecondStartOnARunningRootRefusesBeforeItsSpoolReaderStarts) {
    std::unique_ptr<korvessatest::Processo> segundo;   // goes after the server (see above)
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(ponto_segura(), kNuncaResponde);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const RegistroTrn r = vendida("1000");

    segundo = std::make_unique<korvessatest::Processo>(root_ / "saida2.txt");
    {
        // What a failed start leaves allocated is no leak of the test's concern; any other
        // report of the sanitizer still fails it.
        const char* opcoes = std::getenv("ASAN_OPTIONS");
        const zvtest::ScopedEnv sem_vazamentos(
            "ASAN_OPTIONS", std::string(opcoes != nullptr ? opcoes : "") + ":detect_leaks=0");
        const zvtest::ScopedEnv segura("KORVO_TEST_SPOOL_SEGURA", ponto_segura());
        ASSERT_NO_FATAL_FAILURE(segundo->inicia({}));
    }
    const int status = segundo->espera_fim(kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << status << " the second start did not end" << segundo->saida();
    size_t vistos = 0;
    for (const auto& pedido : fuse.AllRequests()) vistos += pedido.thread != 0;
    EXPECT_EQ(vistos, 0u) << "the second start's spool reader ran";
    EXPECT_NE(segundo->saida().find("falha ao criar a fila Korvo/queues/pdvwr.7d"),
              std::string::npos)
        << segundo->saida();
    EXPECT_TRUE(segundo->relato_sanitizer().empty()) << segundo->relato_sanitizer();

    ASSERT_EQ(decide(134, r), 0);
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(r)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    EXPECT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
}

// No PDV front-end up: korvessa waits for a till's reply queue, and meanwhile takes the back
// office's decisions: a clerk's confirmation is done (132) and a non-confirmation reverses its
// sale at the host (90, then 134). A stop before any till came ends in order with 0.
TEST_F(SpoolDaPartida, TheClerksDecisionsAreDoneWithNoTillUp) {
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const RegistroTrn confirmada = vendida("1000");
    const RegistroTrn cancelada = vendida("2000");
    para_korvessa(SIGTERM);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa({}, false));
    ASSERT_EQ(decide({{134, confirmada.Data, confirmada.Nsu}, {135, cancelada.Data, cancelada.Nsu}}),
              0);
    EXPECT_TRUE(espera_estado(confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(confirmada)) << diagnostico();
    EXPECT_TRUE(espera_estado(cancelada, TRN_ESTADO_PENDENTE_ESTORNADA))
        << int(estado(cancelada)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(kEspera);
    EXPECT_TRUE(saiu_com_zero(status)) << status << diagnostico();
    korvessa_.reset();
}

// Under a container's filter that refuses openat2 (ENOSYS, or EPERM as a profile written before
// the call existed answers), korvessa starts and sells, and the operator is told, naming the
// call: by the start, which checked the root without it, and by the spool, where a clerk's
// decision waits untouched (nothing in the spool is looked at without the call).
void SpoolDaPartida::sem_openat2(int erro) {
    openat2_recusado_ = erro;
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const RegistroTrn r = vendida("1000");
    EXPECT_NE(mensagens().find("Raiz: o sistema recusa a chamada openat2"), std::string::npos)
        << diagnostico();
    ASSERT_EQ(decide(134, r), 0);
    EXPECT_TRUE(espera([&] {
        return mensagens().find("Pasta spool.265: o sistema recusa a chamada openat2") !=
               std::string::npos;
    })) << diagnostico();
    EXPECT_EQ(spool().size(), 1u) << diagnostico();
    EXPECT_EQ(estado(r), TRN_ESTADO_APROVADA);
    EXPECT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(kEspera);
    EXPECT_TRUE(saiu_com_zero(status)) << status << diagnostico();
    korvessa_.reset();
}

TEST_F(SpoolDaPartida, AFilterThatRefusesOpenat2WithENOSYSIsToldAndTheSalesGoOn) {
    sem_openat2(ENOSYS);
}

TEST_F(SpoolDaPartida, AFilterThatRefusesOpenat2WithEPERMIsToldAndTheSalesGoOn) {
    sem_openat2(EPERM);
}

// A decision taken from the spool that cannot act (no record of that NSU; a record whose state
// takes no such decision) is said in the message file with its cause, its record and its sender
// by account, and the entry goes; the record is left as it was.
TEST_F(SpoolDaPartida, ADecisionThatCannotActIsToldWithItsCauseRecordAndSender) {
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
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
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const RegistroTrn r = vendida("1000");
    zvtest::put_file(bandeira_falha_flush(), "");
    ASSERT_EQ(decide(134, r), 0);
    ASSERT_TRUE(espera([&] {
        return audit().find("Escrita retida ate o arquivo ser conferido") != std::string::npos;
    })) << diagnostico();
    const std::set<std::string> antes = spool();
    EXPECT_EQ(antes.size(), 1u) << "the entry of the held change went" << diagnostico();
    para_korvessa(SIGKILL);
    fs::remove(bandeira_falha_flush());
    falha_flush_ = false;
    EXPECT_EQ(spool(), antes);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(r)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
}

// A PDV undid a sale while the day file refused writes (the undo's changes held, its reversal
// recorded), korvessa was killed (-9) and the clerk, who saw the sale still pending, sent its
// non-confirmation (135), which waits in the spool behind anteriores earlier entries of the same
// sender (decisions on records that do not exist: more than one listing's batch). At the next
// start the clerk's decision, not the start-up pass, settles the record: 90, reversed at the
// host, then 134, so the clerk learns the customer was refunded ("Cancelada Local"), never
// "Transacao Rejeitada" for a refunded sale; the spool is emptied.
void SpoolDaPartida::decisao_do_balconista_antes_da_passagem(size_t anteriores) {
    falha_flush_ = true;
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const RegistroTrn outra = vendida("1000");
    const RegistroTrn r = vendida("2000");
    zvtest::put_file(bandeira_falha_flush(), "");
    // The first change after the flushes fail may reach the disk (its flush failed): another
    // sale's confirmation takes that place; the day file refuses writes from then on.
    ASSERT_EQ(peer_->Envia(korvessatest::pedido_registro(128, outra)), 0);
    ASSERT_TRUE(espera([&] {
        return audit().find("Escrita retida ate o arquivo ser conferido") != std::string::npos;
    })) << diagnostico();
    const size_t antes = host_->requests().size();
    // The undo: the sale's sequence byte plus one.
    ASSERT_EQ(peer_->Envia(korvessatest::desfazimento(8)), 0);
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
    para_korvessa(SIGKILL);
    fs::remove(bandeira_falha_flush());
    falha_flush_ = false;
    ASSERT_EQ(estado(r), TRN_ESTADO_APROVADA) << "the undo's change reached the disk";
    // One sender (one child: the names its writer draws are its own) sends the earlier entries,
    // then the clerk's, whose change time comes after theirs.
    ASSERT_EQ(zvtest::run_in_child([&] {
                  if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
                  for (size_t i = 0; i < anteriores; ++i) {
                      char bloco[13];
                      std::snprintf(bloco, sizeof bloco, "%.4s%06zu00", r.Data, 900000 + i);
                      if (_EnviaFimTrnKorvoZ(134, 1, 0, bloco, 12, kEmpresa) != 0) return 2;
                  }
                  // Past the file system's time step, so that the change times differ.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  const std::string bloco = std::string(r.Data) + r.Nsu + "00";
                  if (_EnviaFimTrnKorvoZ(135, 1, 0, bloco.data(), 12, kEmpresa) != 0) return 3;
                  return _DisconectaKorvo();
              }),
              0);
    ASSERT_EQ(spool().size(), anteriores + 1);

    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_PENDENTE_ESTORNADA)) << int(estado(r)) << diagnostico();
    EXPECT_TRUE(espera([&] { return spool().empty(); })) << diagnostico();
    // No decision on the clerk's record was without effect.
    const std::string registro = std::string("NSU ") + r.Nsu + " |";
    const std::string a = audit();
    for (size_t em = a.find("sem efeito"); em != std::string::npos;
         em = a.find("sem efeito", em + 1)) {
        const std::string linha = a.substr(em, a.find('\n', em) - em);
        EXPECT_EQ(linha.find(registro), std::string::npos) << linha;
    }
    EXPECT_EQ(a.find("A primeira passagem do spool da retaguarda nao terminou"),
              std::string::npos)
        << diagnostico();
}

TEST_F(SpoolDaPartida, AClerksWaitingNonConfirmationSettlesTheSaleBeforeTheStartUpPass) {
    decisao_do_balconista_antes_da_passagem(0);
}

TEST_F(SpoolDaPartida, AClerksNonConfirmationBehindMoreThanABatchSettlesTheSaleBeforeThePass) {
    decisao_do_balconista_antes_da_passagem(300);
}

}  // namespace
