// The start-up journal pass over today and the two previous days.
#include "module/acerta_pendencia.h"

#include <atomic>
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

// The start mark as the number YYYYMMDDHHMMSS; 0 until the start-up sets it. Read by the pass
// and by the PDV workers' confirmations.
std::atomic<int64_t> g_inicio{0};

// The 14 digits as a number; -1 when they are not all digits.
int64_t marca_de(const char* texto) {
    int64_t n = 0;
    for (size_t i = 0; i < kTamMarca; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(texto[i]))) return -1;
        n = n * 10 + (texto[i] - '0');
    }
    return n;
}

// The insert time of a record: its YYYY, MMDD and HHMMSS as a mark; -1 when unreadable.
int64_t marca_insercao(const char* ano, const char* mmdd, const char* hora) {
    char marca[kTamMarca + 1];
    std::memcpy(marca, ano, 4);
    std::memcpy(marca + 4, mmdd, 4);
    std::memcpy(marca + 8, hora, 6);
    marca[kTamMarca] = '\0';
    return marca_de(marca);
}

// Whether the record (file form) was inserted before the start. A record whose insert time
// cannot be read, or a run without a mark, leaves it alone.
bool inserido_antes_do_inicio(const uint8_t* bytes) {
    const int64_t inicio = g_inicio.load(std::memory_order_acquire);
    const int64_t marca = marca_insercao(reinterpret_cast<const char*>(bytes + TRN_OFFSET_ANO),
                                         reinterpret_cast<const char*>(bytes + TRN_OFFSET_MMDD),
                                         reinterpret_cast<const char*>(bytes + TRN_OFFSET_HORA));
    return inicio > 0 && marca >= 0 && marca < inicio;
}

// Whether the module recorded the record's reversal: its retry file, or its own pending entry.
bool estorno_registrado(const RegistroTrn& r) {
    return EstornoRegistrado(r.Empresa, r.Nsu, r.Data) != 0;
}

}  // namespace

void MarcaInicioModulo() {
    struct tm agora {};
    char marca[kTamMarca + 1] = {};
    if (BK_LocalTime64(BK_Time64(), &agora) == nullptr ||
        std::strftime(marca, sizeof marca, "%Y%m%d%H%M%S", &agora) != kTamMarca) {
        g_inicio.store(0, std::memory_order_release);
        return;
    }
    g_inicio.store(marca_de(marca), std::memory_order_release);
}

void DefineInicioModulo(const char* aaaammddhhmmss) {
    const bool dada = aaaammddhhmmss != nullptr && std::strlen(aaaammddhhmmss) == kTamMarca;
    const int64_t marca = dada ? marca_de(aaaammddhhmmss) : 0;
    g_inicio.store(marca > 0 ? marca : 0, std::memory_order_release);
}

int32_t InseridoNestaExecucao(const RegistroTrn* registro) {
    const int64_t inicio = g_inicio.load(std::memory_order_acquire);
    const int64_t marca = marca_insercao(registro->Ano, registro->Data, registro->Hora);
    return inicio > 0 && marca >= inicio ? 1 : 0;
}

int32_t AcertaPendencia(void* registro, void* complementar, const char* /*data*/) {
    // The process ends: the rest of the pass is the next start's.
    if (FimSolicitado() != 0) return 0;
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
        // Written, or held while the day file refuses writes: 91 is the record's state for
        // every path of this run either way, so what carries the reversal keeps sending it.
        r.Estado = TRN_ESTADO_ESTORNADA_NA_PARTIDA;
        RegravaRegistro(&r, compl_, "Passagem de inicio", "Erro GravaLog - AcertaPendencia");
    } else if (!DeveEstorno(&r) || registrado || (!aguarda && estorno_registrado(r))) {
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
