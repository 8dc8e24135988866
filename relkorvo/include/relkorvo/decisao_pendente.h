// The outcome of a decision on a pending transaction sent to the switch: 134 ("&Efetua local")
// or 135 ("&Cancela local"). The switch answers neither request; it settles the record in its
// journal. So the outcome is what a journal holds, read at each step of the watch until it tells
// or the time allowed has passed:
// - the switch's own journal (the transaction module's 565-byte records, by company, day and
//   NSU, read as any member of the group reads the day: no lock, no file made): the record the
//   switch acts on when it takes the decision. A purchase confirmed goes 2 -> 132; not
//   confirmed, 2 -> 90 and 134 once its reversal is answered, a cancellation -> 150. A purchase
//   whose cancellation the PDV confirmed meanwhile is 135 (133, partial): no decision was taken;
// - the 214-byte record the pick read (file, index, switch NSU), through the listing's reader
//   (ArquivoLog), for a switch that settles that record itself (a confirmation -> 132 or 4, a
//   non-confirmation -> 90, 134 or 150).
// One predicate (EstadoDaDecisao) says which states the decision leads to, for both.
// Nothing here sleeps: the window's view calls a step from its timer, so the window answers the
// user meanwhile; tests call the steps with the time they choose.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The time the switch is given to settle the record, from the send (a switch module that
// writes the journal waits up to 15 s for the file's lock).
inline constexpr int64_t LIMITE_DECISAO_MS = 250 * 1000;

enum class DesfechoDecisao : int32_t {
    Aguarda,     // the record still holds the state it had at the send; time remains
    Tomada,      // the record took a state the decision leads to
    Outra,       // the record left its state for one the decision does not lead to (another
                 // process settled it first), or the switch's record holds a state the decision
                 // can no longer change
    SemEfeito,   // the time passed with no outcome seen: the records unchanged, gone or
                 // unreadable (the decision was sent; what the switch did is not known)
    CanceladaPeloPdv,  // the switch's record is a purchase the PDV cancelled meanwhile (133,
                       // 135): neither decision was taken on it
};

// A decision sent, as the pick read its record.
struct DecisaoEnviada {
    std::string caminho;            // the journal file of the record
    int64_t indice = 0;             // the record's index in it (the header is record 0)
    std::array<char, 6> nsu{};      // the record's switch NSU (offset 12)
    uint8_t estado = 0;             // its state (offset 29) at the pick
    uint8_t funcao = 0;             // 134 or 135
    int64_t enviada_ms = 0;         // when it was sent, on the caller's monotonic clock
    // The key of the record in the switch's own journal, as the request names it: the company
    // (offset 185, at most 8 characters, trailing blanks cut) and the day (MMDD); an empty
    // company: none is read.
    std::string empresa;
    std::string mmdd;
};

// The decision for the record buffer registro (TAM_REGISTRO_LOG bytes) at indice of caminho,
// sent at enviada_ms, on the journal day mmdd (MMDD; empty: the switch's journal is not read).
DecisaoEnviada DecisaoDoRegistro(const std::string& caminho, int64_t indice,
                                 const uint8_t* registro, uint8_t funcao, int64_t enviada_ms,
                                 const std::string& mmdd = {});

// Whether state estado is one the decision funcao leads to (134: 4 or 132, the purchase
// confirmed; 135: 90, 134 or 150, the purchase undone).
bool EstadoDaDecisao(uint8_t funcao, uint8_t estado);

// Whether the switch's record in state estado is a purchase whose cancellation at the PDV was
// confirmed (133 partial, 135 whole): a state no decision leads to, which neither can change.
bool CanceladaPeloPdv(uint8_t estado);

// The state the listed record takes for a switch's record in state estado: 132 ("Efetuada
// Local") for a confirmation taken, 134 ("Cancelada Local") for a cancellation taken; 0 for any
// other state (the listed record keeps its own: the 214-byte layout has no state for a purchase
// the PDV cancelled, its 133 and 135 reading as completed).
uint8_t EstadoListadoDoSwitch(uint8_t estado);

// Whether the switch's journal holds the record of the listed record registro (214 bytes: its
// company and switch NSU) of day mmdd in a state no decision can still change; *estado then gets
// that state. False when it still awaits a decision, or holds no such record, or cannot be read
// (the journal defined first, DefineDiarioDoSwitch).
bool DecididaNoSwitch(const uint8_t* registro, const std::string& mmdd, uint8_t* estado);

// Whether a record of the switch's journal in state estado may still take the decision funcao:
// in progress or awaiting confirmation (1, 2, 170), or, for 134, an advice given up (148).
bool DecisaoPendenteNoEstado(uint8_t funcao, uint8_t estado);

// Defines the switch's journal (the transaction module's records) for this process's reader, as
// the switch defines it, on the product root of KORVO_DIR. 0 or DefineLog's code. Called once per
// decision sent, before its first step.
int32_t DefineDiarioDoSwitch();

// The state of the decision's record in the switch's journal, read by company, day and NSU as a
// member of the group may read it (ZV_LogLeSemTrava: read-only, no lock taken, no file made).
// 0 with *estado; ZV_ENOENT when the journal holds no such record; another code when it could
// not be read.
int32_t EstadoNoDiarioDoSwitch(const DecisaoEnviada& decisao, uint8_t* estado);

// One step. First the switch's journal: its record in a state the decision leads to is Tomada,
// a purchase the PDV cancelled meanwhile CanceladaPeloPdv, any other state it can no longer
// leave for one is Outra (*no_switch, when not null, set true for these). Else (no record, not
// readable, still pending) the listed record, read once (no wait:
// a file that is not there reads as unchanged): Tomada or Outra as soon as it holds another
// state than at the pick. Else Aguarda while agora_ms - enviada_ms is below limite_ms, and
// SemEfeito after that. *estado (when not null) gets the state that decided, or the listed
// record's (the pick's when none was read).
DesfechoDecisao VerificaDecisao(const DecisaoEnviada& decisao, int64_t agora_ms,
                                int64_t limite_ms = LIMITE_DECISAO_MS, uint8_t* estado = nullptr,
                                bool* no_switch = nullptr);
