#include "linkset_qt/aplicacao_qt.h"

#include <QApplication>

AplicacaoQt::AplicacaoQt() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char nome[] = "linkset2";
    static char* argv[] = {nome, nullptr};
    propria_ = new QApplication(argc, argv);
}

AplicacaoQt::~AplicacaoQt() { delete propria_; }
