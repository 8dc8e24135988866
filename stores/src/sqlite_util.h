// Small helpers shared by the product-database components: statement use and text binding.
#pragma once

#include <sqlite3.h>

#include <cstring>

namespace korvo_stores {

// Clears the bindings and resets a statement at the end of a scope, so the next use binds
// afresh and no bound text needs to outlive the scope. A NULL statement is ignored.
class UsoStmt {
  public:
    explicit UsoStmt(sqlite3_stmt* s) : s_(s) {}
    ~UsoStmt() {
        if (s_ == nullptr) return;
        sqlite3_clear_bindings(s_);
        sqlite3_reset(s_);
    }
    UsoStmt(const UsoStmt&) = delete;
    UsoStmt& operator=(const UsoStmt&) = delete;

  private:
    sqlite3_stmt* s_;
};

// Binds a text (its whole length, copied by SQLite) at a 1-based position; NULL binds NULL.
inline void liga_texto(sqlite3_stmt* s, int posicao, const char* texto) {
    sqlite3_bind_text(s, posicao, texto, texto != nullptr ? static_cast<int>(std::strlen(texto)) : 0,
                      SQLITE_TRANSIENT);
}

// The text of a column of the current row; "" for NULL.
inline const char* coluna_texto(sqlite3_stmt* s, int coluna) {
    const auto* texto = reinterpret_cast<const char*>(sqlite3_column_text(s, coluna));
    return texto != nullptr ? texto : "";
}

}  // namespace korvo_stores
