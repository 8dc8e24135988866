// The start-up journal pass over today and the two previous days.
#include "module/acerta_pendencia.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "framework/modroutines.h"
#include "module/contexto_trn.h"
#include "module/desfazimento.h"
#include "module/korvessa.h"
#include "module/leitor_spool.h"
#include "module/registro_trn.h"
#include "runtime/text.h"
#include "stores/log_modulo.h"

namespace {

constexpr int32_t kDiasAnteriores = 2;
// The wait for the spool's first pass.
constexpr int32_t kEsperaSpoolMs = 10000;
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

// The current local time as a mark; -1 when it cannot be had.
int64_t marca_agora() {
    struct tm agora {};
    char marca[kTamMarca + 1] = {};
    if (BK_LocalTime64(BK_Time64(), &agora) == nullptr ||
        std::strftime(marca, sizeof marca, "%Y%m%d%H%M%S", &agora) != kTamMarca)
        return -1;
    return marca_de(marca);
}

// The records this run inserted in the second of its start mark. The journal stamps a record
// to the second, so an earlier run's record inserted in that second carries the mark too: only
// this list tells the two apart. An insert that may take that second is counted while it runs,
// and a question about a record of that second waits until none runs, so that a record already
// on disk is never judged before its insert has listed it.
class InseridosNoInicio {
  public:
    // Whether the insert about to run may take the mark's second (it is then counted).
    bool comeca() {
        const int64_t inicio = g_inicio.load(std::memory_order_acquire);
        if (inicio <= 0 || marca_agora() > inicio) return false;
        std::lock_guard<std::mutex> guarda(trava_);
        ++em_curso_;
        return true;
    }
    // The end of a counted insert: the record, when the journal gave it an NSU in the mark's
    // second, is this run's.
    void termina(const RegistroTrn& r) {
        const int64_t inicio = g_inicio.load(std::memory_order_acquire);
        const bool proprio =
            r.Nsu[0] != '\0' && marca_insercao(r.Ano, r.Data, r.Hora) == inicio;
        std::lock_guard<std::mutex> guarda(trava_);
        if (proprio) chaves_.push_back(chave(r));
        --em_curso_;
        if (em_curso_ == 0) fim_.notify_all();
    }
    // Whether this run inserted the record (one of the mark's second). espera: first wait until
    // no counted insert runs (the start-up pass, which holds no lock then; a confirmation's
    // record, read inside the journal's hold, was answered after its insert had ended).
    bool deste(const RegistroTrn& r, bool espera) {
        const std::string procurada = chave(r);
        std::unique_lock<std::mutex> guarda(trava_);
        if (espera) fim_.wait(guarda, [this] { return em_curso_ == 0; });
        return std::find(chaves_.begin(), chaves_.end(), procurada) != chaves_.end();
    }
    // A new mark: the list starts empty.
    void limpa() {
        std::lock_guard<std::mutex> guarda(trava_);
        chaves_.clear();
    }

  private:
    static std::string chave(const RegistroTrn& r) {
        return std::string(r.Empresa) + '|' + r.Data + '|' + r.Nsu;
    }
    std::mutex trava_;
    std::condition_variable fim_;
    int32_t em_curso_ = 0;
    std::vector<std::string> chaves_;
};

InseridosNoInicio& inseridos_no_inicio() {
    static InseridosNoInicio inseridos;
    return inseridos;
}

// Where the record's insert lies against the start mark: below 0 before it (an earlier run's),
// 0 this run's, above 0 unknown (no mark, or an insert time that cannot be read). espera: as
// InseridosNoInicio::deste.
int32_t insercao_contra_inicio(const RegistroTrn& r, bool espera) {
    const int64_t inicio = g_inicio.load(std::memory_order_acquire);
    const int64_t marca = marca_insercao(r.Ano, r.Data, r.Hora);
    if (inicio <= 0 || marca < 0) return 1;
    if (marca != inicio) return marca < inicio ? -1 : 0;
    return inseridos_no_inicio().deste(r, espera) ? 0 : -1;
}

// Whether the module recorded the record's reversal: its retry file, or its own pending entry.
bool estorno_registrado(const RegistroTrn& r) {
    return EstornoRegistrado(r.Empresa, r.Nsu, r.Data) != 0;
}

}  // namespace

void MarcaInicioModulo() {
    const int64_t marca = marca_agora();
    inseridos_no_inicio().limpa();
    g_inicio.store(marca > 0 ? marca : 0, std::memory_order_release);
}

void DefineInicioModulo(const char* aaaammddhhmmss) {
    const bool dada = aaaammddhhmmss != nullptr && std::strlen(aaaammddhhmmss) == kTamMarca;
    const int64_t marca = dada ? marca_de(aaaammddhhmmss) : 0;
    inseridos_no_inicio().limpa();
    g_inicio.store(marca > 0 ? marca : 0, std::memory_order_release);
}

int32_t ComecaInsercaoLog() {
    return inseridos_no_inicio().comeca() ? 1 : 0;
}

void TerminaInsercaoLog(int32_t contada, const RegistroTrn* registro) {
    if (contada != 0) inseridos_no_inicio().termina(*registro);
}

int32_t InseridoNestaExecucao(const RegistroTrn* registro) {
    return insercao_contra_inicio(*registro, false) == 0 ? 1 : 0;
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
    RegistroTrn r{};
    DesserializaRegistroTrn(bytes, &r);
    if (insercao_contra_inicio(r, true) >= 0) return 0;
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
        // Its reversal recorded already (the earlier run's 91 was held and lost with the
        // process, its retry file or own entry kept, and its send may have reached the host):
        // what records it is its one sender, on its schedule (the retry scanner's first scan
        // sends an earlier run's file), never this pass besides it.
        if (estorno_registrado(r)) {
            LiberaTravaRegistro(trava);
            return 0;
        }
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
    // A decision the back office left in the spool for a record settles it, not this pass: the
    // spool's first pass goes first (a clerk's non-confirmation of a sale this pass would undo
    // reverses it as the clerk asked, and the clerk learns that). Bounded: a spool held by
    // another user's file does not hold the pass; that is said.
    const int32_t espera = AguardaPrimeiraPassagemSpool(kEsperaSpoolMs);
    if (espera == 2) {
        // The orderly end began during the wait: the pass is the next start's (it finds every
        // record as it is now); nothing more is sent while the module ends.
        LogKorvessa("Acerta_pendencia", __LINE__,
                    "Encerramento pedido durante a espera pelo spool da retaguarda: a passagem "
                    "de partida fica para a proxima partida");
        return 0;
    }
    if (espera != 0)
        LogKorvessa("Acerta_pendencia", __LINE__,
                    "A primeira passagem do spool da retaguarda nao terminou em %d ms: a "
                    "passagem de partida segue sem ela",
                    kEsperaSpoolMs);
    LogModuloVarreTudo(nullptr, nullptr, kDiasAnteriores, AcertaPendencia);
    return 0;
}
