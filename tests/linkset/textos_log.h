// An event-log sink for the suites of the forms' rules and of the forms: it keeps the form's own
// text of each entry, what follows the writer's header lines and their empty line (the whole
// text when there is no empty line).
#pragma once

#include <string>
#include <vector>

#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"

#include "raiz_linkset.h"

// The box of a save refused for what another writer changed since the form opened: message
// 552, the file, and the cause naming what both changed ("a rede 10", "a chave url da seção
// [webservice]").
inline std::string caixa_mudou_desde(const std::string& arquivo, const std::string& mudou) {
    return Msg(552) + "\n" + arquivo +
           ": desde que o formul\341rio foi aberto, outra grava\347\343o mudou " + mudou +
           ", que esta tamb\351m muda; nada foi gravado e as configura\347\365es foram lidas de "
           "novo";
}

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

// The TCP/IP change-log cases the rules' suite and the form's suite both run over network 10
// stored at 10.0.0.9:3000: the address and port saved and the entry expected (empty: none).
struct CasoLogTcpIp {
    const char* endereco;
    const char* porta;
    std::string esperado;
};
inline std::vector<CasoLogTcpIp> CasosLogTcpIp() {
    const std::string cabeca = "Banco Cem" + Msg(280) + "\r\n" + Msg(282);
    return {
        {"10.0.0.9", "3000", ""},
        {"10.0.0.9", "3001",
         "Banco Cem/Comunica\347\343o/\r\n[ Anterior ] Prim\341rio: Porta - 3000;\r\n"
         "[ Posterior ] Prim\341rio: Porta - 3001;"},
        {"10.0.0.5", "3001", cabeca + Msg(264) + "10.0.0.9" + Msg(265) + "3000;\r\n" + Msg(283) +
                                 Msg(264) + "10.0.0.5" + Msg(265) + "3001;"},
    };
}
