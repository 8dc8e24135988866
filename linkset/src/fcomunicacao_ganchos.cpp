// Steps of the communication settings form that belong to the saving of the pages and
// sub-network 02, the shared channel, the Web Services page and the change-log texts. Until that
// work is part of the form they do what the frame needs of them: the name-pair test accepts no
// other pair, no IF is registered on the shared channel, the channel's model is loaded from the
// form's file, the Retornar buttons and the forced exit leave the form, and the rest does
// nothing.
#include <QPushButton>
#include <QTimer>

#include "linkset/fcomunicacao.h"
#include "linkset/hospedeiro.h"

bool Tf_Comunicacao::NomesPareados(const std::string&, const std::string&) { return false; }

bool Tf_Comunicacao::CanalCompartilhado_LeConfComINI(int) { return false; }

void Tf_Comunicacao::CanalCompartilhado_LerLinkset() {
    const TInformacoesHost& host = InformacoesHost();
    ModeloCanal = std::make_unique<TComunicacao>(this, host.TipoDados, 278, 260,
                                                 PreambuloHost(), CaminhoArquivo,
                                                 TituloForm);
    ModeloCanal->MascaraTipos = host.MascaraTipos;
    ModeloCanal->Flag = host.Flag;
    ModeloCanal->Topo = ModeloCanal->Esquerda = ModeloCanal->Altura = ModeloCanal->Largura = -1;
    // The combo box still holds its designed items, none of which begins with "I".
    ModeloCanal->ItemCompartilhado = true;
    ModeloCanal->Carrega();
}

void Tf_Comunicacao::CanalCompartilhado_HabilitaComponentes(const std::string&, bool, int) {}
void Tf_Comunicacao::CarregaSubRede2_X25() {}
void Tf_Comunicacao::CarregaSubRede2_TcpIp(int) {}
void Tf_Comunicacao::ExcluiSubRede2() {}
void Tf_Comunicacao::MontaTelaWebServices() {}
void Tf_Comunicacao::ExcluiCertificados(const std::string&, const std::string&) {}
void Tf_Comunicacao::ResetaListaCertificados(const std::string&, const std::string&) {}
void Tf_Comunicacao::RegistraExclusao(int) {}

void Tf_Comunicacao::TimerSaidaForcadaTimer() {
    TimerSaidaForcada->stop();
    ButtonMensagem_Cancelar->click();
}

void Tf_Comunicacao::BitBtnRetornarClick() { ButtonMensagem_CancelarClick(); }
