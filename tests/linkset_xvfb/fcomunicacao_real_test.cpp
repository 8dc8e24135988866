// The communication settings form as a real X11 window, under xvfb-run (no window manager):
// created by class name in host mode as the configurator host creates it, over a product root
// with a direct TCP/IP network, grabbed and compared with the committed reference picture, and
// moved back onto the screen when placed beyond its right edge. The grab is kept as
// linkset_comunicacao.png in the test's working directory. Over a root with one host interface
// of each kind, the operator picks each one in the list at the top, by mouse and by arrow keys:
// the page follows, and Salvar stores the page under the interface picked. By keyboard alone,
// with keys sent to the X server's keyboard focus: a box opened by a key and closed by Enter
// gives the keyboard back to the form. The library's boxes over the form are drawn on the screen,
// judged by the pixels read back from the X server.
//
// To regenerate the reference after a deliberate change of the layout, run this test with
// KORVO_REGENERA_REFERENCIA=1 in its environment (see docs/tools.md); it then writes the grab over
// tests/linkset_xvfb/referencia/f_comunicacao.png and passes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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
#include "support/caixa_na_tela.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "support/imagem_diff.h"
#include "support/ponteiro_qt.h"
#include "support/teclado_x.h"
#include "support/temp_dir.h"
#include "support/vigia_modal.h"
#include "ui/perfil.h"

#include "../linkset/raiz_linkset.h"
#include "../linkset/textos_log.h"

namespace {

class FormReal : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        if (HasFatalFailure()) return;
        grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
                          "[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n");
        grava_cnf(
            {zvtest::registro(0, zvtest::interface_host(3, 3)),
             zvtest::registro(0, zvtest::interface_host(6, 6)),
             zvtest::registro(1, zvtest::rede_tcpip(10, 6, 0, "10.0.0.1", 8000, "10.0.0.2", 8001, 2, 4))});
        TInformacoesHost registro{};
        registro.CodigoRede = 10;
        registro.CodigoIF = 100;
        GuardaInformacoesHost(registro);
    }
    void TearDown() override {
        EsqueceHost();
        RaizLinkset::TearDown();
    }

    // The form made by its class's factory, as the host makes it.
    std::unique_ptr<Tf_Comunicacao> cria() {
        QWidget* janela = CriaTf_Comunicacao(nullptr);
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        return std::unique_ptr<Tf_Comunicacao>(static_cast<Tf_Comunicacao*>(janela));
    }
};

TEST_F(FormReal, ShownFormMatchesTheReferencePicture) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    auto form = cria();
    zvtest::PinturasDe pintura(form.get());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The window has been painted and the page's first field holds the keyboard; what the show
    // and the activation posted is handled before the grab.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pintura.pinturas > 0 && form->EditEndereco1Roteador->hasFocus();
    }));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dialogos_.caixas.empty());
    EXPECT_TRUE(form->AbaVisivel(form->TabSheetTcpIp));
    EXPECT_EQ(form->EditEndereco1Roteador->text(), "10.0.0.1");

    const QImage grab = form->grab().toImage();
    ASSERT_TRUE(grab.save("linkset_comunicacao.png"));
    const std::string referencia =
        std::string(KORVO_TESTS_DIR) + "/linkset_xvfb/referencia/f_comunicacao.png";
    if (std::getenv("KORVO_REGENERA_REFERENCIA") != nullptr) {
        ASSERT_TRUE(grab.save(QString::fromStdString(referencia)));
        return;
    }
    const QImage esperada(QString::fromStdString(referencia));
    ASSERT_FALSE(esperada.isNull()) << referencia;
    EXPECT_LT(zvtest::diferenca_imagens(grab, esperada), 0.01);
}

