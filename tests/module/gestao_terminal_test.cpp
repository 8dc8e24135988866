// The terminal-management documents against the fake Vessa host: the status report and the
// table request, the version check, the table file tabelas.tmp with its lines, counts and
// assinatura, the refusals, and the file loaded by the host-table loader.
#include "module/gestao_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "empresa_fixture.h"
#include "module/config_websvc.h"
#include "module/configuracao.h"
#include "module/documentos_host.h"
#include "module/empresa_modulo.h"
#include "module/nivel_audit.h"
#include "module/tabelas_host.h"
#include "module/troca_host.h"
#include "runtime/errors.h"
#include "runtime/fileutil.h"
#include "runtime/filesys.h"
#include "runtime/inifile.h"
#include "support/child_process.h"
#include "support/tabelas_ini.h"
#include "support/temp_dir.h"
#include "support/vessahost.h"
#include "vessa_simulado.h"

namespace {

namespace fs = std::filesystem;
using vessatest::Reply;

// The company code every test works with: SetUp registers it on the host, and its table files live
// in config/vessa/<code> under the temporary root.
constexpr const char kEmpresa[] = "EMPR0001";

// Binary mode keeps CR LF line ends as they are, so byte-for-byte comparisons of tabelas.ini see
// every character the code wrote.
std::string le_arquivo(const fs::path& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True only when an audit entry's data equals the whole text, not when it merely contains it; the
// tests that call it keep a fwtest::SinkRecording alive across the exchange.
bool registrou(const std::string& parte) {
    for (const auto& a : fwtest::Audits())
        if (a.data == parte) return true;
    return false;
}

// SetUp registers the company on the host and loads its copy into empresa; TearDown releases that
// copy and resets the web-service client before the base fixture's own cleanup.
class GestaoTerminal : public emptest::EmpresaFixture {
  protected:
    vessatest::VessaHost host;
    RegistroTrn registro{};

    void SetUp() override {
        EmpresaFixture::SetUp();
        // ASSERT_NO_FATAL_FAILURE stops SetUp when the helper's own assertions failed, before the
        // company is looked up.
        ASSERT_NO_FATAL_FAILURE(empresa_no_host(kEmpresa, host));
        // ObtemEmpresa gives 1 when the company exists; the copy it fills must be released, which
        // TearDown does with LiberaCopiaEmpresa.
        ASSERT_EQ(ObtemEmpresa(kEmpresa, &empresa), 1);
    }
    void TearDown() override {
        LiberaCopiaEmpresa(&empresa);
        ReiniciaWebSvcParaTeste();
        EmpresaFixture::TearDown();
    }    void versoes(const char* aid, const char* chaves, const char* bins, const char* bandeiras) {
        std::strcpy(empresa.Tabelas.VersaoAid, aid);
        std::strcpy(empresa.Tabelas.VersaoChaves, chaves);
        std::strcpy(empresa.Tabelas.VersaoBins, bins);
        std::strcpy(empresa.Tabelas.VersaoBandeiras, bandeiras);
    }
    // One document function with the host data of the company.
    template <typename Funcao>
    int32_t troca(Funcao funcao, RespostaHost* resposta) {
        // Each call builds a fresh exchange on the fixture's record, so no state of an earlier
        // exchange carries over.
        TrocaHost t{&registro, nullptr, 0, 5, 5000};
        auto dados = std::make_unique<DadosMsgHost>();
        // A fixed creation time and fixed identifiers let request bodies be compared with literal
        // XML; the same time comes back split into DATA_TABELA and HORA_TABELA.
        std::strcpy(dados->DataHoraCriacao, "2026-03-03T14:15:16");
        std::strcpy(dados->IdEstabelecimento, "00000000000000000000000000012345");
        std::strcpy(dados->CodigoVessa, "VESSA0001");
        // Zeroing the answer first means FlagCarga and DataHora read 0 and empty unless the
        // document function sets them.
        std::memset(resposta, 0, sizeof *resposta);
        // The function gets the fixture's own company copy, so the versions it takes from the plan
        // show in empresa.Tabelas afterwards.
        return funcao(&t, dados.get(), resposta, &empresa);
    }
    int32_t status_report(RespostaHost* resposta) { return troca(EnviaStatusReport, resposta); }
    int32_t pedido_tabelas(RespostaHost* resposta) { return troca(EnviaPedidoTabelas, resposta); }

    // Path of a company file; arquivo("") gives the company folder itself, which the umask test
    // changes with chmod.
    fs::path arquivo(const char* nome) const {
        return fs::path(root_.path()) / "config/vessa" / kEmpresa / nome;
    }
    // An empty default makes a missing key and an empty value read alike, which the assinatura
    // checks rely on; values longer than 1023 characters would be cut.
    std::string valor(const char* secao, const char* chave, const char* nome = "tabelas.tmp") {
        char texto[1024];
        ZV_InifileGetString(secao, chave, "", texto, sizeof texto, arquivo(nome).c_str());
        return texto;
    }

    // The company copy that SetUp loads; tests change its versions, load flag and opening state
    // directly.
    EmpresaModulo empresa{};
    std::unique_ptr<RespostaHost> resposta = std::make_unique<RespostaHost>();
};

// ---- Requests -------------------------------------------------------------------------------

TEST_F(GestaoTerminal, StatusReportAsksForTheManagementPlan) {
    ASSERT_EQ(status_report(resposta.get()), 0);
    const auto pedidos = host.requests();
    ASSERT_EQ(pedidos.size(), 1u);
    const vessatest::Request& p = pedidos[0];
    EXPECT_EQ(p.path, "/Report");
    EXPECT_EQ(p.contentType.substr(0, 8), "text/xml");
    EXPECT_EQ(p.rootNamespace, "urn:StatusReportV02.1");
    // The body must match byte for byte: DwnldTrf false, exchange id 1, the fixed time and
    // identifiers, and one required data set of type MGTP.
    EXPECT_EQ(p.body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<Document xmlns=\"urn:StatusReportV02.1\"><StsRpt>"
              "<Hdr><DwnldTrf>false</DwnldTrf><FrmtVrsn>2.0</FrmtVrsn><XchgId>1</XchgId>"
              "<CreDtTm>2026-03-03T14:15:16</CreDtTm></Hdr>"
              "<StsRpt><POIId><Id>00000000000000000000000000012345</Id></POIId>"
              "<DataSet><Id><Tp>STRP</Tp></Id><Cntt>"
              "<POICmpnt><Tp>MRPR</Tp><Id><PrvdrId>VESSACODE</PrvdrId><Id>VESSA0001</Id></Id>"
              "</POICmpnt>"
              "<DataSetReqrd><Id><Tp>MGTP</Tp></Id></DataSetReqrd>"
              "</Cntt></DataSet></StsRpt></StsRpt></Document>");
}

// One STRP data set per held version, always in the order AIDS, CAPKS, BINS, CARDBRANDS, whatever
// the field order in the company.
TEST_F(GestaoTerminal, TableRequestAsksForEachHeldVersionInOrder) {
    struct Caso {
        const char* versoes[4];  // AIDS, CAPKS, BINS, CARDBRANDS
        const char* corpo;
    };
    const Caso casos[] = {
        {{"00000003", "00000004", "00000001", "00000002"},
         "<DataSet><Id><Tp>STRP</Tp></Id><Cntt><DataSetReqrd><Id><Nm>AIDS</Nm><Tp>TRPR</Tp>"
         "<Vrsn>00000003</Vrsn></Id></DataSetReqrd></Cntt></DataSet>"
         "<DataSet><Id><Tp>STRP</Tp></Id><Cntt><DataSetReqrd><Id><Nm>CAPKS</Nm><Tp>TRPR</Tp>"
         "<Vrsn>00000004</Vrsn></Id></DataSetReqrd></Cntt></DataSet>"
         "<DataSet><Id><Tp>STRP</Tp></Id><Cntt><DataSetReqrd><Id><Nm>BINS</Nm><Tp>TRPR</Tp>"
         "<Vrsn>00000001</Vrsn></Id></DataSetReqrd></Cntt></DataSet>"
         "<DataSet><Id><Tp>STRP</Tp></Id><Cntt><DataSetReqrd><Id><Nm>CARDBRANDS</Nm>"
         "<Tp>TRPR</Tp><Vrsn>00000002</Vrsn></Id></DataSetReqrd></Cntt></DataSet>"},
        {{"", "00000004", "", "00000002"},
         "<DataSet><Id><Tp>STRP</Tp></Id><Cntt><DataSetReqrd><Id><Nm>CAPKS</Nm><Tp>TRPR</Tp>"
         "<Vrsn>00000004</Vrsn></Id></DataSetReqrd></Cntt></DataSet>"
         "<DataSet><Id><Tp>STRP</Tp></Id><Cntt><DataSetReqrd><Id><Nm>CARDBRANDS</Nm>"
         "<Tp>TRPR</Tp><Vrsn>00000002</Vrsn></Id></DataSetReqrd></Cntt></DataSet>"},
    };
    // Both cases run in one fixture, so only the newest request, back(), is checked; the second
    // case shows empty versions are dropped, not sent blank.
    for (const Caso& caso : casos) {
        versoes(caso.versoes[0], caso.versoes[1], caso.versoes[2], caso.versoes[3]);
        ASSERT_EQ(pedido_tabelas(resposta.get()), 0);
        const vessatest::Request p = host.requests().back();
        EXPECT_EQ(p.path, "/Report");
        // Unlike the status report, this header carries only FrmtVrsn and CreDtTm.
        EXPECT_EQ(p.body,
                  std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                              "<Document xmlns=\"urn:StatusReportV02.1\"><StsRpt>"
                              "<Hdr><FrmtVrsn>2.0</FrmtVrsn><CreDtTm>2026-03-03T14:15:16</CreDtTm>"
                              "</Hdr><StsRpt><POIId><Id>00000000000000000000000000012345</Id>"
                              "</POIId>") +
                      caso.corpo + "</StsRpt></StsRpt></Document>");
    }
}

// ---- Versions -------------------------------------------------------------------------------

TEST_F(GestaoTerminal, DownloadFlagFollowsThePlanAndTheVersions) {
    struct Caso {
        const char* nome;
        std::string korvocfg;
        const char* dwnld_trf;
        bool mesmas_versoes;
        int32_t carga_pdv;  // the company's table-load flag
        int32_t flag;
    };
    // Read across: DwnldTrf false gives 0; equal versions give 0 unless the company asks for a
    // load and the config does not block it; a changed version gives 1 even when blocked, as this
    // company has no tables loaded.
    const Caso casos[] = {
        {"PlanWithoutDownload", "", "false", false, 0, 0},
        {"SameVersions", "", "true", true, 0, 0},
        {"SameVersionsPdvLoad", "", "true", true, 1, 1},
        {"SameVersionsPdvLoadBlocked", "[Vessa]\nbloqueiodacargatabela=1\n", "true", true, 1, 0},
        {"ChangedVersion", "", "true", false, 0, 1},
        {"ChangedVersionBlockedWithoutTables", "[Vessa]\nbloqueiodacargatabela=1\n", "true",
         false, 0, 1},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case rewrites the config, removes tabelas.tmp and clears the ini cache, so neither
        // a file nor cached values of an earlier case decide this one.
        configura(caso.korvocfg);
        fs::remove(arquivo("tabelas.tmp"));
        ZV_InifileCacheClear();
        // The two sets differ only in BINS, held as 00000010 against the plan's 00000013.
        if (caso.mesmas_versoes)
            versoes("00000011", "00000012", "00000013", "00000014");
        else
            versoes("00000011", "00000012", "00000010", "00000014");
        empresa.CargaTabela = caso.carga_pdv;
        Reply r;
        r.dwnldTrf = caso.dwnld_trf;
        r.txDtTm = "2026-03-03T14:15:20";
        host.push(r);
        ASSERT_EQ(status_report(resposta.get()), 0);
        EXPECT_EQ(resposta->FlagCarga, caso.flag);
        EXPECT_STREQ(resposta->DataHora, "2026-03-03T14:15:20");
        // DwnldTrf "false" leaves the versions unread.
        EXPECT_STREQ(empresa.Tabelas.VersaoBins,
                     std::string(caso.dwnld_trf) == "false" ? "00000010" : "00000013");
        // tabelas.tmp is written exactly when FlagCarga is 1, never for a report that only reads
        // versions.
        EXPECT_EQ(fs::exists(arquivo("tabelas.tmp")), caso.flag == 1);
    }
    // The file read here is that of the last case, which downloaded: its header holds the creation
    // time split into date and time, and the four versions.
    EXPECT_EQ(valor("geral", "DATA_TABELA"), "03/03/2026");
    EXPECT_EQ(valor("geral", "HORA_TABELA"), "14:15:16");
    EXPECT_EQ(valor("geral", "versaoAid"), "00000011");
    EXPECT_EQ(valor("geral", "versaoChaves"), "00000012");
    EXPECT_EQ(valor("geral", "versaoBins"), "00000013");
    EXPECT_EQ(valor("geral", "versaoBandeiras"), "00000014");
    // Without HabilitaRavelHUB no VersaoTabela is written.
    EXPECT_EQ(valor("Geral", "VersaoTabela"), "");
}

// With tables already loaded and loads blocked, a changed version yields FlagCarga 0 and no
// tabelas.tmp, while the held versions still take the plan's values.
TEST_F(GestaoTerminal, ChangedVersionOfLoadedTablesIsDroppedWhenLoadsAreBlocked) {
    zvtest::TabelasIni t;
    t.bandeiras = {zvtest::linha_bandeira("001", "CREDITO", '2')};
    t.bins = {zvtest::linha_bin("4000000000", "4999999999", "001")};
    t.aid = {zvtest::linha_aid(7, "A0000000031010")};
    t.chaves = {zvtest::linha_chave("92")};
    zvtest::escreve_tabelas_ini(root_.path(), kEmpresa, zvtest::texto_tabelas_ini(t));
    ZV_InifileCacheClear();
    ASSERT_TRUE(CarregaTabelasEmpresa(&empresa));
    // Loading the tables must have sent something to the PDV side before the report runs.
    ASSERT_FALSE(recebe().empty());  // the BIN list pushed to the PDV
    configura("[Vessa]\nbloqueiodacargatabela=1\n");
    host.push(Reply{});
    ASSERT_EQ(status_report(resposta.get()), 0);
    EXPECT_EQ(resposta->FlagCarga, 0);
    EXPECT_STREQ(empresa.Tabelas.VersaoAid, "00000011");  // the versions still follow the plan
    EXPECT_FALSE(fs::exists(arquivo("tabelas.tmp")));
}

// The last two digits count downloads: a text of the same day goes up by one, another day's text
// restarts at 01, and 99 wraps to 00; the first eight digits are the day text also written to
// DataUltimaInicializacao.
TEST_F(GestaoTerminal, RavelHubVersionTextCountsTheDownloadsOfADay) {
    configura("[Config]\nHabilitaRavelHUB=1\n");
    struct Caso {
        const char* antes;
        const char* depois;
    };
    const Caso casos[] = {
        {"", "0303202601"},
        {"0303202601", "0303202602"},
        {"0203202607", "0303202601"},
        {"0303202699", "0303202600"},
    };
    for (const Caso& caso : casos) {
        std::strcpy(empresa.Tabelas.VersaoTabela, caso.antes);
        // Empty held versions make every table differ, so each report downloads and FlagCarga is
        // 1.
        versoes("", "", "", "");
        host.push(Reply{});
        ASSERT_EQ(status_report(resposta.get()), 0);
        EXPECT_EQ(resposta->FlagCarga, 1);
        EXPECT_STREQ(empresa.Tabelas.VersaoTabela, caso.depois) << caso.antes;
        EXPECT_EQ(valor("Geral", "VersaoTabela"), caso.depois);
        EXPECT_EQ(valor("Geral", "DataUltimaInicializacao"), "03032026");
        EXPECT_EQ(valor("Geral", "HorarioUltimaInicializacao"), "141516");
    }
}

// ---- Tables ---------------------------------------------------------------------------------

TEST_F(GestaoTerminal, DownloadedTablesLoadAndAnEditedLineFailsTheAssinatura) {
    versoes("00000011", "00000012", "00000013", "00000014");
    host.push(Reply{});
    ASSERT_EQ(pedido_tabelas(resposta.get()), 0);
    EXPECT_EQ(resposta->FlagCarga, 1);
    // The counts equal the rows of the default reply: 2 AIDs, 1 public key, 6 BINs and 6 brands.
    EXPECT_EQ(valor("geral", "NumeroAid"), "2");
    EXPECT_EQ(valor("geral", "NumeroChavePublica"), "1");
    EXPECT_EQ(valor("geral", "NumeroBins"), "6");
    EXPECT_EQ(valor("geral", "NumeroBandeiras"), "6");
    // Only the length is checked, 44 characters; the content depends on the whole file.
    EXPECT_EQ(valor("geral", "assinatura").size(), 44u);

    // Moved in place, the file loads and its tables answer look-ups.
    ZV_InifileCacheClear();
    // The rename puts the file where the loader reads it; clearing the cache first makes the
    // loader read the disk.
    fs::rename(arquivo("tabelas.tmp"), arquivo("tabelas.ini"));
    ASSERT_TRUE(CarregaTabelasEmpresa(&empresa));
    ASSERT_FALSE(recebe().empty());
    EXPECT_TRUE(TabelasCarregadas(&empresa));
    // The brand comes back as a fixed-width line of TAM_LINHA_BANDEIRA characters with no
    // terminating NUL, hence the length-bounded string.
    const char* bandeira = BuscaBandeiraPorBin(&empresa, '1', "5000000000000001");
    ASSERT_NE(bandeira, nullptr);
    EXPECT_EQ(std::string(bandeira, TAM_LINHA_BANDEIRA), "004MASTER DEBITO       1 ");

    // One changed character fails the assinatura.
    std::string texto = le_arquivo(arquivo("tabelas.ini"));
    const size_t pos = texto.find("MASTER DEBITO");
    ASSERT_NE(pos, std::string::npos);
    // One letter changes and the line keeps its length, so only the assinatura check can refuse
    // the file.
    texto[pos] = 'N';
    zvtest::escreve_tabelas_ini(root_.path(), kEmpresa, texto);
    ZV_InifileCacheClear();
    fwtest::SinkRecording gravacao;
    EXPECT_FALSE(CarregaTabelasEmpresa(&empresa));
    EXPECT_FALSE(fwtest::Audits().empty());
    EXPECT_NE(fwtest::Audits()[0].data.find("Arquivo de tabelas corrompido"), std::string::npos);
}

// One golden line per layout, with the cuts of over-long values.
TEST_F(GestaoTerminal, LinesAreBlankFilledAndCutToTheirColumns) {
    Reply r;
    r.tables.aids = {vessatest::AidItem("A0000000031010", "VISA CREDITO"),
                     vessatest::AidItem("A0000000031010", "VISA")};
    // A 40-character AID is cut to its 32-character column, and the name to 16 characters, as the
    // expectation below shows.
    vessatest::SetElement(r.tables.aids[1], "AID", std::string(40, 'B'));
    vessatest::SetElement(r.tables.aids[1], "AppName", "NOME DE APLICACAO LONGO");
    // The 25-character description is cut to 20: the brand line is a 3-character code, 20 of
    // description, the type and a blank.
    r.tables.brands = {vessatest::BrandItem("7", "DESCRICAO COM 25 CARACTER", "2")};
    r.tables.bins = {vessatest::BinItem("401178", "401179", "71")};
    r.tables.capks = {{{"CapkIdx", "92"},
                       {"CheckSum", "429C954A3859CEF91295F663C963E582ED6EB253"},
                       {"CheckSumStatus", "1"},
                       {"DataSetVersion", "3"},
                       {"Exponent", "03"},
                       {"Modulus", "ABCDEF"},
                       {"RID", "A000000003"},
                       {"RecIdx", "01"},
                       {"ExponentLen", "1"},
                       {"ModulusLen", "176"},
                       {"AcquirerNumber", "01"}}};
    host.push(r);
    versoes("00000011", "00000012", "00000013", "00000014");
    ASSERT_EQ(pedido_tabelas(resposta.get()), 0);

    EXPECT_EQ(valor("aid", "aid_001"),
              "07A0000000031010                  01010101VISA CREDITO    008C00076986200000"
              "00000000015411TERM0001E0F8C86000F0A00122DC4000A8000010000000DC4004F800000000"
              "00R0100010000000000000000500000029F3704                                  9F0"
              "802                                  01012050010101000000000000000000000000");
    // Only the first 58 characters are compared: 2 + 32 + 8 + 16.
    EXPECT_EQ(valor("aid", "aid_002").substr(0, 58),
              "07" + std::string(32, 'B') + "01010101" + "NOME DE APLICACA");
    // The 6-character modulus is followed by 490 blanks, so the modulus column is 496 wide.
    EXPECT_EQ(valor("chavespublicas", "cakey_001"),
              "0192011429C954A3859CEF91295F663C963E582ED6EB253        103    176ABCDEF" +
                  std::string(490, ' ') + "A0000000033");
    EXPECT_EQ(valor("bins", "bins_001"), "401178    401179    71 1");
    EXPECT_EQ(valor("bandeiras", "band_001"), "7  DESCRICAO COM 25 CAR2 ");
}

// A row missing one required column refuses its whole table: an audit names the table and company,
// the opening state drops to ABERTURA_SEM_CARGA, and no assinatura is written.
TEST_F(GestaoTerminal, RowWithoutAllColumnsRefusesItsTable) {
    struct Caso {
        const char* nome;
        void (*estraga)(vessatest::Tables&);
        const char* mensagem;
    };
    const Caso casos[] = {
        {"AidWithoutRiskMainData",
         [](vessatest::Tables& t) { vessatest::SetElement(t.aids[1], "RiskMainData", ""); },
         "Faltando informacoes da tabela AID para a carga na empresa: EMPR0001"},
        {"CapkWithoutModulus",
         [](vessatest::Tables& t) { vessatest::SetElement(t.capks[0], "Modulus", ""); },
         "Faltando informacoes da tabela CAPK para a carga na empresa: EMPR0001"},
        {"BinWithoutBrand",
         [](vessatest::Tables& t) { vessatest::SetElement(t.bins[2], "TefBrandId", ""); },
         "Faltando informacoes da tabela BINS para a carga na empresa: EMPR0001"},
        {"BrandWithoutType",
         [](vessatest::Tables& t) { vessatest::SetElement(t.brands[0], "BrandType", ""); },
         "Faltando informacoes da tabela BAND para a carga na empresa: EMPR0001"},
    };
    versoes("00000011", "00000012", "00000013", "00000014");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case resets the opening state, so every drop is caused by that case alone.
        AlteraEstadoAbertura(ABERTURA_CARGA_TABELA, &empresa);
        Reply r;
        caso.estraga(r.tables);
        host.push(r);
        fwtest::SinkRecording gravacao;
        EXPECT_EQ(pedido_tabelas(resposta.get()), 0);  // the exchange itself succeeded
        EXPECT_TRUE(registrou(caso.mensagem));
        EXPECT_EQ(empresa.EstadoAbertura, ABERTURA_SEM_CARGA);
        // A fresh copy shows the state change reached the stored company, not only the caller's
        // copy; it is released at once.
        EmpresaModulo viva{};
        ASSERT_EQ(ObtemEmpresa(kEmpresa, &viva), 1);
        EXPECT_EQ(viva.EstadoAbertura, ABERTURA_SEM_CARGA);
        LiberaCopiaEmpresa(&viva);
        EXPECT_EQ(valor("geral", "assinatura"), "");
    }
}

