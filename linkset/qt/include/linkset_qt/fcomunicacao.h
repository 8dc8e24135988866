// Tf_Comunicacao, the communication settings form of one (network, IF) pair: one page per kind of
// host interface (X.25, TCP/IP, SSL, Web Services) and an informative page in a stacked widget,
// chosen through the host-interface combo box; the pages are loaded from the comunic.cnf model
// and confcom.ini, the Salvar/Cancelar/Excluir buttons follow the unsaved changes, and the field
// rules guard what each field accepts.
//
// Made two ways: by the model (MostraFormularioComunicacao, installed as the model's form: shown
// modally, the caller reads ResultadoGravacao), or by the configurator host by class name, without
// a model (host mode: the form builds its own model from the host record at FormShow and
// reports to the host through the host callback: 100 hints, 1 shown, 0 closing).
//
// Widgets carry the form's control names as objectName (the translator's keys). There is no
// close button: the form is left through its Retornar buttons or the informative page's
// Cancelar. Every Yes/No question is a box captioned with message 8 whose buttons read messages
// 219 and 220. Runs on the GUI thread.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "linkset/comunicacao.h"
#include "linkset/regras_comunicacao.h"
#include "ui/dialogs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class TEvtLogLinkset;
class TInternacional;
class TLogComunicacao;
class TJanelaWeb;
class TRegrasWebServices;
struct TPaginaWeb;

// A titled group of radio buttons whose choice is an item index (-1: none).
class GrupoRadio : public QGroupBox {
  public:
    GrupoRadio(const QString& titulo, const QStringList& itens, QWidget* pai);
    int ItemIndex() const;
    void DefineItemIndex(int indice);
    QButtonGroup* Botoes() const { return botoes_; }
    QRadioButton* Botao(int indice) const;
    int Quantidade() const;

  private:
    QButtonGroup* botoes_;
};

class Tf_Comunicacao : public QDialog {
  public:
    // The model case: the form edits modelo (owned by the caller) and saves into caminho.
    Tf_Comunicacao(QWidget* proprietario, const std::string& caminho, const std::string& titulo,
                   TComunicacao* modelo);
    // Host mode: created by class name; builds its own model at FormShow.
    explicit Tf_Comunicacao(QWidget* proprietario);
    ~Tf_Comunicacao() override;

    // ---- Events ----
    void FormCreate();
    void FormShow();
    // The form shown with no settings: every control off but Retornar (a pair the host may not
    // configure, a change of the settings not concluded).
    void AbreSemConfiguracao();
    void FormDestroy();
    // Enter (13) moves the focus to the next control, as Tab does; true when swallowed.
    bool FormKeyDown(int tecla);

    // ---- The frame ----
    void MontaTela(QObject* sender);
    void ComboBoxInterfaceComunicChange(QObject* sender);
    void HabilitaBotoesGravacao(bool estado);
    void IndicaAlteracao();
    // Commits (the model's GravaConfiguracao) or asks before dropping the changes; false when
    // leaving may not continue (the question was answered No, or the commit failed).
    bool FinalizaEdicao(bool gravar);
    void LimpaTela();
    void ExcluiConfiguracaoRede(QObject* sender);
    void ButtonMensagem_CancelarClick();
    // Keeps the form on the screen after a move.
    void WMMove();
    // Before each Yes/No question: the question's Yes and No buttons read messages 219 and 220.
    void WMHackBox();

