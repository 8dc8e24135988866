// The communication settings form: Salvar, Cancelar, Excluir and Retornar of the X.25, TCP/IP
// and SSL pages, sub-network 02 (the IF's second address set in confcom.ini), the paired names,
// the lock of the network pages and the small handlers of these pages (see
// linkset_qt/fcomunicacao.h).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include "fcomunicacao_comum.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/servicos.h"
#include "linkset/transacao.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

using fcomunicacao::Texto;

// ---- Binding --------------------------------------------------------------------------------

void Tf_Comunicacao::LigaGravacao() {
    auto clica = [this](QPushButton* botao, void (Tf_Comunicacao::*acao)(QObject*)) {
        QObject::connect(botao, &QPushButton::clicked, this, [this, botao, acao] { (this->*acao)(botao); });
    };
    clica(BitBtnX25_Salvar, &Tf_Comunicacao::BitBtnX25_SalvarClick);
    clica(BitBtnTcpIp_Salvar, &Tf_Comunicacao::BitBtnTcpIp_SalvarClick);
    clica(BitBtnSSL_Salvar, &Tf_Comunicacao::BitBtnSSL_SalvarClick);
    clica(BitBtnX25_Cancelar, &Tf_Comunicacao::BitBtnX25_CancelarClick);
    clica(BitBtnTcpIp_Cancelar, &Tf_Comunicacao::BitBtnTcpIp_CancelarClick);
    clica(BitBtnSSL_Cancelar, &Tf_Comunicacao::BitBtnSSL_CancelarClick);
    clica(BitBtnX25_Excluir, &Tf_Comunicacao::BitBtnX25_ExcluirClick);
    clica(BitBtnSSL_Excluir, &Tf_Comunicacao::BitBtnSSL_ExcluirClick);
    clica(BitBtnArquivoCertSSL, &Tf_Comunicacao::BitBtnArquivoCertSSLClick);
    using namespace std::placeholders;
    regras_[EditCodTefGw].KeyPress = std::bind(&Tf_Comunicacao::EditCodTefGwKeyPress, this, _1, _2);
    regras_[EditCodTefGw].Enter = std::bind(&Tf_Comunicacao::EditCodTefGwEnter, this, _1);
    regras_[EditArquivoCertSSl].KeyPress =
        std::bind(&Tf_Comunicacao::EditArquivoCertSSlKeyPress, this, _1, _2);
    // Only the operator's edits mark the form changed; the loads of the page set the text too.
    QObject::connect(EditArquivoCertSSl, &QLineEdit::textEdited, this,
                     [this] { EditArquivoCertSSlChange(EditArquivoCertSSl); });
}

// ---- Common pieces of the saves -------------------------------------------------------------

TRegrasComunicacao Tf_Comunicacao::RegrasComunicacao() const {
    return TRegrasComunicacao(*Modelo, IFAtual, RedeAtual, UsaCanalCompartilhado);
}

TTelaX25 Tf_Comunicacao::TelaX25() const {
    TTelaX25 t;
    t.Pagina = PegaX25();
    t.SubRede2 = {Texto(EditEnderecoRemoto_SubRede2), Texto(EditUserData_SubRede2)};
    t.ConjuntoHabilitado = RadioGroupX25AE->isEnabled();
    return t;
}

TTelaTcpIp Tf_Comunicacao::TelaTcpIp() const {
    TTelaTcpIp t;
    t.Pagina = PegaTcpIp();
    t.SubRede2 = {Texto(EditEndereco1_SubRede2), Texto(EditPorta1_SubRede2),
                  Texto(EditEndereco2_SubRede2), Texto(EditPorta2_SubRede2)};
    t.ConjuntoHabilitado = RadioGroupTCPAE->isEnabled();
    t.CodTefGwHabilitado = GroupBoxCodTefGw->isEnabled();
    return t;
}

TTelaSsl Tf_Comunicacao::TelaSsl() const {
    TTelaSsl t;
    t.Pagina = PegaSsl();
    t.SubRede2 = {Texto(EditEndereco1_SubRede2_SSL), Texto(EditPorta1_SubRede2_SSL),
                  Texto(EditEndereco2_SubRede2_SSL), Texto(EditPorta2_SubRede2_SSL)};
    t.ConjuntoHabilitado = RadioGroupSSLAE->isEnabled();
    return t;
}

