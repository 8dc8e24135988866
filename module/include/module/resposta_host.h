// The host-reply side of a transaction: the worker routine that takes each context a host
// exchange put on the host queue (ConsomeFilaHost), settles its journal record
// by the exchange's outcome and answers the PDV that waits for it; the builders of the answer
// fields.
//
// An answer is one 8192-byte buffer: the 30-byte reply header (MontaCabecalhoResposta) and the
// fields in the order each handler gives, each a length byte (1 + value length), a type letter
// and the value; the chip blocks ('X') go last. The header's data length is the sum of the
// field bytes and the buffer sent is that length plus 30.
//
// Handlers take a context whose exchange result is 0 and own it while they run; the worker drops
// its holder afterwards. A journal rewrite or insert that fails is logged and the handler goes on
// (the answer is still sent, except after a failed insert of the table-load record).
#pragma once

#include <cstdint>

struct ContextoTrn;
struct EmpresaModulo;
struct RegistroTrn;
struct ComprovantesPdv;
struct DadosPedido;

inline constexpr int32_t TAM_CAMPO_Z = 12;  // the 'Z' value: MMDD, NSU, module number

// Steps 2 and 3 of ConsomeFilaHost for one context, without dropping its holder. First, a
// purchase the host approved after its PDV's deadline becomes a failed exchange
// (AprovacaoForaDoPrazo, module/troca_host.h): the PDV gave up, and an approval answered late
// would stay unconfirmed; the purchase's handler asks again at the moment the approval's answer
// goes, after the record's flush and the receipt's store, and takes the same path when the
// deadline passed meanwhile. Then the handler of its message type when the exchange result is 0;
// otherwise, unless the context is a resend (Reenvio), the failure handling:
//   type 2 never sent (TROCA_FORA_DO_PRAZO): EncerraPedidoNaoEnviado (module/pedido_trn.h),
//            the record failed (5) with no reversal owed and the PDV answered
//            "Servico indisp.";
//   type 99: the reversal goes to the retry mechanism (AdicionaMecanismoRetry), whatever the
//            reply said: a reversal that was not taken must be tried again;
//   types 1 to 5: TrataComunicacaoHostErro, for any failure (no answer, another failure, or a
//            web-service code of a failed encoding or an unreadable rejection);
//   type 0 of a PDV table load (record kind 12): the record in state 5 with "99", the PDV
//            answered 255 with "Falha ao tentar solicitar carga de tabelas." (or the reply text
//            when there is one and the exchange did not time out), the opening state 11 and the
//            table-load flag cleared.
void TrataContextoHost(ContextoTrn* contexto);

// The host-reply worker (thread routine): takes each context from the host queue and hands it
// to TrataContextoHost, until the queue is closed (the process's end closes it once the
// module's tasks ended, with the drain flag, so the answers of the exchanges under way at a
// stop, and those still queued at the close, are settled). 0.
int32_t ConsomeFilaHost(void* argumento);

// Handlers, one per message type (0 and 1, 2, 3, 4, 5, 99).
void TrataRespostaAbertura(ContextoTrn* contexto);
void TrataRespostaCompra(ContextoTrn* contexto);
void TrataRespostaAdvice(ContextoTrn* contexto);
void TrataRespostaCancelamento(ContextoTrn* contexto);
void TrataRespostaConsultaEstado(ContextoTrn* contexto);
// A reversal the host took (response "00", reply text beginning neither "TECH" nor "DECL")
// moves its record on (89 to 6, 90 to 134, 91 to 5) and then drops what recorded it as owed
// (QuitaEstornoDevido) once that state is on disk; any other answer goes to the retry mechanism
// unless it was a resend. The record is rewritten with RegravaEstorno (module/desfazimento.h):
// a rewrite the day file refuses is held behind the record's held change.
void TrataRespostaDesfazimento(ContextoTrn* contexto);

// The reply header of an answer from the journal record into resposta (30 bytes): reply code
// the value of the record's response code when both of its characters are digits, else 255;
// word 0, sub-code, terminal, routing digits, byte 15 and company from the record; bytes 16 to
// 19 zero; data length tamanho.
void MontaCabecalhoResposta(uint8_t* resposta, uint16_t tamanho, const RegistroTrn* registro);

// Test seams: the two routines of the reversal side that the failure handling calls (NULL puts
// back AdicionaMecanismoRetry and TrataComunicacaoHostErro of module/desfazimento.h). Each returns
// the previous one.
typedef int32_t (*MecanismoRetryFn)(uint8_t tipo, RegistroTrn* registro, EmpresaModulo* empresa);
MecanismoRetryFn DefineMecanismoRetry(MecanismoRetryFn rotina);
typedef void (*ErroHostFn)(const uint8_t* mensagem, RegistroTrn* registro, uint8_t* complementar,
                           const char* texto_resposta, DadosPedido* dados);
ErroHostFn DefineTratamentoErroHost(ErroHostFn rotina);

namespace korvessa {

// Answer-field builders: each writes its field at out and returns the bytes written (0 when it
// writes nothing). out must hold the field: at most 260 bytes for a plain field.

// 'H' (length 86): the record's response code; host date MMDD and time HHMMSS (the transaction's
// when the host's are empty); '0' up to 35; the authorisation code at 36 when not empty; for a
// cancellation (kinds 54, 55, 35) the original NSU right-aligned and '0'-filled in 42-50, then
// its month, day and time; the product name in 61-76, blank-filled; the NSU at 77; the module
// number at 83.
int32_t MontaCampoResposta(uint8_t* out, const RegistroTrn* registro);
// 'Z' (length 13): the record's date MMDD, NSU and module number.
int32_t MontaCampoZ(uint8_t* out, const RegistroTrn* registro);
// 'Q' "043" + the record's host reference; nothing when it is empty.
int32_t MontaCampoNsuHost(uint8_t* out, const RegistroTrn* registro);
// 'Q' "049" + the host reference of the original purchase of a cancellation (empty when it is
// not found).
int32_t MontaCampoNsuOriginal(uint8_t* out, const RegistroTrn* registro,
                              const uint8_t* complementar);
// 'Q' "050" + the record's establishment code.
int32_t MontaCampoEstabelecimento(uint8_t* out, const RegistroTrn* registro);
// 'Q' "0291322:" + NSU + ";", then, when the company's InfoCvmPDV is set, "4080:%s;" (the
// request's entry-mode code, when present), "4081:%d;" (the PIN flag), "4082:%s;" (the CVM
// result, when present).
int32_t MontaCampoDadosCompra(uint8_t* out, const ContextoTrn* contexto);
// 'Q' "023103316103305": the stripe parameters of the PIN pad.
int32_t MontaCampoParametrosTerminal(uint8_t* out);
// '5' "SALDODISP:" + the balance + ";", a plain field; only under HabilitaRavelHUB and with a
// balance.
int32_t MontaCampoSaldo(uint8_t* out, const char* saldo);
// The receipt block (module/comprovantes.h) when a receipt was built; capacidade bounds it.
int32_t MontaCampoComprovantes(uint8_t* out, int32_t capacidade,
                               const ComprovantesPdv* comprovantes);

// The module number as the two characters of the 'H' and 'Z' fields: "%02d" below 100, else
// the network code form.
void FormataModuloResposta(int32_t numero, char* out);

}  // namespace korvessa
