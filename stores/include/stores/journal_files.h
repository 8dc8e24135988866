// Transaction journal: which file pair a transaction goes to, and opening it.
//
// A file pair (LOG file of main records, EXT file of complementary records) exists per day and
// per company, company group or network, under the journal folder ("%s" below; MMDD from the
// journal date; the LOG name ends with the main extension and the EXT name with the
// complementary one, except in the layouts with the network extension, where both end with the
// network number as "%03d"):
//   layout 0    "%s/LOG_MMDD.ext"
//   layout 2    "%s/LOG_MMDD.NNN"
//   layout 1    "%s/empresas/<company>/LOG_MMDD.ext"
//   layout 3    "%s/empresas/<company>/LOG_MMDD.NNN"
//   layout 257  "%s/grupos/<group>/LOG_MMDD.ext"
//   layout 259  "%s/grupos/<group>/LOG_MMDD.NNN"
//   layout 7    "%s/empresas/<company>/<establishment>/LOG_MMDD.ext"
// An existing file of any layout is preferred to creating one of the layout the settings ask
// for. Company, group and establishment codes name folders only when they are safe file-name
// parts; a pair whose codes are not is refused.
//
// The definition of a pair (DefinicaoArquivoLog) is established once per process and cached
// in a registry keyed by company, establishment, date and network; entries of past days leave
// the cache when the day turns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stores/journal_context.h"

// Layout values of the file names (the low bits of a pair's flags word).
enum : uint32_t {
    LOG_LAYOUT_PASTA = 0,
    LOG_LAYOUT_EMPRESA = 1,
    LOG_LAYOUT_PASTA_REDE = 2,
    LOG_LAYOUT_EMPRESA_REDE = 3,
    LOG_LAYOUT_ESTABELECIMENTO = 7,
    LOG_LAYOUT_GRUPO = 257,
    LOG_LAYOUT_GRUPO_REDE = 259,
};

// Result of a name builder: the names were written, there is no name (an empty code, or a
// company without group), or a code is not a safe file-name part.
enum : int32_t {
    LOG_NOME_OK = 1,
    LOG_NOME_AUSENTE = 0,
    LOG_NOME_INSEGURO = -1,
};

// The name builders, one per layout: each writes the LOG and EXT names for contexto into two
// buffers of LOG_TAM_CAMINHO bytes and returns LOG_NOME_OK; LOG_NOME_AUSENTE (names emptied)
// when the layout's codes are missing (empty company or establishment, a company without group)
// or a name would not fit 259 characters; LOG_NOME_INSEGURO (names emptied) when a code fails
// the path-safety check.
int32_t MontaNomeLog(const ContextoLog* contexto, char* log, char* ext);             // 0
int32_t MontaNomeLogRede(const ContextoLog* contexto, char* log, char* ext);         // 2
int32_t MontaNomeLogEmpresa(const ContextoLog* contexto, char* log, char* ext);      // 1
int32_t MontaNomeLogEmpresaRede(const ContextoLog* contexto, char* log, char* ext);  // 3
int32_t MontaNomeLogGrupo(const ContextoLog* contexto, char* log, char* ext);        // 257
int32_t MontaNomeLogGrupoRede(const ContextoLog* contexto, char* log, char* ext);    // 259
int32_t MontaNomeLogEstab(const ContextoLog* contexto, char* log, char* ext);        // 7

// Copies into *copia the established definition of contexto's file pair, establishing it on
// first use. 0; ZV_ENOMEM when no cache entry can be had (also before DefineLog); ZV_EINVAL when
// no file pair can be chosen (the copy is zeroed on failure).
int32_t ObtemDefinicaoArquivo(ContextoLog* contexto, DefinicaoArquivoLog* copia);

// Settles paths, flags, base index, NSU offset and sizes of a new entry (0 at once when its
// LOG path is set). 0 or ZV_EINVAL.
int32_t EscolheArquivoLog(ContextoLog* contexto, DefinicaoArquivoLog* entrada);

// The definition of contexto's existing pair as a reader of the group may have it: the pair
// chosen among the existing files as EscolheArquivoLog chooses them (a "dat" file that must be
// looked into under its lock is not taken), its headers read without a lock (as regular files
// only, no link followed, never waiting) and interpreted by CallbackDefinicaoLog, the base index
// as the headers hold it (the chronological skip is the writer's: nothing is moved, not even in
// the copy); nothing is created, locked, cached or written. 0; ZV_ENOENT when no pair
// exists or its LOG file has no header yet; ZV_EINVAL for a name that is no safe folder; a
// header's read failure (ZV_EBUSY: no steady read while a writer was at work).
int32_t EscolheArquivoConsulta(ContextoLog* contexto, DefinicaoArquivoLog* entrada);

