/*
 * Keeps the single report state behind Relatorio() and reads fixed offsets of its current raw
 * record: network codes, record state, transaction code and zero-terminated text fields. Text
 * readers clip to the record's size and stop at the first zero byte, so an offset past the end
 * gives empty text. LimpaCamposRegistro resets per-record output between records.
 */
#include "report/registro.h"

#include <algorithm>
#include <cstring>

#include "report/arquivo_log.h"
#include "report/regras_relatorio.h"

// The cancelled-purchase search asks the report rules which records are cancellations.
EstadoRelatorio::EstadoRelatorio() {
    regras_cancelamento.eh_cancelamento = [] { return EhCancelamento(); };
    regras_cancelamento.eh_cancelamento_virtual = [] { return EhCancelamentoVirtual(); };
}
EstadoRelatorio::~EstadoRelatorio() = default;

EstadoRelatorio& Relatorio() {
    // A function-local static, built on first use; every caller shares this one state.
    static EstadoRelatorio estado;
    return estado;
}

void LimpaCamposRegistro(EstadoRelatorio& r) {
    for (size_t i = 0; i < r.campos.size(); ++i) {
        // COL_INDICE is kept, so the running index carries across records.
        if (i != COL_INDICE) r.campos[i].clear();
    }
    r.copias = CopiasImpressao{};
    r.segunda_hora.clear();
    r.valor_sem_brancos.clear();
    r.indicador144.clear();
}

uint8_t RedeRegistro(const EstadoRelatorio& r) { return r.registro[REG_REDE]; }

// Little-endian: the low byte comes first. Example: bytes 0x1B, 0x01 give 0x011B = 283.
uint16_t CodigoRedeRegistro(const EstadoRelatorio& r) {
    return static_cast<uint16_t>(r.registro[REG_CODIGO_REDE] |
                                 (r.registro[REG_CODIGO_REDE + 1] << 8));
}

int32_t RedeEfetiva(const EstadoRelatorio& r) {
    const uint8_t rede = RedeRegistro(r);
    // A nonzero 8-bit code wins; zero means the 16-bit code applies.
    return rede != 0 ? rede : CodigoRedeRegistro(r);
}

uint8_t EstadoRegistro(const EstadoRelatorio& r) { return r.registro[REG_ESTADO]; }

uint8_t CodigoTransacaoRegistro(const EstadoRelatorio& r) {
    return r.registro[REG_CODIGO_TRANSACAO];
}

namespace {

// Inlined into both readers: a call of one from the other costs a call per field read.
inline std::string_view Trecho(const EstadoRelatorio& r, size_t offset, size_t maximo) {
    const auto& registro = r.registro;
    if (offset >= registro.size()) return {};
    // Caps the scan at the record's end. Example: offset 10, maximo 46 and a 50-byte record give
    // limite 40.
    const size_t limite = std::min(maximo, registro.size() - offset);
    const auto* inicio = reinterpret_cast<const char*>(registro.data() + offset);
    // strnlen stops at the first zero byte or at limite, so a field with no terminator still ends
    // inside the record.
    return {inicio, strnlen(inicio, limite)};
}

}  // namespace

std::string_view CampoVista(const EstadoRelatorio& r, size_t offset, size_t maximo) {
    return Trecho(r, offset, maximo);
}

std::string_view CampoVista(size_t offset, size_t maximo) {
    return CampoVista(Relatorio(), offset, maximo);
}

std::string CampoTexto(const EstadoRelatorio& r, size_t offset, size_t maximo) {
    const std::string_view trecho = Trecho(r, offset, maximo);
    return std::string(trecho.data(), trecho.size());
}

std::string CampoTexto(size_t offset, size_t maximo) {
    return CampoTexto(Relatorio(), offset, maximo);
}
