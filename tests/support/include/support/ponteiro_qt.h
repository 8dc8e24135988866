// The pointer of the virtual X server, moved as a hand moves it: a list opened by a click takes
// a release only once it has seen the pointer leave the point of that click, and the X server
// reports a move when it likes, so a test waits for the report before it clicks.
#pragma once

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include <vector>

namespace zvtest {

// Moves the pointer to ponto of widget and waits until the widget has had the move reported (a
// pointer already there is moved off it first, so that a move is reported however the pointer
// was left). False when no report comes.
inline bool MovePonteiro(QWidget* widget, QPoint ponto) {
    struct Movimentos : QObject {
        std::vector<QPoint> vistos;
        bool eventFilter(QObject*, QEvent* evento) override {
            if (evento->type() == QEvent::MouseMove)
                vistos.push_back(static_cast<QMouseEvent*>(evento)->position().toPoint());
            return false;
        }
    } movimentos;
    widget->installEventFilter(&movimentos);
    const QPoint alvo = widget->mapToGlobal(ponto);
    std::vector<QPoint> passos{ponto};
    if (QCursor::pos() == alvo) passos.insert(passos.begin(), ponto + QPoint(0, 1));
    bool visto = true;
    for (const QPoint& passo : passos) {
        QCursor::setPos(widget->mapToGlobal(passo));
        visto = visto && QTest::qWaitFor([&] {
            return !movimentos.vistos.empty() && movimentos.vistos.back() == passo;
        });
    }
    widget->removeEventFilter(&movimentos);
    return visto;
}

}  // namespace zvtest
