// Printing: column widths, the listing line and its title lines, the page header and report
// title, "Para Impressora" with its page estimate, the passes of a wide listing, the summary
// printing and the orientation dialog; on a printer that keeps what is drawn.
#include <gtest/gtest.h>
#include <pwd.h>

#include "impressora_fake.h"
#include "relat_config_fixture.h"
#include "report/colunas.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/cp1252.h"

namespace {

using zvtest::ImpressoraFake;
using zvtest::RelatConfig;

// Title expected on the boxes the window raises; it goes through _w1252 so it compares with the
// box texts as bytes.
constexpr std::string_view kTituloCaixa = "Relatório de Transações do Korvo"_w1252;

// The keys of the column list, in the column table's order (COL_INDICE last).
std::string ChavesTela(size_t quantidade) {
    // Builds the screen section: one key per column in enum order, each set to "_", with CR LF
    // endings. COL_INDICE is added after them, followed by a printer section selecting graphic
    // printing. For example, quantidade 2 gives the keys of columns 0 and 1, then COL_INDICE.
    std::string tela = "[TELA]\r\n";
    for (size_t c = 0; c < quantidade; ++c)
        tela += std::string(ChaveColuna(static_cast<ColunaRelatorio>(c))) + "=_\r\n";
    return tela + "COL_INDICE=_\r\n[IMPRESSORA]\r\nIMPRESSAO=GRAFICA\r\n";
}

class Impressao : public RelatConfig {
  protected:
    void SetUp() override {
        RelatConfig::SetUp();
        // Every drawing call reaches the fake, which keeps the texts and their y positions per job
        // and page.
        ambiente.impressora = &impressora;
    }
    void TearDown() override {
        // Some tests set these fields on the shared report object, so they are reset here to stop
        // them leaking into the next test.
        Relatorio().registros_invalidos = 0;
        Relatorio().codigo_loja.clear();
        RelatConfig::TearDown();
    }
    // The window with colunas entries in its column list and dados data rows, each cell
    // "c<column>".
    Tf_relat& Janela(size_t colunas, size_t dados) {
        // The configuration file must exist before Inicia reads the column list.
        Escreve("config/VEVEZUZU.ini", ChavesTela(colunas));
        Tf_relat& j = Inicia();
        // These are the "all" filters, so the report title line is the bare kind title.
        j.cb_data_log.texto = "12/12/2026";
        j.cb_cod_empresa.texto = "TODAS";
        j.cb_ident_pdv.texto = "TODOS";
        j.cb_produto.texto = "TODOS";
        j.monta_titulos_grade();
        GradeAlinhada& g = j.StringGrid_relatorio;
        // Rows 0 and 1 hold the titles built above, so data starts at row 2.
        g.Redimensiona(2 + dados, g.Colunas());
        for (size_t l = 2; l < g.Linhas(); ++l)
            for (size_t c = 0; c + 1 < g.Colunas(); ++c) g.DefineCelula(c, l, "c" + std::to_string(c));
        return j;
    }

