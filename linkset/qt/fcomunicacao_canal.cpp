// The communication settings form and the shared channel: the channel's model, the controls a
// registered or registering IF may use, and the registration made by Salvar; the confcom.ini
// keys of the registration are kept by TRegrasComunicacao (see linkset_qt/fcomunicacao.h).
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

namespace {

// Retornar and its twins, usable whatever the shared channel locked.
void libera_retornar(Tf_Comunicacao& f) {
    for (QPushButton* b : {f.BitBtnRetornar, f.BitBtn1, f.BitBtn2}) Habilita(b, true);
}

}  // namespace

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
        libera_retornar(*this);
        return;
    }
    Habilita(ComboBoxInterfaceComunic, false);
    if (!compartilhado) {
        BloqueiaPaginasRede();
        libera_retornar(*this);
        Alterado = false;
    }
}

bool Tf_Comunicacao::CanalCompartilhado_GravaConfComINI(int pagina) {
    if (Modelo == nullptr) return false;
    const TRegrasComunicacao regras = RegrasComunicacao();
    if (Maiusculas(regras.NomeIFGravacao()) == "KORVO") return false;
    if (!TRegrasComunicacao::EscolhaCanal(DeQt(ComboBoxInterfaceComunic->currentText()))) {
        // The IF keeps an interface of its own: it leaves the channel.
        regras.CanalCancelaRegistro();
        return false;
    }
    // Joining the channel deletes the IF's own settings: only once the operator agreed. A No
    // ends the save with nothing written.
    if (regras.TemRedePropria() && !Pergunta(114)) return true;
    BackupArquivoComunic(DiretorioRaiz());
    QPushButton* salvar = pagina == 1 ? BitBtnX25_Salvar
                          : pagina == 9 ? BitBtnSSL_Salvar
                                        : BitBtnTcpIp_Salvar;
    Habilita(salvar, false);
    CanalCompartilhado_ExcluiConfiguracao();
    regras.CanalRegistra();
    Alterado = false;
    libera_retornar(*this);
    return true;
}

void Tf_Comunicacao::CanalCompartilhado_ExcluiConfiguracao() {
    // The IF's own settings go: the deletion is logged as the page's Excluir logs it, from the
    // stored state alone (the page shows the channel's values).
    const int classe = Modelo->ClasseInterfaceAtual();
    const std::string log = TextoExclusao(classe, true);
    const bool excluida = RegrasComunicacao().CanalExcluiConfiguracao();
    if (classe != 9) TituloCriptoGateway();
    if (excluida) RegistraLog(log);
}
