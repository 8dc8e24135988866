// Transaction journal: storing, reading back and rewriting one transaction.
//
// ZV_LogInsereCacheV appends a record pair to the day's file pair of a company and gives it its
// NSU, ZV_LogLeCache reads the record of an NSU and ZV_LogGravaCache rewrites it;
// ZV_LogAlteraCache reads, changes and rewrites one record under one lock. Each call builds
// its own ContextoLog, finds the day's file pair (journal_files.h), opens and locks it, does its
// transfers and closes it again, so every call is self-contained and may run on any thread;
// files are serialised by their byte-0 lock. Every insert and rewrite is handed to the mirror log
// (mirror_log.h) and, when conflog.ini asks for it, read back and compared.
//
// A main record keeps the index of its complementary record as a LE32 at the definition's
// offset_indice_compl; the journal writes that index, and scrambles the definition's scrambled
// fields, on the stored copy only.
//
// When the definition has a company key field, a read or rewrite by NSU only accepts a stored
// record whose key field holds the requested company (ZV_ENOENT otherwise), so a file shared by
// the companies of a group never gives out or changes another company's transaction.
//
// Result codes: 0; ZV_ENOENT record not found or not of the requested company or network;
// ZV_ENOMEM; ZV_EACCES NSU not in the file, or lock not obtained; ZV_EFAULT the compare found a
// difference; ZV_EINVAL missing argument, bad date or no file; ZV_EILSEQ short transfer;
// ZV_ENOBUFS NSUs exhausted or export list full.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "stores/journal_context.h"

// A field of the caller's record that the insert fills with a value only the journal knows.
// A list of them ends with the code 0; a NULL destination or an unknown code is skipped.
struct CampoLog {
    int32_t codigo;
    void* destino;
};

// Field codes (date and time are the context's: the journal date at the current time of day).
enum : int32_t {
    CAMPO_LOG_FIM = 0,
    CAMPO_LOG_NSU = 1,                 // 6 characters
    CAMPO_LOG_NSU_Z = 2,               // and NUL
    CAMPO_LOG_MMDD = 3,                // 4 characters
    CAMPO_LOG_MMDD_Z = 4,
    CAMPO_LOG_AAMMDD = 5,              // YYMMDD
    CAMPO_LOG_AAMMDD_Z = 6,
    CAMPO_LOG_AAAAMMDD = 7,            // YYYYMMDD
    CAMPO_LOG_AAAAMMDD_Z = 8,
    CAMPO_LOG_HHMMSS = 9,
    CAMPO_LOG_HHMMSS_Z = 10,
    CAMPO_LOG_MMDDHHMMSS = 11,         // 10 characters
    CAMPO_LOG_AAAA_Z = 12,             // YYYY and NUL
    CAMPO_LOG_HHMMSS_UTC = 13,         // current UTC time
    CAMPO_LOG_HHMMSS_UTC_Z = 14,
    CAMPO_LOG_MMDDHHMMSS_UTC = 15,
    CAMPO_LOG_NSU_BCD = 16,            // 3 packed-decimal bytes
    CAMPO_LOG_MMDD_BCD = 17,           // 2 packed bytes
    CAMPO_LOG_HHMMSS_BCD = 18,         // 3 packed bytes
    CAMPO_LOG_MMDDHHMMSS_BCD = 19,     // 2 + 3 packed bytes
    CAMPO_LOG_NSU_BASE36 = 20,         // 4 characters, upper case, '0' fill
    CAMPO_LOG_NSU_BASE36_Z = 21,
};

// Bit of the insert and rewrite flags: the mirror record carries the company code rather than
// its group.
constexpr uint32_t LOG_FLAG_EMPRESA_NO_ESPELHO = 1;

// ---- the operations modules call --------------------------------------------------------------

// Appends registro (and complementar, when the module has complementary records) to the file
// pair of empresa (and estabelecimento, or NULL) for data (MMDD, or NULL for today), gives it the
// next NSU and fills the caller's fields of campos (ended by code 0) in the caller's buffers.
int32_t ZV_LogInsereCacheV(const char* empresa, const char* estabelecimento, void* registro,
                           void* complementar, const char* data, uint32_t flags,
                           const CampoLog* campos);
// The same with the list as further arguments: pairs (int32_t code, void* destination), ended by
// the code 0.
int32_t ZV_LogInsereCache(const char* empresa, const char* estabelecimento, void* registro,
                          void* complementar, const char* data, uint32_t flags, ...);
