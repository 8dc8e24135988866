// The SQLite components: TMkSqlite holds one database connection; TMkSqlStmt, handed out as
// IMkSqlStmt through shared ownership, is a statement with its result; TmkSqlFieldDef describes
// one result column. A result is cached (every row read into memory when the statement opens,
// the SQLite statement finalized at once; the default) or unidirectional (rows read from SQLite
// as the cursor moves, the statement kept in the connection's open-cursor list until its end).
//
// Every failure is thrown as ErroSqlite (report/sqlite_api.h) with its message: "%d:%s" (the
// SQLite code and sqlite3_errmsg), "Database is closed", "no such field : %s", "parameter not
// found : %s", "wrong cursor state", "wrong active state", "at eof", "cursor closed", "invalid
// format for blob data", "unknown param type : %d", "Failed to add Extension %s". SQL texts
// and bound texts are cut to 255 characters. Main window thread only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "report/sqlite_api.h"

// Field and parameter data types, each with a fixed number.
enum TipoCampoSql : int32_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
};

// A value that was never assigned, and the SQL NULL.
struct VarNaoAtribuido {
    bool operator==(const VarNaoAtribuido&) const = default;
};
struct VarNulo {
    bool operator==(const VarNulo&) const = default;
};
// A date-time: days since 30/12/1899, the fraction being the time of day.
struct DataHoraSql {
    double dias = 0;
    bool operator==(const DataHoraSql&) const = default;
};
// The value of a column or a parameter.
using ValorSql = std::variant<VarNaoAtribuido, VarNulo, int32_t, int64_t, double, DataHoraSql,
                              std::string, std::vector<uint8_t>>;

// A statement parameter: name (for BindParamByName, e.g. ":cod"), data type, value, null flag.
struct ParametroSql {
    std::string nome;
    int32_t tipo = ftUnknown;
    ValorSql valor;
    bool nulo = false;
};
using ListaParametrosSql = std::vector<ParametroSql>;

// A value as text: a number in decimal, a date-time by DateTimeToSqlText, bytes as they are;
// empty for NULL and unassigned.
std::string TextoValorSql(const ValorSql& valor);
// A value as an integer: numbers rounded, texts read in decimal. Throws std::invalid_argument
// ("'<text>' is not a valid integer value") for a text that is no integer, NULL and unassigned
// included (they read as the empty text).
int64_t InteiroValorSql(const ValorSql& valor);

// "yyyy/mm/dd hh:nn:ss.zzz".
std::string DateTimeToSqlText(DataHoraSql data);
// Reads "DD/MM/YYYY" or "YYYY/MM/DD", optionally followed by a blank and "hh:nn", "hh:nn:ss" or
// "hh:nn:ss.zzz", into data; false (data untouched) when the text is no valid date-time.
bool SqlTextToDateTime(const std::string& texto, DataHoraSql& data);

class TMkSqlite;
class TMkSqlStmt;
class TmkSqlFieldDef;

// The statement interface; a statement lives while one reference to it is held.
class IMkSqlStmt {
  public:
    virtual ~IMkSqlStmt() = default;

    virtual TMkSqlStmt* Instance() = 0;
    virtual TMkSqlite* Database() = 0;
    // Number of field definitions (0 when none).
    virtual int32_t FieldCount() = 0;
    // Index of the first column whose name equals nome ignoring case; -1 when none.
    virtual int32_t FieldIndex(const std::string& nome) = 0;
    // The definition; nullptr without definitions or out of range.
    virtual TmkSqlFieldDef* FieldDef(int32_t indice) = 0;
    // The value of that column of the current row; throws "no such field : %s".
    virtual ValorSql ValueByName(const std::string& nome) = 0;
    // At Eof or without rows: unassigned; unidirectional: read from the statement; cached: the
    // row's value.
    virtual ValorSql Value(int32_t indice) = 0;
    // Cached mode only; replaces the value in the current row; throws "at eof" at Eof.
    virtual void SetValue(int32_t indice, const ValorSql& valor) = 0;
    virtual bool Eof() = 0;
    virtual sqlite3_stmt* StmtHandle() = 0;
    virtual void Next() = 0;
    // Cached mode only, then GoToRow(1).
    virtual void First() = 0;
    // ColumnType(indice) is SQLITE_NULL (5).
    virtual bool IsNull(int32_t indice) = 0;
    // At Eof 5; cached: the stored type of the row (5 without rows); unidirectional: SQLite's.
    virtual int32_t ColumnType(int32_t indice) = 0;
    // Binds one parameter at the 0-based position (SQLite's position + 1).
    virtual void BindParam(const ParametroSql& parametro, int32_t posicao) = 0;
    // Binds at the position of the parameter's name; throws "parameter not found : %s".
    virtual void BindParamByName(const ParametroSql& parametro) = 0;
    // Binds every parameter of the list in order at positions 0, 1, ...; nullptr: nothing.
    virtual void BindParams(const ListaParametrosSql* parametros) = 0;
    // Cached, rows present and active: the row count, the current row + 1; else -1.
    virtual int32_t RowCount() = 0;
    virtual int32_t RowNo() = 0;
    // Current row := n - 1; Eof when it is outside the rows (always without rows).
    virtual void GoToRow(int32_t n) = 0;
    virtual bool GetKeepAfterEof() = 0;
    virtual void SetKeepAfterEof(bool manter) = 0;
    virtual bool GetUnidirectional() = 0;
    virtual void SetUnidirectional(bool unidirecional) = 0;
    // Prepares and runs every statement of sql (cut to 255 characters) with the same
    // parameters; the last one stays. Throws "wrong active state" when active.
    virtual void Open(const std::string& sql, const ListaParametrosSql* parametros) = 0;
    // Finalizes the statement, frees the rows and the definitions; Eof, not active.
    virtual void Close() = 0;
    virtual bool Active() = 0;
    // Unidirectional and active only: resets the statement to run again.
    virtual void Reset() = 0;
};
using MkSqlStmtRef = std::shared_ptr<IMkSqlStmt>;

