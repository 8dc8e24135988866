// The SQLite components over a database file of the test: statements and their results, field
// definitions, parameters, cursors, the busy retry and the date conversions.
#include "report/mksqlite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/prods_sql.h"
#include "support/temp_dir.h"

namespace {

// Renders any ValorSql alternative as text, so an expectation can compare a string whatever type
// the cursor returned.
std::string Texto(const ValorSql& valor) { return TextoValorSql(valor); }

// Each test gets a new database file in its own temporary directory. Table t(a INTEGER, b TEXT) is
// created by a separate helper connection before banco_ opens the file, so every test starts with
// an empty t.
class MkSqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The schema goes through zvtest::run_sql rather than banco_, so it is already on disk
        // when Open runs.
        zvtest::run_sql(caminho_, "CREATE TABLE t (a INTEGER, b TEXT);");
        banco_.dbName = caminho_;
        banco_.Open();
    }

    // The message of the ErroSqlite that f throws.
    template <typename F>
    static std::string Erro(F&& f) {
        try {
            f();
        } catch (const ErroSqlite& erro) {
            return erro.what();
        }
        // Reached only when f returns normally. Exceptions of any type other than ErroSqlite are
        // not caught here, so they escape and fail the test.
        return "(no error)";
    }

    // Members initialise in declaration order, so dir_ exists before caminho_ is built from it.
    // banco_ is destroyed first, so its connection goes before dir_.
    zvtest::TempDir dir_;
    std::string caminho_ = dir_ / "teste.db";
    TMkSqlite banco_;
};

TEST_F(MkSqliteTest, TwoStatementsRunBothAndTheSecondStaysOpen) {
    // Both statements run, and the cursor holds the result of the last one. A count of 1 shows
    // that the INSERT ran first.
    const MkSqlStmtRef s = banco_.Query("INSERT INTO t VALUES (7, 'x'); SELECT count(*) FROM t");
    EXPECT_TRUE(s->Active());
    ASSERT_EQ(s->FieldCount(), 1);
    EXPECT_EQ(s->FieldDef(0)->Name(), "count(*)");
    EXPECT_EQ(s->RowCount(), 1);
    EXPECT_EQ(Texto(s->Value(0)), "1");
}

TEST_F(MkSqliteTest, TextBeyond255CharactersIsCut) {
    // The second insert begins at character 256: it never runs.
    std::string sql = "INSERT INTO t VALUES (1, 'a');";
    // Padding the first statement with spaces to 255 characters puts the second INSERT at index
    // 255, past the cut.
    sql.resize(255, ' ');
    banco_.Query(sql + "INSERT INTO t VALUES (2, 'b');");
    EXPECT_EQ(zvtest::query_text(caminho_, "SELECT group_concat(a) FROM t"), "1");

    // A literal that crosses the cut is left open.
    const std::string longo = "SELECT '" + std::string(300, 'x') + "'";
    // "SELECT '" is 8 characters, so 255 - 8 = 247 x's remain before the cut, and the unterminated
    // literal is reported as that token.
    EXPECT_EQ(Erro([&] { banco_.Query(longo); }), "1:unrecognized token: \"'" +
                                                       std::string(247, 'x') + "\"");
}

