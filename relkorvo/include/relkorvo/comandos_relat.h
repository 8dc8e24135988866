// The commands of the report window: one enumerator per menu item, button or list whose click
// runs a handler of Tf_relat. The view binds each widget to its command when it builds it, so a
// misspelt command does not compile; the widget's object name is the command's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

enum class ComandoRelat : uint8_t {
    // The items of "Transações", in menu order.
    Todas1,
    TodasdeCompraTotal1,
    ComprasDbito1,
    ComprasCrdito1,
    Cancelamentos1,
    ComprasnoValidadas1,
    Negadas1,
    Garantias,
    ConsultaCheque1,
    ConsultaAVS1,
    Pagamentos1,
    PrAutorizao1,
    EstornoPrAutorizao1,
    ComprasParceladasCrdito1,
    ComprasParceladasDbito1,
    ComprascomSaque1,
    CancelamentocomSaque1,
    EfetuadaLocal1,
    CanceladaLocal1,
    EfetuadaAdm1,
    CanceladaAdm1,
    Inicializao2,
    PagamentoCarnes1,
    AtivaoGift2,
    CancelamentoAtivaoGift1,
    Cargadetabelas1,
    RecargacomDbito1,
    RecargacomDinheiro1,
    CompraRotativoMag1,
    CompraCredirioMag1,
    Digitado1,
    Magntico1,
    Chip1,
    Contactless1,
    ContactlesscomdadosEMV1,
    Contactlesssimulatarja1,
    TransOfflineschip1,
    // The other menu items.
    ManutenodePendncias1,
    ResumodeVendas1,
    ResumodeTransaesParceladas1,
    ResumodeProdutosMarvelta1,
    Pesquisar1,
    Impressora1,
    MatricialItem,
    Arquivo1,
    Configurar1,
    Exibir1,
    Desprezar1,
    ConfiguraTCPIP1,
    Lognico1,
    LogPorEmpresa1,
    ExibeCargadeTabela,
    PCIDSSAjuda1,
    Encerra1,
    Ordenarcoluna1,
    // The list button and the sort list of the parameter box.
    BitBtn_Listar,
    ListBox2,
};

inline constexpr size_t kQtdComandosRelat = static_cast<size_t>(ComandoRelat::ListBox2) + 1;
inline constexpr size_t kQtdItensTransacoes = static_cast<size_t>(ComandoRelat::TransOfflineschip1) + 1;

// The widget name of a command ("Todas1"); empty for a value that is no command.
std::string_view NomeComando(ComandoRelat comando);

// The command of that widget name; none for a name of no command.
std::optional<ComandoRelat> ComandoDoNome(std::string_view nome);

// True for the items of "Transações".
constexpr bool EhItemTransacao(ComandoRelat comando) {
    return static_cast<size_t>(comando) < kQtdItensTransacoes;
}
