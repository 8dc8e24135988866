// The listing's filters as a clerk works them in the real window under xvfb-run: the
// authoriser, product, company and PDV combos picked with the mouse from their lists or typed
// (the PDV also picked with the keyboard), the card number's radio and field, each alone and
// combined; the grid lists exactly the records that match, and every control keeps what was
// chosen. Also the product column's accented capitals.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>

#include <string>
#include <vector>

#include "../relkorvo/listagem_fixture.h"
#include "qtui/texto_qt.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/colunas.h"
#include "support/ponteiro_qt.h"

namespace {

using zvtest::Compra;
using zvtest::RegistroBuilder;
using Nsus = std::vector<std::string>;

class FiltrosJanela : public zvtest::RaizListagem {
  protected:
    void TearDown() override {
        janela_qt.reset();
        RaizListagem::TearDown();
    }

    // A day of three authorisers and four products over two companies, two PDVs (of 7 and 8
    // characters) and two cards; host NSU 101 to 106:
    //   101 Cielo/CIELO        00000001 PDV0007  4111...
    //   102 Redecard/REDECARD  00000001 PDV00008 4111...
    //   103 Cielo/ELECTRON     00000002 PDV0007  4111...
    //   104 Sollo/SOLLO        00000002 PDV00008 4111...
    //   105 Redecard/REDECARD  00000002 PDV0007  4111...
    //   106 Cielo/CIELO        00000001 PDV00008 5222...
    void Dia() {
        const auto registro = [](int indice, uint8_t rede, uint8_t codigo, const char* empresa,
                                 const char* pdv, const char* cartao = "4111111111111111") {
            return Compra(indice, std::to_string(100 + indice))
                .Rede(rede).Transacao(codigo).Empresa(empresa).Terminal(pdv).Cartao(cartao);
        };
        Diario({registro(1, 4, 0x30, "00000001", "PDV0007"),
                registro(2, 5, 0x30, "00000001", "PDV00008"),
                registro(3, 4, 0x20, "00000002", "PDV0007"),
                registro(4, 7, 0x30, "00000002", "PDV00008"),
                registro(5, 5, 0x20, "00000002", "PDV0007"),
                registro(6, 4, 0x30, "00000001", "PDV00008", "5222220000002222")});
    }

    // A day of five PDVs, two of which begin others; host NSU 101 to 106 (network 4 is
    // Cielo's, 5 Redecard's; a shorter identifier is padded with NULs):
    //   101 Cielo PDV0007   102 Redecard PDV00070   103 Cielo PDV00008
    //   104 Redecard P123   105 Cielo P12           106 Redecard PDV0007
    void DiaDePdvs() {
        const auto registro = [](int indice, uint8_t rede, std::string pdv) {
            pdv.resize(8, '\0');
            return Compra(indice, std::to_string(100 + indice)).Rede(rede).Terminal(pdv);
        };
        Diario({registro(1, 4, "PDV0007"), registro(2, 5, "PDV00070"), registro(3, 4, "PDV00008"),
                registro(4, 5, "P123"), registro(5, 4, "P12"), registro(6, 5, "PDV0007")});
    }

    // The window shown and activated, 12/12/2026 chosen.
    Tf_relat& Abre() {
        Tf_relat& j = Inicia();
        janela_qt.reset(CriaFormularios(j));
        janela_qt->setGeometry(0, 0, 1200, 800);
        janela_qt->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(janela_qt.get()));
        janela_qt->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
        // The first activation runs from the event loop once the window is shown.
        EXPECT_TRUE(QTest::qWaitFor([&] { return j.cb_data_log.itens.size() > 0; }));
        j.cb_data_log.texto = "12/12/2026";
        janela_qt->Atualiza();
        dialogs.caixas.clear();
        return j;
    }

