// The store identification form (linkset_qt/floja.h).
#include "linkset_qt/floja.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"

namespace {

std::unique_ptr<TInternacional> g_tradutor;

constexpr const char* kQuebra = "\n";  // the event log's line separator
constexpr int kTamanhoLoja = 4;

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
    EditLoja->setMaxLength(kTamanhoLoja);
    auto* rotulo = new QLabel(ParaQt("Identifica\347\343o da Loja:"), GroupBoxArquivos);
    rotulo->setObjectName("Label1");
    rotulo->setBuddy(EditLoja);
    linha->addWidget(rotulo);
    linha->addWidget(EditLoja);
    linha->addStretch(1);
    raiz->addWidget(GroupBoxArquivos);
    auto* botoes = new QHBoxLayout;
    BitBtnRetornar = CriaBotao(this, "BitBtnRetornar", "&Retornar");
    BitBtnExcluir = CriaBotao(this, "BitBtnExcluir", "&Excluir");
    BitBtnSalvar = CriaBotao(this, "BitBtnSalvar", "&Salvar");
    BitBtnCancelar = CriaBotao(this, "BitBtnCancelar", "&Cancelar");
    botoes->addStretch(1);
    for (QPushButton* b : {BitBtnRetornar, BitBtnExcluir, BitBtnSalvar, BitBtnCancelar})
        botoes->addWidget(b);
    raiz->addLayout(botoes);
}

void Tf_Loja::FormCreate() {
    IniciaFormulario(g_tradutor);
    ModoHost = true;
    connect(BitBtnSalvar, &QPushButton::clicked, this, [this] { BitBtnSalvarClick(BitBtnSalvar); });
    connect(BitBtnCancelar, &QPushButton::clicked, this,
            [this] { BitBtnCancelarClick(BitBtnCancelar); });
    connect(BitBtnExcluir, &QPushButton::clicked, this, [this] { BitBtnExcluirClick(BitBtnExcluir); });
    connect(BitBtnRetornar, &QPushButton::clicked, this,
            [this] { BitBtnRetornarClick(BitBtnRetornar); });
}

void Tf_Loja::FormDestroy() { EvtLog.reset(); }

void Tf_Loja::showEvent(QShowEvent* evento) {
    FormularioHost::showEvent(evento);
    FormShow();
}

void Tf_Loja::FormShow() {
    if (ModoHost && Modelo == nullptr) {
        CriaModeloHost();
        Modelo->Carrega();
    }
    MostraLoja();
}

bool Tf_Loja::eventFilter(QObject* objeto, QEvent* evento) {
    char tecla = 0;
    if (objeto == EditLoja && CaractereDigitado(evento, tecla)) {
        EditLojaKeyPress(objeto, tecla);
        if (tecla == 0) return true;
    }
    return FormularioHost::eventFilter(objeto, evento);
}

bool Tf_Loja::TeclaEscape() {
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
    const std::string loja = Modelo->PegaLoja();
    return Apara(loja.substr(0, loja.find('\0')));
}

void Tf_Loja::MostraLoja() {
    HabilitaBotoesGravacao(false);
    EditLoja->setText(ParaQt(LojaArmazenada()));
    EditLoja->setFocus();
}

void Tf_Loja::EditLojaKeyPress(QObject*, char& tecla) {
    HabilitaBotoesGravacao(true);
    tecla = FiltraTeclaNumerica(tecla);
}

void Tf_Loja::BitBtnSalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    const std::string loja = DeQt(EditLoja->text());
    if (loja.size() != kTamanhoLoja) {
        Recusa(140, EditLoja);
        return;
    }
    BackupArquivoComunic(DiretorioRaiz());
    const std::string log = Monta_Msg_Log("INCLUSAO");
    if (Modelo->GravaLoja(loja)) {
        RegistraLog(log);
    } else {
        Modelo->Carrega();
        DialogosLinkset().MostraErro(Msg(8), Msg(552));
    }
    MostraLoja();
}

void Tf_Loja::BitBtnExcluirClick(QObject*) {
    if (Modelo == nullptr || !Pergunta(141)) return;
    EditLoja->clear();
    const std::string log = Monta_Msg_Log("EXCLUSAO");
    if (Modelo->GravaLoja("")) {
        RegistraLog(log);
        Mostra(Msg(115), IconeDialogo::Informacao);
    } else {
        // The form shows what the file holds.
        Modelo->Carrega();
    }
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
    const std::string armazenada = LojaArmazenada();
    const std::string loja = DeQt(EditLoja->text());
    if (loja == armazenada) return {};
    if (Maiusculas(operacao) == "INCLUSAO")
        return Msg(207) + kQuebra + Msg(304) + armazenada + kQuebra + Msg(305) + loja;
    return Msg(303) + kQuebra + Msg(304) + armazenada + kQuebra + Msg(283);
}

QWidget* CriaTf_Loja(QWidget* dono) {
    auto* form = new Tf_Loja(dono);
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
