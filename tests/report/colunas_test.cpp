#include "report/colunas.h"

#include <gtest/gtest.h>

#include <string>

#include "registro_builder.h"
#include "runtime/inifile.h"
#include "support/temp_dir.h"

namespace {

class ColunasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_InifileCacheClear();
        mkdir((raiz_ / "config").c_str(), 0700);
        ativo_.Base(raiz_.path() + "/");
    }
    void TearDown() override { ZV_InifileCacheClear(); }

    std::string Ini() const { return raiz_ / "config/VEVEZUZU.ini"; }

    zvtest::TempDir raiz_;
    reporttest::HostAtivo ativo_;
};

TEST_F(ColunasTest, ListedColumnsComeFirstAndTheOthersFollowTheFallbackOrder) {
    zvtest::put_file(Ini(), "[TELA]\r\nCOL_VALOR=_\r\nCOL_HORA=_\r\n");
    ListaTextos lista;
    CarregaColunasIni(lista);
    EXPECT_EQ(lista.itens, (std::vector<std::string>{"COL_VALOR=_", "COL_HORA=_"}));
    const auto& posicoes = Colunas().posicoes;
    EXPECT_EQ(posicoes[COL_VALOR], 0);
    EXPECT_EQ(posicoes[COL_HORA], 1);
    int32_t esperada = 2;
    for (ColunaRelatorio coluna : OrdemReservaColunas()) {
        if (coluna == COL_VALOR || coluna == COL_HORA) continue;
        EXPECT_EQ(posicoes[coluna], esperada++) << ChaveColuna(coluna);
    }
    EXPECT_EQ(posicoes[COL_NOMEPROD], 2);
    EXPECT_EQ(posicoes[COL_NSUHOST], 3);
    EXPECT_EQ(posicoes[COL_INDICE], 39);
    EXPECT_EQ(Relatorio().modo_impressora, "GRAFICA");
}

TEST_F(ColunasTest, AnUnknownKeyKeepsItsLineAndPosition) {
    zvtest::put_file(Ini(), "[TELA]\nCOL_HORA=_\nCOL_NADA=_\nCOL_CARTAO=_\n"
                            "[IMPRESSORA]\nIMPRESSAO=MATRICIAL_DE_VINTE_E_CINCO\n");
    ListaTextos lista;
    CarregaColunasIni(lista);
    ASSERT_EQ(lista.itens.size(), 3u);
    EXPECT_EQ(lista.itens[1], "COL_NADA=_");
    const auto& posicoes = Colunas().posicoes;
    EXPECT_EQ(posicoes[COL_HORA], 0);
    EXPECT_EQ(posicoes[COL_CARTAO], 2);
    EXPECT_EQ(posicoes[COL_NOMEPROD], 3);
    EXPECT_EQ(Relatorio().modo_impressora, "MATRICIAL_DE_VINTE_E");
}

TEST_F(ColunasTest, AMissingFileIsCreatedWithTheDefaults) {
    ListaTextos lista;
    CarregaColunasIni(lista);
    ASSERT_TRUE(zvtest::exists(Ini()));
    ASSERT_EQ(lista.itens.size(), size_t(QTD_COLUNAS));
    for (int32_t i = 0; i < QTD_COLUNAS; ++i) {
        const auto coluna = static_cast<ColunaRelatorio>(i);
        EXPECT_EQ(lista.itens[i], std::string(ChaveColuna(coluna)) + "=_");
        EXPECT_EQ(Colunas().posicoes[coluna], i);
    }
    char modo[32];
    ZV_InifileCacheClear();
    ZV_InifileGetString("IMPRESSORA", "IMPRESSAO", "", modo, sizeof modo, Ini().c_str());
    EXPECT_STREQ(modo, "GRAFICA");
}

TEST_F(ColunasTest, TitlesKeepTheBlankAfterTheMarkAndDropTheIndex) {
    ListaTextos lista;
    lista.itens = {"COL_HORA=_", "COL_INDICE=_", "COL_TAXASERVICO=_", "OUTRA=_", "COL_VALOR=_"};
    MontaListaTitulosColunas(lista);
    EXPECT_EQ(lista.itens, (std::vector<std::string>{" Hora", " Taxa Servi\xE7o", "OUTRA=_",
                                                      " Valor"}));
}

TEST(ColunasTabela, EntriesHoldKeyMarkAndTitle) {
    const std::string& entrada = Colunas().entradas[COL_CARTAO];
    EXPECT_EQ(entrada.rfind("COL_CARTAO ", 0), 0u);
    EXPECT_NE(entrada.find("=_ Numero_cartao ou Banco Ag\xEAncia Conta"), std::string::npos);
    for (const std::string& e : Colunas().entradas) EXPECT_LE(e.size(), 100u);
    EXPECT_EQ(ColunaDaChave("COL_MODO_ENTRADA"), COL_MODO_ENTRADA);
    EXPECT_EQ(ColunaDaChave("COL_MODO"), QTD_COLUNAS);
}

}  // namespace
