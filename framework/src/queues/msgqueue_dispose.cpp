// The disposal of descriptors another process may control, away from the threads that serve and
// from this process's table: a thread of its own hands them, in batches, to disposal processes
// (children of this one that do nothing else), which make their last close.
//
// A descriptor passed to a reader on a kernel that cannot refuse them (SCM_RIGHTS without
// SO_PASSRIGHTS) is the sender's resource: the last close of a lingering socket waits out its
// linger in whichever thread makes it, also when that socket lies nested in the queue of a
// passed unix socket (an abortive SO_LINGER on the outer socket does not reach it), and a file of
// a FUSE mount or any other kind the sender chose may block its last close for as long as the
// sender likes. No close of this process can be known to be cheap, so none of them is the last:
// the hand-off thread sends a batch to a disposal process over a socketpair (the message holds a
// reference to each descriptor), closes its own copies, then sends a mark; the disposal process
// closes what a message brought only once the next message (the mark) tells it that this
// process's copies are gone. There every socket gets an abortive SO_LINGER first, and a unix
// socket's queue is read out (bounded) so that the sockets nested in it get one too; a close
// that still waits ends at the interval timer's next signal (every millisecond).
//
// A disposal process that falls behind, or is stuck in a close no signal ends, fills its socket
// and takes no more: the batch goes to another (three take batches, round robin); when every one
// stays full, the oldest is killed (its exit makes its closes, in the kernel, not here) and a new
// one started, up to kMaxChildren processes in all until those killed are reaped. Only when none
// can be started does the thread close a batch itself, bounded by a timer as well.
//
// A sender can pass descriptors faster than they are handed over, and the kernel installs them
// in the reader's table before the reader learns who sent them; a table that fills makes the
// kernel close what finds no room inside recvmsg, in the reader's thread, and makes every open of
// the process fail. So the table keeps a reserve that passed descriptors never take: a reader
// whose next receive could take the table past its limit less the reserve, or the backlog past
// kMaxBacklog, waits for the hand-off, for a bounded time, and reads later (MsgQueueMakeRoom);
// it never closes one itself.
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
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

// How soon the timer's signal comes after a bounded close begins (and again every millisecond
// after): a close that waits for nothing ends well before.
constexpr int64_t kCloseBoundNs = 1000000;

// The most descriptors one batch hands over (one message to a disposal process).
constexpr size_t kBatch = kMsgQueueMaxPassed;

// Disposal processes that take batches (in turn, each on a processor of its own when there are
// enough), and the most alive at once (those killed for staying
// full count until they are reaped).
constexpr size_t kTakers = 3;
constexpr size_t kMaxChildren = 8;

// How long the thread waits for a full disposal process to take a batch before it kills the
// oldest and starts another.
constexpr int kFullWaitMs = 20;

// The most descriptors handed over and not yet passed on: past it a reader waits before it reads
// again, so that the backlog, and the table it takes, stays small whatever the limit is.
constexpr size_t kMaxBacklog = 8 * kMsgQueueMaxPassed;

// How long a reader waits for room before its read gives nothing (it is tried again after the
// queue's wait, which sees the reader's wake-up).
constexpr int kRoomWaitMs = 50;

// How long a count of the process's own descriptors is used before it is made again: the
// reserve covers what the process opens meanwhile.
constexpr uint64_t kCountAgeNs = 50000000;

// In a disposal process: how deep it reaches into nested unix sockets, and how many reads
// (or accepts) of one socket's queue it makes at most.
constexpr int kNestDepth = 4;
constexpr int kNestReads = 64;

// The disposal's work: made once, never freed (the detached thread may outlive every static
// destructor).
struct Disposal {
    std::mutex lock;
    std::condition_variable work;   // signalled when descriptors are handed over
    std::condition_variable idle;   // signalled when a batch ends
    std::deque<int> pending;
    size_t in_batch = 0;            // descriptors the thread is handing over now
    bool started = false;
    bool failed = false;            // the thread could not be started
    bool paused = false;            // test seam: the thread takes no batch
    // Descriptors handed over and not yet closed in this process (pending and in a batch):
    // read without the lock by every receive.
    std::atomic<size_t> held{0};
    // The process's own descriptors at the last count, the limit then, and when it was made.
    size_t own = 0;
    size_t limit = 0;
    uint64_t counted_ns = 0;
    bool counted = false;
    // Figures for the tests.
    uint64_t closed = 0;
    uint64_t batches = 0;
    uint64_t handed = 0;
    uint64_t closed_here = 0;
    uint64_t children = 0;
    uint64_t killed = 0;
    uint64_t room_waits = 0;
};

