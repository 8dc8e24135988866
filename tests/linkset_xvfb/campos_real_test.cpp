// The fields of Linkset2's forms as real X11 windows under xvfb-run (no window manager), keys
// sent to the X server's keyboard focus: text that is pasted (Ctrl+V, the context menu) or
// dropped into a field passes the field's rule as a typed key does, and a save refuses a field
// whose text breaks its rule however it got there; Tab moves through the controls in reading
// order; Ctrl+A selects a field's whole text and changes nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/finterfacehost.h"
#include "linkset_qt/finterfacepdv.h"
#include "linkset_qt/floja.h"
#include "qtui/texto_qt.h"
#include "runtime/cp1252.h"
#include "runtime/filesys.h"
#include "runtime/fileutil.h"
#include "support/child_process.h"
#include "support/comunic_cnf.h"
#include "support/teclado_x.h"
#include "ui/perfil.h"

#include "../linkset/codifica_url.h"
#include "../linkset/leitor_observado.h"
#include "../linkset/pasta_trocada.h"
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

// Presses the key of simbolo with the modifiers into campo, which has the keyboard; returns
// once the field had the key: the key reaches it once the server delivered it, and a key
// release ends it.
void pressiona(TecladoX& teclado, QWidget* campo, uint32_t simbolo, uint16_t modificadores) {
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
    ASSERT_TRUE(teclado.Tecla(simbolo, modificadores));
    ASSERT_TRUE(QTest::qWaitFor([&] { return solta; }));
    campo->removeEventFilter(&filtro);
}

// Puts texto into campo, its whole text selected first, by that way; returns once the way's
// events were handled.
void entra(TecladoX& teclado, QLineEdit* campo, Via via, const QString& texto) {
    ASSERT_TRUE(foca(campo));
    campo->selectAll();
    QApplication::clipboard()->setText(texto);
    switch (via) {
        case Via::CtrlV: {
            pressiona(teclado, campo, 'v', TecladoX::kControle);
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
    // comunic.cnf with network 10 of IF 100 on SSL host interface 2 at 10.1.2.3:7000, the store
    // 1111; and the address of network 10 as the file holds it.
    void grava_rede_ssl() {
        using zvtest::registro;
        grava_cnf({registro(0, zvtest::interface_host(2, 1)),
                   registro(1, zvtest::rede_tcpip(10, 2, 0, "10.1.2.3", 7000, "", 0, 1, 2)),
                   registro(2, zvtest::le16(100) + zvtest::le16(10)), registro(5, "1111")});
    }
    std::string endereco_rede_10() const {
        TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
        EXPECT_TRUE(lido.Carrega());
        const TRegRedeTcpIp t = lido.TabRedes[10].TcpIp();
        return std::string(t.EnderecoPrimario.data(), strnlen(t.EnderecoPrimario.data(), 16)) + ":" +
               std::to_string(t.PortaPrimaria);
    }
    // The window folders in tmp (a Web Services page's, while its form lives).
    std::vector<std::string> pastas_janela() const {
        std::vector<std::string> pastas;
        for (const std::string& nome : zvtest::dir_entries(raiz_ / "tmp"))
            if (nome.rfind(TJanelaWeb::kPrefixo, 0) == 0) pastas.push_back(raiz_ / ("tmp/" + nome));
        return pastas;
    }

    template <typename Form>
    static std::unique_ptr<Form> cria(QWidget* (*fabrica)(QWidget*)) {
        QWidget* janela = fabrica(nullptr);
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        return std::unique_ptr<Form>(static_cast<Form*>(janela));
    }

    // The Web Services page of network 10, IF 100 ("Banco Cem"), both certificate lists (or
    // as many as listas), the secondary and logon URLs shown, the proxy 10.1.2.3:3128 stored;
    // shown with the keyboard (null when it could not be had).
    std::unique_ptr<Tf_Comunicacao> abre_web(TecladoX& teclado, int listas = 2) {
        PerfilIni(modulo()).EscreveTexto("proxy", "endereco", "10.1.2.3");
        PerfilIni(modulo()).EscreveTexto("proxy", "porta", "3128");
        grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
        return mostra_web(teclado, listas);
    }
    // The same page over the files as they are.
    std::unique_ptr<Tf_Comunicacao> mostra_web(TecladoX& teclado, int listas = 2) {
        modelo_ = std::make_unique<TComunicacao>(nullptr, "", "", 1, 1, listas, 0, 100, 10, "", cnf(), "T");
        modelo_->MascaraTipos = 0x100;
        EXPECT_TRUE(modelo_->Carrega());
        auto form = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_.get());
        if (!com_teclado(teclado, form.get())) return nullptr;
        return form;
    }

    // The form as the host makes it, network 10 of IF 100 stored under host interface 2 (SSL)
    // or 3 (Korvo router, whose TCP/IP page has the gateway code), shown with the keyboard
    // (null when it could not be had).
    std::unique_ptr<Tf_Comunicacao> abre_rede(TecladoX& teclado, int interface) {
        using zvtest::interface_host;
        using zvtest::registro;
        grava_cnf({registro(0, interface_host(2, 1)), registro(0, interface_host(3, 3)),
                   registro(1, zvtest::rede_tcpip(10, interface, 0, "10.0.0.3", 3000, "", 0, 0, 0)),
                   registro(2, zvtest::le16(100) + zvtest::le16(10))});
        auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        if (!com_teclado(teclado, form.get())) return nullptr;
        return form;
    }

    std::unique_ptr<TComunicacao> modelo_;
};

// ---- Line breaks never reach a settings file ---------------------------------------------------

TEST_F(CamposReal, TheSslHostNamesTakeNoLineBreakAndTheSaveWritesNone) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = abre_rede(teclado, 2);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
    const QString injecao = QStringLiteral("host\n[Outra]\nHostNamePrimario=evil");
    for (QLineEdit* campo : {form->EditEndereco1Roteador_SSL, form->EditEndereco2Roteador_SSL}) {
        SCOPED_TRACE(campo->objectName().toStdString());
        for (Via via : {Via::CtrlV, Via::MenuColar, Via::Solta}) {
            SCOPED_TRACE(nome_via(via));
            campo->setText("servidor");
            entra(teclado, campo, via, injecao);
            EXPECT_EQ(DeQt(campo->text()), "servidor");
        }
    }
    // A one-line name comes in by Ctrl+V and is a change to save.
    form->HabilitaBotoesGravacao(false);
    entra(teclado, form->EditEndereco1Roteador_SSL, Via::CtrlV, "servidor.exemplo");
    EXPECT_EQ(DeQt(form->EditEndereco1Roteador_SSL->text()), "servidor.exemplo");
    EXPECT_TRUE(form->BitBtnSSL_Salvar->isEnabled());

    // Put in by no key, a name with line breaks is refused by Salvar at its field, nothing
    // written.
    const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    form->EditEndereco1Roteador_SSL->setText(injecao);
    form->EditPorta1Roteador_SSL->setText("443");
    form->EditEndereco2Roteador_SSL->clear();
    form->IndicaAlteracao();
    form->BitBtnSSL_Salvar->click();
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(697)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->EditEndereco1Roteador_SSL->hasFocus(); }));
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);

    // With config/ read-only, Salvar names the file it could not write and why.
    dialogos_.caixas.clear();
    form->EditEndereco1Roteador_SSL->setText("servidor.exemplo");
    {
        zvtest::PastaSomenteLeitura somente_leitura(raiz_ / "config");
        form->BitBtnSSL_Salvar->click();
    }
    EXPECT_EQ(textos_caixas(),
              std::vector<std::string>{Msg(552) + "\n" + confcom_caminho() + ": " + std::strerror(EROFS)});
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);

    // Written, the name is one key of the IF's section.
    dialogos_.caixas.clear();
    form->BitBtnSSL_Salvar->click();
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "servidor.exemplo");
    EXPECT_FALSE(confcom().ExisteSecao("Outra"));
}

TEST_F(CamposReal, TheGatewayCodeTakesDigitsOnlyHoweverTheyComeAndSalvarChecksThem) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = abre_rede(teclado, 3);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheetTcpIp));
    form->RadioGroupCnfPorta->Botao(0)->click();
    ASSERT_TRUE(form->EditCodTefGw->isEnabled());
    for (Via via : {Via::CtrlV, Via::MenuColar, Via::Solta}) {
        SCOPED_TRACE(nome_via(via));
        form->EditCodTefGw->setText("1");
        entra(teclado, form->EditCodTefGw, via, "x;");
        EXPECT_EQ(DeQt(form->EditCodTefGw->text()), "1");
    }
    entra(teclado, form->EditCodTefGw, Via::CtrlV, "42");
    EXPECT_EQ(DeQt(form->EditCodTefGw->text()), "42");

    const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
    form->EditCodTefGw->setText("x;");
    form->IndicaAlteracao();
    form->BitBtnTcpIp_Salvar->click();
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(122)});
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);

    dialogos_.caixas.clear();
    form->EditCodTefGw->setText("42");
    form->BitBtnTcpIp_Salvar->click();
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(confcom().LeTexto("Banco Cem", "CodigoRedeGateway"), "42");
}

// ---- The editing keys ----------------------------------------------------------------------------

// Ctrl+X, Ctrl+V and Ctrl+Z edit the field as they do any field, and each change is a change to
// save; what Ctrl+V would bring that the rule refuses stays out and changes nothing.
void espera_teclas_de_edicao(TecladoX& teclado, QLineEdit* campo, const char* valido,
                             const char* recusado, const std::function<bool()>& alterado,
                             const std::function<void()>& limpa_alteracao) {
    SCOPED_TRACE(campo->objectName().toStdString());
    ASSERT_TRUE(foca(campo));
    campo->setText(QString::fromLatin1(valido));
    limpa_alteracao();
    campo->selectAll();
    pressiona(teclado, campo, 'x', TecladoX::kControle);
    EXPECT_EQ(DeQt(campo->text()), "");
    EXPECT_EQ(DeQt(QApplication::clipboard()->text()), valido);
    EXPECT_TRUE(alterado());
    limpa_alteracao();
    pressiona(teclado, campo, 'v', TecladoX::kControle);
    EXPECT_EQ(DeQt(campo->text()), valido);
    EXPECT_TRUE(alterado());
    limpa_alteracao();
    pressiona(teclado, campo, 'z', TecladoX::kControle);
    EXPECT_EQ(DeQt(campo->text()), "");
    EXPECT_TRUE(alterado());
    limpa_alteracao();
    QApplication::clipboard()->setText(QString::fromLatin1(recusado));
    pressiona(teclado, campo, 'v', TecladoX::kControle);
    EXPECT_EQ(DeQt(campo->text()), "");
    EXPECT_FALSE(alterado());
}

TEST_F(CamposReal, CtrlXCtrlVAndCtrlZWorkInTheRuledFieldsThroughTheirRule) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    {
        auto form = abre_web(teclado);
        ASSERT_TRUE(form != nullptr);
        const auto alterado = [&] { return form->BitBtnWeb_Salvar->isEnabled(); };
        const auto limpa = [&] { form->HabilitaBotoesGravacao(false); };
        espera_teclas_de_edicao(teclado, form->EditPorta, "3128", "ab", alterado, limpa);
        espera_teclas_de_edicao(teclado, form->EditIP_2, "12", ".x", alterado, limpa);
    }
    {
        auto form = abre_rede(teclado, 3);
        ASSERT_TRUE(form != nullptr);
        const auto alterado = [&] { return form->BitBtnTcpIp_Salvar->isEnabled(); };
        const auto limpa = [&] { form->HabilitaBotoesGravacao(false); };
        espera_teclas_de_edicao(teclado, form->EditEndereco1Roteador, "10.1.1.1", "host", alterado, limpa);
    }
    auto loja = cria<Tf_Loja>(CriaTf_Loja);
    ASSERT_TRUE(com_teclado(teclado, loja.get()));
    espera_teclas_de_edicao(
        teclado, loja->EditLoja, "1234", "x/..", [&] { return loja->BitBtnSalvar->isEnabled(); },
        [&] { loja->HabilitaBotoesGravacao(false); });
}

