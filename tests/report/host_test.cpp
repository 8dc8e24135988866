/*
 * Tests the report start and close with injected steps, the file kind taken from a log name, and
 * the basic list and grid models. The fixture creates bin and Config under a temporary root and
 * moves into bin. The step lambdas capture nothing and report what they saw through file-level
 * globals, which SetUp resets before each test along with the ini cache. Errors are read from the
 * HostAtivo's host.
 */
#include "report/host.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "registro_builder.h"
#include "report/modelos.h"
#include "runtime/inifile.h"
#include "support/temp_dir.h"

namespace {

using reporttest::HostAtivo;

// Calls and arguments that the step lambdas record; the tests read them back after IniciaRelatorio
// or FechaRelatorio.
int g_carregou_bandeiras = 0;
int g_fechou_banco = 0;
std::string g_pasta_banco;

class IniciaRelatorioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_carregou_bandeiras = 0;
        g_fechou_banco = 0;
        g_pasta_banco.clear();
        ZV_InifileCacheClear();
        mkdir((raiz_ / "bin").c_str(), 0700);
        mkdir((raiz_ / "Config").c_str(), 0700);
        ASSERT_EQ(chdir((raiz_ / "bin").c_str()), 0);
    }
    void TearDown() override { ZV_InifileCacheClear(); }

    zvtest::TempDir raiz_;
    // Declared after raiz_, so it is destroyed before raiz_ is.
    zvtest::CwdGuard volta_;
    HostAtivo ativo_;
};

// The base folder is the parent of bin. The config folder is expected in lower case even though
// Config was created. TipoLog comes from conflog.INI, and the database step receives the config
// folder. The old brand table must be emptied, and the brand step must run exactly once.
TEST_F(IniciaRelatorioTest, SetsTheFoldersReadsTheLogKindAndRunsTheSteps) {
    zvtest::put_file(raiz_ / "Config/conflog.INI", "[log]\nTipoLog=2\n");
    Relatorio().bandeiras.nomes[3] = "Velha";
    Relatorio().bandeiras.quantidade = 4;
    PassosInicioRelatorio passos;
    passos.abre_banco_prods = [](const char* pasta) {
        g_pasta_banco = pasta;
        return true;
    };
    passos.carrega_bandeiras_ini = [] { ++g_carregou_bandeiras; };
    passos.fecha_banco_prods = [] { ++g_fechou_banco; };

    InicioRelatorio inicio;
    ASSERT_TRUE(IniciaRelatorio(&inicio, passos, &ativo_.host));
    EXPECT_EQ(inicio.pasta_base, raiz_.path() + "/");
    EXPECT_EQ(inicio.pasta_config, raiz_.path() + "/config/");
    EXPECT_EQ(inicio.tipo_log, "2");
    EXPECT_TRUE(inicio.suporte_grupos);
    EXPECT_EQ(g_pasta_banco, inicio.pasta_config);
    EXPECT_EQ(Relatorio().bandeiras.quantidade, 0);
    EXPECT_EQ(Relatorio().bandeiras.nomes[3], "");
    EXPECT_EQ(g_carregou_bandeiras, 1);
    EXPECT_TRUE(ativo_.host.erros.empty());

    // Closing runs the close step exactly once.
    FechaRelatorio(passos);
    EXPECT_EQ(g_fechou_banco, 1);
}

// An exception from opening the database only turns group support off. Start-up still succeeds,
// the brands still load, and no error is shown. With no conflog.INI, tipo_log stays empty.
TEST_F(IniciaRelatorioTest, ADatabaseFailureOnlyClearsGroupSupport) {
    PassosInicioRelatorio passos;
    passos.abre_banco_prods = [](const char*) -> bool { throw std::runtime_error("prods.db"); };
    passos.carrega_bandeiras_ini = [] { ++g_carregou_bandeiras; };
    InicioRelatorio inicio;
    inicio.suporte_grupos = true;
    EXPECT_TRUE(IniciaRelatorio(&inicio, passos, &ativo_.host));
    EXPECT_FALSE(inicio.suporte_grupos);
    EXPECT_EQ(inicio.tipo_log, "");
    EXPECT_EQ(g_carregou_bandeiras, 1);
    EXPECT_TRUE(ativo_.host.erros.empty());
}

// A database step that returns false does not stop start-up. The brand step's exception does:
// start-up returns false and leaves one error carrying the exception's message.
TEST_F(IniciaRelatorioTest, OtherFailuresGoToTheErrorBox) {
    PassosInicioRelatorio passos;
    passos.abre_banco_prods = [](const char*) { return false; };
    passos.carrega_bandeiras_ini = [] { throw std::runtime_error("Bandeiras.ini ilegivel"); };
    InicioRelatorio inicio;
    EXPECT_FALSE(IniciaRelatorio(&inicio, passos, &ativo_.host));
    ASSERT_EQ(ativo_.host.erros.size(), 1u);
    EXPECT_EQ(ativo_.host.erros[0].second, "Bandeiras.ini ilegivel");
}

// A step set to null is a programming error: stopped, never passed over.
TEST_F(IniciaRelatorioTest, ANullStepIsRefused) {
#ifdef NDEBUG
    // EXPECT_DEATH relies on an assertion that this build does not compile.
    GTEST_SKIP() << "the assertion that stops a null step is off in this build";
#endif
    PassosInicioRelatorio passos;
    passos.carrega_bandeiras_ini = nullptr;
    InicioRelatorio inicio;
    EXPECT_DEATH(IniciaRelatorio(&inicio, passos, &ativo_.host), "carrega_bandeiras_ini");
    passos.fecha_banco_prods = nullptr;
    EXPECT_DEATH(FechaRelatorio(passos), "fecha_banco_prods");
}

// The kind is the three characters at positions 10–12, counted from 1, of the file name. In
// "log_1212.pol" that gives "pol".
TEST(HostAtivo, FileKindIsTheNamePositionsTenToTwelve) {
    HostAtivo ativo;
    ativo.ArquivoLog("/korvo/log/Empresas/00000001/log_1212.pol");
    EXPECT_EQ(Relatorio().escolhas.tipo_arquivo_log, "pol");
    ativo.ArquivoLog("/korvo/log/log_1212.005");
    EXPECT_EQ(Relatorio().escolhas.tipo_arquivo_log, "005");
}

// Adiciona appends in arrival order until Ordena is called. After that it inserts in order and
// returns the new index, 1 for "ab".
TEST(Modelos, SortedListKeepsItsOrder) {
    ListaTextos lista;
    lista.Adiciona("b");
    lista.Adiciona("a");
    EXPECT_EQ(lista.itens, (std::vector<std::string>{"b", "a"}));
    lista.Ordena();
    EXPECT_EQ(lista.Adiciona("ab"), 1u);
    EXPECT_EQ(lista.itens, (std::vector<std::string>{"a", "ab", "b"}));
}

// Reading outside the grid gives an empty text. Writing outside it grows the grid: column 3 and
// row 4 make 4 columns and 5 rows, and the other cells stay empty.
TEST(Modelos, GridCellsOutOfRange) {
    GradeTextos grade(2, 2);
    EXPECT_EQ(grade.Celula(5, 5), "");
    grade.DefineCelula(3, 4, "x");
    EXPECT_EQ(grade.Linhas(), 5u);
    EXPECT_EQ(grade.Colunas(), 4u);
    EXPECT_EQ(grade.Celula(3, 4), "x");
    EXPECT_EQ(grade.Celula(0, 0), "");
}

}  // namespace
