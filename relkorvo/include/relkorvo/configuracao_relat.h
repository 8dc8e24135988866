// The built-in name tables of relkorvo and the wiring of the main window's settings, columns
// and access check into its hooks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct PassosRelat;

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

// Sets the hooks of the main window's settings and name tables, grid columns, access check and
// card switches, and the menu item "Configurar campos" (handing other items to the hook that
// was there).
void LigaConfiguracaoRelat(PassosRelat& passos);
