#include "report/colunas.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <functional>
#include <string>

#include "registro_builder.h"
#include "report/arvore_log.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
#include "support/sem_openat2.h"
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

TEST_F(ColunasTest, AMissingFileIsListedWithTheDefaultsAndNotMade) {
    ListaTextos lista;
    CarregaColunasIni(lista);
    EXPECT_FALSE(zvtest::exists(Ini()));
    EXPECT_TRUE(std::filesystem::is_empty(raiz_ / "config"));
    ASSERT_EQ(lista.itens.size(), size_t(QTD_COLUNAS));
    for (int32_t i = 0; i < QTD_COLUNAS; ++i) {
        const auto coluna = static_cast<ColunaRelatorio>(i);
        EXPECT_EQ(lista.itens[i], std::string(ChaveColuna(coluna)) + "=_");
        EXPECT_EQ(Colunas().posicoes[coluna], i);
    }
    EXPECT_EQ(Relatorio().modo_impressora, "GRAFICA");
}

// The column file missing on a root as the installation makes it (the root 0750 and config
// 02750, both the service's, of the root's group): a clerk of the root's group, the service and
// root all list the 40 default columns and nobody writes anything at the start.
TEST_F(ColunasTest, WithoutTheFileEveryoneListsTheDefaultsAndNothingIsMade) {
    const uid_t servico = zvtest::free_id(1);
    const gid_t grupo = zvtest::free_id(2);
    // 0: the defaults listed and nothing made; 1: a column missing or out of place; 2: the file
    // made; 100: the drop failed.
    const auto lista_padrao = [this] {
        ListaTextos lista;
        CarregaColunasIni(lista, raiz_ / "config/");
        if (lista.itens.size() != size_t(QTD_COLUNAS)) return 1;
        for (int32_t i = 0; i < QTD_COLUNAS; ++i) {
            const auto coluna = static_cast<ColunaRelatorio>(i);
            if (lista.itens[i] != std::string(ChaveColuna(coluna)) + "=_") return 1;
            if (Colunas().posicoes[coluna] != i) return 1;
        }
        if (Relatorio().modo_impressora != "GRAFICA") return 1;
        return zvtest::exists(Ini()) ? 2 : 0;
    };
    struct Caso {
        const char* quem;
        std::function<int()> roda;
    };
    const auto como = [&](uid_t uid) {
        return zvtest::run_in_child([&] {
            const bool caiu = setgroups(1, &grupo) == 0 && setresgid(grupo, grupo, grupo) == 0 &&
                              setresuid(uid, uid, uid) == 0;
            return caiu ? lista_padrao() : 100;
        });
    };
    const Caso casos[] = {
        {"a clerk", [&] { return como(zvtest::kMemberUid); }},
        {"the service", [&] { return como(servico); }},
        {"root", [&] { return lista_padrao(); }},
    };
    for (const Caso& c : casos) {
        ZV_InifileCacheClear();
        ASSERT_EQ(chown(raiz_.path().c_str(), servico, grupo), 0);
        ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
        ASSERT_EQ(chown((raiz_ / "config").c_str(), servico, grupo), 0);
        ASSERT_EQ(chmod((raiz_ / "config").c_str(), 02750), 0);
        EXPECT_EQ(c.roda(), 0) << c.quem;
        EXPECT_TRUE(std::filesystem::is_empty(raiz_ / "config")) << c.quem;
    }
}

// Gravar's write: the key lines of [TELA] become the keys chosen, in order, in one rewrite;
// comments, other sections and their lines stay; a new file gets [TELA] and the printer mode
// the defaults read.
TEST_F(ColunasTest, GravarReplacesOnlyTheScreensKeyLines) {
    struct Caso {
        const char* nome;
        const char* antes;  // null: no file
        const char* depois;
    };
    const Caso casos[] = {
        {"a new file", nullptr,
         "[TELA]\r\n  COL_VALOR=_\r\n  COL_HORA=_\r\n[IMPRESSORA]\r\n  IMPRESSAO=GRAFICA\r\n"},
        {"between two sections",
         "; colunas\n[A]\nx=1\n[TELA]\nCOL_HORA=_\n; nota\nCOL_CARTAO=_\n[IMPRESSORA]\n"
         "IMPRESSAO=MATRICIAL\n",
         "; colunas\n[A]\nx=1\n[TELA]\n; nota\nCOL_VALOR=_\nCOL_HORA=_\n[IMPRESSORA]\n"
         "IMPRESSAO=MATRICIAL\n"},
        {"without a screen section", "[IMPRESSORA]\nIMPRESSAO=MATRICIAL\n",
         "[IMPRESSORA]\nIMPRESSAO=MATRICIAL\n[TELA]\nCOL_VALOR=_\nCOL_HORA=_\n"},
    };
    for (const Caso& c : casos) {
        std::filesystem::remove(Ini());
        if (c.antes != nullptr) zvtest::put_file(Ini(), c.antes);
        EXPECT_TRUE(GravaColunasTela(raiz_ / "config/", {"COL_VALOR", "COL_HORA"})) << c.nome;
        EXPECT_EQ(zvtest::file_bytes(Ini()), c.depois) << c.nome;
        // No temporary left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(raiz_ / "config"),
                                std::filesystem::directory_iterator()),
                  1)
            << c.nome;
    }
    // A key that cannot be an entry writes nothing.
    const std::string antes = zvtest::file_bytes(Ini());
    EXPECT_FALSE(GravaColunasTela(raiz_ / "config/", {"COL_HORA", "COL\nX"}));
    EXPECT_EQ(zvtest::file_bytes(Ini()), antes);
}

