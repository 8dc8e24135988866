// The communication settings form: creation in both modes, the screen set-up, the page switch,
// the button-state rule, leaving, deleting a configuration and the position clamp (see
// linkset_qt/fcomunicacao.h).
#include "linkset_qt/fcomunicacao.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "fcomunicacao_comum.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/janelas.h"
#include "linkset/regras_comunicacao.h"
#include "linkset/mensagens.h"
#include "linkset/regras_web_services.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/formulario_host.h"
#include "linkset_qt/internacional.h"
#include "qtui/modal_qt.h"
#include "qtui/texto_qt.h"

namespace {

// The translator of this form unit, made on first use.
std::unique_ptr<TInternacional> g_tradutor;

// The pair of the shared channel. A page of the shared interface reads and writes under these
// codes instead of IFAtual and RedeAtual (see EscolheTroca).
constexpr int kRedeCanal = TRegrasComunicacao::kRedeCanal;
constexpr int kIFCanal = TRegrasComunicacao::kIFCanal;

using fcomunicacao::PrimeiroEscolhido;
using fcomunicacao::Marca;

// Every pointer in the list must be non-null.
void habilita(std::initializer_list<QWidget*> widgets, bool estado) {
    for (QWidget* w : widgets) w->setEnabled(estado);
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

Tf_Comunicacao::Tf_Comunicacao(QWidget* proprietario, const std::string& caminho,
                               const std::string& titulo, TComunicacao* modelo)
    : QDialog(proprietario), Proprietario(proprietario) {
    // FormCreate connects signals of the widget pointers, so the screen is built first.
    ConstroiTela();
    FormCreate();
    if (modelo != nullptr) {
        // The model's size is used only when both values are positive; the entry points pass -1
        // and keep the designed size.
        if (modelo->Altura > 0 && modelo->Largura > 0) resize(modelo->Largura, modelo->Altura);
        const QScreen* tela = screen();
        // A negative Topo centres on the full screen geometry: a 600x400 form on a 1920x1080
        // screen moves to (660, 340). A position is applied only when Topo and Esquerda are both
        // positive; zero in either leaves Qt's placement.
        if (modelo->Topo < 0 && tela != nullptr) {
            const QRect area = tela->geometry();
            move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
        } else if (modelo->Topo > 0 && modelo->Esquerda > 0) {
            move(modelo->Esquerda, modelo->Topo);
        }
    }
    // A null Modelo is how FormShow recognises host mode.
    Modelo = modelo;
    ResultadoGravacao = false;
    TituloForm = titulo;
    CaminhoArquivo = caminho;
    setWindowTitle(ParaQt(titulo));
    // With no model, the character-set groups are set later by MontaTela.
    if (modelo != nullptr) MostraConjuntoCaracteres(*modelo);
    // Starts with save and cancel off, delete on, and Alterado false.
    HabilitaBotoesGravacao(false);
}

// The constructor the class registry uses. With no model, FormShow builds the form's own model
// from the host's information.
Tf_Comunicacao::Tf_Comunicacao(QWidget* proprietario)
    : Tf_Comunicacao(proprietario, std::string(), "Comunicacão", nullptr) {
    setWindowTitle(QString::fromUtf8("Comunicacão"));
}

Tf_Comunicacao::~Tf_Comunicacao() { FormDestroy(); }

void Tf_Comunicacao::FormCreate() {
    // The log is named after the running application.
    EvtLog = std::make_unique<TEvtLogLinkset>(DeQt(QApplication::applicationName()),
                                       TEvtLogLinkset::ExecutavelAtual());
    TraduzFormulario(this, g_tradutor);
    // Stopped before connecting, so no forced exit can fire before the form is set up.
    TimerSaidaForcada->stop();
    QObject::connect(TimerSaidaForcada, &QTimer::timeout, this, [this] { TimerSaidaForcadaTimer(); });
    LigaRegras();
    QObject::connect(ButtonMensagem_Cancelar, &QPushButton::clicked, this,
                     [this] { ButtonMensagem_CancelarClick(); });
    // The three return buttons all leave the same way.
    for (QPushButton* retornar : {BitBtnRetornar, BitBtn1, BitBtn2})
        QObject::connect(retornar, &QPushButton::clicked, this, [this] { BitBtnRetornarClick(); });
    QObject::connect(BitBtnTcpIp_Excluir, &QPushButton::clicked, this,
                     [this] { ExcluiConfiguracaoRede(BitBtnTcpIp_Excluir); });
    // The page follows the operator's choice of host interface, by mouse or by keys; MontaTela
    // fills and selects the list with its signals blocked and runs the page switch itself.
    QObject::connect(ComboBoxInterfaceComunic, &QComboBox::currentIndexChanged, this,
                     [this] { ComboBoxInterfaceComunicChange(ComboBoxInterfaceComunic); });
    LigaGravacao();
    LigaWebServices();
    // Only the children present now are hooked to this form's event filter; widgets made later are
    // not filtered.
    for (QWidget* filho : findChildren<QWidget*>()) filho->installEventFilter(this);
}

void Tf_Comunicacao::FormDestroy() {
    // A name that cannot name a folder gives none: nothing of it is touched.
    const std::string nome = Modelo != nullptr ? RegrasComunicacao().NomeIF() : std::string();
    ResetaListaCertificados("", nome);
    ResetaListaCertificados("logon", nome);
    EvtLog.reset();
}

void Tf_Comunicacao::showEvent(QShowEvent* evento) {
    QDialog::showEvent(evento);
    // FormShow runs on the first show only; later shows after a hide only reach QDialog.
    if (mostrado_) return;
    mostrado_ = true;
    // iniciando_ is true only while FormShow runs from here.
    iniciando_ = true;
    FormShow();
    iniciando_ = false;
    // The exit the start asked for runs from the event loop, once show() has returned.
    if (saida_adiada_) {
        saida_adiada_ = false;
        // TimerSaidaForcadaTimer then runs about 5 ms later, from the event loop.
        TimerSaidaForcada->start(5);
    }
}

// Maps null to an empty string, since building a std::string from a null pointer is undefined.
std::string Tf_Comunicacao::TextoHost(const char* texto) { return texto != nullptr ? texto : ""; }

std::string Tf_Comunicacao::PreambuloHost() {
    const char* texto = InformacoesHost().Preambulo;
    // Preambulo is a fixed char array that may fill up with no NUL; strnlen keeps the read within
    // its size.
    return std::string(texto, strnlen(texto, sizeof InformacoesHost().Preambulo));
}

int Tf_Comunicacao::NivelOperador() const { return InformacoesHost().NivelOperador; }

// Disables every edit, button, combo, group and label, then re-enables only Retornar, so the
// operator can do nothing but leave. The TCP/IP page is shown.
void Tf_Comunicacao::AbreSemConfiguracao() {
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w))
            w->setEnabled(false);
    ComboBoxInterfaceComunic->move(6, 8);
    BitBtnRetornar->setEnabled(true);
    for (QWidget* pagina : {TabSheet_WebServices, TabSheetMensagem}) abas_[pagina] = false;
    MostraAba(TabSheetTcpIp, "TCP/IP");
}