TEST_F(GestaoTerminal, WriteFailureRefusesTheDownloadAndLeavesTabelasIni) {
    zvtest::escreve_tabelas_ini(root_.path(), kEmpresa, "[geral]\r\nversaoAid=00000001\r\n");
    const std::string antes = le_arquivo(arquivo("tabelas.ini"));
    versoes("00000011", "00000012", "00000013", "00000014");
    AlteraEstadoAbertura(ABERTURA_CARGA_TABELA, &empresa);
    host.push(Reply{});

    // Every write to a regular file fails as on a full disk; sockets still work.
    ZV_FILE_SYSCALLS* tabela = ZV_FileSyscalls();
    const auto original = tabela->write;
    tabela->write = [](int fd, const void* dados, size_t tamanho) -> ssize_t {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            errno = ENOSPC;
            return -1;
        }
        return ZV_FileSyscallsDefault()->write(fd, dados, tamanho);
    };
    fwtest::SinkRecording gravacao;
    const int32_t rc = pedido_tabelas(resposta.get());
    // Restored before the checks, so the later reads and the other tests use the real write.
    tabela->write = original;

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(registrou("Falha ao gravar o arquivo de tabelas da empresa: EMPR0001"));
    EXPECT_EQ(empresa.EstadoAbertura, ABERTURA_SEM_CARGA);
    // The refused download must not touch the existing tabelas.ini at all.
    EXPECT_EQ(le_arquivo(arquivo("tabelas.ini")), antes);
    ZV_InifileCacheClear();
    EXPECT_EQ(valor("geral", "assinatura"), "");
}

