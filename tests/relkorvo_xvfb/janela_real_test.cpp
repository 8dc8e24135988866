// The main window as a real X11 window, under xvfb-run (no window manager), with its real
// dialogs and message boxes:
// - shown maximised, laid out over the screen's available area, grabbed and compared with the
//   committed reference picture (the grab is kept as relkorvo_janela.png in the test's working
//   directory);
// - taking the keyboard when shown, also without a window manager, and covering a 1024x768
//   screen (a run of its own under a screen of that size);
// - a day file that appears while a dialog is open, listed when the window is active again,
//   with the clerk's choices kept; the movement summary and the grid's cells in a fixed-pitch
//   font, the summary's "Classifica Por" list shown whole; the grid's titles in one font
//   before and after the pending maintenance;
// - the flows that end in one of the program's dialogs or boxes (search, time interval, a
//   printer that cannot start, a log option without journals), each followed by the window
//   becoming active again, as any desktop makes it: what the user asked for stays on screen;
// - by keyboard alone, with keys sent to the X server's keyboard focus (TecladoX): a dialog and
//   a message box opened and closed by keys give the keyboard back to the window, whose menu
//   keys then work; Escape leaves the search dialog;
// - printing from the instalment report's preview: its print button on its bar at any width,
//   Ctrl+P, the PDF file written after a print that failed, a print that cannot begin told in a
//   box, and the print dialog's file chooser giving the keyboard back;
// - the pending maintenance's confirmation sent to a module behind the real PDV queues: the
//   window the user's while the switch settles the record, then its outcome told.
// - a clerk of the root's group listing the pending records on a root as the installation
//   leaves it, without the column file: the default columns and the rows shown, nothing made.
//
// To regenerate the reference after a deliberate change of the layout, run this test with
// KORVO_REGENERA_REFERENCIA=1 in its environment (see docs/tools.md); it then writes the grab over
// tests/relkorvo_xvfb/referencia/janela_relat.png and passes.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <iostream>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <optional>
#include <thread>

#include "../relkorvo/blocos_totais.h"
#include "../relkorvo/listagem_fixture.h"
#include "../relkorvo/servidor_ftp.h"
#include "framework/cabecalho_pdv.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "paylnk/paylnk.h"
#include "qtui/dialogos_qt.h"
#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "relkorvo/decisao_pendente.h"
#include "relkorvo_qt/dialogos_relat.h"
#include "relkorvo_qt/impressora_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/colunas.h"
#include "report/mksqlite.h"
#include "report/registro.h"
#include "report/resumo.h"
#include "runtime/cp1252.h"
#include "runtime/errors.h"
#include "report/totais.h"
#include "stores/journal_record.h"
#include "stores/trn_record.h"
#include "support/fuse_holder.h"
#include "support/imagem_diff.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/chave_pdv_fixa.h"
#include "support/rastro_raiz.h"
#include "support/child_process.h"
#include "support/pdvpeer/switch_side.h"
#include "support/scoped_env.h"
#include "support/teclado_x.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;

using JanelaReal = zvtest::RaizRelkorvo;

// The font resolves to a fixed-pitch face on this machine: its narrowest and widest letters
// take the same room.
void EsperaLarguraFixa(const QFont& fonte) {
    const QFontInfo info(fonte);
    EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    const QFontMetrics medidas(fonte);
    EXPECT_EQ(medidas.horizontalAdvance(QStringLiteral("iiiiiiiiii")),
              medidas.horizontalAdvance(QStringLiteral("WWWWWWWWWW")))
        << info.family().toStdString();
}

TEST_F(JanelaReal, MaximisedWindowMatchesTheReferencePicture) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The reference was taken on the suites' screen; CTest gives this suite one.
    if (QGuiApplication::primaryScreen()->geometry().size() != QSize(1280, 1024))
        GTEST_SKIP() << "the reference picture needs a 1280x1024 screen (xvfb-run -a -s "
                        "\"-screen 0 1280x1024x24\")";
    EscreveLoja("00123");
    Tf_relat& j = Cria();
    ASSERT_TRUE(j.FormCreate());
    std::unique_ptr<JanelaRelat> janela(CriaFormularios(j));
    janela->MostraMaximizada();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    // Without a window manager the state is recorded, and the window covers the screen all
    // the same.
    EXPECT_TRUE(janela->windowState().testFlag(Qt::WindowMaximized));
    // The window takes the focus itself (nothing else gives it here), so that the picture shows
    // the focused date combo.
    EXPECT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela->windowTitle().isEmpty(); }));
    QTest::qWait(200);
    EXPECT_EQ(j.TipoRelatorio, 1);
    EXPECT_TRUE(janela->windowTitle().startsWith(QString::fromUtf8("Relatórios de Transações")));
    EXPECT_EQ(janela->size(), janela->screen()->availableGeometry().size());

    const QImage grab = janela->grab().toImage();
    ASSERT_TRUE(grab.save("relkorvo_janela.png"));
    const std::string referencia = std::string(KORVO_TESTS_DIR) +
                                   "/relkorvo_xvfb/referencia/janela_relat.png";
    if (std::getenv("KORVO_REGENERA_REFERENCIA") != nullptr) {
        ASSERT_TRUE(grab.save(QString::fromStdString(referencia)));
        return;
    }
    const QImage esperada(QString::fromStdString(referencia));
    ASSERT_FALSE(esperada.isNull()) << referencia;
    EXPECT_LT(zvtest::diferenca_imagens(grab, esperada), 0.01);
}

// A root with one journal of 12/12/2026, the window with the program's own message boxes
// (DialogosQt) over it.
class FluxoReal : public zvtest::RaizListagem {
  protected:
    void SetUp() override {
        RaizListagem::SetUp();
        ambiente.dialogs = &dialogos_;
    }
    void TearDown() override {
        ParaVigias();
        janela_qt.reset();
        LiberaTabResumo();
        RaizListagem::TearDown();
    }
    // Ends every watch QuandoModal set: its step holds references into the finished case's
    // frame, so none may fire in a later case.
    void ParaVigias() {
        for (QPointer<QTimer>& vigia : vigias_) delete vigia.data();
        vigias_.clear();
    }

    // Creates the window and shows it; ativa: the window also takes the focus. Returns once
    // the first activation has run (the title is set).
    Tf_relat& Abre(bool ativa = true) {
        Tf_relat& j = Inicia();
        janela_qt.reset(CriaFormularios(j));
        dialogos_.DefinePai(janela_qt.get());
        janela_qt->resize(1100, 800);
        janela_qt->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(janela_qt.get()));
        if (ativa) Ativa();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !janela_qt->windowTitle().isEmpty(); }));
        return j;
    }
    // The window becomes the active window again (a desktop does it when a dialog closes).
    void Ativa() {
        janela_qt->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        QCoreApplication::processEvents();
    }

    // Runs passo on the next modal window of that object name (a message box when the name is
    // empty) once it is shown.
    // The watch is the case's own (no parent): it ends when its step has run or when the case
    // ends (ParaVigias), whichever comes first, never later.
    void QuandoModal(const char* nome, std::function<void(QWidget*)> passo) {
        auto* vigia = new QTimer();
        vigias_.emplace_back(vigia);
        vigia->setInterval(5);
        QObject::connect(vigia, &QTimer::timeout, vigia, [vigia, nome, passo] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) return;
            const bool caixa = qobject_cast<QMessageBox*>(modal) != nullptr;
            if (*nome == '\0' ? !caixa : modal->objectName() != QString::fromLatin1(nome)) return;
            vigia->stop();
            vigia->deleteLater();
            passo(modal);
        });
        vigia->start();
    }
    // A dialog takes the focus, as a desktop gives it to a dialog that opens.
    static void Foca(QWidget* dialogo) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialogo)) << dialogo->objectName().toStdString();
        dialogo->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() ==
                                                 dialogo->windowHandle(); }))
            << dialogo->objectName().toStdString();
    }
    // Whether the window gets the X server's keyboard focus (waits for it).
    bool ComTeclado(QWidget* janela) {
        return QTest::qWaitFor([&] { return teclado_.Foco() == janela->winId(); });
    }
    // Answers the next message box with botao, keeping its text in texto (when given).
    void RespondeCaixa(QMessageBox::StandardButton botao, QString* texto = nullptr) {
        QuandoModal("", [botao, texto](QWidget* w) {
            auto* caixa = static_cast<QMessageBox*>(w);
            if (texto != nullptr) *texto = caixa->text();
            QAbstractButton* b = caixa->button(botao);
            if (b == nullptr) {
                ADD_FAILURE() << "no such button in " << caixa->text().toStdString();
                caixa->reject();
                return;
            }
            QTest::mouseClick(b, Qt::LeftButton);
        });
    }

    template <typename W>
    W* Filho(QWidget* pai, const char* nome) {
        W* w = pai->findChild<W*>(QString::fromLatin1(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    void ClicaListar() {
        QTest::mouseClick(Filho<QPushButton>(janela_qt.get(), "BitBtn_Listar"), Qt::LeftButton);
    }
    // "Configurar" of the open window, whose program folder holds colsetup: once the
    // column-setup program has the X server's keyboard, antes runs and the key tecla goes to it.
    // A failure when it never took the keyboard (it is then ended, so that the test ends).
    void TeclaNoColsetup(uint32_t tecla, const std::function<void()>& antes = {}) {
        ASSERT_TRUE(teclado_.Conectado());
        ASSERT_TRUE(ComTeclado(janela_qt.get()));
        const xcb_window_t janela = janela_qt->winId();
        std::atomic<bool> teclou{false};
        std::thread mao([&] {
            zvtest::TecladoX teclado;
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < limite) {
                if (teclado.Foco() != janela && teclado.FocoEmJanela()) {
                    if (antes) antes();
                    teclado.Tecla(tecla);
                    teclou = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            for (const auto& e : std::filesystem::directory_iterator("/proc")) {
                std::ifstream stat(e.path() / "stat");
                std::string pid, nome, estado, pai;
                if (stat >> pid >> nome >> estado >> pai && pai == std::to_string(getpid()) &&
                    nome == "(colsetup)")
                    kill(std::stoi(pid), SIGTERM);
            }
        });
        janela_qt->Acao("Configurar1")->trigger();
        mao.join();
        ASSERT_TRUE(teclou) << "the column-setup program never took the keyboard";
    }
    // Every text the grid on screen shows, from its model.
    QStringList TextosGrade() {
        auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
        QStringList textos;
        const QAbstractItemModel* m = grade->model();
        for (int l = 0; l < m->rowCount(); ++l)
            for (int c = 0; c < m->columnCount(); ++c)
                textos << m->data(m->index(l, c)).toString();
        return textos;
    }
    // Dark pixels of the totals picture on screen (none when it is blank).
    int PixelsEscurosTotais() {
        const QImage imagem =
            Filho<QLabel>(janela_qt.get(), "img_totais")->pixmap().toImage();
        int escuros = 0;
        for (int y = 0; y < imagem.height(); ++y)
            for (int x = 0; x < imagem.width(); ++x)
                if (qGray(imagem.pixel(x, y)) < 128) ++escuros;
        return escuros;
    }

    DialogosQt dialogos_;
    std::unique_ptr<JanelaRelat> janela_qt;
    zvtest::TecladoX teclado_;
    std::vector<QPointer<QTimer>> vigias_;   // QuandoModal's watches
};

// The window's view, forwarded, with a look at the grid at every pause of a listing's reading
// that showed rows: once the pending events have run, the grid on the X server's screen is what
// its rows paint, and its scroll range is the one a full layout gives.
class VistoriaLotes : public VisaoRelat {
  public:
    VistoriaLotes(JanelaRelat& janela, QTableView& grade) : janela_(janela), grade_(grade) {}

    void Atualiza() override { janela_.Atualiza(); }
    void Fecha() override { janela_.Fecha(); }
    void CursorEspera(bool espera) override { janela_.CursorEspera(espera); }
    void MostraKorPend() override { janela_.MostraKorPend(); }
    void MostraConfTcpip() override { janela_.MostraConfTcpip(); }
    void ProcessaMensagens() override {
        const int antes = grade_.model()->rowCount();
        const bool tela_cheia = grade_.rowAt(grade_.viewport()->height() - 1) >= 0;
        janela_.ProcessaMensagens();
        Assenta();
        const int depois = grade_.model()->rowCount();
        if (depois == antes) return;
        linhas.push_back(depois);
        ++(tela_cheia ? lotes_abaixo : lotes_na_tela);
        if (NaTela() != Pintura()) ++telas_diferentes;
        const int maximo = grade_.verticalScrollBar()->maximum();
        // The full layout repaints the grid: that paint is done before the reading goes on.
        grade_.doItemsLayout();
        if (grade_.verticalScrollBar()->maximum() != maximo) ++escalas_diferentes;
        Assenta();
    }

    // Runs the pending events: layouts, then the paints they ask for.
    static void Assenta() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    // The grid's rows on the X server's screen, and as they paint now.
    QImage NaTela() const {
        QWidget* janela = grade_.window();
        const QPoint origem = grade_.viewport()->mapTo(janela, QPoint(0, 0));
        return janela->screen()
            ->grabWindow(janela->winId(), origem.x(), origem.y(), grade_.viewport()->width(),
                         grade_.viewport()->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage Pintura() const {
        return grade_.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::vector<int> linhas;     // the grid's rows after each pause that showed rows
    int lotes_na_tela = 0;       // rows shown while the rows on screen left room below them
    int lotes_abaixo = 0;        // rows shown below a screen full of rows
    int telas_diferentes = 0;
    int escalas_diferentes = 0;

  private:
    JanelaRelat& janela_;
    QTableView& grade_;
};

// A listing shows its rows while it reads: a batch at every pause of the reading here (every
// 100 records), ten rows each (the PDV typed in its filter). Each batch's rows reach the screen,
// those that fill the grid and those below it, whose scroll range grows; the grid at the end is
// the one a listing with the usual batches gives, on screen as well.
TEST_F(FluxoReal, RowsShownWhileReadingReachTheScreenAndTheEndIsTheWholeListing) {
    std::vector<RegistroBuilder> registros;
    for (int i = 1; i <= 900; ++i) {
        RegistroBuilder r = Compra(i, std::to_string(100000 + i));
        if (i % 10 == 0) r.Terminal("PDV002");
        registros.push_back(r);
    }
    Diario(registros);
    Tf_relat& j = Abre();
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    VistoriaLotes vistoria(*janela_qt, *grade);
    j.DefineVisao(&vistoria);
    janela_qt->DefineIntervaloLote(0);
    QLineEdit* pdv = Filho<QComboBox>(janela_qt.get(), "cb_ident_pdv")->lineEdit();
    pdv->selectAll();
    QTest::keyClicks(pdv, QStringLiteral("pdv002"));
    QTest::keyClick(pdv, Qt::Key_Return);
    ASSERT_EQ(j.cb_ident_pdv.texto, "PDV002");

    ClicaListar();
    const int total = 90 + 2;
    ASSERT_EQ(grade->model()->rowCount(), total);
    ASSERT_FALSE(vistoria.linhas.empty());
    EXPECT_LT(vistoria.linhas.front(), total);  // rows on screen before the file was read
    EXPECT_GE(vistoria.lotes_na_tela, 2);
    EXPECT_GE(vistoria.lotes_abaixo, 2);
    EXPECT_EQ(vistoria.telas_diferentes, 0);
    EXPECT_EQ(vistoria.escalas_diferentes, 0);

    // The end: every row of the controller's grid, on screen as it paints.
    VistoriaLotes::Assenta();
    const QStringList em_lotes = TextosGrade();
    const GradeAlinhada& celulas = j.StringGrid_relatorio;
    ASSERT_EQ(celulas.Linhas(), size_t(total));
    for (size_t l = 0; l < celulas.Linhas(); ++l)
        for (size_t c = 0; c < celulas.Colunas(); ++c)
            ASSERT_EQ(em_lotes[int(l * celulas.Colunas() + c)], ParaQt(celulas.Celula(c, l)));
    EXPECT_TRUE(em_lotes.contains(QStringLiteral("000100900")));
    const QImage tela = vistoria.NaTela();
    EXPECT_EQ(tela, vistoria.Pintura());

    // The same listing with the usual batches gives the same grid and the same screen.
    janela_qt->DefineIntervaloLote(JanelaRelat::kIntervaloLoteMs);
    ClicaListar();
    VistoriaLotes::Assenta();
    EXPECT_EQ(TextosGrade(), em_lotes);
    EXPECT_EQ(vistoria.NaTela(), tela);
    j.DefineVisao(janela_qt.get());
}

TEST_F(FluxoReal, StartsUpWithTheFocusAndListsWithAltL) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Diario({Compra(1, "111")});
    Tf_relat& j = Abre(/*ativa=*/false);
    EXPECT_EQ(janela_qt->windowTitle(),
              QString::fromUtf8("Relatórios de Transações do Korvo - Log Único - Versão "
                                "2.0.13.100"));
    auto* datas = Filho<QComboBox>(janela_qt.get(), "cb_data_log");
    EXPECT_EQ(datas->currentText(), QStringLiteral("12/12/2026"));
    EXPECT_EQ(Filho<QComboBox>(janela_qt.get(), "cb_ident_pdv")->currentText(),
              QStringLiteral("TODOS"));
    EXPECT_EQ(Filho<QComboBox>(janela_qt.get(), "cb_cod_empresa")->currentText(),
              QStringLiteral("TODAS"));
    EXPECT_TRUE(janela_qt->Acao("Todas1")->isChecked());
    // Nothing here gives the window the keyboard (no window manager, no click): it takes it
    // itself when shown, and Alt+L presses "&Listar".
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
    QTest::keyClick(janela_qt.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
    EXPECT_EQ(j.TipoRelatorio, 1);
}

// A day file that appears while one of the program's dialogs is open (a new day after
// midnight) is in the date list when the window is active again; the report kind, the filters
// and the listing on screen stay as the clerk left them.
TEST_F(FluxoReal, ADayFileCreatedWhileADialogIsOpenIsListedWhenItCloses) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Tf_relat& j = Abre();
    janela_qt->Acao("ComprasCrdito1")->trigger();
    QLineEdit* pdv = Filho<QComboBox>(janela_qt.get(), "cb_ident_pdv")->lineEdit();
    pdv->selectAll();
    QTest::keyClicks(pdv, QStringLiteral("pdv001"));
    QTest::keyClick(pdv, Qt::Key_Return);
    const int32_t tipo = j.TipoRelatorio;
    ASSERT_NE(tipo, 1);
    ClicaListar();
    const QStringList listados = TextosGrade();
    ASSERT_TRUE(listados.contains(QStringLiteral("000000222")));
    auto* datas = Filho<QComboBox>(janela_qt.get(), "cb_data_log");
    ASSERT_EQ(datas->findText(QStringLiteral("13/12/2026")), -1);

    bool aberto = false;
    QuandoModal("TfrmConf_Tcpip", [&](QWidget* d) {
        aberto = true;
        Foca(d);
        EXPECT_FALSE(janela_qt->isActiveWindow());
        Escreve("log/log_1213.dat", Cabecalho());
        static_cast<QDialog*>(d)->reject();
    });
    janela_qt->Acao("ConfiguraTCPIP1")->trigger();
    Ativa();
    ASSERT_TRUE(aberto);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return datas->findText(QStringLiteral("13/12/2026")) >= 0; }));
    EXPECT_EQ(datas->currentText(), QStringLiteral("12/12/2026"));
    EXPECT_TRUE(janela_qt->Acao("ComprasCrdito1")->isChecked());
    EXPECT_FALSE(janela_qt->Acao("Todas1")->isChecked());
    EXPECT_EQ(j.TipoRelatorio, tipo);
    EXPECT_EQ(Filho<QComboBox>(janela_qt.get(), "cb_ident_pdv")->currentText(),
              QStringLiteral("PDV001"));
    EXPECT_EQ(TextosGrade(), listados);
}

// By keyboard alone on a desktop without a window manager: Alt+P opens the search dialog, which
// takes the keyboard; the NSU typed and Enter search and close it; the keyboard is the window's
// again, and Alt+L lists the whole day.
TEST_F(FluxoReal, TheKeyboardComesBackAfterADialogClosedByKeys) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Abre(/*ativa=*/false);
    ASSERT_TRUE(teclado_.Conectado());
    ASSERT_TRUE(ComTeclado(janela_qt.get()));
    bool digitado = false;
    QuandoModal("TfrmPesquisa", [&](QWidget* d) {
        ASSERT_TRUE(ComTeclado(d));
        teclado_.Digita("000000222");
        teclado_.Tecla(zvtest::TecladoX::kEnter);
        digitado = true;
    });
    ASSERT_TRUE(teclado_.Tecla('p', zvtest::TecladoX::kAlt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000222")); }));
    EXPECT_TRUE(digitado);
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));

    EXPECT_TRUE(ComTeclado(janela_qt.get()));
    teclado_.Tecla('l', zvtest::TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
}

// The same with a message box: Enter in the empty search dialog answers "Campo Vazio", whose
// box takes the keyboard and is closed by Enter; the dialog closes after it, and the keyboard
// is the window's again. Escape leaves the search dialog without a search, and the keyboard is
// the window's again too.
TEST_F(FluxoReal, TheKeyboardComesBackAfterABoxAndEscapeLeavesTheSearch) {
    Diario({Compra(1, "111")});
    Tf_relat& j = Abre(/*ativa=*/false);
    ASSERT_TRUE(teclado_.Conectado());
    ASSERT_TRUE(ComTeclado(janela_qt.get()));
    QString caixa;
    QuandoModal("TfrmPesquisa", [&](QWidget* d) {
        ASSERT_TRUE(ComTeclado(d));
        QuandoModal("", [&](QWidget* b) {
            caixa = static_cast<QMessageBox*>(b)->text();
            ASSERT_TRUE(ComTeclado(b));
            teclado_.Tecla(zvtest::TecladoX::kEnter);
        });
        teclado_.Tecla(zvtest::TecladoX::kEnter);
    });
    ASSERT_TRUE(teclado_.Tecla('p', zvtest::TecladoX::kAlt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caixa.isEmpty() && !j.pesquisa_ativa; }));
    EXPECT_EQ(caixa, QStringLiteral("Campo Vazio"));
    EXPECT_TRUE(ComTeclado(janela_qt.get()));

    bool aberto = false;
    QuandoModal("TfrmPesquisa", [&](QWidget* d) {
        aberto = true;
        ASSERT_TRUE(ComTeclado(d));
        teclado_.Digita("12");
        teclado_.Tecla(zvtest::TecladoX::kEscape);
        // A dialog Escape left open is closed here, so that the test ends.
        if (!QTest::qWaitFor([&] { return !d->isVisible(); }, 20000)) {
            ADD_FAILURE() << "Escape left the search dialog open";
            static_cast<QDialog*>(d)->reject();
        }
    });
    ASSERT_TRUE(teclado_.Tecla('p', zvtest::TecladoX::kAlt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return aberto && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_FALSE(j.pesquisa_ativa);
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));
    EXPECT_TRUE(ComTeclado(janela_qt.get()));
    teclado_.Tecla('l', zvtest::TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
}

// "Resumo de Movimento" lines up its columns: its list is drawn in a fixed-pitch font,
// whatever fonts the machine has.
TEST_F(FluxoReal, TheMovementSummaryIsDrawnInAFixedPitchFont) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Abre();
    janela_qt->Acao("ResumodeVendas1")->trigger();
    ClicaListar();
    auto* resumo = Filho<QListWidget>(janela_qt.get(), "ListBox_RESUMO");
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumo->isVisible() && resumo->count() > 0; }));
    EsperaLarguraFixa(resumo->font());
    EXPECT_TRUE(QFontInfo(resumo->font()).bold());
}

