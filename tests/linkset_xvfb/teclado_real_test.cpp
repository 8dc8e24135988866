// Linkset2 by keyboard alone under xvfb-run (no window manager), with keys sent to the X
// server's keyboard focus (TecladoX):
// - the certificate question of the Web Services page ("... já existe, deseja substituí-lo?"),
//   asked right after the file chooser, is drawn on the screen and gives the keyboard back to
//   the form; the chooser's own
//   box for a name not found gives it back to the chooser;
// - cfkorvo-sim, the host program, run as a process of its own: it takes the keyboard when it
//   starts, its menu opens with Alt+L, the form it opens takes the keyboard, and the form's
//   Retornar (Alt+R) gives it back to the host's window.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linkset/comunicacao.h"
#include "linkset/hospedeiro.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/finterfacepdv.h"
#include "linkset/classes.h"
#include "linkset/mensagens.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "support/caixa_na_tela.h"
#include "support/comunic_cnf.h"
#include "support/teclado_x.h"
#include "support/temp_dir.h"
#include "support/vigia_modal.h"
#include "ui/perfil.h"

#include "../linkset/raiz_linkset.h"
#include "../linkset_qt/pagina_web.h"
#include "dialogos_roteirizados.h"

namespace {

using zvtest::TecladoX;

// Whether that window gets the X server's keyboard focus (waits for it).
bool ComTeclado(TecladoX& teclado, QWidget* janela) {
    return QTest::qWaitFor([&] { return teclado.Foco() == janela->winId(); });
}

// The Web Services page of a web-services module of network 10, IF 100 ("Banco Cem"), with the
// library's own boxes and choosers (Qt's, without a parent window, as in a host).
class CertificadoReal : public RaizPaginaWeb {
  protected:
    void SetUp() override {
        RaizPaginaWeb::SetUp();
        if (HasFatalFailure()) return;
        DefineDialogosLinkset(nullptr);
    }

    std::unique_ptr<Tf_Comunicacao> abre() { return pagina_web(modelo_); }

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
    std::unique_ptr<zvtest::PinturasDe> pinturas;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* escolha = qobject_cast<QFileDialog*>(modal); escolha != nullptr && !escolhido) {
            escolhido = true;
            EXPECT_TRUE(ComTeclado(teclado, escolha));
            // The file's path in the chooser's name field (typed by hand, were its characters
            // all on the keys the helper knows), then Enter.
            auto* nome = escolha->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (nome == nullptr) {
                ADD_FAILURE() << "the chooser has no name field";
                escolha->reject();
                return;
            }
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
            // The question is drawn on the screen, not a black rectangle, once it has painted.
            if (pinturas == nullptr) pinturas = std::make_unique<zvtest::PinturasDe>(caixa);
            if (!QTest::qWaitForWindowExposed(caixa) || pinturas->pinturas == 0) return;
            QCoreApplication::sendPostedEvents();
            zvtest::ConfereCaixaDesenhada(caixa);
            pergunta = caixa->text();
            EXPECT_TRUE(ComTeclado(teclado, caixa));
            teclado.Tecla(TecladoX::kEnter);
            zvtest::FechadaPor(caixa, "Enter");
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

// The operator types a name that does not exist in the certificate chooser and presses Enter:
// Qt's chooser says so in a box of its own, which Enter closes. The keyboard is the chooser's
// again (Escape leaves it), and then the form's.
TEST_F(CertificadoReal, TheKeyboardComesBackToTheChooserAfterItsFileNotFoundBox) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    PerfilIni(modulo()).EscreveInteiro("webservice", "certificadohabilitado", 1);
    auto form = abre();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    ASSERT_TRUE(ComTeclado(teclado, form.get()));
    const int linhas = form->GridCertificado->rowCount();

    QPointer<QFileDialog> escolha;
    QString aviso;
    bool deixado = false;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (auto* e = qobject_cast<QFileDialog*>(modal); e != nullptr && escolha == nullptr) {
            escolha = e;
            EXPECT_TRUE(ComTeclado(teclado, e));
            auto* nome = e->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (nome == nullptr) {
                ADD_FAILURE() << "the chooser has no name field";
                e->reject();
                return;
            }
            nome->setText(QString::fromStdString(std::string(raiz_ / "origem/nao-existe.pem")));
            teclado.Tecla(TecladoX::kEnter);
        } else if (auto* caixa = qobject_cast<QMessageBox*>(modal);
                   caixa != nullptr && aviso.isEmpty()) {
            aviso = caixa->text();
            EXPECT_TRUE(ComTeclado(teclado, caixa));
            teclado.Tecla(TecladoX::kEnter);
            zvtest::FechadaPor(caixa, "Enter");
            // The chooser has the keyboard again: Escape, typed there, leaves it.
            EXPECT_TRUE(ComTeclado(teclado, escolha));
            teclado.Tecla(TecladoX::kEscape);
            zvtest::FechadaPor(escolha, "Escape");
            deixado = true;
        }
    });
    vigia.start(5);
    form->BtnCertificado->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->BtnCertificado->hasFocus(); }));
    teclado.Tecla(TecladoX::kEspaco);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return deixado && QApplication::activeModalWidget() == nullptr; }));
    vigia.stop();
    EXPECT_TRUE(aviso.contains(QStringLiteral("nao-existe.pem"))) << aviso.toStdString();
    EXPECT_EQ(form->GridCertificado->rowCount(), linhas);
    EXPECT_TRUE(ComTeclado(teclado, form.get()));
}

