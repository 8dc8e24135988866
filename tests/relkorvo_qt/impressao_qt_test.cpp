// Printing through QPrinter into PDF files, read back with pdftotext, at two printer
// resolutions; and the page-orientation dialog on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <sstream>

#include "saida_comando.h"
#include "../relkorvo/relat_config_fixture.h"
#include "qtui/texto_qt.h"
#include "relkorvo_qt/impressora_qt.h"
#include "report/colunas.h"
#include "report/registro.h"
#include "runtime/cp1252.h"

namespace {

using relkorvotest::Saida;

// The lines of each page of a PDF, as pdftotext -layout gives them.
std::vector<std::vector<std::string>> Paginas(const std::string& pdf) {
    // The list starts with one empty page so that lines before the first form feed have a page to
    // go to. Empty pages left at the end are popped before returning.
    std::vector<std::vector<std::string>> paginas(1);
    // The path is single-quoted inside the command, and the final "-" makes pdftotext write the
    // text to standard output instead of a file.
    std::istringstream texto(Saida("pdftotext -layout '" + pdf + "' -"));
    for (std::string linha; std::getline(texto, linha);) {
        // A line can hold several form feeds, and each one closes the current page and opens the
        // next. For example, "ab\fcd" puts "ab" on page n and leaves "cd" in linha for page n+1.
        for (size_t f; (f = linha.find('\f')) != std::string::npos;) {
            // The check f > 0 keeps a form feed at the very start of a line from adding an empty
            // line to the page it closes.
            if (f > 0) paginas.back().push_back(linha.substr(0, f));
            paginas.emplace_back();
            linha.erase(0, f + 1);
        }
        // Empty lines are never stored, so the line indexes the tests use count only lines that
        // hold text.
        if (!linha.empty()) paginas.back().push_back(linha);
    }
    while (!paginas.empty() && paginas.back().empty()) paginas.pop_back();
    return paginas;
}

// The number after attribute="..." at or after position p; -1 when there is none.
double Atributo(const std::string& texto, const std::string& nome, size_t p) {
    // The search is for the text nome followed by =", starting at p. It finds the first such
    // attribute at or after p, which may belong to a later element when the one at p lacks it.
    const size_t a = texto.find(nome + "=\"", p);
    // The offset nome.size() + 2 skips the name and the =" after it, and std::stod reads the
    // number up to the closing quote. The -1 result fails the later checks that a value is at
    // least 0.
    return a == std::string::npos ? -1 : std::stod(texto.substr(a + nome.size() + 2));
}

// Every word of the PDF lies inside its page.
void DentroDaPagina(const std::string& pdf) {
    const std::string caixas = Saida("pdftotext -bbox '" + pdf + "' -");
    // Only the first page's size is read, and every word in the document is checked against that
    // one size.
    const size_t pagina = caixas.find("<page ");
    ASSERT_NE(pagina, std::string::npos);
    const double largura = Atributo(caixas, "width", pagina);
    const double altura = Atributo(caixas, "height", pagina);
    size_t palavras = 0;
    // Each turn of the loop counts one word. The next search starts at w + 1, so it moves on to
    // the following word tag.
    for (size_t w = caixas.find("<word "); w != std::string::npos;
         w = caixas.find("<word ", w + 1), ++palavras) {
        EXPECT_GE(Atributo(caixas, "xMin", w), 0.0);
        EXPECT_GE(Atributo(caixas, "yMin", w), 0.0);
        EXPECT_LE(Atributo(caixas, "xMax", w), largura);
        EXPECT_LE(Atributo(caixas, "yMax", w), altura);
    }
    // At least one word is required, so a PDF with no text fails instead of passing trivially.
    EXPECT_GT(palavras, 0u);
}

// Builds the INI text with CRLF line ends: a [TELA] section with one key per column, for the first
// quantidade report columns, plus COL_INDICE, all set to "_", and then an [IMPRESSORA] section.
std::string ChavesTela(size_t quantidade) {
    std::string tela = "[TELA]\r\n";
    for (size_t c = 0; c < quantidade; ++c)
        tela += std::string(ChaveColuna(static_cast<ColunaRelatorio>(c))) + "=_\r\n";
    return tela + "COL_INDICE=_\r\n[IMPRESSORA]\r\nIMPRESSAO=GRAFICA\r\n";
}

class ImpressaoPdf : public zvtest::RelatConfig {
  protected:
    // The fixture's own ImpressoraQt is installed in the environment before the config file is
    // written. It is a member, so it lives exactly as long as the fixture.
    void SetUp() override {
        RelatConfig::SetUp();
        ambiente.impressora = &impressora;
        Escreve("config/VEVEZUZU.ini", ChavesTela(3));
    }
    // Sets the filter combos and the grid titles, then sizes the grid to two title rows plus dados
    // data rows. Rows 2 to dados+1 get "d1" to "d<dados>" in column 0.
    Tf_relat& Janela(size_t dados) {
        Tf_relat& j = Inicia();
        j.cb_data_log.texto = "12/12/2026";
        j.cb_cod_empresa.texto = "TODAS";
        j.cb_ident_pdv.texto = "TODOS";
        j.cb_produto.texto = "TODOS";
        j.monta_titulos_grade();
        GradeAlinhada& g = j.StringGrid_relatorio;
        g.Redimensiona(2 + dados, g.Colunas());
        for (size_t l = 2; l < g.Linhas(); ++l)
            g.DefineCelula(0, l, "d" + std::to_string(l - 1));
        return j;
    }
    ImpressoraQt impressora;
};

TEST_F(ImpressaoPdf, EveryPageHoldsTheHeaderAndAtMost43LinesAtAnyResolution) {
    // Both resolutions go through the same checks, so the pagination must not depend on the
    // printer's DPI.
    for (const int resolucao : {300, 600}) {
        SCOPED_TRACE(resolucao);
        const std::string prefixo = dir.path() + "/grade" + std::to_string(resolucao);
        // Each run writes to its own prefix. The file read back afterwards is prefix-N.pdf, where
        // N is the job count after the print.
        impressora.GravaPdf(QString::fromStdString(prefixo), resolucao);
        Tf_relat& j = Janela(100);
        j.ListBox_totais.itens = {"  Todas         [         100]"};
        j.Impressora1Click();
        const auto paginas = Paginas(prefixo + "-" + std::to_string(impressora.Trabalhos()) + ".pdf");
        // At 43 rows per page, 100 rows need exactly three pages: 43 + 43 + 14.
        ASSERT_EQ(paginas.size(), 3u);
        size_t dados = 0;
        for (size_t p = 0; p < paginas.size(); ++p) {
            const auto& linhas = paginas[p];
            ASSERT_GE(linhas.size(), 8u);
            EXPECT_NE(linhas[0].find("Relatorio de Transações do Korvo"), std::string::npos);
            EXPECT_NE(linhas[0].find("pagina [" + std::to_string(p + 1) + "]"), std::string::npos);
            EXPECT_EQ(linhas[1].rfind("Loja [", 0), 0u);
            EXPECT_NE(linhas[2].find("Todas as transacoes"), std::string::npos);
            size_t desta = 0;
            // A data row is a line that starts with " d", which is how the layout prints "d1" to
            // "d100".
            for (const std::string& l : linhas) desta += l.rfind(" d", 0) == 0 ? 1 : 0;
            EXPECT_LE(desta, 43u);
            dados += desta;
        }
        // The page counts must add up to 100, so no row is lost or printed twice across page
        // breaks.
        EXPECT_EQ(dados, 100u);
        EXPECT_NE(paginas.back().back().find("Todas         [         100]"), std::string::npos);
        DentroDaPagina(prefixo + "-" + std::to_string(impressora.Trabalhos()) + ".pdf");
        // The window is dropped so that the next resolution builds a fresh one through Janela.
        janela.reset();
    }
}

TEST_F(ImpressaoPdf, TheSummaryStartsAPageAtEachCompanyAndAfter70Lines) {
    const std::string prefixo = dir.path() + "/resumo";
    impressora.GravaPdf(QString::fromStdString(prefixo), 300);
    Tf_relat& j = Janela(0);
    j.TipoRelatorio = 9;
    // Company 0 gets its heading plus 70 lines, and company 1 its heading plus 2 lines.
    for (int empresa = 0; empresa < 2; ++empresa) {
        j.ListBox_RESUMO.itens.push_back("Empresa  Instituicao " + std::to_string(empresa));
        for (int l = 0; l < (empresa == 0 ? 70 : 2); ++l)
            j.ListBox_RESUMO.itens.push_back("linha " + std::to_string(empresa) + "." +
                                             std::to_string(l));
    }
    j.Impressora1Click();
    const auto paginas = Paginas(prefixo + "-1.pdf");
    // (pdftotext gives runs of blanks as one.) Company 0 fills a page up to line 69 and goes on to a second; company 1 on the third.
    ASSERT_EQ(paginas.size(), 3u);
    // Index 3 is the first line after the three header lines that every page starts with.
    EXPECT_NE(paginas[0][3].find("Empresa Instituicao 0"), std::string::npos);
    EXPECT_NE(paginas[1][0].find("pagina [2]"), std::string::npos);
    EXPECT_NE(paginas[2][3].find("Empresa Instituicao 1"), std::string::npos);
    // Exactly two message boxes are shown, and the second one reports that printing finished.
    ASSERT_EQ(dialogs.caixas.size(), 2u);
    EXPECT_EQ(dialogs.caixas[1].texto, std::string("Impressão concluída."_w1252));
    DentroDaPagina(prefixo + "-1.pdf");
}

// The controller belongs to the fixture, and each test builds its Qt dialog on top of it.
class FormaImpressao : public ::testing::Test {
  protected:
    TfrmFormaImpressao controlador;
};

TEST_F(FormaImpressao, AClickOnPaisagemClosesItAndSetsLandscape) {
    FormaImpressaoQt dialogo(controlador);
    EXPECT_EQ(dialogo.windowTitle(), ParaQt("Layout da Página "_w1252));
    auto* paisagem = dialogo.findChild<QRadioButton*>(QStringLiteral("RB_Paisagem"));
    ASSERT_NE(paisagem, nullptr);
    // The zero-delay timer fires inside the event loop that ShowModal runs, so the click lands on
    // the dialog while it is modal. Without the timer, ShowModal would block with nobody to close
    // it.
    QTimer::singleShot(0, &dialogo, [&] { QTest::mouseClick(paisagem, Qt::LeftButton); });
    controlador.ShowModal();
    EXPECT_FALSE(dialogo.isVisible());
    EXPECT_TRUE(controlador.paisagem_escolhido);
    EXPECT_FALSE(controlador.retrato_escolhido);

    // Closed without a choice: the previous choice stays, and both buttons start unchecked.
    QTimer::singleShot(0, &dialogo, [&] {
        // This check runs on the dialog as it is reopened, after the earlier click on Paisagem.
        EXPECT_FALSE(paisagem->isChecked());
        dialogo.reject();
    });
    controlador.ShowModal();
    EXPECT_TRUE(controlador.paisagem_escolhido);
    EXPECT_FALSE(controlador.retrato_escolhido);

    // A third opening checks that a click on Retrato turns the landscape choice off again.
    auto* retrato = dialogo.findChild<QRadioButton*>(QStringLiteral("RB_Retrato"));
    ASSERT_NE(retrato, nullptr);
    QTimer::singleShot(0, &dialogo, [&] { QTest::mouseClick(retrato, Qt::LeftButton); });
    controlador.ShowModal();
    EXPECT_TRUE(controlador.retrato_escolhido);
    EXPECT_FALSE(controlador.paisagem_escolhido);
}

}  // namespace
