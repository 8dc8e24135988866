/*
 * Maps each report command to its name and back through one constant table indexed by the
 * command's value, so the names must stay in the enumeration's order.
 */
#include "relkorvo/comandos_relat.h"

namespace {

// Indexed by the command's value, in the order of the enumeration.
constexpr std::string_view kNomes[] = {
    "Todas1",
    "TodasdeCompraTotal1",
    "ComprasDbito1",
    "ComprasCrdito1",
    "Cancelamentos1",
    "ComprasnoValidadas1",
    "Negadas1",
    "Garantias",
    "ConsultaCheque1",
    "ConsultaAVS1",
    "Pagamentos1",
    "PrAutorizao1",
    "EstornoPrAutorizao1",
    "ComprasParceladasCrdito1",
    "ComprasParceladasDbito1",
    "ComprascomSaque1",
    "CancelamentocomSaque1",
    "EfetuadaLocal1",
    "CanceladaLocal1",
    "EfetuadaAdm1",
    "CanceladaAdm1",
    "Inicializao2",
    "PagamentoCarnes1",
    "AtivaoGift2",
    "CancelamentoAtivaoGift1",
    "Cargadetabelas1",
    "RecargacomDbito1",
    "RecargacomDinheiro1",
    "CompraRotativoMag1",
    "CompraCredirioMag1",
    "Digitado1",
    "Magntico1",
    "Chip1",
    "Contactless1",
    "ContactlesscomdadosEMV1",
    "Contactlesssimulatarja1",
    "TransOfflineschip1",
    "ManutenodePendncias1",
    "ResumodeVendas1",
    "ResumodeTransaesParceladas1",
    "ResumodeProdutosMarvelta1",
    "Pesquisar1",
    "Impressora1",
    "MatricialItem",
    "Arquivo1",
    "Configurar1",
    "Exibir1",
    "Desprezar1",
    "ConfiguraTCPIP1",
    "Lognico1",
    "LogPorEmpresa1",
    "ExibeCargadeTabela",
    "PCIDSSAjuda1",
    "Encerra1",
    "Ordenarcoluna1",
    "BitBtn_Listar",
    "ListBox2",
};
// The build fails when a command is added or removed without its name, which keeps every index
// below kQtdComandosRelat inside the table.
static_assert(std::size(kNomes) == kQtdComandosRelat, "one name per command");

}  // namespace

std::string_view NomeComando(ComandoRelat comando) {
    const size_t i = static_cast<size_t>(comando);
    // A value past the enumeration, such as one cast from an integer of kQtdComandosRelat or more,
    // gives an empty view instead of reading outside the table.
    return i < kQtdComandosRelat ? kNomes[i] : std::string_view();
}

std::optional<ComandoRelat> ComandoDoNome(std::string_view nome) {
    // Linear scan with an exact, case-sensitive comparison: the first matching index is returned,
    // and an unknown name gives nullopt.
    for (size_t i = 0; i < kQtdComandosRelat; ++i)
        if (kNomes[i] == nome) return static_cast<ComandoRelat>(i);
    return std::nullopt;
}
