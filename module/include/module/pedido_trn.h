// Transaction requests (function code 1) and their checks: the company, the positional and
// keyed fields read into the context's record and request data, the refusals with their
// reasons, the journal insert in state 1 and the hand-over to the host exchange; the host
// table load that a PDV asks for (sub-code 240, service 31).
//
// Every refusal answers the PDV once and leaves no journal record: the checks run before the
// insert. Reasons are display texts of at most 100 characters (motivo holds 101 bytes).
#pragma once

#include <cstdint>

struct ContextoTrn;
struct DadosPedido;
struct RegistroTrn;

inline constexpr int32_t TAM_MOTIVO = 101;

// Transaction kinds of the record (offset 55).
enum : uint16_t {
    TIPO_TRN_CARGA_TABELAS = 12,
    TIPO_TRN_COMPRA_DEBITO = 32,
    TIPO_TRN_CANC_DEBITO = 35,
    TIPO_TRN_CREDITO_VISTA_LIDO = 48,
    TIPO_TRN_CREDITO_VISTA_DIGITADO = 50,
    TIPO_TRN_CANC_CREDITO_LIDO = 54,
    TIPO_TRN_CANC_CREDITO_DIGITADO = 55,
    TIPO_TRN_PARCELADO_EMISSOR_LIDO = 56,
    TIPO_TRN_PARCELADO_EMISSOR_DIGITADO = 57,
    TIPO_TRN_CONSULTA_ESTADO = 120,
};

// Services of sub-code 240 (record offset 54).
enum : uint8_t {
    SERVICO_CONSULTA_ESTADO = 13,
    SERVICO_CARGA_TABELAS = 31,
};

// Sub-code 1 or 3: terminal opening; 2 or 4: closing; any other: TrataTrnPdv.
void DespachaTrnPdv(ContextoTrn* contexto);
// The transaction request path; answers the PDV itself on every refusal.
void TrataTrnPdv(ContextoTrn* contexto);
// A journalled request that never reached the host (an insert whose flush failed, an exchange
// its deadline left unsent, TROCA_FORA_DO_PRAZO of module/troca_host.h): its record, once it has
// an NSU, is settled as failed (5) under its lock, written or held (RegravaRegistro, with oque
// and erro), and owes no reversal; the PDV is answered "Servico indisp.".
void EncerraPedidoNaoEnviado(ContextoTrn* contexto, const char* oque, const char* erro);
// Reads the keyed fields and runs the check of the sub-code: 1 when the request may proceed,
// 0 with the reason.
int32_t ValidaTrnPdv(ContextoTrn* contexto, char* motivo);

// The checks of the sub-codes: campo is positional field 1 (a string inside the context's
// request), the later fields follow it. 1 when accepted, 0 with the reason.
int32_t ValidaCompraDebito(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                           ContextoTrn* contexto, char* motivo);
int32_t ValidaCancDebito(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                         ContextoTrn* contexto, char* motivo);
int32_t ValidaCancCreditoLido(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                              ContextoTrn* contexto, char* motivo);
int32_t ValidaCancCreditoDigitado(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                                  ContextoTrn* contexto, char* motivo);
int32_t ValidaCompraCredito(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                            ContextoTrn* contexto, char* motivo);
int32_t ValidaConsultaEstado(const char* campo, RegistroTrn* registro, DadosPedido* dados,
                             ContextoTrn* contexto, char* motivo);

// The cancellation against the journal record of the referenced purchase (NSU at record
// offset 258, journal day mmdd): it must be a purchase in a state that may be cancelled (2,
// 170, 4, 132 or 133) with response code "00", of the same entry mode for 54 and 55, of a
// matching card and of an amount not below the cancellation's. On success the record takes the
// purchase's date, time, NSU, authorisation, instalments and response code "00".
// Both checks read the referenced record as this process has it, under its lock: a change held
// while its day file refuses writes is its state (LeRegistroEstorno, module/desfazimento.h),
// so a purchase whose cancellation's 135 is held is not cancelled again.
int32_t ConfereCancelamento(ContextoTrn* contexto, const char* mmdd, char* motivo);
// The status query against the referenced record: matching card, equal amount, awaiting the
// PDV's confirmation. On success the record takes its date, time and NSU, the request data
// its host reference, and response code "00".
int32_t ConfereConsultaEstado(ContextoTrn* contexto, const char* mmdd, char* motivo);

// 1 when the chip request's card number (EMV tag 5A) and its track 2 agree over the shorter of
// the two; also 1 for a request without chip data or without track 2. 0 when they disagree or
// tag 5A holds more than 20 digits.
int32_t ConfereCartaoChip(ContextoTrn* contexto);
// With card brands on: the card's brand code (tipo BANDEIRA_CREDITO or BANDEIRA_DEBITO) into
// the record's routing bytes as '#' and the u16 little-endian code.
void MarcaBandeira(ContextoTrn* contexto, int32_t tipo);
// The brand line the company's host tables give the card under the product letter: its
// description (20 characters, trailing blanks removed) into record offset 271 and its brand
// id (trailing blanks removed) into offset 292; both empty without a line.
void LeProdutoBin(ContextoTrn* contexto, char produto);
// The host table load of a PDV (sub-code 240, service 31).
void TrataCargaTabelasHost(ContextoTrn* contexto);

// For a cancellation whose referenced purchase (NSU at offset 258, day and month at 242) is
// found with a matching card and an equal amount: 1 and the purchase's host reference in
// referencia (21 bytes). 0 otherwise.
int32_t BuscaReferenciaOriginal(char* referencia, const RegistroTrn* registro,
                                const uint8_t* complementar);