class AtalhosWebReal : public RaizPaginaWeb {
  protected:
    void SetUp() override {
        RaizPaginaWeb::SetUp();
        if (HasFatalFailure()) return;
        DefineDialogosLinkset(&caixas_qt_);
    }
    void TearDown() override {
        DefineDialogosLinkset(nullptr);
        RaizPaginaWeb::TearDown();
    }
    DialogosEscolhaRoteirizada caixas_qt_;
    std::unique_ptr<TComunicacao> modelo_;
};

// Both certificate lists shown, the main one holding a.pem and the logon one b.pem. By keys
// alone: Alt+N adds the chosen file to the logon list and Alt+I another to the main list; with a
// row chosen in each grid, Alt+X asks about the logon list's file and removes it (Enter on the
// question), Alt+E the main list's. Each key presses its own button at once: none only moves the
// focus to a twin.
TEST_F(AtalhosWebReal, EachCertificateButtonHasAKeyOfItsOwn) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    for (const char* s : {"", "logon"}) {
        ASSERT_EQ(mkdir(salvo(s).c_str(), 0700), 0);
        PerfilIni(modulo()).EscreveInteiro("webservice", std::string("certificadohabilitado") + s,
                                           1);
    }
    zvtest::put_file(salvo("") + "/a.pem", certificado("a"));
    zvtest::put_file(salvo("logon") + "/b.pem", certificado("b"));
    auto form = pagina_web(modelo_, 2);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    ASSERT_TRUE(ComTeclado(teclado, form.get()));
    ASSERT_EQ(listados(form->GridCertificado), std::vector<std::string>{"a.pem"});
    ASSERT_EQ(listados(form->GridCertificadoLogon), std::vector<std::string>{"b.pem"});
    form->Edit_URL->setFocus();

    caixas_qt_.listas.push_back({arquivo("n.pem", "n")});
    caixas_qt_.listas.push_back({arquivo("i.pem", "i")});
    teclado.Tecla('n', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listados(form->GridCertificadoLogon) == std::vector<std::string>{"b.pem", "n.pem"};
    })) << "Alt+N added nothing to the logon list";
    teclado.Tecla('i', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listados(form->GridCertificado) == std::vector<std::string>{"a.pem", "i.pem"};
    })) << "Alt+I added nothing to the main list";
    EXPECT_EQ(listados(form->GridCertificadoLogon), (std::vector<std::string>{"b.pem", "n.pem"}));

    // Each question is answered by Enter once it is on the screen with the keyboard.
    std::vector<std::string> perguntas;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible() || !QTest::qWaitForWindowExposed(caixa)) return;
        if (!perguntas.empty() && perguntas.back() == DeQt(caixa->text())) return;
        perguntas.push_back(DeQt(caixa->text()));
        EXPECT_TRUE(ComTeclado(teclado, caixa));
        teclado.Tecla(TecladoX::kEnter);
        zvtest::FechadaPor(caixa, "Enter");
    });
    vigia.start(5);
    const auto linha_de = [](QTableWidget* grade, const std::string& nome) {
        for (int linha = 0; linha + 1 < grade->rowCount(); ++linha)
            if (DeQt(grade->item(linha, 0)->text()) == nome) return linha;
        return -1;
    };
    // One row is remembered for both grids: the row last chosen in either.
    const auto escolhe = [&](QTableWidget* grade, const std::string& nome) {
        grade->setCurrentCell(grade->rowCount() - 1, 0);
        grade->setCurrentCell(linha_de(grade, nome), 0);
        ASSERT_GE(grade->currentRow(), 0) << nome;
    };
    escolhe(form->GridCertificadoLogon, "b.pem");
    form->Edit_URL->setFocus();
    ASSERT_TRUE(ComTeclado(teclado, form.get()));
    teclado.Tecla('x', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listados(form->GridCertificadoLogon) == std::vector<std::string>{"n.pem"};
    })) << "Alt+X removed nothing from the logon list";
    ASSERT_TRUE(ComTeclado(teclado, form.get()));
    escolhe(form->GridCertificado, "a.pem");
    form->Edit_URL->setFocus();
    teclado.Tecla('e', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listados(form->GridCertificado) == std::vector<std::string>{"i.pem"};
    })) << "Alt+E removed nothing from the main list";
    vigia.stop();
    EXPECT_EQ(perguntas, (std::vector<std::string>{"Deseja excluir o certificado b.pem?",
                                                   "Deseja excluir o certificado a.pem?"}));
    EXPECT_EQ(listados(form->GridCertificadoLogon), std::vector<std::string>{"n.pem"});
}