// The listing grid lines up its columns of figures: its cells are drawn in a fixed-pitch font
// of the program's size, whatever fonts the machine has.
TEST_F(FluxoReal, TheGridsCellsAreDrawnInAFixedPitchFont) {
    Diario({Compra(1, "111")});
    Abre();
    ClicaListar();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    EsperaLarguraFixa(grade->font());
    EXPECT_EQ(grade->font().pointSize(), 8);
}

// "Resumo de Movimento" offers its "Classifica Por" list whole, at the usual screen widths:
// every item lies inside the list's visible area, its text included, the list does not scroll,
// and no box around it cuts it.
TEST_F(FluxoReal, TheSummarysSortListShowsAllItsItems) {
    Diario({Compra(1, "111")});
    Abre();
    janela_qt->Acao("ResumodeVendas1")->trigger();
    auto* lista = Filho<QListWidget>(janela_qt.get(), "list_classifica");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->isVisible(); }));
    ASSERT_EQ(lista->count(), 3);
    for (const QSize tamanho : {QSize(1366, 768), QSize(1024, 768)}) {
        SCOPED_TRACE(tamanho.width());
        janela_qt->setGeometry(QRect(QPoint(0, 0), tamanho));
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela_qt->size() == tamanho; }));
        QCoreApplication::processEvents();
        const QRect area = lista->viewport()->rect();
        for (int i = 0; i < lista->count(); ++i) {
            const QRect lugar = lista->visualItemRect(lista->item(i));
            EXPECT_TRUE(area.contains(lugar)) << lista->item(i)->text().toStdString() << ": "
                                              << lugar.top() << ".." << lugar.bottom() << " in "
                                              << area.height();
        }
        EXPECT_GE(area.width(), lista->sizeHintForColumn(0));
        EXPECT_EQ(lista->verticalScrollBar()->maximum(), 0);
        for (QWidget* w = lista; w->parentWidget() != janela_qt->centralWidget();
             w = w->parentWidget())
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
                << w->objectName().toStdString() << " in "
                << w->parentWidget()->objectName().toStdString();
    }
}

// Clicks the check box of item i of a check list, where the list's style draws it.
void ClicaMarca(QListWidget* lista, int i) {
    QListWidgetItem* item = lista->item(i);
    ASSERT_NE(item, nullptr);
    lista->scrollToItem(item);
    QStyleOptionViewItem opcao;
    opcao.initFrom(lista->viewport());
    opcao.rect = lista->visualItemRect(item);
    opcao.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opcao.checkState = item->checkState();
    opcao.text = item->text();
    opcao.font = lista->font();
    opcao.fontMetrics = QFontMetrics(lista->font());
    const QRect marca =
        lista->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opcao, lista);
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, marca.center());
}

// The lines of a text file cut at its CR LF, each without its trailing blanks.
QStringList LinhasArquivo(const std::string& caminho) {
    QStringList linhas;
    for (const QString& l :
         ParaQt(zvtest::file_bytes(caminho)).split(QStringLiteral("\r\n")))
        linhas << QString(l).remove(QRegularExpression(QStringLiteral("\\s+$")));
    return linhas;
}

// "Resumo de Movimento" › "Classifica Por" ticked by mouse in the window is the summary's: on a
// day of three PDVs, "PDV" gives a block per company and PDV, on screen and in "Para Arquivo"'s
// RSM file (the file the upload sends); "Autorizador" gives the authoriser lines; untick them
// and the summary is one block again. A change of the date unticks "PDV", on screen too.
TEST_F(FluxoReal, TheSummarysSortChoiceReachesTheSummaryAndItsFile) {
    std::vector<RegistroBuilder> registros;
    for (int i = 1; i <= 3; ++i) {
        RegistroBuilder r = Compra(i, std::to_string(100 + i));
        r.Terminal("PDV0000" + std::to_string(i));
        registros.push_back(r);
    }
    Diario(registros);
    Tf_relat& j = Abre();
    janela_qt->Acao("ResumodeVendas1")->trigger();
    auto* lista = Filho<QListWidget>(janela_qt.get(), "list_classifica");
    auto* resumo = Filho<QListWidget>(janela_qt.get(), "ListBox_RESUMO");
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->isVisible(); }));
    ASSERT_EQ(lista->count(), 3);
    const std::string rsm = raiz + "lst/" + getpwuid(geteuid())->pw_name + "/RSM_1212.PRN";
    const QStringList por_pdv = {QStringLiteral("00000001  PDV PDV00001"),
                                 QStringLiteral("00000001  PDV PDV00002"),
                                 QStringLiteral("00000001  PDV PDV00003")};
    struct Caso {
        const char* nome;
        std::vector<bool> marcas;   // PDV, Produto, Autorizador
        QStringList chaves;         // the key lines, in order
        bool autorizador;           // the "Autorizador" header line and the authoriser's line
    };
    const Caso casos[] = {
        {"PDV", {true, false, false}, por_pdv, false},
        {"PDV and Autorizador", {true, false, true}, por_pdv, true},
        {"Autorizador", {false, false, true}, {QStringLiteral("00000001")}, true},
        {"Produto", {false, true, false}, {QStringLiteral("00000001")}, false},
        {"none", {false, false, false}, {QStringLiteral("00000001")}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        for (int i = 0; i < 3; ++i) {
            const Qt::CheckState quer = c.marcas[size_t(i)] ? Qt::Checked : Qt::Unchecked;
            if (lista->item(i)->checkState() != quer) ClicaMarca(lista, i);
            ASSERT_EQ(lista->item(i)->checkState(), quer) << i;
        }
        ClicaListar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !j.ComandoEmAndamento() && resumo->count() > 0; }));
        QStringList tela;
        for (int l = 0; l < resumo->count(); ++l) tela << resumo->item(l)->text().trimmed();
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        Ativa();
        ASSERT_EQ(caixa, ParaQt(" Arquivo gerado [" + rsm + "]."));
        const QStringList arquivo = LinhasArquivo(rsm);
        const QStringList* const mostradas[] = {&tela, &arquivo};
        for (const QStringList* linhas : mostradas) {
            QStringList chaves;
            for (const QString& l : *linhas)
                if (l.startsWith(QStringLiteral("0000000"))) chaves << l;
            EXPECT_EQ(chaves, c.chaves) << linhas->join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(linhas->contains(QStringLiteral("Autorizador")), c.autorizador);
            EXPECT_EQ(linhas->contains(QStringLiteral("Sollo")), c.autorizador);
        }
    }

    // A new date in the combo unticks "PDV": the window shows it, and the summary has no PDV.
    ClicaMarca(lista, 0);
    ASSERT_EQ(lista->item(0)->checkState(), Qt::Checked);
    auto* datas = Filho<QComboBox>(janela_qt.get(), "cb_data_log");
    datas->showPopup();
    QAbstractItemView* vista = datas->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vista->isVisible(); }));
    const QModelIndex dia = vista->model()->index(datas->findText(QStringLiteral("12/12/2026")), 0);
    ASSERT_TRUE(dia.isValid());
    QTest::mouseClick(vista->viewport(), Qt::LeftButton, {}, vista->visualRect(dia).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vista->isVisible(); }));
    EXPECT_EQ(lista->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(j.list_classifica_marcado, (std::vector<bool>{false, false, false}));
}

// Opens of the journal files for writing are refused, as the kernel refuses them to a clerk of
// the root's group; the rest as usual.
int32_t (*g_abre_real)(ZV_FILE**, const char*, uint32_t) = nullptr;
int32_t AbreSoParaLer(ZV_FILE** arquivo, const char* caminho, uint32_t flags) {
    if ((flags & ZV_OPEN_READWRITE) == ZV_OPEN_READWRITE) return ZV_EACCES;
    return g_abre_real(arquivo, caminho, flags);
}
// The day file opens once (for the listing's reading); every later open is refused.
int g_aberturas = 0;
int32_t AbreUmaVez(ZV_FILE** arquivo, const char* caminho, uint32_t flags) {
    if (++g_aberturas > 1) return ZV_EACCES;
    return g_abre_real(arquivo, caminho, flags);
}

// A listing classified by "Pdv" ticked in the window, of a day of four purchases (100,00,
// 12,50, 80,00 and 75,00) and the cancellation of the 12,50 one, written by "Para Arquivo":
// - where the journal may only be read, as for a clerk, the cancellation counts as it does for
//   root, on screen and in the file, with no box;
// - where the day file cannot be read again for the totals, a box names it and no listing is
//   shown, nor offered to print or file: no short total anywhere, the report written before
//   left as it was (the refusal's other commands: ARefusedSortedListingIsNeitherFiledPrinted...).
TEST_F(FluxoReal, AClassifiedListingOfADayWithACancellationHasItsTotalsOrSaysWhy) {
    const char* valores[] = {"0000000010000", "0000000001250", "0000000008000", "0000000007500"};
    std::vector<RegistroBuilder> registros;
    for (int i = 1; i <= 4; ++i) {
        RegistroBuilder compra = Compra(i < 3 ? i : i + 1, std::to_string(100 + i));
        compra.Valor(valores[i - 1]);
        registros.push_back(compra);
    }
    registros.insert(registros.begin() + 2, zvtest::Cancelamento(3, "102", "0000000001250"));
    Diario(registros);
    g_abre_real = ArquivoLog::abre_arquivo;
    const std::string log = raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";
    const QString cancelamentos = QStringLiteral(
        " Debito                        0                 0,00 Cancelamentos                 1"
        "                12,50");
    const QString vendas = QStringLiteral(
        " Garantias                     0                 0,00 Vendas validas                3"
        "               255,00");

    ArquivoLog::abre_arquivo = AbreSoParaLer;
    Tf_relat& j = Abre();
    auto* classificar = Filho<QListWidget>(janela_qt.get(), "ListBox2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return classificar->isVisible(); }));
    ClicaMarca(classificar, 3);  // "Pdv"
    ASSERT_EQ(classificar->item(3)->checkState(), Qt::Checked);
    ASSERT_EQ(j.ver_se_classifica(), "-Pdv");
    QStringList caixas;
    QuandoModal("", [&](QWidget* w) {
        caixas << static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->reject();
    });
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !j.ComandoEmAndamento() &&
               TextosGrade().join(QLatin1Char('|')).contains(QStringLiteral("Vendas validas"));
    })) << caixas.join(QLatin1Char('|')).toStdString();
    Ativa();
    EXPECT_TRUE(caixas.isEmpty()) << caixas.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(pausas().empty());
    const QStringList grade = TextosGrade();
    EXPECT_TRUE(grade.join(QLatin1Char('|')).contains(cancelamentos))
        << grade.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(grade.join(QLatin1Char('|')).contains(vendas));
    ParaVigias();
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    janela_qt->Acao("Arquivo1")->trigger();
    Ativa();
    ASSERT_EQ(caixa, ParaQt(" Arquivo gerado [" + log + "]."));
    const QStringList arquivo = LinhasArquivo(log);
    EXPECT_TRUE(arquivo.contains(cancelamentos)) << arquivo.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(arquivo.contains(vendas));

    ArquivoLog::abre_arquivo = AbreUmaVez;
    g_aberturas = 0;
    const std::string anterior = zvtest::file_bytes(log);
    caixas.clear();
    QuandoModal("", [&](QWidget* w) {
        caixas << static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->reject();
    });
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !j.ComandoEmAndamento() && !caixas.isEmpty(); }));
    Ativa();
    ArquivoLog::abre_arquivo = g_abre_real;
    ASSERT_EQ(caixas.size(), 1) << caixas.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(caixas[0].contains(QStringLiteral("registro(s) de [") +
                                   QString::fromStdString(j.caminho_arquivo_log) +
                                   QStringLiteral("]. A listagem classificada n")))
        << caixas[0].toStdString();
    EXPECT_FALSE(TextosGrade().join(QLatin1Char('|')).contains(QStringLiteral("Vendas validas")));
    // Nothing offers to write it: the report written before stays.
    EXPECT_FALSE(janela_qt->Acao("Imprimir1")->isEnabled());
    EXPECT_EQ(zvtest::file_bytes(log), anterior);
}

