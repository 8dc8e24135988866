// What the suites that run the korvessa program as a process of its own share: the texts of
// the audit records and front-end messages it leaves in its product root, and the process
// itself, started with KORVESSA_PATH, its output in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/auditcipher.h"
#include "support/contas_descartaveis.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

extern char** environ;

namespace korvessatest {

// Waits until pronto() holds, polling every 50 ms, at most espera_ms (every wait of the
// scenarios ends by 30 s); its last value.
template <typename F>
bool espera(F pronto, int espera_ms = 30000) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(espera_ms);
    for (;;) {
        if (pronto()) return true;
        if (std::chrono::steady_clock::now() >= fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The deciphered texts of every audit record of the root.
inline std::string audit_texts(const std::string& root) {
    namespace fs = std::filesystem;
    std::string all;
    if (!fs::exists(root + "/audit")) return all;
    for (const auto& entry : fs::directory_iterator(root + "/audit")) {
        // Audit files only (a folder another user left there is none).
        if (!fs::is_regular_file(entry.symlink_status())) continue;
        const std::string bytes = zvtest::file_bytes(entry.path());
        size_t at = 0;
        while (at + 11 <= bytes.size()) {
            const size_t length = static_cast<uint8_t>(bytes[at]) |
                                  static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
            if (length < 9 || at + 2 + length > bytes.size()) break;
            std::string body = bytes.substr(at + 11, length - 9);
            DecifraAudit(reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()),
                         reinterpret_cast<const uint8_t*>(bytes.data() + at + 2));
            all += body + "\n";
            at += 2 + length;
        }
    }
    return all;
}

// The texts of the root's front-end message files, found as regular files by the listing's type
// alone: a mount point there is never looked at, so a failure's message does not wait on a
// server the program under test met.
inline std::string message_texts(const std::string& root) {
    namespace fs = std::filesystem;
    std::string all;
    if (!fs::exists(root + "/tmp")) return all;
    for (const auto& entry : fs::directory_iterator(root + "/tmp")) {
        // Delivered files only (arq_NNNN.msg): a writer's temporary (arq_XXXXXX.tmp) holds the
        // same bytes until the rename places it, or until it is removed when no slot is free.
        const std::string name = entry.path().filename().string();
        if (name.size() != 12 || name.compare(0, 4, "arq_") != 0 ||
            name.compare(8, 4, ".msg") != 0 ||
            name.find_first_not_of("0123456789", 4) != 8)
            continue;
        if (!entry.is_regular_file()) continue;
        const std::string bytes = zvtest::file_bytes(entry.path());
        if (bytes.size() == 264) all += std::string(bytes.c_str() + 8) + "\n";
    }
    return all;
}

// The test libraries a korvessa started while the object lives goes with (LD_PRELOAD, paths
// separated by ':'; none when empty). They go into the process before the sanitizer's runtime,
// which then must not insist on coming first.
class Precarga {
  public:
    explicit Precarga(const std::string& bibliotecas) {
        if (bibliotecas.empty()) return;
        preload_.emplace("LD_PRELOAD", bibliotecas);
        const char* opcoes = std::getenv("ASAN_OPTIONS");
        const std::string texto = opcoes != nullptr ? opcoes : "";
        asan_.emplace("ASAN_OPTIONS",
                      texto + (texto.empty() ? "" : ":") + "verify_asan_link_order=0");
    }

  private:
    std::optional<zvtest::ScopedEnv> preload_;
    std::optional<zvtest::ScopedEnv> asan_;
};

// One korvessa process: started with the environment of the test (KORVO_DIR, KORVO_PDVMK), its
// standard output and error appended to a file; as the test's user, or as an account (the
// service's, as its unit runs it) with a bound of the tasks that account may have (RLIMIT_NPROC,
// standing for the unit's TasksMax). Ended with SIGKILL when still running at the end of the
// object.
class Processo {
  public:
    explicit Processo(std::string saida) : saida_(std::move(saida)) {}
    ~Processo() { mata(SIGKILL); }
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    void inicia(std::vector<std::string> argumentos) {
        argumentos.insert(argumentos.begin(), KORVESSA_PATH);
        std::vector<char*> argv;
        for (auto& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (conta_ != nullptr) {
            ASSERT_NO_FATAL_FAILURE(inicia_como(argv));
            return;
        }
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, saida_.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        ASSERT_EQ(posix_spawn(&pid_, KORVESSA_PATH, &acoes, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&acoes);
    }
    // Sends the signal and waits for the end; the status, or -1 when nothing was running.
    int mata(int sinal) {
        if (pid_ <= 0) return -1;
        kill(pid_, sinal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    // Sends the signal and goes on.
    void sinaliza(int sinal) {
        if (pid_ > 0) kill(pid_, sinal);
    }
    // Waits at most espera_ms for the end; the status, or -1 when nothing was running or the
    // process still runs (it is then ended with SIGKILL with the object).
    int espera_fim(int espera_ms) {
        if (pid_ <= 0) return -1;
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(espera_ms);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() >= fim) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The next inicia runs korvessa as conta, which may have at most tarefas tasks (its
    // processes and threads, whoever started them).
    void como(const zvtest::Conta& conta, rlim_t tarefas) {
        conta_ = &conta;
        tarefas_ = tarefas;
    }
    pid_t pid() const { return pid_; }
    bool rodando() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string saida() const { return zvtest::file_bytes(saida_); }
    // A sanitizer's report in the output, with the text around it; empty when none.
    std::string relato_sanitizer() const {
        const std::string texto = saida();
        for (const char* marca : {"runtime error:", "AddressSanitizer", "LeakSanitizer", "ThreadSanitizer"}) {
            const size_t em = texto.find(marca);
            if (em != std::string::npos) return texto.substr(em > 200 ? em - 200 : 0, 2000);
        }
        return "";
    }

  private:
    // A forked child (async-signal-safe calls only) opens the output, takes the bound of tasks,
    // drops to the account and executes korvessa.
    void inicia_como(std::vector<char*>& argv) {
        const rlimit limite{tarefas_, tarefas_};
        const char* saida = saida_.c_str();
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(saida, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, 1) != 1 || dup2(fd, 2) != 2 ||
                (conta_ != nullptr &&
                 (setrlimit(RLIMIT_NPROC, &limite) != 0 || !zvtest::TornaSe(*conta_))))
                _exit(126);
            execve(KORVESSA_PATH, argv.data(), environ);
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    std::string saida_;
    pid_t pid_ = -1;
    const zvtest::Conta* conta_ = nullptr;
    rlim_t tarefas_ = RLIM_INFINITY;
};

}  // namespace korvessatest
