/*
 * Tests the network registry. PegaRede maps a network number to a BK_RedeRegistro holding a folder
 * format and optional handler slots, and the generic functions dispatch through it, answering
 * ZV_EINVAL for unknown numbers or empty slots. It also covers version lists, establishment codes
 * through the registry, and table loads. A load is opened with AbreCargaConfigRede or
 * AbreCargaTempRede, filled through GravaRegistroCarga and ended by FinalizaCarga or CancelaCarga,
 * both of which clear the caller's pointer. The group load of 207 is followed from its staging
 * folder to the committed graph, the control-file digest and the reimport.
 */
#include "networks/rede_registro.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "networks/cabal.h"
#include "networks/elavon.h"
#include "networks/param_grafo.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A product root as after the start-up, its clock at 2025-12-12 22:30:00 UTC.
class Registro : public ::testing::Test {
  protected:
    Registro() { fs::create_directories(root_ / "config"); }

    void put(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(root_ / path).parent_path());
        zvtest::put_file(root_ / path, text);
        // Clearing the INI cache after each write makes later reads see the new file.
        ZV_InifileCacheClear();
    }
    std::string value(const std::string& path, const char* section, const char* key) {
        // A missing file or key reads as the empty default.
        char out[300] = "";
        ZV_InifileGetString(section, key, "", out, sizeof out, (root_ / path).c_str());
        return out;
    }

    // Network 207 records that link up: a range of issuer 7, its function group 3 and the
    // group's transaction parameter 11.
    void Store207(BK_CargaRede** load) {
        const std::pair<int32_t, const char*> records[] = {
            {ELAVON_REG_RANGE, "41111111124111111119007"},
            {ELAVON_REG_ISSUER, "007CREDITO             02FFFFFF0604003"},
            {ELAVON_REG_FUNC_HAB, "00301011"},
            {ELAVON_REG_PARAM_TRANSACAO, "01101COMPRA              000001000000010000" "0000"},
        };
        // ASSERT inside a helper returns only from the helper. The test goes on running, but gtest
        // marks it failed.
        for (const auto& [type, text] : records) ASSERT_EQ(GravaRegistroCarga(load, type, text), 0);
    }

    // The registry calls take no root argument, so chdir makes their config/ and tmp/ paths land
    // in the temporary root. The fixed clock sets the date that the control file records.
    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false, .clock = 1765578600}};
};

// Every entry point rejects an unknown network with ZV_EINVAL, leaves load null and creates
// nothing under config/.
TEST_F(Registro, UnknownNetworkAnswers22) {
    char text[32];
    BK_VersaoTabelaRede version{};
    BK_ListaVersoesRede list{};
    void* table = nullptr;
    BK_CargaRede* load = nullptr;
    EXPECT_EQ(PegaRede(999), nullptr);
    EXPECT_EQ(LeCodigoEstabRede(999, "EMPRESA1", text, sizeof text), ZV_EINVAL);
    EXPECT_EQ(GravaCodigoEstabRede(999, "EMPRESA1", "1"), ZV_EINVAL);
    EXPECT_EQ(RemoveCodigoEstabRede(999, "EMPRESA1"), ZV_EINVAL);
    EXPECT_EQ(LeVersaoTabelaRede(999, "EMPRESA1", &version), ZV_EINVAL);
    EXPECT_EQ(ListaVersoesTabelaRede(999, "EMPRESA1", &list), ZV_EINVAL);
    EXPECT_EQ(CarregaTabelaConfigRede(999, "EMPRESA1", &table), ZV_EINVAL);
    EXPECT_EQ(CarregaTabelaGrupoArquivoRede(999, "GRP001", &table), ZV_EINVAL);
    EXPECT_EQ(AbreCargaConfigRede(&load, 999, "EMPRESA1"), ZV_EINVAL);
    EXPECT_EQ(AbreCargaTempRede(&load, 999, "EMPRESA1", "GRP001"), ZV_EINVAL);
    EXPECT_EQ(load, nullptr);
    EXPECT_EQ(zvtest::dir_entries(root_ / "config"), std::vector<std::string>{});
}

