// libmemseal.so loaded by name: its look-up rules, its table of open files, and agreement with
// the framework's reader of the same secure files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/secureini.h"
#include "linkset/memseal.h"
#include "support/temp_dir.h"

namespace {

// Every test scrambles and opens with this one password; OpensFailAsDocumented shows that a
// shorter password, or a null one, makes AbrirArquivo fail.
constexpr const char* kSenha = "90902424";

// Writes texto scrambled with senha to caminho.
void grava_seguro(const std::string& caminho, std::string texto, const char* senha = kSenha) {
    // texto is taken by value, so the scrambling changes only this copy and the caller's string
    // stays plain; the size is cast to the uint32_t the scrambler takes.
    BK_IniSegEmbaralha(texto.data(), static_cast<uint32_t>(texto.size()), senha);
    zvtest::put_file(caminho, texto);
}

// Each test gets its own temporary directory and loads the library by name in SetUp. The handle
// numbering in OpensFailAsDocumented expects the table of open files to be empty when a test
// starts.
class Memseal : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so an unresolved one makes dlopen fail here. The
        // ASSERT then stops the test body from running.
        modulo_ = dlopen(KORVO_MEMSEAL_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(modulo_, nullptr) << dlerror();
        // Only these three entry points are called. The four names below are only checked for
        // presence, and EXPECT_NE reports a missing one without stopping the test.
        abre = reinterpret_cast<MemsealAbreFn>(dlsym(modulo_, "AbrirArquivo"));
        fecha = reinterpret_cast<MemsealFechaFn>(dlsym(modulo_, "FecharArquivo"));
        le = reinterpret_cast<MemsealLeVarFn>(dlsym(modulo_, "LerArquivoVar"));
        ASSERT_TRUE(abre && fecha && le);
        for (const char* nome : {"Memseal", "OpMem", "LerArquivoSecs", "EscreverArquivoVar"})
            EXPECT_NE(dlsym(modulo_, nome), nullptr) << nome;
    }
    void TearDown() override {
        // TearDown still runs when an ASSERT in SetUp failed, and modulo_ is null in that case.
        if (modulo_ != nullptr) dlclose(modulo_);
    }

    // The buffer is filled with 'x' and holds no zero byte, so the string built from it ends at
    // the value only if LerArquivoVar writes its own terminator. A negative count becomes
    // "<erro>", which no expected value equals, so an error return fails the comparison.
    std::string le_valor(int16_t handle, const char* secao, const char* chave,
                         const char* padrao, int16_t* tamanho = nullptr) {
        std::vector<char> resultado(kMemsealMaxValor + 1, 'x');
        const int16_t n = le(handle, secao, chave, resultado.data(), padrao);
        if (tamanho != nullptr) *tamanho = n;
        return n < 0 ? std::string("<erro>") : std::string(resultado.data());
    }

    zvtest::TempDir dir_;
    void* modulo_ = nullptr;
    MemsealAbreFn abre = nullptr;
    MemsealFechaFn fecha = nullptr;
    MemsealLeVarFn le = nullptr;
};

TEST_F(Memseal, LerArquivoVarFollowsTheLookUpRules) {
    const std::string arquivo = dir_ / "teste.bin";
    // The text mixes "\r\n" and "\n" line ends and starts with a comment line before any section,
    // so the reader must accept both line ends and skip text outside a section.
    grava_seguro(arquivo,
                 "; cabecalho\r\n"
                 "[Geral]\r\n"
                 "MaximoRedes=10\r\n"
                 ";Chave=comentada\r\n"
                 "   Chave   =    valor com = dentro   \r\n"
                 "Url=http://h/p?a=b\r\n"
                 "SemIgual\r\n"
                 "[Outra]\n"
                 "chave=da outra\n"
                 "Vazia=\n");
    const int16_t h = abre(arquivo.c_str(), kSenha);
    ASSERT_GE(h, 0);
    struct Caso {
        const char* secao;
        const char* chave;
        const char* padrao;
        const char* esperado;
    } casos[] = {
        {"geral", "maximoredes", "0", "10"},           // section and key case-blind
        {"GERAL", "chave", "", "valor com = dentro"},  // ";" line skipped, blanks, "=" inside
        {"Geral", "Url", "", "http://h/p?a=b"},        // value after the first "="
        {"Geral", "Max", "", "10"},                    // key matched on the line's first characters
        {"Geral", "SemIgual", "def", "def"},           // a line without "=" is no key
        {"Geral", "Ausente", "def", "def"},            // absent key: the default
        {"Geral", "Ausente", nullptr, ""},
        {"Nenhuma", "Chave", "def", "def"},            // absent section: the default
        {"OUTRA", "Chave", "", "da outra"},            // the next section's own key
        {"Outra", "MaximoRedes", "def", "def"},        // keys of another section are not seen
        {"Outra", "Vazia", "def", ""},                 // an empty value is a value
    };
    for (const Caso& c : casos) {
        int16_t n = 0;
        EXPECT_EQ(le_valor(h, c.secao, c.chave, c.padrao, &n), c.esperado)
            << c.secao << "/" << c.chave;
        // The count returned is the length of what was copied, default included: "10" gives 2, the
        // default "def" gives 3, and a null default gives "" and 0.
        EXPECT_EQ(n, static_cast<int16_t>(std::string(c.esperado).size()));
    }
    // A null section returns -1 instead of the default, and so does the handle -1.
    EXPECT_EQ(le(h, nullptr, "x", nullptr, nullptr), -1);
    EXPECT_EQ(le(-1, "Geral", "Chave", nullptr, nullptr), -1);
    // Closing returns 0 for an open handle and -1 for one that is not.
    EXPECT_EQ(fecha(h), 0);
    EXPECT_EQ(fecha(-1), -1);
    // A closed handle gives the default.
    EXPECT_EQ(le_valor(h, "Geral", "MaximoRedes", "def"), "def");
}

