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

#include <sys/stat.h>

#include "fcomunicacao_comum.h"
#include "linkset/evtlog_linkset.h"
#include "linkset/hospedeiro.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "linkset_qt/fcomunicacao.h"
#include "qtui/texto_qt.h"

namespace {

constexpr int kIFSemGravacaoX25 = 224;
constexpr size_t kMaximoCampoSubRede = 64;

std::string texto(const QLineEdit* campo) { return DeQt(campo->text()); }

bool porta_valida(const std::string& porta) {
    const int valor = TComunicacao::TextoParaInteiro(porta);
    return valor >= 1 && valor <= 65535;
}

// An address set in the TCP/IP form of a sub-network value: "address:port;" and, when the
// second address is valid too, its pair; empty when the first address is not valid.
std::string valor_tcpip(const QLineEdit* e1, const QLineEdit* p1, const QLineEdit* e2,
                        const QLineEdit* p2) {
    const std::string endereco1 = Apara(texto(e1));
    if (!ValidaEnderecoIP(endereco1)) return {};
    std::string valor = endereco1 + ":" + Apara(texto(p1)) + ";";
    const std::string endereco2 = Apara(texto(e2));
    if (ValidaEnderecoIP(endereco2)) valor += endereco2 + ":" + Apara(texto(p2)) + ";";
    return valor;
}

// Splits "address:value;..." at its first ":" and the ";" after it (each part cut at 64
// characters); the text after that ";" is left in resto.
void separa_par(const std::string& valor, std::string& endereco, std::string& dado,
                std::string& resto) {
    const size_t dois_pontos = valor.find(':');
    const size_t fim = valor.find(';', dois_pontos == std::string::npos ? 0 : dois_pontos);
    if (dois_pontos == std::string::npos) {
        endereco = valor.substr(0, fim);
        dado.clear();
    } else {
        endereco = valor.substr(0, dois_pontos);
        dado = valor.substr(dois_pontos + 1,
                            fim == std::string::npos ? std::string::npos : fim - dois_pontos - 1);
    }
    endereco = endereco.substr(0, kMaximoCampoSubRede);
    dado = dado.substr(0, kMaximoCampoSubRede);
    resto = fim == std::string::npos ? std::string() : Apara(valor.substr(fim + 1));
}

}  // namespace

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

bool Tf_Comunicacao::Recusa(int mensagem, QWidget* foco, bool erro) {
    Dialogs& dialogos = DialogosLinkset();
    dialogos.Bipe();
    dialogos.Mensagem(Msg(8), Msg(mensagem), erro ? IconeDialogo::Erro : IconeDialogo::Nenhum,
                      BOTAO_OK);
    if (foco != nullptr) foco->setFocus();
    return false;
}

std::string Tf_Comunicacao::NomeIFGravacao() const {
    if (Modelo == nullptr) return {};
    return UsaCanalCompartilhado ? Apara(Modelo->NomeIFAparado(IFAtual)) : Modelo->NomeIFAtual();
}

int Tf_Comunicacao::InterfaceEscolhida() const {
    return fcomunicacao::NumeroInterface(DeQt(ComboBoxInterfaceComunic->currentText()));
}

void Tf_Comunicacao::TipoDaInterfaceEscolhida() {
    const std::string t = Apara(DeQt(ComboBoxInterfaceComunic->currentText()));
    TipoInterfaceSelecionada = Modelo->TipoInterface(fcomunicacao::NumeroInterface(t) + 1);
    CarregaModelo = false;
}

void Tf_Comunicacao::ConcluiGravacao(const std::string& texto_log) {
    // The entry says what was stored: a commit that failed leaves none.
    if (FinalizaEdicao(true)) RegistraLog(texto_log);
}

