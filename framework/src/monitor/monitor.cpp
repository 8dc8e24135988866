// Timed-event monitor: its thread, its time-keyed store of events and the events' callbacks.
#include "framework/monitor.h"

#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/korvo_path.h"
#include "framework/modulo.h"
#include "framework/once_guard.h"
#include "framework/ring_queue.h"
#include "framework/strutil.h"
#include "framework/tracesink.h"
#include "monitor/monitor_internal.h"
#include "runtime/atomic.h"
#include "runtime/byteorder.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/hexconv.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "runtime/thread.h"

namespace {

constexpr const char* kVersion = "1.0.0.0";
constexpr const char* kSourceFile = "basico\\monitor";
constexpr const char* kDayTurnName = "Virada";
constexpr const char* kMinuteName = "FreeIdleEmpresas";
constexpr int64_t kMinuteMs = 60000;
constexpr int64_t kDayMs = 86400000;
constexpr uint32_t kSpareBytes = 4;
constexpr int32_t kMinNameLength = 8;
constexpr int32_t kMaxNameLength = 32;
// Fits "T-", then fields of 8, 8, 6, 32 and 4 characters, then a NUL: 2+8+8+6+32+4+1 = 61 bytes,
// so timer_name's last write lands on index 60.
constexpr uint32_t kTimerNameSize = 2 + 8 + 8 + 6 + 32 + 4 + 1;
constexpr uint32_t kLoadNameField = 35;
constexpr uint32_t kLoadValueDigits = 64;
// Width of kDueFormat's output: 4+2+2+2+2+2 = 14 digits.
constexpr uint32_t kDueDigits = 14;
constexpr const char* kDueFormat = "%Y%m%d%H%M%S";
constexpr const char* kLoadSection = "Geral";
constexpr uint32_t kItemCapacity = 100;
constexpr uint32_t kTextCapacity = 10000;

// Carried as an event body. The incremented days count survives from one turn to the next only
// because run_day_turn puts the updated copy back into the store.
struct DayTurn {
    char time[8];  // "hhmmss"
    int32_t days;
    MonitCallbackVirada callback;
};

// The routine is copied into the event when FreeIdleEmpresas schedules it, so a later
// MonitDefineRotinaMinuto does not reach an event already queued.
struct Minute {
    MonitRotinaMinuto routine;
};

// company holds at most 8 characters plus a NUL ("%.8s"). name holds at most kMaxNameLength (32)
// plus a NUL.
struct Load {
    char company[9];
    char name[kLoadNameField];
};

// A thread fed by a ring queue.
struct Pump {
    volatile ZV_OnceState once;
    ZV_RingQueue* ring;
    ZV_THREAD* thread;
    void* user;
};

// Single process-wide state. The store is also handed to the retry-file service through
// monit_store. The handlers and user buffers are set by the registration calls and read on the
// monitor and pump threads.
struct Monitor {
    volatile ZV_OnceState once;
    ZV_TimedStore* store;
    ZV_THREAD* thread;
    volatile int32_t stopping;
    void* day_turn_user;
    MonitRotinaMinuto minute_routine;
    void* timer_user;
    MonitTrataTimer timer_handler;
    int32_t timer_length;
    void* load_user;
    MonitTrataCarga load_handler;
    int32_t load_length;
    char load_file[96];
    Pump items;
    MonitTrataItem item_handler;
    Pump texts;
    MonitTrataTexto text_handler;
    volatile int32_t start_minute;
};

Monitor monitor = {};

// ---- Events -------------------------------------------------------------------------------

// The delay of the next day turn. A turn may run up to 5 ms before its time; the next one is
// then still tomorrow's, not the same turn again a few milliseconds later.
int64_t next_day_turn_ms(const char* time) {
    // Example: a turn that runs 4 ms early computes a delay of about 4 ms, which is under a
    // minute, so it becomes about 86,400,004 ms.
    int64_t delay = ZV_MsUntilTime(time, "%H%M%S", 1);
    if (delay < kMinuteMs) delay += kDayMs;
    return delay;
}

void run_day_turn(DayTurn* turn) {
    // Counts on the event's own copy. The first run reports "1 dia" and later runs take the plural
    // "s".
    ++turn->days;
    char text[96];
    std::snprintf(text, sizeof(text), "Versao %s ativo por %d dia%s", kVersion, turn->days,
                  turn->days != 1 ? "s" : "");
    GravaTraceMsg(0, text, "", "MonitViradaDia", kSourceFile, __LINE__);
    // The callback gets the buffer that MonitRegistraViradaDia allocated through monit_register.
    if (turn->callback != nullptr) turn->callback(monitor.day_turn_user);
    // Reschedules from the copy in this body. monitor_thread frees the current event right after
    // dispatch returns.
    monit_put(nullptr, kMonitDayTurn, turn, sizeof(*turn), next_day_turn_ms(turn->time));
}

void run_minute(Minute* minute) {
    if (minute->routine != nullptr) minute->routine();
    monit_put(nullptr, kMonitMinute, minute, sizeof(*minute), kMinuteMs);
}

void remove_load_key(const char* name) {
    char key[kMaxNameLength + 3];
    // "C-" plus at most load_length characters of the name. The 35-byte buffer holds "C-", 32
    // characters and a NUL.
    std::snprintf(key, sizeof(key), "C-%.*s", monitor.load_length, name);
    ZV_InifileRemoveKey(kLoadSection, key, BK_KorvoPath(monitor.load_file));
}

void run_load(Load* load) {
    if (monitor.load_handler != nullptr) {
        monitor.load_handler(load->name, load->company, monitor.load_user);
    }
    // The key is removed after the handler runs, so a load that has already run is not found and
    // rescheduled by MonitAgendaCarga after a restart.
    remove_load_key(load->name);
}

// The body follows the MonitEvent header. Retry events also pass the stored length, and unknown
// types are dropped.
void dispatch(void* event) {
    auto* header = static_cast<MonitEvent*>(event);
    void* body = monit_body(event);
    switch (header->type) {
    case kMonitDayTurn:
        run_day_turn(static_cast<DayTurn*>(body));
        break;
    case kMonitMinute:
        run_minute(static_cast<Minute*>(body));
        break;
    case kMonitTimer:
        if (monitor.timer_handler != nullptr) monitor.timer_handler(body, monitor.timer_user);
        break;
    case kMonitRetry:
        monit_run_retry(body, header->length);
        break;
    case kMonitLoad:
        run_load(static_cast<Load*>(body));
        break;
    default:
        break;
    }
}

int32_t monitor_thread(void*) {
    for (;;) {
        void* event = nullptr;
        // Waits with a timeout of -1. ZV_EINTR ends the thread, which happens once stop_monitor
        // closes the store.
        const int32_t result = ZV_TimedStoreGet(&monitor.store, &event, -1);
        if (result == ZV_EINTR) return ZV_OK;
        if (result != ZV_OK || event == nullptr) continue;
        // Events handed out after stopping is set are freed without running their callbacks.
        if (!ZV_AtomicLoad(&monitor.stopping)) dispatch(event);
        ZV_TimedStoreItemFree(event);
    }
}

int32_t start_monitor(void*) {
    // The store is created before the thread, since the thread reads it from its first instant. If
    // thread creation fails, the store is destroyed so a later start begins clean.
    int32_t result = ZV_TimedStoreCreate(&monitor.store);
    if (result != ZV_OK) return result;
    // Cleared so that a monitor restarted after MonitFinaliza dispatches again.
    ZV_AtomicStore(&monitor.stopping, 0);
    result = ZV_ThreadInit(&monitor.thread, monitor_thread, nullptr, nullptr);
    if (result != ZV_OK) ZV_TimedStoreDestroy(&monitor.store);
    return result;
}

// Events still scheduled are dropped, not run: most lie in the future (the day turn always
// does), and a closed store would hand them all out at once.
int32_t stop_monitor(void*) {
    // Order matters: set stopping, close and empty the store, join the thread, and destroy the
    // store only after the thread can no longer touch it. The first error found is the one
    // returned.
    ZV_AtomicStore(&monitor.stopping, 1);
    int32_t result = ZV_TimedStoreClose(&monitor.store, 0);
    ZV_TimedStoreRemove(&monitor.store, nullptr, 0);
    const int32_t joined = ZV_ThreadJoin(&monitor.thread, nullptr);
    if (result == ZV_OK) result = joined;
    const int32_t destroyed = ZV_TimedStoreDestroy(&monitor.store);
    if (result == ZV_OK) result = destroyed;
    return result;
}

// ---- Timers -------------------------------------------------------------------------------

void timer_name(char (&name)[kTimerNameSize], const char* part1, const char* part2,
                const char* part3, const char* part4, const char* part5, char fill) {
    char* out = name;
    *out++ = 'T';
    *out++ = '-';
    // Example: with timer_length 8, a part4 of "ABCDEFGHIJ" keeps "ABCDEFGH" and fills the rest of
    // its 32 columns. MonitAgendaTimer fills with '_', while the look-ups fill with '?' and search
    // with ZV_TIMEDSTORE_PATTERN_CASE.
    monit_pad(out, part1, 8, 8, fill);
    monit_pad(out + 8, part2, 8, 8, fill);
    monit_pad(out + 16, part3, 6, 6, fill);
    // Only timer_length characters of part4 count, but its field is always 32 wide, so every name
    // has the same layout.
    monit_pad(out + 22, part4, static_cast<uint32_t>(monitor.timer_length), 32, fill);
    monit_pad(out + 54, part5, 4, 4, fill);
    out[58] = '\0';
}

// Copies size bytes of the payload of the oldest matching timer into out (zero beyond the
// payload), reading it in place or taking it out of the store. 0; ZV_ENOENT (out zeroed).
int32_t copy_timer(const char* part1, const char* part2, const char* part3, const char* part4,
                   const char* part5, void* out, uint32_t size, bool take) {
    char name[kTimerNameSize];
    // The ZV_TimedStoreHold releases a read lock when the function returns. A taken event holds no
    // lock and is freed at 436 instead.
    timer_name(name, part1, part2, part3, part4, part5, '?');
    void* event = take ? ZV_TimedStoreTake(&monitor.store, name, ZV_TIMEDSTORE_PATTERN_CASE)
                       : ZV_TimedStoreLock(&monitor.store, name, ZV_TIMEDSTORE_PATTERN_CASE);
    const ZV_TimedStoreHold hold(take ? nullptr : event);   // a taken event is freed instead
    if (out != nullptr) std::memset(out, 0, size);
    if (event == nullptr) return ZV_ENOENT;
    if (out != nullptr) {
        // Example: size 10 with a 4-byte payload copies 4 bytes and leaves 6 zeros.
        std::memcpy(out, monit_body(event),
                    std::min(size, static_cast<MonitEvent*>(event)->length));
    }
    if (take) ZV_TimedStoreItemFree(event);
    return ZV_OK;
}

// ---- Loads --------------------------------------------------------------------------------

// 64 upper-case hex digits of the SHA-256 of name, company, due time and "%08d" of the module.
void load_digest(char (&hex)[kLoadValueDigits + 1], const char* name, const char* company,
                 const char* due) {
    char module[16];
    // Example: module 7 becomes "00000007". The four parts are hashed back to back with no
    // separator.
    std::snprintf(module, sizeof(module), "%08d", BasicoModulo());
    mbedtls_sha256_context context;
    mbedtls_sha256_init(&context);
    mbedtls_sha256_starts_ret(&context, 0);
    for (const char* part : {name, company, due, static_cast<const char*>(module)}) {
        mbedtls_sha256_update_ret(&context, reinterpret_cast<const unsigned char*>(part),
                                  std::strlen(part));
    }
    unsigned char digest[32];
    mbedtls_sha256_finish_ret(&context, digest);
    mbedtls_sha256_free(&context);
    // The 32 digest bytes become 64 hex digits, and the NUL is added at 458.
    ZV_BinToHexUpper(hex, digest, kLoadValueDigits);
    hex[kLoadValueDigits] = '\0';
}

// The local time seconds from now as "YYYYMMDDhhmmss".
void due_text(char (&text)[kDueDigits + 1], int64_t seconds) {
    struct tm broken;
    if (ZV_TimeBreakDown(&broken, static_cast<int64_t>(std::time(nullptr)) + seconds,
                         ZV_TIME_LOCAL) == nullptr) {
        // If the break-down fails, a zeroed time is formatted instead of leaving broken unset.
        std::memset(&broken, 0, sizeof(broken));
    }
    ZV_TimeFormat(text, sizeof(text), kDueFormat, &broken);
}

// ---- Pumps --------------------------------------------------------------------------------

int32_t item_thread(void*) {
    // Sized by MONIT_ITEM_SIZE, the same item size that MonitIniciaFilaItens gives the ring.
    uint8_t item[MONIT_ITEM_SIZE];
    for (;;) {
        const int32_t result = ZV_RingQueueGet(&monitor.items.ring, item, -1);
        if (result == ZV_EINTR) return ZV_OK;
        if (result == ZV_OK && monitor.item_handler != nullptr) {
            // The handler runs on the pump thread, one item at a time, in queue order.
            monitor.item_handler(item, monitor.items.user);
        }
    }
}

// A queued text: its length as a little-endian 64-bit number, then the text and a NUL.
int32_t text_thread(void*) {
    char* block = nullptr;
    for (;;) {
        // The ring holds pointers (sizeof(char*) items). Once a pointer is taken here, this thread
        // owns the block and frees it after the handler, so the handler must not keep it.
        const int32_t result = ZV_RingQueueGet(&monitor.texts.ring, &block, -1);
        if (result == ZV_EINTR) return ZV_OK;
        if (result != ZV_OK || block == nullptr) continue;
        uint64_t length = 0;
        ZV_GetLe64(&length, block);
        if (monitor.text_handler != nullptr) {
            monitor.text_handler(block + 8, static_cast<size_t>(length), monitor.texts.user);
        }
        ZV_MemFree(block);
    }
}

// Setup handed through ZV_OnceStart to start_pump. It lives on the caller's stack and is read only
// during the start.
struct PumpKind {
    Pump* pump;
    int32_t item_size;
    uint32_t capacity;
    ZV_ThreadRoutine routine;
};

int32_t start_pump(void* argument) {
    const auto* kind = static_cast<const PumpKind*>(argument);
    // The ring is made before the thread that reads it, and it is freed again if the thread fails
    // to start.
    int32_t result = ZV_RingQueueCreate(&kind->pump->ring, kind->item_size, kind->capacity, 0);
    if (result != ZV_OK) return result;
    result = ZV_ThreadInit(&kind->pump->thread, kind->routine, nullptr, nullptr);
    if (result != ZV_OK) ZV_RingQueueFree(&kind->pump->ring);
    return result;
}

int32_t stop_pump(void* argument) {
    Pump* pump = static_cast<Pump*>(argument);
    // The ring is freed only after the join, because the thread reads it until ZV_EINTR.
    int32_t result = ZV_RingQueueClose(&pump->ring, 1);
    const int32_t joined = ZV_ThreadJoin(&pump->thread, nullptr);
    if (result == ZV_OK) result = joined;
    ZV_RingQueueFree(&pump->ring);
    return result;
}

}  // namespace

