// Timed-event monitor: one background thread of the framework that runs timed events kept in a
// time-keyed store, in due order, one at a time: a daily day-turn callback at a fixed time of
// day, a callback every minute, named timers that carry a payload, the retry files of
// framework/monitor_retry.h, and table loads scheduled for a date and time that survive a
// restart. Besides it, two simple message pumps (a thread fed by a ring queue).
//
// Each service is registered by the module with a handler and a size of user data; the
// registration starts the monitor on first use. Every registration frees the service's previous
// user-data buffer and hands the handler a new zero-filled one of size + 1 bytes, so it must not
// be repeated while that service's handler runs. The module number (framework/modulo.h) names
// the monitor's folders.
//
// Timer names: "T-" and five parts, each cut to a maximum length and padded with a fill to a
// fixed width: part 1 (8, 8), part 2 (8, 8), part 3 (6, 6), part 4 (the registered timer-name
// length, 32), part 5 (4, 4). Scheduling pads with '_'; look-ups pad with '?' and match the
// stored names as case-sensitive patterns, so a '?' stands for any character there.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Monitor -----------------------------------------------------------------------------

// Starts the monitor once (its store and its thread): 0 or the failing code.
int32_t MonitGaranteInicio();

// Stops the monitor (when started): the events still scheduled are dropped (retry files and
// scheduled loads keep their files for the next start), the thread ends after the event it is
// running, the store is destroyed. 0 or the first nonzero code.
int32_t MonitFinaliza();

// ---- Day turn and per-minute callback ----------------------------------------------------

typedef void (*MonitCallbackVirada)(void* user);

// Calls callback(user data) every day at the time of day "hhmmss" (six digits) and logs
// "Versao 1.0.0.0 ativo por <n> dia(s)" to the audit each time. A registration replaces the
// earlier one while its first turn has not come. 0; ZV_EINVAL for a NULL time or callback;
// ZV_ENOMEM; the monitor's start or the store's failure.
int32_t MonitRegistraViradaDia(const char* time, MonitCallbackVirada callback,
                               uint32_t user_size);

// The routine the per-minute event calls: the company caches' idle release, which that
// library hands over at its start with MonitDefineRotinaMinuto. Returns a result code (ignored).
typedef int32_t (*MonitRotinaMinuto)();

// Sets the routine of the per-minute event (NULL: the event does nothing). Returns the previous.
MonitRotinaMinuto MonitDefineRotinaMinuto(MonitRotinaMinuto routine);

// Schedules the per-minute event: every 60 s the routine set above runs on the monitor thread.
// A call replaces an earlier schedule while its first minute has not passed. 0 or the failure.
int32_t FreeIdleEmpresas();

// ---- Named timers ------------------------------------------------------------------------

typedef void (*MonitTrataTimer)(void* payload, void* user);

// Sets the timer-name length (part 4's maximum, 8 to 32) and the handler that receives each
// timer's payload. 0; ZV_EINVAL for a length outside 8 to 32 or a NULL handler; ZV_ENOMEM; the
// monitor's start failure.
int32_t MonitRegistraTimer(int32_t name_length, MonitTrataTimer handler, uint32_t user_size);

// Schedules a timer carrying a copy of length bytes of payload after delay_s seconds; several
// timers may share a name. The put's result; ZV_ENOMEM when the event cannot be built.
int32_t MonitAgendaTimer(const char* part1, const char* part2, const char* part3,
                         const char* part4, const char* part5, const void* payload,
                         uint32_t length, int32_t delay_s);

// Copies size bytes of the payload of the oldest matching timer into out (bytes beyond the
// payload zeroed). 0; ZV_ENOENT with out zeroed when none matches.
int32_t MonitLeTimer(const char* part1, const char* part2, const char* part3, const char* part4,
                     const char* part5, void* out, uint32_t size);

// As MonitLeTimer, and the timer is removed.
int32_t MonitRetiraTimer(const char* part1, const char* part2, const char* part3,
                         const char* part4, const char* part5, void* out, uint32_t size);

// 1 when a matching timer is scheduled, else 0.
int32_t MonitExisteTimer(const char* part1, const char* part2, const char* part3,
                         const char* part4, const char* part5);

