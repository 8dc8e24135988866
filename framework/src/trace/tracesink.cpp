// Trace front and trace sink.
#include "framework/tracesink.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "framework/bklog.h"
#include "runtime/atomic.h"
#include "runtime/clock.h"
#include "runtime/crash.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "trace/trace_front.h"

// The reinterpret_casts between these two record types and ZV_TRACEREC further down depend on this
// compile-time check.
static_assert(zv_trace_record_shaped<TRACE_GRAVAAUDIT>() &&
              zv_trace_record_shaped<TRACE_ESCREVEMENSAGEM>());

// tag_is compares tags with strcmp, so a record matches by the text of its tag rather than by the
// address of these arrays.
const char TRACE_TAG_GRAVAAUDIT[] = "TRACE_GRAVAAUDIT";
const char TRACE_TAG_ESCREVEMENSAGEM[] = "TRACE_ESCREVEMENSAGEM";

namespace {

// zv_front_emit logs every front record at this level, and TrataMsgTrace routes such records by
// their tag before any threshold is checked.
constexpr int32_t kFrontLevel = 20;
// This is the starting value of all three sink thresholds. A record passes a threshold when its
// level is at or below it, so a level 20 record is dropped by default and a level 5 record goes
// everywhere.
constexpr int32_t kDefaultThreshold = 10;
// GravaTraceFmtV formats its text into a buffer of this size before recording it.
constexpr size_t kFormatBuffer = 513;
// This is the failure line buffer, so a line holds at most 199 characters plus its terminator.
constexpr size_t kLineBuffer = 200;
constexpr int32_t kExceptionTraceOn = 15;
// This is the audit type given to the failure lines that TrataMsgTrace writes to the audit writer.
constexpr char kLineAuditType = '0';

// Repeat filter: the last ten records of a thread, forgotten after one second.
constexpr int kRepeatEntries = 10;
// These static lists serve threads whose heap list cannot be obtained. A slot, once handed out, is
// never given back, and no end-of-thread cleanup is registered for it.
constexpr int32_t kReserveLists = 8;
// Before each check, entries at least this old are moved back to the free list.
constexpr uint64_t kRepeatWindowMs = 1000;
// Only this many characters of a record's message are kept in an entry.
constexpr size_t kMessageCopy = 64;

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }
// A null pointer and an empty string are both treated as absent.
bool present(const char* text) { return text != nullptr && text[0] != '\0'; }
bool tag_is(const ZV_TRACEREC* record, const char* tag) {
    return record != nullptr && record->tag != nullptr && std::strcmp(record->tag, tag) == 0;
}

// Both writers are set by DefineDestinosTraceSink. While a writer is null, route drops what would
// go to it and reports ZV_OK.
BK_TraceDestino g_audit_writer = nullptr;
BK_TraceDestino g_message_writer = nullptr;

// ---- Repeat lists ---------------------------------------------------------------------------

struct EntradaRepeticao {
    const char* file;   // the record's own (static) text
    EntradaRepeticao* previous;
    EntradaRepeticao* next;
    // This is the time the entry was recorded. Entries are appended in time order, so the oldest
    // is always at used.next.
    ZV_CLOCK time;
    int32_t line;
    char message[kMessageCopy + 1];
};

// Two circular lists through sentinels: used (next = oldest) and free.
struct ListaRepeticao {
    // Each of the ten entries sits in exactly one of the two lists at any time.
    EntradaRepeticao entries[kRepeatEntries];
    EntradaRepeticao used;
    EntradaRepeticao free;
};

// The repeat filter is off while this is zero. HabilitaFiltroRepeticao sets it, and
// RegistraTraceSink resets it to zero.
int32_t g_repeat_switch = 0;
ZV_TLSKEY* g_repeat_key = nullptr;
// While this is not ZV_OK, ListaRepeticaoTrace returns null and every record passes the repeat
// filter unchecked.
int32_t g_repeat_key_result = ZV_EINVAL;  // no key until the sink is registered
ListaRepeticao g_reserve[kReserveLists];
// The counter is bumped atomically, so each of the eight slots goes to at most one thread.
volatile int32_t g_reserve_taken = 0;

