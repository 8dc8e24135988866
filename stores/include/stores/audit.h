// Audit files: the module's running record of what it did (its log texts with their source
// location, the messages exchanged with the PDVs), with card data masked and every record
// enciphered.
//
// The trace sink turns each "TRACE_GRAVAAUDIT" trace record into one GravaAudit call. Records
// go back to back into the day's file "<folder>/MMDDhhmm.NNN" (month, day, hour and minute of
// its creation, module number); a new file is started at start-up and on the first record of
// each new day. Each record (RegistroAudit):
//   u16 little-endian  number of bytes that follow (at most 65535: a longer text is cut)
//   8 bytes            local time of writing, "hh:mm:ss", readable
//   1 byte             type character: NUL log text, '1' answer to the PDV, '2' request from
//                      the PDV, 'A', 'C' to 'F' mirror-log failures, '3' masks track data
//   n bytes            the text, its registered ranges masked with '*'
//   m bytes            type NUL only: a blank and the location text of the trace record
// with the text and location enciphered by CriptografaRegistroAudit under the time text.
//
// audit.ini ("/korvo/./config/audit.ini", read at the moment of use): [Geral] DiretorioAudit
// (the audit folder; empty: the caller's folder), [Geral] EstadoPadraoAudit (default 1) and
// [ControleAudit] <module number> (default EstadoPadraoAudit; 0 switches the module's audit
// off). The state is read again every 1000 records. While no file is open a new one is tried at
// most every 300 s and the records in between are dropped.
//
// Every entry takes the process-wide audit lock, so records never interleave. The folder is
// shared with the group's other programs (01770) and each file is its writer's alone (0600: the
// records hold the clear bytes of PDV messages, which give the masking keystream away; a file of
// ours from when the group could read them loses that when it is opened, and the older ones of
// the folder whenever a new file is started): another user's entry found under the file's name
// (a FIFO, a link, a file) is set aside under "<name>.recusada.<seconds>" and a new file of ours
// takes the name in one step (the message file says so). When no file can be opened, the
// message file, standard error and the system log say that audit is off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/auditmask.h"
#include "framework/tracesink.h"

// The product path of the audit folder.
extern const char AUDIT_DIRETORIO_PADRAO[];   // "/korvo/./audit"

// InicializaAuditDiretorio with the product path "/korvo/./audit"; its result is not reported.
void InicializaAudit();

// Runs the set-up once (the audit lock, the audit folder), then CriaHandleAudit(folder) under
// the lock. Returns that result, or the failure of creating the lock.
int32_t InicializaAuditDiretorio(const char* folder);

// Writes one audit record of the trace record's type, data, length and masks, with the location
// text of the chain that follows it (type NUL only). 0; ZV_EACCES auditing switched off for the
// module; ZV_ETIMEDOUT record dropped while waiting to retry the file; ZV_EINVAL module number
// outside 0 to 999 or a NULL record; ZV_ENOMEM; ZV_EFAULT short write; the failures of creating
// the folder, opening, positioning or writing the file.
int32_t GravaAudit(const TRACE_GRAVAAUDIT* record);

// Starts a new audit file in folder (the audit.ini folder when set). Call under the audit lock.
// Results as GravaAudit.
int32_t CriaHandleAudit(const char* folder);

// Builds, masks, enciphers and writes one record (see the file comment), starting a new file
// when none is open (at most every 300 s) or the day changed. Call under the audit lock. trace
// is the chain whose location a type-NUL record carries (may be NULL).
int32_t GravacaoRegistro(char type, const uint8_t* text, int32_t length,
                         const ParMascaraAudit* pairs, int32_t count, const ZV_TRACEREC* trace);

// Close the audit file under the lock (nothing in the transaction module calls them). 0.
int32_t FechaAuditProtegido();
int32_t FinalizaAudit();

// Runs the set-up once, then stores valor in the audit state word (initially 1) under the audit
// lock. Returns the result of releasing the lock, or the failure of creating it. Nothing in the
// system reads the word besides EstadoAjustadoAudit.
int32_t AjustaAudit(int32_t valor);
// The audit state word, read under the audit lock (0 when the lock cannot be had).
int32_t EstadoAjustadoAudit();

// MascaraCamposAudit under the audit lock (nothing calls it).
int32_t MascaraCamposAuditProtegido(uint8_t* buffer, uint32_t length,
                                    const ParMascaraAudit* pairs, uint32_t count);