void Tf_Comunicacao::FormShow() {
    ModoHost = Modelo == nullptr;
    const TInformacoesHost& host = InformacoesHost();
    if (ModoHost) {
        NotificaHost(0, 100, "");
        NotificaHost(0, 1, "");
        // In host mode the file is always config/comunic.cnf under the root, whatever path the
        // constructor received.
        CaminhoArquivo = DiretorioRaiz() + "/config/comunic.cnf";
        // A refused pair returns before any model is made, so Modelo stays null. MontaTela, the
        // page switch and deletion then do nothing.
        if (!TRegrasComunicacao::AceitaParHost(host)) {
            Dialogs& dialogos = DialogosLinkset();
            dialogos.Bipe();
            dialogos.MostraErro(Msg(8), Msg(TRegrasComunicacao::MensagemParRecusado(host)));
            AbreSemConfiguracao();
            return;
        }
        IFAtual = host.CodigoIF;
        RedeAtual = host.CodigoRede;
        UsaCanalCompartilhado = TRegrasComunicacao::CanalCompartilhado_LeConfComINI(IFAtual);
        // modelo_proprio_ owns the host-mode model and Modelo points at it; Encerra releases both
        // together.
        modelo_proprio_ = std::make_unique<TComunicacao>(
            this, TextoHost(host.LabelUrlLogon), TextoHost(host.LabelUrl), host.MostraUrlsLogon,
            host.MostraSecundario, host.QtdCertificados, host.TipoDados, host.CodigoIF,
            host.CodigoRede, PreambuloHost(), CaminhoArquivo, TituloForm);
        Modelo = modelo_proprio_.get();
        Modelo->Preambulo = PreambuloHost();
        Modelo->MascaraTipos = host.MascaraTipos;
        Modelo->Flag = host.Flag;
        // -1 in all four marks no stored size or position.
        Modelo->Topo = Modelo->Esquerda = Modelo->Altura = Modelo->Largura = -1;
        // Only a failed load with a non-zero code stops the form; a failure with code 0 carries on
        // with what was loaded.
        if (!Modelo->Carrega() && Modelo->FalhaCarga().Codigo != 0) {
            // A change half-way: no field shows a half-changed set as the stored one.
            MostraFalhaCarga(Modelo->FalhaCarga());
            AbreSemConfiguracao();
            return;
        }
        // Runs in host mode only, after a successful load.
        CanalCompartilhado_LerLinkset();
    } else {
        // Made by the model: the pair is the model's, the shared channel's registration comes
        // from confcom.ini as in host mode, and the channel's model is loaded from the same file
        // when the combo box will list the shared interface.
        IFAtual = Modelo->IFAtual();
        RedeAtual = Modelo->RedeAtual();
        UsaCanalCompartilhado = TRegrasComunicacao::CanalCompartilhado_LeConfComINI(IFAtual);
        TItensCombo itens;
        Modelo->PreencheComboInterfaces(itens);
        if (UsaCanalCompartilhado || TComunicacao::TemItemCompartilhado(itens.Itens)) {
            // The channel's model uses the channel's codes and copies the display settings of the
            // form's model. ItemCompartilhado is set before Carrega, and the load's result is not
            // checked.
            ModeloCanal = std::make_unique<TComunicacao>(
                this, Modelo->TipoDados, kIFCanal, kRedeCanal, Modelo->Preambulo,
                Modelo->ArquivoComunic, Modelo->Titulo);
            ModeloCanal->MascaraTipos = Modelo->MascaraTipos;
            ModeloCanal->Flag = Modelo->Flag;
            ModeloCanal->LabelUrl = Modelo->LabelUrl;
            ModeloCanal->LabelUrlLogon = Modelo->LabelUrlLogon;
            ModeloCanal->MostraUrlsLogon = Modelo->MostraUrlsLogon;
            ModeloCanal->MostraSecundario = Modelo->MostraSecundario;
            ModeloCanal->QtdCertificados = Modelo->QtdCertificados;
            ModeloCanal->ItemCompartilhado = true;
            ModeloCanal->Carrega();
        }
    }
    // Permission level 1 decides whether edits, check boxes, radio buttons and labels are enabled.
    // Push buttons and combo boxes keep their state here.
    const bool permitido = PermissaoOperador(1, NivelOperador());
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) ||
            qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w))
            w->setEnabled(permitido);
    // MontaTela also runs the first page switch.
    MontaTela(this);
    // An IF whose name cannot be a folder name: the form shows it, but no file of it is written
    // or deleted (NomeIFAparado gives an empty name); the operator learns why.
    if (Modelo->NomeIFRecusado(IFAtual)) {
        DialogosLinkset().Bipe();
        DialogosLinkset().MostraErro(Msg(8), Modelo->AvisoNomeIFRecusado(IFAtual));
    }
}

