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
#include <iterator>

#include "fcomunicacao_comum.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/regras_interface_pdv.h"
#include "linkset_qt/biblioteca.h"
#include "linkset_qt/fcomunicacao.h"
#include "linkset_qt/internacional.h"
#include "qtui/texto_qt.h"
#include "qtui/texto_simples_qt.h"

namespace {

// One translator for this file, shared by every instance of the form and passed to
// IniciaFormulario.
std::unique_ptr<TInternacional> g_tradutor;

QLineEdit* edit(QWidget* pai, const char* nome, int maximo) {
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    // The maximum lengths come from the rules class, so typing stops at what the settings can
    // hold.
    e->setMaxLength(maximo);
    return e;
}

}  // namespace

// ---- Creation -------------------------------------------------------------------------------

Tf_InterfacePDVKorvo::Tf_InterfacePDVKorvo(QWidget* dono)
    : FormularioHost(dono, "f_InterfacePDVKorvo", "Interface de Comunica\347\343o PDV/Korvo") {
    // FormCreate connects to widgets that ConstroiTela creates, so ConstroiTela must run first.
    ConstroiTela();
    FormCreate();
}

Tf_InterfacePDVKorvo::~Tf_InterfacePDVKorvo() { FormDestroy(); }

void Tf_InterfacePDVKorvo::ConstroiTela() {
    auto* raiz = new QVBoxLayout(this);
    auto* grupos = new QHBoxLayout;
    // Index 0 is TCP/IP and indexes 1 and 2 are the file kinds. HabilitaArquivos enables the file
    // fields only for an index above 0.
    RadioGroupTipoComunic = new GrupoRadio(
        ParaQt("Tipo de Comunica\347\343o"),
        {ParaQt("&TCP/IP"), ParaQt("Arquivo &Korvo"), ParaQt("Outro tipo de &Arquivo")}, this);
    RadioGroupTipoComunic->setObjectName("RadioGroupTipoComunic");
    // "Codificada" takes Alt+O: Alt+C is "Cancelar"'s, and a key two controls share only moves
    // the focus between them.
    RadioGroupTipoMensagem = new GrupoRadio(
        ParaQt("Tipo de Mensagem"),
        {ParaQt("C&odificada"), ParaQt("&N\343o codificada (Laborat\363rio)")}, this);
    RadioGroupTipoMensagem->setObjectName("RadioGroupTipoMensagem");
    // Each choice as wide as its text needs, and each group as wide as its widest choice.
    for (GrupoRadio* grupo : {RadioGroupTipoComunic, RadioGroupTipoMensagem}) {
        // For example, a button at x 12 with a size hint of 260 makes the group at least 282 wide,
        // which is more than the 250 floor.
        int largura = 250;
        for (QAbstractButton* b : grupo->Botoes()->buttons()) {
            b->resize(std::max(b->width(), b->sizeHint().width()), b->height());
            largura = std::max(largura, b->x() + b->width() + 10);
        }
        // Each group keeps a height of at least 90 whatever the width.
        grupo->setMinimumSize(largura, 90);
    }
    grupos->addWidget(RadioGroupTipoComunic);
    grupos->addWidget(RadioGroupTipoMensagem);
    raiz->addLayout(grupos);

    GroupBoxArquivos = new QGroupBox(ParaQt("Arquivos"), this);
    GroupBoxArquivos->setObjectName("GroupBoxArquivos");
    auto* grade = new QGridLayout(GroupBoxArquivos);
    Edit_PDV_Korvo = edit(GroupBoxArquivos, "Edit_PDV_Korvo", TRegrasInterfacePDV::kTamanhoPasta);
    Edit_Korvo_PDV = edit(GroupBoxArquivos, "Edit_Korvo_PDV", TRegrasInterfacePDV::kTamanhoPasta);
    EditNomeBase = edit(GroupBoxArquivos, "EditNomeBase", TRegrasInterfacePDV::kTamanhoNomeBase);
    BitBtn_PDV_Korvo = CriaBotao(GroupBoxArquivos, "BitBtn_PDV_Korvo", "...");
    BitBtn_Korvo_PDV = CriaBotao(GroupBoxArquivos, "BitBtn_Korvo_PDV", "...");
    // Places a label in column 0 and its field in column 1 of the given row. setBuddy ties each
    // label to its field.
    auto rotulo = [&](const char* nome, const char* texto_rotulo, QLineEdit* campo, int linha) {
        auto* l = TextoSimples(new QLabel(ParaQt(texto_rotulo), GroupBoxArquivos));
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

    BitBtnExcluir = CriaBotao(this, "BitBtnExcluir", "&Excluir");
    BitBtnSalvar = CriaBotao(this, "BitBtnSalvar", "&Salvar");
    BitBtnCancelar = CriaBotao(this, "BitBtnCancelar", "&Cancelar");
    BitBtnRetornar = CriaBotao(this, "BitBtnRetornar", "&Retornar");
    raiz->addLayout(LinhaBotoes({BitBtnExcluir, BitBtnSalvar, BitBtnCancelar, BitBtnRetornar}));
    // Tab in reading order: each folder's "..." right after its field.
    QWidget* const ordem[] = {Edit_PDV_Korvo, BitBtn_PDV_Korvo, Edit_Korvo_PDV, BitBtn_Korvo_PDV,
                              EditNomeBase, BitBtnExcluir};
    // Each call links one pair, so the chain runs from the first folder field through to Excluir.
    for (size_t i = 1; i < std::size(ordem); ++i) QWidget::setTabOrder(ordem[i - 1], ordem[i]);
    // The designed size, or more where the texts need it: a wider font must not cut
    // "Não codificada (Laboratório)".
    setFixedSize(sizeHint().expandedTo(QSize(558, 307)));
}

void Tf_InterfacePDVKorvo::FormCreate() {
    IniciaFormulario(g_tradutor);
    // Both groups report to the same handler with the group as sender; only the communication
    // group changes the file fields.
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
    // The folders and the base name take no line break or other control key, however they come
    // in; a paste or a drop marks the change as a key does.
    fcomunicacao::AplicaRegraCampo({Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase},
                                   TipoCampoComunicacao::Livre, [this] { HabilitaBotoesGravacao(true); });
}

void Tf_InterfacePDVKorvo::FormDestroy() { EvtLog.reset(); }

// FormShow runs on every show, so each show reloads the screen from the stored settings and drops
// any unsaved edits.
void Tf_InterfacePDVKorvo::showEvent(QShowEvent* evento) {
    FormularioHost::showEvent(evento);
    FormShow();
}

void Tf_InterfacePDVKorvo::FormShow() {
    // The model is made on the first show only; later shows reuse it.
    if (Modelo == nullptr) {
        ModoHost = true;
        CriaModeloHost();
    }
    CarregaTela();
}

bool Tf_InterfacePDVKorvo::eventFilter(QObject* objeto, QEvent* evento) {
    char tecla = 0;
    // A typed character in any of the three fields marks a change. The character itself is not
    // filtered, and the event always goes on to the base filter.
    if ((objeto == Edit_PDV_Korvo || objeto == Edit_Korvo_PDV || objeto == EditNomeBase) &&
        CaractereDigitado(evento, tecla))
        Edit_PDV_KorvoKeyPress(objeto, tecla);
    return FormularioHost::eventFilter(objeto, evento);
}

bool Tf_InterfacePDVKorvo::TeclaEscape() {
    // Esc clicks Cancelar only when it is enabled, that is, when a change is pending. The method
    // returns true in both cases.
    if (BitBtnCancelar->isEnabled()) BitBtnCancelar->click();
    return true;
}

// ---- The screen -----------------------------------------------------------------------------

void Tf_InterfacePDVKorvo::HabilitaBotoesGravacao(bool estado) {
    // Alterado decides whether Cancelar and Retornar ask before dropping edits.
    Alterado = estado;
    BitBtnSalvar->setEnabled(estado);
    BitBtnCancelar->setEnabled(estado);
    BitBtnExcluir->setEnabled(!estado);
}

void Tf_InterfacePDVKorvo::HabilitaArquivos(int tipo) {
    // Type 0 (TCP/IP) clears and greys the fields. Type 1 or 2 enables them and keeps their text.
    if (tipo == 0)
        for (QLineEdit* e : {Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase}) e->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase,
                                                      BitBtn_PDV_Korvo, BitBtn_Korvo_PDV})
        w->setEnabled(tipo > 0);
}