// Each refusal of a sorted listing in the window (its sort cannot be made: no private folder
// for it; a record its totals cannot read: the day file opens only once): the print menu is not
// offered after it, and "Para Arquivo", "Para Impressora Matricial" and "Para Impressora",
// triggered all the same, each show the refusal's box again. The day's earlier report stays as
// it was, the printer begins no job, and the central host (a real FTP server on loopback, which
// CaptArq.ini names) receives nothing; the next listing that goes well is offered and sent.
TEST_F(FluxoReal, ARefusedSortedListingIsNeitherFiledPrintedNorSent) {
    ImpressoraQt impressora;
    ASSERT_EQ(mkdir((raiz + "pdf").c_str(), 0700), 0);
    impressora.GravaPdf(QString::fromStdString(raiz + "pdf/trabalho"), 300);
    ambiente.impressora = &impressora;
    Diario({Compra(1, "111"), Compra(2, "222")});
    g_abre_real = ArquivoLog::abre_arquivo;
    const std::string log = raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";
    // The folder the sorts are made under: the sort cannot be made while it is put aside.
    const std::string temporaria = dir.path() + "/tmp";
    ASSERT_EQ(mkdir(temporaria.c_str(), 0700), 0);
    ambiente.pasta_temporaria_sistema = temporaria;
    Tf_relat& j = Abre();
    auto* classificar = Filho<QListWidget>(janela_qt.get(), "ListBox2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return classificar->isVisible(); }));
    ClicaMarca(classificar, 3);  // "Pdv"
    ASSERT_EQ(j.ver_se_classifica(), "-Pdv");
    const auto lista = [&] {
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        ClicaListar();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !j.ComandoEmAndamento(); }));
        Ativa();
        ParaVigias();
        return caixa;
    };
    const auto comando = [&](const char* acao) {
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao(acao)->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !j.ComandoEmAndamento(); }));
        Ativa();
        ParaVigias();
        return caixa;
    };
    // The day's earlier report, of a listing that went well.
    ASSERT_TRUE(lista().isEmpty());
    ASSERT_TRUE(janela_qt->Acao("Imprimir1")->isEnabled());
    ASSERT_EQ(comando("Arquivo1"), ParaQt(" Arquivo gerado [" + log + "]."));
    const std::string anterior = zvtest::file_bytes(log);
    ASSERT_NE(anterior.find("PDV001"), std::string::npos);

    zvtest::ServidorFtp servidor("ok");
    Escreve("config/CaptArq.ini", "[Geral]\r\nEnderecoIp=127.0.0.1\r\nPorta=" +
                                      std::to_string(servidor.Porta()) +
                                      "\r\nUsuario=korvo\r\nSenha=s3nh@Secreta\r\n");
    const std::string recebidos = servidor.Caminho("/usr/s1000/rpt");
    const std::string fora = temporaria + "-fora";
    const struct Caso {
        const char* nome;
        std::function<void()> prepara;
        std::function<void()> desfaz;
        QString inicio;   // how the refusal's box begins
    } casos[] = {
        {"the sort cannot be made",
         [&] { ASSERT_EQ(rename(temporaria.c_str(), fora.c_str()), 0); },
         [&] { ASSERT_EQ(rename(fora.c_str(), temporaria.c_str()), 0); },
         ParaQt("A listagem classificada n\xE3o p\xF4" "de ser feita: nada foi listado.\n" +
                temporaria + ": " + std::strerror(ENOENT))},
        {"a record the totals cannot read",
         [&] {
             g_aberturas = 0;
             ArquivoLog::abre_arquivo = AbreUmaVez;
         },
         [&] { ArquivoLog::abre_arquivo = g_abre_real; }, ParaQt("N\xE3o foi poss\xEDvel ler ")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        c.prepara();
        const QString recusa = lista();
        c.desfaz();
        EXPECT_TRUE(recusa.startsWith(c.inicio)) << recusa.toStdString();
        EXPECT_FALSE(janela_qt->Acao("Imprimir1")->isEnabled());
        for (const char* acao : {"Arquivo1", "MatricialItem", "Impressora1"}) {
            SCOPED_TRACE(acao);
            EXPECT_EQ(comando(acao), recusa);
        }
        EXPECT_EQ(zvtest::file_bytes(log), anterior);
        EXPECT_EQ(impressora.Trabalhos(), 0);
        EXPECT_TRUE(std::filesystem::is_empty(raiz + "pdf"));
        EXPECT_TRUE(std::filesystem::is_empty(recebidos));
    }

    EXPECT_TRUE(lista().isEmpty());
    EXPECT_TRUE(janela_qt->Acao("Imprimir1")->isEnabled());
    EXPECT_EQ(comando("Arquivo1"), QStringLiteral("Ftp realizado com sucesso "));
    EXPECT_FALSE(std::filesystem::is_empty(recebidos));
}

// An ordinary listing ("Todas as Transações") of a day of 2,710 companies fills the company
// table: "Resumo de Movimento" from its menu is then refused with its box, the listing kept on
// screen and its kind unchanged; a new listing (of a day of one company) clears the mark, and
// the summary runs with no box.
TEST_F(FluxoReal, AListingThatFilledTheCompanyTableRefusesTheSummary) {
    std::vector<RegistroBuilder> registros;
    for (int i = 1; i <= 2710; ++i) {
        char empresa[16];
        std::snprintf(empresa, sizeof empresa, "%08d", i);
        RegistroBuilder compra = Compra(i, std::to_string(100000 + i));
        compra.Empresa(empresa);
        registros.push_back(compra);
    }
    Diario(registros);
    Tf_relat& j = Abre();
    ASSERT_EQ(j.TipoRelatorio, 1);
    const auto listou = [&](const char* nsu) {
        return QTest::qWaitFor(
            [&] { return !j.ComandoEmAndamento() && TextosGrade().contains(QLatin1String(nsu)); },
            60000);
    };
    ClicaListar();
    ASSERT_TRUE(listou("000102710"));
    Ativa();
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    janela_qt->Acao("ResumodeVendas1")->trigger();
    Ativa();
    ParaVigias();
    EXPECT_EQ(caixa, ParaQt("Excedeu n\xFAmero de empresas"));
    EXPECT_EQ(j.TipoRelatorio, 1);
    EXPECT_TRUE(Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio")->isVisible());
    EXPECT_TRUE(TextosGrade().contains(QStringLiteral("000102710")));

    Diario({Compra(1, "111")});
    ClicaListar();
    ASSERT_TRUE(listou("000000111"));
    Ativa();
    caixa.clear();
    RespondeCaixa(QMessageBox::Ok, &caixa);
    janela_qt->Acao("ResumodeVendas1")->trigger();
    Ativa();
    ParaVigias();
    EXPECT_TRUE(caixa.isEmpty()) << caixa.toStdString();
    EXPECT_EQ(j.TipoRelatorio, 9);
}

// "Log Por Empresa" with every company, each key of "Classificar por:" ticked in the window
// whose values take rows of both companies' files: LOJA0001's 150011 cancels its denied 150005
// (never a cancelled purchase) and 150012 its approved 150001; LOJA0002's Redecard sale is the
// Redecard value's last row. The values' totals blocks add up to the unsorted listing's totals,
// on screen and in the file "Para Arquivo" writes (the file the upload sends).
TEST_F(FluxoReal, ASortedListingOfEveryCompanyHasTheUnsortedTotalsRegrouped) {
    const auto registro = [](RegistroBuilder r, const char* empresa, uint8_t rede,
                             const char* valor) {
        r.Empresa(empresa).Rede(rede).Valor(valor);
        return r;
    };
    RegistroBuilder negada = registro(Compra(2, "150005"), "LOJA0001", 5, "0000000000999");
    negada.Resposta("05");
    Diario({registro(Compra(1, "150001"), "LOJA0001", 5, "0000000012000"), negada,
            registro(Compra(3, "150006"), "LOJA0001", 4, "0000000007500"),
            registro(zvtest::Cancelamento(4, "150005"), "LOJA0001", 5, "0000000000999"),
            registro(zvtest::Cancelamento(5, "150001"), "LOJA0001", 5, "0000000012000")},
           "log/Empresas/LOJA0001/log_1212.dat");
    Diario({registro(Compra(1, "150002"), "LOJA0002", 4, "0000000003300"),
            registro(Compra(2, "150020"), "LOJA0002", 5, "0000000004550")},
           "log/Empresas/LOJA0002/log_1212.dat");
    Escreve("config/ConfLog.ini", "[log]\r\nTipoLog=3\r\n");
    const std::string log = raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";

    Tf_relat& j = Abre();
    QComboBox* empresa = Filho<QComboBox>(janela_qt.get(), "cb_cod_empresa");
    empresa->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return empresa->hasFocus(); }));
    QTest::keyClick(empresa->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(empresa->lineEdit(), QStringLiteral("TODAS"));
    QTest::keyClick(empresa->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(j.cb_cod_empresa.texto, "TODAS");
    ASSERT_EQ(j.cb_data_log.texto, "12/12/2026");
    const auto lista = [&] {
        ClicaListar();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !j.ComandoEmAndamento(); }));
    };
    lista();
    const zvtest::Cifras esperadas = zvtest::TotaisDaListagem(j);
    EXPECT_EQ(esperadas.at("Cancelamentos"), (zvtest::Cifra{1, 12000}));
    EXPECT_EQ(esperadas.at("Vendas validas"), (zvtest::Cifra{3, 15350}));

    auto* classificar = Filho<QListWidget>(janela_qt.get(), "ListBox2");
    for (const int chave : {1, 2, 4}) {  // Autorizador, Produto, Cód. transação
        SCOPED_TRACE(chave);
        ClicaMarca(classificar, chave);
        ASSERT_EQ(classificar->item(chave)->checkState(), Qt::Checked);
        lista();
        const std::string grade = TextosGrade().join(QLatin1Char('\n')).toStdString();
        int blocos = 0;
        EXPECT_EQ(zvtest::SomaDosBlocos(grade, &blocos), esperadas) << grade;
        EXPECT_GE(blocos, 2) << grade;

        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        Ativa();
        EXPECT_EQ(caixa, ParaQt(" Arquivo gerado [" + log + "]."));
        int blocos_arquivo = 0;
        EXPECT_EQ(zvtest::SomaDosBlocos(zvtest::file_bytes(log), &blocos_arquivo), esperadas);
        EXPECT_EQ(blocos_arquivo, blocos);
        ClicaMarca(classificar, chave);
        ASSERT_EQ(classificar->item(chave)->checkState(), Qt::Unchecked);
    }
}

// The grid's titles keep their font whatever report was listed before: the same after a visit
// to "Manutenção de Pendências" (whose grid is silver) as before it.
TEST_F(FluxoReal, TheGridsTitlesKeepTheirFontAfterThePendingMaintenance) {
    Diario({Compra(1, "111")});
    Abre();
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    QHeaderView* titulos = grade->horizontalHeader();
    const auto fonte_titulos = [&] {
        const QFontInfo info(titulos->font());
        return QString::fromLatin1("%1 %2px bold=%3 h=%4")
            .arg(info.family())
            .arg(info.pixelSize())
            .arg(info.bold())
            .arg(titulos->fontMetrics().height());
    };
    const auto listou = [&] {
        return QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); });
    };
    ClicaListar();
    ASSERT_TRUE(listou());
    const QString antes = fonte_titulos();
    const int altura_antes = titulos->height();

    janela_qt->Acao("ManutenodePendncias1")->trigger();
    ClicaListar();
    QCoreApplication::processEvents();
    EXPECT_EQ(fonte_titulos().toStdString(), antes.toStdString());

    janela_qt->Acao("Todas1")->trigger();
    ClicaListar();
    ASSERT_TRUE(listou());
    EXPECT_EQ(fonte_titulos().toStdString(), antes.toStdString());
    EXPECT_EQ(titulos->height(), altura_antes);
}

TEST_F(FluxoReal, TheRowsFoundBySearchStayInTheGrid) {
    Diario({Compra(1, "123"), Compra(2, "456"), Compra(3, "123")});
    Tf_relat& j = Abre();
    QuandoModal("TfrmPesquisa", [&](QWidget* d) {
        Foca(d);
        QTest::keyClicks(Filho<QLineEdit>(d, "ed_nsuhost"), QStringLiteral("000000123"));
        QTest::mouseClick(Filho<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
    });
    janela_qt->Acao("Pesquisar1")->trigger();
    Ativa();
    const QStringList textos = TextosGrade();
    EXPECT_EQ(textos.count(QStringLiteral("000000123")), 2);
    EXPECT_FALSE(textos.contains(QStringLiteral("000000456")));
    EXPECT_FALSE(j.ListBox_totais.itens.empty());
    EXPECT_GT(PixelsEscurosTotais(), 0);
}

TEST_F(FluxoReal, AListingAfterItsTimeIntervalShowsItsRows) {
    Escreve("config/RELKORVO.INI", "[Geral]\r\nSelecionarHorario=Sim\r\n");
    RegistroBuilder cedo = Compra(1, "1");
    cedo.Hora("080000");
    RegistroBuilder tarde = Compra(2, "2");
    tarde.Hora("150000");
    Diario({cedo, tarde});
    Tf_relat& j = Abre();
    bool mostrado = false;
    QuandoModal("Tfrm_interv_horario", [&](QWidget* d) {
        mostrado = true;
        Foca(d);
        DefineEditHora(Filho<QLineEdit>(d, "msk_hora_inicial"), "10:00:00");
        DefineEditHora(Filho<QLineEdit>(d, "msk_hora_final"), "23:00:00");
        QTest::mouseClick(Filho<QPushButton>(d, "bt_pesquisar"), Qt::LeftButton);
    });
    ClicaListar();
    Ativa();
    EXPECT_TRUE(mostrado);
    EXPECT_EQ(j.Horario().hora_inicial, "10:00:00");
    const QStringList textos = TextosGrade();
    EXPECT_TRUE(textos.contains(QStringLiteral("000000002")));
    EXPECT_FALSE(textos.contains(QStringLiteral("000000001")));
}

TEST_F(FluxoReal, APrinterThatCannotStartSaysSoAndTheListingStays) {
    // The printer writes its jobs into a folder that does not exist: no job can start.
    ImpressoraQt impressora;
    impressora.GravaPdf(QString::fromStdString(raiz + "nao-existe/trabalho"), 300);
    ambiente.impressora = &impressora;
    Diario({Compra(1, "111"), Compra(2, "222")});
    Abre();
    ClicaListar();
    ASSERT_TRUE(TextosGrade().contains(QStringLiteral("000000222")));

    QString falha;
    bool orientacao = false;
    // The page count's question, then the orientation dialog, then the failure.
    QuandoModal("", [&](QWidget* w) {
        QuandoModal("TfrmFormaImpressao", [&](QWidget* d) {
            orientacao = true;
            Foca(d);
            RespondeCaixa(QMessageBox::Ok, &falha);
            QTest::mouseClick(Filho<QRadioButton>(d, "RB_Retrato"), Qt::LeftButton);
        });
        QTest::mouseClick(static_cast<QMessageBox*>(w)->button(QMessageBox::Yes), Qt::LeftButton);
    });
    janela_qt->Acao("Impressora1")->trigger();
    Ativa();
    EXPECT_TRUE(orientacao);
    EXPECT_EQ(falha, QString::fromUtf8("Não foi possível iniciar a impressão. Verifique se há "
                                       "uma impressora instalada e disponível."));
    const QStringList textos = TextosGrade();
    EXPECT_TRUE(textos.contains(QStringLiteral("000000111")));
    EXPECT_TRUE(textos.contains(QStringLiteral("000000222")));
    EXPECT_GT(PixelsEscurosTotais(), 0);
}

TEST_F(FluxoReal, ALogOptionWithoutJournalsClearsTheTotals) {
    Diario({Compra(1, "111")});
    Tf_relat& j = Abre();
    ClicaListar();
    ASSERT_TRUE(TextosGrade().contains(QStringLiteral("000000111")));
    ASSERT_GT(PixelsEscurosTotais(), 0);

    // No log/Empresas folder: the warning, and the window is not activated again.
    QString aviso;
    RespondeCaixa(QMessageBox::Ok, &aviso);
    janela_qt->Acao("LogPorEmpresa1")->trigger();
    Ativa();
    EXPECT_EQ(aviso, QString::fromUtf8("Não existem arquivos a serem listados"));
    EXPECT_TRUE(janela_qt->Acao("LogPorEmpresa1")->isChecked());
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));
    EXPECT_TRUE(j.ListBox_totais.itens.empty());
    EXPECT_EQ(PixelsEscurosTotais(), 0);
}

// A day file whose reads fail, from its first byte on or after a record, is listed up to the
// failure and says so in its box with the records read; nothing of it is taken for a day without
// sales.
TEST_F(FluxoReal, ADayFileThatCannotBeReadSaysSoWithTheRecordsRead) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Tf_relat& j = Abre();
    constexpr int64_t R = TAM_REGISTRO_LOG;
    struct Caso {
        int64_t limite;  // the first byte whose read fails
        int lidos;
    };
    for (const Caso& c : {Caso{0, 0}, Caso{100, 0}, Caso{R, 0}, Caso{2 * R, 1}}) {
        SCOPED_TRACE(c.limite);
        FalhaLeituraDoDiaEm(c.limite);
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        ClicaListar();
        Ativa();
        EXPECT_EQ(caixa, ParaQt("Arquivo [" + j.caminho_arquivo_log + "] corrompido! " +
                                " N\xE3o foi poss\xEDvel exibir todos os registros. (" +
                                std::to_string(c.lidos) + " lidos) "));
        EXPECT_EQ(TextosGrade().contains(QStringLiteral("000000111")), c.lidos > 0);
        EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000222")));
    }
}

// "Para Arquivo" on a full disk, at the report's first byte or after part of it: the box names
// the file and the cause, and no part of the report stays under its name.
TEST_F(FluxoReal, ParaArquivoOnAFullDiskNamesTheCauseAndLeavesNoPartialReport) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Tf_relat& j = Abre();
    ClicaListar();
    ASSERT_TRUE(TextosGrade().contains(QStringLiteral("000000222")));
    const std::string arquivo = raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";
    for (const int64_t antes : {int64_t{0}, int64_t{100}}) {
        SCOPED_TRACE(antes);
        reporttest::FalhaEscritaApos("/lst/", antes, ENOSPC);
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        Ativa();
        EXPECT_EQ(j.Impressao().arquivo_lst, arquivo);
        EXPECT_EQ(caixa, ParaQt("Erro ao gravar arquivo [" + arquivo + "].\n" + arquivo + ": " +
                                std::strerror(ENOSPC)));
        EXPECT_NE(access(arquivo.c_str(), F_OK), 0);
    }
    // With room again the report is written whole and its name told.
    reporttest::TerminaFalhas();
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    janela_qt->Acao("Arquivo1")->trigger();
    Ativa();
    EXPECT_EQ(caixa, ParaQt(" Arquivo gerado [" + arquivo + "]."));
    EXPECT_NE(zvtest::file_bytes(arquivo).find("000000222"), std::string::npos);
}

// A root below a folder whose name holds a letter outside ASCII ("Área de Trabalho", as the
// file system has it, in UTF-8): "Para Arquivo" names the report file in its box as it is.
TEST_F(FluxoReal, TheGeneratedFilesBoxNamesTheFileAsTheFileSystemHasIt) {
    Diario({Compra(1, "111")});
    const std::string base = dir.path() + "/\xC3\x81rea de Trabalho";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(rename(raiz.c_str(), (base + "/r").c_str()), 0);
    raiz = base + "/r/";
    Abre();
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    janela_qt->Acao("Arquivo1")->trigger();
    Ativa();
    const std::string arquivo = raiz + "lst/" + getpwuid(geteuid())->pw_name + "/LOG_1212.PRN";
    EXPECT_TRUE(zvtest::exists(arquivo));
    EXPECT_EQ(caixa, QStringLiteral(" Arquivo gerado [") + QString::fromStdString(arquivo) +
                         QStringLiteral("]."));
    EXPECT_TRUE(caixa.contains(QString::fromUtf8("\xC3\x81rea de Trabalho")));
}

