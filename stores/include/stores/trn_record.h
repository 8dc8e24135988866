// The transaction module's journal record (RegistroTrn) as the journal sees it, and the module's
// journal definition.
//
// A transaction is a 565-byte main record and a 41-byte complementary record. The journal fills,
// through the insert's field list, the NSU with a NUL at offset 0, the year "YYYY" with a NUL at
// offset 7, "MMDD" with a NUL at offset 12 and the time "HHMMSS" with a NUL at offset 17; it
// keeps the index of the complementary record as a LE32 at offset 24. The company code (8
// characters and a NUL) lies at offset 37, the state byte at offset 57, and bytes 195 to 214 are
// scrambled on disk.
#pragma once

#include <cstdint>

struct DefinicaoLog;

enum : int32_t {
    TRN_TAM_REGISTRO = 565,
    TRN_TAM_COMPLEMENTAR = 41,
    TRN_OFFSET_NSU = 0,
    TRN_OFFSET_ANO = 7,
    TRN_OFFSET_MMDD = 12,
    TRN_OFFSET_HORA = 17,
    TRN_OFFSET_INDICE_COMPL = 24,
    TRN_OFFSET_EMPRESA = 37,
    TRN_OFFSET_ESTADO = 57,
    TRN_OFFSET_EMBARALHA = 195,
    TRN_TAM_EMBARALHA = 20,
    TRN_MODULO = 265,
};

// The module's tem_compl callback: every main record has a complementary record. Returns 1.
int32_t AceitaDefinicaoLog(const void* registro);

// Fills *definicao with the module's journal definition: flags 1, extension "265", 565-byte
// records with 41-byte complementary records (extension "265") whose index lies at offset 24,
// AceitaDefinicaoLog, network 265, scrambled field 195/20 of the main record, and the company
// code at offset 37 (8 characters) as the company key; no other key fields.
void PreencheDefinicaoLogTrn(DefinicaoLog* definicao);
