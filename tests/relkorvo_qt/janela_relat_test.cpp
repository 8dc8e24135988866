// The main window's Qt view on the offscreen platform: real widgets, driven through QTest.
#include "relkorvo_qt/janela_relat.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QTest>

#include "../relkorvo/relkorvo_fixture.h"
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "qtui/texto_qt.h"
#include "runtime/cp1252.h"

namespace {

// SetUp first runs the base fixture, then Prepara, then writes the store, creates the window and
// runs FormCreate. Only after that does it build the Qt forms, show them and wait until they are
// active, because the checks depend on the activation having run.
class JanelaQt : public zvtest::RaizRelkorvo {
  protected:
    void SetUp() override {
        RaizRelkorvo::SetUp();
        Prepara();
        EscreveLoja("00123");
        Tf_relat& j = Cria();
        ASSERT_TRUE(j.FormCreate());
        // The unique_ptr takes ownership of the window that CriaFormularios returns.
        janela_qt.reset(CriaFormularios(j));
        janela_qt->show();
        janela_qt->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela_qt.get()));
    }
    void TearDown() override {
        // The Qt view is destroyed before the base fixture's own teardown runs.
        janela_qt.reset();
        RaizRelkorvo::TearDown();
    }
    // Before the window is made: the files a fixture wants.
    virtual void Prepara() {}
    std::unique_ptr<JanelaRelat> janela_qt;
};

