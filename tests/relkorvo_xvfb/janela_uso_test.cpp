// The main window as a user meets it in a real X11 window under xvfb-run: the grid's titles in
// its header while the rows scroll, a column sized by dragging, a title pressed to sort, the menu
// and the parameter box at the usual screen sizes, the search run by Enter, the list button's
// glyph and focus mark, the dialogs without border icons, and Qt's own texts in Portuguese.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../relkorvo/listagem_fixture.h"
#include "../relkorvo_qt/quando_aberto.h"
#include "qtui/texto_qt.h"
#include "qtui/traducao_qt.h"
#include "relkorvo/pesquisa.h"
#include "relkorvo_qt/impressora_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "runtime/cp1252.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;

class JanelaUso : public zvtest::RaizListagem {
  protected:
    void TearDown() override {
        janela_qt.reset();
        RaizListagem::TearDown();
    }
    // The window shown at that size and activated, 12/12/2026 chosen.
    Tf_relat& Abre(int largura, int altura) {
        Tf_relat& j = Inicia();
        janela_qt.reset(CriaFormularios(j));
        janela_qt->setGeometry(0, 0, largura, altura);
        janela_qt->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(janela_qt.get()));
        janela_qt->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        j.cb_data_log.texto = "12/12/2026";
        janela_qt->Atualiza();
        dialogs.caixas.clear();
        return j;
    }
    QTableView* Grade() {
        return janela_qt->findChild<QTableView*>(QStringLiteral("StringGrid_relatorio"));
    }
    // The grid column whose header shows that title (its two rows joined without the line break).
    int Coluna(const QString& titulo) {
        QAbstractItemModel* modelo = Grade()->model();
        for (int c = 0; c < modelo->columnCount(); ++c)
            if (modelo->headerData(c, Qt::Horizontal).toString().remove(QLatin1Char('\n')) == titulo)
                return c;
        return -1;
    }
    // Runs passo on the dialog of that object name once it is shown modally.
    void QuandoAberto(const char* nome, std::function<void(QDialog*)> passo) {
        relkorvotest::QuandoAberto<QDialog>(janela_qt.get(), nome, std::move(passo));
    }
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(JanelaUso, TitlesStayInTheHeaderWhileRowsScrollAndColumnsSizeByDragging) {
    std::vector<RegistroBuilder> dia;
    for (int i = 1; i <= 300; ++i) {
        char valor[16];
        std::snprintf(valor, sizeof valor, "%013d", 100000 - i);
        RegistroBuilder r = Compra(i, std::to_string(1000 + i));
        r.Valor(valor);
        dia.push_back(r);
    }
    Diario(dia);
    Tf_relat& j = Abre(1000, 700);
    QTest::mouseClick(janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar")),
                      Qt::LeftButton);
    QTableView* grade = Grade();
    ASSERT_EQ(grade->model()->rowCount(), 302);

    // The titles are the header's, over two lines; the grid's title rows are not shown as rows.
    QHeaderView* titulos = grade->horizontalHeader();
    ASSERT_TRUE(titulos->isVisible());
    const int nome = Coluna(QStringLiteral("Nome produto"));
    ASSERT_GE(nome, 0);
    EXPECT_EQ(grade->model()->headerData(nome, Qt::Horizontal).toString(),
              QStringLiteral("Nome \nproduto"));
    EXPECT_TRUE(grade->isRowHidden(0));
    EXPECT_TRUE(grade->isRowHidden(1));
    EXPECT_GE(titulos->height(), 2 * titulos->fontMetrics().height());

    // Scrolled to the top and to the last row: the header stays above the rows.
    grade->scrollToTop();
    QApplication::processEvents();
    EXPECT_EQ(grade->rowAt(0), 2);
    grade->scrollToBottom();
    QApplication::processEvents();
    EXPECT_GT(grade->rowAt(0), 100);
    EXPECT_TRUE(titulos->isVisible());
    EXPECT_EQ(titulos->geometry().bottom() + 1, grade->viewport()->geometry().top());
    const QImage tela = grade->grab().toImage();
    EXPECT_FALSE(tela.isNull());

    // The right edge of "Nome produto" dragged 40 pixels to the right widens the column.
    const int antes = grade->columnWidth(nome);
    const int borda = titulos->sectionViewportPosition(nome) + titulos->sectionSize(nome) - 1;
    const int y = titulos->height() / 2;
    QTest::mousePress(titulos->viewport(), Qt::LeftButton, {}, QPoint(borda, y));
    QMouseEvent movimento(QEvent::MouseMove, QPointF(borda + 40, y), titulos->viewport()->mapToGlobal(QPointF(borda + 40, y)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(titulos->viewport(), &movimento);
    QTest::mouseRelease(titulos->viewport(), Qt::LeftButton, {}, QPoint(borda + 40, y));
    EXPECT_EQ(grade->columnWidth(nome), antes + 40);
    // Sizing a column sorts nothing: the rows are still in file order.
    EXPECT_EQ(Celula(j, COL_INDICE, 2), "1");

    // A press on the upper half of the title "Valor" sorts the rows by that column.
    const int valor = Coluna(QStringLiteral("Valor"));
    ASSERT_GE(valor, 0);
    grade->scrollTo(grade->model()->index(2, valor));
    QApplication::processEvents();
    const int meio = titulos->sectionViewportPosition(valor) + titulos->sectionSize(valor) / 2;
    QTest::mouseClick(titulos->viewport(), Qt::LeftButton, {}, QPoint(meio, titulos->height() / 4));
    EXPECT_EQ(Celula(j, COL_INDICE, 2), "300");
    EXPECT_EQ(grade->model()->index(2, grade->model()->columnCount() - 1).data().toString(),
              QStringLiteral("300"));
}

TEST_F(JanelaUso, MenuFitsAt1366AndTheFiltersShowTheirTextsAt1024) {
    Diario({Compra(1)});
    Abre(1366, 768);
    QMenuBar* barra = janela_qt->menuBar();
    QApplication::processEvents();
    auto* seta = barra->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    if (seta != nullptr) {
        EXPECT_FALSE(seta->isVisible());
    }
    for (QAction* acao : barra->actions()) {
        if (!acao->isVisible()) continue;
        const QRect lugar = barra->actionGeometry(acao);
        EXPECT_FALSE(lugar.isEmpty()) << DeQt(acao->text());
        EXPECT_LE(lugar.right(), barra->width()) << DeQt(acao->text());
    }
    EXPECT_TRUE(barra->actions().last()->text().contains(QStringLiteral("Finalizar")));
    // Also with "PCI-DSS - Ajuda" shown, as where the access group does not exist.
    janela_qt->Acao("PCIDSSAjuda1")->setVisible(true);
    QApplication::processEvents();
    EXPECT_LE(barra->actionGeometry(barra->actions().last()).right(), barra->width());
    if (seta != nullptr) {
        EXPECT_FALSE(seta->isVisible());
    }

    janela_qt->setGeometry(0, 0, 1024, 768);
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela_qt->width() <= 1024; }));
    ASSERT_LE(janela_qt->width(), 1024);
    const auto cabe = [&](const char* nome, const QString& texto) {
        auto* combo = janela_qt->findChild<QComboBox*>(QString::fromLatin1(nome));
        ASSERT_NE(combo, nullptr) << nome;
        QLineEdit* edit = combo->lineEdit();
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(texto) + 4) << nome;
    };
    cabe("cb_data_log", QStringLiteral("28/12/2026"));
    cabe("cb_cod_empresa", QStringLiteral("00000000"));
    auto* lista = janela_qt->findChild<QListWidget*>(QStringLiteral("ListBox2"));
    ASSERT_NE(lista, nullptr);
    ASSERT_TRUE(lista->isVisible());
    EXPECT_GT(lista->viewport()->height(), 3 * lista->sizeHintForRow(0));
}

