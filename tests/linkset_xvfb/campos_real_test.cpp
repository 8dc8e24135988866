// The fields of Linkset2's forms as real X11 windows under xvfb-run (no window manager), keys
// sent to the X server's keyboard focus: text that is pasted (Ctrl+V, the context menu) or
// dropped into a field passes the field's rule as a typed key does, and a save refuses a field
// whose text breaks its rule however it got there; Tab moves through the controls in reading
// order; Ctrl+A selects a field's whole text and changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/finterfacepdv.h"
#include "linkset_qt/floja.h"
#include "qtui/texto_qt.h"
#include "support/comunic_cnf.h"
#include "support/teclado_x.h"
#include "ui/perfil.h"

#include "../linkset/textos_log.h"

namespace {

using zvtest::TecladoX;

constexpr uint32_t kTab = 0xff09;

// Shows a window, activates it and waits until it has the X server's keyboard focus.
bool com_teclado(TecladoX& teclado, QWidget* janela) {
    janela->show();
    if (!QTest::qWaitForWindowExposed(janela)) return false;
    janela->activateWindow();
    return QTest::qWaitFor([&] { return teclado.Foco() == janela->winId(); });
}

// Gives the field the keyboard and waits until it has it.
bool foca(QWidget* campo) {
    campo->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([&] { return campo->hasFocus(); });
}

// The ways text enters a field besides a typed key, each from the clipboard's text (the drop
// from a drag of the same text).
enum class Via { CtrlV, MenuColar, Solta };

const char* nome_via(Via via) {
    switch (via) {
        case Via::CtrlV: return "Ctrl+V";
        case Via::MenuColar: return "Colar";
        case Via::Solta: return "drop";
    }
    return "";
}

// Puts texto into campo, its whole text selected first, by that way; returns once the way's
// events were handled.
void entra(TecladoX& teclado, QLineEdit* campo, Via via, const QString& texto) {
    ASSERT_TRUE(foca(campo));
    campo->selectAll();
    QApplication::clipboard()->setText(texto);
    switch (via) {
        case Via::CtrlV: {
            // The key reaches the field once the server delivered it: a key release ends it.
            bool solta = false;
            struct Filtro : QObject {
                bool* solta;
                bool eventFilter(QObject*, QEvent* e) override {
                    if (e->type() == QEvent::KeyRelease) *solta = true;
                    return false;
                }
            } filtro;
            filtro.solta = &solta;
            campo->installEventFilter(&filtro);
            ASSERT_TRUE(teclado.Tecla('v', TecladoX::kControle));
            ASSERT_TRUE(QTest::qWaitFor([&] { return solta; }));
            campo->removeEventFilter(&filtro);
            break;
        }
        case Via::MenuColar: {
            // The field's own context menu, its paste action chosen with Enter.
            const QPoint ponto = campo->rect().center();
            QContextMenuEvent pedido(QContextMenuEvent::Mouse, ponto, campo->mapToGlobal(ponto));
            QApplication::sendEvent(campo, &pedido);
            QPointer<QMenu> menu;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu != nullptr && menu->isVisible();
            }));
            // The paste action: the one that shows the paste key.
            const QString tecla_colar = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
            QAction* colar = nullptr;
            for (QAction* acao : menu->actions())
                if (acao->text().section('\t', 1) == tecla_colar) colar = acao;
            ASSERT_NE(colar, nullptr);
            ASSERT_TRUE(colar->isEnabled());
            menu->setActiveAction(colar);
            QTest::keyClick(menu, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull() || !menu->isVisible(); }));
            break;
        }
        case Via::Solta: {
            QMimeData dados;
            dados.setText(texto);
            const QPointF ponto = campo->rect().center();
            QDragEnterEvent entrada(ponto.toPoint(), Qt::CopyAction, &dados, Qt::LeftButton, {});
            QApplication::sendEvent(campo, &entrada);
            QDropEvent soltura(ponto, Qt::CopyAction, &dados, Qt::LeftButton, {});
            QApplication::sendEvent(campo, &soltura);
            break;
        }
    }
}