// ---- Shared with the retry-file service ----------------------------------------------------

ZV_TimedStore** monit_store() { return &monitor.store; }

int32_t monit_put(const char* name, int32_t type, const void* body, uint32_t length,
                  int64_t delay_ms) {
    // Header plus payload plus kSpareBytes, computed in 64 bits so that a length near the 32-bit
    // limit is caught here instead of wrapping. Example: length 48 gives sizeof(MonitEvent)+52.
    const uint64_t size = sizeof(MonitEvent) + uint64_t(length) + kSpareBytes;
    if (size > ZV_MEM_MAX_SIZE) return ZV_ENOMEM;
    auto* event = static_cast<MonitEvent*>(ZV_MemMalloc(static_cast<uint32_t>(size)));
    if (event == nullptr) return ZV_ENOMEM;
    event->type = type;
    event->length = length;
    if (length != 0) std::memcpy(monit_body(event), body, length);
    const int32_t result =
        ZV_TimedStorePut(&monitor.store, name, event, static_cast<uint32_t>(size), delay_ms);
    // The local event is freed right after the put, whatever the result.
    ZV_MemFree(event);
    return result;
}

int32_t monit_replace_user(void** buffer, uint32_t size) {
    // size + 1 is allocated, so a size of 0 still yields a buffer. Rejecting size >=
    // ZV_MEM_MAX_SIZE keeps size + 1 within the limit.
    if (size >= ZV_MEM_MAX_SIZE) return ZV_ENOMEM;
    void* fresh = ZV_MemMalloc(size + 1);
    if (fresh == nullptr) return ZV_ENOMEM;
    void* old = *buffer;
    *buffer = fresh;
    // The old buffer is freed only after the new one is in place, and an allocation failure leaves
    // the old one untouched.
    ZV_MemFree(old);
    return ZV_OK;
}