// With the program's own boxes and no window manager: the primary address emptied, Alt+S
// refuses the save in a box, which takes the keyboard and is closed by Enter; the keyboard is
// the form's again, and what is typed goes into the field.
TEST_F(FormReal, TheKeyboardComesBackToTheFormAfterABoxClosedByKeys) {
    zvtest::TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    DialogosQt caixas;
    DefineDialogosLinkset(&caixas);
    auto form = cria();
    caixas.DefinePai(form.get());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    const auto com_teclado = [&](QWidget* janela) {
        return QTest::qWaitFor([&] { return teclado.Foco() == janela->winId(); });
    };
    ASSERT_TRUE(com_teclado(form.get()));
    form->EditEndereco1Roteador->clear();
    form->IndicaAlteracao();
    ASSERT_TRUE(form->BitBtnTcpIp_Salvar->isEnabled());

    QString texto;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible()) return;
        vigia.stop();
        texto = caixa->text();
        EXPECT_TRUE(com_teclado(caixa)) << "the box never had the keyboard";
        teclado.Tecla(zvtest::TecladoX::kEnter);
        zvtest::FechadaPor(caixa, "Enter");
    });
    vigia.start(5);
    ASSERT_TRUE(teclado.Tecla('s', zvtest::TecladoX::kAlt));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !texto.isEmpty() && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(DeQt(texto), Msg(119));

    EXPECT_TRUE(com_teclado(form.get()));
    form->EditEndereco1Roteador->setFocus();
    teclado.Digita("10");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->EditEndereco1Roteador->text() == "10"; }))
        << form->EditEndereco1Roteador->text().toStdString();
}

TEST_F(FormReal, AFormBeyondTheRightEdgeIsMovedBackToTouchIt) {
    auto form = cria();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect area = form->screen()->availableGeometry();
    form->move(area.right() + 200, 40);
    // The move's event brings the form back; the wait ends as soon as it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->x() + form->width() == area.right() + 1; }));
    EXPECT_EQ(form->x() + form->width(), area.right() + 1);
    EXPECT_EQ(form->y(), 40);
}

// ---- The boxes on the screen -----------------------------------------------------------------

// The library's own boxes over the form, as a host shows them (Qt's, no parent window), judged
// by the pixels the X server holds for each while it is up, not by its text alone (a box with
// the right text once reached the screen as a black rectangle): not black, the box's own drawing
// rather than what lay under it, and its buttons drawn. Escape closes each.
class CaixaQt : public FormReal {
  protected:
    void SetUp() override {
        FormReal::SetUp();
        DefineDialogosLinkset(nullptr);
    }

    std::unique_ptr<Tf_Comunicacao> abre() {
        auto form = cria();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Presses botao and, once the box it opens is on the screen and has painted itself, reads
    // the box's pixels back from the X server and closes it with Escape. Returns its text.
    // achada_apos_pintura: the box is looked at only once it has painted and a while after, as
    // a fast machine paints it before the first look.
    std::string caixa_de(QPushButton* botao, bool achada_apos_pintura = false) {
        std::string texto;
        QTimer vigia;
        std::unique_ptr<zvtest::PinturasDe> pinturas;
        struct PinturaDeCaixa : QObject {
            bool pintada = false;
            bool eventFilter(QObject* objeto, QEvent* evento) override {
                if (evento->type() == QEvent::Paint && qobject_cast<QMessageBox*>(objeto) != nullptr)
                    pintada = true;
                return false;
            }
        } antes;
        qApp->installEventFilter(&antes);
        QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
            auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (caixa == nullptr || !caixa->isVisible()) return;
            if (achada_apos_pintura) {
                if (!antes.pintada) return;
                // What its show and activation asked for is painted meanwhile.
                achada_apos_pintura = false;
                QTest::qWait(300);
            }
            if (pinturas == nullptr) pinturas = std::make_unique<zvtest::PinturasDe>(caixa);
            if (!QTest::qWaitForWindowExposed(caixa) || pinturas->pinturas == 0) return;
            vigia.stop();
            texto = DeQt(caixa->text());
            // The paint's flush goes out before the read on the same connection.
            QCoreApplication::sendPostedEvents();
            zvtest::ConfereCaixaDesenhada(caixa);
            QTest::keyClick(caixa, Qt::Key_Escape);
            zvtest::FechadaPor(caixa, "Escape");
        });
        vigia.start(5);
        botao->click();
        vigia.stop();
        qApp->removeEventFilter(&antes);
        return texto;
    }
};

