// What a small dialog of the main window asks of its view: to be shown modally, closed, refreshed
// from its controller's state and to move the focus. The controllers of these dialogs are
// toolkit-free (their state is plain fields); the Qt side implements this interface, tests use
// a scripted one.
#pragma once

#include <string>

class VisaoFormulario {
  public:
    virtual ~VisaoFormulario() = default;
    // Shows the dialog modally and returns when it is closed.
    virtual void ShowModal() = 0;
    // Closes the dialog (from a button's event).
    virtual void Fecha() = 0;
    // Copies the controller's state into the widgets.
    virtual void Atualiza() {}
    // Gives the focus to the control of that name (its form name, e.g. "ed_nsuhost").
    virtual void Foco(const std::string& /*controle*/) {}
    // Moves the focus to the next control in tab order.
    virtual void ProximoControle() {}
};