// ---- Screen set-up and page switch ----------------------------------------------------------

TComunicacao* Tf_Comunicacao::ModeloDaTela() const {
    // Without ModeloCanal the screen always shows Modelo. With it, ModeloCanal is shown when
    // UsaCanalCompartilhado is set, or, once the combo is filled, when PrimeiroEscolhido gives
    // anything but '\0' or 'I'.
    if (ModeloCanal != nullptr) {
        if (UsaCanalCompartilhado) return ModeloCanal.get();
        // The designed items of the combo box are no choice of the shared interface: until the
        // combo is first filled the form's own model chooses the item to show.
        if (!combo_preenchido_) return Modelo;
        const char f = PrimeiroEscolhido(*this);
        if (f != '\0' && f != 'I') return ModeloCanal.get();
    }
    return Modelo;
}

void Tf_Comunicacao::MostraConjuntoCaracteres(const TComunicacao& modelo) {
    for (GrupoRadio* grupo : {RadioGroupX25AE, RadioGroupTCPAE, RadioGroupSSLAE}) {
        // The same index and enabled state go to the X.25, TCP and SSL groups, taken from the
        // model's TipoDados.
        grupo->DefineItemIndex(TRegrasComunicacao::ItemConjuntoCaracteres(modelo.TipoDados));
        grupo->setEnabled(TRegrasComunicacao::ConjuntoCaracteresHabilitado(modelo.TipoDados));
    }
}

void Tf_Comunicacao::MontaTela(QObject* sender) {
    // A form that refused its pair has no model and no screen to build.
    if (Modelo == nullptr) return;
    TComunicacao* m = ModeloDaTela();
    // A non-empty preamble shows after the text of message 201; an empty one clears both labels.
    const std::string preambulo = m->Preambulo.empty() ? std::string() : Msg(201) + m->Preambulo;
    LabelPreambulo->setText(ParaQt(preambulo));
    LabelPreambuloSSL->setText(ParaQt(preambulo));
    MostraConjuntoCaracteres(*m);

    TItensCombo itens;
    // The count returned here is later checked by the page switch: zero or less stops it with
    // message 111.
    QtdeInterfacesHost = m->PreencheComboInterfaces(itens);
    {
        // Signals are blocked so filling the list does not run the page switch once per item; it
        // runs once, below.
        const QSignalBlocker bloqueio(ComboBoxInterfaceComunic);
        ComboBoxInterfaceComunic->clear();
        for (const std::string& item : itens.Itens) ComboBoxInterfaceComunic->addItem(ParaQt(item));
        ComboBoxInterfaceComunic->setCurrentIndex(itens.Selecionado);
    }
    // From here on, ModeloDaTela follows the combo's choice.
    combo_preenchido_ = true;
    m->ItemCompartilhado = TComunicacao::TemItemCompartilhado(itens.Itens);
    // The form's model follows the channel's: the page switch asks for it again with the
    // selected item.
    m = ModeloDaTela();

    const std::string nome = RegrasComunicacao().NomeIF();
    // Maiusculas makes the name test ignore case. For KORVO or the shared channel the combo is
    // forced to the shared item, or to no selection (-1) when the list has none.
    if (Maiusculas(nome) == "KORVO" || UsaCanalCompartilhado) {
        const QSignalBlocker bloqueio(ComboBoxInterfaceComunic);
        ComboBoxInterfaceComunic->setCurrentIndex(
            m->ItemCompartilhado ? TComunicacao::IndiceItemCompartilhado(itens.Itens) : -1);
        m = ModeloDaTela();
    }
    TipoInterfaceSelecionada =
        TRegrasComunicacao::TipoSelecionado(*m, DeQt(ComboBoxInterfaceComunic->currentText()));
    // CarregaModelo asks the next page switch to fill its page from the model. Each page clears it
    // once loaded.
    CarregaModelo = TipoInterfaceSelecionada != -1;
    ComboBoxInterfaceComunicChange(sender);
    ComboBoxInterfaceComunic->move(6, 8);
    // The button rule is checked again against the model the final selection gives.
    RegraBotoes(nome, ModeloDaTela()->ItemCompartilhado,
                PrimeiroEscolhido(*this));
}

void Tf_Comunicacao::RegraBotoes(const std::string& nome_if, bool compartilhado, char f) {
    // Only ever disables the save buttons, never enables them.
    if (TRegrasComunicacao::DesabilitaGravacao(nome_if, compartilhado, f)) HabilitaBotoesGravacao(false);
}

// A page missing from abas_ counts as hidden.
bool Tf_Comunicacao::AbaVisivel(QWidget* pagina) const {
    const auto aba = abas_.find(pagina);
    return aba != abas_.end() && aba->second;
}

void Tf_Comunicacao::EscondeAbas() {
    // Only the bookkeeping changes; no widget is hidden here.
    for (auto& [pagina, visivel] : abas_) visivel = false;
}

void Tf_Comunicacao::MostraAba(QWidget* pagina, const std::string& titulo) {
    abas_[pagina] = true;
    pagina->setWindowTitle(ParaQt(titulo));
    PageControl->setCurrentWidget(pagina);
}