bool Tf_Comunicacao::Recusou(const TRecusa& recusa, QWidget* pagina) {
    if (!recusa.Recusada()) return false;
    const bool ssl = pagina == TabSheetSSL;
    QWidget* foco = nullptr;
    switch (recusa.Campo) {
        case CampoComunicacao::Nenhum: break;
        case CampoComunicacao::EnderecoRemoto: foco = EditEnderecoRemoto; break;
        case CampoComunicacao::EnderecoRemotoSubRede2: foco = EditEnderecoRemoto_SubRede2; break;
        case CampoComunicacao::ConjuntoCaracteres:
            foco = pagina == TabSheetX25 ? RadioGroupX25AE : ssl ? RadioGroupSSLAE : RadioGroupTCPAE;
            break;
        case CampoComunicacao::Endereco1: foco = ssl ? EditEndereco1Roteador_SSL : EditEndereco1Roteador; break;
        case CampoComunicacao::Porta1: foco = ssl ? EditPorta1Roteador_SSL : EditPorta1Roteador; break;
        case CampoComunicacao::Endereco2: foco = ssl ? EditEndereco2Roteador_SSL : EditEndereco2Roteador; break;
        case CampoComunicacao::Porta2: foco = ssl ? EditPorta2Roteador_SSL : EditPorta2Roteador; break;
        case CampoComunicacao::Endereco1SubRede2:
            foco = ssl ? EditEndereco1_SubRede2_SSL : EditEndereco1_SubRede2;
            break;
        case CampoComunicacao::Porta1SubRede2: foco = ssl ? EditPorta1_SubRede2_SSL : EditPorta1_SubRede2; break;
        case CampoComunicacao::Endereco2SubRede2:
            foco = ssl ? EditEndereco2_SubRede2_SSL : EditEndereco2_SubRede2;
            break;
        case CampoComunicacao::Porta2SubRede2: foco = ssl ? EditPorta2_SubRede2_SSL : EditPorta2_SubRede2; break;
        case CampoComunicacao::CodTefGw: foco = EditCodTefGw; break;
        case CampoComunicacao::ArquivoCert: foco = EditArquivoCertSSl; break;
    }
    if (foco != nullptr) foco->setFocus();
    return true;
}

std::string Tf_Comunicacao::NomeIFGravacao() const {
    if (Modelo == nullptr) return {};
    return RegrasComunicacao().NomeIFGravacao();
}

TEscolhaGravacao Tf_Comunicacao::EscolhaGravacao() {
    // The question a save may ask (joining the shared channel) has the form's Yes and No.
    WMHackBox();
    return {DeQt(ComboBoxInterfaceComunic->currentText()), EvtLog.get()};
}

void Tf_Comunicacao::MostraGravacao(const TGravacao& gravacao, QWidget* pagina, QPushButton* salvar) {
    switch (gravacao.Desfecho) {
        case DesfechoGravacao::Recusada: Recusou(gravacao.Recusa, pagina); return;
        case DesfechoGravacao::Mantida: return;
        case DesfechoGravacao::Registrada:
            // The page shows the channel's settings, which this IF does not save.
            fcomunicacao::Habilita(salvar, false);
            Alterado = false;
            fcomunicacao::LiberaRetornar(*this);
            break;
        case DesfechoGravacao::NaoConfirmada:
            // A save that did not reach the file is not reported as one: the changes stay marked.
            ResultadoGravacao = false;
            break;
        case DesfechoGravacao::Gravada:
            ResultadoGravacao = true;
            HabilitaBotoesGravacao(false);
            break;
    }
    if (gravacao.TituloCriptoGateway != 0)
        GroupBoxCriptoGateway->setTitle(ParaQt(Msg(gravacao.TituloCriptoGateway)));
    if (gravacao.TipoInterface) {
        TipoInterfaceSelecionada = *gravacao.TipoInterface;
        CarregaModelo = false;
    }
    // Saved (merged, perhaps, with what another window saved since) or refused for what another
    // window changed too (the model read the files again then): the page shows what the files
    // hold, as the Loja form does, and its next save starts from there.
    const bool mudou_desde = gravacao.Desfecho == DesfechoGravacao::NaoConfirmada &&
                             Modelo->FalhaGravacao().Codigo == kFalhaMudouDesde;
    if (gravacao.Desfecho != DesfechoGravacao::Gravada && !mudou_desde) return;
    if (!mudou_desde) Modelo->Carrega();
    MontaTela(pagina);
    HabilitaBotoesGravacao(false);
}

