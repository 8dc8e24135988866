// Tests of keyed databases through SQLite: the file-system shim, keys at open, BK_SqlKey and
// BK_SqlRekey, and what lands in the database, journal and log files.
#include "runtime/dbcodec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/pagecodec.h"
#include "support/temp_dir.h"

namespace {

using zvtest::file_bytes;

constexpr const char* kRowText = "linha-secreta-";

// One temporary folder per test, removed afterwards.
class DbCodec : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(BK_SqlCodecRegistra(0), SQLITE_OK);
        ASSERT_FALSE(dir_.path().empty());
    }

    std::string path(const char* name) const { return dir_ / name; }

    zvtest::TempDir dir_;
};

// Opens file through the shim, with the key as URI parameter (name "key" or "hexkey") when
// one is given. The connection is returned even when the open fails, for its error state.
int open_db(const std::string& file, const char* key, sqlite3** db, const char* param = "key") {
    std::string uri = "file:" + file + "?vfs=" BK_SQLCODEC_VFS;
    if (key != nullptr) uri += std::string("&") + param + "=" + key;
    return sqlite3_open_v2(uri.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                SQLITE_OPEN_URI, nullptr);
}

int exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The first column of every row of a query; the result code in *rc.
std::vector<std::string> column(sqlite3* db, const std::string& sql, int* rc = nullptr) {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
    }
    sqlite3_finalize(statement);
    if (rc != nullptr) *rc = result == SQLITE_DONE ? SQLITE_OK : result;
    return values;
}

bool holds(const std::string& bytes, const std::string& text) {
    return bytes.find(text) != std::string::npos;
}

// Rows 0..count-1 of table t, each naming its number, in one transaction.
void insert_rows(sqlite3* db, int first, int count) {
    ASSERT_EQ(exec(db, "BEGIN"), SQLITE_OK);
    for (int i = first; i < first + count; ++i) {
        char sql[160];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO t VALUES(%d, '%s%04d' || hex(zeroblob(150)))", i, kRowText, i);
        ASSERT_EQ(exec(db, sql), SQLITE_OK) << sql;
    }
    ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
}

