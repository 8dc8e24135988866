// Grid and combo routines of the report rules over the window models (report/modelos.h): the
// date combo of the journal dates, emptying and sorting grids, the first free row, the company
// combo of the main window and the PDV table of the listing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "report/modelos.h"

// Sets lista and combo sorted, then adds "DD/MM/YYYY" for each item "YYYYMMDD..." of lista, in
// list order, unless ExisteItemCombo finds it; last OrdenaComboDatas.
void MontaComboDatasUnicas(ItensCombo& combo, ListaTextos& lista);

// Orders the items "DD/MM/YYYY" by date, newest first (passes of neighbour swaps). Throws
// std::invalid_argument for an item that is no valid date.
void OrdenaComboDatas(ItensCombo& combo);

// False for a text that is empty after trimming blanks; otherwise whether some item, trimmed,
// equals the trimmed text (case-sensitive).
bool ExisteItemCombo(const ItensCombo& combo, const std::string& texto);

// The first row, from row 0, whose cell in column 0 is empty; the row count when none is.
int32_t PrimeiraLinhaLivre(const GradeTextos& grade);

// Empties every cell; the grid keeps its columns and has 2 rows (LimpaGrade) or 1 row
// (LimpaGradeAlinhada, the aligned grid of the main window).
void LimpaGrade(GradeTextos& grade);
void LimpaGradeAlinhada(GradeAlinhada& grade);

// The cells of the listed columns of that row, in list order, each trimmed of blanks, joined
// (at most 255 characters); columns outside the grid are skipped.
std::string ChaveLinhaGrade(const GradeTextos& grade, const std::vector<int32_t>& colunas,
                            int32_t linha);

// Sorts the rows primeira..ultima in place by ChaveLinhaGrade, ascending in byte order
// (quicksort with the middle row as pivot; rows of equal keys keep no particular order). Rows
// outside the grid are left alone.
void OrdenaGrade(GradeTextos& grade, const std::vector<int32_t>& colunas, int32_t ultima,
                 int32_t primeira);

// Whether an item of the main window's company combo (its items given in empresas) equals the
// text (case-sensitive, no trimming).
bool ExisteEmpresaNoCombo(const ItensCombo& empresas, const std::string& texto);

// The PDV table of the listing: 2710 entries of 8 characters; entry n (1 to 2710) is at
// index n - 1.
constexpr size_t QTD_PDV = 2710;
constexpr size_t TAM_ENTRADA_PDV = 8;
using EntradaPdv = std::array<char, TAM_ENTRADA_PDV>;
std::array<EntradaPdv, QTD_PDV>& TabPdv();

// How many entries the PDV table holds and whether it is full (no further entries are stored).
struct ContagemPdv {
    size_t quantidade = 0;
    bool cheia = false;
};
ContagemPdv& ContagemTabPdv();

// Sets every character of the PDV table to 0 and empties its count and full flag.
void ZeraTabPdv();
