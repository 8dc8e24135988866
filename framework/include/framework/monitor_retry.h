// Monitor retry files: pending work of a module that survives failures and restarts.
//
// The module hands over a block of data under a three-part key (company up to 8 characters,
// code up to 6, third part up to 4); the service writes it enciphered to a retry file and calls
// the module's retry handler with it on the timed-event monitor's thread (framework/monitor.h),
// again and again on a schedule of attempts and cycles, until the handler reports the work done
// or the attempts run out. Retries can also be parked in a pending folder and activated later.
//
// Folders: "/korvo/./tmp/%03d/retry" and its "pend" folder (module number). File name:
// "<folder>/%.8s_%.6s_%.4s.mr". Retry file (integers little-endian; 93 + n bytes):
//   0 company (9, NUL-terminated)  9 code (7)  16 third part (5)  21 short interval s (2)
//   23 cycle interval s (2)  25 attempts per cycle (2)  27 attempts remaining (2)
//   29 reserved, 0 (4)  33 data length n (4)  37 digest flag, 1 (1)  38 zero (39)
//   77 data enciphered with the module's field cipher (n)  77 + n MD5 of bytes 0 to 76 + n (16)
// A file is written whole to a new temporary file beside it and renamed into place, so an old
// file is never left half-written; a file shorter than its header and stated data, or whose MD5
// does not match, is refused with ZV_EINTEGRITY. Files are deleted by overwriting.
//
// Schedule: attempts remaining = attempts per cycle x cycles. Within a cycle the attempts follow
// each other at the short interval, between cycles lies the cycle interval: the next delay is
// the short interval when attempts per cycle is not 1 and attempts remaining is not a multiple
// of it, else the cycle interval (so a new retry first runs after one cycle interval).
// Parameters come from "/korvo/./config/rudozovu.ini", section "<module number>":
// "NumTentativas" (attempts per cycle, default 3, 1 to 10), "NumMin" (cycle interval in minutes,
// default 60, 1 to 240), "NumCiclos" (cycles, default 2, at most three days of cycles); the
// short interval is the caller's, 30 to 60 s.
#pragma once

#include <cstdint>

// The module's retry handler: (data, data length, company, code, third part, attempts
// remaining, user data). Returns 0 when this attempt failed (try again), ZV_CONTINUE to try
// again later without using up an attempt, anything else when finished (done or given up).
typedef int32_t (*MonitTrataRetry)(void* data, uint32_t length, const char* company,
                                   const char* code, const char* third, uint16_t remaining,
                                   void* user);

// Starts the service: starts the monitor, stores the handler and a new user-data buffer,
// creates the folders, reads the parameters and schedules every readable retry file of the
// retry folder (files that cannot be read, or whose key part holds a path separator, stay where
// they are). 0; ZV_EINVAL when no module number is set or the handler is NULL; ZV_ENOMEM; the
// folder's, mutex's or monitor's failure.
int32_t MonitIniciaRetry(MonitTrataRetry handler, uint32_t user_size);

// Adds a retry of length bytes of data under the key: an earlier scheduled retry of the key is
// taken out, the file is written (to the pending folder when pending is nonzero, where it
// stays until activated; else to the retry folder, and the retry is scheduled). short_s is the
// short interval in seconds. 0 or the failing code; ZV_EINVAL before MonitIniciaRetry, for a
// key part holding a path separator or data of more than 1 MiB - 93 bytes.
int32_t MonitAdicionaRetry(const char* company, const char* code, const char* third,
                           const void* data, uint32_t length, int32_t short_s, int32_t pending);
// As MonitAdicionaRetry with 1 attempt and 1 cycle.
int32_t MonitAdicionaRetryUnico(const char* company, const char* code, const char* third,
                                const void* data, uint32_t length, int32_t short_s,
                                int32_t pending);
// As MonitAdicionaRetry with 1 cycle.
int32_t MonitAdicionaRetryCiclo(const char* company, const char* code, const char* third,
                                const void* data, uint32_t length, int32_t short_s,
                                int32_t pending);

// Moves the pending retry of the key to the retry folder and schedules it at once / after
// delay_ms. The move never replaces a retry file already in the retry folder (ZV_EEXIST, the
// pending file stays). 0; the move's failure (ZV_ENOENT without a pending file); the read's
// failure; ZV_EEXIST when a retry of the key is scheduled.
int32_t MonitAtivaRetry(const char* company, const char* code, const char* third);
int32_t MonitAtivaRetryEm(const char* company, const char* code, const char* third,
                          int64_t delay_ms);

// Takes the scheduled retry out and deletes its file (the pending file when none was
// scheduled). The deletion's result; a missing file counts as 0; ZV_EINVAL for a key part
// holding a path separator (as when adding).
int32_t MonitCancelaRetry(const char* company, const char* code, const char* third);

// 1 when a retry of the key is scheduled, else 0.
int32_t MonitExisteRetry(const char* company, const char* code, const char* third);

// Makes the scheduled retry of the key run at once. 0; ZV_ENOENT when none is scheduled; the
// put's failure.
int32_t MonitAntecipaRetry(const char* company, const char* code, const char* third);

// take nonzero: moves the scheduled retry to run after delay_ms; 0: adds a copy due after
// delay_ms and leaves the scheduled one in place. 0; ZV_ENOENT when none is scheduled; the
// put's failure.
int32_t MonitReagendaRetry(const char* company, const char* code, const char* third,
                           int64_t delay_ms, int32_t take);

// Test seam: the length of one "second" of the retry intervals in milliseconds (1000 by
// default; 0 or less restores it). Returns the previous length. Not for production code.
int32_t MonitRetryDefineMsPorSegundo(int32_t milliseconds);
