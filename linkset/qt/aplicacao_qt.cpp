/*
 * Makes a QApplication for the library's forms only when the host process has none, and deletes
 * only the one it made.
 */
#include "linkset_qt/aplicacao_qt.h"

#include <QApplication>

#include "qtui/traducao_qt.h"

AplicacaoQt::AplicacaoQt() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char nome[] = "linkset2";
    static char* argv[] = {nome, nullptr};
    propria_ = new QApplication(argc, argv);
    InstalaTraducaoQt();
}

AplicacaoQt::~AplicacaoQt() { delete propria_; }
