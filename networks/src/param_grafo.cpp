/*
 * Stores parameters as nodes of a ZV_Graph, each carrying a BK_ParamNo payload (type, id, name and
 * value bytes), and saves and loads the graph as DOT text through the callbacks made in
 * novo_grafo. A payload's text form is "type;id;;value", written by BK_ParamParaTexto and read
 * back by BK_ParamDeTexto. Each payload keeps a link to its node, set when it is added and, after
 * loading, by BK_GrafoParamCarrega; searches, links and walks all start from that link. The hash
 * covers every path from the root (the first node) to a leaf, sorted, so it does not depend on the
 * order in which the search finds them.
 */
#include "networks/param_grafo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "networks/esquema.h"
#include "networks/graph_dot.h"
#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/integrity.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace {

// The graph's release callback: it frees the value, then the payload. The name is not freed,
// because BK_ParamNoCria keeps the caller's pointer rather than a copy.
void libera_payload(void* data) {
    auto* payload = static_cast<BK_ParamNo*>(data);
    if (payload == nullptr) return;
    ZV_MemFree(payload->value);
    ZV_MemFree(payload);
}

// Used when the graph is saved; the heap text it returns is NULL for a payload with no text form.
char* texto_de_payload(void* data) {
    return BK_ParamParaTexto(static_cast<BK_ParamNo*>(data));
}

// Used when the graph is loaded; on failure *status gets the reader's code.
void* payload_de_texto(const char* text, int32_t* status) {
    return BK_ParamDeTexto(text, status);
}

// The zv_id attribute of a node; nothing for the graph or a payload without text form.
int32_t atributos(ZV_Graph*, void* data, char** text, int32_t* must_free) {
    *text = nullptr;
    *must_free = 0;
    auto* payload = static_cast<BK_ParamNo*>(data);
    if (payload == nullptr) return 0;
    // The text form is built only to test that one exists, then freed, so a node whose value
    // cannot be written gets no zv_id attribute.
    char* form = BK_ParamParaTexto(payload);
    if (form == nullptr) return 0;
    ZV_MemFree(form);
    // The longest attribute, zv_id="-2147483648", is 19 characters and fits in 32.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "zv_id=\"%d\"", static_cast<int>(payload->id));
    *text = ZV_StrDup(buffer);
    *must_free = *text != nullptr ? 1 : 0;
    return 0;
}

// Installs the payload callbacks, then the zv_id attribute callback once the graph exists.
ZV_Graph* novo_grafo() {
    ZV_Graph* graph =
        ZV_GraphCreate(libera_payload, texto_de_payload, payload_de_texto, nullptr, 0, 0);
    if (graph != nullptr) ZV_GraphSetAttrCallback(graph, atributos);
    return graph;
}

BK_ParamNo* payload_de(ZV_GraphNode* node) {
    return static_cast<BK_ParamNo*>(ZV_GraphNodeData(node));
}

// A text that the DOT reader would cut or split: a double quote followed by a comma, "];",
// or a line break.
bool texto_seguro(const char* text) {
    // For example, a text payload holding a",b has the form ending in ;;a",b, which holds the pair
    // "," and is refused.
    return std::strstr(text, "\",") == nullptr && std::strstr(text, "];") == nullptr &&
           std::strpbrk(text, "\r\n") == nullptr;
}

// A search key: value NULL matches on id alone; otherwise size bytes at value must equal the
// payload's bytes.
struct Chave {
    int32_t id;
    const void* value;
    int32_t size;
};

// For example, key {7, "abc", 4} matches a payload with id 7 and size 4 whose bytes are "abc" and
// its NUL; size 3 does not match.
bool casa(const BK_ParamNo* payload, const Chave& key) {
    if (payload == nullptr || payload->id != key.id) return false;
    if (key.value == nullptr) return true;
    return payload->size == key.size && payload->value != nullptr &&
           std::memcmp(payload->value, key.value, static_cast<size_t>(key.size)) == 0;
}

