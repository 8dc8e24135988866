// The start-up journal pass over today and the two previous days.
#include "module/acerta_pendencia.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "framework/modroutines.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/registro_trn.h"
#include "runtime/text.h"
#include "stores/log_modulo.h"

namespace {

constexpr int32_t kDiasAnteriores = 2;
constexpr size_t kTamMarca = 14;  // YYYYMMDDHHMMSS

// The start mark; empty until the start-up sets it. Written once before the pass's thread
// starts, read only by that thread.
char g_inicio[kTamMarca + 1] = {};

bool so_digitos(const char* texto, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(texto[i]))) return false;
    return true;
}

// Whether the record (file form) was inserted before the start: its YYYY, MMDD and HHMMSS
// against the mark. A record whose insert time cannot be read is left alone.
bool inserido_antes_do_inicio(const uint8_t* bytes) {
    if (std::strlen(g_inicio) != kTamMarca) return false;
    char marca[kTamMarca + 1];
    std::memcpy(marca, bytes + TRN_OFFSET_ANO, 4);
    std::memcpy(marca + 4, bytes + TRN_OFFSET_MMDD, 4);
    std::memcpy(marca + 8, bytes + TRN_OFFSET_HORA, 6);
    marca[kTamMarca] = '\0';
    if (!so_digitos(marca, kTamMarca)) return false;
    return std::strcmp(marca, g_inicio) < 0;
}

// Whether the record's reversal is recorded: its retry file, or a pending entry of its day.
bool estorno_registrado(const RegistroTrn& r) {
    return EstornoRegistrado(r.Empresa, r.Nsu, r.Data) != 0;
}

}  // namespace

void MarcaInicioModulo() {
    struct tm agora {};
    if (BK_LocalTime64(BK_Time64(), &agora) == nullptr) {
        g_inicio[0] = '\0';
        return;
    }
    std::strftime(g_inicio, sizeof g_inicio, "%Y%m%d%H%M%S", &agora);
}

void DefineInicioModulo(const char* aaaammddhhmmss) {
    ZV_StrCopy(g_inicio, sizeof g_inicio, aaaammddhhmmss != nullptr ? aaaammddhhmmss : "");
}

int32_t AcertaPendencia(void* registro, void* complementar, const char* /*data*/) {
    const auto* bytes = static_cast<const uint8_t*>(registro);
    switch (bytes[TRN_OFFSET_ESTADO]) {
        case TRN_ESTADO_EM_ANDAMENTO:
        case TRN_ESTADO_APROVADA:
        case TRN_ESTADO_APROVADA_CONSULTA:
        case TRN_ESTADO_COMPRA_ESTORNADA:
        case TRN_ESTADO_PENDENTE_NAO_CONFIRMADA:
        case TRN_ESTADO_ESTORNADA_NA_PARTIDA:
            break;
        default:
            return 0;
    }
    if (!inserido_antes_do_inicio(bytes)) return 0;
    RegistroTrn r{};
    DesserializaRegistroTrn(bytes, &r);
    const bool aguarda = TrnEhCompra(r.TipoTransacao) && AguardaConfirmacao(&r) == 0;
    if (r.Estado != TRN_ESTADO_EM_ANDAMENTO && !DeveEstorno(&r) && !aguarda) return 0;

    uint8_t compl_[TRN_TAM_COMPLEMENTAR] = {};
    if (complementar != nullptr) std::memcpy(compl_, complementar, sizeof compl_);

    // The record is re-read under its lock, as this process has it (a held change's state):
    // whoever changed it since the scan read it wins. A purchase awaiting confirmation whose
    // reversal is recorded lost its undo's change and owes that reversal (LeRegistroEstorno);
    // what records it sends it.
    TravaRegistroTrn* trava = TravaRegistro(r.Empresa, r.Data, r.Nsu);
    RegistroTrn atual{};
    uint8_t compl_atual[TRN_TAM_COMPLEMENTAR] = {};
    // Asked once: a reversal found recorded here is sent by what records it, so the check below
    // need not read the retry folder and the pending file again.
    const bool registrado = aguarda && estorno_registrado(r);
    if (LeRegistroEstorno(r.Empresa, r.Nsu, r.Data, &atual, compl_atual, registrado ? 1 : 0,
                          nullptr) == 0) {
        r = atual;
        std::memcpy(compl_, compl_atual, sizeof compl_);
    }
    if (r.Estado == TRN_ESTADO_EM_ANDAMENTO) {
        r.Estado = TRN_ESTADO_ESTORNADA_NA_PARTIDA;
        RegravaLog(&r, compl_, "Erro GravaLog - AcertaPendencia");
    } else if (!DeveEstorno(&r) || registrado || estorno_registrado(r)) {
        // Settled since the scan read it, or something else sends its reversal.
        LiberaTravaRegistro(trava);
        return 0;
    }
    RegistraEstornoDevido(&r, nullptr);
    LiberaTravaRegistro(trava);

    // Only purchases are sent; the host-reply worker settles the reversal's answer.
    EnviaDesfazimentoHost(&r, compl_);
    return 0;
}

int32_t Acerta_pendencia(void*) {
    LogModuloVarreTudo(nullptr, nullptr, kDiasAnteriores, AcertaPendencia);
    return 0;
}
