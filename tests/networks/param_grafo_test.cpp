/*
 * Tests a graph of parameter nodes through its public calls. Each node carries an id and a typed
 * value: text, integer, boolean, or a binary record with a kind. Directed links join the nodes.
 * The tests cover the "type;id;name;value" text form and searches below a parent. They also cover
 * readers that check sizes, and a digest over root-to-leaf paths that ignores insertion order.
 * Graphs are saved to a `digraph` file and loaded back, and three callback walks are exercised.
 * Nodes added to a graph are never freed one by one; only the graph is released, while nodes
 * parsed from text are freed by the test.
 */
#include "networks/param_grafo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "networks/esquema.h"
#include "runtime/errors.h"
#include "runtime/integrity.h"
#include "runtime/memory.h"
#include "support/temp_dir.h"

namespace {

// Owns one graph for a test: creation must return 0, and release takes the pointer's address,
// which it sets to null (as checked after loading).
struct Grafo {
    BK_GrafoParam* handle = nullptr;
    Grafo() { EXPECT_EQ(BK_GrafoParamCria(&handle), 0); }
    ~Grafo() { BK_GrafoParamLibera(&handle); }
};

// The buffer starts empty, so a failed call yields "" after the expectation fails; a digest is 44
// characters, well inside the 65 bytes.
std::string hash_of(BK_GrafoParam* handle, const char* extra = nullptr) {
    char out[65] = "";
    EXPECT_EQ(BK_GrafoParamHash(handle, out, sizeof out, extra), 0);
    return out;
}

std::string text_form(BK_ParamNo* payload) {
    char* text = BK_ParamParaTexto(payload);
    std::string copy = text != nullptr ? text : "<none>";
    ZV_MemFree(text);
    return copy;
}

// Everything after the third semicolon is the value, so "a;b;c" keeps its semicolons. A boolean
// "7" reads back as 1, and a name in the third field ("x") is not kept.
TEST(ParamTexto, ReadsEachTypeBack) {
    struct Case {
        const char* text;
        int32_t type;
        int32_t id;
        std::string value;  // the value bytes, integers as their decimal text
    };
    const Case cases[] = {
        {"0;4;;a;b;c", 0, 4, "a;b;c"}, {"2;17;;7", 2, 17, "1"}, {"2;17;;0", 2, 17, "0"},
        {"1;24;;-5", 1, 24, "-5"},     {"0;1;x;", 0, 1, ""},
    };
    for (const auto& c : cases) {
        int32_t status = -99;
        BK_ParamNo* payload = BK_ParamDeTexto(c.text, &status);
        ASSERT_NE(payload, nullptr) << c.text;
        // On success the status is left untouched, so the -99 sentinel shows no write.
        EXPECT_EQ(status, -99) << c.text;
        EXPECT_EQ(payload->type, c.type) << c.text;
        EXPECT_EQ(payload->id, c.id) << c.text;
        EXPECT_STREQ(payload->name, "");
        if (c.type == 0) {
            EXPECT_EQ(std::string(static_cast<char*>(payload->value)), c.value) << c.text;
            // A text value's size counts its terminating NUL: "a;b;c" has size 6.
            EXPECT_EQ(payload->size, static_cast<int32_t>(c.value.size() + 1));
        } else {
            int32_t number = 0;
            ASSERT_EQ(BK_ParamLeInt(payload, &number), 1);
            EXPECT_EQ(std::to_string(number), c.value) << c.text;
        }
        // A parsed node belongs to no graph, so the caller frees the value first and then the
        // node.
        ZV_MemFree(payload->value);
        ZV_MemFree(payload);
    }
}

// The cases are a form with only three fields, an unknown type 7, and a binary record of unknown
// kind 99; each yields null plus its own status.
TEST(ParamTexto, RefusesBadForms) {
    const struct {
        const char* text;
        int32_t status;
    } cases[] = {
        {"0;4;abc", ZV_EBFONT},
        {"7;4;;x", ZV_ESPIPE},
        {"3;99;;0010003abc", ZV_ENOSYS},
    };
    for (const auto& c : cases) {
        int32_t status = 0;
        EXPECT_EQ(BK_ParamDeTexto(c.text, &status), nullptr) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
}

// A given name ("EMPRESA") never shows in the text form. A range record is written as fields of a
// 3-digit number, a 4-digit length and the bytes: 001/0003/411, 002/0003/419, 003/0001/1.
TEST(ParamTexto, WritesEachType) {
    Grafo g;
    BK_RegRangeBin range{"411", "419", 1};
    const struct {
        BK_ParamNo* payload;
        const char* text;
    } cases[] = {
        {BK_ParamAdicionaTexto(g.handle, 4, "EMP;1", "EMPRESA"), "0;4;;EMP;1"},
        {BK_ParamAdicionaInt(g.handle, 24, -5, nullptr), "1;24;;-5"},
        {BK_ParamAdicionaBool(g.handle, 17, 9, nullptr), "2;17;;1"},
        {BK_ParamAdiciona(g.handle, 3, RANGE_BIN, &range, sizeof range, nullptr),
         "3;2;;0010003411002000341900300011"},
        {BK_ParamAdiciona(g.handle, 3, 99, "abcd", 4, nullptr), "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_form(c.payload), c.text);
    // A boolean keeps the value it was given; the text form gives 0 or 1.
    int32_t whole = 0;
    // The third case is the boolean added with 9.
    ASSERT_EQ(BK_ParamLeInt(cases[2].payload, &whole), 1);
    EXPECT_EQ(whole, 9);
}

// The pairs `",` and `];` and both line breaks are refused. So is a record whose key holds `",`. A
// refused add leaves the node count at 0, while lone quotes, semicolons and brackets pass.
TEST(ParamAdiciona, RefusesTextsThatWouldNotReadBack) {
    Grafo g;
    const char* refused[] = {"a\",b", "x];y", "a\rb", "a\nb"};
    for (const char* text : refused)
        EXPECT_EQ(BK_ParamAdicionaTexto(g.handle, 4, text, nullptr), nullptr) << text;
    BK_RegCriptoPp record{1, "ab", "k\",x"};
    EXPECT_EQ(BK_ParamAdiciona(g.handle, 3, CRIPTO_SENHA_PP, &record, sizeof record, nullptr),
              nullptr);
    EXPECT_EQ(ZV_ArrayCount(&g.handle->graph->nodes), 0);
    EXPECT_NE(BK_ParamAdicionaTexto(g.handle, 4, "a\"b;c]", nullptr), nullptr);
}

// With a parent, the search looks only at nodes reached from it, at any depth: `below` is two
// links under `parent`. The parent itself never matches. With a null parent the whole graph is
// searched, and `outside`, the first matching node added, wins; "e1" shows the match is
// case-sensitive.
TEST(ParamBusca, WithParentNeverReturnsTheParent) {
    Grafo g;
    BK_ParamNo* root = BK_ParamAdicionaInt(g.handle, 9, 1, nullptr);
    BK_ParamNo* outside = BK_ParamAdicionaTexto(g.handle, 4, "E1", nullptr);
    BK_ParamNo* parent = BK_ParamAdicionaTexto(g.handle, 4, "E1", nullptr);
    BK_ParamNo* middle = BK_ParamAdicionaInt(g.handle, 24, 1, nullptr);
    BK_ParamNo* below = BK_ParamAdicionaTexto(g.handle, 4, "E1", nullptr);
    ASSERT_EQ(BK_ParamLiga(root, outside), 0);
    ASSERT_EQ(BK_ParamLiga(root, parent), 0);
    ASSERT_EQ(BK_ParamLiga(parent, middle), 0);
    ASSERT_EQ(BK_ParamLiga(middle, below), 0);
    EXPECT_EQ(BK_ParamBuscaTexto(g.handle, parent, 4, "E1"), below);
    EXPECT_EQ(BK_ParamBuscaTexto(g.handle, middle, 4, "E1"), below);
    EXPECT_EQ(BK_ParamBuscaTexto(g.handle, below, 4, "E1"), nullptr);
    EXPECT_EQ(BK_ParamBuscaTexto(g.handle, nullptr, 4, "E1"), outside);
    EXPECT_EQ(BK_ParamBuscaTexto(g.handle, nullptr, 4, "e1"), nullptr);
    EXPECT_EQ(BK_ParamBuscaInt(g.handle, root, 24, 1), middle);
    EXPECT_EQ(BK_ParamBuscaId(g.handle, parent, 24), middle);
    EXPECT_EQ(BK_ParamBuscaIdGrafo(g.handle, 9), root);
    // A null child is refused with `ZV_ENOMEM`.
    EXPECT_EQ(BK_ParamLiga(root, nullptr), ZV_ENOMEM);
}

// `BK_ParamLeTexto` truncates to fit: "ABCDEF" into 4 bytes gives "ABC" and a NUL, with return 1.
// Reading a text node as an integer returns 0 and leaves the output as it was. Reading 0x1234 as a
// boolean stores only its low byte, 0x34. A null node gives 0.
TEST(ParamLe, CopiesOnlyRightSizes) {
    Grafo g;
    BK_ParamNo* text = BK_ParamAdicionaTexto(g.handle, 4, "ABCDEF", nullptr);
    BK_ParamNo* number = BK_ParamAdicionaInt(g.handle, 24, 0x1234, nullptr);
    char buffer[4] = "zz";
    EXPECT_EQ(BK_ParamLeTexto(text, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "ABC");
    int32_t out = -7;
    EXPECT_EQ(BK_ParamLeInt(text, &out), 0);
    EXPECT_EQ(out, -7);
    EXPECT_EQ(BK_ParamLeBool(number, &out), 1);
    EXPECT_EQ(out, 0x34);
    EXPECT_EQ(BK_ParamLeInt(nullptr, &out), 0);
}

// Builds root → a → {b, c}, c → b in the given node order.
std::string diamond_hash(bool reversed, int32_t leaf_value = 3, const char* extra = nullptr) {
    // Links root→a, a→b, a→c. `reversed` changes both the order in which nodes are added and the
    // order of the links. `leaf_value` changes b's value, and `extra` is passed on to the digest.
    Grafo g;
    BK_ParamNo* root = BK_ParamAdicionaInt(g.handle, 9, 1, nullptr);
    BK_ParamNo *a, *b, *c;
    if (!reversed) {
        a = BK_ParamAdicionaTexto(g.handle, 4, "A", nullptr);
        b = BK_ParamAdicionaInt(g.handle, 24, leaf_value, nullptr);
        c = BK_ParamAdicionaBool(g.handle, 17, 1, nullptr);
    } else {
        c = BK_ParamAdicionaBool(g.handle, 17, 1, nullptr);
        b = BK_ParamAdicionaInt(g.handle, 24, leaf_value, nullptr);
        a = BK_ParamAdicionaTexto(g.handle, 4, "A", nullptr);
    }
    if (!reversed) {
        BK_ParamLiga(root, a);
        BK_ParamLiga(a, b);
        BK_ParamLiga(a, c);
    } else {
        BK_ParamLiga(a, c);
        BK_ParamLiga(root, a);
        BK_ParamLiga(a, b);
    }
    return hash_of(g.handle, extra);
}

// Both orders give one digest, while a changed leaf value or a changed extra text gives another.
TEST(GrafoHash, IsOrderFreeAndFollowsEveryValue) {
    const std::string base = diamond_hash(false);
    EXPECT_EQ(base.size(), 44u);
    EXPECT_EQ(diamond_hash(true), base);
    EXPECT_NE(diamond_hash(false, 4), base);
    EXPECT_NE(diamond_hash(false, 3, "20261212"), base);
    EXPECT_NE(diamond_hash(false, 3, "20261212"), diamond_hash(false, 3, "20261213"));
}

// Worked digest for one node. Its text "1;9;;1" is summed under "SECAO"/"VARIAVEL" and finalised
// to text. That text is summed again the same way into the graph digest.
TEST(GrafoHash, SingleRootIsOnePathDigest) {
    Grafo g;
    BK_ParamAdicionaInt(g.handle, 9, 1, nullptr);
    uint8_t path[ZV_INTEGRITY_SUM_SIZE];
    IniciaHashIntegridade(path);
    AcumulaHashIntegridade(path, "SECAO", "VARIAVEL", "1;9;;1");
    char path_text[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(path_text, path);
    uint8_t sum[ZV_INTEGRITY_SUM_SIZE];
    IniciaHashIntegridade(sum);
    AcumulaHashIntegridade(sum, "SECAO", "VARIAVEL", path_text);
    char expected[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(expected, sum);
    EXPECT_EQ(hash_of(g.handle), expected);
}

TEST(GrafoHash, NodeWithTwoParentsCountsInTheFirstPathOnly) {
    // root → a → x and root → b → x: the search enters x once, through a, so b is a leaf.
    Grafo two;
    BK_ParamNo* root = BK_ParamAdicionaInt(two.handle, 9, 1, nullptr);
    BK_ParamNo* a = BK_ParamAdicionaTexto(two.handle, 4, "A", nullptr);
    BK_ParamNo* b = BK_ParamAdicionaTexto(two.handle, 4, "B", nullptr);
    BK_ParamNo* x = BK_ParamAdicionaInt(two.handle, 24, 5, nullptr);
    BK_ParamLiga(root, a);
    BK_ParamLiga(root, b);
    BK_ParamLiga(a, x);
    BK_ParamLiga(b, x);
    // x is entered through a only, and b, which has an out-edge, is no leaf: the one path
    // digest is that of root → a → x, as in the graph where b hangs nowhere.
    Grafo tree;
    root = BK_ParamAdicionaInt(tree.handle, 9, 1, nullptr);
    a = BK_ParamAdicionaTexto(tree.handle, 4, "A", nullptr);
    b = BK_ParamAdicionaTexto(tree.handle, 4, "B", nullptr);
    x = BK_ParamAdicionaInt(tree.handle, 24, 5, nullptr);
    BK_ParamLiga(root, a);
    BK_ParamLiga(a, x);
    EXPECT_EQ(hash_of(two.handle), hash_of(tree.handle));
}

// Every refusal here leaves the output buffer unchanged. The refusals are an empty graph, a null
// handle, verifying an empty graph, and an output size of 0. A digest that is not base64 gives
// `ZV_EBADMSG` instead.
TEST(GrafoHash, RefusesMissingPieces) {
    Grafo empty;
    char out[65] = "keep";
    EXPECT_EQ(BK_GrafoParamHash(empty.handle, out, sizeof out, nullptr), ZV_EINVAL);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(BK_GrafoParamHash(nullptr, out, sizeof out, nullptr), ZV_EINVAL);
    EXPECT_EQ(BK_GrafoParamVerificaHash(empty.handle, "x", nullptr), ZV_EINVAL);
    BK_ParamAdicionaInt(empty.handle, 9, 1, nullptr);
    EXPECT_EQ(BK_GrafoParamHash(empty.handle, out, 0, nullptr), ZV_EINVAL);
    EXPECT_EQ(BK_GrafoParamVerificaHash(empty.handle, "not base64!", nullptr), ZV_EBADMSG);
}

TEST(GrafoArquivo, SavedGraphLoadsAndChecksItsDigest) {
    zvtest::TempDir dir;
    const std::string path = dir / "grafo.dot";
    std::string digest;
    {
        Grafo g;
        BK_ParamNo* root = BK_ParamAdicionaInt(g.handle, 9, 1, "PONTO_INICIAL");
        BK_ParamNo* company = BK_ParamAdicionaTexto(g.handle, 4, "EMP;01", "EMPRESA");
        BK_ParamNo* flag = BK_ParamAdicionaBool(g.handle, 21, 1, "PERM_TRN_OFFLINE");
        BK_ParamLiga(root, company);
        BK_ParamLiga(company, flag);
        ASSERT_EQ(BK_GrafoParamGrava(g.handle, path.c_str()), 0);
        digest = hash_of(g.handle, "x");
    }
    // Nodes are written by index with their text form and id, followed by "from -> to" lines;
    // names such as "PONTO_INICIAL" are not written.
    EXPECT_EQ(zvtest::file_bytes(path),
              "digraph G {\n"
              "0 [zv_data=\"1;9;;1\",zv_id=\"9\"];\n"
              "1 [zv_data=\"0;4;;EMP;01\",zv_id=\"4\"];\n"
              "2 [zv_data=\"2;21;;1\",zv_id=\"21\"];\n"
              "0 -> 1\n"
              "1 -> 2\n"
              "}\n");
    BK_GrafoParam* loaded = nullptr;
    ASSERT_EQ(BK_GrafoParamCarrega(&loaded, path.c_str()), 0);
    // The digest was taken with extra "x", so it must be verified with the same "x".
    EXPECT_EQ(BK_GrafoParamVerificaHash(loaded, digest.c_str(), "x"), 0);
    BK_ParamNo* company = BK_ParamBuscaTexto(loaded, nullptr, 4, "EMP;01");
    ASSERT_NE(company, nullptr);
    EXPECT_EQ(BK_ParamBuscaBool(loaded, company, 21, 1)->id, 21);
    BK_GrafoParamLibera(&loaded);
    EXPECT_EQ(loaded, nullptr);

    std::string bytes = zvtest::file_bytes(path);
    // Turning the flag from 1 to 0 still loads, but the digest no longer matches.
    bytes.replace(bytes.find("2;21;;1"), 7, "2;21;;0");
    zvtest::put_file(path, bytes);
    ASSERT_EQ(BK_GrafoParamCarrega(&loaded, path.c_str()), 0);
    EXPECT_EQ(BK_GrafoParamVerificaHash(loaded, digest.c_str(), "x"), ZV_EBADMSG);
    BK_GrafoParamLibera(&loaded);

    // A node of unknown type 7 fails the load with the same status as parsing text, and no graph
    // is returned.
    zvtest::put_file(path, "digraph G {\n0 [zv_data=\"7;1;;x\"];\n}\n");
    EXPECT_EQ(BK_GrafoParamCarrega(&loaded, path.c_str()), ZV_ESPIPE);
    EXPECT_EQ(loaded, nullptr);
}

// Saving from b writes only b and what it reaches, b first. Nodes keep their graph indices (2, 1),
// and root 0 is left out.
TEST(GrafoArquivo, SavesFromANodeOnlyItsReach) {
    zvtest::TempDir dir;
    const std::string path = dir / "parte.dot";
    Grafo g;
    BK_ParamNo* root = BK_ParamAdicionaInt(g.handle, 9, 1, nullptr);
    BK_ParamNo* a = BK_ParamAdicionaTexto(g.handle, 4, "A", nullptr);
    BK_ParamNo* b = BK_ParamAdicionaInt(g.handle, 24, 2, nullptr);
    BK_ParamLiga(root, b);
    BK_ParamLiga(b, a);
    ASSERT_EQ(BK_GrafoParamGravaDe(g.handle, b, path.c_str()), 0);
    EXPECT_EQ(zvtest::file_bytes(path),
              "digraph G {\n"
              "2 [zv_data=\"1;24;;2\",zv_id=\"24\"];\n"
              "1 [zv_data=\"0;4;;A\",zv_id=\"4\"];\n"
              "2 -> 1\n"
              "}\n");
}

// Collects each visited value as text; returns 0 for every node.
int32_t count_each(BK_GrafoParam*, BK_ParamNo* payload, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(static_cast<char*>(payload->value));
    return 0;
}

// Records the ids along the path, dot-separated, and returns 1.
int32_t record_path(BK_GrafoParam*, BK_ParamNo*, BK_ParamNo** path, int32_t length, void* extra) {
    std::string line;
    for (int32_t i = 0; i < length; ++i) line += std::to_string(path[i]->id) + ".";
    static_cast<std::vector<std::string>*>(extra)->push_back(line);
    return 1;
}

// Counts calls; passes a child only while its id is below the limit.
int32_t child_below(void* user, BK_ParamNo* child, void* value) {
    ++*static_cast<int*>(user);
    return child->id < *static_cast<int32_t*>(value) ? 1 : 0;
}

TEST(ParamWalks, EachPathsAndChildren) {
    Grafo g;
    BK_ParamNo* root = BK_ParamAdicionaTexto(g.handle, 4, "R", nullptr);
    BK_ParamNo* a = BK_ParamAdicionaTexto(g.handle, 5, "A", nullptr);
    BK_ParamNo* b = BK_ParamAdicionaTexto(g.handle, 4, "B", nullptr);
    BK_ParamNo* c = BK_ParamAdicionaTexto(g.handle, 4, "C", nullptr);
    BK_ParamLiga(root, a);
    BK_ParamLiga(a, b);
    BK_ParamLiga(root, c);
    std::vector<std::string> each;
    // Only id-4 nodes reached from root are visited, root included, in depth-first order: R, then
    // B under A (id 5, skipped), then C.
    EXPECT_EQ(BK_ParamParaCada(g.handle, &each, root, 4, count_each), 1);
    EXPECT_EQ(each, (std::vector<std::string>{"R", "B", "C"}));
    std::vector<std::string> paths;
    EXPECT_EQ(BK_ParamCaminhos(g.handle, &paths, root, record_path), 1);
    // Each node is reported on entry with its full path, so prefixes appear before longer paths:
    // root, root→a, root→a→b, root→c.
    EXPECT_EQ(paths, (std::vector<std::string>{"4.", "4.5.", "4.5.4.", "4.4."}));
    int calls = 0;
    int32_t limit = 5;
    // Children are tried in link order and the walk stops at the first refusal. With limit 5, a
    // (id 5) fails on the first call, giving 0; with limit 6 both a and c pass in 2 calls, giving
    // 1.
    EXPECT_EQ(BK_ParamFilhos(&calls, &limit, root, child_below), 0);
    EXPECT_EQ(calls, 1);
    limit = 6;
    calls = 0;
    EXPECT_EQ(BK_ParamFilhos(&calls, &limit, root, child_below), 1);
    EXPECT_EQ(calls, 2);
    // Only the values are compared, not the ids: b (id 4) and b2 (id 9) both hold "B" and compare
    // equal.
    EXPECT_EQ(BK_ParamIgualValor(b, c), 0);
    EXPECT_EQ(BK_ParamIgualValor(root, b), 0);
    BK_ParamNo* b2 = BK_ParamAdicionaTexto(g.handle, 9, "B", nullptr);
    EXPECT_EQ(BK_ParamIgualValor(b, b2), 1);
    EXPECT_EQ(BK_ParamIgualValor(b, nullptr), 0);
}

}  // namespace
