// Pending reversals: the file "/korvo/config/vessa/vessa_pendencias.dat" lists transactions to
// be reversed at the host, one INI section per entry (named below) with the keys DATA_KORVO
// (journal date MMDD), NRO_ENVIOS (sends so far) and TM_ULT_TRANSM (time of the last send,
// seconds since 1970). The keys are read by name, whatever else the section holds and in
// whatever order; a missing key reads as empty (0 sends, time 0, so the entry is due at once).
// The module writes an entry it adds whole, in one rewrite of the file (a temporary renamed over
// it): its header "[<name>]" and then "DATA_KORVO=", "NRO_ENVIOS=", "TM_ULT_TRANSM=" lines in
// that order, from the line's start, with the file's line break, so that a program that takes
// the keys by their position reads it too; a section of the entry's name that is no entry gives
// way to it. Each later change of an entry (a counted send, its removal) is one rewrite as well,
// with the other lines as they were: a reader never finds part of a change.
//
// The file decides what goes to the host as a reversal, so each pass reads it once, through one
// descriptor that shows a regular file of the service's user or root that neither its group nor
// others can write (opened without following a link, in a folder only its owner changes): a
// file made writable by others since the start is not read, and the pass sends nothing. The
// message file says so once ("Pendencias: <file> recusado ..."), and again only after a pass
// that could read it.
//
// An entry is one of two kinds:
// - from outside the system, "<company>_<NSU>": the pass resends it as a reversal while its
//   record is finished (state 4, 5, 6, 132 or 134), three sends at most, each more than 60 s
//   after the last; it goes when the host took it, or at the pass after its third failed send,
//   when its record is set to 86. Such an entry for a record that still owes its reversal (89,
//   90 or 91; also the module's entries of before they carried the day) sends that reversal
//   when nothing else of the module carries it (no retry file, no entry of the module's own);
// - the module's own, "<company>_<NSU>_<MMDD>", for the one record of that day: a reversal the
//   retry folder could not take (AdicionaMecanismoRetry). It is sent only while its record owes
//   the reversal and no retry file carries it, and keeps the schedule a retry file of the module
//   would (module/arquivos_retry.h, the settings of rudozovu.ini): it is due when the wait that
//   follows its last send is over (the cycle interval, or within a cycle of several attempts
//   the company's operator time-out: IntervaloTentativa), and it is given up once it had as
//   many sends as a retry file has attempts (cycles times attempts per cycle; 3 by default, an
//   hour apart), so a host that stays out of reach does not end a reversal sooner here than in
//   the folder.
// An entry whose record does not call for a send goes unsent. An entry stands only for the record
// its key names as the journal held it when the entry was written: an entry whose record is not
// in the journal (an NSU not given yet, say) is removed by the pass that finds so, which the
// message file says ("Pendencia removida: transacao nao encontrada na log: ..."), and the
// insertion of a record removes the entries its key already had ("Pendencia removida: escrita
// antes da transacao: ..."), so no entry reverses a sale made after it. An entry whose record
// cannot be read (a lock not obtained, a failed read) or whose company cannot be had stays: the
// attempt counts as a failed send and the entry runs its schedule. A given-up entry's record is set to 86 and the message file names its
// company, NSU and amount (AbandonaEstorno, module/desfazimento.h). A send time out of range
// (before 1970 or after now, as a damaged file may hold) makes the entry due; one that cannot
// be read as a decimal number counts as 0, never sent. NSUs repeat (on the same day of another
// month): an entry stands only for the record of its day.
//
// A thread (TrataPendencias, started by the module's entry) walks the file every 5 seconds. The
// pass looks at the stop between entries: a stop waits for the one exchange under way, and the
// entries after it are the next start's. A send's time is written in its entry (TM_ULT_TRANSM
// now) before its exchange begins, so however the exchange ends, the process included, the next
// send of the entry waits for its schedule as after a send the host did not take; an entry gone
// by then (its record settled) or a time the file does not take sends nothing. The send is
// counted (NRO_ENVIOS, with TM_ULT_TRANSM now, in one write) once its outcome is known: the
// limit counts sends whose outcome is known, so a send cut by the end of the process is made
// again on the schedule, and an entry is never given up (86) on a send the host may have taken.
//
// A send counts as taken only when the exchange answered, the response code is "00" and the
// reply text begins neither "TECH" nor "DECL", as for the host-reply worker; anything else is a
// failed send. Entries whose company, NSU or date cannot name a journal record are left alone.
#pragma once

#include <cstdint>

inline constexpr uint32_t TAM_BUFFER_PENDENCIAS = 64001;

struct EntradaPendencia {
    char Empresa[9];
    char Nsu[7];
    char Data[5];
    uint16_t Envios;  // NRO_ENVIOS, read up to 65535
    int64_t UltimoEnvio;
    uint8_t Propria;  // 1: the module's own entry, its day (Data) taken from its name
};

// Results of ReenviaPendencia.
enum : int32_t {
    PENDENCIA_INCERTA = -1,  // could not tell: counted as a failed send, the entry stays
    PENDENCIA_QUITADA = 0,   // the record calls for no send from this entry: nothing sent
    PENDENCIA_ENVIADA = 1,   // a reversal was sent
    PENDENCIA_RETIDA = 2,    // nothing to send, but the record's held change is not on disk yet:
                             // the entry stays as it is
};

