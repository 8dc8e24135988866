// Two settings forms of Linkset2 open at once on one product root, as real X11 windows under
// xvfb-run, on the Web Services page of IF 100 ("Banco Cem"), with the library's own boxes and
// questions (Qt's, without a parent window, as in a host) and the file chooser answered from a
// script. One window's save never undoes what the other saved: a certificate the other window
// replaced is not removed (the refusal is a box drawn on the screen, naming the file, and the
// window then shows the set as saved), and a proxy goes in after the other window dropped the
// sample's empty proxy keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "support/caixa_na_tela.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "../linkset/textos_log.h"
#include "../linkset_qt/pagina_web.h"

namespace {

// Qt's boxes and questions; the file chooser answers each call with the next list of paths.
class DialogosEscolhaRoteirizada : public DialogosQt {
  public:
    bool EscolheArquivos(const std::string&, const std::string&, const std::string&,
                         std::vector<std::string>* caminhos) override {
        if (listas.empty()) return false;
        *caminhos = listas.front();
        listas.pop_front();
        return true;
    }
    std::deque<std::vector<std::string>> listas;
};

class DuasJanelasWebReal : public RaizPaginaWeb {
  protected:
    void SetUp() override {
        RaizPaginaWeb::SetUp();
        if (HasFatalFailure()) return;
        DefineDialogosLinkset(&caixas_qt_);
        PerfilIni(modulo()).EscreveTexto("webservice", "url", codifica("https://u"));
    }

    // A form over a model of its own, shown on the screen.
    std::unique_ptr<Tf_Comunicacao> abre() {
        auto form = pagina_web(modelos_.emplace_back(), 2);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Presses botao. Each box it opens is taken once it is on the screen and has painted
    // itself: its text is kept, the refusal of a save is checked as drawn, and it is answered
    // Sim (a question) or OK. A box still not drawn after a bound is named as a failure and
    // closed, so the case ends. The texts, in order.
    std::vector<std::string> caixas_de(QPushButton* botao) {
        std::vector<std::string> textos;
        QMessageBox* atual = nullptr;
        std::unique_ptr<zvtest::PinturasDe> pinturas;
        QElapsedTimer desde;
        QTimer vigia;
        QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
            auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (caixa == nullptr || !caixa->isVisible()) return;
            if (caixa != atual) {
                atual = caixa;
                pinturas = std::make_unique<zvtest::PinturasDe>(caixa);
                desde.start();
            }
            const bool desenhada = caixa->windowHandle() != nullptr &&
                                   caixa->windowHandle()->isExposed() && pinturas->pinturas > 0;
            if (!desenhada) {
                if (desde.hasExpired(30000)) {
                    ADD_FAILURE() << "a box never reached the screen: " << DeQt(caixa->text());
                    caixa->reject();
                }
                return;
            }
            const std::string texto = DeQt(caixa->text());
            textos.push_back(texto);
            if (caixa->button(QMessageBox::Yes) == nullptr) {
                // The paint's flush goes out before the read on the same connection.
                QCoreApplication::sendPostedEvents();
                zvtest::ConfereCaixaDesenhada(caixa);
            }
            QAbstractButton* resposta = caixa->button(QMessageBox::Yes);
            if (resposta == nullptr) resposta = caixa->button(QMessageBox::Ok);
            if (resposta != nullptr)
                resposta->click();
            else
                caixa->reject();
            atual = nullptr;
        });
        vigia.start(5);
        botao->click();
        vigia.stop();
        return textos;
    }

    // Salvar of a form whose page the operator changed.
    std::vector<std::string> salva(Tf_Comunicacao& form) {
        form.IndicaAlteracao();
        return caixas_de(form.BitBtnWeb_Salvar);
    }
    // Removes the file nome of the main grid through its row and the button; the question's
    // texts.
    std::vector<std::string> exclui(Tf_Comunicacao& form, const std::string& nome) {
        for (int linha = 0; linha + 1 < form.GridCertificado->rowCount(); ++linha)
            if (DeQt(form.GridCertificado->item(linha, 0)->text()) == nome) {
                form.GridCertificado->setCurrentCell(linha, 0);
                return caixas_de(form.BtnExcCertificado);
            }
        ADD_FAILURE() << "no row " << nome;
        return {};
    }