// ---- The store identification form -----------------------------------------------------------

class CamposReal : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        prepara_gravacoes();
        mkdir((raiz_ / "config/Banco Cem").c_str(), 0700);
        TInformacoesHost registro{};
        registro.CodigoRede = 10;
        registro.CodigoIF = 100;
        GuardaInformacoesHost(registro);
    }
    void TearDown() override {
        EsqueceHost();
        RaizComLog::TearDown();
    }

    // The IF's module INI.
    std::string modulo() const { return raiz_ / "config/Banco Cem/Comunic.ini"; }

    template <typename Form>
    static std::unique_ptr<Form> cria(QWidget* (*fabrica)(QWidget*)) {
        QWidget* janela = fabrica(nullptr);
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        return std::unique_ptr<Form>(static_cast<Form*>(janela));
    }

    // The Web Services page of network 10, IF 100 ("Banco Cem"), both certificate lists, the
    // secondary and logon URLs shown, the proxy 10.1.2.3:3128 stored; shown with the keyboard
    // (null when it could not be had).
    std::unique_ptr<Tf_Comunicacao> abre_web(TecladoX& teclado) {
        PerfilIni(modulo()).EscreveTexto("proxy", "endereco", "10.1.2.3");
        PerfilIni(modulo()).EscreveTexto("proxy", "porta", "3128");
        grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
        modelo_ = std::make_unique<TComunicacao>(nullptr, "", "", 1, 1, 2, 0, 100, 10, "", cnf(), "T");
        modelo_->MascaraTipos = 0x100;
        EXPECT_TRUE(modelo_->Carrega());
        auto form = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
        if (!com_teclado(teclado, form.get())) return nullptr;
        return form;
    }

    std::unique_ptr<TComunicacao> modelo_;
};

TEST_F(CamposReal, TheStoreFieldTakesDigitsOnlyHoweverTheyComeAndSalvarChecksThem) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = cria<Tf_Loja>(CriaTf_Loja);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    for (Via via : {Via::CtrlV, Via::MenuColar, Via::Solta}) {
        SCOPED_TRACE(nome_via(via));
        form->EditLoja->setText("12");
        entra(teclado, form->EditLoja, via, "x/..");
        EXPECT_EQ(DeQt(form->EditLoja->text()), "12");
    }
    // What the rule lets in comes in, and is a change to save.
    for (Via via : {Via::MenuColar, Via::Solta}) {
        SCOPED_TRACE(nome_via(via));
        form->EditLoja->clear();
        form->HabilitaBotoesGravacao(false);
        entra(teclado, form->EditLoja, via, "5678");
        EXPECT_EQ(DeQt(form->EditLoja->text()), "5678");
        EXPECT_TRUE(form->BitBtnSalvar->isEnabled());
    }
    // A code that is no digits, put in by no key, is refused by Salvar with message 140 and
    // nothing written.
    const std::string antes = zvtest::file_bytes(cnf());
    form->EditLoja->setText("x/..");
    form->HabilitaBotoesGravacao(true);
    form->BitBtnSalvar->click();
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(140)});
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_TRUE(textos_.textos.empty());
}

// ---- The Web Services page -------------------------------------------------------------------

