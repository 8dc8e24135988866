// The PDV reader, the stale-request test and the PDV workers.
//
// One reader thread (RecebeMsgPdv) takes requests from the PDV request queue into 2048-byte
// buffers and puts them, with the byte count the read returned, on FilaPdv; MaxTrataPdv
// workers (TrataMsgPdv) take them off, build a ContextoTrn for each and dispatch it on the
// function code. A transaction request (function code 1) whose TIMESTAMP is too old is
// answered 131 "Tente novamente" and dropped, by the reader and again by the worker, so that
// a PDV that has already given up is not charged.
//
// FilaPdv has one producer, the reader. Requests held during their company's opening come back
// to the workers through the released list of the held-message table (module/empresa_modulo.h,
// TiraMsgLiberada), which a worker empties before it takes from FilaPdv. The workers wait on
// one wake-up for both: every request put on FilaPdv or on the released list posts it once
// (AvisaTrabalhadorPdv), and a worker that wakes takes at most one request.
//
// Ownership: a buffer belongs to the reader until FilaPdv takes it, then to the queue, then to
// the worker's context (freed with it). Buffers come from the runtime allocator (ZV_MemMalloc).
#pragma once

#include <cstdint>

struct ContextoTrn;

// The request buffer of the reader.
inline constexpr uint16_t TAM_BUFFER_PDV = 2048;

// One item of FilaPdv: a request, the number of bytes received for it, which bounds every
// field search in it, and when the reader took it (RelogioPrazosMs, module/troca_host.h; 0 when
// not known), from which its one deadline counts.
struct ItemFilaPdv {
    uint8_t* Mensagem;
    uint16_t Tamanho;
    int64_t Chegada;
};

// Wakes one PDV worker for one request just put where the workers take from (FilaPdv or the
// released list). A wake-up that finds both empty is passed over.
void AvisaTrabalhadorPdv();
// Closes FilaPdv and wakes trabalhadores workers, each of which then ends. With workers, the
// close first waits (the ring queue's drain flag) until they took every request on it. The ring
// queue's close result.
int32_t FechaFilaPdv(int32_t trabalhadores);

// The reader's thread routine: RecebeUmaMsgPdv until EncerraLeitorPdv asks it to stop; then
// the request queue stops taking requests (ParaPedidosPdv: a PDV's later send fails at its
// send) and the reader takes, without waiting, what it took before (at most CAPACIDADE_FILA
// datagrams of any kind): a transaction request (function code 1) is answered "Servico
// indisp." (the module starts no host exchange any more), any other one goes on FilaPdv as
// before, for the workers to finish. Returns 0.
int32_t RecebeMsgPdv(void* argumento);
// Starts the reader's thread (joinable). 0, or the thread start's failure.
int32_t IniciaLeitorPdv();
// The end's first step: asks the reader to stop, wakes its waiting read (AcordaLeitorPdv) and
// joins it, so that nothing is put on FilaPdv after it returns. For a reader not started by
// IniciaLeitorPdv (one a test runs itself) it only asks the stop: RecebeMsgPdv then takes what
// waits and returns.
void EncerraLeitorPdv();
// One pass of the reader: allocates a buffer (a failure logs "Falha ao tentar alocar memoria
// [1]" and pauses briefly), waits for one request (recebe_pdv; an empty one logs "Falha no
// recebe_pdv", but for the wake of the end), drops a stale one and queues the rest; a full
// queue answers "Servico indisp." ("Estouro da fila de tratamentos PDV limitada a 10000
// itens"), and so does a closed one ("Fila de tratamentos PDV fechada: o modulo esta
// encerrando"). Each of these reports goes through the summary of repeated errors
// (RegistraAuditResumido), so a flood of datagrams fills neither the message slots nor the
// audit. Returns 1 when a request was queued, else 0.
int32_t RecebeUmaMsgPdv();

// The age test of a request of tamanho received bytes: 1 when its function code is 1 and its
// "TIMESTAMP:" (seconds since 1970) is older than TimeoutMsgAntiga. Only minutes and seconds
// within the hour are compared (now + 3 s against the stamp); a stamp five days or more in
// the past, a request without the field, or an age above 3597 count as fresh.
int32_t MensagemAntiga(const uint8_t* mensagem, uint16_t tamanho);
// When the request is stale: the front-end alert "Alerta: Mensagem antiga negada!" (through the
// summary of repeated errors, framework/frontmsg.h), the answer 131 "Tente novamente", and 1
// (the caller frees the request). 0 otherwise.
int32_t LimpaMensagemVelha(const uint8_t* mensagem, uint16_t tamanho);

// The PDV worker's thread routine: at each wake-up takes one request, a released one first,
// else one off FilaPdv, until FilaPdv is closed and nothing is left on it or on the released
// list (also after the stop flag is set: what was queued is finished). Returns 0.
int32_t TrataMsgPdv(void* argumento);
// The worker's handling of one request (the item's buffer is taken over and freed). desfecho
// (when not NULL): what a decision about a record came to (DesfechoDecisao,
// module/desfazimento.h; 0 for any other request, or one that went no further than its start);
// estado (when not NULL): the state the handler read the record in (0 when it read none).
void TrataItemFilaPdv(const ItemFilaPdv& item, int32_t* desfecho = nullptr,
                      uint8_t* estado = nullptr);

// Copies the request header into the context's record (word 0, sub-code, sequence byte,
// routing digits, company, terminal) and request data (function code).
void ExtraiCabecalhoPdv(ContextoTrn* contexto);

