// What the Qt suites of relkorvo share to read a PDF back: the standard output of a command
// (pdftotext, pdfinfo).
#pragma once

#include <cstdio>
#include <string>

namespace relkorvotest {

// The whole standard output of comando run by the shell; empty when it could not start.
inline std::string Saida(const std::string& comando) {
    std::string texto;
    FILE* p = popen(comando.c_str(), "r");
    if (p == nullptr) return texto;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) texto.append(buffer, n);
    pclose(p);
    return texto;
}

}  // namespace relkorvotest
