// korvessa end to end: the program as a process of its own on a copy of the sample product
// root, the fake Vessa host on loopback (over TLS with a test CA, or plain in simulator mode),
// the PDV side through the PDV peer, and the states read from the journal files.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "module/config_websvc.h"
#include "module/arquivos_retry.h"
#include "module/contexto_trn.h"
#include "module/descricao.h"
#include "module/desfazimento.h"
#include "module/desfazimentos_pendentes.h"
#include "module/registro_trn.h"
#include "module/resposta_pdv.h"
#include "paylnk/paylnk.h"
#include "cenario_korvessa.h"
#include "framework/frontmsg.h"
#include "processo_korvessa.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/mutex.h"
#include "runtime/scramblers.h"
#include "stores/company_record.h"
#include "stores/journal_config.h"
#include "stores/log_modulo.h"
#include "stores/trn_record.h"
#include "support/child_process.h"
#include "support/contas_descartaveis.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/pdvpeer/switch_side.h"
#include "support/fixed_clock.h"
#include "support/fuse_holder.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "support/vessahost.h"

namespace {

namespace fs = std::filesystem;
using korvessatest::Bytes;
using korvessatest::codigo;
using korvessatest::desfazimento;
using korvessatest::espera;
using korvessatest::estado;
using korvessatest::kEmpresa;
using korvessatest::kEspera;
using korvessatest::kTerminal;
using korvessatest::kTrilha2;
using korvessatest::pedido_registro;

// The copy of the sample product root, korvessa on it, the fake host and the PDV side.
class PontaAPonta : public ::testing::Test, protected korvessatest::Cenario {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepara()); }
    void TearDown() override { encerra(); }

    // korvessa's calendar clock, time(), moved (the clockshift library) so that it stands at
    // least 5 minutes from either end of the hour: a step that needs a position of the hour
    // then runs whatever the hour's position is when the test starts. The shift keeps the
    // hour, and so the day, of the machine's clock. Before inicia_korvessa.
    void afasta_da_virada_da_hora() {
        const int64_t posicao = static_cast<int64_t>(std::time(nullptr)) % 3600;
        desvio_ = posicao < 300 ? 300 - posicao : posicao > 3300 ? 3300 - posicao : 0;
        relogio_movido_ = true;
    }
    // Today's journal records: those in progress, and the failed openings (kind 1, state 5).
    struct ContagemEstados {
        int em_andamento = 0;
        int aberturas_falhas = 0;
    };
    static ContagemEstados conta_estados() {
        static ContagemEstados contagem;
        contagem = {};
        LogModuloVarreTudo(nullptr, nullptr, 0, [](void* registro, void*, const char*) -> int32_t {
            RegistroTrn r{};
            DesserializaRegistroTrn(static_cast<const uint8_t*>(registro), &r);
            contagem.em_andamento += r.Estado == TRN_ESTADO_EM_ANDAMENTO;
            contagem.aberturas_falhas += r.TipoTransacao == 1 && r.Estado == TRN_ESTADO_FALHA;
            return 0;
        });
        return contagem;
    }

    // Rewrites the company's record with the operator time-out (the host exchange's) of segundos.
    void timeout_operador(uint16_t segundos) {
        BK_InfoEmpresa* empresa = BK_InfoEmpresaAloca();
        ASSERT_NE(empresa, nullptr);
        const std::string pasta = root_ / "config";
        ASSERT_EQ(BK_EmpresaCnfLer(pasta.c_str(), kEmpresa, empresa), 0);
        empresa->registro->reg_oper.timeout_operador = segundos;
        EXPECT_EQ(BK_EmpresaCnfGravar(pasta.c_str(), empresa), 0);
        BK_InfoEmpresaLibera(empresa);
    }
    // A purchase of valor in flight: the host holds its answer while korvessa is killed, then
    // the clock's next second comes (the journal keeps whole seconds: a record of the second
    // the next run starts in counts as that run's own). Its record into *em_voo.
    void mata_com_compra_em_voo(const char* valor, RegistroTrn* em_voo);
    // Starts korvessa again (with a PDV up, or none): the start-up pass finds em_voo in state 1,
    // gives it 91 and its reversal reaches the host.
    void reinicia_e_ve_estorno(const RegistroTrn& em_voo, bool com_pdv = true);

    // The back office's confirmation and cancellation (see its tests below).
    void retaguarda_confirma_e_cancela(bool grupo_depois);
    // What duas_compras_da_retaguarda settles for a back office's test.
    struct ComprasDaRetaguarda {
        uid_t usuario = 0;         // the throwaway account that plays the back office's user
        gid_t grupo_chave = 0;     // the key's group
        RegistroTrn confirmada{};  // two approved purchases, the one to confirm
        RegistroTrn cancelada{};   // and the one to cancel
        size_t antes = 0;          // the host's count of cancellations then
    };
    // What the back office's tests settle: korvessa started beside the fake host (the queues'
    // folder as the installation makes it, the service's alone: the back office hands its
    // decisions over by the spool), and two approved purchases, into *compras (the test is
    // skipped when no throwaway account can be made: not root). grupo_depois: the
    // key file gets its group and mode after the sales made it, else before korvessa starts.
    void duas_compras_da_retaguarda(bool grupo_depois, ComprasDaRetaguarda* compras);
    // A member's FUSE mount on a folder in the decisions spool, korvessa started plain or with
    // the oldkernel library (kernel_antigo).
    void membro_monta_no_spool(bool kernel_antigo);
    // Waits until the journal holds both decisions of compras done (the confirmation: 132; the
    // cancellation: 134, once the host answered its reversal) and checks that the host got one
    // cancellation more.
    void confere_decisoes_feitas(const ComprasDaRetaguarda& compras) {
        EXPECT_TRUE(espera_estado(compras.confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
            << int(estado(compras.confirmada)) << diagnostico();
        EXPECT_TRUE(espera_estado(compras.cancelada, TRN_ESTADO_PENDENTE_ESTORNADA))
            << int(estado(compras.cancelada)) << diagnostico();
        EXPECT_EQ(pedidos_em("/Cancellation"), compras.antes + 1);
    }
    // Whether the back office's decisions spool comes to hold nothing (waits for it).
    bool espera_spool_vazio() {
        return espera([&] { return zvtest::names_in(root_ / "spool.265").empty(); });
    }
};

// A reply of the fake host for the request of that path and amount only.
vessatest::Reply para(vessatest::Reply resposta, const char* caminho, const char* valor = "") {
    resposta.forPath = caminho;
    resposta.forAmount = valor;
    return resposta;
}

void PontaAPonta::mata_com_compra_em_voo(const char* valor, RegistroTrn* em_voo) {
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Authorize", valor));
    ASSERT_EQ(peer_->Envia(compra(valor)), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    *em_voo = ultimo();
    EXPECT_EQ(estado(*em_voo), TRN_ESTADO_EM_ANDAMENTO);
    para_korvessa(SIGKILL);
    host_->release();
    const std::time_t morto = std::time(nullptr);
    ASSERT_TRUE(espera([&] { return std::time(nullptr) > morto; }));
}

void PontaAPonta::reinicia_e_ve_estorno(const RegistroTrn& em_voo, bool com_pdv) {
    const size_t antes = host_->requests().size();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa({}, com_pdv));
    EXPECT_TRUE(espera_estado(em_voo, TRN_ESTADO_ESTORNADA_NA_PARTIDA)) << diagnostico();
    ASSERT_TRUE(host_->waitRequests(antes + 1, kEspera)) << diagnostico();
    EXPECT_EQ(host_->requests().at(antes).path, "/Cancellation");
}

bool contem(const Bytes& m, const std::string& texto) {
    return std::search(m.begin(), m.end(), texto.begin(), texto.end()) != m.end();
}
std::string terminal(const Bytes& m) {
    if (m.size() < CABECALHO_PDV_TERMINAL + CABECALHO_PDV_TAM_TERMINAL) return "";
    return std::string(m.begin() + CABECALHO_PDV_TERMINAL,
                       m.begin() + CABECALHO_PDV_TERMINAL + CABECALHO_PDV_TAM_TERMINAL);
}

TEST_F(PontaAPonta, PurchasesOverTlsFromTheOpeningToConfirmationDeclineNonConfirmationAndUndo) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    // The day's first purchase opens the company; the status report is held at the host.
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Report"));
    afasta_da_virada_da_hora();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(peer_->Envia(compra()), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    EXPECT_EQ(host_->requests().at(0).path, "/Report");
    EXPECT_TRUE(recebe(300).empty()) << "answered while the opening runs";
    host_->release();
    const Bytes aprovada = recebe();
    ASSERT_FALSE(aprovada.empty()) << diagnostico();
    EXPECT_EQ(codigo(aprovada), 0);
    EXPECT_TRUE(contem(aprovada, "VIA CLIENTE")) << diagnostico();
    EXPECT_TRUE(contem(aprovada, "Via Estabelecimento"));
    std::vector<std::string> caminhos;
    for (const auto& q : host_->requests()) caminhos.push_back(q.path);
    EXPECT_EQ(caminhos, (std::vector<std::string>{"/Report", "/Report", "/Authorize"}));
    EXPECT_TRUE(fs::exists(root_ / "config/vessa/LOJA0001/tabelas.ini"));
    EXPECT_TRUE(fs::exists(root_ / "config/empresas/LOJA0001/tab_0265.emv"));
    const RegistroTrn r1 = ultimo();
    EXPECT_EQ(estado(r1), TRN_ESTADO_APROVADA);
    // Confirmed: no answer, the record finished.
    ASSERT_EQ(peer_->Envia(pedido_registro(128, r1)), 0);
    EXPECT_TRUE(espera_estado(r1, TRN_ESTADO_FINALIZADA)) << int(estado(r1)) << diagnostico();

    // Declined with the host's reason 1000: reply code 5, no receipts, the record finished.
    vessatest::Reply negada;
    negada.rspn = "DECL";
    negada.rspnRsn = "1000";
    host_->push(para(negada, "/Authorize", "2000"));
    const Bytes recusa = envia(compra("2000"));
    EXPECT_EQ(codigo(recusa), 5) << diagnostico();
    EXPECT_FALSE(contem(recusa, "VIA CLIENTE"));
    EXPECT_EQ(estado(ultimo()), TRN_ESTADO_FINALIZADA);

    // Not confirmed: 89 at once, then reversed at "/Cancellation" and undone.
    const size_t antes = host_->requests().size();
    const Bytes outra = envia(compra("3000"));
    EXPECT_EQ(codigo(outra), 0);
    const RegistroTrn r3 = ultimo();
    ASSERT_EQ(peer_->Envia(pedido_registro(129, r3)), 0);
    EXPECT_TRUE(espera_estado(r3, TRN_ESTADO_DESFEITA)) << int(estado(r3)) << diagnostico();
    ASSERT_TRUE(host_->waitRequests(antes + 2, kEspera));
    EXPECT_EQ(host_->requests().at(antes + 1).path, "/Cancellation");

    // Undone by the PDV (its sequence byte plus one): answer 0, reversed as well.
    const Bytes quarta = envia(compra("4000"));
    EXPECT_EQ(codigo(quarta), 0);
    const RegistroTrn r4 = ultimo();
    const Bytes desfeita = envia(desfazimento(8));
    EXPECT_EQ(codigo(desfeita), 0) << diagnostico();
    EXPECT_TRUE(espera_estado(r4, TRN_ESTADO_DESFEITA)) << int(estado(r4)) << diagnostico();
    EXPECT_EQ(host_->requests().back().path, "/Cancellation");

    // A request stamped 33 s ago is stale: "Tente novamente", nothing at the host; the next
    // request the host sees is that of the purchase after it. The age compares only the
    // minutes and seconds within the hour, so no stamp is stale in the hour's first 38
    // seconds, nor is a stamp sent in its last ones once the hour turns on the way: korvessa's
    // clock stands away from both ends (afasta_da_virada_da_hora), so the step runs at any
    // hour.
    const size_t enviados = host_->requests().size();
    const Bytes velha = envia(compra("5000", agora_korvessa() - 33));
    EXPECT_TRUE(contem(velha, "Tente novamente")) << diagnostico();
    EXPECT_EQ(codigo(envia(compra("6000"))), 0) << diagnostico();
    const std::vector<vessatest::Request> depois = host_->requests();
    ASSERT_EQ(depois.size(), enviados + 1);
    EXPECT_EQ(depois.back().path, "/Authorize");
    EXPECT_EQ(depois.back().amount(), "6000");
    EXPECT_EQ(listas_bin_, 1);
}

// How many times texto occurs in em.
size_t ocorrencias(const std::string& em, const std::string& texto) {
    size_t n = 0;
    for (size_t at = em.find(texto); at != std::string::npos; at = em.find(texto, at + 1)) ++n;
    return n;
}

// korvessa stopped by a signal while the company's journal refuses writes (the flushfault
// library fails its flushes), with two confirmations' changes held.
class EncerramentoPorSinal : public PontaAPonta {
  protected:
    void SetUp() override {
        PontaAPonta::SetUp();
        falha_flush_ = true;
    }
    // Two purchases approved (*a, *b) and, when segura, a third one (3000) whose answer the host
    // holds; then the flushes fail and a and b are confirmed: a's change failed its flush (it
    // may be on disk), b's the day file refused (it is not). Both are held.
    void confirma_com_disco_falhando(RegistroTrn* a, RegistroTrn* b, bool segura) {
        ASSERT_NO_FATAL_FAILURE(inicia_host());
        aponta_comunic(host_->url(), ca_.caFolder);
        ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
        ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
        *a = ultimo();
        ASSERT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
        *b = ultimo();
        if (segura) {
            vessatest::Reply r;
            r.hold = true;
            host_->push(para(r, "/Authorize", "3000"));
            ASSERT_EQ(peer_->Envia(compra("3000")), 0);
            ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
            retida_ = ultimo();
            EXPECT_EQ(estado(retida_), TRN_ESTADO_EM_ANDAMENTO);
        }
        zvtest::put_file(bandeira_falha_flush(), "");
        constexpr const char kRetida[] = "Escrita retida ate o arquivo ser conferido";
        ASSERT_EQ(peer_->Envia(pedido_registro(128, *a)), 0);
        ASSERT_TRUE(espera([&] { return ocorrencias(audit(), kRetida) == 1; })) << diagnostico();
        ASSERT_EQ(peer_->Envia(pedido_registro(128, *b)), 0);
        ASSERT_TRUE(espera([&] { return ocorrencias(audit(), kRetida) == 2; })) << diagnostico();
        EXPECT_EQ(estado(*b), TRN_ESTADO_APROVADA);
    }
    std::string audit() const { return korvessatest::audit_texts(root_.path()); }
    bool encerrando() const {
        return korvessatest::message_texts(root_.path()).find("Encerramento pedido") !=
               std::string::npos;
    }
    // The start of a line about the record's held change.
    static std::string linha(const char* texto, const RegistroTrn& r) {
        return std::string(texto) + ": [Empresa " + kEmpresa + " | NSU " + r.Nsu + " | Data " +
               r.Data + " |";
    }
    static std::string perdida(const RegistroTrn& r) {
        return linha("Escrita retida nao gravada ao encerrar", r);
    }
    RegistroTrn retida_{};  // the purchase whose answer the host holds (segura)

    // Sales awaiting their confirmation, one a terminal: a purchase of valor + i on each of the
    // terminals prefixo0001 and on (quantas), answered 0. The terminals and their records.
    void vende(const char* prefixo, int valor, int quantas, std::vector<std::string>* terminais,
               std::vector<RegistroTrn>* vendas) {
        for (int i = 0; i < quantas; ++i) {
            char nome[32];  // four letters and four digits: quantas is below 10000
            std::snprintf(nome, sizeof nome, "%.4s%04d", prefixo, i + 1);
            terminais->emplace_back(nome);
            ASSERT_EQ(codigo(envia(compra(std::to_string(valor + i).c_str(), 0, nome))), 0)
                << diagnostico();
            RegistroTrn r{};
            uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
            ASSERT_EQ(BuscaTrnTerminal(kEmpresa, nome, 1, &r, complementar), 1);
            ASSERT_EQ(estado(r), TRN_ESTADO_APROVADA);
            vendas->push_back(r);
        }
    }
    // The PDVs read their answers as they come (a PDV that never reads holds the replies up):
    // per terminal its reply codes, and how many said "Tente novamente". Once the process is
    // gone its replies are all in the queue: then an empty read ends the reading (para).
    class Respostas {
      public:
        explicit Respostas(pdvpeer::Peer* peer)
            : leitor_([this, peer] {
                  for (;;) {
                      const pdvpeer::Resposta r = peer->Recebe(500);
                      if (r.rc != 0) {
                          if (parado_.load()) return;
                          continue;
                      }
                      const Bytes& m = r.mensagem;
                      if (m.size() > CABECALHO_PDV_SUBCODIGO &&
                          (m[CABECALHO_PDV_SUBCODIGO] == 254 ||
                           m[CABECALHO_PDV_SUBCODIGO] == SUBCODIGO_AGUARDE))
                          continue;
                      codigos[terminal(m)].push_back(codigo(m));
                      if (contem(m, "Tente novamente")) ++tente_novamente[terminal(m)];
                  }
              }) {}
        ~Respostas() { para(); }
        Respostas(const Respostas&) = delete;
        Respostas& operator=(const Respostas&) = delete;
        // Once the process ended: reads what is left, then stops.
        void para() {
            parado_ = true;
            if (leitor_.joinable()) leitor_.join();
        }
        std::map<std::string, std::vector<uint8_t>> codigos;  // read only after para()
        std::map<std::string, int> tente_novamente;

      private:
        std::atomic<bool> parado_{false};
        std::thread leitor_;
    };
};

TEST_F(EncerramentoPorSinal, SigtermWritesTheHeldChangesOnceTheFileTakesWritesAndExitsZero) {
    RegistroTrn a{}, b{};
    ASSERT_NO_FATAL_FAILURE(confirma_com_disco_falhando(&a, &b, true));
    // The purchase at the host holds the end up; meanwhile the file takes writes again.
    korvessa_->sinaliza(SIGTERM);
    ASSERT_TRUE(espera([&] { return encerrando(); })) << diagnostico();
    EXPECT_TRUE(korvessa_->rodando());
    // The purchase held at the host across the stop is finished: the host approves it, the day
    // file still refuses its record, so it takes the failed exchange's path: the PDV is
    // answered "Servico indisp." once and the host gets its reversal.
    const size_t pedidos = host_->requests().size();
    host_->release();
    const Bytes resposta = recebe();
    EXPECT_EQ(codigo(resposta), 131) << diagnostico();
    EXPECT_TRUE(contem(resposta, "Servico indisp.")) << diagnostico();
    ASSERT_TRUE(host_->waitRequests(pedidos + 1, kEspera)) << diagnostico();
    EXPECT_EQ(host_->requests().at(pedidos).path, "/Cancellation");
    // Then the file takes writes again.
    fs::remove(bandeira_falha_flush());
    const int status = korvessa_->espera_fim(2 * kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    EXPECT_EQ(estado(a), TRN_ESTADO_FINALIZADA);
    EXPECT_EQ(estado(b), TRN_ESTADO_FINALIZADA);
    const uint8_t final = estado(retida_);
    EXPECT_NE(final, TRN_ESTADO_EM_ANDAMENTO) << diagnostico();
    EXPECT_NE(final, TRN_ESTADO_APROVADA) << diagnostico();
    EXPECT_TRUE(recebe(500).empty()) << "answered twice";
    for (const RegistroTrn* r : {&a, &b})
        EXPECT_EQ(ocorrencias(audit(), linha("Escrita retida gravada", *r)), 1u) << diagnostico();
    EXPECT_EQ(ocorrencias(audit(), "nao gravada ao encerrar"), 0u) << diagnostico();
}

TEST_F(EncerramentoPorSinal, SigtermNamesEachHeldChangeTheFileStillRefusesAndExitsZero) {
    RegistroTrn a{}, b{};
    ASSERT_NO_FATAL_FAILURE(confirma_com_disco_falhando(&a, &b, false));
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(2 * kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    const std::string mensagens = korvessatest::message_texts(root_.path());
    EXPECT_EQ(ocorrencias(mensagens, perdida(a)), 1u) << diagnostico();
    EXPECT_EQ(ocorrencias(mensagens, perdida(b)), 1u) << diagnostico();
    EXPECT_EQ(estado(b), TRN_ESTADO_APROVADA);
}

TEST_F(EncerramentoPorSinal, SigintStartsTheEndAndASecondSignalEndsItAtOnce) {
    RegistroTrn a{}, b{};
    ASSERT_NO_FATAL_FAILURE(confirma_com_disco_falhando(&a, &b, true));
    // The purchase at the host holds the end up: the second signal comes while it waits.
    korvessa_->sinaliza(SIGINT);
    ASSERT_TRUE(espera([&] { return encerrando(); })) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(kEspera);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << diagnostico();
    host_->release();
}

// A purchase held through its company's opening when the stop comes: it is answered "Servico
// indisp." once (the PDV workers that would take it back are ending), whatever the opening's
// outcome, and the process ends with 0.
TEST_F(EncerramentoPorSinal, SigtermAnswersAPurchaseHeldThroughTheOpening) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Report"));
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(peer_->Envia(compra()), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    ASSERT_TRUE(espera([&] { return encerrando(); })) << diagnostico();
    // The opening succeeds once the end has begun.
    host_->release();
    const Bytes resposta = recebe();
    EXPECT_EQ(codigo(resposta), 131) << diagnostico();
    EXPECT_TRUE(contem(resposta, "Servico indisp.")) << diagnostico();
    const int status = korvessa_->espera_fim(2 * kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    EXPECT_TRUE(recebe(500).empty()) << "answered twice";
    EXPECT_EQ(pedidos_em("/Authorize"), 0u) << "no purchase reached the host";
}

// A stop under traffic, on a slow disk: eight terminals' confirmations, non-confirmations and
// undos, and new purchases from two senders, the signal while the purchases still come. Every
// request read is finished or answered, nothing is freed under a thread, and the exit is 0.
TEST_F(EncerramentoPorSinal, SigtermMidBurstFinishesOrAnswersEveryRequestReadAndExitsZero) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    // Twelve sales awaiting their confirmation, four per terminal group: confirmed (128), not
    // confirmed (129), undone (function 2, its sequence byte plus one).
    constexpr int kSettle = 12;
    std::vector<std::string> terminais;
    std::vector<RegistroTrn> vendas;
    ASSERT_NO_FATAL_FAILURE(vende("TERM", 1100, kSettle, &terminais, &vendas));
    auto funcao = [](int i) -> uint8_t { return i < 4 ? 128 : i < 8 ? 129 : 2; };
    // The new purchases: two senders of eight terminals each, half of them before the signal.
    constexpr int kPorRemetente = 8;
    std::mutex escrita;  // one writer of the request queue at a time
    std::atomic<int> enviadas{0};
    std::atomic<bool> sinalizado{false};
    std::vector<int> ocioso_desdedo_sinal(2 * kPorRemetente, 0);
    std::mutex marca;
    std::condition_variable metade;
    Respostas lidas(peer_.get());
    zvtest::put_file(bandeira_disco_lento(), "");
    for (int i = 0; i < kSettle; ++i)
        EXPECT_EQ(peer_->Envia(pedido_registro(funcao(i), vendas[i], terminais[i])), 0);
    std::vector<std::thread> remetentes;
    for (int s = 0; s < 2; ++s)
        remetentes.emplace_back([&, s] {
            for (int k = 0; k < kPorRemetente; ++k) {
                const int n = s * kPorRemetente + k;
                char nome[9];
                std::snprintf(nome, sizeof nome, "NOVA%04d", n);
                const Bytes pedido = compra(std::to_string(2000 + n).c_str(), 0, nome);
                {
                    std::lock_guard<std::mutex> g(escrita);
                    ocioso_desdedo_sinal[n] = sinalizado.load() ? 0 : 1;
                    if (peer_->Envia(pedido) != 0) return;
                }
                if (++enviadas == kPorRemetente) {
                    std::lock_guard<std::mutex> g(marca);
                    metade.notify_all();
                }
            }
        });
    {
        std::unique_lock<std::mutex> g(marca);
        metade.wait(g, [&] { return enviadas.load() >= kPorRemetente; });
    }
    {
        std::lock_guard<std::mutex> g(escrita);
        sinalizado = true;
        korvessa_->sinaliza(SIGTERM);
    }
    for (std::thread& t : remetentes) t.join();
    const int status = korvessa_->espera_fim(2 * kEspera);
    fs::remove(bandeira_disco_lento());
    lidas.para();
    std::map<std::string, std::vector<uint8_t>>& respostas = lidas.codigos;
    ASSERT_TRUE(saiu_com_zero(status)) << status << diagnostico();
    for (int i = 0; i < kSettle; ++i) {
        SCOPED_TRACE(terminais[i]);
        const uint8_t e = estado(vendas[i]);
        if (i < 4) {
            EXPECT_EQ(e, TRN_ESTADO_FINALIZADA) << diagnostico();
        } else {
            // Undone: reversed, or owing its reversal (a retry file the next start sends).
            EXPECT_TRUE(e == TRN_ESTADO_DESFEITA || e == TRN_ESTADO_COMPRA_ESTORNADA)
                << int(e) << diagnostico();
        }
        if (i >= 8) {
            EXPECT_EQ(respostas[terminais[i]], std::vector<uint8_t>{0});
        }
    }
    for (int n = 0; n < 2 * kPorRemetente; ++n) {
        char nome[9];
        std::snprintf(nome, sizeof nome, "NOVA%04d", n);
        SCOPED_TRACE(nome);
        const std::vector<uint8_t>& r = respostas[nome];
        RegistroTrn venda{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        const bool registrada = BuscaTrnTerminal(kEmpresa, nome, 1, &venda, complementar) == 1;
        // Sent before the signal, a purchase was read: answered once, approved (and recorded
        // awaiting its confirmation) or "Servico indisp." (no longer sent to the host). Sent after,
        // it may be left unread: then it has neither a record nor an answer.
        if (ocioso_desdedo_sinal[n] != 0 || registrada) {
            ASSERT_EQ(r.size(), 1u) << diagnostico();
        }
        if (registrada) {
            EXPECT_EQ(r[0], 0);
            EXPECT_EQ(venda.Estado, TRN_ESTADO_APROVADA);
        } else if (!r.empty()) {
            EXPECT_EQ(r[0], 131);
        }
    }
    EXPECT_EQ(conta_estados().em_andamento, 0);
    const std::string mensagens = korvessatest::message_texts(root_.path());
    EXPECT_NE(mensagens.find("Encerramento concluido"), std::string::npos) << diagnostico();
    EXPECT_EQ(ocorrencias(audit(), "Estouro"), 0u) << diagnostico();
    EXPECT_EQ(ocorrencias(mensagens, "ainda em curso"), 0u) << diagnostico();
}

// Senders that keep sending through the stop: confirmations (128), non-confirmations (129) and
// undos (function 2) of eighteen sales, a third before the signal and the rest once the end has
// begun, then stale purchases until a send is refused. The request queue stops taking requests
// before its last reading, so each send either returned 0 and was finished (the record's state,
// the undo's answer, the stale purchase's "Tente novamente"), or was refused at its send
// (ZV_EPIPE; ZV_ECONNREFUSED once the process is gone) and left the record as it was, with no
// answer: the PDV keeps it for the next start. None is told it went and then lost.
TEST_F(EncerramentoPorSinal, SigtermRefusesAtItsSendEachRequestTheEndWillNotRead) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    afasta_da_virada_da_hora();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    constexpr int kVendas = 18;
    constexpr int kAntes = 6;  // settled before the signal
    std::vector<std::string> terminais;
    std::vector<RegistroTrn> vendas;
    ASSERT_NO_FATAL_FAILURE(vende("FIMT", 1200, kVendas, &terminais, &vendas));
    // Sale i is confirmed, not confirmed or undone by its remainder of three.
    auto funcao = [](int i) -> uint8_t { return i % 3 == 0 ? 128 : i % 3 == 1 ? 129 : 2; };
    auto pedido = [&](int i) { return pedido_registro(funcao(i), vendas[i], terminais[i]); };
    constexpr const char kVelho[] = "VELH0001";
    const Bytes velha = compra("5000", agora_korvessa() - 60, kVelho);
    Respostas lidas(peer_.get());

    std::vector<int32_t> rc(kVendas, -1);
    for (int i = 0; i < kAntes; ++i) rc[i] = peer_->Envia(pedido(i));
    korvessa_->sinaliza(SIGTERM);
    ASSERT_TRUE(espera([&] { return encerrando(); })) << diagnostico();
    // Two senders through the end, one writer of the request queue at a time.
    std::mutex escrita;
    std::atomic<bool> recusado{false};
    std::vector<std::thread> remetentes;
    for (int s = 0; s < 2; ++s)
        remetentes.emplace_back([&, s] {
            for (int i = kAntes + s; i < kVendas; i += 2) {
                std::lock_guard<std::mutex> g(escrita);
                rc[i] = peer_->Envia(pedido(i));
                if (rc[i] != 0) recusado = true;
            }
        });
    for (std::thread& t : remetentes) t.join();
    // Until the queue refuses a send: the stop comes, whatever the pace of the end.
    int velhas_aceitas = 0;
    int32_t ultima = 0;
    while (!recusado.load()) {
        ultima = peer_->Envia(velha);
        if (ultima == 0)
            ++velhas_aceitas;
        else
            recusado = true;
    }
    const int status = korvessa_->espera_fim(2 * kEspera);
    lidas.para();
    std::map<std::string, std::vector<uint8_t>>& respostas = lidas.codigos;
    ASSERT_TRUE(saiu_com_zero(status)) << status << diagnostico();

    int recusadas = 0;
    for (int i = 0; i < kVendas; ++i) {
        SCOPED_TRACE(terminais[i]);
        const uint8_t e = estado(vendas[i]);
        const std::vector<uint8_t>& r = respostas[terminais[i]];
        if (rc[i] == 0) {
            if (funcao(i) == 128) {
                EXPECT_EQ(e, TRN_ESTADO_FINALIZADA) << diagnostico();
            } else {
                // Reversed, or owing its reversal (a retry file the next start sends).
                EXPECT_TRUE(e == TRN_ESTADO_DESFEITA || e == TRN_ESTADO_COMPRA_ESTORNADA)
                    << int(e) << diagnostico();
            }
            if (funcao(i) == 2) {
                EXPECT_EQ(r, std::vector<uint8_t>{0});
            }
        } else {
            ++recusadas;
            EXPECT_TRUE(rc[i] == ZV_EPIPE || rc[i] == ZV_ECONNREFUSED) << rc[i];
            EXPECT_EQ(e, TRN_ESTADO_APROVADA) << "refused at its send, yet done";
            EXPECT_TRUE(r.empty());
        }
    }
    // Every stale purchase the queue took was read and answered; the first refusal came while
    // the process still ran, from the stopped queue.
    EXPECT_EQ(lidas.tente_novamente[kVelho], velhas_aceitas) << diagnostico();
    if (ultima != 0) {
        EXPECT_TRUE(ultima == ZV_EPIPE || ultima == ZV_ECONNREFUSED) << ultima;
    }
    const int32_t primeira = [&] {
        for (int i = kAntes; i < kVendas; ++i)
            if (rc[i] != 0) return rc[i];
        return ultima;
    }();
    EXPECT_EQ(primeira, ZV_EPIPE) << "the first refusal comes from the stopped queue";
    for (int i = 0; i < kAntes; ++i) EXPECT_EQ(rc[i], 0);
    RecordProperty("recusadas", recusadas);
    EXPECT_EQ(conta_estados().em_andamento, 0);
    const std::string mensagens = korvessatest::message_texts(root_.path());
    EXPECT_NE(mensagens.find("Encerramento concluido"), std::string::npos) << diagnostico();
}

// The retry files of the module's root.
std::vector<std::string> arquivos_retry(const std::string& raiz) {
    std::vector<std::string> lista;
    const std::string pasta = raiz + "/tmp/265/retry";
    if (!fs::exists(pasta)) return lista;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.path().extension() == ".mr") lista.push_back(e.path().string());
    return lista;
}

// Makes a retry file due now: its next attempt (plain u32 at offset 29 of the header).
void torna_devido(const std::string& arquivo) {
    std::string bytes = zvtest::file_bytes(arquivo);
    ASSERT_GE(bytes.size(), 77u);
    const uint32_t agora = static_cast<uint32_t>(std::time(nullptr)) - 1;
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>((agora >> (8 * i)) & 0xFF);
    zvtest::put_file(arquivo, bytes);
}

TEST_F(PontaAPonta, HostDownFailsTheOpeningThenReversalsWaitInRetryFilesUntilItIsBack) {
    // Nothing listens yet: each purchase starts an opening that fails and is answered 131,
    // with no record of its own; each opening's record ends failed, none stays in progress.
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const uint16_t porta = host_->port();
    const std::string url = host_->url();
    host_.reset();
    aponta_comunic(url, ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    constexpr int kCompras = 3;
    for (int i = 0; i < kCompras; ++i) {
        SCOPED_TRACE(i);
        const Bytes sem_host = envia(compra());
        EXPECT_EQ(codigo(sem_host), 131) << diagnostico();
        EXPECT_TRUE(contem(sem_host, "Servico indisp.")) << diagnostico();
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        // Only the opening's own record: the purchase was answered before its insert.
        ASSERT_EQ(BuscaTrnTerminal(kEmpresa, kTerminal, 1, &r, complementar), 1);
        EXPECT_FALSE(TrnEhCompra(r.TipoTransacao)) << r.TipoTransacao << " " << int(r.Estado);
    }
    EXPECT_TRUE(espera([&] {
        const ContagemEstados c = conta_estados();
        return c.em_andamento == 0 && c.aberturas_falhas == kCompras;
    })) << conta_estados().em_andamento << " in progress, " << conta_estados().aberturas_falhas
        << " failed openings" << diagnostico();

    // The host comes up: the company opens, the purchase is approved.
    ASSERT_NO_FATAL_FAILURE(inicia_host(false, porta));
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();
    const RegistroTrn aprovada = ultimo();

    // The host goes away after the opening: 131 and 91, and the reversal is kept.
    host_.reset();
    const Bytes falha = envia(compra("2000"));
    EXPECT_EQ(codigo(falha), 131) << diagnostico();
    const RegistroTrn r91 = ultimo();
    EXPECT_TRUE(espera_estado(r91, TRN_ESTADO_ESTORNADA_NA_PARTIDA));
    EXPECT_TRUE(espera([&] { return arquivos_retry(root_.path()).size() == 1; }))
        << diagnostico();
    // Not confirmed while the host is away: 89, and its reversal is kept too.
    ASSERT_EQ(peer_->Envia(pedido_registro(129, aprovada)), 0);
    EXPECT_TRUE(espera_estado(aprovada, TRN_ESTADO_COMPRA_ESTORNADA));
    EXPECT_TRUE(espera([&] { return arquivos_retry(root_.path()).size() == 2; }))
        << diagnostico();

    // Back again, the files made due: the scanner resends both and the records settle.
    ASSERT_NO_FATAL_FAILURE(inicia_host(false, porta));
    for (const std::string& arquivo : arquivos_retry(root_.path())) torna_devido(arquivo);
    EXPECT_TRUE(espera([&] { return arquivos_retry(root_.path()).empty(); })) << diagnostico();
    EXPECT_TRUE(espera_estado(r91, TRN_ESTADO_FALHA)) << int(estado(r91));
    EXPECT_TRUE(espera_estado(aprovada, TRN_ESTADO_DESFEITA)) << int(estado(aprovada));
    int reversoes = 0;
    for (const auto& q : host_->requests()) reversoes += q.path == "/Cancellation";
    EXPECT_EQ(reversoes, 2);
}

TEST_F(PontaAPonta, TheStartUpPassReversesWhatTheLastRunLeftInFlight) {
    // Left in the journal before this run: a purchase of three days ago and a status query of
    // yesterday, both in state 1.
    auto insere = [](int64_t quando, uint16_t tipo, uint8_t servico) {
        zvtest::FixedClock relogio(quando);
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::strcpy(r.Terminal, "TERM0009");
        std::strcpy(r.Empresa, kEmpresa);
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.Valor, "700");
        r.TipoTransacao = tipo;
        r.Servico = servico;
        r.Estado = TRN_ESTADO_EM_ANDAMENTO;
        EXPECT_EQ(InsereLog(&r, complementar), 0);
        return r;
    };
    const int64_t agora = static_cast<int64_t>(std::time(nullptr));
    const RegistroTrn antiga = insere(agora - 3 * 86400, 48, 0);
    const RegistroTrn consulta = insere(agora - 86400, 120, 13);

    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_TRUE(espera_estado(consulta, TRN_ESTADO_ESTORNADA_NA_PARTIDA)) << diagnostico();
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();
    EXPECT_EQ(host_->requests().size(), 3u);  // the opening and the purchase only

    // A purchase in flight when korvessa is killed; the next start reverses it.
    RegistroTrn em_voo{};
    ASSERT_NO_FATAL_FAILURE(mata_com_compra_em_voo("2500", &em_voo));
    ASSERT_NO_FATAL_FAILURE(reinicia_e_ve_estorno(em_voo));
    EXPECT_EQ(estado(antiga), TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_EQ(estado(consulta), TRN_ESTADO_ESTORNADA_NA_PARTIDA);
}

// A purchase the host approved while korvessa was killed (-9) before answering it is reversed
// by the next start's pass with no till up yet (no PDV reply queue): what is owed does not wait
// for a front-end. The stop then ends in order with 0.
TEST_F(PontaAPonta, APurchaseLeftInFlightIsReversedWithNoTillUp) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra())), 0) << diagnostico();   // the day's opening
    RegistroTrn em_voo{};
    ASSERT_NO_FATAL_FAILURE(mata_com_compra_em_voo("2500", &em_voo));
    ASSERT_NO_FATAL_FAILURE(reinicia_e_ve_estorno(em_voo, false));
    EXPECT_EQ(host_->requests().back().amount(), "2500");
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(kEspera);
    EXPECT_TRUE(saiu_com_zero(status)) << status << diagnostico();
    korvessa_.reset();
}

