#include "runtime/cp1252.h"

std::u16string Cp1252ParaUtf16(std::string_view bytes) {
    std::u16string saida;
    saida.reserve(bytes.size());
    for (const char c : bytes) saida.push_back(cp1252::ParaUtf16(static_cast<uint8_t>(c)));
    return saida;
}

std::string Utf16ParaCp1252(std::u16string_view texto) {
    std::string saida;
    saida.reserve(texto.size());
    for (const char16_t unidade : texto) {
        uint8_t byte = '?';
        // Surrogates fall outside the table and come out as '?'.
        if (!cp1252::DeCodigo(unidade, &byte)) byte = '?';
        saida.push_back(static_cast<char>(byte));
    }
    return saida;
}
