#include "linkset/janelas.h"

namespace {

// Set only for the length of one entry point's call, while the host's window exists.
QWidget* g_dona = nullptr;

}  // namespace

QWidget* JanelaDona() { return g_dona; }

DonoJanela::DonoJanela(QWidget* janela) : anterior_(g_dona) { g_dona = janela; }

DonoJanela::~DonoJanela() { g_dona = anterior_; }
