// The main window's small dialogs through their real widgets on the offscreen platform: the
// search, the time interval, the sort dialog, the help box, the loyalty-product summary, the
// instalment report (painted into a PDF read with pdftotext, and its preview) and the sort by
// a press on a title of the real grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "quando_aberto.h"
#include "saida_comando.h"
#include "../relkorvo/listagem_fixture.h"
#include "qtui/texto_qt.h"
#include "relkorvo/classificacao.h"
#include "relkorvo/pesquisa.h"
#include "relkorvo_qt/dialogos_relat.h"
#include "relkorvo_qt/impressora_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/empresas.h"
#include "report/resumo.h"
#include "report/totais.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;

using relkorvotest::Saida;

class DialogosQt : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
    }
    // The window goes first, then the summary table and the NSU/amount table are freed, then the
    // base fixture's teardown runs.
    void TearDown() override {
        janela_qt.reset();
        LiberaTabResumo();
        LimpaTabNsuValor();
        RaizListagem::TearDown();
    }
    // Opens the sized window, sets the day and company TODAS on the model, and calls Atualiza to
    // copy them into the widgets. Boxes raised while opening are cleared, so tests see only their
    // own.
    Tf_relat& Abre() {
        Tf_relat& j = Inicia();
        janela_qt.reset(CriaFormularios(j));
        janela_qt->resize(1000, 700);
        janela_qt->show();
        janela_qt->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        j.cb_data_log.texto = "12/12/2026";
        j.cb_cod_empresa.texto = "TODAS";
        janela_qt->Atualiza();
        dialogs.caixas.clear();
        return j;
    }
    // Runs passo on the dialog of that class once it is shown modally.
    template <typename D>
    void QuandoAberto(const char* classe, std::function<void(D*)> passo) {
        relkorvotest::QuandoAberto<D>(janela_qt.get(), classe, std::move(passo));
    }
    template <typename W>
    static W* Filho(QWidget* pai, const char* nome) {
        W* w = pai->findChild<W*>(QString::fromLatin1(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    // Rows 0 and 1 hold the titles, so data starts at row 2. Rows with an empty host NSU cell are
    // skipped.
    std::vector<std::string> Nsus(Tf_relat& j) {
        std::vector<std::string> nsus;
        for (size_t l = 2; l < j.StringGrid_relatorio.Linhas(); ++l)
            if (!Celula(j, COL_NSUHOST, l).empty()) nsus.push_back(Celula(j, COL_NSUHOST, l));
        return nsus;
    }
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(DialogosQt, SearchByHostNsuTypedIntoItsEdit) {
    RegistroBuilder outra = Compra(2, "000000123");
    outra.Empresa("00000002");
    // The grid shows host NSUs padded to nine digits, so "123" and "000000123" both match
    // 000000123 and "124" does not.
    Diario({Compra(1, "123"), outra, Compra(3, "124")});
    Tf_relat& j = Abre();
    std::string digitado;
    QuandoAberto<QDialog>("TfrmPesquisa", [&](QDialog* d) {
        auto* edit = Filho<QLineEdit>(d, "ed_nsuhost");
        EXPECT_TRUE(edit->isVisible());
        EXPECT_FALSE(Filho<QLineEdit>(d, "msk_valor")->isVisible());
        EXPECT_FALSE(Filho<QLineEdit>(d, "msk_hora_inicial")->isVisible());
        // The edit refuses the letter, so the nine digits typed become the search text.
        QTest::keyClicks(edit, "0000a00123");
        digitado = DeQt(edit->text());
        QTest::mouseClick(Filho<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
    });
    janela_qt->Acao("Pesquisar1")->trigger();
    EXPECT_EQ(digitado, "000000123");
    EXPECT_EQ(Nsus(j), (std::vector<std::string>{"000000123", "000000123"}));
    // No search stays active after the dialog has run and closed.
    EXPECT_FALSE(j.pesquisa_ativa);
    EXPECT_FALSE(janela_qt->findChild<QDialog*>(QStringLiteral("TfrmPesquisa"))->isVisible());
}

TEST_F(DialogosQt, SearchByAmountAndByTime) {
    RegistroBuilder dez = Compra(1, "1");
    dez.Valor("0000000001000").Hora("110000");
    RegistroBuilder cem = Compra(2, "2");
    cem.Valor("0000000010000").Hora("120001");
    Diario({dez, cem});
    Tf_relat& j = Abre();
    std::string valor;
    QuandoAberto<QDialog>("TfrmPesquisa", [&](QDialog* d) {
        QTest::mouseClick(Filho<QRadioButton>(d, "rb_valor"), Qt::LeftButton);
        auto* edit = Filho<QLineEdit>(d, "msk_valor");
        EXPECT_TRUE(edit->isVisible());
        // Digits fill the mask from the right with two decimals: 12345 becomes 123,45, and in
        // 1x000 the x is refused, so 1000 becomes 10,00.
        QTest::keyClicks(edit, "12345");
        EXPECT_EQ(DeQt(edit->text()), "123,45");
        edit->clear();
        QTest::keyClicks(edit, "1x000");
        valor = DeQt(edit->text());
        QTest::mouseClick(Filho<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
    });
    janela_qt->Acao("Pesquisar1")->trigger();
    EXPECT_EQ(valor, "10,00");
    // Only the 10,00 purchase is listed.
    EXPECT_EQ(Nsus(j), std::vector<std::string>{"000000001"});

    QuandoAberto<QDialog>("TfrmPesquisa", [&](QDialog* d) {
        QTest::mouseClick(Filho<QRadioButton>(d, "rb_horario"), Qt::LeftButton);
        auto* final = Filho<QLineEdit>(d, "msk_hora_final");
        EXPECT_TRUE(final->isVisible());
        final->setFocus();
        // The cursor goes to 0 so the typed digits fill the mask from its start. The start time is
        // left empty and reads 00:00:00 after OK, so 11:00:00 falls inside the interval and
        // 12:00:01 does not.
        final->setCursorPosition(0);
        QTest::keyClicks(final, "120000");
        QTest::mouseClick(Filho<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
        EXPECT_EQ(DeQt(Filho<QLineEdit>(d, "msk_hora_inicial")->text()), "00:00:00");
    });
    janela_qt->Acao("Pesquisar1")->trigger();
    EXPECT_EQ(Nsus(j), std::vector<std::string>{"000000001"});
}

TEST_F(DialogosQt, IntervalDialogChecksItsEditsAndLists) {
    // With this setting, Listar opens the interval dialog first.
    Escreve("config/RELKORVO.INI", "[Geral]\r\nSelecionarHorario=Sim\r\n");
    RegistroBuilder cedo = Compra(1, "1");
    cedo.Hora("080000");
    Diario({cedo, Compra(2, "2")});
    Tf_relat& j = Abre();
    bool focado = false;
    QuandoAberto<QDialog>("Tfrm_interv_horario", [&](QDialog* d) {
        auto* inicial = Filho<QLineEdit>(d, "msk_hora_inicial");
        // An empty time edit shows only its mask separators.
        EXPECT_EQ(TextoEditHora(inicial), "  :  :  ");
        inicial->setCursorPosition(0);
        // Hour 25 is out of range.
        QTest::keyClicks(inicial, "250000");
        // Enter is the form's: the edit does not get it, so the default button is not pressed.
        QTest::keyClick(inicial, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(j.intervalo_escolhido);
        // Leaving the edit checks it (the offscreen platform moves no focus between windows,
        // so the exit is sent as the edit's focus-out).
        QFocusEvent saida(QEvent::FocusOut, Qt::TabFocusReason);
        // On focus-out the invalid time is cleared, the error box is raised and focus is asked
        // back to the edit.
        QApplication::sendEvent(inicial, &saida);
        EXPECT_EQ(TextoEditHora(inicial), "  :  :  ");
        // Any of the three checks is accepted, since the offscreen platform reports focus
        // differently.
        focado = QApplication::focusWidget() == inicial || inicial->hasFocus() ||
                 d->focusWidget() == inicial;
        inicial->setCursorPosition(0);
        // 10:00:00 with the final time left empty becomes 10:00:00 to 23:59:59, so the 08:00
        // purchase is left out.
        QTest::keyClicks(inicial, "100000");
        QApplication::sendEvent(inicial, &saida);
        QTest::mouseClick(Filho<QPushButton>(d, "bt_pesquisar"), Qt::LeftButton);
    });
    QTest::mouseClick(janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar")),
                      Qt::LeftButton);
    ASSERT_FALSE(dialogs.caixas.empty());
    EXPECT_EQ(dialogs.caixas[0].texto, "Hora Inicial Inv\xE1lida");
    EXPECT_TRUE(focado);
    EXPECT_EQ(j.Horario().hora_inicial, "10:00:00");
    EXPECT_EQ(j.Horario().hora_final, "23:59:59");
    EXPECT_EQ(Nsus(j), std::vector<std::string>{"000000002"});
}

TEST_F(DialogosQt, SortDialogAndTitlePressSortTheGrid) {
    RegistroBuilder tarde = Compra(1, "1");
    tarde.Hora("150000").Valor("0000000090000");
    RegistroBuilder cedo = Compra(2, "2");
    cedo.Hora("080000").Valor("0000000100000");
    Diario({tarde, cedo});
    Tf_relat& j = Abre();
    QTest::mouseClick(janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar")),
                      Qt::LeftButton);
    // Before sorting, rows are in log order.
    ASSERT_EQ(Nsus(j), (std::vector<std::string>{"000000001", "000000002"}));

    QuandoAberto<QDialog>("TfrmOrdenaCampo", [&](QDialog* d) {
        auto* combo = Filho<QComboBox>(d, "ComboCampos");
        // No field is chosen when the dialog opens; the placeholder shows instead, and item texts
        // start with a blank.
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_EQ(DeQt(combo->placeholderText()), "Selecionar um campo");
        EXPECT_EQ(DeQt(combo->itemText(0)), " Hora");
        combo->setFocus();
        // Down from no selection picks index 0, Hora, which puts the 08:00 purchase first.
        QTest::keyClick(combo, Qt::Key_Down);  // chooses the first title, "Hora"
    });
    j.Ordenarcoluna1Click();
    // Copies the sorted model back into the widgets before reading the rows.
    janela_qt->Atualiza();
    EXPECT_EQ(Nsus(j), (std::vector<std::string>{"000000002", "000000001"}));

    // The header shows title row 0 in the upper half of a section, row 1 in the lower half. A
    // right-button press on title row 1 does nothing; on row 0 it sorts by "Valor" as text.
    auto* grade = janela_qt->findChild<QTableView*>(QStringLiteral("StringGrid_relatorio"));
    int coluna = -1;
    // Finds the Valor column by its row 0 title.
    for (int c = 0; c < grade->model()->columnCount(); ++c)
        if (grade->model()->index(0, c).data().toString() == QStringLiteral("Valor")) coluna = c;
    ASSERT_GE(coluna, 0);
    // sectionViewportPosition is relative to the viewport, so the column is scrolled into view
    // first.
    grade->scrollTo(grade->model()->index(2, coluna));
    QHeaderView* titulos = grade->horizontalHeader();
    // The x is the centre of the section. The y is a quarter of the header height for row 0 and
    // three quarters for row 1: with height 40, that is y 10 and y 30.
    const auto ponto = [&](int linha) {
        return QPoint(titulos->sectionViewportPosition(coluna) + titulos->sectionSize(coluna) / 2,
                      titulos->height() * (1 + 2 * linha) / 4);
    };
    QTest::mouseClick(titulos->viewport(), Qt::RightButton, {}, ponto(1));
    EXPECT_EQ(Nsus(j), (std::vector<std::string>{"000000002", "000000001"}));
    QTest::mouseClick(titulos->viewport(), Qt::RightButton, {}, ponto(0));
    // The cells compare as the texts they are, alignment blanks included.
    EXPECT_EQ(Nsus(j), (std::vector<std::string>{"000000001", "000000002"}));
    // Row 2 is the first data row.
    EXPECT_EQ(grade->model()->index(2, coluna).data().toString().trimmed(), QStringLiteral("900,00"));
}

TEST_F(DialogosQt, HelpBoxShowsTheVersionAndClosesWithOk) {
    Abre();
    QString versao;
    QuandoAberto<QDialog>("TFormAjudaPCI", [&](QDialog* d) {
        versao = Filho<QLabel>(d, "lbl_versao")->text();
        QTest::mouseClick(Filho<QPushButton>(d, "bt_ok"), Qt::LeftButton);
    });
    janela_qt->Acao("PCIDSSAjuda1")->trigger();
    // The expected text is converted from Latin-1 the way the program's own texts are.
    EXPECT_EQ(versao, ParaQt("Vers\xE3o 2.0.13.100"));
    EXPECT_FALSE(janela_qt->findChild<QDialog*>(QStringLiteral("TFormAjudaPCI"))->isVisible());
}

TEST_F(DialogosQt, ProductSummaryShowsItsGrid) {
    Tf_relat& j = Abre();
    j.monta_titulos_grade();
    GradeAlinhada& g = j.StringGrid_relatorio;
    const auto coluna = static_cast<size_t>(ColunaGradeRelat(g, COL_PRODUTO));
    // Five rows: two title rows, then three data rows holding B, A and A.
    g.Redimensiona(5, g.Colunas());
    g.DefineCelula(coluna, 2, "B");
    g.DefineCelula(coluna, 3, "A");
    g.DefineCelula(coluna, 4, "A");
    QStringList celulas;
    QuandoAberto<QDialog>("TfrmResumoProdMarvelta", [&](QDialog* d) {
        auto* t = Filho<QTableWidget>(d, "Grade_Resumo_Produto_Marvelta");
        for (int l = 0; l < 3; ++l)
            for (int c = 0; c < 2; ++c) celulas << t->item(l, c)->text();
        d->reject();
    });
    j.ResumodeProdutosMarvelta1Click();
    EXPECT_EQ(celulas, (QStringList{"Qtde Produto", "Produto", "2", "A", "1", "B"}));
}

TEST_F(DialogosQt, InstalmentReportPrintsItsHeaderTitlesAndGroups) {
    // Row 0 is left for the titles; the two data rows go into rows 1 and 2. The third column's
    // codes 04 and 05 are expected to print as Parc.Est and Parc.Adm.
    GradeTextos tabela(3, 6);
    const std::vector<std::vector<std::string>> linhas = {
        {"00000001", "VISA", "04", "03 vezes", "3", "1.030,00"},
        {"00000002", "MASTER", "05", "10 vezes", "1", "50,00"}};
    for (size_t l = 0; l < linhas.size(); ++l)
        for (size_t c = 0; c < 6; ++c) tabela.DefineCelula(c, l + 1, linhas[l][c]);
    TFrmResumo_Parcelas relatorio(tabela);
    // The two dates are the movement date and the print date of the header, which appear as "Data
    // do Movimento" and "Data:".
    relatorio.Previa("12/12/2026", "13/12/2026");

    ImpressoraQt impressora;
    impressora.GravaPdf(QString::fromStdString(dir.path() + "/parcelas"), 300);
    const std::string pdf = dir.path() + "/parcelas.pdf";
    // The explicit file name replaces the prefix-based name, so the PDF is written at pdf.
    impressora.Printer().setOutputFileName(QString::fromStdString(pdf));
    // The returned count is the number of pages painted.
    EXPECT_EQ(PintaResumoParcelas(impressora.Printer(), relatorio), 1);
    const std::string texto = Saida("pdftotext -layout '" + pdf + "' -");
    for (const char* parte :
         {"Relatório do Korvo - Resumo de Transações Parceladas", "Data do Movimento : 12/12/2026",
          "Pág.: 1", "Data:13/12/2026", "Empresa", "Instituição", "Tipo Trn", "No. Parcelas",
          "Quantidades", "Valor", "00000001", "VISA", "Parc.Est", "03 vezes", "1.030,00",
          "Total", "00000002", "MASTER", "Parc.Adm", "10 vezes", "50,00"})
        EXPECT_NE(texto.find(parte), std::string::npos) << parte << "\n" << texto;
    // Landscape A4.
    const std::string info = Saida("pdfinfo '" + pdf + "'");
    // 842 x 595 points is A4 with width and height swapped.
    EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << info;
}

TEST_F(DialogosQt, InstalmentSummaryOpensItsPreview) {
    RegistroBuilder parcelada = Compra(1);
    // The instalment count makes this purchase an instalment sale.
    parcelada.Texto(REG_PARCELAS, "003");
    Diario({parcelada});
    Tf_relat& j = Abre();
    bool previa = false;
    // The listing lets events through while it reads: the preview is looked for until it shows.
    QTimer procura;
    // Polls every 50 ms among the top-level widgets. Once the preview is seen, polling stops and
    // the preview is rejected so the listing can return.
    QObject::connect(&procura, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* p = qobject_cast<QPrintPreviewDialog*>(w); p != nullptr && p->isVisible()) {
                previa = true;
                procura.stop();
                p->reject();
            }
        }
    });
    procura.start(50);
    janela_qt->Acao("ResumodeTransaesParceladas1")->trigger();
    QTest::mouseClick(janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar")),
                      Qt::LeftButton);
    EXPECT_TRUE(previa);
    // The instalment item that the trigger marked is unmarked again after the listing.
    EXPECT_FALSE(j.Item("ResumodeTransaesParceladas1").marcado);
}

}  // namespace
