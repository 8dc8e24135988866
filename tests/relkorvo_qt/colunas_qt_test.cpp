// The listing grid of the real main window after a title build, and the column-setup
// program's window, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "../relkorvo/relat_config_fixture.h"
#include "qtui/texto_qt.h"
#include "relkorvo_qt/colsetup.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/colunas.h"

namespace {

// Main window built from RelatConfig's form. Mostra returns the listing grid found by object name,
// or nullptr.
class GradeQt : public zvtest::RelatConfig {
  protected:
    void TearDown() override {
        janela_qt.reset();
        RelatConfig::TearDown();
    }
    QTableView* Mostra() {
        Tf_relat& j = Inicia();
        janela_qt.reset(CriaFormularios(j));
        janela_qt->show();
        janela_qt->activateWindow();
        // EXPECT rather than ASSERT, since the helper returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        return janela_qt->findChild<QTableView*>(QStringLiteral("StringGrid_relatorio"));
    }
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(GradeQt, TheGridShowsTheColumnsOfTheTitleBuild) {
    QTableView* grade = Mostra();
    ASSERT_NE(grade, nullptr);
    // Titles take two rows, so a name such as "Nome produto" is split: "Nome " in row 0 and
    // "produto" in row 1.
    ASSERT_EQ(grade->model()->columnCount(), 40);
    EXPECT_EQ(grade->model()->index(0, 0).data().toString(), QStringLiteral("Hora"));
    EXPECT_EQ(grade->model()->index(0, 1).data().toString(), QStringLiteral("Nome "));
    EXPECT_EQ(grade->model()->index(1, 1).data().toString(), QStringLiteral("produto"));
    EXPECT_EQ(grade->model()->index(1, 8).data().toString(), QString::fromUtf8("ou Banco Agência Conta"));
    EXPECT_EQ(grade->model()->index(0, 39).data().toString(), QStringLiteral("Indice"));
    EXPECT_EQ(grade->columnWidth(0), 72);
    EXPECT_EQ(grade->columnWidth(12), 440);
    int visiveis = 0;
    // Counts the visible columns: 39 of the 40, since only the last one, "Indice", is hidden.
    for (int c = 0; c < grade->model()->columnCount(); ++c) visiveis += grade->isColumnHidden(c) ? 0 : 1;
    EXPECT_EQ(visiveis, 39);
    EXPECT_TRUE(grade->isColumnHidden(39));
    // Report kind 1: the classification group is shown, "Classifica Por" is not.
    EXPECT_TRUE(janela_qt->findChild<QGroupBox*>(QStringLiteral("gb_classificar"))->isVisible());
}

TEST_F(GradeQt, TelaOfTwoColumnsGivesTwoVisibleColumns) {
    // TELA names three keys. Indice is one of them but stays hidden, leaving two visible columns.
    Escreve("config/VEVEZUZU.ini", "[TELA]\r\nCOL_HORA=_\r\nCOL_VALOR=_\r\nCOL_INDICE=_\r\n");
    QTableView* grade = Mostra();
    ASSERT_EQ(grade->model()->columnCount(), 3);
    EXPECT_EQ(grade->model()->index(0, 1).data().toString(), QStringLiteral("Valor"));
    // Valor has no second title part, so its row 1 cell is empty.
    EXPECT_EQ(grade->model()->index(1, 1).data().toString(), QString());
    EXPECT_EQ(grade->columnWidth(1), 120);
    EXPECT_TRUE(grade->isColumnHidden(2));
}

class ColsetupQt : public zvtest::RaizRelkorvo {};

TEST_F(ColsetupQt, WritesTheCheckedKeysInTheChosenOrder) {
    Escreve("config/VEVEZUZU.ini",
            "[TELA]\r\nCOL_HORA=_\r\nCOL_VALOR=_\r\nCOL_INDICE=_\r\n[IMPRESSORA]\r\n"
            "IMPRESSAO=MATRICIAL\r\n");
    // The window reads and writes the INI files of this folder.
    JanelaColsetup janela(raiz + "config/");
    janela.show();
    QListWidget* lista = janela.Lista();
    // All 40 keys are listed, with the checked keys first in file order.
    ASSERT_EQ(lista->count(), 40);
    EXPECT_EQ(janela.ChavesMarcadas(),
              (std::vector<std::string>{"COL_HORA", "COL_VALOR", "COL_INDICE"}));
    // Valor up above Hora; Nome produto (the first unlisted key) checked.
    lista->setCurrentRow(1);
    QTest::mouseClick(janela.findChild<QPushButton*>(QStringLiteral("bt_subir")), Qt::LeftButton);
    lista->item(3)->setCheckState(Qt::Checked);
    lista->setCurrentRow(3);
    QTest::mouseClick(janela.findChild<QPushButton*>(QStringLiteral("bt_subir")), Qt::LeftButton);
    QTest::mouseClick(janela.findChild<QPushButton*>(QStringLiteral("bt_gravar")), Qt::LeftButton);
    EXPECT_EQ(janela.result(), QDialog::Accepted);

    ListaTextos linhas;
    // Reads the written columns back from the same folder.
    CarregaColunasIni(linhas, raiz + "config/");
    EXPECT_EQ(linhas.itens, (std::vector<std::string>{"COL_VALOR=_", "COL_HORA=_",
                                                      "COL_NOMEPROD=_", "COL_INDICE=_"}));
    // Saving the columns left the [IMPRESSORA] section as it was.
    EXPECT_EQ(Relatorio().modo_impressora, "MATRICIAL");  // [IMPRESSORA] kept
}

}  // namespace
