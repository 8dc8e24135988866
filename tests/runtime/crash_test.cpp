/*
 * Tests the crash runtime: how a signal becomes an exception code and name, the layout of a
 * written report, the file it goes to, and the fault handlers a process installs. Every test that
 * really faults runs the fault in a child forked by run_child, so the test process lives on and
 * then reads the report, standard error copy or marks file the child left behind. killed_by
 * accepts, in sanitizer builds, the sanitizer's exit code 1 in place of death by the signal.
 * Callbacks record which ran and in what order by appending letters to the file named by
 * KORVO_TEST_MARKS, which marks_of_child sets around each child.
 */
#include "runtime/crash.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
#include "runtime/thread.h"
#include "runtime/trace.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::file_bytes;
using zvtest::TempDir;

// Runs body in a forked child and returns the child's wait status. The child never returns to
// the test framework: it ends through body (a fault) or with exit code 0.
int run_child(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit rather than exit, so the child runs none of the atexit handlers or static
        // destructors it inherited from the test process.
        _exit(0);
    }
    int status = 0;
    // Blocks until this child ends; the raw status is decoded later with WIFSIGNALED, WEXITSTATUS
    // and WCOREDUMP.
    waitpid(pid, &status, 0);
    return status;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Whether a handler of this process's start (a sanitizer's, in a sanitizer build) takes
// signal_number: the crash handlers pass such a fault on to it once their own work is done.
bool taken_before(int signal_number) {
    struct sigaction current {};
    // A null new action only reads the current disposition and leaves it in place.
    sigaction(signal_number, nullptr, &current);
    // With SA_SIGINFO the handler lives in sa_sigaction; otherwise sa_handler counts only when it
    // is neither the default nor ignore.
    return (current.sa_flags & SA_SIGINFO) != 0
               ? current.sa_sigaction != nullptr
               : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}
#endif

// Whether a child ended by the fault of signal_number: killed by it, or, where the process's
// start gave that signal a handler of a sanitizer, ended by that sanitizer (its exit code 1).
bool killed_by(int status, int signal_number) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Once a sanitizer's handler is in place, the fault ends the child through that handler's exit
    // instead of the signal.
    if (taken_before(signal_number)) return WIFEXITED(status) && WEXITSTATUS(status) == 1;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each newline, so a text ending in "\n\n\n" yields two empty lines after its
    // last text line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Number of lower-case hex digits in text from at on.
size_t hex_digits(const std::string& text, size_t at) {
    size_t n = 0;
    // strchr would match a NUL byte against its own string's terminator, so the second test keeps
    // embedded zeros out of the count.
    while (at + n < text.size() && std::strchr("0123456789abcdef", text[at + n]) != nullptr &&
           text[at + n] != '\0')
        ++n;
    return n;
}

// True when text holds label followed by "0x", at least `digits` hex digits and then `after`.
bool has_hex_after(const std::string& text, const std::string& label, size_t digits,
                   char after) {
    const std::string lead = label + "0x";
    // Every occurrence of the label is tried, so an earlier one whose value is too short or
    // wrongly ended does not hide a later match.
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        const size_t start = at + lead.size();
        const size_t n = hex_digits(text, start);
        // Needs a character after the digits: "0x1f2e\n" passes for 4 digits and '\n', but not
        // when the text ends at the last digit.
        if (n >= digits && start + n < text.size() && text[start + n] == after) return true;
    }
    return false;
}

