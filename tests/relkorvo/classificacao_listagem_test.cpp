// The classification steps inside a real listing: the list button with "Classificar por:"
// checked, its rows through the temporary file, the sort and the classified listing shown.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "impressora_fake.h"
#include "listagem_fixture.h"
#include "relkorvo/classificacao.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "servidor_ftp.h"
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

    // A day of four purchases of PDV001 (100,00, 12,50, 80,00 and 75,00) and the cancellation
    // of the 12,50 one, between the purchases (record 3) or, with por_ultimo, after them as the
    // value's last row (record 5). Each record stands at the index its switch NSU gives.
    void DiaComCancelamento(bool por_ultimo = false) {
        const char* valores[] = {"0000000010000", "0000000001250", "0000000008000",
                                 "0000000007500"};
        const int cancelamento = por_ultimo ? 5 : 3;
        std::vector<reporttest::RegistroBuilder> registros;
        for (int i = 1, indice = 1; i <= 4; ++i, ++indice) {
            if (indice == cancelamento) ++indice;
            reporttest::RegistroBuilder compra = zvtest::Compra(indice, std::to_string(100 + i));
            compra.Valor(valores[i - 1]);
            registros.push_back(compra);
        }
        registros.insert(registros.begin() + (cancelamento - 1),
                         zvtest::Cancelamento(cancelamento, "102", "0000000001250"));
        Diario(registros);
    }
    // The listing of the day classified by "Pdv".
    Tf_relat& ListaPorPdv() {
        Tf_relat& j = Pronta();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        return j;
    }
    // The rows of the grid, as one text.
    static std::string Grade(const Tf_relat& j) {
        std::string texto;
        const GradeAlinhada& g = j.StringGrid_relatorio;
        for (size_t l = 2; l < g.Linhas(); ++l) texto += g.Celula(0, l) + "\n";
        return texto;
    }

    std::string tmp;
};

// The totals lines of the day's classified listing, as root lists it.
const char* const kCancelamentos = " Debito                        0                 0,00 "
                                   "Cancelamentos                 1                12,50 ";
const char* const kVendasValidas = " Garantias                     0                 0,00 "
                                   "Vendas validas                3               255,00 ";

// A clerk of the root's group, who may read the day file and not write it, lists the day with a
// cancellation classified by PDV: the search for the cancelled purchase only reads, so the
// clerk's totals are root's, with no box and no wait.
TEST_F(ListagemClassificada, AClerksClassifiedTotalsCountTheCancellationAsRootsDo) {
    DiaComCancelamento();
    {
        Tf_relat& j = ListaPorPdv();
        const std::string grade = Grade(j);
        ASSERT_NE(grade.find(kCancelamentos), std::string::npos) << grade;
        ASSERT_NE(grade.find(kVendasValidas), std::string::npos) << grade;
        ASSERT_TRUE(Textos().empty());
    }
    // The day file as the service leaves it: another user's, readable by the root's group.
    const gid_t grupo = zvtest::group_of(raiz);
    const uid_t servico = zvtest::free_id(1);
    for (const std::string& p : {raiz, raiz + "log/", raiz + "log/log_1212.dat"}) {
        ASSERT_EQ(chown(p.c_str(), servico, grupo), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), p.back() == '/' ? 0750 : 0640), 0) << p;
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    pausas().clear();
    const int resultado = zvtest::run_as_member(grupo, [&] {
        if (geteuid() == 0 || access((raiz + "log/log_1212.dat").c_str(), W_OK) == 0) return 90;
        Tf_relat& j = ListaPorPdv();
        const std::string grade = Grade(j);
        if (grade.find(" Classificacao por -Pdv : ") == std::string::npos) return 1;
        if (grade.find(kCancelamentos) == std::string::npos) return 2;
        if (grade.find(kVendasValidas) == std::string::npos) return 3;
        if (!Textos().empty()) return 4;
        if (!pausas().empty()) return 5;
        return 0;
    });
    EXPECT_EQ(resultado, 0);
}

