// Company caches: per-company data of a module kept in three named-entry registries.
//
// - The company cache: one record per company, keyed by the company code (at most 8
//   characters, upper case). A record is held by one thread at a time: a second thread that
//   asks for a held company waits until it is given back.
// - The company-and-number cache: one record per company and number, keyed by "%.8s%08d".
// - The held-message store: copies of PDV messages kept under keys made of company, number and
//   terminal, or of free texts; keys are at most 51 characters.
//
// The caches are created by InicializaCacheEmpresas and live for the life of the process.
// Company entries that nobody used for the configured idle time can be released
// (ExpiraEmpresasOciosas); the release callbacks of ConfiguraEmpresasOciosas run as entries
// leave either cache.
#pragma once

#include <cstdint>

// Called with a cache record as its entry leaves the cache.
typedef void (*EmpresaLiberaFn)(void* record);
// Walk of the company cache: (record, company code, user value); nonzero stops the walk.
typedef int32_t (*VarreEmpresaFn)(void* record, const char* company, void* user);
// Walk of the numbers of one company: (record, 8-character company code, number, user value).
typedef int32_t (*VarreNumeroEmpresaFn)(void* record, const char* company, int32_t number,
                                         void* user);
// Walk of held messages: (message, key, user value). ZV_EUCLEAN frees the message and removes
// its entry, 0 goes on, anything else stops the walk.
typedef int32_t (*VarreMsgFn)(char* message, const char* key, void* user);

// ---- Set-up ---------------------------------------------------------------------------------

// Creates the company cache (records of record_size bytes), the held-message store and the
// company-and-number cache (records of second_size bytes), in this order. 0; on a failure
// destroys what it created and returns the registry's code. number is kept and not used.
int32_t InicializaCacheEmpresas(int32_t record_size, int32_t second_size, int32_t number);

// Stores the release callbacks of the two caches (either may be NULL) and reads the idle time
// from key "LiberaEmpresasOciosas" of section "Geral" of "/korvo/./config/korvocfg.ini"
// (default 0): 0 or less turns the idle release off, other values are clamped to 10 to 1440
// minutes. Returns 0.
int32_t ConfiguraEmpresasOciosas(EmpresaLiberaFn company_release, EmpresaLiberaFn second_release);

// When the idle time is set, removes the company entries nobody used for that many minutes
// and returns the registry's code; 0 otherwise.
int32_t ExpiraEmpresasOciosas();

// ---- Company cache --------------------------------------------------------------------------

// The record of the company (code cut to 8 characters and upper-cased; NULL reads as empty),
// created zero-filled when missing and held for the caller until LiberaEmpresaCache; waits
// while another thread holds it. NULL when the registry refuses.
void* PegaEmpresaCache(const char* company);
// Gives a record of PegaEmpresaCache back; NULL is ignored.
void LiberaEmpresaCache(void* record);
// As PegaEmpresaCache, but gives the entry back at once and returns the record pointer.
void* ObtemEmpresaCache(const char* company);
// Calls callback for every company in ascending order of the code, each held during its call.
// Returns 0, or the first nonzero callback result (ZV_FINISHED as 0).
int32_t VarreEmpresasCache(VarreEmpresaFn callback, void* user);
// Removes the company's entry (at its last release while held). The registry's code.
int32_t RemoveEmpresaCache(const char* company);

// ---- Company-and-number cache ---------------------------------------------------------------

// Held record of the key text (used unchanged), created zero-filled when missing; NULL when
// the registry refuses.
void* PegaEmpresaNumCache(const char* key);
// Gives a record of PegaEmpresaNumCache back; NULL is ignored.
void LiberaEmpresaNumCache(void* record);
// The record pointer of the key text, not held.
void* ObtemEmpresaNumCache(const char* key);
// The record pointer of company and number (key "%.8s%08d", upper-cased), not held.
void* ObtemEmpresaNumCacheCod(const char* company, int32_t number);
// Calls callback (record, key, user) for every entry in ascending key order; result as
// VarreEmpresasCache.
int32_t VarreEmpresasNumCache(VarreEmpresaFn callback, void* user);
// Calls callback for every entry whose key begins with the company code (cut to 8 characters,
// upper-cased), with the number read from the key's last 8 digits; result as above.
int32_t VarreNumerosEmpresaCache(VarreNumeroEmpresaFn callback, const char* company, void* user);
// Remove the entry of a key text, or of company and number. The registry's code.
int32_t RemoveEmpresaNumCache(const char* key);
int32_t RemoveEmpresaNumCacheCod(const char* company, int32_t number);

// ---- Held-message store ---------------------------------------------------------------------
// A PDV message is 30 + the 16-bit little-endian data length at offset 28 bytes long; its
// company code is at offset 20 and its terminal at offset 4 (8 characters each).

// Stores a copy of length bytes of message plus a NUL under key, replacing the message that
// entry held. 0; ZV_ENOMEM when the entry or the copy cannot be made, also when the key is
// longer than 51 characters.
int32_t GuardaMsg(const void* message, int32_t length, const char* key);
// Key "%.8s%.8s" of the message's company and terminal, upper-cased.
int32_t GuardaMsgEmpresaTerminal(const void* message);
// Key "%.8s%08d%.8s" of company, number and terminal, upper-cased.
int32_t GuardaMsgEmpresaNumTerminal(const void* message, int32_t number);
// The given key.
int32_t GuardaMsgChave(const void* message, const char* key);
// Key "%c-%.*s%.8s": 'C' when flag is nonzero else 'T', text (length -1: all of it) and at
// most 8 characters of second (NULL: empty); not upper-cased.
int32_t GuardaMsgTexto(const void* message, const char* text, int32_t length, const char* second,
                       int32_t flag);

// Takes the first held message, in ascending key order, whose key begins with prefix: *out
// receives the copy (the caller frees it with ZV_MemFree), the entry is removed and the result
// is ZV_CONTINUE. 0 with *out NULL when none matches.
int32_t RetiraMsg(char** out, const char* prefix);
// RetiraMsg with the prefix built as the matching GuardaMsg variant builds its key.
int32_t RetiraMsgEmpresa(char** out, const char* company);
int32_t RetiraMsgEmpresaNum(char** out, const char* company, int32_t number);
int32_t RetiraMsgChave(char** out, const char* key);
int32_t RetiraMsgTexto(char** out, const char* text, int32_t length, const char* second,
                       int32_t flag);

// 0 when an entry of exactly key exists, ZV_ENODATA otherwise.
int32_t ExisteMsgChave(const char* key);
// Calls callback for each entry whose key begins with prefix (cut to 48 characters and
// upper-cased; NULL: all). Returns 0 or the value that stopped the walk (ZV_FINISHED as 0).
int32_t VarreMsgs(VarreMsgFn callback, const char* prefix, void* user);

// Test seam: destroys the three caches and forgets the callbacks and the idle time, as at
// load. Not for production code.
void CacheEmpresasResetForTest();