// Node predicates and visit callbacks answer 0 for "found".
int32_t nao_casa_no(ZV_GraphNode* node, void* user) {
    // Inverts casa, because the graph's find and visit stop at the node for which the callback
    // answers 0.
    return casa(payload_de(node), *static_cast<Chave*>(user)) ? 0 : 1;
}

int32_t nao_casa_visita(ZV_GraphTraversal*, ZV_GraphNode* node, void* user) {
    return nao_casa_no(node, user);
}

ZV_GraphNode* raiz(BK_GrafoParam* handle) {
    if (handle == nullptr || handle->graph == nullptr) return nullptr;
    // The root is the first node made or read: graph id 0.
    ZV_GraphNode* first = nullptr;
    // An empty graph has no root, and both hash functions then answer ZV_EINVAL.
    if (ZV_ArrayCount(&handle->graph->nodes) > 0) ZV_ArrayGet(&handle->graph->nodes, 0, &first);
    return first;
}

// One digest text for each path that ends at a leaf; failed is set once a text form or memory is
// missing.
struct Digestos {
    std::vector<std::string> paths;
    bool failed = false;
};

int32_t digesto_de_caminho(ZV_GraphNode* node, ZV_GraphNode** path, int32_t length, void* user) {
    auto* digests = static_cast<Digestos*>(user);
    // Inner nodes answer 1 and produce nothing: only a path that reaches a node without targets is
    // hashed.
    if (ZV_ArrayCount(&node->targets) > 0) return 1;
    uint8_t sum[ZV_INTEGRITY_SUM_SIZE];
    IniciaHashIntegridade(sum);
    for (int32_t i = 0; i < length; ++i) {
        char* form = BK_ParamParaTexto(payload_de(path[i]));
        // A payload with no text form ends the hash, and soma_do_grafo then reports ZV_ENOMEM
        // whatever the cause.
        if (form == nullptr) {
            digests->failed = true;
            return 0;
        }
        AcumulaHashIntegridade(sum, "SECAO", "VARIAVEL", form);
        ZV_MemFree(form);
    }
    char text[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(text, sum);
    // emplace_back may throw; catching here keeps the exception out of the graph's search, which
    // calls this function.
    try {
        digests->paths.emplace_back(text);
    } catch (const std::bad_alloc&) {
        digests->failed = true;
        return 0;
    }
    return 1;
}

// The digest sum of the graph from root: 0 or ZV_ENOMEM.
int32_t soma_do_grafo(ZV_GraphNode* root, const char* extra, uint8_t* sum) {
    Digestos digests;
    ZV_GraphSearchPaths(root, 1, digesto_de_caminho, &digests);
    if (digests.failed) return ZV_ENOMEM;
    // Sorting makes the sum independent of the search order: leaves A and B give the same sum
    // whichever is reached first. A path that appears twice is counted twice.
    std::sort(digests.paths.begin(), digests.paths.end(),
              [](const std::string& a, const std::string& b) {
                  return std::strcmp(a.c_str(), b.c_str()) < 0;
              });
    // The final sum is taken over the sorted path digests, not over the nodes themselves.
    IniciaHashIntegridade(sum);
    for (const auto& path : digests.paths)
        AcumulaHashIntegridade(sum, "SECAO", "VARIAVEL", path.c_str());
    // extra is hashed last under its own labels, so the same graph hashed with a different extra,
    // or without one, gives another sum.
    if (extra != nullptr) AcumulaHashIntegridade(sum, "EXTRAD", "EXTRAD", extra);
    return 0;
}

}  // namespace

// ---- Graph handle -------------------------------------------------------------------------

