// Runs a scenario that changes process-wide state for good (signal handlers, the stop pipe, the
// stop flag) in a forked child, so the test process keeps its own state.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace fwtest {

// Runs body() in a child process and returns its exit code (body's result), or 200 + the
// signal number when the child was killed.
template <typename Body>
int RunInChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace fwtest

namespace zvtest {

// Runs body in a forked child, which ends with body's result as its exit code (0 for success;
// a body names each failure with a code of its own). Returns that code; a child that did not
// exit normally answers as fwtest::RunInChild says (never 0).
inline int run_in_child(const std::function<int()>& body) { return fwtest::RunInChild(body); }

// The same, waiting for the child's end at most prazo_ms: body's code, 200 + the signal that
// ended it, or -1 when it was still running at the deadline (it is then killed): a step that
// waits for good (an open of a FIFO) fails the test instead of hanging it.
inline int run_in_child_within(const std::function<int()>& body, int prazo_ms = 20000) {
    const pid_t pid = fork();
    if (pid < 0) return -2;
    if (pid == 0) _exit(body());
    int status = 0;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd espera = {pidfd, POLLIN, 0};
        int pronto = 0;
        do pronto = poll(&espera, 1, prazo_ms);
        while (pronto < 0 && errno == EINTR);
        close(pidfd);
        if (pronto <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
    }
    if (waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Where strangers' ids are looked for: above the highest id useradd and groupadd hand out by
// themselves (UID_MAX and GID_MAX, 60000 by default) and below nobody's 65534, so that an account
// another program makes while the tests run does not take an id a test picked (a test's window
// acting as such an id would get the new account's groups). kFreeIds for a few ids, kFreeIdsMany
// for a test that needs many at once.
inline constexpr uint32_t kFreeIds = 61000;
inline constexpr uint32_t kFreeIdsMany = 62000;

// The n-th (from 0) id at or above base that names neither a user nor a group here: a stranger's
// uid or gid, picked at run time so that no account of the machine running the tests is taken
// for one (nor a name read for it). The same n and base give the same id within a process.
// The user and group databases are read once, at the first call (the initialisation of
// kMemberUid below, before main), for the first 128 ids from kFreeIds and from kFreeIdsMany: a
// forked child that asks for one of those reads no database.
inline uint32_t free_id(uint32_t n, uint32_t base = kFreeIds) {
    const auto pick = [](uint32_t count, uint32_t from) {
        std::vector<uint32_t> ids;
        for (uint32_t id = from; ids.size() < count; ++id)
            if (getpwuid(id) == nullptr && getgrgid(id) == nullptr) ids.push_back(id);
        return ids;
    };
    static const std::vector<uint32_t> few = pick(128, kFreeIds);
    static const std::vector<uint32_t> many = pick(128, kFreeIdsMany);
    if (base == kFreeIds && n < few.size()) return few[n];
    if (base == kFreeIdsMany && n < many.size()) return many[n];
    return pick(n + 1, base).back();
}

// A uid with no account (and no group of that number): another local user of the machine.
inline const uid_t kMemberUid = free_id(0);

// How the product names a uid with no account in its messages: "usuario <uid>".
inline std::string usuario_texto(uint32_t uid = kMemberUid) {
    return "usuario " + std::to_string(uid);
}

// Drops the calling (forked, root) process to kMemberUid with group as its only group, as a
// member of the product root's group that is not the service's user would run. false on failure.
inline bool become_member(gid_t group) {
    return setgroups(1, &group) == 0 && setresgid(group, group, group) == 0 &&
           setresuid(kMemberUid, kMemberUid, kMemberUid) == 0;
}

// The group of the folder at path (the product root's group), or -1 as gid_t.
inline gid_t group_of(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0 ? info.st_gid : static_cast<gid_t>(-1);
}

// Runs body in a forked child that has become a member of group (become_member); 100 when the
// drop failed, else as run_in_child.
inline int run_as_member(gid_t group, const std::function<int()>& body) {
    return run_in_child([&] { return become_member(group) ? body() : 100; });
}

// Makes, as the caller (a member), a folder under each name "<path>.recusada.<seconds>" from two
// seconds ago to a minute ahead: the names a service that sets entries aside by the clock would
// take. 0, or 1 when one could not be made.
inline int make_clock_aside_names(const std::string& path) {
    const long now = static_cast<long>(time(nullptr));
    for (long s = now - 2; s <= now + 60; ++s)
        if (mkdir((path + ".recusada." + std::to_string(s)).c_str(), 0777) != 0) return 1;
    return 0;
}

// A forked child held on a pipe: the end it reads (fd) is closed and the child waited for when
// the guard goes, however the test ends, so a failed assertion never leaves the child waiting.
struct HeldChild {
    int fd;
    pid_t child;
    HeldChild(int release_fd, pid_t pid) : fd(release_fd), child(pid) {}
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;
    ~HeldChild() {
        if (fd >= 0) close(fd);
        if (child > 0) waitpid(child, nullptr, 0);
    }
};

// A member of group that runs setup in a child of its own, then, until the object goes (or
// Stop), either stays alive holding what setup made (a bound socket, an open file), or, given a
// step, runs step() over and over (a member racing the service: remaking a name the moment it
// is free). Ready() is 0 once setup succeeded, else setup's code (100: the drop failed). With
// drop false the child stays the test's user: another process of the service.
class MemberLoop {
public:
    MemberLoop(gid_t group, const std::function<int()>& setup,
               const std::function<void()>& step = {}, bool drop = true) {
        int ready[2];
        int stop[2];
        // Close-on-exec: a program the test starts later must not hold the stop pipe open.
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            const char code = static_cast<char>(!drop || become_member(group) ? setup() : 100);
            if (write(ready[1], &code, 1) != 1) _exit(1);
            // The stop pipe reads end of file once the test closes its end.
            if (step) fcntl(stop[0], F_SETFL, O_NONBLOCK);
            char ignored;
            for (;;) {
                const ssize_t got = read(stop[0], &ignored, 1);
                if (got >= 0 || (errno != EINTR && errno != EAGAIN)) break;
                if (errno == EAGAIN && code == 0) step();
            }
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        char code = 101;
        if (read(ready[0], &code, 1) == 1) ready_ = code;
        close(ready[0]);
    }
    ~MemberLoop() { Stop(); }
    MemberLoop(const MemberLoop&) = delete;
    MemberLoop& operator=(const MemberLoop&) = delete;

    int Ready() const { return ready_; }
    void Stop() {
        if (stop_ >= 0) close(stop_);
        stop_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int ready_ = 101;
};

// A member that runs setup and then holds what it made until the object goes (or Stop).
class MemberProcess : public MemberLoop {
public:
    MemberProcess(gid_t group, const std::function<int()>& setup, bool drop = true)
        : MemberLoop(group, setup, {}, drop) {}
};

// Forks a child for each body, each held until all are forked and then let go at once (the
// parent closes the pipe they wait on: a child that reads a byte there instead ends with 9), so
// that they run side by side; a child ends with its body's result (0 for success). Returns each
// child's code, in the bodies' order, as run_in_child says (-1 where it could not be waited
// for); fewer codes than bodies where a fork failed.
inline std::vector<int> run_children_together(const std::vector<std::function<int()>>& bodies) {
    std::vector<int> codes;
    int start[2];
    if (pipe(start) != 0) return codes;
    std::vector<pid_t> children;
    for (const std::function<int()>& body : bodies) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            char nothing = 0;
            if (read(start[0], &nothing, 1) != 0) _exit(9);
            _exit(body());
        }
        if (pid > 0) children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (const pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            codes.push_back(-1);
        else
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status));
    }
    return codes;
}

// A forked child that stays up and answers the test: setup() runs first in it (a nonzero result
// ends the child with that code, as a drop of privileges that failed), then each Ask() runs
// answer() in the child and hears its result back. End() lets the child go and returns its code
// as run_in_child says (-1 where there is no child); the object's end does so too, so a failed
// assertion never leaves the child waiting.
template <typename Answer>
class ChildOnCall {
    static_assert(std::is_trivially_copyable_v<Answer>, "an answer goes through a socket as bytes");

public:
    ChildOnCall(const std::function<int()>& setup, const std::function<Answer()>& answer) {
        // A socket pair, not pipes: a question to a child that has already ended (its setup
        // failed) is then an error the test sees, never a SIGPIPE that ends the test process.
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            const int code = setup();
            if (code != 0) _exit(code);
            char question = 0;
            while (read(ends[1], &question, 1) == 1) {
                const Answer a = answer();
                if (write(ends[1], &a, sizeof a) != static_cast<ssize_t>(sizeof a)) _exit(101);
            }
            _exit(0);
        }
        close(ends[1]);
        end_ = ends[0];
    }
    ~ChildOnCall() { End(); }
    ChildOnCall(const ChildOnCall&) = delete;
    ChildOnCall& operator=(const ChildOnCall&) = delete;

    bool Started() const { return pid_ > 0; }
    // The child's answer in *out; false (and *out as it was) where it was not heard.
    bool Ask(Answer* out) {
        Answer a{};
        if (pid_ <= 0 || send(end_, "?", 1, MSG_NOSIGNAL) != 1 ||
            recv(end_, &a, sizeof a, MSG_WAITALL) != static_cast<ssize_t>(sizeof a))
            return false;
        *out = a;
        return true;
    }
    int End() {
        if (end_ >= 0) close(end_);
        end_ = -1;
        int code = -1;
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
        }
        pid_ = -1;
        return code;
    }

private:
    pid_t pid_ = -1;
    int end_ = -1;
};

}  // namespace zvtest
