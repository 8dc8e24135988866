// The read-only view form on the offscreen platform, created through the form class registry as
// the host creates it, in a product root of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <utility>
#include <vector>

#include "linkset/classes.h"
#include "linkset/hospedeiro.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/form_configurador.h"
#include "qtui/texto_qt.h"
#include "ui/perfil.h"

#include "../linkset/cnf_registros.h"
#include "../linkset/raiz_linkset.h"

namespace {

using namespace cnftest;

// Collects every code the host callback receives, in arrival order; SetUp empties it so each test
// sees only its own codes.
std::vector<int> g_codigos;

// Installed as the host record's CallBack; it keeps only the code and ignores the other two
// arguments.
void anota(int, int codigo, const char*) { g_codigos.push_back(codigo); }

// Fixture giving each test a product root holding a one-network linkset.bin and a comunic.cnf with
// one host interface and one network. The form classes are registered for the test and
// unregistered afterwards.
class FormConfigurador : public RaizLinkset {
  protected:
    void SetUp() override {
        // The base SetUp runs first so that raiz_ exists before any file is written into it.
        RaizLinkset::SetUp();
        // Clears a host record left by an earlier test, so only a test that calls
        // GuardaInformacoesHost has callbacks to record.
        EsqueceHost();
        g_codigos.clear();
        grava_linkset_bin("[GERAL]\nMaximoRedes=1\nMaximoIFS=0\n[REDES]\n001=Rede Um\n");
        // Host interface 1 (direct TCP/IP) and network 1 on it.
        grava_cnf({registro(0, interface_host(1, 6)),
                   registro(1, rede_tcpip(1, 1, 0, "10.0.0.1", 3000, "", 0, 0, 0))});
        // The forms are registered last, after the files they read exist.
        RegistraFormularios(EventoBiblioteca::Anexa);
    }
    // Undoes SetUp in reverse order: the registrations go first, then the host record, then the
    // product root.
    void TearDown() override {
        RegistraFormularios(EventoBiblioteca::Desanexa);
        EsqueceHost();
        RaizLinkset::TearDown();
    }
    // Creates the form through its registered factory, the way the host does. EXPECT is used
    // because a gtest ASSERT cannot appear in a function that returns a value; a missing factory
    // yields nullptr, which the caller's ASSERT_NE then rejects.
    QWidget* cria() {
        FabricaFormulario fabrica = ObtemClasse("TFormConfiguradorComunicacao");
        EXPECT_NE(fabrica, nullptr);
        return fabrica != nullptr ? fabrica(nullptr) : nullptr;
    }
};

TEST_F(FormConfigurador, ShownByTheHostItFillsTheListsAndRetornarClosesIt) {
    TInformacoesHost host{};
    host.CallBack = anota;
    GuardaInformacoesHost(host);
    // The QPointer becomes null once the widget is deleted, which is how the end of the test
    // detects that Retornar deleted the form.
    QPointer<QWidget> form = cria();
    ASSERT_NE(form, nullptr);
    form->show();
    // Lets the show handling run, so the callback has been called before the codes are checked.
    QApplication::processEvents();
    EXPECT_EQ(g_codigos, (std::vector<int>{100, 1}));

    auto* view = dynamic_cast<TFormConfiguradorComunicacao*>(form.data());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Caminho, raiz_ / "config/comunic.cnf");
    // The expected texts spell their accented letters as octal escapes, so they are compared byte
    // for byte with what DeQt returns.
    EXPECT_EQ(DeQt(view->windowTitle()), "Korvo - Configurador de Comunica\347\343o");
    EXPECT_EQ(DeQt(view->Label1->text()), "  Interface PDV : TCP/IP   -   Codificada ");
    ASSERT_EQ(view->ListViewInterface->topLevelItemCount(), 1);
    // Column 2 describes the interface written in SetUp, slot 1 of direct TCP/IP kind.
    EXPECT_EQ(DeQt(view->ListViewInterface->topLevelItem(0)->text(2)), " TCPIP DIRETO ");
    ASSERT_EQ(view->ListViewModulos->columnCount(), 6);
    ASSERT_EQ(view->ListViewModulos->topLevelItemCount(), 3);  // main row, size row, separator
    EXPECT_EQ(DeQt(view->ListViewModulos->topLevelItem(0)->text(4)),
              "IP Pri: 10.0.0.1         Porta Tcp: 3000");
    EXPECT_EQ(DeQt(view->ListViewModulos->topLevelItem(1)->text(4)),
              "Formato do tamanho: Hi Lo Tam: 0");

