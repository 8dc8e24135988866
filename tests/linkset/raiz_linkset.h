// The product root of the library's suites: a temporary root with config, etc and tmp that the
// library takes as its own, the working directory in it (where the library looks for
// Linkset.bin), the scripted dialogs and the default message texts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/secureini.h"
#include "linkset/mensagens.h"
#include "linkset/servicos.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

#include "cnf_registros.h"

class RaizLinkset : public ::testing::Test {
  protected:
    void SetUp() override {
        UsaIniDireto();
        for (const char* pasta : {"config", "etc", "tmp"}) mkdir((raiz_ / pasta).c_str(), 0700);
        DefineDiretorioRaiz(raiz_.path());
        DefineDialogosLinkset(&dialogos_);
        RestauraMensagens();
        ASSERT_EQ(chdir(raiz_.path().c_str()), 0);
    }
    void TearDown() override {
        DefineDialogosLinkset(nullptr);
        RestauraMensagens();
    }
    // Writes texto as the secure network list Linkset.bin in the root (the working directory).
    void grava_linkset_bin(std::string texto) {
        BK_IniSegEmbaralha(texto.data(), static_cast<uint32_t>(texto.size()), "90902424");
        zvtest::put_file(raiz_ / "Linkset.bin", texto);
    }

    std::string cnf() const { return raiz_ / "config/comunic.cnf"; }
    // Writes config/comunic.cnf with the header word and the records.
    void grava_cnf(const std::vector<std::string>& registros, uint16_t cabecalho = 312) {
        zvtest::put_file(cnf(), cnftest::cnf_bytes(registros, cabecalho));
    }

    zvtest::TempDir raiz_;
    zvtest::CwdGuard cwd_;
    zvtest::DialogsFake dialogos_;
};
