#include "report/filtros.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "regras_fixture.h"

namespace {

using reporttest::Compra;
using reporttest::F;

struct Combinacao {
    const char* nome;
    bool (*filtra)(const EstadoRelatorio&);
};

const Combinacao kCombinacoes[] = {
    {"FiltraEmpresa", FiltraEmpresa},
    {"FiltraPdv", FiltraPdv},
    {"FiltraAutorizador", FiltraAutorizador},
    {"FiltraCartao", FiltraCartao},
    {"FiltraProduto", FiltraProduto},
    {"FiltraEmpresaProdutoCartao", FiltraEmpresaProdutoCartao},
    {"FiltraProdutoCartao", FiltraProdutoCartao},
    {"FiltraPdvCartao", FiltraPdvCartao},
    {"FiltraPdvAutorizador", FiltraPdvAutorizador},
    {"FiltraEmpresaPdvAutorizador", FiltraEmpresaPdvAutorizador},
    {"FiltraAutorizadorCartao", FiltraAutorizadorCartao},
    {"FiltraPdvProduto", FiltraPdvProduto},
    {"FiltraProdutoAutorizador", FiltraProdutoAutorizador},
    {"FiltraEmpresaAutorizador", FiltraEmpresaAutorizador},
    {"FiltraEmpresaPdv", FiltraEmpresaPdv},
    {"FiltraEmpresaCartao", FiltraEmpresaCartao},
    {"FiltraEmpresaProduto", FiltraEmpresaProduto},
    {"FiltraEmpresaPdvProduto", FiltraEmpresaPdvProduto},
    {"FiltraEmpresaPdvCartao", FiltraEmpresaPdvCartao},
};

class FiltrosTest : public reporttest::RegrasTest {
  protected:
    // A record of company 00000001, terminal PDV00123, authoriser "Cielo      ", product
    // " visa ", whose card field is masked in the middle and whose card column differs.
    void SetUp() override {
        RegrasTest::SetUp();
        Compra(0x30).Cartao("411111******1111").Carrega();
        auto& campos = Relatorio().campos;
        campos[COL_EMPRESA] = "00000001";
        campos[COL_TERMINAL] = "PDV00123";
        campos[COL_AUTORIZ] = "Cielo      ";
        campos[COL_NOMEPROD] = " visa ";
        campos[COL_CARTAO] = "5222220000002222";
    }
    // The names of the combinations that take the record.
    static std::set<std::string> Aceitas() {
        std::set<std::string> nomes;
        for (const Combinacao& c : kCombinacoes) {
            if (c.filtra(Relatorio())) nomes.insert(c.nome);
        }
        return nomes;
    }
};

TEST_F(FiltrosTest, EachCombinationTakesExactlyItsFilters) {
    struct Caso {
        const char* nome;
        FiltrosListagem filtros;
        std::set<std::string> aceitas;
    };
    const std::string cartao = "4111119999991111";
    const std::vector<Caso> casos = {
        {"no filter", {}, {}},
        {"PDV prefix alone", F().Pdv("PDV0"), {"FiltraPdv"}},
        {"PDV and card", F().Pdv("PDV0").Cartao(cartao), {"FiltraPdvCartao"}},
        {"PDV and a card that differs", F().Pdv("PDV0").Cartao("5111119999991111"), {}},
        {"PDV, product and authoriser",
         F().Pdv("PDV0").Produto("VISA").Autorizador("Cie"),
         {"FiltraPdvProduto"}},
        {"PDV and product", F().Pdv("PDV0").Produto("VISA"), {"FiltraPdvProduto"}},
        {"company, product and authoriser",
         F().Empresa("0000").Produto("VISA").Autorizador("Cie"),
         {}},
        {"company prefix", F().Empresa("0000"), {"FiltraEmpresa"}},
        {"company longer than the text", F().Empresa("000000012"), {}},
        {"authoriser is case-sensitive", F().Autorizador("cie"), {}},
        {"product by its trimmed upper-case form", F().Produto(" Visa"), {"FiltraProduto"}},
        {"product and card compare the card column",
         F().Cartao("5222220000002222").Produto("VISA"),
         {"FiltraProdutoCartao"}},
        {"product and the record's card do not match the column",
         F().Cartao(cartao).Produto("VISA"),
         {}},
        {"company, product and card",
         F().Empresa("00000001").Cartao("522222").Produto("VISA"),
         {"FiltraEmpresaProdutoCartao"}},
        {"card alone", F().Cartao("411111"), {"FiltraCartao"}},
        {"authoriser and card", F().Cartao("411111").Autorizador("Cielo"),
         {"FiltraAutorizadorCartao"}},
        {"company, PDV and card", F().Empresa("0").Pdv("PDV").Cartao("4"),
         {"FiltraEmpresaPdvCartao"}},
        {"company, PDV and authoriser", F().Empresa("0").Pdv("PDV").Autorizador("C"),
         {"FiltraEmpresaPdvAutorizador"}},
        {"company, PDV and product", F().Empresa("0").Pdv("PDV").Produto("visa"),
         {"FiltraEmpresaPdvProduto"}},
        {"PDV and authoriser", F().Pdv("PDV").Autorizador("C"), {"FiltraPdvAutorizador"}},
        {"product and authoriser", F().Produto("visa").Autorizador("C"),
         {"FiltraProdutoAutorizador"}},
        {"company and authoriser", F().Empresa("0").Autorizador("C"),
         {"FiltraEmpresaAutorizador"}},
        {"company and PDV", F().Empresa("0").Pdv("PDV"), {"FiltraEmpresaPdv"}},
        {"company and card", F().Empresa("0").Cartao("4"), {"FiltraEmpresaCartao"}},
        {"company and product", F().Empresa("0").Produto("visa"), {"FiltraEmpresaProduto"}},
        {"authoriser alone", F().Autorizador("Cielo "), {"FiltraAutorizador"}},
    };
    for (const Caso& c : casos) {
        Filtros() = c.filtros;
        EXPECT_EQ(Aceitas(), c.aceitas) << c.nome;
        EXPECT_EQ(ExisteFiltro(), std::string(c.nome) != "no filter") << c.nome;
        EXPECT_EQ(RegistroSelecionado(), !ExisteFiltro() || !c.aceitas.empty()) << c.nome;
    }
}

TEST_F(FiltrosTest, SelectionAlsoNeedsTheKind) {
    Filtros().pdv = "PDV0";
    TipoRelatorio() = REL_CANCELAMENTOS;
    EXPECT_FALSE(RegistroSelecionado());
    TipoRelatorio() = REL_COMPRAS_CREDITO;
    EXPECT_TRUE(RegistroSelecionado());
}

TEST(ComparaCartaoFiltro, MaskedPositionsMatchAnyCharacter) {
    struct Caso {
        const char* filtro;
        const char* cartao;
        bool esperado;
    };
    const Caso casos[] = {
        {"4111119999991111", "411111******1111", true},
        {"4111110000001111", "411111******1111", true},
        {"411111", "411111******1111", true},
        {"5111119999991111", "411111******1111", false},
        {"4111119999991112", "411111******1111", false},
        {"", "411111******1111", true},
        {"41111199999911110", "411111******1111", false},
        {"4111", "", false},
    };
    for (const Caso& c : casos) {
        const std::string filtro = c.filtro;
        EXPECT_EQ(ComparaCartaoFiltro(filtro, c.cartao, filtro.size()), c.esperado)
            << c.filtro << " / " << c.cartao;
    }
}

}  // namespace
