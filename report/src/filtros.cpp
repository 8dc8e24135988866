// The list filters and their 19 combinations.
#include "report/filtros.h"

#include <algorithm>
#include <string_view>

#include "report/decodificacao.h"
#include "report/registro.h"
#include "report/regras_relatorio.h"
#include "report/utilitarios.h"

namespace {

enum : unsigned {
    kEmpresa = 1u << 0,
    kPdv = 1u << 1,
    kAutorizador = 1u << 2,
    kCartao = 1u << 3,
    kProduto = 1u << 4,
};

// The set of filters the window set.
unsigned definidos() {
    const FiltrosListagem& f = Filtros();
    unsigned conjunto = 0;
    if (f.empresa != "TODAS") conjunto |= kEmpresa;
    if (f.pdv != "TODOS") conjunto |= kPdv;
    if (!f.cartao.empty()) conjunto |= kCartao;
    if (f.produto != "TODOS") conjunto |= kProduto;
    if (f.autorizador != "TODOS") conjunto |= kAutorizador;
    return conjunto;
}

bool comeca_com(const EstadoRelatorio& r, ColunaRelatorio coluna, std::string_view filtro) {
    return std::string_view(r.campos[coluna]).substr(0, filtro.size()) == filtro;
}

// The PDV match: the filter, without the blanks before it, begins the terminal identifier as the
// PDV table holds it (padded with blanks to 8 characters). A typed text takes every PDV it
// begins; an identifier padded to 8, as the window passes an item picked from the PDV list,
// begins that identifier alone.
bool pdv_confere(std::string_view terminal, std::string_view filtro) {
    filtro.remove_prefix(std::min(filtro.find_first_not_of(' '), filtro.size()));
    for (size_t i = 0; i < filtro.size(); ++i) {
        const char letra = i < terminal.size() ? terminal[i] : ' ';
        if (letra != filtro[i]) return false;
    }
    return true;
}

enum class CartaoDe { REGISTRO, COLUNA };

// True when exactly the filters of conjunto are set (those of ignorados may be set or not) and
// each of them matches the current record.
bool combina(const EstadoRelatorio& r, unsigned conjunto, CartaoDe cartao = CartaoDe::REGISTRO,
             unsigned ignorados = 0) {
    if ((definidos() & ~ignorados) != conjunto) return false;
    const FiltrosListagem& f = Filtros();
    if ((conjunto & kEmpresa) && !comeca_com(r, COL_EMPRESA, f.empresa)) return false;
    if ((conjunto & kPdv) && !pdv_confere(r.campos[COL_TERMINAL], f.pdv)) return false;
    if ((conjunto & kAutorizador) && !comeca_com(r, COL_AUTORIZ, f.autorizador)) return false;
    if ((conjunto & kProduto) && !ProdutoConfere(r)) return false;
    if (conjunto & kCartao) {
        const std::string texto = cartao == CartaoDe::COLUNA ? r.campos[COL_CARTAO]
                                                             : CampoTexto(r, REG_CARTAO, 46);
        if (!ComparaCartaoFiltro(f.cartao, texto, f.cartao.size())) return false;
    }
    return true;
}

bool forma_produto_igual(const std::string& a, const std::string& b) {
    return MaiusculasCp1252(AparaBrancos(a)) == MaiusculasCp1252(AparaBrancos(b));
}

}  // namespace

FiltrosListagem& Filtros() {
    static FiltrosListagem filtros;
    return filtros;
}

bool ExisteFiltro() { return definidos() != 0; }

bool ComparaCartaoFiltro(const std::string& filtro, const std::string& cartao, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (i >= cartao.size() || i >= filtro.size()) return false;
        if (cartao[i] != '*' && cartao[i] != filtro[i]) return false;
    }
    return true;
}

bool ProdutoConfere(const EstadoRelatorio& r) {
    return forma_produto_igual(r.campos[COL_NOMEPROD], Filtros().produto);
}

