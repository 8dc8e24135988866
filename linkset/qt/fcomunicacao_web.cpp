// The Web Services page of the communication settings form (see linkset_qt/fcomunicacao.h): the
// page's widgets, its layout and its two certificate grids. What the page reads, checks and
// writes (the module INI of the IF, the certificate sets and working copies, the change-log
// entries) is TRegrasWebServices (linkset/regras_web_services.h): the page copies its fields into
// a TPaginaWeb, forwards its buttons there and shows what comes back.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "fcomunicacao_comum.h"
#include "linkset/regras_web_services.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

using fcomunicacao::Texto;

namespace {

// How far below its top a group box's title reaches: the style draws the title over the top of
// the frame, so the fields of a titled group go below it; 0 for a group without a title.
int topo_moldura(const QGroupBox* grupo) {
    if (grupo->title().isEmpty()) return 0;
    QStyleOptionGroupBox opcao;
    opcao.initFrom(grupo);
    opcao.text = grupo->title();
    opcao.textAlignment = grupo->alignment();
    opcao.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opcao.lineWidth = 1;
    const QRect titulo =
        grupo->style()->subControlRect(QStyle::CC_GroupBox, &opcao, QStyle::SC_GroupBoxLabel, grupo);
    return std::max(0, titulo.bottom());
}

constexpr int kDeslocamentoAbas = 26;  // the room of the tabs the page does without

// The files a certificate grid lists: one row per file and an empty last row.
int arquivos_listados(const QTableWidget* grade) { return std::max(0, grade->rowCount() - 1); }

}  // namespace

// ---- Names and values -----------------------------------------------------------------------

std::string Tf_Comunicacao::NomeIFWeb() const {
    // The name the page was shown with: the page keeps working on the files it showed.
    if (!nome_if_web_.empty() || Modelo == nullptr) return nome_if_web_;
    return TRegrasWebServices::NomeIF(*Modelo, IFAtual);
}

TRegrasWebServices Tf_Comunicacao::RegrasWeb() const {
    return RegrasWeb(NomeIFWeb());
}

TRegrasWebServices Tf_Comunicacao::RegrasWeb(const std::string& nome_if) const {
    if (janela_web_ == nullptr) janela_web_ = std::make_unique<TJanelaWeb>();
    return TRegrasWebServices(nome_if, EvtLog.get(),
                              Modelo != nullptr ? Modelo->TextoSemNomeIF(IFAtual) : std::string(),
                              janela_web_.get());
}

QTableWidget* Tf_Comunicacao::GradeCertificados(const std::string& sufixo) const {
    if (sufixo.empty()) return GridCertificado;
    if (sufixo == "logon") return GridCertificadoLogon;
    return nullptr;
}

TPaginaWeb Tf_Comunicacao::PegaWeb() const {
    TPaginaWeb p;
    p.Url = Texto(Edit_URL);
    p.UrlSecundario = Texto(Edit_URL_secundario);
    p.UrlLogon = Texto(Edit_URL_logon);
    p.UrlLogonSecundario = Texto(Edit_URL_logon_secundario);
    p.Proxy = CheckBox_Proxy->isChecked();
    const QLineEdit* partes[] = {EditIP_1, EditIP_2, EditIP_3, EditIP_4};
    for (size_t i = 0; i < p.ProxyIP.size(); ++i) p.ProxyIP[i] = Texto(partes[i]);
    p.ProxyPorta = Texto(EditPorta);
    p.Certificado = CheckBoxCertificado->isChecked();
    p.CertificadoLogon = CheckBoxCertificadoLogon->isChecked();
    p.CertificadoVisivel = !CheckBoxCertificado->isHidden();
    p.CertificadoLogonVisivel = !CheckBoxCertificadoLogon->isHidden();
    p.ArquivosCertificado = arquivos_listados(GridCertificado);
    p.ArquivosCertificadoLogon = arquivos_listados(GridCertificadoLogon);
    return p;
}

void Tf_Comunicacao::PoeWeb(const TPaginaWeb& p) {
    Edit_URL->setText(ParaQt(p.Url));
    Edit_URL_logon->setText(ParaQt(p.UrlLogon));
    Edit_URL_secundario->setText(ParaQt(p.UrlSecundario));
    Edit_URL_logon_secundario->setText(ParaQt(p.UrlLogonSecundario));
    fcomunicacao::Marca(CheckBoxCertificado, p.Certificado);
    fcomunicacao::Marca(CheckBoxCertificadoLogon, p.CertificadoLogon);
    QLineEdit* partes[] = {EditIP_1, EditIP_2, EditIP_3, EditIP_4};
    for (size_t i = 0; i < p.ProxyIP.size(); ++i) partes[i]->setText(ParaQt(p.ProxyIP[i]));
    fcomunicacao::Marca(CheckBox_Proxy, p.Proxy);
    EditPorta->setText(ParaQt(p.ProxyPorta));
}