// An Alt letter that no button takes types nothing and changes nothing.
TEST_F(CamposReal, AnAltLetterNoButtonTakesTypesNothing) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    {
        auto form = abre_web(teclado);
        ASSERT_TRUE(form != nullptr);
        ASSERT_TRUE(foca(form->Edit_URL));
        form->Edit_URL->setText("https://u");
        form->HabilitaBotoesGravacao(false);
        for (uint32_t letra : {uint32_t('s'), uint32_t('q')}) {
            pressiona(teclado, form->Edit_URL, letra, TecladoX::kAlt);
            EXPECT_EQ(DeQt(form->Edit_URL->text()), "https://u");
        }
        EXPECT_FALSE(form->BitBtnWeb_Salvar->isEnabled());
    }
    auto loja = cria<Tf_Loja>(CriaTf_Loja);
    ASSERT_TRUE(com_teclado(teclado, loja.get()));
    ASSERT_TRUE(foca(loja->EditLoja));
    loja->EditLoja->setText("12");
    loja->HabilitaBotoesGravacao(false);
    loja->EditLoja->deselect();
    pressiona(teclado, loja->EditLoja, '9', TecladoX::kAlt);
    EXPECT_EQ(DeQt(loja->EditLoja->text()), "12");
    EXPECT_FALSE(loja->BitBtnSalvar->isEnabled());
}

// With config/ read-only, the store's Salvar names comunic.cnf and the cause.
TEST_F(CamposReal, SalvarInAReadOnlyConfigNamesTheFileAndTheCause) {
    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    auto loja = cria<Tf_Loja>(CriaTf_Loja);
    loja->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(loja.get()));
    const std::string antes = zvtest::file_bytes(cnf());
    loja->EditLoja->setText("1234");
    loja->HabilitaBotoesGravacao(true);
    {
        zvtest::PastaSomenteLeitura somente_leitura(raiz_ / "config");
        loja->BitBtnSalvar->click();
    }
    EXPECT_EQ(textos_caixas(),
              std::vector<std::string>{Msg(552) + "\n" + cnf() + ": " + std::strerror(EROFS)});
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
}

// Salvar of each form and page with config/ read-only, clicked: the box names the file that
// could not be written and the cause, the file stays as it was and the change log gets nothing.
// The same Salvar once config/ is writable saves and logs.
TEST_F(CamposReal, SalvarOfEachFormInAReadOnlyConfigNamesTheFileAndLogsNothing) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    const std::string causa = std::string(": ") + std::strerror(EROFS);
    const auto salva_protegida = [&](QPushButton* salvar) {
        dialogos_.caixas.clear();
        textos_.textos.clear();
        zvtest::PastaSomenteLeitura somente_leitura(raiz_ / "config");
        QTest::mouseClick(salvar, Qt::LeftButton);
    };

    {
        SCOPED_TRACE("Web Services");
        auto form = abre_web(teclado);
        ASSERT_TRUE(form != nullptr);
        ASSERT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
        entra(teclado, form->Edit_URL, Via::CtrlV, "https://novo");
        ASSERT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
        const std::string antes = zvtest::file_bytes(modulo());
        salva_protegida(form->BitBtnWeb_Salvar);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + modulo() + causa});
        EXPECT_EQ(zvtest::file_bytes(modulo()), antes);
        EXPECT_TRUE(textos_.textos.empty());
        EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
        EXPECT_EQ(DeQt(form->Edit_URL->text()), "https://novo");
        dialogos_.caixas.clear();
        QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
        EXPECT_NE(zvtest::file_bytes(modulo()), antes);
        EXPECT_FALSE(textos_.textos.empty());
    }
    {
        SCOPED_TRACE("host interface, gateway box alone");
        grava_cnf({zvtest::registro(0, zvtest::interface_host(0, TI_TCPIP_DIRETO))});
        auto form = cria<Tf_InterfaceKorvoHost>(CriaTf_InterfaceKorvoHost);
        ASSERT_TRUE(com_teclado(teclado, form.get()));
        form->ListBoxHosts->setCurrentRow(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->CheckBoxKorvoGW->isEnabled(); }));
        QTest::mouseClick(form->CheckBoxKorvoGW, Qt::LeftButton);
        ASSERT_TRUE(form->CheckBoxKorvoGW->isChecked());
        const std::string antes = zvtest::file_bytes(confcom_caminho());
        salva_protegida(form->BitBtnSalvar);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + confcom_caminho() + causa});
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), antes);
        EXPECT_TRUE(textos_.textos.empty());
    }
    {
        SCOPED_TRACE("PDV interface");
        auto form = cria<Tf_InterfacePDVKorvo>(CriaTf_InterfacePDVKorvo);
        ASSERT_TRUE(com_teclado(teclado, form.get()));
        QTest::mouseClick(form->RadioGroupTipoComunic->Botao(1), Qt::LeftButton);
        form->Edit_PDV_Korvo->setText(QString::fromStdString(raiz_ / "pdv"));
        form->Edit_Korvo_PDV->setText(QString::fromStdString(raiz_ / "korvo"));
        form->EditNomeBase->setText("base");
        const std::string antes = zvtest::file_bytes(cnf());
        salva_protegida(form->BitBtnSalvar);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + cnf() + causa});
        EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
        EXPECT_TRUE(textos_.textos.empty());
    }
}

// A host name typed on the SSL page, however short, is saved as a host name and shows again
// when the form is opened anew; a dotted address is the entry's own.
// The service's user of the root (a uid with no account) and the root's group.
const uid_t kServico = zvtest::kMemberUid;
const gid_t kGrupoRaiz = zvtest::free_id(101);

// While it lives, this process's file operations run as the service's user of group
// kGrupoRaiz (its effective and file-system ids, and with them the capabilities, are that
// user's; the connection to the X server stays open): a Salvar clicked meanwhile saves as that
// user would. The ids go back when it goes.
class ComoServico {
  public:
    ComoServico() {
        const gid_t grupo = kGrupoRaiz;
        ok_ = setgroups(1, &grupo) == 0 && setegid(grupo) == 0 && seteuid(kServico) == 0;
    }
    ~ComoServico() {
        if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(0, nullptr) != 0) std::abort();
    }
    ComoServico(const ComoServico&) = delete;
    ComoServico& operator=(const ComoServico&) = delete;
    bool Ok() const { return ok_; }

  private:
    bool ok_ = false;
};

struct Dono {
    uid_t uid;
    gid_t gid;
    unsigned modo;
    bool operator==(const Dono&) const = default;
};

Dono dono(const std::string& caminho) {
    struct stat estado {};
    if (lstat(caminho.c_str(), &estado) != 0) return {static_cast<uid_t>(-1), 0, 0};
    return {estado.st_uid, estado.st_gid, estado.st_mode & 07777u};
}

void poe_dono(const std::string& caminho, const Dono& d) {
    ASSERT_EQ(chown(caminho.c_str(), d.uid, d.gid), 0) << caminho;
    ASSERT_EQ(chmod(caminho.c_str(), d.modo), 0) << caminho;
}

// Gives the store window the keyboard, types codigo into its field and clicks Salvar.
void salva_loja(TecladoX& teclado, Tf_Loja* loja, const char* codigo) {
    ASSERT_TRUE(com_teclado(teclado, loja));
    ASSERT_TRUE(foca(loja->EditLoja));
    loja->EditLoja->selectAll();
    teclado.Digita(codigo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return DeQt(loja->EditLoja->text()) == codigo; }));
    QTest::mouseClick(loja->BitBtnSalvar, Qt::LeftButton);
}

// Types the SSL page's first address 10.9.9.9 and port 7001 with the keyboard and clicks Salvar.
void salva_endereco_ssl(TecladoX& teclado, Tf_Comunicacao* form) {
    for (auto [campo, texto] : {std::pair{form->EditEndereco1Roteador_SSL, "10.9.9.9"},
                                std::pair{form->EditPorta1Roteador_SSL, "7001"}}) {
        ASSERT_TRUE(foca(campo));
        campo->selectAll();
        teclado.Digita(texto);
        ASSERT_TRUE(QTest::qWaitFor([&, c = campo, t = texto] { return DeQt(c->text()) == t; }));
    }
    QTest::mouseClick(form->BitBtnSSL_Salvar, Qt::LeftButton);
}

// The root as the installation gives it to the service: the root, config, the IF's folder, etc
// and Backup the service's (0750) of group grupo, tmp shared and sticky.
void raiz_do_servico(const std::string& raiz, gid_t grupo = kGrupoRaiz) {
    ASSERT_EQ(chown(raiz.c_str(), kServico, grupo), 0);
    ASSERT_EQ(chmod(raiz.c_str(), 0750), 0);
    for (const char* pasta : {"config", "config/Banco Cem", "etc", "Backup"})
        ASSERT_NO_FATAL_FAILURE(poe_dono(raiz + "/" + pasta, {kServico, grupo, 0750}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz + "/tmp", {kServico, grupo, 01770}));
}