    // ---- Field rules ----
    void EditEndereco1RoteadorKeyPress(QObject* sender, char& tecla);
    void EditEndereco1Roteador_SSLKeyPress(QObject* sender, char& tecla);
    void EditEndereco2Roteador_SSLKeyPress(QObject* sender, char& tecla);
    void EditPorta1RoteadorKeyPress(QObject* sender, char& tecla);
    void EditEnderecoRemotoKeyPress(QObject* sender, char& tecla);
    void EditUserDataKeyPress(QObject* sender, char& tecla);
    void EditIP_1KeyPress(QObject* sender, char& tecla);
    void EditIP_2KeyPress(QObject* sender, char& tecla);
    void EditIP_3KeyPress(QObject* sender, char& tecla);
    void EditIP_4KeyPress(QObject* sender, char& tecla);
    void EditIP_1KeyDown(QObject* sender, int& tecla);
    void EditIP_2KeyDown(QObject* sender, int& tecla);
    void EditIP_3KeyDown(QObject* sender, int& tecla);
    void EditIP_4KeyDown(QObject* sender, int& tecla);
    void EditPortaKeyPress(QObject* sender, char& tecla);
    void EditPortaKeyDown(QObject* sender, int& tecla);
    void Edit_URLKeyPress(QObject* sender, char& tecla);
    void Edit_URLKeyDown(QObject* sender, int& tecla);
    void Edit_URL_logonKeyPress(QObject* sender, char& tecla);
    void Edit_URL_logonKeyDown(QObject* sender, int& tecla);
    void Edit_URL_logon_secundarioKeyPress(QObject* sender, char& tecla);
    void Edit_URL_logon_secundarioKeyDown(QObject* sender, int& tecla);
    void RadioButton_ASCIIExit(QObject* sender);
    void RadioButton_BCDExit(QObject* sender);
    void RadioButtonBinario_HLExit(QObject* sender);
    void RadioButtonBinario_LHEnter(QObject* sender);
    void RadioButtonSemTamanho_SSLExit(QObject* sender);
    void Edit_ASCIIEnter(QObject* sender);
    void Edit_ASCIIExit(QObject* sender);
    void Edit_BCDEnter(QObject* sender);
    void Edit_BCDExit(QObject* sender);
    void RadioButtonCanal_0Click(QObject* sender);
    void RadioButtonCanal_0KeyDown(QObject* sender, int& tecla);
    void CheckBoxEnviaEndLocalClick(QObject* sender);
    void CheckBoxEnviaEndLocalKeyDown(QObject* sender, int& tecla);
    void CheckBoxEnviaEndLocalExit(QObject* sender);
    void CheckBoxSomaHeaderClick(QObject* sender);
    void CheckBoxSomaHeaderKeyDown(QObject* sender, int& tecla);
    void CheckBoxProtocolo2Click(QObject* sender);
    void CheckBoxProtocolo2KeyDown(QObject* sender, int& tecla);
    void RadioGroupCnfPortaClick(QObject* sender);
    void RadioGroupCnfPortaEnter(QObject* sender);
    void RadioGroupCnfPortaExit(QObject* sender);
    void RadioGroupTCPAEClick(QObject* sender);
    void RadioGroupTCPAEEnter(QObject* sender);
    void RadioGroupTCPAEExit(QObject* sender);
    void RadioGroupX25AEEnter(QObject* sender);
    void RadioGroupX25AEExit(QObject* sender);
    void CheckBox_ProxyClick(QObject* sender);
    void CheckBoxCertificadoClick(QObject* sender);
    // The hint of an address, port or user-data field: its message on entry, empty on exit.
    void CampoEnter(QObject* sender);
    void CampoExit(QObject* sender);

