// main of the GoogleTest suites that drive Qt widgets: makes the QApplication the widgets need
// and runs the cases on its thread, each under a watch that bounds its modal windows
// (support/vigia_modal.h): a box no step closes fails the case and is closed, never holds the
// program. Listing the cases (CTest's discovery at build time) makes no application, so the
// listing needs no display. The platform (offscreen, or xcb under xvfb-run) comes from the
// environment CTest gives the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "support/vigia_modal.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> aplicacao;
    if (!GTEST_FLAG_GET(list_tests)) aplicacao = std::make_unique<QApplication>(argc, argv);
    // After the result printer, so that its failures are printed with the case's.
    ::testing::UnitTest::GetInstance()->listeners().Append(new zvtest::VigiaPorCaso);
    return RUN_ALL_TESTS();
}