    ImpressoraFake impressora;
};

// A positive width pads on the left and a negative one on the right. Both cut longer text to its
// first characters, for example "abcdef" with 4 or -4 gives "abcd", and a width of 0 gives the
// empty string.
TEST(AjustaLargura, CutsOrPadsOnTheSideOfItsSign) {
    struct Caso {
        std::string texto;
        int32_t largura;
        std::string esperado;
    };
    const Caso casos[] = {
        {"abc", 5, "  abc"}, {"abc", -5, "abc  "}, {"abcdef", 4, "abcd"},
        {"abcdef", -4, "abcd"}, {"", 3, "   "},   {"abc", 0, ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ajusta_largura(c.texto, c.largura), c.esperado) << c.texto << c.largura;
}

TEST_F(Impressao, EachColumnTakesItsKeysWidthAndTheIndexIsDropped) {
    Tf_relat& j = Janela(39, 1);
    struct Caso {
        ColunaRelatorio coluna;
        std::string texto;
        std::string esperado;
    };
    const Caso casos[] = {
        {COL_HORA, "12:00:00", "12:00:00 "},
        {COL_NOMEPROD, "VISA", "VISA            "},
        {COL_EMPRESA, "1", "       1 "},
        {COL_CARTAO, "4111", std::string(15, ' ') + "4111 "},
        {COL_TITCOMPLTRN, std::string(30, 'x'), std::string(25, 'x') + " "},
        {COL_AUTORIZ, "Cielo", "Cielo           "},
        {COL_CODRESP, "000", " 000 "},
        {COL_INDICE, "17", " "},
    };
    // Each column is padded or cut to its key's width, then a blank is added. COL_EMPRESA "1"
    // right-aligns to "       1 ", COL_TITCOMPLTRN cuts 30 x's to 25, and COL_INDICE shrinks to a
    // single blank.
    for (const Caso& c : casos)
        EXPECT_EQ(j.formata_coluna(c.texto, Colunas().posicoes[c.coluna]), c.esperado)
            << ChaveColuna(c.coluna);
    // A position no key holds keeps its text.
    EXPECT_EQ(j.formata_coluna("livre", 99), "livre ");
}

TEST_F(Impressao, TitleLinesUnderlineAndLineLength) {
    Tf_relat& j = Janela(2, 1);
    j.monta_titulos_impressao();
    // Hora (8) and Nome produto (15): each column a leading blank, its text, a trailing blank;
    // the index two blanks; one blank; CR LF.
    const std::string b(1, ' ');
    // "Nome produto" is split across the two title lines, with "Nome" on the first and "produto"
    // on the second.
    EXPECT_EQ(j.Impressao().titulo_linha1,
              b + "Hora    " + b + b + "Nome           " + b + "  " + " \r\n");
    EXPECT_EQ(j.Impressao().titulo_linha2,
              b + std::string(8, ' ') + b + b + "produto        " + b + "  " + " \r\n");
    // The line length is 1+8+1 + 1+15+1 + 2 + 1 = 30, plus 2 for CR LF, giving 32. The underline
    // repeats '_' for the 30 characters without CR LF.
    EXPECT_EQ(j.Impressao().tamanho_linha, 32);
    EXPECT_EQ(j.Impressao().sublinhado, std::string(30, '_') + "\r\n");
    // Twelve columns or fewer: the cut lies after the last column.
    EXPECT_EQ(j.Impressao().posicao_corte, 30);
    // Row 2 is the first data row, laid out in the same widths as the titles.
    EXPECT_EQ(j.monta_linha_listagem(2), b + "c0      " + b + b + "c1             " + b + "  " +
                                             " \r\n");
}

TEST_F(Impressao, ReportTitleLine) {
    Tf_relat& j = Janela(3, 1);
    struct Caso {
        const char* nome;
        int32_t tipo;
        std::string empresa, pdv, produto, cartao;
        bool classifica;
        std::string esperado;
    };
    const Caso casos[] = {
        {"bare kind title", 1, "TODAS", "TODOS", "TODOS", "", false, "Todas as transacoes"},
        {"kind 12 has none", 12, "TODAS", "TODOS", "TODOS", "", false, ""},
        {"kind 13", 13, "TODAS", "TODOS", "TODOS", "", false, "Pagamentos"},
        {"every filter", 2, "00000001", "PDV1", "VISA", "4111", true,
         "Compras (debito e credito) - Empresa [00000001] - PDV [PDV1] - Produto [VISA] - "
         "Cartao [4111] Classificacao por -Autorizador"},
        {"kind 9 leaves the classification out", 9, "TODAS", "TODOS", "TODOS", "", true,
         "Resumo de Movimento"},
    };
    for (const Caso& c : casos) {
        j.TipoRelatorio = c.tipo;
        j.cb_cod_empresa.texto = c.empresa;
        j.cb_ident_pdv.texto = c.pdv;
        j.cb_produto.texto = c.produto;
        j.msk_cartao = c.cartao;
        // Every mark is reset before mark 1 is set, so only that classification, shown as
        // "-Autorizador", can appear.
        j.ListBox2_marcado.assign(j.ListBox2.itens.size(), false);
        j.ListBox2_marcado[1] = c.classifica;
        EXPECT_EQ(j.det_tipo_da_transacao(), c.esperado) << c.nome;
    }
}

TEST_F(Impressao, PageHeaderOnThePrinter) {
    // Only the first five characters of "1234567" appear, as "Loja [12345]".
    EscreveLoja("1234567");
    Tf_relat& j = Janela(2, 1);
    ASSERT_TRUE(LeCodigoLoja());
    j.monta_titulos_impressao();
    j.modo_impressora = true;
    struct Caso {
        bool intervalo;
        std::string segunda;
    };
    const Caso casos[] = {
        {false, "Loja [12345] - Data da impressao 12/12/2026 - 10:00:00 - Data do movimento "
                "12/12/2026"},
        {true, "Loja [12345] - Data da impressao 12/12/2026 - 10:00:00 - Data do movimento "
               "12/12/2026 - Hora - 08:00:00 " "\xE0" "s 09:30:00"},
    };
    for (const Caso& c : casos) {
        impressora = ImpressoraFake();
        j.Horario().ligado = c.intervalo;
        j.Horario().hora_inicial = "08:00:00";
        j.Horario().hora_final = "09:30:00";
        // The header raises the page from 0 to 1 and moves the line from 1 past its eight texts,
        // reaching 9.
        j.Impressao().pagina_impressao = 0;
        j.Impressao().linha_impressao = 1;
        ASSERT_TRUE(impressora.BeginDoc());
        ASSERT_TRUE(j.GravaCabecalhoRelat());
        const std::vector<std::string> textos = impressora.Textos(0, 0);
        ASSERT_EQ(textos.size(), 8u);
        EXPECT_EQ(textos[0], std::string("Relatorio de Transações do Korvo  - Versao "_w1252) +
                                 "2.0.13.100 - pagina [1]");
        EXPECT_EQ(textos[1], c.segunda);
        EXPECT_EQ(textos[2], "Todas as transacoes");
        EXPECT_EQ(textos[3], "");
        EXPECT_EQ(textos[4], std::string(30, '_'));
        // On the printer the title buffer is cut at posicao_corte, 30, which drops the blanks and
        // CR LF.
        EXPECT_EQ(textos[5], j.Impressao().titulo_linha1.substr(0, 30));
        EXPECT_EQ(j.Impressao().linha_impressao, 9);
        // Lines are placed one line height apart from the top.
        EXPECT_EQ(impressora.trabalhos[0][0][7].first, 70);
    }
}

// The estimate is 45 rows per page, so 45 rows give 1 page and 46 give 2. Answering No prints no
// job.
TEST_F(Impressao, EstimateConfirmationAndNo) {
    struct Caso {
        const char* nome;
        size_t dados;
        uint32_t resposta;
        int32_t paginas;
        size_t trabalhos;
    };
    const Caso casos[] = {
        {"45 data rows", 45, BOTAO_SIM, 1, 1},
        {"46 data rows", 46, BOTAO_SIM, 2, 1},
        {"No prints nothing", 46, BOTAO_NAO, 2, 0},
    };
    for (const Caso& c : casos) {
        impressora = ImpressoraFake();
        dialogs.caixas.clear();
        Tf_relat& j = Janela(3, c.dados);
        // Boxes from building the window are dropped so that caixas[0] is the page question.
        dialogs.caixas.clear();
        // This is the answer handed to the next question box.
        dialogs.respostas = {c.resposta};
        j.Impressora1Click();
        ASSERT_GE(dialogs.caixas.size(), 1u) << c.nome;
        EXPECT_EQ(dialogs.caixas[0].titulo, kTituloCaixa);
        EXPECT_EQ(dialogs.caixas[0].texto,
                  std::string("Total de páginas a imprimir : "_w1252) + std::to_string(c.paginas) +
                      std::string(" . Confirma impressão do relatório?"_w1252))
            << c.nome;
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Aviso);
        EXPECT_EQ(dialogs.caixas[0].botoes, uint32_t(BOTAO_SIM | BOTAO_NAO));
        EXPECT_EQ(impressora.trabalhos.size(), c.trabalhos) << c.nome;
        if (c.trabalhos > 0) {
            EXPECT_EQ(impressora.fonte, "Courier New");
            EXPECT_EQ(impressora.tamanho, 8);
            // The estimate counts 45 rows a page; a page holds 43 data lines.
            EXPECT_EQ(impressora.trabalhos[0].size(), (c.dados + 42) / 43) << c.nome;
        }
        // Printer mode ends off whether the job printed or was refused.
        EXPECT_FALSE(j.modo_impressora);
    }
}

// No data rows means no question and no job.
TEST_F(Impressao, AnEmptyGridAsksNothing) {
    Tf_relat& j = Janela(3, 0);
    j.Impressora1Click();
    EXPECT_TRUE(dialogs.caixas.empty());
    EXPECT_TRUE(impressora.trabalhos.empty());
}

// 100 rows print as 43, 43 and 14 across three pages.
TEST_F(Impressao, PagesHoldTheHeaderAndAtMost43DataLines) {
    Tf_relat& j = Janela(3, 100);
    j.ListBox_totais.itens = {"  totais 1", "  totais 2"};
    j.Impressora1Click();
    ASSERT_EQ(impressora.trabalhos.size(), 1u);
    const auto& paginas = impressora.trabalhos[0];
    ASSERT_EQ(paginas.size(), 3u);
    for (size_t p = 0; p < paginas.size(); ++p) {
        const std::vector<std::string> textos = impressora.Textos(0, p);
        EXPECT_NE(textos[0].find("pagina [" + std::to_string(p + 1) + "]"), std::string::npos);
        size_t dados = 0;
        // Data lines are the texts that start with " c0", the first cell's padded text.
        for (const std::string& t : textos) dados += t.rfind(" c0", 0) == 0 ? 1 : 0;
        EXPECT_LE(dados, 43u);
        EXPECT_EQ(dados, p < 2 ? 43u : 14u);
        // Every text stays above y 600, that is, 60 lines of 10 units.
        for (const auto& [y, t] : paginas[p]) EXPECT_LT(y, 60 * 10) << t;
    }
    // The last page: rows, the underline, then the totals whole.
    const std::vector<std::string> ultima = impressora.Textos(0, 2);
    ASSERT_GE(ultima.size(), 3u);
    EXPECT_EQ(ultima[ultima.size() - 3].find_first_not_of('_'), std::string::npos);
    EXPECT_EQ(ultima[ultima.size() - 2], "  totais 1");
    EXPECT_EQ(ultima.back(), "  totais 2");
}

// Each pass prints twelve columns as a job of its own, for example 13 columns give 2 jobs and 25
// give 3.
TEST_F(Impressao, WideListingsPrintOnePassPerTwelveColumns) {
    struct Caso {
        size_t colunas;
        size_t trabalhos;
    };
    const Caso casos[] = {{5, 1}, {12, 1}, {13, 2}, {24, 2}, {25, 3}, {30, 3}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.colunas);
        impressora = ImpressoraFake();
        Tf_relat& j = Janela(c.colunas, 3);
        j.ListBox_totais.itens = {"  TOTAIS"};
        j.Impressora1Click();
        ASSERT_EQ(impressora.trabalhos.size(), c.trabalhos);
        for (size_t t = 0; t < c.trabalhos; ++t) {
            SCOPED_TRACE(t);
            ASSERT_EQ(impressora.trabalhos[t].size(), 1u);
            const std::vector<std::string> textos = impressora.Textos(t, 0);
            EXPECT_NE(textos[0].find("pagina [1]"), std::string::npos);
            // Data rows: their own twelve columns.
            const std::string& linha = textos[8];
            for (size_t col = 0; col < c.colunas; ++col) {
                const bool desta = col / 12 == t;
                EXPECT_EQ(linha.find(" c" + std::to_string(col) + " ") != std::string::npos,
                          desta)
                    << col << " in [" << linha << "]";
            }
            // The job's rows end with its part of the underline; the totals only in the first.
            const size_t sublinhado = t == 0 ? textos.size() - 2 : textos.size() - 1;
            EXPECT_EQ(textos[sublinhado].find_first_not_of('_'), std::string::npos);
            EXPECT_EQ(textos.back() == "  TOTAIS", t == 0);
        }
    }
}

