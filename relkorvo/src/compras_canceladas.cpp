// The cancelled purchases of the listing's post-pass (see compras_canceladas.h).
#include "relkorvo/compras_canceladas.h"

#include "report/totais.h"

void ComprasCanceladas::Soma(int32_t n, const std::string& valor) {
    quantidade += n;
    SomaValores(total, valor, total);
}
