// What the PDV sends after a transaction: the confirmation (function code 128), the
// non-confirmation (129), the confirmation and non-confirmation of a pending transaction (134,
// 135) and the undo (2, through FilaDesfaz); the reversal of a purchase at the host (message
// type 99) and the retry mechanism's two callbacks with which a failed reversal is resent.
//
// The handlers of 128, 129, 134 and 135 answer nothing to the PDV. The body of those requests
// begins with the transaction's date MMDD and NSU (10 characters). A confirmation (128, 134)
// of a purchase that awaits it while its reversal is recorded (EstornoRegistrado) finds it
// undone (LeRegistroEstorno): an undo's change was lost with an earlier run.
//
// Every state change of a journal record is made under the record's lock (TravaRegistro,
// module/contexto_trn.h), re-reading the record inside it, so a confirmation and an undo of one
// record never both act: the second finds the state the first left and does nothing.
#pragma once

#include <cstdint>

#include "module/arquivos_retry.h"

struct ContextoTrn;
struct DadosPedido;
struct EmpresaModulo;
struct RegistroTrn;

// The requests that the PDV workers hand on, each with its context (the worker keeps its
// holder): the confirmation (128), the non-confirmation (129) and the confirmation and
// non-confirmation of a pending transaction (134, 135).
void TrataConfirmacaoPdv(ContextoTrn* contexto);
void TrataNaoConfirmacaoPdv(ContextoTrn* contexto);
void TrataConfirmacaoPendencia(ContextoTrn* contexto);
void TrataNaoConfirmacaoPendencia(ContextoTrn* contexto);
// What one of the four came to, in the context's Desfecho: done (written, or held behind a
// change the day file refused), or why nothing was done.
enum DesfechoDecisao : int32_t {
    DESFECHO_DECISAO_FEITA = 0,
    DESFECHO_DECISAO_SEM_CHAVE = 1,     // the request names no record (too short)
    DESFECHO_DECISAO_SEM_EMPRESA = 2,   // no such company
    DESFECHO_DECISAO_SEM_REGISTRO = 3,  // the journal holds no record of that NSU and date
    DESFECHO_DECISAO_ILEGIVEL = 4,      // the record could not be read (EstadoLido unset)
    DESFECHO_DECISAO_ESTADO = 5,        // the record's state (EstadoLido) takes no such decision
};
// The text of an outcome for the operator ("registro inexistente", ...).
const char* TextoDesfechoDecisao(int32_t desfecho);

// The undo worker (thread routine): takes each header from FilaDesfaz and undoes its
// transaction, until the queue is closed (the process's end closes it once the PDV workers
// ended, with the drain flag: the close waits until this worker took every undo queued). 0.
int32_t ConsomeFilaDesfaz(void* argumento);