// With the reprint store on, every purchase answered to the PDV has its receipt in the store,
// also when korvessa is killed right after its last answer: the receipt is committed, and its
// commit on the disk, before the answer goes, and purchases that arrive together share commits.
TEST_F(PontaAPonta, EveryAnsweredPurchaseHasItsReceiptInTheStoreAfterAKillRightAfterTheAnswer) {
    zvtest::put_file(root_ / "config/reimpr.ini", "[geral]\nativo=1\n");
    recibo_por_pedido_ = true;  // as a real host: each receipt keyed by a host NSU of its own
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();  // the day's opening

    constexpr int kTerminais = 8;
    for (int i = 0; i < kTerminais; ++i) {
        const std::string terminal = "TERM000" + std::to_string(i + 1);
        ASSERT_EQ(peer_->Envia(compra(std::to_string(2001 + i).c_str(), 0, terminal.c_str())), 0);
    }
    std::vector<std::string> respondidas{"1000"};
    for (int i = 0; i < kTerminais; ++i) {
        const Bytes resposta = recebe();
        ASSERT_EQ(codigo(resposta), 0) << diagnostico();
        respondidas.push_back(std::to_string(2001 + std::stoi(terminal(resposta).substr(4)) - 1));
    }
    para_korvessa(SIGKILL);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((root_ / "log/basico/reimpr_c/reimpr_c.db").c_str(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::vector<std::string> guardadas;
    sqlite3_stmt* consulta = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT Valor FROM CupomTrn ORDER BY Valor", -1, &consulta,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(consulta) == SQLITE_ROW)
        guardadas.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(consulta, 0)));
    sqlite3_finalize(consulta);
    sqlite3_close(db);
    std::sort(respondidas.begin(), respondidas.end());
    EXPECT_EQ(guardadas, respondidas) << diagnostico();
}

