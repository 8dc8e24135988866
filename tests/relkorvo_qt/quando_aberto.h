// What the Qt suites of relkorvo share to work a modal dialog: a step run on the dialog once the
// event loop of its modal showing runs.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <functional>

namespace relkorvotest {

// Runs passo on janela's child D of that object name once the next event loop runs (the one of
// its modal showing); fails the test when the dialog is missing or hidden.
template <typename D>
void QuandoAberto(QWidget* janela, const char* nome, std::function<void(D*)> passo) {
    QTimer::singleShot(0, janela, [janela, nome, passo] {
        auto* d = janela->findChild<D*>(QString::fromLatin1(nome));
        ASSERT_NE(d, nullptr) << nome;
        ASSERT_TRUE(d->isVisible()) << nome;
        passo(d);
    });
}

}  // namespace relkorvotest