const TComunicacao& Tf_Comunicacao::ModeloWeb() const {
    if (ModeloCanal != nullptr &&
        (UsaCanalCompartilhado ||
         fcomunicacao::PrimeiroEscolhido(*this) != 'I'))
        return *ModeloCanal;
    return *Modelo;
}

// ---- Showing the page -----------------------------------------------------------------------

void Tf_Comunicacao::LigaWebServices() {
    auto clica = [this](QAbstractButton* botao, void (Tf_Comunicacao::*acao)(QObject*)) {
        QObject::connect(botao, &QAbstractButton::clicked, this,
                         [this, botao, acao] { (this->*acao)(botao); });
    };
    clica(BitBtnWeb_Salvar, &Tf_Comunicacao::BitBtnWeb_SalvarClick);
    clica(BitBtnWeb_Cancelar, &Tf_Comunicacao::BitBtnWeb_CancelarClick);
    clica(BitBtnWebRetornar, &Tf_Comunicacao::BitBtnWeb_RetornarClick);
    clica(BitBtnWeb_Excluir, &Tf_Comunicacao::BitBtnWeb_ExcluirClick);
    clica(BtnCertificado, &Tf_Comunicacao::ProcuraArquivoClick);
    clica(BtnCertificadoLogon, &Tf_Comunicacao::ProcuraArquivoClick);
    clica(BtnExcCertificado, &Tf_Comunicacao::BtnExcCertificadoClick);
    clica(BtnExcCertificadoLogon, &Tf_Comunicacao::BtnExcCertificadoClick);
    for (QTableWidget* grade : {GridCertificado, GridCertificadoLogon}) {
        QObject::connect(grade, &QTableWidget::cellDoubleClicked, this,
                         [this, grade] { GridCertificadoDblClick(grade); });
        QObject::connect(grade, &QTableWidget::currentCellChanged, this,
                         [this, grade](int linha, int coluna) {
                             GridCertificadoSelectCell(grade, coluna, linha);
                         });
    }
}

void Tf_Comunicacao::DefineNomeURLs() {
    const TAjustesWeb a = TRegrasWebServices::Ajustes(ModeloWeb());
    Label_URL->setText(ParaQt(a.RotuloUrl));
    Label_URL_secundario->setText(ParaQt(a.RotuloUrl));
    Url_term_prim->setText(ParaQt(a.RotuloUrlLogon));
    Url_term_secundario->setText(ParaQt(a.RotuloUrlLogon));
}

