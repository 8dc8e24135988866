/*
 * Tests the configuration readers: general limits from config/vessa.ini, hex-encoded scrambled
 * addresses from comunic.ini, the general settings, and per-company settings with their fallbacks.
 * The fixture creates the config folders before each test. put writes a file and clears the ini
 * cache so the next read sees the new text. grava_registro writes the configuration record that a
 * company read needs. le_empresa resets a ConfiguracaoEmpresa and reads company EMP00001. After a
 * company read, a test frees e.Registro whenever it is set.
 */
#include "module/configuracao.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/korvo_path.h"
#include "runtime/scramblers.h"
#include "stores/company_record.h"
#include "support/child_process.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

// A product root that is also the working directory, with its config folders.
class Configuracao : public ::testing::Test {
  protected:
    zvtest::ProductRoot root{{.chdir = true}};

    void SetUp() override {
        // The folders are created with mode 0700 and mkdir's result is not checked; the permission
        // test later opens some of them to the group with chmod.
        for (const char* folder :
             {"config", "config/vessa", "config/empresas", "config/empresas/EMP00001"})
            mkdir((root / folder).c_str(), 0700);
    }
    void put(const std::string& name, const std::string& text) {
        zvtest::put_file(root / name, text);
        // Without this clear, a reader could answer from the cached text of an earlier put of the
        // same file.
        ZV_InifileCacheClear();
    }
    // Writes the company's configuration record.
    void grava_registro(const char* codigo) {
        BK_InfoEmpresa* registro = BK_InfoEmpresaAloca();
        ASSERT_NE(registro, nullptr);
        ASSERT_EQ(BK_InfoEmpresaAtribuiCodigo(registro, codigo), 0);
        // Defaults are filled after the code is set, and the record is written only once both
        // steps have run.
        BK_InfoEmpresaPadrao(registro);
        ASSERT_EQ(BK_EmpresaCnfGravar(BK_KorvoPath("/korvo/./config"), registro), 0);
        BK_InfoEmpresaLibera(registro);
    }
    // Reads the company EMP00001 into e; returns the result.
    int32_t le_empresa(ConfiguracaoEmpresa& e) {
        // Resetting first keeps values from a previous read out of the result; only Codigo is
        // filled before the read.
        e = ConfiguracaoEmpresa{};
        std::strcpy(e.Codigo, "EMP00001");
        // Across these tests, 0 is success, 1 means no configuration record exists, and 2 means
        // the establishment code is missing or too long.
        return LeConfiguracoesEmpresa(&e);
    }
};

