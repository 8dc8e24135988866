// An event-log sink for the suites of the forms' rules and of the forms: it keeps the form's own
// text of each entry, what follows the writer's header lines and their empty line (the whole
// text when there is no empty line).
#pragma once

#include <string>
#include <vector>

#include "linkset/evtlog_linkset.h"

#include "raiz_linkset.h"

class TextosLog : public EventSink {
  public:
    bool Escreve(const RegistroEvento& registro) override {
        const size_t inicio = registro.Texto.find("\n\n");
        textos.push_back(inicio == std::string::npos ? registro.Texto : registro.Texto.substr(inicio + 2));
        return true;
    }
    std::vector<std::string> textos;
};

// The product root of the rules' suites with the event log going to textos_.
class RaizComLog : public RaizLinkset {
  protected:
    void SetUp() override {
        RaizLinkset::SetUp();
        if (HasFatalFailure()) return;
        DefineEventSink(&textos_);
    }
    void TearDown() override {
        DefineEventSink(nullptr);
        RaizLinkset::TearDown();
    }
    TextosLog textos_;
};
