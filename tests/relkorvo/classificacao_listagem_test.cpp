// The classification steps inside a real listing: the list button with "Classificar por:"
// checked, its rows through the temporary file, the sort and the classified listing shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "listagem_fixture.h"
#include "relkorvo/classificacao.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "support/child_process.h"

namespace {

class ListagemClassificada : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
        tmp = dir.path() + "/tmp";
        mkdir(tmp.c_str(), 0755);
        ambiente.pasta_temporaria_sistema = tmp;
    }
    std::string tmp;
};

TEST_F(ListagemClassificada, InvalidRecordsNeverReachTheClassifiedListing) {
    reporttest::RegistroBuilder outro = zvtest::Compra(2);
    outro.Terminal("PDV002");
    // A company of 7 characters makes the record invalid.
    reporttest::RegistroBuilder invalido = zvtest::Compra(3);
    invalido.Texto(REG_EMPRESA, "0000001").Byte(REG_EMPRESA + 7, 0);
    Diario({zvtest::Compra(1), outro, invalido});
    Tf_relat& j = Pronta();
    j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
    j.ListBox2_marcado[3] = true;  // "Pdv"
    j.Item("Exibir1").marcado = true;
    j.Item("Desprezar1").marcado = false;
    Lista(j);

    EXPECT_FALSE(j.Item("Exibir1").marcado);
    EXPECT_TRUE(j.Item("Desprezar1").marcado);
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_EQ(g.Colunas(), 1u);
    size_t cabecalhos = 0, linhas_dados = 0;
    for (size_t l = 2; l < g.Linhas(); ++l) {
        const std::string& t = g.Celula(0, l);
        if (t.rfind(" Classificacao por -Pdv : ", 0) == 0) ++cabecalhos;
        if (t.find("PDV00") != std::string::npos && t.find("Classificacao") == std::string::npos)
            ++linhas_dados;
    }
    EXPECT_EQ(cabecalhos, 2u);
    EXPECT_EQ(linhas_dados, 2u);
    EXPECT_TRUE(j.grade_visivel);
    EXPECT_FALSE(j.pnl_aguarde_visivel);
    bool aviso = false;
    for (const std::string& t : Textos())
        aviso = aviso || t == std::string("Existe(m) 1 registro(s) inválido(s)."_w1252);
    EXPECT_TRUE(aviso);
}

// The headers of the classified listing in the grid.
std::vector<std::string> Cabecalhos(const GradeAlinhada& g) {
    std::vector<std::string> cabecalhos;
    for (size_t l = 2; l < g.Linhas(); ++l)
        if (g.Celula(0, l).rfind(" Classificacao por ", 0) == 0)
            cabecalhos.push_back(AparaBrancos(g.Celula(0, l)));
    return cabecalhos;
}

// The system's temporary folder is shared (01777, as /tmp): another account makes first what it
// can there, the listing's earlier fixed folder name among them (as a folder of its own open to
// all, and as a link to a folder of its own). The sorted listing is sorted all the same, in a
// folder of this user's own made anew (0700), and nothing of the other account's is used or
// touched; the folder goes when the window closes.
TEST_F(ListagemClassificada, AnotherAccountsEntriesInTheTemporaryFolderNeverUnsortTheListing) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "a forked child under ThreadSanitizer";
#endif
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    const std::string antigo = tmp + "/relkorvo-" + std::to_string(geteuid());
    const std::string alvo = tmp + "/alvo";
    for (const bool como_link : {false, true}) {
        SCOPED_TRACE(como_link ? "a link" : "a folder");
        std::filesystem::remove_all(antigo);
        std::filesystem::remove_all(alvo);
        ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(raiz), [&] {
                      if (mkdir(alvo.c_str(), 0777) != 0 || chmod(alvo.c_str(), 0777) != 0)
                          return 1;
                      if (como_link) return symlink(alvo.c_str(), antigo.c_str()) == 0 ? 0 : 2;
                      return mkdir(antigo.c_str(), 0777) == 0 && chmod(antigo.c_str(), 0777) == 0
                                 ? 0
                                 : 3;
                  }),
                  0);
        reporttest::RegistroBuilder segundo = zvtest::Compra(2);
        segundo.Terminal("PDV002");
        reporttest::RegistroBuilder terceiro = zvtest::Compra(3);
        terceiro.Terminal("PDV001");
        Diario({segundo, zvtest::Compra(1), terceiro});
        Tf_relat& j = Pronta();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        EXPECT_TRUE(Textos().empty()) << Textos().front();
        // Sorted: one header per PDV, in order.
        const std::vector<std::string> cabecalhos = Cabecalhos(j.StringGrid_relatorio);
        ASSERT_EQ(cabecalhos.size(), 2u);
        EXPECT_NE(cabecalhos[0].find("PDV001"), std::string::npos) << cabecalhos[0];
        EXPECT_NE(cabecalhos[1].find("PDV002"), std::string::npos) << cabecalhos[1];
        // The folder used is this user's own, 0700, not the other account's.
        const std::string pasta = j.ClassificacaoArquivos().Pasta();
        EXPECT_EQ(pasta.rfind(tmp + "/relkorvo-", 0), 0u) << pasta;
        EXPECT_NE(pasta, antigo);
        struct stat estado {};
        ASSERT_EQ(lstat(pasta.c_str(), &estado), 0);
        EXPECT_TRUE(S_ISDIR(estado.st_mode));
        EXPECT_EQ(estado.st_uid, geteuid());
        EXPECT_EQ(estado.st_mode & 07777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(alvo));
        if (!como_link) {
            EXPECT_TRUE(std::filesystem::is_empty(antigo));
        }
        j.FormClose();
        EXPECT_FALSE(std::filesystem::exists(pasta));
    }
}

// Where no private folder can be made under the temporary folder, the classified listing is not
// made: a box names the folder and the cause, and the grid lists nothing (no unsorted rows
// under a sorted listing's name).
TEST_F(ListagemClassificada, ASortThatCannotBeMadeSaysSoAndListsNothing) {
    ambiente.pasta_temporaria_sistema = tmp + "/falta";
    Diario({zvtest::Compra(1), zvtest::Compra(2)});
    Tf_relat& j = Pronta();
    j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
    j.ListBox2_marcado[3] = true;  // "Pdv"
    Lista(j);
    ASSERT_EQ(Textos().size(), 1u);
    EXPECT_EQ(Textos()[0],
              std::string("A listagem classificada não pôde ser feita: nada foi listado.\n"_w1252) +
                  tmp + "/falta: " + std::strerror(ENOENT));
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
    EXPECT_TRUE(j.ver_se_grade_vazia());
    EXPECT_TRUE(Cabecalhos(j.StringGrid_relatorio).empty());
    // With the folder there the next listing is sorted.
    ASSERT_EQ(mkdir((tmp + "/falta").c_str(), 0755), 0);
    dialogs.caixas.clear();
    Lista(j);
    EXPECT_TRUE(Textos().empty());
    EXPECT_EQ(Cabecalhos(j.StringGrid_relatorio).size(), 1u);
}

}  // namespace
