// The listing grid's columns: titles and widths from VEVEZUZU.ini, the layout per report kind,
// the column checks, the card names of the product combo and the column-setup program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "relat_config_fixture.h"
#include "report/bin.h"
#include "runtime/cp1252.h"

namespace {

using zvtest::RelatConfig;

// Dialog title that each box raised by the column-setup menu item is expected to carry, written
// with the _w1252 literal like the program's other accented texts.
constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;

// Fixture for the grid tests, built on RelatConfig, which supplies the root folder, Escreve,
// Inicia and the dialog recorder used below.
class Colunas : public RelatConfig {
  protected:
    // The BIN table outlives a test once FormActivate has filled it, so it is emptied here before
    // the base teardown runs, and the next test starts from an empty table.
    void TearDown() override {
        LimpaTabBin(TabBin());
        RelatConfig::TearDown();
    }
    // Reads in binary so the CRLF line ends stay as written; a file that does not exist yields an
    // empty string, because the stream hands over no characters.
    std::string Le(const std::string& relativo) {
        std::ifstream arquivo(raiz + relativo, std::ios::binary);
        std::stringstream texto;
        texto << arquivo.rdbuf();
        return texto.str();
    }
    // The grid's title rows of column c as "row0|row1".
    static std::string Titulo(const Tf_relat& j, size_t c) {
        return j.StringGrid_relatorio.Celula(c, 0) + "|" + j.StringGrid_relatorio.Celula(c, 1);
    }
};

// With no VEVEZUZU.ini the first build falls back to the full 40-column layout and does not create
// the file.
TEST_F(Colunas, WithoutTheFileTheFirstBuildListsEveryColumnAndMakesNothing) {
    Tf_relat& j = Inicia();
    j.monta_titulos_grade();
    EXPECT_FALSE(std::filesystem::exists(raiz + "config/VEVEZUZU.ini"));
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_EQ(g.Colunas(), 40u);
    EXPECT_EQ(g.Linhas(), 3u);
    // Counts columns with a positive width: all 40 except Indice, whose width is -1, giving 39.
    int visiveis = 0;
    for (size_t c = 0; c < g.Colunas(); ++c) visiveis += g.Largura(c) > 0 ? 1 : 0;
    EXPECT_EQ(visiveis, 39);
    struct Caso {
        size_t coluna;
        std::string_view titulo;
        int32_t largura;
    };
    // Each title is split over the two title rows at its first space, so a one-word title leaves
    // row 1 empty. Grid widths are four times define_width_grade for the title: Hora 18 gives 72,
    // and Tit compl trans 110 gives 440.
    const Caso casos[] = {
        {0, "Hora|", 72},
        {1, "Nome |produto", 116},
        {8, "Numero_cartao |ou Banco Agência Conta"_w1252, 180},
        {9, "Valor|", 120},
        {12, "Tit |compl trans", 440},
        {18, "Taxa |Serviço"_w1252, 140},
        {38, "Modo |de Entrada", 120},
        {39, "Indice|", -1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.coluna);
        EXPECT_EQ(Titulo(j, c.coluna), c.titulo);
        EXPECT_EQ(g.Largura(c.coluna), c.largura);
    }
    // The full layout holds the authoriser, company and transaction state columns, so all three
    // checks report true.
    EXPECT_TRUE(j.titulos_grade_montados);
    EXPECT_TRUE(j.VerificaSeTemColAutorizador());
    EXPECT_TRUE(j.VerificaSeTemColEmpresa());
    EXPECT_TRUE(j.VerificaSeTemColEstadoTrn());
}

TEST_F(Colunas, TelaListsTheShownColumnsInOrder) {
    // Only the keys under [TELA] become columns, in the file's order; the [IMPRESSORA] section
    // adds none.
    Escreve("config/VEVEZUZU.ini",
            "[TELA]\r\nCOL_HORA=_\r\nCOL_VALOR=_\r\nCOL_INDICE=_\r\n[IMPRESSORA]\r\n"
            "IMPRESSAO=GRAFICA\r\n");
    Tf_relat& j = Inicia();
    j.monta_titulos_grade();
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_EQ(g.Colunas(), 3u);
    EXPECT_EQ(Titulo(j, 0), "Hora|");
    EXPECT_EQ(g.Largura(0), 72);
    EXPECT_EQ(Titulo(j, 1), "Valor|");
    EXPECT_EQ(g.Largura(1), 120);
    EXPECT_EQ(Titulo(j, 2), "Indice|");
    EXPECT_EQ(g.Largura(2), -1);
    // None of the three checked columns is listed under [TELA], so each check reports false.
    EXPECT_FALSE(j.VerificaSeTemColAutorizador());
    EXPECT_FALSE(j.VerificaSeTemColEmpresa());
    EXPECT_FALSE(j.VerificaSeTemColEstadoTrn());
}

TEST_F(Colunas, WidthsByTitle) {
    Tf_relat& j = Inicia();
    // The lookup matches the whole title exactly: lowercase "hora" and a title outside the table
    // both give 0.
    EXPECT_EQ(j.define_width_grade("Hora"), 18);
    EXPECT_EQ(j.define_width_grade("Tit compl trans"), 110);
    EXPECT_EQ(j.define_width_grade(std::string("Código da Autorização"_w1252)), 30);
    EXPECT_EQ(j.define_width_grade("hora"), 0);
    EXPECT_EQ(j.define_width_grade("Indice para controle interno"), 0);
}

TEST_F(Colunas, LayoutPerReportName) {
    Tf_relat& j = Inicia();
    // FormActivate builds the titles first, so row 0 already holds "Hora" before any clear.
    j.FormActivate();
    j.Item("Imprimir1").habilitado = true;
    j.StringGrid_relatorio.DefineCelula(0, 5, "dado");
    // A mix of checked and unchecked classification entries, so the test can show the
    // pending-maintenance layout clearing all of them.
    j.ListBox2_marcado = {true, true, false, true, true};
    struct Caso {
        const char* nome;
        bool grade, classificar, classifica, prateada;
        int32_t largura, listar;
    };
    const Caso casos[] = {
        {"&Todas as Transa\xE7\xF5" "es", true, true, false, false, 586, 519},
        {"Resumo de Movimento", false, false, true, false, 714, 650},
        {"Manutencao de Pendencias", true, false, false, true, 586, 519},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        j.nome_relatorio = c.nome;
        // Every clear cuts the grid back to its three rows and empties row 2, keeps the titles in
        // row 0 and disables Imprimir1, whatever the report name.
        j.limpa_grade();
        EXPECT_EQ(j.grade_visivel, c.grade);
        EXPECT_EQ(j.classificar_por_visivel, c.classificar);
        EXPECT_EQ(j.classifica_por_visivel, c.classifica);
        EXPECT_EQ(j.grade_prateada, c.prateada);
        EXPECT_EQ(j.gb_parametros_largura, c.largura);
        EXPECT_EQ(j.BitBtn_Listar_esquerda, c.listar);
        EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
        EXPECT_EQ(j.StringGrid_relatorio.Celula(0, 2), "");
        EXPECT_EQ(j.StringGrid_relatorio.Celula(0, 0), "Hora");  // titles stay
        EXPECT_FALSE(j.Item("Imprimir1").habilitado);
    }
    // The pending maintenance unchecked every classification entry.
    EXPECT_EQ(j.ListBox2_marcado, std::vector<bool>(5, false));
}

TEST_F(Colunas, CardNamesJoinTheProductComboOnce) {
    // Names are read per network section until a blank name. A name equal to one already in the
    // combo, ignoring case, is not added again.
    Escreve("config/RELKORVO.INI",
            "[30]\r\nTipo_001=C\r\nNome_001=ELO CREDITO\r\nTipo_002=C\r\nNome_002=elo credito\r\n"
            "Tipo_003=C\r\nNome_003=cielo\r\nTipo_004=D\r\nNome_004=\r\nTipo_005=D\r\n"
            "Nome_005=DEPOIS DO BRANCO\r\n");
    Tf_relat& j = Inicia();
    j.FormActivate();
    // Counts exact matches, so the 20-character right padding is part of the expected text.
    auto conta = [&](const std::string& t) {
        return std::count(j.cb_produto.itens.begin(), j.cb_produto.itens.end(), t);
    };
    EXPECT_EQ(conta("ELO CREDITO         "), 1);
    EXPECT_EQ(conta("elo credito         "), 0);
    EXPECT_EQ(conta("cielo               "), 0);  // "Cielo" is a fixed item
    EXPECT_EQ(conta("DEPOIS DO BRANCO    "), 0);  // the blank name ends the walk
}

class ConfigurarCampos : public Colunas {
  protected:
    void SetUp() override {
        Colunas::SetUp();
        // colsetup is looked for in a fresh programa/ folder under the test directory, which is
        // set as the program folder before Inicia.
        programa = dir.path() + "/programa/";
        mkdir(programa.c_str(), 0755);
        ambiente.pasta_programa = programa;
    }
    std::string programa;
};

TEST_F(ConfigurarCampos, MissingProgramIsReportedAndChangesNothing) {
    Tf_relat& j = Inicia();
    j.monta_titulos_grade();
    // Taken before the menu click so the test can show the file is unchanged. When the build never
    // wrote the file, both reads are empty.
    const std::string antes = Le("config/VEVEZUZU.ini");
    j.ItemMenuClick(ComandoRelat::Configurar1);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Programa [" + programa + "colsetup] inexistente! " +
                  std::string("Não será possível configurar campos do relatório."_w1252));
    // A missing program gets the information icon, while a program that fails to start gets the
    // error icon, as the last test shows.
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Informacao);
    EXPECT_EQ(Le("config/VEVEZUZU.ini"), antes);
}

