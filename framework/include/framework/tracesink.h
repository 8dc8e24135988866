// Trace front and trace sink.
//
// The front wraps an audit entry or a front-end message in a tagged trace record with the
// caller's location and hands it to the runtime's trace dispatcher (runtime/trace.h). The sink
// is the one handler the framework installs as the dispatcher's default before main; it routes
// each record by the tag of its first sub-record: "TRACE_GRAVAAUDIT" records go to the audit
// writer, "TRACE_ESCREVEMENSAGEM" records to the front-end message writer, whatever their
// level. Any other record is a failure trace of the runtime: the sink turns it into one text line
// ("ctx:...,lvl:...") and writes it to standard error, the audit and the message files, each
// only when the record's level is at most that output's threshold (all three are 10, and every
// record of the program has level 20 or more, so by default nothing but the tagged records
// comes out). An optional repeat filter drops a record that repeats one of the last ten of its
// thread within one second.
//
// The two writers live in libraries that build on the framework (the audit files and the
// message files); they hand their entry points to the sink at start-up with
// DefineDestinosTraceSink. Until then tagged records are dropped.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "framework/auditmask.h"
#include "runtime/trace.h"

// Tag texts of the two record kinds (records are recognised by comparing the text).
extern const char TRACE_TAG_GRAVAAUDIT[];       // "TRACE_GRAVAAUDIT"
extern const char TRACE_TAG_ESCREVEMENSAGEM[];  // "TRACE_ESCREVEMENSAGEM"

// An audit entry: bytes to write as one audit record of the given type, with the ranges to mask.
// Built on the caller's stack, valid for the length of the dispatch.
struct TRACE_GRAVAAUDIT {
    const char* tag;                // TRACE_TAG_GRAVAAUDIT
    ZV_TRACEREC* next;              // the location chain of the call, or NULL
    const uint8_t* data;
    int32_t length;
    char type;                      // audit record type character
    const ParMascaraAudit* masks;   // NULL when nothing is masked
    int32_t mask_count;
};

// Who a front-end message's text comes from: the program itself (its own failures, its stop),
// or what members cause at will (their share of the summary: a kind's line, its count, the line
// of their kinds without a place). The message writer keeps room for the program's own lines:
// members' lines take only a share of the operator's slots.
enum : int32_t {
    MENSAGEM_PROPRIA = 0,
    MENSAGEM_DE_MEMBRO = 1,
};

// A front-end message: one NUL-terminated text for the operator's front-end.
struct TRACE_ESCREVEMENSAGEM {
    const char* tag;                // TRACE_TAG_ESCREVEMENSAGEM
    ZV_TRACEREC* next;              // the location chain of the call, or NULL
    const char* text;
    int32_t classe;                 // MENSAGEM_PROPRIA or MENSAGEM_DE_MEMBRO
};

// ---- Front ---------------------------------------------------------------------------------
// Each builds its record with a location record {innermost pushed context, context, function,
// file, line}, calls PreparaTrace and emits it with BK_Log at level 20 (empty message). All
// return 0; texts and data are borrowed for the call.

// The empty hook called after a front record is filled and before it is emitted.
void PreparaTrace();

int32_t GravaTraceAudit(char type, const void* data, int32_t length, const ParMascaraAudit* masks,
                        int32_t mask_count, const char* context, const char* function,
                        const char* file, int32_t line);
// The same without masks; GravaTraceDadosTam is a second entry point of the same behaviour.
int32_t GravaTraceMsgTam(char type, uint16_t length, const void* data, const char* context,
                         const char* function, const char* file, int32_t line);
int32_t GravaTraceDadosTam(char type, uint16_t length, const void* data, const char* context,
                           const char* function, const char* file, int32_t line);
// A NUL-terminated text (its length is the record's), without masks.
int32_t GravaTraceMsg(char type, const char* text, const char* context, const char* function,
                      const char* file, int32_t line);
// A text formatted into 513 characters (cut at 512), then as GravaTraceMsg.
int32_t GravaTraceFmt(const char* context, const char* function, const char* file, int32_t line,
                      char type, const char* format, ...) __attribute__((format(printf, 6, 7)));
int32_t GravaTraceFmtV(const char* context, const char* function, const char* file, int32_t line,
                       char type, const char* format, va_list arguments)
    __attribute__((format(printf, 6, 0)));
// GravaTraceFmt with empty context, function and file and line 0.
int32_t GravaTracePrintf(char type, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Mask registration over the calling thread's first audit mask list (slot 0).
// LimpaMascarasAudit of the first list.
int32_t LimpaMascarasTrace();
// Adds {field - start, length} when field is not before start and returns that call's result;
// a field before start adds nothing and gives ZV_EINVAL.
int32_t MarcaCampoTrace(const void* start, const void* field, uint16_t length);
// DefineBaseMascarasAudit of the first list with address - start.
int32_t DefineBaseTrace(const void* start, const void* address);

// ---- Sink ----------------------------------------------------------------------------------

struct BK_TRACESINK;
// Filter of the failure traces: 0 drops the record.
typedef int32_t (*BK_TraceFiltro)(ZV_TRACEMSG* record, BK_TRACESINK* sink, void* user);

struct BK_TRACESINK {
    ZV_TRACEHANDLER handler;     // TrataMsgTrace
    int32_t limite_stderr;       // 10
    int32_t limite_audit;        // 10
    int32_t limite_mensagem;     // 10
    BK_TraceFiltro filtro;       // NULL
    void* dados_filtro;          // NULL
};

// The sink, installed as the dispatcher's default handler before main.
extern BK_TRACESINK BK_TraceSink;

// A writer of one tagged kind: takes the tagged sub-record; its result is ignored by the sink.
typedef int32_t (*BK_TraceDestino)(ZV_TRACEREC* record);

// Sets the writers of TRACE_GRAVAAUDIT and TRACE_ESCREVEMENSAGEM records (NULL: dropped). Called
// at start-up by the library that holds the writers; returns 0.
int32_t DefineDestinosTraceSink(BK_TraceDestino audit, BK_TraceDestino message);

// Start-up of the sink, run before main: switches exception tracing on, creates the key of the
// per-thread repeat lists, installs BK_TraceSink as the default handler and sets the repeat
// filter off. Returns 0.
int32_t RegistraTraceSink();

// The handler (see the file comment); always returns 0, so later handlers still run.
int32_t TrataMsgTrace(ZV_TRACEMSG* record, ZV_TRACEHANDLER* sink);

// Overwrites the three thresholds, the filter and its user data. Returns 0.
int32_t ConfiguraTraceSink(int32_t stderr_threshold, int32_t audit_threshold,
                           int32_t message_threshold, BK_TraceFiltro filter, void* user);

// Switches the repeat filter on (non-zero) or off. Returns 0.
int32_t HabilitaFiltroRepeticao(int32_t on);

// Forwards to ZV_TraceDispatch.
int32_t DespachaTrace(ZV_TRACEMSG* record);

// Location text of a chain: one group "@c:<context>,s:<file>,f:<function>,l:<line>" per
// ZV_TRACEMSG_SRC record, each group holding only the items that changed since the previous
// group (a group whose items are all unchanged adds nothing); other records are skipped. At most
// size - 1 characters, NUL-terminated (an item that does not fit is cut, later ones dropped).
// Returns the length written.
size_t FormataOrigemTrace(char* out, size_t size, const ZV_TRACEREC* chain);