    // ---- Saving the network pages, sub-network 02 ----
    // Salvar of each page: the rules' save (TRegrasComunicacao::SalvaX25 and its twins); a
    // refusal focuses the control it names.
    void BitBtnX25_SalvarClick(QObject* sender);
    void BitBtnTcpIp_SalvarClick(QObject* sender);
    void BitBtnSSL_SalvarClick(QObject* sender);
    // Cancelar: with changes, question 118 (Yes reloads the page); without, reloads at once.
    void BitBtnX25_CancelarClick(QObject* sender);
    void BitBtnTcpIp_CancelarClick(QObject* sender);
    void BitBtnSSL_CancelarClick(QObject* sender);
    void BitBtnX25_ExcluirClick(QObject* sender);
    void BitBtnSSL_ExcluirClick(QObject* sender);
    // Retornar of the three pages: with changes, question 123 (No keeps the form); then closes.
    void BitBtnRetornarClick();
    // The forced exit (no host interface configured): presses the informative page's Cancelar.
    // While the form's start (FormShow) is still running, a box of it open, the exit waits for
    // the start to end: the form never closes, nor is deleted, under the show() that started it.
    void TimerSaidaForcadaTimer();
    void EditCodTefGwKeyPress(QObject* sender, char& tecla);
    void EditCodTefGwEnter(QObject* sender);
    void EditArquivoCertSSlChange(QObject* sender);
    void EditArquivoCertSSlKeyPress(QObject* sender, char& tecla);
    // The certificate chooser: a file under the product root into EditArquivoCertSSl.
    void BitBtnArquivoCertSSLClick(QObject* sender);
    void CarregaSubRede2_X25();
    // pagina 3 fills the TCP/IP page's sub-network 02 fields, 9 the SSL page's.
    void CarregaSubRede2_TcpIp(int pagina);
    // Locks every input of the X.25, TCP/IP and SSL pages (greyed).
    void BloqueiaPaginasRede();

    // ---- Shared channel ----
    void CanalCompartilhado_LerLinkset();
    // pagina: 1 X.25, 3 TCP/IP, 9 SSL.
    void CanalCompartilhado_HabilitaComponentes(const std::string& nome_if, bool compartilhado,
                                                int pagina);

    // ---- Web Services page ----
    // The page edits the IF's module INI config/<IF>/Comunic.ini (URLs scrambled and in hex,
    // the proxy, the certificate flags) and two certificate lists, each a saved set and a
    // working copy; TRegrasWebServices (linkset/regras_web_services.h) reads, checks and writes
    // them, the page shows and forwards. The operations taking a suffix act only for "" (the
    // main list) and "logon".
    //
    // Shows the page from the module INI (and moves an older "Certificado" folder into both
    // saved sets once).
    void MontaTelaWebServices();
    // The captions of the URL and URL Logon labels: the host's texts, else "URL:" and
    // "URL Logon:".
    void DefineNomeURLs();
    // Shows, hides and places the URL, proxy and certificate groups from the host settings and
    // the check boxes.
    void AjustaPosicaoTelaWebService();
    // Salvar: the URL check, the proxy check, then the module INI, the certificate sets, the
    // change-log entry and the IF's registration in comunic.cnf.
    void BitBtnWeb_SalvarClick(QObject* sender);
    // Cancelar: with changes, question 118 (No keeps them); then both working copies are
    // dropped and the page is shown again.
    void BitBtnWeb_CancelarClick(QObject* sender);
    // Retornar: with changes, question 123 (No keeps the form open); then both working copies
    // are dropped and the form closes.
    void BitBtnWeb_RetornarClick(QObject* sender);
    void BitBtnWeb_ExcluirClick(QObject* sender);
    // "&Incluir" of a list: chosen files are copied into its working copy (a file already there
    // is replaced only when the operator says so).
    void ProcuraArquivoClick(QObject* sender);
    // "&Excluir" of a list and a double click on its grid: the remembered row's file leaves the
    // working copy when the operator confirms.
    void BtnExcCertificadoClick(QObject* sender);
    void GridCertificadoDblClick(QObject* sender);
    // Remembers the row chosen in either grid.
    void GridCertificadoSelectCell(QObject* sender, int coluna, int linha);
    // Lists the working copy of a list (made from its saved set when missing) in its grid: n
    // files give n + 1 rows.
    void MontaListaCertificados(const std::string& sufixo, const std::string& nome_if);
    // Deletes the working copy of a list.
    void ResetaListaCertificados(const std::string& sufixo, const std::string& nome_if);

    // The host record's preamble: at most 6 characters, to the first NUL.
    static std::string PreambuloHost();
    // A text of the host record; "" for none.
    static std::string TextoHost(const char* texto);