    template <typename W>
    W* Widget(const char* nome) {
        auto* w = janela_qt->findChild<W*>(QString::fromLatin1(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    QComboBox* Combo(const char* nome) { return Widget<QComboBox>(nome); }

    // The list button pressed with the mouse.
    void ListaComMouse() {
        QTest::mouseClick(Widget<QPushButton>("BitBtn_Listar"), Qt::LeftButton);
    }

    // The host NSUs the grid shows, without their leading zeros, in row order.
    Nsus Listadas() {
        auto* grade = Widget<QTableView>("StringGrid_relatorio");
        QAbstractItemModel* modelo = grade->model();
        int coluna = -1;
        for (int c = 0; c < modelo->columnCount(); ++c)
            if (DeQt(modelo->headerData(c, Qt::Horizontal).toString().remove(QLatin1Char('\n'))) ==
                TituloColuna(COL_NSUHOST))
                coluna = c;
        EXPECT_GE(coluna, 0);
        Nsus nsus;
        for (int l = 2; l < modelo->rowCount(); ++l) {
            std::string nsu = DeQt(modelo->index(l, coluna).data().toString().trimmed());
            if (nsu.empty()) continue;  // an empty listing keeps one empty row
            nsus.push_back(nsu.erase(0, std::min(nsu.find_first_not_of('0'), nsu.size())));
        }
        return nsus;
    }

    // Opens the combo's list with a click on its arrow and clicks the item of texto, as a clerk
    // does.
    void EscolheComMouse(QComboBox* combo, const QString& texto) {
        // The item of that text (an authoriser's name may carry the blanks of its column).
        int item = -1;
        for (int i = 0; i < combo->count() && item < 0; ++i)
            if (combo->itemText(i).trimmed() == texto) item = i;
        ASSERT_GE(item, 0) << DeQt(texto);
        QStyleOptionComboBox opcao;
        opcao.initFrom(combo);
        opcao.editable = true;
        const QRect seta = combo->style()->subControlRect(QStyle::CC_ComboBox, &opcao,
                                                          QStyle::SC_ComboBoxArrow, combo);
        QTest::mouseClick(combo, Qt::LeftButton, {}, seta.center());
        QAbstractItemView* itens = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return itens->isVisible(); }));
        const QModelIndex indice = itens->model()->index(item, 0);
        itens->scrollTo(indice);
        const QRect onde = itens->visualRect(indice);
        ASSERT_TRUE(zvtest::MovePonteiro(itens->viewport(), onde.center()));
        QTest::mouseClick(itens->viewport(), Qt::LeftButton, {}, onde.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !itens->isVisible(); }));
    }

    // Opens the combo's list with F4, walks to the item of texto with the arrow keys and takes
    // it with Enter.
    void EscolheComTeclado(QComboBox* combo, const QString& texto) {
        const int item = combo->findText(texto);
        ASSERT_GE(item, 0) << DeQt(texto);
        combo->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
        QTest::keyClick(combo, Qt::Key_F4);
        QAbstractItemView* itens = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return itens->isVisible(); }));
        QTest::keyClick(itens, Qt::Key_Home);
        for (int i = 0; i < item; ++i) QTest::keyClick(itens, Qt::Key_Down);
        ASSERT_EQ(itens->currentIndex().row(), item);
        QTest::keyClick(itens, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !itens->isVisible(); }));
    }

    // Types texto over the combo's text (selected first with Ctrl+A), then Enter.
    void DigitaNoCombo(QComboBox* combo, const char* texto) {
        combo->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
        QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(combo->lineEdit(), QString::fromLatin1(texto));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }

    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(FiltrosJanela, EachFilterAndCombinationsByMouseAndKeyboardListExactlyTheirRecords) {
    Dia();
    Tf_relat& j = Abre();
    ListaComMouse();
    ASSERT_EQ(Listadas(), (Nsus{"101", "102", "103", "104", "105", "106"}));
    QComboBox* autorizador = Combo("cb_autorizador");
    QComboBox* produto = Combo("cb_produto");
    QComboBox* empresa = Combo("cb_cod_empresa");

    // The authoriser picked with the mouse; the combo keeps it after the listing.
    EscolheComMouse(autorizador, QStringLiteral("Redecard"));
    ListaComMouse();
    EXPECT_EQ(Listadas(), (Nsus{"102", "105"}));
    EXPECT_EQ(autorizador->currentText(), QStringLiteral("Redecard"));

    // With a company picked too: the company's records of that authoriser.
    EscolheComMouse(empresa, QStringLiteral("00000002"));
    ListaComMouse();
    EXPECT_EQ(Listadas(), Nsus{"105"});
    EXPECT_EQ(empresa->currentText(), QStringLiteral("00000002"));
    EXPECT_EQ(autorizador->currentText(), QStringLiteral("Redecard"));
    DigitaNoCombo(empresa, "TODAS");

    // The authoriser typed, then Tab to the list button and Space.
    DigitaNoCombo(autorizador, "Sollo");
    QTest::keyClick(autorizador->lineEdit(), Qt::Key_Tab);
    auto* listar = Widget<QPushButton>("BitBtn_Listar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listar->hasFocus(); }));
    QTest::keyClick(listar, Qt::Key_Space);
    EXPECT_EQ(Listadas(), Nsus{"104"});
    EXPECT_EQ(autorizador->currentText(), QStringLiteral("Sollo"));

    // The product typed: its records whatever the authoriser; then with an authoriser.
    DigitaNoCombo(autorizador, "TODOS");
    DigitaNoCombo(produto, "Electron");
    ListaComMouse();
    EXPECT_EQ(Listadas(), Nsus{"103"});
    EXPECT_EQ(produto->currentText(), QStringLiteral("Electron"));
    DigitaNoCombo(produto, "Cielo");
    EscolheComMouse(autorizador, QStringLiteral("Cielo"));
    ListaComMouse();
    EXPECT_EQ(Listadas(), (Nsus{"101", "106"}));
    EXPECT_EQ(produto->currentText(), QStringLiteral("Cielo"));

    // The card number's radio clicked: its field takes the product combo's place; a card typed
    // there lists that card's records (with the authoriser still chosen).
    auto* rb_cartao = Widget<QRadioButton>("rb_cartao");
    auto* cartao = Widget<QLineEdit>("msk_cartao");
    EXPECT_FALSE(cartao->isVisible());
    QTest::mouseClick(rb_cartao, Qt::LeftButton);
    ASSERT_TRUE(cartao->isVisible());
    EXPECT_TRUE(cartao->isEnabled());
    EXPECT_FALSE(produto->isVisible());
    EXPECT_EQ(j.cb_produto.texto, "TODOS");
    QTest::mouseClick(cartao, Qt::LeftButton);
    QTest::keyClicks(cartao, QStringLiteral("522222"));
    ListaComMouse();
    EXPECT_EQ(Listadas(), Nsus{"106"});
    EXPECT_EQ(cartao->text(), QStringLiteral("522222"));
    EXPECT_TRUE(cartao->isVisible());
    DigitaNoCombo(autorizador, "TODOS");
    cartao->setFocus();
    QTest::keyClick(cartao, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cartao, QStringLiteral("411111"));
    ListaComMouse();
    EXPECT_EQ(Listadas(), (Nsus{"101", "102", "103", "104", "105"}));

    // Back to the product radio by keyboard (an arrow key from the card's radio): the card
    // field hides and empties, and the whole day is listed again.
    rb_cartao->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rb_cartao->hasFocus(); }));
    QTest::keyClick(rb_cartao, Qt::Key_Left);
    EXPECT_TRUE(Widget<QRadioButton>("rb_produto")->isChecked());
    EXPECT_FALSE(cartao->isVisible());
    EXPECT_TRUE(produto->isVisible());
    EXPECT_EQ(j.msk_cartao, "");
    ListaComMouse();
    EXPECT_EQ(Listadas(), (Nsus{"101", "102", "103", "104", "105", "106"}));
    EXPECT_TRUE(dialogs.caixas.empty()) << Textos().front();
}