int32_t monit_register(void** buffer, uint32_t size) {
    // Starts the monitor first, so the store exists before any event is put.
    const int32_t result = MonitGaranteInicio();
    return result != ZV_OK ? result : monit_replace_user(buffer, size);
}

void monit_pad(char* out, const char* text, uint32_t max_length, uint32_t width, char fill) {
    // strnlen stops at max_length, so the text is read no further than its field allows, and a
    // null text counts as length 0.
    ZV_StrAlignLeft(out, width, text, text != nullptr ? strnlen(text, max_length) : 0, fill);
}

int32_t monit_module(int32_t* module) {
    *module = BasicoModulo();
    // Only a positive module is accepted. MonitIniciaCargas uses it in the folder name and
    // load_digest uses it in the hash.
    return *module > 0 ? ZV_OK : ZV_EINVAL;
}

// ---- Monitor ------------------------------------------------------------------------------

int32_t MonitGaranteInicio() { return ZV_OnceStart(&monitor.once, start_monitor, nullptr); }

int32_t MonitFinaliza() { return ZV_OnceStop(&monitor.once, stop_monitor, nullptr); }

int32_t MonitRegistraViradaDia(const char* time, MonitCallbackVirada callback,
                               uint32_t user_size) {
    if (time == nullptr || callback == nullptr) return ZV_EINVAL;
    int32_t result = monit_register(&monitor.day_turn_user, user_size);
    if (result != ZV_OK) return result;
    // Drops an earlier event named "Virada" so that registering again does not schedule it twice.
    ZV_TimedStoreRemove(&monitor.store, kDayTurnName, ZV_TIMEDSTORE_EXACT);
    DayTurn turn = {};
    // Takes at most 6 characters as "hhmmss", and the rest of the 8-byte field stays NUL.
    monit_pad(turn.time, time, 6, 6, '\0');
    turn.callback = callback;
    // The first delay comes straight from ZV_MsUntilTime, without the one-minute shift of
    // next_day_turn_ms.
    return monit_put(kDayTurnName, kMonitDayTurn, &turn, sizeof(turn),
                     ZV_MsUntilTime(turn.time, "%H%M%S", 1));
}

