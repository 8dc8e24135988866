// TKorvoIni in a product root of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "linkset/korvoini.h"
#include "linkset/servicos.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/perfil.h"

namespace {

class KorvoIni : public ::testing::Test {
  protected:
    void SetUp() override { UsaIniDireto(); }
    zvtest::TempDir raiz_;
};

bool existe(const std::string& caminho) {
    struct stat estado {};
    return stat(caminho.c_str(), &estado) == 0;
}

TEST_F(KorvoIni, WritesGoToTheResolvedFileAndSection) {
    const struct Caso {
        const char* empresa;
        const char* modulo;
        const char* secao;
        const char* arquivo;  // under the root; nullptr: nothing written
        const char* bytes;
    } casos[] = {
        {"", "ABC\\Comunic", "WEBSERVICE", "config/ABC/Comunic.ini", "[webservice]\r\n  url=x\r\n"},
        {"00000001", "Vessa", "", "config/empresas/00000001/Vessa.ini", "[00000001]\r\n  url=x\r\n"},
        {"0000000123", "Vessa", "", "config/empresas/00000001/Vessa.ini", "[00000001]\r\n  url=x\r\n"},
        {"*", "Vessa", "", nullptr, nullptr},
        {"", "Vessa", "", nullptr, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.empresa) + " " + c.modulo + " " + c.secao);
        zvtest::TempDir raiz;
        // The IF's folder under config is the caller's to create.
        mkdir((raiz / "config").c_str(), 0700);
        mkdir((raiz / "config/ABC").c_str(), 0700);
        {
            TKorvoIni ini(raiz.path(), c.empresa, c.modulo);
            EXPECT_EQ(ini.GravaTexto(c.secao, "URL", "x"), c.arquivo != nullptr);
            EXPECT_EQ(ini.LeTexto(c.secao, "url", "padrao"), c.arquivo != nullptr ? "x" : "padrao");
            EXPECT_EQ(ini.ApagaChave(c.secao, "nada"), c.arquivo != nullptr);
        }
        if (c.arquivo != nullptr) {
            EXPECT_EQ(zvtest::file_bytes(raiz / c.arquivo), c.bytes);
        } else {
            EXPECT_EQ(zvtest::dir_entries(raiz / "config"), std::vector<std::string>{"ABC"});
        }
    }
}

TEST_F(KorvoIni, IntegersAndSectionsRoundTrip) {
    TKorvoIni ini(raiz_.path(), "", "Modulo");
    EXPECT_TRUE(ini.GravaInteiro("Proxy", "Porta", 8080));
    EXPECT_EQ(ini.LeInteiro("PROXY", "porta", 0), 8080);
    EXPECT_EQ(ini.LeInteiro("proxy", "falta", -1), -1);
    EXPECT_TRUE(ini.ApagaSecao("Proxy"));
    EXPECT_EQ(ini.LeInteiro("proxy", "porta", -1), -1);
}

// A write or delete the INI writer fails (config/ read-only, a value too long for one line)
// answers false and keeps the first failure, file and cause; the file stays as it was. A delete
// in a missing file is no write.
TEST_F(KorvoIni, AWriteThatFailsAnswersFalseAndKeepsTheFileAndTheCause) {
    TKorvoIni ini(raiz_.path(), "", "Modulo");
    ASSERT_TRUE(ini.GravaTexto("Geral", "chave", "1"));
    const std::string arquivo = raiz_ / "config/Modulo.ini";
    const std::string antes = zvtest::file_bytes(arquivo);
    EXPECT_FALSE(ini.GravaTexto("Geral", "longa", std::string(5000, 'v')));
    EXPECT_EQ(ini.FalhaGravacao().Arquivo, arquivo);
    EXPECT_EQ(ini.FalhaGravacao().Codigo, ZV_EINVAL);
    {
        zvtest::SyscallsPatch patch;
        patch->rename_at = zvtest::rename_at_by_path;
        patch->rename = [](const char*, const char*, unsigned int) {
            errno = EROFS;
            return -1;
        };
        EXPECT_FALSE(ini.GravaInteiro("Geral", "chave", 2));
        EXPECT_FALSE(ini.ApagaChave("Geral", "chave"));
        EXPECT_FALSE(ini.ApagaSecao("Geral"));
        EXPECT_EQ(ini.FalhaGravacao().Codigo, ZV_EINVAL);  // the first one kept
        ini.LimpaFalhaGravacao();
        EXPECT_FALSE(ini.ApagaSecao("Geral"));
        EXPECT_EQ(ini.FalhaGravacao().Arquivo, arquivo);
        EXPECT_EQ(ini.FalhaGravacao().Codigo, ZV_EROFS);
        ini.LimpaFalhaGravacao();
        TKorvoIni outro(raiz_.path(), "", "Falta");
        EXPECT_TRUE(outro.ApagaChave("Geral", "chave"));
        EXPECT_EQ(outro.FalhaGravacao().Codigo, 0);
    }
    EXPECT_EQ(zvtest::file_bytes(arquivo), antes);
    EXPECT_FALSE(zvtest::exists(raiz_ / "config/Falta.ini"));
}

