#include "stores/reprint_store.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "support/fixed_clock.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kDb = "log/basico/reimpr_c/reimpr_c.db";

// One row of the table, read back with SQLite directly.
std::vector<std::vector<std::string>> rows(const std::string& db, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3* conn = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(conn);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.emplace_back(text != nullptr ? text : "<null>");
        }
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return out;
}

void exec(const std::string& db, const std::string& sql) {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(conn);
    sqlite3_close(conn);
}

// A product root of its own as the current directory, with reimpr.ini enabling the store.
class ReprintStore : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZV_DirCreate("config", 0), ZV_OK);
        set_ini("ativo", "1");
    }
    void TearDown() override { BK_ReimprFecha(&store_); }

    void set_ini(const char* key, const char* value) {
        ASSERT_EQ(BK_IniWriteString("geral", key, value, BK_KorvoPath(BK_REIMPR_INI)), 1);
    }

    void open(int32_t cod_if = 265) {
        char erro[100] = "";
        ASSERT_EQ(BK_ReimprAbre(cod_if, &store_, erro, sizeof erro), ZV_OK) << erro;
        ASSERT_NE(store_, nullptr);
    }

    // Inserts a row with the given key parts and otherwise fixed texts.
    int32_t insert(const char* nsu, const char* date = "20240110", const char* card = "4111",
                   char* erro = nullptr, size_t size = 0) {
        return BK_ReimprGrava("ESTAB", "RODAPE E", "CLIENTE", "RODAPE C", "\n", "EMPRESA1",
                              "PDV00001", "CREDITO", nsu, card, 12345, date, "101112", "extra",
                              0, 7, store_, erro, size);
    }

    std::string db() const { return root_ / kDb; }

    // The IF codes of the rows the query for nsu reads, in order, and its count in *count.
    std::vector<std::string> if_codes_read(const char* nsu, int32_t* count,
                                      const char* date = "20240110") {
        std::vector<std::string> codes;
        BK_REIMPR_CONSULTA* q = BK_ReimprConsulta(nsu, date, "EMPRESA1", store_);
        EXPECT_NE(q, nullptr);
        if (q == nullptr) return codes;
        *count = BK_ReimprQuantidade(q);
        char *ce, *re, *cc, *rc;
        char pula[BK_REIMPR_TAM_PULA_LINHA], cod_if[BK_REIMPR_TAM_CODIF];
        int32_t ativo = -1;
        uint8_t flag = 9;
        while (BK_ReimprProximo(&ce, &re, &cc, &rc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, pula, cod_if, &ativo, q, &flag) == 1) {
            codes.push_back(cod_if);
            ZV_MemFree(ce);
            ZV_MemFree(re);
            ZV_MemFree(cc);
            ZV_MemFree(rc);
        }
        BK_ReimprFechaConsulta(&q);
        EXPECT_EQ(q, nullptr);
        return codes;
    }

    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false}};
    BK_REIMPR* store_ = nullptr;
};

TEST_F(ReprintStore, DisabledStoreCreatesNothing) {
    for (const char* ativo : {static_cast<const char*>("0"), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(ativo != nullptr ? ativo : "absent");
        ASSERT_EQ(BK_IniWriteString("geral", "ativo", ativo, BK_KorvoPath(BK_REIMPR_INI)), 1);
        store_ = reinterpret_cast<BK_REIMPR*>(this);
        EXPECT_EQ(BK_ReimprAbre(265, &store_, nullptr, 0), ZV_ENODATA);
        EXPECT_EQ(store_, nullptr);
        EXPECT_EQ(BK_ReimprInicia(nullptr, 265, &store_, nullptr, 0), 0);
        EXPECT_FALSE(zvtest::exists(root_ / "log"));
    }
}

// The store's folder may be shared with the group in an older installation: a link or another
// user's file planted under the database's name is refused and left as it is.
TEST_F(ReprintStore, APlantedDatabaseNameIsRefused) {
    const std::string victim = root_ / "victim";
    struct Case {
        const char* name;
        bool link;
    } cases[] = {{"symbolic link", true}, {"file of another user", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::remove_tree(root_ / "log");
        ASSERT_EQ(ZV_DirCreate(db().substr(0, db().rfind('/')).c_str(), 1), ZV_OK);
        zvtest::put_file(victim, "victim bytes");
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), db().c_str()), 0);
        } else {
            zvtest::put_file(db(), "");
            ASSERT_EQ(chown(db().c_str(), 4242, 4242), 0);
        }
        char erro[100] = "";
        EXPECT_EQ(BK_ReimprAbre(265, &store_, erro, sizeof erro), ZV_ENOENT);
        EXPECT_EQ(store_, nullptr);
        EXPECT_EQ(zvtest::file_bytes(victim), "victim bytes");
    }
}

