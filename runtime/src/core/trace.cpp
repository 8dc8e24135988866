// Trace records, the handler registry and the dispatcher.
#include "runtime/trace.h"

#include <array>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/mutex.h"
#include "runtime/thread.h"
#include "core/trace_internal.h"

namespace {

// These addresses are what the ZV_TraceTag functions return and what records carry in their tag
// field.
constexpr const char kTagMsg[] = "ZV_TRACEMSG";
constexpr const char kTagSrc[] = "ZV_TRACEMSG_SRC";
constexpr const char kTagLibc[] = "ZV_TRACEMSG_LIBC";
constexpr const char kTagWin32[] = "ZV_TRACEMSG_WIN32";
constexpr const char kTagWinsock[] = "ZV_TRACEMSG_WINSOCK";
constexpr const char kTagWin32Exception[] = "ZV_TRACEMSG_WIN32EXCEPTION";
constexpr const char kTagAlloc[] = "ZV_TRACEMSG_ALLOC";

constexpr int32_t kFailureLevel = 30;

// Action bits of a registry operation.
constexpr uint32_t kActionMask = 0x7;
constexpr uint32_t kPositionMask = 0x30;
// These bits are OR-ed into the action when no handler is given. The action is then nonzero, so
// the default-to-SET step never applies to a NULL handler.
constexpr uint32_t kNullHandlerBits = 0x2 | 0x4;

// Returns ZV_OK rather than ZV_FINISHED, so the chain goes on to later handlers.
int32_t default_handler(ZV_TRACEMSG*, ZV_TRACEHANDLER*) { return ZV_OK; }

ZV_TRACEHANDLER g_default_handler{&default_handler};

// The name is the slot's unique key; the default slot's name is "".
struct Slot {
    ZV_TRACEHANDLER* handler;
    const char* name;
};

// Constant-initialised, so it is ready for the initialisers that run before main.
constinit std::array<Slot, ZV_TRACE_MAX_HANDLERS> g_slots{{{&g_default_handler, ""}}};
// Slots [0, g_count) are in use and kept contiguous; the rest hold NULL entries.
constinit int32_t g_count = 1;

int find_slot(const char* name) {
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_slots[i].name, name) == 0) return i;
    return -1;
}

// CLEAR leaves no handlers, so run_chain returns ZV_FINISHED at once. RESET restores the default
// handler as the only slot.
void reset_registry(bool with_default) {
    g_slots.fill(Slot{nullptr, nullptr});
    g_count = 0;
    if (with_default) {
        g_slots[0] = Slot{&g_default_handler, ""};
        g_count = 1;
    }
}

// A duplicate name gives ZV_EEXIST and a full table gives ZV_ENOMEM. ZV_TRACE_FIRST shifts every
// slot up and inserts at 0, so [A, B] plus C becomes [C, A, B]; otherwise the new slot is
// appended.
int32_t add_slot(ZV_TRACEHANDLER* handler, const char* name, uint32_t position) {
    if (find_slot(name) >= 0) return ZV_EEXIST;
    if (g_count == ZV_TRACE_MAX_HANDLERS) return ZV_ENOMEM;
    int at = (position & ZV_TRACE_FIRST) ? 0 : g_count;
    for (int i = g_count; i > at; --i) g_slots[i] = g_slots[i - 1];
    g_slots[at] = Slot{handler, name};
    ++g_count;
    return ZV_OK;
}

int32_t remove_slot(const char* name) {
    int at = find_slot(name);
    if (at < 0) return ZV_ENOENT;
    // Later slots shift down to close the gap, keeping the order; the vacated last slot is
    // cleared.
    for (int i = at; i + 1 < g_count; ++i) g_slots[i] = g_slots[i + 1];
    --g_count;
    g_slots[g_count] = Slot{nullptr, nullptr};
    return ZV_OK;
}

