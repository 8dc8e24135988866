// Crash report, exception callback slots and the fault signal handlers.
#include "runtime/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "files/filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/failure.h"
#include "runtime/sysfuncs.h"
#include "runtime/trace.h"
#include "core/startup.h"

namespace {

// ---- Exception names ------------------------------------------------------------------------

struct ExceptionName {
    // Code and name of one exception, as kExceptionNames lists them.
    uint32_t code;
    const char* name;
};
// ZV_ExceptionName scans this table in order, and a code with no entry is named EXCEPTION_UNKNOWN.
constexpr ExceptionName kExceptionNames[] = {
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
};

// ---- Slots and signal handlers --------------------------------------------------------------

struct Slot {
    // A slot is live only while its state is FIRST or FILTER and its callback is non-null.
    // on_fault and ZV_ExceptionFilter load both fields and check both.
    std::atomic<int32_t> state{ZV_EXCEPTION_SLOT_EMPTY};
    std::atomic<ZV_ExceptionCallback> callback{nullptr};
};
// Slot 0 holds the crash report callback set by ZV_CrashReportInstall, and slot 1 the trace
// callback set by ZV_TraceInstallExceptionTrace. Callbacks run in slot order.
Slot g_slots[2];
// Set once ZV_ExceptionFilterInstall has taken the filter path. From then on, on_fault calls
// ZV_ExceptionFilter, and remove_handlers_when_unused keeps the handlers in place.
std::atomic<bool> g_filter_installed{false};

// Each of these signals gets on_fault. g_previous keeps, at the same index, the action it
// replaced, for the sanitizer pass-through and for putting the old action back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr size_t kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];
struct sigaction g_previous[kFaultSignalCount];
// True while this module's handlers are installed. Swapping it with exchange lets only one caller
// install them or restore the old ones.
std::atomic<bool> g_handlers_installed{false};

// A fault within this distance below the stack pointer (or one page above it) is taken as the
// stack running into its guard page.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;
constexpr uintptr_t kPage = 4096;

// Size of the alternate signal stack given to each thread.
constexpr size_t kAltStackSize = 64 * 1024;

// The calling thread's alternate signal stack, when this layer gave it one; released with the
// thread.
struct AltStack {
    // Stays null when the thread already had its own alternate stack or the mapping failed, and
    // then the destructor touches nothing.
    void* memory = nullptr;
    ~AltStack() {
        if (memory == nullptr) return;
        stack_t current{};
        // The stack is switched off only while it is still this one, so a stack the thread set up
        // later stays enabled. The memory is unmapped either way.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, kAltStackSize);
    }
};
// Being thread_local, its destructor runs as each thread ends, so no mapping outlives its thread.
thread_local AltStack t_altstack;

// Gives the calling thread an alternate signal stack unless it already has one.
void ensure_altstack() {
    stack_t current{};
    // A thread that already has an enabled alternate stack keeps it, whoever set it. If the query
    // itself fails, a new stack is set up.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On any failure the thread is left without an alternate stack, and its fault handler then
    // runs on the normal stack.
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    // Recorded only after sigaltstack succeeded, so the destructor only ever unmaps memory that
    // this function mapped.
    t_altstack.memory = memory;
}

// Loads the call-stack capture (its first call may allocate), so that a fault never has to.
void prime_backtrace() {
    void* frame[1];
    // One frame is enough, and the result is thrown away.
    backtrace(frame, 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Puts back the handler that signal_number had before this module's and calls it with the
// fault's own information and context; false when that was no handler (the default action or
// ignored). Should it return, a fault of the instruction meets it again when the instruction is
// run again.
bool pass_to_previous(int signal_number, siginfo_t* info, void* context) {
    for (size_t i = 0; i < kFaultSignalCount; ++i) {
        if (kFaultSignals[i] != signal_number) continue;
        const struct sigaction& before = g_previous[i];
        // The saved action's SA_SIGINFO flag decides which union member holds its handler and
        // which call form to use.
        const bool with_info = (before.sa_flags & SA_SIGINFO) != 0;
        if (with_info ? before.sa_sigaction == nullptr
                      : before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN)
            return false;
        sigaction(signal_number, &before, nullptr);
        if (with_info)
            before.sa_sigaction(signal_number, info, context);
        else
            before.sa_handler(signal_number);
        return true;
    }
    return false;
}
#endif

// Runs with the fault's signal blocked, on the alternate stack when the thread has one. It first
// calls the FIRST-state callbacks in slot order, then the FILTER-state ones through
// ZV_ExceptionFilter, then the sanitizer or default action. errno is saved and put back because
// the callbacks and the calls below may change it.
void on_fault(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    ZV_EXCEPTION_RECORD record{};
    ZV_ExceptionFromSignal(&record, info, context);
    // context is the kernel's ucontext_t for the interrupted thread; the crash report reads its
    // registers from it.
    ZV_EXCEPTION_POINTERS pointers{&record, context};
    for (auto& slot : g_slots) {
        ZV_ExceptionCallback callback = slot.callback.load();
        if (slot.state.load() == ZV_EXCEPTION_SLOT_FIRST && callback != nullptr) callback(&pointers);
    }
    if (g_filter_installed.load()) ZV_ExceptionFilter(&pointers);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build: the sanitizer's own handler, there before this one, gets the fault with
    // its context, so that it reports where the process faulted (and ends it).
    if (pass_to_previous(signal_number, info, context)) {
        errno = saved_errno;
        return;
    }
#endif
    // The fault is not handled: its default action ends the process once this handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The signal stays blocked while its handler runs, so raise only leaves it pending. It is
    // delivered with the default action as the handler returns, and a hardware fault would also
    // come back when its instruction is retried.
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
    errno = saved_errno;
}

void install_handlers() {
    // This runs before the once-only check, so every thread that calls it gets its own alternate
    // stack, even after the handlers exist.
    ensure_altstack();
    if (g_handlers_installed.exchange(true)) return;
    // Primed before the handlers go in, so the first crash report's backtrace has nothing left to
    // load.
    prime_backtrace();
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    // SA_SIGINFO gives on_fault the siginfo and ucontext it decodes. The empty sa_mask leaves
    // other signals free to interrupt the handler.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kFaultSignalCount; ++i)
        sigaction(kFaultSignals[i], &action, &g_previous[i]);
}

// Puts the previous handlers back when nothing needs ours any more.
void remove_handlers_when_unused() {
    if (g_filter_installed.load()) return;
    for (const auto& slot : g_slots)
        if (slot.state.load() != ZV_EXCEPTION_SLOT_EMPTY) return;
    // Only the caller that finds the handlers installed restores g_previous, so two threads
    // clearing slots at once do not restore twice.
    if (!g_handlers_installed.exchange(false)) return;
    for (size_t i = 0; i < kFaultSignalCount; ++i)
        sigaction(kFaultSignals[i], &g_previous[i], nullptr);
}

// ---- Processor context ----------------------------------------------------------------------

uintptr_t context_ip(const void* context) {
    // On other architectures the result is 0, and ZV_ExceptionFromSignal then falls back to the
    // fault address.
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// On other architectures the result is 0, which turns off the stack overflow check in code_of.
uintptr_t context_sp(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

// Maps a signal and its si_code to an exception code, where fault is si_addr and sp the
// interrupted stack pointer. With sp 0x800000: fault 0x7f8000 is 32 KiB below and counts as
// STACK_OVERFLOW, 0x7f0000 is exactly 64 KiB below and still counts, while 0x7e0000 (128 KiB
// below) and 0x801000 (sp + 4096) are ACCESS_VIOLATION.
uint32_t code_of(int signal_number, int code, uintptr_t fault, uintptr_t sp) {
    switch (signal_number) {
        case SIGSEGV:
            // Only a fault the kernel reported has a meaningful address.
            if (code > 0 && sp != 0 && fault + kStackOverflowReach >= sp && fault < sp + kPage)
                return ZV_EXCEPTION_STACK_OVERFLOW;
            return ZV_EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS:
            return code == BUS_ADRALN ? ZV_EXCEPTION_DATATYPE_MISALIGNMENT
                                      : ZV_EXCEPTION_IN_PAGE_ERROR;
        case SIGILL:
            return (code == ILL_PRVOPC || code == ILL_PRVREG) ? ZV_EXCEPTION_PRIV_INSTRUCTION
                                                              : ZV_EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return ZV_EXCEPTION_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF: return ZV_EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV: return ZV_EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return ZV_EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND: return ZV_EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES: return ZV_EXCEPTION_FLT_INEXACT_RESULT;
                case FPE_FLTSUB: return ZV_EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
                // Any other SIGFPE code, FPE_FLTINV included, becomes FLT_INVALID_OPERATION.
                default: return ZV_EXCEPTION_FLT_INVALID_OPERATION;
            }
        case SIGTRAP:
            return code == TRAP_TRACE ? ZV_EXCEPTION_SINGLE_STEP : ZV_EXCEPTION_BREAKPOINT;
        case SIGABRT:
            return ZV_EXCEPTION_ABORT;
        default:
            // Signals outside kFaultSignals give 0, which has no entry in kExceptionNames.
            return 0;
    }
}

// ---- Report text ----------------------------------------------------------------------------

// Formatted pieces of a report are cut at this many characters.
constexpr uint32_t kPieceMax = 79;
constexpr char kDashes[] = "-----------------------------------------------";  // 47

// One piece of the report, built without the C library's formatter (async-signal-safe), with
// room for the line feed the writer adds.
struct Piece {
    // Up to kPieceMax characters, plus a spare byte at text[length] where the writer puts its line
    // feed. The text is never NUL-terminated.
    char text[kPieceMax + 2];
    uint32_t length = 0;

    Piece& put(char c) {
        // Characters past kPieceMax are dropped, so a long name or number is cut short rather than
        // written past the array.
        if (length < kPieceMax) text[length++] = c;
        return *this;
    }
    Piece& put(const char* s) {
        while (*s != '\0') put(*s++);
        return *this;
    }
    // value in lower-case hex, at least digits digits
    Piece& hex(uint64_t value, int digits) { return number(value, 16, digits, '0'); }
    // value in decimal, right-aligned in width characters padded with fill
    Piece& dec(uint64_t value, int width, char fill) { return number(value, 10, width, fill); }

private:
    Piece& number(uint64_t value, unsigned base, int width, char fill) {
        // Twenty digits hold the largest uint64_t in decimal, and hex needs at most 16. Digits
        // come out least significant first and are copied back in reverse after the padding:
        // hex(0xab, 4) gives 00ab, and dec(7, 3, ' ') gives two spaces then 7. The do/while still
        // yields one digit for zero.
        char reversed[20];
        int n = 0;
        do {
            reversed[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        for (int pad = width - n; pad > 0; --pad) put(fill);
        while (n > 0) put(reversed[--n]);
        return *this;
    }
};

struct ReportSettings {
    char path[ZV_CRASH_PATH_MAX + 1];
    uint32_t options;
    char banner[ZV_CRASH_BANNER_MAX + 1];
    long utc_offset;   // seconds east of UTC, for the report's local time
};
// Written by the install and banner calls and read by the signal handler without a lock.
// store_text keeps each text NUL-terminated inside its array.
ReportSettings g_report{};

// Bounded copy of a text into a fixed array (NULL as empty).
template <size_t N>
void store_text(char (&to)[N], const char* from) {
    // Copies at most N - 1 characters and always writes the terminator, so a longer text is cut: N
    // 4 with abcdef stores abc.
    size_t n = 0;
    if (from != nullptr)
        while (n + 1 < N && from[n] != '\0') {
            to[n] = from[n];
            ++n;
        }
    to[n] = '\0';
}

// localtime_r is not async-signal-safe, so the offset is taken here, outside any fault, and
// put_local_time only adds it. A change of zone or daylight saving shows only after the next
// install or banner call. If the call fails, the previous offset stays (0, that is UTC, at first).
void refresh_utc_offset() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) != nullptr) g_report.utc_offset = local.tm_gmtoff;
}

// Civil date of a count of days since 1970-01-01.
void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Shifts the count so that each computed year starts on 1 March (mp 0 is March, mp 11 is
    // February). For days 0: the shifted count is 719468, giving era 4, doe 135080, yoe 369, doy
    // 306 and mp 10. That yields day 1, month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Rounds down rather than toward zero, so a negative count still lands in the right 400-year
    // era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The current local time as "%a %b %d %H:%M:%S %Y".
void put_local_time(Piece& piece) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Local seconds since the epoch, using the cached offset.
    const int64_t t = static_cast<int64_t>(now.tv_sec) + g_report.utc_offset;
    int64_t days = t / 86400;
    int64_t seconds = t % 86400;
    // Division truncates toward zero, so a time before 1970 gives negative seconds. For t -1 the
    // division gives days 0 and seconds -1, which is corrected to day -1 at 86399, that is 31 Dec
    // 1969 23:59:59.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, &year, &month, &day);
    // Adding 11 keeps the result non-negative: days -1 gives (-1 + 11) % 7 = 3, Wednesday, and
    // days 0 gives 4, Thursday.
    const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
    piece.put(kWeekdays[weekday]).put(' ').put(kMonths[month - 1]).put(' ');
    piece.dec(day, 2, '0').put(' ').dec(static_cast<uint64_t>(seconds / 3600), 2, '0').put(':');
    piece.dec(static_cast<uint64_t>(seconds / 60 % 60), 2, '0').put(':');
    piece.dec(static_cast<uint64_t>(seconds % 60), 2, '0').put(' ');
    piece.dec(static_cast<uint64_t>(year), 4, '0');
}

void emit(ZV_LineWriter writer, void* user, Piece& piece) {
    // The writer may overwrite text[length], the line feed byte Piece reserves.
    writer(piece.text, piece.length, user);
}

void emit_text(ZV_LineWriter writer, void* user, const char* text) {
    Piece piece;
    piece.put(text);
    emit(writer, user, piece);
}

void put_registers(ZV_LineWriter writer, void* user, const void* context) {
#if defined(__x86_64__)
    // x86-64 only. On other architectures the register section has its heading and nothing under
    // it.
    const auto& g = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    struct Row {
        const char* names[3];
        int regs[3];
    };
    static constexpr Row kRows[] = {
        {{"Rax: ", " Rbx: ", " Rcx: "}, {REG_RAX, REG_RBX, REG_RCX}},
        {{"Rdx: ", " Rsi: ", " Rdi: "}, {REG_RDX, REG_RSI, REG_RDI}},
        {{"Rbp: ", " Rsp: ", " Rip: "}, {REG_RBP, REG_RSP, REG_RIP}},
        {{"R8 : ", " R9 : ", " R10: "}, {REG_R8, REG_R9, REG_R10}},
        {{"R11: ", " R12: ", " R13: "}, {REG_R11, REG_R12, REG_R13}},
        {{"R14: ", " R15: ", " Flg: "}, {REG_R14, REG_R15, REG_EFL}},
    };
    for (const auto& row : kRows) {
        Piece piece;
        for (int i = 0; i < 3; ++i)
            piece.put(row.names[i]).put("0x").hex(static_cast<uint64_t>(g[row.regs[i]]), 16);
        emit(writer, user, piece);
    }
    // cs, gs and fs share one word, 16 bits each from the lowest.
    const auto segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    Piece piece;
    piece.put("Cs : 0x").hex(segments & 0xFFFF, 4);
    piece.put(" Gs : 0x").hex((segments >> 16) & 0xFFFF, 4);
    piece.put(" Fs : 0x").hex((segments >> 32) & 0xFFFF, 4);
    emit(writer, user, piece);
#else
    (void)writer;
    (void)user;
    (void)context;
#endif
}

// Frames of the report's call stack: the innermost ones (the report's own) are skipped.
constexpr int kSkippedFrames = 4;
constexpr int kMaxFrames = 32;

void put_call_stack(ZV_LineWriter writer, void* user) {
    // The buffer also holds the skipped frames, so up to kMaxFrames frames remain after them. When
    // backtrace returns kSkippedFrames or fewer, no line is written.
    void* frames[kSkippedFrames + kMaxFrames];
    const int n = backtrace(frames, kSkippedFrames + kMaxFrames);
    for (int i = kSkippedFrames; i < n; ++i) {
        Piece piece;
        // Frames are numbered from 0, right-aligned in three columns, with addresses of at least 8
        // hex digits.
        piece.dec(static_cast<uint64_t>(i - kSkippedFrames), 3, ' ').put(": 0x");
        piece.hex(reinterpret_cast<uintptr_t>(frames[i]), 8);
        emit(writer, user, piece);
    }
}

}  // namespace

// ---- Interface ------------------------------------------------------------------------------

const char* ZV_ExceptionName(uint32_t code) {
    for (const auto& e : kExceptionNames)
        if (e.code == code) return e.name;
    return "EXCEPTION_UNKNOWN";
}

int32_t ZV_ExceptionFromSignal(ZV_EXCEPTION_RECORD* record, const siginfo_t* info,
                               const void* context) {
    const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
    // Without a context both are 0: the address falls back to si_addr and no stack overflow can be
    // recognised.
    const uintptr_t sp = context != nullptr ? context_sp(context) : 0;
    const uintptr_t ip = context != nullptr ? context_ip(context) : 0;
    record->code = code_of(info->si_signo, info->si_code, fault, sp);
    // address is where execution was, and data_address is what si_addr reports, for a SIGSEGV the
    // memory that was accessed.
    record->address = reinterpret_cast<void*>(ip != 0 ? ip : fault);
    record->data_address = info->si_addr;
    record->signal = info->si_signo;
    record->signal_code = info->si_code;
    return ZV_OK;
}

int32_t ZV_ExceptionCallbackSet(int32_t slot_number, ZV_ExceptionCallback callback) {
    // Only slots 0 and 1 exist, and any other number is rejected before anything changes.
    if (slot_number < 0 || slot_number > 1) return ZV_EINVAL;
    Slot& slot = g_slots[slot_number];
    // Clearing sets the state to empty before dropping the callback, then takes the handlers off
    // if no slot or filter still needs them.
    if (callback == nullptr) {
        slot.state.store(ZV_EXCEPTION_SLOT_EMPTY);
        slot.callback.store(nullptr);
        remove_handlers_when_unused();
        return ZV_OK;
    }
    ZV_KernelImportsEnsure();
    // The callback is stored before the state, so the handler never sees a live state next to an
    // old or null callback.
    slot.callback.store(callback);
    // With ZV_SYSFUNC_VECTORED, on_fault calls the callback directly (state FIRST). Without it the
    // filter is installed, and on_fault reaches the callback through ZV_ExceptionFilter (state
    // FILTER).
    if (ZV_SysFuncAvailable(ZV_SYSFUNC_VECTORED)) {
        install_handlers();
        slot.state.store(ZV_EXCEPTION_SLOT_FIRST);
    } else {
        ZV_ExceptionFilterInstall();
        slot.state.store(ZV_EXCEPTION_SLOT_FILTER);
    }
    return ZV_OK;
}

int32_t ZV_ExceptionFilterInstall() {
    // When VECTORED is available FIRST slots are called directly, so nothing is done. Otherwise
    // this installs the handlers, giving the calling thread an alternate stack, and raises the
    // filter flag.
    if (ZV_SysFuncAvailable(ZV_SYSFUNC_VECTORED)) return ZV_OK;
    install_handlers();
    g_filter_installed.store(true);
    return ZV_OK;
}

int32_t ZV_ExceptionFilterRefresh() {
    // Re-running the install gives the calling thread an alternate stack. The second line covers
    // the vectored case, where the install returns early.
    if (g_filter_installed.load()) ZV_ExceptionFilterInstall();
    if (g_handlers_installed.load()) ensure_altstack();
    return ZV_OK;
}

int32_t ZV_ExceptionFilter(ZV_EXCEPTION_POINTERS* pointers) {
    // Runs only FILTER-state callbacks, in slot order. A slot has one state at a time, so no
    // callback runs both here and directly in on_fault.
    for (auto& slot : g_slots) {
        ZV_ExceptionCallback callback = slot.callback.load();
        if (slot.state.load() == ZV_EXCEPTION_SLOT_FILTER && callback != nullptr)
            callback(pointers);
    }
    return ZV_OK;
}

int32_t ZV_CrashReportInstall(const char* path, uint32_t options) {
    store_text(g_report.path, path);
    g_report.options = options;
    refresh_utc_offset();
    // A null or empty path clears slot 0, which removes the report.
    return ZV_ExceptionCallbackSet(0, g_report.path[0] != '\0' ? ZV_CrashReportCallback : nullptr);
}

int32_t ZV_CrashReportSetBanner(const char* text) {
    store_text(g_report.banner, text);
    refresh_utc_offset();
    return ZV_OK;
}

int32_t ZV_CrashReportCallback(ZV_EXCEPTION_POINTERS* pointers) {
    // These are exactly the sizes ZV_CrashReportToFile checks, so the record and context are both
    // kept.
    ZV_CrashReportToFile(g_report.path, pointers->record, sizeof(ZV_EXCEPTION_RECORD),
                         pointers->context, sizeof(ucontext_t), g_report.options);
    return ZV_OK;
}

int32_t ZV_CrashReportToFile(const char* path, const ZV_EXCEPTION_RECORD* record,
                             size_t record_size, const void* context, size_t context_size,
                             uint32_t options) {
    if (path == nullptr || path[0] == '\0') return ZV_OK;
    // A record or context of another size is dropped, not read, and its section is left out or
    // empty in the report.
    if (record_size != sizeof(ZV_EXCEPTION_RECORD)) record = nullptr;
    if (context_size != sizeof(ucontext_t)) context = nullptr;
    // Only the exact path stderr selects descriptor 2, which is then neither opened nor closed.
    const bool to_stderr = std::strcmp(path, "stderr") == 0;
    // The report's name is predictable: a link or another user's file planted under it gets
    // nothing. It holds registers and stack words of the process, which may hold a card number
    // or key material, so it is made for the process's user alone.
    int fd = to_stderr ? STDERR_FILENO
                       : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | kZvGuardedOpenFlags,
                              0600);
    // If opening fails, nothing is written and ZV_OK is still returned.
    if (fd < 0) return ZV_OK;
    if (!to_stderr && zv_guarded_check(fd) != 0) {
        close(fd);
        return ZV_OK;
    }
    // ZV_FileLineWriter takes &fd as its stream and writes each piece as one line.
    ZV_CrashReportWrite(ZV_FileLineWriter, &fd, record, context, options);
    if (!to_stderr) close(fd);
    return ZV_OK;
}

int32_t ZV_CrashReportWrite(ZV_LineWriter writer, void* user, const ZV_EXCEPTION_RECORD* record,
                            const void* context, uint32_t options) {
    // 0 means both sections.
    if (options == 0) options = ZV_CRASH_REGISTERS | ZV_CRASH_CALLSTACK;
    emit_text(writer, user, kDashes);
    Piece time_piece;
    put_local_time(time_piece);
    emit(writer, user, time_piece);
    emit_text(writer, user, kDashes);
    if (g_report.banner[0] != '\0') {
        // A scratch copy with room for the writer's line feed; the stored banner stays as it is.
        char banner[ZV_CRASH_BANNER_MAX + 2];
        uint32_t length = 0;
        while (g_report.banner[length] != '\0') {
            banner[length] = g_report.banner[length];
            ++length;
        }
        writer(banner, length, user);
        Piece separator;
        // The writer has already added a line feed after the banner, and this adds another unless
        // the banner ended in one. Either way, exactly one blank line comes before the dashes.
        if (banner[length - 1] != '\n') separator.put('\n');
        separator.put(kDashes);
        emit(writer, user, separator);
    }
    if (record != nullptr) {
        Piece failure;
        // The failure line gives the code as 8 hex digits, its name, and the address from
        // ZV_ExceptionFromSignal.
        failure.put("Falha 0x").hex(record->code, 8).put(" (").put(ZV_ExceptionName(record->code));
        failure.put(") ocorreu em 0x").hex(reinterpret_cast<uintptr_t>(record->address), 8);
        emit(writer, user, failure);
    }
    if (options & ZV_CRASH_REGISTERS) {
        // The heading is written even without a context; only the register rows depend on one.
        emit_text(writer, user, "\nRegistradores:\n");
        if (context != nullptr) put_registers(writer, user, context);
    }
    // backtrace walks the thread writing the report, so from on_fault it is the faulting thread's
    // stack below the report's own frames.
    if ((options & ZV_CRASH_CALLSTACK) && ZV_SysFuncAvailable(ZV_SYSFUNC_BACKTRACE)) {
        emit_text(writer, user, "\nPilha de Chamadas:\n");
        put_call_stack(writer, user);
    }
    emit_text(writer, user, "\n");
    return ZV_OK;
}

// stream points to an int file descriptor. text[length] is overwritten with the line feed, so each
// caller must leave one spare byte past length, as Piece and the banner copy do.
int32_t ZV_FileLineWriter(char* text, uint32_t length, void* stream) {
    const int fd = *static_cast<const int*>(stream);
    text[length] = '\n';
    size_t done = 0;
    const size_t total = size_t{length} + 1;
    // A partial write continues from where it stopped and EINTR retries. Any other error returns
    // its mapped code, leaving the line partly written.
    while (done < total) {
        const ssize_t n = write(fd, text + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ZV_ErrorFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return ZV_OK;
}

int32_t ZV_ThreadStackSize(size_t* size) {
    *size = 0;
    if (!ZV_SysFuncAvailable(ZV_SYSFUNC_STACKBOUNDS)) return ZV_ENOSYS;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return ZV_ENOSYS;
    void* base = nullptr;
    size_t stack_size = 0;
    const int rc = pthread_attr_getstack(&attributes, &base, &stack_size);
    pthread_attr_destroy(&attributes);
    // A stack size of 0 also counts as failure.
    if (rc != 0 || stack_size == 0) return ZV_ENOSYS;
    *size = stack_size;
    return ZV_OK;
}

int32_t ZV_TraceInstallExceptionTrace(int32_t flag) {
    // Only two flag values are accepted: 15 puts ZV_TraceWin32Exception in slot 1 and 0 clears it.
    // Any other value returns ZV_EINVAL with nothing changed.
    if (flag == 15) return ZV_ExceptionCallbackSet(1, ZV_TraceWin32Exception);
    if (flag == 0) return ZV_ExceptionCallbackSet(1, nullptr);
    return ZV_EINVAL;
}

int32_t ZV_TraceWin32Exception(ZV_EXCEPTION_POINTERS* pointers) {
    // A null pointer or record returns quietly.
    if (pointers == nullptr || pointers->record == nullptr) return ZV_OK;
    const ZV_EXCEPTION_RECORD* record = pointers->record;
    const char* name = ZV_ExceptionName(record->code);
    ZV_TRACEMSG head{};
    ZV_TRACEMSG_WIN32EXCEPTION sub{};
    ZV_TraceBuild(&head, reinterpret_cast<ZV_TRACEREC*>(&sub), ZV_TraceTagWin32Exception(),
                  nullptr, 20, "zvpr/win32exception", "", 0);
    // head.message and sub.name both point to the static name from ZV_ExceptionName, so they stay
    // valid after this returns.
    head.message = name;
    sub.pointers = pointers;
    sub.name = name;
    sub.address = record->address;
    sub.code = record->code;
    // When reached from on_fault, this dispatch runs inside the signal handler.
    ZV_TraceDispatch(&head);
    return ZV_OK;
}

void ZV_ExceptionInitializer() {
    ZV_KernelImportsEnsure();
    // Primes the backtrace outside any fault, whenever the handlers go in later.
    prime_backtrace();
}

int32_t ZV_ProcessNoCoreDump() {
    constexpr const char* kContext = "zvpr/process";
    // Both steps are taken: the process is marked non-dumpable and its core limit set to zero. A
    // prctl failure returns before the limit is touched.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return zv_failure_libc(kContext, "prctl", errno, __FILE__, __LINE__);
    // Soft and hard limits are both 0, so an unprivileged process cannot raise them again.
    const struct rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0)
        return zv_failure_libc(kContext, "setrlimit", errno, __FILE__, __LINE__);
    return ZV_OK;
}
