// The communication settings form and the shared channel: whether the IF is registered on the
// channel (confcom.ini), the channel's model, the controls a registered or registering IF may
// use, and the registration made by Salvar (see linkset_qt/fcomunicacao.h).
//
// confcom.ini: key "ifs" of section "CompartilhaCanalZV_260" lists the registered IFs, each in
// decimal followed by ";"; section "CompartilhaCanalZV" holds "0001;" under each registered IF's
// number.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "fcomunicacao_comum.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "ui/perfil.h"

namespace {

constexpr int kRedeCanal = 260;
constexpr int kIFCanal = 278;
constexpr const char* kSecaoLista = "CompartilhaCanalZV_260";
constexpr const char* kChaveLista = "ifs";
constexpr const char* kSecaoRegistro = "CompartilhaCanalZV";
constexpr const char* kRegistrado = "0001;";

PerfilIni confcom() { return PerfilIni(DiretorioRaiz() + "/config/confcom.ini"); }

// Calls visita with each entry of a list ("a;b;c;"), in order, until it answers false. A list
// whose last entry lacks its ";" is read to its end; a blank list or one of a single character
// holds nothing.
template <typename Visita>
void percorre_lista(const std::string& lista, Visita visita) {
    if (lista.size() <= 1) return;
    std::string resto = lista;
    while (!Apara(resto).empty())
        if (!visita(Apara(RetiraItemLista(resto)))) return;
}

}  // namespace

bool Tf_Comunicacao::CanalCompartilhado_VerificaIDAtivo(const std::string& lista,
                                                        const std::string& codigo_if) {
    const std::string procurado = Maiusculas(codigo_if);
    bool achou = false;
    percorre_lista(lista, [&](const std::string& item) {
        achou = Maiusculas(item) == procurado;
        return !achou;
    });
    return achou;
}

void Tf_Comunicacao::CanalCompartilhado_RemoveConfAnterior(const std::string& lista,
                                                           const std::string& codigo_if,
                                                           std::string& nova_lista) {
    const std::string procurado = Maiusculas(codigo_if);
    nova_lista.clear();
    percorre_lista(lista, [&](const std::string& item) {
        if (Maiusculas(item) != procurado) nova_lista += item + ";";
        return true;
    });
}

bool Tf_Comunicacao::CanalCompartilhado_LeConfComINI(int codigo_if) {
    if (codigo_if == kIFCanal) return false;
    const PerfilIni ini = confcom();
    const std::string registro = ini.LeTexto(kSecaoRegistro, std::to_string(codigo_if));
    const std::string lista = ini.LeTexto(kSecaoLista, kChaveLista);
    return !Apara(registro).empty() &&
           CanalCompartilhado_VerificaIDAtivo(lista, std::to_string(codigo_if));
}

void Tf_Comunicacao::CanalCompartilhado_LerLinkset() {
    const TInformacoesHost& host = InformacoesHost();
    ModeloCanal = std::make_unique<TComunicacao>(
        this, TextoHost(host.LabelUrlLogon), TextoHost(host.LabelUrl), host.MostraUrlsLogon,
        host.MostraSecundario, host.QtdCertificados, host.TipoDados, kIFCanal, kRedeCanal,
        PreambuloHost(), DiretorioRaiz() + "/config/comunic.cnf", TituloForm);
    ModeloCanal->MascaraTipos = host.MascaraTipos;
    ModeloCanal->Flag = host.Flag;
    ModeloCanal->Topo = ModeloCanal->Esquerda = ModeloCanal->Altura = ModeloCanal->Largura = -1;
    // The combo box still holds its designed items, none of which begins with "I".
    ModeloCanal->ItemCompartilhado = true;
    ModeloCanal->Carrega();
}

