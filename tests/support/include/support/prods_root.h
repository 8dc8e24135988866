// Test support for the product database: a temporary product root (support/product_root.h),
// the working directory for the life of the object, with "config/prods/prods.db" built from
// the SQL script of the store tests (stores/prods_fixture.sql) and any further SQL a test adds.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/product_root.h"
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

class ProdsRoot {
  public:
    // With fixture false the folder "config/prods" exists but holds no database.
    explicit ProdsRoot(bool fixture = true, const std::string& extra_sql = "") {
        std::filesystem::create_directories(root_ / "config/prods");
        if (fixture) run_sql(db(), prods_fixture_sql() + extra_sql);
    }
    ProdsRoot(const ProdsRoot&) = delete;
    ProdsRoot& operator=(const ProdsRoot&) = delete;

    const std::string& path() const { return root_.path(); }
    std::string db() const { return root_ / "config/prods/prods.db"; }
    void exec(const std::string& sql) const { run_sql(db(), sql); }
    std::string query(const std::string& sql) const { return query_text(db(), sql); }

  private:
    ProductRoot root_{{.chdir = true, .provisioned = false}};
};

}  // namespace zvtest