// ---- The saves ------------------------------------------------------------------------------
//
// The rules run the save in its order; the form hands them the page, once its fields hold texts
// the settings can store (fcomunicacao::CamposGravaveis), and shows the outcome.

void Tf_Comunicacao::BitBtnX25_SalvarClick(QObject*) {
    if (Modelo == nullptr || !fcomunicacao::CamposGravaveis(TabSheetX25)) return;
    MostraGravacao(RegrasComunicacao().SalvaX25(TelaX25(), EscolhaGravacao()), TabSheetX25, BitBtnX25_Salvar);
}

void Tf_Comunicacao::BitBtnTcpIp_SalvarClick(QObject*) {
    if (Modelo == nullptr || !fcomunicacao::CamposGravaveis(TabSheetTcpIp)) return;
    MostraGravacao(RegrasComunicacao().SalvaTcpIp(TelaTcpIp(), EscolhaGravacao()), TabSheetTcpIp,
                   BitBtnTcpIp_Salvar);
}

void Tf_Comunicacao::BitBtnSSL_SalvarClick(QObject*) {
    if (Modelo == nullptr || !fcomunicacao::CamposGravaveis(TabSheetSSL)) return;
    MostraGravacao(RegrasComunicacao().SalvaSsl(TelaSsl(), EscolhaGravacao()), TabSheetSSL, BitBtnSSL_Salvar);
}

// ---- Cancelar, Excluir, Retornar ------------------------------------------------------------

void Tf_Comunicacao::BitBtnX25_CancelarClick(QObject* sender) {
    if (Alterado && !Pergunta(118, BOTAO_NAO)) return;
    MontaTela(sender);
}

void Tf_Comunicacao::BitBtnTcpIp_CancelarClick(QObject* sender) { BitBtnX25_CancelarClick(sender); }
void Tf_Comunicacao::BitBtnSSL_CancelarClick(QObject* sender) { BitBtnX25_CancelarClick(sender); }
void Tf_Comunicacao::BitBtnX25_ExcluirClick(QObject* sender) { ExcluiConfiguracaoRede(sender); }
void Tf_Comunicacao::BitBtnSSL_ExcluirClick(QObject* sender) { ExcluiConfiguracaoRede(sender); }

void Tf_Comunicacao::BitBtnRetornarClick() {
    if (Alterado && !Pergunta(123)) return;
    Encerra();
}

void Tf_Comunicacao::TimerSaidaForcadaTimer() {
    TimerSaidaForcada->stop();
    if (iniciando_) {
        saida_adiada_ = true;
        return;
    }
    ButtonMensagem_Cancelar->click();
}

// ---- Small handlers -------------------------------------------------------------------------

void Tf_Comunicacao::EditCodTefGwKeyPress(QObject* sender, char& tecla) {
    // The code is digits, as a port is.
    EditPorta1RoteadorKeyPress(sender, tecla);
}

void Tf_Comunicacao::EditCodTefGwEnter(QObject*) { Dica(124); }

void Tf_Comunicacao::EditArquivoCertSSlChange(QObject*) { IndicaAlteracao(); }

void Tf_Comunicacao::EditArquivoCertSSlKeyPress(QObject*, char&) { IndicaAlteracao(); }

