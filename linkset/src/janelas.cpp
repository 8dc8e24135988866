#include "linkset/janelas.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget> g_dona;

}  // namespace

QWidget* JanelaDona() { return g_dona.data(); }

DonoJanela::DonoJanela(QWidget* janela) : anterior_(g_dona.data()) { g_dona = janela; }

DonoJanela::~DonoJanela() { g_dona = anterior_; }

AplicacaoQt::AplicacaoQt() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char nome[] = "linkset2";
    static char* argv[] = {nome, nullptr};
    propria_ = new QApplication(argc, argv);
}

AplicacaoQt::~AplicacaoQt() { delete propria_; }