// A root below "Área de Trabalho" (UTF-8 on the file system) whose day file cannot be read: the
// listing's box names the file as it is, never its UTF-8 bytes as code page letters.
TEST_F(FluxoReal, ADayFilesBoxNamesTheFileAsTheFileSystemHasIt) {
    Diario({Compra(1, "111")});
    const std::string base = dir.path() + "/\xC3\x81rea de Trabalho";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(rename(raiz.c_str(), (base + "/r").c_str()), 0);
    raiz = base + "/r/";
    Tf_relat& j = Abre();
    FalhaLeituraDoDiaEm(0);
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    ClicaListar();
    Ativa();
    EXPECT_EQ(caixa, QStringLiteral("Arquivo [") + QString::fromStdString(j.caminho_arquivo_log) +
                         ParaQt("] corrompido!  N\xE3o foi poss\xEDvel exibir todos os registros. "
                                "(0 lidos) "));
    EXPECT_TRUE(caixa.contains(QString::fromUtf8("\xC3\x81rea de Trabalho")));
}

// "Classificar por:" where no private folder can be made for the sort: the box names the folder
// and the cause, and nothing is listed (no unsorted rows under a sorted listing).
TEST_F(FluxoReal, ASortThatCannotBeMadeSaysSoInTheWindow) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    const std::string falta = dir.path() + "/falta";
    ambiente.pasta_temporaria_sistema = falta;
    Abre();
    auto* classifica = Filho<QListWidget>(janela_qt.get(), "ListBox2");
    ASSERT_GT(classifica->count(), 3);
    classifica->item(3)->setCheckState(Qt::Checked);   // "Pdv"
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    ClicaListar();
    Ativa();
    EXPECT_EQ(caixa, ParaQt(std::string("A listagem classificada n\xE3o p\xF4" "de ser feita: nada foi "
                                        "listado.\n") +
                            falta + ": " + std::strerror(ENOENT)));
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("Classificacao por")));
}

// A grid with nothing listed selects no row: the table-load view as it opens, and a pending
// maintenance without pending transactions, whose silver grid shows no empty white row.
TEST_F(FluxoReal, AGridWithNothingListedSelectsNoRow) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    Abre();
    // Whatever box the empty listings show is answered.
    auto* caixas = new QTimer(janela_qt.get());
    QObject::connect(caixas, &QTimer::timeout, caixas, [] {
        if (auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            caixa->accept();
    });
    caixas->start(5);
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    ClicaListar();
    ASSERT_FALSE(grade->selectionModel()->selectedRows().isEmpty());
    janela_qt->Acao("ExibeCargadeTabela")->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));
    EXPECT_TRUE(grade->selectionModel()->selectedRows().isEmpty());

    janela_qt->Acao("ManutenodePendncias1")->trigger();
    ClicaListar();
    QCoreApplication::processEvents();
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));
    EXPECT_TRUE(grade->selectionModel()->selectedRows().isEmpty());
    // Nothing pending shows no row: the silver grid has no white row in it.
    const QImage tela = grade->viewport()->grab().toImage();
    int brancos = 0;
    for (int y = 0; y < tela.height(); ++y)
        for (int x = 0; x < tela.width(); ++x)
            if ((tela.pixel(x, y) & 0xffffff) == 0xffffff) ++brancos;
    EXPECT_EQ(brancos, 0);
}

// The pending maintenance with the switch's module in a child behind the real PDV queues and a
// PDV front-end up: the root's KORVO_DIR, its provisioning and the PDV masking key.
class PendenciaReal : public FluxoReal {
  protected:
    void SetUp() override {
        FluxoReal::SetUp();
        korvo_dir_.emplace("KORVO_DIR", raiz);
        // As the program sends a decision: on a thread of its own while the window answers.
        ambiente.envio_em_segundo_plano = true;
        // One key block for every root of the program (support/chave_pdv_fixa.h).
        ASSERT_TRUE(zvtest::EscreveChavePdvFixa(raiz));
        mkdir((raiz + "etc").c_str(), 0700);
        ASSERT_EQ(ZV_ProvisionLoad((raiz + "etc/provisioning.ini").c_str()), ZV_OK);
        BK_CemTestReset();
    }
    void TearDown() override {
        ParaVigias();
        _DisconectaKorvo();
        janela_qt.reset();
        BK_CemTestReset();
        FluxoReal::TearDown();
        korvo_dir_.reset();
    }
    // One pending purchase of network 125 in the day file (log/log_1212.125), the window open
    // on the pending maintenance and the listing shown: its row and the two lines under it.
    void ListaUmaPendente(Tf_relat** janela) {
        RegistroBuilder r = Compra(1);
        r.Estado(2).Rede(125).Terminal("PDV00777").Empresa("EMP00042");
        Diario({r}, "log/log_1212.125");
        *janela = &Abre();
        janela_qt->Acao("ManutenodePendncias1")->trigger();
        ClicaListar();
        auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
        ASSERT_TRUE(QTest::qWaitFor([&] { return grade->model()->rowCount() == 3; }));
    }

    // Whether the grid shows a row in the state "PENDENTE".
    bool Pendente() {
        for (const QString& texto : TextosGrade())
            if (texto.startsWith(QStringLiteral("PENDENTE"))) return true;
        return false;
    }

    // The switch's module in a forked child, corpo given the write end of a pipe (a byte there
    // tells the test, which reads it at *lido), and a front-end connected to it. Only the child
    // keeps that write end: a child that ends without writing ends the read.
    void IniciaModulo(const std::function<int(int avisa)>& corpo, int* lido,
                      std::unique_ptr<pdvpeer::Peer>* frente,
                      std::optional<pdvpeer::SwitchProcess>* modulo) {
        int pedido_lido[2];
        ASSERT_EQ(pipe(pedido_lido), 0);
        *lido = pedido_lido[0];
        ASSERT_EQ(pdvpeer::Peer::Abre(frente, 265), ZV_OK);
        modulo->emplace([&] { return corpo(pedido_lido[1]); });
        ASSERT_TRUE((*modulo)->Started());
        close(pedido_lido[1]);
        ASSERT_EQ((*frente)->Conecta(30000), ZV_OK);
    }

    // The root readable by others (a clerk), every entry in it but chave, and the folder above
    // it passable.
    void LegivelPorOutrosMenos(const std::string& chave) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
            if (e.path() != chave)
                std::filesystem::permissions(
                    e.path(),
                    e.is_directory()
                        ? std::filesystem::perms::others_read | std::filesystem::perms::others_exec
                        : std::filesystem::perms::others_read,
                    std::filesystem::perm_options::add);
    }

    std::optional<zvtest::ScopedEnv> korvo_dir_;
    zvtest::ScopedEnv mascara_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
};

// One byte from the pipe fd, waited for at most 60 s (poll): 1, else 0 at its end (the child
// ended without writing, once the test closed its own write end) or on the time-out.
int LeByteDoFilho(int fd) {
    pollfd espera{fd, POLLIN, 0};
    if (poll(&espera, 1, 60000) != 1) return 0;
    char lido = 0;
    return read(fd, &lido, 1) == 1 ? 1 : 0;
}

// The module in a child: takes the PDV queues, reads the request and checks it is the
// confirmation (134) of the record, tells the test (a byte on avisa), waits for its word (a byte
// on espera) and settles the record in diario as the switch does (record 1: 2 -> 132). It
// answers nothing. Exit code 0, or the number of the failed check.
int ModuloQueConfirma(const std::string& diario, int avisa, int espera) {
    alarm(90);   // a module that never gets its request ends rather than hang the test
    pdvpeer::StartSwitchSide(265);
    uint8_t pedido[512];
    if (pdvpeer::ReceiveFromSpool(pedido, sizeof pedido) != 43) return 10;
    if (pedido[CABECALHO_PDV_FUNCAO] != 134) return 11;
    if (std::memcmp(pedido + 30, "1212010001AP", 12) != 0) return 12;
    if (write(avisa, "r", 1) != 1) return 13;
    char palavra = 0;
    if (read(espera, &palavra, 1) != 1) return 14;
    FILE* f = std::fopen(diario.c_str(), "r+b");
    if (f == nullptr) return 15;
    const bool escrito = std::fseek(f, TAM_REGISTRO_LOG + REG_ESTADO, SEEK_SET) == 0 &&
                         std::fputc(132, f) == 132;
    return std::fclose(f) == 0 && escrito ? 0 : 16;
}

// A double click on a pending row of network 125, "&Efetua local" and Yes: the request goes and
// the window is the user's again at once (no box, no hourglass, a typed filter taken by the
// controller) while the switch has not settled the record yet; once it has, the box "Mensagem"
// says "Efetuada Local" and the pending list no longer shows the record.
TEST_F(PendenciaReal, TheWindowAnswersUntilTheSwitchSettlesTheRecordAndThenSaysSo) {
    const std::string diario = raiz + "log/log_1212.125";
    int liquida[2];
    ASSERT_EQ(pipe(liquida), 0);
    // (liquida's read end stays open here: a write to a child that has ended is then no SIGPIPE.)
    int lido = -1;
    std::unique_ptr<pdvpeer::Peer> frente;
    std::optional<pdvpeer::SwitchProcess> modulo;
    ASSERT_NO_FATAL_FAILURE(IniciaModulo(
        [&](int avisa) { return ModuloQueConfirma(diario, avisa, liquida[0]); }, &lido, &frente,
        &modulo));

    Tf_relat* janela = nullptr;
    ASSERT_NO_FATAL_FAILURE(ListaUmaPendente(&janela));
    Tf_relat& j = *janela;
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    ASSERT_TRUE(Pendente());

    QString pergunta;
    QuandoModal("TF_kor_pend", [&](QWidget* d) {
        RespondeCaixa(QMessageBox::Yes, &pergunta);
        QTest::mouseClick(Filho<QPushButton>(d, "btoklc"), Qt::LeftButton);
    });
    const QPoint centro = grade->visualRect(grade->model()->index(2, 0)).center();
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro);
    QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, centro);
    ASSERT_EQ(pergunta, QStringLiteral("Confirma EFETUADA LOCAL?"));
    ASSERT_EQ(LeByteDoFilho(lido), 1)
        << "the request did not reach the switch; the module's check: " << modulo->Wait();

    // The record is still pending: the window is the user's.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QLineEdit* pdv = Filho<QComboBox>(janela_qt.get(), "cb_ident_pdv")->lineEdit();
    pdv->selectAll();
    QTest::keyClicks(pdv, QStringLiteral("PDV00777"));
    EXPECT_EQ(j.cb_ident_pdv.texto, "PDV00777");
    EXPECT_EQ(j.DecisoesAguardadas(), 1u);

    QString titulo;
    QString texto;
    bool dito = false;
    QuandoModal("", [&](QWidget* w) {
        auto* caixa = static_cast<QMessageBox*>(w);
        titulo = caixa->windowTitle();
        texto = caixa->text();
        dito = true;
        QTest::mouseClick(caixa->button(QMessageBox::Ok), Qt::LeftButton);
    });
    ASSERT_EQ(write(liquida[1], "x", 1), 1);
    EXPECT_EQ(modulo->Wait(), 0) << "10 and above: the module's check that failed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dito; }, 60000));
    EXPECT_EQ(titulo, QStringLiteral("Mensagem"));
    EXPECT_EQ(texto, QStringLiteral("Efetuada Local"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return j.DecisoesAguardadas() == 0; }));
    // Listed again, the record is no longer among the pending ones.
    EXPECT_FALSE(Pendente()) << TextosGrade().join(QStringLiteral("|")).toStdString();
    for (int fd : {lido, liquida[0], liquida[1]}) close(fd);
}

// The module in a child: takes the PDV queues, reads the request and checks it is the decision
// funcao on the record of nsu of 12/12 (network 125), and tells the test (a byte on avisa). It
// answers nothing and writes nothing: the test settles the switch's own journal for it.
int ModuloQueRecebe(uint8_t funcao, const std::string& nsu, int avisa) {
    alarm(90);   // a module that never gets its request ends rather than hang the test
    pdvpeer::StartSwitchSide(265);
    uint8_t pedido[512];
    if (pdvpeer::ReceiveFromSpool(pedido, sizeof pedido) != 43) return 10;
    if (pedido[CABECALHO_PDV_FUNCAO] != funcao) return 11;
    if (std::memcmp(pedido + 30, ("1212" + nsu + "AP").c_str(), 12) != 0) return 12;
    return write(avisa, "r", 1) == 1 ? 0 : 13;
}

// The switch's journal (the transaction module's records under log/empresas/<company>/) holds
// the row's transaction, and the switch settles the decision there alone, as the transaction
// module does (its record 2 -> 132 for "&Efetua local", 2 -> 90 for "&Cancela local", written by
// the stores' writer): the box says the success text within the watch, and listed again the row
// is no longer pending. (A suite of its own: the PDV queues' folder is fixed once per process.)
using PendenciaDiarioReal = PendenciaReal;
TEST_F(PendenciaDiarioReal, TheSwitchSettlingItsOwnJournalIsToldAndTheRowIsNoLongerPending) {
    struct Caso {
        const char* nome;
        const char* botao;
        uint8_t funcao;
        const char* pergunta;
        uint8_t estado;
        std::string texto;
        bool mensagem;   // the box "Mensagem"; else the window's caption (a warning)
    } casos[] = {
        {"confirmed", "btoklc", 134, "Confirma EFETUADA LOCAL?", 132, "Efetuada Local", true},
        {"not confirmed", "btcblc", 135, "Confirma CANCELAMENTO LOCAL?", 90, "Cancelada Local",
         true},
        // The PDV cancelled the purchase meanwhile: no decision was taken, the listed record
        // keeps its state, and the listing, reading the switch's, no longer offers it.
        {"cancelled at the PDV", "btoklc", 134, "Confirma EFETUADA LOCAL?", 135,
         std::string("Transação já cancelada no PDV: a decisão não foi tomada."_w1252), false},
    };
    ASSERT_EQ(DefineDiarioDoSwitch(), ZV_OK);
    Tf_relat* j = nullptr;
    uint32_t vez = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The switch's record of EMP00042 on 12/12, approved and awaiting confirmation.
        uint8_t registro[TRN_TAM_REGISTRO] = {};
        uint8_t complementar[TRN_TAM_COMPLEMENTAR] = {};
        std::memcpy(registro + TRN_OFFSET_EMPRESA, "EMP00042", 8);
        registro[TRN_OFFSET_ESTADO] = 2;
        const CampoLog campos[] = {{CAMPO_LOG_NSU_Z, registro + TRN_OFFSET_NSU},
                                   {CAMPO_LOG_MMDD_Z, registro + TRN_OFFSET_MMDD},
                                   {CAMPO_LOG_AAAA_Z, registro + TRN_OFFSET_ANO},
                                   {CAMPO_LOG_HHMMSS_Z, registro + TRN_OFFSET_HORA},
                                   {CAMPO_LOG_FIM, nullptr}};
        ASSERT_EQ(ZV_LogInsereCacheV("EMP00042", nullptr, registro, complementar, "1212", 0,
                                     campos),
                  ZV_OK);
        const std::string nsu(reinterpret_cast<const char*>(registro) + TRN_OFFSET_NSU, 6);

        int lido = -1;
        std::unique_ptr<pdvpeer::Peer> frente;
        std::optional<pdvpeer::SwitchProcess> modulo;
        ASSERT_NO_FATAL_FAILURE(IniciaModulo(
            [&](int avisa) { return ModuloQueRecebe(c.funcao, nsu, avisa); }, &lido, &frente,
            &modulo));

        // The listed record of network 125 for the same transaction.
        RegistroBuilder r = Compra(1);
        r.Estado(2).Rede(125).Terminal("PDV00777").Empresa("EMP00042").NsuKorvo(nsu);
        Diario({r}, "log/log_1212.125");
        if (j == nullptr) j = &Abre();
        janela_qt->Acao("ManutenodePendncias1")->trigger();
        ClicaListar();
        auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
        ASSERT_TRUE(QTest::qWaitFor([&] { return grade->model()->rowCount() == 3; }));
        ASSERT_TRUE(Pendente());

        QString pergunta;
        QuandoModal("TF_kor_pend", [&](QWidget* d) {
            RespondeCaixa(QMessageBox::Yes, &pergunta);
            QTest::mouseClick(Filho<QPushButton>(d, c.botao), Qt::LeftButton);
        });
        const QPoint centro = grade->visualRect(grade->model()->index(2, 0)).center();
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro);
        QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, centro);
        ASSERT_EQ(pergunta, QString::fromLatin1(c.pergunta));
        ASSERT_EQ(LeByteDoFilho(lido), 1)
            << "the request did not reach the switch; the module's check: " << modulo->Wait();
        EXPECT_EQ(modulo->Wait(), 0) << "10 and above: the module's check that failed";
        EXPECT_EQ(j->DecisoesAguardadas(), 1u);

        QString titulo;
        QString texto;
        bool dito = false;
        QuandoModal("", [&](QWidget* w) {
            auto* caixa = static_cast<QMessageBox*>(w);
            titulo = caixa->windowTitle();
            texto = caixa->text();
            dito = true;
            QTest::mouseClick(caixa->button(QMessageBox::Ok), Qt::LeftButton);
        });
        // The switch settles its own record, and nothing else.
        uint8_t lido_switch[TRN_TAM_REGISTRO] = {};
        ASSERT_EQ(ZV_LogLeCache("EMP00042", nullptr, lido_switch, complementar, nsu.c_str(),
                                "1212"),
                  ZV_OK);
        lido_switch[TRN_OFFSET_ESTADO] = c.estado;
        ASSERT_EQ(ZV_LogGravaCache("EMP00042", nullptr, lido_switch, nullptr, nsu.c_str(),
                                   "1212", 0),
                  ZV_OK);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dito; }, 60000)) << ++vez;
        EXPECT_EQ(titulo, c.mensagem ? QStringLiteral("Mensagem") : ParaQt(j->titulo));
        EXPECT_EQ(texto, ParaQt(c.texto));
        ASSERT_TRUE(QTest::qWaitFor([&] { return j->DecisoesAguardadas() == 0; }));
        // Listed again, the record is no longer among the pending ones.
        EXPECT_FALSE(Pendente()) << TextosGrade().join(QStringLiteral("|")).toStdString();
        _DisconectaKorvo();
        frente.reset();
        close(lido);
    }
}

