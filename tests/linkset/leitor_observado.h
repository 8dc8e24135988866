// The secure-INI readers a test's code loads, seen right after each load (TIniSeg's seam): the
// loaded LerArquivoVar and what backs its code and, for the readers loaded while the thread acts
// as another account (ZV_FsIdentityScope), whether a child of that account could patch it.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "linkset/iniseg.h"
#include "runtime/fsidentity.h"
#include "support/loaded_code.h"

namespace zvtest {

struct LeitoresVistos {
    const void* ler_arquivo_var = nullptr;  // of the last reader loaded
    int como_outro = 0;   // readers loaded while the thread acted as the account watched
    int remendados = 0;   // of those, how many a child of the account could patch
    std::vector<std::string> origens;  // what backed the code of each of those
};

// While it lives, every reader loaded is seen in Vistos(); with a uid, each one loaded while the
// thread's file-system uid is that uid gets a child of uid (group grupo) that tries every way to
// make its LerArquivoVar answer nothing (patch_as).
class LeitorObservado {
  public:
    explicit LeitorObservado(uid_t dono = 0, gid_t grupo = 0) {
        Vistos() = LeitoresVistos{};
        Dono() = dono;
        Grupo() = grupo;
        TIniSeg::DepoisDeCarregar = &carregado;
    }
    ~LeitorObservado() { TIniSeg::DepoisDeCarregar = nullptr; }
    LeitorObservado(const LeitorObservado&) = delete;
    LeitorObservado& operator=(const LeitorObservado&) = delete;

    static LeitoresVistos& Vistos() {
        static LeitoresVistos vistos;
        return vistos;
    }

  private:
    static uid_t& Dono() {
        static uid_t dono = 0;
        return dono;
    }
    static gid_t& Grupo() {
        static gid_t grupo = 0;
        return grupo;
    }
    static void carregado(void* modulo) {
        LeitoresVistos& vistos = Vistos();
        vistos.ler_arquivo_var = dlsym(modulo, "LerArquivoVar");
        if (Dono() == 0 || ZV_FsIdentityUid() != Dono()) return;
        ++vistos.como_outro;
        CodeMapping m;
        if (vistos.ler_arquivo_var == nullptr || !mapping_of(vistos.ler_arquivo_var, m)) return;
        vistos.origens.push_back(m.path);
        if (patch_as(Dono(), Grupo(), vistos.ler_arquivo_var, return_zero_patch()) != 0)
            ++vistos.remendados;
    }
};

}  // namespace zvtest
