/*
 * Exercises the lookup of a company's group for a network and the calls built on it: group and
 * establishment codes, CNPJs, the merchant descriptor and table loads. Each test runs in a product
 * root holding records for three companies and, unless the fixture is told otherwise, the fixture
 * database. The first lookup of a company fills a cache entry that later calls reuse until
 * RemoveEmpresaCacheRede or LiberaCacheEmpresasRede drops it. Several tests therefore change the
 * database and check that the old answer holds until the entry is gone. A company without a
 * record, or a null code, mostly gives 2; null output pointers give ZV_EINVAL.
 */
#include "networks/empresa_rede.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/byteorder.h"
#include "runtime/errors.h"
#include "stores/grupo_rede.h"
#include "support/prods_root.h"
#include "support/temp_dir.h"

namespace {

using zvtest::ProdsRoot;

// A product root with company records and, unless told otherwise, the fixture database; the
// cache starts and ends empty.
class EmpresaRede : public ::testing::Test {
  protected:
    // Passing false gives a root without the fixture tables, as EmpresaRedeSemBanco does. The
    // cache is cleared before the records are written so no entry left by an earlier test answers
    // here. Codes other than these three, such as EMPRESA4, have no record.
    explicit EmpresaRede(bool database = true) : root_(database) {
        FinalizaCacheRede();
        for (const char* code : {"EMPRESA1", "EMPRESA2", "EMPRESA3"}) record(code);
    }
    // Clearing again keeps entries filled by this test away from the next one.
    ~EmpresaRede() override { FinalizaCacheRede(); }

    // A 689-byte company record of version 272 with a CNPJ.
    void record(const std::string& code) {
        // All bytes start at zero, so only the version and the CNPJ carry values.
        std::string bytes(689, '\0');
        // The version goes little-endian into the first two bytes; the 14 CNPJ characters sit at
        // offset 610.
        ZV_PutLe16(bytes.data(), 272);
        std::memcpy(bytes.data() + 610, "99888777000166", 14);
        zvtest::put_file(root_.path() + "/config/" + code + ".cnf", bytes);
    }

    std::string group(int32_t network, const char* company, int32_t* rc) {
        // Six X characters and a terminator show whether the call wrote anything. The empty string
        // expected on failure means the call itself clears the buffer.
        char out[7] = "XXXXXX";
        *rc = PegaGrupoEmpresaRede(network, company, out);
        return out;
    }

