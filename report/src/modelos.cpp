#include "report/modelos.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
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

// Reads the cell at pos (its length and text) and moves pos past it; false at the end of the
// row, where every further cell is empty.
bool LeCelula(std::string_view linha, size_t& pos, std::string_view& texto) {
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
    texto = linha.substr(pos, tamanho);
    pos += tamanho;
    return true;
}

// The cells of a packed row (views into it), at most colunas of them.
void DecodificaLinha(std::string_view linha, size_t colunas,
                     std::vector<std::string_view>& celulas) {
    celulas.clear();
    size_t pos = 0;
    std::string_view texto;
    while (celulas.size() < colunas && LeCelula(linha, pos, texto)) celulas.push_back(texto);
}

// Blocks of rows: the first of 4 KiB, each next one twice the last up to 4 MiB (a day's listing
// takes a few of those, asked to be backed by 2 MiB pages); a row larger than the next block
// gets a block of its own size.
constexpr size_t kBlocoMinimo = size_t(4) << 10;
constexpr size_t kBlocoMaximo = size_t(4) << 20;
constexpr size_t kPaginaGrande = size_t(2) << 20;
// The room of replaced rows is taken back when it is more than the rows in use and this much.
constexpr size_t kFolgaCompactacao = size_t(1) << 20;

// The packed size of the first colunas cells of celulas (up to the last one not empty), and
// that number of cells in ultima.
size_t TamanhoCodificado(std::span<const std::string_view> celulas, size_t colunas,
                         size_t& ultima) {
    ultima = std::min(celulas.size(), colunas);
    while (ultima > 0 && celulas[ultima - 1].empty()) --ultima;
    size_t tamanho = 0;
    for (size_t c = 0; c < ultima; ++c) {
        tamanho += celulas[c].size() + 1;
        for (size_t n = celulas[c].size(); n >= 0x80; n >>= 7) ++tamanho;
    }
    return tamanho;
}

// Packs the first ultima cells of celulas at destino.
void CodificaEm(char* destino, std::span<const std::string_view> celulas, size_t ultima) {
    for (size_t c = 0; c < ultima; ++c) {
        size_t tamanho = celulas[c].size();
        while (tamanho >= 0x80) {
            *destino++ = static_cast<char>(0x80 | (tamanho & 0x7F));
            tamanho >>= 7;
        }
        *destino++ = static_cast<char>(tamanho);
        if (celulas[c].empty()) continue;  // an empty view may have no bytes to point at
        std::memcpy(destino, celulas[c].data(), celulas[c].size());
        destino += celulas[c].size();
    }
}

}  // namespace

void GradeTextos::LiberaBloco::operator()(char* dados) const noexcept { std::free(dados); }

GradeTextos::GradeTextos(const GradeTextos& outra) : GradeTextos(0, 0) { *this = outra; }

GradeTextos& GradeTextos::operator=(const GradeTextos& outra) {
    if (this == &outra) return *this;
    Redimensiona(0, 0);
    linhas_codificadas_.assign(outra.linhas_, LocalLinha{});
    linhas_ = outra.linhas_;
    colunas_ = outra.colunas_;
    for (size_t l = 0; l < linhas_; ++l) {
        CopiaCodificada(l, outra.Codificada(l));
        bytes_em_uso_ += linhas_codificadas_[l].tamanho;
    }
    return *this;
}

std::string_view GradeTextos::Codificada(size_t linha) const {
    const LocalLinha& local = linhas_codificadas_[linha];
    if (local.tamanho == 0) return {};
    return {blocos_[local.bloco].dados.get() + local.inicio, local.tamanho};
}

char* GradeTextos::Espaco(size_t tamanho, uint32_t& bloco, uint32_t& inicio) {
    if (blocos_.empty() || uso_atual_ + tamanho > blocos_[bloco_atual_].tamanho) {
        // The next block, or a new one after the current (the blocks after it hold no row).
        const size_t proximo = blocos_.empty() ? 0 : bloco_atual_ + 1;
        if (proximo >= blocos_.size() || blocos_[proximo].tamanho < tamanho) {
            size_t tamanho_bloco =
                blocos_.empty() ? kBlocoMinimo
                                : std::min(kBlocoMaximo, blocos_[bloco_atual_].tamanho * 2);
            while (tamanho_bloco < tamanho) tamanho_bloco *= 2;
            const size_t alinhamento = tamanho_bloco >= kBlocoMaximo ? kPaginaGrande : 64;
            char* dados = static_cast<char*>(std::aligned_alloc(alinhamento, tamanho_bloco));
            if (dados == nullptr) throw std::bad_alloc();
            PedePaginasGrandes(dados, tamanho_bloco);
            blocos_.insert(blocos_.begin() + static_cast<std::ptrdiff_t>(proximo),
                           Bloco{std::unique_ptr<char[], LiberaBloco>(dados), tamanho_bloco});
        }
        bloco_atual_ = proximo;
        uso_atual_ = 0;
    }
    bloco = static_cast<uint32_t>(bloco_atual_);
    inicio = static_cast<uint32_t>(uso_atual_);
    uso_atual_ += tamanho;
    bytes_escritos_ += tamanho;
    return blocos_[bloco_atual_].dados.get() + inicio;
}

