// A scripted view of a small dialog: ShowModal runs the test's script (the user's actions while
// the dialog is open); the calls the controller makes are counted and the focus requests kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "relkorvo/formulario.h"

namespace zvtest {

class VisaoFormularioFake : public VisaoFormulario {
  public:
    std::function<void()> roteiro;
    int mostrado = 0;
    int fechado = 0;
    int proximo = 0;
    std::vector<std::string> focos;

    void ShowModal() override {
        ++mostrado;
        if (roteiro) roteiro();
    }
    void Fecha() override { ++fechado; }
    void Foco(const std::string& controle) override { focos.push_back(controle); }
    void ProximoControle() override { ++proximo; }
};

}  // namespace zvtest
