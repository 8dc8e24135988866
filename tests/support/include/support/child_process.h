// Runs a scenario that changes process-wide state for good (signal handlers, the stop pipe, the
// stop flag) in a forked child, so the test process keeps its own state.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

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

}  // namespace zvtest