TTelaInterfacePDV Tf_InterfacePDVKorvo::Tela() const {
    TTelaInterfacePDV tela;
    // Both radio groups are read as indexes; the three fields are read through
    // fcomunicacao::Texto.
    tela.TipoComunicacao = RadioGroupTipoComunic->ItemIndex();
    tela.TipoMensagem = RadioGroupTipoMensagem->ItemIndex();
    tela.PdvKorvo = fcomunicacao::Texto(Edit_PDV_Korvo);
    tela.KorvoPdv = fcomunicacao::Texto(Edit_Korvo_PDV);
    tela.NomeBase = fcomunicacao::Texto(EditNomeBase);
    return tela;
}

void Tf_InterfacePDVKorvo::CarregaTela() {
    if (Modelo == nullptr) return;
    const TTelaInterfacePDV tela = TRegrasInterfacePDV(*Modelo, EvtLog.get()).Carrega();
    RadioGroupTipoComunic->DefineItemIndex(tela.TipoComunicacao);
    RadioGroupTipoMensagem->DefineItemIndex(tela.TipoMensagem);
    // Runs before the fields are filled, so a type-0 setting leaves them cleared. Otherwise the
    // stored texts go into the enabled fields.
    HabilitaArquivos(tela.TipoComunicacao);
    if (tela.TipoComunicacao != 0) {
        EditNomeBase->setText(ParaQt(tela.NomeBase));
        Edit_PDV_Korvo->setText(ParaQt(tela.PdvKorvo));
        Edit_Korvo_PDV->setText(ParaQt(tela.KorvoPdv));
    }
    // The freshly loaded screen counts as unchanged.
    HabilitaBotoesGravacao(false);
    RadioGroupTipoComunic->setFocus();
}