TEST_F(CaixaQt, TheRefusalOfSalvarIsDrawn) {
    auto form = abre();
    form->EditEndereco1Roteador->clear();
    form->IndicaAlteracao();
    EXPECT_EQ(caixa_de(form->BitBtnTcpIp_Salvar), Msg(119));
}

// The box found only after it has painted (on a fast machine, or after another box warmed the
// caches, it paints before the first look) is still judged and closed.
TEST_F(CaixaQt, TheRefusalOfSalvarFoundAfterItsPaintIsDrawnAndClosed) {
    auto form = abre();
    form->EditEndereco1Roteador->clear();
    form->IndicaAlteracao();
    EXPECT_EQ(caixa_de(form->BitBtnTcpIp_Salvar, true), Msg(119));
}

TEST_F(CaixaQt, TheQuestionOfRetornarIsDrawn) {
    auto form = abre();
    form->EditPorta1Roteador->setText("8002");
    form->IndicaAlteracao();
    EXPECT_EQ(caixa_de(form->BitBtnRetornar), "Deseja sair sem salvar as altera\347\365es ?");
    // Escape answered no: the form stays.
    EXPECT_TRUE(form->isVisible());
}

TEST_F(CaixaQt, TheRefusalOfAKeyChangedSinceTheFormOpenedIsDrawn) {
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

// ---- Picking a host interface ---------------------------------------------------------------

// Interfaces 1 Net Open (X.25), 2 SSL, 3 Korvo router, 4 the shared one (an RBP router) and 6
// direct TCP/IP; network 10 of IF 100 on the Korvo router, the shared channel's entry 260 bound
// to IF 278. The list reads, in this order, the items below.
enum Item { kX25, kSsl, kRoteador, kCanal, kDireto };

class EscolhaReal : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        mkdir((raiz_ / "Backup").c_str(), 0700);
        grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n"
                          "[REDES]\n010=Banco Cem\n[IFS]\n100=Banco Cem\n");
        confcom().EscreveTexto("CompartilhaCanalZV_260", "ifs", "12;");
        using zvtest::interface_host;
        using zvtest::registro;
        grava_cnf({registro(0, interface_host(1, 5)), registro(0, interface_host(2, 1)),
                   registro(0, interface_host(3, 3)), registro(0, interface_host(4, 7)),
                   registro(0, interface_host(6, 6)),
                   registro(1, zvtest::rede_tcpip(10, 3, 0, "10.0.0.3", 3000, "", 0, 0, 0)),
                   registro(1, zvtest::rede_tcpip(260, 4, 0, "10.9.9.9", 9000, "", 0, 0, 0)),
                   registro(2, zvtest::le16(100) + zvtest::le16(10)),
                   registro(2, zvtest::le16(278) + zvtest::le16(260))});
        TInformacoesHost registro_host{};
        registro_host.CodigoRede = 10;
        registro_host.CodigoIF = 100;
        GuardaInformacoesHost(registro_host);
    }
    void TearDown() override {
        EsqueceHost();
        RaizComLog::TearDown();
    }

    // The form made by its class's factory, shown, active and with the keyboard.
    std::unique_ptr<Tf_Comunicacao> abre() {
        QWidget* janela = CriaTf_Comunicacao(nullptr);
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        std::unique_ptr<Tf_Comunicacao> form(static_cast<Tf_Comunicacao*>(janela));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    // The page each item shows.
    static QWidget* pagina(const Tf_Comunicacao& form, Item item) {
        switch (item) {
            case kX25: return form.TabSheetX25;
            case kSsl: return form.TabSheetSSL;
            default: return form.TabSheetTcpIp;
        }
    }

    // The page of item is the one on screen, with its tab, and no other has one.
    static bool mostra(const Tf_Comunicacao& form, Item item) {
        QWidget* esperada = pagina(form, item);
        if (form.PageControl->currentWidget() != esperada || !form.AbaVisivel(esperada)) return false;
        for (QWidget* outra : {form.TabSheetX25, form.TabSheetTcpIp, form.TabSheetSSL})
            if (outra != esperada && form.AbaVisivel(outra)) return false;
        return true;
    }

    // Opens the list with a click and clicks the item, as the operator does.
    static void escolhe_com_mouse(Tf_Comunicacao& form, Item item) {
        QComboBox* lista = form.ComboBoxInterfaceComunic;
        QTest::mouseClick(lista, Qt::LeftButton);
        QAbstractItemView* itens = lista->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return itens->isVisible(); }));
        // The pointer moves onto the item first, as a hand does: the list takes a release only
        // once it has seen the pointer leave the point of the click that opened it. The X
        // server reports the move when it likes; the click waits for the list to have it.
        const QRect onde = itens->visualRect(itens->model()->index(item, 0));
        ASSERT_TRUE(zvtest::MovePonteiro(itens->viewport(), onde.center()));
        QTest::mouseClick(itens->viewport(), Qt::LeftButton, {}, onde.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !itens->isVisible(); }));
        EXPECT_EQ(lista->currentIndex(), static_cast<int>(item));
    }

    // Moves through the list with the arrow keys, the list closed, to item.
    static void escolhe_com_teclas(Tf_Comunicacao& form, Item item) {
        QComboBox* lista = form.ComboBoxInterfaceComunic;
        lista->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return lista->hasFocus(); }));
        while (lista->currentIndex() != item) {
            const int antes = lista->currentIndex();
            QTest::keyClick(lista, antes < item ? Qt::Key_Down : Qt::Key_Up);
            ASSERT_NE(lista->currentIndex(), antes);
        }
    }

    // Types texto into the field, as the operator does, over what it held.
    static void digita(QLineEdit* campo, const char* texto) {
        QTest::mouseClick(campo, Qt::LeftButton);
        campo->selectAll();
        QTest::keyClick(campo, Qt::Key_Backspace);
        QTest::keyClicks(campo, QString::fromLatin1(texto));
    }

    // Fills the page of item with its own values and presses its Salvar.
    static void preenche_e_salva(Tf_Comunicacao& form, Item item) {
        QPushButton* salvar = nullptr;
        switch (item) {
            case kX25:
                digita(form.EditEnderecoRemoto, "5678");
                digita(form.EditEnderecoLocal, "1234");
                salvar = form.BitBtnX25_Salvar;
                break;
            case kSsl:
                digita(form.EditEndereco1Roteador_SSL, "10.2.2.2");
                digita(form.EditPorta1Roteador_SSL, "443");
                salvar = form.BitBtnSSL_Salvar;
                break;
            case kRoteador:
                digita(form.EditEndereco1Roteador, "10.3.3.3");
                digita(form.EditPorta1Roteador, "3003");
                salvar = form.BitBtnTcpIp_Salvar;
                break;
            default:
                digita(form.EditEndereco1Roteador, "10.6.6.6");
                digita(form.EditPorta1Roteador, "6006");
                salvar = form.BitBtnTcpIp_Salvar;
                break;
        }
        ASSERT_TRUE(salvar->isEnabled());
        QTest::mouseClick(salvar, Qt::LeftButton);
        EXPECT_FALSE(form.Alterado);
    }

    // Network 10 as comunic.cnf holds it now.
    TRegRede rede_gravada() const {
        TComunicacao lido(nullptr, 0, 100, 10, "", cnf(), "T");
        EXPECT_TRUE(lido.Carrega());
        return lido.TabRedes[10];
    }

    // Network 10 is stored under the interface of item, with the values of its page.
    void espera_gravada(Item item) const {
        const TRegRede r = rede_gravada();
        const struct {
            int numero;
            const char* endereco;
            int porta;
        } esperado[] = {{1, nullptr, 0}, {2, "10.2.2.2", 443}, {3, "10.3.3.3", 3003}, {}, {6, "10.6.6.6", 6006}};
        const auto& e = esperado[item];
        EXPECT_EQ(r.InterfaceHost, e.numero);
        if (item == kX25) {
            EXPECT_EQ(std::string(r.X25().EnderecoRemoto.data()), "5678");
            EXPECT_EQ(std::string(r.X25().EnderecoLocal.data()), "1234");
            return;
        }
        EXPECT_EQ(std::string(r.TcpIp().EnderecoPrimario.data()), e.endereco);
        EXPECT_EQ(r.TcpIp().PortaPrimaria, e.porta);
    }
};