TEST_F(MkSqliteTest, DeclaredTypesGiveDataTypesAndSizes) {
    // The mapping works on the declared name, not on SQLite affinity. "int" and "bigint" come back
    // as ftString while "integer" gives ftInteger. Size is taken only from a parenthesised length.
    // "VARCHAR(7) NOT NULL" is reported as "varchar(7)".
    banco_.ExecSQL(
        "CREATE TABLE d (v varchar(20), i int, dt datetime, n integer, f double, c clob, "
        "b blob, s text, x character, y VARCHAR(7) NOT NULL, z bigint)");
    const MkSqlStmtRef s = banco_.Query("SELECT * FROM d");
    struct Caso {
        const char* coluna;
        int32_t tipo;
        int32_t tamanho;
        const char* declarado;
    } casos[] = {{"v", ftString, 20, "varchar(20)"}, {"i", ftString, 0, "int"},
                 {"dt", ftDateTime, 0, "datetime"},  {"n", ftInteger, 0, "integer"},
                 {"f", ftFloat, 0, "double"},        {"c", ftMemo, 0, "clob"},
                 {"b", ftBlob, 0, "blob"},           {"s", ftString, 0, "text"},
                 {"x", ftString, 0, "character"},    {"y", ftString, 7, "varchar(7)"},
                 {"z", ftString, 0, "bigint"}};
    ASSERT_EQ(s->FieldCount(), static_cast<int32_t>(std::size(casos)));
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.coluna);
        const TmkSqlFieldDef* campo = s->FieldDef(s->FieldIndex(caso.coluna));
        ASSERT_NE(campo, nullptr);
        EXPECT_EQ(campo->DataType(), caso.tipo);
        EXPECT_EQ(campo->Size(), caso.tamanho);
        EXPECT_EQ(campo->DeclaredType(), caso.declarado);
    }
    // Field lookup ignores case: "DT" finds column dt at index 2. An unknown name gives -1 rather
    // than an error.
    EXPECT_EQ(s->FieldIndex("DT"), 2);
    EXPECT_EQ(s->FieldIndex("nenhuma"), -1);

    // With UseDataTypes off, every column reports ftString whatever its declaration.
    banco_.UseDataTypes = false;
    const MkSqlStmtRef sem_tipos = banco_.Query("SELECT n, dt FROM d");
    EXPECT_EQ(sem_tipos->FieldDef(0)->DataType(), ftString);
    EXPECT_EQ(sem_tipos->FieldDef(1)->DataType(), ftString);
}

TEST_F(MkSqliteTest, CachedQueryWithoutRows) {
    // An empty result is both Active and Eof. RowCount is 0, which tells it apart from a closed
    // statement (-1).
    const MkSqlStmtRef s = banco_.Query("SELECT a, b FROM t");
    EXPECT_TRUE(s->Eof());
    EXPECT_TRUE(s->Active());
    EXPECT_EQ(s->RowCount(), 0);
    EXPECT_TRUE(std::holds_alternative<VarNaoAtribuido>(s->Value(0)));
    EXPECT_EQ(s->ColumnType(0), 5);
    EXPECT_TRUE(s->IsNull(0));
    EXPECT_EQ(s->StmtHandle(), nullptr);  // finalized at once
    s->Next();
    EXPECT_TRUE(s->Eof());
    // SetValue past the last row is refused with "at eof" rather than writing anywhere.
    EXPECT_EQ(Erro([&] { s->SetValue(0, int32_t{1}); }), "at eof");
}

TEST_F(MkSqliteTest, CachedRowsMoveAndKeepTheirTypes) {
    banco_.ExecSQL("INSERT INTO t VALUES (1, 'um'), (2, NULL), (3, 'tres')");
    const MkSqlStmtRef s = banco_.Query("SELECT a, b FROM t ORDER BY a");
    EXPECT_EQ(s->RowCount(), 3);
    std::string lidos;
    // INTEGER columns come back as int32_t, so std::get would throw on any other alternative.
    // ValueByName matches "B" to column b.
    for (; !s->Eof(); s->Next())
        lidos += std::to_string(std::get<int32_t>(s->Value(0))) + "=" +
                 (s->IsNull(1) ? std::string("null") : Texto(s->ValueByName("B"))) + ";";
    EXPECT_EQ(lidos, "1=um;2=null;3=tres;");
    // Past the last row, Value gives VarNaoAtribuido rather than the last row's value.
    EXPECT_TRUE(std::holds_alternative<VarNaoAtribuido>(s->Value(0)));

    s->First();
    // Row numbers start at 1.
    EXPECT_EQ(s->RowNo(), 1);
    EXPECT_EQ(s->ColumnType(0), SQLITE_INTEGER);
    // SetValue edits the cached row, and the next read of that column returns the new text.
    s->SetValue(1, std::string("outro"));
    EXPECT_EQ(Texto(s->Value(1)), "outro");
    // GoToRow(3) is the last of three rows. Rows 4 and 0 are out of range and both leave the
    // cursor at Eof.
    s->GoToRow(3);
    EXPECT_FALSE(s->Eof());
    EXPECT_EQ(Texto(s->Value(1)), "tres");
    s->GoToRow(4);
    EXPECT_TRUE(s->Eof());
    s->GoToRow(0);
    EXPECT_TRUE(s->Eof());
    EXPECT_EQ(Erro([&] { s->ValueByName("c"); }), "no such field : c");
    // A cached result cannot be Reset; only a live statement can.
    EXPECT_EQ(Erro([&] { s->Reset(); }), "wrong cursor state");
    // After Close, RowCount -1 and FieldCount 0 mark the statement as no longer holding a result.
    s->Close();
    EXPECT_FALSE(s->Active());
    EXPECT_EQ(s->RowCount(), -1);
    EXPECT_EQ(s->FieldCount(), 0);
}

