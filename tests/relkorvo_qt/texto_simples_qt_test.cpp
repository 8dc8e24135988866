// The texts relkorvo did not write itself, shown as plain text (offscreen): the column-setup
// program's box naming a folder whose name looks like markup (an image of /dev/zero, a bold tag,
// an image of a FIFO) shows it literally and opens nothing it names; every label of the main
// window and of the dialogs made with it shows plain text, and no tooltip holds markup.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "../relkorvo/relat_config_fixture.h"
#include "colsetup_a_gravar.h"
#include "qtui/texto_qt.h"
#include "relkorvo_qt/colsetup.h"
#include "relkorvo_qt/janela_relat.h"
#include "support/caixas_vistas.h"
#include "support/texto_marcado.h"

namespace {

class TextoSimplesRelkorvo : public zvtest::RelatConfig {
  protected:
    void TearDown() override {
        janela_qt.reset();
        RelatConfig::TearDown();
    }
    std::unique_ptr<JanelaRelat> janela_qt;
};

// The folder of VEVEZUZU.ini is missing, so Gravar cannot write it: the box names the folder.
TEST_F(TextoSimplesRelkorvo, ColsetupsBoxNamesTheFolderLiterallyAndOpensNothing) {
    zvtest::FifoVigiada fifo(raiz + "fifo");
    ASSERT_TRUE(fifo.Criada());
    for (const std::string& nome : fifo.NomesMarcados()) {
        SCOPED_TRACE(nome);
        const std::string pasta = raiz + nome + "/";
        JanelaColsetup janela(pasta);
        ASSERT_TRUE(relkorvotest::ColsetupAGravar(janela));
        zvtest::CaixasVistas caixas;
        QTest::mouseClick(janela.findChild<QPushButton*>(QStringLiteral("bt_gravar")), Qt::LeftButton);
        ASSERT_EQ(caixas.vistas.size(), 1u);
        EXPECT_EQ(caixas.vistas[0].formato, Qt::PlainText);
        EXPECT_EQ(DeQt(caixas.vistas[0].texto), "N\343o foi poss\355vel gravar " + pasta +
                                                    "VEVEZUZU.ini\n" + pasta +
                                                    "VEVEZUZU.ini: " + std::strerror(ENOENT));
        EXPECT_EQ(caixas.desarmadas, 0);
        EXPECT_NE(janela.result(), QDialog::Accepted);
    }
    EXPECT_EQ(fifo.Aberturas(), 0);
}

// A root below "Área Ω" (UTF-8 on the file system, Ω outside the code page) where
// Gravar cannot write the column file (its folder missing, or a file in its place): the box
// names the file as the file system has it, and the system's cause.
TEST_F(TextoSimplesRelkorvo, ColsetupsBoxNamesTheFileAsTheFileSystemHasItAndTheCause) {
    const std::string base = dir.path() + "/\xC3\x81rea \xCE\xA9";
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(rename(raiz.c_str(), (base + "/r").c_str()), 0);
    raiz = base + "/r/";
    struct Caso {
        const char* pasta;
        bool arquivo;  // a file where the folder should be
        int erro;
    };
    for (const Caso& c : {Caso{"falta", false, ENOENT}, Caso{"arquivo", true, ENOTDIR}}) {
        SCOPED_TRACE(c.pasta);
        if (c.arquivo) Escreve(c.pasta, "x");
        const std::string pasta = raiz + c.pasta + "/";
        JanelaColsetup janela(pasta);
        ASSERT_TRUE(relkorvotest::ColsetupAGravar(janela));
        zvtest::CaixasVistas caixas;
        QTest::mouseClick(janela.findChild<QPushButton*>(QStringLiteral("bt_gravar")),
                          Qt::LeftButton);
        ASSERT_EQ(caixas.vistas.size(), 1u);
        const QString arquivo = QString::fromStdString(pasta + "VEVEZUZU.ini");
        EXPECT_EQ(caixas.vistas[0].texto,
                  QString::fromUtf8("N\xC3\xA3o foi poss\xC3\xADvel gravar ") + arquivo +
                      QLatin1Char('\n') + arquivo + QStringLiteral(": ") +
                      QString::fromLocal8Bit(std::strerror(c.erro)));
        EXPECT_TRUE(caixas.vistas[0].texto.contains(QString::fromUtf8("\xC3\x81rea \xCE\xA9")));
        EXPECT_NE(janela.result(), QDialog::Accepted);
    }
}

TEST_F(TextoSimplesRelkorvo, EveryLabelOfTheWindowAndItsDialogsShowsPlainText) {
    Tf_relat& j = Inicia();
    janela_qt.reset(CriaFormularios(j));
    janela_qt->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela_qt.get()));
    const QList<QLabel*> rotulos = janela_qt->findChildren<QLabel*>();
    EXPECT_FALSE(rotulos.isEmpty());
    for (const QLabel* rotulo : rotulos)
        EXPECT_EQ(rotulo->textFormat(), Qt::PlainText)
            << rotulo->objectName().toStdString() << " " << rotulo->text().toStdString();
    for (const QWidget* widget : janela_qt->findChildren<QWidget*>())
        EXPECT_FALSE(Qt::mightBeRichText(widget->toolTip()) &&
                     widget->toolTip().contains(QLatin1String("<img")))
            << widget->objectName().toStdString();
}

}  // namespace
