/*
 * Checks writing a graph to a DOT-style text file and reading it back, and the line parser beneath
 * the reader. Payloads are texts counted in g_live. Graphs get to_text and from_text callbacks
 * that turn payloads into a zv_data attribute and back, and id_attribute adds a zv_id attribute
 * after it. The DotText fixture saves a graph to a temporary file, destroying the graph, and loads
 * the file into a new one. Its TearDown needs every payload released, including those freed by a
 * load that fails and destroys its graph.
 */
#include "networks/graph_dot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/memory.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

// Payloads are ZV_MemMalloc texts. One starting with '!' has no text form; the text "NULL"
// reads back as no payload, with ZV_EBADMSG.
int g_live = 0;  // payloads made and not yet released

// Copies a view that need not end in NUL into a NUL-terminated buffer from ZV_MemMalloc.
char* copy_text(std::string_view text) {
    auto* copy = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(text.size() + 1)));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Each payload made here must reach free_payload, the graph's release callback, for g_live to
// return to zero.
void* new_payload(std::string_view text) {
    ++g_live;
    return copy_text(text);
}

void free_payload(void* payload) {
    --g_live;
    ZV_MemFree(payload);
}

// A payload starting with '!' gives null, which the writer shows as zv_data="NULL"; any other
// payload is copied.
char* to_text(void* payload) {
    const auto* text = static_cast<const char*>(payload);
    return text[0] == '!' ? nullptr : copy_text(text);
}

// The text "NULL" is refused with ZV_EBADMSG, so a file written from a payload without text fails
// to load; any other text, empty included, becomes a new counted payload.
void* from_text(const char* text, int32_t* status) {
    if (std::strcmp(text, "NULL") == 0) {
        *status = ZV_EBADMSG;
        return nullptr;
    }
    return new_payload(text);
}

// The parameter graph's form: zv_id="<length of the payload>" after each payload with a text,
// nothing for the graph itself.
int32_t id_attribute(ZV_Graph*, void* payload, char** text, int32_t* must_free) {
    *text = nullptr;
    // The graph-level call passes a null payload and gets no attribute. A payload without text
    // gets no zv_id either, so its node line has the writer's comma after zv_data followed
    // directly by "];".
    if (payload == nullptr || static_cast<const char*>(payload)[0] == '!') return 0;
    *text = copy_text("zv_id=\"" + std::to_string(std::strlen(static_cast<char*>(payload))) + "\"");
    *must_free = 1;
    return 0;
}

// Every graph here, including those a load fills, uses the same callbacks, so a graph read back
// writes the same attributes.
ZV_Graph* NewGraph() {
    return ZV_GraphSetAttrCallback(ZV_GraphCreate(free_payload, to_text, from_text, nullptr, 0, 0),
                                   id_attribute);
}

using Edges = std::vector<std::pair<int, int>>;

// Node ids follow payload order from 0 and edges name nodes by that index; adding the same edge
// twice keeps both.
ZV_Graph* MakeGraph(const std::vector<std::string>& payloads, const Edges& edges) {
    ZV_Graph* graph = NewGraph();
    std::vector<ZV_GraphNode*> nodes;
    for (const std::string& text : payloads)
        nodes.push_back(ZV_GraphAddNode(graph, new_payload(text)));
    for (auto [from, to] : edges) ZV_GraphAddEdge(nodes[from], nodes[to]);
    return graph;
}

// Payloads come in the node array's order, which for a loaded graph is the order its node lines
// were read.
std::vector<std::string> Payloads(ZV_Graph* graph) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < graph->nodes.count; ++i) {
        ZV_GraphNode* node = nullptr;
        ZV_ArrayGet(&graph->nodes, i, &node);
        texts.emplace_back(static_cast<const char*>(node->payload));
    }
    return texts;
}

