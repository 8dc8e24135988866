// TKorvoIni in a product root of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "linkset/korvoini.h"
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
