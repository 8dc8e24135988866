// The menu of a window as plain state: items with their name, caption and ticked, visible and
// enabled states. The controller owns it and changes it; the Qt view builds its menu bar from it
// once and copies the states into its actions whenever the controller asks for a refresh.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "relkorvo/comandos_relat.h"

struct ItemMenu {
    std::string nome;      // the item's name ("Lognico1")
    std::optional<ComandoRelat> comando;  // what a click runs; none for an item with sub-items
    std::string legenda;   // caption, Windows-1252, '&' marks the accelerator
    bool marcado = false;
    bool visivel = true;
    bool habilitado = true;
    std::vector<ItemMenu> itens;  // sub-items, in order
};

// The item of that name anywhere under itens (depth first); nullptr when there is none.
ItemMenu* ProcuraItemMenu(std::vector<ItemMenu>& itens, const std::string& nome);
const ItemMenu* ProcuraItemMenu(const std::vector<ItemMenu>& itens, const std::string& nome);