// A 1024x768 screen without a window manager (its own run, under a screen of that size): the
// window shown maximised covers the screen, every top-level item of its menu is on it, and it
// takes the keyboard (Alt+L lists) without a click.
class Tela1024 : public FluxoReal {};

TEST_F(Tela1024, TheWindowCoversTheScreenAndTakesTheKeyboard) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Diario({Compra(1, "111")});
    Tf_relat& j = Inicia();
    janela_qt.reset(CriaFormularios(j));
    dialogos_.DefinePai(janela_qt.get());
    const QRect tela = janela_qt->screen()->geometry();
    // What this suite checks is the window on the smallest screen it supports; CTest gives the
    // suite one of its own (korvo_add_xvfb_suites SCREENS).
    if (tela.size() != QSize(1024, 768))
        GTEST_SKIP() << "needs a 1024x768 screen (xvfb-run -a -s \"-screen 0 1024x768x24\")";
    janela_qt->MostraMaximizada();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela_qt.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !janela_qt->windowTitle().isEmpty(); }));
    EXPECT_EQ(janela_qt->frameGeometry(), tela);
    EXPECT_EQ(janela_qt->geometry(), tela);
    // Every top-level item is on the screen: in the menu bar, or behind the bar's extension
    // button for those that do not fit in 1024 pixels.
    QMenuBar* barra = janela_qt->menuBar();
    EXPECT_EQ(barra->width(), tela.width());
    auto* extensao = barra->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    for (const char* nome : {"PCIDSSAjuda1", "ExibeCargadeTabela", "Encerra1"}) {
        QAction* acao = janela_qt->Acao(nome);
        ASSERT_NE(acao, nullptr) << nome;
        if (!acao->isVisible()) continue;
        const QRect lugar = barra->actionGeometry(acao);
        if (lugar.right() < barra->width()) continue;
        ASSERT_NE(extensao, nullptr) << nome;
        EXPECT_TRUE(extensao->isVisible()) << nome;
        EXPECT_LE(extensao->mapTo(janela_qt.get(), QPoint(extensao->width(), 0)).x(),
                  tela.width())
            << nome;
    }
    // The bottom of the screen is the window's: its progress and totals panels end there.
    EXPECT_EQ(janela_qt->centralWidget()->mapTo(janela_qt.get(),
                                                QPoint(0, janela_qt->centralWidget()->height()))
                  .y(),
              tela.height());

    ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
    QTest::keyClick(janela_qt.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
}

// ---- The keyboard after other programs' and Qt's own windows, and Tab in every window --------

// The controls Tab visits, from the one with the focus until it is back there (the keys go
// through the X server to the window with its keyboard focus).
QList<QWidget*> CicloTab(zvtest::TecladoX& teclado, int maximo = 40) {
    QList<QWidget*> ciclo;
    QWidget* inicio = QApplication::focusWidget();
    if (inicio == nullptr) return ciclo;
    ciclo << inicio;
    for (int i = 0; i < maximo; ++i) {
        QWidget* antes = QApplication::focusWidget();
        teclado.Tecla(zvtest::TecladoX::kTab);
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() != antes; })) {
            ADD_FAILURE() << "Tab left the focus on " << antes->objectName().toStdString() << " ("
                          << antes->metaObject()->className() << ")";
            return ciclo;
        }
        if (QApplication::focusWidget() == inicio) return ciclo;
        ciclo << QApplication::focusWidget();
    }
    ADD_FAILURE() << "Tab never came back to " << inicio->objectName().toStdString();
    return ciclo;
}

std::string Nomes(const QList<QWidget*>& widgets) {
    std::string nomes;
    for (const QWidget* w : widgets)
        nomes += (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                            : w->objectName().toStdString()) + " ";
    return nomes;
}

// "Configurar campos" runs the column-setup program, another program, whose window takes the
// keyboard; Escape leaves it. The window waits for the program in the menu command, so the
// program's key comes from a hand of its own (a thread with its own connection to the X server).
// Once the program has ended the keyboard is the window's again, without a window manager.
TEST_F(FluxoReal, TheKeyboardComesBackAfterTheColumnSetupProgramEnds) {
    Diario({Compra(1, "111")});
    ambiente.pasta_programa =
        std::filesystem::path(KORVO_COLSETUP).parent_path().string() + "/";
    Abre(/*ativa=*/false);
    ASSERT_NO_FATAL_FAILURE(TeclaNoColsetup(zvtest::TecladoX::kEscape));
    EXPECT_TRUE(ComTeclado(janela_qt.get()));
    teclado_.Tecla('l', zvtest::TecladoX::kAlt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
}

// In the search dialog Tab moves on from the NSU and the amount fields, and visits every
// control in reading order: each choice with its field, then the button.
TEST_F(FluxoReal, TabMovesThroughTheSearchDialogInReadingOrder) {
    Diario({Compra(1, "111")});
    Abre(/*ativa=*/false);
    ASSERT_TRUE(ComTeclado(janela_qt.get()));
    bool visto = false;
    QuandoModal("TfrmPesquisa", [&](QWidget* d) {
        ASSERT_TRUE(ComTeclado(d));
        for (const char* escolha : {"rb_nsuhost", "rb_valor"}) {
            SCOPED_TRACE(escolha);
            auto* botao = Filho<QRadioButton>(d, escolha);
            QTest::mouseClick(botao, Qt::LeftButton);
            QWidget* campo = Filho<QWidget>(d, botao == Filho<QRadioButton>(d, "rb_nsuhost")
                                                   ? "ed_nsuhost" : "msk_valor");
            campo->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return campo->hasFocus(); }));
            teclado_.Digita("12");
            const QList<QWidget*> ciclo = CicloTab(teclado_);
            const QList<QWidget*> esperado{campo, Filho<QPushButton>(d, "BitBtn1"), botao};
            EXPECT_EQ(ciclo, esperado) << Nomes(ciclo);
        }
        visto = true;
        teclado_.Tecla(zvtest::TecladoX::kEscape);
    });
    ASSERT_TRUE(teclado_.Tecla('p', zvtest::TecladoX::kAlt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visto && QApplication::activeModalWidget() == nullptr; }));
}

// Qt counts a window active only once it has read the server's word: a dialog opened from a
// dialog just shown, before that word is read, finds the window under both still counted active
// (the print dialog's file chooser on a busy machine). When it closes, the keyboard goes to the
// dialog still open over the window, the one Qt lets keys into, not left on the root window;
// and back to the window when that dialog closes.
TEST_F(FluxoReal, AChooserOpenedBeforeQtSawItsDialogActiveGivesTheKeyboardToThatDialog) {
    Abre(/*ativa=*/false);
    ASSERT_TRUE(ComTeclado(janela_qt.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
    DevolveTecladoAposDialogos(janela_qt.get());
    auto* dialogo = new QDialog(janela_qt.get());
    dialogo->setObjectName(QStringLiteral("dialogo"));
    dialogo->setWindowModality(Qt::ApplicationModal);
    dialogo->resize(400, 300);
    auto* escolha = new QDialog(dialogo);
    escolha->setObjectName(QStringLiteral("escolha"));
    escolha->setWindowModality(Qt::ApplicationModal);
    escolha->resize(300, 200);
    // Both shown and given the keyboard before any event is read, as the print dialog and its
    // chooser are shown one right after the other.
    dialogo->show();
    dialogo->activateWindow();
    ASSERT_EQ(QApplication::activeWindow(), janela_qt.get());
    escolha->show();
    escolha->activateWindow();
    ASSERT_TRUE(ComTeclado(escolha));
    escolha->hide();
    EXPECT_TRUE(ComTeclado(dialogo));
    dialogo->hide();
    EXPECT_TRUE(ComTeclado(janela_qt.get()));
    delete dialogo;
}

// The instalment report's preview: Tab reaches every control of its bar, left to right, print
// and page setup among them, then the page; Qt's own dialog behind the print button, opened by
// keys and left with Escape, gives the keyboard back to the preview (the page setup's is Qt's
// too and runs the same way, but only for a printer of the system, which this machine may not
// have), and the preview's Escape gives it back to the window.
TEST_F(FluxoReal, ThePreviewsButtonsTakeTabAndQtsOwnDialogGivesTheKeyboardBack) {
    Diario({Compra(1, "111")});
    Tf_relat& j = Abre(/*ativa=*/false);
    ASSERT_TRUE(ComTeclado(janela_qt.get()));
    bool visto = false;
    QuandoModal("ResumoParcelas", [&](QWidget* previa) {
        ASSERT_TRUE(ComTeclado(previa));
        auto* barra = previa->findChild<QToolBar*>();
        ASSERT_NE(barra, nullptr);
        QToolButton* configurar = nullptr;
        QToolButton* imprimir = nullptr;
        for (QAction* acao : barra->actions()) {
            auto* botao = qobject_cast<QToolButton*>(barra->widgetForAction(acao));
            if (acao->text() == QCoreApplication::translate("QPrintPreviewDialog", "Page setup"))
                configurar = botao;
            if (acao->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print"))
                imprimir = botao;
        }
        ASSERT_NE(configurar, nullptr);
        ASSERT_NE(imprimir, nullptr);
        // The chain from the bar's first control: the bar's controls left to right, then the
        // page.
        QList<QWidget*> controles;
        for (QAction* acao : barra->actions()) {
            QWidget* w = barra->widgetForAction(acao);
            if (w == nullptr || !w->isVisible() || !w->isEnabled()) continue;
            if (qobject_cast<QToolButton*>(w) != nullptr || w->focusPolicy() != Qt::NoFocus) {
                controles << w;
                continue;
            }
            // A label, a separator or a box of controls (the page number's field).
            for (QWidget* dentro : w->findChildren<QWidget*>())
                if (dentro->isVisible() && dentro->focusPolicy() != Qt::NoFocus) controles << dentro;
        }
        controles.first()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controles.first()->hasFocus(); }));
        const QList<QWidget*> ciclo = CicloTab(teclado_, 60);
        ASSERT_GT(ciclo.size(), controles.size()) << Nomes(ciclo);
        EXPECT_EQ(ciclo.mid(0, controles.size()), controles) << Nomes(ciclo);
        EXPECT_TRUE(ciclo.contains(configurar)) << Nomes(ciclo);
        EXPECT_TRUE(ciclo.contains(imprimir)) << Nomes(ciclo);
        EXPECT_FALSE(barra->isAncestorOf(ciclo.last())) << Nomes(ciclo);

        // The print button by keys: Tab to it, Space. Qt's own dialog opens (the printer's,
        // or the file chooser of a PDF printer where the machine has no printer); Escape
        // leaves it, and the preview stays with the keyboard.
        while (QApplication::focusWidget() != imprimir) {
            QWidget* antes = QApplication::focusWidget();
            teclado_.Tecla(zvtest::TecladoX::kTab);
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != antes; }));
        }
        bool deixado = false;
        auto* vigia = new QTimer(previa);
        QObject::connect(vigia, &QTimer::timeout, vigia, [&, vigia, previa] {
            auto* dialogo = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialogo == nullptr || dialogo == previa || !dialogo->isVisible()) return;
            vigia->stop();
            EXPECT_TRUE(ComTeclado(dialogo));
            teclado_.Tecla(zvtest::TecladoX::kEscape);
            if (!QTest::qWaitFor([&] { return !dialogo->isVisible(); })) dialogo->reject();
            deixado = true;
        });
        vigia->start(5);
        teclado_.Tecla(zvtest::TecladoX::kEspaco);
        ASSERT_TRUE(QTest::qWaitFor([&] { return deixado; }));
        ASSERT_TRUE(previa->isVisible());
        EXPECT_TRUE(ComTeclado(previa));
        visto = true;
        teclado_.Tecla(zvtest::TecladoX::kEscape);
        if (!QTest::qWaitFor([&] { return !previa->isVisible(); }))
            static_cast<QDialog*>(previa)->reject();
    });
    j.FrmResumo_Parcelas.Previa("12/12/2026", "12/12/2026");
    EXPECT_TRUE(visto);
    EXPECT_TRUE(ComTeclado(janela_qt.get()));
}

// The print button of the instalment report's preview, as the preview shows itself: on its
// bar, not behind the bar's extension button.
QToolButton* BotaoImprimir(QWidget* previa) {
    auto* barra = previa->findChild<QToolBar*>();
    if (barra == nullptr) return nullptr;
    for (QAction* acao : barra->actions())
        if (acao->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print"))
            return qobject_cast<QToolButton*>(barra->widgetForAction(acao));
    return nullptr;
}

// The first four bytes of a file ("" when it cannot be read).
std::string Inicio(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    char bytes[4] = {};
    f.read(bytes, 4);
    return std::string(bytes, static_cast<size_t>(f.gcount()));
}

// Printing from the instalment report's preview: Ctrl+P opens Qt's print dialog, whose PDF
// printer writes the file named in it.
class ImpressaoPrevia : public FluxoReal {
  protected:
    void SetUp() override {
        FluxoReal::SetUp();
        // A printer in PDF without a file to write: the form QPrinter takes where the machine
        // has no printer.
        impressora_.Printer().setOutputFormat(QPrinter::PdfFormat);
        ambiente.impressora = &impressora_;
        Diario({Compra(1, "111"), Compra(2, "222")});
    }

    // In the print dialog that opens next: the PDF printer, the file caminho, and Print.
    // dialogo_visto tells that it opened.
    void ImprimeEmArquivo(const std::string& caminho) {
        dialogo_visto = false;
        QuandoDialogo<QPrintDialog>([this, caminho](QPrintDialog* d) {
            dialogo_visto = true;
            EXPECT_TRUE(ComTeclado(d));
            auto* impressoras = Filho<QComboBox>(d, "printers");
            auto* arquivo = Filho<QLineEdit>(d, "filename");
            auto* botoes = d->findChild<QDialogButtonBox*>();
            if (impressoras == nullptr || arquivo == nullptr || botoes == nullptr) {
                d->reject();
                return;
            }
            impressoras->setCurrentIndex(impressoras->count() - 1);
            arquivo->setText(QString::fromStdString(caminho));
            QTest::mouseClick(botoes->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    }
    // Runs passo on the next dialog of type D once it is shown (and has the keyboard).
    template <typename D>
    void QuandoDialogo(std::function<void(D*)> passo) {
        auto* vigia = new QTimer(janela_qt.get());
        QObject::connect(vigia, &QTimer::timeout, vigia, [vigia, passo] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (d == nullptr || !d->isVisible()) return;
            vigia->stop();
            vigia->deleteLater();
            passo(d);
        });
        vigia->start(5);
    }
    // Shows the preview, runs passo in it, and returns once it is closed.
    void Previa(Tf_relat& j, std::function<void(QWidget*)> passo) {
        bool visto = false;
        QuandoModal("ResumoParcelas", [&](QWidget* previa) {
            visto = true;
            passo(previa);
        });
        j.FrmResumo_Parcelas.Previa("12/12/2026", "12/12/2026");
        EXPECT_TRUE(visto);
    }

    ImpressoraQt impressora_;
    bool dialogo_visto = false;
};

// "Para Impressora" finds no printer and says so; the preview then shows its print button on
// its bar, Ctrl+P opens the print dialog, and the PDF file named there is written.
TEST_F(ImpressaoPrevia, APrintAfterAFailedOneWritesTheFileChosenForIt) {
    Tf_relat& j = Abre();
    ClicaListar();
    QString falha;
    QuandoModal("", [&](QWidget* w) {
        QuandoModal("TfrmFormaImpressao", [&](QWidget* d) {
            Foca(d);
            RespondeCaixa(QMessageBox::Ok, &falha);
            QTest::mouseClick(Filho<QRadioButton>(d, "RB_Retrato"), Qt::LeftButton);
        });
        QTest::mouseClick(static_cast<QMessageBox*>(w)->button(QMessageBox::Yes), Qt::LeftButton);
    });
    janela_qt->Acao("Impressora1")->trigger();
    ASSERT_EQ(falha, QString::fromUtf8("Não foi possível iniciar a impressão. Verifique se há "
                                       "uma impressora instalada e disponível."));
    Ativa();

    const std::string pdf = raiz + "parcelas.pdf";
    bool caixa = false;
    Previa(j, [&](QWidget* previa) {
        ASSERT_TRUE(ComTeclado(previa));
        QToolButton* imprimir = BotaoImprimir(previa);
        ASSERT_NE(imprimir, nullptr);
        EXPECT_TRUE(imprimir->isVisible());
        EXPECT_TRUE(imprimir->parentWidget()->rect().contains(imprimir->geometry()));
        // Made as narrow as it goes (its layout follows at once), the preview keeps the button
        // on its bar.
        previa->resize(200, previa->height());
        EXPECT_TRUE(imprimir->isVisible());
        EXPECT_TRUE(imprimir->parentWidget()->rect().contains(imprimir->geometry()));
        QuandoModal("", [&](QWidget* w) {
            caixa = true;
            static_cast<QMessageBox*>(w)->accept();
        });
        ImprimeEmArquivo(pdf);
        teclado_.Tecla('p', zvtest::TecladoX::kControle);
        if (!QTest::qWaitFor([&] { return dialogo_visto; })) {
            ADD_FAILURE() << "Ctrl+P opened no print dialog";
            static_cast<QDialog*>(previa)->reject();
        }
    });
    EXPECT_EQ(Inicio(pdf), "%PDF");
    EXPECT_FALSE(caixa);
}

// A print from the preview that cannot begin (the printer left active by a job that failed
// before it, as Qt leaves a PDF printer without a file) says so in a box; the next print from
// the preview writes its file.
TEST_F(ImpressaoPrevia, APrintThatCannotBeginSaysSoAndTheNextOneWritesItsFile) {
    Tf_relat& j = Abre();
    ClicaListar();
    {
        QPainter falha;
        ASSERT_FALSE(falha.begin(&impressora_.Printer()));
    }
    const std::string primeiro = raiz + "primeiro.pdf";
    QString aviso;
    Previa(j, [&](QWidget* previa) {
        ASSERT_TRUE(ComTeclado(previa));
        // Widened by the user, so that the print button is on the bar.
        previa->resize(1200, previa->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return BotaoImprimir(previa)->isVisible(); }));
        RespondeCaixa(QMessageBox::Ok, &aviso);
        ImprimeEmArquivo(primeiro);
        QTest::mouseClick(BotaoImprimir(previa), Qt::LeftButton);
    });
    EXPECT_EQ(aviso, QString::fromUtf8("Não foi possível iniciar a impressão. Verifique se há "
                                       "uma impressora instalada e disponível."));
    EXPECT_NE(Inicio(primeiro), "%PDF");

    const std::string segundo = raiz + "segundo.pdf";
    Previa(j, [&](QWidget* previa) {
        ASSERT_TRUE(ComTeclado(previa));
        ImprimeEmArquivo(segundo);
        QTest::mouseClick(BotaoImprimir(previa), Qt::LeftButton);
    });
    EXPECT_EQ(Inicio(segundo), "%PDF");
}

// Without a window manager, the print dialog's own file chooser ("...") gives the keyboard back
// to the print dialog when Escape leaves it, and the print dialog gives it back to the preview.
TEST_F(ImpressaoPrevia, ThePrintDialogsFileChooserGivesTheKeyboardBack) {
    Tf_relat& j = Abre();
    bool deixado = false;
    Previa(j, [&](QWidget* previa) {
        ASSERT_TRUE(ComTeclado(previa));
        QuandoDialogo<QPrintDialog>([&](QPrintDialog* d) {
            ASSERT_TRUE(ComTeclado(d));
            QuandoDialogo<QFileDialog>([&, d](QFileDialog* escolha) {
                EXPECT_TRUE(ComTeclado(escolha));
                teclado_.Tecla(zvtest::TecladoX::kEscape);
                if (!QTest::qWaitFor([&] { return !escolha->isVisible(); })) escolha->reject();
            });
            QTest::mouseClick(Filho<QToolButton>(d, "fileBrowser"), Qt::LeftButton);
            // Back in the print dialog, the keyboard is its own: Escape leaves it.
            EXPECT_TRUE(ComTeclado(d));
            teclado_.Tecla(zvtest::TecladoX::kEscape);
            if (!QTest::qWaitFor([&] { return !d->isVisible(); })) d->reject();
            deixado = true;
        });
        teclado_.Tecla('p', zvtest::TecladoX::kControle);
        ASSERT_TRUE(QTest::qWaitFor([&] { return deixado; }));
        EXPECT_TRUE(ComTeclado(previa));
        teclado_.Tecla(zvtest::TecladoX::kEscape);
        if (!QTest::qWaitFor([&] { return !previa->isVisible(); }))
            static_cast<QDialog*>(previa)->reject();
    });
    EXPECT_TRUE(deixado);
}

}  // namespace

