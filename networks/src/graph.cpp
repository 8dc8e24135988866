// Directed graph: nodes, edges, look-ups and walks.
#include "networks/graph.h"

#include <cassert>
#include <memory>
#include <new>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace {

// Starting capacities handed to ZV_ArrayInit for the node list and for each node's two edge
// arrays.
constexpr int32_t kNodeCapacity = 6;
constexpr int32_t kEdgeCapacity = 2;

// Default attribute callback: it supplies no text and nothing to free; ZV_GraphSetAttrCallback
// reinstalls it when given null.
int32_t no_attributes(ZV_Graph*, void*, char** text, int32_t* must_free) {
    *text = nullptr;
    *must_free = 0;
    return 0;
}

// Starts null so the result is defined even if ZV_ArrayGet writes nothing.
ZV_GraphNode* node_at(const ZV_Array& nodes, int32_t index) {
    ZV_GraphNode* node = nullptr;
    ZV_ArrayGet(&nodes, index, &node);
    return node;
}

// Datum of the index-th out-edge; targets and data are kept parallel, so one index names the same
// edge in both.
int32_t datum_at(const ZV_GraphNode& node, int32_t index) {
    int32_t datum = 0;
    ZV_ArrayGet(&node.data, index, &datum);
    return datum;
}

// Releases only the node's own storage; its payload and edge data are left to the graph's free
// callbacks.
void free_node(ZV_GraphNode* node) {
    ZV_ArrayFree(&node->targets);
    ZV_ArrayFree(&node->data);
    ZV_MemFree(node);
}

// A zero-filled array of n elements that never throws; empty on failure.
template <typename T>
std::unique_ptr<T[]> zeroed(int32_t n) {
    // n of zero or less still allocates one element, so an empty pointer means the allocation
    // failed; the trailing () value-initialises, making bools false.
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n > 0 ? n : 1)]());
}

// Breadth first from start. With edges 0→1, 0→2 and 1→2 the depths are 0, 1, 1, because 2 is
// queued from 0 before 1 is taken; a depth counts followed edges on a shortest path.
ZV_GraphTraversal* reach(ZV_GraphNode* start, ZV_GraphEdgeFn filter, void* user) {
    if (start == nullptr || start->graph == nullptr) return nullptr;
    ZV_Array* nodes = &start->graph->nodes;
    // The arrays are sized by the node count and indexed by id directly, since each node's id is
    // its position in graph->nodes.
    const int32_t count = nodes->count;
    struct Entry {
        int32_t depth;
        int32_t id;
    };
    auto visited = zeroed<bool>(count);
    auto queued = zeroed<bool>(count);
    auto queue = zeroed<Entry>(count);
    auto* traversal = static_cast<ZV_GraphTraversal*>(ZV_MemMalloc(sizeof(ZV_GraphTraversal)));
    auto* depths = static_cast<int32_t*>(ZV_MemMalloc(static_cast<uint32_t>(count) * 4));
    // The unique_ptr arrays free themselves on return; only the two ZV_MemMalloc blocks need
    // explicit release.
    if (!visited || !queued || !queue || traversal == nullptr || depths == nullptr) {
        ZV_MemFree(traversal);
        ZV_MemFree(depths);
        return nullptr;
    }
    // -1 marks a node the walk did not reach; reached nodes get 0 or more.
    for (int32_t i = 0; i < count; ++i) depths[i] = -1;
    // A node goes into the queue at most once: while it waits it is not queued again, and once
    // taken it is visited. So count entries are enough.
    int32_t length = 0;
    queue[length++] = {0, start->id};
    queued[start->id] = true;
    for (int32_t next = 0; next < length; ++next) {
        const Entry entry = queue[next];
        if (visited[entry.id]) continue;
        visited[entry.id] = true;
        depths[entry.id] = entry.depth;
        ZV_GraphNode* node = node_at(*nodes, entry.id);
        for (int32_t e = 0; e < node->targets.count; ++e) {
            ZV_GraphNode* target = node_at(node->targets, e);
            // A filter result of 0 drops the edge, so nodes reachable only through dropped edges
            // keep depth -1.
            if (filter != nullptr && filter(node, target, datum_at(*node, e), user) == 0) continue;
            assert(target->graph == start->graph && target->id < count);
            if (visited[target->id] || queued[target->id]) continue;
            assert(length < count);
            queued[target->id] = true;
            queue[length++] = {entry.depth + 1, target->id};
        }
    }
    // depths now belongs to the traversal and is freed with it; nodes points at the graph's own
    // node array, not a copy.
    traversal->depths = depths;
    traversal->nodes = nodes;
    traversal->start = start;
    traversal->count = count;
    return traversal;
}

}  // namespace

