// The chip-card query (function code 1, sub-code 21): before a card transaction the PDV asks
// how to treat the card its PIN pad has just read. The module answers at once, from the
// company's configuration and host tables, without a host exchange and without a journal
// record.
//
// Positional fields of the query: 1 card mode ("0" credit, "1" debit), 2 card field (track 2 or
// a typed number, up to 0x04; at most TAM_CAMPO_CARTAO_CHIP characters), 5 AID of the chip
// application (hex text, at most TAM_CAMPO_AID_CHIP characters), 7 chip application type (3
// asks for the AID check), 8 chip decision value; "TPTERM:" is searched from field 8 on.
//
// The answer (reply code 0 on the request's header) carries, in this order: '1' the card
// parameters (43 characters), '2' the transactions the company allows (11 for credit, 10 for
// debit), '5' the data the PDV must collect, then for a track 2 the stripe parameters
// ('Q', korvessa::MontaCampoParametrosTerminal) and, when the PIN pad is to process the chip,
// the chip start block (korvessa::MontaCampoPedidoEmv). A refusal is answered 255 with its
// reason and code: "Modo invalido" S4, "Dados Invalidos" S4 (a field wider than its bound),
// "Aplic. chip invalida" S4, "Modo operacao invalido" S1, "Cartao Invalido" S4.
#pragma once

#include <cstdint>

struct ContextoTrn;

inline constexpr int32_t TAM_CAMPO_CARTAO_CHIP = 99;
inline constexpr int32_t TAM_CAMPO_AID_CHIP = 39;
inline constexpr int32_t TAM_PARAMETROS_CARTAO = 43;

// The whole query of the context: answers the PDV once. The card mode goes to the request
// data's ModoCartao and the product letter to its Produto.
void TrataConsultaChip(ContextoTrn* contexto);

// The AID check of the chip application: -1 when the AID (tamanho characters of hex text) is not
// in the AID table of the context's company. Otherwise *servico_chip (when given) is 1 when the
// card's track 2 service code starts with '2' or '6', else 0; the result is 1 when, besides,
// the decision value is 0 (the PIN pad is to process the chip), else 0.
int32_t VerificaAplicacaoChip(const char* aid, int32_t tamanho, const ContextoTrn* contexto,
                              int32_t decisao, const char* cartao, int32_t* servico_chip);
