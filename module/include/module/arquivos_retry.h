// The module's retry files: reversals the host did not take, stored one to a file and resent
// later, in cycles, by a scanner thread.
//
// Folder "/korvo/tmp/%03d/retry" (module number); file "<company>_<NSU>_<MMDD>.mr", written as
// ".tmr", flushed to disk and renamed to ".mr" without replacing, so a final file always holds
// its whole message; a file done with is wiped, removed and the folder flushed, so that a crash
// does not bring it back. A file is the 77-byte header below followed by the message, enciphered
// with the module's field cipher (framework/dataprotect.h) under the record's company, NSU and
// date. Integers are little-endian.
//
//    0  company, 9 bytes NUL-terminated     9  NSU, 7           16  date MMDD, 5
//   21  short interval s (u16)             23  cycle interval s (u16)
//   25  attempts per cycle (u16)           27  attempts remaining (u16)
//   29  next attempt, seconds since 1970 (u32)                  33  message length (u32)
//   37  40 zero bytes
//
// This is not the framework's monitor retry service (framework/monitor_retry.h), whose files
// of another layout (93 + n bytes, MD5 trailer) use the same folder and names: the module never
// starts that service, and the scanner leaves alone any file of that layout.
//
// Settings "/korvo/config/rudozovu.ini", section "<module number>": NumTentativas (attempts
// per cycle, default 1, 0 gives 2), NumCiclos (cycles, default 3, 0 gives 2), NumMin (cycle
// interval in minutes, default 60; NumMin x 60 held as a 16-bit number, 0 gives 3600 s).
//
// Locks: the retry lock serialises the scanner with RemoveRetry and ExisteRetryPendente; the
// settings lock guards the settings; the caller's resend lock is only tried by the scanner.
#pragma once

#include <cstdint>

#include "runtime/mutex.h"

inline constexpr int32_t TAM_CABECALHO_RETRY = 77;
inline constexpr int32_t TAM_NOME_RETRY = 23;         // "EEEEEEEE_NNNNNN_MMDD.mr"
inline constexpr int32_t TAM_TEXTO_RETRY = 256;       // the message out of AdicionaRetry
inline constexpr int32_t LIMITE_ARQUIVOS_RETRY = 1000;
inline constexpr uint32_t VALIDADE_RETRY = 345600;    // four days, in seconds

// Codes of AdicionaRetry, GravaArquivoRetry and the error callback.
enum : int32_t {
    RETRY_OK = 0,
    RETRY_ERRO_LEITURA = 1,        // header or message read
    RETRY_ERRO_ESCRITA = 2,
    RETRY_ERRO_POSICAO = 3,        // seek
    RETRY_ERRO_FINAL = 5,          // .tmr to .mr
    RETRY_ERRO_APAGA = 6,
    RETRY_EXPIRADO = 7,
    RETRY_ERRO_MEMORIA = 8,
    RETRY_ERRO_DIRETORIO = 9,
    RETRY_ERRO_ABERTURA = 10,      // create of the .tmr, open of a file to delete
    RETRY_ERRO_LISTAGEM = 11,
    RETRY_NENHUM_ARQUIVO = 12,
    RETRY_LIMITE = 13,
    RETRY_INATIVO = 14,            // the mechanism is not running
    RETRY_ERRO_CHAVE = 15,         // a company, NSU or date that cannot name a file
};

// Company, NSU and date of a retry (texts NUL-terminated).
struct IdentificacaoRetry {
    char Empresa[9];
    char Nsu[7];
    char Data[5];
};

// The header in memory, with the plain message it carries.
struct CabecalhoRetry {
    IdentificacaoRetry Id;
    uint16_t IntervaloCurto;
    uint16_t IntervaloCiclo;
    uint16_t TentativasCiclo;
    uint16_t TentativasRestantes;
    uint32_t ProximaTentativa;
    uint32_t TamanhoMensagem;
    uint8_t* Mensagem;  // runtime allocator; wiped over TamMensagem bytes before it is freed
    uint16_t TamMensagem;
};

// What a caller asks for: 0 in a number takes the setting.
struct RegistroRetry {
    char Empresa[9];
    char Nsu[7];
    char Data[5];
    uint16_t IntervaloCiclo;
    uint16_t NumCiclos;
    uint16_t IntervaloCurto;
    uint16_t TentativasCiclo;
};

// Resend callback: (plain message, its length, the header, attempts remaining). 2 when the
// transaction is finished (the file goes), 1 to try again (one attempt used up), any other value
// leaves the file as it is.
typedef int32_t (*FuncReenvioRetry)(uint8_t* mensagem, uint32_t tamanho,
                                    const CabecalhoRetry* cabecalho, uint16_t restantes);
// Error callback: (company, NSU and date; a text or NULL; a RETRY_* code).
typedef void (*FuncErroRetry)(const IdentificacaoRetry* id, const char* texto, int32_t codigo);

// The header's 77 bytes (the file form) and back; the reader takes the texts NUL-terminated
// within their widths.
void SerializaCabecalhoRetry(const CabecalhoRetry* cabecalho, uint8_t* out);
void DesserializaCabecalhoRetry(const uint8_t* bytes, CabecalhoRetry* cabecalho);

// Starts the mechanism of the module: reads the settings, makes the retry and settings locks
// and the folder (with parents), counts the retry files already there and starts the scanner.
// 1 when running (also when it already was); 0 for a missing callback or lock, or when a step
// fails (what was made is undone).
int32_t InicializaRetry(int32_t modulo, ZV_MUTEX* trava_reenvio, FuncReenvioRetry reenvio,
                        FuncErroRetry erro);