TEST_F(MkSqliteTest, UnidirectionalCursorReadsAsItMoves) {
    banco_.ExecSQL("INSERT INTO t VALUES (1, 'um'), (2, 'dois')");
    const MkSqlStmtRef s = banco_.NewStatement();
    s->SetUnidirectional(true);
    // A unidirectional cursor keeps its sqlite statement and steps it on demand. Moving back and
    // editing are refused, and RowCount is -1 because rows are not counted ahead.
    s->Open("SELECT a FROM t ORDER BY a", nullptr);
    EXPECT_EQ(Erro([&] { s->First(); }), "wrong cursor state");
    EXPECT_EQ(Erro([&] { s->SetValue(0, int32_t{1}); }), "wrong cursor state");
    EXPECT_EQ(s->RowCount(), -1);
    EXPECT_EQ(std::get<int32_t>(s->Value(0)), 1);
    s->Next();
    EXPECT_EQ(std::get<int32_t>(s->Value(0)), 2);
    EXPECT_NE(s->StmtHandle(), nullptr);
    s->Next();
    EXPECT_TRUE(s->Eof());
    EXPECT_EQ(s->StmtHandle(), nullptr);  // finalized at the end
    // Once the statement has been finalised at the end, Reset has nothing to rewind. Opening the
    // same object again is refused as well.
    EXPECT_EQ(Erro([&] { s->Reset(); }), "cursor closed");
    EXPECT_EQ(Erro([&] { s->Open("SELECT 1", nullptr); }), "wrong active state");

    // Kept after its end, it runs again from Reset.
    const MkSqlStmtRef k = banco_.NewStatement();
    k->SetUnidirectional(true);
    // SetKeepAfterEof keeps the statement after the last row, so Reset can rewind it. A Next is
    // needed after Reset to reach row 1 again.
    k->SetKeepAfterEof(true);
    k->Open("SELECT a FROM t ORDER BY a", nullptr);
    k->Next();
    k->Next();
    EXPECT_TRUE(k->Eof());
    k->Reset();
    k->Next();
    EXPECT_EQ(std::get<int32_t>(k->Value(0)), 1);
}

TEST_F(MkSqliteTest, ClosingTheConnectionClosesOpenCursorsAndCachedResultsOutliveIt) {
    banco_.ExecSQL("INSERT INTO t VALUES (1, 'um'), (2, 'dois')");
    // Declared outside the block so they outlive the connection opened inside it.
    MkSqlStmtRef cached;
    MkSqlStmtRef cursor;
    {
        TMkSqlite outro;
        outro.dbName = caminho_;
        outro.Open();
        cached = outro.Query("SELECT b FROM t ORDER BY a");
        cursor = outro.NewStatement();
        cursor->SetUnidirectional(true);
        cursor->Open("SELECT a FROM t", nullptr);
        EXPECT_TRUE(cursor->Active());
    }
    EXPECT_FALSE(cursor->Active());
    EXPECT_EQ(cursor->StmtHandle(), nullptr);
    EXPECT_EQ(Texto(cached->Value(0)), "um");
    cached.reset();  // the statement goes after its connection
}