// Interpreter of the headers of a pair: (LOG header, EXT header, layout value, context, entry)
// -> 1 when both headers must be rewritten.
typedef int32_t (*InterpretaCabecalhosLog)(const uint8_t* cabecalho_log,
                                           const uint8_t* cabecalho_ext, uint32_t valor,
                                           ContextoLog* contexto, DefinicaoArquivoLog* entrada);

// Establishes entry with the layout value valor and the two paths. 1 when established, 0 when
// not (the paths are cleared again and the message "Erro ao manipular o cabecalho do arquivo
// '%s'" goes out).
int32_t DefineCorrente(uint32_t valor, const char* path_log, const char* path_ext,
                       ContextoLog* contexto, DefinicaoArquivoLog* entrada);

// Opens both files of entry (existing only, byte 0 locked), reads their headers, lets
// interpretador fill entry and, when it answers 1, rewrites the headers. 0; ZV_ENOENT when the
// LOG file does not exist; another open, lock or write failure.
int32_t DefineCabecalhos(uint32_t valor, ContextoLog* contexto, DefinicaoArquivoLog* entrada,
                         InterpretaCabecalhosLog interpretador);

// The interpreter of an established pair: takes flags, base index, offset and sizes from a
// LOG header that passes its check, or settles them as for a new pair. A LOG header whose digest
// fails (or whose record size is 0) goes out as "Arquivo '%s' com cabecalho corrompido" and is
// not trusted: the module's sizes apply and the entry is marked so that writes are refused.
int32_t CallbackDefinicaoLog(const uint8_t* cabecalho_log, const uint8_t* cabecalho_ext,
                             uint32_t valor, ContextoLog* contexto, DefinicaoArquivoLog* entrada);

// 1 when one of the 214-byte records after slot 0 of the file at path holds network: byte 140
// equal to it, or byte 140 zero and the LE16 word at 210 equal to it. The file is opened
// existing only, with byte 0 locked.
int32_t ArquivoDatContemRede(const char* path, int32_t rede);

// Opens and locks both files of definicao for contexto (the EXT file only when the pair has
// complementary records), creating the folder, and the files unless in read mode; a file
// shorter than one record gets its header. 0; ZV_EBADMSG for a write-mode
// open of a pair whose LOG header failed its check; the first open, lock or write failure (what
// was opened is closed again).
int32_t AbreArquivosLog(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                        int32_t modo_leitura);

// The EXT size that gives the slot of an insert's complementary record is asked of the file only
// when the process may not know it: the process remembers the sizes it left each pair with,
// and while the LOG file still has the size it was left with (no insert by anyone since) the
// EXT file is taken to have its size too, for at most LOG_VERIFICA_CAMINHO_MS after the EXT
// file was last asked. Sizes go to contexto.

// Unlocks and closes the EXT file, then the LOG file, when open; the sizes the operation leaves
// the pair with are remembered first (forgotten when one of its writes failed). The first
// failure.
int32_t FechaArquivosLog(ContextoLog* contexto);

// The flushes an operation waits for once its files are given back: per file of the pair (EXT,
// LOG), its entry in the process's table of flushes (NULL: nothing to wait for) and the number
// of the first flush that covers the operation's writes.
struct EsperaDuravelLog {
    void* entradas[2];
    uint64_t precisa[2];
};

// The process keeps a descriptor of each file it wrote in the last 5 s for the flushes below
// (a sweeper closes the ones idle for 5 s every 5 s), at most this many: beyond them the least
// recently used one that nobody waits on is closed.
constexpr size_t LOG_MAX_DESCRITORES_SINCRONIA = 64;

// A failed flush of a file is kept with a descriptor of the file (its inode then goes to no
// other file while the failure is kept) by this many failures at most: beyond them the oldest
// one's descriptor is closed, the failure itself kept by device and inode until its path names
// its file no more.
constexpr size_t LOG_MAX_DESCRITORES_FALHA = 16;