// A restart after a kill with reversals owed, the host slow: reversals an earlier run recorded
// in the retry folder and in the pending file, purchases it left in flight (the start-up pass
// reverses them, each exchange on the pass's own thread), and purchases of several terminals
// that arrive at once. Every purchase is answered, and each owed reversal reaches the host once.
// Its own suite: it also runs under ThreadSanitizer.
class ReinicioComEstornos : public PontaAPonta {};

TEST_F(ReinicioComEstornos, EveryPurchaseIsAnsweredAndEachOwedReversalIsSentOnce) {
    // The exchange's time-out leaves the slow host's answer room on a loaded machine (a
    // sanitized build, a TLS handshake per exchange, load 25-30): with 8 s, 5 s of delay left
    // too little, and purchases timed out and were answered 131.
    constexpr uint16_t kTimeout = 30;  // s: the exchange's time-out
    constexpr int kAtraso = 5000;      // ms: the host answers slowly, well inside it
    constexpr int kLonga = 240000;     // ms: the pending pass starts 30 s after the start
    ASSERT_NO_FATAL_FAILURE(timeout_operador(kTimeout));
    const auto insere = [](const char* valor, uint8_t estado) {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::strcpy(r.Terminal, "TERM0009");
        std::strcpy(r.Empresa, kEmpresa);
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.Valor, valor);
        r.TipoTransacao = 48;
        r.Estado = estado;
        EXPECT_EQ(InsereLog(&r, complementar), 0);
        return r;
    };
    // Oldest first: the pass walks back from the newest, so it spends a slow exchange on each
    // purchase in flight before it reaches the records whose reversals the others send.
    std::vector<RegistroTrn> no_retry;
    ZV_MUTEX* trava = nullptr;
    ASSERT_EQ(ZV_MutexCreate(&trava, 0), 0);
    ASSERT_EQ(InicializaRetry(NUMERO_MODULO, trava, Reenvio, MrFuncErro), 1);
    for (const char* valor : {"3101", "3102"}) {
        no_retry.push_back(insere(valor, TRN_ESTADO_COMPRA_ESTORNADA));
        RegistroRetry pedido{};
        std::strcpy(pedido.Empresa, no_retry.back().Empresa);
        std::strcpy(pedido.Nsu, no_retry.back().Nsu);
        std::strcpy(pedido.Data, no_retry.back().Data);
        const uint8_t mensagem[1] = {TIPO_MSG_ESTORNO};
        EXPECT_EQ(AdicionaRetry(mensagem, sizeof mensagem, &pedido, 0, nullptr), RETRY_OK);
    }
    EncerraRetry();
    ZV_MutexDestroy(&trava);
    std::vector<RegistroTrn> pendentes;
    for (const char* valor : {"3201", "3202"}) {
        pendentes.push_back(insere(valor, TRN_ESTADO_COMPRA_ESTORNADA));
        const RegistroTrn& r = pendentes.back();
        ASSERT_EQ(AdicionaPendenciaRegistro(r.Empresa, r.Nsu, r.Data, 0), 1);
    }
    std::vector<RegistroTrn> em_voo;
    for (const char* valor : {"3301", "3302", "3303"})
        em_voo.push_back(insere(valor, TRN_ESTADO_EM_ANDAMENTO));
    ASSERT_EQ(arquivos_retry(root_.path()).size(), 2u);

    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    vessatest::Reply lenta;
    lenta.delayMs = kAtraso;
    std::vector<std::string> devidos;
    for (const auto* grupo : {&no_retry, &pendentes, &em_voo})
        for (const RegistroTrn& r : *grupo) {
            devidos.push_back(r.Valor);
            host_->push(para(lenta, "/Cancellation", r.Valor));
        }
    constexpr int kTerminais = 4;
    for (int i = 0; i < kTerminais; ++i)
        host_->push(para(lenta, "/Authorize", std::to_string(2001 + i).c_str()));
    // A record of the second the run starts in counts as that run's own.
    const std::time_t inseridos = std::time(nullptr);
    ASSERT_TRUE(espera([&] { return std::time(nullptr) > inseridos; }));

    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    for (int i = 0; i < kTerminais; ++i) {
        const std::string terminal = "TERM000" + std::to_string(i + 1);
        ASSERT_EQ(peer_->Envia(compra(std::to_string(2001 + i).c_str(), 0, terminal.c_str())), 0);
    }
    for (int i = 0; i < kTerminais; ++i) {
        SCOPED_TRACE(i);
        const Bytes resposta = recebe(kLonga);
        ASSERT_FALSE(resposta.empty()) << diagnostico();
        EXPECT_EQ(codigo(resposta), 0) << terminal(resposta) << diagnostico();
    }

    // Every owed reversal taken and settled, nothing left that would send one again.
    const auto assentado = [&] {
        ZV_InifileCacheClear();
        for (const RegistroTrn& r : no_retry)
            if (estado(r) != TRN_ESTADO_DESFEITA) return false;
        for (const RegistroTrn& r : pendentes)
            if (estado(r) != TRN_ESTADO_DESFEITA ||
                ExistePendenciaRegistro(r.Empresa, r.Nsu, r.Data) != 0)
                return false;
        for (const RegistroTrn& r : em_voo)
            if (estado(r) != TRN_ESTADO_FALHA) return false;
        return true;
    };
    const auto situacao = [&] {
        std::string texto;
        for (const auto* grupo : {&no_retry, &pendentes, &em_voo})
            for (const RegistroTrn& r : *grupo)
                texto += std::string(r.Valor) + ":" + std::to_string(estado(r)) + " ";
        for (const std::string& arquivo : arquivos_retry(root_.path())) texto += arquivo + " ";
        return texto + "\n" + zvtest::file_bytes(root_ / "config/vessa/vessa_pendencias.dat");
    };
    EXPECT_TRUE(espera(assentado, kLonga)) << situacao() << diagnostico();
    // A retry file the host-reply worker could not drop while the scanner held the folder is
    // made due: its resend finds nothing owed and drops it unsent.
    for (const std::string& arquivo : arquivos_retry(root_.path())) torna_devido(arquivo);
    EXPECT_TRUE(espera([&] { return arquivos_retry(root_.path()).empty(); }, kLonga))
        << situacao() << diagnostico();
    for (const std::string& valor : devidos) {
        SCOPED_TRACE(valor);
        size_t enviados = 0;
        for (const auto& q : host_->requests())
            enviados += q.path == "/Cancellation" && q.amount() == valor;
        EXPECT_EQ(enviados, 1u);
    }
    EXPECT_EQ(pedidos_em("/Cancellation"), devidos.size());
}

