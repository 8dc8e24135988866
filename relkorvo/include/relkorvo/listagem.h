// What the listing shares with the other parts of the main window.
#pragma once

#include <cstdint>

#include "report/modelos.h"
#include "report/registro.h"

// The listing grid's column of a column key: its position among the titles, the index column
// last; -1 when the key has no column of its own in the grid.
int32_t ColunaGradeRelat(const GradeAlinhada& grade, ColunaRelatorio chave);