TEST_F(MkSqliteTest, ParametersBindByTheirType) {
    struct Caso {
        const char* nome;
        ParametroSql parametro;
        const char* esperado;  // quote() of the bound value
    } casos[] = {
        {"text", {"", ftString, std::string("abc"), false}, "'abc'"},
        {"text cut", {"", ftMemo, std::string(300, 'x'), false}, nullptr},
        {"integer from text", {"", ftInteger, std::string("42"), false}, "42"},
        {"small integer", {"", ftSmallint, int32_t{-7}, false}, "-7"},
        {"boolean", {"", ftBoolean, std::string("True"), false}, "1"},
        {"float", {"", ftFloat, 1.5, false}, "1.5"},
        {"date-time", {"", ftDateTime, DataHoraSql{43525.5}, false}, "'2019/03/01 12:00:00.000'"},
        {"bytes", {"", ftBlob, std::vector<uint8_t>{1, 0, 0xFF}, false}, "X'0100FF'"},
        {"large integer", {"", ftLargeint, std::string("9000000000"), false}, "9000000000"},
        {"null flag", {"", ftString, std::string("abc"), true}, "NULL"},
        {"undefined type", {"", ftUnknown, int32_t{5}, false}, "NULL"},
        {"type above 127", {"", 128 + ftInteger, int32_t{9}, false}, "9"},
    };
    // Each case binds one positional parameter and reads back quote(?), so the stored type shows:
    // integers unquoted, text quoted, blobs as X'..', and NULL for the null flag or ftUnknown.
    // "True" binds as 1 and "42" as an integer. A type with 128 added binds like ftInteger.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const ListaParametrosSql lista{caso.parametro};
        const MkSqlStmtRef s = banco_.Query("SELECT quote(?)", &lista);
        // For "text cut" the expectation is "'" plus 255 x's plus "'", 257 characters. substr
        // keeps 255 of them, a quote and 254 x's, so the value read back is 255 characters long.
        const std::string esperado =
            caso.esperado != nullptr ? caso.esperado : "'" + std::string(255, 'x') + "'";
        EXPECT_EQ(Texto(s->Value(0)), esperado.substr(0, 255));
    }

    const ListaParametrosSql dois{{"", ftInteger, int32_t{1}, false},
                                  {"", ftString, std::string("b"), false}};
    // Positional parameters bind in list order: 1 then "b" gives "1b".
    EXPECT_EQ(Texto(banco_.Query("SELECT ? || ?", &dois)->Value(0)), "1b");
}

