// Tf_InterfacePDVKorvo, the PDV-interface form: how the shop's PDV processes exchange messages
// with the switch (TCP/IP, the switch's files or other files, the two folders and the base name
// of the files) and whether the messages are coded; the one type-3 record of comunic.cnf.
// Created by the configurator host by class name (host mode). It shows the record and forwards
// its buttons; the rules, the writes and the change-log entries are TRegrasInterfacePDV's
// (linkset/regras_interface_pdv.h).
#pragma once

#include <string>

#include "linkset/regras_interface_pdv.h"
#include "linkset_qt/formulario_host.h"

class GrupoRadio;
class QGroupBox;
class QLineEdit;
class QPushButton;

class Tf_InterfacePDVKorvo : public FormularioHost {
  public:
    explicit Tf_InterfacePDVKorvo(QWidget* dono = nullptr);
    ~Tf_InterfacePDVKorvo() override;

    void FormCreate();
    void FormDestroy();
    void FormShow();
    // Both radio groups: marks the change; the communication type also enables the file fields.
    void RadioGroupTipoComunicClick(QObject* sender);
    // The three edits: marks the change (keys are not filtered).
    void Edit_PDV_KorvoKeyPress(QObject* sender, char& tecla);
    void BitBtn_PDV_KorvoClick(QObject* sender);
    void BitBtn_Korvo_PDVClick(QObject* sender);
    void BitBtnSalvarClick(QObject* sender);
    void BitBtnExcluirClick(QObject* sender);
    void BitBtnCancelarClick(QObject* sender);
    void BitBtnRetornarClick(QObject* sender);

    void LimpaTela();
    // The change-log entry of what differs between the stored record and the form ("INCLUSAO",
    // or any other operation for a deletion); empty when nothing differs.
    std::string Monta_Msg_Log(const std::string& operacao) const;
    // The name of a communication type (tipo "C") or of a message type (any other).
    static std::string RetornaNomeRadioGroupTipo(int valor, const std::string& tipo);
    // Loads the model and shows its record; no change pending.
    void CarregaTela();
    void HabilitaArquivos(int tipo);
    void HabilitaBotoesGravacao(bool estado);

    bool Alterado = false;

    GrupoRadio* RadioGroupTipoComunic = nullptr;
    GrupoRadio* RadioGroupTipoMensagem = nullptr;
    QGroupBox* GroupBoxArquivos = nullptr;
    QLineEdit* Edit_PDV_Korvo = nullptr;
    QLineEdit* Edit_Korvo_PDV = nullptr;
    QLineEdit* EditNomeBase = nullptr;
    QPushButton* BitBtn_PDV_Korvo = nullptr;
    QPushButton* BitBtn_Korvo_PDV = nullptr;
    QPushButton* BitBtnExcluir = nullptr;
    QPushButton* BitBtnSalvar = nullptr;
    QPushButton* BitBtnCancelar = nullptr;
    QPushButton* BitBtnRetornar = nullptr;

  protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    bool TeclaEscape() override;

  private:
    void ConstroiTela();
    // The folder chooser of one edit (titulo: message 131 or 132).
    void EscolhePasta(QLineEdit* edit, int titulo);
    // The values of the controls for the rules.
    TTelaInterfacePDV Tela() const;
};