void GradeTextos::GuardaLinha(size_t linha, std::span<const std::string_view> celulas) {
    size_t ultima = 0;
    const size_t tamanho = TamanhoCodificado(celulas, colunas_, ultima);
    LocalLinha nova;
    if (tamanho > 0) {
        // The cells may lie in the grid itself (the old row): no row moves while this is written.
        char* destino = Espaco(tamanho, nova.bloco, nova.inicio);
        CodificaEm(destino, celulas, ultima);
        nova.tamanho = static_cast<uint32_t>(tamanho);
    }
    bytes_em_uso_ = bytes_em_uso_ + tamanho - linhas_codificadas_[linha].tamanho;
    linhas_codificadas_[linha] = nova;
    if (bytes_escritos_ > 2 * bytes_em_uso_ + kFolgaCompactacao) Compacta();
}

void GradeTextos::Compacta() {
    std::vector<std::string> linhas(linhas_);
    for (size_t l = 0; l < linhas_; ++l) linhas[l] = std::string(Codificada(l));
    bloco_atual_ = 0;
    uso_atual_ = 0;
    bytes_escritos_ = 0;
    if (!blocos_.empty()) blocos_.resize(1);
    for (size_t l = 0; l < linhas_; ++l) CopiaCodificada(l, linhas[l]);
}

void GradeTextos::CopiaCodificada(size_t linha, std::string_view codificada) {
    LocalLinha& local = linhas_codificadas_[linha];
    local = LocalLinha{};
    if (codificada.empty()) return;
    std::memcpy(Espaco(codificada.size(), local.bloco, local.inicio), codificada.data(),
                codificada.size());
    local.tamanho = static_cast<uint32_t>(codificada.size());
}

void GradeTextos::Redimensiona(size_t linhas, size_t colunas) {
    if (colunas < colunas_) {
        // Cells past the new last column are dropped.
        colunas_ = colunas;
        const size_t l_max = std::min(linhas, linhas_);
        std::vector<std::string_view> celulas;
        for (size_t l = 0; l < l_max; ++l) {
            if (linhas_codificadas_[l].tamanho == 0) continue;
            DecodificaLinha(Codificada(l), colunas_, celulas);
            GuardaLinha(l, celulas);
        }
    }
    for (size_t l = linhas; l < linhas_; ++l) bytes_em_uso_ -= linhas_codificadas_[l].tamanho;
    linhas_codificadas_.resize(linhas);
    linhas_ = linhas;
    colunas_ = colunas;
    if (linhas_ == 0) {
        // No row is in use: the blocks are written again from the first.
        bloco_atual_ = 0;
        uso_atual_ = 0;
        bytes_em_uso_ = 0;
        bytes_escritos_ = 0;
    }
}

std::string GradeTextos::Celula(size_t coluna, size_t linha) const {
    if (linha >= linhas_ || coluna >= colunas_) return {};
    const std::string_view codificada = Codificada(linha);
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
    std::vector<std::string_view> celulas;
    DecodificaLinha(Codificada(linha), colunas_, celulas);
    if (celulas.size() <= coluna) celulas.resize(coluna + 1);
    celulas[coluna] = texto;
    GuardaLinha(linha, celulas);
}

void GradeTextos::DefineLinha(size_t linha, const std::vector<std::string>& celulas) {
    const std::vector<std::string_view> vistas(celulas.begin(), celulas.end());
    DefineLinha(linha, vistas);
}

void GradeTextos::DefineLinha(size_t linha, std::span<const std::string_view> celulas) {
    if (linha >= linhas_) Redimensiona(linha + 1, colunas_);
    GuardaLinha(linha, celulas);
}

void GradeTextos::CelulasLinha(size_t linha, std::vector<std::string_view>& celulas) const {
    if (linha >= linhas_) {
        celulas.clear();
        return;
    }
    DecodificaLinha(Codificada(linha), colunas_, celulas);
}

void GradeTextos::TrocaLinhas(size_t linha_a, size_t linha_b) {
    if (linha_a >= linhas_ || linha_b >= linhas_ || linha_a == linha_b) return;
    std::swap(linhas_codificadas_[linha_a], linhas_codificadas_[linha_b]);
}

void GradeTextos::Reserva(size_t linhas) {
    linhas_codificadas_.reserve(linhas);
}