void Tf_Comunicacao::CanalCompartilhado_HabilitaComponentes(const std::string& nome_if,
                                                            bool compartilhado, int pagina) {
    const char escolha = fcomunicacao::Primeiro(DeQt(ComboBoxInterfaceComunic->currentText()));
    const std::initializer_list<QPushButton*> retornar = {BitBtnRetornar, BitBtn1, BitBtn2};
    auto libera_retornar = [&] {
        for (QPushButton* b : retornar) {
            b->setEnabled(true);
            fcomunicacao::PintaFonte(b, false);
        }
    };
    if (Maiusculas(nome_if) != "KORVO") {
        if (!compartilhado || escolha == 'I' || escolha == '\0') {
            // One of the IF's own interfaces: whatever the shared one locked comes back.
            DesbloqueiaPaginasRede();
            return;
        }
        BloqueiaPaginasRede();
        Alterado = false;
        const bool registrado = CanalCompartilhado_VerificaIDAtivo(
            confcom().LeTexto(kSecaoLista, kChaveLista), std::to_string(IFAtual));
        auto preenchido = [](const QLineEdit* campo) { return !Apara(DeQt(campo->text())).empty(); };
        QPushButton* salvar = nullptr;
        if (pagina == 1 && (preenchido(EditUserData) || preenchido(EditEnderecoRemoto) ||
                            preenchido(EditEnderecoLocal)))
            salvar = BitBtnX25_Salvar;
        else if (pagina == 3 && preenchido(EditEndereco1Roteador))
            salvar = BitBtnTcpIp_Salvar;
        else if (pagina == 9 && preenchido(EditEndereco1Roteador_SSL))
            salvar = BitBtnSSL_Salvar;
        if (salvar != nullptr) {
            salvar->setEnabled(!registrado);
            fcomunicacao::PintaFonte(salvar, registrado);
            Alterado = !registrado;
        }
        ComboBoxInterfaceComunic->setEnabled(true);
        fcomunicacao::PintaFonte(ComboBoxInterfaceComunic, false);
        libera_retornar();
        return;
    }
    ComboBoxInterfaceComunic->setEnabled(false);
    fcomunicacao::PintaFonte(ComboBoxInterfaceComunic, true);
    if (!compartilhado) {
        BloqueiaPaginasRede();
        libera_retornar();
        Alterado = false;
    }
}

bool Tf_Comunicacao::CanalCompartilhado_GravaConfComINI(int pagina) {
    if (Modelo == nullptr) return false;
    const std::string nome = NomeIFGravacao();
    if (Maiusculas(nome) == "KORVO") return false;
    const std::string texto = DeQt(ComboBoxInterfaceComunic->currentText());
    const char escolha = fcomunicacao::Primeiro(texto.substr(0, texto.find('-')));
    const std::string codigo = std::to_string(IFAtual);
    PerfilIni ini = confcom();
    if (escolha != 'I' && escolha != '\0') {
        BackupArquivoComunic(DiretorioRaiz());
        QPushButton* salvar = pagina == 1 ? BitBtnX25_Salvar
                              : pagina == 9 ? BitBtnSSL_Salvar
                                            : BitBtnTcpIp_Salvar;
        salvar->setEnabled(false);
        fcomunicacao::PintaFonte(salvar, true);
        CanalCompartilhado_ExcluiConfiguracao();
        ini.EscreveTexto(kSecaoLista, kChaveLista, ini.LeTexto(kSecaoLista, kChaveLista) + codigo + ";");
        ini.EscreveTexto(kSecaoRegistro, codigo, kRegistrado);
        Alterado = false;
        for (QPushButton* b : {BitBtnRetornar, BitBtn1, BitBtn2}) {
            b->setEnabled(true);
            fcomunicacao::PintaFonte(b, false);
        }
        return true;
    }
    // The IF keeps an interface of its own: it leaves the channel. An IF that never was on it
    // leaves confcom.ini as it was.
    if (ini.ExisteChave(kSecaoRegistro, codigo)) ini.ApagaChave(kSecaoRegistro, codigo);
    const std::string lista = ini.LeTexto(kSecaoLista, kChaveLista);
    std::string nova;
    CanalCompartilhado_RemoveConfAnterior(lista, codigo, nova);
    if (nova != lista) ini.EscreveTexto(kSecaoLista, kChaveLista, nova);
    return false;
}

void Tf_Comunicacao::CanalCompartilhado_ExcluiConfiguracao() {
    const int classe = Modelo->ClasseInterfaceAtual();
    // The IF's own settings go: the deletion is logged as the page's Excluir logs it, from the
    // stored state alone (the page shows the channel's values).
    const std::string log = TextoExclusao(classe, true);
    if (classe == 9) {
        Modelo->LimpaConfComSsl();
    } else {
        Modelo->LimpaConfComTcpIp();
        Modelo->LimpaConfComCabecalho();
        TituloCriptoGateway();
    }
    if (Modelo->ExcluiConfiguracao()) {
        ExcluiSubRede2();
        RegistraLog(log);
    }
}