TEST_F(EscolhaReal, EachKindPickedByMouseShowsItsPageAndSavesUnderItself) {
    auto form = abre();
    ASSERT_TRUE(mostra(*form, kRoteador));
    for (Item item : {kX25, kDireto, kRoteador, kSsl}) {
        SCOPED_TRACE(item);
        escolhe_com_mouse(*form, item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, item); }));
        EXPECT_TRUE(pagina(*form, item)->isVisible());
        preenche_e_salva(*form, item);
        espera_gravada(item);
        EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
    }
    // Each save left its change-log entry; opened again, the form shows the SSL page with the
    // address as typed.
    EXPECT_EQ(textos_.textos.size(), 4u);
    form.reset();
    auto outra = abre();
    EXPECT_TRUE(mostra(*outra, kSsl));
    EXPECT_EQ(outra->ComboBoxInterfaceComunic->currentIndex(), kSsl);
    EXPECT_EQ(DeQt(outra->EditEndereco1Roteador_SSL->text()), "10.2.2.2");
    EXPECT_EQ(DeQt(outra->EditPorta1Roteador_SSL->text()), "443");
}

TEST_F(EscolhaReal, EachKindPickedByArrowKeysShowsItsPageAndSavesUnderItself) {
    auto form = abre();
    for (Item item : {kSsl, kX25, kDireto, kRoteador}) {
        SCOPED_TRACE(item);
        escolhe_com_teclas(*form, item);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, item); }));
        preenche_e_salva(*form, item);
        espera_gravada(item);
    }
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{});
}

