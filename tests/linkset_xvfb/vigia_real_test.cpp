// The real-window suites' own guards, on a real X11 window under xvfb-run: a box that no step of
// a case closes fails the case within the watch's bound, with its text, and is closed, so that
// its exec returns (support/vigia_modal.h); a box left open when the case ends is reported and
// closed; and a box found after it has painted is still seen painting (support/caixa_na_tela.h),
// which a box's wait for its paint needs on a machine fast enough to paint it before the look.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>

#include <chrono>

#include "support/caixa_na_tela.h"
#include "support/vigia_modal.h"

namespace {

using namespace std::chrono_literals;

// A box shown by exec that nobody answers, under a watch of 300 ms: exec returns once the watch
// closes it. The result exec gave.
int g_resultado = -1;
void CaixaSemResposta() {
    const zvtest::VigiaModais vigia(300ms);
    QMessageBox caixa(QMessageBox::Warning, "Aviso", "Sem resposta", QMessageBox::Ok);
    g_resultado = caixa.exec();
}

TEST(VigiaReal, ABoxNoStepClosesFailsTheCaseWithinTheBoundAndIsClosed) {
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(CaixaSemResposta(), "stayed open 300 ms without the case closing it");
    EXPECT_EQ(g_resultado, QDialog::Rejected);
    // Closed by this watch, well before the default bound.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, zvtest::kLimiteModal);
    EXPECT_TRUE(zvtest::VigiaModais::Modais().empty());
}

// The end of a case that left a modal box open (shown without exec).
void FechaAoFim() {
    zvtest::VigiaModais vigia;
    vigia.FechaRestantes();
}

TEST(VigiaReal, ABoxLeftOpenAtTheEndOfACaseFailsItAndIsClosed) {
    QMessageBox caixa(QMessageBox::Warning, "Aviso", "Deixada aberta", QMessageBox::Ok);
    caixa.setWindowModality(Qt::ApplicationModal);
    caixa.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&caixa));
    EXPECT_NONFATAL_FAILURE(FechaAoFim(), "left open by the case; closed: QMessageBox \"Aviso\": "
                                          "Deixada aberta");
    EXPECT_FALSE(caixa.isVisible());
}

// A step's Enter that never reaches the box: the step fails naming it, and closes it.
void EnterPerdido() {
    QMessageBox caixa(QMessageBox::Warning, "Aviso", "Enter perdido", QMessageBox::Ok);
    caixa.setWindowModality(Qt::ApplicationModal);
    caixa.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&caixa));
    EXPECT_FALSE(zvtest::FechadaPor(&caixa, "Enter"));
    EXPECT_FALSE(caixa.isVisible());
}

TEST(VigiaReal, AStepThatLeavesItsBoxOpenFailsNamingItAndClosesIt) {
    EXPECT_NONFATAL_FAILURE(EnterPerdido(), "Enter left the window open; closed: QMessageBox");
}

// A box that has painted all it had to paint before the count began is still seen painting.
TEST(VigiaReal, ABoxThatPaintedBeforeTheCountBeganIsSeenPainting) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QMessageBox caixa(QMessageBox::Warning, "Aviso", "Pintada", QMessageBox::Ok);
    zvtest::PinturasDe antes(&caixa);
    caixa.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&caixa));
    ASSERT_TRUE(QTest::qWaitFor([&] { return antes.pinturas > 0; }));
    // What the show and the activation asked for is painted meanwhile.
    QTest::qWait(300);
    const zvtest::PinturasDe depois(&caixa);
    EXPECT_TRUE(QTest::qWaitFor([&] { return depois.pinturas > 0; }))
        << "a box that painted before its count began is never seen painting";
    caixa.hide();
}

}  // namespace
