// Front-end messages: short texts a module addresses to the operator's front-end program. Each
// becomes a "TRACE_ESCREVEMENSAGEM" trace record that the trace sink hands, whatever its level,
// to the message-file writer (264-byte files "tmp/arq_%04d.msg" under the product root, which
// keep the first 256 characters of the text).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// A four-field location of a message.
struct OrigemMensagem {
    const char* context;
    const char* function;
    const char* file;
    int32_t line;
};

// Emits text (borrowed, passed on unchanged) as a front-end message with a location record
// {innermost pushed context, context, function, file, line}, level 20. Returns 0.
int32_t EscreveMensagem(const char* context, const char* function, const char* file,
                        int32_t line, const char* text);
// EscreveMensagem of a line members cause at will (their share of the summary: a kind's first
// line, ResumoRepeticaoRemetente's 1): a record of class MENSAGEM_DE_MEMBRO, which the message
// writer places only while the slots kept for the program's own lines stay free. Returns 0.
int32_t EscreveMensagemDeMembro(const OrigemMensagem* origem, const char* texto);

// The characters of a text the message file keeps.
inline constexpr size_t MENSAGEM_ARQUIVO_TEXTO = 256;

// EscreveMensagem of a text of any length: whole when the message file keeps it, else in as
// many messages as it needs, each "(parte <k> de <n>) " and a piece of the text cut after a
// space (a word longer than a piece is cut where the piece ends), in order, so that nothing is
// lost. Returns 0.
int32_t EscreveMensagemPartida(const OrigemMensagem* origem, const char* texto);

// Formats into 257 characters (cut at 256) and emits the text under the current context name,
// the function "PrintMensagem" and the source "basico\escrevemensagem_frontend". Returns what
// EscreveMensagem returns.
int32_t PrintMensagem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Emits "Existe transacao %s pendente." at most once per 600 seconds of calendar time (the
// first call after start always emits). Returns 0. The time stamp is kept without a lock: two
// threads calling at the same moment may both emit.
int32_t EscreveMsgTrnPendente(const char* transaction);

// Fills *out with the four fields and returns it.
OrigemMensagem* MontaOrigemMensagem(OrigemMensagem* out, const char* context,
                                    const char* function, const char* file, int32_t line);

// A text formatted into 384 characters (cut at 383), returned by value.
struct TextoMensagem {
    char text[384];
};
TextoMensagem FormataTextoMensagem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Repeated errors of one kind (one text from one source file and line: a cause and, where the
// text names it, a sender) are told once an interval with their count, so that a flood (a host
// that fails each exchange, a member's decisions that cannot act) does not fill the operator's
// message slots. The first goes out as it is and opens an interval of
// RESUMO_INTERVALO_S seconds (the framework's clock, BK_Time64); those that follow within it are
// only counted. The count is told once the interval is over: by the first of the kind after it,
// "<text> (mais N vezes nos 60 s anteriores)" (as it is when none came), which opens the next
// interval, or by DizRepeticoesPendentes, to the kind's destino, whichever comes first.
// RESUMO_TIPOS kinds are followed at once; a kind within its interval never gives way to a new
// one (an idle kind does, one whose count is owed first tells it). A new kind that finds every
// place taken is told as it is when it is the first such in an interval; the others are only
// counted, and told once the interval is over as one line to the first one's destino,
// "Mais N ocorrencias de K outros tipos de erro nos 60 s anteriores" (never evicted into
// silence, never a line each). Thread-safe.
// 1 with the line to tell in *linha; 0 when this occurrence is only counted. destino: where a
// count told later goes (NULL: a front-end message, EscreveMensagem at the origin); it is called
// with no lock of the summary held.
// ResumoRepeticao follows the program's own errors; what another user causes at will goes
// through ResumoRepeticaoRemetente, whose kinds have places of their own, so that members never
// take the places of the program's own failures.
inline constexpr int64_t RESUMO_INTERVALO_S = 60;
inline constexpr size_t RESUMO_TIPOS = 64;
typedef void (*DestinoResumo)(const OrigemMensagem* origem, const char* linha);
int32_t ResumoRepeticao(const OrigemMensagem* origem, const char* texto, TextoMensagem* linha,
                        DestinoResumo destino);
// ResumoRepeticao of an error another user causes at will (a member's spool entries and
// decisions, a sender a queue refuses): remetente is that user's uid (REMETENTE_DESCONHECIDO
// when it could not be known), a kind is one sender's text from one file and line. These kinds
// have RESUMO_TIPOS_MEMBROS places of their own, never the program's, and one sender holds at
// most RESUMO_TIPOS_POR_REMETENTE of them within an interval; a kind that finds no place is
// counted as above into one line an interval, "Mais N ocorrencias de K outros tipos de erro de
// M usuario(s) nos 60 s anteriores". So in one interval members cause at most
// RESUMO_TIPOS_MEMBROS + 1 lines and as many counts, whatever they send.
// A count of a member's kind, and that line, are members' lines: whatever destino or
// EscreveMensagem posts while telling them goes as MENSAGEM_DE_MEMBRO; the caller posts the
// first line (its 1) with EscreveMensagemDeMembro.
inline constexpr size_t RESUMO_TIPOS_MEMBROS = 16;
inline constexpr size_t RESUMO_TIPOS_POR_REMETENTE = 6;
inline constexpr uint32_t REMETENTE_DESCONHECIDO = UINT32_MAX;
int32_t ResumoRepeticaoRemetente(uint32_t remetente, const OrigemMensagem* origem,
                                 const char* texto, TextoMensagem* linha, DestinoResumo destino);
// Tells each count owed: of every kind whose interval is over (todas: of every kind, its interval
// over or not, as a process that ends does), "<text> (mais N vezes nos S s anteriores)" to the
// kind's destino, and the count of the kinds that found no place, the program's own before the
// members'; each kind told goes idle (its next occurrence goes out as a first). Called once a
// second by a service's main loop and at its end. Returns the number of lines told.
int32_t DizRepeticoesPendentes(int32_t todas);
// EscreveMensagem at the origin for a text that may come again and again at a pace others set:
// through ResumoRepeticao, so it goes out once an interval with its count. Returns 0.
int32_t EscreveMensagemResumida(const OrigemMensagem* origem, const char* texto);
// Test seam: forgets every kind followed, counts included, so that the next error of each kind
// goes out as a first one.
void EsqueceRepeticoes();

// The system log: text at priority error under the daemon facility, with the program's name
// and process id (syslog(3)). Callers that must be heard when no front-end reads the message
// files (a start that ends, a file another user holds) write here as well.
void RegistraSistema(const char* texto);

// A fault the operator must learn even where nobody reads the message files (the service has
// no audit file, a start that ends): the text as one line on standard error, then RegistraSistema.
void AlertaSistema(const char* text);

// Test seam: the system-log writer of a text (NULL: syslog). Returns the previous one.
typedef void (*RegistroSistemaFn)(const char* texto);
RegistroSistemaFn DefineRegistroSistema(RegistroSistemaFn rotina);