// The PDV/Korvo interface form, shown as the host shows it, by keys alone: Alt+N ticks "Não
// codificada", Alt+O "Codificada", and Alt+C presses "Cancelar" (its question is asked) without
// ticking anything. Each key acts at once: none only moves the focus to a twin.
class AtalhosPdvReal : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        if (HasFatalFailure()) return;
        grava_linkset_bin("[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n"
                          "[IFS]\n100=Banco Cem\n");
        RegistraFormularios(EventoBiblioteca::Anexa);
        TInformacoesHost host{};
        host.CodigoRede = 10;
        host.CodigoIF = 100;
        GuardaInformacoesHost(host);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) delete w;
        RegistraFormularios(EventoBiblioteca::Desanexa);
        EsqueceHost();
        RaizComLog::TearDown();
    }
};

TEST_F(AtalhosPdvReal, CodificadaAndCancelarHaveKeysOfTheirOwn) {
    TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    QPointer<QWidget> janela = ObtemClasse("Tf_InterfacePDVKorvo")(nullptr);
    auto* form = dynamic_cast<Tf_InterfacePDVKorvo*>(janela.data());
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
    ASSERT_TRUE(ComTeclado(teclado, form));
    QAbstractButton* codificada = form->RadioGroupTipoMensagem->Botao(0);
    QAbstractButton* nao_codificada = form->RadioGroupTipoMensagem->Botao(1);
    ASSERT_TRUE(codificada->isChecked());
    form->EditNomeBase->setFocus();

    teclado.Tecla('n', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nao_codificada->isChecked(); }))
        << "Alt+N ticked nothing";
    ASSERT_TRUE(form->BitBtnCancelar->isEnabled());
    form->EditNomeBase->setFocus();
    teclado.Tecla('o', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return codificada->isChecked(); })) << "Alt+O ticked nothing";

    form->EditNomeBase->setFocus();
    dialogos_.caixas.clear();
    dialogos_.respostas.push_back(BOTAO_NAO);
    teclado.Tecla('c', TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogos_.caixas.empty(); }))
        << "Alt+C did not press Cancelar";
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, Msg(118));
    EXPECT_TRUE(codificada->isChecked());
}

