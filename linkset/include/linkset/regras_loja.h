// TRegrasLoja, the rules of the store identification form without its widgets: the stored
// 4-character code of the type-5 record of comunic.cnf, the change-log texts, and the save and
// the delete with their boxes (DialogosLinkset) and event-log entries. The form Tf_Loja
// (linkset_qt/floja.h) shows the code and forwards its buttons here.
//
// The change-log text is built before the write and recorded only once the file was written.
#pragma once

#include <cstddef>
#include <string>

class TComunicacao;
class TEvtLogLinkset;

class TRegrasLoja {
  public:
    static constexpr size_t kTamanhoLoja = 4;

    // modelo and log belong to the caller and outlive this object; without a log (nullptr)
    // nothing is recorded.
    TRegrasLoja(TComunicacao& modelo, TEvtLogLinkset* log) : modelo_(modelo), log_(log) {}

    // The stored code, up to its first NUL, without the blanks around it.
    std::string Armazenada() const;

    // The change-log entry when digitada differs from the stored code: for "INCLUSAO" (any case)
    // message 207, then message 304 + the stored code, then message 305 + digitada; for any other
    // operation message 303, message 304 + the stored code, then message 283. Empty when equal.
    std::string MsgLog(const std::string& operacao, const std::string& digitada) const;

    enum class Gravacao { Recusada, Gravada, Falhou };
    // Salvar with the code typed: one of other than 4 characters, or with one that is not a
    // digit, is refused with nothing written (the form shows message 140 at its field). Else a backup of comunic.cnf, then the record
    // is written (TComunicacao::GravaTudoOuNada); once written the "INCLUSAO" entry is recorded;
    // a failed write leaves the file and the model as they were and shows message 552 with the
    // file and the cause (MostraFalhaGravacao).
    Gravacao Salva(const std::string& digitada);

    // Excluir, once the operator confirmed: comunic.cnf without a store record; once written the
    // deletion entry is recorded (when a code was stored) and message 115 shown; a failed write
    // leaves the file and the model as they were and shows message 552 with the file and the
    // cause, with no entry. True when written.
    bool Exclui();

  private:
    TComunicacao& modelo_;
    TEvtLogLinkset* log_;
};
