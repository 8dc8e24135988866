// The box of relkorvo's column-setup program naming a folder whose name looks like markup (an
// image of /dev/zero, a bold tag, an image of a FIFO), in the real window under xvfb-run: the
// refusal of Gravar is drawn on the screen (judged by the pixels the X server holds for it),
// names the file as it is with the cause, in plain text, opens nothing it names and is closed;
// the window goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <string>

#include "../relkorvo/relkorvo_fixture.h"
#include "../relkorvo_qt/colsetup_a_gravar.h"
#include "relkorvo_qt/colsetup.h"
#include "support/caixa_simples_na_tela.h"
#include "support/texto_marcado.h"

namespace {

class TextoSimplesRelkorvoReal : public zvtest::RaizRelkorvo {};

TEST_F(TextoSimplesRelkorvoReal, ColsetupsRefusalNamingAMarkupFolderIsDrawnLiterallyAndClosed) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    zvtest::FifoVigiada fifo(raiz + "fifo");
    ASSERT_TRUE(fifo.Criada());
    for (const std::string& nome : fifo.NomesMarcados()) {
        SCOPED_TRACE(nome);
        // A folder that does not exist: Gravar cannot write VEVEZUZU.ini there.
        const std::string pasta = raiz + nome + "/";
        JanelaColsetup janela(pasta);
        ASSERT_TRUE(relkorvotest::ColsetupAGravar(janela));
        auto* gravar = janela.findChild<QPushButton*>(QStringLiteral("bt_gravar"));
        const zvtest::CaixaVista vista = zvtest::CaixaSimplesNaTela([&] { gravar->click(); });
        ASSERT_TRUE(vista.vista);
        EXPECT_EQ(vista.formato, Qt::PlainText);
        EXPECT_EQ(vista.texto, "N\343o foi poss\355vel gravar " + pasta + "VEVEZUZU.ini\n" + pasta +
                                   "VEVEZUZU.ini: " + std::strerror(ENOENT));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(janela.isVisible());
        EXPECT_NE(janela.result(), QDialog::Accepted);
    }
    EXPECT_EQ(fifo.Aberturas(), 0);
}

}  // namespace