// The same with the pairs in a va_list, for callers that take them as their own further
// arguments.
int32_t ZV_LogInsereCacheArgs(const char* empresa, const char* estabelecimento, void* registro,
                              void* complementar, const char* data, uint32_t flags,
                              va_list campos);

// Reads the record of nsu (6 digits) of data (MMDD or NULL) into registro and, when given and
// the record has one, its complementary record into complementar. On any failure both buffers
// are zeroed over the module's sizes.
int32_t ZV_LogLeCache(const char* empresa, const char* estabelecimento, void* registro,
                      void* complementar, const char* nsu, const char* data);

// Reads the main record of nsu (6 digits) of data (MMDD or NULL) into registro as a reader of
// the group may (a member, who may neither open the day's files for writing nor take their
// lock): the pair as ZV_LogLeCache finds it among the existing files (EscolheArquivoConsulta),
// opened read-only as regular files only (a link under a day file's name is not followed, a FIFO
// there holds nothing), the record read twice until both reads agree with no writer at work
// (ZV_FileReadSteady); nothing is created, locked or written, in the journal's folders least of
// all, whatever the settings (the chronological skip is the writer's alone). Run as root on a
// product root another account owns, every look-up and open is that account's
// (ZV_FsIdentityScope on the product root). No complementary record is read. 0; ZV_ENOENT when the day has no pair, the pair no slot
// of nsu or the slot another network's or company's record; ZV_EBUSY when no steady read was
// had; another code of the date or the file. On any failure registro is zeroed over the
// module's size.
int32_t ZV_LogLeSemTrava(const char* empresa, const char* estabelecimento, void* registro,
                         const char* nsu, const char* data);

// Whether the day's file pair of empresa (and estabelecimento, or NULL) for data (MMDD or NULL)
// has the slot of nsu, taken under the pair's lock as a read takes it: 0 when it has; ZV_ENOENT
// when it has not (an NSU not given on that day, or one the pair cannot hold), where
// ZV_LogLeCache answers ZV_EACCES as for a lock not obtained; else the failure of the date, the
// opening or the lock (ZV_EACCES).
int32_t ZV_LogNsuNoArquivo(const char* empresa, const char* estabelecimento, const char* nsu,
                           const char* data);

// Rewrites the record of nsu in place: the complementary record first (at the index the stored
// main record keeps; left unchanged when complementar is NULL), then the main record.
int32_t ZV_LogGravaCache(const char* empresa, const char* estabelecimento, const void* registro,
                         const void* complementar, const char* nsu, const char* data,
                         uint32_t flags);

// Called by ZV_LogAlteraCache with the record it read, in the caller's buffers (complementar
// may be NULL): nonzero to rewrite the record with the buffers as left, 0 to leave it. It runs
// while the pair is locked, so it decides and returns: it must not call the journal itself.
typedef int32_t (*AlteraRegistroLog)(void* registro, void* complementar, void* argumento);

// Reads the record of nsu as ZV_LogLeCache does and, in the same hold of the pair's lock, lets
// altera change it and rewrites it as ZV_LogGravaCache does when altera answers nonzero: no
// other process or thread can change the record between the read and the rewrite. The result is
// the read's (ZV_LogLeCache's codes, buffers zeroed on failure; altera is then not called);
// *resultado_grava (when not NULL) gets the rewrite's, 0 when none was asked for (ZV_EBADMSG for
// a pair whose header failed its check).
int32_t ZV_LogAlteraCache(const char* empresa, const char* estabelecimento, void* registro,
                          void* complementar, const char* nsu, const char* data, uint32_t flags,
                          AlteraRegistroLog altera, void* argumento, int32_t* resultado_grava);

// ZV_LogLeCache for the company the establishment map gives for codigo_estab (15 characters);
// ZV_ENOENT (buffers zeroed) when it has no entry.
int32_t ZV_LogLeCacheEstab(const char* codigo_estab, const char* estabelecimento, void* registro,
                           void* complementar, const char* nsu, const char* data);

// ---- export list and establishment map --------------------------------------------------------

// A piece {offset, length} of the complementary record carried by the mirror log.
struct PedacoExportacao {
    int32_t offset;
    int32_t tamanho;
};