namespace {

// A day file the service made a sparse 3 GiB file is not read into the window's memory: "&Listar"
// shows the box that says it is larger than a journal's day, and the window stays the user's.
TEST_F(FluxoReal, ADayFileLargerThanADayIsRefusedWithABox) {
    Diario({Compra(1, "111")});
    ASSERT_EQ(truncate((raiz + "log/log_1212.dat").c_str(), int64_t{3} << 30), 0);
    Tf_relat& j = Abre();
    QString texto;
    RespondeCaixa(QMessageBox::Ok, &texto);
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !texto.isEmpty(); }));
    EXPECT_EQ(texto, ParaQt("Arquivo [" + j.caminho_arquivo_log +
                            "] maior que o maior dia de um di\xE1rio (214000000 bytes): "
                            "n\xE3o foi lido."));
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000111")));
    EXPECT_TRUE(janela_qt->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// For the life of the scope the calling thread does its file work as a clerk: the free uid
// zvtest::kMemberUid with the root's group as its only group (fsuid, fsgid and the thread's own
// groups, set with the raw system call; the X connection's threads stay as they are). The
// window runs in this process, which a fork could not carry (Qt's threads).
class ComoBalconista {
  public:
    // As uid, of the root's group grupo and, when given, of the group outro too.
    explicit ComoBalconista(gid_t grupo, uid_t uid = zvtest::kMemberUid,
                            gid_t outro = static_cast<gid_t>(-1)) {
        grupos_.resize(static_cast<size_t>(getgroups(0, nullptr)));
        grupos_.resize(static_cast<size_t>(getgroups(static_cast<int>(grupos_.size()),
                                                     grupos_.data())));
        setfsgid(grupo);
        const gid_t seus[] = {grupo, outro};
        ativo_ = syscall(SYS_setgroups, outro == static_cast<gid_t>(-1) ? 1 : 2, seus) == 0;
        setfsuid(uid);
        ativo_ = ativo_ && static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == uid &&
                 static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == grupo;
    }
    ~ComoBalconista() {
        setfsuid(0);
        setfsgid(0);
        syscall(SYS_setgroups, grupos_.size(), grupos_.data());
    }
    ComoBalconista(const ComoBalconista&) = delete;
    ComoBalconista& operator=(const ComoBalconista&) = delete;
    bool Ativo() const { return ativo_; }

  private:
    std::vector<gid_t> grupos_;
    bool ativo_ = false;
};

// The root as the installation leaves it, before the service's relkorvo has run: the service's
// (a free uid), of the root's group (a free gid), the root and its folders 0750, config 02750,
// files 0640, and no column file.
class BalconistaReal : public FluxoReal {
  protected:
    void ComoAInstalacaoDeixa() {
        ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
        const auto deixa = [&](const std::filesystem::path& p, bool pasta) {
            const mode_t modo = !pasta ? 0640 : p.filename() == "config" ? 02750 : 0750;
            ASSERT_EQ(lchown(p.c_str(), servico, grupo), 0) << p;
            ASSERT_EQ(chmod(p.c_str(), modo), 0) << p;
        };
        deixa(raiz.substr(0, raiz.size() - 1), true);
        for (const auto& e : std::filesystem::recursive_directory_iterator(raiz))
            deixa(e.path(), e.is_directory());
        ASSERT_FALSE(std::filesystem::exists(raiz + "config/VEVEZUZU.ini"));
    }
    // The names under config.
    std::vector<std::string> NomesConfig() const {
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::directory_iterator(raiz + "config"))
            nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }

    // Each message box that comes up is noted in *caixas and closed (accepted, or rejected), and
    // the next one is awaited in turn.
    void ColheCaixas(QStringList* caixas, bool aceita = false) {
        QuandoModal("", [this, caixas, aceita](QWidget* w) {
            *caixas << static_cast<QMessageBox*>(w)->text();
            if (aceita)
                static_cast<QMessageBox*>(w)->accept();
            else
                static_cast<QMessageBox*>(w)->reject();
            ColheCaixas(caixas, aceita);
        });
    }

    // Root's window made anew (antes_de_abrir run just before) and its listing asked for, while
    // a watcher stands by servers that never answer: at the first request one of them gets, the
    // request is noted and every server let go, so that a window held by one goes on. Each box
    // shown is noted in *caixas. Then: no server was asked, the window is up and the day's
    // purchase (NSU 111) listed.
    void ListaAoLadoDosServidores(const std::vector<zvtest::FuseHolder*>& servidores,
                                  QStringList* caixas,
                                  const std::function<void()>& antes_de_abrir = {}) {
        std::atomic<bool> fim{false};
        std::vector<zvtest::FuseHolder::Held> pedidos;
        std::thread vigia([&] {
            while (!fim) {
                for (zvtest::FuseHolder* servidor : servidores) {
                    zvtest::FuseHolder::Held pedido{};
                    if (!servidor->NextRequest(10, &pedido)) continue;
                    pedidos.push_back(pedido);
                    for (zvtest::FuseHolder* s : servidores) s->Release();
                    return;
                }
            }
        });
        ColheCaixas(caixas);
        janela_qt.reset();
        if (antes_de_abrir) antes_de_abrir();
        Abre();
        ClicaListar();
        const bool listou =
            QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); });
        fim = true;
        vigia.join();
        EXPECT_TRUE(pedidos.empty()) << "a server was asked " << pedidos.size()
                                     << " requests, the first "
                                     << (pedidos.empty() ? 0u : pedidos[0].opcode) << " by thread "
                                     << (pedidos.empty() ? 0 : pedidos[0].thread);
        EXPECT_TRUE(janela_qt->isVisible());
        EXPECT_TRUE(listou) << caixas->join(QLatin1Char('|')).toStdString();
    }

    // "Configurar" with the column-setup program's "Gravar" (Enter), the names under config
    // kept in *ao_abrir once the program has the keyboard.
    void GravaPeloColsetup(std::vector<std::string>* ao_abrir) {
        TeclaNoColsetup(zvtest::TecladoX::kEnter, [&] { *ao_abrir = NomesConfig(); });
    }

    const uid_t servico = zvtest::free_id(3);
    const gid_t grupo = zvtest::free_id(4);
};

// A clerk of the root's group, who cannot write config, lists the pending records on a fresh
// root: the grid shows the 39 default columns in their order with their titles, and the
// pending rows are there to read and pick; nothing is made in config.
TEST_F(BalconistaReal, APendingListingWithoutTheColumnFileShowsTheDefaultColumnsAndRows) {
    std::vector<RegistroBuilder> registros;
    for (int i = 1; i <= 3; ++i) {
        RegistroBuilder r = Compra(i);
        r.Estado(2).Rede(125).Terminal("PDV00777").Empresa("EMP00042");
        registros.push_back(r);
    }
    Diario(registros, "log/log_1212.125");
    ComoAInstalacaoDeixa();
    const std::vector<std::string> antes = NomesConfig();

    const ComoBalconista balconista(grupo);
    ASSERT_TRUE(balconista.Ativo());
    QString caixa;
    QuandoModal("", [&](QWidget* w) {
        caixa = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->reject();
    });
    Abre();
    janela_qt->Acao("ManutenodePendncias1")->trigger();
    ClicaListar();
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grade->model()->rowCount() == 5; }))
        << grade->model()->rowCount() << " rows, " << grade->model()->columnCount()
        << " columns; box: " << caixa.toStdString();
    EXPECT_TRUE(caixa.isEmpty()) << caixa.toStdString();

    // The titles on screen: every default column but the index, in the default order.
    const QAbstractItemModel* m = grade->model();
    ASSERT_EQ(m->columnCount(), QTD_COLUNAS);
    int visiveis = 0;
    for (int c = 0; c < QTD_COLUNAS; ++c) {
        const auto coluna = static_cast<ColunaRelatorio>(c);
        if (coluna == COL_INDICE) continue;
        EXPECT_FALSE(grade->isColumnHidden(c)) << ChaveColuna(coluna);
        EXPECT_GT(grade->columnWidth(c), 0) << ChaveColuna(coluna);
        // The title's words over its two lines.
        const QString titulo = m->data(m->index(0, c)).toString() + QLatin1Char(' ') +
                               m->data(m->index(1, c)).toString();
        EXPECT_EQ(titulo.simplified(), ParaQt(TituloColuna(coluna)).simplified())
            << ChaveColuna(coluna);
        ++visiveis;
    }
    EXPECT_EQ(visiveis, QTD_COLUNAS - 1);
    // Each pending row shows its state and its PDV, and can be picked.
    for (int l = 2; l < 5; ++l) {
        const QStringList linha = [&] {
            QStringList textos;
            for (int c = 0; c < m->columnCount(); ++c)
                textos << m->data(m->index(l, c)).toString();
            return textos;
        }();
        EXPECT_TRUE(linha.join(QLatin1Char('|')).contains(QStringLiteral("PENDENTE")))
            << linha.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(linha.contains(QStringLiteral("PDV00777")))
            << linha.join(QLatin1Char('|')).toStdString();
    }
    const QRect celula = grade->visualRect(m->index(3, 0));
    ASSERT_TRUE(celula.isValid());
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, celula.center());
    EXPECT_EQ(grade->currentIndex().row(), 3);
    EXPECT_EQ(NomesConfig(), antes);
}

}  // namespace

// Root lists the day on a root the service owns: its journal folder is read as the service
// reads it; once the service swaps the folder for a link into a folder only root may read,
// the listing shows no row of the day file there.
TEST_F(BalconistaReal, RootsListingShowsNoRowFromAFolderTheServiceSwappedForALink) {
    Diario({Compra(1, "111")});
    ComoAInstalacaoDeixa();
    const std::string segredo = dir.path() + "/segredo";
    ASSERT_EQ(mkdir(segredo.c_str(), 0700), 0);
    zvtest::put_file(segredo + "/log_1212.dat", Cabecalho() + Compra(2, "222").Texto());
    ASSERT_EQ(chmod((segredo + "/log_1212.dat").c_str(), 0600), 0);

    QStringList caixas;
    const auto fecha_caixas = [&] {
        QuandoModal("", [&](QWidget* w) {
            caixas << static_cast<QMessageBox*>(w)->text();
            static_cast<QMessageBox*>(w)->reject();
        });
    };
    fecha_caixas();
    Abre();
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TextosGrade().contains(QStringLiteral("000000111")); }))
        << caixas.join(QLatin1Char('|')).toStdString();

    ASSERT_EQ(rename((raiz + "log").c_str(), (raiz + "log.antigo").c_str()), 0);
    ASSERT_EQ(symlink(segredo.c_str(), (raiz + "log").c_str()), 0);
    fecha_caixas();
    ClicaListar();
    Ativa();
    // The listing has run (its grid emptied of the earlier day) and shows nothing from there.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !TextosGrade().contains(QStringLiteral("000000111")); }));
    EXPECT_FALSE(TextosGrade().contains(QStringLiteral("000000222")));
}

// A clerk of the root's group who is not of the PDV key's group lists the pending records and
// presses "&Efetua local": the key block is there and sound, only unreadable to this user, so
// the box says the decision needs the key's group, not that the block is missing or damaged;
// nothing was sent. (A suite of its own: libpaylnk.so keeps the key it armed for the life of the
// process.)
class ChavePdvReal : public PendenciaReal {};

TEST_F(ChavePdvReal, AClerkWithoutTheKeysGroupIsToldTheDecisionNeedsIt) {
    RegistroBuilder r = Compra(1);
    r.Estado(2).Rede(125).Terminal("PDV00777").Empresa("EMP00042");
    Diario({r}, "log/log_1212.125");
    // The switch's first masking writes the key file; the installation gives it the key's group.
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    const std::string chave = raiz + "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), 0, pdvpeer::kKeyGroup), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);

    Tf_relat& j = Abre();
    janela_qt->Acao("ManutenodePendncias1")->trigger();
    ClicaListar();
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grade->model()->rowCount() == 3; }));
    // The decision is taken as a clerk who may read the root (the record the pick reads) but
    // not the key file.
    ASSERT_NO_FATAL_FAILURE(LegivelPorOutrosMenos(chave));
    // What this process armed and loaded as root is forgotten: the window reads as the clerk.
    BK_CemTestReset();
    ASSERT_EQ(ZV_ProvisionLoad((raiz + "etc/provisioning.ini").c_str()), ZV_OK);
    const ComoBalconista balconista(zvtest::group_of(raiz));
    ASSERT_TRUE(balconista.Ativo());
    ASSERT_LT(open(chave.c_str(), O_RDONLY | O_CLOEXEC), 0);

    QString pergunta;
    QString erro;
    bool dito = false;
    QuandoModal("TF_kor_pend", [&](QWidget* d) {
        QuandoModal("", [&](QWidget* w) {
            auto* caixa = static_cast<QMessageBox*>(w);
            pergunta = caixa->text();
            QuandoModal("", [&](QWidget* e) {
                erro = static_cast<QMessageBox*>(e)->text();
                dito = true;
                static_cast<QMessageBox*>(e)->accept();
            });
            QTest::mouseClick(caixa->button(QMessageBox::Yes), Qt::LeftButton);
        });
        QTest::mouseClick(Filho<QPushButton>(d, "btoklc"), Qt::LeftButton);
    });
    const QPoint centro = grade->visualRect(grade->model()->index(2, 0)).center();
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro);
    QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, centro);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dito; }));
    EXPECT_EQ(pergunta, QStringLiteral("Confirma EFETUADA LOCAL?"));
    EXPECT_EQ(DeQt(erro),
              "Não conseguiu conexão com o Korvo: este usuário não pode ler o bloco da chave de "
              "mascaramento das mensagens do PDV da instalação. Efetuar ou cancelar uma "
              "pendência pede o grupo da chave do PDV; peça-o ao administrador."_w1252);
    EXPECT_EQ(j.DecisoesAguardadas(), 0u);
}

// Every name under the folder (its sub-folders' too), with its owner, group and mode, as one
// text.
std::string ArvoreDe(const std::string& pasta) {
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        nomes.push_back(e.path().string().substr(pasta.size()) + " " + std::to_string(st.st_uid) +
                        ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777));
    }
    std::sort(nomes.begin(), nomes.end());
    std::string arvore;
    for (const std::string& n : nomes) arvore += n + "\n";
    return arvore;
}