// The saved main set of IF "Banco Cem" holding the file nome (bytes), the service's, and its
// setting in the module INI.
void conjunto_do_servico(const std::string& raiz, const std::string& nome, const std::string& bytes) {
    const std::string salvo = raiz + "/config/Banco Cem/certificado";
    mkdir(salvo.c_str(), 0750);
    zvtest::put_file(salvo + "/" + nome, bytes);
    ASSERT_NO_FATAL_FAILURE(poe_dono(salvo, {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(poe_dono(salvo + "/" + nome, {kServico, kGrupoRaiz, 0644}));
    PerfilIni modulo(raiz + "/config/Banco Cem/Comunic.ini");
    modulo.EscreveTexto("webservice", "versaoconfigurador", "1");
    modulo.EscreveTexto("webservice", "certificadohabilitado", "1");
}

// One root whose settings the service's user owns, 0640, as the installation may keep them:
// Salvar of the Web Services page clicked as root leaves every file the service's with its
// mode, so the service still reads them; clicked as the service's user it saves over what root
// saved, and over a comunic.cnf root owns (an older save's, 0644), to which the kernel refuses
// that user the put-back's hard link (fs.protected_hardlinks).
TEST_F(CamposReal, WebServicesSalvarAsRootAndAsTheServiceKeepsTheFilesTheServices) {
    const char* chave = "/proc/sys/fs/protected_hardlinks";
    if (zvtest::file_bytes(chave).rfind('1', 0) != 0) zvtest::put_file(chave, "1\n");
    ASSERT_EQ(zvtest::file_bytes(chave).rfind('1', 0), 0u);
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    auto form = abre_web(teclado, 0);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
    const Dono servico{kServico, kGrupoRaiz, 0640};
    for (const std::string& arquivo : {cnf(), confcom_caminho(), modulo()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, servico));
    const auto salva = [&](const char* url) {
        ASSERT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
        dialogos_.caixas.clear();
        entra(teclado, form->Edit_URL, Via::CtrlV, url);
        EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
        QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
        EXPECT_EQ(decodifica(PerfilIni(modulo()).LeTexto("webservice", "url", "")), url);
    };

    {
        SCOPED_TRACE("as root");
        salva("https://raiz");
        EXPECT_EQ(dono(cnf()), servico);
        EXPECT_EQ(dono(modulo()), servico);
    }
    {
        SCOPED_TRACE("as the service's user");
        // Root's window folder was the service's (root acted as the root's owner), and went
        // with root's window; the service's session opens the page in a folder of its own.
        ASSERT_EQ(pastas_janela().size(), 1u);
        ASSERT_EQ(dono(pastas_janela()[0]).uid, kServico);
        form.reset();
        ASSERT_TRUE(pastas_janela().empty());
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        form = mostra_web(teclado, 0);
        ASSERT_TRUE(form != nullptr);
        salva("https://servico");
        ASSERT_EQ(pastas_janela().size(), 1u);
        EXPECT_EQ(dono(pastas_janela()[0]).uid, kServico);
        EXPECT_EQ(dono(cnf()), servico);
        EXPECT_EQ(dono(modulo()), servico);
    }
    {
        SCOPED_TRACE("as the service's user over root's comunic.cnf");
        ASSERT_NO_FATAL_FAILURE(poe_dono(cnf(), {0, 0, 0644}));
        form.reset();
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        ASSERT_NE(link(cnf().c_str(), (cnf() + ".ligacao").c_str()), 0);
        EXPECT_EQ(errno, EPERM);
        form = mostra_web(teclado, 0);
        ASSERT_TRUE(form != nullptr);
        salva("https://de-novo");
        EXPECT_EQ(dono(cnf()), (Dono{kServico, kGrupoRaiz, 0644}));
    }
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// Root's Salvar on the SSL page of a root the service owns reads the IF's name from Linkset.bin
// while root acts as the service (the save's confcom.ini sections are named by it): right after
// each reader is loaded, a child of the service's uid (none of root's descriptors) tries every
// way to what backs the reader's code to make LerArquivoVar answer nothing. None takes, the save
// goes through with no box and the name right, and the code root ran came from sealed memory,
// never from a file under the root.
TEST_F(CamposReal, TheReaderRootRunsWhileSavingOnTheServicesRootIsOutOfTheServicesReach) {
    const std::string remendo = zvtest::return_zero_patch();
    if (remendo.empty()) GTEST_SKIP() << "no patch for this machine";
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "Linkset.bin", {kServico, kGrupoRaiz, 0640}));
    auto form = abre_rede(teclado, 2);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
    for (const std::string& arquivo : {cnf(), confcom_caminho()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    const zvtest::LeitorObservado observado(kServico, kGrupoRaiz);
    const zvtest::LeitoresVistos& vistos = zvtest::LeitorObservado::Vistos();
    dialogos_.caixas.clear();
    ASSERT_NO_FATAL_FAILURE(salva_endereco_ssl(teclado, form.get()));
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_GE(vistos.como_outro, 1);
    EXPECT_EQ(vistos.remendados, 0);
    for (const std::string& origem : vistos.origens) {
        EXPECT_EQ(origem.rfind("/memfd:libmemseal.so", 0), 0u) << origem;
        EXPECT_EQ(origem.find(raiz_.path()), std::string::npos) << origem;
    }
    // The save went in, the service's.
    TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
    ASSERT_TRUE(lido.Carrega());
    const TRegRedeTcpIp t = lido.TabRedes[10].TcpIp();
    EXPECT_EQ(std::string(t.EnderecoPrimario.data(), strnlen(t.EnderecoPrimario.data(), 16)),
              "10.9.9.9");
    EXPECT_EQ(dono(cnf()), (Dono{kServico, kGrupoRaiz, 0640}));
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
}

// The service's user saves the SSL page's address on a root whose group it is not in (its
// groups, as ComoServico sets them, hold only kGrupoRaiz; the root's files are 0640 of another
// group). With config/ 02750, as the installation makes it, the save goes in and comunic.cnf and
// confcom.ini keep 0640 and the root's group, no box. With config/ 0750 the copies could only be
// the writer's group, narrowed to 0600: the box names the file and why, and no file changes
// (bytes, owner, group, mode).
TEST_F(CamposReal, TheServiceOutsideTheRootsGroupSavesKeepingItOrIsRefusedByName) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    const gid_t grupo = zvtest::free_id(102);
    ASSERT_NE(grupo, kGrupoRaiz);
    struct Caso {
        const char* nome;
        mode_t config;
        bool entra;
    };
    for (const Caso& c : {Caso{"config/ keeps the root's group for new names", 02750, true},
                          Caso{"config/ without set-group-ID", 0750, false}}) {
        SCOPED_TRACE(c.nome);
        grava_rede_ssl();
        ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path(), grupo));
        ASSERT_EQ(chmod((raiz_ / "config").c_str(), c.config), 0);
        const Dono arquivo{kServico, grupo, 0640};
        for (const std::string& f : {cnf(), confcom_caminho()})
            ASSERT_NO_FATAL_FAILURE(poe_dono(f, arquivo));
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        {
            ComoServico como;
            ASSERT_TRUE(como.Ok());
            gid_t grupos[8];
            const int n = getgroups(8, grupos);
            ASSERT_GE(n, 0);
            EXPECT_EQ(std::count(grupos, grupos + n, grupo), 0);
            EXPECT_NE(getegid(), grupo);
            auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
            ASSERT_TRUE(com_teclado(teclado, form.get()));
            ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
            ASSERT_NO_FATAL_FAILURE(salva_endereco_ssl(teclado, form.get()));
        }
        if (c.entra) {
            EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
            EXPECT_EQ(endereco_rede_10(), "10.9.9.9:7001");
        } else {
            const std::string causa =
                ": quem grava n\343o pode manter o grupo " + std::to_string(grupo) +
                " e o modo 0640 do arquivo (ficaria grupo " + std::to_string(kGrupoRaiz) +
                ", modo 0600); nada foi gravado: a pasta deve dar aos nomes novos o grupo do "
                "arquivo (bit set-group-ID) ou quem grava deve ser do grupo";
            EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + cnf() + causa});
            EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
            EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        }
        for (const std::string& f : {cnf(), confcom_caminho()}) EXPECT_EQ(dono(f), arquivo) << f;
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
}

// Root's Salvar of the store on a root the service owns backs comunic.cnf up into the service's
// Backup folder (made by the service's own saves) as the service: the copy is there, the
// service's, with the file's bytes.
TEST_F(CamposReal, TheStoreSavedAsRootOnTheServicesRootIsBackedUpAsTheService) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    BackupFeito = false;
    grava_cnf({zvtest::registro(0, zvtest::interface_host(2, 1)), zvtest::registro(5, "1111")});
    const std::string antes = zvtest::file_bytes(cnf());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    for (const std::string& arquivo : {cnf(), confcom_caminho()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    auto loja = cria<Tf_Loja>(CriaTf_Loja);
    ASSERT_NO_FATAL_FAILURE(salva_loja(teclado, loja.get(), "4444"));
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    const std::vector<std::string> copias = zvtest::dir_entries(raiz_ / "Backup");
    ASSERT_EQ(copias.size(), 1u);
    const std::string copia = raiz_ / ("Backup/" + copias[0]);
    EXPECT_EQ(zvtest::file_bytes(copia), antes);
    EXPECT_EQ(dono(copia), (Dono{kServico, kGrupoRaiz, 0640}));
    EXPECT_EQ(dono(cnf()), (Dono{kServico, kGrupoRaiz, 0640}));
}

// Two windows on one root: window A opens the store's form; window B, the SSL page of network
// 10 (IF 100), saves the address 10.9.9.9:7001 and closes; A then saves its store 4444. A's save
// keeps B's address, and the change log's last word on the address is the file's.
TEST_F(CamposReal, TwoWindowsOneSavingTheStoreTheOtherTheSslAddressKeepBoth) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_rede_ssl();
    auto loja = cria<Tf_Loja>(CriaTf_Loja);
    loja->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(loja.get()));
    ASSERT_EQ(DeQt(loja->EditLoja->text()), "1111");

    {
        auto rede = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, rede.get()));
        ASSERT_TRUE(rede->AbaVisivel(rede->TabSheetSSL));
        ASSERT_NO_FATAL_FAILURE(salva_endereco_ssl(teclado, rede.get()));
        ASSERT_EQ(textos_caixas(), std::vector<std::string>{});
    }
    // The file's address of network 10 and its store.
    const auto endereco = [&] { return endereco_rede_10(); };
    const auto loja_do_arquivo = [&] {
        TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
        EXPECT_TRUE(lido.Carrega());
        return lido.PegaLoja();
    };
    ASSERT_EQ(endereco(), "10.9.9.9:7001");
    const size_t entradas_de_b = textos_.textos.size();
    ASSERT_GT(entradas_de_b, 0u);

    ASSERT_NO_FATAL_FAILURE(salva_loja(teclado, loja.get(), "4444"));
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(DeQt(loja->EditLoja->text()), "4444");
    EXPECT_EQ(endereco(), "10.9.9.9:7001");
    EXPECT_EQ(loja_do_arquivo(), "4444");
    // A's save is logged, and the last entry that speaks of the address says the file's.
    ASSERT_GT(textos_.textos.size(), entradas_de_b);
    std::string ultima;
    for (const std::string& texto : textos_.textos)
        if (texto.find("10.1.2.3") != std::string::npos || texto.find("10.9.9.9") != std::string::npos)
            ultima = texto;
    EXPECT_NE(ultima.find("10.9.9.9"), std::string::npos) << ultima;
    EXPECT_EQ(ultima, textos_.textos[entradas_de_b - 1]);
}

// Two settings windows on the SSL page of network 10, on one root the service owns, A as root
// and B as the service. B saves the address 10.9.9.9:7001; A, open since before, saves
// 10.7.7.7: refused by name, nothing written, and A then shows the file's address with Salvar
// off, so a second click cannot write over B's. A's next change goes in from there; B, saving
// its port after it, is refused in turn and shows A's address.
TEST_F(CamposReal, ARefusedOrMergedSaveShowsTheFilesValuesInTheSettingsForm) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_rede_ssl();
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    for (const std::string& arquivo : {cnf(), confcom_caminho()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    const auto digita = [&](Tf_Comunicacao& form, QLineEdit* campo, const char* texto) {
        ASSERT_TRUE(com_teclado(teclado, &form));
        ASSERT_TRUE(foca(campo));
        campo->selectAll();
        teclado.Digita(texto);
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeQt(campo->text()) == texto; }));
    };
    const auto endereco = [&] { return endereco_rede_10(); };

    auto a = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
    ASSERT_TRUE(com_teclado(teclado, a.get()));
    ASSERT_TRUE(a->AbaVisivel(a->TabSheetSSL));
    std::unique_ptr<Tf_Comunicacao> b;
    {
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        b = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, b.get()));
        ASSERT_TRUE(b->AbaVisivel(b->TabSheetSSL));
        digita(*b, b->EditEndereco1Roteador_SSL, "10.9.9.9");
        digita(*b, b->EditPorta1Roteador_SSL, "7001");
        QTest::mouseClick(b->BitBtnSSL_Salvar, Qt::LeftButton);
        ASSERT_EQ(textos_caixas(), std::vector<std::string>{});
    }
    ASSERT_EQ(endereco(), "10.9.9.9:7001");

    digita(*a, a->EditEndereco1Roteador_SSL, "10.7.7.7");
    const std::string antes = zvtest::file_bytes(cnf());
    dialogos_.caixas.clear();
    QTest::mouseClick(a->BitBtnSSL_Salvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(cnf(), "a rede 10")});
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_EQ(DeQt(a->EditEndereco1Roteador_SSL->text()), "10.9.9.9");
    EXPECT_EQ(DeQt(a->EditPorta1Roteador_SSL->text()), "7001");
    EXPECT_FALSE(a->BitBtnSSL_Salvar->isEnabled());

    dialogos_.caixas.clear();
    digita(*a, a->EditEndereco1Roteador_SSL, "10.7.7.7");
    QTest::mouseClick(a->BitBtnSSL_Salvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(endereco(), "10.7.7.7:7001");
    {
        // B, whose last save is older than A's, saves the same network again: refused, then it
        // shows A's address.
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        dialogos_.caixas.clear();
        digita(*b, b->EditPorta1Roteador_SSL, "7002");
        QTest::mouseClick(b->BitBtnSSL_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas().size(), 1u);
        EXPECT_EQ(DeQt(b->EditEndereco1Roteador_SSL->text()), "10.7.7.7");
        EXPECT_EQ(DeQt(b->EditPorta1Roteador_SSL->text()), "7001");
        b.reset();
    }
    EXPECT_EQ(endereco(), "10.7.7.7:7001");
}