// Clears the edits and unchecks the radio buttons and check boxes; push buttons are left alone.
// With desabilita, those controls are also disabled, along with every label and group box of the
// page.
void Tf_Comunicacao::EsvaziaPagina(QWidget* pagina, bool desabilita) {
    for (QLineEdit* e : pagina->findChildren<QLineEdit*>()) {
        e->clear();
        if (desabilita) e->setEnabled(false);
    }
    for (QAbstractButton* b : pagina->findChildren<QAbstractButton*>()) {
        if (qobject_cast<QRadioButton*>(b) == nullptr && qobject_cast<QCheckBox*>(b) == nullptr)
            continue;
        Marca(b, false);
        if (desabilita) b->setEnabled(false);
    }
    if (desabilita) {
        for (QLabel* l : pagina->findChildren<QLabel*>()) l->setEnabled(false);
        for (QGroupBox* g : pagina->findChildren<QGroupBox*>()) g->setEnabled(false);
    }
}

void Tf_Comunicacao::TituloCriptoGateway() {
    GroupBoxCriptoGateway->setTitle(ParaQt(Msg(RegrasComunicacao().MensagemCriptoGateway())));
}

void Tf_Comunicacao::ComboBoxInterfaceComunicChange(QObject*) {
    if (Modelo == nullptr) return;
    TrocaPagina troca;
    troca.Modelo = ModeloDaTela();
    EscondeAbas();
    // The subnet groups are hidden and the main group titles cleared. TitulosSubRede restores them
    // when the subnet is on.
    for (QGroupBox* sub : {GroupBox4, GroupBox8, GroupBox12}) sub->hide();
    for (QGroupBox* principal : {GroupBox5, GroupBox7, GroupBox13}) principal->setTitle(QString());
    // The title is the combo text cut to its first 50 bytes.
    troca.Titulo = DeQt(ComboBoxInterfaceComunic->currentText()).substr(0, 50);
    const std::string& t = troca.Titulo;
    // The web-services page fills itself, skipping EscolheTroca, the button rule and the level
    // limits.
    if (t == "Web Services") {
        MostraAba(TabSheet_WebServices, t);
        CarregaModelo = true;
        MontaTelaWebServices();
        return;
    }
    // The message page stays up until a page is chosen; "não configurado..." ends here.
    PageControl->setCurrentWidget(TabSheetMensagem);
    if (t == "não configurado...") return;
    // With no host interfaces, message 111 is shown and the form leaves 5 ms later through the
    // timer. Alterado is cleared so leaving does not ask about unsaved changes.
    if (QtdeInterfacesHost <= 0) {
        DialogosLinkset().Mensagem(Msg(8), Msg(111), IconeDialogo::Nenhum, BOTAO_OK);
        TimerSaidaForcada->start(5);
        Alterado = false;
        return;
    }
    // A blank title keeps the TipoInterfaceSelecionada found earlier.
    if (!Apara(t).empty()) {
        TipoInterfaceSelecionada = TRegrasComunicacao::TipoSelecionado(*troca.Modelo, t);
        CarregaModelo = true;
    }
    if (!EscolheTroca(troca)) return;

    const int classe = troca.Escolha.Classe;
    // Class 1 gives the X.25 page and class 9 the SSL page; any other class, 3 say, gives the
    // TCP/IP page as number 3. The number then drives the shared-channel enabling and the focus.
    const int pagina = classe == 1 ? 1 : classe == 9 ? 9 : 3;
    if (pagina == 1)
        MostraPaginaX25(troca);
    else if (pagina == 9)
        MostraPaginaSsl(troca);
    else
        MostraPaginaTcpIp(troca);
    // A settings file the page could not read (confcom.ini a link, say) shows as defaults: said
    // as the page opens, not first at its save.
    MostraLeiturasRecusadas();
    CanalCompartilhado_HabilitaComponentes(troca.NomeIF, troca.Modelo->ItemCompartilhado, pagina);
    // This return skips the focus, the button rule and the operator-level limits.
    if (Maiusculas(troca.NomeIF) == "KORVO" && !troca.Modelo->ItemCompartilhado) {
        // The product's own IF works on the shared channel, which the combo box does not list.
        DialogosLinkset().Mensagem(Msg(8), Msg(711), IconeDialogo::Nenhum, BOTAO_OK);
        return;
    }
    FocaPagina(pagina);
    RegraBotoes(troca.NomeIF, troca.Modelo->ItemCompartilhado, troca.Escolha.Primeiro);
    LimitaNivelOperador();
}

bool Tf_Comunicacao::EscolheTroca(TrocaPagina& troca) {
    Dialogs& dialogos = DialogosLinkset();
    // An empty name marks the IF as unknown: the combo is disabled, and pages are emptied and
    // disabled instead of loaded, since Carrega needs IFConhecido.
    troca.NomeIF = RegrasComunicacao().NomeIF();
    if (troca.NomeIF.empty()) {
        // A name Linkset.bin gives but no folder may carry is no stale Linkset.bin: FormShow
        // says why once the screen is set up.
        if (!Modelo->NomeIFRecusado(IFAtual)) {
            dialogos.Bipe();
            dialogos.MostraErro(Msg(8), Msg(689));
        }
        troca.IFConhecido = false;
        ComboBoxInterfaceComunic->setEnabled(false);
    }
    troca.Escolha = TRegrasComunicacao::Escolha(*troca.Modelo, troca.Titulo);
    // With no page for the choice, message 112 is shown and saving is disabled. KORVO alone
    // carries on with what Escolha gave.
    if (troca.Escolha.SemPagina && Maiusculas(troca.NomeIF) != "KORVO") {
        dialogos.Mensagem(Msg(8), Msg(112), IconeDialogo::Nenhum, BOTAO_OK);
        HabilitaBotoesGravacao(false);
        return false;
    }
    const bool canal = troca.Escolha.Canal();
    troca.Rede = canal ? kRedeCanal : RedeAtual;
    troca.CodigoIF = canal ? kIFCanal : IFAtual;
    // The page is filled from the model when a load was asked for, or when the chosen type is the
    // one selected, and only for a known IF.
    troca.Carrega = (CarregaModelo || troca.Escolha.Tipo == TipoInterfaceSelecionada) && troca.IFConhecido;
    troca.SubRede = RegrasComunicacao().SubRedeHabilitada();
    return true;
}

