// PDV queues: the two mailslot queues between the transaction module and the shops' PDV
// processes. The module creates and reads the request queue "Korvo/queues/pdvwr.<module>" and
// writes the reply queue "Korvo/queues/pdvrd.<module>", which the PDV side creates (the names
// speak from the PDV's side; <module> is the module number in base 36, lower case: 265 gives
// "7d"). Every message is masked on the wire (framework/pdvmask.h); every reply goes out behind
// a 16-bit little-endian routing number, the value of the three digits at offset 12 of its
// header (framework/cabecalho_pdv.h). Requests and replies are audited; the module announces
// itself once at start with an empty out-of-band message and answers every announcement of the
// PDV side. The request queue takes requests only from root, the service and the front-end's
// user the installation named (the owner of the queues' folder); the PDV side's reply queue only
// from root and the service (framework/msgqueue.h, Senders). No one else reaches either socket:
// the queues' folder is theirs alone (the back office's decisions come by a spool, not a queue).
//
// One process-wide instance. IniciaComunicacaoPdv_Forbidden (or its two steps) runs once in the
// module's start-up; then one reader thread calls recebe_pdv and any thread sends. Sends are
// serialised under the PDV-queue mutex, which a send holds through its tries and the waits
// between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/basico_meta.h"

// Prefixes of the two queue names.
inline constexpr const char* PDV_FILA_PEDIDOS = "Korvo/queues/pdvwr.";
inline constexpr const char* PDV_FILA_RESPOSTAS = "Korvo/queues/pdvrd.";

// Room for a queue name: the longer prefix, four base-36 digits and the NUL.
inline constexpr size_t PDV_NOME_FILA_TAMANHO = 24;

// Tries of a send, and the wait after each failed one.
inline constexpr int32_t PDV_TENTATIVAS = 20;
inline constexpr int32_t PDV_ESPERA_TENTATIVA_MS = 200;
// How long past the stop a send under way when it came may go on trying: the span its tries
// give a front-end to come back.
inline constexpr int32_t PDV_ESPERA_FIM_MS = PDV_TENTATIVAS * PDV_ESPERA_TENTATIVA_MS;

// Opens both queues. meta is the module's description, tamanho its size (ZV_BASICO_META_TAMANHO);
// its build kind ("legado": request flags 3, reply flags 5; else 0x41 for both), audit mode (3 or
// 5: requests are audited whole, else their first 30 bytes) and module number are read. Starts
// the masking (a failure is logged as an audit record and the start goes on), creates the
// request queue (a queues' folder whose group lists users beyond root, the service and the
// front-end's user is named with those users in the message file and on standard error,
// ZV_MsgQueueFolderOutsiders, and the start goes on), then opens the reply queue every 200 ms
// until a PDV process has created it (ZV_ESHUTDOWN when a stop is requested meanwhile: the
// caller ends in order) and offers the announcement. ZV_OK; a request queue that cannot be
// created returns the creation's failure, with the queue, the entry holding its name and that
// entry's owner in causa (tamanho_causa bytes, when given) and in the audit: the caller's start
// failed. A wrong size or a mutex that cannot be created end the process with exit code 1. With
// KORTRACE "ON" the steps are printed on standard output.
int32_t IniciaComunicacaoPdv_Forbidden(const ZV_BASICO_META* meta, size_t tamanho,
                                       char* causa = nullptr, size_t tamanho_causa = 0);
// The two steps of IniciaComunicacaoPdv_Forbidden, for a start that does other work between
// them: CriaFilaPedidosPdv reads meta, starts the masking and creates the request queue (its
// results as above, never ZV_ESHUTDOWN); AbreFilaRespostasPdv, after it succeeded, waits for
// the reply queue and offers the announcement (ZV_OK or ZV_ESHUTDOWN); entre_tentativas, when
// given, is called after each wait between two tries, so that a caller's periodic work goes on
// while no PDV is up.
int32_t CriaFilaPedidosPdv(const ZV_BASICO_META* meta, size_t tamanho, char* causa = nullptr,
                           size_t tamanho_causa = 0);
int32_t AbreFilaRespostasPdv(void (*entre_tentativas)() = nullptr);

