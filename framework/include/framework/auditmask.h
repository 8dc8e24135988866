// Audit field masking: per-thread lists of the byte ranges of a message that must be overwritten
// with '*' before the message reaches an audit file (card numbers, PIN blocks and the like).
//
// The code that builds or parses a PDV message registers, while it works, where the sensitive
// fields lie in a list that belongs to the calling thread (through the trace front,
// framework/tracesink.h); the code that audits the message copies the list and hands it to the
// audit record writer, which masks the listed ranges. Each thread has two lists (slots 0 and 1;
// the system uses slot 0). Lists need no lock. Threads the runtime did not start (the main
// thread among them) cannot register an end-of-thread release, so they share one static list
// per slot.
#pragma once

#include <cstdint>

// One range to mask: offset and length in bytes.
struct ParMascaraAudit {
    uint16_t offset;
    uint16_t length;
};

enum : int32_t {
    MAX_MASCARAS_AUDIT = 16,   // pairs a list holds; further pairs are ignored
    SLOTS_MASCARAS_AUDIT = 2,
};

struct ListaMascarasAudit {
    ParMascaraAudit pares[MAX_MASCARAS_AUDIT];
    uint32_t quantidade;   // pairs in use, 0 to 16
    int16_t base;          // added to every offset by CopiaMascarasAudit
};

// Every operation on a list first obtains the calling thread's list of the slot: the result is
// then ZV_EINVAL for a slot other than 0 and 1, ZV_ENOMEM when the list cannot be allocated, or
// the failure of creating the two thread-local keys (created once, on the first use of either)
// or of storing the list under its key.

// Empties the list (count 0; the base offset stays). 0 or the failure above.
int32_t LimpaMascarasAudit(int32_t slot);

// Sets the list's base offset. 0 or the failure above.
int32_t DefineBaseMascarasAudit(int32_t slot, int16_t base);

// Appends {offset, length} while fewer than 16 pairs are stored; a 17th pair is ignored and the
// result is still 0. 0 or the failure above.
int32_t AdicionaMascaraAudit(int32_t slot, uint16_t offset, uint16_t length);

// Copies the thread's list into *out and adds the base offset to the offset of every copied
// pair (16-bit arithmetic), so the offsets count from the start of the audited text. When the
// list cannot be obtained *out is zeroed and the failure returned. ZV_EINVAL for a NULL out.
int32_t CopiaMascarasAudit(int32_t slot, ListaMascarasAudit* out);

// Overwrites with '*' each range of pairs[0..count) whose length is not 0 and which ends at or
// before length bytes of buffer (offset + length computed without wrapping). 0; ZV_EINVAL for
// NULL pairs (or a NULL buffer with pairs to look at).
int32_t MascaraCamposAudit(uint8_t* buffer, uint32_t length, const ParMascaraAudit* pairs,
                           uint32_t count);

// Deletes both thread-local keys once (lists already handed out stay with their threads until
// they end). 0 or the failure of the deletion.
int32_t FinalizaMascarasAudit();
