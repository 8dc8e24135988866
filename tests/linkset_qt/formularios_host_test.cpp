// The host-interface, PDV-interface and store forms of Linkset2 on real widgets (offscreen),
// created by class name through the form registry in a product root of their own, with scripted
// box answers, a recording host callback and a capturing event-log sink; comunic.cnf and
// confcom.ini are read back after each step. The rules behind them have their own suites without
// Qt (tests/linkset/regras_*_test.cpp); these follow a click to what the form shows or writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "linkset/classes.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/finterfacehost.h"
#include "linkset_qt/finterfacepdv.h"
#include "linkset_qt/floja.h"
#include "qtui/dialogos_qt.h"
#include "qtui/texto_qt.h"
#include "runtime/filesys.h"
#include "support/comunic_cnf.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "../linkset/gravacoes_cnf.h"
#include "../linkset/raiz_linkset.h"
#include "apoio_forms.h"

namespace {

using zvtest::interface_host;
using zvtest::registro;

// Networks 010, 011 and 012 and interface 100. SetUp's host record uses network 10 and interface
// 100, so both codes have entries here.
constexpr const char* kLinksetBin =
    "[GERAL]\nMaximoRedes=300\nMaximoIFS=400\n[REDES]\n010=Banco Cem\n011=Banco Onze\n012=Doze\n"
    "[IFS]\n100=Banco Cem\n";

std::vector<int> g_codigos;
// Installed as the host CallBack; it keeps only the code, in arrival order.
void anota(int, int codigo, const char*) { g_codigos.push_back(codigo); }


// A network payload bound to host interface n.
std::string rede(int16_t codigo, uint16_t n) {
    // The second argument binds the network to host interface n. The host form counts these
    // bindings to decide whether a slot is in use.
    return zvtest::rede_tcpip(codigo, n, 0, "10.0.0.1", 1, "", 0, 0, 2);
}

// A PDV-interface payload.
std::string pdv(uint16_t tipo, const std::string& a, const std::string& b, uint16_t mensagem) {
    // Layout: a 2-byte little-endian type, two path fields padded with NUL to 51 bytes each, then
    // a 2-byte message kind, 106 bytes in total.
    std::string d = zvtest::le16(tipo);
    std::string pa = a, pb = b;
    // resize also cuts a string longer than 51 bytes down to the field size.
    pa.resize(51, '\0');
    pb.resize(51, '\0');
    return d + pa + pb + zvtest::le16(mensagem);
}

// Fixture using the base's product root, log capture (textos_) and scripted boxes (dialogos_). It
// adds a linkset.bin with three networks, the registered forms, a recording host record and a
// write counter for comunic.cnf.
class FormulariosHost : public RaizComLog {
  protected:
    void SetUp() override {
        RaizComLog::SetUp();
        // If the base could not build the root, the rest of SetUp is skipped.
        if (HasFatalFailure()) return;
        grava_linkset_bin(kLinksetBin);
        RegistraFormularios(EventoBiblioteca::Anexa);
        TInformacoesHost host{};
        host.CodigoRede = 10;
        host.CodigoIF = 100;
        host.CallBack = anota;
        GuardaInformacoesHost(host);
        // Cleared last, so any code sent while SetUp ran is not counted.
        g_codigos.clear();
    }
    void TearDown() override {
        // Deletes every window a test left open, before the form classes are unregistered, so no
        // form carries over into the next test.
        for (QWidget* w : QApplication::topLevelWidgets()) delete w;
        RegistraFormularios(EventoBiblioteca::Desanexa);
        EsqueceHost();
        RaizComLog::TearDown();
    }

    void grava(const std::vector<std::string>& registros) { grava_cnf(registros); }

    template <typename Form>
    Form* abre(const char* classe) {
        Form* form = AbreFormulario<Form>(classe);
        // Opening may write comunic.cnf, for example to create it. Zeroing the counter here leaves
        // only writes made by the test's own clicks.
        gravacoes_.gravacoes = 0;
        return form;
    }

