// The host-interface form (linkset_qt/finterfacehost.h).
#include "linkset_qt/finterfacehost.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "fcomunicacao_comum.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/regras_interface_host.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"

namespace {

std::unique_ptr<TInternacional> g_tradutor;

// Button-group id of the "none" radio. Tag also returns it for a radio outside any group, and
// RadioButtonInexistenteClick turns it into kSemValor before it reaches the rules or the hidden
// code list.
constexpr int kTagInexistente = TI_NENHUMA;

// Both colour roles are set so the colour shows whichever role the style uses to draw a radio's or
// check box's text.
void cor_fonte(QWidget* w, const QColor& cor) {
    QPalette paleta = w->palette();
    paleta.setColor(QPalette::WindowText, cor);
    paleta.setColor(QPalette::ButtonText, cor);
    w->setPalette(paleta);
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

Tf_InterfaceKorvoHost::Tf_InterfaceKorvoHost(QWidget* dono)
    : FormularioHost(dono, "f_InterfaceKorvoHost", "Interface Korvo/Host") {
    // FormCreate connects to widgets that ConstroiTela creates, so ConstroiTela must run first.
    ConstroiTela();
    FormCreate();
}

// Once FormDestroy resets EvtLog, every later rules call gets a null log from EvtLog.get().
Tf_InterfaceKorvoHost::~Tf_InterfaceKorvoHost() { FormDestroy(); }

void Tf_InterfaceKorvoHost::ConstroiTela() {
    auto* raiz = new QVBoxLayout(this);
    // The pages sit in a stacked widget, so no tab bar is drawn. FormShow and MontaListaHosts
    // always switch to TabSheet1.
    PageControlHost = new QStackedWidget(this);
    PageControlHost->setObjectName("PageControlHost");
    raiz->addWidget(PageControlHost);
    TabSheet1 = new QWidget(PageControlHost);
    TabSheet1->setObjectName("TabSheet1");
    TabSheet2 = new QWidget(PageControlHost);
    TabSheet2->setObjectName("TabSheet2");
    PageControlHost->addWidget(TabSheet1);
    PageControlHost->addWidget(TabSheet2);

    auto* pagina = new QHBoxLayout(TabSheet1);
    auto* hosts = new QGroupBox(ParaQt("Host\264s"), TabSheet1);
    hosts->setObjectName("GroupBoxHosts");
    auto* layout_hosts = new QVBoxLayout(hosts);
    ListBoxHosts = new QListWidget(hosts);
    ListBoxHosts->setObjectName("ListBoxHosts");
    layout_hosts->addWidget(ListBoxHosts);
    // The hidden parallel list holds, in row i, the interface type code of host row i as decimal
    // text. CodigoInterface reads it, DefineCodigoInterface writes it and Tela gathers it.
    ListBoxCodigoInterface = new QListWidget(hosts);
    ListBoxCodigoInterface->setObjectName("ListBoxCodigoInterface");
    ListBoxCodigoInterface->hide();
    pagina->addWidget(hosts, 1);

    GroupBox5 = new QGroupBox(ParaQt("Interface"), TabSheet1);
    GroupBox5->setObjectName("GroupBox5");
    auto* layout_tipos = new QVBoxLayout(GroupBox5);
    // The ids in this group are the TI_* type codes. QButtonGroup is exclusive by default, so
    // exactly one type stays checked across all four boxes, even though each box is a separate
    // parent.
    tipos_ = new QButtonGroup(this);
    // Creates a titled box inside GroupBox5 and returns it with its layout, so radio can place
    // buttons in it.
    auto grupo = [&](const char* nome, const char* titulo) {
        auto* g = new QGroupBox(ParaQt(titulo), GroupBox5);
        g->setObjectName(nome);
        layout_tipos->addWidget(g);
        auto* l = new QVBoxLayout(g);
        return std::make_pair(g, l);
    };
    // The tag becomes the button's id in tipos_. Tag and tipos_->button(tipo) look it up, so each
    // tag must be distinct.
    auto radio = [&](std::pair<QGroupBox*, QVBoxLayout*> g, const char* nome, const char* texto,
                     int tag) {
        auto* r = new QRadioButton(ParaQt(texto), g.first);
        r->setObjectName(nome);
        g.second->addWidget(r);
        tipos_->addButton(r, tag);
        return r;
    };
    const auto interface = grupo("GroupBoxInterface", "Interface");
    RadioButtonInexistente = radio(interface, "RadioButtonInexistente", "Inexistente", kTagInexistente);
    // Until a host is selected, the "none" kind is the checked one.
    RadioButtonInexistente->setChecked(true);
    const auto x25 = grupo("GroupBoxX25", "X25");
    RadioButtonEicon = radio(x25, "RadioButtonEicon", "Eicon", TI_EICON);
    RadioButtonNetOpen = radio(x25, "RadioButtonNetOpen", "Net Open", TI_NET_OPEN);
    const auto roteadores = grupo("GroupBoxRoteadores", "Roteadores");
    RadioButtonRoteadorKorvo = radio(roteadores, "RadioButtonRoteadorKorvo", "Roteador Korvo", TI_ROTEADOR_KORVO);
    RadioButtonRoteadorCyclades =
        radio(roteadores, "RadioButtonRoteadorCyclades", "Roteador Cyclades", TI_ROTEADOR_CYCLADES);
    RadioButtonRBP = radio(roteadores, "RadioButtonRBP", "RBP", TI_RBP);
    RadioButtonAligera = radio(roteadores, "RadioButtonAligera", "Aligera", TI_ROTEADOR_ALIGERA);
    const auto tcpip = grupo("GroupBoxTcpIp", "TCP/IP");
    RadioButtonDireto = radio(tcpip, "RadioButtonDireto", "Direto", TI_TCPIP_DIRETO);
    RadioButtonSSL = radio(tcpip, "RadioButtonSSL", "SSL", TI_SSL);
    // The two check boxes live in the TCP/IP box but not in tipos_. They start disabled, and
    // MostraGateway enables them for a type whose gateway applies.
    CheckBoxKorvoGW = new QCheckBox(ParaQt("Korvo-GW"), tcpip.first);
    CheckBoxKorvoGW->setObjectName("CheckBoxKorvoGW");
    CheckBoxProtocolo2 = new QCheckBox(ParaQt("Pranoxa"), tcpip.first);
    CheckBoxProtocolo2->setObjectName("CheckBoxProtocolo2");
    for (QCheckBox* c : {CheckBoxKorvoGW, CheckBoxProtocolo2}) {
        c->setEnabled(false);
        tcpip.second->addWidget(c);
    }
    pagina->addWidget(GroupBox5);

    BitBtnSalvar = CriaBotao(this, "BitBtnSalvar", "&Salvar");
    BitBtnCancelar = CriaBotao(this, "BitBtnCancelar", "&Cancelar");
    BitBtnExcluir = CriaBotao(this, "BitBtnExcluir", "&Excluir");
    BitBtnRetornar = CriaBotao(this, "BitBtnRetornar", "&Retornar");
    raiz->addLayout(LinhaBotoes({BitBtnSalvar, BitBtnCancelar, BitBtnExcluir, BitBtnRetornar}));
}

void Tf_InterfaceKorvoHost::FormCreate() {
    IniciaFormulario(g_tradutor);
    // FormShow builds and loads the model only when this flag is set.
    ModoHost = true;
    // Row changes drive ListBoxHostsClick. MontaListaHosts blocks this signal while refilling and
    // then calls the handler once itself.
    connect(ListBoxHosts, &QListWidget::currentRowChanged, this,
            [this] { ListBoxHostsClick(ListBoxHosts); });
    // Every type radio, the "none" one included, goes to the same handler with itself as sender.
    // clicked fires only on user action, not on setChecked, which is why ListBoxHostsClick calls
    // the handler explicitly.
    for (QAbstractButton* r : tipos_->buttons())
        connect(r, &QAbstractButton::clicked, this, [this, r] { RadioButtonInexistenteClick(r); });
    // The kinds are one Tab stop, the checked one, as radios of one group are; the arrows move
    // between them and a click reaches any.
    const auto parada_tab = [](QAbstractButton* r, bool marcado) {
        r->setFocusPolicy(marcado ? Qt::StrongFocus : Qt::ClickFocus);
    };
    for (QAbstractButton* r : tipos_->buttons()) parada_tab(r, r->isChecked());
    // buttonToggled fires for both the button losing the check and the one gaining it, so the Tab
    // stop follows the check.
    connect(tipos_, &QButtonGroup::buttonToggled, this, parada_tab);
    connect(CheckBoxKorvoGW, &QCheckBox::clicked, this,
            [this] { CheckBoxKorvoGWClick(CheckBoxKorvoGW); });
    connect(CheckBoxProtocolo2, &QCheckBox::clicked, this,
            [this] { CheckBoxProtocolo2Click(CheckBoxProtocolo2); });
    connect(BitBtnSalvar, &QPushButton::clicked, this, [this] { BitBtnSalvarClick(BitBtnSalvar); });
    connect(BitBtnCancelar, &QPushButton::clicked, this,
            [this] { BitBtnCancelarClick(BitBtnCancelar); });
    connect(BitBtnExcluir, &QPushButton::clicked, this, [this] { BitBtnExcluirClick(BitBtnExcluir); });
    connect(BitBtnRetornar, &QPushButton::clicked, this,
            [this] { BitBtnRetornarClick(BitBtnRetornar); });
}

void Tf_InterfaceKorvoHost::FormDestroy() { EvtLog.reset(); }

// showEvent runs on every show. mostrado_ limits FormShow to the first, so showing the form again
// does not reload the model or the list.
void Tf_InterfaceKorvoHost::showEvent(QShowEvent* evento) {
    FormularioHost::showEvent(evento);
    if (!mostrado_) {
        mostrado_ = true;
        FormShow();
    }
}

void Tf_InterfaceKorvoHost::FormShow() {
    // Both boxes are greyed before loading; MostraGateway then enables them for the selected host.
    for (QCheckBox* c : {CheckBoxKorvoGW, CheckBoxProtocolo2}) fcomunicacao::Habilita(c, false);
    PageControlHost->setCurrentWidget(TabSheet1);
    if (ModoHost) {
        // A load failure is reported only when its code is non-zero. The list is built whether or
        // not Carrega succeeds.
        CriaModeloHost();
        // A change of the settings not concluded: said; every save is refused (Grava).
        if (!Modelo->Carrega() && Modelo->FalhaCarga().Codigo != 0) MostraFalhaCarga(Modelo->FalhaCarga());
    }
    MontaListaHosts();
}

// ---- The list -------------------------------------------------------------------------------

int Tf_InterfaceKorvoHost::Tag(const QRadioButton* botao) {
    const auto* grupo = botao->group();
    // const_cast is needed because QButtonGroup::id takes a non-const pointer.
    return grupo != nullptr ? grupo->id(const_cast<QRadioButton*>(botao)) : kTagInexistente;
}

// currentRow is -1 when no row is current, as with an empty list. Callers check for slot < 0.
int Tf_InterfaceKorvoHost::SlotSelecionado() const { return ListBoxHosts->currentRow(); }

// A row outside the hidden list yields kSemValor; otherwise the row's text is converted, e.g. "3"
// gives 3.
int Tf_InterfaceKorvoHost::CodigoInterface(int i) const {
    const QListWidgetItem* item = ListBoxCodigoInterface->item(i);
    return item == nullptr ? kSemValor : TComunicacao::TextoParaInteiro(DeQt(item->text()));
}

// A row outside the hidden list is ignored. kSemValor is stored as its own number, just like any
// other code.
void Tf_InterfaceKorvoHost::DefineCodigoInterface(int i, int tipo) {
    if (QListWidgetItem* item = ListBoxCodigoInterface->item(i))
        item->setText(QString::number(tipo));
}

// Snapshot for the rules. It carries every row's current code together with TiposCarregados, the
// codes as loaded, so the rules get both before and after for each row, plus both change flags and
// the box states.
TTelaInterfaceHost Tf_InterfaceKorvoHost::Tela() const {
    TTelaInterfaceHost tela;
    tela.Slot = SlotSelecionado();
    for (int i = 0; i < ListBoxCodigoInterface->count(); ++i) tela.Tipos.push_back(CodigoInterface(i));
    tela.TiposCarregados = TiposCarregados;
    tela.AlteradoInterface = AlteradoInterface;
    tela.AlteradoGateway = AlteradoGateway;
    tela.Direto = RadioButtonDireto->isChecked();
    tela.KorvoGW = CheckBoxKorvoGW->isChecked();
    tela.Protocolo2 = CheckBoxProtocolo2->isChecked();
    return tela;
}

void Tf_InterfaceKorvoHost::MontaListaHosts(int linha) {
    PageControlHost->setCurrentWidget(TabSheet1);
    TListaHosts lista;
    // Without a model the list stays empty.
    if (Modelo != nullptr) lista = TRegrasInterfaceHost(*Modelo, EvtLog.get()).Lista();
    {
        // The blocker stops currentRowChanged from running ListBoxHostsClick on each clear, add
        // and setCurrentRow, which would happen while the hidden code list is still partly filled.
        const QSignalBlocker bloqueio(ListBoxHosts);
        ListBoxHosts->clear();
        for (const std::string& linha : lista.Linhas) ListBoxHosts->addItem(ParaQt(linha));
        ListBoxCodigoInterface->clear();
        for (size_t i = 0; i < lista.Tipos.size(); ++i) {
            // Keeps each row's code as loaded, so Tela can send it beside the edited codes.
            TiposCarregados[i] = lista.Tipos[i];
            ListBoxCodigoInterface->addItem(QString::number(lista.Tipos[i]));
        }
        // An out-of-range request falls back to row 0: linha 5 with 3 rows selects row 0. An empty
        // list leaves no current row, and SlotSelecionado returns -1.
        if (ListBoxHosts->count() > 0)
            ListBoxHosts->setCurrentRow(linha >= 0 && linha < ListBoxHosts->count() ? linha : 0);
    }
    ListBoxHostsClick(ListBoxHosts);
    ListBoxHosts->setFocus();
    // Clears both change flags, which re-enables the host list and Excluir.
    MarcaAlteracaoInterface(false);
    AlteradoGateway = false;
}

void Tf_InterfaceKorvoHost::MostraGateway(int tipo) {
    TGatewayHost gateway;
    // Without a model, a default TGatewayHost is used.
    if (Modelo != nullptr) gateway = TRegrasInterfaceHost(*Modelo, EvtLog.get()).Gateway(tipo);
    fcomunicacao::Habilita(CheckBoxKorvoGW, gateway.Habilitado);
    fcomunicacao::Habilita(CheckBoxProtocolo2, gateway.Protocolo2Habilitado);
    // Boxes of another kind keep their marks, greyed.
    if (!gateway.Habilitado) return;
    CheckBoxKorvoGW->setChecked(gateway.KorvoGW);
    CheckBoxProtocolo2->setChecked(gateway.Protocolo2);
}

void Tf_InterfaceKorvoHost::ListBoxHostsClick(QObject*) {
    // Every radio first gets the normal text colour. Then the radio of the stored type turns red,
    // so red marks what is saved while the check shows any edit.
    const QColor texto = palette().color(QPalette::WindowText);
    for (QAbstractButton* r : tipos_->buttons()) cor_fonte(r, texto);
    const int slot = SlotSelecionado();
    // The type comes from the model, not from the hidden list, so it is the stored one.
    const int tipo = Modelo != nullptr ? Modelo->TipoInterfaceHost(slot) : kSemValor;
    MostraGateway(tipo);
    auto* escolhido = qobject_cast<QRadioButton*>(tipos_->button(tipo));
    // A code with no matching id, such as kSemValor, makes button() return null, and the "none"
    // radio stands in.
    if (escolhido == nullptr) escolhido = RadioButtonInexistente;
    cor_fonte(escolhido, Qt::red);
    // setChecked emits no clicked, so the handler is called by hand to refresh the row text, the
    // hidden code and the gateway boxes.
    if (!escolhido->isChecked()) {
        escolhido->setChecked(true);
        RadioButtonInexistenteClick(escolhido);
    }
    // Undoes the change flag the handler just set: selecting a host is not an edit.
    MarcaAlteracaoInterface(false);
    AlteradoGateway = false;
    ListBoxHosts->setFocus();
}

void Tf_InterfaceKorvoHost::RadioButtonInexistenteClick(QObject* sender) {
    const auto* botao = qobject_cast<QRadioButton*>(sender);
    const int slot = SlotSelecionado();
    // Does nothing when no row is selected, no model exists or the sender is not a radio.
    if (botao == nullptr || slot < 0 || Modelo == nullptr) return;
    const int tag = Tag(botao);
    const int tipo = tag == kTagInexistente ? kSemValor : tag;
    const TRegrasInterfaceHost regras(*Modelo, EvtLog.get());
    // Rewrites the selected row's text for the newly chosen type, as the rules word it.
    ListBoxHosts->item(slot)->setText(ParaQt(regras.TextoItem(slot, tipo)));
    MostraGateway(tipo);
    DefineCodigoInterface(slot, tipo);
    // A pending change enables Salvar and Cancelar and disables Excluir and the host list, so the
    // selection cannot move away from an unsaved edit.
    MarcaAlteracaoInterface(true);
    // The gateway boxes were just reloaded for the new type, so no gateway edit is pending.
    AlteradoGateway = false;
}

void Tf_InterfaceKorvoHost::CheckBoxKorvoGWClick(QObject*) {
    MarcaAlteracaoGateway(true);
    // The second protocol box is enabled only while the gateway box is checked.
    fcomunicacao::Habilita(CheckBoxProtocolo2, CheckBoxKorvoGW->isChecked());
}

void Tf_InterfaceKorvoHost::CheckBoxProtocolo2Click(QObject*) { MarcaAlteracaoGateway(true); }

void Tf_InterfaceKorvoHost::MarcaAlteracaoInterface(bool estado) {
    AlteradoInterface = estado;
    HabilitaBotoesGravacao(estado);
}

void Tf_InterfaceKorvoHost::MarcaAlteracaoGateway(bool estado) {
    AlteradoGateway = estado;
    HabilitaBotoesGravacao(estado);
}

// Both change kinds share this switch; whichever flag was set last decides the button states.
void Tf_InterfaceKorvoHost::HabilitaBotoesGravacao(bool estado) {
    BitBtnSalvar->setEnabled(estado);
    BitBtnCancelar->setEnabled(estado);
    BitBtnExcluir->setEnabled(!estado);
    ListBoxHosts->setEnabled(!estado);
}

// ---- Saving and deleting --------------------------------------------------------------------

void Tf_InterfaceKorvoHost::BitBtnSalvarClick(QObject*) {
    // Nothing happens without a model or with no row selected.
    if (Modelo == nullptr || SlotSelecionado() < 0) return;
    TRegrasInterfaceHost regras(*Modelo, EvtLog.get());
    TTelaInterfaceHost tela = Tela();
    const std::string pergunta = regras.PerguntaGateway(tela);
    // An empty question means nothing is asked. A "no" answer stops before anything is written.
    if (!pergunta.empty() && !Pergunta(pergunta)) return;
    const TRegrasInterfaceHost::Gravacao resultado = regras.Salva(tela);
    if (resultado == TRegrasInterfaceHost::Gravacao::SoGateway) {
        // Writing the gateway keys without "Korvo-GW" unchecks "Pranoxa".
        CheckBoxProtocolo2->setChecked(tela.Protocolo2);
        // After a gateway-only save the list is not rebuilt and the selection stays put; only the
        // box and the flags are brought in line.
        MarcaAlteracaoInterface(false);
        AlteradoGateway = false;
        return;
    }
    // A save that did not go in shows what the files hold on the interface the operator was on.
    MontaListaHosts(resultado == TRegrasInterfaceHost::Gravacao::Falhou ? tela.Slot : 0);
}

void Tf_InterfaceKorvoHost::BitBtnCancelarClick(QObject*) {
    // The prompt appears only when an interface change is pending; a gateway-only edit is
    // discarded without asking.
    if (AlteradoInterface && !Pergunta(118, BOTAO_NAO)) return;
    MontaListaHosts();
}

void Tf_InterfaceKorvoHost::BitBtnExcluirClick(QObject*) {
    if (Modelo == nullptr || !Pergunta(137)) return;
    TRegrasInterfaceHost regras(*Modelo, EvtLog.get());
    const auto resultado = regras.Exclui(Tela());
    // When the interface is in use, nothing is rebuilt or reported here.
    if (resultado == TRegrasInterfaceHost::Exclusao::EmUso) return;
    MontaListaHosts();
    // Reported after the rebuild, so the list already shows the result.
    regras.InformaExclusao(resultado);
}

void Tf_InterfaceKorvoHost::BitBtnRetornarClick(QObject*) {
    // As with Cancelar, only a pending interface change triggers the prompt.
    if (AlteradoInterface && !Pergunta(123)) return;
    Encerra();
}

std::string Tf_InterfaceKorvoHost::Monta_Msg_Log(const std::string& operacao) const {
    if (Modelo == nullptr) return {};
    // The log text describes the screen as it stands, including unsaved edits. Without a model it
    // is empty.
    return TRegrasInterfaceHost(*Modelo, EvtLog.get()).MsgLog(operacao, Tela());
}

QWidget* CriaTf_InterfaceKorvoHost(QWidget* dono) {
    auto* form = new Tf_InterfaceKorvoHost(dono);
    // Closing deletes the form, which runs FormDestroy. Callers must not keep the pointer after
    // the form closes.
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
