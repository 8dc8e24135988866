// The main window's controller with the hooks of its settings, columns and access check set
// (LigaConfiguracaoRelat), the groups scripted by a fake provider.
#pragma once

#include <strings.h>

#include <string>
#include <vector>

#include "relkorvo/configuracao_relat.h"
#include "relkorvo/grupos.h"
#include "relkorvo_fixture.h"

namespace zvtest {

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

class RelatConfig : public RaizRelkorvo {
  protected:
    void SetUp() override {
        RaizRelkorvo::SetUp();
        LigaConfiguracaoRelat(ambiente.passos);
        ambiente.grupos = &grupos;
        grupos.existentes = {"korvo-rel"};
        grupos.do_processo = {"users", "KORVO-REL"};
        EscreveLoja("00123");
    }
    // Creates the window and runs its creation (which must let the user in).
    Tf_relat& Inicia() {
        Tf_relat& j = Cria();
        EXPECT_TRUE(j.FormCreate());
        return j;
    }

    GruposFake grupos;
};

}  // namespace zvtest
