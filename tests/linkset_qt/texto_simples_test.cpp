// The texts Linkset2 did not write itself, shown as plain text (offscreen): the library's own box
// refusing a saved certificate set names each file literally, whatever its name looks like (an
// image of /dev/zero, a bold tag, an image of a FIFO), and opens nothing it names; every label of
// every form shows plain text, so a value read from a file never becomes markup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <utility>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "support/caixas_vistas.h"
#include "support/comunic_cnf.h"
#include "support/temp_dir.h"
#include "support/texto_marcado.h"
#include "ui/perfil.h"

#include "apoio_forms.h"
#include "pagina_web.h"

namespace {

class TextoSimplesLinkset : public RaizPaginaWeb {
  protected:
    void SetUp() override {
        RaizPaginaWeb::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fifo_.Criada());
    }

    // The Web Services page of network 10, IF 100 ("Banco Cem"), one certificate list.
    std::unique_ptr<Tf_Comunicacao> abre() {
        auto form = pagina_web(modelo_);
        form->show();
        return form;
    }

    zvtest::TempDir fora_;
    zvtest::FifoVigiada fifo_{fora_.path() + "/fifo"};
    std::unique_ptr<TComunicacao> modelo_;
};

// The saved set holds a file that is no certificate, named by the service: Salvar refuses it in
// the library's own box (Qt's), which names the file as it is.
TEST_F(TextoSimplesLinkset, TheRefusalOfASavedCertificateNamesItLiterallyAndOpensNothing) {
    DefineDialogosLinkset(nullptr);
    ASSERT_NO_FATAL_FAILURE(habilita_conjunto_salvo());
    for (const std::string& nome : fifo_.NomesMarcados()) {
        SCOPED_TRACE(nome);
        const std::string arquivo = no_conjunto_salvo(nome, "nada");
        ASSERT_EQ(zvtest::file_bytes(arquivo), "nada");
        zvtest::CaixasVistas caixas;
        auto form = abre();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->Edit_URL->setText("https://outra");
        form->IndicaAlteracao();
        form->BitBtnWeb_Salvar->click();
        ASSERT_EQ(caixas.vistas.size(), 1u);
        EXPECT_EQ(caixas.vistas[0].formato, Qt::PlainText);
        EXPECT_EQ(DeQt(caixas.vistas[0].texto),
                  "As configura\347\365es n\343o foram gravadas: o arquivo " + nome +
                      " da lista de certificados n\343o \351 um certificado (PEM ou DER); "
                      "exclua-o da lista.");
        EXPECT_EQ(caixas.desarmadas, 0);
        form.reset();
        ASSERT_EQ(unlink(arquivo.c_str()), 0);
    }
    EXPECT_EQ(fifo_.Aberturas(), 0);
}

// Every label of every form the library makes, by its factory as a host makes them, shows plain
// text.
TEST_F(TextoSimplesLinkset, EveryLabelOfEveryFormShowsPlainText) {
    TInformacoesHost registro{};
    registro.CodigoRede = 10;
    registro.CodigoIF = 100;
    GuardaInformacoesHost(registro);
    for (const auto& [nome, fabrica] : kFormulariosLinkset) {
        SCOPED_TRACE(nome);
        std::unique_ptr<QWidget> form(fabrica(nullptr));
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        const QList<QLabel*> rotulos = form->findChildren<QLabel*>();
        for (const QLabel* rotulo : rotulos)
            EXPECT_EQ(rotulo->textFormat(), Qt::PlainText)
                << rotulo->objectName().toStdString() << " " << rotulo->text().toStdString();
    }
    // The page of the Web Services too.
    auto form = abre();
    for (const QLabel* rotulo : form->findChildren<QLabel*>())
        EXPECT_EQ(rotulo->textFormat(), Qt::PlainText) << rotulo->objectName().toStdString();
}

}  // namespace
