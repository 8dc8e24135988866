#include "report/modelos.h"

#include <algorithm>

namespace {

// Appends texto, or inserts it after its equals at its sorted place when the items are sorted.
size_t AdicionaItem(std::vector<std::string>& itens, bool ordenada, const std::string& texto) {
    if (!ordenada) {
        itens.push_back(texto);
        return itens.size() - 1;
    }
    const auto indice = std::upper_bound(itens.begin(), itens.end(), texto) - itens.begin();
    itens.insert(itens.begin() + indice, texto);
    return static_cast<size_t>(indice);
}

}  // namespace

size_t ListaTextos::Adiciona(const std::string& texto) { return AdicionaItem(itens, ordenada, texto); }

size_t ItensCombo::Adiciona(const std::string& texto_item) {
    return AdicionaItem(itens, ordenada, texto_item);
}

void ListaTextos::Ordena() {
    std::sort(itens.begin(), itens.end());
    ordenada = true;
}

void GradeTextos::Redimensiona(size_t linhas, size_t colunas) {
    colunas_ = colunas;
    celulas_.resize(linhas);
    for (auto& linha : celulas_) linha.resize(colunas);
}

const std::string& GradeTextos::Celula(size_t coluna, size_t linha) const {
    static const std::string vazio;
    if (linha >= celulas_.size() || coluna >= colunas_) return vazio;
    return celulas_[linha][coluna];
}

void GradeTextos::DefineCelula(size_t coluna, size_t linha, const std::string& texto) {
    if (linha >= celulas_.size() || coluna >= colunas_) {
        Redimensiona(std::max(linha + 1, celulas_.size()), std::max(coluna + 1, colunas_));
    }
    celulas_[linha][coluna] = texto;
}

void GradeTextos::TrocaLinhas(size_t linha_a, size_t linha_b) {
    if (linha_a >= celulas_.size() || linha_b >= celulas_.size()) return;
    std::swap(celulas_[linha_a], celulas_[linha_b]);
}
