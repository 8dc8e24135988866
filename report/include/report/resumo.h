// The movement summary: the column of the current record in the debit and credit summaries and
// the summary table that the summary window fills (one block per company of the listing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report/registro.h"

// The debit-summary column of the current record: by code, 0 for a code without a column (23 on
// network 5 with processing code 090000); -1: not summarised.
int32_t ColunaResumoDebito();
// The credit-summary column of the current record: the first of the credit rules that applies;
// -1: not summarised.
int32_t ColunaResumoCredito();

// ---- The summary blocks --------------------------------------------------------------------
//
// One block per company key of a movement summary (block i belongs to key i of the listing's
// key table, entry 0 unused). A block holds its product rows in order of first appearance and a
// row only the cells that were counted, so the memory a summary takes grows with what the day
// holds. Sections are 1 to 5 (credit, debit, guarantee, pre-authorisation, virtual) and columns
// 1 to 27; amounts are texts of cents digits, added with SomaValores.

constexpr int32_t QTD_LINHAS_RESUMO = 999;   // rows 1 to 999 of a block
constexpr int32_t QTD_SECOES_RESUMO = 5;
constexpr int32_t QTD_COLUNAS_RESUMO = 27;

struct CelulaResumo {
    char tipo = ' ';             // ' ' fresh; 'C' or 'P': the part counted last
    int32_t quantidade = 0;      // completed
    std::string valor = "0";     // cents digits
    int32_t quantidade2 = 0;     // pending (states 2 and 33)
    std::string valor2 = "0";
};

class ItemResumo {
  public:
    std::string autorizador;     // 11 characters at most, without surrounding blanks
    std::string produto;         // 20 characters at most; empty: a free row

    // The cell (section 1..5, column 1..27); nullptr when nothing was counted into it.
    const CelulaResumo* Celula(int32_t secao, int32_t coluna) const;
    // The cell, created fresh when nothing was counted into it yet.
    CelulaResumo& CelulaParaContar(int32_t secao, int32_t coluna);
    size_t QuantidadeCelulas() const { return celulas_.size(); }
    // The bytes the cells take.
    size_t BytesCelulas() const {
        return celulas_.capacity() * sizeof(std::pair<uint8_t, CelulaResumo>);
    }

  private:
    // (section - 1) x 27 + column - 1, in ascending order.
    std::vector<std::pair<uint8_t, CelulaResumo>> celulas_;
};

struct BlocoResumo {
    std::string chave;           // the key that registered the block
    std::string titulo;          // key of the first record counted (20 characters); empty: fresh
    std::vector<ItemResumo> linhas;  // row r is linhas[r - 1]
};

// The blocks of the summary being built, by key number.
std::vector<BlocoResumo>& TabResumo();

// Makes the block of the key being registered (the last block) fresh: empty key, no rows.
void LimpaTabResumo();
// Gives key number indice (1 and up) a fresh block registered by chave.
void AlocaBlocoResumo(int32_t indice, const std::string& chave);
// Frees every block.
void LiberaTabResumo();
// The bytes the blocks hold (their records, rows and cells), for the figures of a summary.
size_t BytesTabResumo();

// The block registered by chave; 0 when no block is: a key the full key table could not take
// has none, and its records are counted nowhere.
int32_t ProcuraBlocoResumo(const std::string& chave);
// The row 1..999 of block whose product equals produto; else a new free row at the end; 0 when
// the block is missing or all 999 rows are in use.
int32_t ProcuraItemProduto(const std::string& produto, int32_t bloco);
// The same for a row whose authoriser and product both equal the given ones.
int32_t ProcuraItemAutorizadorProduto(const std::string& autorizador, const std::string& produto,
                                      int32_t bloco);
// Counts the current record into cell (section, column 1..27) of the row: part 1 completed,
// part 2 pending; the cell takes the mark, the part's count goes up by one and the record's
// amount (r's COL_VALOR text without dots, commas and blanks) is added when it is not empty
// (SomaValores).
// Nothing when the block or row does not exist.
void SomaCelulaResumo(int32_t bloco, int32_t linha, int32_t secao, char marca, int32_t parte,
                      int32_t coluna, const EstadoRelatorio& r = Relatorio());