ZV_Graph* ZV_GraphCreate(ZV_GraphPayloadFreeFn free_payload, ZV_GraphToTextFn to_text,
                         ZV_GraphFromTextFn from_text, ZV_GraphDatumFreeFn free_datum,
                         int32_t user1, int32_t user2) {
    auto* graph = static_cast<ZV_Graph*>(ZV_MemMalloc(sizeof(ZV_Graph)));
    if (graph == nullptr) return nullptr;
    if (ZV_ArrayInit(&graph->nodes, kNodeCapacity, sizeof(ZV_GraphNode*)) != ZV_OK) {
        ZV_MemFree(graph);
        return nullptr;
    }
    graph->free_payload = free_payload;
    graph->to_text = to_text;
    graph->from_text = from_text;
    graph->free_datum = free_datum;
    graph->user1 = user1;
    graph->user2 = user2;
    // Both here and in ZV_GraphSetAttrCallback a null callback is replaced, so graph->attributes
    // is not null.
    graph->attributes = no_attributes;
    return graph;
}

ZV_Graph* ZV_GraphSetAttrCallback(ZV_Graph* graph, ZV_GraphAttrFn attributes) {
    if (graph != nullptr) graph->attributes = attributes != nullptr ? attributes : no_attributes;
    return graph;
}

// Nodes are taken down in id order; for each, non-zero edge data go to free_datum before the
// payload goes to free_payload.
void ZV_GraphDestroy(ZV_Graph* graph) {
    if (graph == nullptr) return;
    for (int32_t i = 0; i < graph->nodes.count; ++i) {
        ZV_GraphNode* node = node_at(graph->nodes, i);
        // Zero is the datum ZV_GraphAddEdge stores, so it is skipped as having nothing to release.
        if (graph->free_datum != nullptr) {
            for (int32_t e = 0; e < node->data.count; ++e)
                if (const int32_t datum = datum_at(*node, e); datum != 0) graph->free_datum(datum);
        }
        if (graph->free_payload != nullptr) graph->free_payload(node->payload);
        free_node(node);
    }
    ZV_ArrayFree(&graph->nodes);
    ZV_MemFree(graph);
}

ZV_GraphNode* ZV_GraphAddNode(ZV_Graph* graph, void* payload) {
    if (graph == nullptr) return nullptr;
    auto* node = static_cast<ZV_GraphNode*>(ZV_MemMalloc(sizeof(ZV_GraphNode)));
    bool made = node != nullptr &&
                ZV_ArrayInit(&node->targets, kEdgeCapacity, sizeof(ZV_GraphNode*)) == ZV_OK &&
                ZV_ArrayInit(&node->data, kEdgeCapacity, sizeof(int32_t)) == ZV_OK;
    if (made) {
        // The id is the node's index in graph->nodes, which reach and ZV_GraphFindNextNode rely
        // on.
        node->id = graph->nodes.count;
        node->payload = payload;
        node->graph = graph;
        // The push counts as done only when the array grew past this index.
        made = ZV_ArrayPush(&graph->nodes, &node) > node->id;
    }
    if (!made) {
        if (node != nullptr) free_node(node);
        // The payload goes to free_payload on failure too, so the graph takes charge of it whether
        // or not the node is made.
        if (graph->free_payload != nullptr) graph->free_payload(payload);
        return nullptr;
    }
    return node;
}

