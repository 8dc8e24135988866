// Receipt reprint store: the receipts of the transactions the host answered, kept so that a PDV
// can ask for a copy later.
//
// An SQLite database "log/basico/reimpr_c/reimpr_c.db" under the product root with one table,
// CupomTrn, one row per receipt pair (establishment and client copy) keyed by host NSU, date
// "YYYYMMDD", IF code and company, with a flag Ativo that says whether the receipt may be
// reprinted. The store is enabled by the key "ativo" of section [geral] of
// "config/reimpr.ini"; the key "qtddias" (default 4) says how many days of receipts the purge
// keeps.
//
// Store and query handles are tagged handles (framework/handle.h): every call checks the handle
// it is given. The connection is opened in SQLite's serialised mode; the prepared insert and
// update are shared by all threads under the store's mutex, queries and the purge prepare
// statements of their own.
//
// Inserts and updates that reach the store together share one commit (group commit): each call
// returns once the commit holding its row has ended, synced as the connection's settings say,
// with that row's result; each row runs under a savepoint of its own, so a row that fails is
// undone alone, and a failed commit fails every row it held.
#pragma once

#include <cstddef>
#include <cstdint>

struct BK_REIMPR;
struct BK_REIMPR_CONSULTA;

// Built-in paths of the settings file and of the database folder.
inline constexpr const char* BK_REIMPR_INI = "/korvo/./config/reimpr.ini";
inline constexpr const char* BK_REIMPR_PASTA = "/korvo/./log/basico/reimpr_c";

// Longest host NSU a query takes.
inline constexpr size_t BK_REIMPR_NSU_MAXIMO = 20;

// Sizes of the caller's buffers that BK_ReimprProximo fills (each text is cut to size - 1
// characters and NUL-terminated).
inline constexpr size_t BK_REIMPR_TAM_HORA = 7;         // HHMMSS
inline constexpr size_t BK_REIMPR_TAM_PRODUTO = 46;     // product name
inline constexpr size_t BK_REIMPR_TAM_CARTAO = 31;      // masked card
inline constexpr size_t BK_REIMPR_TAM_PDV = 9;          // PDV terminal code
inline constexpr size_t BK_REIMPR_TAM_PULA_LINHA = 5;   // line-break text
inline constexpr size_t BK_REIMPR_TAM_CODIF = 12;       // IF code as decimal text

// Opens or creates the store with IF code cod_if and query mode 1. Its files (the database and
// SQLite's -wal and -shm) are the service's alone, mode 0600 (an older store's lose the bits of
// the group and others); a statement waits at most 1 s for a lock held elsewhere, then fails.
// 0 and *store the handle;
// otherwise *store is NULL and the result is ZV_ENODATA (the store is disabled: nothing is
// created), ZV_ENOMEM ("Memoria" in erro when the handle cannot be had), ZV_ENOENT (the
// database cannot be opened: "<SQLite's message> <code> sqlite3_open_v2" in erro) or ZV_EBADF
// (the insert or update cannot be prepared: "<message> <code> sqlite3_prepare_v2 <167|176>").
// erro may be NULL; it gets at most tamanho - 1 characters. The caller closes the handle with
// BK_ReimprFecha.
int32_t BK_ReimprAbre(int32_t cod_if, BK_REIMPR** store, char* erro, size_t tamanho);

// 1 when BK_ReimprAbre returns 0, else 0. The first argument is not used.
int32_t BK_ReimprInicia(const void* ignorado, int32_t cod_if, BK_REIMPR** store, char* erro,
                        size_t tamanho);

// Sets the IF code of the store (bound by insert, update and the queries of mode 1).
void BK_ReimprDefineCodIf(int32_t cod_if, BK_REIMPR* store);

// Sets the query mode: 1 = queries filter by IF code, 0 = they do not.
void BK_ReimprModo(int32_t modo, BK_REIMPR* store);

