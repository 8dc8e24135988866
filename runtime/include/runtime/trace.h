// Trace records and the trace dispatcher.
//
// A failing operation describes itself in a chain of typed records built on its own stack: a
// ZV_TRACEMSG head, a typed sub-record, an optional call-site ZV_TRACEMSG_SRC, then the calling
// thread's stack of pushed contexts. The chain goes to up to 16 registered handlers in slot
// order; records are never kept, a handler copies what it needs. Consumers identify a record by
// comparing the text of its tag (strcmp, not pointer identity).
#pragma once

#include <cstdint>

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

const char* ZV_TraceTagMsg();
const char* ZV_TraceTagSrc();
const char* ZV_TraceTagLibc();
const char* ZV_TraceTagWin32();
const char* ZV_TraceTagWinsock();
const char* ZV_TraceTagWin32Exception();
const char* ZV_TraceTagAlloc();

// Fills head and the sub-record's tag; links sub -> call site (when given) -> context stack.
void ZV_TraceBuild(ZV_TRACEMSG* head, ZV_TRACEREC* sub, const char* sub_tag,
                   ZV_TRACEMSG_SRC* call_site, int32_t level, const char* context,
                   const char* file, int32_t line);

// Build and dispatch one record of the given kind; each returns error unchanged.
int32_t ZV_TraceLibc(int32_t level, const char* context, const char* function, int32_t error,
                     const char* file, int32_t line);
uint32_t ZV_TraceWin32(int32_t level, const char* context, const char* function,
                       uint32_t error, const char* file, int32_t line);
int32_t ZV_TraceWinsock(int32_t level, const char* context, const char* function, int32_t error,
                        const char* file, int32_t line);

// Runs the handler chain on the calling thread; ZV_FINISHED when suppressed or empty.
int32_t ZV_TraceDispatch(ZV_TRACEMSG* head);

int32_t ZV_TraceHandlerControl(ZV_TRACEHANDLER* handler, const char* name, uint32_t operation);
int32_t ZV_TraceSetHandler(ZV_TRACEHANDLER* handler);

int32_t ZV_TraceEnable(int32_t flag);
int32_t ZV_TraceIsEnabled(int32_t* enabled);

int32_t ZV_TraceContextPush(ZV_TRACEMSG_SRC* context);
int32_t ZV_TraceContextPop();
ZV_TRACEMSG_SRC* ZV_TraceContextTop();

int32_t ZV_TraceFailureLevel();