// Before its first write to a file of its pair (at the opening of the file for writing, or at
// the first write of an operation that opened it for reading), an operation takes the file's
// entry in the process's table of flushes (PreparaEscritaLog): the entry's descriptor, whose
// flush vouches for the operation's writes, is then an open file description made before those
// writes. The system reports a write-back error once to each description that was open when it
// happened and that has not yet been told, and never to one opened after another description
// was told (another process's flush, the file pool's background flush): a descriptor opened
// after the writes could take a flush's success for records the disk lost. The entry stays
// while an operation holds it, and is closed only once every write made through it was
// covered by a flush that ended.
//
// FechaArquivosLog for an operation that may have written, in two steps, so that other writers
// go on while this one waits and no lock is held meanwhile: FechaArquivosLogDuravel, while the
// files are still held, takes a turn on each file the operation wrote to (contexto->escritos)
// into *espera, then gives the files back; AguardaDuravelLog then waits until each of them is
// on the disk (fdatasync). Writers that finish together share one flush of a file: a writer
// waits for a flush that started after its writes, leading one when none runs. The flush
// covers the writes of every process, so the writers of other processes need no word with
// these. FechaArquivosLogDuravel gives 0 or the failure of a file's identity query or of its
// descriptor for the flushes, or the code of a failed flush of the file not yet recovered from
// (its turn not taken); the files are given back in every case (FechaArquivosLog's own result
// is not returned). AguardaDuravelLog, always called once after it, gives 0 or the failure of
// a flush that may have covered the writes: the records may then be lost at a crash, and the
// caller tells nobody of them. FechaArquivosLog itself, for an operation that wrote and takes
// no turn, flushes what it wrote before it lets the entries go (a failure is kept as below).
//
// A failed flush of a file in this process (the file pool's background flush included) fails
// every turn its flush may have covered and every write to the file after it, until the file
// has been checked again: the next operation that prepares to write to it opens the file
// again (a description made after the failure), flushes it, drops its cached pages, reads it
// back whole from the disk and checks it (every byte readable, the header in slot 0 whole and
// of the pair's record size, whole records only: a record cut short at the end is cut off);
// then the file takes writes again, through the new descriptor. A check holds the file (and
// its lock) for about 2 s at most: a read-back that takes longer stops there, the write is
// refused as while the file is not recovered, and a later write goes on from where it stopped.
// The check also takes the failure's error from every description of the file the file pool
// had open before it, so the pool's next flush does not report the same failure again (one
// failure is said once); a failure after the check is reported as any other. A check that
// fails leaves the file refusing writes; it is tried again at a later write, at most once a
// second. The failure, the check that passed and the check that failed are said in the
// message file and the system log.
int32_t FechaArquivosLogDuravel(ContextoLog* contexto, const DefinicaoArquivoLog* definicao,
                                EsperaDuravelLog* espera);
int32_t AguardaDuravelLog(EsperaDuravelLog* espera);

// Takes, for contexto, the entry of the held file arquivo (&contexto->arquivo_log or
// &contexto->arquivo_ext, at path, of records of tam_registro bytes) in the table of flushes,
// before a write to it (nothing when contexto holds it already). A file a flush failed on is
// checked first, as said above; *conferido (when not NULL) is set to 1 when it was (its size
// may have changed: the caller asks it again), else 0. 0; the code of the failed flush while
// the file is not recovered; the failure of the identity query or of the descriptor.
int32_t PreparaEscritaLog(ContextoLog* contexto, ZV_POOLFILE** arquivo, const char* path,
                          uint32_t tam_registro, int32_t* conferido);

// 1 when every write this process made to the n bytes at pos of the held file at path is on the
// disk: its table of flushes has an entry for the file, no flush of it failed, and every turn
// taken on it whose writes touched those bytes (or whose bytes are not known) was covered by a
// flush that ended. 0 otherwise (no entry: the process does not know). Only this process's
// writes are known: one of another process still on its way to the disk is not seen (its own
// writer waits for its flush).
int32_t SincroniaLimpaLog(ZV_POOLFILE** arquivo, const char* path, int64_t pos, uint32_t n);

// Test seam: the millisecond clock of the table of flushes, which tells when an entry has been
// idle long enough to be closed (NULL: the monotonic clock). Returns the previous one.
typedef int64_t (*RelogioSincroniaLog)();
RelogioSincroniaLog DefineRelogioSincroniaLog(RelogioSincroniaLog relogio);

// Test seam: wakes the sweeper of the table of flushes for one pass now (it closes the entries
// idle for 5 s by its clock and forgets the failures of removed files) and waits until the pass
// has ended. 1, or 0 when no sweeper runs (no entry and no failure is left).
int32_t VarreSincroniasLog();

// Test seam: the millisecond clock of the window after which the EXT size is asked of the file
// again (NULL: the monotonic clock). Returns the previous one. Not for production code.
typedef int64_t (*RelogioTamanhosLog)();
RelogioTamanhosLog DefineRelogioTamanhosLog(RelogioTamanhosLog relogio);

// NSU offset of a new pair of the given flags: in 1M mode the NSU the previous day's pair would
// give next (0 when it cannot be opened); in 500K mode 0 or 500000 by the parity of the day
// (swapped by 0x400), plus the time-of-day index with 0x200; otherwise 0.
uint32_t CalculaOffsetNsu(uint32_t flags, const ContextoLog* contexto);

// Chronological skip of a 500K pair with bit 0x200: when the LOG file has been idle for the
// configured hours (LogFlex IntervaloHorasSkipCronico, 1 to 12), moves the base index forward
// to the index of the time of day and rewrites both headers.
void AplicaSkipCronico(ContextoLog* contexto, DefinicaoArquivoLog* entrada);

// Warns "WARNING: Restam apenas %u NSUs no arquivo '%s'" when contexto->indice reaches the
// exhaustion threshold of the pair's mode, at most once per 15 minutes per file.
void MensagemEsgotamento(const ContextoLog* contexto, const DefinicaoArquivoLog* definicao);
