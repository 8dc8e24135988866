// Runs a scenario that changes process-wide state for good (signal handlers, the stop pipe, the
// stop flag) in a forked child, so the test process keeps its own state.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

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

// A uid with no account: another local user of the machine.
inline constexpr uid_t kMemberUid = 4242;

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

// A member of group that runs setup in a child of its own and then stays alive until the object
// goes (or Stop), holding what setup made (a bound socket, an open file). Ready() is 0 once
// setup succeeded, else setup's code (100: the drop failed).
class MemberProcess {
public:
    MemberProcess(gid_t group, const std::function<int()>& setup) {
        int ready[2];
        int stop[2];
        // Close-on-exec: a program the test starts later must not hold the stop pipe open.
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            const char code = static_cast<char>(become_member(group) ? setup() : 100);
            if (write(ready[1], &code, 1) != 1) _exit(1);
            char ignored;
            while (read(stop[0], &ignored, 1) < 0) {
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
    ~MemberProcess() { Stop(); }
    MemberProcess(const MemberProcess&) = delete;
    MemberProcess& operator=(const MemberProcess&) = delete;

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

// A member of group that runs setup in a child of its own, then step() over and over (a member
// racing the service: remaking a name the moment it is free) until the object goes (or Stop).
// Ready() as MemberProcess's.
class MemberLoop {
public:
    MemberLoop(gid_t group, const std::function<int()>& setup, const std::function<void()>& step) {
        int ready[2];
        int stop[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            const char code = static_cast<char>(become_member(group) ? setup() : 100);
            if (write(ready[1], &code, 1) != 1 || code != 0) _exit(1);
            char ignored;
            // The stop pipe reads 0 (end of file) once the test closes its end.
            while (read(stop[0], &ignored, 1) < 0 && errno == EAGAIN) step();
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

}  // namespace zvtest