int32_t BK_GrafoParamCria(BK_GrafoParam** handle) {
    // *handle is cleared first, so after this check the caller sees NULL on every failure.
    if (handle == nullptr) return ZV_EINVAL;
    *handle = nullptr;
    // Only the graph field is set; the rest of the raw allocation is left as is.
    auto* made = static_cast<BK_GrafoParam*>(ZV_MemMalloc(sizeof(BK_GrafoParam)));
    if (made == nullptr) return ZV_ENOMEM;
    made->graph = novo_grafo();
    if (made->graph == nullptr) {
        ZV_MemFree(made);
        return ZV_ENOMEM;
    }
    *handle = made;
    return 0;
}

int32_t BK_GrafoParamLibera(BK_GrafoParam** handle) {
    // A NULL handle, or a handle already freed, is accepted; clearing *handle makes a second call
    // do nothing.
    if (handle == nullptr || *handle == nullptr) return 0;
    ZV_GraphDestroy((*handle)->graph);
    ZV_MemFree(*handle);
    *handle = nullptr;
    return 0;
}

int32_t BK_GrafoParamCarrega(BK_GrafoParam** handle, const char* path) {
    if (handle == nullptr) return ZV_EINVAL;
    BK_GrafoParam* made = nullptr;
    int32_t result = BK_GrafoParamCria(&made);
    if (result != 0) {
        *handle = nullptr;
        return result;
    }
    // The loader destroys the graph on failure.
    result = ZV_GraphLoadDot(made->graph, path, ZV_OPEN_EXISTING | ZV_OPEN_READ, 0);
    // The loader has already destroyed the graph, so only the handle is freed; BK_GrafoParamLibera
    // here would destroy the graph a second time.
    if (result != 0) {
        ZV_MemFree(made);
        *handle = nullptr;
        return result;
    }
    // Payloads read from text come from BK_ParamDeTexto with a NULL node; without this loop,
    // searches, links and walks from them would start from no node.
    const int32_t count = ZV_ArrayCount(&made->graph->nodes);
    for (int32_t i = 0; i < count; ++i) {
        ZV_GraphNode* node = nullptr;
        ZV_ArrayGet(&made->graph->nodes, i, &node);
        if (auto* payload = payload_de(node)) payload->node = node;
    }
    *handle = made;
    return 0;
}

int32_t BK_GrafoParamGrava(BK_GrafoParam* handle, const char* path) {
    if (handle == nullptr || handle->graph == nullptr) return ZV_EINVAL;
    // ZV_OPEN_CREATE_ALWAYS: any file already at path is replaced.
    return ZV_GraphSaveDot(handle->graph, path, ZV_OPEN_CREATE_ALWAYS, 0);
}

int32_t BK_GrafoParamGravaDe(BK_GrafoParam* handle, BK_ParamNo* from, const char* path) {
    if (handle == nullptr || handle->graph == nullptr || from == nullptr) return ZV_EINVAL;
    // Only what the traversal from from's node reaches is written.
    ZV_GraphTraversal* traversal = ZV_GraphTraverse(from->node);
    if (traversal == nullptr) return ZV_ENOMEM;
    const int32_t result =
        ZV_GraphSaveDotFrom(handle->graph, traversal, path, ZV_OPEN_CREATE_ALWAYS, 0);
    ZV_GraphTraversalFree(traversal);
    return result;
}

int32_t BK_GrafoParamHash(BK_GrafoParam* handle, char* out, int32_t size, const char* extra) {
    // When there is no root, out is left untouched; it is emptied only when the sum fails.
    if (out == nullptr || size <= 0) return ZV_EINVAL;
    ZV_GraphNode* root = raiz(handle);
    if (root == nullptr) return ZV_EINVAL;
    uint8_t sum[ZV_INTEGRITY_SUM_SIZE];
    if (soma_do_grafo(root, extra, sum) != 0) {
        out[0] = '\0';
        return ZV_ENOMEM;
    }
    char text[ZV_INTEGRITY_TEXT_SIZE];
    FinalizaHashIntegridade(text, sum);
    ZV_StrCopy(out, static_cast<size_t>(size), text);
    return 0;
}

