// The outcome of a decision on a pending transaction sent to the switch: 134 ("&Efetua local")
// or 135 ("&Cancela local"). The switch answers neither request; it settles the record in its
// journal (a purchase confirmed 2 -> 132, or not confirmed 2 -> 90 and 134 once its reversal
// is answered; a cancellation confirmed -> 4, not confirmed -> 150). So the outcome is what the
// journal holds: the record the pick read (file, index, switch NSU) is read again through the
// journal's reader (ArquivoLog) at each step, until its state leaves the one it had or the time
// allowed has passed. Nothing here waits or sleeps: the window's view calls a step from its
// timer, so the window answers the user meanwhile; tests call the steps with the time they
// choose.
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
                 // process settled it first)
    SemEfeito,   // the time passed with the record unchanged, gone or unreadable
};

// A decision sent, as the pick read its record.
struct DecisaoEnviada {
    std::string caminho;            // the journal file of the record
    int64_t indice = 0;             // the record's index in it (the header is record 0)
    std::array<char, 6> nsu{};      // the record's switch NSU (offset 12)
    uint8_t estado = 0;             // its state (offset 29) at the pick
    uint8_t funcao = 0;             // 134 or 135
    int64_t enviada_ms = 0;         // when it was sent, on the caller's monotonic clock
};

// The decision for the record buffer registro (TAM_REGISTRO_LOG bytes) at indice of caminho,
// sent at enviada_ms.
DecisaoEnviada DecisaoDoRegistro(const std::string& caminho, int64_t indice,
                                 const uint8_t* registro, uint8_t funcao, int64_t enviada_ms);

// Whether state estado is one the decision funcao leads to (134: 132 or 4; 135: 90, 134 or 150).
bool EstadoDaDecisao(uint8_t funcao, uint8_t estado);

// One step: reads the record once (no wait: a file that is not there reads as unchanged).
// Aguarda while it still holds its state (or cannot be read, or another record now lies at its
// index) and agora_ms - enviada_ms is below limite_ms; SemEfeito after that; Tomada or Outra as
// soon as it holds another state. *estado (when not null) gets the state read, or the pick's
// when none was read.
DesfechoDecisao VerificaDecisao(const DecisaoEnviada& decisao, int64_t agora_ms,
                                int64_t limite_ms = LIMITE_DECISAO_MS, uint8_t* estado = nullptr);