// Among the twelve numbers checked, each has a code reader. Only 94 and 207 can open loads. 207
// alone lacks a version reader and alone has an exporter. Only 5 lists versions. Each folder
// format takes the company code through %s.
TEST_F(Registro, TwelveRowsWithTheirSlots) {
    struct Case {
        int32_t network;
        const char* folder;
        bool tables;
        bool versions;
    } cases[] = {{5, "redecard/%s", false, true},  {47, "sorocred/%s", false, true},
                 {54, "tricard/%s", false, true},   {68, "banese/%s", false, true},
                 {77, "valecard/%s", false, true},  {93, "aura/%s", false, true},
                 {94, "cabal/%s", true, true},      {125, "visa4/%s", false, true},
                 {201, "smartnet/%s", false, true}, {207, "elavon/%s", true, false},
                 {265, "vessa/%s", false, true},    {297, "rede_ticket/%s", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        const BK_RedeRegistro* r = PegaRede(c.network);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->formato_pasta, c.folder);
        EXPECT_EQ(r->abre_carga != nullptr, c.tables);
        EXPECT_EQ(r->le_versao != nullptr, c.versions);
        EXPECT_NE(r->le_codigo, nullptr);
        EXPECT_EQ(r->exporta != nullptr, c.network == 207);
        EXPECT_EQ(r->lista_versoes != nullptr, c.network == 5);
    }
}

// 207 has no version reader, so the read is ZV_EINVAL, and a null output gives ZV_EFAULT. For 47,
// which has no lista_versoes slot, the list holds the single record from its version reader. When
// that read fails with 2, the list stays empty with null versoes.
TEST_F(Registro, VersionsWithAndWithoutTheirSlots) {
    BK_VersaoTabelaRede version{};
    EXPECT_EQ(LeVersaoTabelaRede(207, "EMPRESA1", &version), ZV_EINVAL);
    EXPECT_EQ(LeVersaoTabelaRede(47, "EMPRESA1", nullptr), ZV_EFAULT);

    BK_ListaVersoesRede list{};
    EXPECT_EQ(ListaVersoesTabelaRede(47, "EMPRESA1", &list), 2);  // no file: no list
    EXPECT_EQ(list.quantidade, 0);
    EXPECT_EQ(list.versoes, nullptr);
    put("config/sorocred/EMPRESA1/sorocred.ini", "[geral]\nVersaoTabela=00000047\nHT=x\n");
    ASSERT_EQ(ListaVersoesTabelaRede(47, "EMPRESA1", &list), ZV_OK);
    ASSERT_EQ(list.quantidade, 1);
    EXPECT_EQ(list.versoes[0]->tipo, 1);
    EXPECT_STREQ(list.versoes[0]->versao, "00000047");
    LiberaListaVersoes(&list);
    EXPECT_EQ(ListaVersoesTabelaRede(207, "EMPRESA1", &list), ZV_EINVAL);
}

// CriaListaVersoes refuses a null list or a zero size. AmpliaListaVersoes fails unless the new
// size exceeds the current count; when it grows the list, old entries keep their values and new
// ones start zeroed. LiberaListaVersoes leaves the list empty.
TEST_F(Registro, VersionLists) {
    BK_ListaVersoesRede list{};
    EXPECT_EQ(CriaListaVersoes(nullptr, 1), ZV_EINVAL);
    EXPECT_EQ(CriaListaVersoes(&list, 0), ZV_EINVAL);
    ASSERT_EQ(CriaListaVersoes(&list, 2), ZV_OK);
    EXPECT_EQ(list.quantidade, 2);
    EXPECT_EQ(list.selecionada, 0);
    list.versoes[1]->tipo = 9;
    EXPECT_EQ(AmpliaListaVersoes(&list, 2), ZV_EINVAL);
    ASSERT_EQ(AmpliaListaVersoes(&list, 4), ZV_OK);
    EXPECT_EQ(list.quantidade, 4);
    EXPECT_EQ(list.versoes[1]->tipo, 9);
    EXPECT_EQ(list.versoes[3]->tipo, 0);
    EXPECT_STREQ(list.versoes[3]->versao, "");
    LiberaListaVersoes(&list);
    EXPECT_EQ(list.quantidade, 0);
    EXPECT_EQ(list.versoes, nullptr);
}