// Inserts one receipt pair. The card is stored masked (cut to 20 characters; of n characters,
// 16 or more keep the first 6 and last 4, 10 to 15 keep the first 6, fewer are all '*'); NULL
// receipts, footers, product name, card and extra text are stored as empty texts; host NSU,
// date "YYYYMMDD", time, company, PDV and line-break text must be given. Returns 1 when stored,
// and also for a NULL or invalid handle (a disabled store stores nothing without an error of
// its own); 0 with the reason in erro: "Nenhum cupom enviado" when both receipts are NULL, or
// SQLite's message when the insert or its commit fails (a second row with the same key).
int32_t BK_ReimprGrava(const char* cupom_estab, const char* rodape_estab,
                       const char* cupom_cliente, const char* rodape_cliente,
                       const char* pula_linha, const char* empresa, const char* pdv,
                       const char* produto, const char* nsu_host, const char* cartao,
                       int64_t valor, const char* data, const char* hora, const char* extra,
                       int32_t ativo, int32_t cod_trn, BK_REIMPR* store, char* erro,
                       size_t tamanho);

// Sets Ativo of the row with the host NSU, date, company and the store's IF code. 1 when the
// statement completed and its commit ended (also when no row matched), 0 on failure or for an
// invalid handle.
int32_t BK_ReimprAtualiza(const char* nsu_host, const char* data, const char* empresa,
                          int32_t ativo, BK_REIMPR* store);

// Finds the rows of the date and company (and, in mode 1, of the store's IF code) whose host NSU
// ends with nsu_host (the NSU is bound as a parameter, so every character of it stands for
// itself), counts them and returns a query handle positioned before the first row. NULL for an
// invalid store, a NULL NSU or one of more than 20 characters, or when the query cannot be
// prepared. Close it with BK_ReimprFechaConsulta before closing the store.
BK_REIMPR_CONSULTA* BK_ReimprConsulta(const char* nsu_host, const char* data,
                                      const char* empresa, BK_REIMPR* store);

// Number of rows BK_ReimprConsulta counted; 0 for an invalid handle.
int32_t BK_ReimprQuantidade(BK_REIMPR_CONSULTA* consulta);

// Steps to the next row whose host NSU is the one asked for (equal length, or equal once both
// lose their leading '0' characters; other rows are passed over) and returns 1 with its
// columns; 0 when there is none (or on failure, with nothing handed out). The four receipt
// texts and the extra text are new copies (ZV_StrDup) that the caller frees with ZV_MemFree;
// the other texts are copied into the caller's buffers of the BK_REIMPR_TAM_* sizes. Outputs
// documented "or NULL" may be NULL. *ativo gets the row's flag; *flag is always set to 0.
int32_t BK_ReimprProximo(char** cupom_estab, char** rodape_estab, char** cupom_cliente,
                         char** rodape_cliente, char** extra /* or NULL */,
                         char* hora /* or NULL */, int64_t* valor /* or NULL */,
                         char* produto /* or NULL */, char* cartao /* or NULL */,
                         char* pdv /* or NULL */, char* pula_linha,
                         char* cod_if /* or NULL */, int32_t* ativo,
                         BK_REIMPR_CONSULTA* consulta, uint8_t* flag);

// Finalises the query, frees the handle and clears *consulta. NULL pointers are accepted.
void BK_ReimprFechaConsulta(BK_REIMPR_CONSULTA** consulta);

// Finalises both statements, closes the connection, destroys the mutex, frees the handle and
// clears *store. NULL pointers are accepted.
void BK_ReimprFecha(BK_REIMPR** store);

// Deletes the rows dated qtddias days before today (local date of BK_Time64) and older, then
// compacts the file with VACUUM. When the delete cannot be prepared nothing is deleted and the
// VACUUM is skipped.
void BK_ReimprExpurga(BK_REIMPR* store);

// Rows queued for the store's next commit while another commit is under way (0 for an invalid
// handle): what tests and benchmarks watch to see callers join a commit.
int32_t BK_ReimprLinhasEmEspera(BK_REIMPR* store);
