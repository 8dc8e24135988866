// What the suites that run the korvessa program as a process of its own share: the texts of
// the audit records and front-end messages it leaves in its product root, and the process
// itself, started with KORVESSA_PATH, its output in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/auditcipher.h"
#include "support/temp_dir.h"

extern char** environ;

namespace korvessatest {

// The deciphered texts of every audit record of the root.
inline std::string audit_texts(const std::string& root) {
    namespace fs = std::filesystem;
    std::string all;
    if (!fs::exists(root + "/audit")) return all;
    for (const auto& entry : fs::directory_iterator(root + "/audit")) {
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

// The texts of the root's front-end message files.
inline std::string message_texts(const std::string& root) {
    namespace fs = std::filesystem;
    std::string all;
    if (!fs::exists(root + "/tmp")) return all;
    for (const auto& entry : fs::directory_iterator(root + "/tmp")) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = zvtest::file_bytes(entry.path());
        if (bytes.size() == 264) all += std::string(bytes.c_str() + 8) + "\n";
    }
    return all;
}

// One korvessa process: started with the environment of the test (KORVO_DIR, KORVO_PDVMK), its
// standard output and error appended to a file. Ended with SIGKILL when still running at the
// end of the object.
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
    std::string saida_;
    pid_t pid_ = -1;
};

}  // namespace korvessatest
