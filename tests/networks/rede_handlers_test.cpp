/*
 * Tests the per-network handlers that read, write and remove a company's establishment code, and
 * that read table version records, under a temporary product root. The data lives in INI files or,
 * for Redecard, in the company's binary record. The RedeHandlers fixture creates config/ and
 * writes files together with their folders. The kRedes table lets one loop run the same read,
 * write, read, remove sequence over ten networks, each with its own file, section, empty-read
 * result and kept width. Other tests cover section lookup, rejection of company codes containing
 * '../' or '/', version records and their kind, the Redecard table number and file listing, and
 * the code held in entry 5 of the company record.
 */
#include "networks/rede_handlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "stores/company_record.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

using zvtest::put_file;

class RedeHandlers : public ::testing::Test {
  protected:
    // Only config/ exists at the start. Per-company folders do not, which lets the first test see
    // a write into a missing folder fail.
    RedeHandlers() { std::filesystem::create_directories(root_ / "config"); }

    // path (under the root) with its folders.
    void put(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root_ / path).parent_path());
        put_file(root_ / path, text);
    }

    // A 689-byte company record of version 272 in config/.
    void record(const std::string& code, const char* entry5 = "") {
        // The record is 689 zero bytes, and its first two bytes hold 272 little-endian. Entry 5 is
        // copied at offset 100 + 5 * 16 = 180 without its NUL, so the zero fill ends the string.
        std::string bytes(689, '\0');
        ZV_PutLe16(bytes.data(), 272);
        std::memcpy(bytes.data() + 100 + 5 * 16, entry5, std::strlen(entry5));
        put(std::string("config/") + code + ".cnf", bytes);
    }

    const char* r() const { return root_.path().c_str(); }

    // Not provisioned, so config/ starts empty; a later test checks that it stays empty.
    zvtest::ProductRoot root_{{.provisioned = false}};
};

using LeFn = int32_t (*)(const char*, const char*, char*);
using GravaFn = int32_t (*)(const char*, const char*, const char*);
using RemoveFn = int32_t (*)(const char*, const char*);

// Holds one network's handlers and the layout it is expected to use on disk. remove is null for
// Visa4, whose removal is tested on its own because it clears a key outside the company's section.
struct Rede {
    const char* name;
    LeFn le;
    GravaFn grava;
    RemoveFn remove;
    const char* file;     // where the code lands for company EMPRESA1X (cut to 8: EMPRESA1)
    const char* section;  // the section that holds it
    int32_t empty;        // result of a read without a code
    size_t width;         // characters a read keeps
};

// Most files under config/empresas/ use the company code cut to eight characters as folder and
// [geral] as section. 265 uses the full code as section, and 94 uses the full code as folder.
// Files directly in config/ use the full code as section. Cabal answers 2 to a read without a
// code; every other network answers ZV_ENODATA.
const Rede kRedes[] = {
    {"297", LeRedeTicketCodigoEstab, GravaRedeTicketCodigoEstab, RemoveRedeTicketCodigoEstab,
     "config/empresas/EMPRESA1/rede_ticket.ini", "geral", ZV_ENODATA, 15},
    {"265", LeVessaCodigoEstab, GravaVessaCodigoEstab, RemoveVessaCodigoEstab,
     "config/empresas/EMPRESA1/vessa.ini", "EMPRESA1X", ZV_ENODATA, 32},
    {"201", LeSmartnetCodigoEstab, GravaSmartnetCodigoEstab, RemoveSmartnetCodigoEstab,
     "config/empresas/EMPRESA1/smartnet2.ini", "geral", ZV_ENODATA, 15},
    {"125", LeVisa4CodigoEstab, GravaVisa4CodigoEstab, nullptr, "config/visa4.ini", "EMPRESA1X",
     ZV_ENODATA, 8},
    {"94", LeCabalCodigoEstab, GravaCabalCodigoEstab, RemoveCabalCodigoEstab,
     "config/empresas/EMPRESA1X/cabal.ini", "geral", 2, 15},
    {"93", LeAuraCodigoEstab, GravaAuraCodigoEstab, RemoveAuraCodigoEstab, "config/aura.ini",
     "EMPRESA1X", ZV_ENODATA, 15},
    {"77", LeValecardCodigoEstab, GravaValecardCodigoEstab, RemoveValecardCodigoEstab,
     "config/valecard.ini", "EMPRESA1X", ZV_ENODATA, 15},
    {"68", LeBaneseCodigoEstab, GravaBaneseCodigoEstab, RemoveBaneseCodigoEstab,
     "config/banese.ini", "EMPRESA1X", ZV_ENODATA, 15},
    {"54", LeTricardCodigoEstab, GravaTricardCodigoEstab, RemoveTricardCodigoEstab,
     "config/tricard.ini", "EMPRESA1X", ZV_ENODATA, 15},
    {"47", LeSorocredCodigoEstab, GravaSorocredCodigoEstab, RemoveSorocredCodigoEstab,
     "config/sorocred.ini", "EMPRESA1X", ZV_ENODATA, 15},
};

