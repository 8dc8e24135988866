// The built-in name tables of relkorvo.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The network names: entry n - 1 names network n, blank-padded to 18 characters; a network
// without a name holds an empty text. Filled by CarregaNomesRedes.
inline constexpr int32_t QTD_NOMES_REDES = 313;
inline constexpr size_t TAM_NOME_REDE = 18;
std::array<std::string, QTD_NOMES_REDES>& TabNomesRedes();
// Fills TabNomesRedes with the built-in names.
void CarregaNomesRedes();

// The fixed items of the product combo, "TODOS" first (187 items).
inline constexpr size_t QTD_PRODUTOS_COMBO = 187;
const std::array<std::string_view, QTD_PRODUTOS_COMBO>& ProdutosCombo();
