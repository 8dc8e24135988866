// The BIN table of "RELKORVO.INI" (product names by network, card prefix and transaction type),
// the brand-name table of "Bandeiras.ini" and the network-58 card name of "CSU.INI", all in the
// configuration folder and found case-blind.
//
// RELKORVO.INI: one section per network (its name the network number; "Geral",
// "ConsultaCartao" and names that are not numbers are skipped) with keys Tipo_NNN (type letter
// 'C', 'D' or 'P'), Nome_NNN (product name, 20 characters count) and Bins_NNN (patterns split
// at ';'), NNN = 001, 002, ... while Tipo_NNN is not empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "report/registro.h"

constexpr int32_t MAX_REDES_BIN = 200;
constexpr int32_t MAX_PRODUTOS_BIN = 200;
constexpr int32_t MAX_PADROES_BIN = 21;
constexpr size_t TAM_PADRAO_BIN = 30;
constexpr size_t TAM_NOME_BIN = 20;

struct RedeBin {
    std::string codigo;            // three digits; blank ends the list
    int32_t qtd_produtos = 0;
    int32_t primeiro_produto = 0;  // number of its first product entry (from 1)
};

struct ProdutoBin {
    char tipo = ' ';
    std::string nome;              // blank-padded to 20
    int32_t qtd_padroes = 0;
    std::array<std::string, MAX_PADROES_BIN> padroes;
};

// Entries are numbered from 1: redes[0] is entry 1.
struct TabelaBin {
    std::array<RedeBin, MAX_REDES_BIN> redes;
    std::array<ProdutoBin, MAX_PRODUTOS_BIN> produtos;
};

// The program's BIN table.
TabelaBin& TabBin();

// Fills the table with blanks (codes "   ", rows with blank names and no patterns).
void LimpaTabBin(TabelaBin& tabela);

// The window's LeCodRedeIni: fills the table with blanks and loads "RELKORVO.INI" of
// pasta_config (r's configuration folder when empty). Sections, rows or patterns
// beyond the table's room are left out.
void LeCodRedeIni(TabelaBin& tabela, const std::string& pasta_config = {},
                  const EstadoRelatorio& r = Relatorio());

// Splits one Bins value into prefixos: each run up to the next ';' or the end is one prefix (cut
// to 30 characters; an empty run between two ';' is an empty prefix; a final ';' adds nothing;
// an empty value gives none). Prefixes beyond the 21 slots are left out. Returns how many were
// stored; the slots after them are emptied.
int32_t VerificaQtdeBins(const std::string& bins,
                         std::array<std::string, MAX_PADROES_BIN>& prefixos);

// Stores row number linha (from 1) with the first letter of tipo, the first 20 characters of
// nome (blank-padded) and the first quantidade prefixos, then advances linha. False, with
// nothing stored, when linha is beyond the table.
bool IncluiDadosTabBins(TabelaBin& tabela, int32_t& linha, const std::string& tipo,
                        const std::string& nome,
                        const std::array<std::string, MAX_PADROES_BIN>& prefixos,
                        int32_t quantidade);

// One card text against one pattern: range "low-high" (split at the last '-'), wildcard "AB*CD"
// (prefix before the first '*' and the last two characters), or prefix (empty matches all).
bool BinConfere(const std::string& cartao, const std::string& padrao);
// The type letter of product entry (from 1) against the transaction code of r's record.
bool TipoBinConfere(int32_t produto, const EstadoRelatorio& r = Relatorio());
// Looks r's record up in the BIN table; on a match sets COL_NOMEPROD (the last matching
// entry wins) and returns true.
bool BuscaNomeProdutoPorBin(EstadoRelatorio& r = Relatorio());

// Loads "Bandeiras.ini" of r's configuration folder into tabela when [Geral]
// HabilitaBandeira is "1". Throws std::invalid_argument at a key that is not a number (names
// stored before it stay); keys outside 0 to 99999 are left out but counted.
void CarregaBandeirasIni(TabBandeiras& tabela, const EstadoRelatorio& r = Relatorio());
// The brand-code override on r's record: byte 9 '#' and a loaded non-empty name at the u16 at 10 replace
// COL_NOMEPROD.
void NomeBandeiraPorCodigo(TabBandeiras& tabela, EstadoRelatorio& r = Relatorio());

// Sets r's COL_AUTORIZ to CSU.INI [NomeCartao] Nome (default "CSU") upper-cased, when the file is
// there; otherwise leaves it.
void LeNomeCartaoCsu(EstadoRelatorio& r = Relatorio());
// The name LeNomeCartaoCsu leaves in COL_AUTORIZ (the rule behind NomeAutorizadorRede058).
std::string NomeCartaoCsu(EstadoRelatorio& r = Relatorio());