// One cached row: a value and an SQLite column type per column.
struct TsqlRow {
    std::vector<ValorSql> valores;
    std::vector<int32_t> tipos;
};

// One result column: its name, its data type from the declared type ("integer" 3, "double" 6,
// "date" 11, "char" 1, "clob" 16, "blob" 15, the first word found; else 1; always 1 when the
// connection's UseDataTypes is false) and, for strings, the size between the parentheses.
class TmkSqlFieldDef {
  public:
    TmkSqlFieldDef(TMkSqlStmt* dono, int32_t coluna);

    TMkSqlStmt* Owner() const { return dono_; }
    const std::string& Name() const { return nome_; }
    int32_t DataType() const { return tipo_; }
    const std::string& DeclaredType() const { return tipo_declarado_; }
    int32_t Size() const { return tamanho_; }

  private:
    TMkSqlStmt* dono_;
    std::string nome_;
    int32_t tipo_ = ftString;
    std::string tipo_declarado_;
    int32_t tamanho_ = 0;
};

class TMkSqlStmt final : public IMkSqlStmt {
  public:
    explicit TMkSqlStmt(TMkSqlite* dono);
    ~TMkSqlStmt() override;  // closes the statement
    TMkSqlStmt(const TMkSqlStmt&) = delete;
    TMkSqlStmt& operator=(const TMkSqlStmt&) = delete;

    TMkSqlStmt* Instance() override { return this; }
    TMkSqlite* Database() override { return dono_; }
    int32_t FieldCount() override;
    int32_t FieldIndex(const std::string& nome) override;
    TmkSqlFieldDef* FieldDef(int32_t indice) override;
    ValorSql ValueByName(const std::string& nome) override;
    ValorSql Value(int32_t indice) override;
    void SetValue(int32_t indice, const ValorSql& valor) override;
    bool Eof() override { return eof_; }
    sqlite3_stmt* StmtHandle() override { return stmt_; }
    void Next() override;
    void First() override;
    bool IsNull(int32_t indice) override;
    int32_t ColumnType(int32_t indice) override;
    void BindParam(const ParametroSql& parametro, int32_t posicao) override;
    void BindParamByName(const ParametroSql& parametro) override;
    void BindParams(const ListaParametrosSql* parametros) override;
    int32_t RowCount() override;
    int32_t RowNo() override;
    void GoToRow(int32_t n) override;
    bool GetKeepAfterEof() override { return manter_apos_eof_; }
    void SetKeepAfterEof(bool manter) override { manter_apos_eof_ = manter; }
    bool GetUnidirectional() override { return unidirecional_; }
    void SetUnidirectional(bool unidirecional) override { unidirecional_ = unidirecional; }
    void Open(const std::string& sql, const ListaParametrosSql* parametros) override;
    void Close() override;
    bool Active() override { return ativo_; }
    void Reset() override;

  private:
    friend class TMkSqlite;