    view->BtnRetornar->click();
    QApplication::processEvents();
    // processEvents alone does not run deleteLater here; sending the DeferredDelete events
    // explicitly makes the deletion happen before the isNull check.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());  // closed and deleted
    // Leaving appends code 0 after the 100 and 1 that were sent on show.
    EXPECT_EQ(g_codigos, (std::vector<int>{100, 1, 0}));
}

// The view can be enlarged to show more rows, its lists growing with it, and each column is at
// least as wide as its longest text.
TEST_F(FormConfigurador, TheViewGrowsWithTheWindowAndShowsWholeNames) {
    // Built directly rather than through the registry, and with no host record, so no callback
    // codes are involved.
    auto* view = new TFormConfiguradorComunicacao(nullptr);
    QPointer<QWidget> guarda = view;
    view->show();
    QApplication::processEvents();
    // A maximum size larger than the current size shows the window can still be enlarged.
    EXPECT_GT(view->maximumWidth(), view->width());
    EXPECT_GT(view->maximumHeight(), view->height());
    const int linhas_antes = view->ListViewModulos->viewport()->height();
    view->resize(view->width() + 200, view->height() + 300);
    QApplication::processEvents();
    // Enlarging the window by 200×300 pixels must give the module list more visible height than it
    // had before.
    EXPECT_GT(view->ListViewModulos->viewport()->height(), linhas_antes);
    for (QTreeWidget* lista : {view->ListViewInterface, view->ListViewModulos})
        for (int n = 0; n < lista->topLevelItemCount(); ++n)
            for (int c = 0; c < lista->columnCount(); ++c) {
                const QString texto = lista->topLevelItem(n)->text(c);
                // Each column must be at least as wide as the pixel advance of every text it
                // holds, so no name is cut off.
                EXPECT_GE(lista->columnWidth(c), lista->fontMetrics().horizontalAdvance(texto))
                    << DeQt(texto);
            }
    // Deleting through the QPointer deletes nullptr, which does nothing, if the view is already
    // gone.
    delete guarda.data();
}

// SetUp cleared the host record, so none of the five forms may report anything while being shown
// and left.
TEST_F(FormConfigurador, AFormClosedBeforeTheHostRecordSendsNothing) {
    for (const char* classe : {"TFormConfiguradorComunicacao", "Tf_Comunicacao", "Tf_Loja",
                               "Tf_InterfacePDVKorvo", "Tf_InterfaceKorvoHost"}) {
        SCOPED_TRACE(classe);
        QPointer<QWidget> form = ObtemClasse(classe)(nullptr);
        form->show();
        QApplication::processEvents();
        // The settings form names its Retornar buttons as its pages do; without a configured
        // host interface it may already have closed itself.
        if (form.isNull()) continue;
        QPushButton* retornar = form->findChild<QPushButton*>("BtnRetornar");
        // The pages name their button BitBtnRetornar and the view names it BtnRetornar, so both
        // names are tried.
        if (retornar == nullptr) retornar = form->findChild<QPushButton*>("BitBtnRetornar");
        ASSERT_NE(retornar, nullptr);
        retornar->click();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Checked once after the loop, so a code sent by any of the five forms fails the test.
    EXPECT_TRUE(g_codigos.empty());
}

// A name registered by someone else before Anexa must survive both Anexa and Desanexa; Desanexa
// removes only the library's own entries.
TEST_F(FormConfigurador, RegistrationKeepsAClassRegisteredBeforeAndRemovesOnlyItsOwn) {
    RegistraFormularios(EventoBiblioteca::Desanexa);
    // A captureless lambda converts to a plain function pointer; the unary + forces that
    // conversion so ObtemClasse's result can be compared with it.
    auto alheia = [](QWidget*) -> QWidget* { return nullptr; };
    ASSERT_EQ(RegistraClasse("Tf_Loja", alheia), 0);
    RegistraFormularios(EventoBiblioteca::Anexa);
    // JaRegistrado is true because Anexa found the name Tf_Loja already taken.
    EXPECT_TRUE(JaRegistrado);
    EXPECT_EQ(ObtemClasse("Tf_Loja"), +alheia);
    RegistraFormularios(EventoBiblioteca::Desanexa);
    EXPECT_EQ(ObtemClasse("Tf_Loja"), +alheia);
    // A class the library registered itself is gone after Desanexa, while the foreign Tf_Loja
    // remains.
    EXPECT_EQ(ObtemClasse("Tf_Comunicacao"), nullptr);
    EXPECT_EQ(DesregistraClasse("Tf_Loja", alheia), 0);
    RegistraFormularios(EventoBiblioteca::Anexa);
    // Once the foreign entry has been removed, a new Anexa meets no taken name and leaves
    // JaRegistrado false.
    EXPECT_FALSE(JaRegistrado);
}

}  // namespace