TEST_F(KorvoIni, AnEmptyFileIsDeletedAtCreateAndDestroy) {
    mkdir((raiz_ / "config").c_str(), 0700);
    const std::string arquivo = raiz_ / "config/Vazio.ini";
    zvtest::put_file(arquivo, "");
    {
        TKorvoIni ini(raiz_.path(), "", "Vazio");
        EXPECT_FALSE(existe(arquivo));
        zvtest::put_file(arquivo, "");
    }
    EXPECT_FALSE(existe(arquivo));

    zvtest::put_file(arquivo, "[a]\nb=1\n");
    {
        TKorvoIni ini(raiz_.path(), "", "Vazio");
        EXPECT_TRUE(ini.VerificaArquivo("Vazio", ""));
        EXPECT_TRUE(ini.ApagaArquivo("Vazio", ""));
    }
    EXPECT_FALSE(existe(arquivo));
}

TEST_F(KorvoIni, CriaDiretoriosMakesTheCompanyFolders) {
    const std::string raiz = raiz_ / "nova";
    TKorvoIni ini(raiz, "12345678", "M");
    EXPECT_TRUE(ini.CriaDiretorios("12345678"));
    EXPECT_TRUE(existe(raiz + "/config/empresas/12345678"));
    EXPECT_TRUE(ini.CriaDiretorios(""));
}

mode_t modo_de(const std::string& caminho) {
    struct stat estado {};
    return lstat(caminho.c_str(), &estado) == 0 ? estado.st_mode & 07777 : 0u;
}

// The root and config that a write makes with the service's umask 002: a member of their group
// may enter and read them, not put a name of its own there (a settings file or a folder the
// switch would read). A root and config that exist keep their modes.
TEST_F(KorvoIni, TheRootAndConfigItMakesAreNotWritableByTheGroup) {
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0750), 0);
    const std::string raiz = raiz_ / "nova";
    const struct Caso {
        const char* nome;
        mode_t antes;   // of the root and config made before the write; 0: none made
        mode_t depois;
    } casos[] = {{"missing", 0, 0750}, {"existing, group-writable", 02775, 02775}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::remove_tree(raiz);
        if (c.antes != 0) {
            for (const std::string& p : {raiz, raiz + "/config"}) {
                ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
                ASSERT_EQ(chmod(p.c_str(), c.antes), 0);
            }
        }
        const mode_t anterior = umask(002);
        const bool gravou = TKorvoIni(raiz, "", "M").GravaTexto("Geral", "chave", "1");
        umask(anterior);
        EXPECT_TRUE(gravou);
        EXPECT_EQ(modo_de(raiz), c.depois);
        EXPECT_EQ(modo_de(raiz + "/config"), c.depois);
    }
    zvtest::remove_tree(raiz);
    ASSERT_TRUE(TKorvoIni(raiz, "", "M").GravaTexto("Geral", "chave", "1"));
    const std::string config = raiz + "/config";
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(config), [&] {
                  if (access((config + "/M.ini").c_str(), R_OK) != 0) return 1;
                  if (mkdir((config + "/empresas").c_str(), 0775) == 0 || errno != EACCES) return 2;
                  const int fd = open((config + "/confcom.ini").c_str(), O_WRONLY | O_CREAT, 0644);
                  if (fd >= 0 || errno != EACCES) return 3;
                  return mkdir((raiz + "/config2").c_str(), 0775) == 0 ? 4 : 0;
              }),
              0);
}