// A table download that fails, wherever it fails, leaves the tables the company had: its
// tabelas.ini byte for byte (the download goes to tabelas.tmp, each write of it a whole file
// flushed to disk before it replaces the last).
TEST_F(GestaoTerminal, AFailedDownloadLeavesTabelasIniByteForByte) {
    struct Caso {
        const char* nome;
        Reply resposta;
        int (*fsync)(int);
    };
    Reply fechada;
    fechada.close = true;
    Reply sem_coluna;
    // Row 2 of the default BINS loses its brand, refusing the BINS table as in the test above.
    vessatest::SetElement(sem_coluna.tables.bins[2], "TefBrandId", "");
    const Caso casos[] = {
        {"the host closes without an answer", fechada, nullptr},
        {"a row without all its columns", sem_coluna, nullptr},
        {"the disk refuses the flush", Reply{},
         [](int) -> int {
             errno = EIO;
             return -1;
         }},
    };
    zvtest::escreve_tabelas_ini(root_.path(), kEmpresa,
                                "[geral]\r\nDATA_TABELA=02/03/2026\r\nversaoAid=00000001\r\n");
    const std::string antes = le_arquivo(arquivo("tabelas.ini"));
    versoes("00000011", "00000012", "00000013", "00000014");
    // All cases compare with the same antes, so each must leave the file exactly as first written.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        AlteraEstadoAbertura(ABERTURA_CARGA_TABELA, &empresa);
        host.push(caso.resposta);
        {
            // The patch lives in its own block, so fsync is real again before tabelas.ini is read;
            // the return code is ignored because only the file matters.
            zvtest::SyscallsPatch patch;
            if (caso.fsync != nullptr) patch->fsync = caso.fsync;
            pedido_tabelas(resposta.get());
        }
        EXPECT_EQ(le_arquivo(arquivo("tabelas.ini")), antes);
    }
}