// Reversals owed in the retry folder by an earlier run, the scanner's first resend held at the
// host: while the scanner is inside that resend, holding its locks, a purchase is sent. It does
// not wait for the scanner: its /Authorize reaches the host while the resend is still held, and
// it is approved and awaits its confirmation, with the other owed resends still queued behind.
TEST_F(PontaAPonta, APurchaseDoesNotWaitBehindTheRetryScannersOwedResends) {
    constexpr uint16_t kTimeout = 8;  // s: the exchange's time-out
    constexpr int kDevidos = 40;      // owed reversals in the retry folder
    ASSERT_NO_FATAL_FAILURE(timeout_operador(kTimeout));
    ZV_MUTEX* trava = nullptr;
    ASSERT_EQ(ZV_MutexCreate(&trava, 0), 0);
    ASSERT_EQ(InicializaRetry(NUMERO_MODULO, trava, Reenvio, MrFuncErro), 1);
    for (int i = 0; i < kDevidos; ++i) {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::strcpy(r.Terminal, "TERM0009");
        std::strcpy(r.Empresa, kEmpresa);
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.Valor, std::to_string(3000 + i).c_str());
        r.TipoTransacao = 48;
        r.Estado = TRN_ESTADO_COMPRA_ESTORNADA;
        ASSERT_EQ(InsereLog(&r, complementar), 0);
        RegistroRetry pedido{};
        std::strcpy(pedido.Empresa, r.Empresa);
        std::strcpy(pedido.Nsu, r.Nsu);
        std::strcpy(pedido.Data, r.Data);
        const uint8_t mensagem[1] = {TIPO_MSG_ESTORNO};
        ASSERT_EQ(AdicionaRetry(mensagem, sizeof mensagem, &pedido, 0, nullptr), RETRY_OK);
    }
    EncerraRetry();
    ZV_MutexDestroy(&trava);
    ASSERT_EQ(arquivos_retry(root_.path()).size(), size_t{kDevidos});

    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Cancellation"));
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();  // the day's opening

    // The scanner's first scan takes the earlier run's files at once: its first resend is held.
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    const Bytes resposta = envia(compra("2500"));
    EXPECT_EQ(codigo(resposta), 0) << diagnostico();
    const RegistroTrn compra_feita = ultimo();
    EXPECT_STREQ(compra_feita.Valor, "2500");
    EXPECT_EQ(estado(compra_feita), TRN_ESTADO_APROVADA);
    // Taken and answered by the host after the held resend came and while it is still held,
    // the owed ones still behind it.
    const auto pedidos = host_->requests();
    size_t retida = pedidos.size(), autorizacao = pedidos.size();
    for (size_t i = 0; i < pedidos.size(); ++i) {
        if (pedidos[i].path == "/Cancellation" && retida == pedidos.size()) retida = i;
        if (pedidos[i].path == "/Authorize" && pedidos[i].amount() == "2500") autorizacao = i;
    }
    ASSERT_LT(retida, autorizacao) << diagnostico();
    ASSERT_LT(autorizacao, pedidos.size()) << diagnostico();
    EXPECT_EQ(pedidos[retida].answerMs, -1);
    EXPECT_GE(pedidos[autorizacao].answerMs, 0);
    EXPECT_LT(pedidos_em("/Cancellation"), size_t{kDevidos});
    host_->release(true);
}

// korvessa stopped while its pending pass waits on a slow host, three outside entries due: the
// stop ends the pass once the exchange under way is over, and the entries after it are left,
// untouched, to the next start. Its own suite: it also runs under ThreadSanitizer.
class FimDaPassagemPendente : public PontaAPonta {};

TEST_F(FimDaPassagemPendente, SigtermEndsThePendingPassBetweenEntries) {
    const auto insere = [](const char* valor) {
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::strcpy(r.Terminal, "TERM0009");
        std::strcpy(r.Empresa, kEmpresa);
        std::strcpy(r.Versao, "0001");
        std::strcpy(r.Valor, valor);
        r.TipoTransacao = 48;
        r.Estado = TRN_ESTADO_FINALIZADA;
        EXPECT_EQ(InsereLog(&r, complementar), 0);
        return r;
    };
    std::vector<RegistroTrn> vendas;
    std::string texto;
    for (const char* valor : {"5101", "5102", "5103"}) {
        vendas.push_back(insere(valor));
        texto += "[" + std::string(kEmpresa) + "_" + vendas.back().Nsu + "]\nDATA_KORVO=" +
                 vendas.back().Data + "\nNRO_ENVIOS=0\nTM_ULT_TRANSM=0\n";
    }
    const fs::path arquivo = root_ / "config/vessa/vessa_pendencias.dat";
    zvtest::put_file(arquivo, texto);
    ASSERT_EQ(chmod(arquivo.c_str(), 0640), 0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Cancellation", "5101"));
    // The pass starts half a second after the start rather than the product's 30 s.
    const zvtest::ScopedEnv pausa("KORVO_TEST_PAUSA_PENDENCIAS_MS", "500");
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_TRUE(host_->waitHeld(3 * kEspera)) << diagnostico();
    korvessa_->sinaliza(SIGTERM);
    ASSERT_TRUE(espera([&] {
        return korvessatest::message_texts(root_.path()).find("Encerramento pedido") !=
               std::string::npos;
    })) << diagnostico();
    host_->release(true);
    const int status = korvessa_->espera_fim(2 * kEspera);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << diagnostico();
    const auto enviados = [&](const char* valor) {
        size_t n = 0;
        for (const auto& q : host_->requests()) n += q.path == "/Cancellation" && q.amount() == valor;
        return n;
    };
    EXPECT_EQ(enviados("5101"), 1u) << diagnostico();
    EXPECT_EQ(enviados("5102"), 0u) << diagnostico();
    EXPECT_EQ(enviados("5103"), 0u) << diagnostico();
    ZV_InifileCacheClear();
    EXPECT_EQ(ExistePendencia(kEmpresa, vendas[0].Nsu), 0) << zvtest::file_bytes(arquivo);
    for (size_t i = 1; i < vendas.size(); ++i) {
        EntradaPendencia e{};
        ASSERT_EQ(LeEntradaPendencia((std::string(kEmpresa) + "_" + vendas[i].Nsu).c_str(), &e), 1)
            << zvtest::file_bytes(arquivo);
        EXPECT_EQ(e.Envios, 0) << zvtest::file_bytes(arquivo);
        EXPECT_EQ(estado(vendas[i]), TRN_ESTADO_FINALIZADA);
    }
}

// --- the product root shared with the group --------------------------------------------------
// Each attack runs in a forked child that is another local user of the root's group.

gid_t grupo_da_raiz(const zvtest::ProductRoot& raiz) { return zvtest::group_of(raiz.path()); }

// The journal's day files (main and complementary) under the root.
std::vector<std::string> dias_do_journal(const std::string& raiz) {
    std::vector<std::string> dias;
    for (const auto& e : fs::recursive_directory_iterator(raiz + "/log")) {
        const std::string nome = e.path().filename().string();
        if (e.is_regular_file() && (nome.rfind("LOG_", 0) == 0 || nome.rfind("EXT_", 0) == 0))
            dias.push_back(e.path().string());
    }
    return dias;
}

bool hardlinks_protegidos() {
    return zvtest::file_bytes("/proc/sys/fs/protected_hardlinks").rfind('1', 0) == 0;
}

// Rows 1 and 3: a member can neither rewrite a confirmed sale in the journal (files 0640) nor
// hard-link the day's file (fs.protected_hardlinks: not its file, not writable). A link made
// anyway, as a kernel without that protection allows, stops nothing: after a restart no
// Cancellation goes out, the record is as it was, and the next sale is approved.
TEST_F(PontaAPonta, AMemberCanNeitherRewriteNorLinkTheJournalAndSalesGoOnAfterARestart) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1500"))), 0) << diagnostico();
    const RegistroTrn venda = ultimo();
    ASSERT_EQ(peer_->Envia(pedido_registro(128, venda)), 0);
    ASSERT_TRUE(espera_estado(venda, TRN_ESTADO_FINALIZADA)) << diagnostico();

    const std::vector<std::string> dias = dias_do_journal(root_.path());
    ASSERT_FALSE(dias.empty());
    const bool protegido = hardlinks_protegidos();
    int ligacoes = 0;
    for (const std::string& dia : dias) {
        SCOPED_TRACE(dia);
        struct stat st{};
        ASSERT_EQ(stat(dia.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        const std::string bytes = zvtest::file_bytes(dia);
        // The audit folder is one where the group may add names, on the journal's file system.
        const std::string ligacao = root_ / ("audit/ligacao-" + std::to_string(ligacoes++));
        const int ataque = zvtest::run_as_member(grupo_da_raiz(root_), [&] {
            if (open(dia.c_str(), O_RDWR) >= 0 || errno != EACCES) return 1;
            if (link(dia.c_str(), ligacao.c_str()) == 0) return protegido ? 2 : 0;
            return errno == EPERM ? 0 : 3;
        });
        EXPECT_EQ(ataque, 0);
        // Where the member could not link, the link it wanted is made for it.
        if (!fs::exists(ligacao)) {
            ASSERT_EQ(link(dia.c_str(), ligacao.c_str()), 0);
        }
        EXPECT_EQ(zvtest::file_bytes(dia), bytes);
    }

    para_korvessa();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_EQ(codigo(envia(compra("1600"))), 0) << diagnostico();
    EXPECT_EQ(pedidos_em("/Cancellation"), 0u);
    EXPECT_EQ(estado(venda), TRN_ESTADO_FINALIZADA);
}

// The journal's and the mirror's files under the root, and the folders' lock files.
struct ArquivosDoDiario {
    std::vector<std::string> dias;
    std::vector<std::string> travas;
};
ArquivosDoDiario arquivos_do_diario(const std::string& raiz) {
    ArquivosDoDiario a;
    a.dias = dias_do_journal(raiz);
    for (const char* pasta : {"/log", "/espelho.log"}) {
        if (!fs::exists(raiz + pasta)) continue;
        for (const auto& e : fs::recursive_directory_iterator(raiz + pasta)) {
            const std::string nome = e.path().filename().string();
            if (nome == ".trava") a.travas.push_back(e.path().string());
            else if (std::string(pasta) == "/espelho.log" && e.is_regular_file())
                a.dias.push_back(e.path().string());
        }
    }
    return a;
}

// A member of the group, who may read the journal's day files, holds every lock it can take on
// them (read locks of both kinds on byte 0 and on every byte, a shared flock) and cannot open
// the folders' lock files, where the switch's processes exclude each other. Taken while the
// host decides a sale, kept over a kill and a restart: that sale is approved, six PDVs at once
// are answered 0, and the purchase the killed run left in flight is still reversed at the start.
TEST_F(PontaAPonta, AMembersLocksOnTheJournalNeitherDelayNorRefuseASale) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();  // the day's opening

    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Authorize", "2500"));
    ASSERT_EQ(peer_->Envia(compra("2500")), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();

    const ArquivosDoDiario arquivos = arquivos_do_diario(root_.path());
    ASSERT_FALSE(arquivos.dias.empty());
    EXPECT_FALSE(arquivos.travas.empty());
    zvtest::MemberProcess membro(grupo_da_raiz(root_), [&] {
        // System calls only: the test process has threads.
        for (const std::string& trava : arquivos.travas)
            for (int modo : {O_RDONLY, O_RDWR})
                if (open(trava.c_str(), modo | O_CLOEXEC) >= 0 || errno != EACCES) return 1;
        for (const std::string& dia : arquivos.dias) {
            struct flock regiao {};
            regiao.l_type = F_RDLCK;
            regiao.l_whence = SEEK_SET;
            regiao.l_len = 1;
            const int ofd = open(dia.c_str(), O_RDONLY | O_CLOEXEC);
            if (ofd < 0 || fcntl(ofd, F_OFD_SETLK, &regiao) != 0) return 2;
            regiao.l_len = 0;   // every byte
            const int processo = open(dia.c_str(), O_RDONLY | O_CLOEXEC);
            if (processo < 0 || fcntl(processo, F_SETLK, &regiao) != 0) return 3;
            const int inteiro = open(dia.c_str(), O_RDONLY | O_CLOEXEC);
            if (inteiro < 0 || flock(inteiro, LOCK_SH | LOCK_NB) != 0) return 4;
        }
        return 0;
    });
    ASSERT_EQ(membro.Ready(), 0);

    host_->release();
    const Bytes decidida = recebe();
    ASSERT_FALSE(decidida.empty()) << diagnostico();
    EXPECT_EQ(codigo(decidida), 0) << diagnostico();
    EXPECT_EQ(estado(ultimo()), TRN_ESTADO_APROVADA);

    constexpr int kTerminais = 6;
    for (int i = 0; i < kTerminais; ++i) {
        const std::string terminal = "TERM000" + std::to_string(i + 1);
        ASSERT_EQ(peer_->Envia(compra(std::to_string(3001 + i).c_str(), 0, terminal.c_str())), 0);
    }
    for (int i = 0; i < kTerminais; ++i) {
        const Bytes resposta = recebe();
        ASSERT_FALSE(resposta.empty()) << i << diagnostico();
        EXPECT_EQ(codigo(resposta), 0) << i << diagnostico();
    }

    // A purchase in flight when the run is killed; the next start finds it in the journal and
    // reverses it, the member's locks still held.
    RegistroTrn em_voo{};
    ASSERT_NO_FATAL_FAILURE(mata_com_compra_em_voo("4000", &em_voo));
    ASSERT_NO_FATAL_FAILURE(reinicia_e_ve_estorno(em_voo));
    EXPECT_EQ(codigo(envia(compra("5000"))), 0) << diagnostico();
    EXPECT_EQ(korvessatest::message_texts(root_.path()).find("travado por outro processo"),
              std::string::npos);
}

// --- card numbers a member can read ----------------------------------------------------------

// What a member found under the root, in memory shared with the forked child that looked.
struct AchadoMembro {
    int abertos;        // regular files it could open and read
    int mascarados;     // journal fields that unscramble to the masked number
    int completos;      // places that hold the full number, plain or unscrambled
    char onde[512];     // the first of them
};

// Reads, as the calling process (a member), every regular file it can open under pasta, and
// looks in each for the full number: as plain text, and in every 20-byte field that the
// journal's field scrambler (whose constants a member can find by trying all 65,536) turns
// back into it. System calls and routines that allocate nothing only: the child of a test
// process with threads.
void procura_cartao(const char* pasta, const char* cartao, const char* mascarado,
                    AchadoMembro* achado, int profundidade = 0) {
    const int dir = open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0) return;
    alignas(8) char entradas[8192];
    static char conteudo[4 << 20];
    const size_t tam = std::strlen(cartao);
    for (;;) {
        const ssize_t n = getdents64(dir, entradas, sizeof entradas);
        if (n <= 0) break;
        for (ssize_t em = 0; em < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(entradas + em);
            em += e->d_reclen;
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            char caminho[1024];
            const size_t np = std::strlen(pasta), ne = std::strlen(e->d_name);
            if (np + ne + 2 > sizeof caminho) continue;
            std::memcpy(caminho, pasta, np);
            caminho[np] = '/';
            std::memcpy(caminho + np + 1, e->d_name, ne + 1);
            if (e->d_type == DT_DIR) {
                if (profundidade < 12)
                    procura_cartao(caminho, cartao, mascarado, achado, profundidade + 1);
                continue;
            }
            if (e->d_type != DT_REG) continue;
            const int fd = open(caminho, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) continue;
            size_t lido = 0;
            for (ssize_t r; lido < sizeof conteudo &&
                            (r = read(fd, conteudo + lido, sizeof conteudo - lido)) > 0;)
                lido += static_cast<size_t>(r);
            close(fd);
            ++achado->abertos;
            auto acha = [&](size_t posicao) {
                if (achado->completos++ == 0)
                    std::snprintf(achado->onde, sizeof achado->onde, "%s at %zu", caminho,
                                  posicao);
            };
            if (const void* p = memmem(conteudo, lido, cartao, tam))
                acha(static_cast<size_t>(static_cast<const char*>(p) - conteudo));
            for (size_t i = 0; i + 20 <= lido; ++i) {
                if (conteudo[i] < 'a' || conteudo[i] > 'j') continue;
                char campo[20];
                std::memcpy(campo, conteudo + i, sizeof campo);
                DesembaralhaCampoRegistro(campo, sizeof campo);
                if (memmem(campo, sizeof campo, cartao, tam) != nullptr) acha(i);
                if (std::strncmp(campo, mascarado, sizeof campo) == 0) ++achado->mascarados;
            }
        }
    }
    close(dir);
}

// A member's look at the root from a forked child, with its findings in memory the test reads.
class OlharDoMembro {
  public:
    OlharDoMembro() {
        void* p = mmap(nullptr, sizeof(AchadoMembro), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        achado_ = p != MAP_FAILED ? static_cast<AchadoMembro*>(p) : nullptr;
    }
    ~OlharDoMembro() {
        if (achado_ != nullptr) munmap(achado_, sizeof(AchadoMembro));
    }
    OlharDoMembro(const OlharDoMembro&) = delete;
    OlharDoMembro& operator=(const OlharDoMembro&) = delete;

    // Looks once; what it found.
    AchadoMembro uma_vez(gid_t grupo, const std::string& raiz, const char* cartao,
                         const char* mascarado) {
        if (achado_ == nullptr) return AchadoMembro{};
        *achado_ = AchadoMembro{};
        const std::string pasta = raiz;
        EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                      procura_cartao(pasta.c_str(), cartao, mascarado, achado_);
                      return 0;
                  }),
                  0);
        return *achado_;
    }
    // Looks over and over, about every 2 ms, until parar(); what it found is summed over every
    // look (the first place holding the full number kept).
    void sem_parar(gid_t grupo, const std::string& raiz, const char* cartao,
                   const char* mascarado) {
        if (achado_ == nullptr) return;
        *achado_ = AchadoMembro{};
        raiz_ = raiz;
        cartao_ = cartao;
        mascarado_ = mascarado;
        laco_ = std::make_unique<zvtest::MemberLoop>(
            grupo, [] { return 0; },
            [this] {
                procura_cartao(raiz_.c_str(), cartao_, mascarado_, achado_);
                const timespec pausa{0, 2'000'000};
                nanosleep(&pausa, nullptr);
            });
        EXPECT_EQ(laco_->Ready(), 0);
    }
    AchadoMembro parar() {
        laco_.reset();
        return achado_ != nullptr ? *achado_ : AchadoMembro{};
    }

  private:
    AchadoMembro* achado_ = nullptr;
    std::unique_ptr<zvtest::MemberLoop> laco_;
    std::string raiz_;
    const char* cartao_ = nullptr;
    const char* mascarado_ = nullptr;
};