void Tf_Comunicacao::TitulosSubRede(const TrocaPagina& troca, QGroupBox* principal, QGroupBox* sub,
                                    bool carga_vendas) {
    // With the subnet off, the titles stay cleared and the sub group stays hidden.
    if (!troca.SubRede) return;
    // Messages 717 and 718 serve the sales-load case, 224 and 225 the rest. Callers pick the case
    // from IFAtual: 229 for X.25 and SSL, 229 or 303 for TCP/IP.
    principal->setTitle(ParaQt(Msg(carga_vendas ? 717 : 224)));
    sub->setTitle(ParaQt(Msg(carga_vendas ? 718 : 225)));
    sub->show();
    sub->setEnabled(true);
    for (QLineEdit* e : sub->findChildren<QLineEdit*>()) e->setEnabled(true);
}

void Tf_Comunicacao::MostraPaginaX25(const TrocaPagina& troca) {
    MostraAba(TabSheetX25, troca.Titulo);
    habilita({GroupBox6, GroupBox7, EditUserData, EditEnderecoRemoto, EditEnderecoLocal,
              CheckBoxEnviaEndLocal, RadioButtonCanal_0, RadioButtonCanal_1},
             true);
    if (troca.Carrega) {
        // X.25 loads into an empty TPaginaX25, while the SSL and TCP/IP loads start from the
        // values on screen (PegaSsl, PegaTcpIp).
        TPaginaX25 pagina;
        troca.Modelo->CarregaX25(pagina, troca.Rede, troca.CodigoIF);
        PoeX25(pagina);
        CarregaModelo = false;
    } else {
        EsvaziaPagina(TabSheetX25, !troca.IFConhecido);
    }
    TitulosSubRede(troca, GroupBox7, GroupBox8, IFAtual == 229);
    if (troca.SubRede) CarregaSubRede2_X25();
}

void Tf_Comunicacao::MostraPaginaSsl(const TrocaPagina& troca) {
    MostraAba(TabSheetSSL, troca.Titulo);
    habilita({GroupBox13, EditEndereco1Roteador_SSL, EditEndereco2Roteador_SSL,
              EditPorta1Roteador_SSL, EditPorta2Roteador_SSL, GroupBox10,
              RadioButtonSemTamanho_SSL, RadioButtonBinario_HL_SSL, RadioButtonBinario_LH_SSL,
              RadioButton_ASCII_SSL, RadioButton_BCD_SSL, Edit_ASCII_SSL, Edit_BCD_SSL,
              GroupBox11, EditArquivoCertSSl, BitBtnArquivoCertSSL},
             true);
    // The header-sum controls appear only when the model's Flag is non-zero.
    const bool soma = troca.Modelo->Flag != 0;
    GroupBoxSomaHeaderSSL->setVisible(soma);
    CheckBoxSomaHeaderSSL->setVisible(soma);
    if (soma) habilita({GroupBoxSomaHeaderSSL, CheckBoxSomaHeaderSSL}, true);
    if (troca.Carrega) {
        TPaginaSsl pagina = PegaSsl();
        troca.Modelo->CarregaSsl(pagina, troca.Rede, troca.CodigoIF);
        PoeSsl(pagina);
        CarregaModelo = false;
    } else {
        EsvaziaPagina(TabSheetSSL, !troca.IFConhecido);
    }
    TitulosSubRede(troca, GroupBox13, GroupBox12, IFAtual == 229);
    if (troca.SubRede) CarregaSubRede2_TcpIp(9);
}

void Tf_Comunicacao::MostraPaginaTcpIp(const TrocaPagina& troca) {
    const int classe = troca.Escolha.Classe;
    habilita({GroupBox5, EditEndereco1Roteador, EditEndereco2Roteador, EditPorta1Roteador,
              EditPorta2Roteador},
             true);
    HabilitaTcpIp(TRegrasComunicacao::HabilitacaoTcpIp(troca.Escolha.Tipo, classe, troca.Modelo->Flag));
    MostraAba(TabSheetTcpIp, troca.Titulo);
    if (troca.Carrega) {
        TPaginaTcpIp pagina = PegaTcpIp();
        troca.Modelo->CarregaTcpIp(pagina, troca.Rede, troca.CodigoIF);
        // Class 3 gets its format adjusted by FormatoDireto before it is shown.
        if (classe == 3) TRegrasComunicacao::FormatoDireto(pagina.Formato);
        PoeTcpIp(pagina);
        CarregaModelo = false;
        TituloCriptoGateway();
        habilita({GroupBoxCriptoGateway, CheckBoxHabKorvoGW}, true);
        // Protocolo2 is enabled only while the gateway box is checked.
        CheckBoxProtocolo2->setEnabled(CheckBoxHabKorvoGW->isChecked());
    } else {
        EsvaziaPagina(TabSheetTcpIp, !troca.IFConhecido);
        // An unknown IF also gets all three gateway controls disabled.
        if (!troca.IFConhecido)
            habilita({GroupBoxCriptoGateway, CheckBoxHabKorvoGW, CheckBoxProtocolo2}, false);
    }
    TitulosSubRede(troca, GroupBox5, GroupBox4, IFAtual == 229 || IFAtual == 303);
    if (troca.SubRede) CarregaSubRede2_TcpIp(3);
}

