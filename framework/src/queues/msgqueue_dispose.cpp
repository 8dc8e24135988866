// The closing of descriptors another process may control, off the threads that serve: a thread
// of its own closes them in batches, each close bounded by a signal, and a reader that finds
// the descriptor table short of room closes some itself, bounded the same way, before it reads.
//
// A descriptor passed to a reader on a kernel that cannot refuse them (SCM_RIGHTS without
// SO_PASSRIGHTS) is the sender's resource: the last close of a lingering socket waits out its
// linger in whichever thread makes it, also when that socket lies nested in the queue of a
// passed unix socket (an abortive SO_LINGER on the outer socket does not reach it). So the
// reading thread hands them here, and the disposal thread closes them, sockets with SO_LINGER
// {1, 0} first, under a timer (ZV_WaitTimer) whose signal ends any wait a close meets: one
// timer a batch, whose signal comes again every millisecond while the batch runs.
//
// A sender can pass descriptors faster than any thread closes them, and the kernel installs
// them in the reader's table before the reader learns who sent them; a table that fills makes
// the kernel close what finds no room inside recvmsg, in the reader's thread (where a lingering
// socket's last close waits), and makes every open of the process fail. So the table keeps a
// reserve that passed descriptors never take (MsgQueueMakeRoom).
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "queues/msgqueue_internal.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/waittimer.h"

namespace {

// How soon the timer's signal comes after a batch begins (and again every millisecond after):
// a close that waits for nothing ends well before.
constexpr int64_t kCloseBoundNs = 1000000;

// The most descriptors one batch of the disposal thread closes, so that a reader waiting for
// the thread's batch (MsgQueueMakeRoom) waits for a bounded number of closes.
constexpr size_t kBatch = kMsgQueueMaxPassed;

// The most descriptors handed over and not yet closed: past it the reader closes some itself
// before it reads again, so that the backlog, and the table it takes, stays bounded whatever
// the limit is.
constexpr size_t kMaxBacklog = 8 * kMsgQueueMaxPassed;

// How long a count of the process's own descriptors is used before it is made again: the
// reserve covers what the process opens meanwhile.
constexpr uint64_t kCountAgeNs = 50000000;

// The disposal's work: made once, never freed (the detached thread may outlive every static
// destructor).
struct Disposal {
    std::mutex lock;
    std::condition_variable work;   // signalled when descriptors are handed over
    std::condition_variable idle;   // signalled when a batch ends
    std::deque<int> pending;
    size_t in_batch = 0;            // descriptors the thread is closing now
    size_t in_readers = 0;          // descriptors readers are closing now (MsgQueueMakeRoom)
    bool started = false;
    bool failed = false;            // the thread could not be started
    bool paused = false;            // test seam: the thread takes no batch
    // Descriptors handed over and not yet closed (pending and in a batch): read without the
    // lock by every receive.
    std::atomic<size_t> held{0};
    // The process's own descriptors at the last count, the limit then, and when it was made.
    size_t own = 0;
    size_t limit = 0;
    uint64_t counted_ns = 0;
    bool counted = false;
    // Figures for the tests.
    uint64_t closed = 0;
    uint64_t timers = 0;
    uint64_t by_reader = 0;
};

// Receives whose control data the kernel cut (MsgQueueNoteControlCut).
std::atomic<uint64_t> g_cut{0};

Disposal* g_state = nullptr;

// A child of fork has no disposal thread: its first hand-over starts one for what it holds
// (a batch the parent's threads were closing stays open in the child and is not counted).
void BeforeFork() { g_state->lock.lock(); }
void AfterForkInParent() { g_state->lock.unlock(); }
void AfterForkInChild() {
    g_state->started = false;
    g_state->failed = false;
    g_state->held.fetch_sub(g_state->in_batch + g_state->in_readers);
    g_state->in_batch = 0;
    g_state->in_readers = 0;
    g_state->counted = false;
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

// Closes fds, bounded: a socket resets instead of lingering, and any wait that a last close
// meets (a lingering socket nested in a passed socket's queue) ends at the timer's next signal.
// One timer for them all. The timers armed, for the figures.
void BoundedClose(const int* fds, size_t count) {
    if (count == 0) return;
    const linger reset{1, 0};
    ZV_WaitTimer bound(kCloseBoundNs);
    for (size_t i = 0; i < count; ++i) {
        // Fails with ENOTSOCK for anything but a socket, which needs nothing before its close.
        setsockopt(fds[i], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fds[i]);
    }
}

// Takes up to max descriptors from the front of the backlog into batch (the lock held).
void TakeBatch(Disposal* state, size_t max, std::vector<int>* batch) {
    const auto end = state->pending.begin() +
                     static_cast<ptrdiff_t>(std::min(max, state->pending.size()));
    batch->assign(state->pending.begin(), end);
    state->pending.erase(state->pending.begin(), end);
}

void Run(Disposal* state) {
    std::vector<int> batch;
    batch.reserve(kBatch);
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        state->work.wait(hold, [state] { return !state->pending.empty() && !state->paused; });
        TakeBatch(state, kBatch, &batch);
        state->in_batch = batch.size();
        hold.unlock();
        BoundedClose(batch.data(), batch.size());
        hold.lock();
        state->in_batch = 0;
        state->held.fetch_sub(batch.size());
        state->closed += batch.size();
        ++state->timers;
        state->idle.notify_all();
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

// The entries of /proc/self/fd but the listing's own, or 0 when it cannot be listed (no room
// for one more descriptor, or no /proc): the caller then makes room as if the table were full.
size_t CountOpen(bool* known) {
    *known = false;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    closedir(listing);
    *known = true;
    return count > 0 ? count - 1 : 0;
}

// The open-files limit of the process now (its soft limit), capped to what a size_t holds.
size_t FileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX / 2;
    return static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, SIZE_MAX / 2));
}

