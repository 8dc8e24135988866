// Transaction journal: walking the records of a day.
//
// A search (ZV_LogIniciaBusca ... ZV_LogFinalizaBusca) reads the records of one day's file pair,
// forward from the oldest record or backward from the newest, for one company or for every
// company that has a record file in "/korvo/./config" ("????????.cnf"). A file pair shared by
// several companies (a group file) is visited once per search. A one-company search passes over
// the records of other companies and networks; a search over all companies passes over records
// of other networks only. A search holds the pair's files of the file pool from reaching the
// pair to leaving it (another thread that opens them meanwhile waits) and takes and releases
// the byte-0 lock for its reads, so writers of other processes proceed between two reads; the
// slot count is taken when the search reaches a file, so records added later are not visited.
// Between two reads the caller of a search takes no lock that another thread may hold while it
// opens a journal file (module/contexto_trn.h gives the order: a record's lock first).
//
// A scan (ZV_LogVarreTudo) runs a backward search over all companies for today and each of a
// number of past days and hands every record to a callback that may have it rewritten. The
// callback runs with none of the scan's files held, so it may take a record's lock and open
// the journal itself.
//
// ZV_LogLeCacheCancel and ZV_LogLeCacheDesfaz look for the newest record of a company whose key
// field holds a given key, on a day and on the day before it.
#pragma once

#include <cstdint>

#include "stores/journal_context.h"

struct ZV_THREAD;

// A search handle (opaque): the current company's context and file definition, the slot count
// of its file, the companies still to visit and the files already searched.
struct BuscaLog;

// Directions of a search.
enum : int32_t {
    BUSCA_LOG_FRENTE = 0,  // from the oldest record
    BUSCA_LOG_TRAS = 1,    // from the newest record
};

// Bits of the per-record scan callback's answer.
enum : int32_t {
    VARREDURA_LOG_PARA_DIA = 0x0001,  // stop this day
    VARREDURA_LOG_GRAVA = 0x8000,     // rewrite the record from the (possibly changed) buffers
};

// Per-record scan callback: (main record, complementary record or NULL, date "MMDD") ->
// VARREDURA_LOG_* bits.
typedef int32_t (*TrataRegistroVarreduraLog)(void* registro, void* complementar,
                                             const char* data);
// Alternative scan callback, used when there is no per-record one: (main record, complementary
// record or NULL, the scan's zero-filled user buffer) -> 0 to go on, nonzero stops this day.
typedef int32_t (*TrataRegistroUsuarioLog)(void* registro, void* complementar, void* usuario);

// ---- Searches ---------------------------------------------------------------------------------

// Starts a search of the records of data (MMDD, or NULL for today) of empresa (its first 8
// characters), or of every company with a record file when empresa is NULL, for estabelecimento
// (or NULL) in direcao. With nsu_inicial the search runs forward from that NSU whatever the
// direction. *busca receives the handle, to be ended by ZV_LogFinalizaBusca. 0; ZV_FINISHED
// when no company has a file of that day; ZV_ENODATA when a one-company search's file holds no
// record; ZV_EACCES when nsu_inicial does not belong to the file; ZV_ENOMEM; ZV_EINVAL for a
// NULL handle pointer or a bad date; the listing's failure. On failure *busca is NULL.
int32_t ZV_LogIniciaBusca(BuscaLog** busca, const char* empresa, const char* estabelecimento,
                          const char* data, const char* nsu_inicial, int32_t direcao);

// Reads the next record of the search into registro and, when given, complementar. 0 with a
// record; ZV_FINISHED when no company is left; a read's failure (the search can go on or be
// finished); ZV_EINVAL for a NULL handle or buffer.
int32_t ZV_LogLeBusca(BuscaLog* busca, void* registro, void* complementar);

// Rewrites, with registro and complementar (NULL keeps the stored complementary record), the
// record the last ZV_LogLeBusca returned; bit LOG_FLAG_EMPRESA_NO_ESPELHO of flags as for
// ZV_LogGravaCache. A one-company search only rewrites a record of its company. 0; ZV_EINVAL
// when the last read returned no record; the rewrite's failure.
int32_t ZV_LogGravaBusca(BuscaLog* busca, const void* registro, const void* complementar,
                         uint32_t flags);

// Frees the search and sets *busca to NULL (nothing to do for a NULL *busca). 0; ZV_EINVAL for
// a NULL pointer.
int32_t ZV_LogFinalizaBusca(BuscaLog** busca);

// The steps of ZV_LogIniciaBusca, for the journal's own walks.
//
// Allocates an empty search in *busca with the company to visit: empresa (first 8 characters),
// or the first 8 characters of every "????????.cnf" entry of "/korvo/./config" whose status can
// be read. 0; ZV_ENOMEM; the listing's failure (*busca NULL after any failure).
int32_t CriaBuscaLog(BuscaLog** busca, const char* empresa);
// Moves the search to the next company that has a file pair of data and places it before the
// pair's first record in direcao (a company whose pair was already searched is passed over).
// 0; ZV_FINISHED when no company is left; ZV_ENODATA for a pair without records; ZV_EACCES for
// an nsu_inicial not of the pair; ZV_ENOMEM; a context or open failure.
int32_t PosicionaBuscaEmpresa(BuscaLog* busca, const char* estabelecimento, const char* data,
                              const char* nsu_inicial, int32_t direcao);

// ---- Scan -------------------------------------------------------------------------------------

// Scans today and the dias past days (newest day first; each day a backward search over all
// companies): each record goes to trata (whose VARREDURA_LOG_GRAVA has it rewritten with flags 0
// and whose VARREDURA_LOG_PARA_DIA ends the day) or, without trata, to alternativo with a
// zero-filled user buffer of tamanho_usuario + 1 bytes. Failures of days and rewrites are passed
// over. With thread NULL the scan runs on the caller's thread and the result is 0; otherwise it
// runs on a new thread whose handle *thread receives (the caller joins or detaches it) and the
// result is that of the start. ZV_ENOMEM when the scan's buffers cannot be had.
int32_t ZV_LogVarreTudo(int32_t dias, TrataRegistroVarreduraLog trata,
                        TrataRegistroUsuarioLog alternativo, ZV_THREAD** thread,
                        uint32_t tamanho_usuario);

// ---- Look-ups by key --------------------------------------------------------------------------

// The newest record of empresa and estabelecimento, on data (MMDD, NULL for today) or else the
// day before, whose cancel key field (chave_cancel of the definition) holds, as a decimal
// number, the number of the first characters of chave. 0 with the record in the buffers;
// ZV_ENOENT when not found or when the definition has no cancel key; a date failure; the
// failure of the day before's search (ZV_FINISHED when it has no file).
// Both buffers are zeroed over the module's sizes on failure.
int32_t ZV_LogLeCacheCancel(const char* empresa, const char* estabelecimento, void* registro,
                            void* complementar, const char* chave, const char* data);

// The newest record of empresa, today or else yesterday (searched with chave as establishment),
// whose 8-byte undo key field (chave_desfaz) equals chave and whose undo type byte
// (chave_tipo_desfaz) equals tipo. 0 with the record in the buffers; ZV_ENOENT when not found or
// when the definition lacks either field; a search failure. Both buffers are zeroed over the
// module's sizes on failure.
int32_t ZV_LogLeCacheDesfaz(const char* empresa, const char* chave, void* registro,
                            void* complementar, char tipo);