// Two Web Services windows on one root the service owns, A as root and B as the service. B
// opening the page drops nothing of A's unsaved pick and does not list it; B's Salvar (its proxy
// port) saves neither A's pick nor A's URL; A's Salvar then puts its pick into the set as B left
// it and keeps B's port, and A shows the file. B's URL, changed since by A, is refused by name:
// B then shows the file's URL, and its Salvar waits for a change.
TEST_F(CamposReal, TwoWebServicesWindowsKeepTheirOwnListsAndMergeTheModuleIni) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    ASSERT_NO_FATAL_FAILURE(conjunto_do_servico(raiz_.path(), "s.pem", certificado("s")));
    const std::string salvo = raiz_ / "config/Banco Cem/certificado";
    PerfilIni(modulo()).EscreveTexto("webservice", "url", codifica("https://u"));
    const std::string escolhido = raiz_ / "escolhido.pem";
    zvtest::put_file(escolhido, certificado("a"));
    ASSERT_EQ(chmod(escolhido.c_str(), 0644), 0);

    auto a = abre_web(teclado, 1);
    ASSERT_TRUE(a != nullptr);
    for (const std::string& arquivo : {cnf(), confcom_caminho(), modulo()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    // A's grid: one row per file and an empty last row.
    ASSERT_EQ(a->GridCertificado->rowCount(), 2);
    dialogos_.listas = {{escolhido}};
    QTest::mouseClick(a->BtnCertificado, Qt::LeftButton);
    ASSERT_EQ(a->GridCertificado->rowCount(), 3);

    std::unique_ptr<TComunicacao> modelo_b;
    std::unique_ptr<Tf_Comunicacao> b;
    {
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        modelo_b = std::make_unique<TComunicacao>(nullptr, "", "", 1, 1, 1, 0, 100, 10, "", cnf(), "T");
        modelo_b->MascaraTipos = 0x100;
        ASSERT_TRUE(modelo_b->Carrega());
        b = std::make_unique<Tf_Comunicacao>(nullptr, cnf(), "T", modelo_b.get());
        ASSERT_TRUE(com_teclado(teclado, b.get()));
        ASSERT_TRUE(b->AbaVisivel(b->TabSheet_WebServices));
        EXPECT_EQ(b->GridCertificado->rowCount(), 2);
        EXPECT_EQ(a->GridCertificado->rowCount(), 3);
        ASSERT_EQ(pastas_janela().size(), 2u);
        for (const std::string& pasta : pastas_janela()) EXPECT_EQ(dono(pasta).uid, kServico);
        dialogos_.caixas.clear();
        entra(teclado, b->EditPorta, Via::CtrlV, "8080");
        ASSERT_TRUE(b->BitBtnWeb_Salvar->isEnabled());
        QTest::mouseClick(b->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    }
    EXPECT_EQ(zvtest::dir_entries(salvo), std::vector<std::string>{"s.pem"});
    EXPECT_EQ(PerfilIni(modulo()).LeTexto("proxy", "porta", ""), "8080");

    ASSERT_TRUE(com_teclado(teclado, a.get()));
    dialogos_.caixas.clear();
    entra(teclado, a->Edit_URL, Via::CtrlV, "https://a");
    ASSERT_TRUE(a->BitBtnWeb_Salvar->isEnabled());
    QTest::mouseClick(a->BitBtnWeb_Salvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(zvtest::dir_entries(salvo), (std::vector<std::string>{"escolhido.pem", "s.pem"}));
    EXPECT_EQ(decodifica(PerfilIni(modulo()).LeTexto("webservice", "url", "")), "https://a");
    EXPECT_EQ(PerfilIni(modulo()).LeTexto("proxy", "porta", ""), "8080");
    EXPECT_EQ(DeQt(a->EditPorta->text()), "8080");
    EXPECT_EQ(a->GridCertificado->rowCount(), 3);

    const std::string antes = zvtest::file_bytes(modulo());
    {
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        ASSERT_TRUE(com_teclado(teclado, b.get()));
        dialogos_.caixas.clear();
        entra(teclado, b->Edit_URL, Via::CtrlV, "https://b");
        QTest::mouseClick(b->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(
                                       modulo(), "a chave url da se\347\343o [webservice]")});
        EXPECT_EQ(zvtest::file_bytes(modulo()), antes);
        EXPECT_EQ(DeQt(b->Edit_URL->text()), "https://a");
        EXPECT_FALSE(b->BitBtnWeb_Salvar->isEnabled());
        EXPECT_EQ(b->GridCertificado->rowCount(), 3);
        b.reset();
    }
    EXPECT_EQ(pastas_janela().size(), 1u);
    a.reset();
    EXPECT_TRUE(pastas_janela().empty());
}

// Root's Web Services page on a root the service owns does its file work as the service: two
// lists and two Salvar as root leave no "recusada" pile in tmp/, the working copy, the saved set
// and each certificate (0644 stays 0644) the service's, and the change log root's save makes is
// the service's, so the service's own Salvar afterwards is logged too. An older form's key
// naming a folder of root's outside the root copies nothing and says so.
TEST_F(CamposReal, WebServicesAsRootOnTheServicesRootActsAsTheService) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    mkdir((raiz_ / "log").c_str(), 0750);
    ASSERT_NO_FATAL_FAILURE(poe_dono(raiz_ / "log", {kServico, kGrupoRaiz, 0750}));
    ASSERT_NO_FATAL_FAILURE(conjunto_do_servico(raiz_.path(), "a.pem", certificado("a")));
    const std::string salvo = raiz_ / "config/Banco Cem/certificado";
    ArquivoEventSink log(raiz_ / "log/eventos.log");
    DefineEventSink(&log);
    const std::string registro = raiz_ / "log/eventos.log";

    auto form = abre_web(teclado, 1);
    ASSERT_TRUE(form != nullptr);
    for (const std::string& arquivo : {cnf(), confcom_caminho(), modulo()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    const auto salva = [&](const char* url) {
        ASSERT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
        dialogos_.caixas.clear();
        entra(teclado, form->Edit_URL, Via::CtrlV, url);
        QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
        EXPECT_EQ(decodifica(PerfilIni(modulo()).LeTexto("webservice", "url", "")), url);
    };
    {
        SCOPED_TRACE("as root");
        salva("https://raiz");
        salva("https://raiz2");
        for (const auto& e : std::filesystem::directory_iterator(raiz_ / "tmp"))
            EXPECT_EQ(e.path().filename().string().find("recusada"), std::string::npos) << e.path();
        ASSERT_EQ(pastas_janela().size(), 1u);
        EXPECT_EQ(dono(pastas_janela()[0]).uid, kServico);
        EXPECT_EQ(zvtest::dir_entries(salvo), std::vector<std::string>{"a.pem"});
        EXPECT_EQ(dono(salvo + "/a.pem"), (Dono{kServico, kGrupoRaiz, 0644}));
        EXPECT_EQ(dono(salvo).uid, kServico);
        EXPECT_EQ(dono(registro).uid, kServico);
        EXPECT_EQ(dono(registro).modo, 0640u);
        EXPECT_EQ(dono(cnf()), (Dono{kServico, kGrupoRaiz, 0640}));
    }
    const size_t tamanho = zvtest::file_bytes(registro).size();
    ASSERT_GT(tamanho, 0u);
    {
        SCOPED_TRACE("as the service's user");
        form.reset();
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        form = mostra_web(teclado, 1);
        ASSERT_TRUE(form != nullptr);
        salva("https://servico");
        EXPECT_GT(zvtest::file_bytes(registro).size(), tamanho);
        EXPECT_EQ(dono(salvo + "/a.pem"), (Dono{kServico, kGrupoRaiz, 0644}));
    }
    {
        SCOPED_TRACE("an older form's key planted by the service");
        form.reset();
        zvtest::TempDir fora;
        const std::string segredo = fora.path() + "/segredo";
        ASSERT_EQ(mkdir(segredo.c_str(), 0700), 0);
        zvtest::put_file(segredo + "/host_key", "chave");
        ASSERT_EQ(chmod((segredo + "/host_key").c_str(), 0600), 0);
        {
            ComoServico como;
            ASSERT_TRUE(como.Ok());
            PerfilIni(modulo()).ApagaChave("webservice", "versaoconfigurador");
            PerfilIni(modulo()).EscreveTexto("webservice", "Certificado", codifica(segredo));
        }
        dialogos_.caixas.clear();
        form = mostra_web(teclado, 1);
        ASSERT_TRUE(form != nullptr);
        const std::vector<std::string> caixas = textos_caixas();
        ASSERT_EQ(caixas.size(), 1u);
        EXPECT_NE(caixas[0].find("A pasta de certificados " + segredo), std::string::npos) << caixas[0];
        EXPECT_EQ(zvtest::dir_entries(salvo), std::vector<std::string>{"a.pem"});
    }
    form.reset();
    DefineEventSink(nullptr);
}

// "&Incluir" and Salvar of the Web Services page on a root the service owns, clicked as root
// and as the service: root's pick of a certificate it keeps 0600 in a folder of its own (0700)
// goes into the list as the service's file; a text that looks like a certificate and is none,
// picked beside it, gets a box naming it and stays out; a saved set holding such a file (as an
// older version let in) is not saved again, the box naming it; the service's pick of root's
// certificate gets a box saying it cannot be read.
TEST_F(CamposReal, WebServicesIncluirReadsThePickAsItsOperatorAndTakesOnlyCertificates) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0755), 0);
    const std::string privada = fora.path() + "/privada";
    ASSERT_EQ(mkdir(privada.c_str(), 0700), 0);
    const std::string raiz_pem = privada + "/raiz.pem";
    const std::string falso = privada + "/falso.pem";
    zvtest::put_file(raiz_pem, certificado("raiz"));
    zvtest::put_file(falso, "-----BEGIN CERTIFICATE-----\nAAAAAAA\n-----END CERTIFICATE-----\n");
    for (const std::string& f : {raiz_pem, falso}) ASSERT_NO_FATAL_FAILURE(poe_dono(f, {0, 0, 0600}));
    const std::string nao_e = " n\343o foi inclu\355do: n\343o \351 um certificado (PEM ou DER).";
    const std::string salvo = raiz_ / "config/Banco Cem/certificado";

    auto form = abre_web(teclado, 1);
    ASSERT_TRUE(form != nullptr);
    for (const std::string& arquivo : {cnf(), confcom_caminho(), modulo()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    {
        SCOPED_TRACE("root picks");
        dialogos_.caixas.clear();
        dialogos_.listas = {{raiz_pem, falso}};
        QTest::mouseClick(form->BtnCertificado, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{"O arquivo " + falso + nao_e});
        ASSERT_EQ(form->GridCertificado->rowCount(), 2);
        EXPECT_EQ(DeQt(form->GridCertificado->item(0, 0)->text()), "raiz.pem");
        ASSERT_EQ(pastas_janela().size(), 1u);
        EXPECT_EQ(dono(pastas_janela()[0] + "/Banco Cem/certificado/raiz.pem"),
                  (Dono{kServico, kGrupoRaiz, 0600}));
        entra(teclado, form->Edit_URL, Via::CtrlV, "https://raiz");
        if (!form->CheckBoxCertificado->isChecked())
            QTest::mouseClick(form->CheckBoxCertificado, Qt::LeftButton);
        dialogos_.caixas.clear();
        QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
        EXPECT_EQ(zvtest::dir_entries(salvo), std::vector<std::string>{"raiz.pem"});
        EXPECT_EQ(marca(salvo + "/raiz.pem"), "raiz");
        EXPECT_EQ(dono(salvo + "/raiz.pem").uid, kServico);
    }
    {
        SCOPED_TRACE("a saved set holding a file that is no certificate");
        form.reset();
        zvtest::put_file(salvo + "/velho.pem", "nada");
        ASSERT_NO_FATAL_FAILURE(poe_dono(salvo + "/velho.pem", {kServico, kGrupoRaiz, 0600}));
        const std::string ini_antes = zvtest::file_bytes(modulo());
        form = mostra_web(teclado, 1);
        ASSERT_TRUE(form != nullptr);
        ASSERT_EQ(form->GridCertificado->rowCount(), 3);
        entra(teclado, form->Edit_URL, Via::CtrlV, "https://outra");
        dialogos_.caixas.clear();
        QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(),
                  std::vector<std::string>{"As configura\347\365es n\343o foram gravadas: o arquivo "
                                           "velho.pem da lista de certificados n\343o \351 um "
                                           "certificado (PEM ou DER); exclua-o da lista."});
        EXPECT_EQ(zvtest::file_bytes(modulo()), ini_antes);
        EXPECT_EQ(form->GridCertificado->rowCount(), 3);
        EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
    }
    {
        SCOPED_TRACE("the service picks root's certificate");
        form.reset();
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        form = mostra_web(teclado, 1);
        ASSERT_TRUE(form != nullptr);
        const int linhas = form->GridCertificado->rowCount();
        dialogos_.caixas.clear();
        dialogos_.listas = {{raiz_pem}};
        QTest::mouseClick(form->BtnCertificado, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(),
                  std::vector<std::string>{"O arquivo " + raiz_pem +
                                           " n\343o foi inclu\355do: n\343o p\364de ser lido (" +
                                           std::strerror(EACCES) + ")."});
        EXPECT_EQ(form->GridCertificado->rowCount(), linhas);
    }
    form.reset();
}

TEST_F(CamposReal, TheSslPageSavesAShortHostNameAsAHostName) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    struct Caso {
        const char* texto;
        bool nome;
    };
    for (const Caso& c : {Caso{"gw01", true}, Caso{"gw00001", true}, Caso{"10.0.0.9", false}}) {
        SCOPED_TRACE(c.texto);
        auto form = abre_rede(teclado, 2);
        ASSERT_TRUE(form != nullptr);
        ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
        QLineEdit* campo = form->EditEndereco1Roteador_SSL;
        ASSERT_TRUE(foca(campo));
        campo->selectAll();
        teclado.Digita(c.texto);
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeQt(campo->text()) == c.texto; }))
            << DeQt(campo->text());
        ASSERT_TRUE(foca(form->EditPorta1Roteador_SSL));
        form->EditPorta1Roteador_SSL->selectAll();
        teclado.Digita("443");
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeQt(form->EditPorta1Roteador_SSL->text()) == "443"; }));
        dialogos_.caixas.clear();
        QTest::mouseClick(form->BitBtnSSL_Salvar, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
        form.reset();

        TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
        ASSERT_TRUE(lido.Carrega());
        const TRegRedeTcpIp t = lido.TabRedes[10].TcpIp();
        EXPECT_EQ(std::string(t.EnderecoPrimario.data()), c.nome ? "255.255.255.255" : c.texto);
        EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), c.nome ? c.texto : "");
        auto reaberto = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, reaberto.get()));
        ASSERT_TRUE(reaberto->AbaVisivel(reaberto->TabSheetSSL));
        EXPECT_EQ(DeQt(reaberto->EditEndereco1Roteador_SSL->text()), c.texto);
        EXPECT_EQ(DeQt(reaberto->EditPorta1Roteador_SSL->text()), "443");
    }
}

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