int32_t BK_GrafoParamVerificaHash(BK_GrafoParam* handle, const char* stored, const char* extra) {
    ZV_GraphNode* root = raiz(handle);
    if (root == nullptr) return ZV_EINVAL;
    uint8_t sum[ZV_INTEGRITY_SUM_SIZE];
    // Verification needs the same extra that was given when the hash was made, or the sums differ
    // and the result is ZV_EBADMSG.
    if (soma_do_grafo(root, extra, sum) != 0) return ZV_ENOMEM;
    return VerificaHashIntegridade(stored, sum) == 0 ? 0 : ZV_EBADMSG;
}

// ---- Payloads -----------------------------------------------------------------------------

BK_ParamNo* BK_ParamNoCria(int32_t type, int32_t id, const char* name, const void* value,
                           int32_t size, ZV_GraphNode* node) {
    if (size < 0) return nullptr;
    auto* payload = static_cast<BK_ParamNo*>(ZV_MemMalloc(sizeof(BK_ParamNo)));
    if (payload == nullptr) return nullptr;
    // A size of 0 still allocates one byte, so a payload that is created never has a NULL value.
    payload->value = ZV_MemMalloc(static_cast<uint32_t>(size > 0 ? size : 1));
    if (payload->value == nullptr) {
        ZV_MemFree(payload);
        return nullptr;
    }
    if (size > 0 && value != nullptr) std::memcpy(payload->value, value, static_cast<size_t>(size));
    payload->type = type;
    payload->id = id;
    // The name pointer is kept, not copied: it must outlive the payload.
    payload->name = name != nullptr ? name : "";
    payload->size = size;
    payload->node = node;
    return payload;
}

void* BK_ParamValor(BK_ParamNo* payload, int32_t* size) {
    if (payload == nullptr) return nullptr;
    if (size != nullptr) *size = payload->size;
    return payload->value;
}

int32_t BK_ParamId(const BK_ParamNo* payload) {
    return payload != nullptr ? payload->id : -1;
}

char* BK_ParamParaTexto(BK_ParamNo* payload) {
    if (payload == nullptr || payload->value == nullptr) return nullptr;
    // The field between the second and third ';' stays empty, so the name is never saved and a
    // payload read back gets "".
    std::string text = std::to_string(payload->type) + ";" + std::to_string(payload->id) + ";;";
    switch (payload->type) {
        case BK_PARAM_TEXTO:
            // The text stops at its first NUL or at size bytes: "abc" stored with size 4 appends
            // abc.
            text.append(static_cast<const char*>(payload->value),
                        strnlen(static_cast<const char*>(payload->value),
                                static_cast<size_t>(payload->size)));
            break;
        case BK_PARAM_INTEIRO:
        case BK_PARAM_BOOLEANO: {
            // An integer or boolean of any size other than 4 has no text form.
            if (payload->size != 4) return nullptr;
            int32_t number = 0;
            std::memcpy(&number, payload->value, 4);
            // A stored boolean of 5 is written as 1.
            if (payload->type == BK_PARAM_BOOLEANO) number = number != 0 ? 1 : 0;
            text += std::to_string(number);
            break;
        }
        case BK_PARAM_ESTRUTURADO: {
            // A structured value is turned into text by the schema chosen by its id.
            char* fields = BK_EsquemaValorParaTexto(payload->value, payload->size, payload->id);
            if (fields == nullptr) return nullptr;
            text += fields;
            ZV_MemFree(fields);
            break;
        }
        default:
            return nullptr;
    }
    return ZV_StrDup(text.c_str());
}

