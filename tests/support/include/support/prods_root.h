// Test support for the product database: a temporary product root (support/product_root.h),
// the working directory for the life of the object, with "config/prods/prods.db" built from
// the SQL script of the store tests (stores/prods_fixture.sql) and any further SQL a test adds.
#pragma once

#include <filesystem>
#include <string>

#include "support/product_root.h"
#include "support/prods_sql.h"
#include "support/temp_dir.h"

namespace zvtest {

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
