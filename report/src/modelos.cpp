#include "report/modelos.h"

#include <algorithm>
#include <cassert>
#include <string_view>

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

namespace {

// A packed row: per cell its length in base 128 (low 7 bits first, the high bit set on every
// byte but the last) then its bytes.

void AcrescentaCelula(std::string& linha, std::string_view texto) {
    size_t tamanho = texto.size();
    while (tamanho >= 0x80) {
        linha.push_back(static_cast<char>(0x80 | (tamanho & 0x7F)));
        tamanho >>= 7;
    }
    linha.push_back(static_cast<char>(tamanho));
    linha.append(texto);
}

// Reads the cell at pos (its length and text) and moves pos past it; false at the end of the
// row, where every further cell is empty.
bool LeCelula(const std::string& linha, size_t& pos, std::string_view& texto) {
    if (pos >= linha.size()) return false;
    size_t tamanho = 0;
    unsigned deslocamento = 0;
    while (true) {
        assert(pos < linha.size());
        const auto byte = static_cast<uint8_t>(linha[pos++]);
        tamanho |= size_t(byte & 0x7F) << deslocamento;
        if ((byte & 0x80) == 0) break;
        deslocamento += 7;
    }
    assert(pos + tamanho <= linha.size());
    texto = std::string_view(linha).substr(pos, tamanho);
    pos += tamanho;
    return true;
}

// The packed row of the first colunas cells of celulas.
std::string CodificaLinha(std::span<const std::string_view> celulas, size_t colunas) {
    size_t ultima = std::min(celulas.size(), colunas);
    while (ultima > 0 && celulas[ultima - 1].empty()) --ultima;
    size_t tamanho = 0;
    for (size_t c = 0; c < ultima; ++c) {
        tamanho += celulas[c].size() + 1;
        for (size_t n = celulas[c].size(); n >= 0x80; n >>= 7) ++tamanho;
    }
    std::string linha;
    linha.reserve(tamanho);  // exactly: the row takes no more room than its bytes
    for (size_t c = 0; c < ultima; ++c) AcrescentaCelula(linha, celulas[c]);
    return linha;
}

// The cells of a packed row (views into it), at most colunas of them.
void DecodificaLinha(const std::string& linha, size_t colunas,
                     std::vector<std::string_view>& celulas) {
    celulas.clear();
    size_t pos = 0;
    std::string_view texto;
    while (celulas.size() < colunas && LeCelula(linha, pos, texto)) celulas.push_back(texto);
}

std::vector<std::string_view> DecodificaLinha(const std::string& linha, size_t colunas) {
    std::vector<std::string_view> celulas;
    DecodificaLinha(linha, colunas, celulas);
    return celulas;
}

}  // namespace

void GradeTextos::Redimensiona(size_t linhas, size_t colunas) {
    if (colunas < colunas_) {
        // Cells past the new last column are dropped.
        const size_t l_max = std::min(linhas, linhas_);
        for (size_t l = 0; l < l_max; ++l) {
            std::string& linha = linhas_codificadas_[l];
            if (!linha.empty()) linha = CodificaLinha(DecodificaLinha(linha, colunas), colunas);
        }
    }
    linhas_codificadas_.resize(linhas);
    linhas_ = linhas;
    colunas_ = colunas;
}

std::string GradeTextos::Celula(size_t coluna, size_t linha) const {
    if (linha >= linhas_ || coluna >= colunas_) return {};
    const std::string& codificada = linhas_codificadas_[linha];
    size_t pos = 0;
    std::string_view texto;
    for (size_t c = 0; c <= coluna; ++c)
        if (!LeCelula(codificada, pos, texto)) return {};
    return std::string(texto);
}

void GradeTextos::DefineCelula(size_t coluna, size_t linha, const std::string& texto) {
    if (linha >= linhas_ || coluna >= colunas_) {
        Redimensiona(std::max(linha + 1, linhas_), std::max(coluna + 1, colunas_));
    }
    std::string& codificada = linhas_codificadas_[linha];
    std::vector<std::string_view> celulas = DecodificaLinha(codificada, colunas_);
    if (celulas.size() <= coluna) celulas.resize(coluna + 1);
    celulas[coluna] = texto;
    codificada = CodificaLinha(celulas, colunas_);
}

void GradeTextos::DefineLinha(size_t linha, const std::vector<std::string>& celulas) {
    const std::vector<std::string_view> vistas(celulas.begin(), celulas.end());
    DefineLinha(linha, vistas);
}

void GradeTextos::DefineLinha(size_t linha, std::span<const std::string_view> celulas) {
    if (linha >= linhas_) Redimensiona(linha + 1, colunas_);
    // The views may point into the row itself: it is replaced only once the new one is packed.
    linhas_codificadas_[linha] = CodificaLinha(celulas, colunas_);
}

void GradeTextos::CelulasLinha(size_t linha, std::vector<std::string_view>& celulas) const {
    if (linha >= linhas_) {
        celulas.clear();
        return;
    }
    DecodificaLinha(linhas_codificadas_[linha], colunas_, celulas);
}

void GradeTextos::TrocaLinhas(size_t linha_a, size_t linha_b) {
    if (linha_a >= linhas_ || linha_b >= linhas_ || linha_a == linha_b) return;
    linhas_codificadas_[linha_a].swap(linhas_codificadas_[linha_b]);
}

void GradeTextos::Reserva(size_t linhas) {
    if (linhas <= linhas_codificadas_.capacity()) return;
    linhas_codificadas_.reserve(linhas);
    PedePaginasGrandes(linhas_codificadas_.data(),
                       linhas_codificadas_.capacity() * sizeof(std::string));
}
