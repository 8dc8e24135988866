// The library's own box naming a file whose name looks like markup, in the real window under
// xvfb-run: the Web Services page's saved certificate set holds a file that is no certificate,
// named "<img src=...>" after /dev/zero, with a bold tag, or after a FIFO; Salvar's refusal is
// drawn on the screen (judged by the pixels the X server holds for it), names the file as it is,
// in plain text, opens nothing it names and is closed; the process goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "support/caixa_simples_na_tela.h"
#include "support/comunic_cnf.h"
#include "support/temp_dir.h"
#include "support/texto_marcado.h"
#include "ui/perfil.h"

#include "../linkset_qt/pagina_web.h"

namespace {

class TextoSimplesReal : public RaizPaginaWeb {
  protected:
    void SetUp() override {
        RaizPaginaWeb::SetUp();
        if (HasFatalFailure()) return;
        // The library's own boxes: Qt's, without a parent window, as in a host.
        DefineDialogosLinkset(nullptr);
        ASSERT_TRUE(fifo_.Criada());
    }

    std::unique_ptr<Tf_Comunicacao> abre() {
        auto form = pagina_web(modelo_);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    zvtest::TempDir fora_;
    zvtest::FifoVigiada fifo_{fora_.path() + "/fifo"};
    std::unique_ptr<TComunicacao> modelo_;
};

TEST_F(TextoSimplesReal, TheRefusalNamingAMarkupFileIsDrawnLiterallyAndClosed) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_NO_FATAL_FAILURE(habilita_conjunto_salvo());
    for (const std::string& nome : fifo_.NomesMarcados()) {
        SCOPED_TRACE(nome);
        const std::string arquivo = no_conjunto_salvo(nome, "nada");
        ASSERT_EQ(zvtest::file_bytes(arquivo), "nada");
        auto form = abre();
        form->Edit_URL->setText("https://outra");
        form->IndicaAlteracao();
        const zvtest::CaixaVista vista =
            zvtest::CaixaSimplesNaTela([&] { form->BitBtnWeb_Salvar->click(); });
        ASSERT_TRUE(vista.vista);
        EXPECT_EQ(vista.formato, Qt::PlainText);
        EXPECT_EQ(vista.texto, "As configura\347\365es n\343o foram gravadas: o arquivo " + nome +
                                   " da lista de certificados n\343o \351 um certificado (PEM ou "
                                   "DER); exclua-o da lista.");
        // Closed, and the form goes on: the save is still to be done.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
        form.reset();
        ASSERT_EQ(unlink(arquivo.c_str()), 0);
    }
    EXPECT_EQ(fifo_.Aberturas(), 0);
}

}  // namespace