// Blocks until one request has been read and returns its length, the unmasked request in buffer
// (zeroed first over tamanho bytes), or 0 when the reader was woken (AcordaLeitorPdv).
// Announcements of the PDV side are answered and skipped; messages too long for the buffer,
// broken framing and messages of a user the queue does not take are logged (an audit record
// and a front-end message, a flood of one once an interval with its count) and skipped; any other
// read failure is logged and ends the process with exit code 1 after "Erro critico de leitura em
// ZV_MsgQueueRead" on standard error.
uint16_t recebe_pdv(void* buffer, uint16_t tamanho);
// The read under recebe_pdv, with its outcome: ZV_OK with the request's length in *lido (0 for
// an empty one); ZV_EINTR when the reader was woken (AcordaLeitorPdv); without espera, ZV_EAGAIN
// when no whole request already waits (the read does not wait then); ZV_ESHUTDOWN once the
// request queue stopped taking requests (ParaPedidosPdv) and has none left to give. The other
// reads are handled as recebe_pdv says.
int32_t LePedidoPdv(void* buffer, uint16_t tamanho, int32_t espera, uint16_t* lido);
// The end's stop of the request queue (ZV_MsgQueueShutdown): from now on a PDV's send fails at
// its send (ZV_EPIPE: the PDV keeps its request and sends it again once the module is back),
// while the requests the queue took before are still read, without waiting, until LePedidoPdv
// gives ZV_ESHUTDOWN: none is left, or limite datagrams of any kind came since the stop. The
// reader's thread calls it. 0; ZV_EINVAL before the start; the stop's failure.
int32_t ParaPedidosPdv(uint32_t limite);
// Wakes the reader: a read under way, or else the next one, gives ZV_EINTR at once (several
// wakes before a read give one). Any thread. 0; ZV_EINVAL before the start; the wake's failure.
int32_t AcordaLeitorPdv();

// Sends one reply of tamanho bytes (its 30-byte header first): audits it with the calling
// thread's audit masks, puts the routing number in front, masks the whole and sends it with
// EnviaPdvQueueTentativas. A reply that cannot be sent is said once, with its NSU, not
// reported. When the send buffer cannot be allocated the process ends with exit code 1.
void EnviaMensagemPdv(const void* resposta, uint16_t tamanho);

// EnviaMensagemPdv, then zeroes the caller's reply over tamanho bytes.
void EnviaMensagemPdvLimpa(void* resposta, uint16_t tamanho);

// Under the PDV-queue mutex, up to 20 tries of EnviaPdvQueue, waiting 200 ms after each failed
// one but the last; an out-of-band message is tried once (it goes from the request reader's
// thread, and a front-end without a reply queue yet has nothing to read it with), and so is
// any message whose first try comes after the stop was asked for (FimSolicitado, looked at once
// under the mutex before the first try: the end is not held 4 s a reply a front-end that is
// gone never takes). A message under way when the stop comes keeps its tries (a front-end
// restarting then still gets it), but starts none later than PDV_ESPERA_FIM_MS after its tries
// saw the stop. A message no try delivered is said once in the message file ("Erro - DosWriteQueue <code>: ... nao
// entregue a frente de caixa"; a reply of EnviaMensagemPdv is named by its NSU and terminal).
// Returns the last try's result; ZV_EINVAL before the start. tipo_oob 0 sends the data;
// ZV_MSGQUEUE_OOB_ANUNCIO or ZV_MSGQUEUE_OOB_RESPOSTA send an empty out-of-band message and
// ignore data and length.
int32_t EnviaPdvQueueTentativas(const void* dados, uint32_t tamanho, int32_t tipo_oob);

// One try, without the mutex, to the front-end that holds the reply queue now: a reply queue
// that a failed send closed, or whose name no longer refers to the socket it reached (the
// front-end ended, or another one made the queue anew), is opened again first (its failure is
// returned: ZV_ENOENT while no front-end holds the queue); a write refused by a reader gone
// after that look (ZV_ECONNREFUSED, ZV_ENOTCONN) is made once more at once on the queue opened
// again. An out-of-band
// message on a legacy queue counts as sent. A failure leaves the reply queue closed, to be
// opened by the next try, and says nothing: EnviaPdvQueueTentativas says what it could not
// deliver.
int32_t EnviaPdvQueue(const void* dados, uint32_t tamanho, int32_t tipo_oob);

// Test seam: gancho (NULL for none) is called by EnviaPdvQueue between its look at the reply
// queue's name and its first write, so that a test can end the reader and make the queue anew
// in between.
void EnviaPdvQueueAntesDaEscritaParaTeste(void (*gancho)());

// Closes the reply and the request queue and destroys the PDV-queue mutex, so that the queues
// can be opened again.
void FinalizaComunicacaoPdv();

// Writes into saida (PDV_NOME_FILA_TAMANHO bytes) the prefix followed by the module number in
// base 36, lower case, of at most 4 digits (a number that needs more gets no suffix).
void MontaNomeFilaPdv(char* saida, const char* prefixo, int32_t modulo);