// ---- cfkorvo-sim, the host program -----------------------------------------------------------

// A product root with cfkorvo-sim in APLIC.WIN (the library finds CfKorvo.ini beside the
// program), the network list and comunic.cnf; the program runs as a child on this test's display.
class HostReal : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::raiz_do_cfkorvo(raiz_.path(), KORVO_CFKORVO_SIM);
        zvtest::grava_linkset_bin(raiz_ / "APLIC.WIN/Linkset.bin", zvtest::kLinksetBinBancoCem);
        zvtest::grava_comunic(raiz_ / "config/comunic.cnf",
                              {zvtest::registro(0, zvtest::interface_host(1, 5))});
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string programa() const { return raiz_ / "APLIC.WIN/cfkorvo-sim"; }

    // Starts the program's menu window (network 10, IF 100).
    void inicia() {
        const std::string saida = raiz_ / "saida.txt";
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir((raiz_ / "APLIC.WIN").c_str()) != 0) _exit(120);
            const int o = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || dup2(o, 1) < 0 || dup2(o, 2) < 0) _exit(121);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            const std::string caminho = programa();
            execl(caminho.c_str(), caminho.c_str(), "--rede", "10", "--if", "100", nullptr);
            _exit(122);
        }
        ASSERT_GT(pid_, 0);
    }
    // The program's output so far.
    std::string saida() const { return zvtest::file_bytes(raiz_ / "saida.txt"); }

    // Waits until the keyboard is on a window other than fora (and not on the root window);
    // returns it, or XCB_NONE.
    xcb_window_t espera_teclado_fora_de(xcb_window_t fora) {
        xcb_window_t foco = XCB_NONE;
        const bool achado = QTest::qWaitFor(
            [&] {
                foco = teclado_.Foco();
                return foco != fora && foco != XCB_NONE && teclado_.FocoEmJanela();
            },
            30000);
        return achado ? foco : XCB_NONE;
    }

    // Whether a menu is open on the screen: a shown window the window manager would not see
    // (override-redirect), as a menu's is.
    bool menu_aberto() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        bool aberto = false;
        const xcb_window_t raiz = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* arvore = xcb_query_tree_reply(c, xcb_query_tree(c, raiz), nullptr)) {
            const xcb_window_t* filhas = xcb_query_tree_children(arvore);
            for (int i = 0; i < xcb_query_tree_children_length(arvore) && !aberto; ++i) {
                auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, filhas[i]),
                                                          nullptr);
                aberto = a != nullptr && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(a);
            }
            std::free(arvore);
        }
        xcb_disconnect(c);
        return aberto;
    }

    // Opens the menu with Alt+L and, once it is on the screen, the item of that number (1 the
    // first) with arrows and Enter.
    void abre_item(int numero) {
        teclado_.Tecla('l', TecladoX::kAlt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu_aberto(); }, 30000)) << "Alt+L opened no menu";
        for (int i = 1; i < numero; ++i) teclado_.Tecla(TecladoX::kBaixo);
        teclado_.Tecla(TecladoX::kEnter);
    }

    zvtest::TempDir raiz_;
    TecladoX teclado_;
    pid_t pid_ = -1;
};

// The program takes the keyboard when it starts; Alt+L opens its menu, whose fourth item opens
// the store form (Tf_Loja), which takes the keyboard; Alt+R (its Retornar) closes it and the
// keyboard is the program's window's again, whose menu opens the form again by keys.
TEST_F(HostReal, TakesTheKeyboardAndGivesItToTheFormsItOpensAndBack) {
    ASSERT_TRUE(teclado_.Conectado());
    // The keyboard may be on a window of this process, left by an earlier test.
    const xcb_window_t antes = teclado_.Foco();
    inicia();
    const xcb_window_t host = espera_teclado_fora_de(antes);
    ASSERT_NE(host, XCB_WINDOW_NONE) << "the program never took the keyboard\n" << saida();
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        ASSERT_NO_FATAL_FAILURE(abre_item(4));
        const xcb_window_t form = espera_teclado_fora_de(host);
        ASSERT_NE(form, XCB_WINDOW_NONE) << "the form never took the keyboard\n" << saida();
        teclado_.Tecla('r', TecladoX::kAlt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return teclado_.Foco() == host; }, 30000))
            << "the keyboard is on " << teclado_.Foco() << ", not on the program's window\n"
            << saida();
    }
    EXPECT_NE(saida().find("callback 0 0 "), std::string::npos) << saida();
}