TEST_F(Memseal, LongValuesAreCutToTheResultBuffer) {
    const std::string arquivo = dir_ / "longo.bin";
    // The value is 5000 bytes, so it is longer than the result buffer.
    grava_seguro(arquivo, "[s]\nk=" + std::string(5000, 'v') + "\n");
    const int16_t h = abre(arquivo.c_str(), kSenha);
    ASSERT_GE(h, 0);
    int16_t n = 0;
    // The value is cut to kMemsealMaxValor characters, and the count reports the cut length. The
    // extra byte le_valor allocates leaves room for the terminator.
    EXPECT_EQ(le_valor(h, "s", "k", "", &n), std::string(kMemsealMaxValor, 'v'));
    EXPECT_EQ(n, kMemsealMaxValor);
    fecha(h);
}

TEST_F(Memseal, OpensFailAsDocumented) {
    const std::string arquivo = dir_ / "a.bin";
    grava_seguro(arquivo, "[s]\nk=v\n");
    // A missing file, a wrong password and a null password all give -2, which tells them apart
    // from the -1 of a full table.
    EXPECT_EQ(abre((dir_ / "falta.bin").c_str(), kSenha), -2);
    EXPECT_EQ(abre(arquivo.c_str(), "1234567"), -2);
    EXPECT_EQ(abre(arquivo.c_str(), nullptr), -2);

    std::vector<int16_t> handles;
    // Handles are given in order from 0 while the table fills.
    for (int i = 0; i < kMemsealMaxArquivos; ++i) {
        const int16_t h = abre(arquivo.c_str(), kSenha);
        ASSERT_EQ(h, i);
        handles.push_back(h);
    }
    EXPECT_EQ(abre(arquivo.c_str(), kSenha), -1);  // beyond the 256 held
    EXPECT_EQ(fecha(handles[100]), 0);
    EXPECT_EQ(abre(arquivo.c_str(), kSenha), 100);  // a freed handle is used again
    // handles[100] still holds 100, and that number was given again above, so this loop also
    // closes the reopened file.
    for (int16_t h : handles) fecha(h);
}

// A network list written by the framework's writer reads the same through libmemseal.so as
// through the framework's reader.
TEST_F(Memseal, ReadsWhatTheFrameworkWritesAsTheFrameworkReadsIt) {
    const std::string plano = dir_ / "plano.ini";
    const std::string cifrado = dir_ / "Linkset.bin";
    // The plain file is written with the framework's writer. The byte \xEA is outside ASCII, so
    // both readers must return the same bytes for it.
    zvtest::put_file(plano,
                     "[geral]\nMaximoRedes=3\nMaximoIFS=2\n"
                     "[redes]\n001=Rede Um\n002=#\n003=Rede Tr\xEAs\n"
                     "[IFS]\n001=Banrisul S.A.\n002=TICKET ACCOR SERVICE\n"
                     "[LABEL]\n001=Banri\n");
    // BK_IniSegGravaArquivo and BK_IniSegAbreTemp both return 1 on success.
    ASSERT_EQ(BK_IniSegGravaArquivo(plano.c_str(), cifrado.c_str(), kSenha), 1);

    void* framework = nullptr;
    ASSERT_EQ(BK_IniSegAbreTemp(&framework, cifrado.c_str(), kSenha), 1);
    const int16_t h = abre(cifrado.c_str(), kSenha);
    ASSERT_GE(h, 0);
    // The section names are in mixed case. "label/002" is absent, so both readers must give the
    // "#" default, while "redes/002" holds "#" as a real value.
    const char* pares[][2] = {{"GERAL", "MaximoRedes"}, {"geral", "MaximoIFS"}, {"REDES", "001"},
                              {"redes", "002"},         {"Redes", "003"},     {"ifs", "001"},
                              {"IFS", "002"},           {"label", "001"},     {"label", "002"}};
    for (const auto& par : pares) {
        char esperado[256];
        // The framework's reader fills a 256-byte array, and its text is compared with the
        // std::string from le_valor.
        BK_IniSegLeString(par[0], par[1], "#", esperado, sizeof esperado, framework);
        EXPECT_EQ(le_valor(h, par[0], par[1], "#"), esperado) << par[0] << "/" << par[1];
    }
    fecha(h);
    BK_IniSegFecha(&framework);
}

}  // namespace