// The entry's own links are left stale, so it must be appended to a list straight after.
void unlink_entry(EntradaRepeticao* entry) {
    entry->previous->next = entry->next;
    entry->next->previous = entry->previous;
}

// Appends at the end of the list whose sentinel is head (the newest position).
void append_entry(EntradaRepeticao* head, EntradaRepeticao* entry) {
    entry->previous = head->previous;
    entry->next = head;
    head->previous->next = entry;
    head->previous = entry;
}

bool list_empty(const EntradaRepeticao* head) { return head->next == head; }

// The memset clears every entry, after which both sentinels point to themselves and all ten
// entries are chained into the free list.
void IniciaListaRepeticaoTrace(ListaRepeticao* list) {
    std::memset(list, 0, sizeof(*list));
    list->used.next = list->used.previous = &list->used;
    list->free.next = list->free.previous = &list->free;
    for (EntradaRepeticao& entry : list->entries) append_entry(&list->free, &entry);
}

// End-of-thread release; the key is cleared first because a pooled thread may run on.
void LiberaListaRepeticaoTrace(void* list) {
    void* value = nullptr;
    if (ZV_TlsGet(g_repeat_key, &value) == ZV_OK && value == list)
        ZV_TlsSet(g_repeat_key, nullptr);
    ZV_MemFree(list);
}

ListaRepeticao* AlocaListaRepeticaoTrace() {
    auto* list = static_cast<ListaRepeticao*>(ZV_MemMalloc(sizeof(ListaRepeticao)));
    if (list == nullptr) return nullptr;
    // If the cleanup cannot be registered, the list is freed at once so it is not leaked, and the
    // caller falls back to a reserve slot.
    if (ZV_ThreadCleanupPush(LiberaListaRepeticaoTrace, list, 0) != ZV_OK) {
        ZV_MemFree(list);
        return nullptr;
    }
    return list;
}

// The value returned by the atomic add is used directly as the slot index.
ListaRepeticao* ReservaListaRepeticaoTrace() {
    const int32_t taken = ZV_AtomicAdd(&g_reserve_taken, 1);
    if (taken >= kReserveLists) {
        // A failed reservation undoes its own increment, so the count settles back at the pool
        // size.
        ZV_AtomicSub(&g_reserve_taken, 1);
        return nullptr;
    }
    return &g_reserve[taken];
}

// The per-thread list is created lazily on the first record a thread filters. The heap is tried
// first, then the reserve. The list is initialized only after it has been stored under the key.
ListaRepeticao* ListaRepeticaoTrace() {
    if (g_repeat_key_result != ZV_OK) return nullptr;
    void* value = nullptr;
    if (ZV_TlsGet(g_repeat_key, &value) != ZV_OK) return nullptr;
    if (value != nullptr) return static_cast<ListaRepeticao*>(value);
    ListaRepeticao* list = AlocaListaRepeticaoTrace();
    if (list == nullptr) list = ReservaListaRepeticaoTrace();
    if (list == nullptr) return nullptr;
    if (ZV_TlsSet(g_repeat_key, list) != ZV_OK) return nullptr;
    IniciaListaRepeticaoTrace(list);
    return list;
}

bool RepeticaoRecenteTrace(const ZV_TRACEMSG* record, ListaRepeticao* list, ZV_CLOCK now) {
    if (!present(record->file)) return false;
    // Expiry stops at the first entry that is still young, since every later entry is younger.
    while (!list_empty(&list->used) &&
           ZV_ClockElapsed(list->used.next->time, now, ZV_CLOCK_MS) >= kRepeatWindowMs) {
        EntradaRepeticao* oldest = list->used.next;
        unlink_entry(oldest);
        append_entry(&list->free, oldest);
    }
    // The scan runs from newest to oldest.
    for (EntradaRepeticao* entry = list->used.previous; entry != &list->used;
         entry = entry->previous) {
        // Entries stored from records without a file keep a null file and are skipped here.
        if (entry->line != record->line || entry->file == nullptr ||
            std::strcmp(entry->file, record->file) != 0)
            continue;
        if (record->message == nullptr || std::strcmp(entry->message, record->message) == 0)
            return true;
    }
    return false;
}