// The settings form opened from the host program, moved through by Tab on the real keyboard,
// sends the host each field's hint as the settings layouts write it (callback code 100, the
// text in Windows-1252): every hint the host prints is one of those texts, and the first
// address field's own text comes once it is entered.
TEST_F(HostReal, TheFormsFieldHintsReachTheHostInTheLayoutsWords) {
    ASSERT_TRUE(teclado_.Conectado());
    zvtest::grava_comunic(raiz_ / "config/comunic.cnf",
                          {zvtest::registro(0, zvtest::interface_host(6, 6)),
                           zvtest::registro(1, zvtest::rede_tcpip(10, 6, 0, "10.0.0.1", 1, "",
                                                                  0, 0, 2))});
    const std::set<std::string> textos = {
        "Digite o endere\xE7o IP prim\xE1rio.",
        "Digite o endere\xE7o IP secund\xE1rio.",
        "Digite o Endere\xE7o Local.",
        "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP prim\xE1rio.",
        "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP secund\xE1rio.",
        "Digite o UserData.",
        "Digite o endere\xE7o remoto.",
        "Selecione o tipo de configura\xE7\xE3o da Porta de comunica\xE7\xE3o.",
        "Selecione o formato dos dados.",
        "Digite o tamanho do campo ASCII.",
        "Digite o tamanho do campo BCD.",
        "Digite o c\xF3" "digo TEF definido no Gateway.",
        "Digite o endere\xE7o IP ou o Host prim\xE1rio.",
        "Digite o endere\xE7o IP ou o Host secund\xE1rio.",
        "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP ou Host prim\xE1rio.",
        "Digite o n\xFAmero da porta Tcp para o endere\xE7o IP ou Host secund\xE1rio.",
    };
    // The non-empty hints the host printed so far.
    const auto dicas = [&] {
        std::vector<std::string> vistas;
        const std::string saida_ = saida();
        const std::string marca = "callback 0 100 ";
        for (size_t at = saida_.find(marca); at != std::string::npos;
             at = saida_.find(marca, at + 1)) {
            const size_t fim = saida_.find('\n', at);
            const std::string texto = saida_.substr(at + marca.size(), fim - at - marca.size());
            if (!texto.empty()) vistas.push_back(texto);
        }
        return vistas;
    };
    const xcb_window_t antes = teclado_.Foco();
    inicia();
    const xcb_window_t host = espera_teclado_fora_de(antes);
    ASSERT_NE(host, XCB_WINDOW_NONE) << "the program never took the keyboard\n" << saida();
    ASSERT_NO_FATAL_FAILURE(abre_item(1));
    ASSERT_NE(espera_teclado_fora_de(host), XCB_WINDOW_NONE)
        << "the form never took the keyboard\n" << saida();
    const std::string primeiro = "Digite o endere\xE7o IP prim\xE1rio.";
    const auto viu_primeiro = [&] {
        const auto v = dicas();
        return std::find(v.begin(), v.end(), primeiro) != v.end();
    };
    // Tab through the form's fields (it has fewer than 40 stops on the page shown), then wait
    // for the form to have handled the keys up to the first address field.
    for (int tecla = 0; tecla < 40; ++tecla) teclado_.Tecla(TecladoX::kTab);
    EXPECT_TRUE(QTest::qWaitFor(viu_primeiro, 30000)) << saida();
    for (const std::string& d : dicas()) EXPECT_EQ(textos.count(d), 1u) << d;
}

}  // namespace