// Thread routine: pauses 30 s, then a pass (VarreTabPend) every 5 s until the stop flag is set
// (the process's, or DefineFimPendencias). 0. A test of the running program shortens the first
// pause with KORVO_TEST_PAUSA_PENDENCIAS_MS (milliseconds below 30,000 in the environment).
int32_t TrataPendencias(void* argumento);
// One pass over the file, ended before the next entry once the stop flag is set. buffer
// (TAM_BUFFER_PENDENCIAS bytes) is not used: the pass reads the file into memory of its own (one
// read through a checked descriptor).
void VarreTabPend(char* buffer);
// The entry of the section; 1 when its name is "<company 8>_<NSU 6>" or, the module's own,
// "<company 8>_<NSU 6>_<MMDD>" (then Propria 1 and the day the name's), else 0. Section names
// are case-blind (the INI writer makes a new header lower case): the company code is taken
// upper case, as the company table and the journal key it.
int32_t LeEntradaPendencia(const char* secao, EntradaPendencia* entrada);
// Reads the entry's record under the record's lock and, when the entry calls for it (see the
// top of this file), writes the send's time in the entry, sends the reversal and counts the
// send once it is over: taken, the entry's section goes. PENDENCIA_ENVIADA when sent, whatever the outcome; PENDENCIA_QUITADA when the record
// calls for no send from this entry or is not in the journal (the pass then removes the entry); PENDENCIA_RETIDA when it
// calls for none while a change of the record is held (module/desfazimento.h: the entry stays
// until that change is on disk); PENDENCIA_INCERTA when
// the record could not be read, the company could not be had or no context was free (the sends
// counted, the entry kept), or when the send's time could not be written or the entry is gone
// (nothing sent).
int32_t ReenviaPendencia(const EntradaPendencia* entrada);
// NRO_ENVIOS = sends + 1, TM_ULT_TRANSM = now, in the entry's section, in one write, when the
// entry still stands (of its day); an entry removed meanwhile is not made again.
void IncrementaEnviosPendencia(const EntradaPendencia* entrada);
// Removes the entry's section.
void RemoveEntradaPendencia(const EntradaPendencia* entrada);
// Removes the section "<company>_<NSU>".
void RemovePendencia(const char* empresa, const char* nsu);
// 1 when the section "<company>_<NSU>" holds keys, else 0.
int32_t ExistePendencia(const char* empresa, const char* nsu);
// Unless the section "<company>_<NSU>" is an entry already (LeEntradaPendencia): the entry
// DATA_KORVO = data, NRO_ENVIOS "0" and TM_ULT_TRANSM = ultimo_envio (seconds since 1970 the
// first wait counts from; 0 makes the entry due at once), written whole (see the top of this
// file). 1 when the entry is in the file (written now or before), 0 when it could not be written
// (nothing of it is). An entry as another program writes it; the module writes its own with the
// next.
int32_t AdicionaPendencia(const char* empresa, const char* nsu, const char* data,
                          int64_t ultimo_envio);
// The same for the module's own entry of the record of company, NSU and day data, the section
// "<company>_<NSU>_<MMDD>".
int32_t AdicionaPendenciaRegistro(const char* empresa, const char* nsu, const char* data,
                                  int64_t ultimo_envio);
// 1 when an entry stands for the record of company, NSU and day data: the module's own entry of
// it, or an entry "<company>_<NSU>" whose DATA_KORVO is data; else 0. The file and its entries
// are taken as a pass takes them: a file that others can write holds no entry, and a section
// the pass leaves alone (LeEntradaPendencia answers 0 for it: an own entry whose DATA_KORVO is
// missing or of another day, or whose keys stand only under a repeated header) is none; such
// a section sends nothing.
int32_t ExistePendenciaRegistro(const char* empresa, const char* nsu, const char* data);
// 1 when the module's own entry of that record ("<company>_<NSU>_<MMDD>") stands in the file,
// taken as ExistePendenciaRegistro takes it: the entry the pass sends the record's reversal by,
// and so its carrier (EstornoRegistrado, AdicionaMecanismoRetry). An entry "<company>_<NSU>"
// does not count. Else 0.
int32_t ExistePendenciaPropria(const char* empresa, const char* nsu, const char* data);
// Removes the entries of either kind that stand for the record of company, NSU and day data
// (as ExistePendenciaRegistro finds them), each said in the message file: called as the record
// is inserted, they were written before it and stand for no sale of it.
void DescartaPendenciasAnteriores(const char* empresa, const char* nsu, const char* data);
// Removes the entries that stand for that record (both kinds, as ExistePendenciaRegistro finds
// them).
void RemovePendenciasRegistro(const char* empresa, const char* nsu, const char* data);

// Test seams: the thread's pause (NULL: ZV_Sleep) and a stop of the thread apart from the
// process's stop flag. Each returns the previous value.
typedef void (*PausaPendencias)(int32_t milissegundos);
PausaPendencias DefinePausaPendencias(PausaPendencias pausa);
bool DefineFimPendencias(bool fim);