TEST_F(EscolhaReal, ADirectInterfacePickedForARouterEntryShowsTheFormatItStores) {
    auto form = abre();
    escolhe_com_mouse(*form, kDireto);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kDireto); }));
    // The router entry holds no size format: the page shows the one Salvar stores.
    EXPECT_TRUE(form->RadioButtonBinario_LH->isChecked());
    EXPECT_TRUE(form->RadioButtonBinario_LH->isEnabled());
    preenche_e_salva(*form, kDireto);
    const TRegRede r = rede_gravada();
    EXPECT_EQ(r.TcpIp().FormatoTamanho, FT_BINARIO_LH);
    EXPECT_EQ(r.TcpIp().TamanhoCampo, 2);
    ASSERT_EQ(textos_.textos.size(), 1u);
    EXPECT_NE(textos_.textos[0].find(Msg(283) + "Host: TCP/IP Direto;"), std::string::npos)
        << textos_.textos[0];
    EXPECT_NE(textos_.textos[0].find(Msg(269) + Msg(287) + ";"), std::string::npos)
        << textos_.textos[0];
}

TEST_F(EscolhaReal, TheSharedInterfaceRegistersAndTheIFsOwnInterfaceComesBack) {
    auto form = abre();
    escolhe_com_mouse(*form, kCanal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kCanal); }));
    // The channel's settings, locked; Salvar registers the IF once the operator agrees to lose
    // its own.
    EXPECT_EQ(DeQt(form->EditEndereco1Roteador->text()), "10.9.9.9");
    EXPECT_FALSE(form->EditEndereco1Roteador->isEnabled());
    ASSERT_TRUE(form->BitBtnTcpIp_Salvar->isEnabled());
    dialogos_.respostas = {BOTAO_SIM};
    QTest::mouseClick(form->BitBtnTcpIp_Salvar, Qt::LeftButton);
    EXPECT_EQ(textos_caixas(), std::vector<std::string>{Msg(114)});
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;100;");
    EXPECT_EQ(rede_gravada().Codigo, 255);

    // Opened again, the registered IF is on the shared interface; back on one of its own the
    // page is usable and Salvar leaves the channel.
    form.reset();
    auto registrado = abre();
    EXPECT_EQ(registrado->ComboBoxInterfaceComunic->currentIndex(), kCanal);
    ASSERT_TRUE(registrado->ComboBoxInterfaceComunic->isEnabled());
    escolhe_com_mouse(*registrado, kSsl);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*registrado, kSsl); }));
    EXPECT_TRUE(registrado->EditEndereco1Roteador_SSL->isEnabled());
    EXPECT_TRUE(registrado->EditPorta1Roteador_SSL->isEnabled());
    preenche_e_salva(*registrado, kSsl);
    espera_gravada(kSsl);
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;");
    EXPECT_FALSE(confcom().ExisteChave("CompartilhaCanalZV", "100"));
}

