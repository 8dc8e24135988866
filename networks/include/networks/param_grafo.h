// The parameter graph: network parameters of a company group as typed nodes of a ZV_Graph.
//
// Each node carries one BK_ParamNo (a parameter id, a type and the node's own copy of the
// value); an edge from a node to another says that the second applies under the first. The root
// is the node with graph id 0. The graph is saved as DOT text, one payload per node line:
//
//   0 [zv_data="1;9;;1",zv_id="9"];
//
// The payload text is "<type>;<id>;;<value>": a text unchanged, an integer in decimal, a
// boolean as 0 or 1, a structured value as its schema's field text (networks/esquema.h).
// Nothing is escaped, so the text adders refuse a text that could not be read back.
//
// The graph digest is order-free: one integrity sum (runtime/integrity.h) per root-to-leaf path
// of a depth-first search, the path sums sorted and summed again with an optional extra text.
// No locks: a graph belongs to the operation that made it.
#pragma once

#include <cstdint>

#include "networks/graph.h"

// Value types.
enum BK_TipoParam : int32_t {
    BK_PARAM_TEXTO = 0,
    BK_PARAM_INTEIRO = 1,
    BK_PARAM_BOOLEANO = 2,
    BK_PARAM_ESTRUTURADO = 3,
};

// The payload of one node. Owned by the graph.
struct BK_ParamNo {
    int32_t type;        // BK_TipoParam
    int32_t id;          // parameter id
    void* value;         // the node's own copy
    const char* name;    // constant; "" when read from a file or added without a name
    int32_t size;        // bytes of value
    ZV_GraphNode* node;  // the node carrying this payload
};

// The handle of one parameter graph.
struct BK_GrafoParam {
    ZV_Graph* graph;
};

// Characters of a digest text (base64 of 32 bytes) without the NUL.
constexpr int32_t BK_GRAFO_HASH_TEXTO = 44;

// ---- Graph handle -------------------------------------------------------------------------

// A new handle with an empty graph. 0 or ZV_ENOMEM (*handle NULL).
int32_t BK_GrafoParamCria(BK_GrafoParam** handle);
// Destroys the graph with its payloads, releases the handle and clears *handle. 0; a NULL
// pointer or handle does nothing.
int32_t BK_GrafoParamLibera(BK_GrafoParam** handle);
// A new handle filled from the DOT file at path. 0, or the failure of the open, a line or a
// payload text (ZV_EBFONT, ZV_ENOSYS, ZV_ESPIPE, ZV_ENOMEM, ZV_ERROR_GENERIC); on failure
// *handle is NULL.
int32_t BK_GrafoParamCarrega(BK_GrafoParam** handle, const char* path);
// Writes the whole graph to path, replacing the file. 0, the write failure, or ZV_EINVAL when
// the handle or its graph is missing.
int32_t BK_GrafoParamGrava(BK_GrafoParam* handle, const char* path);
// Writes only the nodes reachable from the payload's node, that node first. 0, the write
// failure, ZV_EINVAL for a missing argument, ZV_ENOMEM.
int32_t BK_GrafoParamGravaDe(BK_GrafoParam* handle, BK_ParamNo* from, const char* path);
// The graph's digest (44 base64 characters) into out with ZV_StrCopy. 0; ZV_EINVAL (out
// unchanged) for a missing buffer, size <= 0, or a missing handle, graph or root; ZV_ENOMEM
// (out empty) when the digest cannot be computed. extra may be NULL.
int32_t BK_GrafoParamHash(BK_GrafoParam* handle, char* out, int32_t size, const char* extra);
// 0 when stored equals the digest; ZV_EBADMSG when it differs or is not base64; ZV_ENOMEM when
// the digest cannot be computed; ZV_EINVAL when the handle, graph or root is missing.
int32_t BK_GrafoParamVerificaHash(BK_GrafoParam* handle, const char* stored, const char* extra);

// ---- Payloads -----------------------------------------------------------------------------

// A new payload with a copy of size bytes of value (name NULL: ""); NULL when memory runs out.
BK_ParamNo* BK_ParamNoCria(int32_t type, int32_t id, const char* name, const void* value,
                           int32_t size, ZV_GraphNode* node);