// Edges come out grouped by source in node order, each source's targets in the order added, named
// by node id.
Edges EdgesOf(ZV_Graph* graph) {
    Edges edges;
    for (int32_t i = 0; i < graph->nodes.count; ++i) {
        ZV_GraphNode* node = nullptr;
        ZV_ArrayGet(&graph->nodes, i, &node);
        for (int32_t e = 0; e < node->targets.count; ++e) {
            ZV_GraphNode* target = nullptr;
            ZV_ArrayGet(&node->targets, e, &target);
            edges.emplace_back(node->id, target->id);
        }
    }
    return edges;
}

class DotText : public testing::Test {
  protected:
    void SetUp() override { g_live = 0; }
    // g_live is global, so each test starts from zero and must end there; a graph left undestroyed
    // fails the test here.
    void TearDown() override { EXPECT_EQ(g_live, 0) << "payloads not released"; }

    std::string Path() const { return dir_ / "grafo.dot"; }

    // Writes the graph whole and destroys it; the file's bytes.
    std::string Save(ZV_Graph* graph) {
        // ZV_OPEN_CREATE_ALWAYS replaces a file already at the path. The graph is destroyed even
        // when the save fails, so its payloads are still counted down.
        EXPECT_EQ(ZV_GraphSaveDot(graph, Path().c_str(), ZV_OPEN_CREATE_ALWAYS, 0), ZV_OK);
        ZV_GraphDestroy(graph);
        return zvtest::file_bytes(Path());
    }

    // Loads the file into a new graph: the result, and the graph when the load succeeded.
    int32_t Load(ZV_Graph** graph) {
        *graph = NewGraph();
        const int32_t result = ZV_GraphLoadDot(*graph, Path().c_str(), ZV_OPEN_EXISTING, 0);
        if (result != ZV_OK) *graph = nullptr;  // destroyed by the load
        return result;
    }

    zvtest::TempDir dir_;
};

TEST_F(DotText, WritesTheHeaderNodeLinesEdgeLinesAndTheClosingBrace) {
    ZV_Graph* graph = MakeGraph({"1;9;;1", "3;2;;00100034110020003419003000011", "!x"},
                                {{0, 1}, {0, 2}, {1, 2}, {0, 1}});
    // Edge lines follow all node lines, grouped by source: node 0's three edges in the order
    // added, then 1->2. zv_id is the payload's length, 6 for "1;9;;1".
    EXPECT_EQ(Save(graph),
              "digraph G {\n"
              "0 [zv_data=\"1;9;;1\",zv_id=\"6\"];\n"
              "1 [zv_data=\"3;2;;00100034110020003419003000011\",zv_id=\"34\"];\n"
              "2 [zv_data=\"NULL\",];\n"
              "0 -> 1\n"
              "0 -> 2\n"
              "0 -> 1\n"
              "1 -> 2\n"
              "}\n");
}

// A network table's graph file made under the service's umask 002 is still not the group's to
// write: a member of the folder's group may read it, its open for writing is refused.
TEST_F(DotText, AGraphFileIsNeverWritableByAnotherUser) {
    // The folder is opened to its group, so only the file's own mode decides what a member may do.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0750), 0);
    const mode_t previous = umask(002);
    Save(MakeGraph({"1;9;;1"}, {}));
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(Path().c_str(), &status), 0);
    // 0640 under umask 002 shows that the writer's mode leaves out group write itself, not through
    // the umask.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(zvtest::run_as_member(status.st_gid, [&] {
                  // The child returns 1 if the write open succeeds or fails with anything but
                  // EACCES, 2 if the read open fails, and 0 when both behave.
                  if (open(Path().c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                  const int fd = open(Path().c_str(), O_RDONLY);
                  return fd >= 0 && close(fd) == 0 ? 0 : 2;
              }),
              0);
}