TEST_F(ReprintStore, OpenCreatesTheSchemaWithWal) {
    open();
    EXPECT_TRUE(zvtest::exists(db()));
    const auto columns = rows(db(), "SELECT name FROM pragma_table_info('CupomTrn')");
    std::vector<std::string> names;
    for (const auto& r : columns) names.push_back(r[0]);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "NsuHost", "Data", "CodIf", "Empresa", "Hora", "CupomEstab",
                         "RodapeCupomEstab", "CupomCliente", "RodapeCupomCliente", "CharPulaLinha",
                         "Valor", "NomeProduto", "Cartao", "Pdv", "StrExtra", "CodTrn", "Ativo"}));
    EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_p'").size(),
              1u);
    EXPECT_EQ(rows(db(), "PRAGMA journal_mode")[0][0], "wal");
    EXPECT_EQ(rows(db(), "PRAGMA user_version")[0][0], "1");
}

TEST_F(ReprintStore, OldTableGainsAtivoAndReopenChangesNothing) {
    ASSERT_EQ(ZV_DirCreate("log/basico/reimpr_c", 1), ZV_OK);
    exec(db(),
         "CREATE TABLE CupomTrn(NsuHost VARCHAR(30), Data VARCHAR(10), CodIf INTEGER, Empresa "
         "CHAR(8), Hora VARCHAR(6), CupomEstab TEXT, RodapeCupomEstab TEXT, CupomCliente TEXT, "
         "RodapeCupomCliente TEXT,CharPulaLinha VARCHAR(4), Valor VARCHAR(12), NomeProduto "
         "VARCHAR(45), Cartao VARCHAR(30), Pdv CHAR(8), StrExtra TEXT, CodTrn INTEGER ,PRIMARY "
         "KEY (NsuHost, Data, CodIf, Empresa));"
         "INSERT INTO CupomTrn(NsuHost, Data, CodIf, Empresa) VALUES('1', '20240110', 265, 'E');");
    open();
    BK_ReimprFecha(&store_);
    const auto schema = rows(db(), "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    ASSERT_EQ(schema.size(), 3u);  // table, its key's index and idx_p
    EXPECT_NE(schema[0][2].find("Ativo INT"), std::string::npos);
    EXPECT_EQ(rows(db(), "SELECT NsuHost, Ativo FROM CupomTrn"),
              (std::vector<std::vector<std::string>>{{"1", "<null>"}}));

    open();
    BK_ReimprFecha(&store_);
    EXPECT_EQ(rows(db(), "SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(rows(db(), "PRAGMA user_version")[0][0], "1");
}

TEST_F(ReprintStore, InsertStoresEveryColumnWithTheCardMasked) {
    open();
    struct Case {
        const char* nsu;
        const char* card;
        const char* stored;
    } cases[] = {
        {"1", "4111222233334444", "411122******4444"},
        {"2", "411122223333", "411122******"},
        {"3", "123456789012345678901234567890", "123456**********7890"},
        {"4", "123456789", "*********"},
        {"5", nullptr, ""},
    };
    for (const auto& c : cases) ASSERT_EQ(insert(c.nsu, "20240110", c.card), 1);
    const auto stored = rows(db(), "SELECT NsuHost, Cartao FROM CupomTrn ORDER BY NsuHost");
    ASSERT_EQ(stored.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(stored[i][1], cases[i].stored) << cases[i].nsu;

    EXPECT_EQ(rows(db(), "SELECT NsuHost, Data, CodIf, Empresa, Hora, CupomEstab, RodapeCupomEstab,"
                         " CupomCliente, RodapeCupomCliente, CharPulaLinha, Valor, typeof(Valor),"
                         " NomeProduto, Pdv, StrExtra, CodTrn, Ativo FROM CupomTrn WHERE NsuHost = '1'"),
              (std::vector<std::vector<std::string>>{
                  {"1", "20240110", "265", "EMPRESA1", "101112", "ESTAB", "RODAPE E", "CLIENTE",
                   "RODAPE C", "\n", "12345", "text", "CREDITO", "PDV00001", "extra", "7", "0"}}));
}

TEST_F(ReprintStore, InsertFailures) {
    open();
    char erro[100] = "";
    ASSERT_EQ(insert("77", "20240110", "4111", erro, sizeof erro), 1);
    EXPECT_EQ(insert("77", "20240110", "4111", erro, sizeof erro), 0);
    EXPECT_STREQ(erro, "UNIQUE constraint failed: CupomTrn.NsuHost, CupomTrn.Data, "
                       "CupomTrn.CodIf, CupomTrn.Empresa");
    // The shared statement is usable again after the failure.
    EXPECT_EQ(insert("78"), 1);

    EXPECT_EQ(BK_ReimprGrava(nullptr, "r", nullptr, "r", "\n", "EMPRESA1", "PDV00001", nullptr,
                             "79", nullptr, 0, "20240110", "101112", nullptr, 0, 0, store_, erro,
                             sizeof erro),
              0);
    EXPECT_STREQ(erro, "Nenhum cupom enviado");
    // Without a store nothing is stored and the caller goes on.
    EXPECT_EQ(BK_ReimprGrava("e", nullptr, nullptr, nullptr, "\n", "EMPRESA1", "PDV00001", nullptr,
                             "80", nullptr, 0, "20240110", "101112", nullptr, 0, 0, nullptr, erro,
                             sizeof erro),
              1);
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM CupomTrn")[0][0], "2");
}

TEST_F(ReprintStore, UpdateSetsTheFlagOfItsRow) {
    open();
    ASSERT_EQ(insert("10"), 1);
    ASSERT_EQ(insert("11"), 1);
    EXPECT_EQ(BK_ReimprAtualiza("10", "20240110", "EMPRESA1", 1, store_), 1);
    EXPECT_EQ(BK_ReimprAtualiza("99", "20240110", "EMPRESA1", 1, store_), 1);  // no row: completes
    EXPECT_EQ(rows(db(), "SELECT NsuHost, Ativo FROM CupomTrn ORDER BY NsuHost"),
              (std::vector<std::vector<std::string>>{{"10", "1"}, {"11", "0"}}));
    BK_ReimprDefineCodIf(300, store_);  // another IF code: the row is not its
    EXPECT_EQ(BK_ReimprAtualiza("10", "20240110", "EMPRESA1", 0, store_), 1);
    EXPECT_EQ(rows(db(), "SELECT Ativo FROM CupomTrn WHERE NsuHost = '10'")[0][0], "1");
    EXPECT_EQ(BK_ReimprAtualiza("10", "20240110", "EMPRESA1", 0, nullptr), 0);
}

TEST_F(ReprintStore, QueryMatchesTheNsuSuffixAndReadsOnlyEqualNsus) {
    open();
    for (const char* nsu : {"000123", "123", "9123", "1234"}) ASSERT_EQ(insert(nsu), 1);
    ASSERT_EQ(insert("123", "20240111"), 1);
    BK_REIMPR_CONSULTA* q = BK_ReimprConsulta("123", "20240110", "EMPRESA1", store_);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(BK_ReimprQuantidade(q), 3);  // 9123 is counted but never read
    std::vector<std::string> read;
    char *ce, *re, *cc, *rc, *extra;
    char hora[BK_REIMPR_TAM_HORA], produto[BK_REIMPR_TAM_PRODUTO], cartao[BK_REIMPR_TAM_CARTAO];
    char pdv[BK_REIMPR_TAM_PDV], pula[BK_REIMPR_TAM_PULA_LINHA], cod_if[BK_REIMPR_TAM_CODIF];
    int64_t valor = 0;
    int32_t ativo = -1;
    uint8_t flag = 9;
    while (BK_ReimprProximo(&ce, &re, &cc, &rc, &extra, hora, &valor, produto, cartao, pdv, pula,
                            cod_if, &ativo, q, &flag) == 1) {
        EXPECT_EQ(flag, 0);
        EXPECT_STREQ(ce, "ESTAB");
        EXPECT_STREQ(re, "RODAPE E");
        EXPECT_STREQ(cc, "CLIENTE");
        EXPECT_STREQ(rc, "RODAPE C");
        EXPECT_STREQ(extra, "extra");
        EXPECT_STREQ(hora, "101112");
        EXPECT_EQ(valor, 12345);
        EXPECT_STREQ(produto, "CREDITO");
        EXPECT_STREQ(cartao, "****");
        EXPECT_STREQ(pdv, "PDV00001");
        EXPECT_STREQ(pula, "\n");
        EXPECT_STREQ(cod_if, "265");
        EXPECT_EQ(ativo, 0);
        read.push_back(ce);
        for (char* t : {ce, re, cc, rc, extra}) ZV_MemFree(t);
    }
    EXPECT_EQ(read.size(), 2u);
    BK_ReimprFechaConsulta(&q);
}

TEST_F(ReprintStore, NsuIsBoundNotFormatted) {
    open();
    for (const char* nsu : {"12'3", "5%", "55", "a5%", "x_1", "xa1", "_1", "a\\b"})
        ASSERT_EQ(insert(nsu), 1);
    struct Case {
        const char* nsu;
        int32_t count;
        size_t read;
    } cases[] = {
        {"12'3", 1, 1},      // a quote neither breaks nor ends the query
        {"5%", 2, 1},        // '%' stands for itself: 5% and a5% end with it, 55 does not
        {"_1", 2, 1},        // '_' stands for itself: x_1 and _1, not xa1
        {"a\\b", 1, 1},      // the escape character itself
        {"%", 2, 0},         // ends of 5% and a5%, both longer and different without zeros
        {"' OR 1=1 --", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nsu);
        int32_t count = -1;
        EXPECT_EQ(if_codes_read(c.nsu, &count).size(), c.read);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(BK_ReimprConsulta(std::string(21, '1').c_str(), "20240110", "EMPRESA1", store_), nullptr);
    EXPECT_EQ(BK_ReimprConsulta(nullptr, "20240110", "EMPRESA1", store_), nullptr);
    BK_REIMPR_CONSULTA* q =
        BK_ReimprConsulta(std::string(20, '1').c_str(), "20240110", "EMPRESA1", store_);
    EXPECT_NE(q, nullptr);
    BK_ReimprFechaConsulta(&q);
}

TEST_F(ReprintStore, QueryModeDecidesWhetherTheIfCodeFilters) {
    open(265);
    ASSERT_EQ(insert("42"), 1);
    BK_ReimprDefineCodIf(189, store_);
    ASSERT_EQ(insert("42"), 1);
    int32_t count = -1;
    EXPECT_EQ(if_codes_read("42", &count), (std::vector<std::string>{"189"}));
    EXPECT_EQ(count, 1);
    BK_ReimprModo(0, store_);
    const auto both = if_codes_read("42", &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(both.size(), 2u);
}

TEST_F(ReprintStore, PurgeKeepsTodayAndTheDaysBefore) {
    zvtest::FixedClock clock(2024, 1, 10);

    struct Case {
        const char* days;  // nullptr: the default
        std::vector<std::vector<std::string>> left;
    } cases[] = {
        {nullptr, {{"20240107"}, {"20240110"}}},
        {"4", {{"20240107"}, {"20240110"}}},
        {"1", {{"20240110"}}},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days != nullptr ? c.days : "default");
        exec(db(), "DELETE FROM CupomTrn");
        for (const char* date : {"20231231", "20240105", "20240106", "20240107", "20240110"})
            ASSERT_EQ(insert("1", date), 1);
        ASSERT_EQ(BK_IniWriteString("geral", "qtddias", c.days, BK_KorvoPath(BK_REIMPR_INI)), 1);
        BK_ReimprExpurga(store_);
        EXPECT_EQ(rows(db(), "SELECT Data FROM CupomTrn ORDER BY Data"), c.left);
    }
}

}  // namespace