// Receives whose control data the kernel cut (MsgQueueNoteControlCut).
std::atomic<uint64_t> g_cut{0};

// Test seams: called before each close of a passed descriptor in this process; disposal
// processes started while set hold what they get and close nothing.
std::atomic<void (*)(int)> g_close_hook{nullptr};
std::atomic<bool> g_stuck{false};
std::atomic<uint32_t> g_stuck_changes{0};   // the disposal processes before a change go

Disposal* g_state = nullptr;

// A child of fork has no disposal thread nor disposal processes: its first hand-over starts
// them for what it holds (a batch the parent's thread was handing over stays open in the child
// and is not counted).
void BeforeFork() { g_state->lock.lock(); }
void AfterForkInParent() { g_state->lock.unlock(); }
void AfterForkInChild() {
    g_state->started = false;
    g_state->failed = false;
    g_state->held.fetch_sub(g_state->in_batch);
    g_state->in_batch = 0;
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

// Closes a descriptor that was passed to this process (every such close goes here).
void ClosePassed(int fd) {
    if (void (*hook)(int) = g_close_hook.load(std::memory_order_relaxed)) hook(fd);
    close(fd);
}

// In a disposal process: closes the count descriptors at fds (sorted here) a run of consecutive
// numbers a call (a receive installs a message's descriptors in the lowest free numbers, so a
// batch is mostly one run). Async-signal-safe. The reader's process closes its copies one call
// each (ClosePassed), which the thread sanitizer's tracking of descriptors sees.
void CloseRuns(int* fds, size_t count) {
    std::sort(fds, fds + count);
    for (size_t i = 0; i < count;) {
        size_t end = i + 1;
        while (end < count && fds[end] <= fds[end - 1] + 1) ++end;
        if (close_range(static_cast<unsigned>(fds[i]), static_cast<unsigned>(fds[end - 1]), 0) !=
            0)
            for (size_t k = i; k < end; ++k) close(fds[k]);
        i = end;
    }
}

// Closes fds in this process, bounded: a socket resets instead of lingering, and any wait that
// a last close meets ends at the timer's next signal. Only where no disposal process can run.
void BoundedClose(const int* fds, size_t count) {
    if (count == 0) return;
    const linger reset{1, 0};
    ZV_WaitTimer bound(kCloseBoundNs);
    for (size_t i = 0; i < count; ++i) {
        // Fails with ENOTSOCK for anything but a socket, which needs nothing before its close.
        setsockopt(fds[i], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ClosePassed(fds[i]);
    }
}

// --- the disposal process (async-signal-safe calls only: it is forked from a threaded process) --

void OnAlarm(int) {}

// The interval timer whose signal ends any wait a close meets: armed (every millisecond) or not.
void Alarm(bool on) {
    itimerval every{};
    if (on) {
        every.it_value.tv_usec = 1000;
        every.it_interval.tv_usec = 1000;
    }
    setitimer(ITIMER_REAL, &every, nullptr);
}

void Defuse(int fd, int depth);

// One message received with room for every descriptor it can carry (up to 512 bytes of it).
struct Received {
    char bytes[512];
    iovec data{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(kMsgQueueMaxPassed * sizeof(int))];
    msghdr message{};

    // recvmsg on fd with flags (MSG_CMSG_CLOEXEC added): its result.
    ssize_t From(int fd, int flags) {
        message = msghdr{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        return recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    }

    // Calls take(fd) for each descriptor the message carried.
    template <typename Take>
    void ForEachCarried(Take take) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                take(fd);
            }
        }
    }
};

// Makes fd's last close cheap where that is cheap to do: a socket resets instead of lingering,
// and a unix socket's queue (a listener's waiting connections) is read out, a bounded number of
// times, so that the sockets nested in it are reached and defused the same way. What is beyond
// reach closes under the interval timer.
void Defuse(int fd, int depth) {
    int domain = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return;
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    if (domain != AF_UNIX || depth >= kNestDepth) return;
    int listening = 0;
    length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0) {
        for (int i = 0; i < kNestReads; ++i) {
            const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) break;
            Defuse(client, depth + 1);
            close(client);
        }
        return;
    }
    shutdown(fd, SHUT_RD);
    for (int i = 0; i < kNestReads; ++i) {
        Received got;
        const ssize_t length = got.From(fd, MSG_DONTWAIT);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0 || (length == 0 && got.message.msg_controllen == 0)) break;
        got.ForEachCarried([depth](int nested) {
            Defuse(nested, depth + 1);
            close(nested);
        });
    }
}

// Defuses and closes count descriptors under the interval timer.
void DisposeHeld(int* fds, size_t count) {
    if (count == 0) return;
    Alarm(true);
    for (size_t i = 0; i < count; ++i) Defuse(fds[i], 0);
    CloseRuns(fds, count);
    Alarm(false);
}