// True for a time line such as "Thu Feb 29 13:05:09 2024".
bool is_time_line(const std::string& line) {
    char weekday[4] = {}, month[4] = {};
    int day = 0, hour = 0, minute = 0, second = 0, year = 0, used = 0;
    // %n stores how many characters were read; requiring 24 of them, and a 24-character line,
    // rejects anything trailing the year.
    if (line.size() != 24 ||
        std::sscanf(line.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour,
                    &minute, &second, &year, &used) != 7 ||
        used != 24)
        return false;
    // line[8] is the first character of the day, so a day padded with a space fails and one like
    // "09" passes; a second of 60 is allowed.
    return contains("Sun Mon Tue Wed Thu Fri Sat", weekday) &&
           contains("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month) && line[8] != ' ' &&
           day >= 1 && day <= 31 && hour < 24 && minute < 60 && second <= 60;
}

// A line writer that collects the report into a string.
int32_t collect(char* text, uint32_t length, void* user) {
    auto* out = static_cast<std::string*>(user);
    text[length] = '\n';                       // the spare byte is the writer's
    // Appending length + 1 bytes keeps each line's newline, which lines_of and the "\n\n" checks
    // rely on.
    out->append(text, length + 1);
    return ZV_OK;
}

// Writes a marker into the file named by the environment, from a fault callback.
int32_t mark(const char* what) {
    const char* path = std::getenv("KORVO_TEST_MARKS");
    // Opened for append on each call, so marks from several callbacks pile up in the order they
    // ran.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        (void)!write(fd, what, std::strlen(what));
        close(fd);
    }
    return 0;
}
// Installed as a plain signal handler; exit status 42 shows that a handler set before the
// runtime's own got the fault.
void exit_42(int) { _exit(42); }

int32_t mark_a(ZV_EXCEPTION_POINTERS*) { return mark("A"); }
int32_t mark_b(ZV_EXCEPTION_POINTERS*) { return mark("B"); }
int32_t mark_c(ZV_EXCEPTION_POINTERS*) { return mark("C"); }

// Runs body in a child whose marks go to a file of its own; returns the marks ("" when none)
// and the child's wait status in *status.
std::string marks_of_child(const std::function<void()>& body, int* status) {
    TempDir dir;
    const std::string marks = dir / "marks";
    // Set before the fork so the child inherits it, and removed afterwards so later children write
    // no marks.
    setenv("KORVO_TEST_MARKS", marks.c_str(), 1);
    *status = run_child(body);
    unsetenv("KORVO_TEST_MARKS");
    return file_bytes(marks);
}

// The volatile pointer keeps the store from being proved null and dropped, and the attribute stops
// those sanitizers from catching it before the signal is raised.
__attribute__((no_sanitize("undefined", "address"))) void write_through_null() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

__attribute__((no_sanitize("undefined"))) void divide_by_zero() {
    // A volatile zero keeps the division for run time, where it raises SIGFPE.
    volatile int zero = 0;
    volatile int result = 10 / zero;
    (void)result;
}

// Volatile so the recursion has no bound the compiler can see; at 1024 bytes a frame, a 256 KiB
// stack runs out long before this depth.
volatile int g_depth_limit = 1 << 30;

__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_depth_limit) return frame[0];
    // Using frame[0] after the call keeps it from becoming a tail call, so each level holds a
    // frame of its own.
    return recurse(depth + 1) + frame[0];
}

int32_t overflow_routine(void*) {
    recurse(0);
    return 0;
}

// A thread of the runtime overflows its stack: its alternate signal stack lets the report be
// written all the same.
void overflow_the_stack() {
    ZV_THREAD_ATTR* attributes = nullptr;
    ZV_ThreadAttrCreate(&attributes);
    ZV_ThreadAttrSetStackSize(&attributes, 256 * 1024);
    ZV_THREAD* thread = nullptr;
    ZV_ThreadInit(&thread, overflow_routine, nullptr, &attributes);
    // The thread's stack overflow ends the whole child before the join can return.
    ZV_ThreadJoin(&thread, nullptr);
}

TEST(ExceptionName, Table) {
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0x80000004, "EXCEPTION_SINGLE_STEP"},
        {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
        {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0, "EXCEPTION_UNKNOWN"},
        {0xC0000007, "EXCEPTION_UNKNOWN"},
        {ZV_EXCEPTION_ABORT, "EXCEPTION_UNKNOWN"},
    };
    // Codes outside the table, 0 and ZV_EXCEPTION_ABORT among them, all read EXCEPTION_UNKNOWN.
    for (const auto& c : cases) EXPECT_STREQ(ZV_ExceptionName(c.code), c.name) << std::hex << c.code;
}