// Stops the scanner, waits for it and drops the locks; the files stay. For the process's end
// and for tests.
void EncerraRetry();
// Only stops the scanner and waits for it: the mechanism still takes and drops files for the
// threads that still run (the process's end, which calls EncerraRetry once they ended).
void ParaVarreduraRetry();
// 1 while the mechanism runs.
int32_t RetryAtivo();

// Under the settings lock: ciclo[0] the cycle interval (s), ciclo[1] the cycles; tentativas[0]
// the short interval (0), tentativas[1] the attempts per cycle. While the mechanism is down,
// the defaults (3 cycles of 1 attempt, 3600 s apart).
void LeParametrosRetry(uint16_t* ciclo, uint16_t* tentativas);

// Writes the retry file of the record's message (copied; the caller keeps its buffer). With
// forcado, the cycles are four days of cycle intervals (at most 1000). RETRY_OK when written;
// RETRY_INATIVO when the mechanism is not running; RETRY_LIMITE "Numero limite de retry
// excedido." when 1000 retry files are already waiting and forcado is 0; RETRY_ERRO_CHAVE for
// a key that cannot name a file; RETRY_ERRO_MEMORIA; the codes of GravaArquivoRetry. The text
// of a failure goes to texto (TAM_TEXTO_RETRY bytes; may be NULL).
int32_t AdicionaRetry(const uint8_t* mensagem, uint32_t tamanho, const RegistroRetry* registro,
                      int32_t forcado, char* texto);

// Writes the header and its enciphered message to nome_final's ".tmr" file, flushes it and
// renames it to nome_final, never over an existing file. The message buffer is wiped and freed
// in every case (cabecalho->Mensagem is NULL after). RETRY_OK; RETRY_ERRO_DIRETORIO,
// RETRY_ERRO_ABERTURA, RETRY_ERRO_ESCRITA, RETRY_ERRO_FINAL with their texts.
int32_t GravaArquivoRetry(CabecalhoRetry* cabecalho, const char* nome_final, char* texto);

// The wait before the next attempt, in seconds: the short interval when the attempts per cycle
// are not 1 and the attempts remaining are not a multiple of them, else the cycle interval.
uint32_t IntervaloTentativa(const CabecalhoRetry* cabecalho);
// The time of the next attempt: now plus IntervaloTentativa; modulo 4294967295.
uint32_t ProximaTentativa(const CabecalhoRetry* cabecalho);

// The scanner's thread routine: until stopped, pause 10 s, reread the settings and scan the
// folder under the retry lock. 0. The files an earlier run left in the folder (those
// InicializaRetry found) are due at their first scan, whatever their next attempt says: what a
// run that ended owed is sent once the next one is up, then each file keeps its own schedule.
int32_t VerificaPendencias(void* argumento);
// One cycle of the scanner after its pause: the settings reread and the folder scanned under the
// retry lock.
void VerificaPendenciasAgora();
// One scan of the folder; the caller holds the retry lock. First flushes the folder again when
// the flush after a removal failed, and makes the folder again when it is gone. A folder with no
// "*.mr" file (code 12) or one that cannot be listed (11) is told to the error callback once,
// and again only after a scan that found files or failed otherwise. Paces itself after every 6 files resent (6 s) and every 50
// files (2 s), releasing the lock meanwhile.
void VerificaPendenciasDiretorio();
// One file of the folder (its name); the caller holds the retry lock. 1 when it was resent and
// kept, or deleted by a finished answer; else 0. A file that cannot be a retry file of either
// layout (shorter than a header, or a header whose key does not name the file, as the zeros a
// crash leaves between the wipe and the unlink of a deletion) is renamed aside once to
// "<name>.invalido" and named once to the error callback (code 1, the text "Arquivo que nao e
// de retry posto de lado: <new name>").
int32_t ProcessaArquivoRetry(const char* nome);
// Sets the file's attempts to 0, pauses 500 ms, then wipes and deletes it and flushes the folder,
// so that the removal survives a crash before the call returns. RETRY_OK or the failing step's
// code (reported to the error callback); when only the folder flush failed, the file is gone
// and the next scan flushes the folder again.
int32_t ApagaArquivoRetry(CabecalhoRetry* cabecalho, const char* caminho);

// Deletes the retry file of the key under the retry lock and flushes the folder. 1 when deleted
// and flushed, 0 otherwise.
int32_t RemoveRetry(const char* empresa, const char* nsu, const char* data);
// The same without waiting: when the retry lock is held (a scan is under way, perhaps in a long
// resend), the file is left as it is and 0 answered.
int32_t DescartaRetry(const char* empresa, const char* nsu, const char* data);
// 1 when the final retry file of the key is in the folder, whatever its header says; read
// without the retry lock (for callers that hold a record lock, which the scanner takes under
// the retry lock). 0 when the mechanism is down or the key cannot name a file.
int32_t ExisteArquivoRetry(const char* empresa, const char* nsu, const char* data);
// 1 when the retry file of the key exists and still has attempts (or its header cannot be
// read), else 0.
int32_t ExisteRetryPendente(const char* empresa, const char* nsu, const char* data);

// The retry files written and not yet deleted.
int32_t QuantidadeArquivosRetry();

// Test seam: the pause of the scanner (NULL: ZV_Sleep). Returns the previous one.
typedef void (*PausaRetry)(int32_t milissegundos);
PausaRetry DefinePausaRetry(PausaRetry pausa);