    void escolhe(Tf_InterfaceKorvoHost* f, int slot, QRadioButton* tipo) {
        // The row must be current before the radio button is clicked, because the chosen kind
        // applies to the selected slot.
        f->ListBoxHosts->setCurrentRow(slot);
        tipo->click();
    }

    // Counts comunic.cnf writes; with falha set, each write fails instead, as the failed-write
    // test shows.
    GravacoesCnf gravacoes_;
};

// ---- All three ------------------------------------------------------------------------------

TEST_F(FormulariosHost, EachFormCreatesAMissingFileAndReportsShowAndLeave) {
    // comunic.cnf is deleted before each form, so each one must create it again when shown.
    for (const char* classe : {"Tf_InterfaceKorvoHost", "Tf_InterfacePDVKorvo", "Tf_Loja"}) {
        SCOPED_TRACE(classe);
        std::remove(cnf().c_str());
        g_codigos.clear();
        QPointer<QWidget> form = ObtemClasse(classe)(nullptr);
        form->show();
        QApplication::processEvents();
        EXPECT_EQ(g_codigos, (std::vector<int>{100, 1}));
        // The default records: PDV interface, the type-7 word and the store.
        const std::string bytes = zvtest::file_bytes(cnf());
        // A 2-byte header plus three 130-byte records: 2 + 390 = 392 bytes.
        ASSERT_EQ(bytes.size(), 2 + 3 * 130u);
        EXPECT_EQ(bytes.substr(0, 2), zvtest::le16(312));
        // All three forms name their leave button BitBtnRetornar.
        form->findChild<QPushButton*>("BitBtnRetornar")->click();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(g_codigos, (std::vector<int>{100, 1, 0}));
    }
}

// ---- Host interfaces ------------------------------------------------------------------------

TEST_F(FormulariosHost, HostNoneOnSlot2ShowsMessage136AndSavesNoRecord) {
    // Slot 0 is of kind 2 and slot 2 of kind 5; no network uses either.
    grava({registro(0, interface_host(0, 2)), registro(0, interface_host(2, 5))});
    auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
    escolhe(f, 2, f->RadioButtonInexistente);
    EXPECT_EQ(DeQt(f->ListBoxHosts->item(2)->text()), FormataMsg(136, {"2", Msg(58)}));
    EXPECT_TRUE(f->BitBtnSalvar->isEnabled());
    // While a change is pending the slot list is locked, so the user cannot move to another slot
    // before saving or cancelling.
    EXPECT_FALSE(f->ListBoxHosts->isEnabled());
    f->BitBtnSalvar->click();
    // interfaces() reads the (slot, kind) pairs back from comunic.cnf; only slot 0's record
    // remains.
    EXPECT_EQ(interfaces(), (std::vector<std::pair<int, int>>{{0, 2}}));
    ASSERT_EQ(textos_.textos.size(), 1u);
    // The log entry gives slot 2's kind before and after the change.
    EXPECT_EQ(textos_.textos[0], "Interface Korvo/Host\r\n[ Anterior ] InterHost 2: Net Open;\r\n"
                                  "[ Posterior ] InterHost 2: N\343o Configurada;");
}

TEST_F(FormulariosHost, HostARefusedSaveShowsWhyAndReloadsTheList) {
    // Network 11 is bound to slot 1, so slot 1 is in use while slot 3 is free.
    grava({registro(0, interface_host(1, 7)), registro(1, rede(11, 1))});
    auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
    const std::string antes = zvtest::file_bytes(cnf());
    escolhe(f, 3, f->RadioButtonRBP);
    EXPECT_EQ(DeQt(f->ListBoxHosts->item(3)->text()).substr(0, 22), "Interface Host 3 - RBP");
    f->BitBtnSalvar->click();
    // Choosing a kind for a free slot is refused with message 702, and the row goes back to
    // showing it as not configured.
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(702));
    EXPECT_EQ(DeQt(f->ListBoxHosts->item(3)->text()), FormataMsg(136, {"3", Msg(58)}));
    EXPECT_FALSE(f->BitBtnSalvar->isEnabled());
    EXPECT_TRUE(f->ListBoxHosts->isEnabled());