// Kind 9 prints ListBox_RESUMO, starting a page at each "  Empresa" line and again when the line
// counter reaches 70. Company 1's 80 lines therefore fill pages 2 and 3, while the question still
// reports 3 pages.
TEST_F(Impressao, SummaryStartsAPageAtEachCompanyAndAt70Lines) {
    Tf_relat& j = Janela(3, 0);
    j.TipoRelatorio = 9;
    std::vector<std::string>& resumo = j.ListBox_RESUMO.itens;
    for (int empresa = 0; empresa < 3; ++empresa) {
        resumo.push_back("  Empresa  Instituicao  " + std::to_string(empresa));
        for (int l = 0; l < (empresa == 1 ? 80 : 3); ++l) resumo.push_back("linha");
    }
    // A 200-character line is printed cut to 132 characters.
    resumo.push_back(std::string(200, 'x'));
    j.Impressora1Click();
    ASSERT_GE(dialogs.caixas.size(), 2u);
    EXPECT_EQ(dialogs.caixas[0].texto.substr(0, 31),
              std::string("Total de páginas a imprimir : 3"_w1252));
    EXPECT_EQ(dialogs.caixas[1].texto, std::string("Impressão concluída."_w1252));
    ASSERT_EQ(impressora.trabalhos.size(), 1u);
    // Company 0; company 1 over two pages (the counter reaches 70); company 2.
    const auto& paginas = impressora.trabalhos[0];
    ASSERT_EQ(paginas.size(), 4u);
    // Texts 0 to 3 are the summary header, so index 4 is the company line that opened the page.
    EXPECT_EQ(impressora.Textos(0, 0)[4], "  Empresa  Instituicao  0");
    EXPECT_EQ(impressora.Textos(0, 1)[4], "  Empresa  Instituicao  1");
    EXPECT_EQ(impressora.Textos(0, 2)[0].find("pagina [3]") != std::string::npos, true);
    EXPECT_EQ(impressora.Textos(0, 3)[4], "  Empresa  Instituicao  2");
    EXPECT_EQ(impressora.Textos(0, 3).back(), std::string(132, 'x'));
    // Header of a summary: no column titles, the title line and one empty line.
    EXPECT_EQ(impressora.Textos(0, 0)[2], "Resumo de Movimento");
    EXPECT_EQ(impressora.Textos(0, 0)[3], "");
}

