// The totals of a listing as figures (a count and an amount in cents): those of the unsorted
// listing's panel, and those of a classified listing's totals blocks added up over its values,
// by the labels of the blocks; so that a test can tell that the blocks regroup the panel.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "relkorvo/tf_relat.h"
#include "report/totais.h"

namespace zvtest {

// A figure of the totals: a count and an amount in cents.
struct Cifra {
    int64_t quantidade = 0;
    int64_t centavos = 0;
    bool operator==(const Cifra&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Cifra& c) {
    return os << c.quantidade << " / " << c.centavos;
}
using Cifras = std::map<std::string, Cifra>;

inline int64_t Centavos(std::string texto) {
    std::string digitos;
    for (const char c : texto)
        if ((c >= '0' && c <= '9') || c == '-') digitos += c;
    return digitos.empty() || digitos == "-" ? 0 : std::stoll(digitos);
}

// The unsorted listing's totals, by the labels of a classified listing's totals block.
inline Cifras TotaisDaListagem(const Tf_relat& j) {
    const PainelTotais& t = Totais();
    const auto de = [&t](CategoriaTotal c) { return Cifra{t.quantidade[c], Centavos(t.total[c])}; };
    return {{"Todas", {t.quantidade[TOT_TODAS], 0}},
            {"Pagamentos", de(TOT_PAGAMENTOS)},
            {"Debito", de(TOT_COMPRAS_DEBITO)},
            {"Cancelamentos", {j.Canceladas().quantidade, Centavos(j.Canceladas().total)}},
            {"Credito", de(TOT_COMPRAS_CREDITO)},
            {"Negadas", de(TOT_NEGADAS)},
            {"Pendentes", de(TOT_PENDENTES)},
            {"Nao validadas", de(TOT_NAO_VALIDADAS)},
            {"Garantias", de(TOT_GARANTIAS)},
            {"Vendas validas", de(TOT_COMPRAS_VALIDAS)}};
}

// The totals blocks of a classified listing's lines, added up over its values; blocos: how many.
// A block's line holds two figures at fixed places: " %-15s %15lld %20s %-15s %15lld %20s".
inline Cifras SomaDosBlocos(const std::string& listagem, int* blocos) {
    static const char* const kRotulos[] = {
        "Todas",   "Pagamentos", "Debito",        "Cancelamentos", "Credito",
        "Negadas", "Pendentes",  "Nao validadas", "Garantias",     "Vendas validas"};
    const auto campo = [](const std::string& linha, size_t inicio, size_t largura) {
        std::string texto = inicio < linha.size() ? linha.substr(inicio, largura) : std::string();
        const size_t primeiro = texto.find_first_not_of(' ');
        if (primeiro == std::string::npos) return std::string();
        return texto.substr(primeiro, texto.find_last_not_of(' ') - primeiro + 1);
    };
    const auto rotulo = [](const std::string& texto) {
        for (const char* r : kRotulos)
            if (texto == r) return true;
        return false;
    };
    Cifras soma;
    *blocos = 0;
    size_t inicio = 0;
    while (inicio < listagem.size()) {
        size_t fim = listagem.find('\n', inicio);
        if (fim == std::string::npos) fim = listagem.size();
        const std::string linha = listagem.substr(inicio, fim - inicio);
        inicio = fim + 1;
        const std::string esquerdo = campo(linha, 1, 15);
        const std::string direito = campo(linha, 54, 15);
        if (linha.rfind(" ", 0) != 0 || !rotulo(esquerdo) || !rotulo(direito)) continue;
        if (esquerdo == "Todas") ++*blocos;
        for (const auto& [nome, posicao] :
             {std::pair{esquerdo, size_t{17}}, std::pair{direito, size_t{70}}}) {
            Cifra& c = soma[nome];
            c.quantidade += std::stoll(campo(linha, posicao, 15));
            c.centavos += Centavos(campo(linha, posicao + 16, 20));
        }
    }
    return soma;
}

}  // namespace zvtest