// The cancellation counts wherever it stands in its value's rows: between the purchases, or as
// the value's last row, whose record the totals take before the value's cancelled purchases are
// searched.
TEST_F(ListagemClassificada, TheCancellationCountsAlsoAsItsValuesLastRow) {
    for (bool por_ultimo : {false, true}) {
        SCOPED_TRACE(por_ultimo ? "the value's last row" : "between the purchases");
        DiaComCancelamento(por_ultimo);
        const std::string grade = Grade(ListaPorPdv());
        EXPECT_NE(grade.find(kCancelamentos), std::string::npos) << grade;
        EXPECT_NE(grade.find(kVendasValidas), std::string::npos) << grade;
        EXPECT_TRUE(Textos().empty());
    }
}

// A record the totals of a value need and that cannot be read (its file will not open again,
// or the read of the record fails) never becomes a silently short total: a box names the file,
// and no classified listing is shown (nor left for "Para Arquivo"). A file that will not open
// is tried once for the whole listing.
int g_aberturas = 0;
int32_t (*g_abre_real)(ZV_FILE**, const char*, uint32_t) = nullptr;
int32_t AbreSoAPrimeira(ZV_FILE** arquivo, const char* caminho, uint32_t flags) {
    if (++g_aberturas > 1) return ZV_EACCES;
    return g_abre_real(arquivo, caminho, flags);
}
int32_t FalhaLeituraDeUmRegistro(ZV_FILE** arquivo, size_t* lidos, void* buffer, size_t tamanho,
                                 int64_t posicao) {
    // The listing reads the file in large blocks; a record alone is read by the totals.
    if (tamanho == TAM_REGISTRO_LOG && posicao > 0) return ZV_EIO;
    return ZV_FilePRead(arquivo, lidos, buffer, tamanho, posicao);
}

TEST_F(ListagemClassificada, ARecordTheTotalsCannotReadIsToldAndNoListingIsKept) {
    struct Caso {
        const char* nome;
        int32_t (*abre)(ZV_FILE**, const char*, uint32_t);
        int32_t (*le)(ZV_FILE**, size_t*, void*, size_t, int64_t);
        size_t pausas;
    };
    const Caso casos[] = {
        {"the file does not open again", AbreSoAPrimeira, nullptr, 3},
        {"a record's read fails", nullptr, FalhaLeituraDeUmRegistro, 0},
    };
    DiaComCancelamento();
    g_abre_real = ArquivoLog::abre_arquivo;
    const auto le_real = ArquivoLog::le_arquivo;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        g_aberturas = 0;
        if (c.abre != nullptr) ArquivoLog::abre_arquivo = c.abre;
        if (c.le != nullptr) ArquivoLog::le_arquivo = c.le;
        Tf_relat& j = Pronta();
        pausas().clear();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        ArquivoLog::abre_arquivo = g_abre_real;
        ArquivoLog::le_arquivo = le_real;
        const std::vector<std::string> textos = Textos();
        ASSERT_EQ(textos.size(), 1u) << Grade(j);
        EXPECT_EQ(textos[0].rfind("N\xE3o foi poss\xEDvel ler ", 0), 0u) << textos[0];
        EXPECT_NE(textos[0].find(" registro(s) de [" + j.caminho_arquivo_log + "]. A listagem "
                                 "classificada n\xE3o foi gerada"),
                  std::string::npos)
            << textos[0];
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_EQ(Grade(j).find("Vendas validas"), std::string::npos) << Grade(j);
        EXPECT_TRUE(j.ver_se_grade_vazia());
        EXPECT_FALSE(zvtest::exists(j.ClassificacaoArquivos().Classificado()));
        EXPECT_EQ(pausas().size(), c.pausas);
    }
}

