// TFormConfiguradorComunicacao, the read-only view of the communication configuration: the PDV
// interface in one line, the host interfaces in one list and every configured network
// ("Módulos") with its communication data in a second list. The host opens it from its menu
// (class name "TFormConfiguradorComunicacao"); other programs through VComunic.
//
// When shown it notifies the host (100 with an empty text, then 1), reads
// <root>/config/comunic.cnf through a TVComunicacao and fills the lists once; "&Retornar" closes
// it and notifies the host with 0. The view is a snapshot: there is no refresh.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;

class TFormConfiguradorComunicacao : public QDialog {
  public:
    explicit TFormConfiguradorComunicacao(QWidget* dono = nullptr);
    ~TFormConfiguradorComunicacao() override;

    // The form's show: notifies the host, sets Caminho to <root>/config/comunic.cnf and fills
    // the label and both lists from a TVComunicacao. Throws when the view cannot be built
    // (VComunic turns that into -100). Runs once; showing the form runs it when it has not run.
    void FormShow();
    // Closes the form, then notifies the host with 0.
    void BtnRetornarClick();

    std::string Caminho;  // set by VComunic, replaced when the form is shown

    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QTreeWidget* ListViewInterface = nullptr;
    QTreeWidget* ListViewModulos = nullptr;
    QPushButton* BtnRetornar = nullptr;

  protected:
    void showEvent(QShowEvent* evento) override;

  private:
    bool mostrado_ = false;
};
