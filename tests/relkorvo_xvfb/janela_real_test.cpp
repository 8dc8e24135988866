// The main window as a real X11 window, under xvfb-run (no window manager): shown maximised,
// laid out over the screen's available area, grabbed and compared with the committed reference
// picture. The grab is kept as relkorvo_janela.png in the test's working directory.
//
// To regenerate the reference after a deliberate change of the layout, run this test with
// KORVO_REGENERA_REFERENCIA=1 in its environment (see docs/tools.md); it then writes the grab over
// tests/relkorvo_xvfb/referencia/janela_relat.png and passes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdlib>

#include "../relkorvo/relkorvo_fixture.h"
#include "relkorvo_qt/janela_relat.h"
#include "support/imagem_diff.h"

namespace {

using JanelaReal = zvtest::RaizRelkorvo;

TEST_F(JanelaReal, MaximisedWindowMatchesTheReferencePicture) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    std::unique_ptr<JanelaRelat> janela(CriaFormularios(j));
    janela->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    // Without a window manager the state is recorded but the size stays as it was.
    EXPECT_TRUE(janela->windowState().testFlag(Qt::WindowMaximized));
    janela->setGeometry(janela->screen()->availableGeometry());
    // The window takes the focus itself (nothing else gives it here) and so is activated.
    janela->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    QTest::qWait(200);
    EXPECT_EQ(j.TipoRelatorio, 1);
    EXPECT_TRUE(janela->windowTitle().startsWith(QString::fromUtf8("Relatórios de Transações")));
    EXPECT_EQ(janela->size(), janela->screen()->availableGeometry().size());

    const QImage grab = janela->grab().toImage();
    ASSERT_TRUE(grab.save("relkorvo_janela.png"));
    const std::string referencia = std::string(KORVO_TESTS_DIR) +
                                   "/relkorvo_xvfb/referencia/janela_relat.png";
    if (std::getenv("KORVO_REGENERA_REFERENCIA") != nullptr) {
        ASSERT_TRUE(grab.save(QString::fromStdString(referencia)));
        return;
    }
    const QImage esperada(QString::fromStdString(referencia));
    ASSERT_FALSE(esperada.isNull()) << referencia;
    EXPECT_LT(zvtest::diferenca_imagens(grab, esperada), 0.01);
}

}  // namespace