// A certificate listed, Tab still leaves the grid for its buttons.
TEST_F(CamposReal, TabLeavesACertificateGridThatListsAFile) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    const std::string salvo = raiz_ / "config/Banco Cem/certificado";
    mkdir(salvo.c_str(), 0700);
    zvtest::put_file(salvo + "/a.pem", certificado("a"));
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    auto form = abre_web(teclado);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->CheckBoxCertificado->isChecked());
    ASSERT_EQ(DeQt(form->GridCertificado->item(0, 0)->text()), "a.pem");
    form->IndicaAlteracao();
    ASSERT_TRUE(foca(form->GridCertificado));
    teclado.Tecla(kTab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->BtnCertificado->hasFocus(); }))
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "");
}

// The Web Services page of an IF whose name could leave its folder: Salvar says so, as the
// other pages do, and writes nothing.
TEST_F(CamposReal, WebServicesSalvarOfAnUnsafeIFNameSaysWhy) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n[IFS]\n100=../x\n");
    auto form = abre_web(teclado);
    ASSERT_TRUE(form != nullptr);
    dialogos_.caixas.clear();
    form->Edit_URL->setText("https://u");
    form->IndicaAlteracao();
    form->BitBtnWeb_Salvar->click();
    ASSERT_EQ(textos_caixas().size(), 1u);
    EXPECT_EQ(textos_caixas()[0], modelo_->AvisoNomeIFRecusado(100));
    EXPECT_NE(textos_caixas()[0], Msg(689));
    EXPECT_FALSE(zvtest::exists(raiz_ / "config/x"));
}

// ---- Interface Korvo/Host ------------------------------------------------------------------------

// Tab into the kinds lands on the checked one, and the next Tab leaves them.
TEST_F(CamposReal, TabIntoTheHostInterfaceKindsLandsOnTheCheckedOne) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_cnf({zvtest::registro(0, zvtest::interface_host(0, 3))});
    auto form = cria<Tf_InterfaceKorvoHost>(CriaTf_InterfaceKorvoHost);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    form->ListBoxHosts->setCurrentRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->RadioButtonInexistente->isChecked(); }));
    QRadioButton* marcado = nullptr;
    for (QRadioButton* r : form->GroupBox5->findChildren<QRadioButton*>())
        if (r->isChecked()) marcado = r;
    ASSERT_NE(marcado, nullptr);
    ASSERT_TRUE(foca(form->ListBoxHosts));
    teclado.Tecla(kTab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return marcado->hasFocus(); }))
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString() : "");
    teclado.Tecla(kTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !marcado->hasFocus(); }));
    EXPECT_FALSE(form->GroupBox5->isAncestorOf(QApplication::focusWidget()) &&
                 qobject_cast<QRadioButton*>(QApplication::focusWidget()) != nullptr)
        << QApplication::focusWidget()->objectName().toStdString();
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

// ---- A refused file changes no settings file -----------------------------------------------

// The SSL page's Salvar and Excluir with comunic.cnf's new text refused, clicked: the box names
// comunic.cnf and the cause, no "deleted" box, comunic.cnf and confcom.ini byte for byte as they
// were, no entry, and the form opened anew shows the stored host.
TEST_F(CamposReal, TheSslPageWithComunicCnfRefusedChangesNoFileAndLogsNothing) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    const std::string falha = Msg(552) + "\n" + cnf() + ": " + std::strerror(EROFS);
    struct Caso {
        const char* nome;
        const char* digitado;  // null: Excluir
    };
    for (const Caso& c : {Caso{"a new host name over the address", "srv.novo"},
                          Caso{"excluir", nullptr}}) {
        SCOPED_TRACE(c.nome);
        auto form = abre_rede(teclado, 2);
        ASSERT_TRUE(form != nullptr);
        ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
        confcom().EscreveTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal", "1");
        const std::string cnf_antes = zvtest::file_bytes(cnf());
        const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
        dialogos_.caixas.clear();
        textos_.textos.clear();
        if (c.digitado != nullptr) {
            ASSERT_TRUE(foca(form->EditEndereco1Roteador_SSL));
            form->EditEndereco1Roteador_SSL->selectAll();
            teclado.Digita(c.digitado);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return DeQt(form->EditEndereco1Roteador_SSL->text()) == c.digitado; }));
            ASSERT_TRUE(form->BitBtnSSL_Salvar->isEnabled());
        }
        {
            zvtest::ArquivoSomenteLeitura recusado(cnf());
            if (c.digitado != nullptr) {
                QTest::mouseClick(form->BitBtnSSL_Salvar, Qt::LeftButton);
            } else {
                dialogos_.respostas = {BOTAO_SIM};
                QTest::mouseClick(form->BitBtnSSL_Excluir, Qt::LeftButton);
            }
        }
        EXPECT_EQ(textos_caixas().back(), falha);
        for (const std::string& texto : textos_caixas()) EXPECT_NE(texto, Msg(115));
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
        EXPECT_TRUE(textos_.textos.empty());
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
        form.reset();
        auto reaberto = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, reaberto.get()));
        ASSERT_TRUE(reaberto->AbaVisivel(reaberto->TabSheetSSL));
        EXPECT_EQ(DeQt(reaberto->EditEndereco1Roteador_SSL->text()), "10.0.0.3");
        EXPECT_EQ(DeQt(reaberto->EditPorta1Roteador_SSL->text()), "3000");
    }
}

// The store's Excluir with config/ read-only, clicked and confirmed: the box names comunic.cnf
// and the cause (no "deleted" box), the field shows the stored code, nothing is logged.
TEST_F(CamposReal, ExcluirOfTheStoreInAReadOnlyConfigNamesTheFileAndKeepsTheCode) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5)), zvtest::registro(5, "0456")});
    auto form = cria<Tf_Loja>(CriaTf_Loja);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    ASSERT_EQ(DeQt(form->EditLoja->text()), "0456");
    const std::string antes = zvtest::file_bytes(cnf());
    dialogos_.caixas.clear();
    dialogos_.respostas = {BOTAO_SIM};
    {
        zvtest::PastaSomenteLeitura somente_leitura(raiz_ / "config");
        QTest::mouseClick(form->BitBtnExcluir, Qt::LeftButton);
    }
    ASSERT_EQ(textos_caixas().size(), 2u);  // the question, then the failure
    EXPECT_EQ(textos_caixas()[1], Msg(552) + "\n" + cnf() + ": " + std::strerror(EROFS));
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_EQ(DeQt(form->EditLoja->text()), "0456");
    EXPECT_TRUE(textos_.textos.empty());
}

// A gateway-only save of slot 2 refused: the box names confcom.ini, the list stays on slot 2
// and its "Korvo-GW" box shows what confcom.ini holds (unticked), not the tick that was refused.
TEST_F(CamposReal, ARefusedGatewaySaveStaysOnItsSlotAndShowsTheStoredBoxes) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_cnf({zvtest::registro(0, zvtest::interface_host(0, TI_ROTEADOR_KORVO)),
               zvtest::registro(0, zvtest::interface_host(2, TI_TCPIP_DIRETO))});
    auto form = cria<Tf_InterfaceKorvoHost>(CriaTf_InterfaceKorvoHost);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    form->ListBoxHosts->setCurrentRow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CheckBoxKorvoGW->isEnabled(); }));
    QTest::mouseClick(form->CheckBoxKorvoGW, Qt::LeftButton);
    ASSERT_TRUE(form->CheckBoxKorvoGW->isChecked());
    const std::string antes = zvtest::file_bytes(confcom_caminho());
    dialogos_.caixas.clear();
    textos_.textos.clear();
    {
        zvtest::ArquivoSomenteLeitura recusado(confcom_caminho());
        QTest::mouseClick(form->BitBtnSalvar, Qt::LeftButton);
    }
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + confcom_caminho() + ": " +
                                                        std::strerror(EROFS)});
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), antes);
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(form->ListBoxHosts->currentRow(), 2);
    EXPECT_TRUE(form->CheckBoxKorvoGW->isEnabled());
    EXPECT_FALSE(form->CheckBoxKorvoGW->isChecked());
    EXPECT_TRUE(form->RadioButtonDireto->isChecked());
}

