// A bound on a blocking system call of the calling thread: a per-thread timer raises a signal
// whose handler does nothing (installed once, without SA_RESTART, unless the program handles
// that signal itself), so the call returns EINTR, or, for a wait inside the kernel that ends
// when a signal is pending (a lingering socket's last close), ends its wait.
#pragma once

#include <signal.h>
#include <time.h>

#include <cstdint>

// The timer raises the signal at timeout_ns and every millisecond after it (so a signal that
// lands just before the wait begins cannot leave the wait without an end), with the signal
// unblocked for the thread while the object lives. armed() is false when no timer could be
// set (the program handles the signal with SA_RESTART, or a call failed): the call is unbounded.
class ZV_WaitTimer {
  public:
    explicit ZV_WaitTimer(int64_t timeout_ns);
    ~ZV_WaitTimer();
    ZV_WaitTimer(const ZV_WaitTimer&) = delete;
    ZV_WaitTimer& operator=(const ZV_WaitTimer&) = delete;

    bool armed() const { return armed_; }

  private:
    timer_t timer_{};  // the first timer of a process may have the id 0
    bool created_ = false;
    sigset_t previous_{};
    bool unmasked_ = false;
    bool armed_ = false;
};
