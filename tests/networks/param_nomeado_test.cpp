/*
 * Checks the named-parameter layer: the static parameter table against the record schemas, and the
 * per-parameter add, read, compare and search helpers on a parameter graph. Graph tests create
 * nodes through a Grafo holder, link them with BK_ParamLiga where a hierarchy is needed, then
 * check what the BuscaId, Busca, Le and Igual helpers return. These tests also show that text
 * nodes and structured nodes are kept apart.
 */
#include "networks/param_nomeado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Owns one graph for a test. Creation must report 0, and the destructor releases the graph through
// the handle's address.
struct Grafo {
    BK_GrafoParam* handle = nullptr;
    Grafo() { EXPECT_EQ(BK_GrafoParamCria(&handle), 0); }
    ~Grafo() { BK_GrafoParamLibera(&handle); }
};

// A repeated id makes insert return false and names the row. Each structured row needs a schema
// with the same param_id whose record_size equals the row's size, and the number of structured
// rows must equal BK_ESQUEMAS.
TEST(ParamNomeado, RowsAgreeWithTheSchemas) {
    std::set<int32_t> ids;
    int32_t structured = 0;
    for (const auto& row : BK_TabelaParamNomeados) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.name;
        if (row.type != BK_PARAM_ESTRUTURADO) continue;
        ++structured;
        bool found = false;
        for (const auto& schema : BK_TabelaEsquemas)
            if (schema.param_id == row.id) {
                found = true;
                EXPECT_EQ(schema.record_size, row.size) << row.name;
            }
        EXPECT_TRUE(found) << row.name;
    }
    EXPECT_EQ(structured, BK_ESQUEMAS);
    // count gives 0 or 1 for each id, so the sum is zero only if none of these ids is in the
    // table.
    EXPECT_EQ(ids.count(3) + ids.count(11) + ids.count(13) + ids.count(19), 0u);
}

TEST(ParamNomeado, PontoInicialMakesTheRoot) {
    Grafo g;
    // The first node added to a fresh graph is expected to get node id 0, and BuscaId with a null
    // parent finds it.
    BK_ParamNo* root = BK_PONTO_INICIAL_Adiciona(g.handle, 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ZV_GraphNodeId(root->node), 0);
    EXPECT_STREQ(root->name, "PONTO_INICIAL");
    EXPECT_EQ(BK_PONTO_INICIAL_BuscaId(g.handle, nullptr), root);
}

// A reader returns 1 and fills the output only for a node of the matching kind. A text TAGS_EMV
// node makes the reader return 0 and leaves the caller's record as it was, so c001 stays 77.
TEST(ParamNomeado, ReadersCheckTheStoredSize) {
    Grafo g;
    int32_t number = 0;
    EXPECT_EQ(BK_ELAVON_COD_PROD_Le(BK_ELAVON_COD_PROD_Adiciona(g.handle, 999), &number), 1);
    EXPECT_EQ(number, 999);

    BK_ParamNo* text_tags = BK_ParamAdicionaTexto(g.handle, TAGS_EMV, "9F26", nullptr);
    BK_RegTagsEmv tags{};
    tags.c001 = 77;
    EXPECT_EQ(BK_TAGS_EMV_Le(text_tags, &tags), 0);
    EXPECT_EQ(tags.c001, 77);
    // The brace initialiser zeroed c002, so an empty string shows the reader wrote nothing there.
    EXPECT_EQ(tags.c002[0], '\0');

    BK_RegTagsEmv stored{5, "9F269F27"};
    EXPECT_EQ(BK_TAGS_EMV_Le(BK_TAGS_EMV_Adiciona(g.handle, &stored), &tags), 1);
    EXPECT_EQ(tags.c001, 5);
    EXPECT_STREQ(tags.c002, "9F269F27");
}