// A record's change that any path of the module decided (a confirmation, non-confirmation,
// undo, given-up reversal, a host's answer, the start-up pass: RegravaRegistro,
// MudaEstadoRegistro) and the journal did not take (the day file refuses writes until it passes
// its check after a failed flush) is held as the whole record, said ("Escrita retida ate o
// arquivo ser conferido", company, NSU, date, the request and the states: whole to the audit
// and the system log, to the message file through the summary of repeated lines), and written
// later over the state on disk it was decided on or any state held since, which a write whose
// flush failed may have left there ("Escrita retida gravada"); held changes are written in the
// order they were first held. The answer and any reversal went when the request arrived and are
// not repeated.
// Until it is written the held state is the record's state for every path of this process that
// decides from the record (the handlers here, the reversal's answer, the retry resend, the
// pending pass, the start-up pass, the checks of a cancellation or status query that names it):
// a later change the file refuses is held behind it, one the file takes replaces it ("Escrita
// retida substituida por uma gravacao posterior"). What carries
// an owed reversal (its retry file, its pending entry) stays until the state that settles the
// reversal is on disk. TentaEscritasRetidas writes the held changes (all of them when ja is
// non-zero, else only once a second on the monotonic clock) and returns how many are still
// held. GravaEscritasRetidas (thread routine, started by the module's entry) is their writer:
// it tries them once a second, and at once when a later change the journal took shows the file
// takes writes again (the worker that wrote that change only wakes it: the held changes, up to
// 4,096, are never written on a PDV worker's path); it runs until the process is asked to end
// or EncerraEscritasRetidas stops it (a start clears a stop asked before), 0.
// EncerraEscritasRetidas stops the writer, tries them a last time at the process end and says
// each one left ("Escrita retida nao gravada ao encerrar"). At the orderly end the file may take
// writes again within a while: AguardaEscritasRetidas tries them all every 200 ms until none is
// held or espera_ms have passed on the monotonic clock, and returns how many are still held.
// DizEscritasRetidasPerdidas says each one left, as EncerraEscritasRetidas does, and tries none
// (the end's deadline: a write may be what holds the end up).
// 1 when the record a request of 128, 129, 134 or 135 names (its header's company, the date and
// NSU its body begins with) has a held change: what was decided for it is not yet in the
// journal. 0 otherwise (also for a request too short to name a record).
int32_t PedidoComEscritaRetida(const uint8_t* mensagem, uint16_t tamanho);
int32_t TentaEscritasRetidas(int32_t ja);
int32_t GravaEscritasRetidas(void* argumento);
int32_t AguardaEscritasRetidas(int32_t espera_ms);
void DizEscritasRetidasPerdidas();
void EncerraEscritasRetidas();

// Every rewrite of a journal record made by the module goes through the held-or-written path:
// RegravaRegistro rewrites the whole record and its complementary record, under the record's
// lock, which the caller holds, as its newest change; MudaEstadoRegistro sets the state of the
// record of NSU nsu (company, date MMDD), taking the record's lock itself. A change the day file
// refuses is held (TentaEscritasRetidas) and is the record's state for every path until it is
// written; oque names the change in the held change's lines, erro goes to the audit file
// (through the summary of repeated errors). 0 written, 1 held, else the failed read's code
// (ZV_ENOENT for a record of another day): nothing is then written or held.
int32_t RegravaRegistro(const RegistroTrn* registro, const uint8_t* complementar,
                        const char* oque, const char* erro);
int32_t MudaEstadoRegistro(const char* empresa, const char* nsu, const char* mmdd,
                           uint8_t estado, const char* oque, const char* erro);
// MudaEstadoRegistro for a record that still awaits confirmation (2, 170) as this process has
// it, held change or disk: a record confirmed, undone or reversed since (written or held) keeps
// its state, and 2 is returned with nothing written or held. The status query's mark (170).
int32_t MudaEstadoPendente(const char* empresa, const char* nsu, const char* mmdd,
                           uint8_t estado, const char* oque, const char* erro);

// Starts the retry mechanism: true when started.
bool InicializaRetryModulo();

// Closes the context's confirmed cancellation (state 4) and marks the purchase it cancelled:
// 135 when the two amounts are equal, 133 (partial) when they differ; the cancellation takes the
// purchase's amount at offset 296 and the purchase's receipt is withdrawn from reprint. Each
// change is written or held (the purchase's first), as every change of a record. The caller
// holds the cancellation's record lock.
void TrataConfirmacaoCancelamento(ContextoTrn* contexto);

// One undo: the context holds the undo's 30-byte header (ExtraiCabecalhoPdv done). The newest
// record of the terminal over 7 days is undone when its sequence byte is the undo's less one
// (modulo 256) and it awaits confirmation: state 89 (purchase, then reversed), 150
// (cancellation) or 6, and the answer 0 without fields. A record still in state 1 gets no
// answer; none, or another byte or state, gets 255 "Trn nao existe" "FF".
void TrataDesfazimentoPdv(ContextoTrn* contexto);

