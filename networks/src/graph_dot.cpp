// DOT text of a directed graph: writer and reader.
#include "networks/graph_dot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/memory.h"

namespace {

// The reader also accepts this header as a line of its own, with or without the blank before the
// brace.
constexpr std::string_view kHeader = "digraph G {\n";
constexpr std::string_view kFooter = "}\n";
// Written as a node's data when the graph has no to_text callback or that callback returns null.
constexpr std::string_view kNoText = "NULL";
// On reading, a line holding this pair is taken as a node statement before any arrow is looked
// for, so a node line whose text holds "->" is still read as a node.
constexpr std::string_view kNodeEnd = "];";
constexpr std::string_view kArrow = "->";
// Ends each quoted value. The reader splits a node's attribute list at every occurrence of this
// pair.
constexpr std::string_view kPieceEnd = "\",";
constexpr std::string_view kBlanks = " \t";
// Trailing set for the last item on a line, so the newline left by the line reader and a carriage
// return are dropped.
constexpr std::string_view kLineEnd = " \t\r\n";
// Only the attribute of this name carries a node's payload; read_node receives the other
// attributes but does not use them.
constexpr std::string_view kDataAttr = "zv_data";

// Where a text splits at the first delimiter: the part before it and the offset just past it
// (the text's length when it is absent).
struct Cut {
    std::string_view before;
    size_t next;
};

// Example: cut_before("3 -> 5", "->") gives before "3 " and next 4. With no "->" it gives the
// whole text and next 6, so substr(next) is empty.
Cut cut_before(std::string_view text, std::string_view delimiter) {
    const size_t at = text.find(delimiter);
    if (at == std::string_view::npos) return {text, text.size()};
    return {text.substr(0, at), at + delimiter.size()};
}

// Strips characters of leading from the front and of trailing from the back. A text made only of
// leading characters, or whose remainder is only trailing characters, yields empty. Example:
// trim("\"abc\"", "\"", "\"") gives abc.
std::string_view trim(std::string_view text, std::string_view leading, std::string_view trailing) {
    const size_t first = text.find_first_not_of(leading);
    if (first == std::string_view::npos) return {};
    text.remove_prefix(first);
    const size_t last = text.find_last_not_of(trailing);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// ---- Writer -----------------------------------------------------------------------------

// Puts text somewhere; 0 or the failure.
using Put = std::function<int32_t(std::string_view)>;

// A callback text, released as its giver asks.
class CallbackText {
  public:
    // must_free decides whether the destructor hands the text to ZV_MemFree; copying is deleted so
    // the text is released at most once.
    CallbackText(char* text, bool must_free) : text_(text), must_free_(must_free) {}
    ~CallbackText() {
        if (must_free_) ZV_MemFree(text_);
    }
    CallbackText(const CallbackText&) = delete;
    CallbackText& operator=(const CallbackText&) = delete;
    const char* get() const { return text_; }

  private:
    char* text_;
    bool must_free_;
};

// Asks the graph's attributes callback for the text of one payload, where a null payload asks for
// the graph's own attributes; the callback reports through its last argument whether the text must
// be freed.
CallbackText attributes_of(ZV_Graph* graph, void* payload) {
    char* text = nullptr;
    int32_t must_free = 0;
    graph->attributes(graph, payload, &text, &must_free);
    return CallbackText(text, must_free != 0);
}

// Visit callback that appends each node in visit order; it returns 1 for every node.
int32_t collect(ZV_GraphTraversal*, ZV_GraphNode* node, void* list) {
    static_cast<std::vector<ZV_GraphNode*>*>(list)->push_back(node);
    return 1;
}

// The nodes to write, in order: the traversal's visit, or the visit of the whole graph.
int32_t nodes_to_write(ZV_Graph* graph, ZV_GraphTraversal* traversal,
                       std::vector<ZV_GraphNode*>& list) {
    // The whole-graph visit's status is passed on, but a traversal visit's status is not, so that
    // path reports ZV_OK.
    if (traversal == nullptr) return ZV_GraphVisitWhole(graph, collect, &list);
    ZV_GraphVisit(traversal, collect, &list);
    return ZV_OK;
}

// All nodes are gathered before anything is put, so a failed whole-graph visit writes nothing.
// Output order is: header, graph attributes text as given, one node line per node in visit order,
// one edge line per target of each node in the same order, then the footer. The first failing put
// stops the output and its status is returned; a bad_alloc from the vector or strings becomes
// ZV_ENOMEM.
int32_t write_text(ZV_Graph* graph, ZV_GraphTraversal* traversal, const Put& put) {
    try {
        std::vector<ZV_GraphNode*> nodes;
        if (const int32_t result = nodes_to_write(graph, traversal, nodes); result != ZV_OK)
            return result;
        int32_t result = put(kHeader);
        if (result != ZV_OK) return result;
        // A null text means no graph attributes line is written.
        if (CallbackText head = attributes_of(graph, nullptr); head.get() != nullptr)
            if ((result = put(head.get())) != ZV_OK) return result;
        std::string line;
        for (ZV_GraphNode* node : nodes) {
            // Whatever to_text returns is handed to ZV_MemFree when this goes out of scope.
            const CallbackText data(
                graph->to_text != nullptr ? graph->to_text(node->payload) : nullptr, true);
            const CallbackText attributes = attributes_of(graph, node->payload);
            // Example: node 7 with data abc and attributes color="red" gives 7
            // [zv_data="abc",color="red"]; and without attributes gives 7 [zv_data="abc",];.
            line = std::to_string(node->id);
            line += " [zv_data=\"";
            line += data.get() != nullptr ? std::string_view(data.get()) : kNoText;
            line += kPieceEnd;
            if (attributes.get() != nullptr) line += attributes.get();
            line += kNodeEnd;
            line += '\n';
            if ((result = put(line)) != ZV_OK) return result;
        }
        for (ZV_GraphNode* node : nodes) {
            // Reads entry e of the node's targets into target; edge lines use ids, matching the
            // names on the node lines.
            for (int32_t e = 0; e < node->targets.count; ++e) {
                ZV_GraphNode* target = nullptr;
                ZV_ArrayGet(&node->targets, e, &target);
                line = std::to_string(node->id) + " -> " + std::to_string(target->id) + "\n";
                if ((result = put(line)) != ZV_OK) return result;
            }
        }
        return put(kFooter);
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
}

// Opens path with the caller's flags plus ZV_OPEN_WRITE, writes through ZV_GraphDumpDot and closes
// the file once it is open. A write failure is returned ahead of a close failure.
int32_t save(ZV_Graph* graph, ZV_GraphTraversal* traversal, const char* path, uint32_t flags) {
    if (graph == nullptr || path == nullptr) return ZV_EINVAL;
    ZV_FILE* file = nullptr;
    // A file this open makes is never writable by another user, whatever the umask.
    ZV_FILE_ATTR attributes{};
    attributes.permissions = ZV_FILE_MODE_NEW;
    const int32_t opened = ZV_FileOpen(&file, path, flags | ZV_OPEN_WRITE, &attributes);
    if (opened != ZV_OK) return opened;
    const int32_t written = ZV_GraphDumpDot(graph, traversal, &file);
    const int32_t closed = ZV_FileClose(&file);
    return written != ZV_OK ? written : closed;
}

// ---- Reader -----------------------------------------------------------------------------

struct DotName {
    int32_t id;
    std::string name;
};

struct ReadState {
    ZV_Graph* graph;
    std::vector<DotName> names;
};

// Node handler for ZV_DotParseLine. Only a node carrying a zv_data attribute (the first one found)
// becomes a graph node, built by from_text, and its DOT name is recorded with the new node's id
// for read_edge. With no payload it returns from_text's status, which stays ZV_ERROR_GENERIC when
// there is no from_text or when from_text leaves the status unchanged.
int32_t read_node(void* context, const char* name, const ZV_DotAttr* attributes, int32_t count) {
    auto* state = static_cast<ReadState*>(context);
    const ZV_DotAttr* data = nullptr;
    for (int32_t i = 0; i < count && data == nullptr; ++i)
        if (kDataAttr == attributes[i].name) data = &attributes[i];
    if (data == nullptr) return ZV_OK;  // a node without data makes nothing
    int32_t status = ZV_ERROR_GENERIC;
    void* payload = state->graph->from_text != nullptr
                        ? state->graph->from_text(data->value, &status)
                        : nullptr;
    if (payload == nullptr) return status;
    ZV_GraphNode* node = ZV_GraphAddNode(state->graph, payload);
    if (node == nullptr) return ZV_ENOMEM;
    try {
        state->names.push_back({node->id, name});
    } catch (const std::bad_alloc&) {
        // The nodes stay; edges that name them are ignored from now on.
        state->names.clear();
    }
    return ZV_OK;
}

// Linear search by exact name; the recorded id is used as the index into the graph's nodes array.
// The first entry with a name wins, so a repeated name keeps pointing at its first node.
ZV_GraphNode* named_node(const ReadState& state, const char* name) {
    for (const DotName& entry : state.names) {
        if (entry.name != name) continue;
        ZV_GraphNode* node = nullptr;
        ZV_ArrayGet(&state.graph->nodes, entry.id, &node);
        return node;
    }
    return nullptr;
}

int32_t read_edge(void* context, const char* source, const char* target) {
    const auto* state = static_cast<ReadState*>(context);
    ZV_GraphNode* from = named_node(*state, source);
    ZV_GraphNode* to = named_node(*state, target);
    if (from == nullptr || to == nullptr) return ZV_OK;  // names without node lines: ignored
    // ZV_GraphAddEdge gives 1 on success; any other result is reported as ZV_ENOMEM.
    return ZV_GraphAddEdge(from, to) == 1 ? ZV_OK : ZV_ENOMEM;
}

// statement is a node line already cut before "];". Example: 3 [zv_data="abc",color="red" gives
// name 3 and the pairs zv_data=abc and color=red. A name longer than ZV_DOT_NODE_NAME_MAX fails
// the line.
int32_t parse_node(std::string_view statement, void* context, ZV_DotNodeFn handler) {
    const Cut name_cut = cut_before(statement, "[");
    const std::string name(trim(name_cut.before, kBlanks, kBlanks));
    if (name.size() > ZV_DOT_NODE_NAME_MAX) return ZV_ERROR_GENERIC;
    std::vector<std::string> texts;  // name, value, name, value ...
    std::string_view list = statement.substr(name_cut.next);
    // Each piece is cut at the quote-comma pair and quotes are trimmed from both ends, so the last
    // piece, which has no comma, loses its closing quote the same way.
    while (!list.empty()) {
        const Cut piece_cut = cut_before(list, kPieceEnd);
        const std::string_view piece = trim(piece_cut.before, "\"", "\"");
        list.remove_prefix(piece_cut.next);
        // Name and value meet at '=' and a double quote; a piece whose closing quote was taken
        // off with the others (an empty value: zv_data="") meets at the '=' alone.
        Cut pair = cut_before(piece, "=\"");
        if (pair.next == piece.size()) pair = cut_before(piece, "=");
        const std::string_view attribute = trim(pair.before, kBlanks, kBlanks);
        // A piece with no attribute name before the '=' is skipped.
        if (attribute.empty()) continue;
        texts.emplace_back(attribute);
        texts.emplace_back(trim(piece.substr(pair.next), kBlanks, kBlanks));
    }
    // Pointers are taken only after texts has stopped growing, so the c_str pointers stay valid
    // through the handler call.
    std::vector<ZV_DotAttr> attributes;
    for (size_t i = 0; i < texts.size(); i += 2)
        attributes.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    // A null handler still parses the line and checks the name length.
    if (handler == nullptr) return ZV_OK;
    return handler(context, name.c_str(), attributes.data(),
                   static_cast<int32_t>(attributes.size()));
}

// Example: "3 -> 5\n" gives source 3 and target 5, with the newline trimmed by kLineEnd.
// Everything after the first arrow is taken as the target.
int32_t parse_edge(std::string_view line, void* context, ZV_DotEdgeFn handler) {
    const Cut cut = cut_before(line, kArrow);
    const std::string source(trim(cut.before, kBlanks, kBlanks));
    const std::string target(trim(line.substr(cut.next), kBlanks, kLineEnd));
    if (source.size() > ZV_DOT_NODE_NAME_MAX || target.size() > ZV_DOT_TARGET_NAME_MAX)
        return ZV_ERROR_GENERIC;
    return handler != nullptr ? handler(context, source.c_str(), target.c_str()) : ZV_OK;
}

}  // namespace

// Saves the whole graph; the last argument is not used.
int32_t ZV_GraphSaveDot(ZV_Graph* graph, const char* path, uint32_t flags, int32_t) {
    return save(graph, nullptr, path, flags);
}

int32_t ZV_GraphSaveDotFrom(ZV_Graph* graph, ZV_GraphTraversal* traversal, const char* path,
                            uint32_t flags, int32_t) {
    return save(graph, traversal, path, flags);
}

// Each put goes to ZV_FileWrite, and only its status is checked, not the written count.
int32_t ZV_GraphDumpDot(ZV_Graph* graph, ZV_GraphTraversal* traversal, ZV_FILE** file) {
    if (graph == nullptr || file == nullptr) return ZV_EINVAL;
    return write_text(graph, traversal, [file](std::string_view text) {
        size_t count = 0;
        return ZV_FileWrite(file, &count, text.data(), text.size());
    });
}

int32_t ZV_GraphWriteDot(ZV_Graph* graph, ZV_FILE** file) {
    return ZV_GraphDumpDot(graph, nullptr, file);
}

void ZV_GraphPrintDot(ZV_Graph* graph) {
    if (graph == nullptr) return;
    // The result of write_text is not passed on; stdout is flushed afterwards.
    write_text(graph, nullptr, [](std::string_view text) {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? ZV_OK : ZV_EIO;
    });
    std::fflush(stdout);
}

// On any failure, including a null path or a failed open, the graph is destroyed, so the caller
// must not use it after a non-OK result. An opened file is closed whatever the reading gave.
int32_t ZV_GraphLoadDot(ZV_Graph* graph, const char* path, uint32_t flags, int32_t) {
    if (graph == nullptr) return ZV_EINVAL;
    ZV_FILE* file = nullptr;
    int32_t result =
        path != nullptr ? ZV_FileOpen(&file, path, flags | ZV_OPEN_READ, nullptr) : ZV_EINVAL;
    if (result == ZV_OK) {
        result = ZV_GraphReadDot(graph, &file);
        ZV_FileClose(&file);
    }
    if (result != ZV_OK) ZV_GraphDestroy(graph);
    return result;
}

// Reads line by line into a buffer as large as the file plus one, handing each line to
// ZV_DotParseLine with read_node and read_edge, and stops at the first failing line. ZV_FINISHED
// from the line reader marks the end and becomes ZV_OK.
int32_t ZV_GraphReadDot(ZV_Graph* graph, ZV_FILE** file) {
    if (graph == nullptr || file == nullptr) return ZV_EINVAL;
    int64_t size = 0;
    int32_t result = ZV_FileSize(file, &size);
    if (result != ZV_OK) return result;
    // One line may be the whole file; the line reader needs room for a character and the NUL.
    const size_t buffer_size =
        static_cast<size_t>(size) + 1 < 2 ? 2 : static_cast<size_t>(size) + 1;
    std::unique_ptr<char[]> line(new (std::nothrow) char[buffer_size]);
    if (!line) return ZV_ENOMEM;
    try {
        ReadState state{graph, {}};
        // A bad_alloc from reserve or from the handlers' work is caught below as ZV_ENOMEM.
        state.names.reserve(32);
        while ((result = ZV_FileGets(file, line.get(), buffer_size)) == ZV_OK) {
            result = ZV_DotParseLine(line.get(), &state, read_node, read_edge);
            if (result != ZV_OK) return result;
        }
        return result == ZV_FINISHED ? ZV_OK : result;
    } catch (const std::bad_alloc&) {
        return ZV_ENOMEM;
    }
}

// A line with "];" is a node statement; otherwise a line with "->" is an edge. Any other line
// passes only when blank, a brace or a header form, and fails with ZV_ERROR_GENERIC otherwise. A
// bad_alloc while parsing is also reported as ZV_ERROR_GENERIC.
int32_t ZV_DotParseLine(const char* line, void* context, ZV_DotNodeFn node, ZV_DotEdgeFn edge) {
    if (line == nullptr) return ZV_EINVAL;
    const std::string_view text(line);
    try {
        if (text.find(kNodeEnd) != std::string_view::npos)
            return parse_node(cut_before(text, kNodeEnd).before, context, node);
        if (text.find(kArrow) != std::string_view::npos) return parse_edge(text, context, edge);
    } catch (const std::bad_alloc&) {
        return ZV_ERROR_GENERIC;
    }
    const std::string_view rest = trim(text, kBlanks, kLineEnd);
    if (rest.empty() || rest == "}" || rest == "{" || rest == "digraph G{" || rest == "digraph G {")
        return ZV_OK;
    return ZV_ERROR_GENERIC;
}

// Copies the text before the delimiter into buffer, cut to size - 1 characters and NUL-terminated,
// and returns the offset just past the delimiter (the text's length when it is absent). Example:
// "a -> b" with "->" fills "a " and returns 4. A null delimiter acts as empty, which matches at 0
// and gives an empty buffer and 0; a null text returns 0 without touching buffer.
int32_t ZV_DotCutBefore(const char* text, char* buffer, int32_t size, const char* delimiter) {
    if (text == nullptr) return 0;
    const Cut cut = cut_before(text, delimiter != nullptr ? delimiter : "");
    if (buffer != nullptr && size > 0) {
        const size_t length = std::min(cut.before.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, cut.before.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<int32_t>(cut.next);
}