// The handler chain of one dispatch, run with the calling thread's state.
int32_t run_chain(ZV_TRACESTATE& state, ZV_TRACEMSG* head) {
    // The suppressed word blocks both a nested dispatch raised by a handler on this thread and
    // dispatch after ZV_TraceEnable(0). Handlers run in slot order until one returns ZV_FINISHED.
    // The result is that of the last handler run, or ZV_FINISHED for an empty chain.
    if (state.suppressed) return ZV_FINISHED;
    state.suppressed = 1;
    int32_t result = ZV_FINISHED;
    for (int i = 0; i < g_count; ++i) {
        ZV_TRACEHANDLER* handler = g_slots[i].handler;
        result = handler->function(head, handler);
        if (result == ZV_FINISHED) break;
    }
    state.suppressed = 0;
    return result;
}

// A record of one failing call: head, typed sub-record, call site; dispatched on this stack.
template <typename Sub, typename Error>
Error trace_call(const char* tag, int32_t level, const char* context, const char* function,
                 Error error, const char* file, int32_t line) {
    // Returns the error unchanged after dispatching the record.
    ZV_TRACEMSG head{};
    Sub sub{};
    ZV_TRACEMSG_SRC call_site{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), tag, &call_site, level, context,
                  file, line);
    sub.function = function;
    sub.error = error;
    ZV_TraceDispatch(&head);
    return error;
}

}  // namespace

const char* ZV_TraceTagMsg() { return kTagMsg; }
const char* ZV_TraceTagSrc() { return kTagSrc; }
const char* ZV_TraceTagLibc() { return kTagLibc; }
const char* ZV_TraceTagWin32() { return kTagWin32; }
const char* ZV_TraceTagWinsock() { return kTagWinsock; }
const char* ZV_TraceTagWin32Exception() { return kTagWin32Exception; }
const char* ZV_TraceTagAlloc() { return kTagAlloc; }

// The chain built is head, then sub, then call_site, then the thread's context stack. Without a
// call_site, sub links straight to the stack. The head message is not set here.
void ZV_TraceBuild(ZV_TRACEMSG* head, ZV_TRACEREC* sub, const char* sub_tag,
                   ZV_TRACEMSG_SRC* call_site, int32_t level, const char* context,
                   const char* file, int32_t line) {
    // The context stack is captured at build time, so pushes after this call do not reach the
    // record.
    ZV_TRACEREC* stack = reinterpret_cast<ZV_TRACEREC*>(ZV_TraceContextTop());
    head->tag = kTagMsg;
    head->next = sub;
    head->context = context;
    head->file = file;
    head->line = line;
    head->level = level;
    sub->tag = sub_tag;
    if (call_site != nullptr) {
        call_site->tag = kTagSrc;
        call_site->context = context;
        call_site->file = file;
        call_site->line = line;
        call_site->next = stack;
        sub->next = reinterpret_cast<ZV_TRACEREC*>(call_site);
    } else {
        sub->next = stack;
    }
}

int32_t ZV_TraceLibc(int32_t level, const char* context, const char* function, int32_t error,
                     const char* file, int32_t line) {
    return trace_call<ZV_TRACEMSG_LIBC>(kTagLibc, level, context, function, error, file, line);
}

uint32_t ZV_TraceWin32(int32_t level, const char* context, const char* function,
                       uint32_t error, const char* file, int32_t line) {
    return trace_call<ZV_TRACEMSG_WIN32>(kTagWin32, level, context, function, error, file, line);
}

int32_t ZV_TraceWinsock(int32_t level, const char* context, const char* function, int32_t error,
                        const char* file, int32_t line) {
    return trace_call<ZV_TRACEMSG_WINSOCK>(kTagWinsock, level, context, function, error, file,
                                           line);
}