TEST(ExceptionFromSignal, CodesOfSignals) {
    struct Case {
        int signal_number;
        int code;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, ZV_EXCEPTION_ACCESS_VIOLATION},
        {SIGSEGV, SEGV_ACCERR, ZV_EXCEPTION_ACCESS_VIOLATION},
        {SIGBUS, BUS_ADRALN, ZV_EXCEPTION_DATATYPE_MISALIGNMENT},
        {SIGBUS, BUS_ADRERR, ZV_EXCEPTION_IN_PAGE_ERROR},
        {SIGILL, ILL_ILLOPN, ZV_EXCEPTION_ILLEGAL_INSTRUCTION},
        {SIGILL, ILL_PRVOPC, ZV_EXCEPTION_PRIV_INSTRUCTION},
        {SIGFPE, FPE_INTDIV, ZV_EXCEPTION_INT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_INTOVF, ZV_EXCEPTION_INT_OVERFLOW},
        {SIGFPE, FPE_FLTDIV, ZV_EXCEPTION_FLT_DIVIDE_BY_ZERO},
        {SIGFPE, FPE_FLTOVF, ZV_EXCEPTION_FLT_OVERFLOW},
        {SIGFPE, FPE_FLTUND, ZV_EXCEPTION_FLT_UNDERFLOW},
        {SIGFPE, FPE_FLTRES, ZV_EXCEPTION_FLT_INEXACT_RESULT},
        {SIGFPE, FPE_FLTINV, ZV_EXCEPTION_FLT_INVALID_OPERATION},
        {SIGFPE, FPE_FLTSUB, ZV_EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
        {SIGTRAP, TRAP_BRKPT, ZV_EXCEPTION_BREAKPOINT},
        {SIGTRAP, TRAP_TRACE, ZV_EXCEPTION_SINGLE_STEP},
        {SIGABRT, SI_TKILL, ZV_EXCEPTION_ABORT},
    };
    for (const auto& c : cases) {
        siginfo_t info{};
        info.si_signo = c.signal_number;
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(0x1234);
        ZV_EXCEPTION_RECORD record{};
        // With no context, both address and data_address come from si_addr.
        ASSERT_EQ(ZV_ExceptionFromSignal(&record, &info, nullptr), ZV_OK);
        EXPECT_EQ(record.code, c.expected) << c.signal_number << "/" << c.code;
        EXPECT_EQ(record.address, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(record.data_address, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(record.signal, c.signal_number);
        EXPECT_EQ(record.signal_code, c.code);
    }
}

#if defined(__x86_64__)
// With a context, address is the instruction pointer; a fault 8 or 60000 bytes below the stack
// pointer counts as a stack overflow, one 200000 bytes below or at 0 does not, nor does a SIGSEGV
// sent with SI_USER.
TEST(ExceptionFromSignal, FaultNextToTheStackPointerIsAStackOverflow) {
    struct Case {
        uintptr_t fault;
        int code;
        uint32_t expected;
    } cases[] = {
        {0x7f0000100000 - 8, SEGV_MAPERR, ZV_EXCEPTION_STACK_OVERFLOW},
        {0x7f0000100000 - 60000, SEGV_ACCERR, ZV_EXCEPTION_STACK_OVERFLOW},
        {0x7f0000100000 - 200000, SEGV_MAPERR, ZV_EXCEPTION_ACCESS_VIOLATION},
        {0, SEGV_MAPERR, ZV_EXCEPTION_ACCESS_VIOLATION},
        {0x7f0000100000 - 8, SI_USER, ZV_EXCEPTION_ACCESS_VIOLATION},  // sent, not a fault
    };
    for (const auto& c : cases) {
        ucontext_t context{};
        context.uc_mcontext.gregs[REG_RSP] = 0x7f0000100000;
        context.uc_mcontext.gregs[REG_RIP] = 0x401000;
        siginfo_t info{};
        info.si_signo = SIGSEGV;
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(c.fault);
        ZV_EXCEPTION_RECORD record{};
        ZV_ExceptionFromSignal(&record, &info, &context);
        EXPECT_EQ(record.code, c.expected) << std::hex << c.fault;
        EXPECT_EQ(record.address, reinterpret_cast<void*>(0x401000));
    }
}
#endif

// The report's pieces in order, through a line writer.
TEST(CrashReportWrite, PiecesAndOptions) {
    // Clears any banner an earlier test left, so the report starts with the dashes.
    ZV_CrashReportSetBanner(nullptr);
    ucontext_t context;
    // A real context, so the register section has values to print.
    getcontext(&context);
    ZV_EXCEPTION_RECORD record{};
    record.code = ZV_EXCEPTION_ACCESS_VIOLATION;
    record.address = reinterpret_cast<void*>(0x1f2e3d4c);
    struct Case {
        uint32_t options;
        bool registers;
        bool stack;
    } cases[] = {{0, true, true}, {0x100, true, false}, {0x200, false, true}, {0x300, true, true}};
    for (const auto& c : cases) {
        std::string report;
        ASSERT_EQ(ZV_CrashReportWrite(collect, &report, &record, &context, c.options), ZV_OK);
        const auto lines = lines_of(report);
        ASSERT_GE(lines.size(), 5u);
        const std::string dashes(47, '-');
        EXPECT_EQ(lines[0], dashes);
        EXPECT_TRUE(is_time_line(lines[1])) << lines[1];
        EXPECT_EQ(lines[2], dashes);
        EXPECT_EQ(lines[3], "Falha 0xc0000005 (EXCEPTION_ACCESS_VIOLATION) ocorreu em 0x1f2e3d4c");
        EXPECT_EQ(contains(report, "\n\nRegistradores:\n\n"), c.registers) << c.options;
#if defined(__x86_64__)
        // 16 digits: each general register is printed zero-padded to 64 bits, as 0x followed by 16
        // hex digits.
        EXPECT_EQ(has_hex_after(report, " Rip: ", 16, '\n'), c.registers);
        if (c.registers) {
            EXPECT_TRUE(has_hex_after(report, "\nRax: ", 16, ' '));
            EXPECT_TRUE(has_hex_after(report, " Rcx: ", 16, '\n'));
            EXPECT_TRUE(has_hex_after(report, "\nCs : ", 4, ' '));
        }
#endif
        EXPECT_EQ(contains(report, "\n\nPilha de Chamadas:\n\n"), c.stack) << c.options;
        if (c.stack) {
            EXPECT_TRUE(has_hex_after(report, "\n  0: ", 8, '\n'));
        }
        // The report ends with its last line and two empty lines.
        EXPECT_TRUE(report.size() >= 3 && report.compare(report.size() - 3, 3, "\n\n\n") == 0);
        // No line of the report is longer than 79 characters.
        for (const auto& line : lines) EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST(CrashReportWrite, WithoutRecordContextOrStackCapture) {
    ZV_CrashReportSetBanner(nullptr);
    // Switching off stack capture through the availability table; the previous state is put back
    // right after the write.
    const int32_t was = ZV_SysFuncSetAvailable(ZV_SYSFUNC_BACKTRACE, 0);
    std::string report;
    ZV_CrashReportWrite(collect, &report, nullptr, nullptr, 0);
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_BACKTRACE, was);
    // Without a record there is no fault line, the register header still appears with nothing
    // under it, and no stack section is written at all.
    EXPECT_FALSE(contains(report, "Falha"));
    EXPECT_TRUE(contains(report, "Registradores:\n\n\n"));   // the header, no register lines
    EXPECT_FALSE(contains(report, "Pilha de Chamadas"));
}

TEST(CrashReportWrite, BannerIsFollowedByOneEmptyLineAndDashes) {
    const std::string dashes(47, '-');
    for (const char* banner : {"Korvo 6.1.4.7", "Korvo 6.1.4.7\n", "two\nlines"}) {
        ZV_CrashReportSetBanner(banner);
        for (int pass = 0; pass < 2; ++pass) {   // writing must not change the stored banner
            std::string report;
            ZV_CrashReportWrite(collect, &report, nullptr, nullptr, 0x100);
            std::string text = banner;
            // A banner with its own trailing newline does not get a second one; a two-line banner
            // is kept as written.
            if (text.back() != '\n') text += '\n';
            EXPECT_TRUE(contains(report, dashes + "\n" + text + "\n" + dashes + "\n")) << report;
        }
    }
    ZV_CrashReportSetBanner(std::string(300, 'b').c_str());
    std::string report;
    ZV_CrashReportWrite(collect, &report, nullptr, nullptr, 0x100);
    // A 300-character banner is stored cut to 255 characters.
    EXPECT_TRUE(contains(report, "\n" + std::string(255, 'b') + "\n\n"));
    EXPECT_FALSE(contains(report, std::string(256, 'b')));
    ZV_CrashReportSetBanner(nullptr);
}

TEST(CrashReportToFile, AppendsAndChecksSizes) {
    TempDir dir;
    const std::string path = dir / "erro.dmp";
    ucontext_t context;
    getcontext(&context);
    ZV_EXCEPTION_RECORD record{};
    record.code = ZV_EXCEPTION_INT_DIVIDE_BY_ZERO;
    EXPECT_EQ(ZV_CrashReportToFile(path.c_str(), &record, sizeof record, &context,
                                   sizeof context, 0x100),
              ZV_OK);
    // Both reports go to the same file one after the other; the record of the second has a size
    // one byte short and is not printed, while its register header still appears.
    EXPECT_EQ(ZV_CrashReportToFile(path.c_str(), &record, sizeof record - 1, &context, 12, 0x100),
              ZV_OK);
    const std::string text = file_bytes(path);
    size_t falha = 0, registers = 0;
    for (size_t at = 0; (at = text.find("Falha 0xc0000094", at)) != std::string::npos; ++at) ++falha;
    for (size_t at = 0; (at = text.find("Registradores:", at)) != std::string::npos; ++at)
        ++registers;
    EXPECT_EQ(falha, 1u);        // the second record had the wrong size
    EXPECT_EQ(registers, 2u);
    // An empty path writes nothing and still returns ZV_OK.
    EXPECT_EQ(ZV_CrashReportToFile("", &record, sizeof record, nullptr, 0, 0), ZV_OK);
    EXPECT_EQ(ZV_CrashReportToFile((dir / "missing/erro.dmp").c_str(), &record, sizeof record,
                                   nullptr, 0, 0),
              ZV_OK);
    // A path inside a folder that does not exist also returns ZV_OK, and the folder is not
    // created.
    EXPECT_FALSE(zvtest::exists(dir / "missing"));
}

// A report holds registers and stack words of the process: a member of the folder's group that
// is not the process's user cannot read it, whatever the umask.
TEST(CrashReportToFile, AMemberOfTheGroupCannotReadTheReport) {
    TempDir dir;
    // The folder lets the group traverse it, and umask 0 adds no restriction, so only the mode the
    // function itself picks decides who reads the file.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir / "erro.dmp";
    const mode_t antes = umask(0);
    ZV_EXCEPTION_RECORD record{};
    EXPECT_EQ(ZV_CrashReportToFile(path.c_str(), &record, sizeof record, nullptr, 0, 0x100),
              ZV_OK);
    umask(antes);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const gid_t grupo = info.st_gid;
    // The open runs as a member of the file's group and must fail with EACCES.
    EXPECT_EQ(zvtest::run_as_member(grupo,
                                    [&] {
                                        const int fd = open(path.c_str(), O_RDONLY);
                                        if (fd >= 0) close(fd);
                                        return fd < 0 && errno == EACCES ? 0 : 1;
                                    }),
              0);
}

TEST(CrashReportToFile, ALinkPlantedUnderTheNameGetsNothing) {
    TempDir dir;
    const std::string victim = dir / "korvo.ini";
    const std::string path = dir / "erro.dmp";
    zvtest::put_file(victim, "[x]\n");
    // The report's path is a symbolic link to another file; the call still returns ZV_OK, and the
    // linked file keeps its contents.
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    ZV_EXCEPTION_RECORD record{};
    EXPECT_EQ(ZV_CrashReportToFile(path.c_str(), &record, sizeof record, nullptr, 0, 0x100),
              ZV_OK);
    EXPECT_EQ(file_bytes(victim), "[x]\n");
}

TEST(CrashReport, FaultingChildWritesTheReportAndStillDies) {
    TempDir dir;
    const std::string path = dir / "erro/korvessa.dmp";
    // The report's folder exists before the child faults; the handler does not have to create it.
    mkdir((dir / "erro").c_str(), 0755);
    const int status = run_child([&] {
        ZV_CrashReportSetBanner("Korvo teste 6.1.4.7");
        ZV_CrashReportInstall(path.c_str(), 0);
        write_through_null();
    });
    EXPECT_TRUE(killed_by(status, SIGSEGV)) << std::hex << status;
    const std::string report = file_bytes(path);
    EXPECT_TRUE(contains(report, "Korvo teste 6.1.4.7\n\n" + std::string(47, '-'))) << report;
    EXPECT_TRUE(contains(report, "Falha 0xc0000005 (EXCEPTION_ACCESS_VIOLATION) ocorreu em 0x"))
        << report;
    EXPECT_TRUE(contains(report, "Registradores:")) << report;
#if defined(__x86_64__)
    EXPECT_TRUE(contains(report, "Rip: 0x")) << report;
#endif
    EXPECT_TRUE(contains(report, "Pilha de Chamadas:")) << report;
    EXPECT_TRUE(has_hex_after(report, "\n  0: ", 8, '\n')) << report;
}

// In a sanitizer build the sanitizer still says where the process faulted: the crash handlers
// write their report and then pass the fault on to the sanitizer's handler, which was there
// first, instead of ending the process by the signal's default action.
TEST(CrashReport, ASanitizersHandlerStillReportsTheFaultAfterTheReport) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "not a build with AddressSanitizer";
#else
    // Without ASan's own SIGSEGV handler there would be no handler for the fault to be passed on
    // to.
    ASSERT_TRUE(taken_before(SIGSEGV)) << "AddressSanitizer handles SIGSEGV (handle_segv=1)";
    TempDir dir;
    const std::string err = dir / "stderr.txt";
    const std::string path = dir / "report.dmp";
    const int status = run_child([&] {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error goes to a file so the sanitizer's message can be read after the child
        // ends.
        dup2(fd, STDERR_FILENO);
        ZV_CrashReportInstall(path.c_str(), 0);
        write_through_null();
    });
    // The child ends through the sanitizer's exit code 1, not through the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << std::hex << status;
    EXPECT_TRUE(contains(file_bytes(err), "ERROR: AddressSanitizer: SEGV")) << file_bytes(err);
    EXPECT_TRUE(contains(file_bytes(path), "Falha 0xc0000005")) << file_bytes(path);
#endif
}

// A process that holds card data leaves no core file behind, whatever the machine's limits, and
// still writes its crash report.
TEST(CrashReport, ANotDumpableProcessKeepsItsCrashReport) {
    TempDir dir;
    const std::string path = dir / "korvessa.dmp";
    const int status = run_child([&] {
        // Exit codes 2, 3 and 4 tell which precondition failed; any of them fails the killed_by
        // assertion below.
        if (ZV_ProcessNoCoreDump() != ZV_OK) _exit(2);
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(3);
        struct rlimit core{};
        if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            _exit(4);
        ZV_CrashReportInstall(path.c_str(), 0);
        write_through_null();
    });
    ASSERT_TRUE(killed_by(status, SIGSEGV)) << std::hex << status;
    // The child dies by SIGSEGV without leaving a core.
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(contains(file_bytes(path), "EXCEPTION_ACCESS_VIOLATION"));
}

TEST(CrashReport, FaultKinds) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        int signal_number;
        const char* failure;
    } cases[] = {
        {"divide", divide_by_zero, SIGFPE, "Falha 0xc0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO)"},
        {"abort", [] { abort(); }, SIGABRT, "Falha 0x40000015 (EXCEPTION_UNKNOWN)"},
        {"trap", [] { __builtin_trap(); }, SIGILL,
         "Falha 0xc000001d (EXCEPTION_ILLEGAL_INSTRUCTION)"},
        {"overflow", overflow_the_stack, SIGSEGV, "Falha 0xc00000fd (EXCEPTION_STACK_OVERFLOW)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "report.dmp";
        const int status = run_child([&] {
            // Option 0x100 writes the registers and leaves out the stack.
            ZV_CrashReportInstall(path.c_str(), 0x100);
            c.fault();
        });
        EXPECT_TRUE(killed_by(status, c.signal_number)) << c.name << " " << std::hex << status;
        EXPECT_TRUE(contains(file_bytes(path), c.failure)) << c.name << "\n" << file_bytes(path);
    }
}

TEST(CrashReport, StandardErrorAndRemoval) {
    TempDir dir;
    const std::string err = dir / "stderr.txt";
    const std::string path = dir / "none.dmp";
    int status = run_child([&] {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        // The path "stderr" sends the report to standard error instead of a file.
        ZV_CrashReportInstall("stderr", 0x100);
        write_through_null();
    });
    EXPECT_TRUE(killed_by(status, SIGSEGV));
    EXPECT_TRUE(contains(file_bytes(err), "Falha 0xc0000005")) << file_bytes(err);

    status = run_child([&] {
        // Set before the runtime's handler; after the empty path removes the report, the fault
        // reaches exit_42 again and no report file is made.
        signal(SIGSEGV, exit_42);
        ZV_CrashReportInstall(path.c_str(), 0);
        ZV_CrashReportInstall("", 0);        // an empty path removes the report
        write_through_null();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << std::hex << status;
    EXPECT_FALSE(zvtest::exists(path));
}

TEST(ExceptionSlots, FirstChanceSlotsRunSlotZeroFirst) {
    int status = 0;
    const std::string marks = marks_of_child(
        [] {
            ZV_ExceptionCallbackSet(1, mark_b);
            // Set in the reverse order, yet the marks read "AB": slot 0 runs before slot 1.
            ZV_ExceptionCallbackSet(0, mark_a);
            write_through_null();
        },
        &status);
    EXPECT_TRUE(killed_by(status, SIGSEGV));
    EXPECT_EQ(marks, "AB");
}

TEST(ExceptionSlots, WithoutFirstChanceHandlersTheFilterKeepsTheLastCallback) {
    int status = 0;
    const std::string marks = marks_of_child(
        [] {
            // With first-chance handlers switched off, only the filter path runs the slots.
            ZV_SysFuncSetAvailable(ZV_SYSFUNC_VECTORED, 0);
            ZV_ExceptionCallbackSet(1, mark_a);
            // The second set on slot 1 replaces mark_a, and slot 0 ends up cleared, so only B
            // runs: once from the direct call and once from the fault, giving "B|B".
            ZV_ExceptionCallbackSet(1, mark_b);
            ZV_ExceptionCallbackSet(0, mark_c);
            ZV_ExceptionCallbackSet(0, nullptr);
            // The filter runs the filter slots when it is called directly, too.
            ZV_EXCEPTION_RECORD record{};
            ZV_EXCEPTION_POINTERS pointers{&record, nullptr};
            ZV_ExceptionFilter(&pointers);
            mark("|");
            ZV_ExceptionFilterRefresh();
            write_through_null();
        },
        &status);
    EXPECT_TRUE(killed_by(status, SIGSEGV));
    EXPECT_EQ(marks, "B|B");
}

TEST(ExceptionSlots, ClearedSlotsPutThePreviousHandlersBack) {
    int status = 0;
    const std::string marks = marks_of_child(
        [] {
            signal(SIGSEGV, exit_42);
            ZV_ExceptionCallbackSet(0, mark_a);
            ZV_ExceptionCallbackSet(0, nullptr);
            // After the only slot is cleared, the fault goes to exit_42 and no callback writes a
            // mark.
            write_through_null();
        },
        &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << std::hex << status;
    EXPECT_EQ(marks, "");
    // Only slots 0 and 1 exist; any other index returns ZV_EINVAL.
    EXPECT_EQ(ZV_ExceptionCallbackSet(2, mark_a), ZV_EINVAL);
    EXPECT_EQ(ZV_ExceptionCallbackSet(-1, nullptr), ZV_EINVAL);
}

TEST(ExceptionTrace, FlagsAndRecord) {
    // Flag values 7 and 1 are refused; the installed-trace test uses 15.
    EXPECT_EQ(ZV_TraceInstallExceptionTrace(7), ZV_EINVAL);
    EXPECT_EQ(ZV_TraceInstallExceptionTrace(1), ZV_EINVAL);

    zvtest::TraceCapture capture;
    ZV_TRACEMSG_SRC outer{};
    outer.tag = ZV_TraceTagSrc();
    outer.context = "outer";
    ASSERT_EQ(ZV_TraceContextPush(&outer), ZV_OK);
    ZV_EXCEPTION_RECORD record{};
    record.code = ZV_EXCEPTION_ACCESS_VIOLATION;
    record.address = reinterpret_cast<void*>(0x4242);
    ZV_EXCEPTION_POINTERS pointers{&record, nullptr};
    // Traces the exception with no context record while "outer" is on the context stack.
    EXPECT_EQ(ZV_TraceWin32Exception(&pointers), ZV_OK);
    ZV_TraceContextPop();
    ASSERT_EQ(capture.records.size(), 1u);
    const auto& r = capture.records[0];
    EXPECT_EQ(r.context, "zvpr/win32exception");
    EXPECT_EQ(r.level, 20);
    EXPECT_EQ(r.file, "");
    EXPECT_EQ(r.line, 0);
    EXPECT_EQ(r.message, "EXCEPTION_ACCESS_VIOLATION");
    ASSERT_EQ(r.tags.size(), 2u);
    EXPECT_EQ(r.tags[0], "ZV_TRACEMSG_WIN32EXCEPTION");
    // The exception record is linked straight to the pushed source record, and the captured record
    // carries "outer" as its first context.
    EXPECT_EQ(r.tags[1], "ZV_TRACEMSG_SRC");    // straight to the context stack
    EXPECT_EQ(r.contexts[0].context, "outer");
}

TEST(ExceptionTrace, InstalledTraceReportsTheFault) {
    int status = 0;
    const std::string marks = marks_of_child(
        [] {
            struct Handler {
                ZV_TRACEHANDLER base;
            };
            static Handler handler{{[](ZV_TRACEMSG* head, ZV_TRACEHANDLER*) -> int32_t {
                // The handler sees the head of the message chain; only when the next record has
                // the exception tag does it write that record's name.
                if (head->next != nullptr &&
                    std::strcmp(head->next->tag, ZV_TraceTagWin32Exception()) == 0) {
                    auto* sub = reinterpret_cast<ZV_TRACEMSG_WIN32EXCEPTION*>(head->next);
                    mark(sub->name);
                }
                return ZV_OK;
            }}};
            ZV_TraceSetHandler(&handler.base);
            ZV_TraceInstallExceptionTrace(15);
            write_through_null();
        },
        &status);
    EXPECT_TRUE(killed_by(status, SIGSEGV));
    EXPECT_EQ(marks, "EXCEPTION_ACCESS_VIOLATION");
}

TEST(ThreadStackSize, KnownAndSwitchedOff) {
    size_t size = 0;
    EXPECT_EQ(ZV_ThreadStackSize(&size), ZV_OK);
    EXPECT_GT(size, 0u);
    const int32_t was = ZV_SysFuncSetAvailable(ZV_SYSFUNC_STACKBOUNDS, 0);
    // With stack bounds switched off the call returns ZV_ENOSYS and sets the size to 0.
    EXPECT_EQ(ZV_ThreadStackSize(&size), ZV_ENOSYS);
    EXPECT_EQ(size, 0u);
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_STACKBOUNDS, was);
}

}  // namespace
