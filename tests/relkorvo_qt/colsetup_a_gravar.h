// What the suites of relkorvo's column-setup program share, offscreen and on the screen
// (tests/relkorvo_xvfb): the window as the operator leaves it just before Gravar.
#pragma once

#include <QListWidget>
#include <QTest>

#include "relkorvo_qt/colsetup.h"

namespace relkorvotest {

// Shows janela, waits until it is exposed and checks the first column of its list, so that
// Gravar has a choice to write. Whether the window was exposed (nothing is checked otherwise).
inline bool ColsetupAGravar(JanelaColsetup& janela) {
    janela.show();
    if (!QTest::qWaitForWindowExposed(&janela)) return false;
    janela.Lista()->item(0)->setCheckState(Qt::Checked);
    return true;
}

}  // namespace relkorvotest