// A keyed database with count rows in the given journal mode, closed again.
void make_keyed(const std::string& file, const char* key, const char* mode, int count) {
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, key, &db), SQLITE_OK);
    ASSERT_EQ(column(db, std::string("PRAGMA journal_mode=") + mode).at(0),
              std::string(mode) == "WAL" ? "wal" : std::string(mode) == "PERSIST" ? "persist"
                                                                                   : "delete");
    ASSERT_EQ(exec(db, "CREATE TABLE t(n INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    insert_rows(db, 0, count);
    sqlite3_close(db);
}

// Opens with key, checks the database and counts its rows; -1 when it cannot be read.
int count_rows(const std::string& file, const char* key, const char* param = "key") {
    sqlite3* db = nullptr;
    int rc = open_db(file, key, &db, param);
    int rows = -1;
    if (rc == SQLITE_OK) {
        auto check = column(db, "PRAGMA integrity_check", &rc);
        if (rc == SQLITE_OK && check == std::vector<std::string>{"ok"}) {
            auto count = column(db, "SELECT count(*) FROM t", &rc);
            if (rc == SQLITE_OK) rows = std::atoi(count.at(0).c_str());
        }
    }
    sqlite3_close(db);
    return rows;
}

// The database, the journal kept by PERSIST and the log hold none of the rows in plain text,
// and page 1 shows only its page size and reserve in plain.
TEST_F(DbCodec, KeyedDatabaseRoundTripLeavesNoPlainTextInAnyFile) {
    struct Case {
        const char* mode;
        const char* side_file;  // the journal or log to inspect while it holds pages
    };
    const Case cases[] = {{"DELETE", nullptr}, {"PERSIST", "-journal"}, {"WAL", "-wal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string file = path(c.mode);
        sqlite3* db = nullptr;
        ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
        ASSERT_EQ(column(db, std::string("PRAGMA journal_mode=") + c.mode).size(), 1u);
        ASSERT_EQ(exec(db, "CREATE TABLE t(n INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
        insert_rows(db, 0, 200);
        // Rewrites pages that hold rows, so that the journal keeps their old images.
        ASSERT_EQ(exec(db, "UPDATE t SET v = v || 'x' WHERE n % 3 = 0"), SQLITE_OK);
        insert_rows(db, 200, 50);
        if (c.side_file != nullptr) {
            const std::string side = file_bytes(file + c.side_file);
            EXPECT_GT(side.size(), 4096u);
            EXPECT_FALSE(holds(side, kRowText));
            EXPECT_FALSE(holds(side, "CREATE TABLE"));
        }
        sqlite3_close(db);

        const std::string bytes = file_bytes(file);
        ASSERT_GE(bytes.size(), 4096u);
        EXPECT_EQ(bytes.size() % 4096, 0u);
        EXPECT_FALSE(holds(bytes, kRowText));
        EXPECT_FALSE(holds(bytes, "CREATE TABLE"));
        EXPECT_FALSE(holds(bytes, "SQLite format 3"));
        EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 0x10);  // 4096
        EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 0x00);
        EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 96);

        EXPECT_EQ(count_rows(file, "segredo"), 250);
        ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
        EXPECT_EQ(column(db, "SELECT substr(v, 1, 18) FROM t WHERE n = 201").at(0),
                  "linha-secreta-0201");
        EXPECT_EQ(column(db, "SELECT count(*) FROM t WHERE v LIKE '%x'").at(0), "67");
        EXPECT_EQ(column(db, "PRAGMA temp_store").at(0), "2");
        sqlite3_close(db);
    }
}

// Two connections of one process on one keyed log: each reads the frames the other wrote.
TEST_F(DbCodec, TwoConnectionsShareAKeyedLog) {
    const std::string file = path("w.db");
    make_keyed(file, "segredo", "WAL", 10);
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    ASSERT_EQ(open_db(file, "segredo", &first), SQLITE_OK);
    ASSERT_EQ(open_db(file, "segredo", &second), SQLITE_OK);
    insert_rows(first, 10, 30);
    EXPECT_EQ(column(second, "SELECT count(*) FROM t").at(0), "40");
    insert_rows(second, 40, 30);
    EXPECT_EQ(column(first, "SELECT count(*) FROM t").at(0), "70");
    EXPECT_FALSE(holds(file_bytes(file + "-wal"), kRowText));
    sqlite3_close(second);
    sqlite3_close(first);
    EXPECT_EQ(count_rows(file, "segredo"), 70);
}

// The first transaction of a new database is larger than the page cache: pages reach the file
// before page 1 does.
TEST_F(DbCodec, NewDatabaseWrittenBeforeItsFirstPage) {
    const std::string file = path("n.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA cache_size=4"), SQLITE_OK);
    ASSERT_EQ(exec(db, "BEGIN; CREATE TABLE t(n INTEGER PRIMARY KEY, v TEXT);"), SQLITE_OK);
    ASSERT_EQ(exec(db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200) "
                       "INSERT INTO t SELECT x, '" + std::string(kRowText) +
                           "' || hex(zeroblob(150)) FROM c"),
              SQLITE_OK);
    ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(holds(file_bytes(file), kRowText));
    EXPECT_EQ(count_rows(file, "segredo"), 200);
}

TEST_F(DbCodec, VacuumKeepsTheDatabaseKeyed) {
    const std::string file = path("v.db");
    make_keyed(file, "segredo", "DELETE", 300);
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "DELETE FROM t WHERE n >= 100"), SQLITE_OK);
    const auto size_before = std::filesystem::file_size(file);
    ASSERT_EQ(exec(db, "VACUUM"), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_LT(std::filesystem::file_size(file), size_before);
    const std::string bytes = file_bytes(file);
    EXPECT_FALSE(holds(bytes, kRowText));
    EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 96);
    EXPECT_EQ(count_rows(file, "segredo"), 100);
}