// The code is cut to the caller's size including the NUL, so with 8 bytes, 15 digits become 7.
// Writing an empty code gives ZV_ENODATA, and writing a null one gives ZV_EFAULT.
TEST_F(Registro, EstablishmentCodeThroughTheRegistry) {
    put("config/aura.ini", "[EMPRESA1]\ncodigoestabelecimento=123456789012345\n[EMPRESA2]\nx=1\n");
    char text[8] = "junk";
    EXPECT_EQ(LeCodigoEstabRede(93, "EMPRESA1", text, sizeof text), ZV_OK);
    EXPECT_STREQ(text, "1234567");  // cut to the caller's buffer
    EXPECT_EQ(LeCodigoEstabRede(93, "EMPRESA2", text, sizeof text), ZV_ENODATA);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LeCodigoEstabRede(93, "EMPRESA1", nullptr, 8), ZV_EFAULT);
    EXPECT_EQ(LeCodigoEstabRede(93, "EMPRESA1", text, 0), ZV_EINVAL);
    EXPECT_EQ(GravaCodigoEstabRede(93, "EMPRESA2", nullptr), ZV_EFAULT);
    EXPECT_EQ(GravaCodigoEstabRede(93, "EMPRESA2", ""), ZV_ENODATA);
    EXPECT_EQ(GravaCodigoEstabRede(93, "EMPRESA2", "777"), ZV_OK);
    EXPECT_EQ(LeCodigoEstabRede(93, "EMPRESA2", text, sizeof text), ZV_OK);
    EXPECT_STREQ(text, "777");
    EXPECT_EQ(RemoveCodigoEstabRede(93, "EMPRESA2"), ZV_OK);
    EXPECT_EQ(LeCodigoEstabRede(93, "EMPRESA2", text, sizeof text), ZV_ENODATA);
}

