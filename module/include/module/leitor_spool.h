// The reader of the back office's decisions spool (framework/pdvspool.h): the confirmations
// (134) and non-confirmations (135) of pending transactions that relkorvo sends through
// libpaylnk, taken from files of the spool "spool.<module>" of the product root rather than from
// any socket.
//
// One thread (RecebeSpoolPdv) lists the spool at its start and again at each change the
// folder's watch reports (no polling of time, but for a held outcome below). Each entry the spool
// takes (a regular file of the spool's own file system, one link, of root, the service or a
// user of the PDV key's group as the key file says at the take, within a request's size, read
// without waiting) is unmasked and audited as a request of the queue, and must be a 134 or a
// 135 (another function would be answered on a PDV front-end's queue: refused, removed and
// named); it is then handled on this thread through the PDV workers' path (TrataItemFilaPdv),
// so that it is done before the file goes: the file is removed once the record's outcome is in
// the journal. One whose record's change the day file refused (a held change,
// module/desfazimento.h) stays until that change is written (looked at again once a second
// while any is held), and for the next start if the process ends first: doing a 134 or 135
// again on a settled record changes nothing (the handlers decide from the record's state). A
// kill between the handling and the removal leaves the file for the next start the same way.
// Entries the spool refuses are removed and named once in the message file and never block
// the others. A decision handled that did nothing (no such record, a state that takes no such
// decision, an unknown company) is removed as well, and said in the message file with its cause,
// its record and its sender's account (once per cause and sender an interval, with the count of
// the others: ResumoRepeticao) and in the audit each time.
//
// The thread starts with the module's start, before the wait for a PDV front-end, so decisions
// are taken whether or not a till is up. The end asks it to stop first and waits for it with a
// bound after the PDV workers (module/main.cpp): a thread held in a call on a name another user
// put in the spool is left behind, and the process ends without it.
#pragma once

#include <cstdint>

// Opens the module's spool beneath the product root (the current directory; a process of root
// acts there as the root's owner) and starts the thread. 0; else the failure, told in the message
// file and on standard error, and the module runs without the spool (the PDV queue is
// untouched).
int32_t IniciaLeitorSpool(int32_t modulo);
// The thread's first pass over the spool (every entry there at the start taken, or the stop):
// over once a listing held every name the spool had left (a listing gives PDV_SPOOL_LOTE names
// at most, so an earlier backlog takes several) and each was gone through. Waits for it at most
// espera_ms. 0 when it is over (or the spool has no thread); 1 at the bound;
// 2 as soon as the end asked the thread to stop (PedeFimLeitorSpool), which ends the wait at once.
// The start-up pass waits for it first, so that a decision waiting in the spool for a record is
// what settles that record rather than the pass.
int32_t AguardaPrimeiraPassagemSpool(int32_t espera_ms);
// The end's first step for the spool: no entry is taken after the thread sees it (the entry
// under way is finished). Does not wait. Nothing when it was not started.
void PedeFimLeitorSpool();
// Asks the end (PedeFimLeitorSpool) and waits for the thread at most espera_ms: once it ended it
// is joined and the spool closed, 0. A thread still running at the bound (held in a call on a
// name of the spool that does not return) is left with the spool and everything it uses,
// handles nothing more, and 1 is returned: the caller must then free nothing that thread may use
// and end the process. 0 when it was not started.
int32_t EncerraLeitorSpool(int32_t espera_ms);