TEST_F(JanelaQt, MenuBarHoldsTheItemsInOrderWithTheirCaptions) {
    // Each pair holds the action's object name and its exact caption, in menu-bar order. The
    // leading blanks and the & are part of the captions, and the _w1252 strings are CP1252 text
    // that ParaQt converts.
    const std::pair<const char*, std::string_view> esperados[] = {
        {"transacoes", "Transações"_w1252},
        {"ManutenodePendncias1", "      &Manutenção de Pendências"_w1252},
        {"ResumodeVendas1", "     &Resumo de Movimento"},
        {"ResumodeTransaesParceladas1", "Resumo de Transações Parceladas"_w1252},
        {"ResumodeProdutosMarvelta1", "Resumo de Produtos"},
        {"Pesquisar1", "&Pesquisar"},
        {"Imprimir1", "      &Imprimir"},
        {"Configurar1", "      Configurar campos"},
        {"exibe_reg_invalidos", "Registros invalidos"},  // as the activation sets it
        {"ConfiguraTCPIP1", "&Configura TCP/IP"},
        {"Opo1", "Opção de Log"_w1252},
        {"ExibeCargadeTabela", "&Exibe Carga de Tabelas"},
        {"PCIDSSAjuda1", "PCI-DSS - Ajuda"},
        {"Encerra1", "     &Finalizar"},
    };
    const QList<QAction*> acoes = janela_qt->menuBar()->actions();
    // The counts must be equal, so an extra or missing menu item fails here, before the loop
    // compares items by position.
    ASSERT_EQ(acoes.size(), static_cast<qsizetype>(std::size(esperados)));
    for (size_t i = 0; i < std::size(esperados); ++i) {
        // Acao must resolve each name to the very QAction found at that position in the bar.
        EXPECT_EQ(acoes[i], janela_qt->Acao(esperados[i].first)) << esperados[i].first;
        EXPECT_EQ(acoes[i]->text(), ParaQt(esperados[i].second)) << esperados[i].first;
    }
    // The help item is hidden while the access group exists.
    EXPECT_FALSE(janela_qt->Acao("PCIDSSAjuda1")->isVisible());
    // The activation on showing ticked the first report kind and "Desprezar".
    EXPECT_TRUE(janela_qt->Acao("Todas1")->isChecked());
    EXPECT_TRUE(janela_qt->Acao("Desprezar1")->isChecked());
    EXPECT_EQ(janela_qt->windowTitle(),
              QString::fromUtf8("Relatórios de Transações do Korvo - Log Único - Versão "
                                "2.0.13.100"));
    // The nine other forms exist, hidden, in order after the main window.
    const auto formas = janela_qt->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(formas.size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(formas[i]->objectName().toStdString(), kFormulariosRelkorvo[i + 1].classe);
}

TEST_F(JanelaQt, LogOptionClickChangesTitleAndTicks) {
    // A journal file inside a company folder, so that the per-company mode finds something to
    // list.
    Escreve("log/Empresas/00000001/log_1212.dat", "");
    QAction* por_empresa = janela_qt->Acao("LogPorEmpresa1");
    por_empresa->trigger();
    EXPECT_EQ(janela_qt->windowTitle(),
              QString::fromUtf8("Relatórios de Transações do Korvo - Log Por Empresa - Versão "
                                "2.0.13.100"));
    EXPECT_TRUE(por_empresa->isChecked());
    EXPECT_FALSE(janela_qt->Acao("Lognico1")->isChecked());

    // Back to the single journal without journals: the warning, the new title, no activation.
    janela_qt->Acao("Lognico1")->trigger();
    EXPECT_TRUE(janela_qt->Acao("Lognico1")->isChecked());
    EXPECT_FALSE(por_empresa->isChecked());
    // Exactly one box appears, and it holds the warning about having no files.
    ASSERT_EQ(dialogs.caixas.size(), 1u);
    EXPECT_EQ(dialogs.caixas[0].texto, "Não existem arquivos a serem listados"_w1252);
    EXPECT_TRUE(janela_qt->windowTitle().contains(QString::fromUtf8("Log Único")));
}

TEST_F(JanelaQt, FinalizarClosesAndRunsTheClose) {
    Escreve("tmp/log_0001.txt", "a");
    // The temporary folder is pointed at tmp/ so that the close step acts on the file written just
    // before.
    janela->pasta_temporaria = raiz + "tmp/";
    janela_qt->Acao("Encerra1")->trigger();
    EXPECT_FALSE(janela_qt->isVisible());
    // A nonzero result from access means the file no longer exists, so closing deleted it.
    EXPECT_NE(access((raiz + "tmp/log_0001.txt").c_str(), F_OK), 0);
}

// The window's journal dates, report kinds and filters, over a single log
// folder with two journal dates.
class JanelaFiltrosQt : public JanelaQt {
  protected:
    // The two journal files give the date combo two entries, as the date test checks.
    void Prepara() override {
        Escreve("log/log_0301.dat", "x");
        Escreve("log/log_0302.dat", "x");
    }
    template <typename W>
    W* Filho(const char* nome) {
        // A missing widget records a failure but still returns nullptr to the caller.
        W* w = janela_qt->findChild<W*>(QString::fromLatin1(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
};

TEST_F(JanelaFiltrosQt, TypingIntoTheDateComboChangesNothing) {
    auto* datas = Filho<QComboBox>("cb_data_log");
    ASSERT_EQ(datas->count(), 2);
    const QString antes = datas->currentText();
    datas->setFocus();
    QTest::keyClicks(datas, QStringLiteral("99/99"));
    QTest::keyClick(datas, Qt::Key_Backspace);
    // The combo's text and the window's model field both stay as they were after the typing and
    // the backspace.
    EXPECT_EQ(datas->currentText(), antes);
    EXPECT_EQ(ParaQt(janela->cb_data_log.texto), antes);
}

TEST_F(JanelaFiltrosQt, KindItemChecksItselfAndNamesTheParameterBox) {
    // The flag is set to false before each trigger. ConsultaAVS1 turns the company combo back on,
    // while Chip1 leaves it off.
    janela->cb_cod_empresa_habilitado = false;
    janela_qt->Acao("ConsultaAVS1")->trigger();
    EXPECT_TRUE(janela_qt->Acao("ConsultaAVS1")->isChecked());
    EXPECT_FALSE(janela_qt->Acao("Todas1")->isChecked());
    EXPECT_TRUE(
        Filho<QGroupBox>("gb_parametros")->title().endsWith(QStringLiteral(" - Co&nsulta AVS")));
    EXPECT_TRUE(Filho<QComboBox>("cb_cod_empresa")->isEnabled());

    janela->cb_cod_empresa_habilitado = false;
    janela_qt->Acao("Chip1")->trigger();
    EXPECT_TRUE(janela_qt->Acao("Chip1")->isChecked());
    EXPECT_FALSE(Filho<QComboBox>("cb_cod_empresa")->isEnabled());
}

TEST_F(JanelaFiltrosQt, RadioButtonsSwitchTheFilters) {
    janela->opcao_grupo_visivel = true;
    // Atualiza pushes the new visibility of the group option to the widgets before they are looked
    // up.
    janela->Atualiza();
    auto* grupo = Filho<QRadioButton>("rb_grupo");
    auto* empresa = Filho<QRadioButton>("rb_empresa");
    ASSERT_TRUE(grupo->isVisible());
    QTest::mouseClick(grupo, Qt::LeftButton);
    EXPECT_TRUE(grupo->isChecked());
    EXPECT_TRUE(Filho<QComboBox>("cb_cod_grupo")->isVisible());
    EXPECT_FALSE(Filho<QComboBox>("cb_cod_empresa")->isVisible());
    QTest::mouseClick(empresa, Qt::LeftButton);
    EXPECT_TRUE(empresa->isChecked());
    EXPECT_TRUE(Filho<QComboBox>("cb_cod_empresa")->isVisible());
    EXPECT_FALSE(Filho<QComboBox>("cb_cod_grupo")->isVisible());

    QTest::mouseClick(Filho<QRadioButton>("rb_cartao"), Qt::LeftButton);
    EXPECT_FALSE(Filho<QComboBox>("cb_produto")->isEnabled());
    EXPECT_EQ(Filho<QComboBox>("cb_produto")->currentText(), QStringLiteral("TODOS"));
    EXPECT_TRUE(Filho<QLineEdit>("msk_cartao")->isEnabled());
    QTest::mouseClick(Filho<QRadioButton>("rb_produto"), Qt::LeftButton);
    EXPECT_TRUE(Filho<QComboBox>("cb_produto")->isEnabled());
    EXPECT_FALSE(Filho<QLineEdit>("msk_cartao")->isEnabled());
}

TEST_F(JanelaFiltrosQt, EnterInThePdvComboUpperCasesIt) {
    auto* pdv = Filho<QComboBox>("cb_ident_pdv");
    pdv->setFocus();
    pdv->lineEdit()->clear();
    QTest::keyClicks(pdv, QStringLiteral("pdv01"));
    // Return upper-cases the typed text in the combo and also stores it in the model's
    // cb_ident_pdv.
    QTest::keyClick(pdv, Qt::Key_Return);
    EXPECT_EQ(pdv->currentText(), QStringLiteral("PDV01"));
    EXPECT_EQ(janela->cb_ident_pdv.texto, "PDV01");
}

}  // namespace
