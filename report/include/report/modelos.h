// Data models that the report windows bind to their widgets: a string list (a list box), the
// items of a combo box and a grid of short texts. They hold Windows-1252 bytes and know nothing
// of any GUI; a window copies them into its widgets and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A list of texts (a list box). With ordenada set, Adiciona keeps the list in byte order and
// Ordena sorts it.
struct ListaTextos {
    std::vector<std::string> itens;
    bool ordenada = false;

    // Adds text at the end, or at its sorted place when the list is sorted; returns its index.
    size_t Adiciona(const std::string& texto);
    // Sorts the items in byte order and marks the list sorted.
    void Ordena();
    void Limpa() { itens.clear(); }
};

// The items of a combo box and its edit text. With ordenada set, Adiciona keeps the items in
// byte order.
struct ItensCombo {
    std::vector<std::string> itens;
    std::string texto;
    bool ordenada = false;

    // Adds text at the end, or at its sorted place when the combo is sorted; returns its index.
    size_t Adiciona(const std::string& texto_item);

    void Limpa() {
        itens.clear();
        texto.clear();
    }
};

// A grid of rows x columns of short texts; cells out of range read as empty text. Each row keeps
// its cells packed in one run of bytes (per cell, in column order, its length as a base-128
// number then its bytes; the cells after the last one stored are empty), and the rows lie one
// after the other in a few large blocks that the grid owns, so a row costs its texts, a byte a
// cell and 12 bytes, with no allocation of its own. A row set anew is written after the others;
// the room of the rows replaced is taken back when it outgrows the rows in use, and all of it
// when the grid is emptied (the blocks stay for the next rows).
class GradeTextos {
  public:
    GradeTextos(size_t linhas = 0, size_t colunas = 0) { Redimensiona(linhas, colunas); }
    GradeTextos(const GradeTextos& outra);
    GradeTextos& operator=(const GradeTextos& outra);
    GradeTextos(GradeTextos&&) noexcept = default;
    GradeTextos& operator=(GradeTextos&&) noexcept = default;
    ~GradeTextos() = default;

    // Sets the size; cells kept keep their texts, new ones are empty.
    void Redimensiona(size_t linhas, size_t colunas);
    size_t Linhas() const { return linhas_; }
    size_t Colunas() const { return colunas_; }

    // A copy of the cell text; empty out of range.
    std::string Celula(size_t coluna, size_t linha) const;
    // Sets a cell; a cell out of range grows the grid to hold it.
    void DefineCelula(size_t coluna, size_t linha, const std::string& texto);
    // Sets a whole row at once from its cells in column order (cells past the grid's columns
    // are ignored, missing ones are empty); a row out of range grows the grid to hold it.
    void DefineLinha(size_t linha, const std::vector<std::string>& celulas);
    void DefineLinha(size_t linha, std::span<const std::string_view> celulas);
    // The row's cells up to its last stored one, as views into the grid that stay valid until
    // the row changes; empty out of range.
    void CelulasLinha(size_t linha, std::vector<std::string_view>& celulas) const;
    // Exchanges two rows, every column; nothing when either is out of range.
    void TrocaLinhas(size_t linha_a, size_t linha_b);
    // Makes room for linhas rows without changing the size.
    void Reserva(size_t linhas);

  private:
    // Where a packed row lies: tamanho bytes from inicio in block bloco (none when empty).
    struct LocalLinha {
        uint32_t bloco = 0;
        uint32_t inicio = 0;
        uint32_t tamanho = 0;
    };
    struct LiberaBloco {
        void operator()(char* dados) const noexcept;
    };
    struct Bloco {
        std::unique_ptr<char[], LiberaBloco> dados;
        size_t tamanho = 0;
    };

    std::string_view Codificada(size_t linha) const;
    // Packs celulas (at most colunas_ of them) as row linha, after every row in use.
    void GuardaLinha(size_t linha, std::span<const std::string_view> celulas);
    // Writes the packed row codificada as row linha, after every row in use (none when empty);
    // the count of bytes in use is the caller's.
    void CopiaCodificada(size_t linha, std::string_view codificada);
    // Room for tamanho bytes after the rows in use; never moves a row.
    char* Espaco(size_t tamanho, uint32_t& bloco, uint32_t& inicio);
    // Writes the rows in use again from the first block when replaced rows waste more room
    // than they take.
    void Compacta();

    size_t linhas_ = 0;
    size_t colunas_ = 0;
    std::vector<LocalLinha> linhas_codificadas_;  // linhas_ of them
    std::vector<Bloco> blocos_;
    size_t bloco_atual_ = 0;   // every row in use lies in blocks 0 to bloco_atual_
    size_t uso_atual_ = 0;     // bytes taken in block bloco_atual_
    size_t bytes_em_uso_ = 0;  // bytes of the rows in use
    size_t bytes_escritos_ = 0;  // bytes written since the blocks were last emptied
};

// Colours of the rows of the listing grid.
enum class CorLinha : uint8_t { Branca, Prateada, Amarela };

// Alignment of the cells of a grid column.
enum class AlinhamentoColuna : uint8_t { Esquerda, Direita, Centro };

// A grid whose columns each have an alignment and a width in pixels (-1: hidden), with a
// number of fixed rows at its top (the main window's listing grid).
class GradeAlinhada : public GradeTextos {
  public:
    using GradeTextos::GradeTextos;

    // The column's width in pixels; 64 for a column without one, -1 for a hidden column.
    int32_t Largura(size_t coluna) const {
        return coluna < larguras_.size() ? larguras_[coluna] : 64;
    }
    void DefineLargura(size_t coluna, int32_t largura) {
        if (coluna >= larguras_.size()) larguras_.resize(coluna + 1, 64);
        larguras_[coluna] = largura;
    }
    int32_t linhas_fixas = 0;

    // The column's alignment; left for a column without one.
    AlinhamentoColuna Alinhamento(size_t coluna) const {
        return coluna < alinhamentos_.size() ? alinhamentos_[coluna] : AlinhamentoColuna::Esquerda;
    }
    void DefineAlinhamento(size_t coluna, AlinhamentoColuna alinhamento) {
        if (coluna >= alinhamentos_.size()) alinhamentos_.resize(coluna + 1);
        alinhamentos_[coluna] = alinhamento;
    }

    // The row's colour; white for a row without one.
    CorLinha Cor(size_t linha) const { return linha < cores_.size() ? cores_[linha] : CorLinha::Branca; }
    void DefineCor(size_t linha, CorLinha cor) {
        if (linha >= cores_.size()) cores_.resize(linha + 1, CorLinha::Branca);
        cores_[linha] = cor;
    }
    // Empties the grid to linhas x colunas of empty cells without widths, alignments, colours
    // or fixed rows, keeping the room its rows had (a listing after a listing allocates nothing).
    void Reinicia(size_t linhas, size_t colunas) {
        Redimensiona(0, Colunas());
        Redimensiona(linhas, colunas);
        cores_.clear();
        alinhamentos_.clear();
        larguras_.clear();
        linhas_fixas = 0;
    }
    // Row colours past linhas rows are forgotten.
    void CortaCores(size_t linhas) {
        if (cores_.size() > linhas) cores_.resize(linhas);
    }

  private:
    std::vector<CorLinha> cores_;
    std::vector<AlinhamentoColuna> alinhamentos_;
    std::vector<int32_t> larguras_;
};