TEST_F(DotText, GraphTextFollowsTheHeaderWithoutALineFeed) {
    ZV_Graph* graph = MakeGraph({"a"}, {});
    // The callback's text for a null payload is the graph text, written right after the header
    // line; a node's text follows its zv_data attribute.
    ZV_GraphSetAttrCallback(graph, [](ZV_Graph*, void* payload, char** text, int32_t* must_free) {
        *text = const_cast<char*>(payload == nullptr ? "rankdir=LR;" : "cor=\"azul\"");
        *must_free = 0;  // static texts: the writer must not release them
        return 0;
    });
    EXPECT_EQ(Save(graph), "digraph G {\nrankdir=LR;0 [zv_data=\"a\",cor=\"azul\"];\n}\n");
}

TEST_F(DotText, GraphReachableFromNodeZeroReadsBackTheSame) {
    // An empty payload, one with a space and one of 1500 characters all survive the trip.
    const std::vector<std::string> payloads = {"raiz", "1;4;;0001", "a b", "",
                                               std::string(1500, 'x')};
    // Every node is reachable from 0, through a duplicate edge, a self-loop and a cycle back to 0,
    // so the whole-graph write lists each node once and the reader can rebuild the same graph.
    const Edges edges = {{0, 3}, {0, 1}, {1, 2}, {1, 2}, {2, 2}, {2, 4}, {3, 4}, {4, 0}};
    Save(MakeGraph(payloads, edges));
    ZV_Graph* graph = nullptr;
    ASSERT_EQ(Load(&graph), ZV_OK);
    EXPECT_EQ(Payloads(graph), payloads);
    EXPECT_EQ(EdgesOf(graph), edges);
    ZV_GraphDestroy(graph);
}

TEST_F(DotText, PayloadTextsAreNotEscaped) {
    struct Case {
        std::string payload;
        std::string read_back;
    };
    const Case cases[] = {
        {"ab\",cd", "ab"},     // a double quote and a comma end the value
        {"ab];cd", "ab"},      // "];" ends the node statement
        {"ab\"", "ab"},        // its closing quote goes with the others
        {"a\"b,c", "a\"b,c"},  // a quote alone or a comma alone stays
        {"  ab  ", "ab"},      // values lose their blanks at both ends
        {"x=\"1\"", "x=\"1"},
    };
    for (const Case& c : cases) {
        Save(MakeGraph({c.payload}, {}));
        ZV_Graph* graph = nullptr;
        ASSERT_EQ(Load(&graph), ZV_OK) << c.payload;
        EXPECT_EQ(Payloads(graph), std::vector<std::string>{c.read_back}) << c.payload;
        ZV_GraphDestroy(graph);
    }
}

TEST_F(DotText, ALineFeedInAPayloadSplitsItsLineAndTheReadFails) {
    // The writer copies the line feed as it is, so the node line is split in two and neither half
    // matches the grammar.
    const std::string bytes = Save(MakeGraph({"ab\ncd"}, {}));
    EXPECT_EQ(bytes, "digraph G {\n0 [zv_data=\"ab\ncd\",zv_id=\"5\"];\n}\n");
    ZV_Graph* graph = nullptr;
    // Load sets graph to null because the failed load has destroyed it.
    EXPECT_EQ(Load(&graph), ZV_ERROR_GENERIC);
}

TEST_F(DotText, APayloadWithoutTextIsWrittenAsNullAndFailsTheLoadWhichDestroysTheGraph) {
    Save(MakeGraph({"a", "!sem texto", "c"}, {{0, 1}, {1, 2}}));
    EXPECT_NE(zvtest::file_bytes(Path()).find("1 [zv_data=\"NULL\",];\n"), std::string::npos);
    ZV_Graph* graph = nullptr;
    EXPECT_EQ(Load(&graph), ZV_EBADMSG);  // the from-text callback's status
    // Node 0 was read before the failure; the load released it with the graph (TearDown).
}

