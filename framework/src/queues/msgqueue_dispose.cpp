// The closing of descriptors another process may control, off the threads that serve: a thread
// of its own closes them, each close bounded by a signal.
//
// A descriptor passed to a reader on a kernel that cannot refuse them (SCM_RIGHTS without
// SO_PASSRIGHTS) is the sender's resource: the last close of a lingering socket waits out its linger in whichever thread
// makes it, also when that socket lies nested in the queue of a passed unix socket (an abortive
// SO_LINGER on the outer socket does not reach it). So the reading thread never closes them: it
// hands them here, and the disposal thread closes them, sockets with SO_LINGER {1, 0} first,
// under a timer (ZV_WaitTimer) whose signal ends any wait the close meets at once.
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "queues/msgqueue_internal.h"
#include "runtime/errors.h"
#include "runtime/waittimer.h"

namespace {

// How soon the timer's signal comes after a close begins: a close that waits for nothing ends
// well before.
constexpr int64_t kCloseBoundNs = 1000000;

// The disposal thread's work: made once, never freed (the detached thread may outlive every
// static destructor).
struct Disposal {
    std::mutex lock;
    std::condition_variable work;   // signalled when a descriptor is handed over
    std::condition_variable idle;   // signalled when the backlog is empty and no close runs
    std::deque<int> pending;
    bool closing = false;           // the thread is in a close
    bool started = false;
    bool failed = false;            // the thread could not be started
};

Disposal* g_state = nullptr;

// A child of fork has no disposal thread: its first hand-over starts one for what it holds.
void BeforeFork() { g_state->lock.lock(); }
void AfterForkInParent() { g_state->lock.unlock(); }
void AfterForkInChild() {
    g_state->started = false;
    g_state->failed = false;
    g_state->closing = false;
    g_state->lock.unlock();
}

Disposal& State() {
    static Disposal* state = [] {
        g_state = new Disposal;
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        return g_state;
    }();
    return *state;
}

// Closes fd, bounded: a socket resets instead of lingering, and any wait that its last close
// meets (a lingering socket nested in its queue) ends at the timer's signal.
void BoundedClose(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0) {
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ZV_WaitTimer bound(kCloseBoundNs);
    close(fd);
}

void Run(Disposal* state) {
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        state->work.wait(hold, [state] { return !state->pending.empty(); });
        const int fd = state->pending.front();
        state->pending.pop_front();
        state->closing = true;
        hold.unlock();
        BoundedClose(fd);
        hold.lock();
        state->closing = false;
        if (state->pending.empty()) state->idle.notify_all();
    }
}

// Starts the thread once; false when it cannot run.
bool Started(Disposal* state) {
    if (state->started) return true;
    if (state->failed) return false;
    try {
        std::thread thread(Run, state);
        thread.detach();
        state->started = true;
    } catch (const std::exception&) {
        state->failed = true;
    }
    return state->started;
}

}  // namespace

void MsgQueueDispose(int fd) {
    if (fd < 0) return;
    Disposal& state = State();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (Started(&state)) {
            try {
                state.pending.push_back(fd);
                state.work.notify_one();
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // No thread to hand it to: closed here, still bounded.
    BoundedClose(fd);
}

int32_t ZV_MsgQueueDisposedForTest(int32_t timeout_ms) {
    Disposal& state = State();
    std::unique_lock<std::mutex> hold(state.lock);
    const bool done = state.idle.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
        return state.pending.empty() && !state.closing;
    });
    return done ? ZV_OK : ZV_ETIMEDOUT;
}