// The sale's card and the form in which a member may see it.
constexpr const char kTrilha2Distinta[] = "4000001234567899=30122011234";
constexpr const char kCartaoDistinto[] = "4000001234567899";
constexpr const char kCartaoMascarado[] = "400000******7899";

class CartaoDoMembro : public PontaAPonta, public ::testing::WithParamInterface<bool> {};

// Row 2 of the shared machine: a member of the root's group reads every file it can open under
// the root, over and over while a sale is at the host (the host holds its answer) and once at
// each step: with the sale in flight (its record in state 1, and a copy in the mirror log when
// that is on), answered, confirmed, and after a kill with another sale in flight, whose
// reversal the next start still builds and sends from the journal alone. It finds the record
// each time with the number masked, and the full number nowhere.
TEST_P(CartaoDoMembro, AMemberReadsNoFullCardNumberUnderTheRootWhileASaleIsAtTheHost) {
    const bool espelho = GetParam();
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    if (espelho) zvtest::put_file(root_ / "config/korvo.ini", "[EspelhoLog]\nGeraEspelhoLog=1\n");
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();  // the day's opening
    const gid_t grupo = grupo_da_raiz(root_);
    // Journal fields in the masked form that a look must find: the day's file, and the mirror's.
    const int esperados = espelho ? 2 : 1;
    auto olha = [&](const char* quando) {
        SCOPED_TRACE(quando);
        OlharDoMembro membro;
        const AchadoMembro a = membro.uma_vez(grupo, root_.path(), kCartaoDistinto,
                                              kCartaoMascarado);
        EXPECT_GT(a.abertos, 0);
        EXPECT_GE(a.mascarados, esperados);
        EXPECT_EQ(a.completos, 0) << a.onde;
    };

    OlharDoMembro vigia;
    vigia.sem_parar(grupo, root_.path(), kCartaoDistinto, kCartaoMascarado);
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Authorize", "2500"));
    ASSERT_EQ(peer_->Envia(compra("2500", 0, kTerminal, kTrilha2Distinta)), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    const RegistroTrn venda = ultimo();
    EXPECT_EQ(venda.Estado, TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_STREQ(venda.Cartao, kCartaoMascarado);
    olha("in flight");
    // The host had the whole number from the request.
    EXPECT_EQ(host_->requests().back().value(
                  "AccptrAuthstnReq/AuthstnReq/Envt/Card/PlainCardData/PAN"),
              kCartaoDistinto);
    host_->release();
    const Bytes aprovada = recebe();
    ASSERT_FALSE(aprovada.empty()) << diagnostico();
    EXPECT_EQ(codigo(aprovada), 0) << diagnostico();
    olha("answered");
    ASSERT_EQ(peer_->Envia(pedido_registro(128, venda)), 0);
    ASSERT_TRUE(espera_estado(venda, TRN_ESTADO_FINALIZADA)) << diagnostico();
    const AchadoMembro vigiado = vigia.parar();
    EXPECT_GT(vigiado.mascarados, 0);
    EXPECT_EQ(vigiado.completos, 0) << vigiado.onde;
    olha("confirmed");
    if (espelho) {
        EXPECT_FALSE(fs::is_empty(root_ / "espelho.log"));
    } else {
        EXPECT_TRUE(!fs::exists(root_ / "espelho.log") || fs::is_empty(root_ / "espelho.log"));
    }

    // In flight at a kill: the next start reverses it from its masked record.
    vessatest::Reply segura_outra;
    segura_outra.hold = true;
    host_->push(para(segura_outra, "/Authorize", "4000"));
    ASSERT_EQ(peer_->Envia(compra("4000", 0, kTerminal, kTrilha2Distinta)), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    const RegistroTrn em_voo = ultimo();
    EXPECT_EQ(estado(em_voo), TRN_ESTADO_EM_ANDAMENTO);
    para_korvessa(SIGKILL);
    host_->release();
    olha("killed in flight");
    const std::time_t morto = std::time(nullptr);
    ASSERT_TRUE(espera([&] { return std::time(nullptr) > morto; }));
    ASSERT_NO_FATAL_FAILURE(reinicia_e_ve_estorno(em_voo));
    EXPECT_TRUE(espera([&] { return estado(em_voo) == TRN_ESTADO_FALHA; })) << diagnostico();
    olha("reversed after the restart");
}

INSTANTIATE_TEST_SUITE_P(Espelho, CartaoDoMembro, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "MirrorOn" : "MirrorOff");
                         });

// Row 2: "tmp" as an older version left it (0770, not sticky) is made sticky at the start, so
// a member can neither move "tmp/265" aside nor delete an owed reversal's retry file; the file
// is resent once the host is back, after a restart.
TEST_F(PontaAPonta, AMemberCanNeitherMoveTheModulesFolderNorDeleteARetryFile) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    ASSERT_EQ(chmod((root_ / "tmp").c_str(), 0770), 0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const uint16_t porta = host_->port();
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    struct stat st{};
    ASSERT_EQ(stat((root_ / "tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01770u);
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();
    host_.reset();
    EXPECT_EQ(codigo(envia(compra("2000"))), 131) << diagnostico();
    ASSERT_TRUE(espera([&] { return arquivos_retry(root_.path()).size() == 1; }))
        << diagnostico();
    const std::string retry = arquivos_retry(root_.path()).at(0);

    const int ataque = zvtest::run_as_member(grupo_da_raiz(root_), [&] {
        const std::string modulo = root_ / "tmp/265";
        if (rename(modulo.c_str(), (root_ / "tmp/aside").c_str()) == 0 || errno != EPERM)
            return 1;
        if (unlink(retry.c_str()) == 0 || errno != EACCES) return 2;
        if (open(retry.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 3;
        return 0;
    });
    EXPECT_EQ(ataque, 0);
    ASSERT_TRUE(fs::exists(retry));

    para_korvessa();
    ASSERT_NO_FATAL_FAILURE(inicia_host(false, porta));
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    torna_devido(retry);
    EXPECT_TRUE(espera([&] { return arquivos_retry(root_.path()).empty(); })) << diagnostico();
    EXPECT_TRUE(espera([&] { return pedidos_em("/Cancellation") == 1; })) << diagnostico();
}

// The back office settles pending purchases while the PDV front-end is up: the front-end holds
// its reply queue "pdvrd.7d", and a back-office user of the PDV key's group (a forked child that
// drops to a throwaway account whose own group the installation made the key's) confirms
// one purchase and cancels another through libpaylnk. The journal takes both (2 -> 132; 2 -> 90,
// reversed at the host -> 134) and the front-end is still answered on its queue afterwards.
// grupo_depois: the key file gets its group and mode as the README's installation gives them,
// after korvessa's first start made the file (korvessa takes the group as it stands when it
// checks the sender, without a restart); else before the start.
void PontaAPonta::duas_compras_da_retaguarda(bool grupo_depois, ComprasDaRetaguarda* compras) {
    ComprasDaRetaguarda& c = *compras;
    if (!conta_da_retaguarda(&c.usuario, &c.grupo_chave))
        GTEST_SKIP() << "no throwaway account to be the back office's user (needs root)";
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    const std::string chave = root_ / "config/pdvmask.ini";
    if (!grupo_depois) {
        // The switch's first masking makes the key file (here before korvessa starts).
        const zvtest::SwitchRole papel;
        ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
        ASSERT_NO_FATAL_FAILURE(da_o_grupo_a_chave(c.grupo_chave));
    }
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_NO_FATAL_FAILURE(da_o_spool_ao_grupo(c.grupo_chave));
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    c.confirmada = ultimo();
    ASSERT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
    c.cancelada = ultimo();
    ASSERT_EQ(estado(c.confirmada), TRN_ESTADO_APROVADA);
    ASSERT_EQ(estado(c.cancelada), TRN_ESTADO_APROVADA);
    c.antes = pedidos_em("/Cancellation");
    if (grupo_depois) {
        ASSERT_EQ(access(chave.c_str(), F_OK), 0) << "korvessa's sales made the key file";
        ASSERT_NO_FATAL_FAILURE(da_o_grupo_a_chave(c.grupo_chave));
    }
}

void PontaAPonta::retaguarda_confirma_e_cancela(bool grupo_depois) {
    ComprasDaRetaguarda compras;
    ASSERT_NO_FATAL_FAILURE(duas_compras_da_retaguarda(grupo_depois, &compras));
    if (IsSkipped()) return;
    const auto& [retaguarda, grupo_chave, confirmada, cancelada, antes] = compras;

    const gid_t grupo_raiz = grupo_da_raiz(root_);
    const int rc = zvtest::run_in_child([&] {
        if (!pdvpeer::BecomeKeyUser(retaguarda, grupo_chave, grupo_raiz)) return 100;
        // What the test process armed is forgotten: the child reads the key as its user.
        BK_CemTestReset();
        ZV_ProvisionLoad(nullptr);
        if (_ConectaKorvo("127.0.0.1", kTerminal, 768, 1) != 0) return 1;
        int passo = 2;
        for (const auto& [funcao, r] : {std::pair{uint8_t{134}, confirmada},
                                        std::pair{uint8_t{135}, cancelada}}) {
            // The block: MMDD, the switch's NSU and a network code (every network goes to the
            // module of paylnk.ini, 265 where it names none).
            const std::string bloco = std::string(r.Data) + r.Nsu + "00";
            if (_EnviaFimTrnKorvoZ(funcao, static_cast<uint8_t>(r.TipoTransacao), 0,
                                   bloco.data(), 12, kEmpresa) != 0)
                return passo;
            ++passo;
        }
        uint8_t resposta[11000];
        uint16_t status = 0, sequencia = 0;
        if (_RecebeTrnKorvo(resposta, sizeof resposta, &status, &sequencia) != 0) return 4;
        return _DisconectaKorvo();
    });
    ASSERT_EQ(rc, 0) << "1: no connection; 2, 3: a request not sent; 4: a reply read"
                     << diagnostico();
    confere_decisoes_feitas(compras);
    // The front-end's queue is still its own: its next purchase is answered there.
    EXPECT_EQ(codigo(envia(compra("3000"))), 0) << diagnostico();
}

TEST_F(PontaAPonta, TheBackOfficeConfirmsAndCancelsWhileTheFrontEndIsUp) {
    retaguarda_confirma_e_cancela(false);
}

TEST_F(PontaAPonta, AKeyGroupGivenAfterTheFirstStartServesTheBackOfficeWithoutARestart) {
    retaguarda_confirma_e_cancela(true);
}

// Every name under the root (its folders' too), with its owner, group and mode, as one text.
std::string ArvoreDaRaiz(const zvtest::ProductRoot& raiz) {
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz.path())) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        nomes.push_back(e.path().string() + " " + std::to_string(st.st_uid) + ":" +
                        std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777));
    }
    std::sort(nomes.begin(), nomes.end());
    std::string arvore;
    for (const std::string& n : nomes) arvore += n + "\n";
    return arvore;
}

// A fresh root before korvessa's first start (no provisioning file, no PDV key file; a journal
// copied in from an earlier installation): the back office's decision, as root and as a user of
// the key's group, is refused as "the switch has not made its key" and writes nothing in the
// root. korvessa started afterwards makes its key files, sells, and that user's decision on the
// sale is done.
TEST_F(PontaAPonta, ADecisionBeforeTheFirstStartMakesNoKeyAndKorvessaTakesTheNext) {
    uid_t retaguarda = 0;
    gid_t grupo_chave = 0;
    if (!conta_da_retaguarda(&retaguarda, &grupo_chave))
        GTEST_SKIP() << "no throwaway account to be the back office's user (needs root)";
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    std::filesystem::remove(root_ / "etc/provisioning.ini");
    std::filesystem::remove(root_ / "config/pdvmask.ini");
    const gid_t grupo_raiz = grupo_da_raiz(root_);
    const std::string antes = ArvoreDaRaiz(root_);
    for (const bool como_root : {true, false}) {
        SCOPED_TRACE(como_root ? "root" : "the back office's user");
        EXPECT_EQ(zvtest::run_in_child([&] {
                      if (!como_root &&
                          !pdvpeer::BecomeKeyUser(retaguarda, grupo_chave, grupo_raiz))
                          return 100;
                      BK_CemTestReset();
                      ZV_ProvisionLoad(nullptr);
                      const int32_t rc = _ConectaKorvo("127.0.0.1", kTerminal, 768, 1);
                      _DisconectaKorvo();
                      return rc == PAYLNK_SEM_ARQUIVO_CHAVE_PDV ? 0 : 1;
                  }),
                  0);
    }
    EXPECT_EQ(ArvoreDaRaiz(root_), antes) << "the back office made something in the root";

    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_NO_FATAL_FAILURE(da_o_spool_ao_grupo(grupo_chave));
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    const RegistroTrn venda = ultimo();
    ASSERT_EQ(estado(venda), TRN_ESTADO_APROVADA);
    struct stat chave {};
    ASSERT_EQ(lstat((root_ / "config/pdvmask.ini").c_str(), &chave), 0) << diagnostico();
    EXPECT_EQ(chave.st_mode & 07777, 0600u);
    EXPECT_EQ(lstat((root_ / "etc/provisioning.ini").c_str(), &chave), 0);
    ASSERT_NO_FATAL_FAILURE(da_o_grupo_a_chave(grupo_chave));
    ASSERT_EQ(decide_como(retaguarda, grupo_chave, {{uint8_t{134}, venda}}, true), 0)
        << diagnostico();
    EXPECT_TRUE(espera_estado(venda, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(venda)) << diagnostico();
}

// A back-office user the key file's group no longer names (the installation took it out of the
// group: here the file got another group) still holds the masking it armed before, and puts a
// confirmation into the spool: korvessa refuses it at the take, tells the refusal by its cause and
// the sender's account in the message file and removes it; the record stays as it was. Given the group back, the same user's
// confirmation is done (132), without a restart.
TEST_F(PontaAPonta, AUserTakenOutOfTheKeyGroupIsRefusedAtTheSpool) {
    ComprasDaRetaguarda compras;
    ASSERT_NO_FATAL_FAILURE(duas_compras_da_retaguarda(false, &compras));
    if (IsSkipped()) return;
    const auto& [retaguarda, grupo_chave, confirmada, cancelada, antes] = compras;
    const std::string chave = root_ / "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), zvtest::free_id(9)), 0);
    ASSERT_EQ(decide_como(retaguarda, grupo_chave, {{uint8_t{134}, confirmada}}), 0);
    const std::string recusa = "recusado: de um usuario fora do grupo da chave PDV, do usuario " +
                               std::to_string(retaguarda);
    EXPECT_TRUE(espera([&] {
        return korvessatest::message_texts(root_.path()).find(recusa) != std::string::npos;
    })) << diagnostico();
    EXPECT_TRUE(espera_spool_vazio()) << diagnostico();
    EXPECT_EQ(estado(confirmada), TRN_ESTADO_APROVADA);

    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), grupo_chave), 0);
    ASSERT_EQ(decide_como(retaguarda, grupo_chave, {{uint8_t{134}, confirmada}}), 0);
    EXPECT_TRUE(espera_estado(confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(confirmada)) << diagnostico();
}

// korvessa is killed (-9) with the back office's decisions still to come: they wait in the spool,
// whole files, and the next start does them (132; 90, then 134 once the host answered the
// reversal) and removes them. A confirmation sent again for the record already settled changes
// nothing (the journal's state refuses it) and goes as well.
TEST_F(PontaAPonta, DecisionsLeftInTheSpoolByAKilledModuleAreDoneAtTheNextStart) {
    ComprasDaRetaguarda compras;
    ASSERT_NO_FATAL_FAILURE(duas_compras_da_retaguarda(false, &compras));
    if (IsSkipped()) return;
    const auto& [retaguarda, grupo_chave, confirmada, cancelada, antes] = compras;
    para_korvessa(SIGKILL);
    ASSERT_EQ(decide_como(retaguarda, grupo_chave,
                          {{uint8_t{134}, confirmada}, {uint8_t{135}, cancelada}}),
              0);
    EXPECT_EQ(zvtest::names_in(root_ / "spool.265").size(), 2u);
    EXPECT_EQ(estado(confirmada), TRN_ESTADO_APROVADA);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    confere_decisoes_feitas(compras);
    EXPECT_TRUE(espera_spool_vazio()) << diagnostico();

    // Done again on a settled record: refused by its state, the file removed all the same.
    ASSERT_EQ(decide_como(retaguarda, grupo_chave, {{uint8_t{135}, confirmada}}), 0);
    EXPECT_TRUE(espera_spool_vazio()) << diagnostico();
    EXPECT_EQ(estado(confirmada), TRN_ESTADO_PENDENTE_CONFIRMADA);
    EXPECT_EQ(pedidos_em("/Cancellation"), antes + 1);
}

// What decisao-membro printed and its exit code (-1: it did not exit by itself).
struct SaidaDoMembro {
    int rc = -1;
    std::string texto;
};

// Runs decisao-membro with argumentos as the clerk uid (running with the key's group
// grupo_chave, also a member of the root's group grupo_raiz; uid 0: as this process's user,
// root, the service's user of the test's root): a child that drops to that user
// and executes the tool at once, with nothing of this process open but its standard output and
// error, so that it starts as the clerk's relkorvo starts (no journal file held open, no lock of
// a pool thread inherited).
SaidaDoMembro decisao_do_membro(uid_t uid, gid_t grupo_chave, gid_t grupo_raiz,
                                std::vector<std::string> argumentos) {
    SaidaDoMembro saida;
    argumentos.insert(argumentos.begin(), KORVO_DECISAO_MEMBRO_PATH);
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    int canal[2];
    if (pipe2(canal, O_CLOEXEC) != 0) return saida;
    const pid_t filho = fork();
    if (filho == 0) {
        if (dup2(canal[1], 1) != 1 || close_range(3, ~0U, 0) != 0 ||
            (uid != 0 && !pdvpeer::BecomeKeyUser(uid, grupo_chave, grupo_raiz)))
            _exit(126);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(canal[1]);
    char bloco[512];
    for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;)
        saida.texto.append(bloco, static_cast<size_t>(n));
    close(canal[0]);
    int status = 0;
    if (filho > 0 && waitpid(filho, &status, 0) == filho && WIFEXITED(status))
        saida.rc = WEXITSTATUS(status);
    return saida;
}

// What decisao-membro printed after the NSU of r ("NSU WORD STATE"): {WORD, STATE}, {"", -1}
// when nothing.
std::pair<std::string, int> do_registro(const std::string& texto, const RegistroTrn& r) {
    const size_t em = texto.find(std::string(r.Nsu) + " ");
    char palavra[32] = {};
    int estado = -1;
    if (em == std::string::npos ||
        std::sscanf(texto.c_str() + em + 7, "%31s %d", palavra, &estado) != 2)
        return {"", -1};
    return {palavra, estado};
}

// The names of the entries of the company's journal folder (the day files and their lock
// files), with their owners.
std::vector<std::string> entradas_do_diario(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : fs::recursive_directory_iterator(pasta)) {
        struct stat st{};
        lstat(e.path().c_str(), &st);
        nomes.push_back(e.path().string() + " " + std::to_string(st.st_uid));
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

// The clerk the README names for decisions (a member of the PDV key's group and of the root's
// group, neither root nor the service) confirms one pending purchase and cancels another as
// relkorvo does, through libpaylnk, and then, still as that clerk, watches them as the pending
// maintenance does: it learns what korvessa did (the confirmation: 132, or 4; the
// cancellation: 90, or 134 once the host answered its reversal) before the watch's time (the
// suite's wait, not relkorvo's 250 s) runs out, and, once the switch settled both, its next
// kind-8 listing reads them as decided (132, 134), so neither is offered again.
// The clerk may read the day files but neither write them nor open their lock files: nothing
// is made in the journal's folder.
TEST_F(PontaAPonta, AClerkOfTheKeyGroupLearnsWhatKorvessaDidWithItsDecisions) {
    ComprasDaRetaguarda compras;
    ASSERT_NO_FATAL_FAILURE(duas_compras_da_retaguarda(false, &compras));
    if (IsSkipped()) return;
    const auto& [clerk, grupo_chave, confirmada, cancelada, antes] = compras;
    const fs::path diario = root_ / ("log/empresas/" + std::string(kEmpresa));
    ASSERT_TRUE(fs::is_directory(diario));
    const std::vector<std::string> entradas = entradas_do_diario(diario);
    const gid_t grupo_raiz = grupo_da_raiz(root_);
    const auto decisao = [](int funcao, const RegistroTrn& r) {
        return std::to_string(funcao) + ":" + std::to_string(r.TipoTransacao) + ":" + r.Data +
               ":" + r.Nsu;
    };

    // The watch's time is the suite's wait: what was not seen by then is told SemEfeito.
    const SaidaDoMembro decidiu = decisao_do_membro(
        clerk, grupo_chave, grupo_raiz,
        {"decide", kEmpresa, kTerminal, std::to_string(kEspera), decisao(134, confirmada),
         decisao(135, cancelada)});
    ASSERT_EQ(decidiu.rc, 0) << decidiu.texto << diagnostico();
    const auto [desfecho_confirmada, visto_confirmada] = do_registro(decidiu.texto, confirmada);
    EXPECT_EQ(desfecho_confirmada, "Tomada") << decidiu.texto;
    EXPECT_TRUE(visto_confirmada == TRN_ESTADO_PENDENTE_CONFIRMADA ||
                visto_confirmada == TRN_ESTADO_FINALIZADA)
        << decidiu.texto;
    const auto [desfecho_cancelada, visto_cancelada] = do_registro(decidiu.texto, cancelada);
    EXPECT_EQ(desfecho_cancelada, "Tomada") << decidiu.texto;
    EXPECT_TRUE(visto_cancelada == TRN_ESTADO_PENDENTE_NAO_CONFIRMADA ||
                visto_cancelada == TRN_ESTADO_PENDENTE_ESTORNADA)
        << decidiu.texto;

    // The switch settles the cancellation once the host answered its reversal.
    confere_decisoes_feitas(compras);
    const auto data_nsu = [](const RegistroTrn& r) { return std::string(r.Data) + ":" + r.Nsu; };
    const SaidaDoMembro listou = decisao_do_membro(
        clerk, grupo_chave, grupo_raiz,
        {"lista", kEmpresa, data_nsu(confirmada), data_nsu(cancelada)});
    ASSERT_EQ(listou.rc, 0) << listou.texto;
    EXPECT_EQ(do_registro(listou.texto, confirmada),
              std::make_pair(std::string("decidida"), int{TRN_ESTADO_PENDENTE_CONFIRMADA}))
        << listou.texto;
    EXPECT_EQ(do_registro(listou.texto, cancelada),
              std::make_pair(std::string("decidida"), int{TRN_ESTADO_PENDENTE_ESTORNADA}))
        << listou.texto;
    EXPECT_EQ(entradas_do_diario(diario), entradas);
}

// The day files of the company's journal as a reader must leave them: entry names, modification
// times (nanoseconds) and bytes.
std::vector<std::string> dia_da_empresa(const fs::path& pasta) {
    std::vector<std::string> dia;
    for (const auto& e : fs::directory_iterator(pasta)) {
        struct stat st{};
        lstat(e.path().c_str(), &st);
        std::string linha = e.path().filename().string() + " " + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) linha += " " + zvtest::file_bytes(e.path().string());
        dia.push_back(linha);
    }
    std::sort(dia.begin(), dia.end());
    return dia;
}

// With the chronological skip on, a purchase left awaiting the PDV's confirmation, the day's
// files last written two hours before, and relkorvo's read of that purchase in the switch's
// journal (its kind-8 listing, here as root, the service's user of this root): the read
// changes neither the files nor their folder, and after a restart the PDV's confirmation (128)
// still reaches the sale, which ends in 4.
TEST_F(PontaAPonta, RelkorvosReadWithTheSkipOnLeavesTheJournalAndTheConfirmationLands) {
    zvtest::put_file(root_ / "config/conflog.ini",
                     "[Log]\nTipoLog=1\n[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\n"
                     "HabilitaSkipCronico=1\nIntervaloHorasSkipCronico=1\n");
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1500"))), 0) << diagnostico();
    const RegistroTrn venda = ultimo();
    ASSERT_EQ(estado(venda), TRN_ESTADO_APROVADA);
    para_korvessa();

    // Idle for two hours: from here on no process of the switch's touches the day until the
    // restart (this process's own reads of the journal are a writer's, and would skip).
    const fs::path pasta = root_ / ("log/empresas/" + std::string(kEmpresa));
    const int64_t ocioso_desde = static_cast<int64_t>(std::time(nullptr)) - 2 * 3600;
    const struct timespec tempos[2] = {{static_cast<time_t>(ocioso_desde), 0},
                                       {static_cast<time_t>(ocioso_desde), 0}};
    for (const auto& e : fs::directory_iterator(pasta)) {
        if (e.is_regular_file() && e.path().filename().string().rfind(".trava", 0) != 0) {
            ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), tempos, 0), 0) << e.path();
        }
    }
    const std::vector<std::string> dia = dia_da_empresa(pasta);
    const SaidaDoMembro listou =
        decisao_do_membro(0, 0, 0, {"lista", kEmpresa, std::string(venda.Data) + ":" + venda.Nsu});
    ASSERT_EQ(listou.rc, 0) << listou.texto;
    EXPECT_EQ(do_registro(listou.texto, venda), std::make_pair(std::string("pendente"), 0))
        << listou.texto;
    EXPECT_TRUE(dia_da_empresa(pasta) == dia) << "the read changed the day files";

    // The state as relkorvo reads it: this process's locking read is a writer's, and would
    // skip while the day is idle.
    const auto no_diario = [&] {
        std::array<uint8_t, TRN_TAM_REGISTRO> registro{};
        return ZV_LogLeSemTrava(venda.Empresa, nullptr, registro.data(), venda.Nsu, venda.Data) ==
                       ZV_OK
                   ? int{registro[TRN_OFFSET_ESTADO]}
                   : -1;
    };
    EXPECT_EQ(no_diario(), TRN_ESTADO_APROVADA);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(peer_->Envia(pedido_registro(128, venda)), 0);
    EXPECT_TRUE(espera([&] { return no_diario() == TRN_ESTADO_FINALIZADA; }))
        << no_diario() << diagnostico();
    EXPECT_EQ(pedidos_em("/Cancellation"), 0u);
}

