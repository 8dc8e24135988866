// Stop and wake signal pipe over a self-pipe.
#include "framework/signalpipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "runtime/atomic.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/thread.h"
#include "runtime/trace.h"

namespace {

constexpr const char kContext[] = "vozudurov/sinal";
constexpr int32_t kStopCode = 3;

// Both ends, -1 while no pipe exists. Read by the signal handler, hence lock-free atomics.
std::atomic<int> g_read_end{-1};
std::atomic<int> g_write_end{-1};
// 1 from the moment a sender claims the pipe until the waiter has taken the code.
volatile int32_t g_pending = 0;
// The stop signals the stop handler has had; lock-free, read and changed by the handler.
std::atomic<int> g_stop_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The stop handler (BK_SignalInicializaParada): the first SIGTERM or SIGINT asks for the orderly
// end (code 3); a later one ends the process at once, by the signal's default action once this
// handler returns.
void stop_handler(int signal_number) {
    const int saved = errno;
    if (g_stop_signals.fetch_add(1) == 0) {
        BK_SignalEscreve(kStopCode);
    } else {
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
        raise(signal_number);  // blocked while the handler runs: delivered as it returns
    }
    errno = saved;
}

void close_end(int descriptor) {
    if (descriptor >= 0) close(descriptor);
}

// Waits for the read end to become readable; true when it did within timeout_ms.
bool wait_readable(int descriptor, int32_t timeout_ms) {
    ZV_CLOCK start;
    ZV_ClockNow(&start);
    int32_t left = timeout_ms;
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = poll(&entry, 1, left < 0 ? -1 : left);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) {
            ZV_TraceLibc(ZV_TraceFailureLevel(), kContext, "poll", errno, __FILE__, __LINE__);
            return false;
        }
        if (timeout_ms >= 0) {
            ZV_CLOCK now;
            ZV_ClockNow(&now);
            const uint64_t spent = ZV_ClockElapsed(start, now, ZV_CLOCK_MS);
            if (spent >= static_cast<uint64_t>(timeout_ms)) return false;
            left = timeout_ms - static_cast<int32_t>(spent);
        }
    }
}

// Creates the pipe (replacing an earlier one): true, or false when it cannot be created.
bool create_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ZV_TraceLibc(ZV_TraceFailureLevel(), kContext, "pipe2", errno, __FILE__, __LINE__);
        return false;
    }
    // The handler must never block on a full pipe.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    close_end(g_write_end.exchange(ends[1]));
    close_end(g_read_end.exchange(ends[0]));
    ZV_AtomicExchange(&g_pending, 0);
    return true;
}

// Installs handler for each signal, restarting the calls it interrupts.
void install(void (*handler)(int), std::initializer_list<int> signals) {
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace

int32_t BK_SignalInicializa(const char* name) {
    if (name == nullptr) return ZV_OK;
    if (!create_pipe()) return ZV_EFAULT;
    install(BK_SignalTrata, {SIGINT, SIGTERM, SIGABRT});
    return ZV_OK;
}

int32_t BK_SignalInicializaParada() {
    if (!create_pipe()) return ZV_EFAULT;
    install(stop_handler, {SIGINT, SIGTERM});
    return ZV_OK;
}

int32_t BK_SignalEspera(int32_t timeout_ms) {
    const int descriptor = g_read_end.load();
    if (descriptor < 0) {
        ZV_Sleep(timeout_ms);
        return 0;
    }
    if (!wait_readable(descriptor, timeout_ms)) return 0;
    unsigned char code = 0;
    ssize_t count;
    do {
        count = read(descriptor, &code, 1);
    } while (count < 0 && errno == EINTR);
    ZV_AtomicExchange(&g_pending, 0);
    return count == 1 ? code : 0;
}

int32_t BK_SignalEnvia(int32_t code) {
    if (g_write_end.load() >= 0) BK_SignalEscreve(code);
    return ZV_OK;
}

int32_t BK_SignalEscreve(int32_t code) {
    const int32_t previous = ZV_AtomicCompareExchange(&g_pending, 1, 0);
    if (previous != 0) return previous;
    const unsigned char byte = static_cast<unsigned char>(code);
    ssize_t count;
    do {
        count = write(g_write_end.load(), &byte, 1);
    } while (count < 0 && errno == EINTR);
    if (count == 1) return 1;
    ZV_AtomicExchange(&g_pending, 0);
    return 0;
}

void BK_SignalTrata(int) {
    const int saved = errno;
    BK_SignalEscreve(kStopCode);
    errno = saved;
}
