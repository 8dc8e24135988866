// Where the listing stands in its table of company keys (see cursor_empresas.h).
#include "relkorvo/cursor_empresas.h"

#include <algorithm>

#include "report/empresas.h"

int32_t CursorEmpresas::Ocupadas() const {
    return std::min<int32_t>(proxima, MAX_EMPRESAS_LISTAGEM);
}

bool CursorEmpresas::NaUltimaEntrada() const {
    return proxima >= MAX_EMPRESAS_LISTAGEM - 1;
}

void CursorEmpresas::Avanca() {
    if (proxima < MAX_EMPRESAS_LISTAGEM - 1) {
        ++proxima;
    } else {
        cheia = true;
    }
}