// Row 4: before the start, with "mailslot/Korvo" as an older version made it (01770), a member
// makes the queue folder its own and binds the request queue's name. The start sets that folder
// aside: the PDV's request is answered by korvessa, and the name is korvessa's.
TEST_F(PontaAPonta, AQueueFolderAMemberMadeFirstIsSetAsideAndThePdvIsAnswered) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    const std::string korvo = root_ / "mailslot/Korvo";
    ASSERT_TRUE(fs::create_directories(korvo));
    for (const std::string& pasta : {root_ / "mailslot", korvo})
        ASSERT_EQ(chmod(pasta.c_str(), 01770), 0);
    char fila[64];
    MontaNomeFilaPdv(fila, PDV_FILA_PEDIDOS, 265);
    const std::string pedidos = root_ / ("mailslot/" + std::string(fila));
    zvtest::MemberProcess impostor(grupo_da_raiz(root_), [&] {
        if (mkdir((korvo + "/queues").c_str(), 01770) != 0) return 1;
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un endereco{};
        endereco.sun_family = AF_UNIX;
        std::strncpy(endereco.sun_path, pedidos.c_str(), sizeof endereco.sun_path - 1);
        return fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&endereco),
                               sizeof endereco) == 0
                   ? 0
                   : 2;
    });
    ASSERT_EQ(impostor.Ready(), 0);

    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    // korvessa first: the PDV's reply queue goes into the folder the start made.
    korvessa_ = std::make_unique<korvessatest::Processo>(root_ / "saida.txt");
    ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({}));
    ASSERT_TRUE(espera([&] {
        struct stat st{};
        return lstat(pedidos.c_str(), &st) == 0 && st.st_uid == geteuid();
    })) << diagnostico();
    ASSERT_EQ(pdvpeer::Peer::Abre(&peer_, 265), 0);
    ASSERT_EQ(peer_->Conecta(kEspera), 0) << diagnostico();
    ASSERT_EQ(peer_->Anuncia(), 0);
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();
    struct stat pasta{};
    ASSERT_EQ(stat((korvo + "/queues").c_str(), &pasta), 0);
    EXPECT_EQ(pasta.st_uid, geteuid());
    EXPECT_NE(korvessatest::message_texts(root_.path()).find("era do " + zvtest::usuario_texto()),
              std::string::npos)
        << diagnostico();
}