TEST_F(DbCodec, KeyGivenAsHexOpensTheSameDatabase) {
    const std::string file = path("hex.db");
    make_keyed(file, "segredo", "DELETE", 10);
    EXPECT_EQ(count_rows(file, "7365677265646f", "hexkey"), 10);  // "segredo"
    sqlite3* db = nullptr;
    EXPECT_EQ(open_db(file, "7365677265646", &db, "hexkey"), SQLITE_CANTOPEN);  // odd digits
    sqlite3_close(db);
}

// A wrong key, no key and a damaged page all fail; the codec's code is the connection's system
// error.
TEST_F(DbCodec, WrongKeyNoKeyAndDamagedPageFail) {
    const std::string file = path("k.db");
    make_keyed(file, "segredo", "DELETE", 100);

    sqlite3* db = nullptr;
    int rc = open_db(file, "errada", &db);
    if (rc == SQLITE_OK) column(db, "SELECT count(*) FROM t", &rc);
    EXPECT_EQ(rc, SQLITE_IOERR);
    EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_IOERR_DATA);
    EXPECT_EQ(sqlite3_system_errno(db), BK_SQLCODEC_ETAG);
    sqlite3_close(db);

    db = nullptr;
    rc = open_db(file, nullptr, &db);
    if (rc == SQLITE_OK) column(db, "SELECT count(*) FROM t", &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB);
    sqlite3_close(db);

    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(4096 * 2 + 700);  // inside the cipher text of page 3
        char byte = 0;
        out.read(&byte, 1);
        byte = static_cast<char>(byte ^ 0x04);
        out.seekp(4096 * 2 + 700);
        out.write(&byte, 1);
    }
    ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
    auto rows = column(db, "SELECT v FROM t", &rc);
    EXPECT_EQ(rc, SQLITE_IOERR);
    EXPECT_EQ(sqlite3_extended_errcode(db), SQLITE_IOERR_DATA);
    EXPECT_EQ(sqlite3_system_errno(db), BK_SQLCODEC_ETAG);
    sqlite3_close(db);
}

TEST_F(DbCodec, RekeyMovesTheDatabaseToTheNewKey) {
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        const std::string file = path(mode);
        make_keyed(file, "velha", mode, 120);
        sqlite3* db = nullptr;
        ASSERT_EQ(open_db(file, "velha", &db), SQLITE_OK);
        ASSERT_EQ(BK_SqlRekey(db, "main", "nova", 4), SQLITE_OK);
        EXPECT_EQ(column(db, "SELECT count(*) FROM t").at(0), "120");  // same connection
        insert_rows(db, 120, 5);
        sqlite3_close(db);
        EXPECT_FALSE(std::filesystem::exists(file + "-rekey"));

        EXPECT_EQ(count_rows(file, "velha"), -1);
        EXPECT_EQ(count_rows(file, "nova"), 125);
        EXPECT_FALSE(holds(file_bytes(file), kRowText));
    }
}

TEST_F(DbCodec, RekeyWithoutKeyLeavesAPlainFileAndBack) {
    const std::string file = path("p.db");
    make_keyed(file, "segredo", "DELETE", 40);
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
    ASSERT_EQ(BK_SqlRekey(db, nullptr, nullptr, 0), SQLITE_OK);
    sqlite3_close(db);

    std::string bytes = file_bytes(file);
    EXPECT_EQ(bytes.compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[20]), 96);  // the pages keep their reserve
    EXPECT_TRUE(holds(bytes, kRowText));
    EXPECT_EQ(count_rows(file, nullptr), 40);

    // A plain database becomes keyed.
    ASSERT_EQ(open_db(file, nullptr, &db), SQLITE_OK);
    ASSERT_EQ(BK_SqlRekey(db, "main", "outra", 5), SQLITE_OK);
    EXPECT_EQ(column(db, "SELECT count(*) FROM t").at(0), "40");
    sqlite3_close(db);
    bytes = file_bytes(file);
    EXPECT_FALSE(holds(bytes, "SQLite format 3"));
    EXPECT_FALSE(holds(bytes, kRowText));
    EXPECT_EQ(count_rows(file, "outra"), 40);
}