// This is called only after RepeticaoRecenteTrace returned false. When the free list is empty, the
// oldest used entry is reused, so the list always holds the ten most recent records.
void RegistraRepeticaoTrace(const ZV_TRACEMSG* record, ListaRepeticao* list, ZV_CLOCK now) {
    EntradaRepeticao* entry = list_empty(&list->free) ? list->used.next : list->free.next;
    unlink_entry(entry);
    entry->file = record->file;
    entry->line = record->line;
    entry->time = now;
    // A null message is stored as an empty string.
    ZV_StrCopyN(entry->message, sizeof(entry->message), text_or_empty(record->message),
                kMessageCopy);
    append_entry(&list->used, entry);
}

// ---- The failure line -----------------------------------------------------------------------

// One item per sub-record kind the line shows; others add nothing.
size_t append_sub_record(size_t at, char* line, const ZV_TRACEREC* sub) {
    // Each cast below is made only after the tag has been matched. A non-null old pointer selects
    // the realloc form, otherwise the malloc form is used.
    if (tag_is(sub, ZV_TraceTagAlloc())) {
        const auto* alloc = reinterpret_cast<const ZV_TRACEMSG_ALLOC*>(sub);
        if (alloc->old != nullptr)
            return ZV_StrPrintfAppend(at, line, kLineBuffer, ",realloc(%p,%u)", alloc->old,
                                      alloc->size);
        return ZV_StrPrintfAppend(at, line, kLineBuffer, ",malloc(%u)", alloc->size);
    }
    if (tag_is(sub, ZV_TraceTagLibc())) {
        const auto* libc = reinterpret_cast<const ZV_TRACEMSG_LIBC*>(sub);
        return ZV_StrPrintfAppend(at, line, kLineBuffer, ",libc:%s:%d",
                                  text_or_empty(libc->function), libc->error);
    }
    if (tag_is(sub, ZV_TraceTagWin32())) {
        const auto* platform = reinterpret_cast<const ZV_TRACEMSG_WIN32*>(sub);
        return ZV_StrPrintfAppend(at, line, kLineBuffer, ",w32:%s:%u",
                                  text_or_empty(platform->function), platform->error);
    }
    if (tag_is(sub, ZV_TraceTagWinsock())) {
        const auto* socket = reinterpret_cast<const ZV_TRACEMSG_WINSOCK*>(sub);
        return ZV_StrPrintfAppend(at, line, kLineBuffer, ",winsock:%s:%d",
                                  text_or_empty(socket->function), socket->error);
    }
    if (tag_is(sub, ZV_TraceTagWin32Exception())) {
        const auto* fault = reinterpret_cast<const ZV_TRACEMSG_WIN32EXCEPTION*>(sub);
        return ZV_StrPrintfAppend(at, line, kLineBuffer, ",win32exc:%s:%p",
                                  text_or_empty(fault->name), fault->address);
    }
    return at;
}

// The record as one line of at most 199 characters: the item that overflows is cut and the
// items after it dropped (the positioned append keeps returning its overflow mark).
void build_line(char (&line)[kLineBuffer], const ZV_TRACEMSG* record) {
    // The buffer starts empty before the first positioned append.
    line[0] = '\0';
    size_t at = ZV_StrPrintfAppend(0, line, kLineBuffer, "ctx:%s,lvl:%d",
                                   text_or_empty(record->context), record->level);
    if (present(record->message))
        at = ZV_StrPrintfAppend(at, line, kLineBuffer, ",msg:\"%s\"", record->message);
    // The file appears only together with a nonzero line.
    if (record->line != 0 && present(record->file))
        at = ZV_StrPrintfAppend(at, line, kLineBuffer, ",file:%s,line:%d", record->file,
                                record->line);
    // Sub-records are walked from record->next. Kinds that append_sub_record does not know, such
    // as source records, leave the line unchanged.
    for (const ZV_TRACEREC* sub = record->next; sub != nullptr; sub = sub->next)
        at = append_sub_record(at, line, sub);
}