    // ---- State ----
    QWidget* Proprietario = nullptr;
    std::string TituloForm;
    std::string CaminhoArquivo;
    TComunicacao* Modelo = nullptr;
    std::unique_ptr<TComunicacao> ModeloCanal;
    int QtdeInterfacesHost = 0;
    int TipoInterfaceSelecionada = -1;
    bool Alterado = false;
    bool ModoHost = false;
    bool CarregaModelo = false;
    int IFAtual = 0;
    int RedeAtual = 0;
    bool UsaCanalCompartilhado = false;
    bool ResultadoGravacao = false;
    std::unique_ptr<TEvtLogLinkset> EvtLog;  // the settings-change event log of the change-log texts

    // ---- Controls (named as the form names them) ----
    QComboBox* ComboBoxInterfaceComunic = nullptr;
    QStackedWidget* PageControl = nullptr;
    QTimer* TimerSaidaForcada = nullptr;
    QWidget* TabSheetX25 = nullptr;
    QWidget* TabSheetTcpIp = nullptr;
    QWidget* TabSheetSSL = nullptr;
    QWidget* TabSheet_WebServices = nullptr;
    QWidget* TabSheetMensagem = nullptr;
    // X.25
    QLineEdit* EditEnderecoLocal = nullptr;
    GrupoRadio* RadioGroupX25AE = nullptr;
    QGroupBox* GroupBox7 = nullptr;
    QLineEdit* EditEnderecoRemoto = nullptr;
    QLineEdit* EditUserData = nullptr;
    QGroupBox* GroupBox8 = nullptr;
    QLineEdit* EditEnderecoRemoto_SubRede2 = nullptr;
    QLineEdit* EditUserData_SubRede2 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QCheckBox* CheckBoxEnviaEndLocal = nullptr;
    QRadioButton* RadioButtonCanal_0 = nullptr;
    QRadioButton* RadioButtonCanal_1 = nullptr;
    QPushButton* BitBtnX25_Salvar = nullptr;
    QPushButton* BitBtnX25_Cancelar = nullptr;
    QPushButton* BitBtnX25_Excluir = nullptr;
    QPushButton* BitBtn1 = nullptr;  // Retornar of the X.25 page
    // TCP/IP
    QGroupBox* GroupBox5 = nullptr;
    QLineEdit* EditEndereco1Roteador = nullptr;
    QLineEdit* EditEndereco2Roteador = nullptr;
    QLineEdit* EditPorta1Roteador = nullptr;
    QLineEdit* EditPorta2Roteador = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLineEdit* EditEndereco1_SubRede2 = nullptr;
    QLineEdit* EditEndereco2_SubRede2 = nullptr;
    QLineEdit* EditPorta1_SubRede2 = nullptr;
    QLineEdit* EditPorta2_SubRede2 = nullptr;
    QGroupBox* GroupBoxTcpIpDireto = nullptr;
    QRadioButton* RadioButtonBinario_HL = nullptr;
    QRadioButton* RadioButtonBinario_LH = nullptr;
    QRadioButton* RadioButton_ASCII = nullptr;
    QLineEdit* Edit_ASCII = nullptr;
    QRadioButton* RadioButton_BCD = nullptr;
    QLineEdit* Edit_BCD = nullptr;
    QGroupBox* GroupBoxSomaHeader = nullptr;
    QCheckBox* CheckBoxSomaHeader = nullptr;
    QGroupBox* GroupBoxCriptoGateway = nullptr;
    QCheckBox* CheckBoxHabKorvoGW = nullptr;
    QCheckBox* CheckBoxProtocolo2 = nullptr;
    QLabel* LabelPreambulo = nullptr;
    GrupoRadio* RadioGroupTCPAE = nullptr;
    GrupoRadio* RadioGroupCnfPorta = nullptr;
    QGroupBox* GroupBoxCodTefGw = nullptr;
    QLabel* LabelCodTefGw = nullptr;
    QLineEdit* EditCodTefGw = nullptr;
    QPushButton* BitBtnTcpIp_Salvar = nullptr;
    QPushButton* BitBtnTcpIp_Cancelar = nullptr;
    QPushButton* BitBtnTcpIp_Excluir = nullptr;
    QPushButton* BitBtnRetornar = nullptr;  // Retornar of the TCP/IP page
    // SSL
    QGroupBox* GroupBox13 = nullptr;
    QLineEdit* EditEndereco1Roteador_SSL = nullptr;
    QLineEdit* EditEndereco2Roteador_SSL = nullptr;
    QLineEdit* EditPorta1Roteador_SSL = nullptr;
    QLineEdit* EditPorta2Roteador_SSL = nullptr;
    QGroupBox* GroupBox12 = nullptr;
    QLineEdit* EditEndereco1_SubRede2_SSL = nullptr;
    QLineEdit* EditEndereco2_SubRede2_SSL = nullptr;
    QLineEdit* EditPorta1_SubRede2_SSL = nullptr;
    QLineEdit* EditPorta2_SubRede2_SSL = nullptr;
    QGroupBox* GroupBox10 = nullptr;
    QRadioButton* RadioButtonSemTamanho_SSL = nullptr;
    QRadioButton* RadioButtonBinario_HL_SSL = nullptr;
    QRadioButton* RadioButtonBinario_LH_SSL = nullptr;
    QRadioButton* RadioButton_ASCII_SSL = nullptr;
    QLineEdit* Edit_ASCII_SSL = nullptr;
    QRadioButton* RadioButton_BCD_SSL = nullptr;
    QLineEdit* Edit_BCD_SSL = nullptr;
    QGroupBox* GroupBoxSomaHeaderSSL = nullptr;
    QCheckBox* CheckBoxSomaHeaderSSL = nullptr;
    QGroupBox* GroupBox11 = nullptr;
    QLineEdit* EditArquivoCertSSl = nullptr;
    QPushButton* BitBtnArquivoCertSSL = nullptr;
    QLabel* LabelPreambuloSSL = nullptr;
    GrupoRadio* RadioGroupSSLAE = nullptr;
    QPushButton* BitBtnSSL_Salvar = nullptr;
    QPushButton* BitBtnSSL_Cancelar = nullptr;
    QPushButton* BitBtnSSL_Excluir = nullptr;
    QPushButton* BitBtn2 = nullptr;  // Retornar of the SSL page
    // Web Services
    QLineEdit* Edit_URL = nullptr;
    QLineEdit* Edit_URL_secundario = nullptr;
    QLineEdit* Edit_URL_logon = nullptr;
    QLineEdit* Edit_URL_logon_secundario = nullptr;
    QCheckBox* CheckBox_Proxy = nullptr;
    QGroupBox* GB_comunic_prim = nullptr;
    QGroupBox* GB_comunic_sec = nullptr;
    QGroupBox* GB_Proxy = nullptr;
    QGroupBox* Gb_certificado = nullptr;
    QGroupBox* Gb_certificadologon = nullptr;
    QLabel* Label_URL = nullptr;
    QLabel* Label_URL_secundario = nullptr;
    QLabel* Url_term_prim = nullptr;
    QLabel* Url_term_secundario = nullptr;
    QPushButton* BtnCertificado = nullptr;
    QPushButton* BtnExcCertificado = nullptr;
    QPushButton* BtnCertificadoLogon = nullptr;
    QPushButton* BtnExcCertificadoLogon = nullptr;
    int LinhaCertificado = 0;  // the row last chosen in either certificate grid
    QLineEdit* EditIP_1 = nullptr;
    QLineEdit* EditIP_2 = nullptr;
    QLineEdit* EditIP_3 = nullptr;
    QLineEdit* EditIP_4 = nullptr;
    QLineEdit* EditPorta = nullptr;
    QCheckBox* CheckBoxCertificado = nullptr;
    QCheckBox* CheckBoxCertificadoLogon = nullptr;
    QTableWidget* GridCertificado = nullptr;
    QTableWidget* GridCertificadoLogon = nullptr;
    QPushButton* BitBtnWeb_Salvar = nullptr;
    QPushButton* BitBtnWeb_Cancelar = nullptr;
    QPushButton* BitBtnWeb_Excluir = nullptr;
    QPushButton* BitBtnWebRetornar = nullptr;
    // Informative page
    QLabel* LabelMensagem = nullptr;
    QPushButton* ButtonMensagem_Cancelar = nullptr;