MonitRotinaMinuto MonitDefineRotinaMinuto(MonitRotinaMinuto routine) {
    // Only the stored routine is swapped. It reaches the minute event at the next
    // FreeIdleEmpresas.
    const MonitRotinaMinuto previous = monitor.minute_routine;
    monitor.minute_routine = routine;
    return previous;
}

int32_t FreeIdleEmpresas() {
    const int32_t result = MonitGaranteInicio();
    if (result != ZV_OK) return result;
    // Replaces any earlier minute event, which first runs one minute after this call.
    ZV_TimedStoreRemove(&monitor.store, kMinuteName, ZV_TIMEDSTORE_EXACT);
    const Minute minute = {monitor.minute_routine};
    return monit_put(kMinuteName, kMonitMinute, &minute, sizeof(minute), kMinuteMs);
}

int32_t MonitRegistraTimer(int32_t name_length, MonitTrataTimer handler, uint32_t user_size) {
    // Names must be between 8 and 32 characters (kMinNameLength to kMaxNameLength). Calling again
    // replaces the user buffer, the handler and the length.
    if (name_length < kMinNameLength || name_length > kMaxNameLength || handler == nullptr) {
        return ZV_EINVAL;
    }
    int32_t result = monit_register(&monitor.timer_user, user_size);
    if (result != ZV_OK) return result;
    monitor.timer_handler = handler;
    monitor.timer_length = name_length;
    return ZV_OK;
}

