// Stop and wake signal pipe: a module that names a pipe can be asked to stop, or be woken, by a
// one-byte signal code. A console interrupt, a termination or an abort request, or a call from
// inside the process, puts a code into the pipe; the module's main loop waits on the pipe
// instead of sleeping and reads the code (codes 3 and 4 ask for a stop, see
// framework/modroutines.h).
//
// Linux form: a private self-pipe (no name on the file system) and sigaction handlers that only
// claim the pending flag atomically and write one byte. One signal can be pending at a time; a
// code sent while another is pending is dropped. Without a pipe (a NULL name, as the
// framework's start-up passes) nothing is created, no handler is installed and every wait is a
// plain sleep. The transaction module then asks for its stop by signal
// (BK_SignalInicializaParada).
#pragma once

#include <cstdint>

// With a NULL name returns 0 at once and does nothing else. Otherwise creates the pipe and
// installs BK_SignalTrata for SIGINT, SIGTERM and SIGABRT: 0, or ZV_EFAULT when the pipe cannot
// be created (then no handler is installed). A second call with a name replaces the pipe.
int32_t BK_SignalInicializa(const char* name);

// Waits at most timeout_ms (negative: without limit) for a signal code and returns it, 0 when
// none came. Without a pipe sleeps for the time (for ever when negative) and returns 0.
int32_t BK_SignalEspera(int32_t timeout_ms);

// Sends the low byte of code through the pipe. Always 0; without a pipe nothing is sent.
int32_t BK_SignalEnvia(int32_t code);

// The sending step of BK_SignalEnvia and of the handler (async-signal-safe): claims the pending
// flag; when a signal was already pending returns that flag's value (non-zero) and drops this
// code; otherwise writes the code's low byte and returns non-zero when it was written, 0 when
// not (the flag is then released). Requires a pipe.
int32_t BK_SignalEscreve(int32_t code);

// The orderly end by signal: creates the pipe as BK_SignalInicializa with a name does, and
// installs a handler for SIGTERM and SIGINT only (SIGABRT stays the crash report's): the first
// of them sends code 3, which asks for the orderly end; any later one ends the process at once
// by that signal's default action. 0, or ZV_EFAULT when the pipe cannot be created (then no
// handler is installed).
int32_t BK_SignalInicializaParada();

// The handler installed for SIGINT, SIGTERM and SIGABRT: sends code 3.
void BK_SignalTrata(int signal_number);
