// The other side of the PDV peer, for tests that play the switch in a process of their own, and
// the users an installation names for the PDV key: a test's own account table (the switch's
// readers look accounts up through ZV_MsgQueueAccountCheckForTest), so that no account of the
// machine is changed.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/basico_meta.h"
#include "framework/korvo_path.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/pdvspool.h"
#include "framework/provisioning.h"
#include "runtime/errors.h"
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

// The switch side's decisions spool (framework/pdvspool.h), opened by StartSwitchSide.
inline SpoolPdv*& SwitchSpool() {
    static SpoolPdv* spool = nullptr;
    return spool;
}

// Starts the module side of the PDV queues of module modulo as the switch does (a production
// build, audit mode 1): opens (making it when missing) the back office's decisions spool beneath
// the product root (KORVO_DIR), taking the users of the PDV key's group of the
// test's account table, creates the request queue and opens the PDV side's reply queue, waiting
// until a PDV process has created it.
inline void StartSwitchSide(int32_t modulo) {
    SpoolPdvContaParaTeste(KeyUserAccount);
    char caminho[4096];
    BK_KorvoPathRoot(caminho, sizeof caminho);
    // One spool open at a time: a later start (the next test of the process) closes the last.
    FechaSpoolPdv(SwitchSpool());
    SwitchSpool() = nullptr;
    const int raiz = open(caminho, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raiz >= 0) {
        AbreSpoolPdv(&SwitchSpool(), raiz, modulo, ZV_ProvisionPdvGroup);
        close(raiz);
    }
    ZV_BASICO_META meta{};
    meta.versao = "6.1.4.7";
    meta.tipo_build = "producao";
    meta.modo_audit = 1;
    meta.reservado = 30;
    meta.modulo = modulo;
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
}

// The next request of the decisions spool as the switch takes it: waits for one (a change of
// the folder at a time), takes it, removes it and puts it unmasked into buffer (zeroed first).
// Its length; 0 when none could be taken (a refused entry is skipped, the wait failed).
inline uint16_t ReceiveFromSpool(void* buffer, uint16_t size) {
    std::memset(buffer, 0, size);
    SpoolPdv* spool = SwitchSpool();
    if (spool == nullptr) return 0;
    for (;;) {
        std::vector<std::string> nomes;
        if (ListaSpoolPdv(spool, &nomes) != ZV_OK) return 0;
        for (const std::string& nome : nomes) {
            PedidoSpoolPdv pedido;
            RecusaSpoolPdv causa = RecusaSpoolPdv::nenhuma;
            if (TomaEntradaSpoolPdv(spool, nome, &pedido, &causa) != ZV_OK ||
                causa != RecusaSpoolPdv::nenhuma)
                continue;
            RemoveEntradaSpoolPdv(spool, pedido);
            const size_t n = std::min<size_t>(pedido.bytes.size(), size);
            BK_CemDesmascara(pedido.bytes.data(), static_cast<int32_t>(pedido.bytes.size()));
            std::memcpy(buffer, pedido.bytes.data(), n);
            return static_cast<uint16_t>(n);
        }
        if (EsperaSpoolPdv(spool, -1) != ZV_OK) return 0;
    }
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
