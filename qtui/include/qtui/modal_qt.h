// Modal windows that give the keyboard back. A desktop's window manager gives the keyboard back
// to the window a dialog came from when the dialog closes; an X server without one leaves it on
// the root window, where no key reaches the program until the user clicks a window. Every modal
// dialog, message box and file chooser of the programs runs through here, so the window that
// was active when it opened (else the window of its parent) is active again when it closes, on
// any desktop.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

// Remembers the window to give the keyboard back to while it lives: the active window when it
// is made, else the window of pai, else the window last given the keyboard back (still shown),
// which Qt may not count active yet when this one opens right after another. When it ends, the
// modal window then open (the only one Qt lets keys into), else that window when still shown,
// is activated again (also when Qt still counts it active: a window of another program, run and
// waited for meanwhile, may have had the keyboard).
class TecladoDevolvido {
  public:
    explicit TecladoDevolvido(QWidget* pai = nullptr);
    ~TecladoDevolvido();
    TecladoDevolvido(const TecladoDevolvido&) = delete;
    TecladoDevolvido& operator=(const TecladoDevolvido&) = delete;

  private:
    QPointer<QWidget> origem_;
};

// Runs dialogo modally (QDialog::exec) and gives the keyboard back to the window it came from.
// Returns what exec returns.
int ExecutaModal(QDialog& dialogo);

// Gives the keyboard back to janela after every modal dialog that Qt's own code opens over it
// and runs out of reach of ExecutaModal (the print preview's page setup and print dialogs, the
// boxes of a file chooser), and to each such dialog after the modal windows it opens in turn
// (the print dialog's file chooser, and that chooser's boxes): such a dialog, of a parent
// inside janela or inside a window opened from it, holds a TecladoDevolvido for its parent's
// window from when it is shown until it is hidden. Such a dialog's own message boxes (a chooser's
// "already exists" or "delete" question naming a file of the folder shown) show their texts as
// plain text (qtui/texto_simples_qt.h). The watch lives as long as janela.
void DevolveTecladoAposDialogos(QWidget* janela);