BK_ParamNo* BK_ParamDeTexto(const char* text, int32_t* status) {
    auto fail = [status](int32_t code) -> BK_ParamNo* {
        if (status != nullptr) *status = code;
        return nullptr;
    };
    if (text == nullptr) return fail(ZV_EBFONT);
    const char* first = std::strchr(text, ';');
    const char* second = first != nullptr ? std::strchr(first + 1, ';') : nullptr;
    const char* third = second != nullptr ? std::strchr(second + 1, ';') : nullptr;
    // Three ';' are required; everything after the third, including any further ';', is the value.
    if (third == nullptr) return fail(ZV_EBFONT);
    const auto type = static_cast<int32_t>(ZV_StrToInt64N(text, static_cast<size_t>(first - text)));
    const auto id =
        static_cast<int32_t>(ZV_StrToInt64N(first + 1, static_cast<size_t>(second - first - 1)));
    const char* value = third + 1;
    BK_ParamNo* payload = nullptr;
    switch (type) {
        case BK_PARAM_TEXTO:
            // The size counts the NUL, as in BK_ParamAdicionaTexto, so a payload read back matches
            // BK_ParamBuscaTexto keys.
            payload = BK_ParamNoCria(type, id, "", value,
                                     static_cast<int32_t>(std::strlen(value) + 1), nullptr);
            break;
        case BK_PARAM_INTEIRO:
        case BK_PARAM_BOOLEANO: {
            const int64_t number = ZV_StrToInt64(value);
            int32_t stored =
                type == BK_PARAM_BOOLEANO ? (number != 0 ? 1 : 0) : static_cast<int32_t>(number);
            payload = BK_ParamNoCria(type, id, "", &stored, 4, nullptr);
            break;
        }
        case BK_PARAM_ESTRUTURADO: {
            int32_t size = 0;
            void* record = BK_EsquemaValorDeTexto(value, &size, id);
            // A structured text that the schema cannot read gives ZV_ENOSYS; an unknown type gives
            // ZV_ESPIPE; a failed creation gives ZV_ENOMEM.
            if (record == nullptr) return fail(ZV_ENOSYS);
            payload = BK_ParamNoCria(type, id, "", record, size, nullptr);
            ZV_MemFree(record);
            break;
        }
        default:
            return fail(ZV_ESPIPE);
    }
    return payload != nullptr ? payload : fail(ZV_ENOMEM);
}

// ---- Adding and linking -------------------------------------------------------------------

BK_ParamNo* BK_ParamAdiciona(BK_GrafoParam* handle, int32_t type, int32_t id, const void* value,
                             int32_t size, const char* name) {
    if (handle == nullptr || handle->graph == nullptr) return nullptr;
    BK_ParamNo* payload = BK_ParamNoCria(type, id, name, value, size, nullptr);
    if (payload == nullptr) return nullptr;
    // Integer and boolean forms hold only digits and ';', so only text and structured values are
    // checked.
    if (type == BK_PARAM_TEXTO || type == BK_PARAM_ESTRUTURADO) {
        // The DOT text escapes nothing: refuse a value that would not read back whole.
        char* form = BK_ParamParaTexto(payload);
        // A value with no text form at all is not refused here.
        const bool refused = form != nullptr && !texto_seguro(form);
        ZV_MemFree(form);
        if (refused) {
            libera_payload(payload);
            return nullptr;
        }
    }
    // The graph releases the payload when the node cannot be added.
    ZV_GraphNode* node = ZV_GraphAddNode(handle->graph, payload);
    // The graph has already released the payload, so nothing is freed on this path.
    if (node == nullptr) return nullptr;
    payload->node = node;
    return payload;
}

BK_ParamNo* BK_ParamAdicionaTexto(BK_GrafoParam* handle, int32_t id, const char* text,
                                  const char* name) {
    if (text == nullptr) return nullptr;
    return BK_ParamAdiciona(handle, BK_PARAM_TEXTO, id, text,
                            static_cast<int32_t>(std::strlen(text) + 1), name);
}

BK_ParamNo* BK_ParamAdicionaInt(BK_GrafoParam* handle, int32_t id, int32_t value,
                                const char* name) {
    // The value is read through the address of the local copy, which BK_ParamNoCria copies into
    // its own buffer before returning.
    return BK_ParamAdiciona(handle, BK_PARAM_INTEIRO, id, &value, 4, name);
}