// A refused sorted listing (its sort cannot be made; a record its totals cannot read) is not
// filed, printed or sent: the print menu is not offered after it, and "Para Arquivo", the matrix
// print and "Para Impressora", asked all the same, show the refusal's text again; the day's
// earlier report stays as it was, the printer draws nothing and the central host gets nothing.
// The next listing that goes well is offered, filed and sent again.
TEST_F(ListagemClassificada, ARefusedListingIsNeitherFiledPrintedNorSent) {
    zvtest::ImpressoraFake impressora;
    ambiente.impressora = &impressora;
    DiaComCancelamento();
    const std::string relatorio =
        raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";
    // The day's earlier report, of a listing that went well.
    ListaPorPdv().ItemMenuClick(ComandoRelat::Arquivo1);
    ASSERT_EQ(Textos(), std::vector<std::string>{" Arquivo gerado [" + relatorio + "]."});
    const std::string anterior = zvtest::file_bytes(relatorio);
    ASSERT_NE(anterior.find(kVendasValidas), std::string::npos) << anterior;

    zvtest::ServidorFtp servidor("ok");
    Escreve("config/CaptArq.ini", "[Geral]\r\nEnderecoIp=127.0.0.1\r\nPorta=" +
                                      std::to_string(servidor.Porta()) +
                                      "\r\nUsuario=korvo\r\nSenha=s3nh@Secreta\r\n");
    const std::string recebidos = servidor.Caminho("/usr/s1000/rpt");
    g_abre_real = ArquivoLog::abre_arquivo;
    const struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::string inicio;   // how the refusal's box begins
    } casos[] = {
        {"the sort cannot be made",
         [&] { ambiente.pasta_temporaria_sistema = tmp + "/falta"; },
         std::string("A listagem classificada não pôde ser feita: nada foi listado.\n"_w1252)},
        {"a record the totals cannot read",
         [&] {
             g_aberturas = 0;
             ArquivoLog::abre_arquivo = AbreSoAPrimeira;
         },
         "N\xE3o foi poss\xEDvel ler "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        c.prepara();
        Tf_relat& j = Pronta();
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[3] = true;  // "Pdv"
        Lista(j);
        ambiente.pasta_temporaria_sistema = tmp;
        ArquivoLog::abre_arquivo = g_abre_real;
        ASSERT_EQ(Textos().size(), 1u);
        const std::string recusa = Textos()[0];
        EXPECT_EQ(recusa.rfind(c.inicio, 0), 0u) << recusa;
        EXPECT_EQ(j.RecusaListagem(), recusa);
        EXPECT_FALSE(j.Item("Imprimir1").habilitado);
        EXPECT_TRUE(j.Item("ResumodeVendas1").habilitado);
        for (const ComandoRelat comando :
             {ComandoRelat::Arquivo1, ComandoRelat::MatricialItem, ComandoRelat::Impressora1}) {
            SCOPED_TRACE(static_cast<int>(comando));
            dialogs.caixas.clear();
            j.ItemMenuClick(comando);
            EXPECT_EQ(Textos(), std::vector<std::string>{recusa});
            EXPECT_EQ(dialogs.caixas.at(0).icone, IconeDialogo::Erro);
        }
        EXPECT_EQ(zvtest::file_bytes(relatorio), anterior);
        EXPECT_TRUE(impressora.trabalhos.empty());
        EXPECT_TRUE(std::filesystem::is_empty(recebidos));
    }

    Tf_relat& j = ListaPorPdv();
    EXPECT_TRUE(j.RecusaListagem().empty());
    EXPECT_TRUE(j.Item("Imprimir1").habilitado);
    dialogs.caixas.clear();
    j.ItemMenuClick(ComandoRelat::Arquivo1);
    EXPECT_EQ(Textos(), std::vector<std::string>{"Ftp realizado com sucesso "});
    EXPECT_NE(zvtest::file_bytes(relatorio).find(kVendasValidas), std::string::npos);
    EXPECT_FALSE(std::filesystem::is_empty(recebidos));
}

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
