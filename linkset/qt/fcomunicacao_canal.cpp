// The communication settings form and the shared channel: the channel's model and the controls a
// registered or registering IF may use; the registration Salvar makes and its confcom.ini keys
// are TRegrasComunicacao's (see linkset_qt/fcomunicacao.h).
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "fcomunicacao_comum.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

using fcomunicacao::Habilita;
using fcomunicacao::LiberaRetornar;

void Tf_Comunicacao::CanalCompartilhado_LerLinkset() {
    const TInformacoesHost& host = InformacoesHost();
    ModeloCanal = std::make_unique<TComunicacao>(
        this, TextoHost(host.LabelUrlLogon), TextoHost(host.LabelUrl), host.MostraUrlsLogon,
        host.MostraSecundario, host.QtdCertificados, host.TipoDados, TRegrasComunicacao::kIFCanal,
        TRegrasComunicacao::kRedeCanal, PreambuloHost(), DiretorioRaiz() + "/config/comunic.cnf",
        TituloForm);
    ModeloCanal->MascaraTipos = host.MascaraTipos;
    ModeloCanal->Flag = host.Flag;
    ModeloCanal->Topo = ModeloCanal->Esquerda = ModeloCanal->Altura = ModeloCanal->Largura = -1;
    // The combo box still holds its designed items, none of which begins with "I".
    ModeloCanal->ItemCompartilhado = true;
    ModeloCanal->Carrega();
}

void Tf_Comunicacao::CanalCompartilhado_HabilitaComponentes(const std::string& nome_if,
                                                            bool compartilhado, int pagina) {
    const char escolha = fcomunicacao::PrimeiroEscolhido(*this);
    if (Maiusculas(nome_if) != "KORVO") {
        if (!compartilhado || escolha == 'I' || escolha == '\0') {
            // One of the IF's own interfaces: whatever the shared one locked comes back.
            DesbloqueiaPaginasRede();
            return;
        }
        BloqueiaPaginasRede();
        Alterado = false;
        const bool registrado = RegrasComunicacao().CanalRegistrado();
        auto preenchido = [](const QLineEdit* campo) { return !Apara(fcomunicacao::Texto(campo)).empty(); };
        QPushButton* salvar = nullptr;
        if (pagina == 1 && (preenchido(EditUserData) || preenchido(EditEnderecoRemoto) ||
                            preenchido(EditEnderecoLocal)))
            salvar = BitBtnX25_Salvar;
        else if (pagina == 3 && preenchido(EditEndereco1Roteador))
            salvar = BitBtnTcpIp_Salvar;
        else if (pagina == 9 && preenchido(EditEndereco1Roteador_SSL))
            salvar = BitBtnSSL_Salvar;
        if (salvar != nullptr) {
            Habilita(salvar, !registrado);
            Alterado = !registrado;
        }
        Habilita(ComboBoxInterfaceComunic, true);
        LiberaRetornar(*this);
        return;
    }
    Habilita(ComboBoxInterfaceComunic, false);
    if (!compartilhado) {
        BloqueiaPaginasRede();
        LiberaRetornar(*this);
        Alterado = false;
    }
}
