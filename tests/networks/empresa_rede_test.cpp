#include "networks/empresa_rede.h"

#include <gtest/gtest.h>

#include <cstring>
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
    explicit EmpresaRede(bool database = true) : root_(database) {
        FinalizaCacheRede();
        for (const char* code : {"EMPRESA1", "EMPRESA2", "EMPRESA3"}) record(code);
    }
    ~EmpresaRede() override { FinalizaCacheRede(); }

    // A 689-byte company record of version 272 with a CNPJ.
    void record(const std::string& code) {
        std::string bytes(689, '\0');
        ZV_PutLe16(bytes.data(), 272);
        std::memcpy(bytes.data() + 610, "99888777000166", 14);
        zvtest::put_file(root_.path() + "/config/" + code + ".cnf", bytes);
    }

    std::string group(int32_t network, const char* company, int32_t* rc) {
        char out[7] = "XXXXXX";
        *rc = PegaGrupoEmpresaRede(network, company, out);
        return out;
    }

    ProdsRoot root_;
};

TEST_F(EmpresaRede, GroupOfACompany) {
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
        FinalizaCacheRede();
        EXPECT_EQ(DeterminaGrupoRede(c.network), c.state);
        int32_t rc = -1;
        EXPECT_EQ(group(c.network, "EMPRESA1", &rc), "");
        EXPECT_EQ(rc, ZV_ENODATA);
    }
    EXPECT_EQ(DeterminaGrupoRede(265), ZV_OK);
}

TEST_F(EmpresaRede, TheFirstAskingNetworkFillsTheEntry) {
    int32_t rc = -1;
    EXPECT_EQ(group(274, "EMPRESA1", &rc), "");
    EXPECT_EQ(rc, ZV_ENODATA);
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "");  // the entry keeps what network 274 saw
    RemoveEmpresaCacheRede("empresa1");
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "GRP001");

    // Membership changes are seen once the entry is gone.
    root_.exec("DELETE FROM GRUPO_EMPRESA WHERE Cod_Empresa = 'EMPRESA1';");
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "GRP001");
    LiberaCacheEmpresasRede();
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "");
    EXPECT_EQ(rc, ZV_ENODATA);
}

TEST_F(EmpresaRede, TheJournalReachesTheLookUp) {
    char out[7] = "XXXXXX";
    EXPECT_EQ(BuscaGrupoEmpresaRede(265, "EMPRESA1", out), ZV_OK);
    EXPECT_STREQ(out, "GRP001");
    EXPECT_EQ(BuscaGrupoEmpresaRede(265, "EMPRESA2", out), ZV_ENODATA);
    EXPECT_STREQ(out, "");
}

class EmpresaRedeSemBanco : public EmpresaRede {
  protected:
    EmpresaRedeSemBanco() : EmpresaRede(false) {}
};

TEST_F(EmpresaRedeSemBanco, StateIsDeterminedAgainOnceTheDatabaseIsThere) {
    EXPECT_EQ(DeterminaGrupoRede(265), ZV_ENAVAIL);
    int32_t rc = -1;
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "");
    EXPECT_EQ(rc, ZV_ENODATA);

    root_.exec(zvtest::prods_fixture_sql());
    EXPECT_EQ(DeterminaGrupoRede(265), ZV_OK);
    RemoveEmpresaCacheRede("EMPRESA1");
    EXPECT_EQ(group(265, "EMPRESA1", &rc), "GRP001");
    EXPECT_EQ(rc, ZV_OK);
}

}  // namespace
