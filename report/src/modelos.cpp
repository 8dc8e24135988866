#include "report/modelos.h"

#include <algorithm>

#include "paginas_grandes.h"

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
    if (colunas != colunas_ && linhas_ > 0) {
        std::vector<std::string> novas(linhas * colunas);
        const size_t l_max = std::min(linhas, linhas_);
        const size_t c_max = std::min(colunas, colunas_);
        for (size_t l = 0; l < l_max; ++l)
            for (size_t c = 0; c < c_max; ++c)
                novas[l * colunas + c] = std::move(celulas_[l * colunas_ + c]);
        celulas_ = std::move(novas);
    } else {
        celulas_.resize(linhas * colunas);
    }
    linhas_ = linhas;
    colunas_ = colunas;
}

const std::string& GradeTextos::Celula(size_t coluna, size_t linha) const {
    static const std::string vazio;
    if (linha >= linhas_ || coluna >= colunas_) return vazio;
    return celulas_[linha * colunas_ + coluna];
}

void GradeTextos::DefineCelula(size_t coluna, size_t linha, const std::string& texto) {
    if (linha >= linhas_ || coluna >= colunas_) {
        Redimensiona(std::max(linha + 1, linhas_), std::max(coluna + 1, colunas_));
    }
    celulas_[linha * colunas_ + coluna] = texto;
}

void GradeTextos::TrocaLinhas(size_t linha_a, size_t linha_b) {
    if (linha_a >= linhas_ || linha_b >= linhas_ || linha_a == linha_b) return;
    std::swap_ranges(celulas_.begin() + static_cast<ptrdiff_t>(linha_a * colunas_),
                     celulas_.begin() + static_cast<ptrdiff_t>((linha_a + 1) * colunas_),
                     celulas_.begin() + static_cast<ptrdiff_t>(linha_b * colunas_));
}

void GradeTextos::Reserva(size_t linhas) {
    if (linhas * colunas_ <= celulas_.capacity()) return;
    celulas_.reserve(linhas * colunas_);
    PedePaginasGrandes(celulas_.data(), celulas_.capacity() * sizeof(std::string));
}