// Empties the export list, adds {0, primeiro} and then each piece of pedacos up to the one whose
// offset is 0. ZV_ENOBUFS when 50 pieces are stored, ZV_EINVAL for a negative offset, a length
// not positive or an offset not below the complementary size; a piece longer than the record is
// cut at its end. A refused piece does not stop the list: the first failure is returned.
int32_t ZV_LogDefineExportacaoV(int32_t primeiro, const PedacoExportacao* pedacos);
// The same with the pieces as further arguments: pairs (int32_t offset, int32_t length) ended by
// an offset of 0.
int32_t ZV_LogDefineExportacao(int32_t primeiro, ...);
// The same with the pairs in a va_list.
int32_t ZV_LogDefineExportacaoArgs(int32_t primeiro, va_list pedacos);

// Maps the establishment (at most 15 characters) to empresa (at most 8). 0; ZV_EEXIST when the
// establishment held another company (compared case-blind; the entry then holds the new one);
// ZV_ENOMEM; ZV_EINVAL for an empty code or before DefineLog.
int32_t InsereEmpresaEstab(const char* empresa, const char* estabelecimento);
// The company of the establishment into empresa (9 bytes). 0, or ZV_ENOENT with an empty text.
int32_t ObtemEmpresaViaEstab(char* empresa, const char* estabelecimento);

// ---- building blocks shared with the search (journal_search.h) --------------------------------

// NSU text (6 digits; 0 when it does not parse) to 4 base-36 characters, upper case, '0' fill,
// written into 5 bytes of saida with a NUL.
void NsuParaBase36(const char* nsu, char* saida);
// 4 base-36 characters to a 6-digit NSU with '0' fill, written into 7 bytes with a NUL.
void Base36ParaNsu(const char* base36, char* saida);

// Fills the fields of campos (ended by code 0) from contexto's NSU and journal date.
void PreencheCamposLog(const ContextoLog* contexto, const CampoLog* campos);

// Builds a context for empresa (first 8 characters), estabelecimento (first 8 or empty) and data
// (MMDD or NULL for now) in read mode (modo_leitura nonzero) or write mode, with zeroed record
// buffers of the module's sizes. *contexto NULL takes the context the thread last gave back, or
// allocates one; a context passed in again is
// reset (buffers zeroed, sizes and index cleared, files must be closed). 0; ZV_ENOMEM;
// ZV_EINVAL for a bad date or a NULL company (a context allocated here is then freed).
int32_t PreparaContextoLog(ContextoLog** contexto, const char* empresa,
                           const char* estabelecimento, const char* data, int32_t modo_leitura);
// Closes the context's files when open and gives it back with its buffers: the thread keeps one
// context, wiped, for its next PreparaContextoLog, and frees any other. *contexto becomes NULL.
void LiberaContextoLog(ContextoLog** contexto);

// The bytes of a main (or complementary) record that are transferred for the file pair: the
// smaller of the module's size and the file's (0 when the pair or the module has none).
uint32_t TamanhoRegistroArquivo(const DefinicaoArquivoLog* definicao);
uint32_t TamanhoComplementarArquivo(const DefinicaoArquivoLog* definicao);

// Reads the record at contexto->indice (from contexto->nsu when the index is 0) of the open pair
// into the context's buffers: network and company checks when their key fields are set
// (verifica_empresa 0 skips the company check), then the complementary record when tem_compl
// answers nonzero and its index is not 0. Copies the records to registro and complementar when
// given. 0, ZV_EACCES (NSU not in the file), ZV_ENOENT (another company or network) or a read's
// failure.
int32_t LeRegistroLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao, void* registro,
                      void* complementar, int32_t verifica_empresa);

// Rewrites the record at contexto->indice (from contexto->nsu when the index is 0) of the pair
// opened in write mode with registro and complementar (NULL: the stored complementary record is
// kept); hands it to the mirror (operation 1) and compares when enabled. The complementary index
// is the stored record's, whatever registro holds there. With a company key field
// and verifica_empresa nonzero, the stored record must hold the context's company (ZV_ENOENT
// otherwise, nothing written).
int32_t GravaRegistroLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                         const void* registro, const void* complementar,
                         int32_t verifica_empresa);

// Reads back the record just written at contexto->indice and compares it with the context's
// stored copies; inserido selects the word of the messages ("inseridos" or "gravados").
// 0, ZV_ENOMEM, ZV_EFAULT (a difference, reported) or a read's failure.
int32_t ComparaRegistroRecemGravado(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                                    int32_t inserido);
