// The PDV-interface form (linkset_qt/finterfacepdv.h).
#include "linkset_qt/finterfacepdv.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "linkset/evtlog_linkset.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"

namespace {

std::unique_ptr<TInternacional> g_tradutor;

constexpr const char* kQuebra = "\n";  // the event log's line separator
constexpr int kDeletaRegistro = 99;
// A folder chosen in the dialog must be shorter than this.
constexpr size_t kLimitePastaEscolhida = 52;

std::string texto(const QLineEdit* campo) { return DeQt(campo->text()); }

// The folder part of a stored path (without the final "/") and its file-name part.
std::string pasta_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? std::string() : caminho.substr(0, barra);
}
std::string nome_de(const std::string& caminho) {
    const size_t barra = caminho.rfind('/');
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

// Creates the folder with its parents; true when it exists afterwards.
bool cria_pasta(const std::string& pasta) {
    std::error_code erro;
    std::filesystem::create_directories(pasta, erro);
    return std::filesystem::is_directory(pasta, erro);
}

QLineEdit* edit(QWidget* pai, const char* nome, int maximo) {
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setMaxLength(maximo);
    return e;
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

Tf_InterfacePDVKorvo::Tf_InterfacePDVKorvo(QWidget* dono)
    : FormularioHost(dono, "f_InterfacePDVKorvo", "Interface de Comunica\347\343o PDV/Korvo") {
    ConstroiTela();
    FormCreate();
}

Tf_InterfacePDVKorvo::~Tf_InterfacePDVKorvo() { FormDestroy(); }

void Tf_InterfacePDVKorvo::ConstroiTela() {
    auto* raiz = new QVBoxLayout(this);
    auto* grupos = new QHBoxLayout;
    RadioGroupTipoComunic = new GrupoRadio(
        ParaQt("Tipo de Comunica\347\343o"),
        {ParaQt("&TCP/IP"), ParaQt("Arquivo &Korvo"), ParaQt("Outro tipo de &Arquivo")}, this);
    RadioGroupTipoComunic->setObjectName("RadioGroupTipoComunic");
    RadioGroupTipoMensagem = new GrupoRadio(
        ParaQt("Tipo de Mensagem"),
        {ParaQt("&Codificada"), ParaQt("&N\343o codificada (Laborat\363rio)")}, this);
    RadioGroupTipoMensagem->setObjectName("RadioGroupTipoMensagem");
    // Each choice as wide as its text needs, and each group as wide as its widest choice.
    for (GrupoRadio* grupo : {RadioGroupTipoComunic, RadioGroupTipoMensagem}) {
        int largura = 250;
        for (QAbstractButton* b : grupo->Botoes()->buttons()) {
            b->resize(std::max(b->width(), b->sizeHint().width()), b->height());
            largura = std::max(largura, b->x() + b->width() + 10);
        }
        grupo->setMinimumSize(largura, 90);
    }
    grupos->addWidget(RadioGroupTipoComunic);
    grupos->addWidget(RadioGroupTipoMensagem);
    raiz->addLayout(grupos);

    GroupBoxArquivos = new QGroupBox(ParaQt("Arquivos"), this);
    GroupBoxArquivos->setObjectName("GroupBoxArquivos");
    auto* grade = new QGridLayout(GroupBoxArquivos);
    Edit_PDV_Korvo = edit(GroupBoxArquivos, "Edit_PDV_Korvo", 256);
    Edit_Korvo_PDV = edit(GroupBoxArquivos, "Edit_Korvo_PDV", 256);
    EditNomeBase = edit(GroupBoxArquivos, "EditNomeBase", 6);
    BitBtn_PDV_Korvo = CriaBotao(GroupBoxArquivos, "BitBtn_PDV_Korvo", "...");
    BitBtn_Korvo_PDV = CriaBotao(GroupBoxArquivos, "BitBtn_Korvo_PDV", "...");
    auto rotulo = [&](const char* nome, const char* texto_rotulo, QLineEdit* campo, int linha) {
        auto* l = new QLabel(ParaQt(texto_rotulo), GroupBoxArquivos);
        l->setObjectName(nome);
        l->setBuddy(campo);
        grade->addWidget(l, linha, 0);
        grade->addWidget(campo, linha, 1);
    };
    rotulo("Label1", "Diret\363rio dos arquivos PDV -> Korvo", Edit_PDV_Korvo, 0);
    grade->addWidget(BitBtn_PDV_Korvo, 0, 2);
    rotulo("Label2", "Diret\363rio dos arquivos Korvo -> PDV", Edit_Korvo_PDV, 1);
    grade->addWidget(BitBtn_Korvo_PDV, 1, 2);
    rotulo("Label3", "Nome base do arquivo:", EditNomeBase, 2);
    raiz->addWidget(GroupBoxArquivos);

    auto* botoes = new QHBoxLayout;
    BitBtnExcluir = CriaBotao(this, "BitBtnExcluir", "&Excluir");
    BitBtnSalvar = CriaBotao(this, "BitBtnSalvar", "&Salvar");
    BitBtnCancelar = CriaBotao(this, "BitBtnCancelar", "&Cancelar");
    BitBtnRetornar = CriaBotao(this, "BitBtnRetornar", "&Retornar");
    botoes->addStretch(1);
    for (QPushButton* b : {BitBtnExcluir, BitBtnSalvar, BitBtnCancelar, BitBtnRetornar})
        botoes->addWidget(b);
    raiz->addLayout(botoes);
    // The designed size, or more where the texts need it: a wider font must not cut
    // "Não codificada (Laboratório)".
    setFixedSize(sizeHint().expandedTo(QSize(558, 307)));
}

void Tf_InterfacePDVKorvo::FormCreate() {
    IniciaFormulario(g_tradutor);
    for (GrupoRadio* grupo : {RadioGroupTipoComunic, RadioGroupTipoMensagem})
        connect(grupo->Botoes(), &QButtonGroup::idClicked, this,
                [this, grupo] { RadioGroupTipoComunicClick(grupo); });
    connect(BitBtn_PDV_Korvo, &QPushButton::clicked, this,
            [this] { BitBtn_PDV_KorvoClick(BitBtn_PDV_Korvo); });
    connect(BitBtn_Korvo_PDV, &QPushButton::clicked, this,
            [this] { BitBtn_Korvo_PDVClick(BitBtn_Korvo_PDV); });
    connect(BitBtnSalvar, &QPushButton::clicked, this, [this] { BitBtnSalvarClick(BitBtnSalvar); });
    connect(BitBtnExcluir, &QPushButton::clicked, this, [this] { BitBtnExcluirClick(BitBtnExcluir); });
    connect(BitBtnCancelar, &QPushButton::clicked, this,
            [this] { BitBtnCancelarClick(BitBtnCancelar); });
    connect(BitBtnRetornar, &QPushButton::clicked, this,
            [this] { BitBtnRetornarClick(BitBtnRetornar); });
}

void Tf_InterfacePDVKorvo::FormDestroy() { EvtLog.reset(); }

void Tf_InterfacePDVKorvo::showEvent(QShowEvent* evento) {
    FormularioHost::showEvent(evento);
    FormShow();
}

void Tf_InterfacePDVKorvo::FormShow() {
    if (Modelo == nullptr) {
        ModoHost = true;
        CriaModeloHost();
    }
    CarregaTela();
}

bool Tf_InterfacePDVKorvo::eventFilter(QObject* objeto, QEvent* evento) {
    char tecla = 0;
    if ((objeto == Edit_PDV_Korvo || objeto == Edit_Korvo_PDV || objeto == EditNomeBase) &&
        CaractereDigitado(evento, tecla))
        Edit_PDV_KorvoKeyPress(objeto, tecla);
    return FormularioHost::eventFilter(objeto, evento);
}

bool Tf_InterfacePDVKorvo::TeclaEscape() {
    if (BitBtnCancelar->isEnabled()) BitBtnCancelar->click();
    return true;
}

// ---- The screen -----------------------------------------------------------------------------

void Tf_InterfacePDVKorvo::HabilitaBotoesGravacao(bool estado) {
    Alterado = estado;
    BitBtnSalvar->setEnabled(estado);
    BitBtnCancelar->setEnabled(estado);
    BitBtnExcluir->setEnabled(!estado);
}

void Tf_InterfacePDVKorvo::HabilitaArquivos(int tipo) {
    if (tipo == 0)
        for (QLineEdit* e : {Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase}) e->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase,
                                                      BitBtn_PDV_Korvo, BitBtn_Korvo_PDV})
        w->setEnabled(tipo > 0);
}

