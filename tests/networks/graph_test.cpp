/*
 * Exercises the graph API through a small wrapper that builds n nodes whose payloads are their
 * indices, plus any listed edges. The tests check node ids, edge lists, release order on destroy,
 * first-match finds, depth traversals, id-ordered visits and path searches. Payloads are integers
 * stored in the pointer value, so assertions compare numbers, not memory. The two release
 * callbacks append tagged strings to one global log, which a test clears before reading. Callback
 * helpers get their expectation through the void* user argument, and each test frees the
 * traversals it creates.
 */
#include "networks/graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"

namespace {

// Payloads are small numbers carried in the pointer; the callbacks log what they release.
void* P(intptr_t n) {
    // Nothing is allocated: P(3) yields a pointer whose value is 3, and N turns it back into 3.
    return reinterpret_cast<void*>(n);
}
intptr_t N(const void* payload) {
    return reinterpret_cast<intptr_t>(payload);
}

// Shared by both release callbacks and kept across tests, so a test that inspects it must clear it
// first.
std::vector<std::string> g_released;

void release_payload(void* payload) {
    // Payload 2 is logged as "p2", so payload entries stay apart from edge data entries.
    g_released.push_back("p" + std::to_string(N(payload)));
}
void release_datum(int32_t datum) {
    // Edge data get a "d" prefix, so d7 and p7 never collide in the log.
    g_released.push_back("d" + std::to_string(datum));
}

// A graph of n nodes with payloads 0 .. n-1 and the given edges {from, to, datum}.
struct Edge {
    int from;
    int to;
    // Stored with the edge by ZV_GraphAddEdgeData; the destroy test expects a zero datum never to
    // reach release_datum.
    int32_t datum;
};

class Graph {
  public:
    explicit Graph(int n, std::vector<Edge> edges = {}) {
        // Only the payload and datum release callbacks are set; the other two callback slots are
        // null and both trailing integers are zero.
        graph_ = ZV_GraphCreate(release_payload, nullptr, nullptr, release_datum, 0, 0);
        // Nodes are added in index order, so nodes_[i] carries payload i and, as the first test
        // checks, id i.
        for (int i = 0; i < n; ++i) nodes_.push_back(ZV_GraphAddNode(graph_, P(i)));
        // from and to index nodes_ directly, so both must be below n.
        for (const Edge& e : edges) ZV_GraphAddEdgeData(nodes_[e.from], nodes_[e.to], e.datum);
    }
    // Destroying the graph fires the release callbacks, so the scope of a Graph decides when the
    // log fills.
    ~Graph() { ZV_GraphDestroy(graph_); }
    // Copies are forbidden because two copies would destroy the same ZV_Graph twice.
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ZV_Graph* get() { return graph_; }
    ZV_GraphNode* operator[](int id) { return nodes_[id]; }