TEST_F(DotText, EmptyGraphWritesTheHeaderAndBraceAndReadsBackEmpty) {
    // Even a graph with no nodes gets the header and the closing brace.
    EXPECT_EQ(Save(NewGraph()), "digraph G {\n}\n");
    ZV_Graph* graph = nullptr;
    ASSERT_EQ(Load(&graph), ZV_OK);
    EXPECT_EQ(graph->nodes.count, 0);
    ZV_GraphDestroy(graph);

    // A file with no lines at all also loads, as a graph with no nodes.
    zvtest::put_file(Path(), "");  // an empty file too
    ASSERT_EQ(Load(&graph), ZV_OK);
    EXPECT_EQ(graph->nodes.count, 0);
    ZV_GraphDestroy(graph);
}

TEST_F(DotText, ReadsNamedNodesAndIgnoresEdgesWithoutTheirNodeLines) {
    // Names in the file need not be numbers. Nodes are made in the order of their lines that carry
    // zv_data, getting ids 0 and 1, and an edge counts only when both of its ends already have
    // node lines at that point.
    zvtest::put_file(Path(),
                     "digraph G{\r\n"
                     "\n"
                     "   \t\n"
                     "{\n"
                     "a [zv_data=\"A\"];\r\n"
                     "b -> a\n"                              // b has no node line yet
                     "  b  [zv_id=\"9\", zv_data=\"B\"];\n"  // the data need not come first
                     "c [rotulo=\"sem dados\"];\n"           // no data: no node
                     "a -> b\n"
                     "a -> c\n"
                     "b -> a;\n"  // the target is "a;"
                     "b->a\n"
                     "}\n");
    ZV_Graph* graph = nullptr;
    ASSERT_EQ(Load(&graph), ZV_OK);
    EXPECT_EQ(Payloads(graph), (std::vector<std::string>{"A", "B"}));
    // Only "a -> b" and "b->a" join known nodes; the others name b too early, c which has no node,
    // or the unknown target "a;".
    EXPECT_EQ(EdgesOf(graph), (Edges{{0, 1}, {1, 0}}));
    ZV_GraphDestroy(graph);
}

TEST_F(DotText, LinesOutsideTheGrammarFailTheLoad) {
    // Node and edge-source names stop at 18 characters and edge targets at 19, so each long-name
    // line is one past its limit; the rest are wrong headers or a node line without its closing
    // ";".
    for (const char* line : {"graph G {", "digraph H {", "0 [zv_data=\"a\"]", "strict digraph G {",
                             "0123456789012345678 [zv_data=\"a\"];", "0123456789012345678 -> 0",
                             "0 -> 01234567890123456789"}) {
        zvtest::put_file(Path(), std::string("digraph G {\n") + line + "\n}\n");
        ZV_Graph* graph = nullptr;
        EXPECT_EQ(Load(&graph), ZV_ERROR_GENERIC) << line;
    }
}

TEST_F(DotText, WholeGraphWriteListsANodeOnceForEachStartThatReachesIt) {
    // 2 is reached from 0 and from 1; 1 is not reached from 0.
    EXPECT_EQ(Save(MakeGraph({"n0", "n1", "n2"}, {{0, 2}, {1, 2}})),
              "digraph G {\n"
              "0 [zv_data=\"n0\",zv_id=\"2\"];\n"
              "2 [zv_data=\"n2\",zv_id=\"2\"];\n"
              "1 [zv_data=\"n1\",zv_id=\"2\"];\n"
              "2 [zv_data=\"n2\",zv_id=\"2\"];\n"
              "0 -> 2\n"
              "1 -> 2\n"
              "}\n");
}