    ProdsRoot root_;
};

TEST_F(EmpresaRede, GroupOfACompany) {
    // Each case runs twice, and the second call must give the same text and code from the cache.
    // This holds for the failing cases too.
    struct Case {
        const char* name;
        int32_t network;
        const char* company;
        int32_t result;
        const char* group;
    } cases[] = {
        {"in a group", 265, "EMPRESA1", ZV_OK, "GRP001"},
        {"code upper-cased and cut to 8", 265, "empresa3-caixa2", ZV_OK, "GRP001"},
        {"in no group", 265, "EMPRESA2", ZV_ENODATA, ""},
        {"no record", 265, "EMPRESA4", 2, ""},
        {"no company code", 265, nullptr, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t rc = -1;
        EXPECT_EQ(group(c.network, c.company, &rc), c.group);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(group(c.network, c.company, &rc), c.group);  // again, from the cache
        EXPECT_EQ(rc, c.result);
    }
    // A null output buffer gives ZV_EINVAL even for a company that is in a group.
    EXPECT_EQ(PegaGrupoEmpresaRede(265, "EMPRESA1", nullptr), ZV_EINVAL);
}

TEST_F(EmpresaRede, NetworksWithoutGroups) {
    struct Case {
        const char* name;
        int32_t network;
        int32_t state;
    } cases[] = {
        {"groups not enabled", 274, ZV_ENAVAIL},
        {"no habilitation row", 5, ZV_ENAVAIL},
        {"network 0", 0, ZV_EINVAL},
        {"network 1000", 1000, ZV_EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty cache, so the network's state is decided afresh rather
        // than carried over from the previous case.
        FinalizaCacheRede();
        EXPECT_EQ(DeterminaGrupoRede(c.network), c.state);
        int32_t rc = -1;
        // Whether the network has groups disabled, has no row or is out of range, the lookup gives
        // ZV_ENODATA with an empty group, not the state's own code.
        EXPECT_EQ(group(c.network, "EMPRESA1", &rc), "");
        EXPECT_EQ(rc, ZV_ENODATA);
    }
    // Network 265 is the one with groups enabled in the fixture and the one most tests use.
    EXPECT_EQ(DeterminaGrupoRede(265), ZV_OK);
}

TEST_F(EmpresaRede, TheFirstAskingNetworkFillsTheEntry) {
    int32_t rc = -1;
    // Network 274 has no groups, so EMPRESA1's entry is filled with no group. Network 265 then
    // reads that same entry.
    EXPECT_EQ(group(274, "EMPRESA1", &rc), "");
    EXPECT_EQ(rc, ZV_ENODATA);
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "");  // the entry keeps what network 274 saw
    // Removal is given a lower-case code and still drops the EMPRESA1 entry, so the removal key is
    // upper-cased like lookup codes.
    RemoveEmpresaCacheRede("empresa1");
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "GRP001");

    // Membership changes are seen once the entry is gone.
    root_.exec("DELETE FROM GRUPO_EMPRESA WHERE Cod_Empresa = 'EMPRESA1';");
    // The row is deleted but the cached entry still answers GRP001.
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "GRP001");
    // Dropping every entry sends the next lookup back to the database, which now has no group for
    // EMPRESA1.
    LiberaCacheEmpresasRede();
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "");
    EXPECT_EQ(rc, ZV_ENODATA);
}

TEST_F(EmpresaRede, TheJournalReachesTheLookUp) {
    char out[7] = "XXXXXX";
    // BuscaGrupoEmpresaRede gives the same answers as the cached lookup and clears the buffer on
    // ZV_ENODATA.
    EXPECT_EQ(BuscaGrupoEmpresaRede(265, "EMPRESA1", out), ZV_OK);
    EXPECT_STREQ(out, "GRP001");
    EXPECT_EQ(BuscaGrupoEmpresaRede(265, "EMPRESA2", out), ZV_ENODATA);
    EXPECT_STREQ(out, "");
}

// ---- Questions that depend on the company's group ---------------------------------------------

// The per-company file of a network under the root.
void put_config(const ProdsRoot& root, const std::string& path, const std::string& text) {
    const std::string full = root.path() + "/config/" + path;
    // Missing folders are created so nested paths such as empresas/<code>/ can be written.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    zvtest::put_file(full, text);
}

TEST_F(EmpresaRede, AGroupWithoutACodeForTheNetworkLeavesTheCompanyOnItsOwn) {
    // Enables groups for network 93. The fixture's group has no establishment code for it, which
    // makes the group call answer ZV_ENODATA.
    root_.exec("INSERT INTO GRUPO_IF_HAB VALUES (93, 1, 0);");
    // The company's own code is read from its section in this file when the group has none.
    put_config(root_, "aura.ini", "[EMPRESA1]\ncodigoestabelecimento=AURA1\n");
    char code[32];
    // Before any code lookup the company counts as in a group. After the group turns out to have
    // no code, it counts as outside one, and the group call then gives 2 like any company without
    // a group. The network call gives the company's own code both times.
    EXPECT_EQ(EmpresaEmGrupoRede(93, "EMPRESA1"), 1);
    EXPECT_EQ(PegaCodigoEstabGrupoRede(93, "EMPRESA1", code, sizeof code), ZV_ENODATA);
    EXPECT_EQ(PegaCodigoEstabRede(93, "EMPRESA1", code, sizeof code), ZV_OK);
    EXPECT_STREQ(code, "AURA1");
    EXPECT_EQ(EmpresaEmGrupoRede(93, "EMPRESA1"), 0);
    EXPECT_EQ(PegaCodigoEstabGrupoRede(93, "EMPRESA1", code, sizeof code), 2);
    EXPECT_EQ(PegaCodigoEstabRede(93, "EMPRESA1", code, sizeof code), ZV_OK);
    EXPECT_STREQ(code, "AURA1");
}