    escolhe(f, 1, f->RadioButtonEicon);
    f->BitBtnSalvar->click();
    // The network is named in upper case from its linkset.bin entry "Banco Onze".
    EXPECT_EQ(dialogos_.caixas.back().texto, FormataMsg(675, {"1", "BANCO ONZE"}));
    f->ListBoxHosts->setCurrentRow(1);
    EXPECT_TRUE(f->RadioButtonRBP->isChecked());  // slot 1 shows its stored kind again

    dialogos_.caixas.clear();
    f->BitBtnExcluir->click();  // the question is answered Yes
    EXPECT_EQ(textos_caixas(), (std::vector<std::string>{
                                   Msg(137), FormataMsg(135, {"1", "BANCO ONZE"}), Msg(138)}));
    // Compared with the bytes taken after opening, so none of the three refusals wrote anything.
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
    EXPECT_TRUE(textos_.textos.empty());
}

TEST_F(FormulariosHost, HostGatewayBoxesWriteAndDeleteTheGatewayKeys) {
    grava({registro(0, interface_host(0, 6))});
    auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
    // Protocolo2 becomes enabled only once the gateway box is checked.
    EXPECT_TRUE(f->CheckBoxKorvoGW->isEnabled());
    EXPECT_FALSE(f->CheckBoxProtocolo2->isEnabled());
    f->CheckBoxKorvoGW->click();
    EXPECT_TRUE(f->CheckBoxProtocolo2->isEnabled());
    f->BitBtnSalvar->click();
    EXPECT_TRUE(dialogos_.caixas.empty());  // no network uses the slot: no question
    EXPECT_EQ(confcom().LeTexto("Gateway", "Criptografia"), "Habilitada");
    // Protocolo2 was left unchecked, so ZurPrtl is written as "0".
    EXPECT_EQ(confcom().LeTexto("Gateway", "ZurPrtl"), "0");
    EXPECT_EQ(gravacoes_.gravacoes, 0);  // comunic.cnf is not rewritten for the gateway options
    EXPECT_FALSE(f->BitBtnSalvar->isEnabled());

    f->CheckBoxKorvoGW->click();
    f->BitBtnSalvar->click();
    // Unchecking the gateway removes both keys, rather than writing them as disabled.
    EXPECT_FALSE(confcom().ExisteChave("Gateway", "Criptografia"));
    EXPECT_FALSE(confcom().ExisteChave("Gateway", "ZurPrtl"));
    EXPECT_FALSE(f->CheckBoxProtocolo2->isChecked());
}

TEST_F(FormulariosHost, HostGatewayChangeOnAUsedSlotAsks712WithTheNetworkCount) {
    // Three networks are bound to slot 0; that count appears in question 712.
    grava({registro(0, interface_host(0, 6)), registro(1, rede(10, 0)), registro(1, rede(11, 0)),
           registro(1, rede(12, 0))});
    auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
    f->CheckBoxKorvoGW->click();
    dialogos_.respostas.push_back(BOTAO_NAO);
    f->BitBtnSalvar->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    EXPECT_EQ(dialogos_.caixas[0].texto, FormataMsg(712, {"3"}));
    // Answering No leaves confcom.ini untouched.
    EXPECT_FALSE(confcom().ExisteChave("Gateway", "Criptografia"));
    // No answer is scripted this time, so the question is answered Yes.
    f->BitBtnSalvar->click();  // Yes
    EXPECT_EQ(confcom().LeTexto("Gateway", "Criptografia"), "Habilitada");
}