int32_t MonitAgendaTimer(const char* part1, const char* part2, const char* part3,
                         const char* part4, const char* part5, const void* payload,
                         uint32_t length, int32_t delay_s) {
    if (payload == nullptr && length != 0) return ZV_EINVAL;
    char name[kTimerNameSize];
    timer_name(name, part1, part2, part3, part4, part5, '_');
    // Seconds become milliseconds in 64 bits. Example: 90 becomes 90000.
    return monit_put(name, kMonitTimer, payload, length, int64_t(delay_s) * 1000);
}

int32_t MonitLeTimer(const char* part1, const char* part2, const char* part3, const char* part4,
                     const char* part5, void* out, uint32_t size) {
    return copy_timer(part1, part2, part3, part4, part5, out, size, false);
}

int32_t MonitRetiraTimer(const char* part1, const char* part2, const char* part3,
                         const char* part4, const char* part5, void* out, uint32_t size) {
    return copy_timer(part1, part2, part3, part4, part5, out, size, true);
}

int32_t MonitExisteTimer(const char* part1, const char* part2, const char* part3,
                         const char* part4, const char* part5) {
    char name[kTimerNameSize];
    timer_name(name, part1, part2, part3, part4, part5, '?');
    return ZV_TimedStoreHas(&monitor.store, name, ZV_TIMEDSTORE_PATTERN_CASE);
}

