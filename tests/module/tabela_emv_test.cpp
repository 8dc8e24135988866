/*
 * Checks how a company's EMV parameter file, tab_0265.emv, and its companion geral.emv are written
 * from host tables held in memory. Linha builds fixed-width AID and CA-key lines, Tabelas lays
 * them out at their strides, and Gera points the company's loaded tables at them and calls
 * GeraParametrosEmv. Le then reads single INI keys back. The tests compare records, versions,
 * hashes, staging and rename results, file modes and error codes, and later calls in a test see
 * what earlier ones left in the same folder. TabelaEmvCarga reaches the same writer through a full
 * load of the company's tabelas.ini.
 */
#include "module/tabela_emv.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "empresa_fixture.h"
#include "module/configuracao.h"
#include "module/empresa_modulo.h"
#include "module/tabelas_host.h"
#include "networks/emv_tabela.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "support/child_process.h"
#include "support/disk_log.h"
#include "support/fixed_clock.h"
#include "support/product_root.h"
#include "support/temp_dir.h"
#include "support/sink_capture.h"
#include "support/tabelas_ini.h"

namespace {

// Fillers for the expected records: Z(18) pads the 14-character AID to its 32-column field, and
// B(480) blanks the rest of the 496-column key field after a 16-character value.
std::string Z(size_t n) { return std::string(n, '0'); }
std::string B(size_t n) { return std::string(n, ' '); }

// A blank-filled table line with values placed at their columns.
struct Linha {
    // The line's text; its length is the table's line width for as long as each value placed fits
    // inside it.
    std::string texto;
    explicit Linha(size_t largura) : texto(largura, ' ') {}
    // Overwrites valor.size() characters from pos and returns the line, so placements chain; a
    // value running past the width would lengthen the text instead.
    Linha& em(size_t pos, const std::string& valor) {
        texto.replace(pos, valor.size(), valor);
        return *this;
    }
};

// An AID line of the table download (303 characters).
Linha LinhaAid() {
    // Column 0 holds the AID length as a right-aligned number (" 7" for the 14 hex characters at
    // column 2); the record repeats it as "07" at offset 8.
    Linha l(TAM_LINHA_AID);
    // Column 185 receives the DDOL and column 225 the TDOL, each 40 wide; the record swaps their
    // order.
    l.em(0, " 7").em(2, "A0000000031010").em(34, " 5").em(36, "01").em(38, "01").em(40, " 1");
    l.em(42, "VISA CREDITO").em(58, "8C96 1").em(64, "076").em(67, "986").em(70, "2");
    l.em(71, "123456789").em(86, "5411").em(90, "TERM0001").em(98, "E0F8C8").em(104, "6000F0A001");
    l.em(114, "22").em(116, "DC4000A800").em(126, "0010000000").em(136, "DC4004F800");
    l.em(146, "1F40").em(154, "R").em(155, "1").em(157, "2710").em(165, "1388").em(173, "3A98");
    l.em(181, "2").em(185, "9F3704").em(225, "9F0206").em(265, "01");
    return l;
}

// Expected Aid record for LinhaAid under company EMP001 with no application code. Offset 4 is the
// acquirer code ("05"), offset 6 the record number ("01"), and offsets 100 to 107 the company code
// right-aligned ("  EMP001"). Offset 196 holds the TDOL and 236 the DDOL, each left-filled with
// zeros to 40.
const std::string kRegistroAid =
    std::string("2841") + "05" + "01" + "07" + "A0000000031010" + Z(18) + "01" + "VISA CREDITO    " +
    "03" + "008C" + "0096" + "0001" + "076" + "986" + "2" + "123456789000000" + "5411" + "  EMP001" +
    "E0F8C8" + "6000F0A001" + "22" + "DC4000A800" + "0010000000" + "DC4004F800" + "00001F40" + "R" + "1" +
    "0" + "00002710" + "00001388" + "00003A98" + "0002" + "0" + Z(34) + "9F0206" + Z(34) + "9F3704" +
    "Y1Z1Y3Z3";

// Forty characters placed at column 7 of the key line and expected unchanged near the end of
// kRegistroChave.
const std::string kCheckSum = "429C954A3859CEF91295F663C963E582ED6EB253";

// A CA-key line (572 characters).
Linha LinhaChave(const std::string& indice = "92") {
    // indice at column 2 reappears at offset 18 of the record, so a different index is the
    // smallest change to a key table.
    Linha l(TAM_LINHA_CHAVE);
    l.em(0, "05").em(2, indice).em(4, "01").em(6, "1").em(7, kCheckSum).em(55, "1").em(56, "03");
    l.em(62, "8").em(65, "0123456789ABCDEF").em(561, "A000000003").em(571, "1");
    return l;
}

// Expected CaKey record: the identifier from column 561 of the line moves to offset 8, and the
// index follows it at 18.
const std::string kRegistroChave = std::string("6112") + "05" + "01" + "A000000003" + "92" + "00" + "1" +
                                   "03    " + "8  " + "0123456789ABCDEF" + B(480) + "1" + kCheckSum + Z(8) +
                                   "16" + Z(32);

// Loaded tables as the host-table load leaves them: lines at their strides, each followed by
// NULs.
struct Tabelas {
    // aids and chaves own the text, and host points into them. A copied Tabelas would still point
    // at the original's strings, so each test keeps the object alive while Gera uses it.
    std::string aids;
    std::string chaves;
    TabelasHost host{};

