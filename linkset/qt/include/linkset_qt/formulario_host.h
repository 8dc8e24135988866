// FormularioHost, what the host-interface, PDV-interface and store forms share: a dialog without
// a close button that the configurator host creates by class name and that is left only through
// its own Retornar; the model it builds from the host record, its event-log writer, its Yes/No
// questions (captioned with message 8, buttons reading messages 219 and 220) and its boxes.
//
// Escape from the form or any of its controls goes to TeclaEscape (nothing by default: a form
// whose Cancelar answers Escape says so). Runs on the GUI thread.
#pragma once

#include <QDialog>

#include <initializer_list>
#include <memory>
#include <string>

#include "linkset/comunicacao.h"
#include "ui/dialogs.h"

class QHBoxLayout;
class QPushButton;
class TEvtLogLinkset;
class TInternacional;

class FormularioHost : public QDialog {
  public:
    ~FormularioHost() override;

    // Message 2049: the Yes and No buttons of the next question read messages 219 and 220 (the
    // settings form sets its questions up the same way).
    static void WMHackBox();

    std::unique_ptr<TComunicacao> Modelo;  // built when shown in host mode, freed on Retornar
    bool ModoHost = false;
    std::unique_ptr<TEvtLogLinkset> EvtLog;

  protected:
    // dono null: the library's window owner.
    FormularioHost(QWidget* dono, const char* nome, const std::string& titulo);

    // The creation step every such form runs once its controls exist: the event-log writer for
    // the application's title and executable, the translation, the key preview.
    void IniciaFormulario(std::unique_ptr<TInternacional>& tradutor);
    // The host-mode start: Modelo from CriaModeloDoHost (linkset/hospedeiro.h), not loaded.
    void CriaModeloHost();
    // A push button named nome with the Windows-1252 caption rotulo, child of pai; never the
    // form's default button (Enter in a field clicks nothing).
    static QPushButton* CriaBotao(QWidget* pai, const char* nome, const char* rotulo);
    // The form's row of buttons: pushed to the right, in the order given.
    static QHBoxLayout* LinhaBotoes(std::initializer_list<QPushButton*> botoes);
    // WMHackBox, then the question with Yes and No (padrao: the button Enter presses); true for
    // Yes.
    bool Pergunta(const std::string& texto, uint32_t padrao = BOTAO_SIM);
    bool Pergunta(int mensagem, uint32_t padrao = BOTAO_SIM);
    // A box captioned with message 8 and an OK button.
    void Mostra(const std::string& texto, IconeDialogo icone = IconeDialogo::Nenhum);
    // A refused entry: beep, box with the message, focus on the control; always false.
    bool Recusa(int mensagem, QWidget* foco, IconeDialogo icone = IconeDialogo::Informacao);
    // The entry goes to the event log (type 4, severity 1); an empty text writes nothing.
    void RegistraLog(const std::string& texto);
    // Closes the form; in host mode frees the model and reports code 0 to the host.
    void Encerra();
    // The character a key press hands a control's key-press rule: one Windows-1252 byte, Tab,
    // Escape, Delete, the edit's own commands (fcomunicacao::ComandoDeEdicao) and Alt keys
    // excepted (they are no typed characters); false for any other key.
    static bool CaractereDigitado(const QEvent* evento, char& caractere);
    // Escape pressed on the form or a control; true when it was used.
    virtual bool TeclaEscape() { return false; }

    // Escape (TeclaEscape) and an Alt letter no accelerator took, which a text field would
    // type, are swallowed.
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;
    void reject() override;

  private:
    bool pode_fechar_ = false;
};
