// Entry modes: the text of COL_MODO_ENTRADA from the three-character mode at offset 194 (on
// network 125 the mode of its extension record) and the membership tests of report kinds 33
// to 39.
#pragma once

#include "report/registro.h"

// Writes the COL_MODO_ENTRADA text of r's current record.
void DescreveModoEntrada(EstadoRelatorio& r = Relatorio());

// Kinds 33 to 38 require state 4, 132, 133, 135 or 148 and approval ("000", or "011" on
// network 4); kind 39 tests network 161 and the processing code only.
bool EhModoDigitado(EstadoRelatorio& r = Relatorio());
bool EhModoMagnetico(EstadoRelatorio& r = Relatorio());
bool EhModoChip(EstadoRelatorio& r = Relatorio());
bool EhModoContactless(EstadoRelatorio& r = Relatorio());
bool EhModoContactlessEmv(EstadoRelatorio& r = Relatorio());
bool EhModoContactlessTarja(EstadoRelatorio& r = Relatorio());
bool EhOfflineSemChip(EstadoRelatorio& r = Relatorio());