void* MonitTravaTimer(const char* part1, const char* part2, const char* part3, const char* part4,
                      const char* part5) {
    char name[kTimerNameSize];
    timer_name(name, part1, part2, part3, part4, part5, '?');
    void* event = ZV_TimedStoreLock(&monitor.store, name, ZV_TIMEDSTORE_PATTERN_CASE);
    // Returns the body, not the event. The event stays locked until this pointer is passed to
    // MonitLiberaTimer.
    return event != nullptr ? monit_body(event) : nullptr;
}

int32_t MonitLiberaTimer(void* payload) {
    if (payload == nullptr) return ZV_EINVAL;
    // Recovers the event by stepping back one MonitEvent header from the body pointer, so only a
    // pointer returned by MonitTravaTimer may be passed here.
    return ZV_TimedStoreUnlock(static_cast<MonitEvent*>(payload) - 1);
}

int32_t MonitIniciaCargas(int32_t name_length, MonitTrataCarga handler, uint32_t user_size) {
    int32_t module = 0;
    if (monit_module(&module) != ZV_OK || name_length < kMinNameLength ||
        name_length > kMaxNameLength || handler == nullptr) {
        return ZV_EINVAL;
    }
    int32_t result = monit_register(&monitor.load_user, user_size);
    if (result != ZV_OK) return result;
    monitor.load_length = name_length;
    monitor.load_handler = handler;
    char folder[64];
    // Example: module 7 gives "/korvo/./tmp/007/carga".
    std::snprintf(folder, sizeof(folder), "/korvo/./tmp/%03d/carga", module);
    // "tmp" is the front-end's message folder too: made first with its own mode.
    ZV_DirCreateMode(BK_KorvoPath("/korvo/./tmp"), 0, KORVO_PASTA_PARTILHADA);
    result = ZV_DirCreateMode(BK_KorvoPath(folder), 1, KORVO_PASTA_PRIVADA);
    // If this fails, load_file stays empty, and MonitAgendaCarga and MonitCancelaCarga return
    // ZV_EINVAL.
    if (result != ZV_OK) return result;
    std::snprintf(monitor.load_file, sizeof(monitor.load_file), "%s/cargas_agendadas.ini",
                  folder);
    return ZV_OK;
}

