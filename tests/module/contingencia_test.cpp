// Contingency address lists of vessa.ini: the joined list, the files they come from and the
// Latin-1 section name of the acceptor service.
#include "module/contingencia.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

// Each test gets its own product root with a config folder and a company folder EMP00001, and
// writes the vessa.ini files it needs into them.
class ContingenciaTest : public ::testing::Test {
  protected:
    zvtest::ProductRoot root{{.chdir = true}};

    void SetUp() override {
        mkdir((root / "config").c_str(), 0700);
        mkdir((root / "config/EMP00001").c_str(), 0700);
    }
    // Writes a file under the root and clears the ini cache, so the next LeContingencia reads the
    // new text and not a copy kept from an earlier write.
    void put(const std::string& name, const std::string& text) {
        zvtest::put_file(root / name, text);
        ZV_InifileCacheClear();
    }
};

// Two entries of the terminal service in Latin-1 section names too.
const std::string kDuasEntradas =
    "[Contingencia_terminal]\nTotal=2\nNum_Tentativas=3\nServico=Gestao\n"
    "[Contingencia_terminal_0001]\nNome=A\nNum_URLs=2\nURLs=https://a1/|https://a2/|\n"
    "[Contingencia_terminal_0002]\nNome=B\nNum_URLs=1\nURLs=https://b1/|\n";

TEST_F(ContingenciaTest, EntriesFollowThePrimaryInEntryOrder) {
    put("config/vessa.ini", kDuasEntradas);
    struct Caso {
        const char* primaria;
        const char* urls;
        int32_t num_urls;
    };
    // With a primary address it leads the joined list and counts in NumUrls: 1 + 2 (entry 0001) +
    // 1 (entry 0002) = 4. Without one, only the entries' 3 addresses are joined, in entry order.
    const Caso casos[] = {
        {"https://p/", "https://p/|https://a1/|https://a2/|https://b1/|", 4},
        {nullptr, "https://a1/|https://a2/|https://b1/|", 3},
    };
    for (const Caso& caso : casos) {
        Contingencia* lista = nullptr;
        ASSERT_EQ(LeContingencia("vessa.ini", nullptr, "terminal", caso.primaria, &lista), 0);
        ASSERT_NE(lista, nullptr);
        EXPECT_STREQ(lista->Urls, caso.urls);
        EXPECT_EQ(lista->NumUrls, caso.num_urls);
        EXPECT_EQ(lista->NumTentativas, 3);
        EXPECT_STREQ(lista->Servico, "Gestao");
        // The release takes the pointer's address, so each case starts again from a null list.
        LiberaContingencia(&lista);
        EXPECT_EQ(lista, nullptr);
    }
}

// No vessa.ini at all, general or company, answers ZV_ENOENT. A section without Total, or with
// Total=0, answers ZV_ENODATA. No list is handed back on any failure.
TEST_F(ContingenciaTest, MissingListsAndFiles) {
    Contingencia* lista = nullptr;
    EXPECT_EQ(LeContingencia("vessa.ini", nullptr, "terminal", "https://p/", &lista), ZV_ENOENT);
    EXPECT_EQ(LeContingencia("vessa.ini", "EMP00001", "terminal", "https://p/", &lista), ZV_ENOENT);
    put("config/vessa.ini", "[Contingencia_terminal]\nNum_Tentativas=3\n");
    EXPECT_EQ(LeContingencia("vessa.ini", nullptr, "terminal", "https://p/", &lista), ZV_ENODATA);
    put("config/vessa.ini", "[Contingencia_terminal]\nTotal=0\n");
    EXPECT_EQ(LeContingencia("vessa.ini", nullptr, "terminal", "https://p/", &lista), ZV_ENODATA);
    EXPECT_EQ(lista, nullptr);
}

// The company's own file wins when it has the section. EMP00002 has no file of its own, so its
// list comes from the general file.
TEST_F(ContingenciaTest, CompanyFileComesBeforeTheGeneralOne) {
    put("config/vessa.ini", kDuasEntradas);
    put("config/EMP00001/vessa.ini",
        "[Contingencia_terminal]\nTotal=1\n"
        "[Contingencia_terminal_0001]\nNum_URLs=1\nURLs=https://e1/|\n");
    Contingencia* lista = nullptr;
    ASSERT_EQ(LeContingencia("vessa.ini", "EMP00001", "terminal", "https://p/", &lista), 0);
    EXPECT_STREQ(lista->Urls, "https://p/|https://e1/|");
    LiberaContingencia(&lista);
    ASSERT_EQ(LeContingencia("vessa.ini", "EMP00002", "terminal", "https://p/", &lista), 0);
    EXPECT_STREQ(lista->Urls, "https://p/|https://a1/|https://a2/|https://b1/|");
    LiberaContingencia(&lista);
}

TEST_F(ContingenciaTest, AcceptorSectionIsFoundByItsLatin1Bytes) {
    // The section as the file holds it, in Latin-1 bytes; section names match without regard
    // to ASCII case only, so the letters around the two bytes may be upper case.
    const std::string secoes[] = {
        "Contingencia_transa\xE7\xF5"
        "es",
        "CONTINGENCIA_TRANSA\xE7\xF5"
        "ES"};
    // The service name is the Latin-1 spelling itself, so the section name built from it holds
    // those two bytes.
    EXPECT_EQ(std::string(SERVICO_CONTINGENCIA_TRANSACOES),
              "transa\xE7\xF5"
              "es");
    for (const std::string& secao : secoes) {
        // Each file also has an ASCII "Contingencia_transacoes" section with Total=1 and no entry.
        // The result p + t1 shows that the Latin-1 section is the one read.
        put("config/vessa.ini", "[" + secao + "]\nTotal=1\n[" + secao +
                                    "_0001]\nNum_URLs=1\nURLs=https://t1/|\n"
                                    "[Contingencia_transacoes]\nTotal=1\n");
        Contingencia* lista = nullptr;
        ASSERT_EQ(LeContingencia("vessa.ini", nullptr, SERVICO_CONTINGENCIA_TRANSACOES,
                                 "https://p/", &lista),
                  0)
            << secao;
        EXPECT_STREQ(lista->Urls, "https://p/|https://t1/|");
        EXPECT_EQ(lista->NumUrls, 2);
        LiberaContingencia(&lista);
    }
    // Upper-case Latin-1 letters and the UTF-8 spelling of the name are other sections.
    Contingencia* lista = nullptr;
    // Both spellings differ from the service's bytes in more than ASCII case, so no section
    // matches and the call answers ZV_ENODATA.
    for (const char* secao : {"CONTINGENCIA_TRANSA\xC7\xD5"
                              "ES",
                              "Contingencia_transa\xC3\xA7\xC3\xB5"
                              "es"}) {
        put("config/vessa.ini", std::string("[") + secao + "]\nTotal=1\n");
        EXPECT_EQ(LeContingencia("vessa.ini", nullptr, SERVICO_CONTINGENCIA_TRANSACOES,
                                 "https://p/", &lista),
                  ZV_ENODATA);
    }
}

}  // namespace