  private:
    ZV_Graph* graph_;
    std::vector<ZV_GraphNode*> nodes_;
};

// Reads the targets array one element at a time through ZV_ArrayGet, so ids come back in insertion
// order, duplicates included.
std::vector<int> Targets(const ZV_GraphNode* node) {
    std::vector<int> ids;
    for (int32_t e = 0; e < node->targets.count; ++e) {
        ZV_GraphNode* target = nullptr;
        ZV_ArrayGet(&node->targets, e, &target);
        ids.push_back(target->id);
    }
    return ids;
}

// Asks for the depth of every id from 0 to count-1; per the reach test, an unreached node reports
// -1.
std::vector<int> Depths(const ZV_GraphTraversal* traversal) {
    std::vector<int> depths;
    for (int32_t id = 0; id < traversal->count; ++id)
        depths.push_back(ZV_GraphTraversalDepth(traversal->depths, id));
    return depths;
}

TEST(Graph, NodesTakeIdsInCreationOrderAndCarryTheirPayload) {
    Graph g(3);
    for (int id = 0; id < 3; ++id) {
        EXPECT_EQ(ZV_GraphNodeId(g[id]), id);
        EXPECT_EQ(N(ZV_GraphNodeData(g[id])), id);
        EXPECT_EQ(g[id]->graph, g.get());
    }
    EXPECT_EQ(ZV_ArrayCount(&g.get()->nodes), 3);
    EXPECT_EQ(g.get()->nodes.element_size, static_cast<int32_t>(sizeof(void*)));
}

// Edge {0,2,0} has a zero datum and logs nothing. Node 0 yields d5 then p0, node 1 only p1, and
// node 2 d7 then p2.
TEST(Graph, DestroyReleasesTheNonZeroDataAndThePayloadsInIdOrder) {
    g_released.clear();
    { Graph g(3, {{0, 1, 5}, {0, 2, 0}, {2, 0, 7}}); }
    // In id order: the node's non-zero data, then its payload.
    EXPECT_EQ(g_released, (std::vector<std::string>{"d5", "p0", "p1", "d7", "p2"}));
}

TEST(Graph, EdgesKeepTheirOrderAndDuplicatesAndNeedBothEnds) {
    Graph g(3);
    EXPECT_EQ(ZV_GraphAddEdge(g[0], g[2]), 1);
    EXPECT_EQ(ZV_GraphAddEdgeData(g[0], g[1], 9), 1);
    EXPECT_EQ(ZV_GraphAddEdge(g[0], g[2]), 1);
    EXPECT_EQ(ZV_GraphAddEdge(g[0], nullptr), 0);
    EXPECT_EQ(ZV_GraphAddEdge(nullptr, g[0]), 0);
    // ZV_GraphLink adds both directions, as the expected targets {2} for node 1 and {1} for node 2
    // show; a null end adds nothing.
    ZV_GraphLink(g[1], g[2]);
    ZV_GraphLink(g[1], nullptr);
    EXPECT_EQ(Targets(g[0]), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(Targets(g[1]), std::vector<int>{2});
    EXPECT_EQ(Targets(g[2]), std::vector<int>{1});
    // data holds one datum per edge, including edges added without one, so it grows in step with
    // targets.
    EXPECT_EQ(g[0]->data.count, 3);
    EXPECT_EQ(ZV_GraphHasEdgeTo(g[0], 1), 1);
    EXPECT_EQ(ZV_GraphHasEdgeTo(g[2], 0), 0);
}

// Returns 0 for a match, which is what the find calls stop on; any non-zero value means keep
// looking.
int32_t datum_is(ZV_GraphNode*, ZV_GraphNode*, int32_t datum, void* wanted) {
    return datum == *static_cast<int32_t*>(wanted) ? 0 : 1;
}

// Compares payload parity with the wanted value: with wanted 1, payloads 1 and 3 match.
int32_t payload_is(ZV_GraphNode* node, void* wanted) {
    return N(node->payload) % 2 == *static_cast<intptr_t*>(wanted) ? 0 : 1;
}

TEST(Graph, FindsGiveTheFirstMatchInEdgeOrIdOrder) {
    Graph g(5, {{0, 3, 4}, {0, 1, 4}, {0, 2, 8}});
    int32_t four = 4;
    int32_t none = 6;
    // Edges 0→3 and 0→1 both carry 4; target 3 wins because its edge comes first, though 1 has the
    // lower id.
    EXPECT_EQ(ZV_GraphFindEdge(g[0], datum_is, &four), g[3]);
    EXPECT_EQ(ZV_GraphFindEdge(g[0], datum_is, &none), nullptr);
    intptr_t odd = 1;
    intptr_t even = 0;
    EXPECT_EQ(ZV_GraphFindNode(&g.get()->nodes, payload_is, &odd), g[1]);
    // The search resumes after the given node in id order. From 1 the next odd payload is 3, and
    // after 3 none is left among ids 0 to 4.
    EXPECT_EQ(ZV_GraphFindNextNode(g[1], payload_is, &odd), g[3]);
    EXPECT_EQ(ZV_GraphFindNextNode(g[3], payload_is, &odd), nullptr);
    EXPECT_EQ(ZV_GraphFindNextNode(g[2], payload_is, &even), g[4]);  // the given node is skipped
}

TEST(Graph, ReachGivesShortestDepthsAndMinusOneForNodesNotReached) {
    // 0 → 1 → 2 → 3, a short cut 0 → 2, node 4 only points into the reach, 5 stands alone.
    Graph g(6, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {0, 2, 0}, {4, 0, 0}, {3, 0, 0}});
    ZV_GraphTraversal* t = ZV_GraphTraverse(g[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ZV_GraphTraversalStart(t), g[0]);
    // The shortcut 0→2 gives node 2 depth 1 instead of 2, so node 3 gets depth 2. The back edges
    // 3→0 and 4→0 leave depth 0 alone, and 4 and 5 stay at -1.
    EXPECT_EQ(Depths(t), (std::vector<int>{0, 1, 1, 2, -1, -1}));
    ZV_GraphTraversalFree(t);
    EXPECT_EQ(ZV_GraphTraverse(nullptr), nullptr);
}

// Unlike the find callbacks, a non-zero return here accepts the edge: odd data are followed and
// even ones are not.
int32_t odd_datum(ZV_GraphNode*, ZV_GraphNode*, int32_t datum, void*) {
    return datum % 2;
}

TEST(Graph, FilteredReachFollowsOnlyTheAcceptedEdges) {
    Graph g(4, {{0, 1, 1}, {0, 2, 2}, {2, 3, 1}, {1, 3, 2}});
    ZV_GraphTraversal* t = ZV_GraphTraverseFiltered(g[0], odd_datum, nullptr);
    ASSERT_NE(t, nullptr);
    // Only 0→1 passes. Node 2 is never reached, so its odd edge to 3 is never tried, and 1→3
    // carries an even datum.
    EXPECT_EQ(Depths(t), (std::vector<int>{0, 1, -1, -1}));
    ZV_GraphTraversalFree(t);
}

// Logs the payloads visited and stops at the payload given.
struct VisitLog {
    std::vector<int> seen;
    intptr_t stop_at = -1;
};

// Returning 0 stops the visit at the payload equal to stop_at; the default -1 matches no payload,
// so the visit runs to the end.
int32_t log_visit(ZV_GraphTraversal*, ZV_GraphNode* node, void* user) {
    auto* log = static_cast<VisitLog*>(user);
    log->seen.push_back(static_cast<int>(N(node->payload)));
    return N(node->payload) == log->stop_at ? 0 : 1;
}

TEST(Graph, VisitGoesInIdOrderAfterTheStartAndNeverReturnsTheStart) {
    // From 3: breadth first would meet 4 before 0, the visit takes id order.
    Graph g(5, {{3, 4, 0}, {4, 0, 0}, {3, 1, 0}});
    ZV_GraphTraversal* t = ZV_GraphTraverse(g[3]);
    ASSERT_NE(t, nullptr);
    struct Case {
        intptr_t stop_at;
        std::vector<int> seen;
        int found;  // -1: none
    };
    // The reach from 3 is {3, 4, 0, 1}, reported as the start first and then by id: 0, 1, 4.
    // Stopping at 1 returns node 1 after 0 and 1 were seen.
    const Case cases[] = {
        {-1, {3, 0, 1, 4}, -1},
        {3, {3, 0, 1, 4}, -1},  // the start's answer is ignored
        {1, {3, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        VisitLog log{{}, c.stop_at};
        ZV_GraphNode* found = ZV_GraphVisit(t, log_visit, &log);
        EXPECT_EQ(log.seen, c.seen) << "stop at " << c.stop_at;
        EXPECT_EQ(found, c.found < 0 ? nullptr : g[c.found]);
    }
    ZV_GraphTraversalFree(t);
}

TEST(Graph, WholeVisitStartsAgainAtTheLowestIdNotReached) {
    struct Case {
        const char* name;
        int nodes;
        std::vector<Edge> edges;
        std::vector<int> seen;
    };
    // A node reached earlier can be visited again under a later start. In the second case, 0
    // reaches 2, and the restart at 1 meets 2 again. In the last case, the start at 2 meets 0
    // again.
    const Case cases[] = {
        {"empty", 0, {}, {}},
        {"node 2 from 0 and from 1", 3, {{0, 2, 0}, {1, 2, 0}}, {0, 2, 1, 2}},
        {"one component", 3, {{0, 2, 0}, {2, 1, 0}}, {0, 1, 2}},
        {"a later start reaches an earlier one", 3, {{2, 0, 0}}, {0, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        Graph g(c.nodes, c.edges);
        VisitLog log;
        // ZV_OK even for the empty graph, where no callback runs.
        EXPECT_EQ(ZV_GraphVisitWhole(g.get(), log_visit, &log), ZV_OK) << c.name;
        EXPECT_EQ(log.seen, c.seen) << c.name;
    }
}

// Logs each node entered with its path; stops at the payload given.
struct PathLog {
    std::vector<std::vector<int>> paths;
    intptr_t stop_at = -1;
};

// Records the ids from the start down to node; the path's last element must be node itself.
int32_t log_path(ZV_GraphNode* node, ZV_GraphNode** path, int32_t length, void* user) {
    auto* log = static_cast<PathLog*>(user);
    std::vector<int> ids;
    for (int32_t i = 0; i < length; ++i) ids.push_back(path[i]->id);
    EXPECT_EQ(path[length - 1], node);
    log->paths.push_back(ids);
    return N(node->payload) == log->stop_at ? 0 : 1;
}

TEST(Graph, PathSearchEntersANodeOfTwoParentsOnceThroughTheFirstPath) {
    // A diamond 0 → 1 → 3, 0 → 2 → 3, with a loop back 3 → 0 and a node 4 under 3.
    Graph g(5, {{0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {2, 3, 0}, {3, 0, 0}, {3, 4, 0}});
    PathLog all;
    // In mode 1 the search goes depth first. Node 3 is entered only under 1, the back edge 3→0
    // does not re-enter the start, and from 2 the already entered 3 is passed over. With no stop,
    // the result is nullptr.
    EXPECT_EQ(ZV_GraphSearchPaths(g[0], 1, log_path, &all), nullptr);
    EXPECT_EQ(all.paths,
              (std::vector<std::vector<int>>{{0}, {0, 1}, {0, 1, 3}, {0, 1, 3, 4}, {0, 2}}));

    PathLog stop{{}, 3};
    EXPECT_EQ(ZV_GraphSearchPaths(g[0], 1, log_path, &stop), g[3]);
    EXPECT_EQ(stop.paths.back(), (std::vector<int>{0, 1, 3}));

    PathLog start{{}, 0};
    // The start itself is offered to the callback, so stopping on payload 0 returns the start.
    EXPECT_EQ(ZV_GraphSearchPaths(g[0], 1, log_path, &start), g[0]);
}

TEST(Graph, PathSearchInAnotherModeFindsNothingAndNeverCalls) {
    Graph g(3, {{0, 1, 0}, {1, 2, 0}});
    // In modes 0 and 2 the callback is never called and nothing is found.
    for (int32_t mode : {0, 2}) {
        PathLog log{{}, 2};
        EXPECT_EQ(ZV_GraphSearchPaths(g[0], mode, log_path, &log), nullptr);
        EXPECT_TRUE(log.paths.empty()) << "mode " << mode;
    }
}

}  // namespace
