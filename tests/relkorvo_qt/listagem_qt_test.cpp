// A listing through the real list button of the real main window, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "../relkorvo/listagem_fixture.h"
#include "qtui/texto_qt.h"
#include "relkorvo_qt/janela_relat.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;

// The Qt window is destroyed before the base listing fixture's teardown runs.
class ListagemQt : public zvtest::RaizListagem {
  protected:
    void TearDown() override {
        janela_qt.reset();
        RaizListagem::TearDown();
    }
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(ListagemQt, TheListButtonFillsTheGridAndTheTotalsPicture) {
    RegistroBuilder invalido = Compra(3);
    // The length 9 keeps the five NUL bytes after "0001", so the third purchase's company field
    // holds them. That record is the invalid one.
    invalido.Texto(REG_EMPRESA, std::string("0001\0\0\0\0\0", 9));
    Diario({Compra(1), Compra(2, "5678"), invalido});
    Tf_relat& j = Inicia();
    janela_qt.reset(CriaFormularios(j));
    janela_qt->resize(1000, 700);
    janela_qt->show();
    janela_qt->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
    // The kind, the date and the view are set first, and the message boxes from that setup are
    // cleared, so that only the listing's own boxes are counted.
    j.ItemMenuClick(ComandoRelat::Exibir1);
    j.cb_data_log.texto = "12/12/2026";
    janela_qt->Atualiza();
    dialogs.caixas.clear();

    auto* botao = janela_qt->findChild<QPushButton*>(QStringLiteral("BitBtn_Listar"));
    ASSERT_NE(botao, nullptr);
    QTest::mouseClick(botao, Qt::LeftButton);

    auto* grade = janela_qt->findChild<QTableView*>(QStringLiteral("StringGrid_relatorio"));
    ASSERT_NE(grade, nullptr);
    QAbstractItemModel* modelo = grade->model();
    // Five rows: two title rows plus one row per record.
    ASSERT_EQ(modelo->rowCount(), 5);
    // The last column holds the record index, so rows 2 and 4 show records 1 and 3.
    const int indice = modelo->columnCount() - 1;
    EXPECT_EQ(modelo->index(2, indice).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(modelo->index(4, indice).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(modelo->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    // The invalid record's row is painted yellow, while the valid rows stay white.
    EXPECT_EQ(modelo->index(4, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_EQ(grade->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    const QModelIndexList selecionadas = grade->selectionModel()->selectedRows();
    ASSERT_EQ(selecionadas.size(), 1);
    // After the listing, exactly one row is selected, and it is the last one.
    EXPECT_EQ(selecionadas[0].row(), 4);
    EXPECT_EQ(grade->toolTip(), ParaQt("Clique no t\xEDtulo desejado, para ordenar a coluna"));
    EXPECT_TRUE(botao->isEnabled());
    EXPECT_EQ(dialogs.caixas.size(), 1u);  // the invalid record's count

    // The totals picture of kind 1: "VENDAS VALIDAS" in green.
    auto* imagem = janela_qt->findChild<QLabel*>(QStringLiteral("img_totais"));
    ASSERT_NE(imagem, nullptr);
    ASSERT_TRUE(imagem->isVisible());
    const QImage pintura = imagem->grab().toImage();
    int verdes = 0;
    int escuros = 0;
    for (int y = 0; y < pintura.height(); ++y) {
        for (int x = 0; x < pintura.width(); ++x) {
            const QColor c = pintura.pixelColor(x, y);
            // A pixel counts as green when green is above 90 and red and blue are both below 60.
            // It counts as dark when all three channels are below 60. More than 50 of each must
            // appear.
            if (c.green() > 90 && c.red() < 60 && c.blue() < 60) ++verdes;
            if (c.red() < 60 && c.green() < 60 && c.blue() < 60) ++escuros;
        }
    }
    EXPECT_GT(verdes, 50);
    EXPECT_GT(escuros, 50);
}

}  // namespace