bool Tf_Comunicacao::ChecaEnderecos(QLineEdit* endereco1, QLineEdit* porta1,
                                    QLineEdit* endereco2, QLineEdit* porta2, bool subrede) {
    const std::string e1 = texto(endereco1), p1 = texto(porta1);
    const std::string e2 = texto(endereco2), p2 = Apara(texto(porta2));
    if ((!subrede || !Apara(e1).empty()) && !ValidaEnderecoIP(e1)) return Recusa(119, endereco1);
    if ((!subrede || !Apara(p1).empty()) && !porta_valida(p1)) return Recusa(120, porta1);
    if (!Apara(e2).empty() && !ValidaEnderecoIP(Apara(e2))) return Recusa(119, endereco2);
    if (!p2.empty() && !porta_valida(p2)) return Recusa(120, porta2);
    if ((!e2.empty() && p2.empty()) || (e2.empty() && !p2.empty())) return Recusa(121, porta2);
    return true;
}

// ---- The saves ------------------------------------------------------------------------------

void Tf_Comunicacao::BitBtnX25_SalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    Dialogs& dialogos = DialogosLinkset();
    if (IFAtual == kIFSemGravacaoX25) {
        dialogos.Mensagem(Msg(8), Msg(552), IconeDialogo::Nenhum, BOTAO_OK);
        return;
    }
    if (NomeIFGravacao().empty()) {
        Recusa(689, nullptr, true);
        return;
    }
    if (Apara(texto(EditEnderecoRemoto)).empty()) {
        Recusa(116, EditEnderecoRemoto);
        return;
    }
    if (RadioGroupX25AE->isEnabled() && RadioGroupX25AE->ItemIndex() < 0) {
        Recusa(117, RadioGroupX25AE);
        return;
    }
    const bool subrede = SubRedeHabilitada();
    if (subrede && Apara(texto(EditEnderecoRemoto_SubRede2)).empty()) {
        Recusa(116, EditEnderecoRemoto_SubRede2);
        return;
    }
    if (CanalCompartilhado_GravaConfComINI(1)) return;
    if (subrede)
        GravaSubRede2_X25();
    else
        BackupArquivoComunic(DiretorioRaiz());
    const std::string log = TextoLogX25("INCLUSAO", PegaX25());
    Modelo->LimpaConfComSsl();
    Modelo->GravaX25(PegaX25(), InterfaceEscolhida(), RedeAtual, IFAtual);
    ConcluiGravacao(log);
}

void Tf_Comunicacao::BitBtnTcpIp_SalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    if (NomeIFGravacao().empty()) {
        Recusa(689, nullptr, true);
        return;
    }
    if (!ChecaEnderecos(EditEndereco1Roteador, EditPorta1Roteador, EditEndereco2Roteador,
                        EditPorta2Roteador, false))
        return;
    if (RadioGroupTCPAE->isEnabled() && RadioGroupTCPAE->ItemIndex() < 0) {
        Recusa(117, RadioGroupTCPAE);
        return;
    }
    if (GroupBoxCodTefGw->isEnabled() && RadioGroupCnfPorta->ItemIndex() == 0 &&
        texto(EditCodTefGw).empty()) {
        Recusa(122, EditCodTefGw);
        return;
    }
    const bool subrede = SubRedeHabilitada();
    if (subrede && !ChecaEnderecos(EditEndereco1_SubRede2, EditPorta1_SubRede2,
                                   EditEndereco2_SubRede2, EditPorta2_SubRede2, true))
        return;
    if (CanalCompartilhado_GravaConfComINI(3)) return;
    if (subrede)
        GravaSubRede2_TcpIp();
    else
        BackupArquivoComunic(DiretorioRaiz());
    const std::string log = TextoLogTcpIp("INCLUSAO", PegaTcpIp());
    Modelo->LimpaConfComSsl();
    Modelo->GravaTcpIpTela(PegaTcpIp(), InterfaceEscolhida(), RedeAtual, IFAtual);
    TituloCriptoGateway();
    TipoDaInterfaceEscolhida();
    ConcluiGravacao(log);
}