// A PDV picked from the list with the mouse or the keyboard lists that PDV alone; the same text,
// or its beginning, typed and sent with Enter lists every PDV it begins, as typed (the combo
// completes nothing); the list offers every PDV of the day, also after a listing under another
// filter.
TEST_F(FiltrosJanela, APickedPdvListsItAloneATypedOneEveryPdvItBegins) {
    DiaDePdvs();
    Abre();
    ListaComMouse();
    QComboBox* autorizador = Combo("cb_autorizador");
    EscolheComMouse(autorizador, QStringLiteral("Redecard"));
    ListaComMouse();
    ASSERT_EQ(Listadas(), (Nsus{"102", "104", "106"}));
    QComboBox* pdv = Combo("cb_ident_pdv");
    QStringList itens;
    for (int i = 0; i < pdv->count(); ++i) itens << pdv->itemText(i);
    EXPECT_EQ(itens, (QStringList{"PDV0007", "PDV00070", "PDV00008", "P123", "P12", "TODOS"}));
    EXPECT_EQ(pdv->currentText(), QStringLiteral("TODOS"));
    DigitaNoCombo(autorizador, "TODOS");

    enum Como { MOUSE, TECLADO, DIGITADO };
    struct Caso {
        Como como;
        const char* texto;
        const char* mostrado;  // what the combo reads then
        Nsus nsus;
    };
    const Caso casos[] = {
        {MOUSE, "PDV0007", "PDV0007", {"101", "106"}},
        {DIGITADO, "pdv0007", "PDV0007", {"101", "102", "106"}},
        {TECLADO, "PDV00008", "PDV00008", {"103"}},
        {DIGITADO, "P12", "P12", {"104", "105"}},
        {MOUSE, "P12", "P12", {"105"}},
        {DIGITADO, "PDV", "PDV", {"101", "102", "103", "106"}},
        {TECLADO, "PDV0007", "PDV0007", {"101", "106"}},
        // The text of an item typed whole is still a beginning.
        {DIGITADO, "PDV0007", "PDV0007", {"101", "102", "106"}},
        {TECLADO, "P123", "P123", {"104"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.texto) + (c.como == MOUSE     ? " by mouse"
                                             : c.como == TECLADO ? " by keyboard"
                                                                 : " typed"));
        if (c.como == MOUSE)
            EscolheComMouse(pdv, QString::fromLatin1(c.texto));
        else if (c.como == TECLADO)
            EscolheComTeclado(pdv, QString::fromLatin1(c.texto));
        else
            DigitaNoCombo(pdv, c.texto);
        EXPECT_EQ(pdv->currentText(), QString::fromLatin1(c.mostrado));
        ListaComMouse();
        EXPECT_EQ(Listadas(), c.nsus);
        EXPECT_EQ(pdv->currentText(), QString::fromLatin1(c.mostrado));
        EXPECT_EQ(pdv->count(), 6);
    }
    EXPECT_TRUE(dialogs.caixas.empty()) << Textos().front();
}

