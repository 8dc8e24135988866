// The start-up journal pass, in process: records of the three scanned days against the start
// mark, the fake host counting the reversals it receives.
#include "module/acerta_pendencia.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "module/pedido_trn.h"
#include "reversao_fixture.h"
#include "support/disk_log.h"

namespace {

using revtest::ReversaoFixture;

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