void Tf_Comunicacao::HabilitaTcpIp(const THabilitacaoTcpIp& h) {
    habilita({GroupBoxTcpIpDireto, RadioButtonBinario_HL, RadioButtonBinario_LH, RadioButton_ASCII,
              RadioButton_BCD, Edit_ASCII, Edit_BCD},
             h.Formato);
    GroupBoxSomaHeader->setVisible(h.SomaHeader);
    CheckBoxSomaHeader->setVisible(h.SomaHeader);
    if (h.SomaHeader) habilita({GroupBoxSomaHeader, CheckBoxSomaHeader}, true);
    GroupBoxCriptoGateway->setVisible(h.CriptoGateway);
    // Moves the gateway group vertically to TopoCriptoGateway and keeps its x.
    GroupBoxCriptoGateway->move(GroupBoxCriptoGateway->x(), h.TopoCriptoGateway);
    // Each TCP/IP switch resets the port choice to item 1 and clears the TEF code. This runs
    // before the load, so PoeTcpIp can then set a stored index.
    RadioGroupCnfPorta->DefineItemIndex(1);
    RadioGroupCnfPorta->setEnabled(h.CnfPorta);
    GroupBoxCodTefGw->setEnabled(h.CnfPorta);
    // The label follows the port choice's enabled state, set just above.
    LabelCodTefGw->setEnabled(RadioGroupCnfPorta->isEnabled());
    EditCodTefGw->clear();
    EditCodTefGw->setEnabled(GroupBoxCodTefGw->isEnabled());
}

void Tf_Comunicacao::FocaPagina(int pagina) {
    // X.25 takes focus only when the local address is enabled; the SSL and TCP/IP pages always
    // focus their first router address.
    if (pagina == 1) {
        if (EditEnderecoLocal->isEnabled()) EditEnderecoLocal->setFocus();
        return;
    }
    (pagina == 9 ? EditEndereco1Roteador_SSL : EditEndereco1Roteador)->setFocus();
}

void Tf_Comunicacao::LimitaNivelOperador() {
    const int nivel = NivelOperador();
    // Only levels 2 and 4 lose the port, direct-format and character-set controls and the header
    // sum.
    if (nivel != 2 && nivel != 4) return;
    habilita({RadioGroupCnfPorta, GroupBoxCodTefGw, GroupBoxTcpIpDireto, RadioGroupTCPAE,
              RadioButtonBinario_HL, RadioButtonBinario_LH, RadioButton_ASCII, RadioButton_BCD},
             false);
    GroupBoxSomaHeader->hide();
}

// ---- Page values ----------------------------------------------------------------------------

using fcomunicacao::Texto;

TPaginaX25 Tf_Comunicacao::PegaX25() const {
    TPaginaX25 p;
    p.UserData = Texto(EditUserData);
    p.EnderecoRemoto = Texto(EditEnderecoRemoto);
    p.EnderecoLocal = Texto(EditEnderecoLocal);
    p.EnviaEndLocal = CheckBoxEnviaEndLocal->isChecked();
    p.Canal0 = RadioButtonCanal_0->isChecked();
    p.Canal1 = RadioButtonCanal_1->isChecked();
    p.ConjuntoCaracteres = RadioGroupX25AE->ItemIndex();
    return p;
}

// The character set is not written here; MostraConjuntoCaracteres sets it from TipoDados.
void Tf_Comunicacao::PoeX25(const TPaginaX25& p) {
    EditUserData->setText(ParaQt(p.UserData));
    EditEnderecoRemoto->setText(ParaQt(p.EnderecoRemoto));
    EditEnderecoLocal->setText(ParaQt(p.EnderecoLocal));
    Marca(CheckBoxEnviaEndLocal, p.EnviaEndLocal);
    Marca(RadioButtonCanal_0, p.Canal0);
    Marca(RadioButtonCanal_1, p.Canal1);
}

TPaginaTcpIp Tf_Comunicacao::PegaTcpIp() const {
    TPaginaTcpIp p;
    p.Endereco1 = Texto(EditEndereco1Roteador);
    p.Porta1 = Texto(EditPorta1Roteador);
    p.Endereco2 = Texto(EditEndereco2Roteador);
    p.Porta2 = Texto(EditPorta2Roteador);
    p.Formato = fcomunicacao::PegaFormato(fcomunicacao::ControlesFormatoTcpIp(*this));
    // isHidden reports an explicit hide only, so the flag reads the same whether or not the page
    // is the current one.
    p.CnfPortaVisivel = !RadioGroupCnfPorta->isHidden();
    p.CnfPorta = RadioGroupCnfPorta->ItemIndex();
    p.CodTefGw = Texto(EditCodTefGw);
    p.SomaHeaderVisivel = !GroupBoxSomaHeader->isHidden() && !CheckBoxSomaHeader->isHidden();
    p.SomaHeader = CheckBoxSomaHeader->isChecked();
    p.HabKorvoGW = CheckBoxHabKorvoGW->isChecked();
    p.Protocolo2 = CheckBoxProtocolo2->isChecked();
    p.Protocolo2Habilitado = CheckBoxProtocolo2->isEnabled();
    p.ConjuntoCaracteres = RadioGroupTCPAE->ItemIndex();
    return p;
}