// Two Interface Korvo/Host windows on one root the service owns. B (root) loads while the
// gateway is off; another writer turns it on; B shows the direct slot (on). A (the service's
// user) turns the gateway off and saves. B, stale, ticks "Pranoxa" and saves: refused by section
// and key, and the gateway stays off; B then shows the file's boxes.
TEST_F(CamposReal, AStaleHostWindowNeverTurnsTheGatewayBackOn) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    grava_cnf({zvtest::registro(0, zvtest::interface_host(0, TI_ROTEADOR_KORVO)),
               zvtest::registro(0, zvtest::interface_host(2, TI_TCPIP_DIRETO))});
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    PerfilIni(confcom_caminho()).ApagaSecao("Gateway");
    for (const std::string& arquivo : {cnf(), confcom_caminho()})
        ASSERT_NO_FATAL_FAILURE(poe_dono(arquivo, {kServico, kGrupoRaiz, 0640}));
    const auto slot_direto = [&](Tf_InterfaceKorvoHost& form) {
        EXPECT_TRUE(com_teclado(teclado, &form));
        form.ListBoxHosts->setCurrentRow(2);
        return QTest::qWaitFor([&] { return form.CheckBoxKorvoGW->isEnabled(); });
    };

    auto b = cria<Tf_InterfaceKorvoHost>(CriaTf_InterfaceKorvoHost);
    ASSERT_TRUE(com_teclado(teclado, b.get()));
    PerfilIni(confcom_caminho()).EscreveTexto("Gateway", "Criptografia", "Habilitada");
    PerfilIni(confcom_caminho()).EscreveTexto("Gateway", "ZurPrtl", "0");
    ASSERT_TRUE(slot_direto(*b));
    ASSERT_TRUE(b->CheckBoxKorvoGW->isChecked());
    {
        ComoServico como;
        ASSERT_TRUE(como.Ok());
        auto a = cria<Tf_InterfaceKorvoHost>(CriaTf_InterfaceKorvoHost);
        ASSERT_TRUE(slot_direto(*a));
        ASSERT_TRUE(a->CheckBoxKorvoGW->isChecked());
        QTest::mouseClick(a->CheckBoxKorvoGW, Qt::LeftButton);
        ASSERT_FALSE(a->CheckBoxKorvoGW->isChecked());
        dialogos_.caixas.clear();
        QTest::mouseClick(a->BitBtnSalvar, Qt::LeftButton);
        ASSERT_EQ(textos_caixas(), std::vector<std::string>{});
    }
    ASSERT_FALSE(PerfilIni(confcom_caminho()).ExisteChave("Gateway", "Criptografia"));

    ASSERT_TRUE(com_teclado(teclado, b.get()));
    ASSERT_TRUE(b->CheckBoxProtocolo2->isEnabled());
    QTest::mouseClick(b->CheckBoxProtocolo2, Qt::LeftButton);
    ASSERT_TRUE(b->BitBtnSalvar->isEnabled());
    dialogos_.caixas.clear();
    QTest::mouseClick(b->BitBtnSalvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{caixa_mudou_desde(
                                   confcom_caminho(), "a chave ZurPrtl da se\347\343o [Gateway]")});
    EXPECT_FALSE(PerfilIni(confcom_caminho()).ExisteChave("Gateway", "Criptografia"));
    EXPECT_FALSE(PerfilIni(confcom_caminho()).ExisteChave("Gateway", "ZurPrtl"));
    EXPECT_FALSE(b->CheckBoxKorvoGW->isChecked());
    EXPECT_EQ(dono(confcom_caminho()), (Dono{kServico, kGrupoRaiz, 0640}));
}

// Web Services Salvar with room for Comunic.ini but none for the certificate chosen, clicked:
// the box names the certificate and the cause, Comunic.ini and the saved set stay as they were,
// nothing is logged, the list keeps the file for another try; the form opened anew shows
// "Certificado" unticked over the empty saved list. With room, the same Salvar saves both.
TEST_F(CamposReal, WebServicesSalvarWithNoRoomForTheCertificateSavesNothing) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    const std::string escolhido = raiz_ / "escolhido.pem";
    zvtest::put_file(escolhido, certificado("escolhido"));
    auto form = abre_web(teclado);
    ASSERT_TRUE(form != nullptr);
    // The grid shows one row per file and an empty last row.
    ASSERT_EQ(form->GridCertificado->rowCount(), 1);
    dialogos_.listas = {{escolhido}};
    QTest::mouseClick(form->BtnCertificado, Qt::LeftButton);
    ASSERT_EQ(form->GridCertificado->rowCount(), 2);
    entra(teclado, form->Edit_URL, Via::CtrlV, "https://novo");
    if (!form->CheckBoxCertificado->isChecked())
        QTest::mouseClick(form->CheckBoxCertificado, Qt::LeftButton);
    ASSERT_TRUE(form->CheckBoxCertificado->isChecked());
    ASSERT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
    const std::string ini_antes = zvtest::file_bytes(modulo());
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    const std::string salvo = raiz_ / "config/Banco Cem/certificado";
    dialogos_.caixas.clear();
    textos_.textos.clear();
    {
        zvtest::SyscallsPatch patch;
        patch->open = [](const char* caminho, int flags, mode_t modo) {
            // The certificate's copy into the new set, made through the set folder's
            // descriptor (so named by the certificate's name).
            if ((flags & O_CREAT) != 0 && std::strstr(caminho, "/escolhido.pem") != nullptr) {
                errno = ENOSPC;
                return -1;
            }
            return ZV_FileSyscallsDefault()->open(caminho, flags, modo);
        };
        QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
    }
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(552) + "\n" + salvo +
                                                        "/escolhido.pem: " + std::strerror(ENOSPC)});
    EXPECT_EQ(zvtest::file_bytes(modulo()), ini_antes);
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_FALSE(zvtest::exists(salvo));
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_TRUE(form->BitBtnWeb_Salvar->isEnabled());
    EXPECT_EQ(form->GridCertificado->rowCount(), 2);
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config/Banco Cem"));
    form.reset();

    auto reaberta = abre_web(teclado);
    ASSERT_TRUE(reaberta != nullptr);
    EXPECT_FALSE(reaberta->CheckBoxCertificado->isChecked());
    EXPECT_EQ(reaberta->GridCertificado->rowCount(), 1);

    // With room: the same choice saves the flag and the set, and logs the entry.
    dialogos_.listas = {{escolhido}};
    QTest::mouseClick(reaberta->BtnCertificado, Qt::LeftButton);
    entra(teclado, reaberta->Edit_URL, Via::CtrlV, "https://novo");
    if (!reaberta->CheckBoxCertificado->isChecked())
        QTest::mouseClick(reaberta->CheckBoxCertificado, Qt::LeftButton);
    dialogos_.caixas.clear();
    QTest::mouseClick(reaberta->BitBtnWeb_Salvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(zvtest::dir_entries(salvo), std::vector<std::string>{"escolhido.pem"});
    EXPECT_EQ(PerfilIni(modulo()).LeInteiro("webservice", "certificadohabilitado", 0), 1);
    EXPECT_FALSE(textos_.textos.empty());
}

// The product root moved onto a tmpfs of its own with livres bytes free (a file in it holds
// the rest), mounted over the root's path in a mount namespace of this thread's own, whose
// mounts reach nothing else; the thread goes back to the process's namespace at the end, the
// root's path to the files it held before. Needs root; Erro() says what could not be had.
class RaizEmTmpfs {
  public:
    RaizEmTmpfs(const std::string& raiz, uint64_t livres) : raiz_(raiz) { monta(raiz, livres); }
    ~RaizEmTmpfs() {
        if (montado_ && chdir("/") == 0) {
            umount2(raiz_.c_str(), MNT_DETACH);
            (void)!chdir(raiz_.c_str());
        }
        if (proprio_) setns(ns_do_processo_, CLONE_NEWNS);
        if (ns_do_processo_ >= 0) close(ns_do_processo_);
    }
    RaizEmTmpfs(const RaizEmTmpfs&) = delete;
    RaizEmTmpfs& operator=(const RaizEmTmpfs&) = delete;

    const std::string& Erro() const { return erro_; }
    // The bytes free on the root's file system.
    uint64_t Livres() const {
        struct statvfs fs {};
        return statvfs(raiz_.c_str(), &fs) == 0 ? static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize
                                                : 0;
    }