    Tabelas(const std::vector<Linha>& aid, const std::vector<Linha>& chave) {
        // Each line is padded with NULs from its width up to the stride, so line n starts at n
        // times PASSO_LINHA_AID.
        for (const auto& l : aid) aids += l.texto + std::string(PASSO_LINHA_AID - TAM_LINHA_AID, '\0');
        for (const auto& l : chave) chaves += l.texto + std::string(PASSO_LINHA_CHAVE - TAM_LINHA_CHAVE, '\0');
        // An all-NUL stride follows the last line, so an empty vector still gives one blank
        // stride, and only the count of 0 says it is empty.
        aids += std::string(PASSO_LINHA_AID, '\0');
        chaves += std::string(PASSO_LINHA_CHAVE, '\0');
        // Counts come from the vectors and are narrowed to uint16_t; 100 lines in one test stay
        // well within that range.
        host.QtdAid = static_cast<uint16_t>(aid.size());
        host.QtdChaves = static_cast<uint16_t>(chave.size());
        host.Aid = aids.data();
        host.Chaves = chaves.data();
    }
};

class TabelaEmv : public ::testing::Test {
  protected:
    // The fixed clock's day supplies the first eight digits of every version, and the last two are
    // the counter, as in 1212202601.
    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false,
                               .clock = zvtest::local_time(2026, 12, 12)}};
    fwtest::SinkRecording sink_;
    EmpresaModulo empresa_{};

    void SetUp() override {
        // The code EMP001 names the folder config/empresas/EMP001 and fills offsets 100 to 107 of
        // each Aid record.
        std::snprintf(empresa_.Codigo, sizeof empresa_.Codigo, "EMP001");
        // Each test starts with general settings loaded and the Ravel HUB switch off, so the extra
        // tag sections are absent unless a test turns it on.
        Ravel(false);
    }

    // Rewrites HabilitaRavelHUB in config/korvocfg.ini and reloads the general settings, which the
    // writer consults on the next Gera; mkdir on an existing folder just fails harmlessly.
    void Ravel(bool ligado) {
        mkdir((root_ / "config").c_str(), 0700);
        ASSERT_TRUE(ZV_InifileWriteString("Config", "HabilitaRavelHUB", ligado ? "1" : "0",
                                          (root_ / "config/korvocfg.ini").c_str()));
        ASSERT_TRUE(LeConfiguracoesGerais(true));
    }

    // Points the company at t's tables on every call, so a test can switch tables between calls; t
    // must outlive the call.
    int32_t Gera(Tabelas& t) {
        empresa_.Tabelas.Carregadas = &t.host;
        return GeraParametrosEmv(&empresa_);
    }

    std::string Pasta() const { return root_ / "config/empresas/EMP001"; }
    std::string Tabela() const { return Pasta() + "/tab_0265.emv"; }
    std::string Temporario() const { return Pasta() + "/vessa.tmp"; }
    std::string Geral() const { return Pasta() + "/geral.emv"; }

    // A missing key reads as the empty default, which is how tests show a section was not written.
    static std::string Le(const std::string& caminho, const char* secao, const char* chave) {
        char valor[1024];
        ZV_InifileGetString(secao, chave, "", valor, sizeof valor, caminho.c_str());
        return valor;
    }
    // Looks for text among the messages recorded so far, such as the rename failure.
    static bool Registrado(const std::string& texto) {
        for (const auto& m : fwtest::Messages())
            if (m.find(texto) != std::string::npos) return true;
        return false;
    }
};