// No duplicate check: adding the same edge twice gives two out-edges, both followed by later
// walks. Returns 1 on success, 0 otherwise.
int32_t ZV_GraphAddEdgeData(ZV_GraphNode* from, ZV_GraphNode* to, int32_t datum) {
    if (from == nullptr || to == nullptr) return 0;
    const int32_t before = from->targets.count;
    // A push that returns the old count did not add the element.
    if (ZV_ArrayPush(&from->targets, &to) == before) return 0;
    if (ZV_ArrayPush(&from->data, &datum) == before) {
        ZV_GraphNode* dropped;
        ZV_ArrayPop(&from->targets, &dropped);  // the two arrays stay parallel
        return 0;
    }
    return 1;
}

int32_t ZV_GraphAddEdge(ZV_GraphNode* from, ZV_GraphNode* to) {
    return ZV_GraphAddEdgeData(from, to, 0);
}

// Two directed edges, a to b and b to a, each with datum 0; a failure of either add is not
// reported.
void ZV_GraphLink(ZV_GraphNode* a, ZV_GraphNode* b) {
    if (a == nullptr || b == nullptr) return;
    ZV_GraphAddEdge(a, b);
    ZV_GraphAddEdge(b, a);
}

void* ZV_GraphNodeData(const ZV_GraphNode* node) {
    return node != nullptr ? node->payload : nullptr;
}

int32_t ZV_GraphNodeId(const ZV_GraphNode* node) {
    return node != nullptr ? node->id : -1;
}

// Linear scan of the out-edges, comparing target ids.
int32_t ZV_GraphHasEdgeTo(const ZV_GraphNode* node, int32_t id) {
    if (node == nullptr) return 0;
    for (int32_t e = 0; e < node->targets.count; ++e)
        if (node_at(node->targets, e)->id == id) return 1;
    return 0;
}

// The callback selects an edge by returning 0; the first such target in insertion order is
// returned.
ZV_GraphNode* ZV_GraphFindEdge(ZV_GraphNode* node, ZV_GraphEdgeFn callback, void* user) {
    if (node == nullptr || callback == nullptr) return nullptr;
    for (int32_t e = 0; e < node->targets.count; ++e) {
        ZV_GraphNode* target = node_at(node->targets, e);
        if (callback(node, target, datum_at(*node, e), user) == 0) return target;
    }
    return nullptr;
}

namespace {

// A predicate result of 0 means a match, as for edge callbacks.
ZV_GraphNode* find_from(const ZV_Array* nodes, int32_t first, ZV_GraphNodeFn predicate,
                        void* user) {
    if (nodes == nullptr || predicate == nullptr) return nullptr;
    for (int32_t i = first; i < nodes->count; ++i) {
        ZV_GraphNode* node = node_at(*nodes, i);
        if (predicate(node, user) == 0) return node;
    }
    return nullptr;
}

}  // namespace

ZV_GraphNode* ZV_GraphFindNode(const ZV_Array* nodes, ZV_GraphNodeFn predicate, void* user) {
    return find_from(nodes, 0, predicate, user);
}

ZV_GraphNode* ZV_GraphFindNextNode(ZV_GraphNode* node, ZV_GraphNodeFn predicate, void* user) {
    if (node == nullptr || node->graph == nullptr) return nullptr;
    // Starts just past node's id, so repeated calls with the last result enumerate every match in
    // id order.
    return find_from(&node->graph->nodes, node->id + 1, predicate, user);
}

ZV_GraphTraversal* ZV_GraphTraverse(ZV_GraphNode* start) {
    return reach(start, nullptr, nullptr);
}

ZV_GraphTraversal* ZV_GraphTraverseFiltered(ZV_GraphNode* start, ZV_GraphEdgeFn filter,
                                            void* user) {
    return reach(start, filter, user);
}

ZV_GraphNode* ZV_GraphTraversalStart(const ZV_GraphTraversal* traversal) {
    return traversal != nullptr ? traversal->start : nullptr;
}

// depths comes from a traversal: -1 means id was not reached, 0 is the start.
int32_t ZV_GraphTraversalDepth(const int32_t* depths, int32_t id) {
    return depths[id];
}

void ZV_GraphTraversalFree(ZV_GraphTraversal* traversal) {
    if (traversal == nullptr) return;
    ZV_MemFree(traversal->depths);
    ZV_MemFree(traversal);
}