// No shown caller checks this result.
int32_t route(BK_TraceDestino writer, ZV_TRACEREC* record) {
    return writer != nullptr ? writer(record) : ZV_OK;
}

// ---- Front ----------------------------------------------------------------------------------

int32_t emit_audit(char type, const void* data, int32_t length, const ParMascaraAudit* masks,
                   int32_t mask_count, const char* context, const char* function,
                   const char* file, int32_t line) {
    // The location lives on this stack frame and is chained behind the audit record. The writer
    // may use the chain, which runs from the record to the location to the innermost pushed
    // context, only for the duration of the call.
    ZV_TRACEMSG_SRC location;
    zv_front_location(&location, context, function, file, line);
    // The positional fields are tag, next, data, length, type, masks and mask count.
    TRACE_GRAVAAUDIT record{TRACE_TAG_GRAVAAUDIT, reinterpret_cast<ZV_TRACEREC*>(&location),
                            static_cast<const uint8_t*>(data), length, type, masks, mask_count};
    return zv_front_emit(reinterpret_cast<ZV_TRACEREC*>(&record), location);
}

}  // namespace

// The handler comes first, which lets TrataMsgTrace cast the handler pointer it receives back to
// the whole sink. The filter and its data start out null.
BK_TRACESINK BK_TraceSink = {{TrataMsgTrace}, kDefaultThreshold, kDefaultThreshold,
                             kDefaultThreshold, nullptr, nullptr};

void zv_front_location(ZV_TRACEMSG_SRC* location, const char* context, const char* function,
                       const char* file, int32_t line) {
    *location = ZV_TRACEMSG_SRC{ZV_TraceTagSrc(), reinterpret_cast<ZV_TRACEREC*>(ZV_TraceContextTop()),
                                context, function, file, line};
}

int32_t zv_front_emit(ZV_TRACEREC* record, const ZV_TRACEMSG_SRC& location) {
    PreparaTrace();
    return BK_Log(record, kFrontLevel, location.context, location.function, location.file,
                  location.line, "");
}

void PreparaTrace() {}

// Of the front calls shown, only this one passes audit masks through.
int32_t GravaTraceAudit(char type, const void* data, int32_t length, const ParMascaraAudit* masks,
                        int32_t mask_count, const char* context, const char* function,
                        const char* file, int32_t line) {
    return emit_audit(type, data, length, masks, mask_count, context, function, file, line);
}

// The length is limited to 16 bits, and no masks are passed.
int32_t GravaTraceMsgTam(char type, uint16_t length, const void* data, const char* context,
                         const char* function, const char* file, int32_t line) {
    return emit_audit(type, data, length, nullptr, 0, context, function, file, line);
}

// This behaves exactly like GravaTraceMsgTam.
int32_t GravaTraceDadosTam(char type, uint16_t length, const void* data, const char* context,
                           const char* function, const char* file, int32_t line) {
    return GravaTraceMsgTam(type, length, data, context, function, file, line);
}

int32_t GravaTraceMsg(char type, const char* text, const char* context, const char* function,
                      const char* file, int32_t line) {
    // A null text is recorded as an empty one with length 0. The length never counts the
    // terminator.
    const char* data = text_or_empty(text);
    return emit_audit(type, data, static_cast<int32_t>(std::strlen(data)), nullptr, 0, context,
                      function, file, line);
}

int32_t GravaTraceFmtV(const char* context, const char* function, const char* file, int32_t line,
                       char type, const char* format, va_list arguments) {
    char text[kFormatBuffer];
    // Text that does not fit in kFormatBuffer is cut. The argument list is consumed once here, and
    // ending it is left to the caller.
    ZV_StrVPrintf(text, sizeof(text), format, arguments);
    return GravaTraceMsg(type, text, context, function, file, line);
}