// The address text as comunic.ini stores it: the scrambled bytes as hex.
std::string embaralhado(const std::string& texto, bool minusculas = false) {
    // The text's bytes are scrambled in place and each byte is printed as two hex digits, so a
    // 3-character text becomes 6 hex characters.
    std::vector<uint8_t> bytes(texto.begin(), texto.end());
    EmbaralhaTexto(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::string hex;
    char par[3];
    for (uint8_t b : bytes) {
        // par holds two digits plus the terminator that snprintf writes.
        std::snprintf(par, sizeof par, minusculas ? "%02x" : "%02X", b);
        hex += par;
    }
    return hex;
}

TEST_F(Configuracao, GeneralValuesAndTheirClamps) {
    struct Caso {
        const char* geral;
        int32_t max_threads, timeout, max_pdv, max_host;
    };
    // An empty [geral] gives the defaults 100, 35, 5, 5. maxthreads=40 still reads as 100, and a
    // timeout of 5 reads as 15. With 400 threads, maxTrataPdv=50 comes back as 20, while
    // maxTrataHost=7 is kept. Zero or negative limits become 1, and text that is not a number
    // keeps the defaults.
    const Caso casos[] = {
        {"", 100, 35, 5, 5},
        {"maxthreads=40\ntimeoutMsgAntiga=5\n", 100, 15, 5, 5},
        {"maxthreads=400\nmaxTrataPdv=50\nmaxTrataHost=7\n", 400, 35, 20, 7},
        {"maxTrataPdv=0\nmaxTrataHost=-3\ntimeoutMsgAntiga=60\n", 100, 60, 1, 1},
        {"maxthreads=abc\nmaxTrataPdv=x\n", 100, 35, 5, 5},
    };
    for (const Caso& caso : casos) {
        put("config/vessa.ini", std::string("[geral]\n") + caso.geral);
        // The thread count is read first because LeMaxTrata takes it as its second argument.
        const int32_t max_threads = LeMaxThreads();
        EXPECT_EQ(max_threads, caso.max_threads) << caso.geral;
        EXPECT_EQ(LeTimeoutMsgAntiga(), caso.timeout) << caso.geral;
        EXPECT_EQ(LeMaxTrata("maxTrataPdv", max_threads), caso.max_pdv) << caso.geral;
        EXPECT_EQ(LeMaxTrata("maxTrataHost", max_threads), caso.max_host) << caso.geral;
    }
}

TEST_F(Configuracao, ScrambledAddressesDecodeToTheirText) {
    char out[TAM_URL];
    const std::string url = "https://vessa.example/servico";
    // Upper- and lower-case hex must decode to the same text, and the return value is the decoded
    // length (29 here).
    for (bool minusculas : {false, true}) {
        EXPECT_EQ(DecodificaEndereco(embaralhado(url, minusculas).c_str(), out, sizeof out),
                  static_cast<int32_t>(url.size()));
        EXPECT_EQ(std::string(out), url);
    }
    // A decoded address longer than its field is cut to it.
    char curto[8];
    // An 8-byte buffer keeps 7 characters plus the terminator, and the return value is 7, not the
    // full 29.
    EXPECT_EQ(DecodificaEndereco(embaralhado(url).c_str(), curto, sizeof curto), 7);
    EXPECT_EQ(std::string(curto), url.substr(0, 7));
}

TEST_F(Configuracao, GeneralSettingsNeedAUrlOutsideSimulatorMode) {
    // With true the call succeeds without any comunic.ini; with false it fails when the file is
    // missing or when url= is empty.
    EXPECT_TRUE(LeConfiguracoesGerais(true));
    EXPECT_FALSE(LeConfiguracoesGerais(false));
    put("config/vessa/comunic.ini", "[webservice]\nurl=\n");
    EXPECT_FALSE(LeConfiguracoesGerais(false));

    // 250 characters is longer than the Proxy field, so only its first TAM_PROXY - 1 characters
    // are kept.
    const std::string proxy(250, 'p');
    put("config/vessa/comunic.ini",
        "[proxy]\nendereco=" + proxy + "\nporta=3128\n[webservice]\nurl=" +
            embaralhado("https://a.example/") + "\ncertificado=" + embaralhado("certs") + "\n");
    put("config/korvocfg.ini", "[Vessa]\nbloqueiodacargatabela=1\n[Config]\nHabilitaRavelHUB=1\n");
    ASSERT_TRUE(LeConfiguracoesGerais(false));
    // The pointer is read only after a successful call, and its fields reflect that call's files.
    const ConfiguracoesGerais* g = ObtemConfiguracoesGerais();
    EXPECT_EQ(g->BloqueioCargaTabela, 1);
    EXPECT_EQ(g->HabilitaRavelHub, 1);
    EXPECT_EQ(std::string(g->Proxy), proxy.substr(0, TAM_PROXY - 1));
    EXPECT_STREQ(g->PortaProxy, "3128");
    EXPECT_STREQ(g->Url, "https://a.example/");
    // With only url= in the file, UrlTerminal comes out equal to Url.
    EXPECT_STREQ(g->UrlTerminal, "https://a.example/");
    EXPECT_STREQ(g->Certificado, "certs");
}

TEST_F(Configuracao, EstablishmentCodeIsRequiredAndFitsThirtyTwoCharacters) {
    ConfiguracaoEmpresa e;
    // Without a record the result is 1 and Registro stays null, so there is nothing to free.
    EXPECT_EQ(le_empresa(e), 1);  // no configuration record yet
    EXPECT_EQ(e.Registro, nullptr);
    grava_registro("EMP00001");

    struct Caso {
        std::string ini;
        int32_t resultado;
        std::string codigo;
    };
    // A short code is left-padded with zeros to 32 characters (1234 becomes 28 zeros then 1234).
    // Exactly 32 digits are kept, 33 are refused with 2, and a file without CodigoEstabelecimento
    // is also 2. In both refusals the code stays empty.
    const Caso casos[] = {
        {"[Geral]\nCodigoEstabelecimento=1234\n", 0, std::string(28, '0') + "1234"},
        {"[Geral]\nCodigoEstabelecimento=" + std::string(32, '9') + "\n", 0, std::string(32, '9')},
        {"[Geral]\nCodigoEstabelecimento=" + std::string(33, '9') + "\n", 2, ""},
        {"[Geral]\nCodigoVessa=X\n", 2, ""},
    };
    for (const Caso& caso : casos) {
        put("config/empresas/EMP00001/vessa.ini", caso.ini);
        EXPECT_EQ(le_empresa(e), caso.resultado) << caso.ini;
        EXPECT_EQ(std::string(e.CodigoEstabelecimento), caso.codigo) << caso.ini;
        // Registro is set only on success, so it is freed each pass before the next read.
        EXPECT_EQ(e.Registro == nullptr, caso.resultado != 0) << caso.ini;
        if (e.Registro != nullptr) BK_InfoEmpresaLibera(e.Registro);
    }
}

// A company's settings as Linkset2 used to make them (folder 2775, file 0664) are open to the
// group: a member writes its own merchant code into the file or puts a file of its own in its
// place. Neither is read; the same file closed to the group is.
TEST_F(Configuracao, AVessaIniThatAMemberWroteOrCouldHaveWrittenIsNotRead) {
    grava_registro("EMP00001");
    // These folders were created 0700; 0755 lets the other user of the group reach the company
    // folder.
    for (const char* folder : {"", "config", "config/empresas"})
        ASSERT_EQ(chmod((root / folder).c_str(), 0755), 0);
    const std::string pasta = root / "config/empresas/EMP00001";
    const std::string arquivo = pasta + "/vessa.ini";
    const std::string do_membro = "[Geral]\nCodigoEstabelecimento=6666\n";
    // Each case gives the folder and file modes, the member's attempt, whether that attempt should
    // succeed, and the read's expected result and code.
    const struct {
        const char* nome;
        mode_t modo_pasta, modo_arquivo;
        bool (*ataque)(const std::string& arquivo, const std::string& texto);
        bool ataque_passa;
        int32_t resultado;
        std::string codigo;
    } casos[] = {
        {"the member rewrites the group-writable file",
         02775, 0664,
         [](const std::string& a, const std::string& t) {
             zvtest::put_file(a, t);
             return zvtest::file_bytes(a) == t;
         },
         true, 2, ""},
        {"the member puts a file of its own in the group-writable folder",
         02775, 0644,
         [](const std::string& a, const std::string& t) {
             if (unlink(a.c_str()) != 0) return false;
             zvtest::put_file(a, t);
             return zvtest::file_bytes(a) == t;
         },
         true, 2, ""},
        {"the same attempts on the service's own file and folder",
         0755, 0644,
         [](const std::string& a, const std::string& t) {
             if (unlink(a.c_str()) == 0) return true;
             zvtest::put_file(a, t);
             return zvtest::file_bytes(a) == t;
         },
         false, 0, std::string(28, '0') + "1234"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The previous case may have left a file owned by the member, so it is removed before a
        // fresh file is written.
        unlink(arquivo.c_str());
        put("config/empresas/EMP00001/vessa.ini", "[Geral]\nCodigoEstabelecimento=1234\n");
        ASSERT_EQ(chmod(pasta.c_str(), c.modo_pasta), 0);
        ASSERT_EQ(chmod(arquivo.c_str(), c.modo_arquivo), 0);
        // The lambda's success is mapped to exit status 0.
        const int ataque = zvtest::run_as_member(zvtest::group_of(root.path()), [&] {
            return c.ataque(arquivo, do_membro) ? 0 : 1;
        });
        EXPECT_EQ(ataque == 0, c.ataque_passa) << ataque;
        // The member wrote the file directly, without put, so the cache is cleared here.
        ZV_InifileCacheClear();
        ConfiguracaoEmpresa e;
        EXPECT_EQ(le_empresa(e), c.resultado);
        EXPECT_EQ(std::string(e.CodigoEstabelecimento), c.codigo);
        if (e.Registro != nullptr) BK_InfoEmpresaLibera(e.Registro);
    }
}

TEST_F(Configuracao, CompanyValuesFallBackToTheGeneralPlaces) {
    grava_registro("EMP00001");
    put("config/empresas/EMP00001/vessa.ini",
        "[Geral]\nCodigoEstabelecimento=1\nCodigoVessa=V1\n[TrnHabilitada]\nDebitoVista=0\n"
        "Cancelamento=-1\n");
    ConfiguracaoEmpresa e;
    ASSERT_EQ(le_empresa(e), 0);
    // With neither file naming it, NumeroParcelas is 99. An explicit 0 is kept, while
    // Cancelamento=-1 reads as 1.
    EXPECT_EQ(e.NumeroParcelas, 99);  // missing in both files
    EXPECT_EQ(e.DebitoVista, 0);
    EXPECT_EQ(e.Cancelamento, 1);
    EXPECT_STREQ(e.CodigoVessa, "V1");
    EXPECT_STREQ(e.AplicacaoEmv, "");
    BK_InfoEmpresaLibera(e.Registro);

    put("config/vessa.ini", "[TrnHabilitada]\nNumeroParcelas=12\nCancelamento=0\n");
    // The [EMP00001] values 255 and -1 are not used. Instead the values come from [Config] for
    // HabilitaTicketReduzido and from [Geral] for the other two, giving 1, 1 and 3.
    put("config/korvocfg.ini",
        "[EMP00001]\nHabilitaTicketReduzido=255\nBandeiraPadraoHabilitada=-1\nInfoCvmPDV=-1\n"
        "[Config]\nHabilitaTicketReduzido=1\n[Geral]\nBandeiraPadraoHabilitada=1\nInfoCvmPDV=3\n");
    put("config/empresas/EMP00001/vessa.ini", "[Geral]\nCodigoEstabelecimento=1\n");
    ASSERT_EQ(le_empresa(e), 0);
    EXPECT_EQ(e.NumeroParcelas, 12);
    EXPECT_EQ(e.Cancelamento, 0);
    EXPECT_EQ(e.HabilitaTicketReduzido, 1);
    EXPECT_EQ(e.BandeiraPadraoHabilitada, 1);
    EXPECT_EQ(e.InfoCvmPDV, 3);
    EXPECT_STREQ(e.CodigoVessa, "");  // optional: logged, left empty
    BK_InfoEmpresaLibera(e.Registro);

    // The company's own values win; the PIN-pad application comes from the module's folder
    // when the company file has none.
    put("config/korvocfg.ini", "[EMP00001]\nHabilitaTicketReduzido=0\nInfoCvmPDV=7\n");
    put("config/vessa/vessa.ini", "[Pinpad]\nAplicacaoEmv=ELAVON\n");
    ASSERT_EQ(le_empresa(e), 0);
    EXPECT_EQ(e.HabilitaTicketReduzido, 0);
    EXPECT_EQ(e.InfoCvmPDV, 7);
    // ELAVON from config/vessa/vessa.ini is mapped by CodigoAplicacaoEmv, the same mapping tested
    // below.
    EXPECT_STREQ(e.AplicacaoEmv, "06");
    BK_InfoEmpresaLibera(e.Registro);
}

TEST(CodigoAplicacaoEmv, MapsTheKnownWords) {
    // The words match regardless of case, and both Compartilhado and COMPARTILHADA give 04.
    // Unknown or empty words give an empty string, never a null pointer, since EXPECT_STREQ
    // compares them with "".
    const std::pair<const char*, const char*> casos[] = {
        {"ELAVON", "06"},        {"elavon", "06"}, {"Vessa", "08"}, {"Compartilhado", "04"},
        {"COMPARTILHADA", "04"}, {"Outra", ""},    {"", ""},
    };
    for (const auto& [palavra, codigo] : casos)
        EXPECT_STREQ(CodigoAplicacaoEmv(palavra), codigo) << palavra;
}

}  // namespace
