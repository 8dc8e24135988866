// The dialog "Manutenção de pendências": the local decision on a pending transaction.
#include "relkorvo/kor_pend.h"

#include <string>

#include "runtime/cp1252.h"
#include "ui/dialogs.h"

namespace {

constexpr std::string_view kTituloPergunta = "Manutenção de pendências do Korvo"_w1252;

}  // namespace

// Each activation clears both marks, so a dialog closed without a confirmed answer reports neither
// decision; the focus starts on the give-up button.
void TF_kor_pend::FormActivate() {
    topo = 188;
    esquerda = 152;
    marca_confirma = false;
    marca_cancela = false;
    foco_desiste = true;
}

void TF_kor_pend::desisteClick() { fecha_dialogo(); }

// The mark is set only when a dialog service exists and the user says yes; the dialog closes
// either way.
void TF_kor_pend::confirma_oklc() {
    if (dialogs_ != nullptr &&
        dialogs_->Pergunta(std::string(kTituloPergunta), "Confirma EFETUADA LOCAL?"))
        marca_confirma = true;
    fecha_dialogo();
}

void TF_kor_pend::confirma_cllc() {
    if (dialogs_ != nullptr &&
        dialogs_->Pergunta(std::string(kTituloPergunta), "Confirma CANCELAMENTO LOCAL?"))
        marca_cancela = true;
    fecha_dialogo();
}