// The pending maintenance on a root where the switch has not made its key files: a fresh
// installation (no provisioning file, no PDV key file) or README step 8's window (the PDV key
// file removed while the switch is stopped). (A suite of its own: the PDV queues' folder is
// fixed once per process.)
class ChaveDoSwitchReal : public PendenciaReal {
  protected:
    // "&Efetua local" and Yes on the listed pending row; the box that follows is answered and
    // its text given ("" when none came).
    QString DecideEfetuaLocal(QString* titulo = nullptr) {
        auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
        QString texto;
        bool dito = false;
        QuandoModal("TF_kor_pend", [&](QWidget* d) {
            QuandoModal("", [&](QWidget* w) {
                auto* caixa = static_cast<QMessageBox*>(w);
                QuandoModal("", [&](QWidget* e) {
                    auto* resposta = static_cast<QMessageBox*>(e);
                    texto = resposta->text();
                    if (titulo != nullptr) *titulo = resposta->windowTitle();
                    dito = true;
                    resposta->accept();
                });
                QTest::mouseClick(caixa->button(QMessageBox::Yes), Qt::LeftButton);
            });
            QTest::mouseClick(Filho<QPushButton>(d, "btoklc"), Qt::LeftButton);
        });
        const QPoint centro = grade->visualRect(grade->model()->index(2, 0)).center();
        QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro);
        QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, centro);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dito; }, 60000));
        return texto;
    }

    // The switch started afterwards, in a child: the module's role (it alone makes the key
    // files), then ModuloQueConfirma (its first masking makes the PDV key file).
    static int SwitchQueConfirma(const std::string& diario, int avisa, int espera) {
        ZV_ProvisionSetMaker(true);
        return ModuloQueConfirma(diario, avisa, espera);
    }

    // The switch comes up (SwitchQueConfirma), the installation gives its new key file the
    // key's group (README step 6: dar_grupo), and the window's next "&Efetua local" reaches it:
    // the box says "Efetuada Local".
    void SwitchAfinalTomaADecisao(Tf_relat& j, bool dar_grupo,
                                  const std::function<QString()>& decide) {
        const std::string diario = raiz + "log/log_1212.125";
        const std::string chave = raiz + "config/pdvmask.ini";
        int liquida[2];
        ASSERT_EQ(pipe(liquida), 0);
        int lido = -1;
        std::unique_ptr<pdvpeer::Peer> frente;
        std::optional<pdvpeer::SwitchProcess> modulo;
        ASSERT_NO_FATAL_FAILURE(IniciaModulo(
            [&](int avisa) { return SwitchQueConfirma(diario, avisa, liquida[0]); }, &lido,
            &frente, &modulo));
        // Its queues are up once its masking has made the key file.
        struct stat st {};
        ASSERT_EQ(lstat(chave.c_str(), &st), 0) << "the switch made no key file";
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (dar_grupo) {
            ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), pdvpeer::kKeyGroup), 0);
            ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
        }
        QString titulo;
        QString texto;
        bool dito = false;
        std::thread liquidador([&] {
            // Once the request has reached the switch, it settles the record.
            if (LeByteDoFilho(lido) == 1) {
                const ssize_t escrito = write(liquida[1], "x", 1);
                (void)escrito;
            }
        });
        texto = decide();
        liquidador.join();
        (void)titulo;
        (void)dito;
        EXPECT_EQ(texto, QStringLiteral("Efetuada Local"));
        EXPECT_EQ(modulo->Wait(), 0) << "10 and above: the module's check that failed";
        ASSERT_TRUE(QTest::qWaitFor([&] { return j.DecisoesAguardadas() == 0; }));
        for (int fd : {lido, liquida[0], liquida[1]}) close(fd);
    }

    static std::string TextoSemChave() {
        return std::string("Não conseguiu conexão com o Korvo: o korvessa ainda não criou a "
                           "chave de mascaramento das mensagens do PDV (config/pdvmask.ini). "
                           "Inicie o korvessa primeiro e tente de novo."_w1252);
    }
};

// Root's relkorvo on a fresh root, before the switch's first start (its journal holds a pending
// day copied in): "&Efetua local" and Yes is refused with a box that says the switch has not made
// its key and to start korvessa first; nothing appears in the root, and nothing is left owed.
// The switch started afterwards makes its key, and root's next decision in the same window
// reaches it and is told "Efetuada Local".
TEST_F(ChaveDoSwitchReal, RootsDecisionOnAFreshRootMakesNoKeyAndTheSwitchTakesTheNextOne) {
    std::filesystem::remove(raiz + "config/pdvmask.ini");
    std::filesystem::remove(raiz + "etc/provisioning.ini");
    Tf_relat* janela = nullptr;
    ASSERT_NO_FATAL_FAILURE(ListaUmaPendente(&janela));
    const std::string antes = ArvoreDe(raiz);
    QString titulo;
    EXPECT_EQ(DeQt(DecideEfetuaLocal(&titulo)), TextoSemChave());
    EXPECT_EQ(DeQt(DecideEfetuaLocal()), TextoSemChave()) << "a failure was kept";
    EXPECT_EQ(ArvoreDe(raiz), antes) << "root's relkorvo made something in the root";
    EXPECT_EQ(janela->DecisoesAguardadas(), 0u);
    ASSERT_TRUE(Pendente());

    SwitchAfinalTomaADecisao(*janela, false, [&] { return DecideEfetuaLocal(); });
}

// README step 8's window: the PDV key file removed and the switch stopped. A clerk of the key's
// group, whose window ran before, decides: the box says the switch has not made its key; nothing
// appears in the root. The switch comes up with a key of its own (another block), step 6 gives
// it the key's group, and the clerk's next decision in the same window reaches the switch,
// masked with the new key.
TEST_F(ChaveDoSwitchReal, AClerksDecisionInStepEightsWindowWaitsForTheSwitchsNewKey) {
    const std::string chave = raiz + "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), 0, pdvpeer::kKeyGroup), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    const std::string bloco_antigo = zvtest::file_bytes(chave);
    Tf_relat* janela = nullptr;
    ASSERT_NO_FATAL_FAILURE(ListaUmaPendente(&janela));
    // The clerk may read the root (the record the pick reads) and the key, as step 6 leaves it.
    ASSERT_NO_FATAL_FAILURE(LegivelPorOutrosMenos(chave));
    // The window's process had read the key before: step 8 removes it, the switch stopped.
    ASSERT_EQ(unlink(chave.c_str()), 0);
    const std::string antes = ArvoreDe(raiz);
    {
        const ComoBalconista balconista(zvtest::group_of(raiz), pdvpeer::kKeyUser,
                                        pdvpeer::kKeyGroup);
        ASSERT_TRUE(balconista.Ativo());
        EXPECT_EQ(DeQt(DecideEfetuaLocal()), TextoSemChave());
    }
    EXPECT_EQ(ArvoreDe(raiz), antes) << "the clerk's relkorvo made something in the root";
    EXPECT_EQ(janela->DecisoesAguardadas(), 0u);

    SwitchAfinalTomaADecisao(*janela, true, [&] {
        const ComoBalconista balconista(zvtest::group_of(raiz), pdvpeer::kKeyUser,
                                        pdvpeer::kKeyGroup);
        EXPECT_TRUE(balconista.Ativo());
        return DecideEfetuaLocal();
    });
    EXPECT_NE(zvtest::file_bytes(chave), bloco_antigo);
}

// A gigabyte of other writes pending on the root's file system (a helper process wrote them and
// ended, nothing synced), then "&Efetua local" and Yes on a pending row: the decision's send
// never runs on the window's thread (seen through AmbienteRelat::ao_enviar), the request reaches
// the switch, and the window keeps answering meanwhile: the longest round trip of an event
// posted to it from the Yes until the send is over is a figure, printed, not a check. (A
// suite of its own: the PDV queues' folder is fixed once per process.)
class EnvioReal : public PendenciaReal {};

TEST_F(EnvioReal, TheSendRunsOffTheWindowsThreadWithAGigabytePending) {
    int pedido_lido[2];
    ASSERT_EQ(pipe2(pedido_lido, O_CLOEXEC), 0);
    std::unique_ptr<pdvpeer::Peer> frente;
    ASSERT_EQ(pdvpeer::Peer::Abre(&frente, 265), ZV_OK);
    pdvpeer::SwitchProcess modulo(
        [&] { return ModuloQueRecebe(134, "010001", pedido_lido[1]); });
    ASSERT_TRUE(modulo.Started());
    ASSERT_EQ(frente->Conecta(30000), ZV_OK);
    const std::thread::id janela_thread = std::this_thread::get_id();
    std::atomic<int> envios{0};
    std::atomic<int> na_janela{0};
    ambiente.ao_enviar = [&] {
        ++envios;
        if (std::this_thread::get_id() == janela_thread) ++na_janela;
    };

    Tf_relat* janela = nullptr;
    ASSERT_NO_FATAL_FAILURE(ListaUmaPendente(&janela));
    Tf_relat& j = *janela;
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");

    const std::string grande = raiz + "pendente.bin";
    ASSERT_EQ(zvtest::run_in_child([&] {
                  const int fd = open(grande.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                      0600);
                  if (fd < 0) return 1;
                  const std::string mega(1 << 20, 'p');
                  for (int i = 0; i < 1024; ++i)
                      if (write(fd, mega.data(), mega.size()) !=
                          static_cast<ssize_t>(mega.size()))
                          return 2;
                  return close(fd) == 0 ? 0 : 3;
              }),
              0);

    // The window's answers from the Yes on: an event posted to it every few milliseconds, each
    // round trip kept.
    QTimer sonda;
    QuandoModal("TF_kor_pend", [&](QWidget* d) {
        QuandoModal("", [&](QWidget* w) {
            sonda.start();
            QTest::mouseClick(static_cast<QMessageBox*>(w)->button(QMessageBox::Yes),
                              Qt::LeftButton);
        });
        QTest::mouseClick(Filho<QPushButton>(d, "btoklc"), Qt::LeftButton);
    });
    double maior_ms = 0;
    int voltas = 0;
    sonda.setInterval(2);
    QObject::connect(&sonda, &QTimer::timeout, janela_qt.get(), [&] {
        const auto postado = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(
            janela_qt.get(),
            [&, postado] {
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - postado)
                                      .count();
                maior_ms = std::max(maior_ms, ms);
                ++voltas;
            },
            Qt::QueuedConnection);
    });
    const QPoint centro = grade->visualRect(grade->model()->index(2, 0)).center();
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, centro);
    QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, centro);
    pollfd lido{pedido_lido[0], POLLIN, 0};
    ASSERT_TRUE(QTest::qWaitFor([&] { return poll(&lido, 1, 0) == 1; }, 60000))
        << "the request did not reach the switch";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !j.DecisaoACaminho(); }, 60000));
    // A few more round trips once the send is over, for the figure's sake.
    const int ate_aqui = voltas;
    ASSERT_TRUE(QTest::qWaitFor([&] { return voltas >= ate_aqui + 5; }));
    sonda.stop();
    unlink(grande.c_str());
    std::cout << "[ figure ] longest event round trip of the window while a decision went with "
                 "1 GiB pending: "
              << maior_ms << " ms over " << voltas << " round trips\n";
    RecordProperty("longest_round_trip_ms", std::to_string(maior_ms));
    EXPECT_EQ(envios.load(), 1);
    EXPECT_EQ(na_janela.load(), 0);
    EXPECT_EQ(modulo.Wait(), 0) << "10 and above: the module's check that failed";
    EXPECT_EQ(j.DecisoesAguardadas(), 1u);
    ambiente.ao_enviar = nullptr;
    janela_qt.reset();
    for (int fd : pedido_lido) close(fd);
}

// Root's relkorvo on the service's root, where the service's account mounted file systems whose
// servers never answer (allow_other, so root meets them) at config/prods and over ConfLog.ini's
// name: the window comes up, a box names each file it could not read, the day is listed, and
// neither server is asked anything. A watcher lets the servers go at their first request, so
// that a window held by one ends the test (and fails it).
TEST_F(BalconistaReal, RootsWindowLooksAcrossNoMountTheServicePlants) {
    Diario({Compra(1, "111")});
    Escreve("config/prods/.fica", "");
    ASSERT_EQ(unlink((raiz + "config/prods/.fica").c_str()), 0);
    unlink((raiz + "config/ConfLog.ini").c_str());
    ASSERT_EQ(mkdir((raiz + "config/ConfLog.ini").c_str(), 0750), 0);
    ComoAInstalacaoDeixa();
    using zvtest::FuseHolder;
    FuseHolder prods = FuseHolder::At(raiz + "config/prods", FuseHolder::Holds::kEverything);
    FuseHolder conf_log = FuseHolder::At(raiz + "config/ConfLog.ini", FuseHolder::Holds::kEverything);
    ASSERT_TRUE(prods.Ready() && conf_log.Ready());
    QStringList caixas;
    ListaAoLadoDosServidores({&prods, &conf_log}, &caixas);
    const QString todas = caixas.join(QLatin1Char('|'));
    for (const char* nome : {"config/prods/prods.db (", "config/ConfLog.ini ("})
        EXPECT_TRUE(todas.contains(ParaQt(std::string("N\xE3o foi poss\xEDvel ler ") + raiz + nome)))
            << todas.toStdString();
    ParaVigias();
    janela_qt.reset();
}

// Root's window on a fresh root as the installation leaves it, and "Configurar campos" from its
// menu: neither the window's start nor the column-setup program's makes anything in config;
// Gravar (Enter) then writes VEVEZUZU.ini as the service's file (its owner and group, in
// config/, no temporary left), and the window lists with it at the next build.
TEST_F(BalconistaReal, RootsColumnSetupMakesNothingAtTheStartAndSavesAsTheService) {
    Diario({Compra(1, "111")});
    ComoAInstalacaoDeixa();
    const std::vector<std::string> antes = NomesConfig();
    ambiente.pasta_programa =
        std::filesystem::path(KORVO_COLSETUP).parent_path().string() + "/";
    Abre(/*ativa=*/false);
    EXPECT_EQ(NomesConfig(), antes);
    std::vector<std::string> ao_abrir;
    ASSERT_NO_FATAL_FAILURE(GravaPeloColsetup(&ao_abrir));
    EXPECT_EQ(ao_abrir, antes);
    const std::string ini = raiz + "config/VEVEZUZU.ini";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(ini); }));
    std::vector<std::string> depois = antes;
    depois.push_back("VEVEZUZU.ini");
    std::sort(depois.begin(), depois.end());
    EXPECT_EQ(NomesConfig(), depois);
    struct stat estado {};
    ASSERT_EQ(stat(ini.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_uid, servico);
    EXPECT_EQ(estado.st_gid, grupo);
    EXPECT_EQ(estado.st_mode & 07777, 0640u);
    std::ifstream arquivo(ini, std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(arquivo)), {});
    EXPECT_EQ(texto.rfind("[TELA]\r\n  COL_HORA=_\r\n", 0), 0u) << texto;
}

// The column-setup program, run by root on the service's root where the service's account
// mounted a file system whose server never answers over VEVEZUZU.ini's name: its window comes
// up (it takes the keyboard) and the server is asked nothing; Escape ends it.
TEST_F(BalconistaReal, TheColumnSetupProgramLooksAcrossNoMountOverTheColumnFile) {
    ComoAInstalacaoDeixa();
    const std::string ini = raiz + "config/VEVEZUZU.ini";
    ASSERT_EQ(mkdir(ini.c_str(), 0750), 0);
    ASSERT_EQ(chown(ini.c_str(), servico, grupo), 0);
    using zvtest::FuseHolder;
    FuseHolder montagem = FuseHolder::At(ini, FuseHolder::Holds::kEverything);
    ASSERT_TRUE(montagem.Ready());
    zvtest::TecladoX teclado;
    ASSERT_TRUE(teclado.Conectado());
    ASSERT_FALSE(teclado.FocoEmJanela());
    const std::string pasta = raiz + "config/";
    const pid_t programa = fork();
    if (programa == 0) {
        execl(KORVO_COLSETUP, "colsetup", pasta.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(programa, 0);
    // Whichever comes first: the program's window takes the keyboard, or the server is asked.
    bool janela = false;
    std::vector<FuseHolder::Held> pedidos;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!janela && pedidos.empty() && std::chrono::steady_clock::now() < limite) {
        FuseHolder::Held pedido{};
        if (montagem.NextRequest(10, &pedido)) pedidos.push_back(pedido);
        janela = teclado.FocoEmJanela();
    }
    if (janela) {
        teclado.Tecla(zvtest::TecladoX::kEscape);
    } else {
        montagem.Release();
        kill(programa, SIGTERM);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(programa, &estado, 0), programa);
    EXPECT_TRUE(pedidos.empty()) << "the server was asked " << pedidos.size()
                                 << " requests, the first " << (pedidos.empty() ? 0u : pedidos[0].opcode);
    EXPECT_TRUE(janela) << "the program's window never took the keyboard";
}

// Root's relkorvo on the service's root, where the service's account mounted file systems whose
// servers never answer (allow_other) over the names of the settings files the window looks for
// at its creation and activation: the column file, the BIN table, the brand names and the
// switch's address in the working directory. The window comes up, lists the day with the
// default columns, and no server is asked anything. A watcher lets the servers go at their
// first request, so that a window held by one ends the test (and fails it).
TEST_F(BalconistaReal, RootsWindowLooksAcrossNoMountOverItsSettingsFiles) {
    Diario({Compra(1, "111")});
    const std::vector<std::string> nomes = {"config/VEVEZUZU.ini", "config/RELKORVO.INI",
                                            "config/Bandeiras.ini", "bin/ParamRel.cfg"};
    ComoAInstalacaoDeixa();
    for (const std::string& nome : nomes) {
        unlink((raiz + nome).c_str());
        ASSERT_EQ(mkdir((raiz + nome).c_str(), 0750), 0) << nome;
        ASSERT_EQ(chown((raiz + nome).c_str(), servico, grupo), 0) << nome;
    }
    using zvtest::FuseHolder;
    std::vector<std::unique_ptr<FuseHolder>> servidores;
    for (const std::string& nome : nomes) {
        servidores.emplace_back(new FuseHolder(FuseHolder::At(raiz + nome, FuseHolder::Holds::kEverything)));
        ASSERT_TRUE(servidores.back()->Ready()) << nome;
    }
    std::vector<FuseHolder*> vigiados;
    for (const auto& servidor : servidores) vigiados.push_back(servidor.get());
    QStringList caixas;
    std::vector<std::string> config;
    ListaAoLadoDosServidores(vigiados, &caixas, [&] { config = NomesConfig(); });
    auto* grade = Filho<QTableView>(janela_qt.get(), "StringGrid_relatorio");
    EXPECT_EQ(grade->model()->columnCount(), QTD_COLUNAS);
    EXPECT_EQ(NomesConfig(), config);
    ParaVigias();
    janela_qt.reset();
}

// Root's relkorvo on the service's root, where the service laid at prods.db, ConfLog.ini and
// comunic.cnf a link to a file of root's outside the root (in a 0700 folder of root's: an empty
// 0600 file, a SQLite database) or a FIFO: the window comes up, a box names each file it could
// not read, nothing holds it, and root's files are byte for byte and mode as they were, nothing
// made beside them (no -wal, no -shm, no journal).
TEST_F(BalconistaReal, RootsWindowReadsNothingThroughTheServicesLinksAndWaitsOnNoFifo) {
    Diario({Compra(1, "111")});
    Escreve("config/prods/.fica", "");
    ComoAInstalacaoDeixa();
    const std::string segredo = dir.path() + "/segredo";
    ASSERT_EQ(mkdir(segredo.c_str(), 0700), 0);
    zvtest::put_file(segredo + "/vazio", "");
    {
        // A real database of root's, made by the library the window reads with.
        TMkSqlite banco;
        banco.dbName = segredo + "/banco.db";
        banco.Open();
        banco.Query("CREATE TABLE Patch(Id INTEGER);");
        banco.Query("INSERT INTO Patch VALUES (13);");
    }
    for (const char* nome : {"/vazio", "/banco.db"})
        ASSERT_EQ(chmod((segredo + nome).c_str(), 0600), 0);
    const auto retrato = [&] {
        std::vector<std::string> visto;
        for (const auto& e : std::filesystem::directory_iterator(segredo)) {
            struct stat estado {};
            lstat(e.path().c_str(), &estado);
            visto.push_back(e.path().filename().string() + " " + std::to_string(estado.st_mode) +
                            " " + zvtest::file_bytes(e.path()));
        }
        std::sort(visto.begin(), visto.end());
        return visto;
    };
    const std::vector<std::string> antes = retrato();
    ASSERT_EQ(antes.size(), 2u);

    const std::vector<std::string> nomes = {"config/prods/prods.db", "config/ConfLog.ini",
                                            "config/comunic.cnf"};
    struct Forma {
        const char* nome;
        std::function<int(const std::string&)> faz;
    };
    const Forma formas[] = {
        {"a link to root's empty file",
         [&](const std::string& c) { return symlink((segredo + "/vazio").c_str(), c.c_str()); }},
        {"a link to root's database",
         [&](const std::string& c) { return symlink((segredo + "/banco.db").c_str(), c.c_str()); }},
        {"a FIFO", [](const std::string& c) { return mkfifo(c.c_str(), 0660); }},
    };
    ASSERT_EQ(unlink((raiz + "config/comunic.cnf").c_str()), 0);
    for (const Forma& forma : formas) {
        SCOPED_TRACE(forma.nome);
        for (const std::string& nome : nomes) {
            ASSERT_EQ(forma.faz(raiz + nome), 0) << nome;
            ASSERT_EQ(lchown((raiz + nome).c_str(), servico, grupo), 0);
        }
        // A window held by a FIFO gets its writer after 30 s, so that the test ends (and fails).
        std::promise<void> pronta;
        std::thread vigia([&, aberta = pronta.get_future()] {
            if (aberta.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
            ADD_FAILURE() << "the window was held for 30 s";
            for (const std::string& nome : nomes) {
                const int fd = open((raiz + nome).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
            }
        });
        QStringList caixas;
        ColheCaixas(&caixas);
        janela_qt.reset();
        Abre();
        pronta.set_value();
        vigia.join();
        EXPECT_TRUE(janela_qt->isVisible());
        const QString todas = caixas.join(QLatin1Char('|'));
        EXPECT_TRUE(todas.contains(ParaQt(std::string("N\xE3o foi poss\xEDvel ler ") + raiz +
                                          "config/prods/prods.db (")))
            << todas.toStdString();
        EXPECT_TRUE(todas.contains(ParaQt(std::string("N\xE3o foi poss\xEDvel ler ") + raiz +
                                          "config/ConfLog.ini (")))
            << todas.toStdString();
        EXPECT_TRUE(todas.contains(
            ParaQt(std::string("Problemas ao acessar arquivo de configura\xE7\xE3o"))))
            << todas.toStdString();
        // The window still lists the day.
        ClicaListar();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return TextosGrade().contains(QStringLiteral("000000111")); }))
            << caixas.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(retrato(), antes);
        for (const std::string& nome : nomes) ASSERT_EQ(unlink((raiz + nome).c_str()), 0);
        ParaVigias();
    }
}

