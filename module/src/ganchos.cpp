// The start-up steps that the module's other parts fill. Until a part is built its hook does
// nothing and succeeds; the worker hooks drain their queue until it is closed.
#include "module/ganchos.h"

#include <cstdint>

#include "framework/modroutines.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"

// Until the host-reply worker is built, each context's holder is dropped unanswered.
int32_t ConsomeFilaHost(void*) {
    ContextoTrn* contexto = nullptr;
    while (RetiraFila(&Modulo().FilaHost, &contexto, -1) == 0) LiberaContexto(contexto);
    return 0;
}

int32_t Acerta_pendencia(void*) {
    return 0;
}

void TrataConsultaChip(ContextoTrn*) {}

