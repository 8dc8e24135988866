// The relay of a mailslot reader on a kernel whose sockets cannot refuse passed descriptors
// (SCM_RIGHTS without SO_PASSRIGHTS, before Linux 6.16).
//
// A descriptor another process passes is that process's resource: a FUSE file whose server
// holds FLUSH makes every close(2) of it wait in state D, which no signal ends; one holding a
// lock request makes the release of the sender's lock wait; a lingering socket makes its last
// close wait out the linger. So the reading process never holds one. The queue's socket is made
// and bound in a relay process (a child that does nothing else) and never exists in the reader's
// process: the relay receives each datagram with room for the sender's credentials alone, so
// the kernel installs nothing a sender passed (it sets MSG_CTRUNC and releases them on the
// relay's return from recvmsg, in the relay), and forwards only the datagram's bytes, its
// sender's socket address and the kernel's credentials to the reader over a private socketpair.
// A datagram that carried descriptors is dropped (a real message never carries any); the reader
// is told of it. The relay closes no passed descriptor either: what is still queued on its
// socket is released at the socket's last close, which is the relay's (its exit).
//
// The reader can abandon a relay at any time (a kill; it waits for it a bounded time, then
// reaps it later), so nothing a sender passed can hold a read, a stop or a close of the reader.
// Relays are forked from a threaded process: the child calls async-signal-safe functions only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "queues/msgqueue_internal.h"

namespace {

// Records on the data channel, relay to reader: a header, then (kRelayData) the datagram's
// bytes, at most the reader's chunk size plus one.
struct RelayHeader {
    uint32_t kind;
    uint32_t length;        // the datagram's whole length (as MSG_TRUNC gives it)
    int32_t pid;            // the kernel's credentials of the sender
    uint32_t uid;
    uint32_t gid;
    uint32_t name_length;   // the sender's socket address
    char name[sizeof(sockaddr_un)];
};

// Commands on the control channel, reader to relay (one byte), and the relay's answers.
constexpr char kCommandStop = 'S';
constexpr char kCommandPing = 'P';

// How long the reader waits for a relay's answer to its stop, and for a relay it abandons to
// end before it leaves it to be reaped later.
constexpr int kAnswerWaitMs = 1000;
constexpr int kReapWaitMs = 500;

std::atomic<uint64_t> g_started{0};
std::atomic<uint64_t> g_abandoned{0};
std::atomic<uint64_t> g_cut{0};
std::atomic<int> g_relay_hold{0};   // test seam: relays started from now on forward nothing
std::atomic<int> g_relay_pace{0};   // test seam: ms each record of a relay started now waits

// Relays killed but not yet reaped: reaped (without waiting) at the next start or abandon.
std::mutex g_unreaped_lock;
std::vector<pid_t> g_unreaped;

void ReapLeftOver() {
    std::lock_guard<std::mutex> hold(g_unreaped_lock);
    std::erase_if(g_unreaped, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// --- the relay process (async-signal-safe calls only) --------------------------------------------

// Room for the sender's credentials and nothing else: the kernel installs no passed descriptor.
struct CredentialsRoom {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(ucred))];
};

// One datagram of socket into the record at out (chunk bytes of room after the header). The
// record's size; 0 when the socket has nothing (or, stopped, ended); -1 with errno on failure.
ssize_t RelayTake(int socket, RelayHeader* head, uint8_t* payload, size_t room, int flags) {
    sockaddr_un from{};
    iovec data{payload, room};
    CredentialsRoom control;
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    const ssize_t got = recvmsg(socket, &message, MSG_TRUNC | MSG_DONTWAIT | flags);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    // A socket shut for reading gives 0 and no sender once its queue is empty.
    if (got == 0 && message.msg_namelen == 0) return 0;
    std::memset(head, 0, offsetof(RelayHeader, name));
    head->uid = static_cast<uint32_t>(-1);
    head->gid = static_cast<uint32_t>(-1);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred sender{};
            std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
            head->pid = sender.pid;
            head->uid = sender.uid;
            head->gid = sender.gid;
        }
    }
    // Descriptors came with it: the kernel dropped them; so is the datagram.
    const bool cut = (message.msg_flags & MSG_CTRUNC) != 0;
    head->kind = cut ? kMsgQueueRelayCut : kMsgQueueRelayData;
    head->length = static_cast<uint32_t>(got);
    head->name_length = std::min<uint32_t>(message.msg_namelen, sizeof head->name);
    std::memcpy(head->name, &from, head->name_length);
    const size_t bytes = cut ? 0 : std::min(static_cast<size_t>(got), room);
    return static_cast<ssize_t>(sizeof(RelayHeader) + bytes);
}

