// The texts the program did not write itself, as the labels, boxes and tooltips of qtui show
// them (offscreen platform): a text that looks like markup (an image of /dev/zero, a bold tag, an
// image of a FIFO) is shown literally, as plain text, and nothing it names is opened.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "qtui/dialogos_qt.h"
#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"
#include "support/caixas_vistas.h"
#include "support/temp_dir.h"
#include "support/texto_marcado.h"

namespace {

using zvtest::kImagemDevZero;
using zvtest::kNegrito;

class TextoSimplesQt : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(fifo_.Criada()) << fifo_.Caminho(); }
    // The texts of every case: each marked text alone and inside a sentence of a box.
    std::vector<std::string> textos() const {
        return {kImagemDevZero, kNegrito, fifo_.Imagem(),
                "O arquivo " + fifo_.Imagem() + " n\343o \351 um certificado.",
                "O arquivo " + kNegrito + " n\343o \351 um certificado."};
    }
    static bool de_dev_zero(const std::string& texto) {
        return texto.find("dev&#47;zero") != std::string::npos;
    }

    zvtest::TempDir pasta_;
    zvtest::FifoVigiada fifo_{pasta_.path() + "/fifo"};
};

TEST_F(TextoSimplesQt, ALabelShowsMarkupLiterallyAndOpensNothing) {
    for (const std::string& texto : textos()) {
        SCOPED_TRACE(texto);
        const std::unique_ptr<QLabel> rotulo(TextoSimples(new QLabel(ParaQt(texto))));
        ASSERT_EQ(rotulo->textFormat(), Qt::PlainText);
        EXPECT_EQ(DeQt(rotulo->text()), texto);
        // Laid out and drawn: nothing it names is read.
        rotulo->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rotulo.get()));
        EXPECT_GT(rotulo->sizeHint().width(), 0);
        rotulo->grab();
    }
    // A label made for a text set later, and every label inside a widget.
    QWidget janela;
    auto* dentro = new QLabel(&janela);
    TextoSimples(&janela);
    EXPECT_EQ(dentro->textFormat(), Qt::PlainText);
    EXPECT_EQ(fifo_.Aberturas(), 0);
}

// DialogosQt's box, every box of relkorvo and Linkset2.
TEST_F(TextoSimplesQt, TheProgramsBoxShowsMarkupLiterallyAndOpensNothing) {
    zvtest::CaixasVistas caixas;
    DialogosQt dialogos;
    for (const std::string& texto : textos()) {
        SCOPED_TRACE(texto);
        caixas.vistas.clear();
        EXPECT_EQ(dialogos.Mensagem("Banco Cem", texto, IconeDialogo::Erro, BOTAO_OK), BOTAO_OK);
        ASSERT_EQ(caixas.vistas.size(), 1u);
        EXPECT_EQ(caixas.vistas[0].formato, Qt::PlainText);
        EXPECT_EQ(DeQt(caixas.vistas[0].texto), texto);
    }
    EXPECT_EQ(caixas.desarmadas, 0);
    EXPECT_EQ(fifo_.Aberturas(), 0);
}

// A box that Qt's own code opens over a watched window (a chooser's "already exists" question
// naming a file of the folder it shows).
TEST_F(TextoSimplesQt, QtsOwnBoxOverAWatchedWindowShowsMarkupLiterally) {
    zvtest::CaixasVistas caixas;
    QDialog janela;
    DevolveTecladoAposDialogos(&janela);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    auto* dentro = new QDialog(&janela);
    for (const std::string& texto : textos()) {
        SCOPED_TRACE(texto);
        caixas.vistas.clear();
        QMessageBox::warning(dentro, QStringLiteral("Abrir"),
                             QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(ParaQt(texto)));
        ASSERT_EQ(caixas.vistas.size(), 1u);
        EXPECT_EQ(caixas.vistas[0].formato, Qt::PlainText);
        EXPECT_TRUE(caixas.vistas[0].texto.startsWith(ParaQt(texto)));
    }
    EXPECT_EQ(caixas.desarmadas, 0);
    EXPECT_EQ(fifo_.Aberturas(), 0);
}

TEST_F(TextoSimplesQt, ATooltipShowsMarkupLiterallyAndOpensNothing) {
    QWidget janela;
    janela.resize(200, 100);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // A text Qt takes for plain stays as it is.
    DefineDica(&janela, QStringLiteral("Clique no t\u00edtulo desejado"));
    EXPECT_EQ(janela.toolTip(), QStringLiteral("Clique no t\u00edtulo desejado"));
    for (const std::string& texto : textos()) {
        SCOPED_TRACE(texto);
        DefineDica(&janela, ParaQt(texto));
        const QString dica = janela.toolTip();
        EXPECT_FALSE(dica.contains(QLatin1String("<img"))) << dica.toStdString();
        EXPECT_FALSE(dica.contains(QLatin1String("<b>"))) << dica.toStdString();
        if (de_dev_zero(texto)) continue;
        // What the tooltip shows is the text itself.
        QTextDocument mostrado;
        if (Qt::mightBeRichText(dica))
            mostrado.setHtml(dica);
        else
            mostrado.setPlainText(dica);
        EXPECT_EQ(DeQt(mostrado.toPlainText()), texto);
        QToolTip::showText(janela.mapToGlobal(QPoint(10, 10)), dica, &janela);
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
        QToolTip::hideText();
    }
    EXPECT_EQ(fifo_.Aberturas(), 0);
}

}  // namespace