int32_t MonitAgendaCarga(const char* name, const char* company, int64_t delay_ms) {
    if (name == nullptr || company == nullptr || monitor.load_file[0] == '\0') return ZV_EINVAL;
    char key[kMaxNameLength + 3];
    std::snprintf(key, sizeof(key), "C-%.*s", monitor.load_length, name);
    // A load already queued under this key is not scheduled twice.
    if (ZV_TimedStoreHas(&monitor.store, key, ZV_TIMEDSTORE_EXACT)) return ZV_EEXIST;
    Load load = {};
    std::snprintf(load.company, sizeof(load.company), "%.8s", company);
    std::snprintf(load.name, sizeof(load.name), "%.*s", monitor.load_length, name);
    const char* file = BK_KorvoPath(monitor.load_file);

    // A schedule made before a restart keeps its due time.
    char value[128];
    ZV_InifileGetString(kLoadSection, key, "", value, sizeof(value), file);
    char hex[kLoadValueDigits + 1];
    // A stored value is 64 hex digits, then 14 due digits, then the company. Shorter values are
    // ignored.
    if (std::strlen(value) >= kLoadValueDigits + kDueDigits) {
        char due[kDueDigits + 1];
        std::memcpy(due, value + kLoadValueDigits, kDueDigits);
        due[kDueDigits] = '\0';
        load_digest(hex, load.name, load.company, due);
        // The digest is recomputed from the current name, company and module. A different company
        // or module gives a mismatch, and a new schedule overwrites the entry.
        if (std::memcmp(hex, value, kLoadValueDigits) == 0) {
            const int32_t result = monit_put(key, kMonitLoad, &load, sizeof(load),
                                             ZV_MsUntilTime(due, kDueFormat, 0));
            // Reports ZV_EEXIST even though the load has just been queued again for its stored due
            // time.
            return result == ZV_OK ? ZV_EEXIST : result;
        }
    }
    char due[kDueDigits + 1];
    // Whole seconds, with negative delays counted as 0. Example: 90500 ms gives a due time 90 s
    // from now.
    due_text(due, std::max<int64_t>(delay_ms, 0) / 1000);
    load_digest(hex, load.name, load.company, due);
    // At most 64+14+8 = 86 characters, which fits in the 128-byte buffer.
    std::snprintf(value, sizeof(value), "%s%s%s", hex, due, load.company);
    // The INI entry is written before the event is queued, so a restart between the two still
    // finds the schedule.
    ZV_InifileWriteString(kLoadSection, key, value, file);
    return monit_put(key, kMonitLoad, &load, sizeof(load), delay_ms);
}

int32_t MonitAgendaCargaHora(const char* name, const char* company, const char* due) {
    if (due == nullptr) return ZV_EINVAL;
    // A due time already past is clamped to a delay of 0.
    return MonitAgendaCarga(name, company, std::max<int64_t>(ZV_MsUntilTime(due, kDueFormat, 0), 0));
}

