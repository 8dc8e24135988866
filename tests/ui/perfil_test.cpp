#include "ui/perfil.h"

#include <gtest/gtest.h>

#include "runtime/inifile.h"
#include "support/temp_dir.h"

namespace {

class Perfil : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(UsaIniDireto(), 0); }
    zvtest::TempDir dir;
};

TEST_F(Perfil, ReadsTextsNumbersAndFlags) {
    zvtest::put_file(dir / "Conf.INI",
                     "[Geral]\r\nNome=Loja 1\r\nNum=42\r\nLixo=4x\r\nSim=1\r\nNao=0\r\n"
                     "[Outra]\r\nA=\r\n");
    // Found case-blind.
    const PerfilIni perfil(dir / "conf.ini");
    ASSERT_TRUE(perfil.Existe());
    struct Caso {
        const char* secao;
        const char* chave;
        const char* texto;    // LeTexto with default "d"
        int32_t numero;       // LeInteiro with default -1
        bool logico;          // LeLogico with default true
    };
    const Caso casos[] = {
        {"Geral", "Nome", "Loja 1", -1, true},
        {"geral", "NUM", "42", 42, true},
        {"Geral", "Lixo", "4x", -1, true},
        {"Geral", "Sim", "1", 1, true},
        {"Geral", "Nao", "0", 0, false},
        {"Outra", "A", "", -1, true},
        {"Geral", "Falta", "d", -1, true},
        {"Falta", "Nome", "d", -1, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.secao) + "/" + c.chave);
        EXPECT_EQ(perfil.LeTexto(c.secao, c.chave, "d"), c.texto);
        EXPECT_EQ(perfil.LeInteiro(c.secao, c.chave, -1), c.numero);
        EXPECT_EQ(perfil.LeLogico(c.secao, c.chave, true), c.logico);
    }
    EXPECT_EQ(perfil.Secoes(), (std::vector<std::string>{"Geral", "Outra"}));
    EXPECT_EQ(perfil.Chaves("Geral"),
              (std::vector<std::string>{"Nome", "Num", "Lixo", "Sim", "Nao"}));
    EXPECT_TRUE(perfil.ExisteSecao("OUTRA"));
    EXPECT_FALSE(perfil.ExisteSecao("Nenhuma"));
    EXPECT_TRUE(perfil.ExisteChave("geral", "nome"));
    EXPECT_FALSE(perfil.ExisteChave("Geral", "A"));
}

TEST_F(Perfil, WritesAndSeesOtherProgramsEditsAtOnce) {
    PerfilIni perfil(dir / "novo.ini");
    EXPECT_FALSE(perfil.Existe());
    EXPECT_EQ(perfil.LeTexto("S", "K", "padrao"), "padrao");
    ASSERT_TRUE(perfil.EscreveTexto("S", "K", "v1"));
    ASSERT_TRUE(perfil.EscreveInteiro("S", "N", 7));
    EXPECT_EQ(perfil.LeTexto("S", "K"), "v1");
    EXPECT_EQ(perfil.LeInteiro("S", "N", 0), 7);
    // Another program rewrites the file: the next read shows it.
    zvtest::put_file(dir / "novo.ini", "[S]\nK=v2\n");
    EXPECT_EQ(perfil.LeTexto("S", "K"), "v2");
    ASSERT_TRUE(perfil.ApagaChave("S", "K"));
    EXPECT_EQ(perfil.LeTexto("S", "K", "x"), "x");
    ASSERT_TRUE(perfil.EscreveTexto("T", "A", "1"));
    ASSERT_TRUE(perfil.ApagaSecao("T"));
    EXPECT_FALSE(perfil.ExisteSecao("T"));
}

}  // namespace