void Tf_InterfacePDVKorvo::CarregaTela() {
    if (Modelo == nullptr) return;
    Modelo->Carrega();
    const TRegInterfacePDV r = Modelo->PegaInterfacePDV();
    RadioGroupTipoComunic->DefineItemIndex(r.TipoComunicacaoPdv);
    RadioGroupTipoMensagem->DefineItemIndex(r.TipoMensagem);
    HabilitaArquivos(r.TipoComunicacaoPdv);
    if (r.TipoComunicacaoPdv != 0) {
        EditNomeBase->setText(ParaQt(nome_de(r.ArquivoPdvKorvo)));
        Edit_PDV_Korvo->setText(ParaQt(pasta_de(r.ArquivoPdvKorvo)));
        Edit_Korvo_PDV->setText(ParaQt(pasta_de(r.ArquivoKorvoPdv)));
    }
    HabilitaBotoesGravacao(false);
    RadioGroupTipoComunic->setFocus();
}

void Tf_InterfacePDVKorvo::LimpaTela() {
    for (QLineEdit* e : {Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase}) e->clear();
    for (GrupoRadio* grupo : {RadioGroupTipoComunic, RadioGroupTipoMensagem}) grupo->DefineItemIndex(0);
    HabilitaBotoesGravacao(false);
}