TEST_F(CamposReal, TheUrlsAndTheProxyPortKeepTheirRulesForPasteAndDropAndSalvarChecksThem) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = abre_web(teclado);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
    ASSERT_TRUE(form->CheckBox_Proxy->isChecked());
    struct Caso {
        QLineEdit* campo;
        const char* recusado;
        const char* aceito;
    };
    const Caso casos[] = {
        {form->Edit_URL, "https://a b", "https://ab"},
        {form->Edit_URL_logon_secundario, " https://l", "https://l"},
        {form->EditPorta, "ab12", "8080"},
        {form->EditIP_1, ".5", "11"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campo->objectName().toStdString());
        for (Via via : {Via::CtrlV, Via::MenuColar, Via::Solta}) {
            SCOPED_TRACE(nome_via(via));
            c.campo->setText("1");
            entra(teclado, c.campo, via, QString::fromLatin1(c.recusado));
            EXPECT_EQ(DeQt(c.campo->text()), "1");
        }
        form->HabilitaBotoesGravacao(false);
        entra(teclado, c.campo, Via::MenuColar, QString::fromLatin1(c.aceito));
        EXPECT_EQ(DeQt(c.campo->text()), c.aceito);
        EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
    }

    // Texts that break a rule, put in by no key, are refused by Salvar with the page's box and
    // nothing of the page written.
    const std::string ini_antes = zvtest::file_bytes(modulo());
    struct Gravacao {
        QLineEdit* campo;
        const char* texto;
        std::string caixa;
    };
    const Gravacao gravacoes[] = {
        {form->Edit_URL, "https://a b", "Digite uma URL v\341lida!"},
        {form->Edit_URL_secundario, "https://s t", "Digite uma URL v\341lida!"},
        {form->EditPorta, "ab12", Msg(120)},
        {form->EditPorta, "70000", Msg(120)},
    };
    for (const Gravacao& g : gravacoes) {
        SCOPED_TRACE(g.texto);
        form->Edit_URL->setText("https://u");
        form->Edit_URL_secundario->setText("");
        form->EditIP_1->setText("10");
        form->EditPorta->setText("3128");
        g.campo->setText(QString::fromLatin1(g.texto));
        dialogos_.caixas.clear();
        form->IndicaAlteracao();
        form->BitBtnWeb_Salvar->click();
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{g.caixa});
        EXPECT_EQ(zvtest::file_bytes(modulo()), ini_antes);
        EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
    }
    EXPECT_EQ(PerfilIni(modulo()).LeTexto("proxy", "porta"), "3128");
}

// ---- Tab order -------------------------------------------------------------------------------

// Presses Tab from primeiro until the focus comes back to it (at most limite presses); the
// widgets that had the focus, in order, primeiro first.
std::vector<QWidget*> ciclo_tab(TecladoX& teclado, QWidget* primeiro, int limite = 60) {
    std::vector<QWidget*> ciclo;
    if (!foca(primeiro)) return ciclo;
    ciclo.push_back(primeiro);
    for (int i = 0; i < limite; ++i) {
        QWidget* antes = QApplication::focusWidget();
        teclado.Tecla(kTab);
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() != antes; })) break;
        QWidget* agora = QApplication::focusWidget();
        if (agora == primeiro) return ciclo;
        ciclo.push_back(agora);
    }
    ADD_FAILURE() << "Tab never came back to " << primeiro->objectName().toStdString();
    return ciclo;
}

// The widgets of ordem that Tab can reach now (shown, enabled, taking Tab focus).
std::vector<QWidget*> alcancaveis(std::initializer_list<QWidget*> ordem) {
    std::vector<QWidget*> lista;
    for (QWidget* w : ordem)
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0) lista.push_back(w);
    return lista;
}

std::vector<std::string> nomes(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> lista;
    for (QWidget* w : widgets) lista.push_back(w->objectName().toStdString());
    return lista;
}

