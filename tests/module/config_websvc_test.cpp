// The module's web services: seeding comunic.ini, the client start in both modes, the table of
// services with their contingency sets and CA chains, and posting to the loopback server over
// plain HTTP and TLS.
#include "module/config_websvc.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "module/configuracao.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "support/httpserver.h"
#include "support/product_root.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"
#include "support/testca.h"
#include "transport/wstls.h"

namespace {

// What the client logs and the attempts it reports, kept for assertions.
struct Registro {
    // The callbacks and the test's readers lock this before touching either list.
    std::mutex mutex;
    std::vector<std::string> linhas;
    std::vector<std::string> tentativas;  // "<url> <result>"
};
// Global so the plain-function callbacks can reach it. SetUp empties both lists before each test.
Registro g_registro;

// Keeps exactly tamanho bytes of the text, so a text with no NUL or with extra bytes is cut at
// that length.
void log_websvc(uint8_t, const char*, uint16_t tamanho, const char* texto) {
    std::lock_guard<std::mutex> lock(g_registro.mutex);
    g_registro.linhas.emplace_back(texto, tamanho);
}
// Returns the same level for every call during the whole run.
uint8_t nivel_websvc() {
    return 9;
}
// Records one entry per URL tried, with its numeric result, in the order the client reports them.
void tentativa(void*, WS_ATTEMPT a) {
    std::lock_guard<std::mutex> lock(g_registro.mutex);
    g_registro.tentativas.push_back(std::string(a.url) + " " + std::to_string(a.result));
}

class ConfigWebSvc : public ::testing::Test {
  protected:
    // The root becomes the current directory, so the module's relative config paths land inside
    // it.
    zvtest::ProductRoot root{{.chdir = true}};
    // Holds the module's message text. Tests compare it after each seeding or start call.
    char mensagem[TAM_MENSAGEM_WEBSVC] = {};

