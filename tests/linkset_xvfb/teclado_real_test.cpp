// Linkset2 by keyboard alone under xvfb-run (no window manager), with keys sent to the X
// server's keyboard focus (TecladoX):
// - the certificate question of the Web Services page ("... já existe, deseja substituí-lo?"),
//   asked right after the file chooser, gives the keyboard back to the form;
// - cfkorvo-sim, the host program, run as a process of its own: it takes the keyboard when it
//   starts, its menu opens with Alt+L, the form it opens takes the keyboard, and the form's
//   Retornar gives it back to the host's window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "support/comunic_cnf.h"
#include "support/teclado_x.h"
#include "ui/perfil.h"

#include "../linkset/codifica_url.h"
#include "../linkset/raiz_linkset.h"

namespace {

using zvtest::TecladoX;

// Whether that window gets the X server's keyboard focus (waits for it).
bool ComTeclado(TecladoX& teclado, QWidget* janela) {
    return QTest::qWaitFor([&] { return teclado.Foco() == janela->winId(); });
}

// The Web Services page of a web-services module of network 10, IF 100 ("Banco Cem"), with the
// library's own boxes and choosers (Qt's, without a parent window, as in a host).
class CertificadoReal : public RaizWeb {
  protected:
    void SetUp() override {
        RaizWeb::SetUp();
        if (HasFatalFailure()) return;
        EsqueceHost();
        grava_linkset_bin(zvtest::kLinksetBinBancoCem);
        grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
        DefineDialogosLinkset(nullptr);
    }
    void TearDown() override {
        EsqueceHost();
        RaizWeb::TearDown();
    }

    std::unique_ptr<Tf_Comunicacao> abre() {
        modelo_ = std::make_unique<TComunicacao>(nullptr, "", "", 1, 1, 1, 0, 100, 10, "", cnf(), "T");
        modelo_->MascaraTipos = 0x100;
        EXPECT_TRUE(modelo_->Carrega());
        return std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
    }

    std::unique_ptr<TComunicacao> modelo_;
};

// The certificate a.pem is in the list; the operator adds another a.pem by keys: Space on the
// add button, the file named in the chooser and Enter, Enter on the question. The keyboard is the
// form's again, and what is typed goes into its field.
TEST_F(CertificadoReal, TheKeyboardComesBackToTheFormAfterTheReplaceQuestion) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    mkdir(salvo("").c_str(), 0700);
    zvtest::put_file(salvo("") + "/a.pem", "velho");
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    const std::string novo = arquivo("a.pem", "novo");
    auto form = abre();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    ASSERT_TRUE(ComTeclado(teclado, form.get()));
    ASSERT_TRUE(form->CheckBoxCertificado->isChecked());
    ASSERT_EQ(DeQt(form->GridCertificado->item(0, 0)->text()), "a.pem");

    bool escolhido = false;
    QString pergunta;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* escolha = qobject_cast<QFileDialog*>(modal); escolha != nullptr && !escolhido) {
            escolhido = true;
            ASSERT_TRUE(ComTeclado(teclado, escolha));
            // The file's path in the chooser's name field (typed by hand, were its characters
            // all on the keys the helper knows), then Enter.
            auto* nome = escolha->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nome, nullptr);
            nome->setText(QString::fromStdString(novo));
            teclado.Tecla(TecladoX::kEnter);
            // A chooser Enter left open is closed here, so that the test ends.
            if (!QTest::qWaitFor([&] { return !escolha->isVisible(); })) {
                ADD_FAILURE() << "Enter left the file chooser open, focus on "
                              << (QApplication::focusWidget() != nullptr
                                      ? QApplication::focusWidget()->metaObject()->className() : "none")
                              << " selected " << escolha->selectedFiles().join(' ').toStdString();
                escolha->reject();
            }
        } else if (auto* caixa = qobject_cast<QMessageBox*>(modal); caixa != nullptr && pergunta.isEmpty()) {
            pergunta = caixa->text();
            ASSERT_TRUE(ComTeclado(teclado, caixa));
            teclado.Tecla(TecladoX::kEnter);
        }
    });
    vigia.start(5);
    form->BtnCertificado->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->BtnCertificado->hasFocus(); }));
    teclado.Tecla(TecladoX::kEspaco);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !pergunta.isEmpty() && QApplication::activeModalWidget() == nullptr; }));
    vigia.stop();
    EXPECT_EQ(DeQt(pergunta), "Certificado  a.pem j\341 existe, deseja substitu\355-lo?");

    EXPECT_TRUE(ComTeclado(teclado, form.get()));
    form->Edit_URL->setFocus();
    teclado.Digita("abc");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Edit_URL->text() == "abc"; }))
        << form->Edit_URL->text().toStdString();
}

}  // namespace
