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
// is made, else the window of pai. When it ends, that window, still shown and not hidden behind
// another modal window, is activated again (nothing is done when it is already active).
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