int32_t ZV_TraceDispatch(ZV_TRACEMSG* head) {
    ZV_TRACESTATE* state = zv_thread_trace_state();
    if (state != nullptr) return run_chain(*state, head);
    // Every static record is taken: a zeroed record on this stack is the thread's for the length
    // of the call, so that records raised by the handlers find it and are dropped.
    ZV_THREAD_SELF temporary{};
    // ZV_ThreadSelfSet returning the same address means the temporary record was accepted. It is
    // cleared before returning, since it dies with this frame.
    if (ZV_ThreadSelfSet(&temporary) == &temporary) {
        int32_t result = run_chain(temporary.trace, head);
        ZV_ThreadSelfSet(nullptr);
        return result;
    }
    // No per-thread records at all (the thread layer is not set up): one state for the whole
    // process, one dispatch at a time.
    static constinit ZV_MUTEX shared_lock = ZV_MUTEX_INITIALIZER;
    static constinit ZV_TRACESTATE shared_state{};
    // ZV_MutexHold keeps the lock until return, so dispatches on this path run one at a time.
    ZV_MutexHold hold(&shared_lock);
    return run_chain(shared_state, head);
}

int32_t ZV_TraceHandlerControl(ZV_TRACEHANDLER* handler, const char* name, uint32_t operation) {
    // CLEAR and RESET are compared as whole operation values, before any masking.
    if (operation == ZV_TRACE_CLEAR || operation == ZV_TRACE_RESET) {
        reset_registry(operation == ZV_TRACE_RESET);
        return ZV_OK;
    }
    // A NULL name becomes "", the default slot's name. So ZV_TraceSetHandler and a NULL name
    // replace the default handler.
    if (name == nullptr) name = "";
    uint32_t action = operation & kActionMask;
    if (handler == nullptr) action |= kNullHandlerBits;
    if (action == 0) action = ZV_TRACE_SET;
    uint32_t position = operation & kPositionMask;
    switch (action) {
        case ZV_TRACE_SET: {
            // An existing name keeps its place and only swaps its handler; the position bits apply
            // only when a new slot is added.
            int at = find_slot(name);
            if (at >= 0) {
                g_slots[at].handler = handler;
                return ZV_OK;
            }
            return add_slot(handler, name, position);
        }
        case ZV_TRACE_ADD:
            return add_slot(handler, name, position);
        case ZV_TRACE_REMOVE:
            return remove_slot(name);
        default:
            return ZV_EINVAL;
    }
}

int32_t ZV_TraceSetHandler(ZV_TRACEHANDLER* handler) {
    return ZV_TraceHandlerControl(handler, "", ZV_TRACE_SET);
}

int32_t ZV_TraceEnable(int32_t flag) {
    ZV_TRACESTATE* state = zv_thread_trace_state();
    if (state == nullptr) return ZV_EINVAL;
    // Sets the same word run_chain checks, so disabling also drops every later dispatch on this
    // thread.
    state->suppressed = flag ? 0 : 1;
    return ZV_OK;
}

int32_t ZV_TraceIsEnabled(int32_t* enabled) {
    ZV_TRACESTATE* state = zv_thread_trace_state();
    *enabled = (state != nullptr && state->suppressed == 0) ? 1 : 0;
    return state != nullptr ? ZV_OK : ZV_EINVAL;
}

int32_t ZV_TraceContextPush(ZV_TRACEMSG_SRC* context) {
    ZV_TRACESTATE* state = zv_thread_trace_state();
    if (state == nullptr) return ZV_EOPNOTSUPP;
    // The caller's record goes in front of the stack and must stay alive until it is popped;
    // records built meanwhile link through it.
    context->next = reinterpret_cast<ZV_TRACEREC*>(state->context_top);
    state->context_top = context;
    return ZV_OK;
}

int32_t ZV_TraceContextPop() {
    ZV_TRACESTATE* state = zv_thread_trace_state();
    if (state == nullptr) return ZV_EOPNOTSUPP;
    // An empty stack gives ZV_ENOENT and is left unchanged.
    if (state->context_top == nullptr) return ZV_ENOENT;
    state->context_top = reinterpret_cast<ZV_TRACEMSG_SRC*>(state->context_top->next);
    return ZV_OK;
}

ZV_TRACEMSG_SRC* ZV_TraceContextTop() {
    ZV_TRACESTATE* state = zv_thread_trace_state();
    return state != nullptr ? state->context_top : nullptr;
}

int32_t ZV_TraceFailureLevel() { return kFailureLevel; }
