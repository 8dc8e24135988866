// Trace records and the trace dispatcher.
//
// A failing operation describes itself in a chain of typed records built on its own stack: a
// ZV_TRACEMSG head, a typed sub-record, an optional call-site ZV_TRACEMSG_SRC, then the calling
// thread's stack of pushed contexts. The chain goes to up to 16 registered handlers in slot
// order; records are never kept, a handler copies what it needs. Consumers identify a record by
// comparing the text of its tag (strcmp, not pointer identity).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The two words every record of a chain begins with.
struct ZV_TRACEREC {
    const char* tag;
    ZV_TRACEREC* next;
};

struct ZV_TRACEMSG {
    const char* tag;        // "ZV_TRACEMSG"
    ZV_TRACEREC* next;      // first sub-record or NULL
    const char* context;    // context name of the failing component, e.g. "zvpr/process"
    const char* message;    // optional free text, NULL or empty when absent
    const char* file;       // source file of the call site (may be empty)
    int32_t line;           // line of the call site, 0 when not given
    int32_t level;          // severity: 30 failed platform calls, 20 allocations/exceptions
};

struct ZV_TRACEMSG_SRC {
    const char* tag;        // "ZV_TRACEMSG_SRC"
    ZV_TRACEREC* next;      // the enclosing context, or NULL
    const char* context;
    const char* function;   // NULL when not given
    const char* file;
    int32_t line;
};

struct ZV_TRACEMSG_LIBC {
    const char* tag;
    ZV_TRACEREC* next;
    const char* function;   // failing C library function
    int32_t error;          // its errno value
};

struct ZV_TRACEMSG_WIN32 {
    const char* tag;
    ZV_TRACEREC* next;
    const char* function;   // failing platform function
    uint32_t error;         // the raw platform error number (errno on Linux)
};

struct ZV_TRACEMSG_WINSOCK {
    const char* tag;
    ZV_TRACEREC* next;
    const char* function;   // failing socket function
    int32_t error;          // the raw socket error
};

struct ZV_TRACEMSG_WIN32EXCEPTION {
    const char* tag;
    ZV_TRACEREC* next;
    void* pointers;         // the platform's description of the fault (siginfo on Linux)
    const char* name;       // exception name
    void* address;          // faulting instruction address
    uint32_t code;          // exception code
};

struct ZV_TRACEMSG_ALLOC {
    const char* tag;
    ZV_TRACEREC* next;
    uint32_t size;          // requested size
    void* old;              // block being resized, NULL for a new allocation
    uint32_t flags;         // allocation flags
};

// Chains are linked and read through ZV_TRACEREC: a record type, of this folder or another,
// must begin as ZV_TRACEREC does. Assert it where the type is cast:
// static_assert(zv_trace_record_shaped<MY_RECORD>()).
template <typename Record>
constexpr bool zv_trace_record_shaped() {
    return std::is_standard_layout_v<Record> &&
           offsetof(Record, tag) == offsetof(ZV_TRACEREC, tag) &&
           offsetof(Record, next) == offsetof(ZV_TRACEREC, next) &&
           std::is_same_v<decltype(Record::tag), const char*> &&
           std::is_same_v<decltype(Record::next), ZV_TRACEREC*>;
}
static_assert(zv_trace_record_shaped<ZV_TRACEMSG>() && zv_trace_record_shaped<ZV_TRACEMSG_SRC>() &&
              zv_trace_record_shaped<ZV_TRACEMSG_LIBC>() &&
              zv_trace_record_shaped<ZV_TRACEMSG_WIN32>() &&
              zv_trace_record_shaped<ZV_TRACEMSG_WINSOCK>() &&
              zv_trace_record_shaped<ZV_TRACEMSG_WIN32EXCEPTION>() &&
              zv_trace_record_shaped<ZV_TRACEMSG_ALLOC>());

// A handler record: caller-owned, its first member is the function; the rest is the handler's.
struct ZV_TRACEHANDLER;
typedef int32_t (*ZV_TraceHandlerFn)(ZV_TRACEMSG* head, ZV_TRACEHANDLER* self);
struct ZV_TRACEHANDLER {
    ZV_TraceHandlerFn function;
};

// Per-thread trace state; lives in the thread's runtime record.
struct ZV_TRACESTATE {
    ZV_TRACEMSG_SRC* context_top;
    int32_t suppressed;
};

// Registry operations of ZV_TraceHandlerControl.
enum : uint32_t {
    ZV_TRACE_SET = 3,
    ZV_TRACE_ADD = 5,
    ZV_TRACE_REMOVE = 6,
    ZV_TRACE_FIRST = 0x10,
    ZV_TRACE_LAST = 0x20,
    ZV_TRACE_RESET = 0x5000,   // empty the registry, put the default handler back
    ZV_TRACE_CLEAR = 0x6000,   // empty the registry
};

