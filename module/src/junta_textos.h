// Texts of the host documents and receipts joined by appends: they are built for every
// transaction, and joining their pieces costs a fraction of formatting them.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

// At most n bytes of texto, up to its first NUL (printf's "%.<n>s"); empty for NULL.
inline std::string_view ate(const char* texto, size_t n) {
    return texto == nullptr ? std::string_view() : std::string_view(texto, strnlen(texto, n));
}

// The pieces one after the other into out (tamanho bytes, tamanho > 0), cut to tamanho - 1
// bytes and NUL-terminated, as snprintf writes them.
inline void junta_em(char* out, size_t tamanho, std::initializer_list<std::string_view> pecas) {
    size_t at = 0;
    for (const std::string_view peca : pecas) {
        const size_t n = std::min(peca.size(), tamanho - 1 - at);
        std::memcpy(out + at, peca.data(), n);
        at += n;
    }
    out[at] = '\0';
}

// The pieces joined, cut to maximo bytes.
inline std::string junta(std::initializer_list<std::string_view> pecas, size_t maximo) {
    std::string texto;
    for (const std::string_view peca : pecas) texto.append(peca);
    if (texto.size() > maximo) texto.resize(maximo);
    return texto;
}