void Tf_Comunicacao::AjustaPosicaoTelaWebService() {
    if (Modelo == nullptr) return;
    const TAjustesWeb a = TRegrasWebServices::Ajustes(ModeloWeb());
    const bool logon = a.UrlsLogon;
    for (QWidget* w : {static_cast<QWidget*>(Edit_URL_logon), static_cast<QWidget*>(Url_term_prim),
                       static_cast<QWidget*>(Edit_URL_logon_secundario),
                       static_cast<QWidget*>(Url_term_secundario)})
        w->setVisible(logon);
    // The fields sit below the group's frame line: a titled group ("Secundário") moves them down
    // by the title's height, so the title and the frame never cross them.
    for (QGroupBox* g : {GB_comunic_prim, GB_comunic_sec}) {
        const int topo = topo_moldura(g);
        g->resize(g->width(), (logon ? 66 : 45) + topo);
        const bool primario = g == GB_comunic_prim;
        const std::pair<QWidget*, int> campos[] = {
            {primario ? static_cast<QWidget*>(Label_URL) : Label_URL_secundario, 16},
            {primario ? Edit_URL : Edit_URL_secundario, 14},
            {primario ? static_cast<QWidget*>(Url_term_prim) : Url_term_secundario, 40},
            {primario ? Edit_URL_logon : Edit_URL_logon_secundario, 38}};
        for (const auto& [campo, y] : campos) campo->move(campo->x(), y + topo);
    }

    const int abaixo_prim = GB_comunic_prim->y() + GB_comunic_prim->height();
    if (a.Secundario) {
        GB_comunic_sec->show();
        GB_comunic_sec->move(GB_comunic_sec->x(), abaixo_prim + 3);
        CheckBox_Proxy->move(CheckBox_Proxy->x(), GB_comunic_sec->y() + GB_comunic_sec->height() + 6);
    } else {
        GB_comunic_sec->hide();
        CheckBox_Proxy->move(CheckBox_Proxy->x(), abaixo_prim + 6);
    }

    const bool proxy = CheckBox_Proxy->isChecked();
    GB_Proxy->setVisible(proxy);
    GB_Proxy->move(GB_Proxy->x(), CheckBox_Proxy->y() + 2);

    if (!a.Certificado) {
        CheckBoxCertificado->hide();
        Gb_certificado->hide();
    } else {
        CheckBoxCertificado->show();
        const int topo = proxy ? GB_Proxy->y() + GB_Proxy->height() + 3 : CheckBox_Proxy->y() + 17;
        CheckBoxCertificado->move(CheckBoxCertificado->x(), topo);
        Gb_certificado->setVisible(CheckBoxCertificado->isChecked());
        Gb_certificado->move(Gb_certificado->x(), topo + 2);
    }
    if (!a.CertificadoLogon) {
        CheckBoxCertificadoLogon->hide();
        Gb_certificadologon->hide();
    } else {
        CheckBoxCertificadoLogon->show();
        CheckBoxCertificadoLogon->move(CheckBoxCertificadoLogon->x(), CheckBoxCertificado->y());
        Gb_certificadologon->setVisible(CheckBoxCertificadoLogon->isChecked());
        Gb_certificadologon->move(Gb_certificadologon->x(), CheckBoxCertificadoLogon->y() + 2);
    }
}

void Tf_Comunicacao::MontaTelaWebServices() {
    if (Modelo == nullptr) return;
    nome_if_web_.clear();
    const std::string nome = nome_if_web_ = NomeIFWeb();
    TRegrasWebServices regras = RegrasWeb();
    DefineNomeURLs();
    if (!web_ajustada_) {
        // The page needs no tabs and no interface choice: it takes the combo box's room, and
        // the certificate groups grow by the tabs' room.
        web_ajustada_ = true;
        const int topo = PageControl->y();
        PageControl->setGeometry(PageControl->x(), 0, PageControl->width(),
                                 PageControl->height() + topo);
        ComboBoxInterfaceComunic->hide();
        Gb_certificado->resize(Gb_certificado->width(), Gb_certificado->height() + kDeslocamentoAbas);
        Gb_certificadologon->resize(Gb_certificadologon->width(), Gb_certificado->height());
    }
    // Without an IF to name the files the page is empty, lists nothing and stores nothing.
    PoeWeb(regras.Carrega());
    MostraLeiturasRecusadas();
    AjustaPosicaoTelaWebService();
    HabilitaBotoesGravacao(false);
    if (nome.empty()) return;
    MontaListaCertificados("", nome);
    MontaListaCertificados("logon", nome);
}

// ---- Saving ---------------------------------------------------------------------------------

void Tf_Comunicacao::BitBtnWeb_SalvarClick(QObject*) {
    if (Modelo == nullptr || !fcomunicacao::CamposGravaveis(TabSheet_WebServices)) return;
    const TPaginaWeb pagina = PegaWeb();
    const TRegrasWebServices::Gravacao resultado = RegrasWeb().Salva(pagina, RedeAtual, IFAtual);
    switch (resultado) {
        case TRegrasWebServices::Gravacao::UrlRecusada:
            Edit_URL->setFocus();
            return;
        case TRegrasWebServices::Gravacao::ProxyRecusado:
            EditIP_1->setFocus();
            return;
        case TRegrasWebServices::Gravacao::PortaProxyRecusada:
            EditPorta->setFocus();
            return;
        case TRegrasWebServices::Gravacao::SemNomeIF:
        case TRegrasWebServices::Gravacao::Falhou:
            return;
        case TRegrasWebServices::Gravacao::MudouDesde:
        case TRegrasWebServices::Gravacao::Gravada:
            break;
    }
    // Saved, merged with another window's save, or refused for a key both changed: the page
    // shows what the files hold now (a refused page's lists too, as Cancelar), and its next save
    // starts from there.
    const std::string nome = NomeIFWeb();
    if (resultado == TRegrasWebServices::Gravacao::MudouDesde) {
        ResetaListaCertificados("", nome);
        ResetaListaCertificados("logon", nome);
    }
    PoeWeb(RegrasWeb().Carrega());
    AjustaPosicaoTelaWebService();
    MontaListaCertificados("", nome);
    MontaListaCertificados("logon", nome);
    HabilitaBotoesGravacao(false);
}

