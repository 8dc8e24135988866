// The box an action opens, in the real window under the virtual X server: once it is on the
// screen and has painted itself, its pixels are checked (ConfereCaixaDesenhada), its text format
// and text are read, and Escape closes it. A box about to lay out an image of /dev/zero as rich
// text is emptied first (at its Polish event, before Qt lays it out), so that a run without plain
// text fails on what it saw instead of reading /dev/zero until the memory runs out.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "qtui/texto_qt.h"
#include "support/caixa_na_tela.h"

namespace zvtest {

struct CaixaVista {
    bool vista = false;
    Qt::TextFormat formato = Qt::AutoText;
    std::string texto;
};

inline CaixaVista CaixaSimplesNaTela(const std::function<void()>& abre) {
    struct Fusivel : QObject {
        bool eventFilter(QObject* objeto, QEvent* evento) override {
            auto* caixa = qobject_cast<QMessageBox*>(objeto);
            if (evento->type() == QEvent::Polish && caixa != nullptr &&
                caixa->textFormat() != Qt::PlainText &&
                caixa->text().contains(QLatin1String("dev&#47;zero")))
                caixa->setText(QStringLiteral("desarmada"));
            return false;
        }
    } fusivel;
    qApp->installEventFilter(&fusivel);
    CaixaVista vista;
    QTimer vigia;
    std::unique_ptr<PinturasDe> pinturas;
    QObject::connect(&vigia, &QTimer::timeout, &vigia, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa == nullptr || !caixa->isVisible()) return;
        if (pinturas == nullptr) pinturas = std::make_unique<PinturasDe>(caixa);
        if (!QTest::qWaitForWindowExposed(caixa) || pinturas->pinturas == 0) return;
        vigia.stop();
        vista = {true, caixa->textFormat(), DeQt(caixa->text())};
        // The paint's flush goes out before the read on the same connection.
        QCoreApplication::sendPostedEvents();
        ConfereCaixaDesenhada(caixa);
        QTest::keyClick(caixa, Qt::Key_Escape);
    });
    vigia.start(5);
    abre();
    vigia.stop();
    qApp->removeEventFilter(&fusivel);
    return vista;
}

}  // namespace zvtest
