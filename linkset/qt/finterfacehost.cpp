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
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"
#include "ui/perfil.h"

namespace {

std::unique_ptr<TInternacional> g_tradutor;

constexpr int kSlots = 5;
constexpr int kSlotCompartilhado = 4;
constexpr int kTagInexistente = TI_NENHUMA;
constexpr const char* kSecaoGateway = "Gateway";
constexpr const char* kQuebra = "\n";  // the event log's line separator

bool inclusao(const std::string& operacao) { return Maiusculas(operacao) == "INCLUSAO"; }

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
    ConstroiTela();
    FormCreate();
}

Tf_InterfaceKorvoHost::~Tf_InterfaceKorvoHost() { FormDestroy(); }

void Tf_InterfaceKorvoHost::ConstroiTela() {
    auto* raiz = new QVBoxLayout(this);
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
    ListBoxCodigoInterface = new QListWidget(hosts);
    ListBoxCodigoInterface->setObjectName("ListBoxCodigoInterface");
    ListBoxCodigoInterface->hide();
    pagina->addWidget(hosts, 1);

    GroupBox5 = new QGroupBox(ParaQt("Interface"), TabSheet1);
    GroupBox5->setObjectName("GroupBox5");
    auto* layout_tipos = new QVBoxLayout(GroupBox5);
    tipos_ = new QButtonGroup(this);
    auto grupo = [&](const char* nome, const char* titulo) {
        auto* g = new QGroupBox(ParaQt(titulo), GroupBox5);
        g->setObjectName(nome);
        layout_tipos->addWidget(g);
        auto* l = new QVBoxLayout(g);
        return std::make_pair(g, l);
    };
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
    CheckBoxKorvoGW = new QCheckBox(ParaQt("Korvo-GW"), tcpip.first);
    CheckBoxKorvoGW->setObjectName("CheckBoxKorvoGW");
    CheckBoxProtocolo2 = new QCheckBox(ParaQt("Pranoxa"), tcpip.first);
    CheckBoxProtocolo2->setObjectName("CheckBoxProtocolo2");
    for (QCheckBox* c : {CheckBoxKorvoGW, CheckBoxProtocolo2}) {
        c->setEnabled(false);
        tcpip.second->addWidget(c);
    }
    pagina->addWidget(GroupBox5);

    auto* botoes = new QHBoxLayout;
    BitBtnSalvar = CriaBotao(this, "BitBtnSalvar", "&Salvar");
    BitBtnCancelar = CriaBotao(this, "BitBtnCancelar", "&Cancelar");
    BitBtnExcluir = CriaBotao(this, "BitBtnExcluir", "&Excluir");
    BitBtnRetornar = CriaBotao(this, "BitBtnRetornar", "&Retornar");
    botoes->addStretch(1);
    for (QPushButton* b : {BitBtnSalvar, BitBtnCancelar, BitBtnExcluir, BitBtnRetornar})
        botoes->addWidget(b);
    raiz->addLayout(botoes);
}

