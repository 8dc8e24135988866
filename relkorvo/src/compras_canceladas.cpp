// The cancelled purchases of the listing's post-pass (see compras_canceladas.h).
#include "relkorvo/compras_canceladas.h"

#include "report/totais.h"

// Accepts 0x20 to 0x3F apart from 39 and 63. So 0x2F and 0x30 pass, while 0x1F, 0x3F and 0x40 do
// not.
bool CodigoDeCompra(uint8_t codigo) {
    return (codigo >= 0x20 && codigo <= 0x2F && codigo != 39) ||
           (codigo >= 0x30 && codigo <= 0x3F && codigo != 63);
}

void ComprasCanceladas::Soma(int32_t n, const std::string& valor) {
    quantidade += n;
    // total is both an addend and the result of SomaValores, so the value is added as text into
    // the running total.
    SomaValores(total, valor, total);
}

void CancelamentosPorLinha::Parte::Soma(const Parte& outra) {
    canceladas.Soma(outra.canceladas.quantidade, outra.canceladas.total);
    descontadas.Soma(outra.descontadas.quantidade, outra.descontadas.total);
}

void CancelamentosPorLinha::Zera() {
    IniciaArquivo();
    // IniciaArquivo on its own keeps partes_, so the counts of several files gather under their
    // (arquivo, linha) keys; only Zera starts them over.
    partes_.clear();
}

void CancelamentosPorLinha::IniciaArquivo() {
    linhas_entradas_.clear();
    compras_.clear();
}

void CancelamentosPorLinha::AnotaEntrada(size_t entrada, int64_t linha) {
    // Slots opened by the growth hold -1, meaning no line. Noting entry 5 on an empty list leaves
    // entries 0 to 4 at -1, and ContaEntrada skips those.
    if (linhas_entradas_.size() <= entrada) linhas_entradas_.resize(entrada + 1, -1);
    linhas_entradas_[entrada] = linha;
}

void CancelamentosPorLinha::AnotaCompra(std::string_view numero, int64_t linha, bool valida) {
    if (numero.empty()) return;
    const auto [compra, nova] = compras_.try_emplace(std::string(numero), Compra{linha, valida});
    // The first sighting of a number is kept, except that a valid sighting replaces an earlier
    // invalid one.
    if (!nova && valida && !compra->second.valida) compra->second = {linha, valida};
}

void CancelamentosPorLinha::ContaEntrada(int32_t arquivo, size_t entrada, std::string_view numero,
                                         const std::string& valor) {
    if (entrada >= linhas_entradas_.size() || linhas_entradas_[entrada] < 0) return;
    const int64_t cancelamento = linhas_entradas_[entrada];
    // The entry counts as cancelled at its own noted line. It counts as discounted at its
    // purchase's line, or at the cancellation line when the number was never noted.
    partes_[{arquivo, cancelamento}].canceladas.Soma(1, valor);
    const auto compra = compras_.find(std::string(numero));
    const int64_t linha = compra != compras_.end() ? compra->second.linha : cancelamento;
    partes_[{arquivo, linha}].descontadas.Soma(1, valor);
}

const CancelamentosPorLinha::Parte* CancelamentosPorLinha::DaLinha(int32_t arquivo,
                                                                   int64_t linha) const {
    const auto achada = partes_.find({arquivo, linha});
    // Null when nothing was counted for that file and line.
    return achada != partes_.end() ? &achada->second : nullptr;
}