// Root saves in config/ of a root the service owns while the service exchanges config/ with a
// link to a folder of root's outside the root (renameat2 RENAME_EXCHANGE) in a loop: every save
// either lands in config/ as the service's file or is refused; root's folder outside gets
// nothing, no temporary is left behind and nothing in the root is root's.
TEST(ColunasRaizDoServico, RootsSavesRacingAnExchangedFolderStayInTheRootAsTheService) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    zvtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // the service reaches its root
    const uid_t servico = zvtest::kMemberUid;
    const gid_t grupo = zvtest::free_id(2);
    const std::string raiz = dir.path() + "/raiz";
    const std::string config = raiz + "/config";
    const std::string ligada = raiz + "/ligada";
    const std::string fora = dir.path() + "/fora";  // root's, 0755: only root writes it
    ASSERT_EQ(mkdir(fora.c_str(), 0755), 0);
    for (const std::string& p : {raiz, config}) {
        ASSERT_EQ(mkdir(p.c_str(), 0750), 0);
        ASSERT_EQ(chown(p.c_str(), servico, grupo), 0);
    }
    ASSERT_EQ(symlink(fora.c_str(), ligada.c_str()), 0);
    ASSERT_EQ(lchown(ligada.c_str(), servico, grupo), 0);
    DefineRaizArvoreLog(raiz);
    struct Caso {
        const char* nome;
        const char* arquivo;
        std::function<bool()> grava;
    };
    const Caso casos[] = {
        {"Configurar campos", "VEVEZUZU.ini",
         [&] { return GravaColunasTela(config + "/", {"COL_VALOR", "COL_HORA"}); }},
        {"a whole file (ParamRel.cfg)", "ParamRel.cfg",
         [&] {
             return SubstituiArquivoArvoreLog(config + "/ParamRel.cfg", "TCP 10.0.0.1", 0644) ==
                    ZV_OK;
         }},
    };
    constexpr int kVoltas = 150;
    // 0: every save stayed in the root as the service's; 1: root's folder outside got something;
    // 2: no save went through; 3: a name in the root that is root's or no save's; 4: the file
    // missing; 5: config/ could not be put back; 6: the service's loop did not start.
    const auto corre = [&](const Caso& c) -> int {
        int gravadas = 0;
        {
            zvtest::MemberLoop troca(grupo, [] { return 0; }, [&] {
                renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE);
            });
            if (troca.Ready() != 0) return 6;
            for (int volta = 0; volta < kVoltas; ++volta) gravadas += c.grava() ? 1 : 0;
        }
        struct stat estado {};
        if (lstat(config.c_str(), &estado) != 0) return 5;
        if (S_ISLNK(estado.st_mode) &&
            renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE) != 0)
            return 5;
        if (!std::filesystem::is_empty(fora)) return 1;
        if (gravadas == 0) return 2;
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
            const std::string nome = e.path().filename();
            if (lstat(e.path().c_str(), &estado) != 0 || estado.st_uid != servico ||
                !(nome == "config" || nome == "ligada" || nome == "VEVEZUZU.ini" ||
                  nome == "ParamRel.cfg"))
                return 3;
        }
        return zvtest::exists(config + "/" + c.arquivo) ? 0 : 4;
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(corre(c), 0) << c.nome;
        // The same on a system without openat2 (its refusal as a container's filter gives it).
        for (const int recusa : zvtest::kRecusasOpenat2) {
            EXPECT_EQ(zvtest::run_in_child([&] { return zvtest::RecusaOpenat2(recusa) ? corre(c) : 100; }),
                      0)
                << c.nome << ", openat2 refused with " << recusa;
        }
    }
    DefineRaizArvoreLog("");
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
