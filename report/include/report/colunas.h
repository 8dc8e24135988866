// The 40 listing columns: their table entries (key, blanks, "=_", a blank, the title), their grid
// positions and their order from "VEVEZUZU.ini" in the configuration folder:
//
//   [TELA]        COL_<key>=_      the visible columns in display order
//   [IMPRESSORA]  IMPRESSAO=<mode> printer mode (default "GRAFICA")
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "report/modelos.h"
#include "report/registro.h"

struct TabelaColunas {
    std::array<std::string, QTD_COLUNAS> entradas;   // "COL_HORA           =_ Hora"
    std::array<int32_t, QTD_COLUNAS> posicoes;       // grid position per key, -1 not placed
};

// The column table of the program.
TabelaColunas& Colunas();

// The key and the default title of a column.
const char* ChaveColuna(ColunaRelatorio coluna);
const char* TituloColuna(ColunaRelatorio coluna);
// The column of a key; QTD_COLUNAS when the key is none of the 40.
ColunaRelatorio ColunaDaChave(const std::string& chave);
// The order in which unlisted keys get their positions.
const std::array<ColunaRelatorio, QTD_COLUNAS>& OrdemReservaColunas();

// Builds the column table. Nothing is written: when VEVEZUZU.ini is missing, or is anything but
// a regular file (a link, a mount point another account made at its name), the defaults (the 40
// keys in their default order) are taken as its [TELA] lines, in memory. The file and its folder
// are looked at beneath the product root (report/arvore_log.h). Reads the printer mode (its
// first 20 characters) into Relatorio().modo_impressora; fills lista with the [TELA] lines (key
// "=" value), places each listed key at its line index (a later line of the same key wins) and
// the unlisted keys after them in the fallback order. The file is found in pasta_config (the
// window's configuration folder when empty).
void CarregaColunasIni(ListaTextos& lista, const std::string& pasta_config = {});

// The column-setup program's writer: replaces the key lines of [TELA] of VEVEZUZU.ini in
// pasta_config with one line "key=_" per key of chaves, in that order (the column order the next
// title build reads), in one rewrite; every other line is kept. A missing file is made with
// [TELA] and [IMPRESSORA] IMPRESSAO=GRAFICA. The folder is reached beneath the product root as
// the root's owner (NaPastaArvoreLog) and the file rewritten wholly beneath it
// (ZV_InifileRewriteAt): no link followed, no mount point entered, what root makes is the
// owner's. False (the file as it was) when a key cannot be written as an entry or the file
// cannot be written; erro (when given) then holds the cause, a runtime error code (ZV_EINVAL
// for a key).
bool GravaColunasTela(const std::string& pasta_config, const std::vector<std::string>& chaves,
                      int32_t* erro = nullptr);

// Turns each line (key "=" value) of lista into the title of the first table entry that
// contains the key (the text after "=_", its blank kept); a key found in no entry stays as it
// is. Lines whose key contains COL_INDICE are removed.
void MontaListaTitulosColunas(ListaTextos& lista);