// The payload address of the oldest matching timer with the monitor's store kept locked for
// the caller (give it back promptly with MonitLiberaTimer), or NULL.
void* MonitTravaTimer(const char* part1, const char* part2, const char* part3, const char* part4,
                      const char* part5);

// Unlocks the store kept by MonitTravaTimer. 0; ZV_EINVAL for NULL.
int32_t MonitLiberaTimer(void* payload);

// ---- Scheduled loads ---------------------------------------------------------------------

typedef void (*MonitTrataCarga)(const char* name, const char* company, void* user);

// Sets the load-name length (8 to 32) and the handler of due loads, and creates the folder of
// the scheduled-load file "/korvo/./tmp/%03d/carga/cargas_agendadas.ini" (module number).
// 0; ZV_EINVAL without a module number, for a length outside 8 to 32 or a NULL handler;
// ZV_ENOMEM; the folder's or the monitor's failure.
int32_t MonitIniciaCargas(int32_t name_length, MonitTrataCarga handler, uint32_t user_size);

// Schedules the load name (cut to the load-name length) for company (cut to 8) after delay_ms,
// and keeps its due time, with a SHA-256 digest of name, company, due time and module number,
// in the scheduled-load file under the key "C-<name>". When the file already holds a due time
// for the same name and company (a schedule made before a restart), that time is kept. 0 when
// newly scheduled; ZV_EEXIST when already scheduled or when the earlier schedule was restored;
// ZV_EINVAL before MonitIniciaCargas or for NULL texts; the put's failure.
int32_t MonitAgendaCarga(const char* name, const char* company, int64_t delay_ms);

// As MonitAgendaCarga, due at the local time "YYYYMMDDhhmmss" (at once when past).
int32_t MonitAgendaCargaHora(const char* name, const char* company, const char* due);

// Takes the load out of the schedule and removes its key from the file in any case. 0;
// ZV_ENOENT when none was scheduled; ZV_EINVAL before MonitIniciaCargas or for NULL.
int32_t MonitCancelaCarga(const char* name);

// ---- Message pumps -----------------------------------------------------------------------

// Size of the items of the item pump.
constexpr uint32_t MONIT_ITEM_SIZE = 30;

typedef void (*MonitTrataItem)(const void* item, void* user);
typedef void (*MonitTrataTexto)(const char* text, size_t length, void* user);

// Starts the item pump once (a ring of 100 items of 30 bytes and a thread that hands each item
// to handler); a later call replaces the handler and the user data. 0; ZV_EINVAL for a NULL
// handler; ZV_ENOMEM; the ring's or the thread's failure.
int32_t MonitIniciaFilaItens(MonitTrataItem handler, uint32_t user_size);
// Stops it: the items still queued are handed out first. 0 or the first failure.
int32_t MonitFinalizaFilaItens();
// Queues a copy of MONIT_ITEM_SIZE bytes without waiting. 0; ZV_ENOBUFS when full; ZV_EINTR
// when stopping; ZV_EINVAL when the pump is not started or item is NULL.
int32_t MonitPostaItem(const void* item);

// Starts the text pump once (a ring of 10000 texts and a thread that hands each text to
// handler and frees it); unused is not read. 0; ZV_EINVAL; ZV_ENOMEM; the ring's or thread's
// failure.
int32_t MonitIniciaFilaTextos(MonitTrataTexto handler, int32_t unused, uint32_t user_size);
// Stops it after the texts still queued. 0 or the first failure.
int32_t MonitFinalizaFilaTextos();
// Queues a copy of length bytes of text (NUL-terminated in the copy), waiting for room. 0;
// ZV_ENOMEM; the ring's codes (ZV_EINVAL when the pump is not started).
int32_t MonitPostaTexto(const char* text, size_t length);

// ---- Numbers -----------------------------------------------------------------------------

// Stores the start minute (local hour * 60 + minute) from which MonitProximoNumero counts;
// called by the module's start-up.
void MonitMarcaInicio();

// Writes "%06d" of (start minute mod 20000 + 980000) into out (7 bytes) and counts the start
// minute up by one, atomically: numbers 980000 to 999999.
void MonitProximoNumero(char* out);