// Sends the reversal (message type 99) of a purchase record at once, on the calling thread;
// the host-reply worker handles the answer. Records of other kinds send nothing.
void EnviaDesfazimentoHost(const RegistroTrn* registro, const uint8_t* complementar);
// The same on a pool task (DisparaTrataMsgHost), so that a worker of its own queue (the
// host-reply workers, the undo worker) does not wait out the exchange; when the task cannot
// start, on the calling thread. TrataComunicacaoHostErro and TrataDesfazimentoPdv send their
// reversals so.
void DisparaDesfazimentoHost(const RegistroTrn* registro, const uint8_t* complementar);

// A host exchange that ended without an answer or with another failure: a purchase goes to 91,
// is answered 131 (the reply text, else "Servico indisp.", with the chip block of the request
// data) and is reversed (DisparaDesfazimentoHost); a cancellation goes to 150 and any other kind to 5, both answered 131
// without a chip block. mensagem_pdv is the request (its header addresses the answer). The
// record is rewritten under its lock as its newest change: a rewrite the day file refuses is
// held (TentaEscritasRetidas).
void TrataComunicacaoHostErro(const uint8_t* mensagem_pdv, RegistroTrn* registro,
                              uint8_t* complementar, const char* texto_resposta,
                              DadosPedido* dados);

// Stores the one-byte message tipo_mensagem of the record in a retry file, with the company's
// operator time-out as the interval between attempts. The retry mechanism's code (0 stored),
// logged either way. A record whose retry file is already in the folder, or whose reversal
// already waits in the module's own pending entry of the record (for a reversal the one
// question EstornoRegistrado answers: an entry "<company>_<NSU>" from outside, or an own entry
// the pending pass leaves alone, does not count), keeps that one record and its schedule (0): a
// transaction owes at most one reversal record, looked for and written under the record's lock.
// A reversal (99) that no retry file takes (the folder at its cap, the mechanism
// down, a failed write) is written to the message file and added to the pending-reversal file
// (module/desfazimentos_pendentes.h) as the module's own entry of the record, whose scan
// resends it on the same schedule.
int32_t AdicionaMecanismoRetry(uint8_t tipo_mensagem, RegistroTrn* registro,
                               EmpresaModulo* empresa);

// Resend callback of the retry mechanism: reads the header's record and runs the exchange of the
// message type (first message byte) with the resend flag set. 2 when the host answered (for a
// reversal: took it, EstornoTomado), 1 to try again (also for a reversal answered "TECH",
// "DECL" or another response code than "00"). A last attempt that failed (for a reversal: that
// the host did not take) sets the record to 148 (type 3) or 150 (type 99; AbandonaEstorno). A
// reversal whose record owes none any more (DeveEstorno: the host took it before the file could
// go) is 2 without a send. The record is read with LeRegistroEstorno (its held change's state;
// a purchase still awaiting confirmation is set to 89 and its reversal sent); while it has a
// held change, a reversal it no longer owes, or one the host takes, is 0: the file stays as it
// is until the state that settles the reversal is on disk (its write drops the file).
int32_t Reenvio(uint8_t* mensagem, uint32_t tamanho, const CabecalhoRetry* cabecalho,
                uint16_t restantes);
// Error callback of the retry mechanism: logs "Retry Nsu[..] Empresa[..] Data[..] Msg[..]
// err[..]".
void MrFuncErro(const IdentificacaoRetry* id, const char* texto, int32_t codigo);

// The company's interval between the attempts of one retry cycle: its operator time-out in
// seconds (0 when unknown).
uint16_t IntervaloCurtoRetry(const EmpresaModulo* empresa);

// Whether the host took a reversal whose exchange answered: the record's response code "00" and
// a reply text beginning neither "TECH" nor "DECL".
bool EstornoTomado(const RegistroTrn* registro, const char* texto_resposta);

// Whether the record owes a reversal at the host: a purchase in state 89, 90 or 91, which the
// host's taking of the reversal moves on to 6, 134 or 5, and giving it up to 150 or 86.
bool DeveEstorno(const RegistroTrn* registro);

