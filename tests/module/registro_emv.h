// One register of the chip data field "DEDEDO:" as the module tests write it: its two-digit
// number, the value's three-digit length, then the value.
#pragma once

#include <cstdio>
#include <string>

inline std::string registro_emv(int numero, const std::string& valor) {
    char cabeca[8];
    std::snprintf(cabeca, sizeof cabeca, "%02d%03zu", numero, valor.size());
    return cabeca + valor;
}
