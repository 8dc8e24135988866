// The classified listing: the classification text, the temporary file of the rows, the sort,
// the listing with its headers, rows and totals blocks, and its display in the grid.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "classificacao_fixture.h"
#include "impressora_fake.h"
#include "relkorvo/classificacao.h"
#include "runtime/cp1252.h"
#include "support/scoped_env.h"

namespace {

using zvtest::Classificacao;
using zvtest::Compra;
using zvtest::RegistroBuilder;

// The title every box of the window carries, in the same CP1252 bytes the boxes hold, so it can be
// compared byte for byte with a box's title.
constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;

// The classification text is read from the list, not from the order the entries were checked:
// checking Pdv then Autorizador still gives "-Autorizador-Pdv". Nothing checked gives an empty
// text, which is how an unclassified listing is told apart.
TEST_F(Classificacao, TextJoinsTheCheckedEntriesInListOrder) {
    Tf_relat& j = Janela();
    struct Caso {
        std::initializer_list<const char*> marcadas;
        std::string texto;
    };
    const Caso casos[] = {
        {{}, ""},
        {{"Pdv", "Autorizador"}, "-Autorizador-Pdv"},
        {{"Empresa", "Produto"}, "-Empresa-Produto"},
    };
    for (const Caso& c : casos) {
        // The third case expects no Pdv or Autorizador in its text, so Marca must replace the
        // earlier checks on the same window rather than add to them.
        Marca(j, c.marcadas);
        EXPECT_EQ(j.ver_se_classifica(), c.texto);
    }
}

// Preparing for a sort turns "Desprezar1" on and "Exibir1" off whatever they were, hides the grid
// behind the wait panel, and makes the folder that will hold both the unsorted and the sorted
// file.
TEST_F(Classificacao, PreparationRefusesInvalidRecordsAndUsesAPrivateFolder) {
    Tf_relat& j = Janela();
    Marca(j, {"Empresa"});
    j.Item("Exibir1").marcado = true;
    j.Item("Desprezar1").marcado = false;

    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    EXPECT_FALSE(j.Item("Exibir1").marcado);
    EXPECT_TRUE(j.Item("Desprezar1").marcado);
    // A folder of this user's own, made anew under a name nobody could know beforehand.
    const std::string pasta = j.pasta_temporaria;
    EXPECT_EQ(pasta, j.ClassificacaoArquivos().Pasta());
    EXPECT_EQ(pasta.rfind(tmp + "/relkorvo-", 0), 0u) << pasta;
    // The folder's name is "relkorvo-" plus as many characters as the six X of the template, so
    // the length alone checks that no longer fixed suffix, such as the user id, was used.
    EXPECT_EQ(pasta.size(), tmp.size() + std::string("/relkorvo-XXXXXX").size());
    struct stat info {};
    ASSERT_EQ(lstat(pasta.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Both file names come from the listing's day (12/12 here): .PRN holds the unsorted rows, .TXT
    // the sorted listing.
    EXPECT_EQ(j.ClassificacaoArquivos().Tmp(), pasta + "/LOG_1212.PRN");
    EXPECT_EQ(j.ClassificacaoArquivos().Classificado(), pasta + "/LOG_1212.TXT");
    EXPECT_FALSE(j.grade_visivel);
    EXPECT_TRUE(j.pnl_aguarde_visivel);
    // The next listing's folder is another; the last one goes with what it holds.
    zvtest::put_file(pasta + "/LOG_1212.TXT", "the last listing");
    // A second preparation makes a new folder and removes the earlier one, even with a file still
    // in it.
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    EXPECT_NE(j.pasta_temporaria, pasta);
    EXPECT_NE(access(pasta.c_str(), F_OK), 0);
}

// A link (or anything) another account put under the listing's earlier fixed name is never
// followed: the folder is made under a name of its own, and nothing reaches the link's target.
TEST_F(Classificacao, APlantedLinkAtTheOldFolderNameIsNeverFollowed) {
    Tf_relat& j = Janela();
    Marca(j, {"Empresa"});
    const std::string alvo = dir.path() + "/alvo";
    ASSERT_EQ(mkdir(alvo.c_str(), 0755), 0);
    // The link takes the folder's earlier fixed name, built from the user id; preparation must
    // neither reuse it nor write through it.
    ASSERT_EQ(symlink(alvo.c_str(), (tmp + "/relkorvo-" + std::to_string(getuid())).c_str()), 0);
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    ASSERT_TRUE(j.ClassificacaoArquivos().AbreTmp());
    j.ClassificacaoArquivos().GravaTmp("a row\r\n");
    j.ClassificacaoArquivos().FechaTmp();
    EXPECT_EQ(j.ClassificacaoArquivos().Tmp().rfind(j.pasta_temporaria + "/", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(alvo));
}

// The movement summary's unsorted file lies in the private folder too: a link the root's owner
// put at "lst" (or a file under the old name there) is never removed, followed or written.
TEST_F(Classificacao, TheMovementSummarysSortFilesLieInThePrivateFolder) {
    Tf_relat& j = Janela();
    // With this report type the unsorted file is named RSM_ rather than LOG_, which is what the
    // planted file below imitates.
    j.TipoRelatorio = 9;
    Marca(j, {"Empresa"});
    const std::string fora = dir.path() + "/fora";
    ASSERT_EQ(mkdir(fora.c_str(), 0755), 0);
    zvtest::put_file(fora + "/RSM_1212.PRN", "not the summary's");
    // The root's "lst" becomes a link to a folder already holding a file of the summary's name;
    // the checks below prove that file is left as it was.
    ASSERT_EQ(symlink(fora.c_str(), (raiz + "lst").c_str()), 0);

    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    EXPECT_EQ(j.ClassificacaoArquivos().Tmp(), j.pasta_temporaria + "/RSM_1212.PRN");
    ASSERT_TRUE(j.ClassificacaoArquivos().AbreTmp());
    j.ClassificacaoArquivos().GravaTmp("a row\r\n");
    j.ClassificacaoArquivos().FechaTmp();
    EXPECT_EQ(zvtest::file_bytes(fora + "/RSM_1212.PRN"), "not the summary's");
    EXPECT_EQ(zvtest::file_bytes(j.pasta_temporaria + "/RSM_1212.PRN"), "a row\r\n");
}

// Rows that cannot reach the unsorted file (its folder gone, the disk full) would be missing from
// the sorted listing and its totals: the listing says so with the file and the cause, and shows
// nothing.
TEST_F(Classificacao, AnUnsortedFileThatCannotBeWrittenRefusesTheListing) {
    Tf_relat& j = Janela();
    Marca(j, {"Pdv"});
    const std::string log = Journal("log/log_1212.dat",
                                    {Compra(255, "PDV002", "010001", "0000000001000"),
                                     Compra(27, "PDV001", "010002", "0000000012345")});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    // Removing the private folder after preparation makes the later opening of the unsorted file
    // fail with ENOENT, which is what the expected box reports after the Tmp path.
    ASSERT_EQ(rmdir(j.pasta_temporaria.c_str()), 0);
    Lista(j, log, 2, true);
    const std::string arquivo = j.ClassificacaoArquivos().Tmp();
    dialogs.caixas.clear();
    j.classifica_listagem(true);
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto,
              std::string("A listagem classificada não pôde ser feita: nada foi listado.\n"_w1252) +
                  arquivo + ": " + std::strerror(ENOENT));
    EXPECT_TRUE(j.ver_se_grade_vazia());
}

TEST_F(Classificacao, TwoAuthorisersGiveTwoHeadersEachWithItsRowsAndTotals) {
    Tf_relat& j = Janela();
    Marca(j, {"Pdv", "Autorizador"});
    const std::string log = Journal("log/log_1212.dat",
                                    {Compra(255, "PDV002", "010001", "0000000001000"),
                                     Compra(27, "PDV001", "010002", "0000000012345"),
                                     Compra(255, "PDV002", "010003", "0000000000000")});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    Lista(j, log, 3, true);
    // Closing the unsorted file here lets its full contents be read back before any sort.
    j.fecha_arquivo_tmp();

    // Unsorted lines: the key cells, "|", the first column, "+" before each further column,
    // the index in 10 characters and "+", then the number of the journal file.
    const std::string meio =
        "+  PDV002 +00000001 +           10,00 +   000001234 +CMPCTCRM  +EFETUADA  "
        "+Compra Credito Mag.       +          1+0000\r\n";
    const std::string linha1 = "   DirectFacil        PDV002 |12:00:00 +DirectFacil     " + meio;
    const std::string nao_ordenado = Le(j.ClassificacaoArquivos().Tmp());
    // All three rows have the same layout and length, so the file is exactly three times the first
    // row, and the print line length matches one unsorted row.
    ASSERT_EQ(nao_ordenado.size(), 3 * linha1.size());
    EXPECT_EQ(nao_ordenado.substr(0, linha1.size()), linha1);
    EXPECT_EQ(j.Impressao().tamanho_linha, int32_t(linha1.size()));
    const size_t barra = linha1.find('|') + 1;
    // The sorted line drops the key cells through the bar, the journal file marker and 13 more
    // characters; with these rows that leaves 129, the width every expected line is padded to by
    // L.
    const size_t largura = linha1.size() - TAM_MARCA_ARQUIVO - barra - 13;
    EXPECT_EQ(largura, 129u);

    // Each authoriser value becomes a group: header, blank, its rows, blank, totals title, five
    // totals lines and a blank. Angeloni sorts before DirectFacil, and within DirectFacil the row
    // with no value shown sorts before 10,00.
    j.classifica_listagem(true);
    const std::string fim = "  CMPCTCRM   EFETUADA   Compra Credito Mag.       ";
    const std::string titulo = "                      Quantidade                Valor           "
                               "           Quantidade                Valor";
    const std::string esperado =
        L(" Classificacao por -Autorizador-Pdv :    Angeloni           PDV001 ", largura) +
        L("", largura) +
        L("12:00:00  Angeloni           PDV001  00000001            123,45     000001234" + fim,
          largura) +
        L("", largura) + L(titulo, largura) +
        L(" Todas                         1                      Pagamentos                 "
          "   0                 0,00",
          largura) +
        L(" Debito                        0                 0,00 Cancelamentos              "
          "   0                 0,00",
          largura) +
        L(" Credito                       1               123,45 Negadas                    "
          "   0                 0,00",
          largura) +
        L(" Pendentes                     0                 0,00 Nao validadas              "
          "   0                 0,00",
          largura) +
        L(" Garantias                     0                 0,00 Vendas validas             "
          "   1               123,45",
          largura) +
        L("", largura) +
        L(" Classificacao por -Autorizador-Pdv :    DirectFacil        PDV002 ", largura) +
        L("", largura) +
        L("12:00:00  DirectFacil        PDV002  00000001                       000001234" + fim,
          largura) +
        L("12:00:00  DirectFacil        PDV002  00000001             10,00     000001234" + fim,
          largura) +
        L("", largura) + L(titulo, largura) +
        L(" Todas                         2                      Pagamentos                 "
          "   0                 0,00",
          largura) +
        L(" Debito                        0                 0,00 Cancelamentos              "
          "   0                 0,00",
          largura) +
        L(" Credito                       2                10,00 Negadas                    "
          "   0                 0,00",
          largura) +
        L(" Pendentes                     0                 0,00 Nao validadas              "
          "   0                 0,00",
          largura) +
        L(" Garantias                     0                 0,00 Vendas validas             "
          "   2                10,00",
          largura) +
        L("", largura);
    EXPECT_EQ(Le(j.ClassificacaoArquivos().Classificado()), esperado);
    // After the sort the print line length becomes the sorted width instead of the unsorted one.
    EXPECT_EQ(j.Impressao().tamanho_linha, int32_t(largura));
    // Only the classified listing remains.
    EXPECT_NE(access(j.ClassificacaoArquivos().Tmp().c_str(), F_OK), 0);

    // The grid shows it: the two title lines, then one row per line of the listing.
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_EQ(g.Colunas(), 1u);
    EXPECT_EQ(g.Largura(0), 1825);
    // The 23 rows are 11 lines for the one-row Angeloni group and 12 for the two-row DirectFacil
    // group, below the two fixed title rows.
    ASSERT_EQ(g.Linhas(), 2u + 23u);
    EXPECT_EQ(g.linhas_fixas, 2);
    EXPECT_EQ(g.Celula(0, 0).size(), 500u);
    EXPECT_EQ(g.Celula(0, 0).substr(0, 40), " Hora      Autorizador      Identifi   C");
    // The cell is the listing line without its line end: the 66-character header padded with
    // blanks to largura-2.
    EXPECT_EQ(g.Celula(0, 2),
              " Classificacao por -Autorizador-Pdv :    Angeloni           PDV001" +
                  std::string(largura - 2 - 66, ' '));
    EXPECT_EQ(j.Impressao().titulo_linha1.size(), largura);
    // The underline spans the sorted width minus the line end, then carries its own CRLF.
    EXPECT_EQ(j.Impressao().sublinhado, std::string(largura - 2, '_') + "\r\n");
}

// Only rows that contain a '?' are yellow, and every such row is; rows 0 and 1 are the titles, 2
// the header and 3 a blank, so the changed data row lands on row 4.
TEST_F(Classificacao, RowsWithAQuestionMarkShowInYellow) {
    Tf_relat& j = Janela();
    Marca(j, {"Autorizador"});
    RegistroBuilder estranho = Compra(27, "PDV001", "010001", "0000000001000");
    const std::string log = Journal("log/log_1212.dat", {estranho});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    Lista(j, log, 1, false);
    // An undecodable field shows its run of '?'.
    j.StringGrid_relatorio.DefineCelula(0, 2, "??:??:??");
    j.grava_tmp();
    j.classifica_listagem(true);
    const GradeAlinhada& g = j.StringGrid_relatorio;
    ASSERT_GT(g.Linhas(), 4u);
    for (size_t l = 0; l < g.Linhas(); ++l)
        EXPECT_EQ(g.Cor(l) == CorLinha::Amarela, g.Celula(0, l).find('?') != std::string::npos)
            << l;
    EXPECT_EQ(g.Cor(4), CorLinha::Amarela);
}

TEST_F(Classificacao, WithoutSortTheGridKeepsItsRowsAndTheUnsortedFileGoes) {
    Tf_relat& j = Janela();
    Marca(j, {"Autorizador"});
    const std::string log = Journal("log/log_1212.dat",
                                    {Compra(27, "PDV001", "010001", "0000000001000"),
                                     Compra(255, "PDV002", "010002", "0000000002000")});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    Lista(j, log, 2, true);
    const size_t linhas = j.StringGrid_relatorio.Linhas();
    const std::string vazia = dir.path() + "/vazia";
    mkdir(vazia.c_str(), 0755);
    {
        // With PATH holding only an empty folder the sort command cannot be found; ScopedEnv puts
        // PATH back when the block ends.
        zvtest::ScopedEnv path("PATH", vazia);
        j.classifica_listagem(true);
    }
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
    EXPECT_EQ(dialogs.caixas[0].texto, "Problemas executar [sort < " +
                                           j.ClassificacaoArquivos().Tmp() + " > " +
                                           j.ClassificacaoArquivos().Classificado() + "]! ");
    EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
    // When the sort fails the grid keeps its unsorted rows and all 10 columns, both files are
    // removed and the grid is shown again.
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), linhas);
    EXPECT_EQ(j.StringGrid_relatorio.Colunas(), 10u);
    EXPECT_NE(access(j.ClassificacaoArquivos().Tmp().c_str(), F_OK), 0);
    EXPECT_NE(access(j.ClassificacaoArquivos().Classificado().c_str(), F_OK), 0);
    EXPECT_TRUE(j.grade_visivel);
}

// Alternating rows hold "pdvA" and "PDVA" as their Pdv key cell.
TEST_F(Classificacao, KeysThatDifferOnlyInCaseStayInTheirOwnGroups) {
    Tf_relat& j = Janela();
    Marca(j, {"Pdv"});
    const std::string log = Journal("log/log_1212.dat",
                                    {Compra(27, "PDV1", "010001", "0000000000100"),
                                     Compra(27, "PDV2", "010002", "0000000000200"),
                                     Compra(27, "PDV3", "010003", "0000000000300"),
                                     Compra(27, "PDV4", "010004", "0000000000400")});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    // Two PDV texts that differ only in case, alternating.
    Lista(j, log, 4, true, [&](GradeAlinhada& g, size_t linha) {
        g.DefineCelula(2, linha, linha % 2 == 0 ? "pdvA" : "PDVA");
    });
    {
        // With a collating locale in force the sort could interleave the two cases by the rest of
        // the line; two headers and PDVA first show the rows are kept apart in byte order,
        // uppercase first.
        zvtest::ScopedEnv idioma("LC_ALL", std::string("en_US.UTF-8"));
        j.classifica_listagem(false);
    }
    const std::string listagem = Le(j.ClassificacaoArquivos().Classificado());
    size_t cabecalhos = 0;
    for (size_t p = listagem.find("Classificacao por"); p != std::string::npos;
         p = listagem.find("Classificacao por", p + 1))
        ++cabecalhos;
    EXPECT_EQ(cabecalhos, 2u);
    EXPECT_LT(listagem.find("PDVA"), listagem.find("pdvA"));
}

// Both files hold a record 1 with different values; only the network file's 7,00 may reach the
// totals, and 999,00 from the main file must not appear.
TEST_F(Classificacao, ARowOfANetworkFileCountsItsOwnRecord) {
    Tf_relat& j = Janela();
    Marca(j, {"Autorizador"});
    // Record 1 of the day's main file is another record than record 1 of the network file.
    Journal("log/log_1212.dat", {Compra(27, "PDV001", "010001", "0000000099900")});
    const std::string rede = Journal("log/log_1212.027",
                                     {Compra(27, "PDV001", "010001", "0000000000700")});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    Lista(j, rede, 1, true);
    j.classifica_listagem(false);
    const std::string listagem = Le(j.ClassificacaoArquivos().Classificado());
    EXPECT_NE(listagem.find(" Credito                       1                 7,00 "),
              std::string::npos)
        << listagem;
    EXPECT_EQ(listagem.find("999,00"), std::string::npos);
}

// A row whose journal file is not known reads the day's file of its group or company, and only
// from a folder that the code names as one component: "..", "." or "a/b" reach no file.
TEST_F(Classificacao, ABreakReadsOnlyAFolderItsCodeNames) {
    // The group code is used when grupo_selecionado is set, otherwise the company code; only a
    // code that is a single ordinary folder name may lead to a file and be counted.
    struct Caso {
        const char* grupo;
        bool grupo_selecionado;
        const char* empresa;
        bool conta;
    };
    const Caso casos[] = {
        {"G1", true, "", true},
        {"..", true, "", false},
        {".", true, "", false},
        {"a/b", true, "", false},
        {"..", false, "00000001", true},  // the company's file instead
        {"..", false, "..", false},
        {"a/b", false, "a/b", false},
    };
    // A file wherever a code that is not one component would lead.
    for (const char* relativo : {"log/Grupos/G1/log_1212.dat", "log/log_1212.dat",
                                 "log/Grupos/log_1212.dat", "log/Grupos/a/b/log_1212.dat",
                                 "log/Empresas/00000001/log_1212.dat",
                                 "log/Empresas/a/b/log_1212.dat"})
        Journal(relativo, {Compra(27, "PDV001", "010001", "0000000001000")});
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.grupo) + " " + c.empresa);
        Tf_relat& j = Janela();
        j.modo_grupo = true;
        j.grupo_selecionado = c.grupo_selecionado;
        j.codigo_grupo = c.grupo;
        // Totals are zeroed before each case so the count comes only from that case's break.
        ZeraTotais();
        // File number -1 marks the row's journal file as unknown, which makes the break look for
        // the group's or company's day file.
        j.ClassificacaoArquivos().DefineQuebra(-1, c.empresa);
        j.discrimina_quebra(1);
        int64_t contados = 0;
        for (int64_t n : Totais().quantidade) contados += n;
        EXPECT_EQ(contados > 0, c.conta);
    }
}

