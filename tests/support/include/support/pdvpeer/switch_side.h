// The other side of the PDV peer, for tests that play the switch in a process of their own, and
// the users an installation names for the PDV key: a test's own account table (the switch's
// readers look accounts up through ZV_MsgQueueAccountCheckForTest), so that no account of the
// machine is changed.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "framework/basico_meta.h"
#include "framework/pdvqueue.h"
#include "support/child_process.h"

namespace pdvpeer {

// The group the installation gives the PDV key file, and a user whose account lists it (a
// front-end's or the back office's user).
inline const gid_t kKeyGroup = zvtest::free_id(1);
inline const uid_t kKeyUser = zvtest::free_id(4);

// The account look-up of ZV_MsgQueueAccountCheckForTest: only kKeyUser's account lists kKeyGroup.
inline int KeyUserAccount(uint32_t uid, uint32_t gid) { return uid == kKeyUser && gid == kKeyGroup; }

// Drops the calling (forked, root) process to user uid running with the key's group key_group,
// also a member of the product root's group root_group, as a user the installation names for
// the PDV key runs. false on failure.
inline bool BecomeKeyUser(uid_t uid, gid_t key_group, gid_t root_group) {
    const gid_t groups[] = {root_group, key_group};
    return setgroups(2, groups) == 0 && setresgid(key_group, key_group, key_group) == 0 &&
           setresuid(uid, uid, uid) == 0;
}

// Starts the module side of the PDV queues of module modulo as the switch does (a production
// build, audit mode 1): creates the request queue and opens the PDV side's reply queue, waiting
// until a PDV process has created it.
inline void StartSwitchSide(int32_t modulo) {
    ZV_BASICO_META meta{};
    meta.versao = "6.1.4.7";
    meta.tipo_build = "producao";
    meta.modo_audit = 1;
    meta.reservado = 30;
    meta.modulo = modulo;
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
}

// The switch side in a forked child that runs body and ends with its result (0, or the number
// of the check that failed); killed when the object goes while it still runs.
class SwitchProcess {
  public:
    explicit SwitchProcess(const std::function<int()>& body) {
        pid_ = fork();
        if (pid_ == 0) _exit(body());
    }
    ~SwitchProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    SwitchProcess(const SwitchProcess&) = delete;
    SwitchProcess& operator=(const SwitchProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits for the end: body's result, or -1 when the child did not exit by itself.
    int Wait() {
        int status = 0;
        const bool ended = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace pdvpeer
