/*
 * Tests the filters that decide whether the loaded record is listed: each filter combination,
 * ExisteFiltro, RegistroSelecionado, the PDV rule for typed and picked texts, product matching in
 * any case, the gate on the report kind, and ComparaCartaoFiltro. The fixture loads one credit
 * purchase and pins the columns the filters compare. Each case then replaces the whole filter set
 * through Filtros() and runs every function in kCombinacoes against the shared report state. The
 * test expects exactly one combination, or none, to take the record for a given filter set.
 */
#include "report/filtros.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "regras_fixture.h"
#include "report/decodificacao.h"

namespace {

using reporttest::Compra;
using reporttest::F;

// Pairs a printable name with a filter over the report state, so Aceitas can return a set of names
// that a test compares.
struct Combinacao {
    const char* nome;
    bool (*filtra)(const EstadoRelatorio&);
};

// All nineteen combinations under test. The cases show that each one takes only its own exact set
// of filters. A set with no entry of its own, such as company, product and authoriser, is taken by
// none of them. The set PDV, product and authoriser is expected to be taken by FiltraPdvProduto.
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
    // A credit purchase on network 5 of company 00000001, terminal PDV00123: authoriser
    // "Redecard", product "REDECARD" (no extension record), card field 4111119999991111 whose
    // card column masks the middle (411111******1111). The acceptance decoded the company and
    // the terminal; the names and the card column are those the record's bytes give.
    void SetUp() override {
        // The base fixture's SetUp runs first, before the purchase is built on top of it.
        RegrasTest::SetUp();
        // Builds and loads the purchase that the comment above describes.
        Compra(0x30).Rede(5).Cartao("4111119999991111").Carrega();
        auto& campos = Relatorio().campos;
        // Company and terminal are assigned by hand; the record's bytes are not decoded for them
        // here.
        campos[COL_EMPRESA] = "00000001";
        campos[COL_TERMINAL] = "PDV00123";
        // Fills the authoriser, product and card columns from the record. The asserts make a
        // change there fail in setup instead of showing up as filter mismatches in every case.
        DeterminaNomesRegistro();
        ASSERT_EQ(campos[COL_AUTORIZ], "Redecard");
        ASSERT_EQ(campos[COL_NOMEPROD], "REDECARD");
        ASSERT_EQ(campos[COL_CARTAO], "411111******1111");
    }
    // The names of the combinations that take the record.
    static std::set<std::string> Aceitas() {
        // Runs every combination in table order on the current Relatorio() and keeps the names
        // that return true.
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
    // cartao is the record's card field. coluna has the card column's visible digits and zeros
    // where the column shows '*'. So coluna matches the column but not the field, which lets the
    // cases tell which of the two each combination compares.
    const std::string cartao = "4111119999991111";
    const std::string coluna = "4111110000001111";  // the column's masked digits only
    const std::vector<Caso> casos = {
        {"no filter", {}, {}},
        {"PDV prefix alone", F().Pdv("PDV0"), {"FiltraPdv"}},
        {"PDV and card", F().Pdv("PDV0").Cartao(cartao), {"FiltraPdvCartao"}},
        {"PDV and a card that differs", F().Pdv("PDV0").Cartao("5111119999991111"), {}},
        {"PDV, product and authoriser",
         F().Pdv("PDV0").Produto("REDECARD").Autorizador("Red"),
         {"FiltraPdvProduto"}},
        {"PDV and product", F().Pdv("PDV0").Produto("REDECARD"), {"FiltraPdvProduto"}},
        {"company, product and authoriser",
         F().Empresa("0000").Produto("REDECARD").Autorizador("Red"),
         {}},
        {"company prefix", F().Empresa("0000"), {"FiltraEmpresa"}},
        {"company longer than the text", F().Empresa("000000012"), {}},
        {"authoriser is case-sensitive", F().Autorizador("red"), {}},
        {"product by its trimmed upper-case form", F().Produto(" Redecard"), {"FiltraProduto"}},
        {"product and card compare the card column",
         F().Cartao(coluna).Produto("REDECARD"),
         {"FiltraProdutoCartao"}},
        {"product and a card the column does not show",
         F().Cartao("5111119999991111").Produto("REDECARD"),
         {}},
        {"company, product and card",
         F().Empresa("00000001").Cartao(coluna).Produto("REDECARD"),
         {"FiltraEmpresaProdutoCartao"}},
        {"card alone", F().Cartao("411111"), {"FiltraCartao"}},
        {"card alone compares the record's field", F().Cartao(coluna), {}},
        {"authoriser and card", F().Cartao("411111").Autorizador("Redec"),
         {"FiltraAutorizadorCartao"}},
        {"company, PDV and card", F().Empresa("0").Pdv("PDV").Cartao("4"),
         {"FiltraEmpresaPdvCartao"}},
        {"company, PDV and authoriser", F().Empresa("0").Pdv("PDV").Autorizador("R"),
         {"FiltraEmpresaPdvAutorizador"}},
        {"company, PDV and product", F().Empresa("0").Pdv("PDV").Produto("redecard"),
         {"FiltraEmpresaPdvProduto"}},
        {"PDV and authoriser", F().Pdv("PDV").Autorizador("R"), {"FiltraPdvAutorizador"}},
        {"product and authoriser", F().Produto("redecard").Autorizador("R"),
         {"FiltraProdutoAutorizador"}},
        {"company and authoriser", F().Empresa("0").Autorizador("R"),
         {"FiltraEmpresaAutorizador"}},
        {"company and PDV", F().Empresa("0").Pdv("PDV"), {"FiltraEmpresaPdv"}},
        {"company and card", F().Empresa("0").Cartao("4"), {"FiltraEmpresaCartao"}},
        {"company and product", F().Empresa("0").Produto("redecard"), {"FiltraEmpresaProduto"}},
        {"authoriser alone", F().Autorizador("Redecard"), {"FiltraAutorizador"}},
    };
    // Three checks for each case. The set of accepted combinations must match. ExisteFiltro is
    // true for every case except the empty one. The record is selected when no filter is set or
    // when at least one combination takes it; "PDV and a card that differs" must therefore not be
    // selected.
    for (const Caso& c : casos) {
        Filtros() = c.filtros;
        EXPECT_EQ(Aceitas(), c.aceitas) << c.nome;
        EXPECT_EQ(ExisteFiltro(), std::string(c.nome) != "no filter") << c.nome;
        EXPECT_EQ(RegistroSelecionado(), !ExisteFiltro() || !c.aceitas.empty()) << c.nome;
    }
}

// A PDV text as typed takes every PDV it begins, itself included; an identifier padded with
// blanks to 8 characters (an item picked from the PDV list) takes that PDV alone, whatever its
// length. Blanks before the text are not compared.
TEST_F(FiltrosTest, PdvFilterTypedTakesEveryPdvItBeginsAndPaddedTakesThatPdvAlone) {
    // Length and trailing blanks decide the rule. "PDV0007 " (8 characters with a blank) takes
    // only PDV0007. "PDV0007" takes PDV00070 as a prefix. "PDV00008" has 8 characters and no
    // blank, so it is still a typed prefix.
    struct Caso {
        const char* terminal;
        const char* filtro;
        bool aceita;
    };
    const Caso casos[] = {
        {"PDV0007", "PDV0007 ", true},  // picked
        {"PDV00070", "PDV0007 ", false},
        {"PDV00079", "PDV0007 ", false},
        {"PDV0007", "PDV0007", true},   // typed
        {"PDV00070", "PDV0007", true},
        {"PDV0007", " PDV0007", true},
        {"PDV0007", "PDV0008 ", false},
        {"PDV00008", "PDV00008", true},
        {"PDV00008", "PDV0007 ", false},
        {"PDV0007", "PDV00070", false},
        {"1", "1       ", true},
        {"10", "1       ", false},
        {"19", "1       ", false},
        {"1", "1", true},
        {"19", "1", true},
        {"P123", "P12", true},
        {"P12", "P12", true},
        {"P123", "P12     ", false},
    };
    for (const Caso& c : casos) {
        // Writes the terminal column directly, so each case changes only the PDV that is compared.
        Relatorio().campos[COL_TERMINAL] = c.terminal;
        Filtros() = F().Pdv(c.filtro);
        EXPECT_EQ(FiltraPdv(), c.aceita) << c.terminal << " / '" << c.filtro << "'";
        EXPECT_EQ(RegistroSelecionado(), c.aceita) << c.terminal << " / '" << c.filtro << "'";
        // The same PDV filter with a product that matches the fixture checks that the combined
        // filter keeps the same PDV rule.
        Filtros() = F().Pdv(c.filtro).Produto("REDECARD");
        EXPECT_EQ(FiltraPdvProduto(), c.aceita) << c.terminal << " / '" << c.filtro << "'";
    }
}

// An accented product name is shown upper-cased in its accented letters too, and the product
// filter typed or picked in any case takes it.
TEST_F(FiltrosTest, AccentedProductMatchesInAnyCase) {
    // Loads a second purchase whose product name has accented letters. Then it refreshes the name
    // columns from that record.
    Compra(0x20).Rede(10).Carrega();
    DeterminaNomesRegistro();
    ASSERT_EQ(Relatorio().campos[COL_NOMEPROD], "P\xC3O A\xC7\xDA" "CAR ");
    // Mixed case, upper case, and lower case with a trailing blank: all three are expected to
    // match the shown name.
    for (const char* filtro : {"P\xE3o A\xE7\xFA" "car", "P\xC3O A\xC7\xDA" "CAR", "p\xE3o a\xE7\xFA" "car "}) {
        Filtros() = F().Produto(filtro);
        EXPECT_TRUE(FiltraProduto()) << filtro;
    }
    // The first word alone does not match, so the product is compared as a whole trimmed name and
    // not by prefix, unlike the PDV.
    Filtros() = F().Produto("P\xE3o");
    EXPECT_FALSE(FiltraProduto());
}

// The PDV filter takes the fixture's terminal, so only the report kind changes the result. A
// matching filter is not enough when the kind is cancellations.
TEST_F(FiltrosTest, SelectionAlsoNeedsTheKind) {
    Filtros().pdv = "PDV0";
    TipoRelatorio() = REL_CANCELAMENTOS;
    EXPECT_FALSE(RegistroSelecionado());
    TipoRelatorio() = REL_COMPRAS_CREDITO;
    EXPECT_TRUE(RegistroSelecionado());
}

// The third argument is the filter's length. A '*' in the card matches any filter character, and a
// shorter filter matches as a prefix. An empty filter matches. A filter longer than the card
// fails, and so does any filter against an empty card.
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