TEST_F(Classificacao, PrintingStartsEachGroupOnANewPage) {
    zvtest::ImpressoraFake impressora;
    ambiente.impressora = &impressora;
    Tf_relat& j = Janela();
    Marca(j, {"Autorizador"});
    const std::string log = Journal("log/log_1212.dat",
                                    {Compra(27, "PDV001", "010001", "0000000001000"),
                                     Compra(255, "PDV002", "010002", "0000000002000"),
                                     Compra(27, "PDV003", "010003", "0000000003000")});
    ASSERT_TRUE(j.prepara_arquivos_classificacao());
    Lista(j, log, 3, true);
    j.classifica_listagem(true);
    j.cb_cod_empresa.texto = "TODAS";
    j.cb_ident_pdv.texto = "TODOS";
    j.cb_produto.texto = "TODOS";
    // The three rows fall into two authoriser values (two share the first argument of Compra), and
    // each group starts its own page, so two pages.
    EXPECT_EQ(j.calcula_qtd_paginas(), 2);

    j.Impressora1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    // The box's first 31 bytes are the page count text, one byte per character in CP1252.
    EXPECT_EQ(dialogs.caixas[0].texto.substr(0, 31),
              std::string("Total de páginas a imprimir : 2"_w1252));
    ASSERT_EQ(impressora.trabalhos.size(), 1u);
    ASSERT_EQ(impressora.trabalhos[0].size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        const std::vector<std::string> textos = impressora.Textos(0, p);
        ASSERT_GT(textos.size(), 10u);
        // The filters above were set to their all-values text, and the printed heading joins that
        // with the classification text.
        EXPECT_EQ(textos[2], "Todas as transacoes Classificacao por -Autorizador");
        EXPECT_EQ(textos[5],
                  j.Impressao().titulo_linha1.substr(0, j.Impressao().titulo_linha1.size() - 2));
        EXPECT_EQ(textos[8].rfind(" Classificacao por -Autorizador : ", 0), 0u);
        // The totals title of the group comes after its part of the underline.
        size_t quantidade = 0;
        // The first text holding "Quantidade" is the group's totals title; the text just before it
        // must be nothing but underscores.
        while (quantidade < textos.size() && textos[quantidade].find("Quantidade") == std::string::npos)
            ++quantidade;
        ASSERT_LT(quantidade, textos.size());
        EXPECT_EQ(textos[quantidade - 1].find_first_not_of('_'), std::string::npos);
    }
}

