// The list filters and their 19 combinations.
#include "report/filtros.h"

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

bool comeca_com(ColunaRelatorio coluna, const std::string& filtro) {
    return Relatorio().campos[coluna].compare(0, filtro.size(), filtro) == 0;
}

enum class CartaoDe { REGISTRO, COLUNA };

// True when exactly the filters of conjunto are set (those of ignorados may be set or not) and
// each of them matches the current record.
bool combina(unsigned conjunto, CartaoDe cartao = CartaoDe::REGISTRO, unsigned ignorados = 0) {
    if ((definidos() & ~ignorados) != conjunto) return false;
    const FiltrosListagem& f = Filtros();
    if ((conjunto & kEmpresa) && !comeca_com(COL_EMPRESA, f.empresa)) return false;
    if ((conjunto & kPdv) && !comeca_com(COL_TERMINAL, f.pdv)) return false;
    if ((conjunto & kAutorizador) && !comeca_com(COL_AUTORIZ, f.autorizador)) return false;
    if ((conjunto & kProduto) && !ProdutoConfere()) return false;
    if (conjunto & kCartao) {
        const std::string texto = cartao == CartaoDe::COLUNA ? Relatorio().campos[COL_CARTAO]
                                                             : CampoTexto(REG_CARTAO, 46);
        if (!ComparaCartaoFiltro(f.cartao, texto, f.cartao.size())) return false;
    }
    return true;
}

bool forma_produto_igual(const std::string& a, const std::string& b) {
    return MaiusculasAscii(AparaBrancos(a)) == MaiusculasAscii(AparaBrancos(b));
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

bool ProdutoConfere() {
    return forma_produto_igual(Relatorio().campos[COL_NOMEPROD], Filtros().produto);
}

bool FiltraEmpresa() { return combina(kEmpresa); }
bool FiltraPdv() { return combina(kPdv); }
bool FiltraAutorizador() { return combina(kAutorizador); }
bool FiltraCartao() { return combina(kCartao); }
bool FiltraProduto() { return combina(kProduto); }
bool FiltraEmpresaProdutoCartao() { return combina(kEmpresa | kProduto | kCartao, CartaoDe::COLUNA); }
bool FiltraProdutoCartao() { return combina(kProduto | kCartao, CartaoDe::COLUNA); }
bool FiltraPdvCartao() { return combina(kPdv | kCartao); }
bool FiltraPdvAutorizador() { return combina(kPdv | kAutorizador); }
bool FiltraEmpresaPdvAutorizador() { return combina(kEmpresa | kPdv | kAutorizador); }
bool FiltraAutorizadorCartao() { return combina(kAutorizador | kCartao); }
bool FiltraPdvProduto() { return combina(kPdv | kProduto, CartaoDe::REGISTRO, kAutorizador); }
bool FiltraProdutoAutorizador() { return combina(kProduto | kAutorizador); }
bool FiltraEmpresaAutorizador() { return combina(kEmpresa | kAutorizador); }
bool FiltraEmpresaPdv() { return combina(kEmpresa | kPdv); }
bool FiltraEmpresaCartao() { return combina(kEmpresa | kCartao); }
bool FiltraEmpresaProduto() { return combina(kEmpresa | kProduto); }
bool FiltraEmpresaPdvProduto() { return combina(kEmpresa | kPdv | kProduto); }
bool FiltraEmpresaPdvCartao() { return combina(kEmpresa | kPdv | kCartao); }

bool RegistroSelecionado() {
    if (!RegistroPertenceAoRelatorio()) return false;
    if (!ExisteFiltro()) return true;
    static constexpr bool (*kCombinacoes[])() = {
        FiltraEmpresa,          FiltraPdv,                   FiltraAutorizador,
        FiltraCartao,           FiltraProduto,               FiltraEmpresaProdutoCartao,
        FiltraProdutoCartao,    FiltraPdvCartao,             FiltraPdvAutorizador,
        FiltraEmpresaPdvAutorizador, FiltraAutorizadorCartao, FiltraPdvProduto,
        FiltraProdutoAutorizador, FiltraEmpresaAutorizador,  FiltraEmpresaPdv,
        FiltraEmpresaCartao,    FiltraEmpresaProduto,        FiltraEmpresaPdvProduto,
        FiltraEmpresaPdvCartao,
    };
    for (auto* filtra : kCombinacoes) {
        if (filtra()) return true;
    }
    return false;
}
