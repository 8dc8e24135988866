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
#include "dialogos_roteirizados.h"

namespace {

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
        return exclui(form, nome, form.GridCertificado, form.BtnExcCertificado);
    }
    // The same in the grid given, through its button.
    std::vector<std::string> exclui(Tf_Comunicacao&, const std::string& nome, QTableWidget* grade,
                                    QPushButton* botao) {
        for (int linha = 0; linha + 1 < grade->rowCount(); ++linha)
            if (DeQt(grade->item(linha, 0)->text()) == nome) {
                grade->setCurrentCell(linha, 0);
                return caixas_de(botao);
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

// Window A picks ca1.pem into a list and saves: the set is ca1.pem, ca2.pem and ca5.pem, in use.
// Window C, opened before A's save, removes ca2.pem and ca5.pem and saves: no box, the set keeps
// A's ca1.pem and stays in use, and C shows the list ticked with ca1.pem. The same for the main
// list and for the logon list (both shown); the other list is left as it was.
TEST_F(DuasJanelasWebReal, AStaleWindowRemovingTheFilesItSawLeavesTheSetInUse) {
    for (const std::string sufixo : {"", "logon"}) {
        SCOPED_TRACE("the list \"" + sufixo + "\"");
        for (const char* s : {"", "logon"}) {
            zvtest::remove_tree(salvo(s));
            ASSERT_EQ(mkdir(salvo(s).c_str(), 0700), 0);
            PerfilIni(modulo()).EscreveInteiro("webservice",
                                               std::string("certificadohabilitado") + s, 1);
        }
        for (const char* nome : {"ca2.pem", "ca5.pem"})
            zvtest::put_file(salvo(sufixo) + "/" + nome, certificado(nome));
        const std::string outra = sufixo.empty() ? "logon" : "";
        zvtest::put_file(salvo(outra) + "/z.pem", certificado("z"));
        const auto grade = [&](Tf_Comunicacao& f) {
            return sufixo.empty() ? f.GridCertificado : f.GridCertificadoLogon;
        };
        const auto marcado = [&](Tf_Comunicacao& f) {
            return (sufixo.empty() ? f.CheckBoxCertificado : f.CheckBoxCertificadoLogon)
                ->isChecked();
        };
        auto a = abre();
        auto c = abre();
        ASSERT_EQ(listados(grade(*c)), (std::vector<std::string>{"ca2.pem", "ca5.pem"}));
        ASSERT_TRUE(marcado(*c));

        caixas_qt_.listas.push_back({arquivo("ca1.pem", "ca1.pem")});
        EXPECT_TRUE(caixas_de(sufixo.empty() ? a->BtnCertificado : a->BtnCertificadoLogon).empty());
        EXPECT_TRUE(salva(*a).empty());
        ASSERT_EQ(zvtest::dir_entries(salvo(sufixo)),
                  (std::vector<std::string>{"ca1.pem", "ca2.pem", "ca5.pem"}));

        for (const char* nome : {"ca2.pem", "ca5.pem"})
            EXPECT_EQ(exclui(*c, nome, grade(*c),
                             sufixo.empty() ? c->BtnExcCertificado : c->BtnExcCertificadoLogon),
                      std::vector<std::string>{"Deseja excluir o certificado " + std::string(nome) +
                                               "?"});
        ASSERT_TRUE(listados(grade(*c)).empty());
        EXPECT_TRUE(salva(*c).empty());
        EXPECT_EQ(zvtest::dir_entries(salvo(sufixo)), std::vector<std::string>{"ca1.pem"});
        EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado" + sufixo, 0), 1);
        EXPECT_EQ(zvtest::dir_entries(salvo(outra)), std::vector<std::string>{"z.pem"});
        EXPECT_EQ(ini().LeInteiro("webservice", "certificadohabilitado" + outra, 0), 1);
        EXPECT_TRUE(marcado(*c));
        EXPECT_EQ(listados(grade(*c)), std::vector<std::string>{"ca1.pem"});
    }
}

// A removes every file of the main list and saves: certificates are no longer in use. C, opened
// before, picks ca1.pem and saves: its save would turn the use back on, so it is refused with a
// box drawn on the screen naming that setting, nothing is written, and C then shows the list
// unticked and empty as A left it.
TEST_F(DuasJanelasWebReal, TurningBackTheUseAnotherWindowTurnedOffIsRefusedInABox) {
    mkdir(salvo("").c_str(), 0700);
    for (const char* nome : {"ca2.pem", "ca5.pem"})
        zvtest::put_file(salvo("") + "/" + nome, certificado(nome));
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    auto a = abre();
    auto c = abre();
    for (const char* nome : {"ca2.pem", "ca5.pem"}) exclui(*a, nome);
    EXPECT_TRUE(salva(*a).empty());
    ASSERT_FALSE(ini().ExisteChave("webservice", "certificadohabilitado"));

    caixas_qt_.listas.push_back({arquivo("ca1.pem", "ca1.pem")});
    EXPECT_TRUE(caixas_de(c->BtnCertificado).empty());
    const std::string modulo_de_a = zvtest::file_bytes(modulo());
    textos_.textos.clear();
    EXPECT_EQ(salva(*c), std::vector<std::string>{caixa_mudou_desde(
                             modulo(),
                             "o uso dos certificados (a chave certificadohabilitado da "
                             "se\347\343o [webservice])")});
    EXPECT_EQ(zvtest::file_bytes(modulo()), modulo_de_a);
    EXPECT_TRUE(zvtest::dir_entries(salvo("")).empty());
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_FALSE(c->CheckBoxCertificado->isChecked());
    EXPECT_TRUE(listados(c->GridCertificado).empty());
}

}  // namespace