void Tf_InterfacePDVKorvo::RadioGroupTipoComunicClick(QObject* sender) {
    HabilitaBotoesGravacao(true);
    if (sender == RadioGroupTipoComunic) HabilitaArquivos(RadioGroupTipoComunic->ItemIndex());
}

void Tf_InterfacePDVKorvo::Edit_PDV_KorvoKeyPress(QObject*, char&) { HabilitaBotoesGravacao(true); }

void Tf_InterfacePDVKorvo::EscolhePasta(QLineEdit* campo, int titulo) {
    // The chooser starts in the working directory and leaves it as it was.
    std::string pasta;
    if (!DialogosLinkset().EscolhePasta(Msg(titulo), ".", &pasta)) return;
    pasta = Apara(pasta);
    if (pasta.empty()) return;
    if (pasta.size() < kLimitePastaEscolhida) {
        campo->setText(ParaQt(pasta));
        HabilitaBotoesGravacao(true);
    } else {
        DialogosLinkset().Bipe();
        Mostra(Msg(133));
    }
}

void Tf_InterfacePDVKorvo::BitBtn_PDV_KorvoClick(QObject*) { EscolhePasta(Edit_PDV_Korvo, 131); }

void Tf_InterfacePDVKorvo::BitBtn_Korvo_PDVClick(QObject*) { EscolhePasta(Edit_Korvo_PDV, 132); }

// ---- Saving and deleting --------------------------------------------------------------------

void Tf_InterfacePDVKorvo::BitBtnSalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    TRegInterfacePDV r;
    const int tipo = RadioGroupTipoComunic->ItemIndex();
    if (tipo > 0) {
        const std::string pdv_korvo = texto(Edit_PDV_Korvo);
        const std::string korvo_pdv = texto(Edit_Korvo_PDV);
        const std::string nome_base = texto(EditNomeBase);
        if (Apara(pdv_korvo).empty()) return void(Recusa(126, Edit_PDV_Korvo));
        if (Apara(korvo_pdv).empty()) return void(Recusa(127, Edit_Korvo_PDV));
        if (Apara(nome_base).empty()) return void(Recusa(128, EditNomeBase));
        r.ArquivoPdvKorvo = pdv_korvo + "/" + nome_base;
        r.ArquivoKorvoPdv = korvo_pdv + "/" + nome_base;
        // A path the record's field cannot hold is refused before anything is created.
        if (r.ArquivoPdvKorvo.size() > kMaximoCaminhoPdv) return void(Recusa(133, Edit_PDV_Korvo));
        if (r.ArquivoKorvoPdv.size() > kMaximoCaminhoPdv) return void(Recusa(133, Edit_Korvo_PDV));
        if (!cria_pasta(pdv_korvo)) return void(Recusa(129, Edit_PDV_Korvo));
        if (!cria_pasta(korvo_pdv)) return void(Recusa(130, Edit_Korvo_PDV));
    }
    BackupArquivoComunic(DiretorioRaiz());
    r.TipoComunicacaoPdv = static_cast<uint16_t>(tipo < 0 ? 0 : tipo);
    const int mensagem = RadioGroupTipoMensagem->ItemIndex();
    r.TipoMensagem = static_cast<uint16_t>(mensagem < 0 ? 0 : mensagem);
    const std::string log = Monta_Msg_Log("INCLUSAO");
    if (Modelo->GravaInterfacePDV(r))
        RegistraLog(log);
    else
        DialogosLinkset().MostraErro(Msg(8), Msg(552));
    CarregaTela();
}

