// The signal-raising timer that bounds a blocking system call of one thread.
#include "runtime/waittimer.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>

namespace {

// The signal of the per-thread timer.
int timer_signal() { return SIGRTMIN + 5; }

// Its handler does nothing: its only work is to make the blocked call return or stop waiting.
void on_timer_signal(int) {}

// The handler goes in once, without SA_RESTART, unless the program handles the signal itself.
bool timer_signal_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(timer_signal(), nullptr, &current) != 0) return;
        if (current.sa_handler != SIG_DFL && current.sa_handler != on_timer_signal) {
            ready = (current.sa_flags & SA_RESTART) == 0 && current.sa_handler != SIG_IGN;
            return;
        }
        struct sigaction action {};
        action.sa_handler = on_timer_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ready = sigaction(timer_signal(), &action, nullptr) == 0;
    });
    return ready;
}

}  // namespace

ZV_WaitTimer::ZV_WaitTimer(int64_t timeout_ns) {
    if (!timer_signal_ready()) return;
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = timer_signal();
    event._sigev_un._tid = gettid();
    created_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    if (!created_) return;
    sigset_t only {};
    sigemptyset(&only);
    sigaddset(&only, timer_signal());
    unmasked_ = pthread_sigmask(SIG_UNBLOCK, &only, &previous_) == 0;
    struct itimerspec when {};
    when.it_value.tv_sec = static_cast<time_t>(timeout_ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(timeout_ns % 1000000000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    when.it_interval.tv_nsec = 1000000;
    armed_ = unmasked_ && timer_settime(timer_, 0, &when, nullptr) == 0;
}

ZV_WaitTimer::~ZV_WaitTimer() {
    if (created_) timer_delete(timer_);
    if (unmasked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