bool FiltraEmpresa(const EstadoRelatorio& r) { return combina(r, kEmpresa); }
bool FiltraPdv(const EstadoRelatorio& r) { return combina(r, kPdv); }
bool FiltraAutorizador(const EstadoRelatorio& r) { return combina(r, kAutorizador); }
bool FiltraCartao(const EstadoRelatorio& r) { return combina(r, kCartao); }
bool FiltraProduto(const EstadoRelatorio& r) { return combina(r, kProduto); }
bool FiltraEmpresaProdutoCartao(const EstadoRelatorio& r) { return combina(r, kEmpresa | kProduto | kCartao, CartaoDe::COLUNA); }
bool FiltraProdutoCartao(const EstadoRelatorio& r) { return combina(r, kProduto | kCartao, CartaoDe::COLUNA); }
bool FiltraPdvCartao(const EstadoRelatorio& r) { return combina(r, kPdv | kCartao); }
bool FiltraPdvAutorizador(const EstadoRelatorio& r) { return combina(r, kPdv | kAutorizador); }
bool FiltraEmpresaPdvAutorizador(const EstadoRelatorio& r) { return combina(r, kEmpresa | kPdv | kAutorizador); }
bool FiltraAutorizadorCartao(const EstadoRelatorio& r) { return combina(r, kAutorizador | kCartao); }
bool FiltraPdvProduto(const EstadoRelatorio& r) { return combina(r, kPdv | kProduto, CartaoDe::REGISTRO, kAutorizador); }
bool FiltraProdutoAutorizador(const EstadoRelatorio& r) { return combina(r, kProduto | kAutorizador); }
bool FiltraEmpresaAutorizador(const EstadoRelatorio& r) { return combina(r, kEmpresa | kAutorizador); }
bool FiltraEmpresaPdv(const EstadoRelatorio& r) { return combina(r, kEmpresa | kPdv); }
bool FiltraEmpresaCartao(const EstadoRelatorio& r) { return combina(r, kEmpresa | kCartao); }
bool FiltraEmpresaProduto(const EstadoRelatorio& r) { return combina(r, kEmpresa | kProduto); }
bool FiltraEmpresaPdvProduto(const EstadoRelatorio& r) { return combina(r, kEmpresa | kPdv | kProduto); }
bool FiltraEmpresaPdvCartao(const EstadoRelatorio& r) { return combina(r, kEmpresa | kPdv | kCartao); }

bool RegistroSelecionado(EstadoRelatorio& r) {
    if (!RegistroPertenceAoRelatorio(r)) return false;
    const unsigned conjunto = definidos();
    if (conjunto == 0) return true;
    // The acceptance decoded the company, the terminal and the card field; the names (and the
    // card text beside the product) are this record's only once decoded here. The card text is
    // emptied first, as the full decoding leaves it for a card that no decoder writes.
    if (conjunto & (kAutorizador | kProduto)) {
        r.campos[COL_CARTAO].clear();
        DeterminaNomesRegistro(r);
    }
    static constexpr bool (*kCombinacoes[])(const EstadoRelatorio&) = {
        FiltraEmpresa,          FiltraPdv,                   FiltraAutorizador,
        FiltraCartao,           FiltraProduto,               FiltraEmpresaProdutoCartao,
        FiltraProdutoCartao,    FiltraPdvCartao,             FiltraPdvAutorizador,
        FiltraEmpresaPdvAutorizador, FiltraAutorizadorCartao, FiltraPdvProduto,
        FiltraProdutoAutorizador, FiltraEmpresaAutorizador,  FiltraEmpresaPdv,
        FiltraEmpresaCartao,    FiltraEmpresaProduto,        FiltraEmpresaPdvProduto,
        FiltraEmpresaPdvCartao,
    };
    for (auto* filtra : kCombinacoes) {
        if (filtra(r)) return true;
    }
    return false;
}