void Tf_InterfaceKorvoHost::FormCreate() {
    IniciaFormulario(g_tradutor);
    ModoHost = true;
    connect(ListBoxHosts, &QListWidget::currentRowChanged, this,
            [this] { ListBoxHostsClick(ListBoxHosts); });
    for (QAbstractButton* r : tipos_->buttons())
        connect(r, &QAbstractButton::clicked, this, [this, r] { RadioButtonInexistenteClick(r); });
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

void Tf_InterfaceKorvoHost::showEvent(QShowEvent* evento) {
    FormularioHost::showEvent(evento);
    if (!mostrado_) {
        mostrado_ = true;
        FormShow();
    }
}

void Tf_InterfaceKorvoHost::FormShow() {
    for (QCheckBox* c : {CheckBoxKorvoGW, CheckBoxProtocolo2}) {
        c->setEnabled(false);
        fcomunicacao::PintaFonte(c, true);
    }
    PageControlHost->setCurrentWidget(TabSheet1);
    if (ModoHost) {
        CriaModeloHost();
        Modelo->Carrega();
    }
    MontaListaHosts();
}

// ---- The list -------------------------------------------------------------------------------

int Tf_InterfaceKorvoHost::Tag(const QRadioButton* botao) {
    const auto* grupo = botao->group();
    return grupo != nullptr ? grupo->id(const_cast<QRadioButton*>(botao)) : kTagInexistente;
}

int Tf_InterfaceKorvoHost::SlotSelecionado() const { return ListBoxHosts->currentRow(); }

int Tf_InterfaceKorvoHost::CodigoInterface(int i) const {
    const QListWidgetItem* item = ListBoxCodigoInterface->item(i);
    return item == nullptr ? kSemValor : TComunicacao::TextoParaInteiro(DeQt(item->text()));
}

void Tf_InterfaceKorvoHost::DefineCodigoInterface(int i, int tipo) {
    if (QListWidgetItem* item = ListBoxCodigoInterface->item(i))
        item->setText(QString::number(tipo));
}

void Tf_InterfaceKorvoHost::MontaListaHosts() {
    PageControlHost->setCurrentWidget(TabSheet1);
    std::vector<std::string> linhas;
    if (Modelo != nullptr) Modelo->PreencheListaInterfaces(linhas);
    {
        const QSignalBlocker bloqueio(ListBoxHosts);
        ListBoxHosts->clear();
        for (const std::string& linha : linhas) ListBoxHosts->addItem(ParaQt(linha));
        ListBoxCodigoInterface->clear();
        for (int i = 0; i < ListBoxHosts->count() && i < kSlots; ++i) {
            TiposCarregados[i] = Modelo->TipoInterfaceHost(i);
            ListBoxCodigoInterface->addItem(QString::number(TiposCarregados[i]));
        }
        if (ListBoxHosts->count() > 0) ListBoxHosts->setCurrentRow(0);
    }
    ListBoxHostsClick(ListBoxHosts);
    ListBoxHosts->setFocus();
    MarcaAlteracaoInterface(false);
    AlteradoGateway = false;
}

void Tf_InterfaceKorvoHost::MostraGateway(int tipo) {
    if (tipo == TI_TCPIP_DIRETO && Modelo != nullptr) {
        const PerfilIni ini(Modelo->ArquivoConfCom());
        CheckBoxKorvoGW->setEnabled(true);
        fcomunicacao::PintaFonte(CheckBoxKorvoGW, false);
        CheckBoxKorvoGW->setChecked(
            Maiusculas(Apara(ini.LeTexto(kSecaoGateway, "Criptografia"))) == "HABILITADA");
        CheckBoxProtocolo2->setChecked(Apara(ini.LeTexto(kSecaoGateway, "ZurPrtl")) == "1" &&
                                       CheckBoxKorvoGW->isChecked());
        CheckBoxProtocolo2->setEnabled(CheckBoxKorvoGW->isChecked());
        fcomunicacao::PintaFonte(CheckBoxProtocolo2, !CheckBoxKorvoGW->isChecked());
        return;
    }
    for (QCheckBox* c : {CheckBoxKorvoGW, CheckBoxProtocolo2}) {
        c->setEnabled(false);
        fcomunicacao::PintaFonte(c, true);
    }
}

void Tf_InterfaceKorvoHost::ListBoxHostsClick(QObject*) {
    const QColor texto = palette().color(QPalette::WindowText);
    for (QAbstractButton* r : tipos_->buttons()) cor_fonte(r, texto);
    const int slot = SlotSelecionado();
    const int tipo = Modelo != nullptr ? Modelo->TipoInterfaceHost(slot) : kSemValor;
    MostraGateway(tipo);
    auto* escolhido = qobject_cast<QRadioButton*>(tipos_->button(tipo));
    if (escolhido == nullptr) escolhido = RadioButtonInexistente;
    cor_fonte(escolhido, Qt::red);
    if (!escolhido->isChecked()) {
        escolhido->setChecked(true);
        RadioButtonInexistenteClick(escolhido);
    }
    MarcaAlteracaoInterface(false);
    AlteradoGateway = false;
    ListBoxHosts->setFocus();
}

void Tf_InterfaceKorvoHost::RadioButtonInexistenteClick(QObject* sender) {
    const auto* botao = qobject_cast<QRadioButton*>(sender);
    const int slot = SlotSelecionado();
    if (botao == nullptr || slot < 0 || Modelo == nullptr) return;
    const int tag = Tag(botao);
    const int tipo = tag == kTagInexistente ? kSemValor : tag;
    const std::string nome = tipo == kSemValor ? Msg(58) : Modelo->NomeTipoInterface(tipo);
    const std::string item = slot == kSlotCompartilhado
                                 ? "Compartilhada " + std::to_string(slot) + " - " + nome
                                 : FormataMsg(136, {std::to_string(slot), nome});
    ListBoxHosts->item(slot)->setText(ParaQt(item));
    MostraGateway(tipo);
    DefineCodigoInterface(slot, tipo);
    MarcaAlteracaoInterface(true);
    AlteradoGateway = false;
}

void Tf_InterfaceKorvoHost::CheckBoxKorvoGWClick(QObject*) {
    MarcaAlteracaoGateway(true);
    CheckBoxProtocolo2->setEnabled(CheckBoxKorvoGW->isChecked());
    fcomunicacao::PintaFonte(CheckBoxProtocolo2, !CheckBoxKorvoGW->isChecked());
}

void Tf_InterfaceKorvoHost::CheckBoxProtocolo2Click(QObject*) { MarcaAlteracaoGateway(true); }

void Tf_InterfaceKorvoHost::MarcaAlteracaoInterface(bool estado) {
    AlteradoInterface = estado;
    BitBtnSalvar->setEnabled(estado);
    BitBtnCancelar->setEnabled(estado);
    BitBtnExcluir->setEnabled(!estado);
    ListBoxHosts->setEnabled(!estado);
}

void Tf_InterfaceKorvoHost::MarcaAlteracaoGateway(bool estado) {
    AlteradoGateway = estado;
    BitBtnSalvar->setEnabled(estado);
    BitBtnCancelar->setEnabled(estado);
    BitBtnExcluir->setEnabled(!estado);
    ListBoxHosts->setEnabled(!estado);
}

// ---- Saving and deleting --------------------------------------------------------------------

void Tf_InterfaceKorvoHost::GravaGateway() {
    PerfilIni ini(Modelo->ArquivoConfCom());
    if (CheckBoxKorvoGW->isChecked()) {
        ini.EscreveTexto(kSecaoGateway, "Criptografia", "Habilitada");
        ini.EscreveTexto(kSecaoGateway, "ZurPrtl", CheckBoxProtocolo2->isChecked() ? "1" : "0");
    } else {
        ini.ApagaChave(kSecaoGateway, "Criptografia");
        ini.ApagaChave(kSecaoGateway, "ZurPrtl");
        CheckBoxProtocolo2->setChecked(false);
    }
}

bool Tf_InterfaceKorvoHost::GravaInterfaces() {
    bool cabe = true;
    for (int i = 0; i < kSlots && cabe; ++i) cabe = Modelo->AlteraInterfaceHost(i, CodigoInterface(i));
    const bool gravado = cabe && Modelo->Grava();
    // The model holds what the file holds, written or not.
    Modelo->Carrega();
    return gravado;
}

void Tf_InterfaceKorvoHost::BitBtnSalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    const int slot = SlotSelecionado();
    if (slot < 0) return;
    if (AlteradoGateway) {
        const int redes = Modelo->ContaRedesDaInterface(slot);
        if (redes > 0 && !Pergunta(FormataMsg(712, {std::to_string(redes)}))) return;
    }
    if (AlteradoInterface || !AlteradoGateway) {
        const int rede = Modelo->PrimeiraRedeDaInterface(slot);
        if (rede != -1) {
            Mostra(FormataMsg(675, {std::to_string(slot), Modelo->NomeRede(rede)}));
            MontaListaHosts();
            return;
        }
        const int tipo = CodigoInterface(slot);
        if (tipo != kSemValor && slot != kSlotCompartilhado) {
            for (int i = 0; i < ListBoxCodigoInterface->count(); ++i) {
                if (i == slot || CodigoInterface(i) != tipo) continue;
                Mostra(Msg(702), IconeDialogo::Aviso);
                MontaListaHosts();
                return;
            }
        }
        BackupArquivoComunic(DiretorioRaiz());
        const std::string log = Monta_Msg_Log("INCLUSAO");
        if (GravaInterfaces()) {
            if (RadioButtonDireto->isChecked()) GravaGateway();
            RegistraLog(log);
        } else {
            DialogosLinkset().MostraErro(Msg(8), Msg(552));
        }
        MontaListaHosts();
        return;
    }
    if (RadioButtonDireto->isChecked()) GravaGateway();
    MarcaAlteracaoInterface(false);
    AlteradoGateway = false;
}

