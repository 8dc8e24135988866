// The DOT text of a ZV_Graph: a small subset of the DOT graph language, written to a file or to
// standard output and read back from a file.
//
//   digraph G {
//   <the attribute callback's text for the graph, no line feed added>
//   0 [zv_data="<payload text>",<attribute text>];
//   1 [zv_data="<payload text>",<attribute text>];
//   0 -> 1
//   }
//
// Each line ends in a line feed. Node lines come first, then the edge lines ("%d -> %d", source
// and target id; edge data are not written). A payload without text is written as NULL. Nothing
// is escaped, so a payload text holding a double quote followed by a comma, or "];", is cut
// there when read back, and one holding a line feed splits its line.
//
// Reading: node lines make nodes in file order (ids from the graph's next id), through the
// graph's from-text callback on the "zv_data" value; edge lines name nodes by the names of
// earlier node lines; blank lines, "{", "}", "digraph G {" and "digraph G{" are skipped; any
// other line fails the read with ZV_ERROR_GENERIC. Node names (the text before "[") and edge
// sources may have 18 characters, edge targets 19 (a target keeps a trailing ';'); a longer name
// fails the read with ZV_ERROR_GENERIC. The files this system writes name nodes by decimal id.
#pragma once

#include <cstdint>

#include "networks/graph.h"
#include "runtime/file.h"

// Longest node name, edge source and edge target of a line.
constexpr int32_t ZV_DOT_NODE_NAME_MAX = 18;
constexpr int32_t ZV_DOT_TARGET_NAME_MAX = 19;

// One attribute of a node statement.
struct ZV_DotAttr {
    const char* name;
    const char* value;
};

// Handlers of ZV_DotParseLine; their result becomes the line's result (0 for success).
typedef int32_t (*ZV_DotNodeFn)(void* context, const char* name, const ZV_DotAttr* attributes,
                                int32_t count);
typedef int32_t (*ZV_DotEdgeFn)(void* context, const char* source, const char* target);

// ---- Writing ----------------------------------------------------------------------------

// Writes the graph into a new file at path, opened through ZV_FileOpen with flags plus the write
// bit (ZV_OPEN_CREATE_ALWAYS replaces an existing file); a file it makes gets ZV_FILE_MODE_NEW
// (runtime/fileutil.h) whatever the umask. ZV_GraphSaveDotFrom with a traversal
// writes the nodes it visits (ZV_GraphVisit: the start first), without one the whole graph
// (ZV_GraphVisitWhole). 0, ZV_FileOpen's failure, or the first failure of a write or of the
// close (the file then holds what was written). The integer is not used.
int32_t ZV_GraphSaveDot(ZV_Graph* graph, const char* path, uint32_t flags, int32_t unused);
int32_t ZV_GraphSaveDotFrom(ZV_Graph* graph, ZV_GraphTraversal* traversal, const char* path,
                            uint32_t flags, int32_t unused);

// Writes the text at the current position of an open file. 0, or the first write failure
// (nothing more is written after it); ZV_EINVAL for a NULL graph or file, ZV_ENOMEM.
int32_t ZV_GraphDumpDot(ZV_Graph* graph, ZV_GraphTraversal* traversal, ZV_FILE** file);
// The same for the whole graph.
int32_t ZV_GraphWriteDot(ZV_Graph* graph, ZV_FILE** file);
// Writes the whole graph's text to standard output.
void ZV_GraphPrintDot(ZV_Graph* graph);

// ---- Reading ----------------------------------------------------------------------------

// Opens path through ZV_FileOpen with flags plus the read bit and reads it into the graph,
// which should be empty (ZV_GraphReadDot). 0, or the failure of the open, the read or a line;
// on failure the graph has been destroyed and must not be used again. The integer is not used.
int32_t ZV_GraphLoadDot(ZV_Graph* graph, const char* path, uint32_t flags, int32_t unused);

// Reads every line of an open file into the graph. 0 at the end of the file; else the first
// failure of a read (ZV_ENOMEM for the line buffer) or of a line: ZV_ERROR_GENERIC for a line
// outside the grammar, a name too long, or a node line whose attributes cannot be kept; the
// from-text callback's status when it gives no payload; ZV_ENOMEM when the node cannot be added.
// The nodes made before a failure stay in the graph.
int32_t ZV_GraphReadDot(ZV_Graph* graph, ZV_FILE** file);

// Parses one line (its line break may stay on it): a node statement (holds "];", of which only
// the text before the first counts) goes to node with its name and attributes, an edge
// statement (holds "->") to edge with its two names; a blank, "{", "}", "digraph G {" or
// "digraph G{" line does nothing. Returns the handler's result, 0 for a skipped line, or
// ZV_ERROR_GENERIC for a line outside the grammar or a name too long. The attribute list is
// split at each double quote followed by a comma; each piece loses its leading and trailing
// double quotes; its name is the text before the first '=' followed by a double quote, its
// value the rest, both without blanks at either end; pieces without a name are skipped.
int32_t ZV_DotParseLine(const char* line, void* context, ZV_DotNodeFn node, ZV_DotEdgeFn edge);

// Copies into buffer the part of text before the first occurrence of delimiter (at most size - 1
// characters, NUL-terminated) and returns the offset just past the delimiter, or the text's
// length when the delimiter is absent (the whole text is the part then).
int32_t ZV_DotCutBefore(const char* text, char* buffer, int32_t size, const char* delimiter);
