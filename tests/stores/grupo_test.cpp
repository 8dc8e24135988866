/*
 * Tests the group, Softdesc and group-establishment lookups over the products database, with each
 * test building a fresh database through ProdsRoot, optionally adding extra SQL. A handle is
 * opened with an Abre call, passed by pointer to each query and closed with Fecha. Grupo and
 * Softdesc handles share one connection, and its reference count, read through BK_ProdsDbObtem,
 * shows when that connection is closed. A lookup that finds no row returns ZV_ENODATA and clears
 * its output, and text that is too long is cut to fit the output.
 */
#include "stores/grupo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "stores/prodsdb.h"
#include "support/prods_root.h"

namespace {

using zvtest::ProdsRoot;

TEST(Grupo, GroupOfACompanyAndTheNextQueryOnTheSameHandle) {
    ProdsRoot root;
    BK_Grupo* h = nullptr;
    ASSERT_EQ(BK_GrupoAbre(&h), ZV_OK);
    // The buffer starts non-empty so the test can see a miss clear it.
    char grupo[BK_GRUPO_TAMANHO_TEXTO] = "XXXXXX";
    EXPECT_EQ(BK_GrupoRetornaGrupoEmpresa(&h, "EMPRESA2", grupo), ZV_ENODATA);
    EXPECT_STREQ(grupo, "");
    EXPECT_EQ(BK_GrupoRetornaGrupoEmpresa(&h, "EMPRESA1", grupo), ZV_OK);
    EXPECT_STREQ(grupo, "GRP001");
    EXPECT_EQ(BK_GrupoRetornaGrupoEmpresa(&h, "EMPRESA4", grupo), ZV_OK);
    EXPECT_STREQ(grupo, "GRP002");

    // Starts as a junk non-null pointer so the test can see a miss set it to nullptr.
    char* texto = reinterpret_cast<char*>(1);
    EXPECT_EQ(BK_GrupoRetornaGrupoEmpresaAloca(&h, "EMPRESA9", &texto), ZV_ENODATA);
    EXPECT_EQ(texto, nullptr);
    ASSERT_EQ(BK_GrupoRetornaGrupoEmpresaAloca(&h, "EMPRESA3", &texto), ZV_OK);
    EXPECT_STREQ(BK_GrupoTexto(&texto), "GRP001");

    char cnpj[BK_GRUPO_TAMANHO_CNPJ] = "x";
    // The CNPJ is looked up from the group text fetched just before; a null text gives ZV_ENODATA
    // and an empty buffer.
    EXPECT_EQ(BK_GrupoRetornaCnpj(&h, &texto, cnpj), ZV_OK);
    EXPECT_STREQ(cnpj, "11222333000144");
    EXPECT_EQ(BK_GrupoRetornaCnpj(&h, nullptr, cnpj), ZV_ENODATA);
    EXPECT_STREQ(cnpj, "");

    // The copy is a separate allocation that is freed on its own, and freeing sets its pointer to
    // nullptr.
    char* copia = BK_GrupoCopiaTexto(&texto);
    ASSERT_NE(copia, nullptr);
    EXPECT_STREQ(copia, "GRP001");
    EXPECT_EQ(BK_GrupoLiberaTexto(&copia), ZV_OK);
    EXPECT_EQ(copia, nullptr);
    EXPECT_EQ(BK_GrupoLiberaTexto(&texto), ZV_OK);
    // Once the text is freed, or when given a null pointer, BK_GrupoTexto returns "".
    EXPECT_STREQ(BK_GrupoTexto(&texto), "");
    EXPECT_STREQ(BK_GrupoTexto(nullptr), "");

    int32_t hab = -1;
    // Enablement is looked up by the number passed in; a missing row gives ZV_OK with 0, not
    // ZV_ENODATA.
    EXPECT_EQ(BK_GrupoRetornaHabilitacao(&h, 265, &hab), ZV_OK);
    EXPECT_EQ(hab, 1);
    EXPECT_EQ(BK_GrupoRetornaHabilitacao(&h, 274, &hab), ZV_OK);
    EXPECT_EQ(hab, 0);
    hab = -1;
    EXPECT_EQ(BK_GrupoRetornaHabilitacao(&h, 5, &hab), ZV_OK);  // no row
    EXPECT_EQ(hab, 0);
    EXPECT_EQ(BK_GrupoFecha(&h), ZV_OK);
}

TEST(Grupo, LongIdentifiersAreCut) {
    ProdsRoot root(true,
                   "INSERT INTO GRUPO VALUES (3, 'GRUPOLONGO', '123456789012345678');"
                   "INSERT INTO GRUPO_EMPRESA VALUES ('EMPRESA5', 3);");
    BK_Grupo* h = nullptr;
    ASSERT_EQ(BK_GrupoAbre(&h), ZV_OK);
    char grupo[BK_GRUPO_TAMANHO_TEXTO];
    EXPECT_EQ(BK_GrupoRetornaGrupoEmpresa(&h, "EMPRESA5", grupo), ZV_OK);
    // The group name "GRUPOLONGO" is cut to its first six characters.
    EXPECT_STREQ(grupo, "GRUPOL");
    char* texto = nullptr;
    ASSERT_EQ(BK_GrupoAlocaTexto(&texto), ZV_OK);
    EXPECT_STREQ(texto, "");
    BK_GrupoLiberaTexto(&texto);
    BK_GrupoFecha(&h);
}

TEST(Grupo, Scans) {
    ProdsRoot root;
    BK_Grupo* h = nullptr;
    ASSERT_EQ(BK_GrupoAbre(&h), ZV_OK);
    std::vector<std::string> seen;
    // The callback receives every group, in order, along with the handle and the caller's
    // argument.
    EXPECT_EQ(BK_GrupoVarreGrupos(&h, &seen,
                                  [](BK_Grupo**, const char* grupo, void* arg) {
                                      static_cast<std::vector<std::string>*>(arg)->push_back(grupo);
                                  }),
              ZV_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"GRP001", "GRP002"}));
    seen.clear();
    char* grupo = nullptr;
    ASSERT_EQ(BK_GrupoAlocaTexto(&grupo), ZV_OK);
    std::snprintf(grupo, BK_GRUPO_TAMANHO_TEXTO, "GRP001");
    // Running the same scan twice on one handle gives the same companies both times.
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(BK_GrupoVarreEmpresas(&h, &grupo, &seen,
                                        [](const char* empresa, void* arg) {
                                            static_cast<std::vector<std::string>*>(arg)->push_back(
                                                empresa);
                                        }),
                  ZV_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"EMPRESA1", "EMPRESA3", "EMPRESA1", "EMPRESA3"}));
    BK_GrupoLiberaTexto(&grupo);
    BK_GrupoFecha(&h);
}