void Tf_InterfaceKorvoHost::BitBtnCancelarClick(QObject*) {
    if (AlteradoInterface && !Pergunta(118, BOTAO_NAO)) return;
    MontaListaHosts();
}

void Tf_InterfaceKorvoHost::BitBtnExcluirClick(QObject*) {
    if (Modelo == nullptr || !Pergunta(137)) return;
    for (int i = 0; i < ListBoxHosts->count() && i < kSlots; ++i) {
        const int rede = Modelo->PrimeiraRedeDaInterface(i);
        if (rede == -1) continue;
        Mostra(FormataMsg(135, {std::to_string(i), Modelo->NomeRede(rede)}));
        Mostra(Msg(138));
        return;
    }
    for (int i = 0; i < ListBoxCodigoInterface->count(); ++i) DefineCodigoInterface(i, kSemValor);
    const std::string log = Monta_Msg_Log("EXCLUSAO");
    const bool gravado = GravaInterfaces();
    if (gravado) RegistraLog(log);
    MontaListaHosts();
    if (gravado)
        Mostra(Msg(139), IconeDialogo::Informacao);
    else
        DialogosLinkset().MostraErro(Msg(8), Msg(552));
}

void Tf_InterfaceKorvoHost::BitBtnRetornarClick(QObject*) {
    if (AlteradoInterface && !Pergunta(123)) return;
    Encerra();
}

std::string Tf_InterfaceKorvoHost::Monta_Msg_Log(const std::string& operacao) const {
    if (Modelo == nullptr) return {};
    auto item = [this](int i, int tipo) {
        const std::string inicio = Msg(299) + std::to_string(i);
        if (tipo == kSemValor) return inicio + Msg(300);
        return inicio + ": " + Apara(Modelo->NomeTipoInterface(tipo)) + ";";
    };
    std::string antes, depois;
    for (int i = 0; i < ListBoxCodigoInterface->count() && i < kSlots; ++i) {
        const int tipo = CodigoInterface(i);
        if (tipo == TiposCarregados[i]) continue;
        depois += item(i, tipo);
        antes += item(i, TiposCarregados[i]);
    }
    if (depois.empty()) return {};
    if (inclusao(operacao))
        return Msg(301) + kQuebra + Msg(282) + antes + kQuebra + Msg(283) + depois;
    return Msg(302) + kQuebra + Msg(282) + antes + kQuebra + Msg(283);
}

QWidget* CriaTf_InterfaceKorvoHost(QWidget* dono) {
    auto* form = new Tf_InterfaceKorvoHost(dono);
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
