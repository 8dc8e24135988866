// Company table: a growable array of fixed-size company records that the caller owns.
//
// The caller keeps three variables: the table pointer, the number of records in use and the
// capacity. Records lie one after another; free records are zero-filled. The table grows in
// steps of 2000 records. The record size is one process-wide value set by
// InicializaTabEmpresas; the other calls refuse to work before it. The table has no lock: its
// owner serialises its use. Failures are reported as front-end messages (EscreveMensagemLocal).
#pragma once

#include <cstdint>

// Predicate of CompactaTabEmpresas: nonzero keeps the record.
typedef int (*TabEmpresaMantemFn)(void* record);
// Release callback of CompactaTabEmpresas: called for each record that is dropped, before it is
// zero-filled.
typedef void (*TabEmpresaLiberaFn)(void* record);

// Sets *count to 0, *capacity to 2000 and the process-wide record size, and returns a
// zero-filled table of 2000 records (freed with ZV_MemFree). When memory runs out it writes
// "Nao conseguiu alocar memoria" and ends the process with exit code 1.
void* InicializaTabEmpresas(int32_t* count, int32_t* capacity, int32_t record_size);

// Makes room for the record at index (at most *capacity: records are added one at a time),
// growing the table by 2000 zero-filled records when index reaches the capacity and writing
// "Novo limite de empresas: %d". Returns 1 when there is room, 0 when the record size is unset
// ("Nao inicializado") or memory runs out ("Nao conseguiu alocar memoria"; table unchanged).
int AumentaMemTabEmpresaSeNecessario(int32_t index, int32_t* capacity, void** table);
// The same call under a second name.
int AumentaTabEmpresas(int32_t index, int32_t* capacity, void** table);

// Keeps, in their order, the records for which keep returns nonzero; each other record is
// passed to release (when given) and dropped. The freed places at the end are zero-filled and
// *count becomes the number kept. Does nothing when the record size is unset ("Nao
// inicializado") or the marks cannot be allocated.
void CompactaTabEmpresas(TabEmpresaMantemFn keep, TabEmpresaLiberaFn release, int32_t* count,
                         void* table);

// Test seam: clears the process-wide record size, as at load. Not for production code.
void TabEmpresasResetForTest();