    void SetUp() override {
        // Undoes the module's one-time start, so every test can start the client again from
        // nothing.
        ReiniciaWebSvcParaTeste();
        std::lock_guard<std::mutex> lock(g_registro.mutex);
        g_registro.linhas.clear();
        g_registro.tentativas.clear();
        // config must exist beforehand. A successful seeding creates config/vessa beneath it.
        mkdir((root / "config").c_str(), 0700);
    }
    void TearDown() override {
        ReiniciaWebSvcParaTeste();
        // Removes the system CA file set by the TLS cases, so it does not carry over into later
        // tests.
        WS_TlsSetSystemCaFile(nullptr);
    }
    std::string comunic() const { return root / "config/vessa/comunic.ini"; }
    // Clears the ini cache after writing, so the next read sees the new contents and not earlier
    // cached values.
    void put(const std::string& name, const std::string& text) {
        mkdir((root / "config/vessa").c_str(), 0700);
        zvtest::put_file(root / name, text);
        ZV_InifileCacheClear();
    }
    // <ausente> is the default for a missing key, which lets tests tell an absent key from an
    // empty one.
    std::string valor(const char* secao, const char* chave) {
        char texto[1024];
        ZV_InifileGetString(secao, chave, "<ausente>", texto, sizeof texto, comunic().c_str());
        return texto;
    }
    // Requires uppercase hex in the stored value, then decodes it. Each byte takes two hex digits,
    // hence size/2 plus one for the NUL.
    std::string url(const char* chave) {
        const std::string hex = valor("webservice", chave);
        if (hex == "<ausente>") return hex;
        for (char c : hex) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << hex;
        std::vector<char> texto(hex.size() / 2 + 1);
        DecodificaUrl(hex.c_str(), texto.data());
        return texto.data();
    }
    // Seeds comunic.ini with only the address text, the optional logon text and the certificate
    // source. Every other argument is null.
    int32_t semeia(const char* url, const char* logon = nullptr, const char* certs = nullptr) {
        return LeConfiguracaoWebSvc("vessa", url, nullptr, logon, nullptr, nullptr, nullptr, certs,
                                    mensagem);
    }
    // Starts the client for module 265 with the recording callbacks. simulador picks the local
    // simulator mode, and pool is the connection pool size.
    int32_t inicia(int32_t simulador = 0, int32_t pool = 0) {
        return InicializaClienteWebSvc("vessa", 265, simulador, log_websvc, nivel_websvc, tentativa,
                                       pool, mensagem);
    }
    // Posts a small document to the service; the result.
    int32_t posta(const char* servico, const char* caminho) {
        const char documento[] = "<Document/>";
        WS_HTTP_BODY corpo = {documento, static_cast<int32_t>(std::strlen(documento)), "text/xml",
                              nullptr, 0};
        WS_HTTP_RESPONSE resposta = {};
        // The body is freed after every call, whatever rc is.
        const int32_t rc = EnviaRequisicaoWebSvc(servico, caminho, 5, &corpo, &resposta, nullptr);
        ZV_MemFree(resposta.body);
        return rc;
    }
    bool logou(const std::string& parte) {
        std::lock_guard<std::mutex> lock(g_registro.mutex);
        for (const std::string& linha : g_registro.linhas)
            if (linha.find(parte) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> tentativas() {
        std::lock_guard<std::mutex> lock(g_registro.mutex);
        return g_registro.tentativas;
    }
};

TEST_F(ConfigWebSvc, UrlsAreStoredScrambledInUpperCaseHex) {
    char hex[64];
    char texto[32];
    // The hex takes two uppercase digits per character, so 10 characters give 20. DecodificaUrl
    // returns 10 again and reads lowercase hex too.
    EXPECT_EQ(CodificaUrl("https://h/", hex), 20);
    EXPECT_EQ(std::string(hex).find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(DecodificaUrl(hex, texto), 10);
    EXPECT_STREQ(texto, "https://h/");
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(DecodificaUrl(hex, texto), 10);
    EXPECT_STREQ(texto, "https://h/");
}

// The address text splits at |. The first two parts become url and urlsecundario, and a third is
// dropped. The logon text fills urllogon and urllogonsecundario the same way, and a trailing |
// adds no entry.
TEST_F(ConfigWebSvc, SeedingSplitsTheAddressText) {
    struct Caso {
        const char* texto;
        const char* logon;
        std::string url, secundario, url_logon, logon_secundario;
    };
    const Caso casos[] = {
        {"https://a/|https://b/|https://c/", nullptr, "https://a/", "https://b/", "<ausente>",
         "<ausente>"},
        {"https://a/", "https://t/|https://u/|", "https://a/", "<ausente>", "https://t/",
         "https://u/"},
    };
    for (const Caso& caso : casos) {
        zvtest::remove_tree(root / "config/vessa");
        ZV_InifileCacheClear();
        ASSERT_EQ(semeia(caso.texto, caso.logon), 0) << mensagem;
        EXPECT_EQ(url("url"), caso.url);
        EXPECT_EQ(url("urlsecundario"), caso.secundario);
        EXPECT_EQ(url("urllogon"), caso.url_logon);
        EXPECT_EQ(url("urllogonsecundario"), caso.logon_secundario);
        // The file never holds the plain start of an address, only its hex form.
        EXPECT_EQ(zvtest::file_bytes(comunic()).find(std::string(caso.texto).substr(0, 4)),
                  std::string::npos);
    }
    // The third address is stored nowhere.
    ASSERT_EQ(semeia("https://a/|https://b/|https://c/"), 0);
    char hex[64];
    // Encodes the dropped address the way the file would hold it, so the search proves it is
    // absent.
    CodificaUrl("https://c/", hex);
    EXPECT_EQ(zvtest::file_bytes(comunic()).find(hex), std::string::npos);
}

// A null address fails with ZV_EINVAL and a message, and so does an empty service name. Neither
// call creates the file.
TEST_F(ConfigWebSvc, SeedingNeedsAServiceAndAnAddress) {
    EXPECT_EQ(LeConfiguracaoWebSvc("vessa", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, mensagem),
              ZV_EINVAL);
    EXPECT_STREQ(mensagem, "Nao foi fornecida uma URL de configuracao.");
    EXPECT_EQ(LeConfiguracaoWebSvc("", "https://a/", nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, mensagem),
              ZV_EINVAL);
    EXPECT_FALSE(zvtest::exists(comunic()));
}

// With versaoconfigurador set, seeding leaves the file exactly as it was and copies no
// certificates, even though every argument is given.
TEST_F(ConfigWebSvc, FileOfTheConfiguratorIsNeverRewritten) {
    const std::string texto = "[webservice]\nversaoconfigurador=1\nurl=00\n";
    put("config/vessa/comunic.ini", texto);
    zvtest::TempDir certs;
    zvtest::put_file(certs / "a.crt", "x");
    ASSERT_EQ(LeConfiguracaoWebSvc("vessa", "https://a/|https://b/", nullptr, "https://t/", nullptr,
                                   "proxy.local", "3128", certs.path().c_str(), mensagem),
              0);
    EXPECT_EQ(zvtest::file_bytes(comunic()), texto);
    EXPECT_FALSE(zvtest::exists(root / "config/vessa/certificado"));
}

TEST_F(ConfigWebSvc, CertificateFolderFollowsItsSource) {
    zvtest::TempDir vazia, duas;
    zvtest::put_file(duas / "a.crt", "A");
    zvtest::put_file(duas / "b.crt", "B");
    // A subfolder in the source is not copied: only the two files appear.
    mkdir((duas / "sub").c_str(), 0700);

    // Two files: both copied for each service, an older file gone, the keys set to 1.
    put("config/vessa/certificado/velho.crt", "V");
    ASSERT_EQ(semeia("https://a/", nullptr, duas.path().c_str()), 0);
    // Both the transaction folder and the logon folder get the same files.
    for (const char* pasta : {"config/vessa/certificado", "config/vessa/certificadologon"})
        EXPECT_EQ(zvtest::dir_entries(root / pasta), (std::vector<std::string>{"a.crt", "b.crt"}));
    EXPECT_EQ(zvtest::file_bytes(root / "config/vessa/certificado/b.crt"), "B");
    EXPECT_EQ(valor("webservice", "certificadohabilitado"), "1");
    EXPECT_EQ(valor("webservice", "certificadohabilitadologon"), "1");

    // An empty source removes the folders and the keys.
    ASSERT_EQ(semeia("https://a/", nullptr, vazia.path().c_str()), 0);
    EXPECT_FALSE(zvtest::exists(root / "config/vessa/certificado"));
    EXPECT_FALSE(zvtest::exists(root / "config/vessa/certificadologon"));
    EXPECT_EQ(valor("webservice", "certificadohabilitado"), "<ausente>");
    EXPECT_EQ(valor("webservice", "certificadohabilitadologon"), "<ausente>");
}

// Before any settings file exists, the start fails with ZV_ENOENT in both modes. Afterwards,
// posting or reading URLs fails with ERRO_WEBSVC_ESTADO, and a null log callback is refused as
// invalid.
TEST_F(ConfigWebSvc, StartNeedsTheSettingsFileAndHappensOnce) {
    for (int32_t simulador : {0, 1}) {
        EXPECT_EQ(inicia(simulador), ZV_ENOENT);
        EXPECT_STREQ(mensagem, "Arquivo de configuracao ausente.");
        ReiniciaWebSvcParaTeste();
    }
    EXPECT_EQ(posta("", "/Authorize"), ERRO_WEBSVC_ESTADO);
    EXPECT_EQ(LeUrlsWebSvc("", "", mensagem), ERRO_WEBSVC_ESTADO);
    EXPECT_STREQ(mensagem, "Necessario realizar inicializacao antes.");
    EXPECT_EQ(InicializaWebSvc("vessa", 265, 0, nullptr, nivel_websvc, tentativa, 0, mensagem),
              ZV_EINVAL);
    EXPECT_STREQ(mensagem, "Argumento invalido.");

    // A file with no primary url fails with ZV_ENODATA. The next call with the same file returns 0
    // and says the start was already made.
    put("config/vessa/comunic.ini", "[proxy]\nendereco=p\n");
    EXPECT_EQ(inicia(), ZV_ENODATA);
    EXPECT_STREQ(mensagem, "Arquivo de configuracao sem URL primaria configurada.");
    EXPECT_EQ(inicia(), 0);
    EXPECT_STREQ(mensagem, "Inicializacao ja realizada.");
}

// In simulator mode the address comes from simcomuhttp.ini, under the section named rede-0265 for
// module 265, and uses plain HTTP. The stored url is not used, and both the transaction and the
// logon sender reach the local server.
TEST_F(ConfigWebSvc, SimulatorTakesTheLocalHostOverPlainHttp) {
    httptest::Server servidor;
    put("config/vessa/comunic.ini", "[webservice]\nurl=00\n");
    zvtest::put_file(root / "config/simcomuhttp.ini",
                     "[rede-0265]\nporta=" + std::to_string(servidor.port()) + "\n");
    // simcomuhttp.ini is written directly, not through put, so the cache must be cleared here.
    ZV_InifileCacheClear();
    ASSERT_EQ(inicia(1), 0) << mensagem;
    const char documento[] = "<Document/>";
    // 11 is the length of the document.
    WS_HTTP_BODY corpo = {documento, 11, "text/xml", nullptr, 0};
    WS_HTTP_RESPONSE resposta = {};
    EXPECT_EQ(EnviaTransacaoWebSvc("/Authorize", 5, &corpo, &resposta, nullptr), 0);
    ZV_MemFree(resposta.body);
    resposta = {};
    EXPECT_EQ(EnviaLogonWebSvc("/Report", 5, &corpo, &resposta, nullptr), 0);
    ZV_MemFree(resposta.body);
    const auto pedidos = servidor.requests();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].requestLine(), "POST /Authorize HTTP/1.1");
    EXPECT_EQ(pedidos[1].requestLine(), "POST /Report HTTP/1.1");
}

TEST_F(ConfigWebSvc, SimulatorPortDefaultsToModulePlus2000) {
    put("config/vessa/comunic.ini", "[webservice]\n");
    zvtest::put_file(root / "config/simcomuhttp.ini", "[rede-0265]\nporta=0\n");
    ZV_InifileCacheClear();
    ASSERT_EQ(inicia(1), 0) << mensagem;
    // Nobody listens on that port; only the recorded attempt URL matters.
    posta("", "/Authorize");
    const auto feitas = tentativas();
    ASSERT_FALSE(feitas.empty());
    EXPECT_EQ(feitas[0].rfind("http://127.0.0.1:2265/Authorize ", 0), 0u) << feitas[0];
}

// Seeding without a logon text makes the logon service post to the transaction address. An unknown
// name falls back to the unnamed service, so both requests reach the same server.
TEST_F(ConfigWebSvc, LogonWithoutItsOwnAddressesUsesTheTransactionOnes) {
    httptest::Server servidor;
    ASSERT_EQ(semeia(servidor.url().c_str()), 0);
    ASSERT_EQ(inicia(), 0) << mensagem;
    EXPECT_EQ(posta(SERVICO_LOGON_WEBSVC, "/Report"), 0);
    EXPECT_EQ(posta("outro", "/Authorize"), 0);  // a name without entry: the unnamed service
    ASSERT_EQ(servidor.requests().size(), 2u);
    EXPECT_EQ(servidor.requests()[0].requestLine(), "POST /Report HTTP/1.1");
}

TEST_F(ConfigWebSvc, BlockedAddressIsPassedOverAndPoolsKeepConnections) {
    // Closing the server at the end of its scope frees the port, so a later connection there is
    // refused.
    std::string morto;  // a port that nobody listens on once its server is gone
    {
        httptest::Server fechado;
        morto = fechado.url();
    }
    httptest::Server servidor;
    ASSERT_EQ(semeia((morto + "|" + servidor.url()).c_str()), 0);
    // A pool of two lets the second post reuse the first connection.
    ASSERT_EQ(inicia(0, 2), 0) << mensagem;

    ASSERT_EQ(posta("", "/Authorize"), 0);
    ASSERT_EQ(posta("", "/Authorize"), 0);
    const auto feitas = tentativas();
    // The refused connection (-107) blocks the first address; one pass only, no rotation.
    ASSERT_EQ(feitas.size(), 3u);
    EXPECT_EQ(feitas[0], morto + "/Authorize -107");
    EXPECT_EQ(feitas[1], servidor.url() + "/Authorize 0");
    EXPECT_EQ(feitas[2], servidor.url() + "/Authorize 0");
    // A pool of two keeps the connection for the second request.
    EXPECT_EQ(servidor.connections(), 1);
}

// TLS at the loopback server: the CA chain of the certificate folder, the system's bundle for
// a service without one, and no exchange at all when a configured folder does not load.
class ConfigWebSvcTls : public ConfigWebSvc {
  protected:
    // Holds the test CA files for the fixture's lifetime.
    zvtest::TempDir material;
    testca::Files ca;
    void SetUp() override {
        ConfigWebSvc::SetUp();
        // Builds the CA chain, the CA folder and the host certificates of both CAs into material.
        ASSERT_EQ(testca::Make(material.path(), &ca), 0);
        // The system's bundle trusts neither test CA unless a case says so.
        WS_TlsSetSystemCaFile((material / "nenhum.crt").c_str());
    }
    // TLS server options with the host certificate and key from either the folder's CA or the
    // second CA.
    httptest::Options servidor(bool outra_ca) const {
        httptest::Options o;
        o.tls = true;
        o.certFile = outra_ca ? ca.otherHostCert : ca.hostCert;
        o.keyFile = outra_ca ? ca.otherHostKey : ca.hostKey;
        return o;
    }
};

TEST_F(ConfigWebSvcTls, HostIsVerifiedByTheServiceChain) {
    struct Caso {
        const char* nome;
        bool outra_ca;           // the server's certificate comes from the second CA
        const char* pasta;       // the certificate source: "ca", "lixo" (does not load) or ""
        const char* habilitado;  // certificadohabilitado written over the seeded value
        bool bundle_ca;          // the system's bundle holds the test CA
        bool respondido;
        const char* log;  // a text the failure logs
    };
    const Caso casos[] = {
        {"TestCaInTheFolder", false, "ca", nullptr, false, true, nullptr},
        {"ServerOfTheSecondCa", true, "ca", nullptr, false, false, "Falha no SSL"},
        {"FolderThatDoesNotLoad", false, "lixo", nullptr, true, false, "na carga do arquivo"},
        {"KeyZeroIgnoresTheFolder", false, "ca", "0", false, false, nullptr},
        {"NoFolderUsesTheSystemBundle", false, "", nullptr, true, true, nullptr},
        // The key left on with the folder gone: the system's bundle, and the log says so.
        {"EnabledFolderMissingSaysSo", false, "", "1", true, true,
         "certificado ausente: o host sera verificado pelas CAs do sistema."},
    };
    // A certificate file cut short, so a folder holding it fails to load.
    zvtest::TempDir lixo;
    zvtest::put_file(lixo / "quebrado.crt", "-----BEGIN CERTIFICATE-----\nAAAA\n");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A recording per case, so the audit check sees only this case's records.
        fwtest::SinkRecording gravacao;
        // Each case starts from a client that was never started and no seeded folder or key.
        ReiniciaWebSvcParaTeste();
        zvtest::remove_tree(root / "config/vessa");
        ZV_InifileCacheClear();
        {
            std::lock_guard<std::mutex> lock(g_registro.mutex);
            g_registro.linhas.clear();
        }
        WS_TlsSetSystemCaFile(caso.bundle_ca ? ca.caCert.c_str()
                                             : (material / "nenhum.crt").c_str());
        httptest::Server host(servidor(caso.outra_ca));
        const std::string origem = std::string(caso.pasta) == "ca"     ? ca.caFolder
                                   : std::string(caso.pasta) == "lixo" ? lixo.path()
                                                                       : "";
        ASSERT_EQ(semeia(host.url().c_str(), nullptr, origem.empty() ? nullptr : origem.c_str()),
                  0);
        // Overwrites the seeded key so its effect can be tested on its own. With 0 the folder is
        // ignored, and the system bundle, which here lacks the CA, refuses the host.
        if (caso.habilitado != nullptr)
            ZV_InifileWriteString("webservice", "certificadohabilitado", caso.habilitado,
                                  comunic().c_str());
        ASSERT_EQ(inicia(), 0) << mensagem;
        const int32_t rc = posta("", "/Authorize");
        // When verification fails, no request reaches the server and the post returns nonzero.
        if (caso.respondido) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(host.requests().size(), 1u);
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_TRUE(host.requests().empty());
        }
        if (caso.log != nullptr) {
            // The library's log, or the module's own (an audit record of type NUL).
            bool auditado = false;
            for (const fwtest::RoutedAudit& a : fwtest::Audits())
                auditado = auditado || a.data.find(caso.log) != std::string::npos;
            EXPECT_TRUE(logou(caso.log) || auditado) << caso.log;
        }
    }
}

// Pads with zeros to the width and returns the length written. A longer number is kept whole
// (123456 at width 4), and width 0 gives the bare digits.
TEST_F(ConfigWebSvc, ZeroFilledNumbers) {
    struct Caso {
        int64_t numero;
        int32_t largura;
        const char* texto;
    };
    const Caso casos[] = {{42, 6, "000042"}, {0, 3, "000"}, {123456, 4, "123456"}, {7, 0, "7"}};
    for (const Caso& caso : casos) {
        char out[32];
        EXPECT_EQ(FormataNumeroZeros(caso.numero, out, caso.largura),
                  static_cast<int32_t>(std::strlen(caso.texto)));
        EXPECT_STREQ(out, caso.texto);
    }
}

}  // namespace
