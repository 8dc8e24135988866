/*
 * Tests the round trip of an ElavonTabela through a parameter graph. Fill builds and links a
 * table, ExportaElavonGrafo writes it under the graph's start node, and ImportaElavonGrafo builds
 * a new table from that node. The checks compare list counts and fields, and name each field that
 * comes back changed. Table and Graph create and release their objects around each test. The
 * remaining tests check that shared nodes are written once, that items unreachable from the start
 * node are dropped on import, and how the value mappings between table codes and graph codes go
 * each way.
 */
#include "networks/elavon_grafo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "networks/param_nomeado.h"

namespace {

// Appends a zeroed record of type T to list `list` and returns it, so fields left unset read as
// empty strings and zeros. The record is allocated with calloc and the pointer array with realloc,
// and neither is freed here; LiberaElavonTabela, run by Table's destructor, is the release point
// in this file.
template <typename T>
T* Add(ElavonTabela* t, int32_t list) {
    ElavonLista& l = t->listas[list];
    auto* item = static_cast<T*>(std::calloc(1, sizeof(T)));
    // Grows the pointer array by exactly one slot per call. On the first call itens is null and
    // quantidade is 0, so this is realloc(nullptr, sizeof(void*)), which allocates a fresh array.
    l.itens = static_cast<void**>(std::realloc(l.itens, sizeof(void*) * (l.quantidade + 1)));
    l.itens[l.quantidade++] = item;
    return item;
}

// Returns record i of list `list`, or nullptr after recording a test failure, so a list shorter
// than expected fails the test instead of reading past its array.
template <typename T>
T* At(ElavonTabela* t, int32_t list, int32_t i) {
    EXPECT_LT(i, t->listas[list].quantidade) << "list " << list;
    if (i >= t->listas[list].quantidade) return nullptr;
    return static_cast<T*>(t->listas[list].itens[i]);
}

// The constructor requires CriaElavonTabela to return 0, and the destructor releases whatever
// table `t` holds at that point.
struct Table {
    ElavonTabela* t = nullptr;
    Table() { EXPECT_EQ(CriaElavonTabela(&t), 0); }
    ~Table() { LiberaElavonTabela(&t); }
};

// Creates an empty graph and its start node (BK_PONTO_INICIAL_Adiciona with 1). Export and import
// both use this start node, and the destructor releases the whole graph.
struct Graph {
    BK_GrafoParam* g = nullptr;
    BK_ParamNo* root = nullptr;
    Graph() {
        EXPECT_EQ(BK_GrafoParamCria(&g), 0);
        root = BK_PONTO_INICIAL_Adiciona(g, 1);
    }
    ~Graph() { BK_GrafoParamLibera(&g); }
};

// A full table: two ranges of one issuer, a special range and issuer, a function group with
// two transaction parameters, two AIDs sharing a tag-list code, tag lists of all four kinds,
// a CA key, establishment parameters, PIN encryption and a version.
void Fill(ElavonTabela* t) {
    // Ten-digit range bounds; the losses table below shows that only the first nine digits come
    // back.
    auto* r1 = Add<ElavonRange>(t, ELAVON_RANGES);
    std::strcpy(r1->inicio, "4111111112");
    std::strcpy(r1->fim, "4111111119");
    r1->codigo_issuer = 7;
    auto* r2 = Add<ElavonRange>(t, ELAVON_RANGES);
    std::strcpy(r2->inicio, "5000000000");
    std::strcpy(r2->fim, "5999999999");
    r2->codigo_issuer = 7;
    auto* rs = Add<ElavonRange>(t, ELAVON_RANGES_ESPECIAIS);
    std::strcpy(rs->inicio, "6000000000");
    std::strcpy(rs->fim, "6099999999");
    rs->codigo_issuer = 8;
    auto* s = Add<ElavonIssuer>(t, ELAVON_ISSUERS);
    s->codigo = 7;
    std::strcpy(s->nome, "CREDITO");
    s->tipo_produto = 2;
    // All 24 issuer flags are set, so the losses table can show exactly which flags fail to
    // survive the graph.
    for (int i = 0; i < 24; ++i) s->flags[i] = 1;
    s->mascara1 = 6;
    s->mascara2 = 4;
    s->codigo_func = 3;
    auto* ss = Add<ElavonIssuer>(t, ELAVON_ISSUERS_ESPECIAIS);
    ss->codigo = 8;
    std::strcpy(ss->nome, "ESPECIAL");
    ss->tipo_produto = 1;
    ss->codigo_func = 3;
    auto* h = Add<ElavonFuncHab>(t, ELAVON_FUNC_HAB);
    h->codigo = 3;
    h->quantidade = 2;
    h->codigos[0] = 11;
    h->codigos[1] = 12;
    auto* p1 = Add<ElavonParamTransacao>(t, ELAVON_PARAM_TRANSACOES);
    p1->codigo = 11;
    p1->tipo = 50;
    std::strcpy(p1->nome, "VENDA");
    p1->parcelas = 12;
    // The limit is set above 32 bits: 0x100000005 has low 32 bits 5, and that is the value the
    // import gives back.
    p1->limite = 0x100000005LL;
    p1->percentual1 = 10;
    p1->percentual2 = 20;
    auto* p2 = Add<ElavonParamTransacao>(t, ELAVON_PARAM_TRANSACOES);
    p2->codigo = 12;
    p2->tipo = 5;
    std::strcpy(p2->nome, "ESTORNO");
    for (int k = 0; k < 2; ++k) {
        auto* a = Add<ElavonAid>(t, ELAVON_AIDS);
        a->codigo_lista = 1;
        std::strcpy(a->aid, k == 0 ? "A0000000041010" : "A0000000031010");
        a->tamanho_aid = 14;
        std::strcpy(a->label, "LABEL");
        for (int i = 0; i < 6; ++i) a->a[i] = static_cast<uint16_t>(10 * (k + 1) + i);
        // Overwrites A2 with a full 16-bit value, so the round trip is checked on more than small
        // numbers.
        a->a[1] = 0xBEEF;
        // Sets T1 to T15; only T15 is cut short on the way back.
        for (int i = 0; i < 15; ++i) std::snprintf(a->t[i], sizeof a->t[i], "T%d", i + 1);
    }
    // The four tag-list kinds sit at consecutive list indices starting at ELAVON_TAG_OBRIGATORIA.
    // Each kind gets code 1, the code both AIDs carry, with tags "9F20" to "9F23".
    for (int kind = 0; kind < 4; ++kind) {
        auto* l = Add<ElavonListaTags>(t, ELAVON_TAG_OBRIGATORIA + kind);
        l->codigo = 1;
        std::snprintf(l->tags, sizeof l->tags, "9F2%d", kind);
    }
    auto* c = Add<ElavonChavePublica>(t, ELAVON_CHAVES_PUBLICAS);
    std::strcpy(c->rid, "A000000004");
    std::strcpy(c->indice, "F1");
    std::strcpy(c->expoente, "0100011");  // 7 characters: cut to 6
    c->tamanho_expoente = 6;
    std::memset(c->modulo, 'B', 600);  // cut to 496
    c->tamanho_modulo = 600;
    c->algoritmo = 1;
    std::memset(c->verificacao, '1', 48);  // cut to 40, refilled with 'F'
    auto* e = Add<ElavonParamEstab>(t, ELAVON_PARAM_ESTAB);
    std::strcpy(e->e1, "E1");
    std::strcpy(e->e2, "E2");
    std::strcpy(e->e3, "E3");
    std::strcpy(e->e4, "E4");
    e->n1 = 1;
    e->n2 = 2;
    e->n3 = 3;
    e->n4 = 4;
    e->n5 = 5;
    e->n6 = 6;
    for (int i = 0; i < 24; ++i) e->flags[i] = 1;
    e->flags[0] = 0;  // flag 1 off: the issuer's flag 1 goes out as 0
    auto* pin = Add<ElavonCriptoPin>(t, ELAVON_CRIPTO_PIN);
    pin->tipo = 3;
    std::strcpy(pin->texto1, "AB");
    std::strcpy(pin->texto2, "0123456789ABCDEF0123456789ABCDEF");
    // The load date and time are set here but come back empty after the round trip.
    std::strcpy(t->versao, "V0000012");
    std::strcpy(t->data_carga, "20261212");
    std::strcpy(t->hora_carga, "213000");
    // Called after every record is in place, so the table is linked, as a loaded table would be,
    // before it is exported.
    LigaElavonTabela(t);
}

TEST(ElavonGrafo, ExportThenImportKeepsAllButTheKnownLosses) {
    Table in;
    Fill(in.t);
    Graph graph;
    ASSERT_EQ(ExportaElavonGrafo(in.t, graph.g, graph.root), 0);
    Table out;
    // Frees the empty table the constructor made, because ImportaElavonGrafo stores a new table
    // into out.t; the destructor then frees the imported one.
    LiberaElavonTabela(&out.t);
    ASSERT_EQ(ImportaElavonGrafo(graph.g, graph.root, &out.t), 0);
    ElavonTabela* t = out.t;
    // Every list must keep its count, the special and tag lists included.
    for (int list :
         {ELAVON_RANGES, ELAVON_RANGES_ESPECIAIS, ELAVON_ISSUERS, ELAVON_ISSUERS_ESPECIAIS,
          ELAVON_FUNC_HAB, ELAVON_PARAM_TRANSACOES, ELAVON_AIDS, ELAVON_CHAVES_PUBLICAS,
          ELAVON_PARAM_ESTAB, ELAVON_CRIPTO_PIN, ELAVON_TAG_OBRIGATORIA, ELAVON_TAG_OPCIONAL,
          ELAVON_TAG_OBRIGATORIA2, ELAVON_TAG_OPCIONAL2})
        EXPECT_EQ(t->listas[list].quantidade, in.t->listas[list].quantidade) << "list " << list;

    auto* issuer = At<ElavonIssuer>(t, ELAVON_ISSUERS, 0);
    auto* estab = At<ElavonParamEstab>(t, ELAVON_PARAM_ESTAB, 0);
    auto* key = At<ElavonChavePublica>(t, ELAVON_CHAVES_PUBLICAS, 0);
    auto* trn = At<ElavonParamTransacao>(t, ELAVON_PARAM_TRANSACOES, 0);
    // Stops here if any of these records is missing, because the rows below dereference all four.
    ASSERT_TRUE(issuer && estab && key && trn);
    // Every loss the graph makes, and what comes back in its place.
    const struct {
        const char* loss;
        std::string got;
        std::string want;
    } losses[] = {
        {"range digits beyond the ninth", At<ElavonRange>(t, ELAVON_RANGES, 0)->inicio,
         "411111111"},
        {"issuer flag 1 ANDed with establishment flag 1", std::to_string(issuer->flags[0]), "0"},
        {"issuer flag 2 kept", std::to_string(issuer->flags[1]), "1"},
        {"issuer flag 14", std::to_string(issuer->flags[13]), "0"},
        {"issuer flag 24", std::to_string(issuer->flags[23]), "0"},
        {"establishment flag 1 set again", std::to_string(estab->flags[0]), "1"},
        {"establishment flag 18", std::to_string(estab->flags[17]), "0"},
        {"establishment flag 24", std::to_string(estab->flags[23]), "0"},
        {"check value cut to 40 and refilled", key->verificacao,
         std::string(40, '1') + std::string(8, 'F')},
        {"exponent capped at 6", key->expoente, "010001"},
        {"modulus capped at 496", std::to_string(std::strlen(key->modulo)), "496"},
        {"amount limit's low 32 bits", std::to_string(trn->limite), "5"},
        {"T15 cut to the one character of its record field",
         At<ElavonAid>(t, ELAVON_AIDS, 0)->t[14], "T"},
        {"load date empty", t->data_carga, ""},
        {"load time empty", t->hora_carga, ""},
    };
    // Compares as strings so numeric and text fields can share one table.
    for (const auto& l : losses) EXPECT_EQ(l.got, l.want) << l.loss;

    // What comes back whole.
    EXPECT_EQ(At<ElavonRange>(t, ELAVON_RANGES, 1)->codigo_issuer, 7);
    // The special range keeps its own issuer code 8, separate from the ordinary ranges' code 7.
    EXPECT_EQ(At<ElavonRange>(t, ELAVON_RANGES_ESPECIAIS, 0)->codigo_issuer, 8);
    EXPECT_STREQ(issuer->nome, "CREDITO");
    EXPECT_EQ(issuer->tipo_produto, 2);
    EXPECT_EQ(issuer->mascara1, 6);
    EXPECT_EQ(issuer->mascara2, 4);
    EXPECT_EQ(issuer->codigo_func, 3);
    // Issuer flags 2 to 13 survive unchanged; flag 1 and flags 14 to 24 are covered by the losses
    // table.
    for (int f : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(issuer->flags[f - 1], 1) << f;
    EXPECT_EQ(At<ElavonIssuer>(t, ELAVON_ISSUERS_ESPECIAIS, 0)->tipo_produto, 1);
    auto* group = At<ElavonFuncHab>(t, ELAVON_FUNC_HAB, 0);
    EXPECT_EQ(group->quantidade, 2);
    EXPECT_EQ(group->codigos[0], 11);
    EXPECT_EQ(group->codigos[1], 12);
    EXPECT_EQ(trn->tipo, 50);
    EXPECT_STREQ(trn->nome, "VENDA");
    EXPECT_EQ(trn->parcelas, 12);
    EXPECT_EQ(trn->percentual1, 10);
    EXPECT_EQ(trn->percentual2, 20);
    EXPECT_EQ(At<ElavonParamTransacao>(t, ELAVON_PARAM_TRANSACOES, 1)->tipo, 5);
    for (int k = 0; k < 2; ++k) {
        auto* a = At<ElavonAid>(t, ELAVON_AIDS, k);
        auto* b = At<ElavonAid>(in.t, ELAVON_AIDS, k);
        EXPECT_STREQ(a->aid, b->aid);
        EXPECT_EQ(a->tamanho_aid, 14);
        EXPECT_EQ(a->codigo_lista, 1);
        EXPECT_STREQ(a->label, "LABEL");
        for (int i = 0; i < 6; ++i) EXPECT_EQ(a->a[i], b->a[i]) << "A" << i + 1;
        for (int i = 0; i < 14; ++i) EXPECT_STREQ(a->t[i], b->t[i]) << "T" << i + 1;
        // After import, every AID is linked to all four tag-list kinds, even though the graph
        // hangs the lists under the first AID only (see the next test).
        for (int kind = 0; kind < 4; ++kind) ASSERT_NE(a->listas[kind], nullptr);
    }
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_STREQ(At<ElavonListaTags>(t, ELAVON_TAG_OBRIGATORIA + kind, 0)->tags,
                     At<ElavonListaTags>(in.t, ELAVON_TAG_OBRIGATORIA + kind, 0)->tags);
    EXPECT_STREQ(key->rid, "A000000004");
    EXPECT_STREQ(key->indice, "F1");
    EXPECT_EQ(key->tamanho_expoente, 6);
    EXPECT_EQ(key->tamanho_modulo, 600);
    EXPECT_EQ(key->algoritmo, 1);
    EXPECT_STREQ(estab->e1, "E1");
    EXPECT_STREQ(estab->e4, "E4");
    // Only the weighted sum is checked: 1 + 2*10 + 3*100 + 4*1000 = 4321.
    EXPECT_EQ(estab->n1 + estab->n2 * 10 + estab->n3 * 100 + estab->n4 * 1000, 4321);
    EXPECT_EQ(estab->n5, 5);
    EXPECT_EQ(estab->n6, 6);
    // The establishment flags known to survive; flags 1, 18 and 24 are covered by the losses
    // table.
    for (int f : {9, 11, 12, 13, 14, 17}) EXPECT_EQ(estab->flags[f - 1], 1) << f;
    auto* pin = At<ElavonCriptoPin>(t, ELAVON_CRIPTO_PIN, 0);
    EXPECT_EQ(pin->tipo, 3);
    EXPECT_STREQ(pin->texto1, "AB");
    EXPECT_STREQ(pin->texto2, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_STREQ(t->versao, "V0000012");
}

// Issuer code 7 is used by two ranges, yet the graph must hold one product node for it with one
// name child. The two AIDs share tag-list code 1, yet the lists must hang under one AID only.
TEST(ElavonGrafo, SharedIssuerCodeAndTagListsHangOnce) {
    Table in;
    Fill(in.t);
    Graph graph;
    ExportaElavonGrafo(in.t, graph.g, graph.root);
    int count = 0;
    // Counts the ELAVON_COD_PROD nodes reached from the start node, passing the counter through
    // the user pointer.
    BK_ParamParaCada(graph.g, &count, graph.root, ELAVON_COD_PROD,
                     [](BK_GrafoParam*, BK_ParamNo*, void* user) {
                         ++*static_cast<int*>(user);
                         return 1;
                     });
    EXPECT_EQ(count, 1);
    BK_ParamNo* product = BK_ELAVON_COD_PROD_Busca(graph.g, graph.root, 7);
    int names = 0;
    // Counts the NOME_PRODUTO children of product 7; a duplicate name node would make this 2.
    BK_ParamFilhos(&names, nullptr, product, [](void* user, BK_ParamNo* child, void*) {
        if (child->id == NOME_PRODUTO) ++*static_cast<int*>(user);
        return 1;
    });
    EXPECT_EQ(names, 1);
    // The tag lists hang under the first AID's code node only.
    BK_ParamNo* first = BK_AID_EMV_Busca(graph.g, graph.root, "A0000000041010");
    BK_ParamNo* second = BK_AID_EMV_Busca(graph.g, graph.root, "A0000000031010");
    EXPECT_NE(BK_TAGS_EMV_BuscaId(graph.g, first), nullptr);
    EXPECT_EQ(BK_TAGS_EMV_BuscaId(graph.g, second), nullptr);
}

// Items that nothing in the table refers to are still written into the graph, but cannot be
// reached from the start node, so import drops them.
TEST(ElavonGrafo, UnreachableItemsAreLostOnImport) {
    Table in;
    Fill(in.t);
    // An issuer whose code has no range and a transaction parameter in no group.
    auto* lone = Add<ElavonIssuer>(in.t, ELAVON_ISSUERS);
    lone->codigo = 99;
    lone->codigo_func = 3;
    auto* stray = Add<ElavonParamTransacao>(in.t, ELAVON_PARAM_TRANSACOES);
    stray->codigo = 77;
    Graph graph;
    ExportaElavonGrafo(in.t, graph.g, graph.root);
    // Written into the graph, out of the root's reach.
    EXPECT_NE(BK_NOME_PRODUTO_Busca(graph.g, nullptr, ""), nullptr);
    EXPECT_NE(BK_ELAVON_NOME_TRN_Busca(graph.g, nullptr, ""), nullptr);
    ElavonTabela* out = nullptr;
    ASSERT_EQ(ImportaElavonGrafo(graph.g, graph.root, &out), 0);
    // Only issuer 7, reached through its ranges, comes back; issuer 99 is dropped.
    EXPECT_EQ(out->listas[ELAVON_ISSUERS].quantidade, 1);
    // Transaction parameters 11 and 12 come back through their group; the stray code 77 is
    // dropped.
    EXPECT_EQ(out->listas[ELAVON_PARAM_TRANSACOES].quantidade, 2);
    LiberaElavonTabela(&out);
    // Without a start node the table stays empty.
    ASSERT_EQ(ImportaElavonGrafo(graph.g, nullptr, &out), 0);
    EXPECT_EQ(out->listas[ELAVON_RANGES].quantidade, 0);
    LiberaElavonTabela(&out);
}

// Each case maps a table value to the graph and then maps the graph value back. When `back`
// differs from `table`, the mapping loses information: product type 5 goes to graph 0 and returns
// as 1, transaction 99 returns as 1, and PIN type 9 goes to 0 and returns as -1.
TEST(ElavonGrafo, ValueMappingsBothWays) {
    const struct {
        int32_t (*export_)(int32_t);
        int32_t (*import_)(int32_t);
        int32_t table;
        int32_t graph;
        int32_t back;  // what the import gives for graph
    } cases[] = {
        {ElavonTipoProdutoParaGrafo, ElavonTipoProdutoDeGrafo, 1, 0, 1},
        {ElavonTipoProdutoParaGrafo, ElavonTipoProdutoDeGrafo, 2, 1, 2},
        {ElavonTipoProdutoParaGrafo, ElavonTipoProdutoDeGrafo, 5, 0, 1},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 2, 3, 2},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 3, 2, 3},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 4, 4, 4},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 5, 9, 5},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 6, 5, 6},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 7, 6, 7},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 8, 7, 8},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 50, 8, 50},
        {ElavonTransacaoParaGrafo, ElavonTransacaoDeGrafo, 99, 1, 1},
        {ElavonCriptoPinParaGrafo, ElavonCriptoPinDeGrafo, 1, 1, 1},
        {ElavonCriptoPinParaGrafo, ElavonCriptoPinDeGrafo, 4, 4, 4},
        {ElavonCriptoPinParaGrafo, ElavonCriptoPinDeGrafo, 9, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.export_(c.table), c.graph) << c.table;
        EXPECT_EQ(c.import_(c.graph), c.back) << c.graph;
    }
    // Graph values with no mapping fall back to 1 for product type and transaction, and to -1 for
    // PIN encryption.
    EXPECT_EQ(ElavonTipoProdutoDeGrafo(7), 1);
    EXPECT_EQ(ElavonTransacaoDeGrafo(42), 1);
    EXPECT_EQ(ElavonCriptoPinDeGrafo(5), -1);
}

}  // namespace