void Tf_Comunicacao::PoeTcpIp(const TPaginaTcpIp& p) {
    EditEndereco1Roteador->setText(ParaQt(p.Endereco1));
    EditPorta1Roteador->setText(ParaQt(p.Porta1));
    EditEndereco2Roteador->setText(ParaQt(p.Endereco2));
    EditPorta2Roteador->setText(ParaQt(p.Porta2));
    fcomunicacao::PoeFormato(fcomunicacao::ControlesFormatoTcpIp(*this), p.Formato);
    // A negative index leaves the item that HabilitaTcpIp set.
    if (p.CnfPorta >= 0) RadioGroupCnfPorta->DefineItemIndex(p.CnfPorta);
    EditCodTefGw->setText(ParaQt(p.CodTefGw));
    Marca(CheckBoxSomaHeader, p.SomaHeader);
    Marca(CheckBoxHabKorvoGW, p.HabKorvoGW);
    Marca(CheckBoxProtocolo2, p.Protocolo2);
    CheckBoxProtocolo2->setEnabled(p.Protocolo2Habilitado);
}

TPaginaSsl Tf_Comunicacao::PegaSsl() const {
    TPaginaSsl p;
    p.Endereco1 = Texto(EditEndereco1Roteador_SSL);
    p.Porta1 = Texto(EditPorta1Roteador_SSL);
    p.Endereco2 = Texto(EditEndereco2Roteador_SSL);
    p.Porta2 = Texto(EditPorta2Roteador_SSL);
    p.Formato = fcomunicacao::PegaFormato(fcomunicacao::ControlesFormatoSsl(*this));
    p.ArquivoCert = Texto(EditArquivoCertSSl);
    // Taken straight from the edit's QString as UTF-8, beside the value Texto gives.
    p.ArquivoCertNoSistema = EditArquivoCertSSl->text().toStdString();
    p.SomaHeaderVisivel = !GroupBoxSomaHeaderSSL->isHidden() && !CheckBoxSomaHeaderSSL->isHidden();
    p.SomaHeader = CheckBoxSomaHeaderSSL->isChecked();
    p.ConjuntoCaracteres = RadioGroupSSLAE->ItemIndex();
    return p;
}

void Tf_Comunicacao::PoeSsl(const TPaginaSsl& p) {
    EditEndereco1Roteador_SSL->setText(ParaQt(p.Endereco1));
    EditPorta1Roteador_SSL->setText(ParaQt(p.Porta1));
    EditEndereco2Roteador_SSL->setText(ParaQt(p.Endereco2));
    EditPorta2Roteador_SSL->setText(ParaQt(p.Porta2));
    fcomunicacao::PoeFormato(fcomunicacao::ControlesFormatoSsl(*this), p.Formato);
    EditArquivoCertSSl->setText(ParaQt(p.ArquivoCert));
    Marca(CheckBoxSomaHeaderSSL, p.SomaHeader);
}

// ---- Buttons, leaving and deleting ----------------------------------------------------------

void Tf_Comunicacao::HabilitaBotoesGravacao(bool estado) {
    // Alterado follows the save buttons. True enables save and cancel on all four pages and
    // disables delete; false does the reverse. Levels 2 and 4 never get delete on the X.25, TCP/IP
    // and SSL pages, while web delete is unaffected.
    Alterado = estado;
    for (QPushButton* b : {BitBtnX25_Salvar, BitBtnX25_Cancelar, BitBtnTcpIp_Salvar,
                           BitBtnTcpIp_Cancelar, BitBtnSSL_Salvar, BitBtnSSL_Cancelar,
                           BitBtnWeb_Salvar, BitBtnWeb_Cancelar})
        b->setEnabled(estado);
    for (QPushButton* b : {BitBtnX25_Excluir, BitBtnTcpIp_Excluir, BitBtnSSL_Excluir, BitBtnWeb_Excluir})
        b->setEnabled(!estado);
    const int nivel = NivelOperador();
    if (nivel == 2 || nivel == 4)
        for (QPushButton* b : {BitBtnX25_Excluir, BitBtnTcpIp_Excluir, BitBtnSSL_Excluir})
            b->setEnabled(false);
}

void Tf_Comunicacao::IndicaAlteracao() { HabilitaBotoesGravacao(true); }

void Tf_Comunicacao::WMHackBox() { FormularioHost::WMHackBox(); }

// Returns the operator's answer to message mensagem, with padrao as the default button.
bool Tf_Comunicacao::Pergunta(int mensagem, uint32_t padrao) {
    WMHackBox();
    return DialogosLinkset().Pergunta(Msg(8), Msg(mensagem), padrao);
}

// Leaving unsaved changes asks message 113 and returns the answer. Saving returns false when
// Confirma fails or there is no model. Every other case returns true.
bool Tf_Comunicacao::FinalizaEdicao(bool gravar) {
    ResultadoGravacao = gravar;
    if (!gravar && Alterado) return Pergunta(113);
    if (gravar) {
        // A save that did not reach the file is not reported as one: the changes stay marked.
        if (Modelo == nullptr || !RegrasComunicacao().Confirma()) {
            ResultadoGravacao = false;
            return false;
        }
        HabilitaBotoesGravacao(false);
    }
    return true;
}

void Tf_Comunicacao::Fecha() {
    // closeEvent and reject refuse to close unless this flag is set, so closing only goes through
    // here.
    pode_fechar_ = true;
    close();
}

void Tf_Comunicacao::ButtonMensagem_CancelarClick() {
    if (!FinalizaEdicao(false)) return;
    Encerra();
}

