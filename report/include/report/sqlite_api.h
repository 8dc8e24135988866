// The SQLite library, bound by name at run time: the report program does not link it. The
// first database open loads "libsqlite3.so.0" (in a program that already maps SQLite, dlopen
// gives that copy) and looks up 61 entry points in a fixed order; a computer without the
// library still runs every report, only the company-group features stay off.
//
// The sqlite3.h header gives the types and constants only; every call goes through Sqlite().
// Main window thread only; no locking.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// An error of the SQLite library or of the components over it, with its message text.
class ErroSqlite : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The entry points, in their order of binding.
#define KORVO_SQLITE_FUNCOES(X)                                                                   \
    X(sqlite3_libversion) X(sqlite3_close) X(sqlite3_exec) X(sqlite3_last_insert_rowid)           \
    X(sqlite3_changes) X(sqlite3_total_changes) X(sqlite3_interrupt) X(sqlite3_complete)          \
    X(sqlite3_busy_handler) X(sqlite3_busy_timeout) X(sqlite3_free) X(sqlite3_open)               \
    X(sqlite3_errcode) X(sqlite3_errmsg) X(sqlite3_prepare) X(sqlite3_bind_double)                \
    X(sqlite3_bind_int) X(sqlite3_bind_int64) X(sqlite3_bind_null) X(sqlite3_bind_text)           \
    X(sqlite3_bind_blob) X(sqlite3_column_count) X(sqlite3_column_name)                           \
    X(sqlite3_column_decltype) X(sqlite3_step) X(sqlite3_data_count) X(sqlite3_column_blob)       \
    X(sqlite3_column_bytes) X(sqlite3_column_double) X(sqlite3_column_int)                        \
    X(sqlite3_column_int64) X(sqlite3_column_text) X(sqlite3_column_type) X(sqlite3_finalize)     \
    X(sqlite3_reset) X(sqlite3_create_function) X(sqlite3_aggregate_count)                        \
    X(sqlite3_value_blob) X(sqlite3_value_bytes) X(sqlite3_value_double) X(sqlite3_value_int)     \
    X(sqlite3_value_int64) X(sqlite3_value_text) X(sqlite3_value_type)                            \
    X(sqlite3_aggregate_context) X(sqlite3_user_data) X(sqlite3_get_auxdata)                      \
    X(sqlite3_set_auxdata) X(sqlite3_result_blob) X(sqlite3_result_double)                        \
    X(sqlite3_result_error) X(sqlite3_result_int) X(sqlite3_result_int64)                         \
    X(sqlite3_result_null) X(sqlite3_result_text) X(sqlite3_result_value)                         \
    X(sqlite3_create_collation) X(sqlite3_collation_needed) X(sqlite3_bind_parameter_count)       \
    X(sqlite3_bind_parameter_name) X(sqlite3_bind_parameter_index)

// One typed pointer per entry point, named as the function; all empty until bound.
struct ApiSqlite {
#define KORVO_SQLITE_PONTEIRO(nome) decltype(&::nome) nome = nullptr;
    KORVO_SQLITE_FUNCOES(KORVO_SQLITE_PONTEIRO)
#undef KORVO_SQLITE_PONTEIRO
};

// Number of entry points.
constexpr size_t kFuncoesSqlite = 61;

// The bound entry points (valid after GaranteSqliteApi returned).
const ApiSqlite& Sqlite();

// Binds the library when it is not bound yet; otherwise does nothing. Called at the start of
// every database open. Throws what CarregaSqliteApi throws.
void GaranteSqliteApi();

// Loads the library (once: a loaded library stays loaded) with the floating-point environment
// restored after the load, binds every entry point in order and then sets the loaded flag.
// Throws ErroSqlite "<library> não foi encontrado." when the load fails, and "sqlite missing
// function <name>" at the first name the library does not export (the names before it stay
// bound, the flag stays false, so the next open tries again).
void CarregaSqliteApi();

// Loads the library when it is not loaded yet (as CarregaSqliteApi does) without binding;
// whether it is loaded. Never throws: the way to ask whether SQLite is on this computer.
bool BibliotecaSqliteDisponivel();

// The address of one exported function of the loaded library; nullptr when none is loaded or
// it has no such name.
void* ObtemFuncaoSqlite(const char* nome);

// Whether every entry point is bound.
bool SqliteApiCarregada();

// The entry point bound at position i of the binding order (nullptr when not bound) and its
// name; nullptr past the end.
const void* FuncaoSqliteLigada(size_t i);
const char* NomeFuncaoSqlite(size_t i);

// Test seam: the library name to load and the loader (dlopen by default; nullptr restores
// both defaults). Forgets the loaded library and every binding.
using AbreBibliotecaSqlite = void* (*)(const char* nome, int modo);
void DefineBibliotecaSqlite(const char* nome, AbreBibliotecaSqlite abre);
