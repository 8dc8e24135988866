// The outcome of a decision sent to the switch, read from the record in its journal.
#include "relkorvo/decisao_pendente.h"


#include <cstring>

#include "report/arquivo_log.h"
#include "report/arvore_log.h"
#include "report/registro.h"
#include "report/utilitarios.h"
#include "runtime/errors.h"
#include "runtime/path.h"
#include "stores/journal_config.h"
#include "stores/journal_record.h"
#include "stores/trn_record.h"

namespace {

constexpr uint8_t kConfirma = 134;
constexpr uint8_t kNaoConfirma = 135;
// The listed record's states of a decision done locally: completed ("Efetuada Local") and
// cancelled ("Cancelada Local").
constexpr uint8_t kEstadoListadoEfetuada = 132;
constexpr uint8_t kEstadoListadoCancelada = 134;

// The file is there as a regular file. ArquivoLog::Abre pauses between its attempts at a file
// it cannot open, and a step never waits.
bool existe(const std::string& caminho) {
    // The name itself, reached as ArquivoLog reaches it: ArquivoLog opens no link.
    return ArquivoNaArvoreLog(caminho);
}

// The record at decisao's index as the journal's reader gives it, when it is still the record
// of decisao's NSU.
bool le_mesmo_registro(const DecisaoEnviada& decisao, uint8_t* registro) {
    if (decisao.indice <= 0 || !existe(decisao.caminho)) return false;
    const std::unique_ptr<ArquivoLog> log = ArquivoLog::Abre(decisao.caminho, false, nullptr);
    if (log == nullptr ||
        !log->Posiciona(decisao.indice * static_cast<int64_t>(TAM_REGISTRO_LOG)) ||
        !log->LeRegistro(registro))
        return false;
    return std::memcmp(registro + REG_NSU_KORVO, decisao.nsu.data(), decisao.nsu.size()) == 0;
}

}  // namespace

DecisaoEnviada DecisaoDoRegistro(const std::string& caminho, int64_t indice,
                                 const uint8_t* registro, uint8_t funcao, int64_t enviada_ms,
                                 const std::string& mmdd) {
    DecisaoEnviada d;
    d.caminho = caminho;
    d.indice = indice;
    std::memcpy(d.nsu.data(), registro + REG_NSU_KORVO, d.nsu.size());
    d.estado = registro[REG_ESTADO];
    d.funcao = funcao;
    d.enviada_ms = enviada_ms;
    if (mmdd.size() == 4) {
        const std::string empresa(reinterpret_cast<const char*>(registro) + REG_EMPRESA, 8);
        d.empresa = AparaBrancos(empresa.substr(0, std::strlen(empresa.c_str())));
        d.mmdd = mmdd;
    }
    return d;
}

bool EstadoDaDecisao(uint8_t funcao, uint8_t estado) {
    if (funcao == kConfirma) return estado == 4 || estado == 132;
    if (funcao == kNaoConfirma) return estado == 90 || estado == 134 || estado == 150;
    return false;
}

bool CanceladaPeloPdv(uint8_t estado) { return estado == 133 || estado == 135; }

uint8_t EstadoListadoDoSwitch(uint8_t estado) {
    if (EstadoDaDecisao(kConfirma, estado)) return kEstadoListadoEfetuada;
    if (EstadoDaDecisao(kNaoConfirma, estado)) return kEstadoListadoCancelada;
    return 0;
}

bool DecididaNoSwitch(const uint8_t* registro, const std::string& mmdd, uint8_t* estado) {
    const DecisaoEnviada d = DecisaoDoRegistro({}, 0, registro, kConfirma, 0, mmdd);
    uint8_t no_diario = 0;
    if (EstadoNoDiarioDoSwitch(d, &no_diario) != ZV_OK) return false;
    // Either decision may still be taken while the confirmation may.
    if (DecisaoPendenteNoEstado(kConfirma, no_diario)) return false;
    *estado = no_diario;
    return true;
}

bool DecisaoPendenteNoEstado(uint8_t funcao, uint8_t estado) {
    return estado == 1 || estado == 2 || estado == 170 || (funcao == kConfirma && estado == 148);
}

int32_t DefineDiarioDoSwitch() {
    DefinicaoLog definicao{};
    PreencheDefinicaoLogTrn(&definicao);
    return DefineLog(&definicao, static_cast<int32_t>(sizeof definicao));
}

int32_t EstadoNoDiarioDoSwitch(const DecisaoEnviada& decisao, uint8_t* estado) {
    if (decisao.empresa.empty() || decisao.mmdd.size() != 4) return ZV_ENOENT;
    std::array<uint8_t, TRN_TAM_REGISTRO> registro{};
    const std::string nsu(decisao.nsu.data(), decisao.nsu.size());
    // Read as any member of the group reads the day: no lock taken, no file made, the file
    // opened read-only (the deciding clerk may neither write it nor open its lock file).
    const int32_t rc = ZV_LogLeSemTrava(decisao.empresa.c_str(), nullptr, registro.data(),
                                        nsu.c_str(), decisao.mmdd.c_str());
    // The journal's slot of the NSU holds the record of another NSU, date or company when the
    // switch gave that NSU to none of the company's transactions that day.
    if (rc == ZV_OK &&
        (std::memcmp(registro.data() + TRN_OFFSET_NSU, nsu.data(), nsu.size()) != 0 ||
         std::memcmp(registro.data() + TRN_OFFSET_MMDD, decisao.mmdd.data(), 4) != 0))
        return ZV_ENOENT;
    if (rc == ZV_OK) *estado = registro[TRN_OFFSET_ESTADO];
    return rc;
}

DesfechoDecisao VerificaDecisao(const DecisaoEnviada& decisao, int64_t agora_ms,
                                int64_t limite_ms, uint8_t* estado, bool* no_switch) {
    if (no_switch != nullptr) *no_switch = false;
    uint8_t no_diario = 0;
    if (EstadoNoDiarioDoSwitch(decisao, &no_diario) == ZV_OK &&
        !DecisaoPendenteNoEstado(decisao.funcao, no_diario)) {
        if (estado != nullptr) *estado = no_diario;
        if (no_switch != nullptr) *no_switch = true;
        if (CanceladaPeloPdv(no_diario)) return DesfechoDecisao::CanceladaPeloPdv;
        return EstadoDaDecisao(decisao.funcao, no_diario) ? DesfechoDecisao::Tomada
                                                          : DesfechoDecisao::Outra;
    }
    std::array<uint8_t, TAM_REGISTRO_LOG> registro{};
    const bool lido = le_mesmo_registro(decisao, registro.data());
    const uint8_t atual = lido ? registro[REG_ESTADO] : decisao.estado;
    if (estado != nullptr) *estado = atual;
    if (atual != decisao.estado)
        return EstadoDaDecisao(decisao.funcao, atual) ? DesfechoDecisao::Tomada
                                                      : DesfechoDecisao::Outra;
    return agora_ms - decisao.enviada_ms < limite_ms ? DesfechoDecisao::Aguarda
                                                     : DesfechoDecisao::SemEfeito;
}
