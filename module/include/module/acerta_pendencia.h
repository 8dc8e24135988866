// The start-up journal pass: a transaction left in progress (state 1) by an earlier run of the
// module never had its host answer handled, so the pass marks it found in progress (state 91) and
// reverses it at the host when it is a purchase, unless its reversal is recorded already (that
// run's 91 held and lost with it): what records it sends it. A purchase an earlier run left
// owing a reversal (state 89, 90 or 91) with nothing of the module's that sends it (no retry
// file, no own pending entry: the run ended between the state's write and the reversal's
// record) is reversed as well;
// those with a retry file are sent by the retry scanner's first scan (module/arquivos_retry.h),
// those with an own pending entry by the pending-reversal scan. An entry "<company>_<NSU>" from
// outside is no record of a reversal the module owes. The pass's rewrite (1 to 91) is written or
// held like any other (RegravaRegistro). Each reversal is recorded in its retry file before its
// exchange begins (RegistraEstornoDevido, module/desfazimento.h). A purchase an earlier run left
// awaiting confirmation (2, 170) while its reversal is recorded was undone by a change that run
// held and never wrote (it ended while the day file refused writes): the pass sets it to 89
// (LeRegistroEstorno), so it is never confirmed, and what records the reversal sends it. Records
// are read as this run has them: a held change's state stands for the disk's.
//
// The pass runs beside the PDV workers of this run, so it only touches records inserted before
// this run's start (the insert date and time of the record against the mark of the start, and
// for the mark's own second whether this run inserted it): a purchase inserted a moment ago is a
// live one, its answer still on the way. A record this run
// has set to owe a reversal has its retry file from that moment on (written under the record's
// lock, which the pass takes too), so the pass never sends a reversal this run sends.
#pragma once

#include <cstdint>

struct RegistroTrn;

// Marks the module's start with the current local time; records inserted after that second
// belong to this run, and of those stamped with that second the ones this run inserted itself
// (InsereLog lists them: the journal stamps to the second, so an earlier run's record can carry
// the same second). Called by the start-up before the spool's reader, the start-up pass and the
// PDV reader start.
void MarcaInicioModulo();
// Test seam: sets the mark as "YYYYMMDDHHMMSS" (an empty text clears it: no record is then
// older than the start, and the pass touches none).
void DefineInicioModulo(const char* aaaammddhhmmss);

// InsereLog's calls around the journal's insert: ComecaInsercaoLog before it (non-zero when the
// insert may take the mark's second: it is then counted until its end), TerminaInsercaoLog
// after it with that answer and the record as the journal filled it (a record given an NSU in
// the mark's second is listed as this run's, even when its flush failed).
int32_t ComecaInsercaoLog();
void TerminaInsercaoLog(int32_t contada, const RegistroTrn* registro);

// The per-record callback of the pass (scan buffers: the 565-byte file form of the main record
// and its complementary record). A record in state 1 inserted before the start is rewritten
// with state 91 under its record lock and, when a purchase whose reversal nothing records,
// reversed at once on this thread; a
// purchase inserted before the start that owes a reversal nothing else sends is reversed too.
// Always 0: a record it changed is already written, and a write-back by the scan could
// overwrite the state that the reversal's answer has written meanwhile.
int32_t AcertaPendencia(void* registro, void* complementar, const char* data);

// 1 when the record was inserted by this run: its insert date and time after the start mark,
// or in the mark's second by this run itself; 0 before it, an earlier run's record of the
// mark's second, when it cannot be read, or when no mark is set. An undo of such a record
// was made by this run, so its change is written or held (module/desfazimento.h), never lost
// with an earlier run.
int32_t InseridoNestaExecucao(const RegistroTrn* registro);

// The entry-point thread: first waits (10 s at most) for the back office's spool reader to end
// its first pass (module/leitor_spool.h), so that a decision waiting there settles its record
// rather than this pass; then one scan of today and the 2 previous days with AcertaPendencia. 0.
int32_t Acerta_pendencia(void* argumento);
