/*
 * Tests the opener of the products database and its shared connection. BK_ProdsDbAbre finds
 * PRODS.DB under a given root, or under the fixture's root when the root is null. It checks the
 * PATCH version against a minimum and leaves the connection in WAL mode with foreign keys on.
 * BK_ProdsDbObtem, BK_ProdsDbHandle and BK_ProdsDbLibera share one counted connection among
 * holders. ProdsRoot builds the database, runs the SQL it is given, and can leave the file absent.
 */
#include "stores/prodsdb.h"

#include <gtest/gtest.h>

#include <string>

#include "support/prods_root.h"
#include "support/temp_dir.h"

namespace {

using zvtest::ProdsRoot;

TEST(ProdsDb, VersionCheckOfPatch) {
    // In these cases a minimum of 0 or -1 asks for no check. Code 3 comes when the single PATCH
    // value is below the minimum, when PATCH holds two rows, and when it holds none. For example,
    // 12 against 13 gives 3. A dropped table gives SQLITE_ERROR only when a check is asked.
    struct Case {
        const char* name;
        const char* patch_sql;  // replaces the rows of PATCH
        int32_t minimum;
        int32_t result;
    } cases[] = {
        {"version 13 meets 13", "INSERT INTO PATCH VALUES (13);", 13, 0},
        {"version 12 is older than 13", "INSERT INTO PATCH VALUES (12);", 13, 3},
        {"version 14 meets 13", "INSERT INTO PATCH VALUES (14);", 13, 0},
        {"two rows", "INSERT INTO PATCH VALUES (13), (14);", 13, 3},
        {"no row", "", 13, 3},
        {"no check asked", "INSERT INTO PATCH VALUES (1);", 0, 0},
        {"no table", "DROP TABLE PATCH;", 13, SQLITE_ERROR},
        {"no table, no check", "DROP TABLE PATCH;", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The DELETE runs before the case's SQL, so PATCH holds exactly the rows that case lists.
        ProdsRoot root(true, std::string("DELETE FROM PATCH;") + c.patch_sql);
        // The non-null starting value shows that a failed open resets db to null and does not just
        // leave it as it was.
        BK_ProdsDb conexao{reinterpret_cast<sqlite3*>(1)};
        EXPECT_EQ(BK_ProdsDbAbre(nullptr, &conexao, c.minimum), c.result);
        // The connection is kept exactly when the result is 0.
        EXPECT_EQ(conexao.db == nullptr, c.result != 0);
        if (conexao.db != nullptr) {
            // The PRAGMAs are in force on the connection.
            sqlite3_stmt* s = nullptr;
            // The journal mode and the foreign-key setting are read back from the live connection,
            // not assumed from the open call.
            ASSERT_EQ(sqlite3_prepare_v2(conexao.db, "PRAGMA journal_mode", -1, &s, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
            sqlite3_finalize(s);
            ASSERT_EQ(sqlite3_prepare_v2(conexao.db, "PRAGMA foreign_keys", -1, &s, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(s, 0), 1);
            sqlite3_finalize(s);
            // Closing returns SQLITE_OK only because both statements were finalized first.
            EXPECT_EQ(sqlite3_close(conexao.db), SQLITE_OK);
        }
    }
}

TEST(ProdsDb, MissingFileIsNotCreated) {
    // The root exists but holds no database file.
    ProdsRoot root(false);
    BK_ProdsDb conexao{};
    EXPECT_EQ(BK_ProdsDbAbre(nullptr, &conexao, 0), SQLITE_CANTOPEN);
    EXPECT_EQ(conexao.db, nullptr);
    EXPECT_EQ(BK_ProdsDbAbreSimples(&conexao), SQLITE_CANTOPEN);
    // The file must still be absent, so neither failing open created it.
    EXPECT_FALSE(zvtest::exists(root.db()));

    BK_ProdsDbCompartilhada* referencia = nullptr;
    // The shared form fails the same way and leaves the caller's pointer null.
    EXPECT_EQ(BK_ProdsDbObtem(&referencia, 13), SQLITE_CANTOPEN);
    EXPECT_EQ(referencia, nullptr);
    EXPECT_FALSE(zvtest::exists(root.db()));
}

TEST(ProdsDb, ExplicitRootAndCaseBlindName) {
    ProdsRoot root;
    zvtest::TempDir other;
    std::filesystem::create_directories(other / "Config/Prods");
    // The copy uses a capitalised folder and file name, and the open still finds it at that path.
    std::filesystem::copy_file(root.db(), other / "Config/Prods/PRODS.DB");
    BK_ProdsDb conexao{};
    ASSERT_EQ(BK_ProdsDbAbre(other.path().c_str(), &conexao, 13), 0);
    // The file name SQLite reports proves which copy was opened.
    EXPECT_STREQ(sqlite3_db_filename(conexao.db, "main"),
                 (other / "Config/Prods/PRODS.DB").c_str());
    sqlite3_close(conexao.db);
}

TEST(ProdsDb, TooLongRootIsRefused) {
    // A root of 5000 characters is refused with SQLITE_CANTOPEN and no connection is left.
    const std::string raiz(5000, 'r');
    BK_ProdsDb conexao{};
    EXPECT_EQ(BK_ProdsDbAbre(raiz.c_str(), &conexao, 0), SQLITE_CANTOPEN);
    EXPECT_EQ(conexao.db, nullptr);
}

TEST(ProdsDb, SharedConnectionIsCounted) {
    ProdsRoot root;
    BK_ProdsDbCompartilhada* a = nullptr;
    BK_ProdsDbCompartilhada* b = nullptr;
    ASSERT_EQ(BK_ProdsDbObtem(&a, 13), 0);
    ASSERT_EQ(BK_ProdsDbObtem(&b, 13), 0);
    // Both holders get the same object, and each obtain adds one to its count.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->referencias, 2);
    sqlite3* db = BK_ProdsDbHandle(&a);
    ASSERT_NE(db, nullptr);

    // Releasing one holder only lowers the count, and the connection still answers queries.
    BK_ProdsDbLibera(&b);
    EXPECT_EQ(b, a);  // another holder remains: the reference is left as it was
    EXPECT_EQ(a->referencias, 1);
    EXPECT_EQ(sqlite3_exec(BK_ProdsDbHandle(&a), "SELECT Id FROM PATCH", nullptr, nullptr, nullptr),
              SQLITE_OK);

    // Releasing the last holder closes the connection and nulls the caller's pointer, so the
    // handle of a null reference is null.
    BK_ProdsDbLibera(&a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(BK_ProdsDbHandle(&a), nullptr);

    // The next reference opens a new connection.
    ASSERT_EQ(BK_ProdsDbObtem(&a, 0), 0);
    EXPECT_EQ(a->referencias, 1);
    BK_ProdsDbLibera(&a);
    EXPECT_EQ(a, nullptr);
    // Releasing through a null reference, or a null pointer to one, does nothing.
    BK_ProdsDbLibera(&a);  // nothing to give back
    BK_ProdsDbLibera(nullptr);
}

TEST(ProdsDb, SharedConnectionIsNotCheckedAgain) {
    ProdsRoot root(true, "DELETE FROM PATCH; INSERT INTO PATCH VALUES (12);");
    BK_ProdsDbCompartilhada* a = nullptr;
    BK_ProdsDbCompartilhada* b = nullptr;
    // A failed version check leaves no connection and no reference.
    EXPECT_EQ(BK_ProdsDbObtem(&a, 13), 3);
    EXPECT_EQ(a, nullptr);
    ASSERT_EQ(BK_ProdsDbObtem(&a, 1), 0);
    // While a connection is open, later obtains reuse it without checking the version again, so 13
    // succeeds here.
    EXPECT_EQ(BK_ProdsDbObtem(&b, 13), 0);
    EXPECT_EQ(a, b);
    BK_ProdsDbLibera(&b);
    BK_ProdsDbLibera(&a);
    EXPECT_EQ(a, nullptr);
}

}  // namespace
