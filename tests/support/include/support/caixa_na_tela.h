// Whether a message box is drawn on the screen of the virtual X server, judged by the pixels the
// server holds for it, read back while the box is up: its area is not one black rectangle, it is
// the box's own drawing (not what lay under it), and each of its buttons is drawn. Call it once
// the box is exposed and has painted itself (PinturasDe counts its paint events).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "support/imagem_diff.h"

namespace zvtest {

// Counts the paint events that reach a widget from the count's start, and asks the widget to
// paint once more: a box found by a timer may have been shown, exposed and painted before the
// count began (a fast machine paints it within the timer's first interval), and no paint would
// come after it, so a wait for a paint would never end.
class PinturasDe : public QObject {
  public:
    explicit PinturasDe(QWidget* widget) {
        widget->installEventFilter(this);
        widget->update();
    }
    int pinturas = 0;

  protected:
    bool eventFilter(QObject*, QEvent* evento) override {
        if (evento->type() == QEvent::Paint) ++pinturas;
        return false;
    }
};

// The share of pixels of an image that are not black.
inline double ParteNaoPreta(const QImage& imagem) {
    const QImage rgb = imagem.convertToFormat(QImage::Format_RGB32);
    if (rgb.width() == 0 || rgb.height() == 0) return 0;
    long nao_pretos = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xFFFFFF) != 0) ++nao_pretos;
    return static_cast<double>(nao_pretos) / (static_cast<double>(rgb.width()) * rgb.height());
}

// What the X server shows of a widget's rectangle.
inline QImage NaTela(const QWidget* widget) {
    const QPoint canto = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, canto.x(), canto.y(), widget->width(), widget->height())
        .toImage();
}

inline void ConfereCaixaDesenhada(QMessageBox* caixa) {
    SCOPED_TRACE(caixa->text().toStdString());
    const QImage imagem = NaTela(caixa);
    EXPECT_GT(ParteNaoPreta(imagem), 0.9);
    EXPECT_LT(diferenca_imagens(imagem, caixa->grab().toImage()), 0.02);
    const QList<QAbstractButton*> botoes = caixa->buttons();
    EXPECT_FALSE(botoes.isEmpty());
    for (const QAbstractButton* botao : botoes) {
        SCOPED_TRACE(botao->text().toStdString());
        const QImage face = NaTela(botao);
        EXPECT_GT(ParteNaoPreta(face), 0.5);
        // A drawn button holds its face, frame and text: more than one colour.
        const QImage rgb = face.convertToFormat(QImage::Format_RGB32);
        bool varia = false;
        for (int y = 0; y < rgb.height() && !varia; ++y)
            for (int x = 0; x < rgb.width() && !varia; ++x) varia = rgb.pixel(x, y) != rgb.pixel(0, 0);
        EXPECT_TRUE(varia);
    }
}

}  // namespace zvtest
