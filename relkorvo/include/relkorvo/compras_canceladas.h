// The cancelled purchases that the listing's post-pass found among the records listed: how many,
// and their total in cents (a text of digits). The totals panel and the classified listing's
// totals blocks show them; an activation and every listing start them afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A purchase, as the post-pass looks for one: a debit code other than 39 or a credit code other
// than 63.
bool CodigoDeCompra(uint8_t codigo);

struct ComprasCanceladas {
    int32_t quantidade = 0;
    std::string total = "0";

    void Zera() {
        quantidade = 0;
        total = "0";
    }
    // Counts n more cancelled purchases of valor cents in all.
    void Soma(int32_t n, const std::string& valor);
};

// The cancelled purchases of a classified listing by the rows they belong to. The post-pass
// after each journal file decides which cancellations count, as it does for the unsorted
// listing; the classified listing then gives each value the share of its own rows, whatever
// files they come from. A row is a journal file's mark (the number its sorted line carries) and
// the record's index in that file.
// While a file is read, the row of each cancelled-purchase entry and the purchase row of each
// host NSU (a valid sale before any other purchase) are noted; the file's post-pass then counts
// each entry it kept: the cancellation in the row of the cancellation, the valid sale it takes
// off in the row of the purchase (in the cancellation's row when no purchase of its number is
// listed). So the values' totals add up to the unsorted listing's.
class CancelamentosPorLinha {
  public:
    // A row's share: the cancelled purchases its cancellations count, and the valid sales it
    // gives up.
    struct Parte {
        ComprasCanceladas canceladas;
        ComprasCanceladas descontadas;

        void Soma(const Parte& outra);
    };

    // Forgets everything (a new listing).
    void Zera();
    // Forgets the notes of the file read before (a new journal file).
    void IniciaArquivo();
    // Entry number entrada of the cancelled-purchase table was registered by the row of record
    // index linha.
    void AnotaEntrada(size_t entrada, int64_t linha);
    // The row of record index linha is a purchase of host NSU numero (without leading zeros),
    // a valid sale when valida.
    void AnotaCompra(std::string_view numero, int64_t linha, bool valida);
    // The post-pass of journal file arquivo (its mark) kept entry entrada, the cancellation of
    // host NSU numero for valor cents.
    void ContaEntrada(int32_t arquivo, size_t entrada, std::string_view numero,
                      const std::string& valor);
    // The share of a row; null when it has none.
    const Parte* DaLinha(int32_t arquivo, int64_t linha) const;

  private:
    struct Compra {
        int64_t linha = -1;
        bool valida = false;
    };
    std::vector<int64_t> linhas_entradas_;
    std::unordered_map<std::string, Compra> compras_;
    std::map<std::pair<int32_t, int64_t>, Parte> partes_;
};