TEST_F(CamposReal, TabCrossesTheWebServicesPageInReadingOrder) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = abre_web(teclado);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->CheckBox_Proxy->isChecked());
    form->IndicaAlteracao();
    const auto esperado = alcancaveis(
        {form->Edit_URL, form->Edit_URL_logon, form->Edit_URL_secundario, form->Edit_URL_logon_secundario,
         form->CheckBox_Proxy, form->EditIP_1, form->EditIP_2, form->EditIP_3, form->EditIP_4,
         form->EditPorta, form->CheckBoxCertificado, form->GridCertificado, form->BtnCertificado,
         form->BtnExcCertificado, form->CheckBoxCertificadoLogon, form->GridCertificadoLogon,
         form->BtnCertificadoLogon, form->BtnExcCertificadoLogon, form->BitBtnWeb_Salvar,
         form->BitBtnWeb_Cancelar, form->BitBtnWeb_Excluir, form->BitBtnWebRetornar});
    ASSERT_GE(esperado.size(), 15u);
    std::vector<QWidget*> ciclo = ciclo_tab(teclado, esperado.front());
    // Only the page's own controls, in the order Tab met them.
    std::erase_if(ciclo, [&](QWidget* w) { return !form->TabSheet_WebServices->isAncestorOf(w); });
    EXPECT_EQ(nomes(ciclo), nomes(esperado));
}

TEST_F(CamposReal, TabCrossesThePdvFormInReadingOrderAndCtrlAChangesNothing) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = cria<Tf_InterfacePDVKorvo>(CriaTf_InterfacePDVKorvo);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    // A file interface saved: the folder fields in use, nothing changed.
    form->RadioGroupTipoComunic->Botao(1)->click();
    form->Edit_PDV_Korvo->setText(QString::fromStdString(raiz_ / "pdv"));
    form->Edit_Korvo_PDV->setText(QString::fromStdString(raiz_ / "korvo"));
    form->EditNomeBase->setText("base");
    form->BitBtnSalvar->click();
    ASSERT_EQ(textos_caixas(), std::vector<std::string>{});
    ASSERT_FALSE(form->BitBtnSalvar->isEnabled());
    ASSERT_TRUE(form->BitBtnExcluir->isEnabled());

    const auto esperado = alcancaveis({form->Edit_PDV_Korvo, form->BitBtn_PDV_Korvo, form->Edit_Korvo_PDV,
                                       form->BitBtn_Korvo_PDV, form->EditNomeBase, form->BitBtnExcluir,
                                       form->BitBtnSalvar, form->BitBtnCancelar, form->BitBtnRetornar});
    ASSERT_EQ(esperado.size(), 7u);
    std::vector<QWidget*> ciclo = ciclo_tab(teclado, esperado.front());
    std::erase_if(ciclo, [&](QWidget* w) { return !form->GroupBoxArquivos->isAncestorOf(w) &&
                                                  qobject_cast<QPushButton*>(w) == nullptr; });
    EXPECT_EQ(nomes(ciclo), nomes(esperado));

    // Ctrl+A selects the folder field's whole text and leaves Salvar and Cancelar off.
    ASSERT_TRUE(foca(form->Edit_Korvo_PDV));
    form->Edit_Korvo_PDV->deselect();
    ASSERT_TRUE(teclado.Tecla('a', TecladoX::kControle));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Edit_Korvo_PDV->hasSelectedText(); }));
    EXPECT_EQ(form->Edit_Korvo_PDV->selectedText(), form->Edit_Korvo_PDV->text());
    EXPECT_FALSE(form->BitBtnSalvar->isEnabled());
    EXPECT_FALSE(form->BitBtnCancelar->isEnabled());
}

TEST_F(CamposReal, CtrlAInTheStoreFieldSelectsItsWholeTextAndChangesNothing) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = cria<Tf_Loja>(CriaTf_Loja);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    form->EditLoja->setText("1234");
    ASSERT_TRUE(foca(form->EditLoja));
    form->EditLoja->deselect();
    ASSERT_TRUE(teclado.Tecla('a', TecladoX::kControle));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->EditLoja->hasSelectedText(); }));
    EXPECT_EQ(DeQt(form->EditLoja->selectedText()), "1234");
    EXPECT_FALSE(form->BitBtnSalvar->isEnabled());
    // The selection goes with the next digit, as a selection does.
    teclado.Tecla('9');
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->EditLoja->text() == "9"; }))
        << DeQt(form->EditLoja->text());
}

}  // namespace
