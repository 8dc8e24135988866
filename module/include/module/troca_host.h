// The host exchange: one transaction context turned into one acceptor document posted to the
// Vessa host, the reply copied into the context's journal record and answer area, and the
// context handed to the host-reply workers; the start of the module's web-service client and
// its attempt callback.
//
// Exchange result (kept in the context's ResultadoHost): 0 a reply document was read (an
// acceptor rejection counts), 1 no answer, 2 any other failure, else the web-service library's
// code of a failed encoding (module/documentos_host.h).
//
// The time-out of an exchange is the company record's operator time-out (timeout_operador,
// seconds); a company without a record, or a time-out of 0, gives TIMEOUT_TROCA_PADRAO. It is
// one deadline for the whole exchange: connect, TLS handshake, request and reply together.
//
// A failed exchange is never tried again here: the transport sends a document at most once, and
// any failure (no answer, a closed or reset connection, a refused handshake, an HTTP status) is
// a result other than 0. For a purchase that result is an outcome the host may still have
// approved: the PDV is answered 131 and the purchase reversed (module/desfazimento.h).
#pragma once

#include <cstdint>

#include "transport/wshttp_client.h"

struct ContextoTrn;
struct EmpresaModulo;
struct RegistroTrn;
struct RespostaHost;

inline constexpr uint16_t TIMEOUT_TROCA_PADRAO = 30;
// Gap kept before the time-out when the PDV is told to wait again.
inline constexpr int64_t MARGEM_AGUARDE = 5;

// Pool task of one PDV request: EnviaRecebeMsgHost, then drops the task's holder. 0.
int32_t TrataMsgHost(void* argumento);

// The exchange of the context in the calling thread: the host data record and reply summary
// are zeroed before and wiped after it; the document by the context's message type (0 status
// report, 1 table request, 2 authorisation, 3 completion advice, 4 cancellation, 5 status
// query, 99 reversal); the reply copied; the result stored; one holder added and the context
// put on the host queue, waiting for room at most until the request's deadline. The deadline
// is the company's time-out (TimeoutTrocaHost) counted from the request's arrival
// (ContextoTrn::Chegada; from the exchange's start when 0) on RelogioPrazosMs; the HTTP
// exchange gets what is left of it, to the millisecond, so that it ends by the deadline. With
// less than MINIMO_TROCA_MS left the document is not sent at all (the host never hears of the
// request) and the result is TROCA_FORA_DO_PRAZO: a request sent that late would be answered
// after its PDV gave up. A put refused for a full queue logs "Estouro da fila de tratamentos host limitada a
// %d itens", for a closed one (an exchange that outlived the end's wait for the tasks) "Fila de
// tratamentos host fechada: a resposta e tratada na tarefa"; either leaves the reply to this
// thread (any other failure, such as no queue, logs the former and drops that holder), which
// handles it as the host-reply worker would (TrataContextoHost, module/resposta_host.h), the
// host's answer kept, except where the failed exchange's path is safe whatever the host
// answered: a purchase the host approved (answered 131 "Servico indisp." and reversed), a
// company opening or table request (ResultadoHost 2). Those return TROCA_NAO_ENTREGUE (a company
// opening is ended by its caller, SolicitaAbertura, on it); otherwise the exchange result.
int32_t EnviaRecebeMsgHost(ContextoTrn* contexto);
// The result of an exchange whose context the host queue did not take.
inline constexpr int32_t TROCA_NAO_ENTREGUE = 0x10000;
// The result (also in ResultadoHost) of an exchange whose request's deadline left less than
// MINIMO_TROCA_MS before anything was sent: the document never left, so the host never heard of
// the request.
inline constexpr int32_t TROCA_FORA_DO_PRAZO = 0x10001;
// The least time, in milliseconds, an exchange is given: an answer needs at least a round trip
// to the host and the host's own work on the request (reading it, asking the card's issuer,
// writing the reply), together never below about a tenth of a second for a host reached over a
// wide-area network, even on a kept-alive connection. A request with less left of its deadline
// could only come back too late, costing a reversal and the host's work for nothing; with this
// much or more it is sent, with exactly what is left.
inline constexpr int64_t MINIMO_TROCA_MS = 100;

// The request's one deadline on RelogioPrazosMs: the company's time-out (TimeoutTrocaHost)
// counted from ChegadaPedidoMs.
int64_t PrazoPedidoMs(const ContextoTrn* contexto);
// For the host-reply worker, before it handles a purchase's reply and again at the moment the
// approval's answer goes to the PDV (after the record's flush and the receipt's store): when the
// purchase came from a PDV (ContextoTrn::Chegada set), its deadline has passed and the host
// approved it, the PDV no longer waits for the answer and would leave the approval unconfirmed:
// the context becomes a failed exchange (ResultadoHost 2, no reply text), which answers 131 and
// reverses the purchase (module/desfazimento.h). 1 when it did; 0 leaves the context as it was.
int32_t AprovacaoForaDoPrazo(ContextoTrn* contexto);

// The time-out of an exchange for the company (see the top of the file).
uint16_t TimeoutTrocaHost(const EmpresaModulo* empresa);

// The clock of the module's deadlines (the wait for room on the host queue, a held request's
// time-out): milliseconds of the monotonic clock (ZV_ClockNowMs), which a change of the
// calendar time does not move.
int64_t RelogioPrazosMs();
// Test seam: the source of RelogioPrazosMs (NULL: the monotonic clock). Returns the previous.
typedef int64_t (*FonteRelogioPrazos)();
FonteRelogioPrazos DefineRelogioPrazos(FonteRelogioPrazos fonte);
// Where the request's one deadline counts from (RelogioPrazosMs): its arrival
// (ContextoTrn::Chegada), or now for a context of the module's own (Chegada 0).
int64_t ChegadaPedidoMs(const ContextoTrn* contexto);

// The host year ("%04d"), date (MMDD) and time (HHMMSS) of the record from the local time now.
void MarcaDataHoraHost(RegistroTrn* registro);
// The record's 2-digit response code from its host response reason (no match: "06").
void ConverteRespostaHost(RegistroTrn* registro);
// The reply of an authorisation, completion advice, cancellation or reversal into the record
// and the answer area, each value only when the reply gave it; the amount and authorisation
// code only when the response code is "00".
void CopiaRespostaRegistro(ContextoTrn* contexto, const RespostaHost* resposta);
// The reply of a status query: host date and time, response reason and code, authorisation
// code when approved, and the declined flag.
void CopiaRespostaConsulta(ContextoTrn* contexto, const RespostaHost* resposta);

// Attempt callback of the web-service client (argumento: the exchange record, TrocaHost). After a
// failed attempt on a contingency address it posts "Falha na conexao com host, tentando URL de
// contingencia..." through the summary of repeated lines (once a minute with its count: the host's
// faults set its pace) and, once the time-out less MARGEM_AGUARDE seconds has passed since the
// start of the exchange or the last notice, sends the PDV "Aguarde...".
void trataErro(void* argumento, WS_ATTEMPT tentativa);

// Logs "[Lib - WebSvc] retornou o erro %d" through RegistraAuditResumido (once a minute per code
// with its count).
void ReportaErroWebSvc(int32_t codigo);

// Starts the web-service client (start-up step 16) with AuditWebService, ObtemNivelAudit and
// trataErro. 0, else the start's code, logged with its text (location
// InicializaComunicacaoWebSvc).
int32_t InicializaComunicacaoWebSvc(int32_t max_threads, int32_t modo_simulador);
