// Tf_InterfaceKorvoHost, the host-interface form: the kind of each of the five listed host
// interfaces (slots 0 to 4; slot 4 is the shared interface) and the installation-wide gateway
// options of direct TCP/IP (section Gateway of confcom.ini). Created by the configurator host by
// class name; always in host mode. It shows the list and the boxes and forwards its buttons; the
// rules, the writes and the change-log entries are TRegrasInterfaceHost's
// (linkset/regras_interface_host.h).
#pragma once

#include <array>
#include <string>

#include "linkset/regras_interface_host.h"
#include "linkset_qt/formulario_host.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

class Tf_InterfaceKorvoHost : public FormularioHost {
  public:
    explicit Tf_InterfaceKorvoHost(QWidget* dono = nullptr);
    ~Tf_InterfaceKorvoHost() override;

    void FormCreate();
    void FormShow();
    void FormDestroy();
    // Fills the list from the model, remembers each slot's kind, selects slot linha (slot 0 when
    // out of range) with its kind and gateway boxes as stored; idle state.
    void MontaListaHosts(int linha = 0);
    void ListBoxHostsClick(QObject* sender);
    // Any kind radio button: its tag is the kind chosen for the selected slot.
    void RadioButtonInexistenteClick(QObject* sender);
    void CheckBoxKorvoGWClick(QObject* sender);
    void CheckBoxProtocolo2Click(QObject* sender);
    void MarcaAlteracaoInterface(bool estado);
    void MarcaAlteracaoGateway(bool estado);
    void BitBtnSalvarClick(QObject* sender);
    void BitBtnCancelarClick(QObject* sender);
    void BitBtnExcluirClick(QObject* sender);
    void BitBtnRetornarClick(QObject* sender);
    // The change-log entry of the slots whose kind differs from the loaded one ("INCLUSAO" or
    // any other operation for a deletion); empty when none differs. Recorded by the caller once
    // the file was written.
    std::string Monta_Msg_Log(const std::string& operacao) const;

    // The kind of a radio button (its tag; 10 for "Inexistente").
    static int Tag(const QRadioButton* botao);
    // The kind of slot i as ListBoxCodigoInterface holds it (0xFFFF: none).
    int CodigoInterface(int i) const;

    bool AlteradoInterface = false;
    bool AlteradoGateway = false;
    std::array<int, kSlotsInterfaceHost> TiposCarregados{};

    QStackedWidget* PageControlHost = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QListWidget* ListBoxHosts = nullptr;
    QListWidget* ListBoxCodigoInterface = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QRadioButton* RadioButtonInexistente = nullptr;
    QRadioButton* RadioButtonEicon = nullptr;
    QRadioButton* RadioButtonNetOpen = nullptr;
    QRadioButton* RadioButtonRoteadorKorvo = nullptr;
    QRadioButton* RadioButtonRoteadorCyclades = nullptr;
    QRadioButton* RadioButtonRBP = nullptr;
    QRadioButton* RadioButtonAligera = nullptr;
    QRadioButton* RadioButtonDireto = nullptr;
    QRadioButton* RadioButtonSSL = nullptr;
    QCheckBox* CheckBoxKorvoGW = nullptr;
    QCheckBox* CheckBoxProtocolo2 = nullptr;
    QPushButton* BitBtnSalvar = nullptr;
    QPushButton* BitBtnCancelar = nullptr;
    QPushButton* BitBtnExcluir = nullptr;
    QPushButton* BitBtnRetornar = nullptr;

  protected:
    void showEvent(QShowEvent* evento) override;

  private:
    void ConstroiTela();
    int SlotSelecionado() const;
    // The gateway boxes for kind tipo (TRegrasInterfaceHost::Gateway).
    void MostraGateway(int tipo);
    void DefineCodigoInterface(int i, int tipo);
    // Salvar and Cancelar usable while a change is pending (estado), Excluir and the list while
    // none is.
    void HabilitaBotoesGravacao(bool estado);
    // The values of the controls for the rules.
    TTelaInterfaceHost Tela() const;

    QButtonGroup* tipos_ = nullptr;
    bool mostrado_ = false;
};