uint64_t NowNs() {
    uint64_t ns = 0;
    ZV_ClockNow64(&ns);
    return ns;
}

}  // namespace

size_t MsgQueuePassedReserve(size_t limit) {
    return std::min<size_t>(ZV_MSGQUEUE_FD_RESERVE, limit / 2);
}

void MsgQueueDisposeAll(const int* fds, size_t count) {
    if (count == 0) return;
    Disposal& state = State();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (Started(&state)) {
            try {
                state.pending.insert(state.pending.end(), fds, fds + count);
                state.held.fetch_add(count);
                state.work.notify_one();
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // No thread to hand them to: closed here, still bounded.
    BoundedClose(fds, count);
}

void MsgQueueDispose(int fd) {
    if (fd >= 0) MsgQueueDisposeAll(&fd, 1);
}

// Before a receive that may install up to kMsgQueueMaxPassed descriptors: with what was passed
// before and is not closed yet, the table must keep the reserve free after it, and the backlog
// stay within kMaxBacklog. Nothing to do while nothing passed is open (the table then holds the
// process's own descriptors only). Otherwise the process's own descriptors are counted (at most
// every kCountAgeNs; the reserve covers what it opens meanwhile) and, while the room is short,
// this thread closes the oldest of the backlog itself, bounded, or, when the disposal thread
// holds the rest in its batch, waits for that batch (bounded as well).
void MsgQueueMakeRoom() {
    Disposal& state = State();
    if (state.held.load(std::memory_order_relaxed) == 0) return;
    std::vector<int> batch;
    std::unique_lock<std::mutex> hold(state.lock);
    for (;;) {
        const size_t held = state.held.load(std::memory_order_relaxed);
        if (held == 0) return;
        const uint64_t now = NowNs();
        if (!state.counted || now - state.counted_ns >= kCountAgeNs) {
            bool known = false;
            const size_t open = CountOpen(&known);
            state.limit = FileLimit();
            // What is counted holds what was passed and is still open.
            state.own = known ? open - std::min(open, held) : state.limit;
            state.counted = known;
            state.counted_ns = now;
        }
        const size_t ceiling = state.limit - MsgQueuePassedReserve(state.limit);
        const size_t after = state.own + held + kMsgQueueMaxPassed;
        if (after <= ceiling && held + kMsgQueueMaxPassed <= kMaxBacklog) return;
        const size_t over = std::max(after > ceiling ? after - ceiling : 0,
                                     held + kMsgQueueMaxPassed > kMaxBacklog
                                         ? held + kMsgQueueMaxPassed - kMaxBacklog
                                         : 0);
        if (state.pending.empty()) {
            // All of it is in the thread's batch: it ends within its bound.
            state.idle.wait(hold);
            continue;
        }
        TakeBatch(&state, std::max(over, kMsgQueueMaxPassed), &batch);
        state.in_readers += batch.size();
        hold.unlock();
        BoundedClose(batch.data(), batch.size());
        hold.lock();
        state.in_readers -= batch.size();
        state.held.fetch_sub(batch.size());
        state.closed += batch.size();
        state.by_reader += batch.size();
        ++state.timers;
        state.idle.notify_all();
        // Counted again: the own descriptors are the table less what is still held.
        state.counted = false;
    }
}

int32_t ZV_MsgQueueDisposedForTest(int32_t timeout_ms) {
    Disposal& state = State();
    std::unique_lock<std::mutex> hold(state.lock);
    const bool done = state.idle.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
        return state.held.load(std::memory_order_relaxed) == 0;
    });
    return done ? ZV_OK : ZV_ETIMEDOUT;
}

void ZV_MsgQueueDisposalPauseForTest(int pause) {
    Disposal& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    state.paused = pause != 0;
    state.work.notify_all();
}

void MsgQueueNoteControlCut() { g_cut.fetch_add(1, std::memory_order_relaxed); }

void ZV_MsgQueueDisposalFiguresForTest(ZV_MsgQueueDisposalFigures* figures) {
    Disposal& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    figures->closed = state.closed;
    figures->batches = state.timers;
    figures->by_reader = state.by_reader;
    figures->held = state.held.load(std::memory_order_relaxed);
    figures->cut = g_cut.load(std::memory_order_relaxed);
}

int32_t ZV_MsgQueueRaiseFileLimit(uint64_t* limit) {
    rlimit now{};
    if (getrlimit(RLIMIT_NOFILE, &now) != 0) return MSGQUEUE_FAIL("getrlimit", errno);
    int32_t rc = ZV_OK;
    if (now.rlim_cur != now.rlim_max) {
        rlimit raised = now;
        raised.rlim_cur = now.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            now = raised;
        else
            rc = MSGQUEUE_FAIL("setrlimit", errno);
    }
    if (limit != nullptr) *limit = now.rlim_cur;
    return rc;
}
