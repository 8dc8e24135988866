// Contingency address lists of the module's web services, read from its "vessa.ini": the
// section "Contingencia_<service>" gives the number of entries (Total), the tries and a service
// text; each entry "Contingencia_<service>_0001", "_0002", ... gives its name, its number of
// addresses (Num_URLs) and the addresses, each followed by "|" (URLs).
#pragma once

#include <cstdint>

// The two services of the module: the acceptor service, "transações" in Latin-1 bytes (c-cedilla
// 0xE7, o-tilde 0xF5), and the terminal-management service.
inline constexpr const char SERVICO_CONTINGENCIA_TRANSACOES[] =
    "transa\xE7\xF5"
    "es";
inline constexpr const char SERVICO_CONTINGENCIA_TERMINAL[] = "terminal";

// One list, in one allocation with its texts.
struct Contingencia {
    int32_t NumTentativas;  // Num_Tentativas
    int32_t NumUrls;        // 1 for a given primary address, plus every entry's Num_URLs
    char* Servico;          // Servico, at most 8999 characters
    char* Urls;             // the primary address and "|" (when given), then every entry's URLs
};

// Reads the list of servico from "config/<company>/<arquivo>" when a company is given and that
// file exists, else from "config/<arquivo>" (both under the product root). 0 with *out (free
// with LiberaContingencia); 2 when neither file exists; 61 (ZV_ENODATA) when the section has no
// Total above 0; 12 (ZV_ENOMEM) when memory runs out. *out is NULL on every failure.
int32_t LeContingencia(const char* arquivo, const char* empresa, const char* servico,
                       const char* url_primaria, Contingencia** out);

// Frees the list and clears the pointer (NULL: nothing).
void LiberaContingencia(Contingencia** contingencia);
