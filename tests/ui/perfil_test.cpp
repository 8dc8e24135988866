#include "ui/perfil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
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

// A write the INI interface refuses (a value with a line break would add lines) or cannot make
// answers false and keeps its result code; the file keeps its bytes. Removing what is not there
// writes nothing and succeeds, even beside a folder that does not exist.
TEST_F(Perfil, AFailedWriteKeepsItsResultCode) {
    PerfilIni perfil(dir / "conf.ini");
    ASSERT_TRUE(perfil.EscreveTexto("S", "K", "v"));
    EXPECT_EQ(perfil.Falha(), 0);
    const std::string antes = zvtest::file_bytes(dir / "conf.ini");
    EXPECT_FALSE(perfil.EscreveTexto("S", "K", "h\n[Outra]\nK=evil"));
    EXPECT_EQ(perfil.Falha(), ZV_EINVAL);
    EXPECT_EQ(zvtest::file_bytes(dir / "conf.ini"), antes);
    PerfilIni sem_pasta(dir / "nao/existe.ini");
    EXPECT_TRUE(sem_pasta.ApagaSecao("S"));
    EXPECT_EQ(sem_pasta.Falha(), 0);
    EXPECT_FALSE(sem_pasta.EscreveTexto("S", "K", "v"));
    EXPECT_EQ(sem_pasta.Falha(), ZV_ENOENT);
}

// A file that a write creates gets 0644 in its create call, whatever the umask (002 is the
// service's): a member of the folder's group may read it, not change it. A file that exists
// keeps its mode.
TEST_F(Perfil, AFileAWriteCreatesIsNotWritableByTheGroup) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0770), 0);
    const std::string caminho = dir / "confcom.ini";
    const struct Caso {
        const char* nome;
        std::function<bool(PerfilIni&)> escreve;
    } casos[] = {
        {"EscreveTexto", [](PerfilIni& p) { return p.EscreveTexto("S", "K", "v"); }},
        {"EscreveInteiro", [](PerfilIni& p) { return p.EscreveInteiro("S", "N", 7); }},
        {"ApagaChave", [](PerfilIni& p) { return p.ApagaChave("S", "K"); }},
        {"ApagaSecao", [](PerfilIni& p) { return p.ApagaSecao("S"); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        unlink(caminho.c_str());
        PerfilIni perfil(caminho);
        const mode_t anterior = umask(002);
        const bool escreveu = c.escreve(perfil);
        umask(anterior);
        EXPECT_TRUE(escreveu);
        struct stat estado {};
        ASSERT_EQ(lstat(caminho.c_str(), &estado), 0);
        EXPECT_TRUE(S_ISREG(estado.st_mode));
        EXPECT_EQ(estado.st_mode & 07777, 0644u);
        EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(dir.path()), [&] {
                      if (open(caminho.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                      const int fd = open(caminho.c_str(), O_RDONLY);
                      return fd >= 0 && close(fd) == 0 ? 0 : 2;
                  }),
                  0);
    }
    ASSERT_EQ(chmod(caminho.c_str(), 0660), 0);
    ASSERT_TRUE(PerfilIni(caminho).EscreveTexto("S", "K", "w"));
    struct stat estado {};
    ASSERT_EQ(lstat(caminho.c_str(), &estado), 0);
    EXPECT_EQ(estado.st_mode & 07777, 0660u);
}

}  // namespace