// The movement summary under an authoriser chosen in the window shows that authoriser's
// institution only.
TEST_F(FiltrosJanela, MovementSummaryUnderAnAuthoriserShowsOnlyIt) {
    Dia();
    Abre();
    ListaComMouse();
    janela_qt->Acao("ResumodeVendas1")->trigger();
    EscolheComMouse(Combo("cb_autorizador"), QStringLiteral("Redecard"));
    ListaComMouse();
    auto* resumo = Widget<QListWidget>("ListBox_RESUMO");
    ASSERT_TRUE(resumo->isVisible());
    QString texto;
    for (int i = 0; i < resumo->count(); ++i) texto += resumo->item(i)->text() + QLatin1Char('\n');
    EXPECT_TRUE(texto.contains(QStringLiteral("Redecard"), Qt::CaseInsensitive)) << DeQt(texto);
    EXPECT_FALSE(texto.contains(QStringLiteral("Cielo"), Qt::CaseInsensitive)) << DeQt(texto);
    EXPECT_FALSE(texto.contains(QStringLiteral("Sollo"), Qt::CaseInsensitive)) << DeQt(texto);
}

// The product column shows an accented name upper-cased in its accented letters too.
TEST_F(FiltrosJanela, TheProductColumnUpperCasesAccentedLetters) {
    Diario({Compra(1, "101").Rede(10).Transacao(0x20)});
    Abre();
    ListaComMouse();
    auto* grade = Widget<QTableView>("StringGrid_relatorio");
    QAbstractItemModel* modelo = grade->model();
    QString produto;
    for (int c = 0; c < modelo->columnCount(); ++c)
        if (DeQt(modelo->headerData(c, Qt::Horizontal).toString().remove(QLatin1Char('\n'))) ==
            TituloColuna(COL_NOMEPROD))
            produto = modelo->index(2, c).data().toString();
    EXPECT_EQ(produto.trimmed(), QString::fromUtf8("P\u00C3O A\u00C7\u00DACAR"));
}

}  // namespace
