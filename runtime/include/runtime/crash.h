// Crash report and exception handlers.
//
// A fault of the process (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT) is described as an
// exception record with the code and name of the system's exception table (an access violation
// is 0xC0000005 "EXCEPTION_ACCESS_VIOLATION", an integer division by zero 0xC0000094, a stack
// overflow 0xC00000FD, ...) and handed to two callback slots: slot 0 writes the crash report (a
// short text file: time, banner, failure, registers, call stack), slot 1 dispatches an exception
// trace record. No callback handles the fault: after them the signal's default action runs, so
// the process ends as it would have without them.
//
// A slot is run either as a first-chance handler (state 2, when the system offers them) or from
// the process's fault filter (state 1). On Linux both are one sigaction handler per fault signal
// (SA_SIGINFO | SA_ONSTACK): it runs the first-chance slots, then the filter's slots, slot 0
// first. Every thread that the runtime starts calls ZV_ExceptionFilterRefresh first, which gives
// it an alternate signal stack so that a stack overflow is reported too.
//
// The report writer uses only async-signal-safe calls (open, write, close, clock_gettime and
// backtrace, which is loaded before the first fault): no stdio, no allocation, no localtime. The
// local time of a report uses the UTC offset in force when the report was installed or its
// banner last set.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

// A fault as the handlers see it.
struct ZV_EXCEPTION_RECORD {
    uint32_t code;          // exception code of the table below
    void* address;          // faulting instruction
    void* data_address;     // address of the faulting access (the signal's si_addr)
    int32_t signal;         // the signal that reported it
    int32_t signal_code;    // its si_code
};

struct ZV_EXCEPTION_POINTERS {
    ZV_EXCEPTION_RECORD* record;
    void* context;          // the processor context of the fault (ucontext_t)
};

// An exception callback; the system's callbacks return 0 (the fault goes on to its default
// action, which is all that can happen).
typedef int32_t (*ZV_ExceptionCallback)(ZV_EXCEPTION_POINTERS* pointers);

// A line writer: gets a line that is not NUL-terminated (text[length] is a spare byte the writer
// may use for a line feed), its length and the user data; returns a result code.
typedef int32_t (*ZV_LineWriter)(char* text, uint32_t length, void* user);

// Exception codes.
enum : uint32_t {
    ZV_EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002,
    ZV_EXCEPTION_BREAKPOINT = 0x80000003,
    ZV_EXCEPTION_SINGLE_STEP = 0x80000004,
    ZV_EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
    ZV_EXCEPTION_IN_PAGE_ERROR = 0xC0000006,
    ZV_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
    ZV_EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025,
    ZV_EXCEPTION_INVALID_DISPOSITION = 0xC0000026,
    ZV_EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    ZV_EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D,
    ZV_EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    ZV_EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F,
    ZV_EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090,
    ZV_EXCEPTION_FLT_OVERFLOW = 0xC0000091,
    ZV_EXCEPTION_FLT_STACK_CHECK = 0xC0000092,
    ZV_EXCEPTION_FLT_UNDERFLOW = 0xC0000093,
    ZV_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
    ZV_EXCEPTION_INT_OVERFLOW = 0xC0000095,
    ZV_EXCEPTION_PRIV_INSTRUCTION = 0xC0000096,
    ZV_EXCEPTION_STACK_OVERFLOW = 0xC00000FD,
    ZV_EXCEPTION_ABORT = 0x40000015,   // abort(): no name in the table ("EXCEPTION_UNKNOWN")
};

// Slot states.
enum : int32_t {
    ZV_EXCEPTION_SLOT_EMPTY = 0,
    ZV_EXCEPTION_SLOT_FILTER = 1,      // run by the fault filter
    ZV_EXCEPTION_SLOT_FIRST = 2,       // registered as a first-chance handler
};

// Crash-report options; 0 means both.
enum : uint32_t {
    ZV_CRASH_REGISTERS = 0x100,
    ZV_CRASH_CALLSTACK = 0x200,
};

// Longest report path and banner kept (longer ones are cut).
constexpr size_t ZV_CRASH_PATH_MAX = 259;
constexpr size_t ZV_CRASH_BANNER_MAX = 255;

// Name of an exception code; "EXCEPTION_UNKNOWN" for a code missing from the table. Static.
const char* ZV_ExceptionName(uint32_t code);

