// The owner of a product root swapping one of its folders for a link to a folder outside the
// root while root's Linkset2 works there: a forked child dropped to the owner's uid makes the
// swap, at a step of the settings change the test chooses (a seam on the calls of the file
// layer's table that a change's file work makes).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zvtest {

// Moves pasta to pasta + ".velha" and puts a link to destino under its name, as uid (with uid as
// its group too) in a forked child. 0, or the child's code of the call that failed.
inline int troca_por_link(uid_t uid, const std::string& pasta, const std::string& destino) {
    return run_in_child([&] {
        const gid_t g = uid;
        if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 || setresuid(uid, uid, uid) != 0)
            return 100;
        if (::rename(pasta.c_str(), (pasta + ".velha").c_str()) != 0) return 101;
        return symlink(destino.c_str(), pasta.c_str()) == 0 ? 0 : 102;
    });
}

// Writes bytes as a new file caminho (0600) as uid (with uid as its group too) in a forked
// child: a journal of that user's own. 0, or the child's code of the call that failed.
inline int escreve_como(uid_t uid, const std::string& caminho, const std::string& bytes) {
    return run_in_child([&] {
        const gid_t g = uid;
        if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 || setresuid(uid, uid, uid) != 0)
            return 100;
        const int fd = open(caminho.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) return 101;
        const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        return ok ? 0 : 102;
    });
}

// While the object lives, counts the steps of a change or of its recovery (each open, rename,
// removal and flush through the file layer's table; with filtro, only the renames and removals
// of a name that holds filtro), leaving out the journal's own names, and swaps pasta for a link
// to destino (as uid) just before step passo. Counting ends at the journal's removal. One at a
// time.
class TrocaNoPasso {
  public:
    TrocaNoPasso(uid_t uid, std::string pasta, std::string destino, int passo,
                 std::string filtro = {})
        : uid_(uid), pasta_(std::move(pasta)), destino_(std::move(destino)), passo_(passo),
          filtro_(std::move(filtro)) {
        atual() = this;
        patch_->open = [](const char* c, int f, mode_t m) {
            atual()->conta(c, false, false);
            return ZV_FileSyscallsDefault()->open(c, f, m);
        };
        patch_->fsync = [](int fd) {
            atual()->conta(nullptr, false, false);
            return ZV_FileSyscallsDefault()->fsync(fd);
        };
        patch_->rename = [](const char* de, const char* para, unsigned int f) {
            atual()->conta(para, true, false);
            return ZV_FileSyscallsDefault()->rename(de, para, f);
        };
        patch_->unlink = [](const char* c) {
            atual()->conta(c, true, true);
            return ZV_FileSyscallsDefault()->unlink(c);
        };
        patch_->rmdir = [](const char* c) {
            atual()->conta(c, true, false);
            return ZV_FileSyscallsDefault()->rmdir(c);
        };
        patch_->rename_at = [](int a, const char* de, int b, const char* para, unsigned int f) {
            atual()->conta(para, true, false);
            return ZV_FileSyscallsDefault()->rename_at(a, de, b, para, f);
        };
        patch_->unlink_at = [](int p, const char* c, int f) {
            atual()->conta(c, true, true);
            return ZV_FileSyscallsDefault()->unlink_at(p, c, f);
        };
    }
    ~TrocaNoPasso() { atual() = nullptr; }
    TrocaNoPasso(const TrocaNoPasso&) = delete;
    TrocaNoPasso& operator=(const TrocaNoPasso&) = delete;

    // Whether the swap was made (the change had a step passo), and how many steps were counted.
    bool Trocou() const { return trocou_; }
    int Passos() const { return contados_; }
    // The swap's failure (the child's code), 0 when none.
    int Falha() const { return falha_; }

  private:
    static TrocaNoPasso*& atual() {
        static TrocaNoPasso* objeto = nullptr;
        return objeto;
    }
    void conta(const char* nome, bool ato, bool remocao) {
        if (fim_) return;
        if (nome != nullptr && std::string(nome).find("linkset.transacao") != std::string::npos) {
            if (remocao) fim_ = true;
            return;
        }
        if (!filtro_.empty() &&
            (!ato || nome == nullptr || std::string(nome).find(filtro_) == std::string::npos))
            return;
        if (++contados_ != passo_) return;
        falha_ = troca_por_link(uid_, pasta_, destino_);
        trocou_ = falha_ == 0;
    }

    uid_t uid_;
    std::string pasta_, destino_;
    int passo_;
    std::string filtro_;
    int contados_ = 0;
    bool trocou_ = false;
    bool fim_ = false;
    int falha_ = 0;
    SyscallsPatch patch_;
};

}  // namespace zvtest