// The value (NULL for a NULL payload) and its size (may be NULL).
void* BK_ParamValor(BK_ParamNo* payload, int32_t* size);
// The id, or -1 for a NULL payload.
int32_t BK_ParamId(const BK_ParamNo* payload);
// The payload's text form as a new ZV_MemMalloc text; NULL for an unknown type, a structured id
// without schema, or no memory.
char* BK_ParamParaTexto(BK_ParamNo* payload);
// A new payload read from its text form, name "" and no node; NULL with *status ZV_EBFONT (fewer
// than three ';'), ZV_ESPIPE (unknown type), ZV_ENOSYS (structured id without schema) or
// ZV_ENOMEM. *status is set only when NULL is returned.
BK_ParamNo* BK_ParamDeTexto(const char* text, int32_t* status);

// ---- Adding and linking -------------------------------------------------------------------

// A new node carrying a new payload; NULL when the handle has no graph, memory runs out, or
// (types text and structured) the value's text form could not be read back from a file.
BK_ParamNo* BK_ParamAdiciona(BK_GrafoParam* handle, int32_t type, int32_t id, const void* value,
                             int32_t size, const char* name);
BK_ParamNo* BK_ParamAdicionaTexto(BK_GrafoParam* handle, int32_t id, const char* text,
                                  const char* name);
BK_ParamNo* BK_ParamAdicionaInt(BK_GrafoParam* handle, int32_t id, int32_t value, const char* name);
// The value is stored unchanged.
BK_ParamNo* BK_ParamAdicionaBool(BK_GrafoParam* handle, int32_t id, int32_t value,
                                 const char* name);
// One edge parent → child. 0, or ZV_ENOMEM when either is missing or memory runs out.
int32_t BK_ParamLiga(BK_ParamNo* parent, BK_ParamNo* child);

// ---- Searching ----------------------------------------------------------------------------
// A payload matches when its id equals id and, with a value, its size equals size and its
// bytes equal the value's.

// With a parent: the first match in graph id order among the nodes reachable from it, never
// the parent itself. Without one: BK_ParamBuscaGrafo.
BK_ParamNo* BK_ParamBusca(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id, const void* value,
                          int32_t size);
// The first match among all nodes, in graph id order.
BK_ParamNo* BK_ParamBuscaGrafo(BK_GrafoParam* handle, int32_t id, const void* value, int32_t size);
BK_ParamNo* BK_ParamBuscaIdGrafo(BK_GrafoParam* handle, int32_t id);
// The text with its NUL (exact match).
BK_ParamNo* BK_ParamBuscaTexto(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id,
                               const char* text);
BK_ParamNo* BK_ParamBuscaInt(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id, int32_t value);
BK_ParamNo* BK_ParamBuscaBool(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id, int32_t value);
BK_ParamNo* BK_ParamBuscaId(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id);

// ---- Reading ------------------------------------------------------------------------------
// 1 with the value copied out, 0 (output unchanged) for a missing payload or value or a wrong
// size.

// Copies the value with ZV_StrCopy, cut to size - 1 characters; the type is not checked.
int32_t BK_ParamLeTexto(BK_ParamNo* payload, char* buffer, int32_t size);
// Value size 4: the whole 32-bit value.
int32_t BK_ParamLeInt(BK_ParamNo* payload, int32_t* out);
// Value size 4: the value's lowest byte.
int32_t BK_ParamLeBool(BK_ParamNo* payload, int32_t* out);

// ---- Walking ------------------------------------------------------------------------------

typedef int32_t (*BK_ParamCadaFn)(BK_GrafoParam* handle, BK_ParamNo* payload, void* user);
typedef int32_t (*BK_ParamCaminhoFn)(BK_GrafoParam* handle, BK_ParamNo* payload, BK_ParamNo** path,
                                     int32_t length, void* extra);
typedef int32_t (*BK_ParamFilhoFn)(void* user, BK_ParamNo* child, void* value);

// Calls callback on every node with the id reachable from parent (parent included), in visit
// order; its result is ignored. 1; nothing happens for a missing parent.
int32_t BK_ParamParaCada(BK_GrafoParam* handle, void* user, BK_ParamNo* parent, int32_t id,
                         BK_ParamCadaFn callback);
// Depth-first path search from start: callback on each node entered with the payloads of the
// path from start to it; stops when the callback returns 0. 1, or 0 when memory runs out.
int32_t BK_ParamCaminhos(BK_GrafoParam* handle, void* extra, BK_ParamNo* start,
                         BK_ParamCaminhoFn callback);
// 1 when callback returned non-zero for every direct child in edge order, 0 at the first 0.
int32_t BK_ParamFilhos(void* user, void* value, BK_ParamNo* payload, BK_ParamFilhoFn callback);
// 1 when both are present with equal sizes and equal value bytes.
int32_t BK_ParamIgualValor(const BK_ParamNo* a, const BK_ParamNo* b);