void Tf_InterfacePDVKorvo::BitBtnExcluirClick(QObject*) {
    if (Modelo == nullptr || !Pergunta(125)) return;
    LimpaTela();
    const std::string log = Monta_Msg_Log("EXCLUSAO");
    TRegInterfacePDV r;
    r.TipoComunicacaoPdv = kDeletaRegistro;
    if (Modelo->GravaInterfacePDV(r)) {
        RegistraLog(log);
        Mostra(Msg(115), IconeDialogo::Informacao);
    }
    CarregaTela();
}

void Tf_InterfacePDVKorvo::BitBtnCancelarClick(QObject*) {
    if (Alterado && !Pergunta(118, BOTAO_NAO)) return;
    CarregaTela();
}

void Tf_InterfacePDVKorvo::BitBtnRetornarClick(QObject*) {
    if (Alterado && !Pergunta(123)) return;
    Encerra();
}

// ---- The change log -------------------------------------------------------------------------

std::string Tf_InterfacePDVKorvo::RetornaNomeRadioGroupTipo(int valor, const std::string& tipo) {
    if (Maiusculas(tipo) == "C") {
        switch (valor) {
            case 0: return "TCP/IP";
            case 1: return Msg(295);
            case 2: return Msg(296);
            default: return {};
        }
    }
    switch (valor) {
        case 0: return Msg(297);
        case 1: return Msg(298);
        default: return {};
    }
}

std::string Tf_InterfacePDVKorvo::Monta_Msg_Log(const std::string& operacao) const {
    if (Modelo == nullptr) return {};
    const TRegInterfacePDV r = Modelo->PegaInterfacePDV();
    std::string antes, depois;
    auto difere = [&](int rotulo, const std::string& armazenado, const std::string& tela) {
        antes += Msg(rotulo) + armazenado + ";";
        depois += Msg(rotulo) + tela + ";";
    };
    const int tipo = RadioGroupTipoComunic->ItemIndex();
    if (r.TipoComunicacaoPdv != tipo)
        difere(288, RetornaNomeRadioGroupTipo(r.TipoComunicacaoPdv, "C"),
               RetornaNomeRadioGroupTipo(tipo, "C"));
    const int mensagem = RadioGroupTipoMensagem->ItemIndex();
    if (r.TipoMensagem != mensagem)
        difere(289, RetornaNomeRadioGroupTipo(r.TipoMensagem, "M"),
               RetornaNomeRadioGroupTipo(mensagem, "M"));
    const std::string pasta1 = Apara(pasta_de(r.ArquivoPdvKorvo));
    const std::string edit1 = Apara(texto(Edit_PDV_Korvo));
    if (Maiusculas(pasta1) != Maiusculas(edit1)) difere(290, pasta1, edit1);
    const std::string pasta2 = Apara(pasta_de(r.ArquivoKorvoPdv));
    const std::string edit2 = Apara(texto(Edit_Korvo_PDV));
    if (Maiusculas(pasta2) != Maiusculas(edit2)) difere(291, pasta2, edit2);
    const std::string nome = nome_de(r.ArquivoPdvKorvo);
    const std::string edit_nome = texto(EditNomeBase);
    if (nome != edit_nome) difere(292, nome, edit_nome);
    if (antes.empty()) return {};
    if (Maiusculas(operacao) == "INCLUSAO")
        return Msg(293) + kQuebra + Msg(282) + antes + kQuebra + Msg(283) + depois;
    return Msg(294) + kQuebra + Msg(282) + antes + kQuebra + Msg(283);
}

QWidget* CriaTf_InterfacePDVKorvo(QWidget* dono) {
    auto* form = new Tf_InterfacePDVKorvo(dono);
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