// How often the relay asks its receiver to answer, and how long an answer may take before the
// receiver is taken for stuck, killed and replaced.
constexpr int kReceiverPingMs = 250;
constexpr int kReceiverAnswerMs = 1000;
// A receiver's marks around the receive that drops a datagram with descriptors, and how long
// that receive may take before the receiver is taken for held by their release.
constexpr char kReceiverDropping = 'D';
constexpr char kReceiverDropped = 'K';
constexpr int kDropMs = 20;

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The receiver's whole life: forwards every datagram of socket to data (each record pace_ms
// after it is ready: the test seam's, else 0), answers each command of talk with itself (a
// ping, or a stop: after it an end record follows the last datagram). A datagram that carried
// descriptors leaves their release to this process, on its return from recvmsg: whatever that
// release waits on (a lingering socket's linger, a FUSE server) holds this process alone, which
// the relay then kills and replaces.
[[noreturn]] void Receiver(int socket_fd, size_t chunk, int data, int talk, int pace_ms) {
    static uint8_t record[sizeof(RelayHeader) + ZV_MSGQUEUE_CHUNK + 1];
    auto* head = reinterpret_cast<RelayHeader*>(record);
    const size_t room = std::min(chunk, sizeof record - sizeof(RelayHeader));
    size_t pending = 0;
    bool stopped = false;
    bool ended = false;
    bool cut_sent = false;   // the record of the datagram with descriptors went to the reader
    for (;;) {
        pollfd fds[2] = {{talk, POLLIN, 0},
                         {pending != 0 ? data : socket_fd,
                          static_cast<short>(pending != 0 ? POLLOUT : ended ? 0 : POLLIN), 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            _exit(1);
        }
        if (fds[0].revents != 0) {
            char command = 0;
            const ssize_t got = recv(talk, &command, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) _exit(0);
            if (got == 1 && command == kCommandStop) stopped = true;
            if (got == 1) send(talk, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            continue;
        }
        if (pending != 0) {
            if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) _exit(0);
            if (pace_ms > 0) {
                timespec pause{pace_ms / 1000, (pace_ms % 1000) * 1000000L};
                while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
                }
            }
            if (send(data, record, pending, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                _exit(0);
            }
            pending = 0;
            continue;
        }
        // The next datagram is looked at first (MSG_PEEK: the kernel's copies of what it carries
        // are not the last references). One that carries descriptors is reported, then taken
        // between a mark and its end on talk, so that the relay, should their release hold
        // this process, replaces it at once.
        ssize_t got = RelayTake(socket_fd, head, record + sizeof(RelayHeader), room, MSG_PEEK);
        if (got > 0 && head->kind == kMsgQueueRelayCut) {
            if (!cut_sent) {
                pending = static_cast<size_t>(got);
                cut_sent = true;
                continue;
            }
            cut_sent = false;
            const char mark = kReceiverDropping;
            send(talk, &mark, 1, MSG_NOSIGNAL);
            RelayTake(socket_fd, head, record + sizeof(RelayHeader), room, 0);
            const char done = kReceiverDropped;
            send(talk, &done, 1, MSG_NOSIGNAL);
            continue;
        }
        if (got > 0) got = RelayTake(socket_fd, head, record + sizeof(RelayHeader), room, 0);
        if (got < 0) _exit(1);
        if (got > 0) {
            pending = static_cast<size_t>(got);
        } else if (stopped && !ended) {
            std::memset(head, 0, sizeof *head);
            head->kind = kMsgQueueRelayEnd;
            pending = sizeof(RelayHeader);
            ended = true;
        }
    }
}

// A receiver of socket, forked (the relay is single-threaded): its pid, and the relay's end of
// its talk channel into *talk; -1 on failure.
pid_t StartReceiver(int socket_fd, size_t chunk, int data, bool stopped, int pace_ms,
                    int* talk) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "korvo-fila-rx");
        Receiver(socket_fd, chunk, data, pair[1], pace_ms);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return -1;
    }
    // It learns of a stop as the one before it did (its answer is taken for a ping's).
    if (stopped) {
        const char command = kCommandStop;
        send(pair[0], &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    *talk = pair[0];
    return pid;
}

// The relay's whole life: binds a datagram socket at path (credentials with each datagram),
// answers with the bind's errno on ctl, then keeps a receiver (a child of its own) forwarding
// every datagram to data until the reader closes its ends (or kills it). The relay itself never
// receives from the socket, so nothing a sender passed can hold it: it answers the reader's
// pings, and a stop shuts the socket's read side at once (every later send fails with EPIPE in
// its sender), tells the receiver, and is answered on ctl. A receiver that leaves a ping
// unanswered for kReceiverAnswerMs is killed and replaced; the socket, with what its queue
// holds, stays the relay's.
[[noreturn]] void RelayProcess(const char* path, size_t chunk, int data, int ctl, pid_t parent,
                               bool hold, int pace_ms) {
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD})
        sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // It goes with the thread that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    prctl(PR_SET_NAME, "korvo-fila");
    // None of the reader's descriptors stays here: none of them is a passed one, so these closes
    // are of the reader's own files.
    const int low = std::min(data, ctl);
    const int high = std::max(data, ctl);
    if (low > 0) close_range(0, static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1)
        close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
    int error = 0;
    const int socket_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, strnlen(path, sizeof address.sun_path - 1));
    if (socket_fd < 0 || setsockopt(socket_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        error = errno;
    if (send(ctl, &error, sizeof error, MSG_NOSIGNAL) != sizeof error || error != 0) _exit(1);
    if (hold) {
        for (;;) pause();
    }
    bool stopped = false;
    int talk = -1;
    pid_t receiver = -1;
    int64_t asked_ms = 0;   // when the receiver's unanswered ping went, or 0
    int64_t dropping_ms = 0;   // when the receiver began to drop a datagram, or 0
    int64_t heard_ms = MonotonicMs();
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (receiver < 0) {
            receiver = StartReceiver(socket_fd, chunk, data, stopped, pace_ms, &talk);
            if (receiver < 0) _exit(1);
            asked_ms = 0;
            dropping_ms = 0;
            heard_ms = MonotonicMs();
        }
        pollfd fds[2] = {{ctl, POLLIN, 0}, {talk, POLLIN, 0}};
        if (poll(fds, 2, dropping_ms != 0 ? kDropMs : kReceiverPingMs) < 0 && errno != EINTR)
            _exit(1);
        const int64_t now = MonotonicMs();
        if ((fds[0].revents & POLLIN) != 0) {
            char command = 0;
            const ssize_t got = recv(ctl, &command, 1, MSG_DONTWAIT);
            if (got == 1 && command == kCommandStop && !stopped) {
                shutdown(socket_fd, SHUT_RD);
                stopped = true;
                send(talk, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            // Every command is answered with itself: a ping says the relay is not stuck.
            if (got == 1) send(ctl, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            _exit(0);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char answer = 0;
            while (recv(talk, &answer, 1, MSG_DONTWAIT) == 1) {
                if (answer == kReceiverDropping) {
                    dropping_ms = now;
                } else if (answer == kReceiverDropped) {
                    dropping_ms = 0;
                } else {
                    asked_ms = 0;
                }
            }
            heard_ms = now;
        }
        const bool gone = (fds[1].revents & (POLLHUP | POLLERR)) != 0;
        if (gone || (asked_ms != 0 && now - asked_ms >= kReceiverAnswerMs) ||
            (dropping_ms != 0 && now - dropping_ms >= kDropMs)) {
            // Stuck in the release of what a sender passed, or gone: another takes its place.
            kill(receiver, SIGKILL);
            close(talk);
            talk = -1;
            receiver = -1;
            continue;
        }
        if (asked_ms == 0 && now - heard_ms >= kReceiverPingMs) {
            const char command = kCommandPing;
            if (send(talk, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) asked_ms = now;
        }
    }
}

}  // namespace

int MsgQueueRelaySpawn(const char* path, size_t chunk, MsgQueueRelay* relay) {
    ReapLeftOver();
    int data[2];
    int ctl[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, data) != 0) return errno;
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ctl) != 0) {
        const int error = errno;
        close(data[0]);
        close(data[1]);
        return error;
    }
    // The reader's ends take nothing but the relay's records: where the kernel can, they refuse
    // descriptors, and the reader's receives leave no room for any.
    MsgQueueRefuseRightsOn(data[0]);
    MsgQueueRefuseRightsOn(ctl[0]);
    shutdown(data[0], SHUT_WR);
    const bool hold = g_relay_hold.load() != 0;
    const int pace_ms = g_relay_pace.load();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) RelayProcess(path, chunk, data[1], ctl[1], parent, hold, pace_ms);
    const int fork_error = errno;
    close(data[1]);
    close(ctl[1]);
    if (pid < 0) {
        close(data[0]);
        close(ctl[0]);
        return fork_error;
    }
    ++g_started;
    *relay = {data[0], ctl[0], pid};
    // The bind's answer: the relay has its socket bound at path, or says why not.
    int error = EIO;
    pollfd answer{ctl[0], POLLIN, 0};
    if (poll(&answer, 1, kAnswerWaitMs) > 0 &&
        recv(ctl[0], &error, sizeof error, MSG_DONTWAIT) != sizeof error)
        error = EIO;
    if (error != 0) MsgQueueRelayAbandon(relay);
    return error;
}

