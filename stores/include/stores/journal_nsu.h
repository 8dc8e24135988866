// Transaction journal: record slots and NSU numbering.
//
// Slot 0 of each journal file holds its header; main record i lies at byte i x main record size.
// A record index becomes the six-digit NSU (the switch's transaction number) by the mode of its
// file pair:
//   normal (neither 0x010 nor 0x020): block = i / 10000; the two-digit prefix is
//     block x 31 + day of month for blocks 0 to 2 and block + 91 for blocks 3 to 8, followed by
//     i mod 10000 in four digits; a normal file holds indexes up to 89999;
//   500K (0x010): i + offset, for i below 500000;
//   1M (0x020): (i + offset) mod 1000000, for i below 1000000.
// The format is shared with the switch's other programs and the report program.
#pragma once

#include <cstdint>
#include <span>

#include "stores/journal_context.h"

// Slots of a file of tamanho bytes with records of tam_registro bytes: ceil(tamanho /
// tam_registro), and 1 for an empty file. A record size of 0 or less counts as one slot per
// byte, never a division by zero.
uint32_t QuantidadeSlots(int64_t tamanho, int64_t tam_registro);

// Writes the NSU of contexto->indice into contexto->nsu by the mode of definicao. 0, or
// ZV_ENOBUFS when the index (or the NSU it would give) lies past the mode's range.
int32_t FormataNsu(ContextoLog* contexto, const DefinicaoArquivoLog* definicao);

// Sets contexto->indice from contexto->nsu by the mode of definicao. 0, or ZV_EACCES when the
// NSU does not parse, belongs to another day, or gives an index not above the pair's lowest
// index (PisoIndiceLog) or not below the slot count of the LOG file as opened
// (contexto->tamanho_log).
int32_t CalculaIndiceNsu(ContextoLog* contexto, const DefinicaoArquivoLog* definicao);

// True for the flags of a 500K pair with the chronological skip (0x010 and 0x200).
bool SkipCronicoLog(uint32_t flags);

// The index above which the records of a pair lie: its base index, except in a pair with the
// chronological skip, where 0. The skip moves the base forward so that the day's next NSUs
// follow the time of day; the records written before it keep their slots below the new base,
// and every one of them stays reachable by its NSU. An NSU maps to one slot whatever the base
// (index = NSU - offset), and an insert only ever takes a slot past the file's end (raised to
// the base + 1), so no two records share a slot and none is written over.
uint32_t PisoIndiceLog(const DefinicaoArquivoLog* definicao);

// True when the main record at indice, as stored (guardado: its bytes before unscrambling), is
// a slot no record took: one at or below the base index that holds only zero bytes (the slots
// a skip passed over). Such a slot is no record: reads find nothing there and writes refuse it.
bool SlotSemRegistroLog(const DefinicaoArquivoLog* definicao, uint32_t indice,
                        std::span<const uint8_t> guardado);

// Base index of a new file pair of the given flags: 0 when the flags hold both 0x010 and 0x200
// or the NSU offsets are disabled in conflog.ini; else the 500K offset for 500K and 1M files
// when it is nonzero; else the normal offset.
uint32_t CalculaIndiceBase(uint32_t flags);

// The 500K index of a time of day: (hours x 3600 + minutes x 60 + seconds) x 500000 / 86400,
// truncated, of the local time of tempo.
uint32_t IndiceHoraDia(int64_t tempo);