// The disposal process's whole life: takes messages from socket until its other end goes. The
// descriptors of a message are closed when the next message comes (the hand-off thread's mark
// after it closed its own copies, or its next batch), so that the close here is the last. With
// stuck (test seam) it holds what it gets and waits to be killed.
[[noreturn]] void DisposalProcess(int socket, pid_t parent, bool stuck) {
    struct sigaction quiet{};
    quiet.sa_handler = OnAlarm;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGALRM, &quiet, nullptr);
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // It goes with the thread that started it (which lives as long as the process).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    prctl(PR_SET_NAME, "korvo-descarte");
    shutdown(socket, SHUT_WR);
    // Copies of the parent's descriptors: some may be passed ones whose other copies went
    // meanwhile, so these closes are bounded too.
    Alarm(true);
    if (socket > 0) close_range(0, static_cast<unsigned>(socket) - 1, 0);
    close_range(static_cast<unsigned>(socket) + 1, ~0u, 0);
    Alarm(false);
    int held[2 * kMsgQueueMaxPassed];
    size_t count = 0;
    for (;;) {
        Received got;
        const ssize_t length = got.From(socket, 0);
        if (length < 0 && errno == EINTR) continue;
        if (stuck) {
            for (;;) pause();
        }
        // What came before this message: this process's copies are the last now.
        DisposeHeld(held, count);
        count = 0;
        if (length <= 0) break;
        got.ForEachCarried([&](int fd) {
            if (count < sizeof held / sizeof held[0]) {
                held[count++] = fd;
            } else {
                DisposeHeld(&fd, 1);
            }
        });
    }
    _exit(0);
}

// --- the hand-off thread's disposal processes ------------------------------------------------

struct Child {
    pid_t pid = -1;
    int fd = -1;   // this side of the socketpair (its read side shut)
};

class Children {
public:
    // Hands batch to a disposal process and closes this process's copies. False when none
    // could be started: the caller closes the batch itself.
    bool HandOff(Disposal* state, const std::vector<int>* batch) {
        state_ = state;
        Reap();
        if (const uint32_t changes = g_stuck_changes.load(); changes != changes_) {
            changes_ = changes;
            while (!takers_.empty()) Kill(0);
        }
        for (;;) {
            if (SendToOne(*batch)) {
                for (const int fd : *batch) ClosePassed(fd);
                Mark();
                return true;
            }
            // None took it: another process while there is room for one; else, once the full
            // ones stayed full a while, the oldest goes (and another is started in its place).
            if (takers_.size() < kTakers && takers_.size() + killed_.size() < kMaxChildren &&
                Start())
                continue;
            if (takers_.empty()) return false;
            if (WaitWritable()) continue;
            Reap();
            Kill(0);
        }
    }

