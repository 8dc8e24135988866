// The movement summary: the column of the current record in the debit and credit summaries and
// the summary table that the summary window fills (one block per company of the listing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The debit-summary column of the current record: by code, 0 for a code without a column (23 on
// network 5 with processing code 090000); -1: not summarised.
int32_t ColunaResumoDebito();
// The credit-summary column of the current record: the first of the credit rules that applies;
// -1: not summarised.
int32_t ColunaResumoCredito();

constexpr int32_t QTD_LINHAS_RESUMO = 999;   // rows 1 to 999
constexpr int32_t QTD_GRUPOS_RESUMO = 5;
constexpr int32_t QTD_CELULAS_GRUPO = 27;

struct CelulaResumo {
    char tipo = ' ';
    int32_t quantidade = 0;
    std::string valor = "0";          // cents, at most 16 characters
    int32_t quantidade2 = 0;
    std::string valor2 = "0";
};

struct LinhaResumo {
    std::string texto1;   // 11 characters
    std::string texto2;   // 20 characters
    std::array<std::array<CelulaResumo, QTD_CELULAS_GRUPO>, QTD_GRUPOS_RESUMO> grupos;
};

struct BlocoResumo {
    std::string titulo;   // 20 characters
    // Index 0 unused; rows 1 to 999.
    std::vector<LinhaResumo> linhas = std::vector<LinhaResumo>(QTD_LINHAS_RESUMO + 1);
};

// The blocks of the summary being built; the summary window adds one per company.
std::vector<BlocoResumo>& TabResumo();

// Every block: empty title and, in rows 1 to 999, both texts empty and every cell with a blank
// kind, counts 0 and amounts "0".
void LimpaTabResumo();