void MsgQueueRelayAbandon(MsgQueueRelay* relay) {
    if (relay->pid <= 0) return;
    if (relay->data >= 0) close(relay->data);
    if (relay->ctl >= 0) close(relay->ctl);
    relay->data = relay->ctl = -1;
    const pid_t pid = relay->pid;
    relay->pid = -1;
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    kill(pid, SIGKILL);
    ++g_abandoned;
    // One stuck in a wait no signal ends is left to be reaped later: nothing here waits on it
    // beyond the bound.
    if (handle >= 0) {
        pollfd gone{handle, POLLIN, 0};
        poll(&gone, 1, kReapWaitMs);
        close(handle);
    }
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        std::lock_guard<std::mutex> hold(g_unreaped_lock);
        g_unreaped.push_back(pid);
    }
    ReapLeftOver();
}

bool MsgQueueRelayStop(const MsgQueueRelay& relay) {
    const char command = kCommandStop;
    if (send(relay.ctl, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) return false;
    // Answers to pings may come first.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= kAnswerWaitMs) return false;
        pollfd answer{relay.ctl, POLLIN, 0};
        const int ready = poll(&answer, 1, static_cast<int>(kAnswerWaitMs - spent));
        if (ready < 0 && errno == EINTR) continue;
        char got = 0;
        if (ready <= 0 || recv(relay.ctl, &got, 1, MSG_DONTWAIT) != 1) return false;
        if (got == kCommandStop) return true;
    }
}