TEST_F(RedeHandlers, EstablishmentCodeLivesInTheNetworksFile) {
    const std::string code = "123456789012345678901234567890123456";  // longer than any buffer
    for (const Rede& n : kRedes) {
        SCOPED_TRACE(n.name);
        // out starts as junk, so the empty result proves the reader clears it even when it fails.
        char out[64] = "junk";
        EXPECT_EQ(n.le(r(), "EMPRESA1X", out), n.empty);
        EXPECT_STREQ(out, "");
        // The INI layer creates no folder: a write into a missing one fails.
        if (!zvtest::is_dir(std::filesystem::path(root_ / n.file).parent_path())) {
            EXPECT_EQ(n.grava(r(), "EMPRESA1X", code.c_str()), ZV_EIO);
            std::filesystem::create_directories(std::filesystem::path(root_ / n.file).parent_path());
        }

        EXPECT_EQ(n.grava(r(), "EMPRESA1X", code.c_str()), ZV_OK);
        char stored[64] = "";
        // The whole 36-character code is stored in the file; only the reader cuts it to width.
        ZV_InifileGetString(n.section, "codigoestabelecimento", "", stored, sizeof stored,
                            (root_ / n.file).c_str());
        EXPECT_EQ(stored, code);
        EXPECT_EQ(n.le(r(), "EMPRESA1X", out), ZV_OK);
        // For example, 15 keeps "123456789012345", Visa4's 8 keeps "12345678" and Vessa's 32 keeps
        // all but the last four characters.
        EXPECT_EQ(out, code.substr(0, n.width));

        if (n.remove == nullptr) continue;
        EXPECT_EQ(n.remove(r(), "EMPRESA1X"), ZV_OK);
        // After removal, the read answers just as it did before any write.
        EXPECT_EQ(n.le(r(), "EMPRESA1X", out), n.empty);
    }
}

// Aura looks up the section named by the company code. EMPRESA2's section exists but lacks the
// key, which also gives ZV_ENODATA and an empty output.
TEST_F(RedeHandlers, AuraReadsTheCompanysSection) {
    put("config/aura.ini", "[EMPRESA1]\ncodigoestabelecimento=000111222\n[EMPRESA2]\noutra=1\n");
    char out[64];
    EXPECT_EQ(LeAuraCodigoEstab(r(), "EMPRESA1", out), ZV_OK);
    EXPECT_STREQ(out, "000111222");
    EXPECT_EQ(LeAuraCodigoEstab(r(), "EMPRESA2", out), ZV_ENODATA);
    EXPECT_STREQ(out, "");
}

// Removing for OUTRA, which has no section, still clears tid in [geral], while EMPRESA1's code
// stays readable.
TEST_F(RedeHandlers, Visa4RemoveDropsTheTerminalIdOfAnyCompany) {
    put("config/visa4.ini", "[geral]\ntid=T1\n[EMPRESA1]\ncodigoestabelecimento=E1\n");
    EXPECT_EQ(RemoveVisa4CodigoEstab(r(), "OUTRA"), ZV_OK);
    char out[64];
    ZV_InifileGetString("geral", "tid", "", out, sizeof out, (root_ / "config/visa4.ini").c_str());
    EXPECT_STREQ(out, "");
    EXPECT_EQ(LeVisa4CodigoEstab(r(), "EMPRESA1", out), ZV_OK);
    EXPECT_STREQ(out, "E1");
}

TEST_F(RedeHandlers, UnsafeCompanyCodesTouchNoFile) {
    // Only networks with a per-company folder are checked here, since for the others the code is
    // just a section name. '../x' and 'a/b' must give ZV_EINVAL before anything is made, so
    // config/ stays empty and no x appears beside it.
    for (const Rede& n : kRedes) {
        SCOPED_TRACE(n.name);
        if (std::strncmp(n.file, "config/empresas", 15) != 0) continue;  // the code is a section
        char out[64];
        EXPECT_EQ(n.grava(r(), "../x", "1"), ZV_EINVAL);
        EXPECT_EQ(n.le(r(), "../x", out), ZV_EINVAL);
    }
    BK_VersaoTabelaRede v{};
    EXPECT_EQ(LeAuraVersaoTabela(r(), "../x", &v), ZV_EINVAL);
    EXPECT_EQ(LeCabalVersaoTabela(r(), "a/b", &v), ZV_EINVAL);
    EXPECT_EQ(GravaRedecardCodigoEstab(r(), "../x", "1"), ZV_EINVAL);
    EXPECT_EQ(zvtest::dir_entries(root_ / "config"), std::vector<std::string>{});
    EXPECT_FALSE(zvtest::exists(root_ / "x"));
}

