#include "report/registro.h"

#include <algorithm>
#include <cstring>

#include "report/arquivo_log.h"
#include "report/regras_relatorio.h"

// The cancelled-purchase search asks the report rules which records are cancellations.
EstadoRelatorio::EstadoRelatorio() {
    regras_cancelamento.eh_cancelamento = EhCancelamento;
    regras_cancelamento.eh_cancelamento_virtual = EhCancelamentoVirtual;
}
EstadoRelatorio::~EstadoRelatorio() = default;

EstadoRelatorio& Relatorio() {
    static EstadoRelatorio estado;
    return estado;
}

void LimpaCamposRegistro() {
    EstadoRelatorio& estado = Relatorio();
    for (size_t i = 0; i < estado.campos.size(); ++i) {
        if (i != COL_INDICE) estado.campos[i].clear();
    }
    estado.copias = CopiasImpressao{};
    estado.segunda_hora.clear();
    estado.valor_sem_brancos.clear();
    estado.indicador144.clear();
}

uint8_t RedeRegistro() { return Relatorio().registro[REG_REDE]; }

uint16_t CodigoRedeRegistro() {
    const auto& r = Relatorio().registro;
    return static_cast<uint16_t>(r[REG_CODIGO_REDE] | (r[REG_CODIGO_REDE + 1] << 8));
}

int32_t RedeEfetiva() {
    const uint8_t rede = RedeRegistro();
    return rede != 0 ? rede : CodigoRedeRegistro();
}

uint8_t EstadoRegistro() { return Relatorio().registro[REG_ESTADO]; }

uint8_t CodigoTransacaoRegistro() { return Relatorio().registro[REG_CODIGO_TRANSACAO]; }

namespace {

inline std::string_view Trecho(size_t offset, size_t maximo) {
    const auto& r = Relatorio().registro;
    if (offset >= r.size()) return {};
    const size_t limite = std::min(maximo, r.size() - offset);
    const auto* inicio = reinterpret_cast<const char*>(r.data() + offset);
    return {inicio, strnlen(inicio, limite)};
}

}  // namespace

std::string CampoTexto(size_t offset, size_t maximo) {
    const std::string_view trecho = Trecho(offset, maximo);
    return std::string(trecho.data(), trecho.size());
}

std::string_view CampoVista(size_t offset, size_t maximo) { return Trecho(offset, maximo); }