void Tf_InterfacePDVKorvo::LimpaTela() {
    // Blanks the screen and both groups to index 0 before deleting; CarregaTela then shows
    // whatever remains stored.
    for (QLineEdit* e : {Edit_PDV_Korvo, Edit_Korvo_PDV, EditNomeBase}) e->clear();
    for (GrupoRadio* grupo : {RadioGroupTipoComunic, RadioGroupTipoMensagem}) grupo->DefineItemIndex(0);
    HabilitaBotoesGravacao(false);
}

void Tf_InterfacePDVKorvo::RadioGroupTipoComunicClick(QObject* sender) {
    HabilitaBotoesGravacao(true);
    // Only the communication group toggles the file fields; the message group just marks the
    // change.
    if (sender == RadioGroupTipoComunic) HabilitaArquivos(RadioGroupTipoComunic->ItemIndex());
}

void Tf_InterfacePDVKorvo::Edit_PDV_KorvoKeyPress(QObject*, char&) { HabilitaBotoesGravacao(true); }

void Tf_InterfacePDVKorvo::EscolhePasta(QLineEdit* campo, int titulo) {
    std::string pasta;
    // When the chooser returns false, the field and the change flag are left as they were.
    if (!TRegrasInterfacePDV::EscolhePasta(titulo, pasta)) return;
    campo->setText(ParaQt(pasta));
    HabilitaBotoesGravacao(true);
}

void Tf_InterfacePDVKorvo::BitBtn_PDV_KorvoClick(QObject*) { EscolhePasta(Edit_PDV_Korvo, 131); }

void Tf_InterfacePDVKorvo::BitBtn_Korvo_PDVClick(QObject*) { EscolhePasta(Edit_Korvo_PDV, 132); }

// ---- Saving and deleting --------------------------------------------------------------------

void Tf_InterfacePDVKorvo::BitBtnSalvarClick(QObject*) {
    // The folders and the base name as the operator sees them: one the settings cannot store
    // is refused before a folder is made.
    if (Modelo == nullptr || !fcomunicacao::CamposGravaveis(this)) return;
    const TRegrasInterfacePDV::Resultado resultado =
        TRegrasInterfacePDV(*Modelo, EvtLog.get()).Salva(Tela());
    // On refusal, focus goes to the field that resultado.Campo names, and the first folder field
    // takes any other value. The screen is not reloaded, so the edits remain.
    if (resultado.Estado == TRegrasInterfacePDV::Gravacao::Recusada) {
        QLineEdit* foco = resultado.Campo == CampoPDV::KorvoPdv   ? Edit_Korvo_PDV
                          : resultado.Campo == CampoPDV::NomeBase ? EditNomeBase
                                                                  : Edit_PDV_Korvo;
        Recusa(resultado.Mensagem, foco);
        return;
    }
    // After any non-refused save, the screen is reloaded to show what was stored.
    CarregaTela();
}

void Tf_InterfacePDVKorvo::BitBtnExcluirClick(QObject*) {
    if (Modelo == nullptr || !Pergunta(125)) return;
    // The screen is blanked before deleting; CarregaTela then shows what the settings still hold.
    LimpaTela();
    TRegrasInterfacePDV(*Modelo, EvtLog.get()).Exclui();
    CarregaTela();
}

void Tf_InterfacePDVKorvo::BitBtnCancelarClick(QObject*) {
    // Asks only while a change is pending, then reloads from the stored settings.
    if (Alterado && !Pergunta(118, BOTAO_NAO)) return;
    CarregaTela();
}

void Tf_InterfacePDVKorvo::BitBtnRetornarClick(QObject*) {
    if (Alterado && !Pergunta(123)) return;
    Encerra();
}

// ---- The change log -------------------------------------------------------------------------

std::string Tf_InterfacePDVKorvo::RetornaNomeRadioGroupTipo(int valor, const std::string& tipo) {
    return TRegrasInterfacePDV::NomeTipo(valor, tipo);
}

std::string Tf_InterfacePDVKorvo::Monta_Msg_Log(const std::string& operacao) const {
    if (Modelo == nullptr) return {};
    // The log text describes the screen as it stands. Without a model it is empty.
    return TRegrasInterfacePDV(*Modelo, EvtLog.get()).MsgLog(operacao, Tela());
}

QWidget* CriaTf_InterfacePDVKorvo(QWidget* dono) {
    auto* form = new Tf_InterfacePDVKorvo(dono);
    // Closing deletes the form, which runs FormDestroy through the destructor.
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}
