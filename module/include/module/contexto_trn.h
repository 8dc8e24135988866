// The transaction context that a PDV worker builds for each PDV message and that the host
// exchange and the host-reply worker share, and the journal calls of the module.
//
// Holders: a context starts with one implicit holder, the thread that allocated it (Detentores
// 0). The thread that hands it to another adds 1 first; every holder, when done, calls
// LiberaContexto, and the one that finds no other holder left frees it. A thread must not touch
// a context after its own LiberaContexto.
#pragma once

#include <cstdint>
#include <type_traits>

#include "module/comprovantes.h"
#include "module/empresa_modulo.h"
#include "module/registro_trn.h"

// Fields parsed from the PDV request (texts NUL-terminated; widths include the NUL).
struct DadosPedido {
    uint8_t Funcao;
    uint16_t ModoCartao;  // chip-card query: 0 credit, 1 debit
    char Trilha1[77];
    char Trilha2[38];
    // The card number as the request gave it (9 to 19 digits), for the host's authorisation: the
    // journal record holds it masked from its insert on (module/registro_trn.h).
    char Cartao[20];
    char Validade[8];          // "20YY-MM"
    char TipoConta[5];         // "CRDT", "CHCK"
    char TipoParcelamento[5];  // "NONE", "MCHT", "ISSR"
    char BlocoPin[21];
    char CodigoSeguranca[8];
    uint8_t Chip;           // 1 when the request carries "DEDEDO:"
    char LeituraCartao[5];  // "MGST", "PHYS", "CICC"
    uint8_t Fallback;
    uint8_t FlagChipA;
    uint8_t FlagChipB;
    char SubAdquirente0[26];
    char NumeroSerieChave[21];
    char DadosEmv[1000];
    // Split from DadosEmv when the request is parsed (ParamsEMV): the tags the host documents
    // take in elements of their own come out of the ICC data.
    char DadosIcc[1000];        // DadosEmv without 5F34, 5F20 (when read), 9F12 and 50
    char SequenciaCartao[11];   // tag 5F34 as "%02d"
    char NomePortador[31];      // tag 5F20
    char SequenciaPan[11];
    char Aprovador[2];
    char MotivoChip[1000];
    char CodigoCvm[2];
    char ResultadoCvm[21];     // tag 9F34 of DadosEmv (ParamsEMV)
    char CabecaRegistro3[4];
    int32_t FlagPin;           // 1 when the request carries a PIN block
    char RotuloAplicacao[33];  // tag 9F12, else tag 50, of DadosEmv (ParamsEMV)
    char ReferenciaHostOriginal[21];
    char Produto;  // '1' debit, '2' credit, '3' alternative debit product; 0 not yet known
    char PinItem3[21];
    char PinItem4[20];
    char PinItem1[21];
    char PinItensJuntos[257];
    char SubAdquirente5[17];
    char SubAdquirente2[36];
    char SubAdquirente3[36];
    char SubAdquirente4[3];
};

// Message types the host exchange sends.
enum : uint8_t {
    TIPO_MSG_ABERTURA = 0,
    TIPO_MSG_TABELAS = 1,
    TIPO_MSG_AUTORIZACAO = 2,
    TIPO_MSG_ADVICE = 3,
    TIPO_MSG_CANCELAMENTO = 4,
    TIPO_MSG_CONSULTA_ESTADO = 5,
    TIPO_MSG_ESTORNO = 99,
};

inline constexpr int32_t TAM_TEXTO_RESPOSTA = 129;  // 128 characters

// What the host exchange keeps of the host's reply for the answer to the PDV (texts
// NUL-terminated).
struct AreaRespostaHost {
    char DadosIcc[1000];  // the ICC response data
    char Display[61];
    int32_t Negada;       // 1 when the response word was "DECL"
    char Saldo[36];
    ComprovantesPdv Comprovantes;  // the module's own receipts (module/comprovantes.h)
};