TEST_F(MkSqliteTest, ParameterFailures) {
    struct Caso {
        const char* nome;
        ParametroSql parametro;
        const char* mensagem;
    } casos[] = {
        {"blob without bytes", {"", ftBlob, std::string("abc"), false},
         "invalid format for blob data"},
        {"auto-increment", {"", ftAutoInc, int32_t{1}, false}, "unknown param type : 14"},
        {"graphic", {"", ftGraphic, int32_t{1}, false}, "unknown param type : 17"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const ListaParametrosSql lista{caso.parametro};
        EXPECT_EQ(Erro([&] { banco_.Query("SELECT ?", &lista); }), caso.mensagem);
    }
    const ListaParametrosSql texto_ruim{{"", ftLargeint, std::string("12x"), false}};
    // Bad numeric text for ftLargeint throws std::invalid_argument, not ErroSqlite, so Erro would
    // not catch it. EXPECT_THROW is used instead.
    EXPECT_THROW(banco_.Query("SELECT ?", &texto_ruim), std::invalid_argument);

    // By name: the name's position, or an error when the statement has no such name.
    const MkSqlStmtRef s = banco_.NewStatement();
    s->SetUnidirectional(true);
    s->SetKeepAfterEof(true);
    s->Open("SELECT :x, :y", nullptr);
    // The binding is made between Resets. The Next after the second Reset runs the statement with
    // :y set. :x is left unbound, so only column 1 is checked.
    s->Reset();
    s->BindParamByName({":y", ftString, std::string("ipsilon"), false});
    s->Reset();
    s->Next();
    EXPECT_EQ(Texto(s->Value(1)), "ipsilon");
    EXPECT_EQ(Erro([&] { s->BindParamByName({":z", ftString, std::string("z"), false}); }),
              "parameter not found : :z");
}

TEST_F(MkSqliteTest, ConnectionErrors) {
    // Errors read "code:message", with the SQLite result code in front.
    EXPECT_EQ(Erro([&] { banco_.Query("SELECT * FROM nenhuma"); }), "1:no such table: nenhuma");
    EXPECT_EQ(Erro([&] { banco_.ExecSQL("INSERT INTO nenhuma VALUES (1)"); }),
              "1:no such table: nenhuma");

    // A row callback that throws ends the run with SQLITE_ABORT.
    banco_.ExecSQL("INSERT INTO t VALUES (1, 'um'), (2, 'dois')");
    int linhas = 0;
    const int32_t resultado = banco_.ExecWithRetry(
        "SELECT a FROM t",
        [](void* dados, int, char**, char**) {
            ++*static_cast<int*>(dados);
            throw std::runtime_error("callback");
        },
        &linhas);
    EXPECT_EQ(resultado, SQLITE_ABORT);
    // A count of 1 shows the callback ran only once; the second row was never delivered.
    EXPECT_EQ(linhas, 1);

    banco_.Close();
    EXPECT_FALSE(banco_.Opened());
    // After Close, both queries and Handle throw instead of using a null connection.
    EXPECT_EQ(Erro([&] { banco_.Query("SELECT 1"); }), "Database is closed");
    EXPECT_EQ(Erro([&] { banco_.Handle(); }), "Database is closed");

    TMkSqlite sem_pasta;
    sem_pasta.dbName = dir_ / "nao/existe.db";
    // A path in a directory that does not exist fails with code 14, and the object stays closed.
    EXPECT_EQ(Erro([&] { sem_pasta.Open(); }), "14:unable to open database file");
    EXPECT_FALSE(sem_pasta.Opened());

    TMkSqlite memoria;  // no name: an in-memory database
    memoria.Open();
    EXPECT_EQ(Texto(memoria.Query("SELECT 6 * 7")->Value(0)), "42");
}

class ExtensaoFalha : public ExtensaoMkSqlite {
  public:
    std::string Nome() const override { return "falha"; }
    bool Instala(sqlite3*) override { return false; }
};

TEST_F(MkSqliteTest, ExtensionThatFailsStopsTheOpen) {
    TMkSqlite outro;
    outro.dbName = caminho_;
    outro.Extensions.push_back(std::make_unique<ExtensaoFalha>());
    // A failing extension aborts Open, and Opened stays false.
    EXPECT_EQ(Erro([&] { outro.Open(); }), "Failed to add Extension falha");
    EXPECT_FALSE(outro.Opened());
}

TEST_F(MkSqliteTest, PragmasFollowTheSettings) {
    banco_.SetFullColumnNames(true);
    EXPECT_TRUE(banco_.FullColumnNames());
    EXPECT_EQ(Texto(banco_.Query("PRAGMA full_column_names")->Value(0)), "1");
    banco_.SetEmptyResultSets(false);
    EXPECT_EQ(Texto(banco_.Query("PRAGMA empty_result_callbacks")->Value(0)), "0");

    TMkSqlite novo;  // the defaults: empty result callbacks on, full column names off
    novo.dbName = caminho_;
    novo.Open();
    EXPECT_EQ(Texto(novo.Query("PRAGMA empty_result_callbacks")->Value(0)), "1");
    EXPECT_EQ(Texto(novo.Query("PRAGMA full_column_names")->Value(0)), "0");
    // By default the statement timeout is -1 and the busy retry timeout is 10.
    EXPECT_EQ(novo.StatementTimeout, -1);
    EXPECT_EQ(novo.BusyRetryTimeout(), 10);
}

// Another connection holds the database locked for a while, then lets it go.
class Trava {
  public:
    // A second connection takes BEGIN EXCLUSIVE, which holds the file locked until COMMIT.
    explicit Trava(const std::string& caminho) {
        sqlite3_open(caminho.c_str(), &db_);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void LiberaDepois(std::chrono::milliseconds espera) {
        fio_ = std::thread([this, espera] {
            std::this_thread::sleep_for(espera);
            // liberada is set before COMMIT, so a query that gets through after the lock goes must
            // see it true.
            liberada = true;
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        });
    }
    ~Trava() {
        // The thread is joined before sqlite3_close, so its COMMIT never runs on a closed
        // connection.
        if (fio_.joinable()) fio_.join();
        sqlite3_close(db_);
    }
    // Atomic because the release thread writes it while the test thread reads it.
    std::atomic<bool> liberada{false};

  private:
    sqlite3* db_ = nullptr;
    std::thread fio_;
};

TEST_F(MkSqliteTest, BusyDatabaseIsRetriedUntilTheLockGoes) {
    banco_.ExecSQL("INSERT INTO t VALUES (1, 'um')");
    {
        Trava trava(caminho_);
        trava.LiberaDepois(std::chrono::milliseconds(300));
        // A timeout of -1 retries with no limit. The query blocks until the thread commits about
        // 300 ms later.
        banco_.StatementTimeout = -1;
        const MkSqlStmtRef s = banco_.Query("SELECT count(*) FROM t");
        EXPECT_TRUE(trava.liberada);  // the query waited for the lock to go
        EXPECT_EQ(Texto(s->Value(0)), "1");
        banco_.ExecSQL("INSERT INTO t VALUES (2, 'dois')");
    }
    {
        Trava trava(caminho_);
        // A timeout of 0 does not retry, so both a query and ExecSQL fail at once with code 5.
        banco_.StatementTimeout = 0;
        EXPECT_EQ(Erro([&] { banco_.Query("SELECT count(*) FROM t"); }), "5:database is locked");
        EXPECT_EQ(Erro([&] { banco_.ExecSQL("INSERT INTO t VALUES (3, 'tres')"); }),
                  "5:database is locked");
        banco_.StatementTimeout = 50;  // a bounded retry gives up while the lock stays
        EXPECT_EQ(Erro([&] { banco_.Query("SELECT count(*) FROM t"); }), "5:database is locked");
    }
}

TEST(DataHoraSqlTest, TextsAndValues) {
    struct Caso {
        double dias;
        const char* texto;
    } casos[] = {{43525.5, "2019/03/01 12:00:00.000"},
                 {0, "1899/12/30 00:00:00.000"},
                 {36526 + 86399999.0 / 86400000, "2000/01/01 23:59:59.999"},
                 {25569.25, "1970/01/01 06:00:00.000"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.texto);
        EXPECT_EQ(DateTimeToSqlText(DataHoraSql{caso.dias}), caso.texto);
        DataHoraSql lida;
        ASSERT_TRUE(SqlTextToDateTime(caso.texto, lida));
        EXPECT_NEAR(lida.dias, caso.dias, 1e-8);
    }
    struct Leitura {
        const char* texto;
        bool valido;
        double dias;
    } leituras[] = {{"01/03/2019", true, 43525},
                    {"15/02/2019 10:30", true, 43511 + 10.5 / 24},
                    {" 2019/03/01 ", true, 43525},
                    {"29/02/2019", false, 0},
                    {"29/02/2020", true, 43890},
                    {"2019-03-01", false, 0},
                    {"01/13/2019", false, 0},
                    {"01/03/2019 24:00", false, 0},
                    {"01/03/2019x", false, 0},
                    {"", false, 0}};
    for (const Leitura& leitura : leituras) {
        SCOPED_TRACE(leitura.texto);
        // lida starts at -1, and a failed parse must leave it there.
        DataHoraSql lida{-1};
        EXPECT_EQ(SqlTextToDateTime(leitura.texto, lida), leitura.valido);
        EXPECT_NEAR(lida.dias, leitura.valido ? leitura.dias : -1, 1e-8);
    }
}

TEST_F(MkSqliteTest, DateTimeColumnsReadAsDates) {
    banco_.ExecSQL("CREATE TABLE dt (d datetime)");
    banco_.ExecSQL(
        "INSERT INTO dt VALUES ('01/03/2019'), ('2019/03/01 12:00:00.000'), (43525.25), "
        "('ontem'), (NULL)");
    // In a datetime column, either text form and a plain number read as DataHoraSql. Text that
    // does not parse stays a string, and NULL stays VarNulo.
    const MkSqlStmtRef s = banco_.Query("SELECT d FROM dt ORDER BY rowid");
    std::vector<ValorSql> valores;
    for (; !s->Eof(); s->Next()) valores.push_back(s->Value(0));
    ASSERT_EQ(valores.size(), 5u);
    EXPECT_EQ(valores[0], ValorSql(DataHoraSql{43525}));
    EXPECT_EQ(valores[1], ValorSql(DataHoraSql{43525.5}));
    EXPECT_EQ(valores[2], ValorSql(DataHoraSql{43525.25}));
    EXPECT_EQ(valores[3], ValorSql(std::string("ontem")));
    EXPECT_EQ(valores[4], ValorSql(VarNulo{}));
}

}  // namespace