TEST_F(JanelaUso, EnterInTheSearchDialogRunsTheSearch) {
    Diario({Compra(1, "000000123"), Compra(2, "000000124")});
    Tf_relat& j = Abre(1000, 700);
    QuandoAberto("TfrmPesquisa", [](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("ed_nsuhost"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "000000124");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    janela_qt->Acao("Pesquisar1")->trigger();
    ASSERT_EQ(j.StringGrid_relatorio.Linhas(), 3u);
    EXPECT_EQ(Celula(j, COL_NSUHOST, 2), "000000124");
    EXPECT_FALSE(j.pesquisa_ativa);
}

TEST_F(JanelaUso, ListButtonShowsItsGlyphAboveTheTextAndAFocusMark) {
    Diario({Compra(1)});
    Abre(1000, 700);
    auto* botao = janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar"));
    ASSERT_NE(botao, nullptr);
    EXPECT_FALSE(botao->icon().isNull());
    EXPECT_GE(botao->height(), botao->iconSize().height() + botao->fontMetrics().height());
    // The authoriser combo is before the button in the tab order.
    auto* anterior = janela_qt->findChild<QComboBox*>(QStringLiteral("cb_autorizador"));
    anterior->setFocus();
    QApplication::processEvents();
    const QImage sem_foco = botao->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    ASSERT_TRUE(botao->hasFocus());
    const QImage com_foco = botao->grab().toImage();
    EXPECT_NE(sem_foco, com_foco);
}

TEST_F(JanelaUso, DialogsWithoutBorderIconsShowTheirWholeCaption) {
    Diario({Compra(1)});
    Tf_relat& j = Abre(1000, 700);
    const auto sem_icones = [](QDialog* d) {
        const Qt::WindowFlags flags = d->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << DeQt(d->windowTitle());
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
        EXPECT_GT(d->width(), d->fontMetrics().horizontalAdvance(d->windowTitle()) + 32);
    };
    QuandoAberto("TfrmConf_Tcpip", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), ParaQt("Configura\xE7\xE3o de Comunica\xE7\xE3o "));
        sem_icones(d);
        d->findChild<QPushButton*>(QStringLiteral("bt_encerra"))->click();
    });
    j.ConfiguraTCPIP1Click();
    QuandoAberto("TfrmFormaImpressao", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), ParaQt("Layout da P\xE1gina "));
        sem_icones(d);
        d->findChild<QRadioButton*>(QStringLiteral("RB_Retrato"))->click();
    });
    j.frmFormaImpressao.ShowModal();
}