TEST_F(ConfigurarCampos, TheProgramsColumnsShowAtTheNextTitleBuild) {
    // A stand-in for colsetup: it writes [TELA] with two columns, from the working directory
    // relkorvo runs in (bin/ of the root), and records its arguments.
    {
        std::ofstream stub(programa + "colsetup");
        // The relative ../config paths only reach the root's config folder because colsetup runs
        // with bin/ as its working directory.
        stub << "#!/bin/sh\n"
                "echo \"$#\" > ../config/argumentos\n"
                "printf '[TELA]\\r\\nCOL_VALOR=_\\r\\nCOL_HORA=_\\r\\nCOL_INDICE=_\\r\\n' "
                "> ../config/VEVEZUZU.ini\n";
    }
    chmod((programa + "colsetup").c_str(), 0755);
    Tf_relat& j = Inicia();
    j.monta_titulos_grade();
    ASSERT_EQ(j.StringGrid_relatorio.Colunas(), 40u);
    j.ItemMenuClick(ComandoRelat::Configurar1);
    EXPECT_TRUE(dialogs.caixas.empty());
    // "0\n" shows colsetup is started with no arguments.
    EXPECT_EQ(Le("config/argumentos"), "0\n");
    EXPECT_EQ(j.StringGrid_relatorio.Colunas(), 40u);  // nothing changes until the next build
    // prepara_tela rebuilds the titles from the new file, giving three columns in the script's
    // order, with Valor before Hora.
    j.prepara_tela();
    ASSERT_EQ(j.StringGrid_relatorio.Colunas(), 3u);
    EXPECT_EQ(Titulo(j, 0), "Valor|");
    EXPECT_EQ(Titulo(j, 1), "Hora|");
}

TEST_F(ConfigurarCampos, ProgramThatCannotStartGivesTheErrorBox) {
    // The file exists but lacks execute permission, so starting it fails, which is a different
    // path from the program being absent.
    std::ofstream(programa + "colsetup") << "not a program\n";
    chmod((programa + "colsetup").c_str(), 0644);
    Tf_relat& j = Inicia();
    j.ItemMenuClick(ComandoRelat::Configurar1);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_EQ(dialogs.caixas[0].texto,
              "Problemas ao acessar [" + programa + "colsetup]! " +
                  std::string("Não será possível configurar campos do relatório."_w1252));
}

}  // namespace