// The day's download under the service's umask 002: tabelas.tmp, written key by key, and the
// tabelas.ini it becomes are the service's alone. A member of the root's group reads them and
// cannot open them for writing.
TEST_F(GestaoTerminal, AMemberCannotWriteTheDownloadedTablesWhateverTheUmask) {
    versoes("00000011", "00000012", "00000013", "00000014");
    host.push(Reply{});
    // Under umask 002 new files would be group-writable unless the code sets their rights itself;
    // the old mask is restored right after the call.
    const mode_t anterior = umask(002);
    const int32_t rc = pedido_tabelas(resposta.get());
    umask(anterior);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(resposta->FlagCarga, 1);
    // Folders open to the group so a member can reach the files; only the files' own rights are
    // under test.
    for (const char* pasta : {"", "config", "config/vessa"})
        ASSERT_EQ(chmod((root_ / pasta).c_str(), 0750), 0);
    ASSERT_EQ(chmod(arquivo("").c_str(), 0750), 0);
    // Run as a group member: 1 if the file opens for writing or fails for a cause other than
    // EACCES, 2 if it cannot be read, 0 if it is read-only.
    const auto membro_so_le = [&](const fs::path& caminho) {
        return zvtest::run_as_member(zvtest::group_of(root_.path()), [&] {
            if (open(caminho.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
            const int fd = open(caminho.c_str(), O_RDONLY);
            return fd >= 0 && close(fd) == 0 ? 0 : 2;
        });
    };
    EXPECT_EQ(membro_so_le(arquivo("tabelas.tmp")), 0);
    // The state-13 step puts it in place.
    ASSERT_EQ(ZV_FileInstall(arquivo("tabelas.tmp").c_str(), arquivo("tabelas.ini").c_str()),
              ZV_OK);
    // The installed tabelas.ini must keep the same rights as tabelas.tmp.
    EXPECT_EQ(membro_so_le(arquivo("tabelas.ini")), 0);
}

// ---- Rejections and other replies -------------------------------------------------------------

TEST_F(GestaoTerminal, RejectionAndUnknownRepliesGiveTwo) {
    struct Caso {
        const char* nome;
        Reply reply;
    };
    Reply rejeicao;
    rejeicao.kind = Reply::Kind::Rejection;
    rejeicao.rjctRsn = "UNPR";
    rejeicao.addtlInf = "TERMINAL DESCONHECIDO";
    Reply outro;
    outro.raw = "<Document xmlns=\"urn:AcceptorAuthorisationResponseV02.1\"/>";
    Reply quebrado;
    quebrado.malformed = true;
    // Each reply is pushed twice, one for the status report and one for the table request.
    for (const Reply& r : {rejeicao, outro, quebrado}) {
        host.push(r);
        EXPECT_EQ(status_report(resposta.get()), 2);
        EXPECT_EQ(resposta->FlagCarga, 0);
        host.push(r);
        // A held AID version gives the table request something to ask for.
        versoes("00000011", "", "", "");
        EXPECT_EQ(pedido_tabelas(resposta.get()), 2);
        EXPECT_FALSE(fs::exists(arquivo("tabelas.tmp")));
    }
}

}  // namespace