// Describes the fault that raised a signal: its code (by signal, si_code and, for SIGSEGV, a
// fault next to the stack pointer as a stack overflow), the faulting instruction (from the
// context, else si_addr), the access address, the signal and its si_code. context may be NULL.
// Returns 0.
int32_t ZV_ExceptionFromSignal(ZV_EXCEPTION_RECORD* record, const siginfo_t* info,
                               const void* context);

// Slot 0 or 1: with a callback, registers it as a first-chance handler when the system offers
// them (state 2), else installs the fault filter and stores it (state 1); with NULL, clears the
// slot (state 0). ZV_EINVAL for another slot number, else 0.
int32_t ZV_ExceptionCallbackSet(int32_t slot, ZV_ExceptionCallback callback);

// Installs the fault filter (the signal handlers) and marks it installed, unless first-chance
// handlers exist. Returns 0.
int32_t ZV_ExceptionFilterInstall();

// Run first by every thread the runtime starts: installs the filter again when it is installed,
// and gives the calling thread an alternate signal stack while any handler is in place. 0.
int32_t ZV_ExceptionFilterRefresh();

// The filter: calls the callback of every slot in state 1, slot 0 first. Returns 0.
int32_t ZV_ExceptionFilter(ZV_EXCEPTION_POINTERS* pointers);

// Stores the report path (NULL as empty, cut to ZV_CRASH_PATH_MAX; "stderr" for the standard
// error stream) and the options, and sets slot 0 to ZV_CrashReportCallback when the path is not
// empty, else clears slot 0. Returns the slot operation's result.
int32_t ZV_CrashReportInstall(const char* path, uint32_t options);

// Keeps the process's memory (track data, masking material, keys) out of core files: the
// process is made not dumpable (PR_SET_DUMPABLE 0, which also keeps other processes of the same
// user from attaching to it) and its core size limit, soft and hard, is set to 0. The crash
// report of ZV_CrashReportInstall is written as before. Programs that hold card data call it
// first thing in main. 0, or the mapped failure of the first call that failed.
int32_t ZV_ProcessNoCoreDump();

// Stores the banner (NULL as empty, cut to ZV_CRASH_BANNER_MAX). Returns 0.
int32_t ZV_CrashReportSetBanner(const char* text);

// Slot-0 callback: writes a report of the fault with the stored path and options. Returns 0.
int32_t ZV_CrashReportCallback(ZV_EXCEPTION_POINTERS* pointers);

// Writes a report to path: nothing for an empty path, the standard error stream for "stderr",
// else the file opened for appending (created when missing; nothing is written when it cannot
// be opened, or when the name is a symbolic link or not a regular file of the effective user
// with one link). The record and the context are used only when their sizes are those of
// ZV_EXCEPTION_RECORD and ucontext_t. Returns 0.
int32_t ZV_CrashReportToFile(const char* path, const ZV_EXCEPTION_RECORD* record,
                             size_t record_size, const void* context, size_t context_size,
                             uint32_t options);

// Writes the report through writer, piece by piece, each piece followed by a line feed: dashes,
// the local time, dashes, the banner, "Falha 0x... (name) ocorreu em 0x..." (with a record),
// the registers (option 0x100, with a context), the call stack (option 0x200) and a final line
// feed. record and context may be NULL. Returns 0.
int32_t ZV_CrashReportWrite(ZV_LineWriter writer, void* user, const ZV_EXCEPTION_RECORD* record,
                            const void* context, uint32_t options);

// Line writer for file descriptors: stream points to an int descriptor; writes the line and a
// line feed (stored in text[length]) with one write, repeated until all of it is written.
// Returns 0 or the write failure's code.
int32_t ZV_FileLineWriter(char* text, uint32_t length, void* stream);

// The calling thread's stack size. 0; ZV_ENOSYS (*size 0) when the stack bounds cannot be had.
int32_t ZV_ThreadStackSize(size_t* size);

// Exception trace: flag 15 sets ZV_TraceWin32Exception as slot 1, flag 0 clears slot 1; any
// other flag is ZV_EINVAL. Otherwise the slot operation's result.
int32_t ZV_TraceInstallExceptionTrace(int32_t flag);

// Slot-1 callback: dispatches a trace record (level 20, context "zvpr/win32exception", the
// exception name as message) with a "ZV_TRACEMSG_WIN32EXCEPTION" sub-record chained to the
// calling thread's context stack. Returns 0.
int32_t ZV_TraceWin32Exception(ZV_EXCEPTION_POINTERS* pointers);