void Tf_Comunicacao::Encerra() {
    // Only in host mode is the form's own model released: Modelo is cleared first, so nothing
    // points at the freed model, and then the host is told.
    const bool host = ModoHost;
    Fecha();
    if (host) {
        Modelo = nullptr;
        modelo_proprio_.reset();
        NotificaHost(0, 0, "");
    }
}

void Tf_Comunicacao::LimpaTela() {
    // Clears every edit and unchecks every radio button and check box on all pages, then sets
    // Alterado false.
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->clear();
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        if (qobject_cast<QRadioButton*>(b) != nullptr || qobject_cast<QCheckBox*>(b) != nullptr)
            Marca(b, false);
    HabilitaBotoesGravacao(false);
}

void Tf_Comunicacao::ExcluiConfiguracaoRede(QObject* sender) {
    if (Modelo == nullptr) return;
    TRegrasComunicacao regras = RegrasComunicacao();
    // Stops when the rules forbid deletion or the operator declines message 114.
    if (!regras.PodeExcluir() || !Pergunta(114)) return;
    // The name is taken before the screen is cleared and the configuration deleted.
    const std::string nome = regras.NomeIFGravacao();
    // The screen is cleared before the deletion, whatever its outcome.
    LimpaTela();
    Dialogs& dialogos = DialogosLinkset();
    if (DeQt(ComboBoxInterfaceComunic->currentText()) != "Web Services") {
        const int classe = Modelo->ClasseInterfaceAtual();
        // The entry is made from the stored state, and recorded once the deletion went through.
        const std::string entrada = TextoExclusao(classe);
        const bool excluida = regras.ExcluiRede(classe);
        if (excluida) RegistraLog(entrada);
        // The TCP/IP classes get the gateway title refreshed even when the deletion failed.
        if (classe != 1 && classe != 9) TituloCriptoGateway();
        if (excluida) {
            ComboBoxInterfaceComunicChange(sender);
            dialogos.Mensagem(Msg(8), Msg(115), IconeDialogo::Informacao, BOTAO_OK);
        }
        return;
    }
    // Web-services deletion also needs permission level 4.
    if (!VerificaPermissao(4, NivelOperador())) return;
    // The module INI, the certificate sets and the IF's records in comunic.cnf go together.
    const bool excluida = RegrasWeb(nome).Exclui(!CheckBoxCertificadoLogon->isHidden(), [this] {
        Modelo->ExcluiConfiguracao();
        return true;
    });
    // The model holds what comunic.cnf holds, deleted or not.
    Modelo->Carrega();
    MontaTelaWebServices();
    if (!excluida) return;
    dialogos.Mensagem(Msg(8), Msg(115), IconeDialogo::Informacao, BOTAO_OK);
}

// ---- Window behaviour -----------------------------------------------------------------------

void Tf_Comunicacao::WMMove() {
    // Keeps the form inside the screen's available area. Example: in an area 1920 wide, a 600-wide
    // form at x = 1500 ends at 2100 > 1920 and moves to x = 1320. The right and bottom edges are
    // clamped last, so a form wider than the area ends with its left edge off the area.
    const QScreen* tela = screen();
    if (tela == nullptr) return;
    const QRect area = tela->availableGeometry();
    int esquerda = x(), topo = y();
    if (esquerda < area.left()) esquerda = area.left();
    if (topo < area.top()) topo = area.top();
    if (esquerda + width() > area.right() + 1) esquerda = area.right() + 1 - width();
    if (topo + height() > area.bottom() + 1) topo = area.bottom() + 1 - height();
    // Moves only when the position changed, so the moveEvent of that move finds the form in place
    // and stops.
    if (esquerda != x() || topo != y()) move(esquerda, topo);
}

void Tf_Comunicacao::moveEvent(QMoveEvent* evento) {
    QDialog::moveEvent(evento);
    WMMove();
}

bool Tf_Comunicacao::FormKeyDown(int tecla) {
    // Return and Enter move focus to the next control instead of pressing a default button.
    if (tecla != Qt::Key_Return && tecla != Qt::Key_Enter) return false;
    focusNextChild();
    return true;
}

void Tf_Comunicacao::keyPressEvent(QKeyEvent* evento) {
    if (FormKeyDown(evento->key())) return;
    // Escape does not leave the form: there is no close command.
    if (evento->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(evento);
}

void Tf_Comunicacao::closeEvent(QCloseEvent* evento) {
    // Any close not made through Fecha, such as the title-bar button, is ignored.
    if (!pode_fechar_) {
        evento->ignore();
        return;
    }
    QDialog::closeEvent(evento);
}

void Tf_Comunicacao::reject() {
    // The Escape path also goes through reject, so it too closes only after Fecha.
    if (pode_fechar_) QDialog::reject();
}

// ---- Entry points ---------------------------------------------------------------------------

bool MostraFormularioComunicacao(TComunicacao& modelo) {
    // Returns false when no application exists. Otherwise the form runs modally on the stack, and
    // the result is ResultadoGravacao as the modal run left it.
    if (QApplication::instance() == nullptr) return false;
    Tf_Comunicacao form(JanelaDona(), modelo.ArquivoComunic, modelo.Titulo, &modelo);
    ExecutaModal(form);
    return form.ResultadoGravacao;
}

namespace {

// The model shows this form (TComunicacao::MostraConfiguracao) wherever the Qt layer is linked in.
const bool g_formulario_instalado =
    (DefineFormularioComunicacao(MostraFormularioComunicacao), true);

}  // namespace

// The form is deleted when closed. It is owned by dono, or by JanelaDona when dono is null, and
// has no model, so it opens in host mode.
QWidget* CriaTf_Comunicacao(QWidget* dono) {
    auto* form = new Tf_Comunicacao(dono != nullptr ? dono : JanelaDona());
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
