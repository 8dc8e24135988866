// The switch-address dialog "Configuração de Comunicação " (TfrmConf_Tcpip) without any toolkit:
// it shows the address stored in ParamRel.cfg in ed_end_tcpip and writes the file anew on
// "&Confirma" (Tf_relat::GravaParamRel). The Qt view shows it modally and hands its events here;
// fecha closes it.
#pragma once

#include <functional>
#include <string>

class Tf_relat;

class TfrmConf_Tcpip {
  public:
    explicit TfrmConf_Tcpip(Tf_relat& principal) : principal_(principal) {}

    // Reads ParamRel.cfg (Tf_relat::LeParamRel), so the edit shows the stored address.
    void FormActivate();
    // Asks "Confirma a Configuração ?"; on Yes writes ParamRel.cfg; the dialog closes either way.
    void bt_confirmaClick();
    // Closes the dialog without writing.
    void bt_encerraClick();

    std::string ed_end_tcpip;           // the address edit
    std::function<void()> fecha;

  private:
    Tf_relat& principal_;
};
