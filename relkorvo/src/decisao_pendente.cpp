// The outcome of a decision sent to the switch, read from the record in its journal.
#include "relkorvo/decisao_pendente.h"

#include <cstring>

#include "report/arquivo_log.h"
#include "report/registro.h"
#include "runtime/errors.h"
#include "runtime/path.h"

namespace {

constexpr uint8_t kConfirma = 134;
constexpr uint8_t kNaoConfirma = 135;

// The file is there as a regular file. ArquivoLog::Abre pauses between its attempts at a file
// it cannot open, and a step never waits.
bool existe(const std::string& caminho) {
    ZV_STAT estado{};
    return ZV_PathStat(&estado, caminho.c_str(), ZV_STAT_TYPE) == ZV_OK &&
           estado.type == ZV_STAT_TYPE_FILE;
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
                                 const uint8_t* registro, uint8_t funcao, int64_t enviada_ms) {
    DecisaoEnviada d;
    d.caminho = caminho;
    d.indice = indice;
    std::memcpy(d.nsu.data(), registro + REG_NSU_KORVO, d.nsu.size());
    d.estado = registro[REG_ESTADO];
    d.funcao = funcao;
    d.enviada_ms = enviada_ms;
    return d;
}

bool EstadoDaDecisao(uint8_t funcao, uint8_t estado) {
    if (funcao == kConfirma) return estado == 132 || estado == 4;
    if (funcao == kNaoConfirma) return estado == 90 || estado == 134 || estado == 150;
    return false;
}

DesfechoDecisao VerificaDecisao(const DecisaoEnviada& decisao, int64_t agora_ms,
                                int64_t limite_ms, uint8_t* estado) {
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