BK_ParamNo* BK_ParamAdicionaBool(BK_GrafoParam* handle, int32_t id, int32_t value,
                                 const char* name) {
    // The value is stored as given, not reduced to 0 or 1; BK_ParamBuscaBool compares these raw
    // bytes.
    return BK_ParamAdiciona(handle, BK_PARAM_BOOLEANO, id, &value, 4, name);
}

int32_t BK_ParamLiga(BK_ParamNo* parent, BK_ParamNo* child) {
    // NULL arguments are also reported as ZV_ENOMEM; success is ZV_GraphAddEdge answering 1.
    if (parent == nullptr || child == nullptr) return ZV_ENOMEM;
    return ZV_GraphAddEdge(parent->node, child->node) == 1 ? 0 : ZV_ENOMEM;
}

// ---- Searching ----------------------------------------------------------------------------

BK_ParamNo* BK_ParamBuscaGrafo(BK_GrafoParam* handle, int32_t id, const void* value, int32_t size) {
    if (handle == nullptr || handle->graph == nullptr) return nullptr;
    Chave key{id, value, size};
    // The graph's whole node list is scanned, and the first match in node order is returned.
    return payload_de(ZV_GraphFindNode(&handle->graph->nodes, nao_casa_no, &key));
}

BK_ParamNo* BK_ParamBusca(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id, const void* value,
                          int32_t size) {
    // With no parent, the whole graph is searched instead of what is reached from parent.
    if (parent == nullptr) return BK_ParamBuscaGrafo(handle, id, value, size);
    ZV_GraphTraversal* traversal = ZV_GraphTraverse(parent->node);
    if (traversal == nullptr) return nullptr;
    Chave key{id, value, size};
    BK_ParamNo* found = payload_de(ZV_GraphVisit(traversal, nao_casa_visita, &key));
    ZV_GraphTraversalFree(traversal);
    return found;
}

BK_ParamNo* BK_ParamBuscaIdGrafo(BK_GrafoParam* handle, int32_t id) {
    return BK_ParamBuscaGrafo(handle, id, nullptr, 0);
}

BK_ParamNo* BK_ParamBuscaTexto(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id,
                               const char* text) {
    if (text == nullptr) return nullptr;
    // The key includes the NUL, so only a stored text of the same length and bytes matches; a
    // longer text that begins the same does not.
    return BK_ParamBusca(handle, parent, id, text, static_cast<int32_t>(std::strlen(text) + 1));
}

BK_ParamNo* BK_ParamBuscaInt(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id, int32_t value) {
    return BK_ParamBusca(handle, parent, id, &value, 4);
}

BK_ParamNo* BK_ParamBuscaBool(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id,
                              int32_t value) {
    // Four raw bytes are compared: a boolean added as 2 is not found with 1.
    return BK_ParamBusca(handle, parent, id, &value, 4);
}

BK_ParamNo* BK_ParamBuscaId(BK_GrafoParam* handle, BK_ParamNo* parent, int32_t id) {
    return BK_ParamBusca(handle, parent, id, nullptr, 0);
}

// ---- Reading ------------------------------------------------------------------------------

int32_t BK_ParamLeTexto(BK_ParamNo* payload, char* buffer, int32_t size) {
    // Answers 0 only for bad arguments; otherwise 1, whatever the copy did.
    if (payload == nullptr || payload->value == nullptr || buffer == nullptr || size <= 0) return 0;
    ZV_StrCopyN(buffer, static_cast<size_t>(size), static_cast<const char*>(payload->value),
                static_cast<size_t>(payload->size));
    return 1;
}

int32_t BK_ParamLeInt(BK_ParamNo* payload, int32_t* out) {
    // Only a four-byte value is read; anything else answers 0 and leaves *out unchanged.
    if (payload == nullptr || payload->value == nullptr || payload->size != 4 || out == nullptr)
        return 0;
    std::memcpy(out, payload->value, 4);
    return 1;
}