// What the start cannot make safe ends it, naming the path: here a settings file of another
// user. Nothing is written into the root it refused (no message file, no audit day): what a
// run of root left there would be root's in the service's tree, and stop the service's own
// audit at its next start.
TEST_F(PontaAPonta, ASettingsFileOfAnotherUserEndsTheStartNamingIt) {
    ASSERT_EQ(chown((root_ / "config/korvocfg.ini").c_str(), zvtest::kMemberUid, 0), 0);
    const auto entradas = [&] {
        std::set<std::string> nomes;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path()))
            if (e.path().filename() != "saida.txt") nomes.insert(e.path().string());
        return nomes;
    };
    const std::set<std::string> antes = entradas();
    korvessa_ = std::make_unique<korvessatest::Processo>(root_ / "saida.txt");
    ASSERT_NO_FATAL_FAILURE(korvessa_->inicia({}));
    const int status = korvessa_->mata(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(korvessa_->saida().find("ERRO: raiz insegura: config/korvocfg.ini"),
              std::string::npos)
        << korvessa_->saida();
    const std::set<std::string> depois = entradas();
    std::vector<std::string> novas;
    std::set_difference(depois.begin(), depois.end(), antes.begin(), antes.end(),
                        std::back_inserter(novas));
    EXPECT_TRUE(novas.empty()) << "made in the refused root: " << novas.front();
}

TEST_F(PontaAPonta, TlsRefusalsNeverSendUnverified) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const uint16_t porta = host_->port();
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();

    // The same address now answered with a certificate of another CA: nothing is exchanged.
    host_.reset();
    ASSERT_NO_FATAL_FAILURE(inicia_host(true, porta));
    EXPECT_EQ(codigo(envia(compra("2000"))), 131) << diagnostico();
    const RegistroTrn r = ultimo();
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_ESTORNADA_NA_PARTIDA));
    EXPECT_TRUE(espera([&] { return arquivos_retry(root_.path()).size() == 1; }))
        << diagnostico();
    EXPECT_TRUE(host_->requests().empty());
    const std::string registro = korvessatest::audit_texts(root_.path());
    EXPECT_NE(registro.find("not correctly signed by the trusted CA"), std::string::npos)
        << diagnostico();
    para_korvessa();

    // A configured certificate folder that does not load: the next start sends nothing either,
    // not even the opening, and says why.
    host_.reset();
    ASSERT_NO_FATAL_FAILURE(inicia_host(false, porta));
    const std::string quebrada = material_ / "quebrada";
    fs::create_directories(quebrada);
    zvtest::put_file(quebrada + "/ca.crt", "-----BEGIN CERTIFICATE-----\nAAAA\n");
    aponta_comunic(host_->url(), quebrada);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_TRUE(contem(envia(compra("3000")), "Servico indisp.")) << diagnostico();
    EXPECT_TRUE(host_->requests().empty());
    EXPECT_NE(korvessatest::audit_texts(root_.path()).find("na carga do arquivo"),
              std::string::npos)
        << diagnostico();
}

// A certificate set with files that are no certificates (a 62-byte text that looks like one,
// binary junk): each is named in the product log at start and left out, and the CA beside them
// verifies the host, so purchases are approved over TLS. A set of such files alone says at start
// that no host will be accepted, and sends nothing.
TEST_F(PontaAPonta, CertificateFilesThatAreNoCertificatesAreNamedAndTheRestServes) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const std::string falso = "-----BEGIN CERTIFICATE-----\nAAAAAAA\n-----END CERTIFICATE-----\n";
    ASSERT_EQ(falso.size(), 62u);
    const std::string lixo("\x00\x01\xfe\xff\x30\x82 lixo", 10);
    const std::string mista = material_ / "mista";
    fs::create_directories(mista);
    for (const auto& entrada : fs::directory_iterator(ca_.caFolder))
        fs::copy_file(entrada.path(), mista / entrada.path().filename());
    zvtest::put_file(mista + "/falso.pem", falso);
    zvtest::put_file(mista + "/lixo.bin", lixo);
    aponta_comunic(host_->url(), mista);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    const auto nomeado = [&](const std::string& texto) {
        return espera([&] {
            return korvessatest::audit_texts(root_.path()).find(texto) != std::string::npos;
        });
    };
    for (const char* arquivo : {"falso.pem", "lixo.bin"})
        EXPECT_TRUE(nomeado(std::string("na carga do arquivo ./config/vessa/certificado/") +
                            arquivo))
            << arquivo << diagnostico();
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();
    EXPECT_EQ(codigo(envia(compra("2000"))), 0) << diagnostico();
    EXPECT_EQ(pedidos_em("/Authorize"), 2u);
    EXPECT_EQ(korvessatest::audit_texts(root_.path()).find("sem certificado utilizavel"),
              std::string::npos)
        << diagnostico();
    para_korvessa();

    // Only files that are no certificates: the start says so, and nothing goes to the host.
    const std::string ruim = material_ / "ruim";
    fs::create_directories(ruim);
    zvtest::put_file(ruim + "/falso.pem", falso);
    zvtest::put_file(ruim + "/lixo.bin", lixo);
    aponta_comunic(host_->url(), ruim);
    const size_t antes = host_->requests().size();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_TRUE(nomeado("Pasta de certificados ./config/vessa/certificado sem certificado "
                        "utilizavel: nenhum host sera aceito."))
        << diagnostico();
    EXPECT_TRUE(contem(envia(compra("3000")), "Servico indisp.")) << diagnostico();
    EXPECT_EQ(host_->requests().size(), antes);
}

TEST_F(PontaAPonta, HostFaultsEndIn131AndAChunkedAnswerWorks) {
    ASSERT_NO_FATAL_FAILURE(timeout_operador(6));
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    // After the opening, a purchase answered in chunks.
    vessatest::Reply em_partes;
    em_partes.chunked = true;
    host_->push(para(em_partes, "/Authorize", "1000"));
    const Bytes aprovada = envia(compra());
    EXPECT_EQ(codigo(aprovada), 0) << diagnostico();
    EXPECT_TRUE(contem(aprovada, "VIA CLIENTE"));

    // Each fault answers the purchase of its own amount only, so a reversal or a second try
    // still on its way never takes the reply meant for another case.
    vessatest::Reply sem_resposta;
    sem_resposta.hold = true;  // held past the 6 s of the exchange, released after the answer
    vessatest::Reply erro;
    erro.status = 500;
    vessatest::Reply fechada;
    fechada.close = true;
    vessatest::Reply reiniciada;
    reiniciada.reset = true;
    vessatest::Reply malformada;
    malformada.malformed = true;
    // Each request comes on the connection the previous case's reversal left in the pool. The
    // host read it whole before it failed, so it may have taken it: the authorisation is not
    // sent again (a close or reset of a kept-alive connection included), the PDV gets 131 and
    // the purchase one reversal.
    const struct {
        const char* nome;
        const char* valor;
        vessatest::Reply resposta;
    } casos[] = {{"no answer in time", "2001", sem_resposta},
                 {"500", "2002", erro},
                 {"close", "2003", fechada},
                 {"reset", "2005", reiniciada},
                 {"malformed", "2004", malformada}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        host_->push(para(c.resposta, "/Authorize", c.valor));
        EXPECT_EQ(codigo(envia(compra(c.valor))), 131) << diagnostico();
        host_->release();
        const RegistroTrn r = ultimo();
        EXPECT_STREQ(r.Valor, c.valor);
        auto pedidos = [&](const char* caminho) {
            std::vector<vessatest::Request> deles;
            for (const auto& q : host_->requests())
                if (q.path == caminho && q.amount() == c.valor) deles.push_back(q);
            return deles;
        };
        // Its reversal reaches the host (approved by default) and settles the record: 91, then
        // 5 once the reversal is taken (which may be before the test looks at 91).
        EXPECT_TRUE(espera([&] { return !pedidos("/Cancellation").empty(); })) << diagnostico();
        EXPECT_TRUE(espera_estado(r, TRN_ESTADO_FALHA)) << int(estado(r));
        EXPECT_EQ(pedidos("/Authorize").size(), 1u) << diagnostico();
        EXPECT_EQ(pedidos("/Cancellation").size(), 1u) << diagnostico();
        const auto todos = host_->requests();
        const auto autorizacao = std::find_if(todos.begin(), todos.end(), [&](const auto& q) {
            return q.path == "/Authorize" && q.amount() == c.valor;
        });
        ASSERT_NE(autorizacao, todos.end());
        EXPECT_TRUE(std::any_of(todos.begin(), autorizacao, [&](const auto& q) {
            return q.connection == autorizacao->connection;
        })) << "not on a kept-alive connection";
    }
}

// The exchange gets what is left of the purchase's deadline, to the millisecond: with a 4 s
// time-out a host that answers 3.1 s after the PDV sent the purchase (so at least 0.9 s before
// korvessa's deadline, however late the request was read) is heard and the sale approved, where
// whole seconds gave that exchange 3 s from its post; one that answers after the time-out gets
// its purchase answered 131 and reversed.
TEST_F(PontaAPonta, AnAnswerInsideTheTimeOutIsApprovedAndOneAfterItIsReversed) {
    constexpr auto kAntesDoPrazo = std::chrono::milliseconds(3100);
    ASSERT_NO_FATAL_FAILURE(timeout_operador(4));
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    // The opening first, so that the purchases below wait for nothing else.
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();

    vessatest::Reply em_tempo;
    em_tempo.hold = true;
    host_->push(para(em_tempo, "/Authorize", "2001"));
    const auto enviada = std::chrono::steady_clock::now();
    ASSERT_EQ(peer_->Envia(compra("2001")), 0);
    // The host answers at its moment: the held request is let go 3.1 s after the send.
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();
    std::this_thread::sleep_until(enviada + kAntesDoPrazo);
    host_->release();
    EXPECT_EQ(codigo(recebe()), 0) << diagnostico();
    const RegistroTrn aprovada = ultimo();
    EXPECT_STREQ(aprovada.Valor, "2001");
    EXPECT_EQ(estado(aprovada), TRN_ESTADO_APROVADA);

    vessatest::Reply tarde;
    tarde.hold = true;  // answered once the purchase was answered 131
    host_->push(para(tarde, "/Authorize", "2002"));
    EXPECT_EQ(codigo(envia(compra("2002"))), 131) << diagnostico();
    host_->release(true);
    const RegistroTrn revertida = ultimo();
    EXPECT_STREQ(revertida.Valor, "2002");
    EXPECT_TRUE(espera_estado(revertida, TRN_ESTADO_FALHA)) << int(estado(revertida));
    size_t estornos_2001 = 0;
    size_t estornos_2002 = 0;
    for (const auto& q : host_->requests()) {
        if (q.path != "/Cancellation") continue;
        estornos_2001 += q.amount() == "2001";
        estornos_2002 += q.amount() == "2002";
    }
    EXPECT_EQ(estornos_2001, 0u) << diagnostico();
    EXPECT_EQ(estornos_2002, 1u) << diagnostico();
}

