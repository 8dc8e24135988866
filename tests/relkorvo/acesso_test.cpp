// The access check of the main window (groups through GroupProvider) and the [ConsultaCartao]
// card-number switches.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "relat_config_fixture.h"
#include "runtime/cp1252.h"

namespace {

using zvtest::GruposFake;
using zvtest::RelatConfig;

// The title suffix that goes with the PCI-DSS notice, written with the same _w1252 literal as the
// other expected texts so that it compares with the title as the window stores it.
constexpr std::string_view kSufixoPci = " | Ambiente não compatível PCI-DSS"_w1252;

using Acesso = RelatConfig;

// Each case fills the fake group provider with local groups, domain groups and the process's own
// groups, and says whether groups can be read. The last three fields are whether FormCreate lets
// the window start and whether the PCI notice and title suffix appear. By these cases, an absent
// group still opens but shows the notice, membership ignores case, and unreadable groups refuse
// the start.
TEST_F(Acesso, GroupAndMembershipDecideTheStart) {
    struct Caso {
        const char* nome;
        std::vector<std::string> locais;
        std::vector<std::string> dominio;
        std::vector<std::string> do_processo;
        bool le_processo;
        bool abre;
        bool aviso_pci;
    };
    const Caso casos[] = {
        {"group absent", {"users"}, {}, {"users"}, true, true, true},
        {"member, case differs", {"KORVO-rel"}, {}, {"users", "korvo-REL"}, true, true, false},
        {"domain group, member", {}, {"Korvo-Rel"}, {"Korvo-Rel"}, true, true, false},
        {"not a member", {"Korvo-Rel"}, {}, {"users"}, true, false, false},
        {"groups unreadable", {"Korvo-Rel"}, {}, {"Korvo-Rel"}, false, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        dialogs.caixas.clear();
        grupos.existentes = c.locais;
        grupos.do_dominio = c.dominio;
        grupos.do_processo = c.do_processo;
        grupos.le_processo = c.le_processo;
        Tf_relat& j = Cria();
        ASSERT_EQ(j.FormCreate(), c.abre);
        // A refused start shows exactly one information box that names the process user, and no
        // activation follows it.
        if (!c.abre) {
            ASSERT_EQ(dialogs.caixas.size(), 1u);
            EXPECT_EQ(dialogs.caixas[0].titulo, "Relatório de Transações do Korvo"_w1252);
            EXPECT_EQ(dialogs.caixas[0].texto,
                      std::string("Usuário "_w1252) + zvtest::UsuarioDoProcesso() +
                          std::string(" não autorizado a utilizar esse programa"_w1252));
            EXPECT_EQ(dialogs.caixas[0].icone, IconeDialogo::Informacao);
            continue;
        }
        EXPECT_TRUE(dialogs.caixas.empty());
        j.FormActivate();
        EXPECT_EQ(j.Item("PCIDSSAjuda1").visivel, c.aviso_pci);
        // The title must end with the process user in "  -  [" and "]" and then the suffix only
        // when the notice item is visible.
        const bool sufixo = j.titulo.size() > kSufixoPci.size() &&
                            j.titulo.ends_with("  -  [" + zvtest::UsuarioDoProcesso() + "]" +
                                               std::string(kSufixoPci));
        EXPECT_EQ(sufixo, c.aviso_pci) << j.titulo;
    }
}

// With the group local, one lookup is made with an empty domain. With it missing, a second lookup
// goes to the domain exemplo.local and still fails. An empty group name never counts as
// membership.
TEST_F(Acesso, DomainIsAskedOnlyWhenTheGroupIsNotLocal) {
    grupos.existentes = {"Korvo-Rel"};
    Tf_relat& j = Cria();
    EXPECT_TRUE(j.ExisteGrupoAcesso("Korvo-Rel"));
    ASSERT_EQ(grupos.procuras.size(), 1u);
    EXPECT_EQ(grupos.procuras[0].second, "");
    grupos.procuras.clear();
    grupos.existentes.clear();
    EXPECT_FALSE(j.ExisteGrupoAcesso("Korvo-Rel"));
    ASSERT_EQ(grupos.procuras.size(), 2u);
    EXPECT_EQ(grupos.procuras[1].second, "exemplo.local");
    EXPECT_FALSE(j.UsuarioNoGrupo(""));
}

// This test uses the real system groups, not the fake: the effective primary group is found under
// its own name and in upper case, and it appears among the process's groups.
TEST(GruposDoSistemaTest, FindsThePrimaryGroupAndNotARandomName) {
    const group* primario = getgrgid(getegid());
    ASSERT_NE(primario, nullptr);
    GroupProvider& grupos = GruposDoSistema();
    const std::string nome = primario->gr_name;
    EXPECT_TRUE(grupos.FindGroup(nome, ""));
    std::string outra_caixa = nome;
    for (char& c : outra_caixa) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(grupos.FindGroup(outra_caixa, ""));  // the scan compares case-blind
    // The random number makes it unlikely that the name matches a group that exists.
    std::mt19937_64 aleatorio(std::random_device{}());
    EXPECT_FALSE(grupos.FindGroup("korvo-nenhum-" + std::to_string(aleatorio()), ""));
    std::vector<std::string> meus;
    ASSERT_TRUE(grupos.ProcessGroups(meus));
    EXPECT_NE(std::find(meus.begin(), meus.end(), nome), meus.end());
}

TEST_F(Acesso, CardSwitchesOfConsultaCartao) {
    struct Caso {
        const char* conteudo;  // nullptr: no RELKORVO.INI
        bool mostra_38;
        bool mascara_70;
    };
    // Key 38 shows the card when it is 1. Key 70 turns masking off only for the exact text "1", so
    // "Sim" and "01" still mask. With no such section or no file, the card is hidden and masked.
    const Caso casos[] = {
        {"[ConsultaCartao]\r\n70=1\r\n", false, false},
        {"[ConsultaCartao]\r\n70=Sim\r\n", false, true},
        {"[ConsultaCartao]\r\n70=01\r\n", false, true},
        {"[ConsultaCartao]\r\n38=1\r\n", true, true},
        {"[ConsultaCartao]\r\n38=1\r\n70=1\r\n", true, false},
        {"[Geral]\r\n", false, true},
        {nullptr, false, true},
    };
    Tf_relat& j = Inicia();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.conteudo ? c.conteudo : "no file");
        // The window is reused across cases, so the file is removed first and an earlier case's
        // content cannot carry over.
        std::remove((raiz + "config/RELKORVO.INI").c_str());
        if (c.conteudo != nullptr) Escreve("config/RELKORVO.INI", c.conteudo);
        j.FormActivate();  // read at every activation
        EXPECT_EQ(j.Cartoes().mostra_cartao_38, c.mostra_38);
        EXPECT_EQ(j.Cartoes().mascara_cartao_70, c.mascara_70);
    }
}

}  // namespace
