// The five form classes of Linkset2 made by their factories and shown as the configurator host
// shows them (a window deleted on close, show() and back to the host's event loop), as real X11
// windows under xvfb-run without a window manager, the library's boxes real and answered by
// Enter sent to the X server's keyboard focus. The root has no host interface yet and the host's
// IF carries a name that cannot be a folder name: the communication form starts with two boxes
// and then closes itself. Every form is alive when show() returns to the host; the
// communication form closes itself afterwards, from the event loop, and tells the host (code 0);
// the others close through their Retornar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "linkset/classes.h"
#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "support/teclado_x.h"
#include "support/vigia_modal.h"

#include "../linkset/raiz_linkset.h"
#include "../linkset_qt/apoio_forms.h"

namespace {

std::vector<int> g_codigos;

void anota(int, int codigo, const char*) { g_codigos.push_back(codigo); }

// Answers each message box of the program with Enter, once the box has the X server's keyboard
// focus and pronto() agrees; keeps the boxes' texts in order.
class RespondeCaixas {
  public:
    RespondeCaixas(zvtest::TecladoX& teclado, std::function<bool()> pronto)
        : teclado_(teclado), pronto_(std::move(pronto)) {
        QObject::connect(&vigia_, &QTimer::timeout, &vigia_, [this] { olha(); });
        vigia_.start(5);
    }
    std::vector<std::string> textos;

  private:
    void olha() {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible() || caixa == respondida_) return;
        if (teclado_.Foco() != caixa->winId() || !pronto_()) return;
        respondida_ = caixa;
        textos.push_back(DeQt(caixa->text()));
        teclado_.Tecla(zvtest::TecladoX::kEnter);
        zvtest::FechadaPor(caixa, "Enter");
    }

    zvtest::TecladoX& teclado_;
    std::function<bool()> pronto_;
    QPointer<QMessageBox> respondida_;
    QTimer vigia_;
};

class FabricasReal : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        if (HasFatalFailure()) return;
        grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
                          "[REDES]\n265=../x\n[IFS]\n265=../x\n");
        grava_cnf({});
        TInformacoesHost registro{};
        registro.CodigoRede = 265;
        registro.CodigoIF = 265;
        registro.CallBack = anota;
        GuardaInformacoesHost(registro);
        g_codigos.clear();
        DefineDialogosLinkset(&caixas_);
    }
    void TearDown() override {
        EsqueceHost();
        RaizLinkset::TearDown();
    }

    DialogosQt caixas_;
};

TEST_F(FabricasReal, TheCommunicationFormClosingItselfAtItsStartOutlivesTheHostsShow) {
    zvtest::TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    QPointer<QWidget> form = CriaTf_Comunicacao(nullptr);
    ASSERT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
    // The second box is answered only once the forced exit's timer, started after the first,
    // has fired: the exit comes while a box of the form's start is open.
    QTimer* saida = static_cast<Tf_Comunicacao*>(form.data())->TimerSaidaForcada;
    QPointer<QTimer> vigiado = saida;
    RespondeCaixas responde(teclado, [&] { return vigiado.isNull() || !vigiado->isActive(); });

    form->show();
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(responde.textos,
              (std::vector<std::string>{Msg(111), "O nome da IF 265 (\"../x\") n\343o pode ser usado "
                                                   "como nome de pasta: nenhum arquivo foi alterado."}));
    // The form closes itself from the event loop, and the host hears of it last.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }));
    ASSERT_FALSE(g_codigos.empty());
    EXPECT_EQ(g_codigos.back(), 0);
}

// Every factory's form, shown over the same root, is alive when show() returns, its start's
// boxes answered; its Retornar closes it and tells the host (code 0).
TEST_F(FabricasReal, EveryFormIsAliveWhenTheHostsShowReturns) {
    zvtest::TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    RespondeCaixas responde(teclado, [] { return true; });
    for (const auto& [nome, fabrica] : kFormulariosLinkset) {
        // The communication form closes itself over this root: the case above.
        if (fabrica == CriaTf_Comunicacao) continue;
        SCOPED_TRACE(nome);
        g_codigos.clear();
        QPointer<QWidget> form = fabrica(nullptr);
        ASSERT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));
        form->show();
        ASSERT_FALSE(form.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
        auto* retornar = form->findChild<QPushButton*>("BtnRetornar");
        if (retornar == nullptr) retornar = form->findChild<QPushButton*>("BitBtnRetornar");
        ASSERT_NE(retornar, nullptr);
        retornar->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }));
        ASSERT_FALSE(g_codigos.empty());
        EXPECT_EQ(g_codigos.back(), 0);
    }
}

}  // namespace
