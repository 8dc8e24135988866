// The Web Services page of the communication settings form: the module INI of the IF with its
// scrambled URLs, proxy and certificate flags, the two certificate lists with their saved sets
// and working copies, and the page's layout (see linkset_qt/fcomunicacao.h).
//
// Every path goes through the runtime's case-blind look-up first (ZV_PathFull), so that a folder
// the transaction module made as "config/vessa" is the one the page writes for the IF "Vessa".
// Certificate folders are made owner-only (0700) and certificate copies keep at most 0600,
// since they may hold private keys.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fcomunicacao_comum.h"
#include "linkset/korvoini.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"
#include "runtime/errors.h"
#include "runtime/hexconv.h"
#include "runtime/path.h"
#include "runtime/scramblers.h"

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

constexpr const char* kSecaoWeb = "WEBSERVICE";
constexpr const char* kSecaoProxy = "Proxy";
constexpr const char* kTituloCertificado = "Manuten\347\343o de Pend\352ncias";
constexpr const char* kTituloExclusao = "Excluir Certificado";
constexpr int kDeslocamentoAbas = 26;  // the room of the tabs the page does without

bool sufixo_valido(const std::string& sufixo) { return sufixo.empty() || sufixo == "logon"; }

std::string minusculas(std::string texto) {
    for (char& c : texto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return texto;
}

// The path as it is on disk: each existing component found case-blind, the rest as given.
std::string no_disco(const std::string& caminho) {
    char resolvido[4096];
    const int32_t rc = ZV_PathFull(resolvido, sizeof resolvido, caminho.c_str());
    if (rc == ZV_ENAMETOOLONG) return caminho;
    return resolvido;
}

bool existe_pasta(const std::string& caminho) {
    struct stat estado {};
    return lstat(no_disco(caminho).c_str(), &estado) == 0 && S_ISDIR(estado.st_mode);
}

// Makes the folder and its missing parents, each owner-only from the start.
bool cria_pastas(const std::string& caminho) {
    for (size_t fim = caminho.find('/', 1);; fim = caminho.find('/', fim + 1)) {
        const std::string parte = caminho.substr(0, fim);
        if (!parte.empty() && !existe_pasta(parte)) mkdir(no_disco(parte).c_str(), 0700);
        if (fim == std::string::npos) break;
    }
    return existe_pasta(caminho);
}

// The entries of a folder other than "." and "..", in the file system's order, with whether
// each is a regular file (a link is not followed); none when the folder is missing.
struct Entrada {
    std::string nome;
    bool arquivo;
};
std::vector<Entrada> entradas(const std::string& pasta) {
    std::vector<Entrada> lista;
    const std::string real = no_disco(pasta);
    const int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return lista;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return lista;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string nome = e->d_name;
        if (nome == "." || nome == "..") continue;
        struct stat estado {};
        const bool arquivo =
            fstatat(dirfd(dir), e->d_name, &estado, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(estado.st_mode);
        lista.push_back({nome, arquivo});
    }
    closedir(dir);
    return lista;
}

// The file name of a path (after its last "/" or "\").
std::string nome_arquivo(const std::string& caminho) {
    const size_t barra = caminho.find_last_of("/\\");
    return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

std::string texto(const QLineEdit* campo) { return DeQt(campo->text()); }

void marca(QCheckBox* caixa, bool marcado) {
    const QSignalBlocker bloqueio(caixa);
    caixa->setChecked(marcado);
}

}  // namespace

// ---- Encoding -------------------------------------------------------------------------------

std::string Tf_Comunicacao::conv_binario_zonado(const std::string& texto) {
    std::string hex(texto.size() * 2 + 1, '\0');
    ExpandeHexa(hex.data(), texto.data(), static_cast<uint32_t>(texto.size()));
    hex.resize(texto.size() * 2);
    return hex;
}

std::string Tf_Comunicacao::conv_zonado_binario(const std::string& texto) {
    // Hand-edited files may hold an odd last digit: it stands for no whole byte and is ignored.
    const size_t digitos = texto.size() & ~static_cast<size_t>(1);
    std::string bytes(digitos / 2, '\0');
    if (digitos == 0) return bytes;
    if (ZV_HexToBin(bytes.data(), bytes.size(), texto.data(), digitos, 0, 0) != 0) return {};
    return bytes;
}

void Tf_Comunicacao::Codifica(std::string& texto) {
    EmbaralhaTexto(texto.data(), static_cast<uint32_t>(texto.size()));
}

void Tf_Comunicacao::Decodifica(std::string& texto) {
    DesembaralhaTexto(texto.data(), static_cast<uint32_t>(texto.size()));
}

// ---- Names and folders ----------------------------------------------------------------------

std::string Tf_Comunicacao::NomeIFWeb() const {
    // The name the page was shown with: the page keeps working on the files it showed.
    if (!nome_if_web_.empty() || Modelo == nullptr) return nome_if_web_;
    // The name becomes a folder name: NomeIFAparado refuses one that could leave its folder.
    return Apara(Modelo->NomeIFAparado(IFAtual));
}

std::string Tf_Comunicacao::PastaCertificados(const std::string& sufixo, const std::string& nome_if) {
    return DiretorioRaiz() + "/config/" + nome_if + "/certificado" + sufixo;
}

std::string Tf_Comunicacao::PastaTrabalho(const std::string& sufixo, const std::string& nome_if) {
    return DiretorioRaiz() + "/tmp/" + nome_if + "/certificado" + sufixo;
}

QTableWidget* Tf_Comunicacao::GradeCertificados(const std::string& sufixo) const {
    if (sufixo.empty()) return GridCertificado;
    if (sufixo == "logon") return GridCertificadoLogon;
    return nullptr;
}

const TComunicacao& Tf_Comunicacao::ModeloWeb() const {
    if (ModeloCanal != nullptr &&
        (UsaCanalCompartilhado ||
         fcomunicacao::Primeiro(DeQt(ComboBoxInterfaceComunic->currentText())) != 'I'))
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
    const TComunicacao& m = ModeloWeb();
    const std::string url = m.LabelUrl.empty() ? "URL:" : m.LabelUrl;
    const std::string logon = m.LabelUrlLogon.empty() ? "URL Logon:" : m.LabelUrlLogon;
    Label_URL->setText(ParaQt(url));
    Label_URL_secundario->setText(ParaQt(url));
    Url_term_prim->setText(ParaQt(logon));
    Url_term_secundario->setText(ParaQt(logon));
}

void Tf_Comunicacao::AjustaPosicaoTelaWebService() {
    if (Modelo == nullptr) return;
    const TComunicacao& m = ModeloWeb();
    const bool logon = m.MostraUrlsLogon != 0;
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
    if (m.MostraSecundario == 1) {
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

    if (m.QtdCertificados == 0) {
        CheckBoxCertificado->hide();
        Gb_certificado->hide();
    } else {
        CheckBoxCertificado->show();
        const int topo = proxy ? GB_Proxy->y() + GB_Proxy->height() + 3 : CheckBox_Proxy->y() + 17;
        CheckBoxCertificado->move(CheckBoxCertificado->x(), topo);
        Gb_certificado->setVisible(CheckBoxCertificado->isChecked());
        Gb_certificado->move(Gb_certificado->x(), topo + 2);
    }
    if (m.QtdCertificados < 2) {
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
    DefineNomeURLs();
    if (!web_ajustada_) {
        // The page needs no tabs and no interface choice: it takes the combo box's room, and
        // the certificate groups grow by the tabs' room. A working copy left behind by a run
        // that ended without cleaning up is dropped, so the lists start from the saved sets.
        web_ajustada_ = true;
        const int topo = PageControl->y();
        PageControl->setGeometry(PageControl->x(), 0, PageControl->width(),
                                 PageControl->height() + topo);
        ComboBoxInterfaceComunic->hide();
        Gb_certificado->resize(Gb_certificado->width(), Gb_certificado->height() + kDeslocamentoAbas);
        Gb_certificadologon->resize(Gb_certificadologon->width(), Gb_certificado->height());
        if (!nome.empty()) {
            ResetaListaCertificados("", nome);
            ResetaListaCertificados("logon", nome);
        }
    }

    if (nome.empty()) {
        // No IF to name the files: an empty page that stores nothing.
        for (QLineEdit* campo : {Edit_URL, Edit_URL_logon, Edit_URL_secundario,
                                 Edit_URL_logon_secundario, EditIP_1, EditIP_2, EditIP_3, EditIP_4,
                                 EditPorta})
            campo->clear();
        for (QCheckBox* caixa : {CheckBox_Proxy, CheckBoxCertificado, CheckBoxCertificadoLogon})
            marca(caixa, false);
        AjustaPosicaoTelaWebService();
        HabilitaBotoesGravacao(false);
        return;
    }
    TKorvoIni ini(DiretorioRaiz(), "", nome + "\\Comunic");
    auto url = [&](const char* chave) {
        std::string valor = conv_zonado_binario(ini.LeTexto(kSecaoWeb, chave, ""));
        Decodifica(valor);
        return ParaQt(valor);
    };
    Edit_URL->setText(url("URL"));
    Edit_URL_logon->setText(url("URLLOGON"));
    Edit_URL_secundario->setText(url("URLSECUNDARIO"));
    Edit_URL_logon_secundario->setText(url("URLLOGONSECUNDARIO"));

    // The older form kept one certificate folder under "Certificado": its files become both
    // saved sets, once.
    // A value that does not decode names no folder: the saved sets are left alone.
    std::string antigo = conv_zonado_binario(ini.LeTexto(kSecaoWeb, "Certificado", ""));
    Decodifica(antigo);
    if (ini.LeInteiro(kSecaoWeb, "versaoconfigurador", 0) == 0 && !antigo.empty()) {
        for (const std::string sufixo : {"", "logon"}) {
            const std::string destino = PastaCertificados(sufixo, nome);
            LimpaDiretorioCertificado(destino, false, sufixo);
            CopiaDiretorio(antigo, destino, sufixo, false);
            ini.GravaInteiro(kSecaoWeb, "certificadohabilitado" + sufixo, 1);
        }
        ini.GravaTexto(kSecaoWeb, "versaoconfigurador", "1");
    }

    marca(CheckBoxCertificado, ini.LeInteiro(kSecaoWeb, "certificadohabilitado", 0) != 0);
    marca(CheckBoxCertificadoLogon, ini.LeInteiro(kSecaoWeb, "certificadohabilitadologon", 0) != 0);

    const std::string endereco = ini.LeTexto(kSecaoProxy, "Endereco", "");
    std::string resto = endereco;
    for (QLineEdit* parte : {EditIP_1, EditIP_2, EditIP_3, EditIP_4}) {
        const size_t ponto = resto.find('.');
        parte->setText(ParaQt(resto.substr(0, ponto)));
        resto = ponto == std::string::npos ? std::string() : resto.substr(ponto + 1);
    }
    marca(CheckBox_Proxy, !endereco.empty());
    AjustaPosicaoTelaWebService();
    EditPorta->setText(ParaQt(ini.LeTexto(kSecaoProxy, "Porta", "")));

    HabilitaBotoesGravacao(false);
    MontaListaCertificados("", nome);
    MontaListaCertificados("logon", nome);
}

// ---- Saving ---------------------------------------------------------------------------------

void Tf_Comunicacao::BitBtnWeb_SalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    Dialogs& dialogos = DialogosLinkset();
    const std::string nome = NomeIFWeb();
    if (Apara(texto(Edit_URL)).empty() && Apara(texto(Edit_URL_logon)).empty()) {
        dialogos.Mensagem(nome, "Digite uma URL v\341lida!", IconeDialogo::Erro, BOTAO_OK);
        Edit_URL->setFocus();
        return;
    }
    if (nome.empty()) {
        dialogos.Bipe();
        dialogos.MostraErro(Msg(8), Msg(689));
        return;
    }
    // The change-log entry describes the page as the operator left it; it is recorded once the
    // save went through.
    const std::string entrada = TextoLogWeb("INCLUSAO");
    cria_pastas(DiretorioRaiz() + "/config/" + nome);
    TKorvoIni ini(DiretorioRaiz(), "", nome + "\\Comunic");

    QLineEdit* partes[] = {EditIP_1, EditIP_2, EditIP_3, EditIP_4};
    if (CheckBox_Proxy->isChecked()) {
        int preenchidas = 0;
        for (QLineEdit* parte : partes)
            if (!texto(parte).empty()) ++preenchidas;
        const std::string endereco = texto(EditIP_1) + "." + texto(EditIP_2) + "." +
                                     texto(EditIP_3) + "." + texto(EditIP_4);
        if ((preenchidas != 0 && preenchidas != 4) ||
            (preenchidas == 4 && !ValidaEnderecoIP(endereco))) {
            dialogos.Mensagem(nome, "Digite um Endereco Proxy v\341lido!", IconeDialogo::Erro,
                              BOTAO_OK);
            EditIP_1->setFocus();
            return;
        }
        if (preenchidas == 4) {
            ini.GravaTexto(kSecaoProxy, "Endereco", endereco);
            ini.GravaTexto(kSecaoProxy, "Porta", texto(EditPorta));
        } else {
            ini.ApagaSecao(kSecaoProxy);
        }
    } else {
        for (QLineEdit* parte : partes) parte->clear();
        EditPorta->clear();
        ini.ApagaSecao(kSecaoProxy);
    }

    for (auto [chave, campo] : {std::pair{"URL", Edit_URL}, std::pair{"URLSECUNDARIO", Edit_URL_secundario},
                                std::pair{"URLLOGON", Edit_URL_logon},
                                std::pair{"URLLOGONSECUNDARIO", Edit_URL_logon_secundario}}) {
        std::string valor = texto(campo);
        Codifica(valor);
        ini.GravaTexto(kSecaoWeb, chave, conv_binario_zonado(valor));
    }

    const bool principal_com_arquivos = !CheckBoxCertificado->isHidden() &&
                                        CheckBoxCertificado->isChecked() &&
                                        GridCertificado->rowCount() > 1;
    if (CheckBoxCertificado->isHidden()) {
        ini.ApagaChave(kSecaoWeb, "certificadohabilitado");
        ini.ApagaChave(kSecaoWeb, "Certificado");
        ExcluiCertificados("", nome);
    } else if (principal_com_arquivos) {
        ini.GravaInteiro(kSecaoWeb, "certificadohabilitado", 1);
    } else {
        ini.ApagaChave(kSecaoWeb, "certificadohabilitado");
    }
    SalvaCertificados("", nome);

    const bool logon = !CheckBoxCertificadoLogon->isHidden()
                           ? CheckBoxCertificadoLogon->isChecked() && GridCertificadoLogon->rowCount() > 1
                           : principal_com_arquivos;
    if (logon)
        ini.GravaInteiro(kSecaoWeb, "certificadohabilitadologon", 1);
    else
        ini.ApagaChave(kSecaoWeb, "certificadohabilitadologon");
    SalvaCertificados("logon", nome);

    ini.GravaTexto(kSecaoWeb, "versaoconfigurador", "1");
    HabilitaBotoesGravacao(false);
    RegistraLog(entrada);
    AtualizaIFNaRaiz(DiretorioRaiz(), RedeAtual, IFAtual, 0);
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
    const std::string trabalho = PastaTrabalho(sufixo, nome_if);
    if (!existe_pasta(trabalho))
        CopiaDiretorio(PastaCertificados(sufixo, nome_if), trabalho, sufixo, false);
    for (const Entrada& e : entradas(trabalho)) {
        if (!e.arquivo) continue;
        const int ultima = grade->rowCount() - 1;
        grade->setItem(ultima, 0, new QTableWidgetItem(ParaQt(e.nome)));
        grade->setRowCount(ultima + 2);
    }
}

void Tf_Comunicacao::SalvaCertificados(const std::string& sufixo, const std::string& nome_if) {
    if (!sufixo_valido(sufixo) || nome_if.empty()) return;
    std::string origem = PastaTrabalho(sufixo, nome_if);
    QTableWidget* grade = GradeCertificados(sufixo);
    if (sufixo == "logon" && CheckBoxCertificadoLogon->isHidden()) {
        origem = PastaCertificados("", nome_if);
        grade = GridCertificado;
    }
    const std::string destino = PastaCertificados(sufixo, nome_if);
    LimpaDiretorioCertificado(destino, false, sufixo);
    if (grade->rowCount() <= 1)
        RegistraLog("N\343o existem certificados " + sufixo + ".");
    else
        CopiaDiretorio(origem, destino, sufixo, true);
    ResetaListaCertificados(sufixo, nome_if);
    MontaListaCertificados(sufixo, nome_if);
}

void Tf_Comunicacao::ExcluiCertificados(const std::string& sufixo, const std::string& nome_if) {
    QTableWidget* grade = GradeMostrada(sufixo, nome_if);
    if (grade == nullptr) return;
    {
        const QSignalBlocker bloqueio(grade);
        grade->clearContents();
        grade->setRowCount(1);
    }
    LimpaDiretorioCertificado(PastaCertificados(sufixo, nome_if), true, sufixo);
    ResetaListaCertificados(sufixo, nome_if);
}

void Tf_Comunicacao::ResetaListaCertificados(const std::string& sufixo, const std::string& nome_if) {
    if (!sufixo_valido(sufixo) || nome_if.empty()) return;
    LimpaDiretorioCertificado(PastaTrabalho(sufixo, nome_if), false, sufixo);
}

void Tf_Comunicacao::LimpaDiretorioCertificado(const std::string& pasta, bool registra,
                                               const std::string& sufixo) {
    if (!sufixo_valido(sufixo)) return;
    const std::string real = no_disco(pasta);
    std::string nomes;
    for (const Entrada& e : entradas(pasta)) {
        if (unlink((real + "/" + e.nome).c_str()) == 0) nomes += e.nome + "\n";
    }
    rmdir(real.c_str());
    if (registra) RegistraLog("Todos os certificados " + sufixo + " foram exclu\355dos:\n" + nomes);
}

void Tf_Comunicacao::CopiaDiretorio(const std::string& origem, const std::string& destino,
                                    const std::string& sufixo, bool registra) {
    if (!sufixo_valido(sufixo)) return;
    cria_pastas(destino);
    const std::string de = no_disco(origem);
    const std::string para = no_disco(destino);
    std::string nomes;
    for (const Entrada& e : entradas(origem)) {
        if (!e.arquivo) continue;
        if (CopiaArquivo(de + "/" + e.nome, para + "/" + e.nome, 0600)) nomes += e.nome + "\n";
    }
    if (registra) RegistraLog("Lista de certificados " + sufixo + " foi atualizada:\n" + nomes);
}

void Tf_Comunicacao::ProcuraArquivoClick(QObject* sender) {
    const std::string sufixo =
        minusculas(Apara(DeQt(sender->objectName()).substr(
            std::string("BtnCertificado").size())));
    const std::string nome = NomeIFWeb();
    if (!sufixo_valido(sufixo) || nome.empty()) return;
    Dialogs& dialogos = DialogosLinkset();
    std::vector<std::string> escolhidos;
    if (!dialogos.EscolheArquivos("", ".", "All files (*)", &escolhidos)) return;
    const std::string trabalho = PastaTrabalho(sufixo, nome);
    cria_pastas(trabalho);
    const std::string real = no_disco(trabalho);
    for (const std::string& arquivo : escolhidos) {
        const std::string alvo = real + "/" + nome_arquivo(arquivo);
        if (ZV_PathExists(alvo.c_str())) {
            WMHackBox();
            const std::string pergunta = "Certificado " + sufixo + " " + nome_arquivo(arquivo) +
                                         " j\341 existe, deseja substitu\355-lo?";
            if (!dialogos.Pergunta(kTituloCertificado, pergunta)) continue;
            unlink(alvo.c_str());
        }
        CopiaArquivo(arquivo, alvo, 0600);
    }
    if (!escolhidos.empty()) IndicaAlteracao();
    MontaListaCertificados(sufixo, nome);
}

void Tf_Comunicacao::ExcluiCertificadoEscolhido(QObject* sender, const std::string& prefixo) {
    const std::string sufixo = minusculas(
        Apara(DeQt(sender->objectName()).substr(prefixo.size())));
    QTableWidget* grade = GradeCertificados(sufixo);
    const std::string nome = NomeIFWeb();
    if (grade == nullptr || nome.empty()) return;
    const QTableWidgetItem* celula = grade->item(LinhaCertificado, 0);
    const std::string arquivo = celula == nullptr ? std::string() : DeQt(celula->text());
    if (arquivo.empty()) return;
    WMHackBox();
    if (!DialogosLinkset().Pergunta(kTituloExclusao, "Deseja excluir o certificado " + arquivo + "?"))
        return;
    unlink((no_disco(PastaTrabalho(sufixo, nome)) + "/" + arquivo).c_str());
    MontaListaCertificados(sufixo, nome);
    IndicaAlteracao();
}

void Tf_Comunicacao::BtnExcCertificadoClick(QObject* sender) {
    ExcluiCertificadoEscolhido(sender, "BtnExcCertificado");
}

void Tf_Comunicacao::GridCertificadoDblClick(QObject* sender) {
    ExcluiCertificadoEscolhido(sender, "GridCertificado");
}