    // One step with the busy retry; sets Eof.
    void Step();
    void BuildFieldDefs();
    // The value and the SQLite type of a column of the current SQLite row.
    void ReadColumn(int32_t coluna, ValorSql& valor, int32_t& tipo);
    void CacheRows();
    // Finalizes the SQLite statement and leaves the owner's open-cursor list.
    void Finalize();
    void FreeRows();
    void CheckCursorMode(bool unidirecional) const;
    void CheckActive(bool ativo) const;
    // The cached row under the cursor; nullptr without one.
    TsqlRow* LinhaAtual();

    TMkSqlite* dono_;
    std::vector<std::unique_ptr<TmkSqlFieldDef>> campos_;
    bool unidirecional_ = false;
    bool eof_ = false;
    bool manter_apos_eof_ = false;
    bool ativo_ = false;
    sqlite3_stmt* stmt_ = nullptr;
    std::unique_ptr<std::vector<TsqlRow>> linhas_;
    int32_t linha_ = 0;
    bool na_lista_cursores_ = false;
};

// An extension installed into every connection a TMkSqlite opens.
class ExtensaoMkSqlite {
  public:
    virtual ~ExtensaoMkSqlite() = default;
    virtual std::string Nome() const = 0;
    // Installs the extension into the connection; false when it failed.
    virtual bool Instala(sqlite3* conexao) = 0;
};

// A row callback of ExecWithRetry: the row's column count, texts and names. It may throw; the
// row loop then ends with SQLITE_ABORT.
using CallbackLinhaSql = void (*)(void* dados, int colunas, char** valores, char** nomes);

// One database connection. The constructor and destructor are the component's Create and
// Destroy (Destroy closes the connection).
class TMkSqlite {
  public:
    TMkSqlite();
    ~TMkSqlite();
    TMkSqlite(const TMkSqlite&) = delete;
    TMkSqlite& operator=(const TMkSqlite&) = delete;

    // Binds the library, closes an open connection, opens dbName (":memory:" when empty; cut to
    // 255 characters), installs the extensions, sets the pragmas of EmptyResultSets and
    // FullColumnNames and hands BusyRetryTimeout to SQLite.
    void Open();
    // Closes the open cursors (last first) and the connection; the handle is cleared even when
    // closing fails (the failure is then thrown).
    void Close();
    bool Opened() const { return aberto_; }
    // The connection; throws "Database is closed" without one.
    sqlite3* Handle();
    // Runs sql (every statement of it) through ExecWithRetry without a callback; CheckError.
    void ExecSQL(const std::string& sql);
    // sqlite3_exec of sql, repeated while busy or locked as StatementTimeout allows; rows go to
    // callback (when set) through ExecCallbackRow. Returns SQLite's result code.
    int32_t ExecWithRetry(const std::string& sql, CallbackLinhaSql callback, void* dados);
    // NewStatement, then its Open with sql and parametros.
    MkSqlStmtRef Query(const std::string& sql, const ListaParametrosSql* parametros = nullptr);
    // A new cached statement of this connection, not active.
    MkSqlStmtRef NewStatement();
    // "PRAGMA <nome>=ON" or "=OFF" through ExecSQL.
    void SetPragma(const std::string& nome, bool ligado);
    // Throws "Database is closed" without a connection.
    void CheckOpen() const;
    // 0 passes; any other code throws "<code>:<sqlite3_errmsg>".
    void CheckError(int32_t codigo);

    bool FullColumnNames() const { return nomes_completos_; }
    void SetFullColumnNames(bool ligado);
    bool EmptyResultSets() const { return resultados_vazios_; }
    void SetEmptyResultSets(bool ligado);
    int32_t BusyRetryTimeout() const { return espera_ocupado_; }
    void SetBusyRetryTimeout(int32_t milissegundos);

    std::string dbName;
    bool UseDataTypes = true;
    // Milliseconds of busy retries of a statement: -1 without end, 0 none.
    int32_t StatementTimeout = -1;
    bool AutoCloseCursorsOnTrans = false;  // kept, changes nothing
    bool ExtendedLike = true;              // kept, changes nothing
    std::vector<std::unique_ptr<ExtensaoMkSqlite>> Extensions;

  private:
    friend class TMkSqlStmt;

    // The row callback of sqlite3_exec: hands the row on, turning a throw into SQLITE_ABORT.
    static int ExecCallbackRow(void* dados, int colunas, char** valores, char** nomes);
    // Whether another attempt is allowed after a busy result, given the deadline in ns.
    bool TentaDeNovo(int32_t codigo, uint64_t prazo_ns) const;
    uint64_t PrazoOcupado() const;

    sqlite3* conexao_ = nullptr;
    bool nomes_completos_ = false;
    bool aberto_ = false;
    bool resultados_vazios_ = true;
    int32_t espera_ocupado_ = 10;
    std::vector<TMkSqlStmt*> cursores_;
};