// Three companies and two invalid records give an estimate of 4 pages, so the invalid-records
// notice counts toward the total. Answering No stops before printing.
TEST_F(Impressao, SummaryEstimateCountsTheInvalidRecordsNotice) {
    Tf_relat& j = Janela(3, 0);
    j.TipoRelatorio = 9;
    for (int empresa = 0; empresa < 3; ++empresa)
        j.ListBox_RESUMO.itens.push_back("  Empresa  Instituicao");
    Relatorio().registros_invalidos = 2;
    dialogs.respostas = {BOTAO_NAO};
    j.Impressora1Click();
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto.substr(0, 31),
              std::string("Total de páginas a imprimir : 4"_w1252));
}

// Stands in for the orientation dialog's view. Both radio buttons must start unchecked, the chosen
// one is clicked, and Fecha calls are counted.
class VisaoFake : public VisaoFormaImpressao {
  public:
    explicit VisaoFake(TfrmFormaImpressao& f) : forma(f) {}
    TfrmFormaImpressao& forma;
    int escolha = 0;  // 0 closes without a choice, 1 portrait, 2 landscape
    int fechamentos = 0;
    void ShowModal() override {
        EXPECT_FALSE(forma.RB_Retrato);
        EXPECT_FALSE(forma.RB_Paisagem);
        if (escolha == 1) forma.RB_RetratoClick();
        if (escolha == 2) forma.RB_PaisagemClick();
    }
    void Fecha() override { ++fechamentos; }
};