TEST_F(DotText, WriteFromATraversalListsTheStartThenTheReachedNodesInIdOrder) {
    // From start 1, node 3 is reached and then 0 through 3; node 2 only points at 1, so it is left
    // out together with its edge.
    ZV_Graph* graph = MakeGraph({"n0", "n1", "n2", "n3"}, {{1, 3}, {3, 0}, {2, 1}});
    ZV_GraphNode* start = nullptr;
    ZV_ArrayGet(&graph->nodes, 1, &start);
    ZV_GraphTraversal* traversal = ZV_GraphTraverse(start);
    ASSERT_EQ(ZV_GraphSaveDotFrom(graph, traversal, Path().c_str(), ZV_OPEN_CREATE_ALWAYS, 0),
              ZV_OK);
    ZV_GraphTraversalFree(traversal);
    ZV_GraphDestroy(graph);
    // The start comes first and the reached nodes follow by id, 0 before 3; only edges leaving
    // listed nodes are written.
    EXPECT_EQ(zvtest::file_bytes(Path()),
              "digraph G {\n"
              "1 [zv_data=\"n1\",zv_id=\"2\"];\n"
              "0 [zv_data=\"n0\",zv_id=\"2\"];\n"
              "3 [zv_data=\"n3\",zv_id=\"2\"];\n"
              "1 -> 3\n"
              "3 -> 0\n"
              "}\n");
}

TEST_F(DotText, SaveReplacesAnOldFileAndPrintGivesTheSameText) {
    // A longer file is there first, so equality with the printed text shows that the save
    // truncates it.
    zvtest::put_file(Path(), std::string(500, '#'));
    ZV_Graph* graph = MakeGraph({"a", "b"}, {{0, 1}});
    testing::internal::CaptureStdout();
    // ZV_GraphPrintDot writes the same text to standard output and leaves the graph for Save to
    // write and destroy.
    ZV_GraphPrintDot(graph);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Save(graph), printed);
    EXPECT_EQ(printed.rfind("digraph G {\n", 0), 0u);
}

TEST_F(DotText, FailuresOfOpenAndWriteAreReported) {
    ZV_Graph* graph = MakeGraph({"a"}, {});
    const std::string missing = dir_ / "nao/existe.dot";
    // A folder missing from the path makes the open fail with ZV_ENOENT.
    EXPECT_EQ(ZV_GraphSaveDot(graph, missing.c_str(), ZV_OPEN_CREATE_ALWAYS, 0), ZV_ENOENT);
    {
        // While patch lives, every write call fails with ENOSPC, and the save passes that back as
        // ZV_ENOSPC.
        zvtest::SyscallsPatch patch;
        patch->write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        EXPECT_EQ(ZV_GraphSaveDot(graph, Path().c_str(), ZV_OPEN_CREATE_ALWAYS, 0), ZV_ENOSPC);
    }
    ZV_GraphDestroy(graph);

    ZV_Graph* loaded = NewGraph();
    ZV_GraphAddNode(loaded, new_payload("antes"));  // released by the failed load
    // The failed open still destroys the graph, so no ZV_GraphDestroy follows and TearDown finds
    // g_live at zero.
    EXPECT_EQ(ZV_GraphLoadDot(loaded, missing.c_str(), ZV_OPEN_EXISTING, 0), ZV_ENOENT);
}

// ---- The line grammar ---------------------------------------------------------------------

struct Parsed {
    std::string kind;  // "node", "edge" or ""
    std::string name;
    // Name-value pairs in the order the parser reports them.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Set for edges only; the edge's source goes in name.
    std::string target;
};

int32_t on_node(void* context, const char* name, const ZV_DotAttr* attributes, int32_t count) {
    auto* parsed = static_cast<Parsed*>(context);
    parsed->kind = "node";
    parsed->name = name;
    for (int32_t i = 0; i < count; ++i)
        parsed->attributes.emplace_back(attributes[i].name, attributes[i].value);
    return 0;
}

int32_t on_edge(void* context, const char* source, const char* target) {
    auto* parsed = static_cast<Parsed*>(context);
    parsed->kind = "edge";
    parsed->name = source;
    parsed->target = target;
    return 0;
}