enum : int32_t { ZV_TRACE_MAX_HANDLERS = 16 };

// Constant type names of the record tags ("ZV_TRACEMSG", "ZV_TRACEMSG_SRC", ...). Static texts.
const char* ZV_TraceTagMsg();
const char* ZV_TraceTagSrc();
const char* ZV_TraceTagLibc();
const char* ZV_TraceTagWin32();
const char* ZV_TraceTagWinsock();
const char* ZV_TraceTagWin32Exception();
const char* ZV_TraceTagAlloc();

// Fills a zeroed head (tag, level, context, file, line, next = sub) and the sub-record's tag.
// With a call site, the call site gets the "ZV_TRACEMSG_SRC" tag, the same context, file and
// line, and chains sub -> call site -> the calling thread's context stack; without one, sub
// chains straight to the context stack. The head's message, the call site's function and the
// sub-record's payload are left to the caller. All texts are borrowed.
void ZV_TraceBuild(ZV_TRACEMSG* head, ZV_TRACEREC* sub, const char* sub_tag,
                   ZV_TRACEMSG_SRC* call_site, int32_t level, const char* context,
                   const char* file, int32_t line);

// Build a record of the kind (failing function and its error number, with a call site) on the
// stack, dispatch it and return error unchanged, whatever the handlers answer, so the result
// can go straight to ZV_ErrorFromErrno / ZV_ErrorFromWin32.
int32_t ZV_TraceLibc(int32_t level, const char* context, const char* function, int32_t error,
                     const char* file, int32_t line);
uint32_t ZV_TraceWin32(int32_t level, const char* context, const char* function,
                       uint32_t error, const char* file, int32_t line);
int32_t ZV_TraceWinsock(int32_t level, const char* context, const char* function, int32_t error,
                        const char* file, int32_t line);

// Hands head to the registered handlers in slot order on the calling thread, stopping after
// the first that returns ZV_FINISHED; returns the last handler's result. Returns ZV_FINISHED at
// once, calling nobody, when the registry is empty, when the thread switched tracing off, or
// when the thread is already inside the dispatcher (a handler that traces).
int32_t ZV_TraceDispatch(ZV_TRACEMSG* head);

// Manages the handler registry (16 slots of handler record and name, called in index order).
// ZV_TRACE_CLEAR empties it; ZV_TRACE_RESET empties it and puts back the built-in default
// handler under the empty name. Otherwise the low three bits are the action (0 means SET) and
// bits 0x30 the position; a NULL handler forces action bits 2 and 4 on (so it can only remove).
//   SET: replaces the handler of an existing name (0), else acts as ADD;
//   ADD: ZV_EEXIST for an existing name, ZV_ENOMEM when full; inserts first with ZV_TRACE_FIRST
//        (0x10 or 0x30), else last;
//   REMOVE: ZV_ENOENT for an absent name; later slots move down;
//   other actions: ZV_EINVAL.
// A NULL name is the empty name. The handler record and the name are borrowed and must stay
// alive while registered. Not locked: change it at start-up, before other threads trace.
int32_t ZV_TraceHandlerControl(ZV_TRACEHANDLER* handler, const char* name, uint32_t operation);

// ZV_TraceHandlerControl(handler, "", ZV_TRACE_SET): replaces the default handler.
int32_t ZV_TraceSetHandler(ZV_TRACEHANDLER* handler);

// Switches tracing on (flag non-zero) or off for the calling thread only. ZV_EINVAL when the
// thread has no trace state.
int32_t ZV_TraceEnable(int32_t flag);

// Stores 1 in *enabled when the calling thread traces, else 0. ZV_EINVAL (and 0 stored) when
// the thread has no trace state.
int32_t ZV_TraceIsEnabled(int32_t* enabled);

// Links a caller-owned context record on top of the calling thread's context stack (its next
// becomes the old top); it must stay alive until popped. 0, or ZV_EOPNOTSUPP without a trace
// state.
int32_t ZV_TraceContextPush(ZV_TRACEMSG_SRC* context);

// Unlinks the top context record. 0, ZV_ENOENT when the stack is empty, ZV_EOPNOTSUPP without
// a trace state.
int32_t ZV_TraceContextPop();

// The calling thread's top context record, or NULL.
ZV_TRACEMSG_SRC* ZV_TraceContextTop();

// 30, the level of records of failed platform calls.
int32_t ZV_TraceFailureLevel();
