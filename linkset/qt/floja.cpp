// The store identification form (linkset_qt/floja.h).
#include "linkset_qt/floja.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "fcomunicacao_comum.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/regras_loja.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"

namespace {

// One translator for this file, shared by every instance of the form.
std::unique_ptr<TInternacional> g_tradutor;


}  // namespace

Tf_Loja::Tf_Loja(QWidget* dono)
    : FormularioHost(dono, "f_Loja", "Identifica\347\343o da Loja") {
    ConstroiTela();
    FormCreate();
}

Tf_Loja::~Tf_Loja() { FormDestroy(); }

void Tf_Loja::ConstroiTela() {
    setFixedSize(515, 307);
    auto* raiz = new QVBoxLayout(this);
    GroupBoxArquivos = new QGroupBox(ParaQt("Configura\347\343o da Loja"), this);
    GroupBoxArquivos->setObjectName("GroupBoxArquivos");
    auto* linha = new QHBoxLayout(GroupBoxArquivos);
    EditLoja = new QLineEdit(GroupBoxArquivos);
    EditLoja->setObjectName("EditLoja");
    // The length cap comes from the rules class.
    EditLoja->setMaxLength(TRegrasLoja::kTamanhoLoja);
    auto* rotulo = TextoSimples(new QLabel(ParaQt("Identifica\347\343o da Loja:"), GroupBoxArquivos));
    rotulo->setObjectName("Label1");
    rotulo->setBuddy(EditLoja);
    linha->addWidget(rotulo);
    linha->addWidget(EditLoja);
    linha->addStretch(1);
    raiz->addWidget(GroupBoxArquivos);
    BitBtnRetornar = CriaBotao(this, "BitBtnRetornar", "&Retornar");
    BitBtnExcluir = CriaBotao(this, "BitBtnExcluir", "&Excluir");
    BitBtnSalvar = CriaBotao(this, "BitBtnSalvar", "&Salvar");
    BitBtnCancelar = CriaBotao(this, "BitBtnCancelar", "&Cancelar");
    raiz->addLayout(LinhaBotoes({BitBtnRetornar, BitBtnExcluir, BitBtnSalvar, BitBtnCancelar}));
}

void Tf_Loja::FormCreate() {
    IniciaFormulario(g_tradutor);
    // FormShow builds and loads the model only when this flag is set and no model exists yet.
    ModoHost = true;
    connect(BitBtnSalvar, &QPushButton::clicked, this, [this] { BitBtnSalvarClick(BitBtnSalvar); });
    connect(BitBtnCancelar, &QPushButton::clicked, this,
            [this] { BitBtnCancelarClick(BitBtnCancelar); });
    connect(BitBtnExcluir, &QPushButton::clicked, this, [this] { BitBtnExcluirClick(BitBtnExcluir); });
    connect(BitBtnRetornar, &QPushButton::clicked, this,
            [this] { BitBtnRetornarClick(BitBtnRetornar); });
    // The code is digits however it comes in; a paste or a drop marks the change as a key does.
    fcomunicacao::AplicaRegraCampo({EditLoja}, TipoCampoComunicacao::Numerico,
                                   [this] { HabilitaBotoesGravacao(true); });
}

void Tf_Loja::FormDestroy() { EvtLog.reset(); }

void Tf_Loja::showEvent(QShowEvent* evento) {
    FormularioHost::showEvent(evento);
    FormShow();
}

void Tf_Loja::FormShow() {
    // The model is created on the first show only; later shows reuse it and just redisplay the
    // stored code.
    if (ModoHost && Modelo == nullptr) {
        CriaModeloHost();
        // A change of the settings not concluded: said; every save is refused (Grava).
        if (!Modelo->Carrega() && Modelo->FalhaCarga().Codigo != 0) MostraFalhaCarga(Modelo->FalhaCarga());
    }
    MostraLoja();
}

bool Tf_Loja::eventFilter(QObject* objeto, QEvent* evento) {
    char tecla = 0;
    // EditLojaKeyPress may set tecla to 0 through FiltraTeclaNumerica. Returning true then
    // swallows the key, so it never reaches the field. Any other key goes on to the base filter.
    if (objeto == EditLoja && CaractereDigitado(evento, tecla)) {
        EditLojaKeyPress(objeto, tecla);
        if (tecla == 0) return true;
    }
    return FormularioHost::eventFilter(objeto, evento);
}

bool Tf_Loja::TeclaEscape() {
    // Esc clicks Cancelar only while a change is pending, and the key counts as handled either
    // way.
    if (BitBtnCancelar->isEnabled()) BitBtnCancelar->click();
    return true;
}

void Tf_Loja::HabilitaBotoesGravacao(bool estado) {
    Alterado = estado;
    BitBtnSalvar->setEnabled(estado);
    BitBtnCancelar->setEnabled(estado);
    BitBtnExcluir->setEnabled(!estado);
}

std::string Tf_Loja::LojaArmazenada() const {
    if (Modelo == nullptr) return {};
    // Without a model the stored code reads as empty.
    return TRegrasLoja(*Modelo, EvtLog.get()).Armazenada();
}

void Tf_Loja::MostraLoja() {
    // Drops any pending change, then shows the stored code and focuses the field.
    HabilitaBotoesGravacao(false);
    EditLoja->setText(ParaQt(LojaArmazenada()));
    EditLoja->setFocus();
}

void Tf_Loja::EditLojaKeyPress(QObject*, char& tecla) {
    // Any typed character marks a change, even one the filter then rejects.
    HabilitaBotoesGravacao(true);
    tecla = FiltraTeclaNumerica(tecla);
}

void Tf_Loja::BitBtnSalvarClick(QObject*) {
    if (Modelo == nullptr || !fcomunicacao::CamposGravaveis(this)) return;
    TRegrasLoja regras(*Modelo, EvtLog.get());
    // A refusal keeps the typed text and focuses the field. Any other result redisplays what is
    // stored.
    if (regras.Salva(DeQt(EditLoja->text())) == TRegrasLoja::Gravacao::Recusada) {
        Recusa(140, EditLoja);
        return;
    }
    MostraLoja();
}

void Tf_Loja::BitBtnExcluirClick(QObject*) {
    if (Modelo == nullptr || !Pergunta(141)) return;
    // The field is cleared before deleting; MostraLoja then shows what is stored afterwards.
    EditLoja->clear();
    TRegrasLoja(*Modelo, EvtLog.get()).Exclui();
    MostraLoja();
}

void Tf_Loja::BitBtnCancelarClick(QObject*) {
    if (Alterado && !Pergunta(118, BOTAO_NAO)) return;
    MostraLoja();
}

void Tf_Loja::BitBtnRetornarClick(QObject*) {
    if (Alterado && !Pergunta(123)) return;
    Encerra();
}

std::string Tf_Loja::Monta_Msg_Log(const std::string& operacao) const {
    if (Modelo == nullptr) return {};
    // The log uses the field text as it stands on screen.
    return TRegrasLoja(*Modelo, EvtLog.get()).MsgLog(operacao, DeQt(EditLoja->text()));
}

QWidget* CriaTf_Loja(QWidget* dono) {
    auto* form = new Tf_Loja(dono);
    // Closing deletes the form, which runs FormDestroy through the destructor.
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
