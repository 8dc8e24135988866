// ZV_Graph: a directed graph whose nodes carry an opaque payload handled through callbacks.
//
// Nodes get the ids 0, 1, 2 ... in creation order; an id is the node's index in the graph's
// node array and stays so for the life of the graph (nodes are never removed one by one).
// Edges are kept on their source node, in the order they were added, each with a 32-bit datum;
// duplicates are not checked. The graph owns its nodes and, through the payload-free callback,
// their payloads. It takes no locks: a graph and the traversals made from it are used by one
// thread at a time. Texts the callbacks hand over are allocated with ZV_MemMalloc.
//
// The DOT text form of a graph is in networks/graph_dot.h.
#pragma once

#include <cstdint>

#include "networks/zv_array.h"

struct ZV_Graph;
struct ZV_GraphNode;
struct ZV_GraphTraversal;

// Releases a payload.
typedef void (*ZV_GraphPayloadFreeFn)(void* payload);
// A new ZV_MemMalloc text of the payload (the writer releases it), or NULL when it has none.
typedef char* (*ZV_GraphToTextFn)(void* payload);
// A new payload from its text, or NULL; *status (preset by the caller) is read only on NULL.
typedef void* (*ZV_GraphFromTextFn)(const char* text, int32_t* status);
// Called at destruction for every edge datum that is not 0.
typedef void (*ZV_GraphDatumFreeFn)(int32_t datum);
// The DOT attribute text that follows a payload on its node line, or with a NULL payload the
// text that follows the header line. *text gets the text (NULL for none); a non-zero
// *must_free makes the writer release it with ZV_MemFree. The result is ignored.
typedef int32_t (*ZV_GraphAttrFn)(ZV_Graph* graph, void* payload, char** text, int32_t* must_free);

// An edge test: node, its out-target, the edge's datum, the caller's pointer.
typedef int32_t (*ZV_GraphEdgeFn)(ZV_GraphNode* node, ZV_GraphNode* target, int32_t datum,
                                  void* user);
// A node test.
typedef int32_t (*ZV_GraphNodeFn)(ZV_GraphNode* node, void* user);
// A visit callback.
typedef int32_t (*ZV_GraphVisitFn)(ZV_GraphTraversal* traversal, ZV_GraphNode* node, void* user);
// A path-search callback: the node entered, the nodes of the path from the start to it (the
// node itself last) and their number.
typedef int32_t (*ZV_GraphPathFn)(ZV_GraphNode* node, ZV_GraphNode** path, int32_t length,
                                  void* user);

struct ZV_Graph {
    ZV_Array nodes;                      // ZV_GraphNode* by id
    ZV_GraphPayloadFreeFn free_payload;  // may be NULL
    ZV_GraphToTextFn to_text;
    ZV_GraphFromTextFn from_text;
    ZV_GraphDatumFreeFn free_datum;  // may be NULL
    int32_t user1;                   // the caller's integers, never interpreted
    int32_t user2;
    ZV_GraphAttrFn attributes;
};

struct ZV_GraphNode {
    int32_t id;
    ZV_Array targets;  // ZV_GraphNode* of the out-edges, in edge order
    ZV_Array data;     // int32_t datum of each out-edge, parallel to targets
    void* payload;
    ZV_Graph* graph;
};

// The result of a breadth-first reach.
struct ZV_GraphTraversal {
    int32_t* depths;  // by node id: 0 the start, the edges of the shortest path to a
                      // reached node, -1 for a node not reached
    ZV_Array* nodes;  // the graph's node array
    ZV_GraphNode* start;
    int32_t count;  // the node count at the time of the reach
};

// ---- Graph and nodes --------------------------------------------------------------------

// An empty graph with these callbacks and integers and an attribute callback that gives no
// text; NULL when memory runs out.
ZV_Graph* ZV_GraphCreate(ZV_GraphPayloadFreeFn free_payload, ZV_GraphToTextFn to_text,
                         ZV_GraphFromTextFn from_text, ZV_GraphDatumFreeFn free_datum,
                         int32_t user1, int32_t user2);
// Sets the attribute callback (NULL: the default again); returns graph.
ZV_Graph* ZV_GraphSetAttrCallback(ZV_Graph* graph, ZV_GraphAttrFn attributes);
// In id order, for each node: the datum-free callback on each non-zero datum, the payload-free
// callback on the payload; then the nodes, the node array and the graph. NULL does nothing.
void ZV_GraphDestroy(ZV_Graph* graph);

