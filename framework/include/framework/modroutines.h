// Console status and module routines: the everyday chores of a module (the console status line
// and the fatal-error exit, the trace switch, short time and date texts, the secure deletion of
// a file, the names of transaction types) and thin wrappers through which the module reaches the
// stop flag and its work queues. Text routines live in framework/utilities.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "framework/frontmsg.h"
#include "framework/ring_queue.h"

// ---- Console and exit -----------------------------------------------------------------------

// When the trace switch is on (TraceHabilitado), shows ">> ERRO: <text>. Digite Enter." on
// console row 22 between two lines of 80 blanks (nothing waits for a key); always posts text as
// a front-end message. Returns what EscreveMensagem returns.
int32_t env_lin_status(const char* text);

// For codes 1 to 9 shows the code's message through env_lin_status and ends the process with
// the code as exit code; any other code returns at once.
void SaiComErro(uint8_t code);

// Writes "\033[<row>;<column>H" to standard output and flushes it.
void PosicionaCursor(uint8_t row, uint8_t column);

// 1 when the environment variable "KORTRACE" fits a 9-byte buffer and is exactly "ON", else 0;
// read anew at every call.
int32_t TraceHabilitado();

// Writes "Erro Consistencia: <text>\n", each of the length bytes as "%02x  ", then "\n", and
// flushes standard output.
void MostraErroConsistencia(const char* text, uint16_t length, const uint8_t* bytes);

// Reads standard input until a carriage return or a line feed (a Linux terminal sends the
// latter) or the end of input, then writes one bell character (7) to standard output.
void AguardaEnter();

// ---- Time and date texts --------------------------------------------------------------------

// The current calendar time in seconds (64-bit), from the clock source below.
int64_t BK_Time64();
// The 64-bit mktime of *broken (normalises it). The last two conversions of the calling thread
// are remembered while the time-zone setting is unchanged (ZV_TimeZoneGeneration).
int64_t BK_MkTime64(struct tm* broken);
// The local broken-down time of time into *broken (ZV_TimeBreakDown); broken, or NULL. The
// calling thread's last conversion is remembered while the time-zone setting is unchanged.
struct tm* BK_LocalTime64(int64_t time, struct tm* broken);

// Test seam: the source of BK_Time64 (NULL: the system clock). Returns the previous source.
typedef int64_t (*BK_FonteTempo)();
BK_FonteTempo BK_DefineFonteTempo(BK_FonteTempo source);

// The current local date as "%m%d" into 5 bytes of out.
void FormataDataAtualMMDD(char* out);
// The current local time as "%H%M%S" into 7 bytes of out.
void FormataHoraAtual(char* out);
// "%02d:%02d:%02d" of hours (not wrapped at 24), minutes and seconds into out, which holds at
// least 16 bytes. Returns the length written.
int32_t FormataSegundosHMS(int32_t seconds, char* out);
// Reads "%2u:%2u:%2u" and stores hours * 3600 + minutes * 60 + seconds in *out (fields that
// cannot be read count as 0). Returns out.
int32_t* ConverteHMSSegundos(int32_t* out, const char* text);
// 1 and *out the normalised date (00:00:00, daylight flag 0) for a valid "YYYYMMDD" of exactly 8
// characters; else 0 with *out untouched (also for a NULL out).
int32_t ValidaDataAAAAMMDD(struct tm* out, const char* text);
// Completes the month-day text "MMDD" to a full date next to reference (NULL: now, local): *out
// is the reference with the day and month replaced, not normalised; the year is the
// reference's, plus 1 when the reference month is December and the new month January, minus 1
// when the new month lies after the reference month. 0; the parse failure of ZV_StrToULong;
// ZV_EINVAL for a month outside 1-12 or a day outside 1-31.
int32_t MontaDataMMDD(struct tm* out, const char* text, const struct tm* reference);
// MontaDataMMDD, then "%Y%m%d" into 9 bytes of out; "00000000" on any failure. Returns the code
// of MontaDataMMDD.
int32_t FormataDataMMDD(char* out, const char* text, const struct tm* reference);

// ---- Files ----------------------------------------------------------------------------------

// Overwrites the file with zeros in whole 4096-byte blocks, flushes, empties and closes it, and
// removes the path in every case (also when the open failed). Only a regular file of the
// effective user with a single link is overwritten (a symbolic link, another user's file or a
// second name of a file is only removed: ZV_ELOOP or ZV_EACCES). 0, or the code of the earliest
// failing step (for the overwrite pass, that of its last failing write).
int32_t ApagaArquivoSeguro(const char* path);

// 1 when the single directory is created (ZV_DirCreate without recursion), else 0.
int32_t CriaDiretorio(const char* path);

// ---- Other routines -------------------------------------------------------------------------

// The low 16 bits of value with their two bytes exchanged.
uint16_t InverteBytes16(uint32_t value);
// The name of a PDV transaction sub-code ("DESCONHECIDO" for an unknown one). Static text.
const char* NomeTipoTransacao(int32_t sub_code, int32_t instalments);

// ---- Wrappers for the module ----------------------------------------------------------------

// Posts text both as an audit record of type 0 (GravaTraceMsg) and as a front-end message
// (EscreveMensagem), each with the caller's location. Returns 0.
int32_t EscreveMensagemLocal(const OrigemMensagem* location, const char* text);
// EscreveMensagemLocal for an error that may come at a pace others set (a datagram that breaks a
// queue's framing, a disk that refuses each write): the audit has each occurrence; in the
// message file, repeated with one text from one location, it is told once an interval with its
// count (ResumoRepeticao, framework/frontmsg.h). Returns 0.
int32_t EscreveErroResumido(const OrigemMensagem* location, const char* text);
// EscreveErroResumido of an error the user remetente (a uid, or REMETENTE_DESCONHECIDO) causes
// at will, told in the message file through that sender's share of the summary
// (ResumoRepeticaoRemetente), never in the program's own places. Returns 0.
int32_t EscreveErroRemetente(uint32_t remetente, const OrigemMensagem* location,
                             const char* text);
// EscreveErroResumido of a kind whose occurrences differ in a detail the request's sender chose
// (a company's code): the audit has "<tipo>: <detalhe>" each time; the message file follows the
// kind by tipo alone (one place, whatever the details) and tells the detail of the first of an
// interval only, "<line>: <detalhe>". Returns 0.
int32_t EscreveErroResumidoDetalhe(const OrigemMensagem* location, const char* tipo,
                                   const char* detalhe);
// Waits up to timeout_ms (negative: for ever) on the stop signal pipe (BK_SignalEspera); a code
// of 3 or 4 sets the process stop flag. Without a pipe it is a plain wait.
void AguardaControle(int32_t timeout_ms);
// 1 once the process stop flag is set, else 0.
int32_t FimSolicitado();
// BK_SignalInicializa with a NULL name (creates nothing). Returns 0.
int32_t InicializaSinalSemNome();

// Work queues over the ring queue; each returns the ring queue's result unchanged.
int32_t CriaFila(ZV_RingQueue** queue, int32_t item_size, uint32_t capacity, uint32_t flags);
int32_t RedimensionaFila(ZV_RingQueue** queue, uint32_t capacity);
// FechaFila closes without waiting for the queue to empty: every later put and get gives
// ZV_EINTR, also for items still queued (to have them all taken, close with the drain flag).
int32_t FechaFila(ZV_RingQueue** queue);
int32_t LiberaFila(ZV_RingQueue** queue);
int32_t ColocaFila(ZV_RingQueue** queue, const void* item, int32_t timeout_ms);
int32_t RetiraFila(ZV_RingQueue** queue, void* item, int32_t timeout_ms);
