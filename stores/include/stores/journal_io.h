// Transaction journal: file access shared by every reader and writer of the switch.
//
// Journal files live in the shared file pool (framework/file_pool.h). Whoever of the switch's
// processes works on a file holds its exclusive "byte-0 lock" from opening to closing, so those
// processes take turns on a file: a writer waits up to 15 s for the lock (the time of 300
// attempts 50 ms apart) in a blocking lock call, so it takes the lock as soon as it is
// released. The complementary file of a pair is covered by the lock of the pair's main file,
// which every reader and writer of the pair takes first. Reads and writes of
// records are positioned transfers retried 5 times 100 ms apart; a short transfer counts as a
// failure (ZV_EILSEQ).
//
// The byte-0 lock is not taken on the journal file itself: the group reads the days, and a
// read lock that any read-only descriptor allows on the file's byte 0 would hold every writer
// off. It is the service's own lock of the file (runtime/filelock.h, ZV_FileServiceLock): an
// open-file-description write lock on the byte of the file's inode in the lock file ".trava"
// of the journal's folder, a file (0600) no other user can open, which the file pool opens and
// checks once and keeps with the pooled file (ZV_FilePoolServiceLock): a lock is one lock call.
// It excludes other processes and other lock holders of this one; no lock of another user, on
// any byte of any file, delays it. Readers of other users (the report program) take no lock:
// they check what they read.
#pragma once

#include <cstdint>

struct ZV_POOLFILE;

// Retry counts and intervals of the journal's file access.
struct RetentativasLog {
    int32_t trava_tentativas;    // the byte-0 lock waits (attempts - 1) x pause in all: 300
    int32_t trava_intervalo_ms;  // and 50, 15 s
    int32_t es_tentativas;       // attempts at a read or write (5)
    int32_t es_intervalo_ms;     // pause after a failed transfer (100)
};

// Opens path through the file pool for reading and writing, sharing everything, with the
// random-access hint and the idle time idle_ms after which the pool may close it: in read mode
// (modo_leitura nonzero) an existing file only, else created when missing. The open is guarded
// (runtime/file.h, ZV_OPEN_GUARDED): a symbolic link under the name gives ZV_ELOOP, anything but
// a regular file of the effective user with one link ZV_EACCES, and nothing is written through
// either. Then locks byte 0
// (TravaByteZero); when the lock fails the file is closed again. 0 with *arquivo held by the
// caller; the open's failure (ZV_ENOENT for a missing file in read mode) or the lock's
// (ZV_EACCES while another holder has the lock), *arquivo NULL. A lock still held at the end
// of the wait (by another of the switch's processes) is told in the message file and the system
// log: "Diario <path> travado por outro processo (pid <pid>) alem da espera;
// transacao recusada." (the pid "nao informado pelo sistema" when the system names none); so is
// a lock file the service cannot use (ZV_EPERM): "Diario <path>: arquivo de trava <lock file>
// nao e so do servico (do <owner>, modo <mode>); transacao recusada."
int32_t AbreTravaArquivo(ZV_POOLFILE** arquivo, const char* path, int32_t modo_leitura,
                         int32_t idle_ms);

// AbreTravaArquivo for the record operations, and the file's size into *tamanho: a file kept in
// the pool is checked against its path at most every 250 ms (LOG_VERIFICA_CAMINHO_MS), and at
// every open for whether it was removed (one fstat that also gives the size). A file found
// removed is given back and opened again from its path, and *reaberto (when not NULL) set to 1
// (else 0). Results as AbreTravaArquivo, or the size call's failure (the file then closed).
constexpr int32_t LOG_VERIFICA_CAMINHO_MS = 250;
int32_t AbreTravaArquivoTamanho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                                int32_t modo_leitura, int32_t idle_ms, int32_t* reaberto);

// AbreTravaArquivoTamanho without the byte-0 lock, for the complementary file of a pair whose
// main file the caller holds locked. Given back with ZV_FilePoolClose.
int32_t AbreArquivoTamanho(ZV_POOLFILE** arquivo, int64_t* tamanho, const char* path,
                           int32_t modo_leitura, int32_t idle_ms);

// AbreArquivoTamanho for a caller that already knows the file's size: the file is only opened
// (checked against its path at most every LOG_VERIFICA_CAMINHO_MS), its size and whether it
// was removed are not asked. Given back with ZV_FilePoolClose.
int32_t AbreArquivoSemTamanho(ZV_POOLFILE** arquivo, const char* path, int32_t modo_leitura,
                              int32_t idle_ms);

// Takes the file's byte-0 lock (the service's lock of the pooled file's inode, above), held for
// the pooled file until DestravaByteZero; a file already locked through it stays locked. While
// another holder has it, waits in a blocking lock call for at most the configured total wait
// ((attempts - 1) x pause). 0, or the lock's failure (ZV_EACCES while another holder still has
// it at the end; ZV_EPERM for a lock file the service cannot use: one another user could open,
// or one this user may not open); ZV_EINVAL for a missing file.
int32_t TravaByteZero(ZV_POOLFILE** arquivo);

// Releases the byte-0 lock of the pooled file. The release's result; 0 when none is held,
// ZV_EINVAL for a NULL handle.
int32_t DestravaByteZero(ZV_POOLFILE** arquivo);

// Unlocks byte 0 and gives the file back to the pool (*arquivo becomes NULL). The first failure
// of the two; 0 for a NULL or already closed handle.
int32_t DestravaFechaArquivo(ZV_POOLFILE** arquivo);

// Scrambles the field {offset, tam_embaralha} of the tamanho bytes of buffer in place, as they
// are stored (EmbaralhaCampoRegistro); nothing when tam_embaralha is 0 or the field does not
// lie inside the buffer.
void EmbaralhaCampoLog(void* buffer, uint32_t tamanho, int32_t offset_embaralha,
                       int32_t tam_embaralha);
// Undoes EmbaralhaCampoLog: the field {offset_embaralha, tam_embaralha} of buffer as it is
// read from a file back to its clear bytes (DesembaralhaCampoRegistro), on the same terms.
void DesembaralhaCampoLog(void* buffer, uint32_t tamanho, int32_t offset_embaralha,
                          int32_t tam_embaralha);

// Writes tamanho bytes of buffer at posicao. When tam_embaralha is nonzero the field {offset,
// tam_embaralha} of buffer is scrambled in place first (EmbaralhaCampoLog), once; a field
// that does not lie inside the buffer is left alone. Up to the configured attempts; 0, or the
// last failure (ZV_EILSEQ for a short write).
int32_t GravaComRetentativa(ZV_POOLFILE** arquivo, void* buffer, uint32_t tamanho,
                            int64_t posicao, int32_t offset_embaralha, int32_t tam_embaralha);

// Reads tamanho bytes at posicao into buffer with the same attempts (ZV_EILSEQ for a short
// read), then unscrambles the field {offset, tam_embaralha} when tam_embaralha is nonzero.
int32_t LeComRetentativa(ZV_POOLFILE** arquivo, void* buffer, uint32_t tamanho, int64_t posicao,
                         int32_t offset_embaralha, int32_t tam_embaralha);

// Sets *igual to whether the tamanho bytes at posicao of the file are those of buffer, both as
// stored (nothing unscrambled). 0, or the read's failure (*igual false).
int32_t IgualAoGuardado(ZV_POOLFILE** arquivo, const void* buffer, uint32_t tamanho,
                        int64_t posicao, bool* igual);

// Test seam: replaces the retry counts and intervals (NULL restores 300/50 and 5/100) and
// returns the previous ones. Not for production code.
RetentativasLog DefineRetentativasLog(const RetentativasLog* novas);
