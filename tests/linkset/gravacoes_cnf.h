// Counts the writes of comunic.cnf (each replaces the whole file through one rename onto it) and,
// with falha set, makes them fail as on a full disk; for the life of the object. Other renames
// pass untouched. One at a time.
#pragma once

#include <cerrno>
#include <cstring>

#include "support/temp_dir.h"

class GravacoesCnf {
  public:
    GravacoesCnf() {
        atual_ = this;
        original_ = patch_->rename;
        patch_->rename = conta;
        patch_->rename_at = zvtest::rename_at_by_path;
    }
    ~GravacoesCnf() { atual_ = nullptr; }
    GravacoesCnf(const GravacoesCnf&) = delete;
    GravacoesCnf& operator=(const GravacoesCnf&) = delete;

    int gravacoes = 0;
    bool falha = false;

  private:
    static int conta(const char* de, const char* para, unsigned int flags) {
        GravacoesCnf& g = *atual_;
        if (std::strstr(para, "comunic.cnf") != nullptr) {
            if (g.falha) {
                errno = ENOSPC;
                return -1;
            }
            ++g.gravacoes;
        }
        return g.original_(de, para, flags);
    }

    static inline GravacoesCnf* atual_ = nullptr;
    zvtest::SyscallsPatch patch_;
    int (*original_)(const char*, const char*, unsigned int) = nullptr;
};