    // The page's tab is shown (a page without its tab cannot be chosen).
    bool AbaVisivel(QWidget* pagina) const;
    // The page values as the widgets hold them (what the savers hand the model).
    TPaginaX25 PegaX25() const;
    TPaginaTcpIp PegaTcpIp() const;
    TPaginaSsl PegaSsl() const;

  protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void moveEvent(QMoveEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;
    void reject() override;

  private:
    // The model the page switch works on: the shared channel's or the form's own.
    TComunicacao* ModeloDaTela() const;
    int NivelOperador() const;
    // The combo box, the stacked widget and the timer, then each page with its controls.
    void ConstroiTela();
    void ConstroiPaginaX25();
    void ConstroiPaginaTcpIp();
    void ConstroiPaginaSsl();
    void ConstroiPaginaWebServices();
    void ConstroiPaginaMensagem();
    void LigaRegras();
    void MostraConjuntoCaracteres(const TComunicacao& modelo);
    void MostraAba(QWidget* pagina, const std::string& titulo);
    void EscondeAbas();
    void RegraBotoes(const std::string& nome_if, bool compartilhado, char primeiro);
    // What the page switch found for the chosen item, for the routine of its page.
    struct TrocaPagina {
        TComunicacao* Modelo = nullptr;  // the model the page shows
        std::string Titulo;              // the item's first 50 characters: the page's caption
        TEscolhaInterface Escolha;       // the chosen host interface
        std::string NomeIF;              // the trimmed IF name
        bool IFConhecido = true;         // the IF has a name
        int Rede = 0;                    // the pair whose settings the page shows
        int CodigoIF = 0;
        bool Carrega = false;  // the page is loaded from the model (else it starts empty)
        bool SubRede = false;  // sub-network 02 is on
    };
    // The IF's name (message 689 without one) and the chosen interface; false when no page can
    // show it (message 112, except for the product's own IF): the switch stops.
    bool EscolheTroca(TrocaPagina& troca);
    // The page of each class with its tab: enabled, loaded or emptied, sub-network 02 shown.
    void MostraPaginaX25(const TrocaPagina& troca);
    void MostraPaginaSsl(const TrocaPagina& troca);
    void MostraPaginaTcpIp(const TrocaPagina& troca);
    // What the chosen kind enables on the TCP/IP page.
    void HabilitaTcpIp(const THabilitacaoTcpIp& habilitacao);
    // The main and sub-network 02 group titles, the second group shown, while sub-network 02 is
    // on; carga_vendas: the "Carga de Tabelas" and "Transações de Vendas" pair.
    void TitulosSubRede(const TrocaPagina& troca, QGroupBox* principal, QGroupBox* sub, bool carga_vendas);
    // The focus on the first field of page 1 (X.25, when enabled), 3 (TCP/IP) or 9 (SSL).
    void FocaPagina(int pagina);
    // Operator levels 2 and 4 change neither the port settings nor the size formats.
    void LimitaNivelOperador();
    void EsvaziaPagina(QWidget* pagina, bool desabilita);
    void TituloCriptoGateway();
    // The page values to and from the widgets.
    void PoeX25(const TPaginaX25& p);
    void PoeTcpIp(const TPaginaTcpIp& p);
    void PoeSsl(const TPaginaSsl& p);
    void Dica(int mensagem);
    // The question with Yes and No; padrao is the button Enter presses. True for Yes.
    bool Pergunta(int mensagem, uint32_t padrao = BOTAO_SIM);
    void Fecha();
    // Closes the form; in host mode frees the model and tells the host.
    void Encerra();
    // Binds the buttons and fields of the saving work.
    void LigaGravacao();
    // Binds the buttons, check boxes and grids of the Web Services page.
    void LigaWebServices();
    // The model whose host settings the Web Services page follows.
    const TComunicacao& ModeloWeb() const;
    // The trimmed IF name the Web Services page works on; empty when it cannot name a folder.
    std::string NomeIFWeb() const;
    // The rules of the Web Services page for the IF it works on (nome_if: for that IF), with
    // this window's state.
    TRegrasWebServices RegrasWeb() const;
    TRegrasWebServices RegrasWeb(const std::string& nome_if) const;
    // The Web Services page values to and from the widgets.
    TPaginaWeb PegaWeb() const;
    void PoeWeb(const TPaginaWeb& pagina);
    // The grid, the check box of a list (nullptr for another suffix).
    QTableWidget* GradeCertificados(const std::string& sufixo) const;
    // The list of the suffix's certificates of an IF as the page shows it; null when there is no
    // such list or no IF, or for the logon list while the logon certificates are hidden.
    QTableWidget* GradeMostrada(const std::string& sufixo, const std::string& nome_if) const;
    // Removes the remembered row's file of the list named by the control (name without
    // prefixo).
    void ExcluiCertificadoEscolhido(QObject* sender, const std::string& prefixo);
    // The rules of the form's IF and network over the form's model (which must be there).
    TRegrasComunicacao RegrasComunicacao() const;
    // What a save reads from each network page.
    TTelaX25 TelaX25() const;
    TTelaTcpIp TelaTcpIp() const;
    TTelaSsl TelaSsl() const;
    // A refused save: the focus on the control the refusal names on pagina; true when refused.
    bool Recusou(const TRecusa& recusa, QWidget* pagina);
    // The IF name a save, the shared channel and the change log go by.
    std::string NomeIFGravacao() const;
    // The chosen host-interface item and the change log, for a save.
    TEscolhaGravacao EscolhaGravacao();
    // Shows how a save of pagina ended; salvar is the page's Salvar.
    void MostraGravacao(const TGravacao& gravacao, QWidget* pagina, QPushButton* salvar);
    // Undoes BloqueiaPaginasRede when the IF's own interface is chosen again.
    void DesbloqueiaPaginasRede();
    // The change-log text of deleting the entry of a class from the pages (empty: no entry).
    std::string TextoExclusao(int classe) const;
    // The change-log builder over the model, the form's IF and the chosen host interface.
    TLogComunicacao LogComunicacao() const;
    void RegistraLog(const std::string& texto);

    // Handlers of each control, called by the event filter.
    struct Regras {
        std::function<void(QObject*, char&)> KeyPress;
        std::function<void(QObject*, int&)> KeyDown;
        std::function<void(QObject*)> Enter;
        std::function<void(QObject*)> Exit;
    };
    std::map<QObject*, Regras> regras_;
    std::map<QObject*, int> dicas_;  // hint message of each field
    std::map<QWidget*, bool> abas_;
    std::unique_ptr<TComunicacao> modelo_proprio_;  // host mode
    std::unique_ptr<TInternacional> tradutor_;
    bool pode_fechar_ = false;
    bool mostrado_ = false;
    bool iniciando_ = false;       // FormShow is running
    bool saida_adiada_ = false;    // the forced exit came while it ran
    bool combo_preenchido_ = false;  // the combo box holds the model's items, not the designed ones
    bool paginas_bloqueadas_ = false;  // BloqueiaPaginasRede locked the network pages
    bool web_ajustada_ = false;  // the Web Services page took the combo box's room
    std::string nome_if_web_;    // the IF name the Web Services page was shown with
    // This window's state on the Web Services page (its working folder, what it read), made at
    // the page's first use and gone, with its folder, with the form.
    mutable std::unique_ptr<TJanelaWeb> janela_web_;
};

// Shows the settings form modally for a loaded model; true when it saved. Shows nothing and
// returns false without a Qt application.
bool MostraFormularioComunicacao(TComunicacao& modelo);
// The form in host mode is made by CriaTf_Comunicacao (linkset_qt/biblioteca.h), the factory of the
// form class "Tf_Comunicacao".
