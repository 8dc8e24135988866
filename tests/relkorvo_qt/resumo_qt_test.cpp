// The movement summary in the real window on the offscreen platform: the menu item and the
// list button fill the summary list, and the product combo then offers the products shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

#include "../relkorvo/relkorvo_fixture.h"
#include "../report/registro_builder.h"
#include "qtui/texto_qt.h"
#include "relkorvo/configuracao_relat.h"
#include "relkorvo/listagem.h"
#include "relkorvo_qt/janela_relat.h"
#include "report/registro.h"

namespace {

// The clock is set to 20 March, and the journal is written for the 15th (log_0315.dat), the date
// the test later picks.
class ResumoQt : public zvtest::RaizRelkorvo {
  protected:
    void SetUp() override {
        RaizRelkorvo::SetUp();
        relogio.agora.month = 3;
        relogio.agora.day = 20;
        // A header and two approved debit purchases of company 00000001 on network 7.
        std::string bytes = reporttest::RegistroBuilder().Texto(10, "020").Texto();
        // The two purchases differ only in their Korvo and host NSUs, so the summary adds them
        // together as one product line.
        for (int i = 1; i <= 2; ++i) {
            bytes += reporttest::RegistroBuilder()
                         .Terminal("PDV00001")
                         .NsuKorvo("00000" + std::to_string(i))
                         .Texto(REG_NSU_HOST, "000000100" + std::to_string(i))
                         .Estado(4)
                         .Transacao(0x20)
                         .Texto(REG_CODIGO_PROCESSAMENTO, "000000")
                         .Resposta("00")
                         .Hora("101500")
                         .Valor("0000000001000")
                         .Rede(7)
                         .Empresa("00000001")
                         .Texto();
        }
        Escreve("log/log_0315.dat", bytes);
        EscreveLoja("00123");
        Tf_relat& j = Cria();
        ASSERT_TRUE(j.FormCreate());
        // tipo_log is set after FormCreate and before the Qt forms are built from the window.
        j.Pastas().tipo_log = "1";
        janela_qt.reset(CriaFormularios(j));
        janela_qt->show();
        janela_qt->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
    }
    void TearDown() override {
        janela_qt.reset();
        RaizRelkorvo::TearDown();
    }
    template <typename W>
    W* Filho(const char* nome) {
        W* w = janela_qt->findChild<W*>(QString::fromLatin1(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(ResumoQt, MenuAndListButtonFillTheSummaryAndTheProductCombo) {
    // The product the summary will show is not offered yet.
    auto& produtos = janela->cb_produto.itens;
    // "Sollo" is taken out of the product items, so the test can see the listing put the product
    // back.
    produtos.erase(std::remove_if(produtos.begin(), produtos.end(),
                                  [](const std::string& p) { return p == "Sollo"; }),
                   produtos.end());
    janela->Atualiza();
    auto* combo = Filho<QComboBox>("cb_produto");
    // MatchFixedString compares without regard to case, so "SOLLO" would also find "Sollo".
    ASSERT_EQ(combo->findText(QStringLiteral("SOLLO"), Qt::MatchFixedString), -1);

    janela_qt->Acao("ResumodeVendas1")->trigger();
    ASSERT_EQ(janela->TipoRelatorio, 9);
    auto* datas = Filho<QComboBox>("cb_data_log");
    ASSERT_GE(datas->findText(QStringLiteral("15/03/2026")), 0);
    datas->setCurrentIndex(datas->findText(QStringLiteral("15/03/2026")));
    // The model's date field is set as well as the combo's current index.
    janela->cb_data_log.texto = "15/03/2026";
    QTest::mouseClick(Filho<QPushButton>("BitBtn_Listar"), Qt::LeftButton);

    auto* lista = Filho<QListWidget>("ListBox_RESUMO");
    ASSERT_TRUE(lista->isVisible());
    // Fourteen lines in the summary list.
    ASSERT_EQ(lista->count(), 14);
    EXPECT_TRUE(lista->item(0)->text().startsWith(QStringLiteral("Empresa  Instituicao")));
    EXPECT_EQ(lista->item(3)->text().trimmed(), QStringLiteral("00000001"));
    EXPECT_TRUE(lista->item(5)->text().contains(QStringLiteral("SOLLO")));
    // Each purchase has the value 0000000001000, read as 10,00, so the two together give 20,00.
    EXPECT_TRUE(lista->item(5)->text().contains(QStringLiteral("20,00")));
    // After the listing, the product combo offers the product that the summary showed.
    EXPECT_GE(combo->findText(QStringLiteral("SOLLO"), Qt::MatchFixedString), 0);
}

}  // namespace
