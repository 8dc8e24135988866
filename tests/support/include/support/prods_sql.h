// Test support for the product database without a product root: the SQL script of the store
// tests (stores/prods_fixture.sql, whose folder the suite names in KORVO_STORES_TEST_DIR), and
// running SQL on and reading one value from a database file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/temp_dir.h"

namespace zvtest {

// The text of the fixture script.
inline std::string prods_fixture_sql() {
    return file_bytes(std::string(KORVO_STORES_TEST_DIR) + "/prods_fixture.sql");
}

// Runs sql on the database file at path (created when missing); fails the test on an error.
inline void run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // One transaction without syncs: the file is scratch data of one test.
    const std::string script = "PRAGMA synchronous = OFF; BEGIN; " + sql + " COMMIT;";
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// One text value of a query on the database at path ("" for no row or NULL).
inline std::string query_text(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr)
            value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

}  // namespace zvtest