int32_t GravaTraceFmt(const char* context, const char* function, const char* file, int32_t line,
                      char type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The result is discarded, so this always returns ZV_OK.
    GravaTraceFmtV(context, function, file, line, type, format, arguments);
    va_end(arguments);
    return ZV_OK;
}

int32_t GravaTracePrintf(char type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The location fields are empty and the line is zero, so this record's own location adds no
    // items to FormataOrigemTrace or to build_line.
    GravaTraceFmtV("", "", "", 0, type, format, arguments);
    va_end(arguments);
    return ZV_OK;
}

int32_t LimpaMascarasTrace() { return LimpaMascarasAudit(0); }

// Marks a field by its offset from start. For example, a start of 0x1000 and a field at 0x1010
// with length 4 mark offset 16, length 4. A field lying before start gives ZV_EINVAL, and offsets
// beyond 16 bits are truncated.
int32_t MarcaCampoTrace(const void* start, const void* field, uint16_t length) {
    const auto* begin = static_cast<const uint8_t*>(start);
    const auto* at = static_cast<const uint8_t*>(field);
    if (at < begin) return ZV_EINVAL;
    return AdicionaMascaraAudit(0, static_cast<uint16_t>(at - begin), length);
}

int32_t DefineBaseTrace(const void* start, const void* address) {
    // The offset may be negative and is cast to 16 bits without any range check.
    const auto offset = static_cast<const uint8_t*>(address) - static_cast<const uint8_t*>(start);
    return DefineBaseMascarasAudit(0, static_cast<int16_t>(offset));
}

// Both writers are replaced together, and either may be null.
int32_t DefineDestinosTraceSink(BK_TraceDestino audit, BK_TraceDestino message) {
    g_audit_writer = audit;
    g_message_writer = message;
    return ZV_OK;
}

// This runs from the start-up constructor. The key is created without a destructor because
// per-thread lists are released through ZV_ThreadCleanupPush. If key creation fails, the repeat
// filter never engages. Calling this again switches the repeat filter off.
int32_t RegistraTraceSink() {
    ZV_TraceInstallExceptionTrace(kExceptionTraceOn);
    g_repeat_key_result = ZV_TlsKeyCreate(&g_repeat_key, nullptr);
    ZV_TraceSetHandler(&BK_TraceSink.handler);
    g_repeat_switch = 0;
    return ZV_OK;
}

// A record whose first chained record is a front record goes straight to its writer, skipping the
// thresholds, the repeat filter and the user filter. Any other record must pass at least one
// threshold, then the repeat filter, then the user filter. After that it is built into one line
// and sent to each destination whose threshold it passed.
int32_t TrataMsgTrace(ZV_TRACEMSG* record, ZV_TRACEHANDLER* handler) {
    auto* sink = reinterpret_cast<BK_TRACESINK*>(handler);
    ZV_TRACEREC* first = record->next;
    if (tag_is(first, TRACE_TAG_ESCREVEMENSAGEM)) {
        route(g_message_writer, first);
        return ZV_OK;
    }
    if (tag_is(first, TRACE_TAG_GRAVAAUDIT)) {
        route(g_audit_writer, first);
        return ZV_OK;
    }
    const bool to_stderr = record->level <= sink->limite_stderr;
    const bool to_audit = record->level <= sink->limite_audit;
    const bool to_message = record->level <= sink->limite_mensagem;
    if (!to_stderr && !to_audit && !to_message) return ZV_OK;

    // A record is registered as seen here even when the user filter drops it afterwards.
    if (g_repeat_switch != 0) {
        if (ListaRepeticao* list = ListaRepeticaoTrace(); list != nullptr) {
            ZV_CLOCK now;
            ZV_ClockNow(&now);
            if (RepeticaoRecenteTrace(record, list, now)) return ZV_OK;
            RegistraRepeticaoTrace(record, list, now);
        }
    }
    // A user filter returning 0 drops the record.
    if (sink->filtro != nullptr && sink->filtro(record, sink, sink->dados_filtro) == 0)
        return ZV_OK;

    char line[kLineBuffer];
    build_line(line, record);
    if (to_stderr) std::fprintf(stderr, "%s\n", line);
    if (to_audit) {
        // The next link is null, so this audit record carries no source chain for
        // FormataOrigemTrace.
        TRACE_GRAVAAUDIT audit{TRACE_TAG_GRAVAAUDIT, nullptr,
                               reinterpret_cast<const uint8_t*>(line),
                               static_cast<int32_t>(std::strlen(line)), kLineAuditType, nullptr, 0};
        route(g_audit_writer, reinterpret_cast<ZV_TRACEREC*>(&audit));
    }
    if (to_message) {
        // The line lives on this stack frame and stays valid only while the writer runs.
        TRACE_ESCREVEMENSAGEM message{TRACE_TAG_ESCREVEMENSAGEM, nullptr, line,
                                      MENSAGEM_PROPRIA};
        route(g_message_writer, reinterpret_cast<ZV_TRACEREC*>(&message));
    }
    return ZV_OK;
}

