// The dialog "Manutenção de pendências" (TF_kor_pend) without any toolkit: the user chooses
// whether the picked pending transaction is completed ("&Efetua local") or cancelled ("&Cancela
// local") locally, or gives up ("&Desiste"). Its result is the confirm or the cancel mark. The
// Qt view shows it modally, runs FormActivate and hands the buttons here; fecha closes it.
#pragma once

#include <cstdint>
#include <functional>

class Dialogs;

class TF_kor_pend {
  public:
    explicit TF_kor_pend(Dialogs* dialogs = nullptr) : dialogs_(dialogs) {}
    void DefineDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // Places the form, clears both marks and gives "&Desiste" the focus.
    void FormActivate();
    void btoklcClick() { confirma_oklc(); }
    void btcblcClick() { confirma_cllc(); }
    // Closes the dialog; both marks stay clear.
    void desisteClick();
    // Ask "Confirma EFETUADA LOCAL?" / "Confirma CANCELAMENTO LOCAL?"; Yes sets the mark; the
    // dialog closes either way.
    void confirma_oklc();
    void confirma_cllc();

    bool marca_confirma = false;
    bool marca_cancela = false;
    int32_t topo = 188;                 // screen position of the form
    int32_t esquerda = 152;
    bool foco_desiste = false;          // "&Desiste" has the focus
    // Closes the modal form (set by the view; unset, nothing).
    std::function<void()> fecha;

  private:
    void fecha_dialogo() {
        if (fecha) fecha();
    }
    Dialogs* dialogs_;
};