int32_t MonitCancelaCarga(const char* name) {
    if (name == nullptr || monitor.load_file[0] == '\0') return ZV_EINVAL;
    char key[kMaxNameLength + 3];
    std::snprintf(key, sizeof(key), "C-%.*s", monitor.load_length, name);
    void* event = ZV_TimedStoreTake(&monitor.store, key, ZV_TIMEDSTORE_EXACT);
    if (event != nullptr) ZV_TimedStoreItemFree(event);
    // The INI key is removed even when no event was queued, so a stale entry is cleared too.
    remove_load_key(name);
    return event != nullptr ? ZV_OK : ZV_ENOENT;
}

int32_t MonitIniciaFilaItens(MonitTrataItem handler, uint32_t user_size) {
    if (handler == nullptr) return ZV_EINVAL;
    // The handler and user buffer are replaced on each call, but the pump starts only once. On
    // later calls the stack PumpKind goes unused.
    const int32_t result = monit_replace_user(&monitor.items.user, user_size);
    if (result != ZV_OK) return result;
    monitor.item_handler = handler;
    PumpKind kind = {&monitor.items, MONIT_ITEM_SIZE, kItemCapacity, item_thread};
    return ZV_OnceStart(&monitor.items.once, start_pump, &kind);
}

int32_t MonitFinalizaFilaItens() {
    return ZV_OnceStop(&monitor.items.once, stop_pump, &monitor.items);
}

int32_t MonitPostaItem(const void* item) {
    // The caller must supply MONIT_ITEM_SIZE bytes, the ring's item size. Items are posted with a
    // timeout of 0, while texts are posted with -1.
    return ZV_RingQueuePut(&monitor.items.ring, item, 0);
}

int32_t MonitIniciaFilaTextos(MonitTrataTexto handler, int32_t, uint32_t user_size) {
    if (handler == nullptr) return ZV_EINVAL;
    const int32_t result = monit_replace_user(&monitor.texts.user, user_size);
    if (result != ZV_OK) return result;
    monitor.text_handler = handler;
    PumpKind kind = {&monitor.texts, sizeof(char*), kTextCapacity, text_thread};
    return ZV_OnceStart(&monitor.texts.once, start_pump, &kind);
}

int32_t MonitFinalizaFilaTextos() {
    return ZV_OnceStop(&monitor.texts.once, stop_pump, &monitor.texts);
}

int32_t MonitPostaTexto(const char* text, size_t length) {
    if (text == nullptr && length != 0) return ZV_EINVAL;
    // Rejects any length for which 8 + length + 1 would pass ZV_MEM_MAX_SIZE. Example: "abc" gives
    // a 12-byte block.
    if (length > ZV_MEM_MAX_SIZE - 9) return ZV_ENOMEM;
    auto* block = static_cast<char*>(ZV_MemMalloc(static_cast<uint32_t>(8 + length + 1)));
    if (block == nullptr) return ZV_ENOMEM;
    ZV_PutLe64(block, length);
    if (length != 0) std::memcpy(block + 8, text, length);
    const int32_t result = ZV_RingQueuePut(&monitor.texts.ring, &block, -1);
    // The block is freed here only if the put fails. Otherwise text_thread frees it.
    if (result != ZV_OK) ZV_MemFree(block);
    return result;
}

void MonitMarcaInicio() {
    ZV_DATETIME now = {};
    ZV_TimeNow(&now, ZV_TIME_LOCAL);
    // Minutes since local midnight, from 0 to 1439. Example: 14:30 gives 870.
    ZV_AtomicExchange(&monitor.start_minute, now.hour * 60 + now.minute);
}

void MonitProximoNumero(char* out) {
    const int32_t previous = ZV_AtomicAdd(&monitor.start_minute, 1);
    // The value before the add, modulo 20000, plus 980000 keeps every number in 980000..999999.
    // Example: 870 gives "980870" and the next call gives "980871". out needs room for 7 bytes.
    std::snprintf(out, 7, "%06d", previous % 20000 + 980000);
}