int32_t BK_ParamLeBool(BK_ParamNo* payload, int32_t* out) {
    int32_t whole = 0;
    if (BK_ParamLeInt(payload, &whole) == 0) return 0;
    *out = static_cast<int32_t>(static_cast<uint32_t>(whole) & 0xFFu);
    return 1;
}

// ---- Walking ------------------------------------------------------------------------------

namespace {

// Carries the handle, the caller's data, the id and the callback through the graph's visit, whose
// callback takes a single user pointer.
struct Cada {
    BK_GrafoParam* handle;
    void* user;
    int32_t id;
    BK_ParamCadaFn callback;
};

int32_t visita_cada(ZV_GraphTraversal*, ZV_GraphNode* node, void* user) {
    auto* each = static_cast<Cada*>(user);
    BK_ParamNo* payload = payload_de(node);
    if (payload != nullptr && payload->id == each->id)
        each->callback(each->handle, payload, each->user);
    return 1;  // never stop: every match is visited
}

// path is reused for each call; the array handed to the callback is valid only during that call.
struct Caminhos {
    BK_GrafoParam* handle;
    void* extra;
    BK_ParamCaminhoFn callback;
    std::vector<BK_ParamNo*> path;
    bool failed = false;
};

int32_t entra_caminho(ZV_GraphNode* node, ZV_GraphNode** path, int32_t length, void* user) {
    auto* walk = static_cast<Caminhos*>(user);
    try {
        walk->path.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        walk->failed = true;
        return 0;
    }
    for (int32_t i = 0; i < length; ++i) walk->path[static_cast<size_t>(i)] = payload_de(path[i]);
    // The callback's answer goes back to the graph's path search unchanged.
    return walk->callback(walk->handle, payload_de(node), walk->path.data(), length, walk->extra);
}

}  // namespace

int32_t BK_ParamParaCada(BK_GrafoParam* handle, void* user, BK_ParamNo* parent, int32_t id,
                         BK_ParamCadaFn callback) {
    // Always answers 1, even when nothing could be walked.
    if (parent == nullptr || callback == nullptr) return 1;
    ZV_GraphTraversal* traversal = ZV_GraphTraverse(parent->node);
    if (traversal == nullptr) return 1;
    Cada each{handle, user, id, callback};
    ZV_GraphVisit(traversal, visita_cada, &each);
    ZV_GraphTraversalFree(traversal);
    return 1;
}

int32_t BK_ParamCaminhos(BK_GrafoParam* handle, void* extra, BK_ParamNo* start,
                         BK_ParamCaminhoFn callback) {
    if (start == nullptr || callback == nullptr) return 1;
    Caminhos walk{handle, extra, callback, {}};
    ZV_GraphSearchPaths(start->node, 1, entra_caminho, &walk);
    // 0 only when memory for a path failed; what the callbacks answered is not reported.
    return walk.failed ? 0 : 1;
}

// Visits only the direct children, in target order, and answers 0 as soon as a callback does.
int32_t BK_ParamFilhos(void* user, void* value, BK_ParamNo* payload, BK_ParamFilhoFn callback) {
    if (payload == nullptr || payload->node == nullptr || callback == nullptr) return 1;
    const int32_t count = ZV_ArrayCount(&payload->node->targets);
    for (int32_t i = 0; i < count; ++i) {
        ZV_GraphNode* child = nullptr;
        ZV_ArrayGet(&payload->node->targets, i, &child);
        if (callback(user, payload_de(child), value) == 0) return 0;
    }
    return 1;
}

// Only sizes and bytes are compared: payloads of different type or id with equal bytes count as
// equal.
int32_t BK_ParamIgualValor(const BK_ParamNo* a, const BK_ParamNo* b) {
    if (a == nullptr || b == nullptr || a->size != b->size) return 0;
    if (a->value == nullptr || b->value == nullptr) return 0;
    return std::memcmp(a->value, b->value, static_cast<size_t>(a->size)) == 0 ? 1 : 0;
}