// "Para Arquivo" from the window on a root as the installation leaves it ("lst" the service's,
// the root's group's, 01770): a clerk's report goes to the clerk's own folder and is the
// clerk's; root's goes to the service's folder and is the service's; nothing of root's own is
// made in the tree.
TEST_F(BalconistaReal, AClerkAndRootPrintToAFileOnAnInstalledRoot) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    ASSERT_EQ(mkdir((raiz + "lst").c_str(), 0700), 0);
    ComoAInstalacaoDeixa();
    ASSERT_EQ(chmod((raiz + "lst").c_str(), 01770), 0);
    const auto gera = [&](const std::string& esperado, uid_t dono) {
        ClicaListar();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return TextosGrade().contains(QStringLiteral("000000222")); }));
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        Ativa();
        EXPECT_EQ(caixa, ParaQt(" Arquivo gerado [" + esperado + "]."));
        struct stat estado {};
        ASSERT_EQ(lstat(esperado.c_str(), &estado), 0) << esperado;
        EXPECT_TRUE(S_ISREG(estado.st_mode));
        EXPECT_EQ(estado.st_uid, dono);
        EXPECT_NE(zvtest::file_bytes(esperado).find("000000222"), std::string::npos);
    };
    {
        const ComoBalconista balconista(grupo);
        ASSERT_TRUE(balconista.Ativo());
        Abre();
        gera(raiz + "lst/" + std::to_string(zvtest::kMemberUid) + "/LOG_1212.PRN",
             zvtest::kMemberUid);
        janela_qt.reset();
    }
    Abre();
    gera(raiz + "lst/" + std::to_string(servico) + "/LOG_1212.PRN", servico);
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
        struct stat estado {};
        ASSERT_EQ(lstat(e.path().c_str(), &estado), 0);
        EXPECT_NE(estado.st_uid, 0u) << e.path();
    }
}

// Root's "Para Arquivo" where the service laid a link to a folder or file of root's outside the
// root, or a FIFO, at "lst" or at the report's name: nothing is made, changed or waited on
// outside; at "lst" a box names it and why, at the report's name the report is made anew there.
TEST_F(BalconistaReal, RootsParaArquivoFollowsNoLinkOfTheServiceAndWaitsOnNoFifo) {
    Diario({Compra(1, "111")});
    ASSERT_EQ(mkdir((raiz + "lst").c_str(), 0700), 0);
    ComoAInstalacaoDeixa();
    const std::string lst = raiz + "lst";
    const std::string pasta = lst + "/" + std::to_string(servico);
    const std::string relatorio = pasta + "/LOG_1212.PRN";
    const std::string fora = dir.path() + "/fora";
    ASSERT_EQ(mkdir(fora.c_str(), 0777), 0);
    ASSERT_EQ(chmod(fora.c_str(), 0777), 0);
    zvtest::put_file(fora + "/LOG_1212.PRN", "root's");
    const auto do_servico = [&](const std::string& c) {
        return lchown(c.c_str(), servico, grupo) == 0 ? 0 : -1;
    };
    struct Forma {
        const char* nome;
        std::function<int()> faz;
        bool caixa_de_erro;
    };
    const Forma formas[] = {
        {"lst a link", [&] { return symlink(fora.c_str(), lst.c_str()) || do_servico(lst); }, true},
        {"lst a FIFO", [&] { return mkfifo(lst.c_str(), 0660) || do_servico(lst); }, true},
        {"the report a link",
         [&] {
             return mkdir(lst.c_str(), 01770) || chmod(lst.c_str(), 01770) || do_servico(lst) ||
                    mkdir(pasta.c_str(), 0750) || do_servico(pasta) ||
                    symlink((fora + "/LOG_1212.PRN").c_str(), relatorio.c_str()) ||
                    do_servico(relatorio);
         },
         false},
        {"the report a FIFO",
         [&] {
             return mkdir(lst.c_str(), 01770) || chmod(lst.c_str(), 01770) || do_servico(lst) ||
                    mkdir(pasta.c_str(), 0750) || do_servico(pasta) ||
                    mkfifo(relatorio.c_str(), 0660) || do_servico(relatorio);
         },
         false},
    };
    Abre();
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
    for (const Forma& forma : formas) {
        SCOPED_TRACE(forma.nome);
        std::filesystem::remove_all(lst);
        ASSERT_EQ(forma.faz(), 0);
        // A window held by a FIFO gets its other end after 30 s, so that the test ends (and fails).
        std::promise<void> pronta;
        std::thread vigia([&, feito = pronta.get_future()] {
            if (feito.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
            ADD_FAILURE() << "the window was held for 30 s";
            for (const std::string& c : {lst, relatorio}) {
                const int fd = open(c.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) close(fd);
            }
        });
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        pronta.set_value();
        vigia.join();
        Ativa();
        if (forma.caixa_de_erro) {
            const std::string inicio =
                std::string("Erro ao criar o diret\xF3rio \\korvo\\lst\n") + lst + ": ";
            EXPECT_TRUE(caixa.startsWith(ParaQt(inicio))) << caixa.toStdString();
        } else {
            EXPECT_EQ(caixa, ParaQt(" Arquivo gerado [" + relatorio + "]."));
            struct stat estado {};
            ASSERT_EQ(lstat(relatorio.c_str(), &estado), 0);
            EXPECT_TRUE(S_ISREG(estado.st_mode));
            EXPECT_EQ(estado.st_uid, servico);
        }
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::directory_iterator(fora))
            nomes.push_back(e.path().filename().string());
        EXPECT_EQ(nomes, std::vector<std::string>{"LOG_1212.PRN"});
        EXPECT_EQ(zvtest::file_bytes(fora + "/LOG_1212.PRN"), "root's");
    }
}

// A member of the root's group made the service's report folder (root's reports go there) before
// anyone: root's "Para Arquivo" writes nothing there and its box names the folder and who holds
// it, and who takes it away.
TEST_F(BalconistaReal, RootsParaArquivoNamesTheMemberHoldingTheServicesFolder) {
    Diario({Compra(1, "111")});
    ASSERT_EQ(mkdir((raiz + "lst").c_str(), 0700), 0);
    ComoAInstalacaoDeixa();
    const std::string lst = raiz + "lst";
    ASSERT_EQ(chmod(lst.c_str(), 01770), 0);
    const std::string pasta = lst + "/" + std::to_string(servico);
    ASSERT_EQ(zvtest::run_as_member(grupo, [&] { return mkdir(pasta.c_str(), 0777) == 0 ? 0 : 1; }),
              0);
    ASSERT_EQ(chmod(pasta.c_str(), 0777), 0);
    Abre();
    ClicaListar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
    QString caixa;
    RespondeCaixa(QMessageBox::Ok, &caixa);
    janela_qt->Acao("Arquivo1")->trigger();
    Ativa();
    EXPECT_EQ(caixa, ParaQt(std::string("Erro ao criar o diret\xF3rio \\korvo\\lst\n") + pasta +
                            ": a pasta foi feita antes pelo " + zvtest::usuario_texto() +
                            " e n\xE3o pode ser usada; a instala\xE7\xE3o (install-root.sh) a "
                            "remove"));
    EXPECT_TRUE(std::filesystem::is_empty(pasta));
}

// Root's "Resumo de Movimento" with a sort, where the service laid at "lst" a link to a folder
// of root's outside the root: the sort's files lie in root's private folder, nothing is removed,
// made or written in the folder the link points to.
TEST_F(BalconistaReal, RootsSortedSummaryTouchesNothingThroughALinkAtLst) {
    Diario({Compra(1, "111"), Compra(2, "222")});
    ComoAInstalacaoDeixa();
    const std::string fora = dir.path() + "/fora";
    ASSERT_EQ(mkdir(fora.c_str(), 0777), 0);
    ASSERT_EQ(chmod(fora.c_str(), 0777), 0);
    zvtest::put_file(fora + "/RSM_1212.PRN", "root's");
    ASSERT_EQ(symlink(fora.c_str(), (raiz + "lst").c_str()), 0);
    ASSERT_EQ(lchown((raiz + "lst").c_str(), servico, grupo), 0);
    Tf_relat& j = Abre();
    janela_qt->Acao("ResumodeVendas1")->trigger();
    auto* classifica = Filho<QListWidget>(janela_qt.get(), "ListBox2");
    ASSERT_GT(classifica->count(), 0);
    classifica->item(0)->setCheckState(Qt::Checked);
    QStringList caixas;
    ColheCaixas(&caixas, true);
    ClicaListar();
    // The summary ran its sort: its files were named (and are gone again).
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !j.ComandoEmAndamento() && !j.ClassificacaoArquivos().Tmp().empty();
    })) << caixas.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(j.ClassificacaoArquivos().Tmp().rfind(j.pasta_temporaria + "/", 0), 0u)
        << j.ClassificacaoArquivos().Tmp();
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(fora))
        nomes.push_back(e.path().filename().string());
    EXPECT_EQ(nomes, std::vector<std::string>{"RSM_1212.PRN"});
    EXPECT_EQ(zvtest::file_bytes(fora + "/RSM_1212.PRN"), "root's");
    ParaVigias();
}

// Root's window on the root the installation leaves, under the trace of every call that makes,
// changes, renames or removes an entry (support/rastro_raiz.h): its start, a listing filed with
// "Para Arquivo", the movement summary sorted and filed, and "Configurar" with the column-setup
// program's "Gravar" (a program of its own, which the trace follows) make no such call below the
// root at file-system uid 0, and nothing in the root is root's.
TEST_F(BalconistaReal, RootsMenusThatWriteAndTheColumnSetupWriteNothingBelowTheRootAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!zvtest::rastro_carregado()) {
        EXPECT_EQ(zvtest::RodaComRastro(KORVO_RASTRORAIZ_PATH), 0);
        return;
    }
    Diario({Compra(1, "111"), Compra(2, "222")});
    ASSERT_EQ(mkdir((raiz + "lst").c_str(), 0700), 0);
    ComoAInstalacaoDeixa();
    ASSERT_EQ(chmod((raiz + "lst").c_str(), 01770), 0);
    ambiente.pasta_programa = std::filesystem::path(KORVO_COLSETUP).parent_path().string() + "/";
    const std::string lst = raiz + "lst/" + std::to_string(servico) + "/";
    std::string relato;
    {
        const zvtest::RastroRaiz rastro(raiz);
        Tf_relat& j = Abre();
        janela_qt->Acao("ResumodeVendas1")->trigger();
        auto* classifica = Filho<QListWidget>(janela_qt.get(), "ListBox2");
        ASSERT_GT(classifica->count(), 0);
        classifica->item(0)->setCheckState(Qt::Checked);
        ClicaListar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !j.ComandoEmAndamento(); }));
        QString caixa;
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        Ativa();
        EXPECT_EQ(caixa, ParaQt(" Arquivo gerado [" + lst + "RSM_1212.PRN]."));

        janela_qt.reset();
        Abre();
        ClicaListar();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return TextosGrade().contains(QStringLiteral("000000222")); }));
        caixa.clear();
        RespondeCaixa(QMessageBox::Ok, &caixa);
        janela_qt->Acao("Arquivo1")->trigger();
        Ativa();
        EXPECT_EQ(caixa, ParaQt(" Arquivo gerado [" + lst + "LOG_1212.PRN]."));

        std::vector<std::string> ao_abrir;
        ASSERT_NO_FATAL_FAILURE(GravaPeloColsetup(&ao_abrir));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::filesystem::exists(raiz + "config/VEVEZUZU.ini"); }));
        Ativa();
        relato = rastro.Relato();
    }
    EXPECT_EQ(relato, "");
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
        struct stat estado {};
        ASSERT_EQ(lstat(e.path().c_str(), &estado), 0);
        EXPECT_NE(estado.st_uid, 0u) << e.path();
    }
    ParaVigias();
}

// The real program: ended by SIGTERM it exits 0 and its private copy of prods.db is gone; one
// killed (SIGKILL) leaves its copy, which the next start removes. A prods.db whose "Patch" is a
// view that never ends does not hold the window at its start.
class FimReal : public BalconistaReal {
  protected:
    // Starts relkorvo on the root, its temporary folder tmp; its pid.
    pid_t Lanca(const std::string& tmp) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("KORVO_DIR", raiz.substr(0, raiz.size() - 1).c_str(), 1);
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(KORVO_RELKORVO, KORVO_RELKORVO, static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    static std::vector<std::string> Copias(const std::string& tmp) {
        std::vector<std::string> nomes;
        for (const auto& e : std::filesystem::directory_iterator(tmp))
            if (e.path().filename().string().starts_with("relkorvo-prods-"))
                nomes.push_back(e.path().filename().string());
        return nomes;
    }
    // Waits for the program's copy of prods.db (the window is up then) or for its end.
    static bool EsperaCopia(const std::string& tmp, pid_t pid, size_t quantas) {
        return QTest::qWaitFor(
            [&] {
                if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
                for (const std::string& c : Copias(tmp))
                    if (zvtest::exists(tmp + "/" + c + "/prods.db") && Copias(tmp).size() >= quantas)
                        return true;
                return false;
            },
            60000);
    }
    static int Termina(pid_t pid, int sinal) {
        kill(pid, sinal);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
    void Banco(const std::string& extra) {
        TMkSqlite banco;
        banco.dbName = raiz + "config/prods/prods.db";
        banco.Open();
        banco.ExecSQL("CREATE TABLE GRUPO(GrpRowId INTEGER, IdGrupo TEXT, x TEXT);" + extra);
    }
};

TEST_F(FimReal, SigtermRemovesTheCopyAndTheNextStartRemovesAKilledOnes) {
    Diario({Compra(1, "111")});
    Escreve("config/prods/.fica", "");
    Banco("CREATE TABLE Patch(Id INTEGER); INSERT INTO Patch VALUES (13);");
    zvtest::TempDir tmp;
    // Ended by SIGTERM: exit 0, no copy left.
    pid_t pid = Lanca(tmp.path());
    ASSERT_TRUE(EsperaCopia(tmp.path(), pid, 1));
    ASSERT_EQ(Copias(tmp.path()).size(), 1u);
    int status = Termina(pid, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Copias(tmp.path()), std::vector<std::string>{});
    // Killed: its copy stays until the next start.
    pid = Lanca(tmp.path());
    ASSERT_TRUE(EsperaCopia(tmp.path(), pid, 1));
    const std::vector<std::string> morta = Copias(tmp.path());
    status = Termina(pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Copias(tmp.path()), morta);
    pid = Lanca(tmp.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<std::string> agora = Copias(tmp.path());
            return agora.size() == 1 && agora != morta;
        },
        60000));
    status = Termina(pid, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Copias(tmp.path()), std::vector<std::string>{});
}

TEST_F(FimReal, AViewThatNeverEndsDoesNotHoldTheWindowAtItsStart) {
    Diario({Compra(1, "111")});
    Escreve("config/prods/.fica", "");
    Banco("CREATE VIEW Patch AS WITH RECURSIVE r(n) AS (SELECT 13 UNION ALL SELECT n FROM r) "
          "SELECT n AS Id FROM r;");
    ComoAInstalacaoDeixa();
    // Root's window on the service's root comes up and lists the day.
    std::promise<void> pronta;
    std::thread vigia([&, feito = pronta.get_future()] {
        if (feito.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
            ADD_FAILURE() << "the window was held for 120 s";
    });
    Abre();
    pronta.set_value();
    vigia.join();
    EXPECT_TRUE(janela_qt->isVisible());
    ClicaListar();
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextosGrade().contains(QStringLiteral("000000111")); }));
}