// The company's settings as a member of the root's group finds them (the root and config made
// group-writable, as a umask of 002 leaves them): it can neither change vessa.ini, nor remove,
// rename or replace it, nor put a file beside it; and a company folder it makes in place of
// ours (config itself being group-writable) gets no settings written into it.
TEST_F(KorvoIni, AMemberCannotReplaceOrAlterTheCompanySettings) {
    ASSERT_EQ(chmod(raiz_.path().c_str(), 0770), 0);
    ASSERT_EQ(mkdir((raiz_ / "config").c_str(), 0775), 0);
    ASSERT_EQ(chmod((raiz_ / "config").c_str(), 0775), 0);
    const std::string empresas = raiz_ / "config/empresas";
    const std::string pasta = empresas + "/00000001";
    const std::string arquivo = pasta + "/Vessa.ini";
    const mode_t umask_anterior = umask(002);
    TKorvoIni ini(raiz_.path(), "00000001", "Vessa");
    const bool gravou = ini.GravaTexto("", "CodigoEstabelecimento", "111");
    umask(umask_anterior);
    ASSERT_TRUE(gravou);
    EXPECT_EQ(modo_de(empresas), 0755u);
    EXPECT_EQ(modo_de(pasta), 0755u);
    EXPECT_EQ(modo_de(arquivo), 0644u);
    const std::string bytes = zvtest::file_bytes(arquivo);

    const gid_t grupo = zvtest::group_of(raiz_.path());
    EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                  if (open(arquivo.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                  if (unlink(arquivo.c_str()) == 0 || errno != EACCES) return 2;
                  if (rename(arquivo.c_str(), (pasta + "/x").c_str()) == 0) return 3;
                  if (open((pasta + "/x").c_str(), O_WRONLY | O_CREAT, 0644) >= 0) return 4;
                  if (rename(pasta.c_str(), (empresas + "/x").c_str()) == 0) return 5;
                  return 0;
              }),
              0);
    EXPECT_EQ(zvtest::file_bytes(arquivo), bytes);

    // config is group-writable here: the member puts empresas aside and makes its own.
    EXPECT_EQ(zvtest::run_as_member(grupo, [&] {
                  if (rename(empresas.c_str(), (raiz_ / "config/velha").c_str()) != 0) return 1;
                  if (mkdir(empresas.c_str(), 0775) != 0 || mkdir(pasta.c_str(), 0775) != 0)
                      return 2;
                  return 0;
              }),
              0);
    EXPECT_FALSE(ini.GravaTexto("", "CodigoEstabelecimento", "222"));
    EXPECT_EQ(zvtest::dir_entries(pasta), std::vector<std::string>{});
}