// The start gets the callback first and its return value is ignored; then nodes with depth above 0
// follow in id order, not breadth order, until one returns 0.
ZV_GraphNode* ZV_GraphVisit(ZV_GraphTraversal* traversal, ZV_GraphVisitFn callback, void* user) {
    if (traversal == nullptr || callback == nullptr) return nullptr;
    callback(traversal, traversal->start, user);
    for (int32_t id = 0; id < traversal->count; ++id) {
        // Skips unreached nodes (-1) and the start (0), which was already handled.
        if (traversal->depths[id] <= 0) continue;
        ZV_GraphNode* node = node_at(*traversal->nodes, id);
        if (callback(traversal, node, user) == 0) return node;
    }
    return nullptr;
}

// Covers every node by walking from the lowest id not yet reached. With edges 0→1 and 2→1, the
// first pass sees 0 and 1 and the second 2 and 1, so a node reachable from several starts is seen
// more than once.
int32_t ZV_GraphVisitWhole(ZV_Graph* graph, ZV_GraphVisitFn callback, void* user) {
    if (graph == nullptr || callback == nullptr) return ZV_EINVAL;
    const int32_t count = graph->nodes.count;
    auto done = zeroed<bool>(count);
    if (!done) return ZV_ENOMEM;
    // Every node the visit's callback sees returns non-zero, so ZV_GraphVisit goes through all.
    struct Relay {
        ZV_GraphVisitFn callback;
        void* user;
    } relay{callback, user};
    auto all = [](ZV_GraphTraversal* t, ZV_GraphNode* node, void* r) -> int32_t {
        auto* relay = static_cast<Relay*>(r);
        relay->callback(t, node, relay->user);
        return 1;
    };
    for (int32_t start = 0; start < count;) {
        ZV_GraphTraversal* traversal = ZV_GraphTraverse(node_at(graph->nodes, start));
        // An allocation failure stops part way, after earlier passes have already fed their nodes
        // to the callback.
        if (traversal == nullptr) return ZV_ENOMEM;
        ZV_GraphVisit(traversal, all, &relay);
        done[start] = true;
        for (int32_t id = 0; id < count; ++id)
            if (traversal->depths[id] >= 0) done[id] = true;
        // Freed before moving on; the next start is the smallest id no earlier pass reached.
        ZV_GraphTraversalFree(traversal);
        while (start < count && done[start]) ++start;
    }
    return ZV_OK;
}

// In mode 1 the callback runs on entering each node with the path from start to it, and a return
// of 0 ends the search with that node.
ZV_GraphNode* ZV_GraphSearchPaths(ZV_GraphNode* start, int32_t mode, ZV_GraphPathFn callback,
                                  void* user) {
    if (start == nullptr || start->graph == nullptr || callback == nullptr) return nullptr;
    // Depth first without recursion: the frames on the stack are the path from the start to the
    // node on top, so a node's path is the stack's nodes.
    struct Frame {
        int32_t next_edge;
    };
    const int32_t count = start->graph->nodes.count;
    // visited is not cleared on backtracking, so each node is entered at most once and only the
    // path by which it was first reached is offered.
    auto visited = zeroed<bool>(count);
    if (!visited) return nullptr;
    try {
        std::vector<ZV_GraphNode*> path;
        std::vector<Frame> frames;
        // enter pushes onto path and frames together, so the two stay the same length throughout.
        auto enter = [&](ZV_GraphNode* node) -> bool {  // true when the callback stops here
            visited[node->id] = true;
            path.push_back(node);
            frames.push_back({0});
            return mode == 1 &&
                   callback(node, path.data(), static_cast<int32_t>(path.size()), user) == 0;
        };
        if (enter(start)) return start;
        while (!frames.empty()) {
            ZV_GraphNode* node = path.back();
            Frame& frame = frames.back();
            if (frame.next_edge < node->targets.count) {
                // The frame's index advances before descending, so returning to this node resumes
                // at its next edge.
                ZV_GraphNode* target = node_at(node->targets, frame.next_edge++);
                if (!visited[target->id] && enter(target)) return target;
                continue;
            }
            // Every edge of this node was followed without a find. A deeper find would have
            // returned at once, so the callback of the other modes, which runs on a node after a
            // deeper call found one, is never reached.
            path.pop_back();
            frames.pop_back();
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return nullptr;
}