// A new node with the next id, carrying payload. The graph takes the payload even on failure:
// NULL when memory runs out, after the payload-free callback has released it.
ZV_GraphNode* ZV_GraphAddNode(ZV_Graph* graph, void* payload);

// One directed edge from → to with datum (0 for ZV_GraphAddEdge), after the source's other
// edges. 1; nothing happens (and 0 comes back) when either node is NULL or memory runs out.
int32_t ZV_GraphAddEdgeData(ZV_GraphNode* from, ZV_GraphNode* to, int32_t datum);
int32_t ZV_GraphAddEdge(ZV_GraphNode* from, ZV_GraphNode* to);
// Two edges with datum 0, a → b and b → a; nothing when either is NULL.
void ZV_GraphLink(ZV_GraphNode* a, ZV_GraphNode* b);

// The payload and the id of a node (NULL and -1 for NULL).
void* ZV_GraphNodeData(const ZV_GraphNode* node);
int32_t ZV_GraphNodeId(const ZV_GraphNode* node);

// 1 when one of the node's out-targets has the id, else 0.
int32_t ZV_GraphHasEdgeTo(const ZV_GraphNode* node, int32_t id);

// ---- Look-ups ---------------------------------------------------------------------------

// The first out-target, in edge order, for which callback(node, target, datum, user) returns
// 0; NULL when none.
ZV_GraphNode* ZV_GraphFindEdge(ZV_GraphNode* node, ZV_GraphEdgeFn callback, void* user);
// The first node of the array, in id order, for which predicate(node, user) returns 0.
ZV_GraphNode* ZV_GraphFindNode(const ZV_Array* nodes, ZV_GraphNodeFn predicate, void* user);
// The same over the node's graph, starting with the node after the given one.
ZV_GraphNode* ZV_GraphFindNextNode(ZV_GraphNode* node, ZV_GraphNodeFn predicate, void* user);

// ---- Walks ------------------------------------------------------------------------------

// Breadth-first reach from start; NULL when start is NULL or memory runs out. The traversal
// must be freed with ZV_GraphTraversalFree and must not outlive the graph.
ZV_GraphTraversal* ZV_GraphTraverse(ZV_GraphNode* start);
// The same, following only the edges for which filter(node, target, datum, user) is non-zero.
ZV_GraphTraversal* ZV_GraphTraverseFiltered(ZV_GraphNode* start, ZV_GraphEdgeFn filter, void* user);
ZV_GraphNode* ZV_GraphTraversalStart(const ZV_GraphTraversal* traversal);
// The depth of node id in a traversal's depth array (id below the traversal's count).
int32_t ZV_GraphTraversalDepth(const int32_t* depths, int32_t id);
void ZV_GraphTraversalFree(ZV_GraphTraversal* traversal);

// Calls callback(traversal, node, user) on the start node (its result ignored), then on every
// reached node other than the start in id order, and returns the first of these for which it
// returns 0; NULL when none does. The start node is never returned.
ZV_GraphNode* ZV_GraphVisit(ZV_GraphTraversal* traversal, ZV_GraphVisitFn callback, void* user);

// Visits the whole graph: from node 0, then from the lowest id not yet reached, until every
// node was reached or was a start, each time as ZV_GraphVisit with a callback whose results are
// ignored. A node reachable from two starts is visited once for each. The DOT writer lists a
// whole graph in this order. 0, or ZV_ENOMEM when a reach could not be made (the visit stops).
int32_t ZV_GraphVisitWhole(ZV_Graph* graph, ZV_GraphVisitFn callback, void* user);

// Depth-first search from start. Visited flags are shared by the whole search, so a node with
// several parents is entered once, through the first path that reaches it. In mode 1 the
// callback gets each node as it is entered, with its path, and the search stops at the first
// node for which it returns 0, which is returned. In any other mode it is called on a node only
// after a deeper call found one, so such a search finds nothing. NULL when nothing was found,
// start is NULL or memory runs out.
ZV_GraphNode* ZV_GraphSearchPaths(ZV_GraphNode* start, int32_t mode, ZV_GraphPathFn callback,
                                  void* user);