  private:
    void monta(const std::string& raiz, uint64_t livres) {
        namespace fs = std::filesystem;
        ns_do_processo_ = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (ns_do_processo_ < 0) return falha("/proc/self/ns/mnt");
        if (unshare(CLONE_NEWNS) != 0) return falha("unshare(CLONE_NEWNS)");
        proprio_ = true;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return falha("mount --make-rprivate /");
        struct stat estado {};
        if (stat(raiz.c_str(), &estado) != 0) return falha(raiz);
        // The root's files kept aside while the tmpfs takes its path, then copied onto it.
        std::error_code ec;
        const std::string guardada = guarda_.path() + "/raiz";
        fs::copy(raiz, guardada, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) return falha("copy " + raiz + ": " + ec.message(), false);
        if (mount("tmpfs", raiz.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
            return falha("mount -t tmpfs " + raiz);
        montado_ = true;
        if (chmod(raiz.c_str(), estado.st_mode & 07777) != 0) return falha("chmod " + raiz);
        for (const fs::directory_entry& e : fs::directory_iterator(guardada)) {
            fs::copy(e.path(), raiz + "/" + e.path().filename().string(),
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) return falha("copy " + e.path().string() + ": " + ec.message(), false);
        }
        const uint64_t livre = Livres();
        if (livre < livres) return falha("too little room on the tmpfs", false);
        if (livre > livres) {
            const int fd =
                open((raiz + "/ocupado").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return falha("ocupado");
            const std::string bloco(livre - livres, 'o');
            const bool escrito =
                write(fd, bloco.data(), bloco.size()) == static_cast<ssize_t>(bloco.size());
            close(fd);
            if (!escrito) return falha("ocupado: short write", false);
        }
        if (Livres() != livres) return falha("the tmpfs does not have the room asked", false);
        if (chdir(raiz.c_str()) != 0) return falha("chdir " + raiz);
    }
    void falha(const std::string& passo, bool com_errno = true) {
        erro_ = com_errno ? passo + ": " + std::strerror(errno) : passo;
    }

    std::string raiz_;
    zvtest::TempDir guarda_;
    int ns_do_processo_ = -1;
    bool proprio_ = false;
    bool montado_ = false;
    std::string erro_;
};

// A certificate (certificado()) of exactly tamanho bytes.
std::string certificado_de(size_t tamanho) {
    return certificado(std::string(tamanho - certificado("").size(), 'c'));
}

// "&Incluir" on the Web Services page, clicked, of a 300,000-byte certificate on a product root
// whose file system has 64 KB free (a tmpfs): a box names the chosen file and the cause, the
// list gains no row, and nothing of the copy is left in the window's working copy or holds room;
// a 2,000-byte certificate on the same root is then listed; a 300,000-byte one under its name,
// to replace it as the operator says, gets the box and leaves it as it was; Salvar saves it and
// logs the entry.
TEST_F(CamposReal, WebServicesIncluirOnAFullFileSystemSaysSoAndAddsNoRow) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    zvtest::TempDir fora;
    const std::string grande = fora.path() + "/grande.pem";
    const std::string pequeno = fora.path() + "/pequeno.pem";
    ASSERT_EQ(mkdir((fora.path() + "/outra").c_str(), 0700), 0);
    const std::string grande_pequeno = fora.path() + "/outra/pequeno.pem";
    zvtest::put_file(grande, certificado_de(300000));
    zvtest::put_file(grande_pequeno, certificado_de(300000));
    zvtest::put_file(pequeno, certificado_de(2000));
    const std::string sem_espaco =
        " n\343o foi inclu\355do: n\343o p\364de ser copiado para a lista (" +
        std::string(std::strerror(ENOSPC)) + ").";
    const std::string salvo = raiz_ / "config/Banco Cem/certificado";

    const RaizEmTmpfs tmpfs(raiz_.path(), 64 * 1024);
    if (!tmpfs.Erro().empty()) GTEST_SKIP() << "no tmpfs of its own for the root: " << tmpfs.Erro();
    auto form = abre_web(teclado, 1);
    ASSERT_TRUE(form != nullptr);
    ASSERT_EQ(form->GridCertificado->rowCount(), 1);
    ASSERT_EQ(pastas_janela().size(), 1u);
    const std::string trabalho = pastas_janela()[0] + "/Banco Cem/certificado";
    const uint64_t livres = tmpfs.Livres();
    {
        SCOPED_TRACE("300,000 bytes");
        dialogos_.caixas.clear();
        dialogos_.listas = {{grande}};
        QTest::mouseClick(form->BtnCertificado, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{"O arquivo " + grande + sem_espaco});
        EXPECT_EQ(form->GridCertificado->rowCount(), 1);
        EXPECT_EQ(zvtest::dir_entries(trabalho), std::vector<std::string>{});
        EXPECT_EQ(tmpfs.Livres(), livres);
    }
    {
        SCOPED_TRACE("2,000 bytes");
        dialogos_.caixas.clear();
        dialogos_.listas = {{pequeno}};
        QTest::mouseClick(form->BtnCertificado, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
        ASSERT_EQ(form->GridCertificado->rowCount(), 2);
        EXPECT_EQ(DeQt(form->GridCertificado->item(0, 0)->text()), "pequeno.pem");
    }
    {
        SCOPED_TRACE("300,000 bytes in its place");
        dialogos_.caixas.clear();
        dialogos_.listas = {{grande_pequeno}};
        dialogos_.respostas = {BOTAO_SIM};
        QTest::mouseClick(form->BtnCertificado, Qt::LeftButton);
        EXPECT_EQ(textos_caixas(),
                  (std::vector<std::string>{
                      "Certificado  pequeno.pem j\341 existe, deseja substitu\355-lo?",
                      "O arquivo " + grande_pequeno + sem_espaco}));
        ASSERT_EQ(form->GridCertificado->rowCount(), 2);
        EXPECT_EQ(DeQt(form->GridCertificado->item(0, 0)->text()), "pequeno.pem");
        EXPECT_EQ(zvtest::dir_entries(trabalho), std::vector<std::string>{"pequeno.pem"});
        EXPECT_EQ(zvtest::file_bytes(trabalho + "/pequeno.pem"), zvtest::file_bytes(pequeno));
    }
    entra(teclado, form->Edit_URL, Via::CtrlV, "https://novo");
    if (!form->CheckBoxCertificado->isChecked())
        QTest::mouseClick(form->CheckBoxCertificado, Qt::LeftButton);
    dialogos_.caixas.clear();
    textos_.textos.clear();
    QTest::mouseClick(form->BitBtnWeb_Salvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_EQ(zvtest::dir_entries(salvo), std::vector<std::string>{"pequeno.pem"});
    EXPECT_EQ(zvtest::file_bytes(salvo + "/pequeno.pem"), zvtest::file_bytes(pequeno));
    EXPECT_FALSE(textos_.textos.empty());
    form.reset();
}

}  // namespace

// ---- A change of the settings owned by its process -------------------------------------------

namespace {

// The service's user of the root below: the owner of the root and of everything in it.
const uid_t kServicoForm = zvtest::free_id(101);

// Another Linkset2's save in a forked child running as uid: comunic.cnf rewritten with the same
// records and confcom.ini's primary host name of "Banco Cem" set to "srv.outro", in one change.
// At the rename that puts comunic.cnf in place (confcom.ini already in) the child either ends,
// as a kill would end it (morre), or waits until Segue (or the object's end) and then finishes.
class SalvaDeOutro {
  public:
    SalvaDeOutro(uid_t uid, const std::string& cnf, const std::string& confcom, bool morre) {
        int avisa[2], solta[2];
        if (pipe(avisa) != 0 || pipe(solta) != 0) return;
        static std::string alvo;
        static int g_avisa, g_solta;
        static bool g_morre;
        alvo = cnf;
        g_avisa = avisa[1];
        g_solta = solta[0];
        g_morre = morre;
        filho_ = fork();
        if (filho_ == 0) {
            close(avisa[0]);
            close(solta[1]);
            const gid_t g = uid;
            if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 || setresuid(uid, uid, uid) != 0)
                _exit(100);
            ZV_FileSyscalls()->rename_at = zvtest::rename_at_by_path;
            ZV_FileSyscalls()->rename = [](const char* de, const char* para, unsigned int flags) {
                if (alvo == para) {
                    if (g_morre) _exit(0);
                    char c = 1;
                    if (write(g_avisa, &c, 1) != 1 || read(g_solta, &c, 1) < 0) _exit(4);
                }
                return ZV_FileSyscallsDefault()->rename(de, para, flags);
            };
            const std::string bytes = zvtest::file_bytes(cnf);
            TFalhaGravacao falha;
            const bool ok = GravaTudoOuNada(falha, [&] {
                PerfilIni(TTransacaoArquivos::EmTransacao(confcom))
                    .EscreveTexto("Banco Cem", "HostNamePrimario", "srv.outro");
                TTransacaoArquivos::RegistraFalhaAtual(
                    cnf, ZV_FileReplaceContents(TTransacaoArquivos::EmTransacao(cnf).c_str(),
                                                bytes.data(), bytes.size(), "~lk"));
                return true;
            });
            _exit(ok ? 0 : 3);
        }
        close(avisa[1]);
        close(solta[0]);
        solta_ = solta[1];
        char c = 0;
        if (morre) {
            Segue();
        } else {
            parado_ = read(avisa[0], &c, 1) == 1;
        }
        close(avisa[0]);
    }
    ~SalvaDeOutro() { Segue(); }
    // Whether the child stands between its journal and its last rename.
    bool Parado() const { return parado_; }
    // Lets the child go on and waits for it: its exit code (0: its save went in).
    int Segue() {
        if (solta_ >= 0) close(solta_);
        solta_ = -1;
        if (filho_ > 0) {
            int estado = 0;
            waitpid(filho_, &estado, 0);
            codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 200;
            filho_ = 0;
        }
        return codigo_;
    }

  private:
    pid_t filho_ = 0;
    int solta_ = -1;
    int codigo_ = -1;
    bool parado_ = false;
};

// The process's effective user for as long as the object lives: the window as the service's
// user runs.
class ComoUsuario {
  public:
    explicit ComoUsuario(uid_t uid) {
        ok_ = setegid(uid) == 0 && seteuid(uid) == 0;
    }
    ~ComoUsuario() {
        if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
    }
    bool Ok() const { return ok_; }

  private:
    bool ok_ = false;
};

void do_servico(const std::string& raiz) {
    lchown(raiz.c_str(), kServicoForm, kServicoForm);
    chmod(raiz.c_str(), 0755);
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
        lchown(e.path().c_str(), kServicoForm, kServicoForm);
}

}  // namespace

// One root of the service's user, the window as root and as that user, another Linkset2 at
// work in a forked child: while the other one's change is between its journal and its renames,
// Salvar says another change is in progress and changes nothing, and a window opened then says
// the settings were not opened and offers Retornar only; the other one's save goes in whole. A
// change killed half-way whose rename is refused at the next open keeps the window closed to it
// (file and cause said) and is finished at the open after; a journal planted by the service's
// account naming a file outside the settings is refused, said and kept.
TEST_F(CamposReal, AChangeInProgressOrNotConcludedKeepsTheWindowFromTheFiles) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    using zvtest::interface_host;
    using zvtest::registro;
    grava_cnf({registro(0, interface_host(2, 1)),
               registro(1, zvtest::rede_tcpip(10, 2, 0, "10.0.0.3", 3000, "", 0, 0, 0)),
               registro(2, zvtest::le16(100) + zvtest::le16(10))});
    do_servico(raiz_.path());
    const std::string diario = raiz_ / "config/linkset.transacao";
    const auto nao_abriu = [&](Tf_Comunicacao& form, const std::string& arquivo, const std::string& causa) {
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        const std::string& texto = dialogos_.caixas[0].texto;
        EXPECT_NE(texto.find("n\343o foram abertas"), std::string::npos) << texto;
        EXPECT_NE(texto.find(arquivo + ": "), std::string::npos) << texto;
        EXPECT_NE(texto.find(causa), std::string::npos) << texto;
        EXPECT_FALSE(form.BitBtnSSL_Salvar->isEnabled());
        EXPECT_TRUE(form.BitBtnRetornar->isEnabled());
    };

    {
        SCOPED_TRACE("the window as root, the service's user's save in progress");
        dialogos_.caixas.clear();
        auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, form.get()));
        ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
        ASSERT_TRUE(dialogos_.caixas.empty());
        SalvaDeOutro outro(kServicoForm, cnf(), confcom_caminho(), false);
        ASSERT_TRUE(outro.Parado());
        const std::string cnf_meio = zvtest::file_bytes(cnf());
        const std::string ini_meio = zvtest::file_bytes(confcom_caminho());
        QLineEdit* campo = form->EditPorta1Roteador_SSL;
        ASSERT_TRUE(foca(campo));
        campo->selectAll();
        teclado.Digita("3001");
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeQt(campo->text()) == "3001"; }));
        QTest::mouseClick(form->BitBtnSSL_Salvar, Qt::LeftButton);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto.rfind(Msg(552) + "\n" + diario + ": outra altera", 0), 0u)
            << dialogos_.caixas[0].texto;
        EXPECT_NE(dialogos_.caixas[0].texto.find("em andamento"), std::string::npos);
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_meio);
        EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_meio);
        EXPECT_TRUE(textos_.textos.empty());

        dialogos_.caixas.clear();
        auto segundo = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, segundo.get()));
        nao_abriu(*segundo, diario, "em andamento");
        // The host's other forms say it too, and save nothing.
        {
            dialogos_.caixas.clear();
            auto loja = cria<Tf_Loja>(CriaTf_Loja);
            loja->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(loja.get()));
            ASSERT_EQ(dialogos_.caixas.size(), 1u);
            EXPECT_NE(dialogos_.caixas[0].texto.find("n\343o foram abertas"), std::string::npos);
            EXPECT_NE(dialogos_.caixas[0].texto.find(diario + ": outra altera"), std::string::npos);
            dialogos_.caixas.clear();
            auto host = cria<Tf_InterfaceKorvoHost>(CriaTf_InterfaceKorvoHost);
            ASSERT_TRUE(com_teclado(teclado, host.get()));
            ASSERT_EQ(dialogos_.caixas.size(), 1u);
            EXPECT_NE(dialogos_.caixas[0].texto.find(diario + ": outra altera"), std::string::npos);
            EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_meio);
        }

        EXPECT_EQ(outro.Segue(), 0);
        EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "srv.outro");
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
    {
        SCOPED_TRACE("the window as the service's user, its own change killed half-way");
        confcom().EscreveTexto("Banco Cem", "HostNamePrimario", "srv.antigo");
        do_servico(raiz_.path());
        SalvaDeOutro morto(kServicoForm, cnf(), confcom_caminho(), true);
        EXPECT_EQ(morto.Segue(), 0);
        ASSERT_TRUE(std::filesystem::exists(diario));
        ComoUsuario servico(kServicoForm);
        ASSERT_TRUE(servico.Ok());
        {
            zvtest::ArquivoSomenteLeitura recusado(cnf());
            dialogos_.caixas.clear();
            auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
            ASSERT_TRUE(com_teclado(teclado, form.get()));
            nao_abriu(*form, cnf(), std::strerror(EROFS));
        }
        EXPECT_TRUE(std::filesystem::exists(diario));
        dialogos_.caixas.clear();
        auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, form.get()));
        EXPECT_TRUE(dialogos_.caixas.empty());
        EXPECT_TRUE(form->BitBtnSSL_Salvar->isEnabled() || form->AbaVisivel(form->TabSheetSSL));
        EXPECT_EQ(confcom().LeTexto("Banco Cem", "HostNamePrimario"), "srv.outro");
        EXPECT_TRUE(zvtest::sem_temporarios(raiz_ / "config"));
    }
    {
        SCOPED_TRACE("the window as root, a journal the service's account planted");
        zvtest::put_file(raiz_ / "etc/secret", "segredo");
        const std::string r = raiz_.path();
        std::string bytes = "KORVO-TRANSACAO-1\n";
        for (const std::string& c : {std::string("F"), r + "/config/~lkAbCdEf.tmp", r + "/etc/secret", std::string()})
            bytes.append(c).push_back('\0');
        zvtest::put_file(r + "/config/~lkAbCdEf.tmp", "do servico");
        ASSERT_EQ(zvtest::escreve_como(kServicoForm, diario, bytes), 0);
        dialogos_.caixas.clear();
        auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, form.get()));
        nao_abriu(*form, diario, "recusado e mantido para o instalador");
        EXPECT_EQ(zvtest::file_bytes(r + "/etc/secret"), "segredo");
        EXPECT_TRUE(std::filesystem::exists(diario));
    }
}

