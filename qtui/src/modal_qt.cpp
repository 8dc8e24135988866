#include "qtui/modal_qt.h"

#include <QApplication>

TecladoDevolvido::TecladoDevolvido(QWidget* pai) : origem_(QApplication::activeWindow()) {
    if (origem_ == nullptr && pai != nullptr) origem_ = pai->window();
}

TecladoDevolvido::~TecladoDevolvido() {
    QWidget* janela = origem_.data();
    if (janela == nullptr || !janela->isVisible() || janela->isActiveWindow()) return;
    // A modal window still open (one that opened this one) keeps the keyboard: it is the one
    // that gives it back when it closes.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != janela) return;
    janela->activateWindow();
}

int ExecutaModal(QDialog& dialogo) {
    const TecladoDevolvido devolve(dialogo.parentWidget());
    return dialogo.exec();
}