bool MsgQueueRelayPing(const MsgQueueRelay& relay) {
    const char command = kCommandPing;
    return send(relay.ctl, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

bool MsgQueueRelayAnswered(const MsgQueueRelay& relay) {
    bool answered = false;
    char got = 0;
    while (recv(relay.ctl, &got, 1, MSG_DONTWAIT) == 1) answered = true;
    return answered;
}

ssize_t MsgQueueRelayReceive(int data, uint8_t* chunk, size_t size, sockaddr_un* from,
                             socklen_t* from_length, ucred* sender, uint32_t* kind) {
    RelayHeader head{};
    iovec parts[2] = {{&head, sizeof head}, {chunk, size}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const ssize_t got = recvmsg(data, &message, MSG_DONTWAIT);
    if (got < 0) return -1;
    if (got < static_cast<ssize_t>(sizeof head)) {
        // The relay is gone (end of file), or sent what it never sends.
        errno = ECONNRESET;
        return -1;
    }
    *kind = head.kind;
    sender->pid = head.pid;
    sender->uid = head.uid;
    sender->gid = head.gid;
    *from_length = std::min<socklen_t>(head.name_length, *from_length);
    std::memcpy(from, head.name, *from_length);
    if (head.kind == kMsgQueueRelayCut) ++g_cut;
    return head.length;
}

void MsgQueueCloseAway(int fd) {
    ReapLeftOver();
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        close(fd);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Waits until the parent's copy is gone: its exit then makes the last close.
        close(gate[1]);
        char ignored;
        while (read(gate[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(gate[0]);
    close(fd);
    close(gate[1]);
    if (pid > 0) {
        std::lock_guard<std::mutex> hold(g_unreaped_lock);
        g_unreaped.push_back(pid);
    }
}

void ZV_MsgQueueRelayHoldForTest(int hold) { g_relay_hold.store(hold); }

void ZV_MsgQueueRelayPaceForTest(int32_t pace_ms) {
    g_relay_pace.store(pace_ms > 0 ? std::min<int32_t>(pace_ms, 100) : 0);
}

void ZV_MsgQueueRelayFiguresForTest(ZV_MsgQueueRelayFigures* figures) {
    figures->started = g_started.load();
    figures->abandoned = g_abandoned.load();
    figures->cut = g_cut.load();
}
