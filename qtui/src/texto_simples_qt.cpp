/*
 * Switches labels, message boxes and tooltips to plain text: TextoSimples sets PlainText on a box,
 * on a label and on every label below it; DefineDica escapes only text Qt would guess is rich.
 */
#include "qtui/texto_simples_qt.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

namespace {

void simples(QLabel* rotulo) {
    if (rotulo->textFormat() != Qt::PlainText) rotulo->setTextFormat(Qt::PlainText);
}

}  // namespace

void TextoSimples(QWidget* widget) {
    if (widget == nullptr) return;
    // A box keeps its own word wrapping in step with its format.
    if (auto* caixa = qobject_cast<QMessageBox*>(widget)) caixa->setTextFormat(Qt::PlainText);
    if (auto* rotulo = qobject_cast<QLabel*>(widget)) simples(rotulo);
    // findChildren searches all levels, but only labels existing at the call.
    for (QLabel* rotulo : widget->findChildren<QLabel*>()) simples(rotulo);
}

QLabel* TextoSimples(QLabel* rotulo) {
    TextoSimples(static_cast<QWidget*>(rotulo));
    return rotulo;
}

void DefineDica(QWidget* widget, const QString& dica) {
    widget->setToolTip(Qt::mightBeRichText(dica) ? Qt::convertFromPlainText(dica, Qt::WhiteSpaceNormal)
                                                 : dica);
}