TEST_F(TabelaEmv, GoldenRecordsFromOneLineEach) {
    Tabelas t({LinhaAid()}, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    EXPECT_EQ(Le(Tabela(), "Aid", "01"), kRegistroAid);
    EXPECT_EQ(Le(Tabela(), "CaKey", "01"), kRegistroChave);
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroAid"), "1");
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroCaKey"), "1");
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202601");
    EXPECT_EQ(Le(Geral(), "Geral", "VersaoTabela"), "1212202601");
    // The hash is 64 characters, and geral.emv carries the same value as the table.
    EXPECT_EQ(Le(Tabela(), "Hash", "0265").size(), 64u);
    EXPECT_EQ(Le(Geral(), "Hash", "0265"), Le(Tabela(), "Hash", "0265"));
    EXPECT_EQ(Le(Tabela(), "aid_tags", "01"), "");
    EXPECT_FALSE(zvtest::exists(Temporario()));
    EXPECT_TRUE(ExisteTabelaEmv("EMP001"));
    EXPECT_FALSE(ExisteTabelaEmv("EMP002"));
    // The library's check recomputes the same digest from the records.
    EXPECT_EQ(VerificaArquivoEmv("EMP001", 265, 1), 1);
}

// The new table file's name survives a crash: the folder is flushed after the rename that puts
// it in place.
TEST_F(TabelaEmv, TheTableFilesNameReachesTheDisk) {
    Tabelas t({LinhaAid()}, {LinhaChave()});
    // Records disk events from here on, so the check sees the rename and any flush of the folder's
    // inode after it.
    zvtest::DiskLog disco(true);
    ASSERT_EQ(Gera(t), 0);
    EXPECT_TRUE(zvtest::DiskLog::rename_synced(disco.events(), zvtest::DiskLog::inode_of(Pasta())));
}

// The EMV table and its general file, written under the service's umask 002, are the service's
// alone: a member of the root's group (the PDV's chip reader) reads them and cannot write them.
TEST_F(TabelaEmv, AMemberCannotWriteTheTableFilesWhateverTheUmask) {
    Tabelas t({LinhaAid()}, {LinhaChave()});
    // Umask 002 would leave group write on new files, so passing proves the writer sets the modes
    // itself.
    const mode_t anterior = umask(002);
    const int32_t rc = Gera(t);
    umask(anterior);
    ASSERT_EQ(rc, 0);
    // Group members get search on each folder on the path, so only the two files' own modes decide
    // the outcome.
    for (const std::string& pasta : {root_.path(), root_ / "config", root_ / "config/empresas",
                                     Pasta()})
        ASSERT_EQ(chmod(pasta.c_str(), 0750), 0);
    for (const std::string& arquivo : {Tabela(), Geral()}) {
        SCOPED_TRACE(arquivo);
        // Runs as a group member: an open for writing must fail with EACCES (else 1), and an open
        // for reading must succeed (else 2).
        EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(root_.path()), [&] {
                      if (open(arquivo.c_str(), O_WRONLY) >= 0 || errno != EACCES) return 1;
                      const int fd = open(arquivo.c_str(), O_RDONLY);
                      return fd >= 0 && close(fd) == 0 ? 0 : 2;
                  }),
                  0);
    }
}