// One root of the service's user, a put-back its account planted (config/vessa/victim.ini, which
// the change made, removed), the window opened as root while the account swaps config/vessa for
// a link to a root-only folder outside the root just before the recovery's removal: root's
// victim.ini stays, the journal is kept, and the window says the settings were not opened,
// naming the journal refused, and offers Retornar only.
TEST_F(CamposReal, AFolderSwappedForALinkDuringTheOpensRecoveryIsRefusedAndSaid) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    using zvtest::interface_host;
    using zvtest::registro;
    grava_cnf({registro(0, interface_host(2, 1)),
               registro(1, zvtest::rede_tcpip(10, 2, 0, "10.0.0.3", 3000, "", 0, 0, 0)),
               registro(2, zvtest::le16(100) + zvtest::le16(10))});
    const std::string r = raiz_.path();
    const std::string vessa = r + "/config/vessa";
    ASSERT_EQ(mkdir(vessa.c_str(), 0755), 0);
    zvtest::put_file(vessa + "/victim.ini", "do servico");
    do_servico(r);
    zvtest::TempDir fora;
    zvtest::put_file(fora / "victim.ini", "de root");
    ASSERT_EQ(chmod((fora / "victim.ini").c_str(), 0600), 0);
    const std::string diario = r + "/config/linkset.transacao.volta";
    std::string bytes = "KORVO-TRANSACAO-1\n";
    for (const std::string& c : {std::string("F"), vessa + "/~lkBBBBBB.tmp", vessa + "/victim.ini", std::string()})
        bytes.append(c).push_back('\0');
    ASSERT_EQ(zvtest::escreve_como(kServicoForm, diario, bytes), 0);
    dialogos_.caixas.clear();
    {
        zvtest::TrocaNoPasso troca(kServicoForm, vessa, fora.path(), 1, "victim.ini");
        auto form = cria<Tf_Comunicacao>(CriaTf_Comunicacao);
        ASSERT_TRUE(com_teclado(teclado, form.get()));
        EXPECT_TRUE(troca.Trocou());
        EXPECT_EQ(troca.Falha(), 0);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        const std::string& texto = dialogos_.caixas[0].texto;
        EXPECT_NE(texto.find("n\343o foram abertas"), std::string::npos) << texto;
        EXPECT_NE(texto.find(diario + ": "), std::string::npos) << texto;
        EXPECT_NE(texto.find("recusado e mantido para o instalador"), std::string::npos) << texto;
        EXPECT_FALSE(form->BitBtnSSL_Salvar->isEnabled());
        EXPECT_TRUE(form->BitBtnRetornar->isEnabled());
    }
    EXPECT_EQ(zvtest::file_bytes(fora / "victim.ini"), "de root");
    EXPECT_TRUE(std::filesystem::exists(diario));
}

// Root's Web Services page on a root the service owns, whose IF settings file the service made a
// link to a file of root's outside the root: the page opens, the file is not followed (its URL
// is not shown) and a box names it; the outside file is left as it was.
TEST_F(CamposReal, WebServicesPageNamesASettingsFileThatIsALinkAndStillOpens) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_NO_FATAL_FAILURE(raiz_do_servico(raiz_.path()));
    grava_cnf({zvtest::registro(0, zvtest::interface_host(1, 5))});
    ASSERT_NO_FATAL_FAILURE(poe_dono(cnf(), {kServico, kGrupoRaiz, 0640}));
    zvtest::TempDir fora;
    ASSERT_EQ(chmod(fora.path().c_str(), 0755), 0);
    const std::string alheio = fora / "de-root.ini";
    const std::string conteudo = "[webservice]\nurl=https://fora\nversaoconfigurador=1\n";
    zvtest::put_file(alheio, conteudo);
    ASSERT_EQ(chmod(alheio.c_str(), 0644), 0);
    ASSERT_EQ(symlink(alheio.c_str(), modulo().c_str()), 0);
    ASSERT_EQ(lchown(modulo().c_str(), kServico, kGrupoRaiz), 0);
    TomaLeiturasRecusadas();
    dialogos_.caixas.clear();
    auto form = mostra_web(teclado, 0);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheet_WebServices));
    EXPECT_NE(DeQt(form->Edit_URL->text()), "https://fora");
    const std::vector<std::string> caixas = textos_caixas();
    ASSERT_FALSE(caixas.empty());
    EXPECT_NE(caixas.front().find("Comunic.ini"), std::string::npos) << caixas.front();
    EXPECT_EQ(zvtest::file_bytes(alheio), conteudo);
    struct stat estado {};
    ASSERT_EQ(lstat(modulo().c_str(), &estado), 0);
    EXPECT_TRUE(S_ISLNK(estado.st_mode));
}

// ---- A text the settings cannot store is refused as the user sees it -----------------------------

// A folder or base name of the PDV form holding a letter Windows-1252 lacks, pasted (Ctrl+V, the
// context menu), dropped or typed: Salvar refuses it with the chooser's box, which names it as the
// field shows it, and puts the focus on it; no folder is made (neither the field's nor a
// converted "?paste") and comunic.cnf and the change log are as they were. The same folder with
// the letter taken out is then saved.
TEST_F(CamposReal, APdvFolderOrNameTheCodePageLacksIsRefusedHoweverItComesAndNothingIsMade) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = cria<Tf_InterfacePDVKorvo>(CriaTf_InterfacePDVKorvo);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    form->RadioGroupTipoComunic->Botao(1)->click();
    form->Edit_PDV_Korvo->setText(QString::fromStdString(raiz_ / "pdv"));
    form->Edit_Korvo_PDV->setText(QString::fromStdString(raiz_ / "korvo"));
    form->EditNomeBase->setText("base");
    form->BitBtnSalvar->click();
    ASSERT_EQ(textos_caixas(), std::vector<std::string>{});
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    textos_.textos.clear();

    enum class Entrada { CtrlV, MenuColar, Solta, Digitada };
    struct Caso {
        QLineEdit* campo;
        Entrada entrada;
        std::string texto;  // UTF-8, as the field shows it
    };
    const std::string pasta = raiz_ / "sub/\xCE\xA9paste";
    const Caso casos[] = {
        {form->Edit_PDV_Korvo, Entrada::CtrlV, pasta},
        {form->Edit_PDV_Korvo, Entrada::MenuColar, pasta},
        {form->Edit_Korvo_PDV, Entrada::Solta, pasta},
        {form->Edit_Korvo_PDV, Entrada::Digitada, pasta},
        {form->EditNomeBase, Entrada::CtrlV, "base\xE6\x97\xA5"},
        {form->EditNomeBase, Entrada::Digitada, "\xCE\xA9"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campo->objectName().toStdString() + " " +
                     std::to_string(static_cast<int>(c.entrada)));
        const QString antes = c.campo->text();
        const QString texto = QString::fromStdString(c.texto);
        // Empty first: a drop inserts where it lands, whatever is selected.
        c.campo->clear();
        switch (c.entrada) {
            case Entrada::CtrlV: entra(teclado, c.campo, Via::CtrlV, texto); break;
            case Entrada::MenuColar: entra(teclado, c.campo, Via::MenuColar, texto); break;
            case Entrada::Solta: entra(teclado, c.campo, Via::Solta, texto); break;
            case Entrada::Digitada:
                // Key events carrying each character, as an input method hands a letter the
                // keyboard map has no key for (QTest's typing takes Latin-1 only).
                ASSERT_TRUE(foca(c.campo));
                c.campo->selectAll();
                for (const QChar letra : texto) {
                    QKeyEvent aperta(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letra));
                    QApplication::sendEvent(c.campo, &aperta);
                    QKeyEvent solta(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letra));
                    QApplication::sendEvent(c.campo, &solta);
                }
                break;
        }
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(c.campo->text(), texto);
        ASSERT_TRUE(form->BitBtnSalvar->isEnabled());
        dialogos_.caixas.clear();
        QTest::mouseClick(form->BitBtnSalvar, Qt::LeftButton);
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto,
                  "O caminho " + NomeSistemaParaCaixa(c.texto) +
                      " tem caracteres que as configura\xE7\xF5" "es n\xE3o podem guardar: escolha "
                      "uma pasta ou um arquivo cujo caminho s\xF3 tenha letras do alfabeto latino.");
        EXPECT_EQ(dialogos_.caixas[0].icone, IconeDialogo::Erro);
        EXPECT_TRUE(c.campo->hasFocus());
        EXPECT_FALSE(std::filesystem::exists(raiz_ / "sub"));
        EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
        EXPECT_TRUE(textos_.textos.empty());
        EXPECT_TRUE(form->BitBtnSalvar->isEnabled());
        c.campo->setText(antes);
    }

    // The folder as the code page can write it is made and saved.
    dialogos_.caixas.clear();
    form->Edit_PDV_Korvo->setText(QString::fromStdString(raiz_ / "sub/paste"));
    QTest::mouseClick(form->BitBtnSalvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_directory(raiz_ / "sub/paste"));
    EXPECT_NE(zvtest::file_bytes(cnf()), cnf_antes);
}

// Enter in any field of the PDV form clicks no button: no folder chooser opens (one that did
// would put its folder into the other field) and the fields keep their texts.
TEST_F(CamposReal, EnterInAPdvFieldOpensNoChooserAndChangesNoField) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    auto form = cria<Tf_InterfacePDVKorvo>(CriaTf_InterfacePDVKorvo);
    ASSERT_TRUE(com_teclado(teclado, form.get()));
    form->RadioGroupTipoComunic->Botao(1)->click();
    form->Edit_PDV_Korvo->setText(QString::fromStdString(raiz_ / "pdv"));
    form->Edit_Korvo_PDV->setText(QString::fromStdString(raiz_ / "korvo"));
    form->EditNomeBase->setText("base");
    for (QLineEdit* campo : {form->Edit_PDV_Korvo, form->Edit_Korvo_PDV, form->EditNomeBase}) {
        SCOPED_TRACE(campo->objectName().toStdString());
        dialogos_.pastas = {raiz_ / "escolhida"};
        ASSERT_TRUE(foca(campo));
        pressiona(teclado, campo, TecladoX::kEnter, 0);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(dialogos_.escolhas, std::vector<std::string>{});
        EXPECT_EQ(form->Edit_PDV_Korvo->text().toStdString(), raiz_ / "pdv");
        EXPECT_EQ(form->Edit_Korvo_PDV->text().toStdString(), raiz_ / "korvo");
        EXPECT_EQ(form->EditNomeBase->text(), QStringLiteral("base"));
        EXPECT_TRUE(form->isVisible());
        dialogos_.escolhas.clear();
    }
}

// The SSL page of a root whose config/confcom.ini is a link: the host names it would hold are not
// read (the page shows none of them) and a box names the file as the form opens, before any save.
TEST_F(CamposReal, TheSslPageNamesAConfcomIniThatIsALinkAsItOpens) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    zvtest::TempDir fora;
    const std::string alheio = fora / "confcom.ini";
    zvtest::put_file(alheio, "[Banco Cem]\nHostNamePrimario=srv.fora\nPortaPrimario=7443\n");
    std::filesystem::remove(confcom_caminho());
    ASSERT_EQ(symlink(alheio.c_str(), confcom_caminho().c_str()), 0);
    TomaLeiturasRecusadas();
    dialogos_.caixas.clear();
    auto form = abre_rede(teclado, 2);
    ASSERT_TRUE(form != nullptr);
    ASSERT_TRUE(form->AbaVisivel(form->TabSheetSSL));
    EXPECT_NE(DeQt(form->EditEndereco1Roteador_SSL->text()), "srv.fora");
    const std::vector<std::string> caixas = textos_caixas();
    ASSERT_EQ(caixas.size(), 1u);
    EXPECT_NE(caixas.front().find("confcom.ini"), std::string::npos) << caixas.front();
    EXPECT_EQ(zvtest::file_bytes(alheio),
              "[Banco Cem]\nHostNamePrimario=srv.fora\nPortaPrimario=7443\n");
}