// Each label of grupo that names a field ends before it, its whole text shown with a gap of
// kFolga pixels before the field, and the field lies inside the group; grupo holds rotulos such
// labels.
constexpr int kFolga = 4;
void espera_rotulos_antes_dos_campos(const QWidget* grupo, int rotulos) {
    int vistos = 0;
    for (const QLabel* rotulo : grupo->findChildren<QLabel*>()) {
        const QWidget* campo = rotulo->buddy();
        if (campo == nullptr) continue;
        ++vistos;
        EXPECT_LE(rotulo->x() + rotulo->sizeHint().width() + kFolga, campo->x()) << DeQt(rotulo->text());
        EXPECT_LE(rotulo->x() + rotulo->width(), campo->x()) << DeQt(rotulo->text());
        EXPECT_LE(campo->x() + campo->width(), grupo->width()) << DeQt(rotulo->text());
    }
    EXPECT_EQ(vistos, rotulos);
}

TEST_F(EscolhaReal, TheSslLabelsEndBeforeTheirFields) {
    auto form = abre();
    escolhe_com_mouse(*form, kSsl);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kSsl); }));
    espera_rotulos_antes_dos_campos(form->GroupBox13, 4);
}

TEST_F(EscolhaReal, TheGatewayCodeLabelEndsBeforeItsField) {
    // The router interface enables the gateway code.
    auto form = abre();
    ASSERT_TRUE(mostra(*form, kRoteador));
    ASSERT_TRUE(form->GroupBoxCodTefGw->isVisible());
    ASSERT_TRUE(form->EditCodTefGw->isEnabled());
    espera_rotulos_antes_dos_campos(form->GroupBoxCodTefGw, 1);
    EXPECT_LE(form->GroupBoxCodTefGw->x() + form->GroupBoxCodTefGw->width(), form->TabSheetTcpIp->width());
}

}  // namespace

namespace {

// The entries the real window's saves and deletion leave in the change log, byte for byte: the
// parts separated by CR LF, the SSL page's markers without a trailing blank.
TEST_F(EscolhaReal, TheChangeLogEntriesOfTheSavesAndTheDeletionByteForByte) {
    auto form = abre();
    escolhe_com_teclas(*form, kSsl);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kSsl); }));
    preenche_e_salva(*form, kSsl);
    escolhe_com_teclas(*form, kRoteador);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kRoteador); }));
    preenche_e_salva(*form, kRoteador);
    dialogos_.respostas = {BOTAO_SIM};
    QTest::mouseClick(form->BitBtnTcpIp_Excluir, Qt::LeftButton);
    ASSERT_EQ(textos_.textos.size(), 3u);
    EXPECT_EQ(textos_.textos[0],
              "Banco Cem/Comunica\347\343o/\r\n"
              "[ Anterior ]Host: Roteador Korvo;Prim\341rio: Endere\347o - 10.0.0.3/Porta - 3000;\r\n"
              "[ Posterior ]Host: SSL;Prim\341rio: Endere\347o - 10.2.2.2/Porta - 443;");
    EXPECT_EQ(textos_.textos[1],
              "Banco Cem/Comunica\347\343o/\r\n"
              "[ Anterior ] Host: SSL;Prim\341rio: Endere\347o - 10.2.2.2/Porta - 443;\r\n"
              "[ Posterior ] Host: Roteador Korvo;Prim\341rio: Endere\347o - 10.3.3.3/Porta - 3003;");
    EXPECT_EQ(textos_.textos[2],
              "Banco Cem/Comunica\347\343o/ - Op\347\343o Exclus\343o\r\n"
              "[ Anterior ] Prim\341rio: Endere\347o - 10.3.3.3/Porta - 3003;\r\n"
              "[ Posterior ] ");
}