    // Children killed that ended are reaped.
    void Reap() {
        for (size_t i = 0; i < killed_.size();) {
            const pid_t got = waitpid(killed_[i], nullptr, WNOHANG);
            if (got == killed_[i] || (got < 0 && errno == ECHILD)) {
                killed_.erase(killed_.begin() + static_cast<ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }

private:
    // One message with batch to the first taker whose socket has room (round robin); a taker
    // found gone is dropped.
    bool SendToOne(const std::vector<int>& batch) {
        for (size_t tried = 0; tried < takers_.size();) {
            const size_t at = (next_ + tried) % takers_.size();
            const int rc = Send(takers_[at].fd, batch.data(), batch.size());
            if (rc == 0) {
                next_ = (at + 1) % takers_.size();
                last_ = at;
                return true;
            }
            if (rc < 0) {
                Kill(at);
                tried = 0;
                continue;
            }
            ++tried;
        }
        return false;
    }

    // After this process's copies are closed: the process that took the batch may close it. A
    // mark that finds the socket full is left out; the next batch tells the same.
    void Mark() {
        if (last_ < takers_.size()) Send(takers_[last_].fd, nullptr, 0);
    }

    // 0 sent; 1 the socket is full (or the kernel bounds what is in flight); -1 the process is
    // gone.
    static int Send(int fd, const int* fds, size_t count) {
        char kind = count != 0 ? 'B' : 'M';
        iovec data{&kind, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(kMsgQueueMaxPassed * sizeof(int))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (count != 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(count * sizeof(int));
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(count * sizeof(int));
            std::memcpy(CMSG_DATA(rights), fds, count * sizeof(int));
        }
        ssize_t sent;
        do {
            sent = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0) return 0;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETOOMANYREFS ||
                       errno == ENOBUFS || errno == ENOMEM
                   ? 1
                   : -1;
    }

    bool Start() {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
        // This side only writes, and a socketpair has no name: nothing can reach it but the
        // disposal process, which sends nothing.
        shutdown(pair[0], SHUT_RD);
        const bool stuck = g_stuck.load();
        if (stuck) {
            // Test seam: a stuck process's socket fills after a few batches.
            const int least = 1;
            setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) DisposalProcess(pair[1], parent, stuck);
        close(pair[1]);
        if (pid < 0) {
            close(pair[0]);
            return false;
        }
        takers_.push_back({pid, pair[0]});
        std::lock_guard<std::mutex> hold(state_->lock);
        ++state_->children;
        return true;
    }

    // Waits up to kFullWaitMs for a taker's socket to have room: true when one has.
    bool WaitWritable() {
        pollfd fds[kTakers];
        const size_t n = std::min(takers_.size(), kTakers);
        for (size_t i = 0; i < n; ++i) fds[i] = {takers_[i].fd, POLLOUT, 0};
        const int ready = poll(fds, n, kFullWaitMs);
        return ready > 0;
    }

    // The taker at index goes: its socket closed (its end of file), the process killed (what
    // it holds is closed by its exit) and reaped later.
    void Kill(size_t index) {
        if (index >= takers_.size()) return;
        const Child child = takers_[index];
        takers_.erase(takers_.begin() + static_cast<ptrdiff_t>(index));
        next_ = 0;
        last_ = SIZE_MAX;
        close(child.fd);
        kill(child.pid, SIGKILL);
        killed_.push_back(child.pid);
        std::lock_guard<std::mutex> hold(state_->lock);
        ++state_->killed;
    }

    Disposal* state_ = nullptr;
    std::vector<Child> takers_;
    std::vector<pid_t> killed_;
    size_t next_ = 0;
    size_t last_ = SIZE_MAX;
    uint32_t changes_ = 0;
};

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
    Children children;
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        state->work.wait(hold, [state] { return !state->pending.empty() && !state->paused; });
        TakeBatch(state, kBatch, &batch);
        state->in_batch = batch.size();
        hold.unlock();
        const bool handed = children.HandOff(state, &batch);
        if (!handed) BoundedClose(batch.data(), batch.size());
        hold.lock();
        state->in_batch = 0;
        state->held.fetch_sub(batch.size());
        state->closed += batch.size();
        ++state->batches;
        (handed ? state->handed : state->closed_here) += batch.size();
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
// for one more descriptor, or no /proc): the caller then takes the table as full.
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
    // No thread to hand them to (none could be started, or no memory): closed here, bounded.
    BoundedClose(fds, count);
}

void MsgQueueDispose(int fd) {
    if (fd >= 0) MsgQueueDisposeAll(&fd, 1);
}

// Before a receive that may install up to kMsgQueueMaxPassed descriptors: with what was passed
// before and is not handed over yet, the table must keep the reserve free after it, and the
// backlog stay within kMaxBacklog. Nothing to
// do while nothing passed is open (the table then holds the process's own descriptors only).
// Otherwise the process's own descriptors are counted (at most every kCountAgeNs; the reserve
// covers what it opens meanwhile) and, while the room is short, the caller waits for the
// hand-off thread, at most kRoomWaitMs.
bool MsgQueueMakeRoom() {
    Disposal& state = State();
    if (state.held.load(std::memory_order_relaxed) == 0) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoomWaitMs);
    bool waited = false;
    std::unique_lock<std::mutex> hold(state.lock);
    for (;;) {
        const size_t held = state.held.load(std::memory_order_relaxed);
        if (held == 0) return true;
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
        if (state.own + held + kMsgQueueMaxPassed <= ceiling &&
            held + kMsgQueueMaxPassed <= kMaxBacklog)
            return true;
        if (!waited) ++state.room_waits;
        waited = true;
        if (state.idle.wait_until(hold, until) == std::cv_status::timeout) return false;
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

void ZV_MsgQueueDisposalStuckForTest(int stuck) {
    if (g_stuck.exchange(stuck != 0) != (stuck != 0)) ++g_stuck_changes;
}

void ZV_MsgQueuePassedCloseHookForTest(void (*hook)(int fd)) { g_close_hook = hook; }

void MsgQueueNoteControlCut() { g_cut.fetch_add(1, std::memory_order_relaxed); }

void ZV_MsgQueueDisposalFiguresForTest(ZV_MsgQueueDisposalFigures* figures) {
    Disposal& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    figures->closed = state.closed;
    figures->batches = state.batches;
    figures->handed = state.handed;
    figures->closed_here = state.closed_here;
    figures->children = state.children;
    figures->killed = state.killed;
    figures->room_waits = state.room_waits;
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
