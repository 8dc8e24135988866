// A configuration folder of the report tests: "<temp>/config/" with "prods/prods.db" built from
// the product-database script of the store tests and any SQL a test adds, removed with the
// object.
#pragma once

#include <filesystem>
#include <string>

#include "support/prods_sql.h"
#include "support/temp_dir.h"

class ConfigProds {
  public:
    // With banco false the folder "prods" exists but holds no database.
    explicit ConfigProds(bool banco = true, const std::string& sql_extra = "") {
        std::filesystem::create_directories(dir_ / "config/prods");
        if (banco) zvtest::run_sql(Banco(), zvtest::prods_fixture_sql() + sql_extra);
    }

    // The configuration folder, ending in '/'.
    std::string Pasta() const { return dir_ / "config/"; }
    std::string Banco() const { return dir_ / "config/prods/prods.db"; }
    void Executa(const std::string& sql) const { zvtest::run_sql(Banco(), sql); }
    std::string Consulta(const std::string& sql) const { return zvtest::query_text(Banco(), sql); }

  private:
    zvtest::TempDir dir_;
};
