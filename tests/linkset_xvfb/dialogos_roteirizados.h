// Qt's boxes and questions, with a file chooser a test scripts: the real windows' suites that
// add certificates through the chooser without a person at the screen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "qtui/dialogos_qt.h"

// Qt's boxes and questions; the file chooser answers each call with the next list of paths.
class DialogosEscolhaRoteirizada : public DialogosQt {
  public:
    bool EscolheArquivos(const std::string&, const std::string&, const std::string&,
                         std::vector<std::string>* caminhos) override {
        if (listas.empty()) return false;
        *caminhos = listas.front();
        listas.pop_front();
        return true;
    }
    std::deque<std::vector<std::string>> listas;
};
