// The library's own message boxes over the communication settings form, as a host shows them
// (Qt's boxes, no parent window), under xvfb-run (no window manager): each box is judged by the
// pixels the X server holds for it, read back from the screen while it is up, not by its text
// alone: its area is not one black rectangle, it is the box's own drawing (not what lay under
// it), and its buttons are drawn. The boxes: the refusal of
// Salvar (an invalid address), the question of Retornar over unsaved changes ("Deseja sair sem
// salvar as alterações ?"), and the refusal of a save that another save changed meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "support/comunic_cnf.h"
#include "support/caixa_na_tela.h"

#include "../linkset/raiz_linkset.h"

namespace {

class CaixaReal : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        if (HasFatalFailure()) return;
        grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
                          "[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n");
        grava_cnf({zvtest::registro(0, zvtest::interface_host(3, 3)),
                   zvtest::registro(0, zvtest::interface_host(6, 6)),
                   zvtest::registro(1, zvtest::rede_tcpip(10, 6, 0, "10.0.0.1", 8000, "10.0.0.2",
                                                          8001, 2, 4))});
        TInformacoesHost registro{};
        registro.CodigoRede = 10;
        registro.CodigoIF = 100;
        GuardaInformacoesHost(registro);
        // The library's default boxes: Qt's, as in a host.
        DefineDialogosLinkset(nullptr);
    }
    void TearDown() override {
        EsqueceHost();
        RaizLinkset::TearDown();
    }

    // The form made by its class's factory, as the host makes it, shown.
    std::unique_ptr<Tf_Comunicacao> abre() {
        QWidget* janela = CriaTf_Comunicacao(nullptr);
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        std::unique_ptr<Tf_Comunicacao> form(static_cast<Tf_Comunicacao*>(janela));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Presses botao and, once the box it opens is on the screen and has painted itself, reads
    // the box's pixels back from the X server and closes it with Escape. Returns its text.
    std::string caixa_de(QPushButton* botao) {
        std::string texto;
        QTimer vigia;
        std::unique_ptr<zvtest::PinturasDe> pinturas;
        QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
            auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (caixa == nullptr || !caixa->isVisible()) return;
            if (pinturas == nullptr) pinturas = std::make_unique<zvtest::PinturasDe>(caixa);
            if (!QTest::qWaitForWindowExposed(caixa) || pinturas->pinturas == 0) return;
            vigia.stop();
            texto = DeQt(caixa->text());
            // The paint's flush goes out before the read on the same connection.
            QCoreApplication::sendPostedEvents();
            zvtest::ConfereCaixaDesenhada(caixa);
            QTest::keyClick(caixa, Qt::Key_Escape);
        });
        vigia.start(5);
        botao->click();
        vigia.stop();
        return texto;
    }
};

TEST_F(CaixaReal, TheRefusalOfSalvarIsDrawn) {
    auto form = abre();
    form->EditEndereco1Roteador->clear();
    form->IndicaAlteracao();
    EXPECT_EQ(caixa_de(form->BitBtnTcpIp_Salvar), Msg(119));
}

TEST_F(CaixaReal, TheQuestionOfRetornarIsDrawn) {
    auto form = abre();
    form->EditPorta1Roteador->setText("8002");
    form->IndicaAlteracao();
    EXPECT_EQ(caixa_de(form->BitBtnRetornar), "Deseja sair sem salvar as altera\347\365es ?");
    // Escape answered no: the form stays.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(CaixaReal, TheRefusalOfAKeyChangedSinceTheFormOpenedIsDrawn) {
    auto form = abre();
    // Another window saves another primary address after this form opened.
    TComunicacao outro(nullptr, 0, 100, 10, "", cnf(), "T");
    ASSERT_TRUE(outro.Carrega());
    ASSERT_TRUE(outro.GravaTudoOuNada([&] {
        TRegRedeTcpIp t = outro.TabRedes[10].TcpIp();
        t.EnderecoPrimario.fill(0);
        std::memcpy(t.EnderecoPrimario.data(), "10.0.0.9", 8);
        outro.TabRedes[10].DefineTcpIp(t);
        return outro.GravaConfiguracao();
    }));
    form->EditEndereco1Roteador->setText("10.0.0.7");
    form->IndicaAlteracao();
    const std::string texto = caixa_de(form->BitBtnTcpIp_Salvar);
    EXPECT_NE(texto.find("desde que o formul\341rio foi aberto, outra grava\347\343o mudou"),
              std::string::npos)
        << texto;
}

}  // namespace