TEST(DotParseLine, SplitsNodeAndEdgeStatements) {
    using Attrs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* line;
        int32_t result;
        Parsed parsed;
    };
    // Blanks around names and values are trimmed and text after "];" is ignored. An attribute with
    // an empty name is dropped, one without "=" gets an empty value, and a line with "];" is a
    // node even when it holds "->". Node and source names allow 18 characters, targets 19, and a
    // target keeps a trailing ";". Headers, braces and blank lines pass without a callback, but
    // the header must be "digraph G" with single spaces before an optional space and "{".
    const Case cases[] = {
        {"0 [zv_data=\"1;2;;x\",zv_id=\"2\"];\n",
         0,
         {"node", "0", Attrs{{"zv_data", "1;2;;x"}, {"zv_id", "2"}}, ""}},
        {" no1 [ a=\" v \"]; depois\n", 0, {"node", "no1", Attrs{{"a", "v"}}, ""}},
        {"n [\"\",=\"x\",b=\"y\"];", 0, {"node", "n", Attrs{{"b", "y"}}, ""}},
        {"n [zv_data=\"\"];", 0, {"node", "n", Attrs{{"zv_data", ""}}, ""}},
        {"n [sem_valor];", 0, {"node", "n", Attrs{{"sem_valor", ""}}, ""}},
        {"a -> b -> c];", 0, {"node", "a -> b -> c", Attrs{}, ""}},  // "];" wins
        {"012345678901234567 [x=\"1\"];", 0, {"node", "012345678901234567", Attrs{{"x", "1"}}, ""}},
        {"0123456789012345678 [x=\"1\"];", ZV_ERROR_GENERIC, {}},
        {"  10 ->  20 \t\r\n", 0, {"edge", "10", {}, "20"}},
        {"1->2;", 0, {"edge", "1", {}, "2;"}},
        {"012345678901234567 -> 0123456789012345678\n",
         0,
         {"edge", "012345678901234567", {}, "0123456789012345678"}},
        {"0123456789012345678 -> 1", ZV_ERROR_GENERIC, {}},
        {"1 -> 01234567890123456789", ZV_ERROR_GENERIC, {}},
        {"digraph G {\n", 0, {}},
        {"  digraph G{  \r\n", 0, {}},
        {"}", 0, {}},
        {"{\n", 0, {}},
        {"\r\n", 0, {}},
        {"", 0, {}},
        {"graph G {", ZV_ERROR_GENERIC, {}},
        {"digraph  G {", ZV_ERROR_GENERIC, {}},
        {"0 [zv_data=\"x\"]", ZV_ERROR_GENERIC, {}},
    };
    for (const Case& c : cases) {
        // A fresh Parsed for each case, so a line that calls no callback leaves every field empty.
        Parsed parsed;
        EXPECT_EQ(ZV_DotParseLine(c.line, &parsed, on_node, on_edge), c.result) << c.line;
        EXPECT_EQ(parsed.kind, c.parsed.kind) << c.line;
        EXPECT_EQ(parsed.name, c.parsed.name) << c.line;
        EXPECT_EQ(parsed.attributes, c.parsed.attributes) << c.line;
        EXPECT_EQ(parsed.target, c.parsed.target) << c.line;
    }
}

TEST(DotCutBefore, CopiesThePartBeforeTheDelimiterAndGivesTheOffsetPastIt) {
    struct Case {
        const char* text;
        const char* delimiter;
        int32_t size;
        std::string part;
        int32_t offset;
    };
    const Case cases[] = {
        {"abc->def", "->", 32, "abc", 5},
        {"abc->def", "];", 32, "abc->def", 8},  // absent: the whole text, its length
        {"abcdef];x", "];", 4, "abc", 8},       // the copy is cut, the offset is not
        {"];", "];", 32, "", 2},
        {"", "->", 32, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The buffer is filled with 'z' first, so reading it as a string proves the copy ends in a
        // NUL.
        std::memset(buffer, 'z', sizeof(buffer));
        // The offset is where parsing resumes: past the delimiter, 3 + 2 = 5 for "abc->def", or
        // the text's length when the delimiter is absent.
        EXPECT_EQ(ZV_DotCutBefore(c.text, buffer, c.size, c.delimiter), c.offset) << c.text;
        EXPECT_EQ(std::string(buffer), c.part) << c.text;
    }
}

}  // namespace
