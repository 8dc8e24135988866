// Texts of the host documents and receipts joined by appends: they are built for every
// transaction, and joining their pieces costs a fraction of formatting them.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/text.h"

// At most n bytes of texto, up to its first NUL (printf's "%.<n>s"); empty for NULL.
inline std::string_view ate(const char* texto, size_t n) {
    return texto == nullptr ? std::string_view() : std::string_view(texto, strnlen(texto, n));
}

// The pieces joined, cut to maximo bytes.
inline std::string junta(std::initializer_list<std::string_view> pecas, size_t maximo) {
    std::string texto;
    ZV_StrAppendPieces(&texto, pecas);
    if (texto.size() > maximo) texto.resize(maximo);
    return texto;
}
