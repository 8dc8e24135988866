#include "report/colunas.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "registro_builder.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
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

// The column file missing on a root as the installation makes it (the root 0750 and config
// 02750, both the service's, of the root's group): a clerk of the root's group lists the 40
// default columns and writes nothing; the service, and root as the service, make the file, which
// is the service's.
TEST_F(ColunasTest, WithoutTheFileAClerkListsTheDefaultsAndOnlyTheServiceMakesIt) {
    const uid_t servico = zvtest::free_id(1);
    const gid_t grupo = zvtest::free_id(2);
    // 0: the defaults listed; 1: a column missing or out of place; 2: the file made by whom it
    // should not be, or not made; 100: the drop failed.
    const auto lista_padrao = [this](bool deve_criar) {
        ListaTextos lista;
        CarregaColunasIni(lista, raiz_ / "config/");
        if (lista.itens.size() != size_t(QTD_COLUNAS)) return 1;
        for (int32_t i = 0; i < QTD_COLUNAS; ++i) {
            const auto coluna = static_cast<ColunaRelatorio>(i);
            if (lista.itens[i] != std::string(ChaveColuna(coluna)) + "=_") return 1;
            if (Colunas().posicoes[coluna] != i) return 1;
        }
        if (Relatorio().modo_impressora != "GRAFICA") return 1;
        return zvtest::exists(Ini()) == deve_criar ? 0 : 2;
    };
    struct Caso {
        const char* quem;
        bool cria;
        std::function<int()> roda;
    };
    const auto como = [&](uid_t uid, bool deve_criar) {
        return zvtest::run_in_child([&] {
            const bool caiu = setgroups(1, &grupo) == 0 && setresgid(grupo, grupo, grupo) == 0 &&
                              setresuid(uid, uid, uid) == 0;
            return caiu ? lista_padrao(deve_criar) : 100;
        });
    };
    const Caso casos[] = {
        {"a clerk", false, [&] { return como(zvtest::kMemberUid, false); }},
        {"the service", true, [&] { return como(servico, true); }},
        {"root", true, [&] { return lista_padrao(true); }},
    };
    for (const Caso& c : casos) {
        ZV_InifileCacheClear();
        std::filesystem::remove(Ini());
        ASSERT_EQ(chown(raiz_.path().c_str(), servico, grupo), 0);
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
        ASSERT_EQ(chown((raiz_ / "config").c_str(), servico, grupo), 0);
        ASSERT_EQ(chmod((raiz_ / "config").c_str(), 02750), 0);
        EXPECT_EQ(c.roda(), 0) << c.quem;
        ZV_InifileCacheClear();
        if (c.cria) {
            struct stat dados{};
            ASSERT_EQ(stat(Ini().c_str(), &dados), 0) << c.quem;
            EXPECT_EQ(dados.st_uid, servico) << c.quem;
            EXPECT_EQ(dados.st_gid, grupo) << c.quem;
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(raiz_ / "config")) << c.quem;
        }
    }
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