struct ContextoTrn {
    uint8_t TipoMensagem;
    uint8_t* MensagemPdv;  // the request (runtime allocator); owned and freed with the context
    uint16_t TamanhoMensagem;  // bytes received for the request: bounds every field search
    char TextoResposta[TAM_TEXTO_RESPOSTA];
    RegistroTrn Registro;
    uint8_t Complementar[TRN_TAM_COMPLEMENTAR];
    DadosPedido Dados;
    AreaRespostaHost Resposta;
    EmpresaModulo Empresa;  // a copy of the company's entry (dropped with the context)
    volatile int32_t Detentores;  // holders beyond the first
    int32_t ResultadoHost;        // 0 answer, 1 no answer, 2 other failure, else a library code
    int32_t Reenvio;              // 1 while resending a retry file
    // When the reader took the PDV's request (RelogioPrazosMs, module/troca_host.h): the host
    // exchange ends by the company's time-out counted from then, however long the request was
    // held or queued. 0 for a context of the module's own (a reversal, a resend): counted from
    // the exchange's start.
    int64_t Chegada;
    // What a decision about a record (128, 129, 134, 135) came to: a DesfechoDecisao
    // (module/desfazimento.h); 0 (DESFECHO_DECISAO_FEITA) until a handler says otherwise.
    int32_t Desfecho;
    // The state the record had when a handler read it (for a decision its state refused).
    uint8_t EstadoLido;
};

// A new zero-filled context (runtime allocator, or one released earlier and wiped), or NULL
// when memory is exhausted.
ContextoTrn* AlocaContexto();
// Drops one holder; the last frees the PDV message and the company copy, wipes the context and
// frees it or keeps it for a later AlocaContexto. NULL is ignored.
void LiberaContexto(ContextoTrn* contexto);

// Adds a holder and starts TrataMsgHost for the context as a detached task. When the start
// fails: "ERRO no ZV_ThreadInit - TrataMsgHost" through RegistraAudit, "Servico indisp." to the
// PDV with the request data, and the added holder is dropped. 0 when started, else the start's
// failure.
int32_t DisparaTrataMsgHost(ContextoTrn* contexto);

// Test seam: the routine that starts a detached task (NULL: ZV_ThreadInit without a handle).
// Returns the previous one.
typedef int32_t (*IniciaTarefa)(int32_t (*rotina)(void*), void* argumento);
IniciaTarefa DefineInicioTarefa(IniciaTarefa rotina);
// Starts a detached task of the module (the routine of DefineInicioTarefa); 0 when started. The
// module's tasks (these, and the exchanges DisparaTrataMsgHost starts) are counted until they
// end: AguardaTarefasModulo waits until none is under way, at most ms on the monotonic clock,
// and returns how many still are.
int32_t IniciaTarefaModulo(int32_t (*rotina)(void*), void* argumento);
int32_t AguardaTarefasModulo(int32_t ms);
// Names each of the module's tasks still under way in the message file, one line each: "<texto>:
// <what it is>, ha <ms> ms" (what it is: "TrataMsgHost tipo <message kind> [Empresa .. | Terminal
// .. | NSU ..]", "Acerta_pendencia", "TrataPendencias"). Returns how many there are.
int32_t DizTarefasModulo(const char* texto);

// Inserts the record into the journal of its company (offset 37), today's file; the journal
// fills NSU, YYYY, MMDD and HHMMSS into the record. 0 when stored, else the journal's code.
// Stored, the pending reversals written before it under its key go (DescartaPendenciasAnteriores,
// module/desfazimentos_pendentes.h).
int32_t InsereLog(RegistroTrn* registro, uint8_t* complementar);
// Reads the record of NSU nsu from the company's journal of the date mmdd. The journal's code,
// or 1 when the record read carries another date.
int32_t LeLog(const char* empresa, RegistroTrn* registro, uint8_t* complementar, const char* nsu,
              const char* mmdd);
// 1 when the journal holds no record of NSU nsu of the company on the date mmdd, as LeLog's
// failure rc shows it (the NSU's slot holds a record of another date or company) or the day's
// file does (it has no slot for the NSU: not given that day); 0 after a record was read, or when
// that cannot be told (a lock not obtained, a failed read).
int32_t RegistroAusenteLog(const char* empresa, const char* nsu, const char* mmdd, int32_t rc);
// The journal's rewrites below are the held-or-written path's own (module/desfazimento.h):
// the module changes a record only through RegravaRegistro and MudaEstadoRegistro there, so a
// change the day file refuses is held and is the record's state for every path.
// Rewrites the record in place in the company's file of the date mmdd. 0 when written.
int32_t GravaLog(const char* empresa, const RegistroTrn* registro, const uint8_t* complementar,
                 const char* nsu, const char* mmdd);
