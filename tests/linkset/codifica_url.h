// A URL as the Web Services page stores it in Comunic.ini (ciphered, then written as hex digits)
// and back, for the suites that read or write that file.
#pragma once

#include <string>

#include "linkset/regras_web_services.h"

inline std::string codifica(std::string texto) {
    TRegrasWebServices::Codifica(texto);
    return TRegrasWebServices::conv_binario_zonado(texto);
}

inline std::string decodifica(const std::string& hex) {
    std::string texto = TRegrasWebServices::conv_zonado_binario(hex);
    TRegrasWebServices::Decodifica(texto);
    return texto;
}