// Igual compares by parameter kind. Booleans are compared as truth values, so 2 and 1 match but 0
// and 1 do not. Integers are compared by value and text is case-sensitive. Records are compared
// field by field up to each string's NUL, and a null record never matches.
TEST(ParamNomeado, EqualityByKind) {
    BK_RegRangeBin a{"411", "419", 1};
    BK_RegRangeBin b = a;
    std::memset(b.c001 + 4, 'x', 5);  // beyond the NUL: not part of the field
    BK_RegRangeBin c{"411", "418", 1};
    const struct {
        const char* what;
        int32_t got;
        int32_t want;
    } cases[] = {
        {"boolean 2 and 1", BK_PERM_TRN_OFFLINE_Igual(2, 1), 1},
        {"boolean 0 and 1", BK_PERM_TRN_OFFLINE_Igual(0, 1), 0},
        {"integer 2 and 1", BK_TIPO_PROD_Igual(2, 1), 0},
        {"integer 2 and 2", BK_TIPO_PROD_Igual(2, 2), 1},
        {"text equal", BK_EMPRESA_Igual("E1", "E1"), 1},
        {"text case", BK_EMPRESA_Igual("E1", "e1"), 0},
        {"record same fields", BK_RANGE_BIN_Igual(&a, &b), 1},
        {"record other bound", BK_RANGE_BIN_Igual(&a, &c), 0},
        {"record missing", BK_RANGE_BIN_Igual(&a, nullptr), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Busca looks only below the given parent. From group it reaches deep through product. From deep
// itself it finds nothing, since deep has no children. With a null parent it returns outside, not
// deep.
TEST(ParamNomeado, EmpresaBuscaStaysWithinItsParent) {
    Grafo g;
    BK_ParamNo* root = BK_PONTO_INICIAL_Adiciona(g.handle, 1);
    BK_ParamNo* outside = BK_EMPRESA_Adiciona(g.handle, "E7");
    BK_ParamNo* group = BK_GRUPO_Adiciona(g.handle, "G1");
    BK_ParamNo* product = BK_ELAVON_COD_PROD_Adiciona(g.handle, 3);
    BK_ParamNo* deep = BK_EMPRESA_Adiciona(g.handle, "E7");
    BK_ParamLiga(root, outside);
    BK_ParamLiga(root, group);
    BK_ParamLiga(group, product);
    BK_ParamLiga(product, deep);
    EXPECT_EQ(BK_EMPRESA_Busca(g.handle, group, "E7"), deep);
    EXPECT_EQ(BK_EMPRESA_Busca(g.handle, product, "E7"), deep);
    EXPECT_EQ(BK_EMPRESA_Busca(g.handle, deep, "E7"), nullptr);
    EXPECT_EQ(BK_EMPRESA_Busca(g.handle, group, "E8"), nullptr);
    EXPECT_EQ(BK_EMPRESA_Busca(g.handle, nullptr, "E7"), outside);
}

// A range-bin given as text becomes a BK_PARAM_TEXTO node. BuscaId finds it, but reading it as a
// record returns 0 without writing, and Busca by record value skips it. Only the structured node
// added afterwards matches.
TEST(ParamNomeado, RangeBinTextIsFoundByIdOnly) {
    Grafo g;
    BK_ParamNo* text = BK_RANGE_BIN_AdicionaTexto(g.handle, "411-419");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->type, BK_PARAM_TEXTO);
    EXPECT_EQ(BK_RANGE_BIN_BuscaId(g.handle, nullptr), text);
    BK_RegRangeBin record{"411", "419", 1};
    EXPECT_EQ(BK_RANGE_BIN_Le(text, &record), 0);
    EXPECT_STREQ(record.c001, "411");
    EXPECT_EQ(BK_RANGE_BIN_Busca(g.handle, nullptr, &record), nullptr);
    BK_ParamNo* structured = BK_RANGE_BIN_Adiciona(g.handle, &record);
    EXPECT_EQ(BK_RANGE_BIN_Busca(g.handle, nullptr, &record), structured);
}

}  // namespace
