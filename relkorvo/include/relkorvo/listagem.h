// The wiring of the main window's listing into its hooks.
#pragma once

#include <cstdint>

#include "report/modelos.h"
#include "report/registro.h"

struct PassosRelat;

// Hands the list button, "Exibir", "Desprezar" and a click in "Classificar por:" (item
// "ListBox2") to the window; other items go to the hook that was there.
void LigaListagemRelat(PassosRelat& passos);

// The listing grid's column of a column key: its position among the titles, the index column
// last; -1 when the key has no column of its own in the grid.
int32_t ColunaGradeRelat(const GradeAlinhada& grade, ColunaRelatorio chave);