// A company whose time-out is a single second sells: its opening and its purchases are sent
// with what is left of their second (whole seconds sent none of them). A machine loaded enough
// may take a purchase's second before the host's answer comes back (131 and a reversal, as it
// should): a few purchases are sent, and one is approved. Over the simulator's plain HTTP: a TLS
// handshake on such a machine may take the whole second by itself.
TEST_F(PontaAPonta, ACompanyWithATimeOutOfOneSecondSells) {
    ASSERT_NO_FATAL_FAILURE(timeout_operador(1));
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const uint16_t porta = host_->port();
    host_.reset();
    ASSERT_NO_FATAL_FAILURE(inicia_host_simples(porta));
    zvtest::put_file(root_ / "config/simcomuhttp.ini",
                     "[rede-0265]\nporta=" + std::to_string(porta) + "\n");
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa({"<Simulador>"}));
    bool vendeu = false;
    for (int i = 0; i < 5 && !vendeu; ++i) {
        const std::string valor = std::to_string(1000 + i);
        vendeu = codigo(envia(compra(valor.c_str()))) == 0;
    }
    EXPECT_TRUE(vendeu) << diagnostico();
    EXPECT_EQ(estado(ultimo()), TRN_ESTADO_APROVADA);
    EXPECT_GE(pedidos_em("/Authorize"), 1u) << diagnostico();
}

// A host that dribbles its side of the TLS handshake, a byte a second, holds no exchange past
// the exchange's time-out: the PDV gets 131 with nothing sent to the host, while another
// terminal's purchase, on the connection the pool kept, is served meanwhile.
TEST_F(PontaAPonta, ADribbledHandshakeEndsIn131AtTheDeadlineWhileAnotherTerminalIsServed) {
    constexpr const char* kOutroTerminal = "TERM0002";
    ASSERT_NO_FATAL_FAILURE(timeout_operador(8));
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    // The opening and a first purchase leave one kept-alive connection in the pool.
    EXPECT_EQ(codigo(envia(compra())), 0) << diagnostico();

    // The other terminal's purchase takes it and is held at the host.
    vessatest::Reply segura;
    segura.hold = true;
    host_->push(para(segura, "/Authorize", "2000"));
    ASSERT_EQ(peer_->Envia(compra("2000", 0, kOutroTerminal)), 0);
    ASSERT_TRUE(host_->waitHeld(kEspera)) << diagnostico();

    // The host dribbles the handshake of the next connection it accepts, which this terminal's
    // purchase needs.
    const int conexoes = host_->connections();
    host_->dribbleHandshakes(1000);
    ASSERT_EQ(peer_->Envia(compra("3000")), 0);
    ASSERT_TRUE(host_->waitConnections(conexoes + 1, kEspera)) << diagnostico();
    host_->dribbleHandshakes(0);

    // The other terminal is served while this one's handshake goes on.
    host_->release();
    const Bytes servida = recebe();
    EXPECT_EQ(terminal(servida), kOutroTerminal) << diagnostico();
    EXPECT_EQ(codigo(servida), 0) << diagnostico();

    // This one: 131 at the exchange's deadline, long before its handshake could end.
    const Bytes cortada = recebe();
    EXPECT_EQ(terminal(cortada), kTerminal) << diagnostico();
    EXPECT_EQ(codigo(cortada), 131) << diagnostico();
    const RegistroTrn r = ultimo();
    EXPECT_STREQ(r.Valor, "3000");
    EXPECT_TRUE(espera_estado(r, TRN_ESTADO_FALHA)) << int(estado(r)) << diagnostico();
    for (const auto& q : host_->requests())
        EXPECT_FALSE(q.path == "/Authorize" && q.amount() == "3000") << diagnostico();
}

TEST_F(PontaAPonta, SimulatorModeTalksPlainHttpOnTheConfiguredPort) {
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    const uint16_t porta = host_->port();
    host_.reset();
    ASSERT_NO_FATAL_FAILURE(inicia_host_simples(porta));
    zvtest::put_file(root_ / "config/simcomuhttp.ini",
                     "[rede-0265]\nporta=" + std::to_string(porta) + "\n");
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa({"<Simulador>"}));
    const Bytes aprovada = envia(compra());
    EXPECT_EQ(codigo(aprovada), 0) << diagnostico();
    EXPECT_TRUE(contem(aprovada, "VIA CLIENTE"));
    EXPECT_EQ(estado(ultimo()), TRN_ESTADO_APROVADA);
    EXPECT_EQ(pedidos_em("/Authorize"), 1u);
}

// The sample root's company record is what empresa-cnf writes: the defaults of a record with
// the installation's shipped provisioning.
TEST(AmostraRaiz, TheCompanyRecordIsTheDefaultRecordOfItsCode) {
    zvtest::ProductRoot root{{.chdir = true}};
    mkdir((root / "config").c_str(), 0700);
    BK_InfoEmpresa* empresa = BK_InfoEmpresaAloca();
    ASSERT_NE(empresa, nullptr);
    ASSERT_EQ(BK_InfoEmpresaAtribuiCodigo(empresa, kEmpresa), 0);
    BK_InfoEmpresaPadrao(empresa);
    ASSERT_EQ(BK_EmpresaCnfGravar((root / "config").c_str(), empresa), 0);
    BK_InfoEmpresaLibera(empresa);
    const std::string feito = zvtest::file_bytes(root / "config/LOJA0001.cnf");
    EXPECT_EQ(feito.size(), BK_EMPRESA_CNF_TAMANHO);
    EXPECT_EQ(zvtest::file_bytes(std::string(KORVO_SAMPLE_ROOT) + "/config/LOJA0001.cnf"), feito);
}

// On a kernel without SO_PASSRIGHTS (the oldkernel library), a member of the root's group tries
// to pass the request queue one descriptor of a FUSE file of a server of its choosing: one whose
// server holds every FLUSH (any close(2) of it waits in state D, which no signal ends), or one the
// member took a flock on, whose server holds every later lock request. The queues' folder is the
// service's alone: the member's send fails. No thread of korvessa makes a request of that server;
// sales go on and are answered, SIGTERM ends korvessa with exit 0, and the next start on the root
// takes the queue's name and sells.
TEST_F(PontaAPonta, APassedFuseFileHoldsNeitherTheSalesNorTheEndNorTheNextStart) {
    using Segura = zvtest::FuseHolder::Holds;
    const struct {
        const char* nome;
        Segura segura;
        bool trava;
    } casos[] = {
        {"a file whose server holds FLUSH", Segura::kFlush, false},
        {"a file the sender locked, whose server holds lock requests", Segura::kLocks, true},
    };
    kernel_antigo_ = true;
    // The member reaches the FUSE file, mounted in the root, through the root's group.
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    ASSERT_NO_FATAL_FAILURE(inicia_host());
    aponta_comunic(host_->url(), ca_.caFolder);
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    ASSERT_EQ(codigo(envia(compra("1000"))), 0) << diagnostico();
    const std::string pasta = root_ / "mailslot/Korvo/queues";
    std::string fila;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.path().filename().string().rfind("pdvwr.", 0) == 0 && e.is_socket())
            fila = e.path().string();
    ASSERT_FALSE(fila.empty()) << "no request queue under " << pasta;
    // The path of a kernel that cannot refuse passed descriptors.
    EXPECT_NE(korvessatest::message_texts(root_.path()).find("o kernel nao recusa descritores"),
              std::string::npos)
        << diagnostico();
    int valor = 1100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::unique_ptr<zvtest::MemberProcess> membro;
        // Declared after the member: the server goes first, so that nothing stays waiting on it.
        zvtest::FuseHolder fuse(root_.path(), c.segura);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        membro = std::make_unique<zvtest::MemberProcess>(
            grupo_da_raiz(root_), [&] { return zvtest::SendFuseFile(fuse.File(), fila, c.trava); });
        EXPECT_EQ(membro->Ready(), 33) << "the member's send went out (0), or another step failed";
        for (int i = 0; i < 3; ++i) {
            const Bytes resposta = envia(compra(std::to_string(valor++).c_str()));
            ASSERT_FALSE(resposta.empty()) << "a sale after the pass went unanswered" << diagnostico();
            EXPECT_EQ(codigo(resposta), 0) << diagnostico();
        }
        // A request held by the server keeps its thread waiting: none is korvessa's.
        const std::string tarefas = "/proc/" + std::to_string(korvessa_->pid()) + "/task/";
        for (const auto& h : fuse.AllRequests())
            EXPECT_FALSE(h.thread != 0 && fs::exists(tarefas + std::to_string(h.thread)))
                << "a thread of korvessa met the FUSE server (request " << h.opcode << ")";
        korvessa_->sinaliza(SIGTERM);
        const int status = korvessa_->espera_fim(kEspera);
        ASSERT_TRUE(saiu_com_zero(status)) << "the end was held: " << status << diagnostico();
        korvessa_.reset();
        peer_.reset();
        ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
        const Bytes depois = envia(compra(std::to_string(valor++).c_str()));
        ASSERT_FALSE(depois.empty()) << "the next start does not sell" << diagnostico();
        EXPECT_EQ(codigo(depois), 0) << diagnostico();
    }
}

// A key-group member makes a folder in the decisions spool and mounts on it a server that never
// answers (a member's FUSE mount with allow_other): korvessa's spool reader passes it over without
// touching it, so the back office's confirmation and cancellation sent after it are done, the
// server hears nothing, and SIGTERM ends korvessa in order; plain and on the path of a kernel
// without SO_PASSRIGHTS (the oldkernel library).
void PontaAPonta::membro_monta_no_spool(bool kernel_antigo) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    kernel_antigo_ = kernel_antigo;
    ComprasDaRetaguarda compras;
    ASSERT_NO_FATAL_FAILURE(duas_compras_da_retaguarda(false, &compras));
    if (IsSkipped()) return;
    if (kernel_antigo) {
        EXPECT_NE(korvessatest::message_texts(root_.path()).find("o kernel nao recusa descritores"),
                  std::string::npos)
            << diagnostico();
    }
    const auto& [retaguarda, grupo_chave, confirmada, cancelada, antes] = compras;
    const std::string spool = root_ / "spool.265";
    const gid_t grupo_raiz = grupo_da_raiz(root_);
    ASSERT_EQ(zvtest::run_in_child([&] {
                  if (!pdvpeer::BecomeKeyUser(retaguarda, grupo_chave, grupo_raiz)) return 100;
                  return mkdir((spool + "/montada").c_str(), 0755) == 0 ? 0 : 1;
              }),
              0);
    auto fuse = zvtest::FuseHolder::At(spool + "/montada", zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
    ASSERT_EQ(decide_como(retaguarda, grupo_chave,
                          {{uint8_t{134}, confirmada}, {uint8_t{135}, cancelada}}),
              0);
    confere_decisoes_feitas(compras);
    EXPECT_TRUE(espera([&] { return zvtest::names_in(spool) == std::set<std::string>{"montada"}; }))
        << diagnostico();
    for (const auto& h : fuse.AllRequests())
        EXPECT_EQ(h.opcode, static_cast<uint32_t>(FUSE_INIT))
            << "the server heard a request (thread " << h.thread << ")";
    korvessa_->sinaliza(SIGTERM);
    const int status = korvessa_->espera_fim(kEspera);
    fuse.Release();
    ASSERT_TRUE(saiu_com_zero(status)) << "the end was held: " << status << diagnostico();
    korvessa_.reset();
}

TEST_F(PontaAPonta, AMembersMountInTheSpoolHoldsNoDecision) {
    membro_monta_no_spool(false);
}

TEST_F(PontaAPonta, AMembersMountInTheSpoolHoldsNoDecisionOnAnOlderKernel) {
    membro_monta_no_spool(true);
}

// While korvessa is down, a member drops a flood of entries into the decisions spool (its
// account does not list the key's group: each is refused at the take), then the back office's
// clerk confirms a purchase. At the start the taker serves senders in turn: the clerk's
// confirmation is done while most of the flood still waits, and the flood is told in the message
// file once an interval with its count (every entry accounted for by the stop), naming the
// member's account and no name the member chose.
TEST_F(PontaAPonta, AMembersFloodInTheSpoolHoldsNoClerksDecision) {
    ComprasDaRetaguarda compras;
    ASSERT_NO_FATAL_FAILURE(duas_compras_da_retaguarda(false, &compras));
    if (IsSkipped()) return;
    const auto& [retaguarda, grupo_chave, confirmada, cancelada, antes] = compras;
    const std::string spool = root_ / "spool.265";
    const uid_t membro = zvtest::free_id(11);
    constexpr size_t kEnchente = 10000;
    para_korvessa(SIGKILL);
    const gid_t grupo_raiz = grupo_da_raiz(root_);
    ASSERT_EQ(zvtest::run_in_child([&] {
                  if (!pdvpeer::BecomeKeyUser(membro, grupo_chave, grupo_raiz)) return 100;
                  const std::string bytes(43, 'e');
                  for (size_t i = 0; i < kEnchente; ++i) {
                      char nome[40];
                      std::snprintf(nome, sizeof nome, "/enchente_%05zu", i);
                      const int fd = open((spool + nome).c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                      if (fd < 0) return 1;
                      const bool escrito = write(fd, bytes.data(), bytes.size()) == 43;
                      close(fd);
                      if (!escrito) return 2;
                  }
                  return 0;
              }),
              0);
    ASSERT_EQ(decide_como(retaguarda, grupo_chave, {{uint8_t{134}, confirmada}}), 0);
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(inicia_korvessa());
    EXPECT_TRUE(espera_estado(confirmada, TRN_ESTADO_PENDENTE_CONFIRMADA))
        << int(estado(confirmada)) << diagnostico();
    EXPECT_GT(zvtest::names_in(spool).size(), kEnchente / 2)
        << "the clerk's confirmation waited for the member's flood";
    EXPECT_TRUE(espera([&] { return zvtest::names_in(spool).empty(); }, 240000)) << diagnostico();
    // The stop tells the count still owed.
    para_korvessa(SIGTERM);
    const size_t intervalos =
        1 + static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::steady_clock::now() - inicio)
                                    .count()) /
                RESUMO_INTERVALO_S;
    const std::string mensagens = korvessatest::message_texts(root_.path());
    const std::string quem = "do " + zvtest::usuario_texto(membro) + ";";
    size_t vezes = 0, ocorrencias = 0;
    for (size_t at = mensagens.find(quem); at != std::string::npos;
         at = mensagens.find(quem, at + 1)) {
        ++vezes;
        const std::string linha = mensagens.substr(at, mensagens.find('\n', at) - at);
        const size_t mais = linha.find(" (mais ");
        // A count told alone stands for N, an occurrence with the count before it for N + 1:
        // both read N here, so up to one a line may be missing from the sum.
        ocorrencias += mais == std::string::npos
                           ? 1
                           : std::strtoul(linha.c_str() + mais + 7, nullptr, 10);
    }
    // A first line and a count an interval at most, and every entry accounted for.
    EXPECT_GE(vezes, 1u) << mensagens;
    EXPECT_LE(vezes, 2 * intervalos) << mensagens;
    EXPECT_LE(ocorrencias, kEnchente) << mensagens;
    EXPECT_GE(ocorrencias + vezes, kEnchente) << mensagens;
    EXPECT_EQ(mensagens.find("enchente_"), std::string::npos) << mensagens;
}

}  // namespace