TEST(Grupo, OpeningFailures) {
    // A schema at version 12 or a missing database gives 2, while a missing table or column gives
    // the generic error; in every case the handle comes back as nullptr.
    struct Case {
        const char* name;
        bool fixture;
        const char* extra_sql;
        int32_t result;
    } cases[] = {
        {"schema 12", true, "DELETE FROM PATCH; INSERT INTO PATCH VALUES (12);", 2},
        {"no database", false, "", 2},
        {"no group table", true, "DROP TABLE GRUPO_EMPRESA;", ZV_ERROR_GENERIC},
        {"no habilitation column", true,
         "DROP TABLE GRUPO_IF_HAB; CREATE TABLE GRUPO_IF_HAB (IF_Korvo INTEGER);",
         ZV_ERROR_GENERIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProdsRoot root(c.fixture, c.extra_sql);
        BK_Grupo* h = reinterpret_cast<BK_Grupo*>(1);
        EXPECT_EQ(BK_GrupoAbre(&h), c.result);
        EXPECT_EQ(h, nullptr);
        // Nothing was left open: a later handle on a good database opens the database anew.
        BK_ProdsDbCompartilhada* ref = nullptr;
        // If a connection can be obtained afterwards, a count of 1 shows that the failed open kept
        // no reference.
        if (BK_ProdsDbObtem(&ref, 0) == 0) {
            EXPECT_EQ(ref->referencias, 1);
            BK_ProdsDbLibera(&ref);
        }
    }
}

TEST(Grupo, HandlesShareOneConnection) {
    ProdsRoot root;
    BK_Grupo* a = nullptr;
    BK_Softdesc* b = nullptr;
    ASSERT_EQ(BK_GrupoAbre(&a), ZV_OK);
    ASSERT_EQ(BK_SoftdescAbre(&b), ZV_OK);
    BK_ProdsDbCompartilhada* ref = nullptr;
    ASSERT_EQ(BK_ProdsDbObtem(&ref, 13), 0);
    // With the two handles open, taking one more reference brings the count to 3.
    EXPECT_EQ(ref->referencias, 3);
    BK_ProdsDbLibera(&ref);
    BK_GrupoFecha(&a);
    BK_SoftdescFecha(&b);
    ASSERT_EQ(BK_ProdsDbObtem(&ref, 13), 0);
    EXPECT_EQ(ref->referencias, 1);  // the connection was closed and opened again
    BK_ProdsDbLibera(&ref);

    BK_Grupo* nada = nullptr;
    // Fecha accepts both a null handle and a null pointer to a handle.
    EXPECT_EQ(BK_GrupoFecha(&nada), ZV_OK);
    EXPECT_EQ(BK_GrupoFecha(nullptr), ZV_OK);
    char grupo[BK_GRUPO_TAMANHO_TEXTO] = "x";
    // A query through a null handle gives ZV_ENODATA and clears the output.
    EXPECT_EQ(BK_GrupoRetornaGrupoEmpresa(&nada, "EMPRESA1", grupo), ZV_ENODATA);
    EXPECT_STREQ(grupo, "");
}

TEST(Softdesc, FieldsAreCutToTheirWidths) {
    const std::string email(120, 'e');
    ProdsRoot root(true, "INSERT INTO SOFTDESC (Cod_Empresa, Nome_Fantasia, UF, Email) VALUES "
                         "('EMPRESA7', 'Um nome fantasia bem mais longo', 'SPX', '" +
                             email + "');");
    BK_Softdesc* h = nullptr;
    ASSERT_EQ(BK_SoftdescAbre(&h), ZV_OK);
    RegistroSoftdesc r;
    ASSERT_EQ(BK_SoftdescLe(&h, "EMPRESA7", &r), ZV_OK);
    // Each column is cut to its field: Email to 99 characters, Nome_Fantasia to 22 and UF to 2,
    // while a NULL column reads as empty.
    EXPECT_EQ(std::string(r.Email), email.substr(0, 99));
    EXPECT_STREQ(r.Nome_Fantasia, "Um nome fantasia bem m");  // 22 characters
    EXPECT_STREQ(r.UF, "SP");
    EXPECT_STREQ(r.Cidade, "");  // NULL column

    ASSERT_EQ(BK_SoftdescLe(&h, "EMPRESA1", &r), ZV_OK);
    EXPECT_STREQ(r.Nome_Fantasia, "Loja Um");
    EXPECT_STREQ(r.MCC, "5411");
    EXPECT_STREQ(r.CNPJ_CPF, "11222333000144");
    EXPECT_STREQ(r.Email, "loja1@example.com");

    // Filling the record with 'x' first shows that a miss zeroes every byte of it.
    std::memset(&r, 'x', sizeof r);
    EXPECT_EQ(BK_SoftdescLe(&h, "EMPRESA2", &r), ZV_ENODATA);
    const RegistroSoftdesc zero{};
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
    BK_SoftdescFecha(&h);
    EXPECT_EQ(BK_SoftdescLe(nullptr, "EMPRESA1", &r), ZV_ENODATA);
}

TEST(GrupoEstab, CodesAndAMissingAdditionalColumn) {
    // Without the CodigoAdicional column, only the additional lookup fails, with ZV_ENODATA and an
    // empty output.
    struct Case {
        const char* name;
        const char* extra_sql;
        int32_t additional;
    } cases[] = {
        {"both columns", "", ZV_OK},
        {"no column CodigoAdicional",
         "DROP TABLE GRUPO_IF_ESTAB; CREATE TABLE GRUPO_IF_ESTAB (GrpRowId INTEGER, IF_Korvo "
         "INTEGER, CodigoEstabelecimento TEXT); INSERT INTO GRUPO_IF_ESTAB VALUES (1, 265, "
         "'000000012345');",
         ZV_ENODATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProdsRoot root(true, c.extra_sql);
        BK_GrupoEstab* h = nullptr;
        ASSERT_EQ(BK_GrupoEstabAbre(&h), ZV_OK);
        char codigo[16] = "x";
        EXPECT_EQ(BK_GrupoEstabRetornaCodigo(&h, 265, "GRP001", codigo, sizeof codigo), ZV_OK);
        EXPECT_STREQ(codigo, "000000012345");
        // A buffer of size 5 takes four characters plus the terminator.
        EXPECT_EQ(BK_GrupoEstabRetornaCodigo(&h, 265, "GRP001", codigo, 5), ZV_OK);
        EXPECT_STREQ(codigo, "0000");
        EXPECT_EQ(BK_GrupoEstabRetornaCodigo(&h, 274, "GRP001", codigo, sizeof codigo),
                  ZV_ENODATA);
        EXPECT_STREQ(codigo, "");
        EXPECT_EQ(BK_GrupoEstabRetornaCodigoAdicional(&h, 265, "GRP001", codigo, sizeof codigo),
                  c.additional);
        EXPECT_STREQ(codigo, c.additional == ZV_OK ? "ADIC01" : "");
        BK_GrupoEstabFecha(&h);
    }
}

}  // namespace