// Modification time of a file in nanoseconds; 0 when it does not exist.
int64_t modified_ns(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A process killed while a re-key writes the copy back leaves a database that opens whole under
// exactly one of the two keys: killed as the write-back journal appears, once pages under the
// new key have reached the database file, or not at all.
TEST_F(DbCodec, ProcessKilledDuringRekeyLeavesOneWholeDatabase) {
    enum Moment { kJournalCreated, kDatabaseWritten, kNever };
    const std::string file = path("rk.db");
    const int rows = 300;
    make_keyed(file, "velha", "DELETE", rows);
    const char* current = "velha";
    for (Moment moment : {kJournalCreated, kDatabaseWritten, kNever}) {
        SCOPED_TRACE(moment);
        const char* next = std::strcmp(current, "velha") == 0 ? "nova" : "velha";
        const int64_t untouched = modified_ns(file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sqlite3* db = nullptr;
            if (open_db(file, current, &db) != SQLITE_OK) ::_exit(2);
            exec(db, "PRAGMA cache_size=4");
            const int rc = BK_SqlRekey(db, "main", next, static_cast<int>(std::strlen(next)));
            sqlite3_close(db);
            ::_exit(rc == SQLITE_OK ? 0 : 3);
        }
        int status = 0;
        pid_t ended = 0;
        bool killed = false;
        while (ended == 0) {
            const bool journal = std::filesystem::exists(file + "-journal");
            if ((moment == kJournalCreated && journal) ||
                (moment == kDatabaseWritten && journal && modified_ns(file) != untouched)) {
                ::kill(child, SIGKILL);
                killed = true;
                ended = ::waitpid(child, &status, 0);
            } else {
                ended = ::waitpid(child, &status, WNOHANG);
                if (ended == 0) ::usleep(100);
            }
        }
        ASSERT_EQ(ended, child);
        ASSERT_TRUE(killed ? WIFSIGNALED(status) : WEXITSTATUS(status) == 0) << status;

        const int under_old = count_rows(file, current);
        const int under_new = count_rows(file, next);
        EXPECT_TRUE((under_old == rows && under_new == -1) ||
                    (under_old == -1 && under_new == rows))
            << under_old << " " << under_new;
        if (moment != kNever) {
            EXPECT_EQ(under_old, rows);  // the journal put the old pages back
        }
        if (under_new == rows) current = next;
    }
    EXPECT_STREQ(current, "nova");
}

TEST_F(DbCodec, RekeyFailureKeepsTheOldKey) {
    const std::string file = path("r.db");
    make_keyed(file, "velha", "DELETE", 30);
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, "velha", &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "BEGIN; SELECT count(*) FROM t;"), SQLITE_OK);  // a transaction is open
    EXPECT_NE(BK_SqlRekey(db, "main", "nova", 4), SQLITE_OK);
    ASSERT_EQ(exec(db, "COMMIT"), SQLITE_OK);
    EXPECT_EQ(BK_SqlRekey(db, "nenhum", "nova", 4), SQLITE_ERROR);
    EXPECT_EQ(column(db, "SELECT count(*) FROM t").at(0), "30");
    sqlite3_close(db);
    EXPECT_EQ(count_rows(file, "velha"), 30);
    EXPECT_FALSE(std::filesystem::exists(file + "-rekey"));
}

