// A real FTP server on loopback for one test: Debian's pyftpdlib run by the system python3
// (/usr/bin/python3, which sees Debian's packages), on 127.0.0.1 and a port it picks; its home
// holds usr/s1000/rpt. Stopped by its pid when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace zvtest {

class ServidorFtp {
  public:
    // modo: "ok", "login" (every login refused), "stor" (STOR refused), "tipo" ("TYPE L 8"
    // refused).
    explicit ServidorFtp(const std::string& modo, const std::string& usuario = "korvo",
                         const std::string& senha = "s3nh@Secreta") {
        home_ = dir_.path() + "/home";
        for (const char* p : {"", "/usr", "/usr/s1000", "/usr/s1000/rpt"})
            mkdir((home_ + p).c_str(), 0755);
        int saida[2];
        if (pipe(saida) != 0) return;
        // Everything the child needs is made before the fork: it only calls exec.
        const std::string script = KORVO_RELKORVO_TEST_DIR "/servidor_ftp.py";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(saida[1], 1);
            close(saida[0]);
            close(saida[1]);
            execl("/usr/bin/python3", "python3", script.c_str(), home_.c_str(), usuario.c_str(),
                  senha.c_str(), modo.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(saida[1]);
        std::FILE* f = fdopen(saida[0], "r");
        if (f != nullptr) {
            if (std::fscanf(f, "%d", &porta_) != 1) porta_ = 0;
            std::fclose(f);
        }
    }
    ~ServidorFtp() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServidorFtp(const ServidorFtp&) = delete;
    ServidorFtp& operator=(const ServidorFtp&) = delete;

    int Porta() const { return porta_; }
    // The local path of a remote absolute name.
    std::string Caminho(const std::string& remoto) const { return home_ + remoto; }

  private:
    TempDir dir_;
    std::string home_;
    pid_t pid_ = -1;
    int porta_ = 0;
};

}  // namespace zvtest