TEST_F(FormulariosHost, HostExcluirAsksThenEmptiesTheListAndSays139) {
    // Network 10 is bound to slot 5, so only the records of slots 0 and 1 are free to be deleted.
    grava({registro(0, interface_host(0, 2)), registro(0, interface_host(1, 5)),
           registro(0, interface_host(5, 3)), registro(1, rede(10, 5))});
    auto* f = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
    dialogos_.respostas.push_back(BOTAO_NAO);
    f->BitBtnExcluir->click();
    // Answering No to the question writes nothing.
    EXPECT_EQ(gravacoes_.gravacoes, 0);

    dialogos_.caixas.clear();
    f->BitBtnExcluir->click();  // Yes
    EXPECT_EQ(textos_caixas(), (std::vector<std::string>{Msg(137), Msg(139)}));
    // The record of slot 5, which network 10 uses, is kept.
    EXPECT_EQ(interfaces(), (std::vector<std::pair<int, int>>{{5, 3}}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(DeQt(f->ListBoxHosts->item(i)->text()), FormataMsg(136, {std::to_string(i), Msg(58)}));
    // The deletion writes one log entry.
    EXPECT_EQ(textos_.textos.size(), 1u);
}

// ---- PDV interface --------------------------------------------------------------------------

class FormPDV : public FormulariosHost {};

// Every choice of the two radio groups is shown whole, "Não codificada (Laboratório)" included,
// whatever the font: the form is at least its designed size and wider where the texts need it.
TEST_F(FormPDV, TheRadioTextsAreNotCut) {
    grava({registro(3, pdv(1, "/pdv/in/BASE", "/pdv/out/BASE", 0))});
    auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    // 558×307 is the size the form was designed at; the form may only be larger.
    EXPECT_GE(f->width(), 558);
    EXPECT_GE(f->height(), 307);
    for (GrupoRadio* grupo : {f->RadioGroupTipoComunic, f->RadioGroupTipoMensagem})
        for (QAbstractButton* b : grupo->Botoes()->buttons()) {
            SCOPED_TRACE(DeQt(b->text()));
            EXPECT_GE(b->width(), b->sizeHint().width());
            // Maps the button's right edge into form coordinates; that edge must lie past the
            // button's preferred width and inside the form.
            EXPECT_GE(b->mapTo(f, QPoint(b->width(), 0)).x(), b->sizeHint().width());
            EXPECT_LE(b->mapTo(f, QPoint(b->width(), 0)).x(), f->width());
        }
}

TEST_F(FormPDV, TcpIpAfterAFileConfigurationClearsTheFieldsAndStoresEmptyPaths) {
    grava({registro(3, pdv(1, "/pdv/in/BASE", "/pdv/out/BASE", 0))});
    auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    // The stored path "/pdv/in/BASE" is shown split into a folder and a base name.
    EXPECT_EQ(DeQt(f->Edit_PDV_Korvo->text()), "/pdv/in");
    EXPECT_EQ(DeQt(f->Edit_Korvo_PDV->text()), "/pdv/out");
    EXPECT_EQ(DeQt(f->EditNomeBase->text()), "BASE");
    EXPECT_FALSE(f->BitBtnSalvar->isEnabled());
    // The first choice of the group (TCP/IP) clears and disables the path fields and their chooser
    // buttons; Excluir stays disabled while the change is pending.
    f->RadioGroupTipoComunic->Botao(0)->click();
    EXPECT_TRUE(f->Edit_PDV_Korvo->text().isEmpty());
    EXPECT_FALSE(f->Edit_PDV_Korvo->isEnabled());
    EXPECT_FALSE(f->BitBtn_PDV_Korvo->isEnabled());
    EXPECT_TRUE(f->BitBtnSalvar->isEnabled());
    EXPECT_FALSE(f->BitBtnExcluir->isEnabled());
    f->BitBtnSalvar->click();
    // The first record follows the 2-byte header: type 0 with empty paths.
    EXPECT_EQ(zvtest::file_bytes(cnf()).substr(2, 130), registro(3, pdv(0, "", "", 0)));
    ASSERT_EQ(textos_.textos.size(), 1u);
    EXPECT_EQ(textos_.textos[0].rfind("Interface PDV/Korvo\r\n[ Anterior ] TipoComunic: Arquivo Korvo;", 0), 0u);
    EXPECT_FALSE(f->BitBtnSalvar->isEnabled());
}

// A refused save beeps, says why and puts the focus on the field; nothing is written.
TEST_F(FormPDV, ARefusedSaveFocusesTheField) {
    grava({registro(3, pdv(0, "", "", 0))});
    // A regular file, so a path beneath it cannot be an existing folder.
    zvtest::put_file(raiz_ / "arquivo", "x");
    auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    const std::string antes = zvtest::file_bytes(cnf());
    struct Caso {
        std::string pdv_korvo, korvo_pdv, nome;
        int mensagem;
        QLineEdit* foco;
    };
    const std::vector<Caso> casos = {
        {"a", "b", "", 128, f->EditNomeBase},
        {"a", raiz_ / "arquivo/sub", "N", 130, f->Edit_Korvo_PDV},
        {raiz_ / std::string(60, 'p'), "b", "BASE", 133, f->Edit_PDV_Korvo},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensagem);
        // The second choice selects the file mode, so the three fields can be edited.
        f->RadioGroupTipoComunic->Botao(1)->click();
        f->Edit_PDV_Korvo->setText(ParaQt(c.pdv_korvo));
        f->Edit_Korvo_PDV->setText(ParaQt(c.korvo_pdv));
        f->EditNomeBase->setText(ParaQt(c.nome));
        dialogos_.caixas.clear();
        dialogos_.bipes = 0;
        f->BitBtnSalvar->click();
        ASSERT_EQ(dialogos_.caixas.size(), 1u);
        EXPECT_EQ(dialogos_.caixas[0].texto, Msg(c.mensagem));
        EXPECT_EQ(dialogos_.bipes, 1);
        EXPECT_EQ(f->focusWidget(), c.foco);
        EXPECT_TRUE(f->BitBtnSalvar->isEnabled());  // the change is still pending
        EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
        // Cancel puts back the stored record before the next case runs.
        f->BitBtnCancelar->click();
    }
    EXPECT_TRUE(textos_.textos.empty());
}

TEST_F(FormPDV, FolderChooserFillsTheEditWithFoldersShorterThan52) {
    grava({registro(3, pdv(1, "/a/B", "/c/B", 0))});
    auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    // Chosen folders are taken in order: the first is 52 characters long, the second 51.
    dialogos_.pastas = {"/" + std::string(51, 'x'), "/" + std::string(50, 'y')};
    f->BitBtn_PDV_Korvo->click();
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(133));
    EXPECT_EQ(DeQt(f->Edit_PDV_Korvo->text()), "/a");
    // The refused folder leaves both the edit and the Alterado flag as they were.
    EXPECT_FALSE(f->Alterado);
    f->BitBtn_Korvo_PDV->click();
    EXPECT_EQ(DeQt(f->Edit_Korvo_PDV->text()), "/" + std::string(50, 'y'));
    // escolhas records the prompt of each chooser that was opened.
    EXPECT_EQ(dialogos_.escolhas, (std::vector<std::string>{Msg(131), Msg(132)}));
    EXPECT_TRUE(f->Alterado);
    EXPECT_TRUE(f->BitBtnSalvar->isEnabled());
}