TEST(LinhaClassificada, FieldsAfterTheirSeparators) {
    // Column 0 is the field after the bar, column n the one after the n-th plus, with blanks
    // trimmed; the digits after the last plus are the journal file number.
    const std::string linha = "   X |12:00:00 + 123456789 +  PDV1 +         42+0003\r\n";
    struct Caso {
        const char* nome;
        std::string obtido;
        std::string esperado;
    };
    const Caso casos[] = {
        {"column 0 is the field after the bar", ExtraiCampoLinha(linha, 0), "12:00:00"},
        {"field after the second plus", ExtraiCampoLinha(linha, 2), "PDV1"},
        {"index after its plus, blanks removed", ExtraiIndiceLinha(linha, 3), "42"},
        {"authoriser", ExtraiAutorizadorLinha(linha, 2), "PDV1"},
        {"a company of 9 characters loses its first", ExtraiEmpresaLinha(linha, 1), "23456789"},
        {"more separators than the line has", ExtraiCampoLinha(linha, 9), ""},
        {"no bar", ExtraiCampoLinha("abc", 0), ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(c.obtido, c.esperado) << c.nome;
    EXPECT_EQ(ExtraiArquivoLinha(linha), 3);
    // With nothing after the last plus but the line end there is no file number, and -1 is
    // returned.
    EXPECT_EQ(ExtraiArquivoLinha("+\r\n"), -1);
}

}  // namespace
