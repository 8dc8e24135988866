// Card brands: the brand code and name of a card number, from the number ranges of the
// configuration file "/korvo/./config/bandeiras.ini" (found case-blind, so the "Bandeiras.ini"
// of other programs is the same file; its texts are Windows-1252 bytes).
//
//   [Geral]         HabilitaBandeira=1    enables brands (anything else, or none, disables them)
//   [Credito]       <range>=<code>        credit ranges; code: exactly 5 decimal digits
//   [Debito]        <range>=<code>        debit ranges
//   [NomeBandeira]  <code>=<name>         brand names (up to 31 characters)
//
// A range is "low-high", each bound up to 9 decimal digits; "?" is a wild digit. An empty bound
// takes the other one ("4=00001" covers every number that starts with 4). The low bound is
// completed to 9 digits with '0' and its wild digits read as '0', the high bound with '9':
// "45?8" covers 450800000 to 459899999. Lines that do not follow these rules, and ranges whose
// high bound lies below the low one, are dropped without a message.
//
// Both tables are loaded together once per process, on the first InicializaBandeiras or
// look-up, under one once-guard: one thread loads while the others wait; afterwards the tables
// are only read. A failed load leaves them empty and the next look-up tries again. Changes to
// the file after a successful load are not seen until FinalizaBandeiras and a new load. The
// tables must not be stopped while look-ups run.
//
// Each table is sorted by width (high minus low) and, for equal widths, by low bound, so a
// look-up takes the narrowest range that holds the number, and of equal widths the one with the
// lower low bound.
//
// Result codes: 0; 1 brands disabled; ZV_ENOENT (2) the file is missing or empty, or no range
// holds the number; ZV_ENOMEM (12); ZV_EINVAL (22) and the number parser's codes (ZV_EILSEQ,
// ZV_ERANGE) for a card number that is not decimal in its first 9 characters.
#pragma once

#include <cstdint>

// One brand range.
struct BK_FaixaBandeira {
    uint32_t codigo;   // brand code (the value of its 5-digit text)
    uint32_t inicio;   // low bound, the value of a 9-digit number
    uint32_t fim;      // high bound, the value of a 9-digit number
    char nome[32];     // brand name from [NomeBandeira], empty when the file names none
};

// Flags of the look-ups: which tables to search (both: credit first).
enum : uint32_t {
    BANDEIRA_CREDITO = 1,
    BANDEIRA_DEBITO = 2,
};

// Brands disabled: the result of the load and of every look-up.
constexpr int32_t BANDEIRA_DESABILITADA = 1;

// 1 when [Geral] HabilitaBandeira of the file reads exactly "1", else 0 (also for a missing
// file). Read from the file at every call.
int32_t HabilitaBandeira();

// Loads both tables unless they are loaded. 0, or the load's failure: 2 for a missing or empty
// file, 1 when brands are disabled (checked after the file, so the sections of a disabled file
// are never read), ZV_ENOMEM. A section without any valid line leaves its table empty and is no
// failure. The argument is not used.
int32_t InicializaBandeiras(int32_t ignorado);

// Frees both tables (they load again on the next use). 0.
int32_t FinalizaBandeiras();

// The range that holds the card number: its first 9 characters, completed on the right with
// '0', read as a decimal number. Searches the credit table when flags hold BANDEIRA_CREDITO,
// then the debit table when they hold BANDEIRA_DEBITO. 0 with *faixa set (it points into the
// loaded table); 2 when no range holds it; the load's failure; ZV_EINVAL for a NULL card number
// or out pointer; the parser's code for a card number with a non-digit among its first 9
// characters. *faixa is NULL on every failure.
int32_t BuscaBandeira(uint32_t flags, const char* cartao, const BK_FaixaBandeira** faixa);

// The brand code of the card (BuscaBandeira), or its failure negated: -1 brands disabled,
// -2 no range (or no file).
int32_t PegaCodigoBandeira(int32_t flags, const char* cartao);

// BuscaBandeira's result; on success the range's name is copied into nome (cut to size - 1
// bytes and NUL-terminated), on failure all size bytes of nome are set to 0.
int32_t PegaNomeBandeira(int32_t flags, const char* cartao, char* nome, uint32_t tamanho);

// Entry points of the library's other callers: HabilitaBandeira; nothing (0);
// InicializaBandeiras(argumento).
int32_t ConsultaHabilitaBandeira();
int32_t EncerraBandeiras();
int32_t IniciaBandeiras(int32_t argumento);