// What is owed is recorded before the step that owes it: the reversal of a purchase record goes
// to its retry file (AdicionaMecanismoRetry; a full folder puts it in the pending-reversal file)
// before its exchange begins, so a start after a crash finds it there. The caller holds the
// record's lock and has written the state that owes it (DeveEstorno); a restart that finds that
// state without a retry file sends it (module/acerta_pendencia.h). empresa may be NULL: the
// record's company is read. Records of other kinds record nothing.
void RegistraEstornoDevido(RegistroTrn* registro, EmpresaModulo* empresa);
// The host took the record's reversal and the record says so on disk: its pending entries
// (RemovePendenciasRegistro) and its retry file go. A retry file is
// left when a scan holds the folder; its resend then finds nothing owed and drops it.
void QuitaEstornoDevido(const RegistroTrn* registro);

// The state a purchase that owes a reversal takes when the host took it: 89 to 6, 90 to 134, 91
// to 5; any other state is returned as it is.
uint8_t EstadoEstornoTomado(uint8_t estado);

// Reads the record of NSU nsu (company, date MMDD) as LeLog does, with the state its held change
// gives it; *retido (when not NULL) 1 when it has one. carrega non-zero: the caller is, or has
// found, what records the record's reversal (its retry file, its pending entry); a purchase that
// still awaits confirmation (2, 170) without a held change was then undone by a change that
// never reached the disk (the process ended while the day file refused it), and it goes to 89
// now, written or held, said in the message file ("Desfazimento nao gravado retomado"). The
// caller holds the record's lock. LeLog's code.
int32_t LeRegistroEstorno(const char* empresa, const char* nsu, const char* mmdd,
                          RegistroTrn* registro, uint8_t* complementar, int32_t carrega,
                          int32_t* retido);
// 1 when the module recorded the reversal of the record (company, NSU, date MMDD) where it is
// sent from: its retry file, or its own pending entry as the pending pass takes it
// (ExistePendenciaPropria), else 0. An entry "<company>_<NSU>" from outside is no record of a
// reversal the module owes, nor is an own entry the pass leaves alone. A confirmation asks it only of a
// purchase awaiting confirmation without a held change that this run did not insert (or after
// this run lost a change it could not hold): only an earlier run's undo can be lost.
int32_t EstornoRegistrado(const char* empresa, const char* nsu, const char* mmdd);
// The host took the record's reversal on a resend: under its lock, a record that owes the
// reversal (for this process: its held change's state when it has one) takes
// EstadoEstornoTomado's state at once, written or, when the day file refuses it, held (behind
// the record's held change), whether or not the host-reply worker has come to the answer yet;
// so the settled state is written or held before what carries the reversal goes. 1 while the
// record has a held change (what carries the reversal stays until it is on disk, then goes
// with it), or when the record could not be read; 0 when the settled state is on disk (the
// caller removes what carries the reversal).
int32_t AssentaEstornoTomado(const char* empresa, const char* nsu, const char* mmdd);
// The rewrite of a reversal's answer: the whole record and its complementary record as
// GravaLog writes them, under the record's lock, as the record's newest change (it replaces a
// held change; one the file refuses is held, erro to the audit file). tomado non-zero: the host
// took the reversal, and its retry file and pending entries go once the record is on disk, not
// before. 0 when written.
int32_t RegravaEstorno(const RegistroTrn* registro, const uint8_t* complementar,
                       const char* erro, int32_t tomado);

// Gives up the reversal of the record (company, NSU, date MMDD): under the record's lock its
// state becomes estado (erro to the audit file when the rewrite fails), and the message file
// says "[retry] Desfazimento abandonado: [Empresa %s | NSU %s | Data %s | Valor %s]" with the
// record's amount as "1.234,56" (empty when the record cannot be read).
void AbandonaEstorno(const char* empresa, const char* nsu, const char* mmdd, uint8_t estado,
                     const char* erro);