// Each version reader finds its file through the company code cut to eight characters; Cabal again
// uses the full code. It reads [geral] into the record. 201 reads key versao and 54 reads
// versaosetup, and 265 takes its integrity value from assinatura. 201's kind is 2, the others 1.
TEST_F(RedeHandlers, VersionRecordOfEachNetwork) {
    using VersaoFn = int32_t (*)(const char*, const char*, BK_VersaoTabelaRede*);
    struct Case {
        const char* name;
        VersaoFn le;
        const char* file;
        uint16_t kind;
        const char* version_key;
        const char* integrity_key;
    } cases[] = {
        {"297", LeRedeTicketVersaoTabela, "config/rede_ticket/EMPRESA1/rede_ticket.ini", 1, "VersaoTabela", "HT"},
        {"265", LeVessaVersaoTabela, "config/vessa/EMPRESA1/tabelas.ini", 1, "VersaoTabela", "assinatura"},
        {"201", LeSmartnetVersaoTabela, "config/smartnet/EMPRESA1/tabelas.ini", 2, "versao", "HT"},
        {"94", LeCabalVersaoTabela, "config/cabal/EMPRESA1X/tabelas.ini", 1, "VersaoTabela", "HT"},
        {"93", LeAuraVersaoTabela, "config/aura/EMPRESA1/aura.ini", 1, "VersaoTabela", "HT"},
        {"77", LeValecardVersaoTabela, "config/valecard/EMPRESA1/valecard.ini", 1, "VersaoTabela", "HT"},
        {"68", LeBaneseVersaoTabela, "config/banese/EMPRESA1/banese.ini", 1, "VersaoTabela", "HT"},
        {"54", LeTricardVersaoTabela, "config/tricard/EMPRESA1/tricard.ini", 1, "versaosetup", "HT"},
        {"47", LeSorocredVersaoTabela, "config/sorocred/EMPRESA1/sorocred.ini", 1, "VersaoTabela", "HT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BK_VersaoTabelaRede v{};
        EXPECT_EQ(c.le(r(), "EMPRESA1X", &v), 2);  // no file yet
        put(c.file, std::string("[geral]\n") + c.version_key + "=123456789\n" +
                        "DataUltimaInicializacao=20261212\nHorarioUltimaInicializacao=223000\n" +
                        c.integrity_key + "=abc=\n");
        ASSERT_EQ(c.le(r(), "EMPRESA1X", &v), ZV_OK);
        EXPECT_EQ(v.tipo, c.kind);
        EXPECT_STREQ(v.versao, "12345678");  // 8 characters kept
        EXPECT_STREQ(v.data_inicializacao, "20261212");
        EXPECT_STREQ(v.hora_inicializacao, "223000");
        EXPECT_STREQ(v.integridade, "abc=");
    }
}

TEST_F(RedeHandlers, Visa4KindFollowsTheProductTableImage) {
    put("config/visa4.ini", "[EMPRESA1]\ncodigoestabelecimento=EST125\n");
    BK_VersaoTabelaRede v{};
    EXPECT_EQ(LeVisa4VersaoTabela(r(), "EMPRESA2", &v), 2);  // no establishment code
    EXPECT_EQ(LeVisa4VersaoTabela(r(), "EMPRESA1", &v), 2);  // no version file
    put("config/visa4/EST125/visa4.ini", "[geral]\nVersaoTabelaProdutos=0042\n");
    struct Case {
        const char* image;
        uint16_t kind;
    } cases[] = {{nullptr, 1}, {"tabela1b.img", 2}, {"tab_1b.img", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.image != nullptr) put(std::string("config/visa4/EST125/") + c.image, "x");
        ASSERT_EQ(LeVisa4VersaoTabela(r(), "EMPRESA1", &v), ZV_OK);
        EXPECT_EQ(v.tipo, c.kind);
        EXPECT_STREQ(v.versao, "0042");
    }
    put("config/visa4.ini", "[EMPRESA1]\ncodigoestabelecimento=../up\n");
    // The INI cache is cleared so the rewritten visa4.ini is read instead of the content kept from
    // the earlier reads. A code of ../up as a folder gives ZV_EINVAL.
    ZV_InifileCacheClear();
    EXPECT_EQ(LeVisa4VersaoTabela(r(), "EMPRESA1", &v), ZV_EINVAL);
}

// The table number comes from [Redecard] versao in config/korvocfg.ini, so V0107 gives 107.
// Without that file, both calls give ZV_NOTFOUND. The version file is then redecard0107.ini in the
// company's eight-character folder, and tipo takes the number.
TEST_F(RedeHandlers, RedecardTableNumberFromKorvocfg) {
    BK_VersaoTabelaRede v{};
    int32_t number = -1;
    EXPECT_EQ(LeRedecardNumeroTabela(r(), &number), ZV_NOTFOUND);
    EXPECT_EQ(LeRedecardVersaoTabela(r(), "EMPRESA1", &v), ZV_NOTFOUND);

    put("config/korvocfg.ini", "[Redecard]\nversao=V0107\n");
    EXPECT_EQ(LeRedecardNumeroTabela(r(), &number), ZV_OK);
    EXPECT_EQ(number, 107);
    EXPECT_EQ(LeRedecardVersaoTabela(r(), "EMPRESA1", &v), 2);
    put("config/redecard/EMPRESA1/redecard0107.ini", "[geral]\nVersaoTabela=R107\nHT=h\n");
    ASSERT_EQ(LeRedecardVersaoTabela(r(), "EMPRESA1X", &v), ZV_OK);
    EXPECT_EQ(v.tipo, 107);
    EXPECT_STREQ(v.versao, "R107");
}

// The listing scans the company folder. REDECARD0031.INI counts, showing case is ignored.
// redecard01.ini, with too few digits, and outro0107.ini, with another prefix, are skipped.
// selecionada is the number from korvocfg.ini. The entries are compared as a set, so their order
// does not matter.
TEST_F(RedeHandlers, RedecardListsEveryTableFile) {
    BK_ListaVersoesRede list{};
    EXPECT_EQ(ListaRedecardVersoesTabela(r(), "EMPRESA1", &list), 2);
    put("config/korvocfg.ini", "[Redecard]\nversao=V0107\n");
    put("config/redecard/EMPRESA1/redecard0107.ini", "[geral]\nVersaoTabela=R107\n");
    put("config/redecard/EMPRESA1/REDECARD0031.INI", "[geral]\nVersaoTabela=R31\n");
    put("config/redecard/EMPRESA1/redecard01.ini", "[geral]\nVersaoTabela=no\n");
    put("config/redecard/EMPRESA1/outro0107.ini", "[geral]\nVersaoTabela=no\n");
    ZV_InifileCacheClear();  // the first call found no korvocfg.ini
    ASSERT_EQ(ListaRedecardVersoesTabela(r(), "EMPRESA1", &list), ZV_OK);
    EXPECT_EQ(list.selecionada, 107);
    ASSERT_EQ(list.quantidade, 2);
    std::set<std::pair<int, std::string>> found;
    for (int i = 0; i < list.quantidade; ++i)
        found.emplace(list.versoes[i]->tipo, list.versoes[i]->versao);
    EXPECT_EQ(found, (std::set<std::pair<int, std::string>>{{31, "R31"}, {107, "R107"}}));
    LiberaListaVersoes(&list);
}

TEST_F(RedeHandlers, RedecardCodeIsEntryFiveOfTheCompanyRecord) {
    char out[64];
    // Without config/EMPRESA1.cnf, both read and write answer 2. With a record whose entry 5 is
    // all zero bytes, the read gives ZV_ENODATA.
    EXPECT_EQ(LeRedecardCodigoEstab(r(), "EMPRESA1", out), 2);  // no record
    EXPECT_EQ(GravaRedecardCodigoEstab(r(), "EMPRESA1", "1"), 2);
    record("EMPRESA1");
    EXPECT_EQ(LeRedecardCodigoEstab(r(), "EMPRESA1", out), ZV_ENODATA);

    // The write is stored in the company record, not lost in a copy.
    EXPECT_EQ(GravaRedecardCodigoEstab(r(), "EMPRESA1", "0001234567"), ZV_OK);
    EXPECT_EQ(LeRedecardCodigoEstab(r(), "EMPRESA1", out), ZV_OK);
    EXPECT_STREQ(out, "0001234567");
    BK_InfoEmpresa* info = BK_InfoEmpresaAloca();
    ASSERT_EQ(BK_EmpresaCnfLer((root_ / "config").c_str(), "EMPRESA1", info), 0);
    EXPECT_STREQ(info->registro->reg_loj.codigo_estabelecimento[5], "0001234567");
    // Entry 4 stays empty, so the write touched only entry 5.
    EXPECT_STREQ(info->registro->reg_loj.codigo_estabelecimento[4], "");

    EXPECT_EQ(RemoveRedecardCodigoEstab(r(), "EMPRESA1"), ZV_OK);
    ASSERT_EQ(BK_EmpresaCnfLer((root_ / "config").c_str(), "EMPRESA1", info), 0);
    // Removal writes fifteen '0' characters into entry 5 instead of an empty string.
    EXPECT_STREQ(info->registro->reg_loj.codigo_estabelecimento[5], "000000000000000");
    BK_InfoEmpresaLibera(info);
}

}  // namespace