TEST_F(FormPDV, ExcluirAsksThenClearsTheFormAndTheRecord) {
    grava({registro(3, pdv(2, "/in/AB", "/out/AB", 1))});
    auto* f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    // No answer is scripted, so the question 125 is taken as Yes and 115 confirms the deletion.
    f->BitBtnExcluir->click();
    EXPECT_EQ(textos_caixas(), (std::vector<std::string>{Msg(125), Msg(115)}));
    // Only the 2-byte header remains in the file.
    EXPECT_EQ(zvtest::file_bytes(cnf()).size(), 2u);
    EXPECT_EQ(textos_.textos.size(), 1u);
    EXPECT_EQ(f->RadioGroupTipoComunic->ItemIndex(), 0);
    EXPECT_EQ(f->RadioGroupTipoMensagem->ItemIndex(), 0);
    EXPECT_TRUE(f->Edit_PDV_Korvo->text().isEmpty());
    EXPECT_TRUE(f->EditNomeBase->text().isEmpty());
}

TEST_F(FormPDV, LeavingWithChangesAndAnsweringNoKeepsTheForm) {
    grava({registro(3, pdv(0, "", "", 0))});
    QPointer<Tf_InterfacePDVKorvo> f = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    f->RadioGroupTipoMensagem->Botao(1)->click();
    dialogos_.respostas.push_back(BOTAO_NAO);
    // A pending change makes Retornar ask 123; the scripted No keeps the form open.
    f->BitBtnRetornar->click();
    QApplication::processEvents();
    ASSERT_FALSE(f.isNull());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(123));
    // No 0 is sent, because the form was not left.
    EXPECT_EQ(g_codigos, (std::vector<int>{100, 1}));
}