void Tf_Comunicacao::BitBtnSSL_SalvarClick(QObject*) {
    if (Modelo == nullptr) return;
    if (NomeIFGravacao().empty()) {
        Recusa(689, nullptr, true);
        return;
    }
    if (Apara(texto(EditEndereco1Roteador_SSL)).empty()) {
        Recusa(697, EditEndereco1Roteador_SSL, true);
        return;
    }
    if (!porta_valida(texto(EditPorta1Roteador_SSL))) {
        Recusa(120, EditPorta1Roteador_SSL);
        return;
    }
    const std::string e2 = texto(EditEndereco2Roteador_SSL);
    const std::string p2 = Apara(texto(EditPorta2Roteador_SSL));
    if (!Apara(e2).empty() && !porta_valida(p2)) {
        Recusa(120, EditPorta2Roteador_SSL);
        return;
    }
    if ((!e2.empty() && p2.empty()) || (e2.empty() && !p2.empty())) {
        Recusa(121, EditPorta2Roteador_SSL);
        return;
    }
    if (RadioGroupSSLAE->isEnabled() && RadioGroupSSLAE->ItemIndex() < 0) {
        Recusa(117, RadioGroupSSLAE);
        return;
    }
    const std::string certificado = texto(EditArquivoCertSSl);
    struct stat info{};
    if (!certificado.empty() &&
        (stat(certificado.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) {
        Recusa(698, EditArquivoCertSSl, true);
        return;
    }
    const bool subrede = SubRedeHabilitada();
    if (subrede && !ChecaEnderecos(EditEndereco1_SubRede2_SSL, EditPorta1_SubRede2_SSL,
                                   EditEndereco2_SubRede2_SSL, EditPorta2_SubRede2_SSL, true))
        return;
    if (CanalCompartilhado_GravaConfComINI(9)) return;
    if (subrede)
        GravaSubRede2_TcpIp();
    else
        BackupArquivoComunic(DiretorioRaiz());
    const std::string log = TextoLogSsl("INCLUSAO", PegaSsl());
    Modelo->LimpaConfComTcpIp();
    Modelo->GravaSsl(PegaSsl(), InterfaceEscolhida(), RedeAtual, IFAtual);
    TipoDaInterfaceEscolhida();
    ConcluiGravacao(log);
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
    ButtonMensagem_Cancelar->click();
}

// ---- Small handlers -------------------------------------------------------------------------

void Tf_Comunicacao::EditCodTefGwKeyPress(QObject*, char& tecla) {
    tecla = FiltraTeclaNumerica(tecla);
    IndicaAlteracao();
}

void Tf_Comunicacao::EditCodTefGwEnter(QObject*) { Dica(124); }

void Tf_Comunicacao::EditArquivoCertSSlChange(QObject*) { IndicaAlteracao(); }

void Tf_Comunicacao::EditArquivoCertSSlKeyPress(QObject*, char&) { IndicaAlteracao(); }

void Tf_Comunicacao::BitBtnArquivoCertSSLClick(QObject*) {
    // The chooser starts in the product root and leaves the process's current folder alone.
    std::string caminho;
    if (!DialogosLinkset().EscolheArquivo(Msg(700), DiretorioRaiz(), Msg(701) + " (*)", false,
                                          &caminho))
        return;
    EditArquivoCertSSl->setText(ParaQt(caminho));
    EditArquivoCertSSlChange(EditArquivoCertSSl);
}

bool Tf_Comunicacao::NomesPareados(const std::string& rede, const std::string& codigo_if) {
    const std::string r = Maiusculas(RetiraBrancos(rede));
    const std::string i = Maiusculas(RetiraBrancos(codigo_if));
    return (r == "BOD" && i == "BODCREDITO") || (r == "CPMARISA" && i == "CPRESENTEMARISA");
}

// ---- Sub-network 02 -------------------------------------------------------------------------

void Tf_Comunicacao::GravaSubRede2_X25() {
    BackupArquivoComunic(DiretorioRaiz());
    if (Modelo == nullptr) return;
    const std::string nome = Modelo->NomeIFAparado(IFAtual);
    if (TComunicacao::NomeAlternativoIF(IFAtual).empty() && IFAtual <= 281 && nome.empty()) return;
    Modelo->GravaConfComIF(IFAtual, "SubRede_01",
                           Apara(texto(EditEnderecoRemoto)) + ":" + Apara(texto(EditUserData)) + ";");
    Modelo->GravaConfComIF(IFAtual, "SubRede_02",
                           Apara(texto(EditEnderecoRemoto_SubRede2)) + ":" +
                               Apara(texto(EditUserData_SubRede2)) + ";");
}

void Tf_Comunicacao::GravaSubRede2_TcpIp() {
    BackupArquivoComunic(DiretorioRaiz());
    if (Modelo == nullptr || Apara(Modelo->NomeIFAparado(IFAtual)).empty()) return;
    // An SSL entry keeps its sets from the SSL page, whose fields its checks went through.
    const bool ssl = PageControl->currentWidget() == TabSheetSSL;
    const std::string principal =
        ssl ? valor_tcpip(EditEndereco1Roteador_SSL, EditPorta1Roteador_SSL,
                          EditEndereco2Roteador_SSL, EditPorta2Roteador_SSL)
            : valor_tcpip(EditEndereco1Roteador, EditPorta1Roteador, EditEndereco2Roteador,
                          EditPorta2Roteador);
    const std::string segunda =
        ssl ? valor_tcpip(EditEndereco1_SubRede2_SSL, EditPorta1_SubRede2_SSL,
                          EditEndereco2_SubRede2_SSL, EditPorta2_SubRede2_SSL)
            : valor_tcpip(EditEndereco1_SubRede2, EditPorta1_SubRede2, EditEndereco2_SubRede2,
                          EditPorta2_SubRede2);
    Modelo->GravaConfComIF(IFAtual, "SubRede_01", principal);
    Modelo->GravaConfComIF(IFAtual, "SubRede_02", segunda);
}

void Tf_Comunicacao::CarregaSubRede2_X25() {
    if (!SubRedeHabilitada()) return;
    EditEnderecoRemoto_SubRede2->clear();
    EditUserData_SubRede2->clear();
    if (Modelo->NomeIFAparado(IFAtual).empty()) return;
    const std::string valor = Apara(Modelo->LeConfComIF(IFAtual, "SubRede_02")) + ";";
    if (valor.find('.') != std::string::npos || valor.size() <= 5) return;
    std::string endereco, dado, resto;
    separa_par(valor, endereco, dado, resto);
    EditEnderecoRemoto_SubRede2->setText(ParaQt(endereco));
    EditUserData_SubRede2->setText(ParaQt(dado));
}

void Tf_Comunicacao::CarregaSubRede2_TcpIp(int pagina) {
    if (!SubRedeHabilitada()) return;
    const bool ssl = pagina == 9;
    QLineEdit* e1 = ssl ? EditEndereco1_SubRede2_SSL : EditEndereco1_SubRede2;
    QLineEdit* p1 = ssl ? EditPorta1_SubRede2_SSL : EditPorta1_SubRede2;
    QLineEdit* e2 = ssl ? EditEndereco2_SubRede2_SSL : EditEndereco2_SubRede2;
    QLineEdit* p2 = ssl ? EditPorta2_SubRede2_SSL : EditPorta2_SubRede2;
    for (QLineEdit* campo : {e1, p1, e2, p2}) campo->clear();
    if (Modelo->NomeIFAparado(IFAtual).empty()) return;
    const std::string valor = Apara(Modelo->LeConfComIF(IFAtual, "SubRede_02")) + ";";
    std::string endereco, porta, resto;
    separa_par(valor, endereco, porta, resto);
    if (!ValidaEnderecoIP(endereco)) return;
    e1->setText(ParaQt(endereco));
    p1->setText(ParaQt(porta));
    if (resto.find(':') == std::string::npos) return;
    std::string ignorado;
    separa_par(resto, endereco, porta, ignorado);
    if (!ValidaEnderecoIP(endereco)) return;
    e2->setText(ParaQt(endereco));
    p2->setText(ParaQt(porta));
}

void Tf_Comunicacao::ExcluiSubRede2() {
    if (Modelo == nullptr || Modelo->NomeIFAparado(IFAtual).empty()) return;
    // A value that is not a number reads as 0 (sub-network 02 off).
    if (TComunicacao::TextoParaInteiro(Modelo->LeConfComIF(IFAtual, "HabilitaSubRede")) != 1)
        return;
    Modelo->ApagaConfComIF(IFAtual, "SubRede_01");
    Modelo->ApagaConfComIF(IFAtual, "SubRede_02");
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