// Root writes a new company's settings in a root the member owns while the member exchanges
// config/ with a link to a folder of its own outside the root, in a loop: the company folders
// (config/empresas and one per turn) are made beneath config/'s descriptor as the member, never
// through the link (the member's folder stays empty), and nothing in the root is root's.
TEST_F(KorvoIni, CompanyFoldersRacingConfigExchangedWithALinkAreMadeOnlyInTheRoot) {
    zvtest::TempDir base;
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    const std::string raiz = base / "raiz";
    const std::string config = raiz + "/config";
    const std::string do_membro = base / "do_membro";
    const std::string ligada = raiz + "/ligada";
    for (const std::string& p : {raiz, config, do_membro}) {
        ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
        ASSERT_EQ(lchown(p.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
    }
    ASSERT_EQ(symlink(do_membro.c_str(), ligada.c_str()), 0);
    ASSERT_EQ(lchown(ligada.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
    const std::string raiz_antes = DiretorioRaiz();
    DefineDiretorioRaiz(raiz);
    constexpr int kVoltas = 60;
    int gravadas = 0;
    {
        zvtest::MemberLoop troca(
            zvtest::kMemberUid, [] { return 0; },
            [&] { renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE); });
        ASSERT_EQ(troca.Ready(), 0);
        for (int volta = 0; volta < kVoltas; ++volta) {
            char empresa[9];
            std::snprintf(empresa, sizeof empresa, "%08d", volta + 1);
            TKorvoIni ini(raiz, empresa, "Vessa");
            gravadas += ini.GravaTexto("", "CodigoEstabelecimento", "111") ? 1 : 0;
        }
    }
    DefineDiretorioRaiz(raiz_antes);
    struct stat estado {};
    ASSERT_EQ(lstat(config.c_str(), &estado), 0);
    if (S_ISLNK(estado.st_mode)) {
        ASSERT_EQ(renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, ligada.c_str(), RENAME_EXCHANGE), 0);
    }
    EXPECT_EQ(zvtest::dir_entries(do_membro), std::vector<std::string>{});
    EXPECT_GT(gravadas, 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
        ASSERT_EQ(lstat(e.path().c_str(), &estado), 0);
        EXPECT_EQ(estado.st_uid, zvtest::kMemberUid) << e.path();
        if (S_ISDIR(estado.st_mode)) {
            EXPECT_EQ(estado.st_mode & 07777, 0755u) << e.path();
        }
    }
}

// Settings left by an earlier version or planted where the group could once write: a file of
// ours that the group may write is written and loses the group's write, in a folder that loses
// it too; a member's file, or a link, under the name is neither read into the settings nor
// replaced, and the write answers false.
TEST_F(KorvoIni, AnExistingFileIsWrittenOnlyWhenItIsOurs) {
    const std::string pasta = raiz_ / "config/empresas/00000001";
    const std::string arquivo = pasta + "/Vessa.ini";
    const std::string vitima = raiz_ / "vitima.ini";
    const struct Caso {
        const char* nome;
        std::function<void()> prepara;
        bool grava;
        const char* bytes;   // of the file afterwards (through a link: of its target)
    } casos[] = {
        {"ours, group-writable",
         [&] {
             zvtest::put_file(arquivo, "[00000001]\r\ncodigo=1\r\n");
             chmod(arquivo.c_str(), 0664);
         },
         true, "[00000001]\r\ncodigo=2\r\n"},
        {"a member's",
         [&] {
             zvtest::put_file(arquivo, "[00000001]\r\ncodigo=999\r\n");
             ASSERT_EQ(chown(arquivo.c_str(), zvtest::kMemberUid, 0), 0);
         },
         false, "[00000001]\r\ncodigo=999\r\n"},
        {"a link",
         [&] {
             zvtest::put_file(vitima, "[00000001]\r\ncodigo=7\r\n");
             ASSERT_EQ(symlink(vitima.c_str(), arquivo.c_str()), 0);
         },
         false, "[00000001]\r\ncodigo=7\r\n"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        zvtest::remove_tree(raiz_ / "config");
        std::filesystem::create_directories(pasta);
        for (const std::string& p : {raiz_ / "config/empresas", pasta}) chmod(p.c_str(), 02775);
        c.prepara();
        {
            TKorvoIni ini(raiz_.path(), "00000001", "Vessa");
            EXPECT_EQ(ini.GravaTexto("", "codigo", "2"), c.grava);
        }
        EXPECT_EQ(zvtest::file_bytes(arquivo), c.bytes);
        EXPECT_EQ(modo_de(pasta), 02755u);
        if (c.grava) {
            EXPECT_EQ(modo_de(arquivo), 0644u);
        }
        EXPECT_EQ(zvtest::dir_entries(pasta), std::vector<std::string>{"Vessa.ini"});
    }
}

// A module or company that would leave its folder is refused: nothing is read, written, created
// or deleted, here or in the folders the name points at (a file of the same name waits next to
// the root, an empty one inside it).
TEST_F(KorvoIni, NamesThatLeaveTheirFolderTouchNothing) {
    const struct Caso {
        const char* empresa;
        const char* modulo;
    } casos[] = {
        {"", "..\\..\\vitima"},       {"", "../vitima"},        {"", "ABC\\..\\..\\..\\vitima"},
        {"", "AB\nC\\Comunic"},       {"", "ABC\\.\\Comunic"},  {"", "\\vitima"},
        {"", "ABC\\\\Comunic"},       {"", ".."},               {"", "AB\x7F" "C"},
        {"../../x", "Vessa"},         {"..", "Vessa"},          {"a/b", "Vessa"},
        {"a\tb", "Vessa"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.empresa) + " | " + c.modulo);
        zvtest::TempDir pai;
        const std::string raiz = pai / "raiz";
        mkdir(raiz.c_str(), 0700);
        mkdir((raiz + "/config").c_str(), 0700);
        zvtest::put_file(pai / "vitima.ini", "[webservice]\r\nurl=y\r\n");
        zvtest::put_file(raiz + "/config/vazio.ini", "");
        {
            TKorvoIni ini(raiz, c.empresa, c.modulo);
            EXPECT_FALSE(ini.GravaTexto("WEBSERVICE", "URL", "x"));
            EXPECT_EQ(ini.LeTexto("webservice", "url", "padrao"), "padrao");
            EXPECT_EQ(ini.LeInteiro("webservice", "url", -1), -1);
            EXPECT_FALSE(ini.ApagaChave("webservice", "url"));
            EXPECT_FALSE(ini.ApagaSecao("webservice"));
            EXPECT_FALSE(ini.VerificaArquivo(c.modulo, c.empresa));
            EXPECT_FALSE(ini.ApagaArquivo(c.modulo, c.empresa));
        }
        EXPECT_EQ(zvtest::file_bytes(pai / "vitima.ini"), "[webservice]\r\nurl=y\r\n");
        EXPECT_EQ(zvtest::dir_entries(raiz + "/config"), std::vector<std::string>{"vazio.ini"});
        EXPECT_EQ(zvtest::dir_entries(pai.path()), (std::vector<std::string>{"raiz", "vitima.ini"}));
    }
    TKorvoIni ini(raiz_.path(), "..", "M");
    EXPECT_FALSE(ini.CriaDiretorios(".."));
    EXPECT_FALSE(existe(raiz_ / "config"));
}

TEST(NomeDePasta, OnlyOneFolderLevelPasses) {
    for (const char* bom : {"ABC", "Banco Cem", "M.A.R.", "...", "Plant\343o Card", "a..b"})
        EXPECT_TRUE(NomeDePastaSeguro(bom)) << bom;
    for (const char* mau : {"", ".", "..", "a/b", "a\\b", "../x", "a\nb", "\x1F", "a\x7F"})
        EXPECT_FALSE(NomeDePastaSeguro(mau)) << mau;
}

}  // namespace