TEST_F(EmpresaRede, EstablishmentCodesOfGroupAndCompany) {
    // The company-level files for network 265 live under empresas/<code>/, and each is read from
    // the company's own section.
    put_config(root_, "empresas/EMPRESA2/vessa.ini", "[EMPRESA2]\ncodigoestabelecimento=V2\n");
    put_config(root_, "empresas/EMPRESA3/vessa.ini", "[EMPRESA3]\ncodigoestabelecimento=V3\n");
    struct Case {
        const char* name;
        int32_t (*call)(int32_t, const char*, char*, int32_t);
        const char* company;
        int32_t result;
        const char* code;
    } cases[] = {
        {"group's code", PegaCodigoEstabRede, "EMPRESA3", ZV_OK, "000000012345"},
        {"company's code outside a group", PegaCodigoEstabRede, "EMPRESA2", ZV_OK, "V2"},
        {"company's own code in a group", PegaCodigoEstabEmpresaRede, "EMPRESA3", ZV_OK, "V3"},
        {"company code cut to 8", PegaCodigoEstabEmpresaRede, "EMPRESA2-CX", ZV_OK, "V2"},
        {"group code in a group", PegaCodigoEstabGrupoRede, "EMPRESA3", ZV_OK, "000000012345"},
        {"group code outside", PegaCodigoEstabGrupoRede, "EMPRESA2", 2, ""},
        {"additional code", PegaCodigoAdicionalGrupoRede, "EMPRESA3", ZV_OK, "ADIC01"},
        {"additional code outside", PegaCodigoAdicionalGrupoRede, "EMPRESA2", 2, ""},
        {"no company code", PegaCodigoEstabRede, nullptr, 2, ""},
        {"no company code, own code", PegaCodigoEstabEmpresaRede, nullptr, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts with text so each failing case must be seen to clear it.
        char code[32] = "junk";
        EXPECT_EQ(c.call(265, c.company, code, sizeof code), c.result);
        EXPECT_STREQ(code, c.code);
        // A null buffer and a zero size are refused by each call, even for EMPRESA3, which has
        // every code.
        EXPECT_EQ(c.call(265, "EMPRESA3", nullptr, 32), ZV_EINVAL);
        EXPECT_EQ(c.call(265, "EMPRESA3", code, 0), ZV_EINVAL);
    }
}

TEST_F(EmpresaRede, CnpjByItsOwnRule) {
    std::string bytes(689, '\0');  // a record without a CNPJ
    ZV_PutLe16(bytes.data(), 272);
    // EMPRESA5 has a record but its CNPJ bytes are zero, which reads as no CNPJ (ZV_ENODATA).
    zvtest::put_file(root_.path() + "/config/EMPRESA5.cnf", bytes);
    using Fn = int32_t (*)(int32_t, const char*, char*);
    struct Case {
        const char* name;
        Fn call;
        const char* company;
        int32_t result;
        const char* cnpj;
    } cases[] = {
        {"network CNPJ in a group", PegaCnpjEmpresaRede, "EMPRESA1", ZV_OK, "11222333000144"},
        {"network CNPJ outside", PegaCnpjEmpresaRede, "EMPRESA2", ZV_OK, "99888777000166"},
        {"network CNPJ outside, empty", PegaCnpjEmpresaRede, "EMPRESA5", ZV_ENODATA, ""},
        {"company CNPJ in a group", PegaCnpjEmpresa, "EMPRESA1", ZV_OK, "99888777000166"},
        {"company CNPJ, empty", PegaCnpjEmpresa, "EMPRESA5", ZV_ENODATA, ""},
        {"group CNPJ", PegaCnpjGrupoRede, "EMPRESA1", ZV_OK, "11222333000144"},
        {"group CNPJ outside", PegaCnpjGrupoRede, "EMPRESA2", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char cnpj[15];
        // Filled with X and left unterminated, so the check needs each call to write a terminated
        // string, empty on failure.
        std::memset(cnpj, 'X', sizeof cnpj);
        EXPECT_EQ(c.call(265, c.company, cnpj), c.result);
        EXPECT_STREQ(cnpj, c.cnpj);
        EXPECT_EQ(c.call(265, c.company, nullptr), ZV_EINVAL);
    }
}

TEST_F(EmpresaRede, MerchantDescriptor) {
    RegistroSoftdesc softdesc;
    EXPECT_EQ(PegaSoftdescEmpresaRede(265, "EMPRESA1", &softdesc), ZV_OK);
    EXPECT_STREQ(softdesc.Nome_Fantasia, "Loja Um");
    EXPECT_EQ(PegaSoftdescEmpresaRede(265, "EMPRESA2", &softdesc), ZV_ENODATA);
    EXPECT_EQ(PegaSoftdescEmpresaRede(265, "EMPRESA1", nullptr), ZV_EINVAL);
    // Only 265 has groups enabled; network 0 gives 0 rather than an error code.
    EXPECT_EQ(GrupoHabilitadoRede(265), 1);
    EXPECT_EQ(GrupoHabilitadoRede(274), 0);
    EXPECT_EQ(GrupoHabilitadoRede(0), 0);
}

TEST_F(EmpresaRede, ACompanyWithoutARecordGets2) {
    char text[32];
    RegistroSoftdesc softdesc;
    void* table = nullptr;
    BK_CargaRede* load = nullptr;
    // A code absent from the config and a null code behave alike: every call that needs the
    // company gives 2, and EmpresaEmGrupoRede answers 0.
    for (const char* company : {"EMPRESA9", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(company == nullptr ? "NULL" : company);
        EXPECT_EQ(EmpresaEmGrupoRede(265, company), 0);
        EXPECT_EQ(PegaSoftdescEmpresaRede(265, company, &softdesc), 2);
        EXPECT_EQ(PegaCnpjEmpresaRede(265, company, text), 2);
        EXPECT_EQ(PegaCnpjEmpresa(265, company, text), 2);
        EXPECT_EQ(PegaCnpjGrupoRede(265, company, text), 2);
        EXPECT_EQ(PegaCodigoEstabRede(265, company, text, sizeof text), 2);
        EXPECT_EQ(PegaCodigoEstabGrupoRede(265, company, text, sizeof text), 2);
        EXPECT_EQ(PegaCodigoAdicionalGrupoRede(265, company, text, sizeof text), 2);
        EXPECT_EQ(CarregaTabelasRede(94, company, &table), 2);
        EXPECT_EQ(CarregaTabelasGrupoRede(94, company, &table), 2);
        EXPECT_EQ(AbreCargaRede(94, &load, company), 2);
        EXPECT_EQ(AbreCargaGrupoRede(94, &load, company), 2);
    }
    // The company-only calls refuse a null company with ZV_EINVAL instead of 2. A null output
    // pointer also gives ZV_EINVAL.
    EXPECT_EQ(CarregaTabelasEmpresaRede(94, nullptr, &table), ZV_EINVAL);
    EXPECT_EQ(AbreCargaEmpresaRede(94, &load, nullptr), ZV_EINVAL);
    EXPECT_EQ(CarregaTabelasRede(94, "EMPRESA1", nullptr), ZV_EINVAL);
    EXPECT_EQ(AbreCargaRede(94, nullptr, "EMPRESA1"), ZV_EINVAL);
}

TEST_F(EmpresaRede, LoadsGoWhereTheGroupSays) {
    // Enables groups for network 94 so EMPRESA1's load is opened in group mode.
    root_.exec("INSERT INTO GRUPO_IF_HAB VALUES (94, 1, 0);");
    BK_CargaRede* load = nullptr;
    ASSERT_EQ(AbreCargaRede(94, &load, "EMPRESA1"), ZV_OK);
    EXPECT_EQ(load->modo, BK_CARGA_GRUPO);
    // A group load stages in tmp under a folder named from group, company and network.
    EXPECT_TRUE(zvtest::is_dir(root_.path() + "/tmp/GRP001_EMPRESA1_94"));
    EXPECT_EQ(GravaRegistroCargaRede(&load, 0, "40000049999913"), ZV_OK);
    // Cancelling ends the load and sets the caller's pointer to null.
    EXPECT_EQ(CancelaCargaRede(&load), ZV_OK);
    EXPECT_EQ(load, nullptr);

    // EMPRESA2 is in no group, so the group-only call gives 2. AbreCargaRede then opens a company
    // load in that company's folder under config/cabal.
    EXPECT_EQ(AbreCargaGrupoRede(94, &load, "EMPRESA2"), 2);
    ASSERT_EQ(AbreCargaRede(94, &load, "EMPRESA2"), ZV_OK);
    EXPECT_EQ(load->modo, BK_CARGA_EMPRESA);
    EXPECT_TRUE(zvtest::is_dir(root_.path() + "/config/cabal/EMPRESA2"));
    void* table = nullptr;
    // Finishing hands over the built table, which is released through the network's own libera
    // call.
    EXPECT_EQ(FinalizaCargaRede(&load, &table, "V1"), ZV_OK);
    ASSERT_NE(table, nullptr);
    PegaRede(94)->libera(&table);

    ASSERT_EQ(AbreCargaEmpresaRede(94, &load, "EMPRESA1"), ZV_OK);  // the company's own folder
    EXPECT_EQ(load->modo, BK_CARGA_EMPRESA);
    EXPECT_EQ(CancelaCargaRede(&load), ZV_OK);

    // No graph file yet for the group; the company's folder has no tables yet.
    EXPECT_NE(CarregaTabelasRede(94, "EMPRESA1", &table), ZV_OK);
    EXPECT_EQ(table, nullptr);
    // The company call reports its missing tables as ZV_EEXIST, unlike the group path's
    // unspecified failure.
    EXPECT_EQ(CarregaTabelasEmpresaRede(94, "EMPRESA1", &table), ZV_EEXIST);
}

// Same three company records but no fixture tables, to see the network's state while the tables
// are missing.
class EmpresaRedeSemBanco : public EmpresaRede {
  protected:
    EmpresaRedeSemBanco() : EmpresaRede(false) {}
};

TEST_F(EmpresaRedeSemBanco, StateIsDeterminedAgainOnceTheDatabaseIsThere) {
    // Without the tables, network 265 reads as ZV_ENAVAIL and the lookup gives ZV_ENODATA.
    EXPECT_EQ(DeterminaGrupoRede(265), ZV_ENAVAIL);
    int32_t rc = -1;
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "");
    EXPECT_EQ(rc, ZV_ENODATA);

    // Loading the fixture is enough for the next DeterminaGrupoRede to report groups. The EMPRESA1
    // entry filled while the tables were missing must still be removed before GRP001 shows up.
    root_.exec(zvtest::prods_fixture_sql());
    EXPECT_EQ(DeterminaGrupoRede(265), ZV_OK);
    RemoveEmpresaCacheRede("EMPRESA1");
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "GRP001");
    EXPECT_EQ(rc, ZV_OK);
}

}  // namespace