void Tf_Comunicacao::BitBtnArquivoCertSSLClick(QObject*) {
    // The chooser starts in the product root and leaves the process's current folder alone.
    std::string no_sistema;
    if (!DialogosLinkset().EscolheArquivo(Msg(700), DiretorioRaiz(), Msg(701) + " (*)", false,
                                          &no_sistema))
        return;
    // The field holds the Windows-1252 text the setting stores.
    std::string caminho;
    if (!CaminhoEscolhidoParaTexto(no_sistema, &caminho)) return;
    EditArquivoCertSSl->setText(ParaQt(caminho));
    EditArquivoCertSSlChange(EditArquivoCertSSl);
}

// ---- Sub-network 02 -------------------------------------------------------------------------

void Tf_Comunicacao::CarregaSubRede2_X25() {
    TSubRede2X25 s;
    if (Modelo == nullptr || !RegrasComunicacao().CarregaSubRede2X25(s)) return;
    EditEnderecoRemoto_SubRede2->setText(ParaQt(s.EnderecoRemoto));
    EditUserData_SubRede2->setText(ParaQt(s.UserData));
}

void Tf_Comunicacao::CarregaSubRede2_TcpIp(int pagina) {
    TEnderecosRede s;
    if (Modelo == nullptr || !RegrasComunicacao().CarregaSubRede2TcpIp(s)) return;
    const bool ssl = pagina == 9;
    (ssl ? EditEndereco1_SubRede2_SSL : EditEndereco1_SubRede2)->setText(ParaQt(s.Endereco1));
    (ssl ? EditPorta1_SubRede2_SSL : EditPorta1_SubRede2)->setText(ParaQt(s.Porta1));
    (ssl ? EditEndereco2_SubRede2_SSL : EditEndereco2_SubRede2)->setText(ParaQt(s.Endereco2));
    (ssl ? EditPorta2_SubRede2_SSL : EditPorta2_SubRede2)->setText(ParaQt(s.Porta2));
}

// ---- Locking the network pages --------------------------------------------------------------

void Tf_Comunicacao::BloqueiaPaginasRede() {
    for (QWidget* pagina : {TabSheetX25, TabSheetTcpIp, TabSheetSSL}) {
        for (QWidget* w : pagina->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(w) != nullptr) {
                fcomunicacao::PintaFonte(w, true);
            } else if (qobject_cast<QGroupBox*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr ||
                       qobject_cast<QAbstractButton*>(w) != nullptr) {
                w->setEnabled(false);
                fcomunicacao::PintaFonte(w, true);
            }
        }
    }
    for (QPushButton* b : {BitBtnWeb_Salvar, BitBtnWeb_Cancelar, BitBtnWeb_Excluir}) fcomunicacao::PintaFonte(b, true);
    paginas_bloqueadas_ = true;
}

void Tf_Comunicacao::DesbloqueiaPaginasRede() {
    if (!paginas_bloqueadas_) return;
    paginas_bloqueadas_ = false;
    // The page switch has enabled the fields of the page it shows; what it leaves alone comes
    // back here: the fonts, the character-set groups, the labels and the buttons.
    for (QWidget* pagina : {TabSheetX25, TabSheetTcpIp, TabSheetSSL})
        for (QWidget* w : pagina->findChildren<QWidget*>()) fcomunicacao::PintaFonte(w, false);
    for (QPushButton* b : {BitBtnWeb_Salvar, BitBtnWeb_Cancelar, BitBtnWeb_Excluir}) fcomunicacao::PintaFonte(b, false);
    const bool permitido = PermissaoOperador(1, NivelOperador());
    for (QWidget* pagina : {TabSheetX25, TabSheetTcpIp, TabSheetSSL})
        for (QLabel* l : pagina->findChildren<QLabel*>()) l->setEnabled(permitido);
    MostraConjuntoCaracteres(*ModeloDaTela());
    for (QWidget* w : {static_cast<QWidget*>(BitBtnRetornar), static_cast<QWidget*>(BitBtn1),
                       static_cast<QWidget*>(BitBtn2), static_cast<QWidget*>(BitBtnArquivoCertSSL),
                       static_cast<QWidget*>(GroupBox6), static_cast<QWidget*>(GroupBox7),
                       static_cast<QWidget*>(GroupBox11)})
        w->setEnabled(true);
    HabilitaBotoesGravacao(Alterado);
}