// ---- Store ----------------------------------------------------------------------------------

class FormLoja : public FormulariosHost {};

TEST_F(FormLoja, SaveLogsTheCodeChangeAndWritesEvenAnUnchangedCode) {
    grava({registro(5, "0456")});
    auto* f = abre<Tf_Loja>("Tf_Loja");
    EXPECT_EQ(DeQt(f->EditLoja->text()), "0456");
    f->EditLoja->clear();
    // Only the digits are kept: "0a1B2-3" becomes "0123".
    QTest::keyClicks(f->EditLoja, "0a1B2-3");
    EXPECT_EQ(DeQt(f->EditLoja->text()), "0123");
    EXPECT_TRUE(f->BitBtnSalvar->isEnabled());
    f->BitBtnSalvar->click();
    EXPECT_EQ(zvtest::file_bytes(cnf()).substr(2, 130), registro(5, "0123"));
    ASSERT_EQ(textos_.textos.size(), 1u);
    // The log entry pairs the code before the save with the code after it.
    EXPECT_EQ(textos_.textos[0], "Loja\r\n[ Anterior ]Ident: 0456\r\n[ Posterior ]Ident: 0123");

    QTest::keyClick(f->EditLoja, Qt::Key_End);
    QTest::keyClicks(f->EditLoja, "9");  // the edit is full: nothing changes but the state
    // Typing into the full edit wrote nothing, but it marked the form changed.
    EXPECT_EQ(gravacoes_.gravacoes, 1);
    f->BitBtnSalvar->click();
    EXPECT_EQ(gravacoes_.gravacoes, 2);
    // Saving the unchanged code writes the file again but adds no log entry.
    EXPECT_EQ(textos_.textos.size(), 1u);
}

TEST_F(FormLoja, ShortCodeIsRefusedAndDeleteLogsTheFormerCode) {
    grava({registro(5, "0456")});
    auto* f = abre<Tf_Loja>("Tf_Loja");
    QTest::keyClick(f->EditLoja, Qt::Key_End);
    QTest::keyClick(f->EditLoja, Qt::Key_Backspace);
    QTest::keyClick(f->EditLoja, Qt::Key_Backspace);
    EXPECT_EQ(DeQt(f->EditLoja->text()), "04");
    f->BitBtnSalvar->click();
    ASSERT_EQ(dialogos_.caixas.size(), 1u);
    // A code shorter than the edit allows is refused with 140 and a beep, and nothing is written.
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(140));
    EXPECT_EQ(dialogos_.bipes, 1);
    EXPECT_EQ(gravacoes_.gravacoes, 0);

    f->BitBtnCancelar->click();  // asked, Yes
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(118));
    // The cancel question defaults to No; the answer given is Yes, so the stored code is put back.
    EXPECT_EQ(dialogos_.caixas.back().padrao, BOTAO_NAO);
    EXPECT_EQ(DeQt(f->EditLoja->text()), "0456");
    dialogos_.caixas.clear();
    f->BitBtnExcluir->click();
    EXPECT_EQ(textos_caixas(), (std::vector<std::string>{Msg(141), Msg(115)}));
    ASSERT_EQ(textos_.textos.size(), 1u);
    // The log entry for the deletion keeps the former code and leaves the new value blank.
    EXPECT_EQ(textos_.textos[0], "Loja - Op\347\343o Exclus\343o\r\n[ Anterior ]Ident: 0456\r\n[ Posterior ] ");
    EXPECT_EQ(zvtest::file_bytes(cnf()).size(), 2u);
    EXPECT_EQ(DeQt(f->EditLoja->text()), "");
}