// 47 has no load slot, so opening fails. For 94, the open creates config/cabal/EMPRESA1.
// FinalizaCarga then hands over the built table, writes each BIN to tabbins.ini and the version to
// cabal.ini, and nulls load. The table then belongs to the caller, who frees it through the libera
// slot.
TEST_F(Registro, CompanyLoadOfCabal) {
    BK_CargaRede* load = nullptr;
    EXPECT_EQ(AbreCargaConfigRede(&load, 47, "EMPRESA1"), ZV_EINVAL);  // no table store
    ASSERT_EQ(AbreCargaConfigRede(&load, 94, "EMPRESA1"), ZV_OK);
    EXPECT_TRUE(zvtest::is_dir(root_ / "config/cabal/EMPRESA1"));
    EXPECT_EQ(load->modo, BK_CARGA_EMPRESA);
    EXPECT_EQ(GravaRegistroCarga(&load, CABAL_REG_BIN, "40000049999913"), ZV_OK);
    void* table = nullptr;
    ASSERT_EQ(FinalizaCarga(&load, &table, "V94"), ZV_OK);
    EXPECT_EQ(load, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(static_cast<BK_TabelaCabal*>(table)->quantidade_bins, 1);
    EXPECT_EQ(value("config/cabal/EMPRESA1/tabbins.ini", "geral", "TabBINS_1"), "40000049999913");
    EXPECT_EQ(value("config/cabal/EMPRESA1/cabal.ini", "geral", "VersaoTabela"), "V94");
    PegaRede(94)->libera(&table);

    // Aborts free the table once, whichever store holds it.
    for (int32_t network : {94, 207}) {
        SCOPED_TRACE(network);
        ASSERT_EQ(AbreCargaConfigRede(&load, network, "EMPRESA1"), ZV_OK);
        // The open already holds a table, so the cancel must release it.
        EXPECT_NE(load->tabela, nullptr);
        EXPECT_EQ(CancelaCarga(&load), ZV_OK);
        EXPECT_EQ(load, nullptr);
    }
}

TEST_F(Registro, GroupLoadCommitsTheGraphAndImportsBack) {
    BK_CargaRede* load = nullptr;
    ASSERT_EQ(AbreCargaTempRede(&load, 207, "EMPRESA1", "GRP001"), ZV_OK);
    // The staging folder name joins the group, the company and the network with underscores.
    const std::string staging = root_ / "tmp/GRP001_EMPRESA1_207";
    EXPECT_TRUE(zvtest::is_dir(staging));
    EXPECT_EQ(load->modo, BK_CARGA_GRUPO);
    EXPECT_STREQ(load->grupo, "GRP001");
    Store207(&load);
    // With no table output and no version, the graph is committed to config/grupo/GRP001/207 and
    // versao is left empty.
    ASSERT_EQ(FinalizaCarga(&load, nullptr, nullptr), ZV_OK);
    EXPECT_EQ(load, nullptr);

    const std::string folder = "config/grupo/GRP001/207";
    const std::string control = folder + "/207.ctrl.ini";
    EXPECT_EQ(value(control, "geral", "versao"), "");
    EXPECT_EQ(value(control, "geral", "data"), "20251212");
    const std::string time = value(control, "geral", "hora");
    // Only the length of the time is checked, and the value read back is reused for the digest and
    // the byte comparison.
    EXPECT_EQ(time.size(), 6u);
    // Without a version the digest covers the date and the time only.
    BK_GrafoParam* graph = nullptr;
    ASSERT_EQ(BK_GrafoParamCarrega(&graph, (root_ / folder + "/207.dot").c_str()), ZV_OK);
    char hash[65];
    ASSERT_EQ(BK_GrafoParamHash(graph, hash, sizeof hash, ("20251212" + time).c_str()), ZV_OK);
    EXPECT_EQ(value(control, "v1", "hash"), hash);
    BK_GrafoParamLibera(&graph);
    // Checks the exact bytes: CRLF line ends, two-space indents, and [v1] written before [geral].
    EXPECT_EQ(zvtest::file_bytes(root_ / control), std::string("[v1]\r\n  hash=") + hash +
                                                        "\r\n[geral]\r\n  data=20251212\r\n  hora=" +
                                                        time + "\r\n  versao=\r\n");
    // The staging files are kept in "old" and the staging folder is gone.
    EXPECT_TRUE(zvtest::exists(root_ / folder + "/old/elavon.ini"));
    EXPECT_FALSE(zvtest::exists(staging));

    void* table = nullptr;
    ASSERT_EQ(CarregaTabelaGrupoArquivoRede(207, "GRP001", &table), ZV_OK);
    auto* t = static_cast<ElavonTabela*>(table);
    ASSERT_EQ(t->listas[ELAVON_RANGES].quantidade, 1);
    auto* range = static_cast<ElavonRange*>(t->listas[ELAVON_RANGES].itens[0]);
    EXPECT_STREQ(range->inicio, "411111111");  // the graph keeps nine digits
    ASSERT_NE(range->issuer, nullptr);
    EXPECT_STREQ(range->issuer->nome, "CREDITO");
    LiberaElavonTabela(&t);

    // A second load with a version: the version joins the digest.
    ASSERT_EQ(AbreCargaTempRede(&load, 207, "EMPRESA1", "GRP001"), ZV_OK);
    Store207(&load);
    ASSERT_EQ(FinalizaCarga(&load, nullptr, "V2"), ZV_OK);
    EXPECT_EQ(value(control, "geral", "versao"), "V2");
    ASSERT_EQ(CarregaTabelaGrupoArquivoRede(207, "GRP001", &table), ZV_OK);
    PegaRede(207)->libera(&table);
    EXPECT_FALSE(zvtest::exists(staging));

    // A control file that does not match the graph: 12 and no table.
    ZV_InifileWriteString("geral", "versao", "V3", (root_ / control).c_str());
    // The flush puts the change into the file that the loader reads.
    ZV_InifileFlushAll(nullptr);
    table = reinterpret_cast<void*>(1);
    EXPECT_EQ(CarregaTabelaGrupoArquivoRede(207, "GRP001", &table), ZV_ENOMEM);
    EXPECT_EQ(table, nullptr);
}

// Company or group codes with '..' or '/' fail with ZV_EINVAL before any folder is made, so
// config/ stays empty and tmp/ never appears.
TEST_F(Registro, UnsafeCodesTouchNoFile) {
    BK_CargaRede* load = nullptr;
    void* table = nullptr;
    EXPECT_EQ(AbreCargaConfigRede(&load, 94, "../x"), ZV_EINVAL);
    EXPECT_EQ(AbreCargaTempRede(&load, 207, "EMPRESA1", "../g"), ZV_EINVAL);
    EXPECT_EQ(AbreCargaTempRede(&load, 207, "a/b", "GRP001"), ZV_EINVAL);
    EXPECT_EQ(CarregaTabelaConfigRede(94, "..", &table), ZV_EINVAL);
    EXPECT_EQ(CarregaTabelaGrupoArquivoRede(207, "../g", &table), ZV_EINVAL);
    EXPECT_EQ(load, nullptr);
    EXPECT_EQ(zvtest::dir_entries(root_ / "config"), std::vector<std::string>{});
    EXPECT_FALSE(zvtest::exists(root_ / "tmp"));
}

}  // namespace
