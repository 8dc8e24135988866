// Binding SQLite by name: a library that lacks an entry point, a missing library, and the
// library loaded once.
#include "report/sqlite_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "report/banco_prods.h"
#include "report/mksqlite.h"
#include "prods_fixture.h"

namespace {

// Counts calls to the loader, so tests can prove the library is opened once; SetUp zeroes it.
int g_cargas = 0;

void* CarregaContando(const char* nome, int modo) {
    ++g_cargas;
    return dlopen(nome, modo);
}

// A loader whose library start-up changes the rounding mode.
void* CarregaMudandoArredondamento(const char* nome, int modo) {
    // Changes the rounding mode before loading, so the test can check that CarregaSqliteApi puts
    // back the environment it found.
    std::fesetround(FE_DOWNWARD);
    return dlopen(nome, modo);
}

// Returns the ErroSqlite message, or a marker when nothing was thrown, so a missing throw shows up
// as a mismatched string.
std::string MensagemDe(void (*chamada)()) {
    try {
        chamada();
    } catch (const ErroSqlite& erro) {
        return erro.what();
    }
    return "(no error)";
}

class SqliteApiTest : public ::testing::Test {
  protected:
    void SetUp() override { g_cargas = 0; }
    // Clears the library choice, so the next test starts with nothing bound.
    void TearDown() override { DefineBibliotecaSqlite(nullptr, nullptr); }
};

TEST_F(SqliteApiTest, OldLibraryFailsAtTheMissingNameAfterBindingEveryEarlierOne) {
    DefineBibliotecaSqlite(KORVO_SQLITE_ANTIGA, CarregaContando);
    EXPECT_EQ(MensagemDe(CarregaSqliteApi),
              "sqlite missing function sqlite3_bind_parameter_index");
    EXPECT_FALSE(SqliteApiCarregada());

    // RTLD_NOLOAD returns a handle only when the library is already loaded, which shows that the
    // failed bind left it loaded.
    void* antiga = dlopen(KORVO_SQLITE_ANTIGA, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(antiga, nullptr);
    // Every name before the last must be bound to the same address dlsym gives; only the last,
    // missing one stays null.
    for (size_t i = 0; i + 1 < kFuncoesSqlite; ++i) {
        SCOPED_TRACE(NomeFuncaoSqlite(i));
        EXPECT_NE(FuncaoSqliteLigada(i), nullptr);
        EXPECT_EQ(FuncaoSqliteLigada(i), dlsym(antiga, NomeFuncaoSqlite(i)));
    }
    EXPECT_STREQ(NomeFuncaoSqlite(kFuncoesSqlite - 1), "sqlite3_bind_parameter_index");
    EXPECT_EQ(FuncaoSqliteLigada(kFuncoesSqlite - 1), nullptr);
    dlclose(antiga);

    // The next open tries again, over the library that stayed loaded.
    TMkSqlite banco;
    try {
        banco.Open();
        ADD_FAILURE() << "the open bound an incomplete library";
    } catch (const ErroSqlite& erro) {
        EXPECT_STREQ(erro.what(), "sqlite missing function sqlite3_bind_parameter_index");
    }
    // The second attempt reuses the loaded library without calling the loader again, yet still
    // fails on the same missing name.
    EXPECT_EQ(g_cargas, 1);
    EXPECT_FALSE(banco.Opened());
}

TEST_F(SqliteApiTest, SecondOpenDoesNotLoadAgain) {
    DefineBibliotecaSqlite("libsqlite3.so.0", CarregaContando);
    TMkSqlite primeiro;
    primeiro.Open();
    EXPECT_TRUE(SqliteApiCarregada());
    EXPECT_EQ(g_cargas, 1);
    TMkSqlite segundo;
    segundo.Open();
    GaranteSqliteApi();
    EXPECT_EQ(g_cargas, 1);
    EXPECT_STREQ(Sqlite().sqlite3_libversion(), sqlite3_libversion());
}

TEST_F(SqliteApiTest, MissingLibraryNamesItAndLeavesTheProductDatabaseOff) {
    DefineBibliotecaSqlite("libkorvo-sem-sqlite.so.0", nullptr);
    EXPECT_EQ(MensagemDe(GaranteSqliteApi), "libkorvo-sem-sqlite.so.0 n\xE3o foi encontrado.");
    EXPECT_FALSE(SqliteApiCarregada());
    EXPECT_EQ(ObtemFuncaoSqlite("sqlite3_open"), nullptr);

    ConfigProds config;
    bool suporte = true;
    // With no library, AbreBancoProds returns false instead of throwing.
    EXPECT_NO_THROW(suporte = AbreBancoProds(config.Pasta().c_str()));
    EXPECT_FALSE(suporte);
    FechaBancoProds();
}

TEST_F(SqliteApiTest, LoadRestoresTheFloatingPointEnvironment) {
    const int arredondamento = std::fegetround();
    DefineBibliotecaSqlite("libsqlite3.so.0", CarregaMudandoArredondamento);
    CarregaSqliteApi();
    EXPECT_EQ(std::fegetround(), arredondamento);
    EXPECT_NE(ObtemFuncaoSqlite("sqlite3_open"), nullptr);
    EXPECT_EQ(ObtemFuncaoSqlite("sqlite3_korvo_nao_existe"), nullptr);
}

}  // namespace