TEST_F(TabelaEmv, AcquirerColumnTakesTheCompanysApplicationCode) {
    const struct {
        const char* aplicacao;
        const char* esperado;
    } casos[] = {{"", "05"}, {"08", "08"}, {"06", "06"}};
    Tabelas t({LinhaAid()}, {LinhaChave()});
    for (const auto& c : casos) {
        std::snprintf(empresa_.AplicacaoEmv, sizeof empresa_.AplicacaoEmv, "%s", c.aplicacao);
        ASSERT_EQ(Gera(t), 0);
        EXPECT_EQ(Le(Tabela(), "Aid", "01").substr(4, 2), c.esperado) << c.aplicacao;
        EXPECT_EQ(Le(Tabela(), "CaKey", "01").substr(4, 2), c.esperado) << c.aplicacao;
    }
}

TEST_F(TabelaEmv, ColumnsKeepTheirPlaceAndLastCharacters) {
    Linha l = LinhaAid();
    const std::string tdol = "9F02069F03069F1A0295055F2A029A039C019F37";
    const std::string ddol = "9F37049F47018F019F3201DF01DF02DF03DF04DF";
    l.em(185, ddol).em(225, tdol);
    // One hundred lines reach a three-digit record number. Record "100" keeps "00", its last two
    // characters, in the two-column field at offset 6, and record "99" keeps "99".
    std::vector<Linha> linhas(100, LinhaAid());
    linhas[0] = l;
    Tabelas t(linhas, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    const std::string r = Le(Tabela(), "Aid", "01");
    EXPECT_EQ(r.substr(196, 40), tdol);
    EXPECT_EQ(r.substr(236, 40), ddol);
    EXPECT_EQ(r.substr(8, 2), "07");  // AidLen " 7"
    // Record number 100 keeps its last two characters.
    EXPECT_EQ(Le(Tabela(), "Aid", "100").substr(6, 2), "00");
    EXPECT_EQ(Le(Tabela(), "Aid", "99").substr(6, 2), "99");
    EXPECT_EQ(Le(Tabela(), "Geral", "NumeroAid"), "100");
}

TEST_F(TabelaEmv, UnchangedTablesKeepTheVersionAChangeCountsOn) {
    Tabelas t({LinhaAid()}, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    const std::string antes = zvtest::file_bytes(Tabela());
    // The same tables rewrite nothing: the bytes and the version stay, and no staging file is
    // left.
    ASSERT_EQ(Gera(t), 0);
    EXPECT_EQ(zvtest::file_bytes(Tabela()), antes);
    EXPECT_EQ(Le(Geral(), "Geral", "VersaoTabela"), "1212202601");
    EXPECT_FALSE(zvtest::exists(Temporario()));

    Tabelas outra({LinhaAid()}, {LinhaChave("93")});
    ASSERT_EQ(Gera(outra), 0);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202602");
    EXPECT_EQ(Le(Tabela(), "CaKey", "01").substr(18, 2), "93");

    // 99 wraps to 00; another day starts at 01.
    ASSERT_TRUE(ZV_InifileWriteString("Geral", "VersaoTabela", "1212202699", Geral().c_str()));
    ASSERT_EQ(Gera(t), 0);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202600");
    // A version from another day restarts the counter at 01 for the clock's day on the next
    // change.
    ASSERT_TRUE(ZV_InifileWriteString("Geral", "VersaoTabela", "1112202605", Geral().c_str()));
    ASSERT_EQ(Gera(outra), 0);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202601");
}

TEST_F(TabelaEmv, LinesInAnotherOrderMakeANewVersion) {
    // Same lines in swapped order: each record carries its number, so the texts differ and the
    // version moves to 02.
    Tabelas t({LinhaAid(), LinhaAid().em(2, "A0000000041010")}, {LinhaChave("92"), LinhaChave("93")});
    ASSERT_EQ(Gera(t), 0);
    const std::string antes = zvtest::file_bytes(Tabela());
    // The record numbers change with the order, so the records are not the same texts.
    Tabelas invertida({LinhaAid().em(2, "A0000000041010"), LinhaAid()}, {LinhaChave("93"), LinhaChave("92")});
    ASSERT_EQ(Gera(invertida), 0);
    EXPECT_NE(zvtest::file_bytes(Tabela()), antes);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202602");
}

TEST_F(TabelaEmv, MissingTablesWriteNothing) {
    // A null company, no keys and no AIDs each have their own code. With no loaded tables at all,
    // the AID check answers first.
    EXPECT_EQ(GeraParametrosEmv(nullptr), EMV_SEM_EMPRESA);
    Tabelas sem_chaves({LinhaAid()}, {});
    EXPECT_EQ(Gera(sem_chaves), EMV_SEM_CHAVES);
    Tabelas sem_aids({}, {LinhaChave()});
    EXPECT_EQ(Gera(sem_aids), EMV_SEM_AIDS);
    empresa_.Tabelas.Carregadas = nullptr;
    EXPECT_EQ(GeraParametrosEmv(&empresa_), EMV_SEM_AIDS);
    EXPECT_FALSE(zvtest::exists(Tabela()));

    Tabelas t({LinhaAid()}, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    const std::string antes = zvtest::file_bytes(Tabela());
    // A refused generation leaves the file from the last good one byte for byte.
    EXPECT_EQ(Gera(sem_chaves), EMV_SEM_CHAVES);
    EXPECT_EQ(zvtest::file_bytes(Tabela()), antes);

    // A code of ".." is refused as no company, so nothing is written above the companies' folder.
    std::snprintf(empresa_.Codigo, sizeof empresa_.Codigo, "..");
    EXPECT_EQ(Gera(t), EMV_SEM_EMPRESA);
}

TEST_F(TabelaEmv, RavelHubSectionsAndAChangeOnlyThere) {
    // The second AID declares length 05, so only its first 10 hex characters count: aid_tags shows
    // "A000000004" padded with 22 zeros.
    Tabelas t({LinhaAid(), LinhaAid().em(0, "05").em(2, "A000000004101012345678")}, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    EXPECT_EQ(Le(Tabela(), "tags_1rst", "01"), "");
    const std::string aid = Le(Tabela(), "Aid", "01");

    Ravel(true);
    ASSERT_EQ(Gera(t), 0);
    // Switching Ravel on changes only the added sections: the Aid record is the same, yet the file
    // changed, so the version moves to 02. A third identical run keeps it.
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202602");
    EXPECT_EQ(Le(Tabela(), "Aid", "01"), aid);
    EXPECT_EQ(Le(Tabela(), "aid_tags", "01"), "A0000000031010" + Z(18) + ";01;01;;;");
    EXPECT_EQ(Le(Tabela(), "aid_tags", "02"), "A000000004" + Z(22) + ";01;01;;;");
    const std::string tags = "82955F2A9C9F029F109F1A9F269F279F369F379A9F339F345F345F209F1250";
    EXPECT_EQ(Le(Tabela(), "tags_1rst", "01"), tags);
    EXPECT_EQ(Le(Tabela(), "tags_2nd", "01"), tags);

    ASSERT_EQ(Gera(t), 0);
    EXPECT_EQ(Le(Tabela(), "Geral", "VersaoTabela"), "1212202602");
}

TEST_F(TabelaEmv, FailedRenameKeepsStagingAndOldFile) {
    // A folder in the table file's place: the staging file is written, the rename fails.
    ASSERT_EQ(ZV_DirCreate(Tabela().c_str(), 1), ZV_OK);
    std::ofstream(Tabela() + "/antigo") << "x";
    Tabelas t({LinhaAid()}, {LinhaChave()});
    EXPECT_EQ(Gera(t), EMV_FALHA_GRAVACAO);
    EXPECT_TRUE(Registrado("Erro Renomear Tabela rc = "));
    EXPECT_EQ(Le(Temporario(), "Aid", "01"), kRegistroAid);
    EXPECT_EQ(zvtest::file_bytes(Tabela() + "/antigo"), "x");
}

TEST_F(TabelaEmv, FailedStagingWriteKeepsTheOldFile) {
    Tabelas t({LinhaAid()}, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    const std::string tabela = zvtest::file_bytes(Tabela());
    const std::string geral = zvtest::file_bytes(Geral());
    // A folder in the staging file's place: its flush cannot write it.
    ASSERT_EQ(mkdir(Temporario().c_str(), 0700), 0);
    Tabelas outra({LinhaAid()}, {LinhaChave("93")});
    EXPECT_EQ(Gera(outra), EMV_FALHA_GRAVACAO);
    EXPECT_TRUE(Registrado("tabela EMV anterior mantida"));
    EXPECT_EQ(zvtest::file_bytes(Tabela()), tabela);
    EXPECT_EQ(zvtest::file_bytes(Geral()), geral);
}

TEST_F(TabelaEmv, FindsTheCompanyFolderCaseBlind) {
    // An existing folder whose path differs only in case is reused; no second EMP001 folder is
    // made.
    ASSERT_EQ(ZV_DirCreate((root_ / "config/Empresas/emp001").c_str(), 1), ZV_OK);
    Tabelas t({LinhaAid()}, {LinhaChave()});
    ASSERT_EQ(Gera(t), 0);
    EXPECT_TRUE(zvtest::exists(root_ / "config/Empresas/emp001/tab_0265.emv"));
    EXPECT_FALSE(zvtest::exists(Pasta()));
    EXPECT_TRUE(ExisteTabelaEmv("EMP001"));
}

TEST_F(TabelaEmv, TableAndTagComparisons) {
    mkdir((root_ / "x").c_str(), 0700);
    const std::string a = root_ / "x/a.emv";
    const std::string b = root_ / "x/b.emv";
    auto grava = [](const std::string& f, const char* s, const char* k, const char* v) {
        ASSERT_TRUE(ZV_InifileWriteString(s, k, v, f.c_str()));
    };
    // Files that do not exist carry no counts, and the comparison answers false.
    EXPECT_FALSE(TabelasEmvIguais(a.c_str(), b.c_str()));  // no counts
    for (const auto& f : {a, b}) {
        grava(f, "Geral", "NumeroAid", "2");
        grava(f, "Geral", "NumeroCaKey", "1");
        grava(f, "CaKey", "01", "K");
    }
    grava(a, "Aid", "01", "X");
    grava(a, "Aid", "02", "Y");
    grava(b, "Aid", "01", "Y");
    grava(b, "Aid", "02", "X");
    // Aid records match as a set: X,Y and Y,X compare equal.
    EXPECT_TRUE(TabelasEmvIguais(a.c_str(), b.c_str()));
    grava(b, "Aid", "02", "Z");
    EXPECT_FALSE(TabelasEmvIguais(a.c_str(), b.c_str()));
    grava(b, "Aid", "02", "X");
    grava(b, "Geral", "NumeroCaKey", "0");
    grava(a, "Geral", "NumeroCaKey", "0");
    // With NumeroCaKey 0 on both sides, identical files still compare unequal.
    EXPECT_FALSE(TabelasEmvIguais(a.c_str(), b.c_str()));

    EXPECT_TRUE(SecoesTagsIguais(a.c_str(), b.c_str()));
    grava(a, "tags_2nd_opc", "01", "9F02");
    EXPECT_FALSE(SecoesTagsIguais(a.c_str(), b.c_str()));
    grava(b, "tags_2nd_opc", "01", "9F02");
    EXPECT_TRUE(SecoesTagsIguais(a.c_str(), b.c_str()));
    // Editing the tag sections makes SecoesTagsIguais differ until both files agree again.
    grava(b, "aid_tags", "02", "A0");  // after an empty "01" the section ends
    EXPECT_TRUE(SecoesTagsIguais(a.c_str(), b.c_str()));
}

// Every successful load of the company's tabelas.ini writes its EMV table file.
class TabelaEmvCarga : public emptest::EmpresaFixture {
  protected:
    void SetUp() override {
        EmpresaFixture::SetUp();
        grava_empresa("EMPRESA1");
    }
    void TearDown() override {
        // Frees the company copy loaded by carrega before the fixture's own teardown.
        LiberaCopiaEmpresa(&copia_);
        EmpresaFixture::TearDown();
    }
    // A tabelas.ini with one brand, one BIN range, LinhaAid and a key line whose index is indice,
    // so tests can vary only the key.
    zvtest::TabelasIni tabelas(const std::string& indice) {
        zvtest::TabelasIni t;
        t.bandeiras = {zvtest::linha_bandeira("001", "CREDITO", '2')};
        t.bins = {zvtest::linha_bin("4000000000", "4099999999", "001")};
        t.aid = {LinhaAid().texto};
        t.chaves = {LinhaChave(indice).texto};
        return t;
    }
    bool carrega(const zvtest::TabelasIni& t) {
        zvtest::escreve_tabelas_ini(root_.path(), "EMPRESA1", zvtest::texto_tabelas_ini(t));
        // Clears the INI cache so the rewritten file is read. The previous copy is freed before
        // ObtemEmpresa fills copia_ again.
        ZV_InifileCacheClear();
        LiberaCopiaEmpresa(&copia_);
        EXPECT_EQ(ObtemEmpresa("EMPRESA1", &copia_), 1);
        return CarregaTabelasEmpresa(&copia_);
    }
    std::string tabela() const { return root_ / "config/empresas/EMPRESA1/tab_0265.emv"; }
    std::string le(const char* secao, const char* chave) const {
        char valor[1024];
        ZV_InifileGetString(secao, chave, "", valor, sizeof valor, tabela().c_str());
        return valor;
    }
    EmpresaModulo copia_{};
};

TEST_F(TabelaEmvCarga, GoldenRecordsFromOneTabelasIniLineEach) {
    ASSERT_TRUE(carrega(tabelas("92")));
    std::string aid = kRegistroAid;
    // A load through tabelas.ini puts the company code EMPRESA1 at offsets 100 to 107 in place of
    // "  EMP001".
    aid.replace(100, 8, "EMPRESA1");
    EXPECT_EQ(le("Aid", "01"), aid);
    EXPECT_EQ(le("CaKey", "01"), kRegistroChave);
    const std::string versao = le("Geral", "VersaoTabela");
    EXPECT_EQ(versao.size(), 10u);
    // The version is ten characters, the clock's day followed by counter 01 on the first write.
    EXPECT_EQ(versao.substr(8), "01");

    // The same tables again keep the version; a changed CA key counts it on.
    ASSERT_TRUE(carrega(tabelas("92")));
    EXPECT_EQ(le("Geral", "VersaoTabela"), versao);
    ASSERT_TRUE(carrega(tabelas("93")));
    EXPECT_EQ(le("Geral", "VersaoTabela"), versao.substr(0, 8) + "02");

    // A refused load writes nothing.
    std::string texto = zvtest::texto_tabelas_ini(tabelas("94"));
    // One character of the signature value is overwritten so the load is refused; the key index
    // written earlier, 93, stays in the file.
    texto.replace(texto.find("assinatura=") + 11, 1, "#");
    zvtest::escreve_tabelas_ini(root_.path(), "EMPRESA1", texto);
    ZV_InifileCacheClear();
    EXPECT_FALSE(CarregaTabelasEmpresa(&copia_));
    EXPECT_EQ(le("CaKey", "01").substr(18, 2), "93");
}

}  // namespace
