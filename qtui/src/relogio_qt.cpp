/*
 * Waits up to limite inside a local event loop: a single-shot timer quits it, and a 50 ms timer,
 * only when terminou is given, polls the condition and quits early.
 */
#include "qtui/relogio_qt.h"

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr int kIntervaloVerificacaoMs = 50;

}  // namespace

bool RelogioQt::Espera(std::chrono::milliseconds limite, const std::function<bool()>& terminou) {
    // A condition met already returns true without running any loop.
    if (terminou && terminou()) return true;
    QEventLoop laco;
    bool cumprido = false;
    QTimer fim;
    fim.setSingleShot(true);
    QObject::connect(&fim, &QTimer::timeout, &laco, &QEventLoop::quit);
    QTimer verificacao;
    if (terminou) {
        QObject::connect(&verificacao, &QTimer::timeout, &laco, [&] {
            if (terminou()) {
                cumprido = true;
                laco.quit();
            }
        });
        verificacao.start(kIntervaloVerificacaoMs);
    }
    fim.start(static_cast<int>(limite.count()));
    laco.exec();
    return cumprido;
}
