// The search dialog "Pesquisa" (frmPesquisa) and the time-interval dialog "Intervalo por Hora"
// (frm_interv_horario) of the main window. Both start the listing themselves through the list
// button; the listing asks Tf_relat::Verifica_Pesquisa_Host_Valor whether a record matches the
// search and keeps, once the interval dialog was shown, only the records of its interval
// (the window's time filter, Tf_relat::Horario(), which this dialog sets).
//
// Time edits hold "HH:MM:SS"; an edit left empty holds kHoraVazia. Texts are Windows-1252
// bytes; everything runs on the one GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "relkorvo/formulario.h"

class Tf_relat;

// The text of an empty time edit.
inline constexpr const char* kHoraVazia = "  :  :  ";

// Reads a time of day "H:M:S" (each part one or two digits, blanks around them allowed) into
// seconds since midnight; false when it is none (25:00:00, empty parts, letters).
bool LeHoraDoDia(const std::string& texto, int32_t& segundos);

// The search dialog.
class TfrmPesquisa {
  public:
    explicit TfrmPesquisa(Tf_relat& janela) : janela_(janela) {}
    void DefineVisao(VisaoFormulario* visao) { visao_ = visao; }

    void FormActivate();
    void FormClose();
    void rb_nsuhostClick();
    void rb_valorClick();
    void rb_horarioClick();
    // Only digits and backspace (8) are typed: any other key becomes 5, which the edit ignores.
    void ed_nsuhostKeyPress(char& tecla);
    void msk_valorKeyPress(char& tecla);
    // The amount edit shows its digits as an amount (cents, decimal comma, thousands dots).
    void msk_valorKeyUp();
    // "&Pesquisar": lists by host NSU, amount or time; "Campo Vazio" without any.
    void BitBtn1Click();
    // Activation, the view's modal run, then the close.
    void ShowModal();

    bool rb_nsuhost = true;
    bool rb_valor = false;
    bool rb_horario = false;
    std::string ed_nsuhost;
    bool ed_nsuhost_visivel = true;
    std::string msk_valor;
    bool msk_valor_visivel = false;
    std::string msk_hora_inicial = kHoraVazia;
    std::string msk_hora_final = kHoraVazia;
    bool horas_visiveis = false;  // the two time labels and edits

  private:
    void foco(const char* controle);
    Tf_relat& janela_;
    VisaoFormulario* visao_ = nullptr;
};

// The time-interval dialog.
class Tfrm_interv_horario {
  public:
    explicit Tfrm_interv_horario(Tf_relat& janela) : janela_(janela) {}
    void DefineVisao(VisaoFormulario* visao) { visao_ = visao; }

    // Empties both edits and focuses the start.
    void FormActivate();
    // Enter (13) is consumed: an edit gets a Tab (the next control), as does any other sender.
    void FormKeyPress(char& tecla);
    // Leaving an edit: a time that is none gives its message, empties the edit and keeps the
    // focus there; an empty edit gets 00:00:00 (start) or 23:59:59 (end).
    void msk_hora_inicialExit();
    void msk_hora_finalExit();
    // "&Pesquisar": the interval is chosen, empty edits completed, the listing started.
    void bt_pesquisarClick();
    void ShowModal();

    std::string msk_hora_inicial = kHoraVazia;
    std::string msk_hora_final = kHoraVazia;

  private:
    bool sai_da_hora(std::string& edit, const char* mensagem, const char* padrao,
                     const char* controle);
    // Publishes the edits to the listing's interval (normalised when they read as times).
    void publica();
    Tf_relat& janela_;
    VisaoFormulario* visao_ = nullptr;
};