    DialogosEscolhaRoteirizada caixas_qt_;
    std::vector<std::unique_ptr<TComunicacao>> modelos_;
};

// The set holds ca2.pem and x.pem and both windows show it. A replaces ca2.pem (Sim to the
// question) and saves. B had removed ca2.pem: its Salvar shows the refusal naming ca2.pem on the
// screen, nothing is written, and B's grid lists the set as A saved it; B then removes x.pem and
// saves: A's ca2.pem stays.
TEST_F(DuasJanelasWebReal, ARemovalOfACertificateTheOtherWindowReplacedIsRefusedInABox) {
    mkdir(salvo("").c_str(), 0700);
    zvtest::put_file(salvo("") + "/ca2.pem", certificado("velho"));
    zvtest::put_file(salvo("") + "/x.pem", certificado("x"));
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    auto a = abre();
    auto b = abre();
    ASSERT_EQ(listados(a->GridCertificado), (std::vector<std::string>{"ca2.pem", "x.pem"}));
    ASSERT_EQ(listados(b->GridCertificado), (std::vector<std::string>{"ca2.pem", "x.pem"}));

    caixas_qt_.listas.push_back({arquivo("ca2.pem", "novo")});
    EXPECT_EQ(caixas_de(a->BtnCertificado),
              std::vector<std::string>{"Certificado  ca2.pem j\341 existe, deseja substitu\355-lo?"});
    EXPECT_TRUE(salva(*a).empty());
    const std::vector<std::pair<std::string, std::string>> de_a = {{"ca2.pem", "novo"},
                                                                   {"x.pem", "x"}};
    ASSERT_EQ(conjunto(), de_a);

    EXPECT_EQ(exclui(*b, "ca2.pem"), std::vector<std::string>{"Deseja excluir o certificado ca2.pem?"});
    ASSERT_EQ(listados(b->GridCertificado), std::vector<std::string>{"x.pem"});
    const std::string modulo_de_a = zvtest::file_bytes(modulo());
    textos_.textos.clear();
    EXPECT_EQ(salva(*b), std::vector<std::string>{caixa_mudou_desde(salvo(""), "o certificado ca2.pem")});
    EXPECT_EQ(conjunto(), de_a);
    EXPECT_EQ(zvtest::file_bytes(modulo()), modulo_de_a);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(listados(b->GridCertificado), (std::vector<std::string>{"ca2.pem", "x.pem"}));

    exclui(*b, "x.pem");
    EXPECT_TRUE(salva(*b).empty());
    EXPECT_EQ(conjunto(), (std::vector<std::pair<std::string, std::string>>{{"ca2.pem", "novo"}}));
}

// The module INI with the sample's empty proxy. A saves without a proxy, which drops those
// empty keys; B, opened before, sets a proxy: its first Salvar goes in without a box.
TEST_F(DuasJanelasWebReal, AProxySetAfterTheOtherWindowDroppedTheEmptyKeysGoesIn) {
    PerfilIni(modulo()).EscreveTexto("Proxy", "Endereco", "");
    PerfilIni(modulo()).EscreveTexto("Proxy", "Porta", "");
    auto a = abre();
    auto b = abre();
    EXPECT_TRUE(salva(*a).empty());
    ASSERT_FALSE(ini().ExisteSecao("Proxy"));
    liga_proxy(*b);
    EXPECT_TRUE(salva(*b).empty());
    EXPECT_EQ(ini().LeTexto("Proxy", "Endereco", ""), "10.0.0.1");
    EXPECT_EQ(ini().LeTexto("Proxy", "Porta", ""), "3128");
}

}  // namespace
