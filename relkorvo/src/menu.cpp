/*
 * Finds a menu item by name, depth-first, testing each item before its sub-items; the const
 * overload reuses the same walk.
 */
#include "relkorvo/menu.h"

ItemMenu* ProcuraItemMenu(std::vector<ItemMenu>& itens, const std::string& nome) {
    for (ItemMenu& item : itens) {
        if (item.nome == nome) return &item;
        if (ItemMenu* achado = ProcuraItemMenu(item.itens, nome)) return achado;
    }
    return nullptr;
}

const ItemMenu* ProcuraItemMenu(const std::vector<ItemMenu>& itens, const std::string& nome) {
    return ProcuraItemMenu(const_cast<std::vector<ItemMenu>&>(itens), nome);
}