// The chosen orientation is written to the printer and stays for later prints. Closing without a
// choice keeps the previous one.
TEST_F(Impressao, TheOrientationDialogSetsAndKeepsTheChoice) {
    Tf_relat& j = Janela(3, 2);
    VisaoFake visao(j.frmFormaImpressao);
    j.frmFormaImpressao.DefineVisao(&visao);
    struct Caso {
        int escolha;
        OrientacaoPagina antes, depois;
    };
    const Caso casos[] = {
        {2, OrientacaoPagina::Retrato, OrientacaoPagina::Paisagem},
        // Closed without a choice: the last choice stays.
        {0, OrientacaoPagina::Retrato, OrientacaoPagina::Paisagem},
        {1, OrientacaoPagina::Paisagem, OrientacaoPagina::Retrato},
    };
    for (const Caso& c : casos) {
        impressora.orientacao = c.antes;
        visao.escolha = c.escolha;
        j.Impressora1Click();
        EXPECT_EQ(impressora.orientacao, c.depois) << c.escolha;
    }
    EXPECT_EQ(visao.fechamentos, 2);
    // The view is a local, so it is detached before it goes out of scope while the form lives on.
    j.frmFormaImpressao.DefineVisao(nullptr);
}

// With capture settings present, the printed report is also written to lst/<user>/LOG_1212.PRN,
// taking the name from the 12/12/2026 date. The upload then stops at the invalid port with a box.
TEST_F(Impressao, CaptureSettingsSendTheReportToAFileAfterwards) {
    // A port that is no number: the upload ends at its box, without connecting anywhere.
    Escreve("config/CaptArq.ini", "[Geral]\r\nPorta=x\r\n");
    Tf_relat& j = Janela(3, 2);
    j.Impressora1Click();
    EXPECT_EQ(impressora.trabalhos.size(), 1u);
    EXPECT_FALSE(j.modo_impressora);
    EXPECT_EQ(access((raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN").c_str(), F_OK),
              0);
    ASSERT_FALSE(dialogs.caixas.empty());
    EXPECT_EQ(dialogs.caixas.back().texto,
              "Porta do FTP inválida em CaptArq.ini: 'x' não é um número inteiro."_w1252);
}

// A start failure raises an error box after the page question, prints no job, and leaves the grid
// at 2 title rows plus 2 data rows.
TEST_F(Impressao, APrinterThatCannotStartSaysSoAndKeepsTheListing) {
    impressora.falha_inicio = true;
    Tf_relat& j = Janela(3, 2);
    j.Impressora1Click();
    EXPECT_TRUE(impressora.trabalhos.empty());
    ASSERT_EQ(dialogs.caixas.size(), 2u);  // the page count's question, then the failure
    EXPECT_EQ(dialogs.caixas[1].titulo, "Relatório de Transações do Korvo"_w1252);
    EXPECT_EQ(dialogs.caixas[1].texto,
              "Não foi possível iniciar a impressão. Verifique se há uma impressora instalada e "
              "disponível."_w1252);
    EXPECT_EQ(dialogs.caixas[1].icone, IconeDialogo::Erro);
    EXPECT_EQ(j.StringGrid_relatorio.Linhas(), 4u);
    EXPECT_EQ(j.StringGrid_relatorio.Celula(0, 2), "c0");
    EXPECT_EQ(j.StringGrid_relatorio.Celula(1, 3), "c1");
}

TEST_F(Impressao, InAFileTheHeaderWritesTheWholeTitleBuffers) {
    Tf_relat& j = Janela(2, 1);
    j.monta_titulos_impressao();
    // Abre and CriaArquivo return 0 on success, and the header then goes to arquivo_lst instead of
    // the printer.
    PastaRelatorios pasta;
    ASSERT_EQ(pasta.Abre(raiz), 0);
    ASSERT_EQ(j.Impressao().CriaArquivo(pasta, "cabecalho.prn"), 0);
    j.modo_impressora = false;
    j.Impressao().pagina_impressao = 0;
    ASSERT_TRUE(j.GravaCabecalhoRelat());
    // Closing the file makes its bytes readable. Unlike the printer, the file gets the whole title
    // buffers, CR LF included, after the kind title line.
    ASSERT_TRUE(j.Impressao().FechaArquivo(true));
    const std::string escrito = zvtest::file_bytes(j.Impressao().arquivo_lst);
    const std::string esperado_fim = "Todas as transacoes\r\n" + j.Impressao().sublinhado +
                                     j.Impressao().titulo_linha1 + j.Impressao().titulo_linha2 +
                                     j.Impressao().sublinhado;
    ASSERT_GE(escrito.size(), esperado_fim.size());
    EXPECT_EQ(escrito.substr(escrito.size() - esperado_fim.size()), esperado_fim);
    // The file starts with the report title line.
    EXPECT_EQ(escrito.rfind("Relatorio de Transa", 0), 0u);
}

}  // namespace