// ---- Cancel, return, delete -----------------------------------------------------------------

void Tf_Comunicacao::BitBtnWeb_CancelarClick(QObject* sender) {
    if (Alterado && !Pergunta(118, BOTAO_NAO)) return;
    const std::string nome = NomeIFWeb();
    ResetaListaCertificados("", nome);
    ResetaListaCertificados("logon", nome);
    MontaTela(sender);
}

void Tf_Comunicacao::BitBtnWeb_RetornarClick(QObject*) {
    if (Alterado && !Pergunta(123)) return;
    const std::string nome = NomeIFWeb();
    ResetaListaCertificados("", nome);
    ResetaListaCertificados("logon", nome);
    Encerra();
}

void Tf_Comunicacao::BitBtnWeb_ExcluirClick(QObject* sender) { ExcluiConfiguracaoRede(sender); }

// ---- Certificate lists ----------------------------------------------------------------------

void Tf_Comunicacao::GridCertificadoSelectCell(QObject*, int, int linha) {
    if (linha >= 0) LinhaCertificado = linha;
}

QTableWidget* Tf_Comunicacao::GradeMostrada(const std::string& sufixo, const std::string& nome_if) const {
    QTableWidget* grade = GradeCertificados(sufixo);
    if (grade == nullptr || nome_if.empty()) return nullptr;
    if (sufixo == "logon" && CheckBoxCertificadoLogon->isHidden()) return nullptr;
    return grade;
}

void Tf_Comunicacao::MontaListaCertificados(const std::string& sufixo, const std::string& nome_if) {
    QTableWidget* grade = GradeMostrada(sufixo, nome_if);
    if (grade == nullptr) return;
    const QSignalBlocker bloqueio(grade);
    grade->clearContents();
    grade->setRowCount(1);
    for (const std::string& arquivo :
         RegrasWeb(nome_if).ListaCertificados(sufixo)) {
        // The name as the file system has it (UTF-8), shown whole; its own bytes are what a
        // removal names.
        const int ultima = grade->rowCount() - 1;
        auto* item = new QTableWidgetItem(QFile::decodeName(arquivo.c_str()));
        item->setData(Qt::UserRole, QByteArray::fromStdString(arquivo));
        grade->setItem(ultima, 0, item);
        grade->setRowCount(ultima + 2);
    }
}

void Tf_Comunicacao::ResetaListaCertificados(const std::string& sufixo, const std::string& nome_if) {
    RegrasWeb(nome_if).ResetaListaCertificados(sufixo);
}

void Tf_Comunicacao::ProcuraArquivoClick(QObject* sender) {
    const std::string sufixo =
        Minusculas(Apara(DeQt(sender->objectName()).substr(std::string("BtnCertificado").size())));
    const std::string nome = NomeIFWeb();
    // A name already in the list is replaced only after a question.
    WMHackBox();
    if (RegrasWeb(nome).IncluiCertificados(sufixo)) IndicaAlteracao();
    MontaListaCertificados(sufixo, nome);
}

void Tf_Comunicacao::ExcluiCertificadoEscolhido(QObject* sender, const std::string& prefixo) {
    const std::string sufixo = Minusculas(
        Apara(DeQt(sender->objectName()).substr(prefixo.size())));
    QTableWidget* grade = GradeCertificados(sufixo);
    const std::string nome = NomeIFWeb();
    if (grade == nullptr || nome.empty()) return;
    const QTableWidgetItem* celula = grade->item(LinhaCertificado, 0);
    const std::string arquivo =
        celula == nullptr ? std::string() : celula->data(Qt::UserRole).toByteArray().toStdString();
    if (arquivo.empty()) return;
    WMHackBox();
    if (!RegrasWeb(nome).ExcluiCertificado(sufixo, arquivo)) return;
    MontaListaCertificados(sufixo, nome);
    IndicaAlteracao();
}

void Tf_Comunicacao::BtnExcCertificadoClick(QObject* sender) {
    ExcluiCertificadoEscolhido(sender, "BtnExcCertificado");
}

void Tf_Comunicacao::GridCertificadoDblClick(QObject* sender) {
    ExcluiCertificadoEscolhido(sender, "GridCertificado");
}