// All five settings are replaced at once, and a null filter turns user filtering off.
int32_t ConfiguraTraceSink(int32_t stderr_threshold, int32_t audit_threshold,
                           int32_t message_threshold, BK_TraceFiltro filter, void* user) {
    BK_TraceSink.limite_stderr = stderr_threshold;
    BK_TraceSink.limite_audit = audit_threshold;
    BK_TraceSink.limite_mensagem = message_threshold;
    BK_TraceSink.filtro = filter;
    BK_TraceSink.dados_filtro = user;
    return ZV_OK;
}

// A nonzero value turns the filter on from the next record. Entries left over from before simply
// expire within the window.
int32_t HabilitaFiltroRepeticao(int32_t on) {
    g_repeat_switch = on;
    return ZV_OK;
}

int32_t DespachaTrace(ZV_TRACEMSG* record) { return ZV_TraceDispatch(record); }

// Each audit record of type 0 carries this text: it is appended piece by piece rather than
// formatted, as it runs for every record on the serial path.
size_t FormataOrigemTrace(char* out, size_t size, const ZV_TRACEREC* chain) {
    // With a null buffer or a zero size, nothing is written and 0 is returned.
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    const char* last_context = "";
    const char* last_file = "";
    const char* last_function = "";
    int32_t last_line = 0;
    size_t at = 0;
    for (const ZV_TRACEREC* record = chain; record != nullptr && at < size; record = record->next) {
        if (!tag_is(record, ZV_TraceTagSrc())) continue;
        const auto* source = reinterpret_cast<const ZV_TRACEMSG_SRC*>(record);
        std::string_view separator = "@";
        if (present(source->context) && std::strcmp(source->context, last_context) != 0) {
            at = ZV_StrJoinAt(out, size, at, {separator, "c:", source->context});
            separator = ",";
            last_context = source->context;
            last_file = last_function = "";
            last_line = 0;
        }
        if (at < size && present(source->file) && std::strcmp(source->file, last_file) != 0) {
            at = ZV_StrJoinAt(out, size, at, {separator, "s:", source->file});
            separator = ",";
            last_file = source->file;
            last_function = "";
            last_line = 0;
        }
        if (at < size && present(source->function) &&
            std::strcmp(source->function, last_function) != 0) {
            at = ZV_StrJoinAt(out, size, at, {separator, "f:", source->function});
            separator = ",";
            last_function = source->function;
            last_line = 0;
        }
        if (at < size && source->line != 0 && source->line != last_line) {
            char digits[16];
            // Sixteen bytes hold any int32 line, including its sign.
            const char* end = std::to_chars(digits, std::end(digits), source->line).ptr;
            at = ZV_StrJoinAt(out, size, at,
                              {separator, "l:", std::string_view(digits, size_t(end - digits))});
            last_line = source->line;
        }
    }
    // A position that has reached size is reported as size - 1.
    return at < size ? at : size - 1;
}

namespace {

// Before the runtime's own start-up (priority 110), so that every record of the program meets
// the sink.
__attribute__((constructor(105))) void zv_trace_sink_startup() { RegistraTraceSink(); }

}  // namespace