// Changes the record of NSU nsu in the company's journal of the date mmdd in one hold of its
// files, so that no other process or thread changes it between the read and the rewrite: reads
// it into registro and complementar as LeLog does, calls altera with them and, when altera
// answers true, rewrites the record with them as GravaLog does. altera runs while the files are
// held: it decides and returns, and calls nothing of the journal. The read's code as LeLog's (1
// for a record of another date, which altera does not see); *resultado_grava (when not NULL)
// the rewrite's, 0 when none was asked for.
typedef bool (*AlteraRegistroTrn)(RegistroTrn* registro, uint8_t* complementar, void* argumento);
int32_t AlteraLog(const char* empresa, RegistroTrn* registro, uint8_t* complementar,
                  const char* nsu, const char* mmdd, AlteraRegistroTrn altera, void* argumento,
                  int32_t* resultado_grava);
// The same with a callable altera(RegistroTrn&, uint8_t* complementar) -> bool.
template <typename Altera>
int32_t AlteraLog(const char* empresa, RegistroTrn* registro, uint8_t* complementar,
                  const char* nsu, const char* mmdd, Altera&& altera, int32_t* resultado_grava) {
    using Tipo = std::remove_reference_t<Altera>;
    return AlteraLog(
        empresa, registro, complementar, nsu, mmdd,
        [](RegistroTrn* r, uint8_t* c, void* a) { return (*static_cast<Tipo*>(a))(*r, c); },
        const_cast<void*>(static_cast<const void*>(&altera)), resultado_grava);
}
// The newest record of the company and terminal over dias journal days, today first: 1 when
// found (then in registro and complementar), else 0.
int32_t BuscaTrnTerminal(const char* empresa, const char* terminal, int32_t dias,
                         RegistroTrn* registro, uint8_t* complementar);

// The lock of one journal record (company, date MMDD, NSU): whoever changes a record's state
// reads it, checks it and rewrites it while holding this, so two requests about one record (a
// confirmation and an undo) never both act on the state they read. Waits while another thread
// holds it; the holder may take it again (counted). NULL when the key is too long or the table
// cannot be made (the caller then goes on without the lock).
//
// The module's lock order; a thread that holds one of these takes only those below it:
//   1. the retry scanner's lock, then the resend lock (module/arquivos_retry.h: Reenvio runs
//      under both; the resend lock is only tried, never waited for, under the scanner's);
//   2. a record's lock; a thread holds one at a time, except that a confirmed cancellation's
//      takes the lock of the purchase it cancels;
//   3. the journal's files of the file pool (a day's main file, then its complementary one;
//      another thread that opens a file waits until its holder gives it back), and, while the
//      main file is held, the service's lock of it: its byte in the lock file ".trava" of the
//      day's folder, which the pool keeps open with the main file (stores/journal_io.h,
//      TravaByteZero).
//   4. the lock of the held record writes (module/desfazimento.h: EscritasRetidas), taken
//      alone: nothing is called while it is held, and it is let go before a held write takes
//      its record's lock.
//   5. the lock of this run's list of its inserts in the start mark's second
//      (module/acerta_pendencia.h), taken alone, as 4; only the start-up pass waits on it for
//      the inserts under way to end, and it holds nothing then.
// So nothing that holds a journal file waits for a record's lock: a scan of the journal gives
// its files back before each callback (stores/journal_search.h), and AlteraLog's callback
// decides without waiting for a lock (it may take 5 for a moment). The retry folder and the pending-reversal file are written
// under a record's lock and wait for none of these.
struct TravaRegistroTrn;
TravaRegistroTrn* TravaRegistro(const char* empresa, const char* mmdd, const char* nsu);
// Gives the lock back (NULL is ignored).
void LiberaTravaRegistro(TravaRegistroTrn* trava);
