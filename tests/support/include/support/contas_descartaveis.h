// Accounts of the machine for a test that runs a program which names accounts (the
// installation script, scripts/install-root.sh): users and groups of random names ("kzt" and
// hex, which no account of the machine has) made as system accounts without a home, one
// command at a time under the accounts' lock file the installation's tests take too
// (/tmp/korvo-test-accounts.lock), and removed when the object goes. Root only. A second local
// user that needs no name stays a forked child dropped to a free uid (child_process.h).
//
// Each account made is registered with this process (tests/support/contas_sobras.sh, whose
// path the suite gets as KORVO_CONTAS_SOBRAS), and the first object of a process removes the
// accounts whose maker is gone without removing them: a suite ended by its time-out is killed
// before any destructor runs.
//
// Conta is who a process runs as: its uid, its group and its other groups; TornaSe drops a
// forked root child to it, and ExecutaComo runs a program as it with its output in a string.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace zvtest {

// Who a process runs as.
struct Conta {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> outros;  // its other groups
};

// Drops the calling (forked, root) process to conta: its groups, then its group, then its uid.
// false on failure. Only async-signal-safe calls: a child of a process with threads may call it.
inline bool TornaSe(const Conta& conta) {
    return setgroups(conta.outros.size(), conta.outros.data()) == 0 &&
           setresgid(conta.gid, conta.gid, conta.gid) == 0 &&
           setresuid(conta.uid, conta.uid, conta.uid) == 0;
}

// Runs argv (argv[0] a path) as conta in the folder "/", its standard output and error into
// *saida. The exit code; 126 when the drop failed, 127 when the program could not run, 200 + the
// signal when it was killed, -1 when it could not be started.
inline int ExecutaComo(const Conta& conta, std::vector<std::string> argv, std::string* saida) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int canal[2];
    if (pipe2(canal, O_CLOEXEC) != 0) return -1;
    const pid_t filho = fork();
    if (filho == 0) {
        if (dup2(canal[1], 1) != 1 || dup2(canal[1], 2) != 2 || chdir("/") != 0 || !TornaSe(conta))
            _exit(126);
        execve(args[0], args.data(), environ);
        _exit(127);
    }
    close(canal[1]);
    char bloco[512];
    for (ssize_t n; (n = read(canal[0], bloco, sizeof bloco)) > 0;)
        saida->append(bloco, static_cast<size_t>(n));
    close(canal[0]);
    int status = 0;
    if (filho < 0 || waitpid(filho, &status, 0) != filho) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

class ContasDescartaveis {
  public:
    ContasDescartaveis() {
        // The leftovers of killed suites, once a process.
        static const bool limpas = Sobras({"limpa"}) == 0;
        (void)limpas;
    }
    ~ContasDescartaveis() {
        for (auto it = usuarios_.rbegin(); it != usuarios_.rend(); ++it)
            if (Comando({"userdel", *it}) != 0)
                std::fprintf(stderr, "could not remove user %s\n", it->c_str());
            else
                Sobras({"esquece", *it});
        for (auto it = grupos_.rbegin(); it != grupos_.rend(); ++it)
            if (Comando({"groupdel", *it}) != 0)
                std::fprintf(stderr, "could not remove group %s\n", it->c_str());
            else
                Sobras({"esquece", *it});
    }
    ContasDescartaveis(const ContasDescartaveis&) = delete;
    ContasDescartaveis& operator=(const ContasDescartaveis&) = delete;

    // A new group: its name into *nome; its gid, or -1 as gid_t on failure.
    gid_t NovoGrupo(std::string* nome) {
        *nome = NomeLivre();
        if (Comando({"groupadd", "--system", *nome}) != 0) return static_cast<gid_t>(-1);
        grupos_.push_back(*nome);
        Sobras({"registra", "group", *nome, std::to_string(getpid())});
        const group* g = getgrnam(nome->c_str());
        return g != nullptr ? g->gr_gid : static_cast<gid_t>(-1);
    }
    // A new user of group grupo (a name NovoGrupo gave), also in the groups outros (names): its
    // name into *nome; its uid, or -1 as uid_t on failure.
    uid_t NovoUsuario(const std::string& grupo, const std::vector<std::string>& outros,
                      std::string* nome) {
        *nome = NomeLivre();
        std::vector<std::string> comando = {"useradd", "--system",     "-M", "-N",
                                            "-d",      "/nonexistent", "-s", "/usr/sbin/nologin",
                                            "-g",      grupo};
        if (!outros.empty()) {
            std::string lista;
            for (const auto& o : outros) lista += (lista.empty() ? "" : ",") + o;
            comando.insert(comando.end(), {"-G", lista});
        }
        comando.push_back(*nome);
        if (Comando(comando) != 0) return static_cast<uid_t>(-1);
        usuarios_.push_back(*nome);
        Sobras({"registra", "user", *nome, std::to_string(getpid())});
        const passwd* u = getpwnam(nome->c_str());
        return u != nullptr ? u->pw_uid : static_cast<uid_t>(-1);
    }

  private:
    static std::string NomeLivre() {
        std::random_device semente;
        for (;;) {
            char nome[16];
            std::snprintf(nome, sizeof nome, "kzt%08x", static_cast<unsigned>(semente()));
            if (getpwnam(nome) == nullptr && getgrnam(nome) == nullptr) return nome;
        }
    }
    // Runs the register of the accounts made (contas_sobras.sh) with argumentos; its exit code
    // (-1: not run; 0 without the script).
    static int Sobras(std::vector<std::string> argumentos) {
#ifdef KORVO_CONTAS_SOBRAS
        argumentos.insert(argumentos.begin(), {"bash", KORVO_CONTAS_SOBRAS});
        return Executa(std::move(argumentos));
#else
        (void)argumentos;
        return 0;
#endif
    }
    // Runs the account command under the accounts' lock file; its exit code (-1: not run).
    static int Comando(std::vector<std::string> comando) {
        comando.insert(comando.begin(), {"flock", "/tmp/korvo-test-accounts.lock"});
        return Executa(std::move(comando));
    }
    // Runs comando (its first word found on PATH); its exit code (-1: not run).
    static int Executa(std::vector<std::string> comando) {
        std::vector<char*> args;
        for (auto& a : comando) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> usuarios_;
    std::vector<std::string> grupos_;
};

}  // namespace zvtest
