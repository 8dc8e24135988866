// The change-log entries of the communication settings form (see linkset_qt/fcomunicacao.h): the
// pages' values and the form's IF and host-interface choice go to TLogComunicacao
// (linkset/log_comunicacao.h), which builds the texts; the form writes them to its event log.
#include <QComboBox>

#include "linkset/evtlog_linkset.h"
#include "linkset/log_comunicacao.h"
#include "linkset/regras_web_services.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

TLogComunicacao Tf_Comunicacao::LogComunicacao() const {
    TLogComunicacao::Origem origem;
    origem.CodigoIF = IFAtual;
    origem.CanalCompartilhado = UsaCanalCompartilhado;
    origem.NomeIF = NomeIFGravacao();
    origem.Interface = DeQt(ComboBoxInterfaceComunic->currentText());
    return TLogComunicacao(*Modelo, std::move(origem), EvtLog.get());
}

void Tf_Comunicacao::RegistraLog(const std::string& texto) {
    if (EvtLog != nullptr) EvtLog->RegistraAlteracao(texto);
}

std::string Tf_Comunicacao::TextoExclusao(int classe) const {
    if (classe == -1) return TLogComunicacao::TextoWeb(NomeIFGravacao(), "EXCLUSAO", TPaginaWeb{});
    if (Modelo == nullptr) return {};
    return LogComunicacao().TextoExclusaoRede(classe, PegaX25(), PegaTcpIp(), PegaSsl());
}
