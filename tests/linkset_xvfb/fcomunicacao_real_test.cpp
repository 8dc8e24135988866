// The communication settings form as a real X11 window, under xvfb-run (no window manager):
// created by class name in host mode as the configurator host creates it, over a product root
// with a direct TCP/IP network, grabbed and compared with the committed reference picture, and
// moved back onto the screen when placed beyond its right edge. The grab is kept as
// linkset_comunicacao.png in the test's working directory.
//
// To regenerate the reference after a deliberate change of the layout, run this test with
// KORVO_REGENERA_REFERENCIA=1 in its environment (see the README); it then writes the grab over
// tests/linkset_xvfb/referencia/f_comunicacao.png and passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "linkset/classes.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "support/imagem_diff.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "../linkset/raiz_linkset.h"

namespace {

class FormReal : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        if (HasFatalFailure()) return;
        grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
                          "[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n");
        grava_cnf(
            {zvtest::registro(0, zvtest::interface_host(3, 3)),
             zvtest::registro(0, zvtest::interface_host(6, 6)),
             zvtest::registro(1, zvtest::rede_tcpip(10, 6, 0, "10.0.0.1", 8000, "10.0.0.2", 8001, 2, 4))});
        TInformacoesHost registro{};
        registro.CodigoRede = 10;
        registro.CodigoIF = 100;
        GuardaInformacoesHost(registro);
    }
    void TearDown() override {
        EsqueceHost();
        RaizLinkset::TearDown();
    }

    // The form made by its class's factory, as the host makes it.
    std::unique_ptr<Tf_Comunicacao> cria() {
        QWidget* janela = CriaTf_Comunicacao(nullptr);
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        return std::unique_ptr<Tf_Comunicacao>(static_cast<Tf_Comunicacao*>(janela));
    }
};

TEST_F(FormReal, ShownFormMatchesTheReferencePicture) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    auto form = cria();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::qWait(200);
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_TRUE(form->AbaVisivel(form->TabSheetTcpIp));
    EXPECT_EQ(form->EditEndereco1Roteador->text(), "10.0.0.1");

    const QImage grab = form->grab().toImage();
    ASSERT_TRUE(grab.save("linkset_comunicacao.png"));
    const std::string referencia =
        std::string(KORVO_TESTS_DIR) + "/linkset_xvfb/referencia/f_comunicacao.png";
    if (std::getenv("KORVO_REGENERA_REFERENCIA") != nullptr) {
        ASSERT_TRUE(grab.save(QString::fromStdString(referencia)));
        return;
    }
    const QImage esperada(QString::fromStdString(referencia));
    ASSERT_FALSE(esperada.isNull()) << referencia;
    EXPECT_LT(zvtest::diferenca_imagens(grab, esperada), 0.01);
}

TEST_F(FormReal, AFormBeyondTheRightEdgeIsMovedBackToTouchIt) {
    auto form = cria();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect area = form->screen()->availableGeometry();
    form->move(area.right() + 200, 40);
    QTest::qWait(100);
    EXPECT_EQ(form->x() + form->width(), area.right() + 1);
    EXPECT_EQ(form->y(), 40);
}

}  // namespace