// Joining the shared channel, clicked and agreed, with comunic.cnf's new text refused: after
// the question, the box names comunic.cnf and the cause; confcom.ini keeps the IF unregistered
// with its own keys, comunic.cnf its network, the change log nothing.
TEST_F(EscolhaReal, JoiningTheSharedChannelWithComunicCnfRefusedChangesNothing) {
    confcom().EscreveTexto("Banco Cem", "IncluiTamanhoNoTamanhoTotal", "1");
    auto form = abre();
    escolhe_com_mouse(*form, kCanal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kCanal); }));
    ASSERT_TRUE(form->BitBtnTcpIp_Salvar->isEnabled());
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
    dialogos_.respostas = {BOTAO_SIM};
    {
        zvtest::ArquivoSomenteLeitura recusado(cnf());
        QTest::mouseClick(form->BitBtnTcpIp_Salvar, Qt::LeftButton);
    }
    EXPECT_EQ(textos_caixas(), (std::vector<std::string>{
                                   Msg(114), Msg(552) + "\n" + cnf() + ": " + std::strerror(EROFS)}));
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    EXPECT_EQ(confcom().LeTexto("CompartilhaCanalZV_260", "ifs"), "12;");
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(rede_gravada().Codigo, 10);
}

// The TCP/IP page saved over the IF's SSL entry, clicked, with comunic.cnf's new text refused:
// the SSL host names stay in confcom.ini with the entry in comunic.cnf, and the form opened
// anew shows the SSL page with the stored host name.
TEST_F(EscolhaReal, TheTcpIpPageOverAnSslEntryWithComunicCnfRefusedKeepsTheHostNames) {
    using zvtest::interface_host;
    using zvtest::registro;
    grava_cnf({registro(0, interface_host(1, 5)), registro(0, interface_host(2, 1)),
               registro(0, interface_host(3, 3)), registro(0, interface_host(4, 7)),
               registro(0, interface_host(6, 6)),
               registro(1, zvtest::rede_tcpip(10, 2, 0, "255.255.255.255", 65535,
                                              "255.255.255.255", 65535, 1, 2)),
               registro(1, zvtest::rede_tcpip(260, 4, 0, "10.9.9.9", 9000, "", 0, 0, 0)),
               registro(2, zvtest::le16(100) + zvtest::le16(10)),
               registro(2, zvtest::le16(278) + zvtest::le16(260))});
    confcom().EscreveTexto("Banco Cem", "HostNamePrimario", "srv.antigo");
    confcom().EscreveTexto("Banco Cem", "PortaPrimario", "443");
    auto form = abre();
    ASSERT_TRUE(mostra(*form, kSsl));
    escolhe_com_mouse(*form, kRoteador);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mostra(*form, kRoteador); }));
    digita(form->EditEndereco1Roteador, "10.3.3.3");
    digita(form->EditPorta1Roteador, "3003");
    ASSERT_TRUE(form->BitBtnTcpIp_Salvar->isEnabled());
    const std::string cnf_antes = zvtest::file_bytes(cnf());
    const std::string ini_antes = zvtest::file_bytes(confcom_caminho());
    {
        zvtest::ArquivoSomenteLeitura recusado(cnf());
        QTest::mouseClick(form->BitBtnTcpIp_Salvar, Qt::LeftButton);
    }
    EXPECT_EQ(textos_caixas(),
              std::vector<std::string>{Msg(552) + "\n" + cnf() + ": " + std::strerror(EROFS)});
    EXPECT_EQ(zvtest::file_bytes(cnf()), cnf_antes);
    EXPECT_EQ(zvtest::file_bytes(confcom_caminho()), ini_antes);
    EXPECT_TRUE(textos_.textos.empty());
    form.reset();
    auto reaberto = abre();
    ASSERT_TRUE(mostra(*reaberto, kSsl));
    EXPECT_EQ(DeQt(reaberto->EditEndereco1Roteador_SSL->text()), "srv.antigo");
    EXPECT_EQ(DeQt(reaberto->EditPorta1Roteador_SSL->text()), "443");
}

}  // namespace
