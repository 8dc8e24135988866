// A product root <tmp>/X/ with bin/ as the working directory (as relkorvo runs), a scripted
// Dialogs, a fixed clock (12/12/2026 10:00), scripted groups (the access group present and the
// user a member) and the main window's controller over them.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "relkorvo/grupos.h"
#include "relkorvo/tf_relat.h"
#include "report/evtlog.h"
#include "runtime/inifile.h"
#include "support/dialogs_fake.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

namespace zvtest {

class RelogioFixo : public Relogio {
  public:
    ZV_DATETIME agora{2026, 12, 12, 7, 10, 0, 0, 0};
    ZV_DATETIME Agora() override { return agora; }
    bool Espera(std::chrono::milliseconds, const std::function<bool()>& terminou) override {
        return terminou && terminou();
    }
};

class GruposFake : public GroupProvider {
  public:
    std::vector<std::string> existentes;         // groups of the computer
    std::vector<std::string> do_dominio;         // groups of the domain
    std::string dominio = "exemplo.local";
    std::vector<std::string> do_processo;        // groups of the process's user
    bool le_processo = true;                     // false: the group list cannot be read
    std::vector<std::pair<std::string, std::string>> procuras;

    bool FindGroup(const std::string& nome, const std::string& dom) override {
        procuras.emplace_back(nome, dom);
        for (const std::string& g : dom.empty() ? existentes : do_dominio)
            if (strcasecmp(g.c_str(), nome.c_str()) == 0) return true;
        return false;
    }
    bool DomainName(std::string& saida) override {
        saida = dominio;
        return true;
    }
    bool ProcessGroups(std::vector<std::string>& nomes) override {
        nomes = do_processo;
        return le_processo;
    }
};

// The network user name the window shows: the running process's user.
inline std::string UsuarioDoProcesso() {
    std::string usuario;
    TEvtLog("VevezUzu", "").ObtemUsuarioRede(usuario);
    return usuario;
}

class RaizRelkorvo : public ::testing::Test {
  protected:
    void SetUp() override {
        UsaIniDireto();
        raiz = dir.path() + "/X/";
        mkdir(raiz.c_str(), 0755);
        mkdir((raiz + "bin").c_str(), 0755);
        mkdir((raiz + "config").c_str(), 0755);
        char atual[4096];
        ASSERT_NE(getcwd(atual, sizeof atual), nullptr);
        cwd_anterior = atual;
        ASSERT_EQ(chdir((raiz + "bin").c_str()), 0);
        ambiente.dialogs = &dialogs;
        ambiente.relogio = &relogio;
        ambiente.versao = {2, 0, 13, 100};
        // Access group present and the user a member, unless a test says otherwise.
        ambiente.grupos = &grupos;
        // A decision's send on the calling thread: its result at once (the window's own
        // thread for the send is tested where it is set).
        ambiente.envio_em_segundo_plano = false;
        grupos.existentes = {"korvo-rel"};
        grupos.do_processo = {"users", "KORVO-REL"};
    }
    void TearDown() override {
        janela.reset();
        ASSERT_EQ(chdir(cwd_anterior.c_str()), 0);
    }

    // Writes a file under the root (folders made as needed).
    void Escreve(const std::string& relativo, const std::string& conteudo) {
        const std::string caminho = raiz + relativo;
        for (size_t p = caminho.find('/', raiz.size()); p != std::string::npos;
             p = caminho.find('/', p + 1))
            mkdir(caminho.substr(0, p).c_str(), 0755);
        std::ofstream(caminho, std::ios::binary) << conteudo;
    }
    // A comunic.cnf holding the store code.
    void EscreveLoja(const std::string& codigo) {
        std::string bytes(2, '\0');
        bytes += std::string("\x05\x00", 2);
        std::string payload = codigo;
        payload.resize(128, '\0');
        Escreve("config/comunic.cnf", bytes + payload);
    }
    Tf_relat& Cria() {
        janela = std::make_unique<Tf_relat>(ambiente);
        return *janela;
    }

    TempDir dir;
    std::string raiz;
    std::string cwd_anterior;
    DialogsFake dialogs;
    RelogioFixo relogio;
    GruposFake grupos;
    AmbienteRelat ambiente;
    std::unique_ptr<Tf_relat> janela;
};

}  // namespace zvtest
