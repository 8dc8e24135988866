// The start-up steps that the module's other parts fill. Until a part is built its hook does
// nothing and succeeds; the worker hooks drain their queue until it is closed.
#include "module/ganchos.h"

#include <cstdint>

#include "framework/modroutines.h"
#include "module/contexto_trn.h"
#include "module/korvessa.h"

bool InicializaRetryModulo() {
    return true;
}

namespace {

// Takes items off the queue until it is closed.
int32_t drena(ZV_RingQueue** fila, int32_t tamanho) {
    uint8_t item[TAM_ITEM_DESFAZ];
    if (tamanho > static_cast<int32_t>(sizeof item)) return 1;
    while (RetiraFila(fila, item, -1) == 0) {
    }
    return 0;
}

}  // namespace

int32_t ConsomeFilaDesfaz(void*) {
    return drena(&Modulo().FilaDesfaz, TAM_ITEM_DESFAZ);
}

int32_t Acerta_pendencia(void*) {
    return 0;
}

int32_t TrataPendencias(void*) {
    return 0;
}

void TrataConfirmacaoPdv(ContextoTrn*) {}

void TrataNaoConfirmacaoPdv(ContextoTrn*) {}

void TrataConfirmacaoPendencia(ContextoTrn*) {}

void TrataNaoConfirmacaoPendencia(ContextoTrn*) {}

void TrataComunicacaoHostErro(const uint8_t*, RegistroTrn*, uint8_t*, const char*, DadosPedido*) {}

int32_t AdicionaMecanismoRetry(uint8_t, RegistroTrn*, EmpresaModulo*) {
    return 0;
}

