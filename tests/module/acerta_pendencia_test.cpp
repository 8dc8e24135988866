// The start-up journal pass, in process: records of the three scanned days against the start
// mark, the fake host counting the reversals it receives; a reversal owed when a forked run of
// the module is killed, sent by the next start.
#include "module/acerta_pendencia.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "module/desfazimentos_pendentes.h"
#include "module/pedido_trn.h"
#include "reversao_fixture.h"
#include "support/child_process.h"
#include "support/disk_log.h"

namespace {

using revtest::RetryDoModulo;
using revtest::ReversaoFixture;

constexpr uint16_t kCompra = 48;

bool termina_com(std::string_view texto, std::string_view fim) {
    return texto.size() >= fim.size() && texto.substr(texto.size() - fim.size()) == fim;
}

// Where the killed run dies: at the creation of the retry file's ".tmr" (the state that owes the
// reversal is written, its retry file is not), or right after the ".mr" is in place (recorded,
// the exchange not begun). Set before the fork; the child's system-call table points here.
const char* g_morte = "";
int abre_ou_morre(const char* caminho, int flags, mode_t modo) {
    if (std::string_view(g_morte) == ".tmr" && termina_com(caminho, ".tmr")) raise(SIGKILL);
    return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
}
int renomeia_e_morre(const char* de, const char* para, unsigned int flags) {
    const int rc = ZV_FileSyscallsDefault()->rename(de, para, flags);
    if (rc == 0 && std::string_view(g_morte) == ".mr" && termina_com(para, ".mr")) raise(SIGKILL);
    return rc;
}

// The bytes of every journal file under the root (main and complementary records), by path.
std::map<std::string, std::string> arquivos_diario(const std::string& raiz) {
    std::map<std::string, std::string> arquivos;
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
        if (e.is_regular_file() && e.path().extension() == ".265")
            arquivos[e.path().string()] = zvtest::file_bytes(e.path());
    return arquivos;
}

class AcertaPendenciaTest : public ReversaoFixture {
  protected:
    void TearDown() override {
        DefineInicioModulo("");
        ReversaoFixture::TearDown();
    }
    // Inserts a record at the given day of March 2026 and time.
    RegistroTrn insere_em(int dia, int hora, int minuto, uint16_t tipo, uint8_t estado) {
        clock_.set(zvtest::local_time(2026, 3, dia, hora, minuto, 0));
        return insere(tipo, estado);
    }
    RegistroTrn status_query_em(int dia, int hora) {
        clock_.set(zvtest::local_time(2026, 3, dia, hora, 0, 0));
        RegistroTrn r{};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::strcpy(r.Terminal, revtest::kTerminal);
        std::strcpy(r.Empresa, revtest::kEmpresa);
        std::strcpy(r.Versao, "0001");
        r.Servico = SERVICO_CONSULTA_ESTADO;
        r.TipoTransacao = TIPO_TRN_CONSULTA_ESTADO;
        r.Estado = TRN_ESTADO_EM_ANDAMENTO;
        EXPECT_EQ(InsereLog(&r, complementar), 0);
        return r;
    }
};

TEST_F(AcertaPendenciaTest, LeftOversOfTheScannedDaysAreSetTo91AndPurchasesReversed) {
    const RegistroTrn antiga = insere_em(28, 10, 0, TIPO_TRN_COMPRA_DEBITO, 1);  // 3 days back
    const RegistroTrn anteontem = insere_em(1, 10, 0, TIPO_TRN_CREDITO_VISTA_LIDO, 1);
    const RegistroTrn consulta = status_query_em(2, 11);
    const RegistroTrn aprovada = insere_em(3, 9, 0, TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_APROVADA);
    const RegistroTrn cedo = insere_em(3, 14, 0, TIPO_TRN_COMPRA_DEBITO, 1);
    // The mark of this run's start; what is inserted from that second on is a live transaction.
    DefineInicioModulo("20260303141516");
    const RegistroTrn mesmo_segundo = insere_em(3, 14, 15, TIPO_TRN_COMPRA_DEBITO, 1);
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    const RegistroTrn viva = insere(TIPO_TRN_COMPRA_DEBITO, 1);
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 20, 0));

    EXPECT_EQ(Acerta_pendencia(nullptr), 0);

    EXPECT_EQ(le(antiga).Estado, TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_EQ(le(anteontem).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    EXPECT_EQ(le(consulta).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    EXPECT_EQ(le(aprovada).Estado, TRN_ESTADO_APROVADA);
    EXPECT_EQ(le(cedo).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    EXPECT_EQ(le(mesmo_segundo).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    EXPECT_EQ(le(viva).Estado, TRN_ESTADO_EM_ANDAMENTO);
    // Three purchases reversed; the status query sends nothing.
    EXPECT_EQ(host_.requests().size(), 3u);
    EXPECT_EQ(pedidos_host("/Cancellation"), 3u);
    EXPECT_EQ(drena_fila_host(), 3);
}

// The journal stamps a record to the second: records of the start's own second are told apart
// by the run that inserted them. An earlier run's purchase left in progress in that second is
// set to 91 and reversed; this run's, inserted in the same second once the mark is set, is live
// and left alone; a record of the next second is this run's.
TEST_F(AcertaPendenciaTest, TheStartsOwnSecondHoldsAnEarlierRunsRecordsAndThisRunsApart) {
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    const RegistroTrn anterior = insere(TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_EM_ANDAMENTO);
    MarcaInicioModulo();
    const RegistroTrn viva = insere(TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_EM_ANDAMENTO);
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 17));
    const RegistroTrn seguinte = insere(TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_EM_ANDAMENTO);
    ASSERT_STREQ(anterior.Hora, viva.Hora);

    EXPECT_EQ(InseridoNestaExecucao(&anterior), 0);
    EXPECT_EQ(InseridoNestaExecucao(&viva), 1);
    EXPECT_EQ(InseridoNestaExecucao(&seguinte), 1);

    EXPECT_EQ(Acerta_pendencia(nullptr), 0);
    EXPECT_EQ(le(anterior).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    EXPECT_EQ(le(viva).Estado, TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_EQ(le(seguinte).Estado, TRN_ESTADO_EM_ANDAMENTO);
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(drena_fila_host(), 1);
}

TEST_F(AcertaPendenciaTest, WithoutLeftOversTheJournalIsUnchanged) {
    insere_em(2, 10, 0, TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_FINALIZADA);
    insere_em(3, 9, 0, TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_DESFEITA);
    clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
    DefineInicioModulo("20260303141516");
    const auto antes = arquivos_diario(root_.path());
    ASSERT_EQ(antes.size(), 4u);  // two days, main and complementary files
    EXPECT_EQ(Acerta_pendencia(nullptr), 0);
    EXPECT_EQ(arquivos_diario(root_.path()), antes);
    EXPECT_TRUE(host_.requests().empty());
}

// A purchase an earlier run left owing a reversal with nothing to send it is reversed by the
// pass; one whose reversal its own pending entry holds, another kind, and a record of this run
// are not. An entry "<company>_<NSU>" from outside is no sender of a reversal the module owes.
TEST_F(AcertaPendenciaTest, OwedReversalsOfAnEarlierRunWithoutAnotherSenderAreSent) {
    RetryDoModulo retry;
    enum Pendente { kNenhuma, kPropria, kExterna, kOutroDia };
    struct Caso {
        const char* nome;
        uint16_t tipo;
        uint8_t estado;
        Pendente pendente;
        bool depois_do_inicio;
        bool enviado;
    };
    const Caso casos[] = {
        {"not confirmed", kCompra, TRN_ESTADO_COMPRA_ESTORNADA, kNenhuma, false, true},
        {"pending not confirmed", kCompra, TRN_ESTADO_PENDENTE_NAO_CONFIRMADA, kNenhuma, false,
         true},
        {"failed exchange", kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA, kNenhuma, false, true},
        {"held by its own pending entry", kCompra, TRN_ESTADO_COMPRA_ESTORNADA, kPropria, false,
         false},
        {"an entry of its day from outside", kCompra, TRN_ESTADO_COMPRA_ESTORNADA, kExterna,
         false, true},
        // NSUs repeat from month to month: another day's entry is no sender of this record.
        {"an entry of another day's NSU", kCompra, TRN_ESTADO_COMPRA_ESTORNADA, kOutroDia, false,
         true},
        {"a status query", TIPO_TRN_CONSULTA_ESTADO, TRN_ESTADO_ESTORNADA_NA_PARTIDA, kNenhuma,
         false, false},
        {"this run's own", kCompra, TRN_ESTADO_ESTORNADA_NA_PARTIDA, kNenhuma, true, false},
        {"reversal taken", kCompra, TRN_ESTADO_DESFEITA, kNenhuma, false, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const RegistroTrn r =
            insere_em(3, caso.depois_do_inicio ? 15 : 13, 0, caso.tipo, caso.estado);
        if (caso.pendente == kPropria)
            AdicionaPendenciaRegistro(r.Empresa, r.Nsu, r.Data, BK_Time64());
        if (caso.pendente == kExterna) AdicionaPendencia(r.Empresa, r.Nsu, r.Data, BK_Time64());
        if (caso.pendente == kOutroDia) AdicionaPendencia(r.Empresa, r.Nsu, "0203", BK_Time64());
        DefineInicioModulo("20260303141516");
        const size_t antes = pedidos_host("/Cancellation");
        EXPECT_EQ(Acerta_pendencia(nullptr), 0);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.enviado ? 1u : 0u);
        trata_fila_host();
        // A second pass finds the taken reversal settled: nothing more goes.
        EXPECT_EQ(Acerta_pendencia(nullptr), 0);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, caso.enviado ? 1u : 0u);
        trata_fila_host();
        RemovePendenciasRegistro(r.Empresa, r.Nsu, r.Data);
        RemovePendencia(r.Empresa, r.Nsu);
        if (!caso.depois_do_inicio) {
            // Move the record out of the way of the next cases.
            RegistroTrn fim = le(r);
            fim.Estado = TRN_ESTADO_FINALIZADA;
            grava(fim);
        }
    }
}

// A purchase an earlier run left in progress on the disk whose reversal it recorded (its 91 was
// held while the day file refused writes and lost with the process; its send may have reached
// the host, the answer lost): the pass sets 91 and leaves the sending to what records it, the
// retry scanner's first scan or the pending pass. The reversal reaches the host once.
TEST_F(AcertaPendenciaTest, APurchaseInProgressWhoseReversalIsRecordedIsSentOnlyByItsRecord) {
    RetryDoModulo retry;
    struct Caso {
        const char* nome;
        const char* valor;
        bool arquivo;  // a retry file, else the module's own pending entry
    };
    const Caso casos[] = {{"retry file", "4101", true}, {"own pending entry", "4102", false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        clock_.set(zvtest::local_time(2026, 3, 3, 13, 0, 0));
        RegistroTrn r = insere(kCompra, TRN_ESTADO_EM_ANDAMENTO, caso.valor);
        if (caso.arquivo)
            RegistraEstornoDevido(&r, nullptr);
        else
            ASSERT_EQ(AdicionaPendenciaRegistro(r.Empresa, r.Nsu, r.Data, BK_Time64()), 1);
        ASSERT_EQ(EstornoRegistrado(r.Empresa, r.Nsu, r.Data), 1);
        // The first reversal that reaches the host loses its answer.
        vessatest::Reply reiniciada;
        reiniciada.reset = true;
        reiniciada.forPath = "/Cancellation";
        reiniciada.forAmount = caso.valor;
        host_.push(reiniciada);
        const auto enviados = [&] {
            size_t n = 0;
            for (const auto& q : host_.requests())
                n += q.path == "/Cancellation" && q.amount() == caso.valor;
            return n;
        };

        // The next start: the retry mechanism, the pass, then what records the reversal.
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
        retry.reinicia();
        DefineInicioModulo("20260303141516");
        EXPECT_EQ(Acerta_pendencia(nullptr), 0);
        trata_fila_host();
        EXPECT_EQ(le(r).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
        clock_.advance(3601);
        if (caso.arquivo) {
            VerificaPendenciasAgora();
        } else {
            std::vector<char> buffer(TAM_BUFFER_PENDENCIAS);
            VarreTabPend(buffer.data());
        }
        trata_fila_host();
        EXPECT_EQ(enviados(), 1u);
        // Out of the way of the next case.
        RemovePendenciasRegistro(r.Empresa, r.Nsu, r.Data);
        RegistroTrn fim = le(r);
        fim.Estado = TRN_ESTADO_FINALIZADA;
        grava(fim);
    }
}

// A run killed between recording what it owes and the reversal's exchange: the next start sends
// the reversal, and it reaches the host once. The run is a forked child that dies by SIGKILL at
// the chosen point; the next start is the retry mechanism's start and the pass in this process.
// A suite of its own: a fork of a threaded process is no case for the ThreadSanitizer pass.
class EstornoAposMorte : public AcertaPendenciaTest {};

TEST_F(EstornoAposMorte, AReversalOwedWhenTheRunIsKilledReachesTheHostOnceAfterARestart) {
    struct Caso {
        const char* nome;
        const char* morte;
        bool desfazimento;  // an undo of the PDV, else a failed authorisation
        uint8_t devido;
        uint8_t tomado;
    };
    const Caso casos[] = {
        {"failed exchange, killed before its retry file", ".tmr", false,
         TRN_ESTADO_ESTORNADA_NA_PARTIDA, TRN_ESTADO_FALHA},
        {"failed exchange, killed after its retry file", ".mr", false,
         TRN_ESTADO_ESTORNADA_NA_PARTIDA, TRN_ESTADO_FALHA},
        {"undo, killed before its retry file", ".tmr", true, TRN_ESTADO_COMPRA_ESTORNADA,
         TRN_ESTADO_DESFEITA},
        {"undo, killed after its retry file", ".mr", true, TRN_ESTADO_COMPRA_ESTORNADA,
         TRN_ESTADO_DESFEITA},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        clock_.set(zvtest::local_time(2026, 3, 3, 14, 15, 16));
        RegistroTrn r =
            insere(kCompra, caso.desfazimento ? TRN_ESTADO_APROVADA : TRN_ESTADO_EM_ANDAMENTO);
        RetryDoModulo retry;
        const size_t antes = pedidos_host("/Cancellation");
        g_morte = caso.morte;
        const int fim = zvtest::run_in_child([&] {
            zvtest::SyscallsPatch patch;
            patch->open = abre_ou_morre;
            patch->rename = renomeia_e_morre;
            if (caso.desfazimento) {
                desfaz(static_cast<uint8_t>(r.Sequencia + 1));
            } else {
                uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
                DadosPedido dados{};
                const emptest::Bytes mensagem = pedido_registro(1, r);
                TrataComunicacaoHostErro(mensagem.data(), &r, complementar, "", &dados);
            }
            return 1;
        });
        g_morte = "";
        ASSERT_EQ(fim, 200 + SIGKILL);
        EXPECT_EQ(pedidos_host("/Cancellation"), antes);
        EXPECT_EQ(le(r).Estado, caso.devido);

        // A start of the module some seconds later: its retry mechanism, its pass and its retry
        // scanner's first scan, the host's answers handled.
        const auto reinicia = [&](int64_t segundos) {
            clock_.advance(segundos);
            retry.reinicia();
            MarcaInicioModulo();
            EXPECT_EQ(Acerta_pendencia(nullptr), 0);
            VerificaPendenciasAgora();
            trata_fila_host();
        };
        reinicia(1);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
        EXPECT_EQ(le(r).Estado, caso.tomado);
        EXPECT_EQ(ExisteArquivoRetry(r.Empresa, r.Nsu, r.Data), 0);

        // Another start owes nothing.
        reinicia(3600);
        EXPECT_EQ(pedidos_host("/Cancellation") - antes, 1u);
    }
}

// The machine stops right after a purchase's record in progress was flushed, before its
// answer: what the flushes kept is all that is left of the journal (a file never flushed is
// gone), and the next start finds the purchase and reverses it; an approval flushed before
// its answer stays approved.
TEST_F(AcertaPendenciaTest, APurchaseOnTheDiskWhenTheMachineStoppedIsReversedAtTheNextStart) {
    std::map<std::string, std::optional<std::string>> disco;
    RegistroTrn aprovada{};
    RegistroTrn em_voo{};
    {
        zvtest::DiskLog log;
        aprovada = insere_em(3, 14, 0, TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_EM_ANDAMENTO);
        aprovada.Estado = TRN_ESTADO_APROVADA;
        ASSERT_NO_FATAL_FAILURE(grava(aprovada));
        em_voo = insere_em(3, 14, 5, TIPO_TRN_COMPRA_DEBITO, TRN_ESTADO_EM_ANDAMENTO);
        for (const auto& [caminho, bytes] : arquivos_diario(root_.path()))
            disco[caminho] = log.durable(caminho);
    }
    ASSERT_EQ(disco.size(), 2u);
    for (const auto& [caminho, bytes] : disco) {
        // A file of its own under the name: the journal takes it up as a file replaced.
        std::filesystem::remove(caminho);
        if (bytes) zvtest::put_file(caminho, *bytes);
    }

    clock_.set(zvtest::local_time(2026, 3, 3, 14, 20, 0));
    DefineInicioModulo("20260303141516");
    EXPECT_EQ(Acerta_pendencia(nullptr), 0);
    EXPECT_EQ(le(em_voo).Estado, TRN_ESTADO_ESTORNADA_NA_PARTIDA);
    EXPECT_EQ(le(aprovada).Estado, TRN_ESTADO_APROVADA);
    EXPECT_EQ(pedidos_host("/Cancellation"), 1u);
    EXPECT_EQ(drena_fila_host(), 1);
}

}  // namespace
