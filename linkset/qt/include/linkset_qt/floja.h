// Tf_Loja, the store identification form: the 4-digit store code of the type-5 record of
// comunic.cnf, which the report program reads. Created by the configurator host by class name
// (host mode). It shows the code and forwards its buttons; the rules, the writes and the
// change-log entries are TRegrasLoja's (linkset/regras_loja.h).
#pragma once

#include <string>

#include "linkset_qt/formulario_host.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

class Tf_Loja : public FormularioHost {
  public:
    explicit Tf_Loja(QWidget* dono = nullptr);
    ~Tf_Loja() override;

    void FormCreate();
    void FormDestroy();
    void FormShow();
    // Marks the change; only digits and the control keys reach the edit (0: dropped).
    void EditLojaKeyPress(QObject* sender, char& tecla);
    void BitBtnSalvarClick(QObject* sender);
    void BitBtnCancelarClick(QObject* sender);
    void BitBtnExcluirClick(QObject* sender);
    void BitBtnRetornarClick(QObject* sender);
    // The change-log entry when the edit differs from the stored code ("INCLUSAO", or any other
    // operation for a deletion); empty when they are equal.
    std::string Monta_Msg_Log(const std::string& operacao) const;
    void HabilitaBotoesGravacao(bool estado);
    // The stored code, up to its first NUL, without the blanks around it.
    std::string LojaArmazenada() const;

    bool Alterado = false;

    QGroupBox* GroupBoxArquivos = nullptr;
    QLineEdit* EditLoja = nullptr;
    QPushButton* BitBtnRetornar = nullptr;
    QPushButton* BitBtnExcluir = nullptr;
    QPushButton* BitBtnSalvar = nullptr;
    QPushButton* BitBtnCancelar = nullptr;

  protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    bool TeclaEscape() override;

  private:
    void ConstroiTela();
    // The edit shows the stored code; no change pending.
    void MostraLoja();
};
