// Test support: a ring queue's close run on a thread of its own, and the state it is in: a close
// with the drain flag that finds items pauses (sleeps) until the queue is empty, so a test can
// wait until the close is inside that pause, or has returned, before its consumers take
// anything. Observed through the kernel's record of the closing thread's system call
// (/proc/self/task/<tid>/syscall), never through a time.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "framework/ring_queue.h"

namespace zvtest {

// True when thread tid of this process is inside a sleep (nanosleep or clock_nanosleep).
inline bool thread_sleeping(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(in >> first) || first == "running") return false;
    char* end = nullptr;
    const long number = std::strtol(first.c_str(), &end, 10);
    return end != first.c_str() && (number == SYS_clock_nanosleep || number == SYS_nanosleep);
}

class CloseOnThread {
public:
    // Starts ZV_RingQueueClose(queue, drain), or, with body, body() (a routine that closes the
    // queue and may do more, such as join the queue's workers).
    CloseOnThread(ZV_RingQueue** queue, int32_t drain)
        : CloseOnThread([queue, drain] { return ZV_RingQueueClose(queue, drain); }) {}
    template <typename Body>
    explicit CloseOnThread(Body body)
        : thread_([this, body] {
              tid_.store(static_cast<pid_t>(syscall(SYS_gettid)));
              result_ = body();
              done_.store(true);
          }) {}
    ~CloseOnThread() { join(); }
    CloseOnThread(const CloseOnThread&) = delete;
    CloseOnThread& operator=(const CloseOnThread&) = delete;

    // Waits until the close is paused in its drain (true: it found items and has not closed the
    // queue) or has returned (false).
    bool paused_or_done() {
        for (;;) {
            if (done_.load()) return false;
            const pid_t tid = tid_.load();
            if (tid != 0 && thread_sleeping(tid)) return true;
            std::this_thread::yield();
        }
    }
    bool done() const { return done_.load(); }
    // Joins the thread; the close's result.
    int32_t join() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    int32_t result_ = -1;
    std::thread thread_;
};

}  // namespace zvtest
