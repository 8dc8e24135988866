// The trace of root's writes below a product root another account owns: the rastroraiz library
// (tests/support/rastroraiz), preloaded, records each call that makes, changes, renames or
// removes an entry below the root while the calling thread's file-system uid is 0, in this
// process and in every program it starts while recording.
//
// A test that needs it runs itself again with the library preloaded (RodaComRastro) when the
// library is not loaded yet, and in that run records around the entry points it drives
// (RastroRaiz); what was recorded is the report, which a root acting as the root's owner leaves
// empty.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace zvtest {

// Whether the library is loaded in this process.
inline bool rastro_carregado() { return dlsym(RTLD_DEFAULT, "korvo_rastro_liga") != nullptr; }

// Runs the current test again in a child process of this program with biblioteca preloaded
// (the sanitizers' check that their runtime comes first turned off); the child's exit code, or
// 200 + the signal that ended it (-1: the child could not be started).
inline int RodaComRastro(const char* biblioteca) {
    const ::testing::TestInfo* teste = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filtro = std::string("--gtest_filter=") + teste->test_suite_name() + "." +
                               teste->name();
    const pid_t pid = fork();
    if (pid == 0) {
        const char* antes = getenv("LD_PRELOAD");
        setenv("LD_PRELOAD",
               (std::string(biblioteca) + (antes != nullptr ? std::string(":") + antes : ""))
                   .c_str(),
               1);
        const char* asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               ((asan != nullptr ? std::string(asan) + ":" : std::string()) +
                "verify_asan_link_order=0")
                   .c_str(),
               1);
        execl("/proc/self/exe", "rastro", filtro.c_str(), nullptr);
        _exit(127);
    }
    int estado = 0;
    if (pid < 0 || waitpid(pid, &estado, 0) != pid) return -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 200 + WTERMSIG(estado);
}

// While it lives, the calls of root below raiz are recorded, in this process and in the
// programs it starts meanwhile, into a report of its own (outside the root). One at a time.
class RastroRaiz {
  public:
    explicit RastroRaiz(const std::string& raiz) : relato_(dir_ / "relato") {
        char real[PATH_MAX];
        using Liga = void (*)(const char*, const char*);
        auto liga = reinterpret_cast<Liga>(dlsym(RTLD_DEFAULT, "korvo_rastro_liga"));
        if (liga != nullptr && realpath(raiz.c_str(), real) != nullptr) liga(real, relato_.c_str());
    }
    ~RastroRaiz() {
        using Desliga = void (*)();
        auto desliga = reinterpret_cast<Desliga>(dlsym(RTLD_DEFAULT, "korvo_rastro_desliga"));
        if (desliga != nullptr) desliga();
    }
    RastroRaiz(const RastroRaiz&) = delete;
    RastroRaiz& operator=(const RastroRaiz&) = delete;

    // What was recorded so far, one call a line ("<call> <path>"); empty when nothing was.
    std::string Relato() const { return exists(relato_) ? file_bytes(relato_) : std::string(); }

  private:
    TempDir dir_;
    std::string relato_;
};

}  // namespace zvtest