TEST_F(DbCodec, KeyOnAnOpenConnection) {
    const std::string file = path("s.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, nullptr, &db), SQLITE_OK);
    ASSERT_EQ(BK_SqlKey(db, "main", "segredo", 7), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE t(n INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
    insert_rows(db, 0, 20);
    EXPECT_EQ(BK_SqlKey(db, "nenhum", "segredo", 7), SQLITE_ERROR);
    sqlite3_close(db);
    EXPECT_FALSE(holds(file_bytes(file), kRowText));
    EXPECT_EQ(count_rows(file, "segredo"), 20);

    // A connection of another VFS cannot take a key.
    ASSERT_EQ(sqlite3_open_v2(path("u.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              "unix"),
              SQLITE_OK);
    EXPECT_EQ(BK_SqlKey(db, "main", "segredo", 7), SQLITE_ERROR);
    sqlite3_close(db);
}

TEST_F(DbCodec, AttachedDatabaseWithoutKeyStaysPlain) {
    const std::string file = path("main.db");
    make_keyed(file, "segredo", "DELETE", 5);
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(file, "segredo", &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "ATTACH '" + path("plain.db") + "' AS p"), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE p.u AS SELECT * FROM t"), SQLITE_OK);
    sqlite3_close(db);
    const std::string bytes = file_bytes(path("plain.db"));
    EXPECT_EQ(bytes.compare(0, 15, "SQLite format 3"), 0);
    EXPECT_TRUE(holds(bytes, kRowText));
}

TEST_F(DbCodec, KeyPragmasFailInsteadOfBeingIgnored) {
    sqlite3* db = nullptr;
    ASSERT_EQ(open_db(path("g.db"), nullptr, &db), SQLITE_OK);
    for (const char* pragma : {"key", "hexkey", "rekey", "hexrekey"}) {
        EXPECT_EQ(exec(db, std::string("PRAGMA ") + pragma + "='61'"), SQLITE_ERROR) << pragma;
        EXPECT_NE(std::strstr(sqlite3_errmsg(db), "BK_SqlKey"), nullptr) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
}

int failing_entropy(void*, unsigned char*, size_t) { return -1; }

TEST_F(DbCodec, NoKeyedOpenWithoutEntropy) {
    BK_SqlCodecSetEntropySeam(failing_entropy, nullptr);
    sqlite3* db = nullptr;
    const int rc = open_db(path("e.db"), "segredo", &db);
    BK_SqlCodecSetEntropySeam(nullptr, nullptr);
    EXPECT_EQ(rc, SQLITE_CANTOPEN);
    sqlite3_close(db);
    EXPECT_FALSE(std::filesystem::exists(path("e.db")) &&
                 std::filesystem::file_size(path("e.db")) != 0);
}

// A writer killed in the middle of a large transaction (pages already spilled to the database
// file, or frames already in the log) leaves a database that opens with its key, passes the
// integrity check and holds exactly the committed rows.
TEST_F(DbCodec, ProcessKilledMidTransactionLeavesAConsistentDatabase) {
    struct Case {
        const char* mode;
        const char* side_file;  // what the killed transaction leaves behind
    };
    const Case cases[] = {{"DELETE", "-journal"}, {"WAL", "-wal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string file = path(c.mode);
        make_keyed(file, "segredo", c.mode, 50);
        const std::string before = file_bytes(file);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            sqlite3* db = nullptr;
            if (open_db(file, "segredo", &db) != SQLITE_OK) ::_exit(2);
            exec(db, "PRAGMA cache_size=8");
            if (exec(db, "BEGIN") != SQLITE_OK) ::_exit(3);
            for (int i = 1000;; ++i) {
                char sql[120];
                std::snprintf(sql, sizeof sql,
                              "INSERT INTO t VALUES(%d, '%s' || hex(randomblob(300)))", i,
                              kRowText);
                if (exec(db, sql) != SQLITE_OK) ::_exit(4);
                if (i == 1300 && ::write(ready[1], "x", 1) != 1) ::_exit(5);
            }
        }
        ::close(ready[1]);
        char signal_byte = 0;
        ASSERT_EQ(::read(ready[0], &signal_byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(std::filesystem::exists(file + c.side_file));
        EXPECT_GT(std::filesystem::file_size(file + c.side_file), 0u);
        if (std::string(c.mode) == "DELETE") {
            EXPECT_NE(file_bytes(file), before);  // spilled pages reached the database file
        }

        EXPECT_EQ(count_rows(file, "segredo"), 50);
        EXPECT_FALSE(holds(file_bytes(file), kRowText));
    }
}

}  // namespace