TEST_F(JanelaUso, QtsOwnTextsAreInPortuguese) {
    ASSERT_TRUE(InstalaTraducaoQt());
    QMessageBox caixa(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    const auto texto = [&](QMessageBox::StandardButton b) {
        return caixa.button(b)->text().remove(QLatin1Char('&'));
    };
    EXPECT_EQ(texto(QMessageBox::Yes), QStringLiteral("Sim"));
    EXPECT_EQ(texto(QMessageBox::No), QString::fromUtf8("Não"));
    EXPECT_EQ(texto(QMessageBox::Cancel), QStringLiteral("Cancelar"));
    EXPECT_EQ(texto(QMessageBox::Ok), QStringLiteral("OK"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("pt_BR"));
}

// The switch's address, a host name, pasted (Ctrl+V) or typed with a letter Windows-1252 lacks:
// Confirma refuses it with the box that names it as the field shows it and says why, asks
// nothing, and ParamRel.cfg is as it was; the dialog stays open with the focus on the field.
TEST_F(JanelaUso, AnAddressTheCodePageLacksIsRefusedAndNothingIsStored) {
    Diario({Compra(1)});
    Tf_relat& j = Abre(1000, 700);
    char pasta[4096];
    ASSERT_NE(getcwd(pasta, sizeof pasta), nullptr);
    const std::string param = std::string(pasta) + "/ParamRel.cfg";
    const auto bytes = [&] {
        std::ifstream f(param, std::ios::binary);
        return f ? std::string(std::istreambuf_iterator<char>(f), {}) : std::string("(nenhum)");
    };
    const std::string antes = bytes();
    const QString endereco = QString::fromUtf8("srv\u00b7\u03a9.exemplo");
    for (const bool colado : {true, false}) {
        SCOPED_TRACE(colado ? "Ctrl+V" : "typed");
        dialogs.caixas.clear();
        QuandoAberto("TfrmConf_Tcpip", [&](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("ed_end_tcpip"));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->selectAll();
            if (colado) {
                QApplication::clipboard()->setText(endereco);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            } else {
                for (const QChar letra : endereco) {
                    QKeyEvent aperta(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letra));
                    QApplication::sendEvent(edit, &aperta);
                    QKeyEvent solta(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letra));
                    QApplication::sendEvent(edit, &solta);
                }
            }
            ASSERT_EQ(edit->text(), endereco);
            d->findChild<QPushButton*>(QStringLiteral("bt_confirma"))->click();
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(d->focusWidget(), edit);
            d->findChild<QPushButton*>(QStringLiteral("bt_encerra"))->click();
        });
        j.ConfiguraTCPIP1Click();
        ASSERT_EQ(dialogs.caixas.size(), 1u);
        EXPECT_EQ(dialogs.caixas[0].texto,
                  "O caminho " + NomeSistemaParaCaixa(endereco.toStdString()) +
                      " tem caracteres que as configura\xE7\xF5" "es n\xE3o podem guardar: escolha "
                      "uma pasta ou um arquivo cujo caminho s\xF3 tenha letras do alfabeto latino.");
        EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_EQ(bytes(), antes);
    }
}

}  // namespace