TEST_F(FormulariosHost, AFailedWriteRecordsNoEntryAndShowsWhatTheFileHolds) {
    grava({registro(0, interface_host(0, 2)), registro(3, pdv(0, "", "", 0)), registro(5, "0456")});
    const std::string antes = zvtest::file_bytes(cnf());
    // With falha set, every comunic.cnf write fails; the expected text shows ENOSPC as the
    // reported cause.
    gravacoes_.falha = true;
    // Each box names the file and the cause.
    const std::string falha = Msg(552) + "\n" + cnf() + ": " + std::strerror(ENOSPC);

    auto* host = abre<Tf_InterfaceKorvoHost>("Tf_InterfaceKorvoHost");
    escolhe(host, 0, host->RadioButtonRBP);
    host->BitBtnSalvar->click();
    EXPECT_EQ(dialogos_.caixas.back().texto, falha);
    // After the failed write the form shows the kind that is still in the file, 2, instead of the
    // RBP choice.
    EXPECT_EQ(host->TiposCarregados[0], 2);
    EXPECT_EQ(DeQt(host->ListBoxHosts->item(0)->text()).substr(0, 23), "Interface Host 0 - Eico");

    auto* pdv_form = abre<Tf_InterfacePDVKorvo>("Tf_InterfacePDVKorvo");
    pdv_form->RadioGroupTipoMensagem->Botao(1)->click();
    pdv_form->BitBtnSalvar->click();
    EXPECT_EQ(dialogos_.caixas.back().texto, falha);
    // The message kind goes back to the stored index 0.
    EXPECT_EQ(pdv_form->RadioGroupTipoMensagem->ItemIndex(), 0);

    auto* loja = abre<Tf_Loja>("Tf_Loja");
    QTest::keyClick(loja->EditLoja, Qt::Key_End);
    QTest::keyClick(loja->EditLoja, Qt::Key_Backspace);
    QTest::keyClicks(loja->EditLoja, "7");
    loja->BitBtnSalvar->click();
    EXPECT_EQ(dialogos_.caixas.back().texto, falha);
    // The edit shows the stored code again.
    EXPECT_EQ(DeQt(loja->EditLoja->text()), "0456");

    // None of the three failed saves writes a log entry or changes the file.
    EXPECT_TRUE(textos_.textos.empty());
    EXPECT_EQ(zvtest::file_bytes(cnf()), antes);
}

TEST_F(FormLoja, EscapeCancelsPendingChanges) {
    grava({registro(5, "0456")});
    auto* f = abre<Tf_Loja>("Tf_Loja");
    QTest::keyClick(f->EditLoja, Qt::Key_Backspace);
    EXPECT_TRUE(f->Alterado);
    // Escape with a pending change asks question 118, as Cancelar does; the answer Yes restores
    // the stored code and keeps the form open.
    QTest::keyClick(f->EditLoja, Qt::Key_Escape);
    EXPECT_EQ(dialogos_.caixas.back().texto, Msg(118));
    EXPECT_EQ(DeQt(f->EditLoja->text()), "0456");
    EXPECT_TRUE(f->isVisible());
}

// The real question box: Enter presses the default button the caller chose, and without a
// choice the toolkit's (Yes).
TEST(DialogosQtPadrao, EnterPressesTheChosenDefault) {
    struct Caso {
        uint32_t padrao;
        uint32_t esperado;
    };
    // An explicit No or Yes stays the default; a default of 0 leaves the toolkit's own default,
    // Yes.
    for (const Caso& c : {Caso{BOTAO_NAO, BOTAO_NAO}, Caso{BOTAO_SIM, BOTAO_SIM}, Caso{0, BOTAO_SIM}}) {
        SCOPED_TRACE(c.padrao);
        DialogosQt dialogos;
        bool visto = false;
        // The single-shot timer runs once Mensagem's modal loop is running. An ASSERT inside it
        // leaves only the lambda, so visto records that the box was really reached.
        QTimer::singleShot(0, [&visto] {
            auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(caixa, nullptr);
            visto = true;
            QTest::keyClick(caixa, Qt::Key_Return);
        });
        // Mensagem returns the button that Return pressed.
        EXPECT_EQ(dialogos.Mensagem("T", Msg(118), IconeDialogo::Pergunta, BOTAO_SIM | BOTAO_NAO,
                                    c.padrao),
                  c.esperado);
        EXPECT_TRUE(visto);
    }
}

}  // namespace
