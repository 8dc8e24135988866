/*
 * Exercises a store of receipts for reprinting, kept in a SQLite table under the product root:
 * opening and schema creation, inserts with the card masked, flag updates, queries by NSU, purging
 * by age, and commits shared by callers that arrive together. Each test gets a fresh product root
 * as its current directory, with a config that enables the store, and checks the results by
 * reading the database through its own SQLite connection via rows and exec. WalSyncs replaces
 * SQLite's default VFS so that syncs of the write-ahead log can be counted, held at a gate or
 * failed. Commits can then be kept under way while other callers queue. It must be made before the
 * store opens, and the store must close (TearDown) before it goes.
 */
#include "stores/reprint_store.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/bkini.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/memory.h"
#include "runtime/path.h"
#include "support/child_process.h"
#include "support/fixed_clock.h"
#include "support/product_root.h"
#include "support/temp_dir.h"

namespace {

// Relative to the product root; db() joins it to root_, and it resolves because root_ is the
// current directory.
constexpr const char* kDb = "log/basico/reimpr_c/reimpr_c.db";

// One row of the table, read back with SQLite directly.
std::vector<std::vector<std::string>> rows(const std::string& db, const std::string& sql) {
    // Returns every row the query yields, not just one. Each column is read as text, so numbers
    // come back as their decimal strings.
    std::vector<std::vector<std::string>> out;
    sqlite3* conn = nullptr;
    // The connection is read-only, so checking never creates or alters the database. EXPECT is
    // used instead of ASSERT because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(conn);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // SQL NULL becomes "<null>" so a test can tell it from an empty string, as with the
            // Ativo of a row that predates that column.
            row.emplace_back(text != nullptr ? text : "<null>");
        }
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return out;
}

// Writes through a connection separate from the store's. A failed ASSERT here returns only from
// this helper, and the test goes on to its own checks.
void exec(const std::string& db, const std::string& sql) {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(conn);
    sqlite3_close(conn);
}

constexpr int kLimiteMs = 30000;  // a guard against a hang only

// SQLite's seam to the file system: a VFS over the default one, made the default while it
// lives, that counts the syncs of write-ahead log files (each commit's), can hold them at a gate
// and can fail them.
class WalSyncs {
public:
    // Copies the default VFS so every method but xOpen stays the default's. Registering with
    // makeDflt = 1 makes connections opened afterwards (the store's and the helpers') use it.
    WalSyncs() {
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "wal-syncs";
        // Each file block holds the Arquivo header followed by the default VFS's own file object,
        // which is why real() is this + 1.
        vfs_.szOsFile = static_cast<int>(sizeof(Arquivo)) + base_->szOsFile;
        vfs_.pNext = nullptr;
        vfs_.pAppData = this;
        vfs_.xOpen = &abre;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // Opens the gate first so no sync still waiting at it is left blocked, then removes the VFS
    // from SQLite's list.
    ~WalSyncs() {
        abre_portao();
        sqlite3_vfs_unregister(&vfs_);
    }
    WalSyncs(const WalSyncs&) = delete;
    WalSyncs& operator=(const WalSyncs&) = delete;

    // Syncs of the WAL that have ended (failed ones too).
    int feitos() {
        std::lock_guard<std::mutex> lock(mutex_);
        return feitos_;
    }
    // From now on the WAL's syncs wait at the gate until it opens.
    void fecha_portao() {
        std::lock_guard<std::mutex> lock(mutex_);
        fechado_ = true;
    }
    void abre_portao() {
        std::lock_guard<std::mutex> lock(mutex_);
        fechado_ = false;
        cv_.notify_all();
    }
    // Until n syncs wait at the gate; false after the guard's time.
    bool espera_retidos(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(kLimiteMs), [&] { return retidos_ >= n; });
    }
    // The WAL's syncs that run from now on fail with an I/O error (after the gate).
    void falha(bool sim) {
        std::lock_guard<std::mutex> lock(mutex_);
        falha_ = sim;
    }

private:
    // base comes first so the sqlite3_file* SQLite hands back is also an Arquivo*. metodos is this
    // file's own copy of the method table, dono leads back to the WalSyncs, and wal marks a
    // write-ahead log file.
    struct Arquivo {
        sqlite3_file base;
        sqlite3_io_methods metodos;
        WalSyncs* dono;
        bool wal;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<Arquivo*>(f)->real(); }

    // Opens the real file inside the same block and wraps it only if that succeeds and gives it
    // methods.
    static int abre(sqlite3_vfs* vfs, const char* nome, sqlite3_file* f, int flags, int* saida) {
        auto* self = static_cast<WalSyncs*>(vfs->pAppData);
        auto* a = reinterpret_cast<Arquivo*>(f);
        // Cleared before the real open so a failed open leaves the wrapper without methods, and
        // SQLite then does not call its xClose.
        a->base.pMethods = nullptr;
        const int rc = self->base_->xOpen(self->base_, nome, a->real(), flags, saida);
        if (rc != SQLITE_OK || a->real()->pMethods == nullptr) return rc;
        a->dono = self;
        // Only files SQLite opens with SQLITE_OPEN_WAL are watched; the main database and others
        // sync straight through.
        a->wal = (flags & SQLITE_OPEN_WAL) != 0;
        // Every method goes to the real file's; the sync is watched, the close ends the pair.
        a->metodos = *a->real()->pMethods;
        a->metodos.xClose = [](sqlite3_file* g) {
            sqlite3_file* r = real(g);
            const int rc2 = r->pMethods->xClose(r);
            // After the real file is closed the wrapper drops its methods too, so nothing calls
            // into a closed file.
            g->pMethods = nullptr;
            return rc2;
        };
        a->metodos.xRead = [](sqlite3_file* g, void* b, int n, sqlite3_int64 o) {
            return real(g)->pMethods->xRead(real(g), b, n, o);
        };
        a->metodos.xWrite = [](sqlite3_file* g, const void* b, int n, sqlite3_int64 o) {
            return real(g)->pMethods->xWrite(real(g), b, n, o);
        };
        a->metodos.xTruncate = [](sqlite3_file* g, sqlite3_int64 n) {
            return real(g)->pMethods->xTruncate(real(g), n);
        };
        // Chooses per file: WAL syncs go through sincroniza and its gate, all other syncs go to
        // the real file directly.
        a->metodos.xSync = [](sqlite3_file* g, int flags2) {
            auto* arq = reinterpret_cast<Arquivo*>(g);
            return arq->wal ? arq->dono->sincroniza(real(g), flags2)
                            : real(g)->pMethods->xSync(real(g), flags2);
        };
        a->metodos.xFileSize = [](sqlite3_file* g, sqlite3_int64* n) {
            return real(g)->pMethods->xFileSize(real(g), n);
        };
        a->metodos.xLock = [](sqlite3_file* g, int n) { return real(g)->pMethods->xLock(real(g), n); };
        a->metodos.xUnlock = [](sqlite3_file* g, int n) {
            return real(g)->pMethods->xUnlock(real(g), n);
        };
        a->metodos.xCheckReservedLock = [](sqlite3_file* g, int* n) {
            return real(g)->pMethods->xCheckReservedLock(real(g), n);
        };
        a->metodos.xFileControl = [](sqlite3_file* g, int op, void* p) {
            return real(g)->pMethods->xFileControl(real(g), op, p);
        };
        a->metodos.xSectorSize = [](sqlite3_file* g) {
            return real(g)->pMethods->xSectorSize(real(g));
        };
        a->metodos.xDeviceCharacteristics = [](sqlite3_file* g) {
            return real(g)->pMethods->xDeviceCharacteristics(real(g));
        };
        a->metodos.xShmMap = [](sqlite3_file* g, int i, int n, int e, void volatile** p) {
            return real(g)->pMethods->xShmMap(real(g), i, n, e, p);
        };
        a->metodos.xShmLock = [](sqlite3_file* g, int o, int n, int fl) {
            return real(g)->pMethods->xShmLock(real(g), o, n, fl);
        };
        a->metodos.xShmBarrier = [](sqlite3_file* g) { real(g)->pMethods->xShmBarrier(real(g)); };
        a->metodos.xShmUnmap = [](sqlite3_file* g, int d) {
            return real(g)->pMethods->xShmUnmap(real(g), d);
        };
        a->metodos.xFetch = [](sqlite3_file* g, sqlite3_int64 o, int n, void** p) {
            return real(g)->pMethods->xFetch(real(g), o, n, p);
        };
        a->metodos.xUnfetch = [](sqlite3_file* g, sqlite3_int64 o, void* p) {
            return real(g)->pMethods->xUnfetch(real(g), o, p);
        };
        // Set last, so the wrapper has methods only once every entry forwards to the real file.
        a->base.pMethods = &a->metodos;
        return rc;
    }

    // Counts itself as held and wakes espera_retidos, waits while the gate is closed, then takes
    // falha_ as it is at release time.
    int sincroniza(sqlite3_file* r, int flags) {
        bool falhar;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++retidos_;
            cv_.notify_all();
            cv_.wait(lock, [&] { return !fechado_; });
            --retidos_;
            falhar = falha_;
        }
        // A failing sync returns SQLITE_IOERR_FSYNC without touching the real file; either way
        // feitos_ counts it as ended.
        const int rc = falhar ? SQLITE_IOERR_FSYNC : r->pMethods->xSync(r, flags);
        std::lock_guard<std::mutex> lock(mutex_);
        ++feitos_;
        return rc;
    }

    sqlite3_vfs* base_;
    sqlite3_vfs vfs_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // fechado_ is the gate, falha_ the failure switch, retidos_ the syncs waiting now, feitos_ the
    // syncs ended so far; all are guarded by mutex_.
    bool fechado_ = false;
    bool falha_ = false;
    int retidos_ = 0;
    int feitos_ = 0;
};

// Until the store has n rows queued for its next commit; false after the guard's time.
bool espera_na_fila(BK_REIMPR* store, int n) {
    // Polls with yield instead of waiting on a signal, since the count comes from the store.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimiteMs);
    // Counts rows waiting for the store's next commit, not rows committed; it rises while a commit
    // is held at the gate.
    while (BK_ReimprLinhasEmEspera(store) < n) {
        if (std::chrono::steady_clock::now() >= fim) return false;
        std::this_thread::yield();
    }
    return true;
}

// A product root of its own as the current directory, with reimpr.ini enabling the store.
class ReprintStore : public testing::Test {
protected:
    void SetUp() override {
        // Run with the product root as the current directory, so "config" is created inside it.
        ASSERT_EQ(ZV_DirCreate("config", 0), ZV_OK);
        set_ini("ativo", "1");
    }
    // Runs before the members are destroyed, so the store is closed while syncs_ still has its VFS
    // registered.
    void TearDown() override { BK_ReimprFecha(&store_); }

    void set_ini(const char* key, const char* value) {
        ASSERT_EQ(BK_IniWriteString("geral", key, value, BK_KorvoPath(BK_REIMPR_INI)), 1);
    }

    // 265 is the IF code the rows are written with until BK_ReimprDefineCodIf changes it; erro
    // carries the store's message into a failure report.
    void open(int32_t cod_if = 265) {
        char erro[100] = "";
        ASSERT_EQ(BK_ReimprAbre(cod_if, &store_, erro, sizeof erro), ZV_OK) << erro;
        ASSERT_NE(store_, nullptr);
    }

    // Inserts a row with the given key parts and otherwise fixed texts.
    int32_t insert(const char* nsu, const char* date = "20240110", const char* card = "4111",
                   char* erro = nullptr, size_t size = 0) {
        // Returns the store's result, 1 when the row is stored and 0 when it fails (as the tests
        // check); erro receives the reason when given.
        return BK_ReimprGrava("ESTAB", "RODAPE E", "CLIENTE", "RODAPE C", "\n", "EMPRESA1",
                              "PDV00001", "CREDITO", nsu, card, 12345, date, "101112", "extra",
                              0, 7, store_, erro, size);
    }

    std::string db() const { return root_ / kDb; }

    // The IF codes of the rows the query for nsu reads, in order, and its count in *count.
    std::vector<std::string> if_codes_read(const char* nsu, int32_t* count,
                                      const char* date = "20240110") {
        std::vector<std::string> codes;
        // Date and company are fixed to match insert's rows, so only nsu and the store's mode
        // change what matches.
        BK_REIMPR_CONSULTA* q = BK_ReimprConsulta(nsu, date, "EMPRESA1", store_);
        EXPECT_NE(q, nullptr);
        if (q == nullptr) return codes;
        *count = BK_ReimprQuantidade(q);
        char *ce, *re, *cc, *rc;
        char pula[BK_REIMPR_TAM_PULA_LINHA], cod_if[BK_REIMPR_TAM_CODIF];
        int32_t ativo = -1;
        uint8_t flag = 9;
        // Null output pointers skip the fields this helper does not need; the four receipt texts
        // are still returned and freed with ZV_MemFree each row.
        while (BK_ReimprProximo(&ce, &re, &cc, &rc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, pula, cod_if, &ativo, q, &flag) == 1) {
            codes.push_back(cod_if);
            ZV_MemFree(ce);
            ZV_MemFree(re);
            ZV_MemFree(cc);
            ZV_MemFree(rc);
        }
        // Closing is expected to null the handle, which the next line checks.
        BK_ReimprFechaConsulta(&q);
        EXPECT_EQ(q, nullptr);
        return codes;
    }

    // chdir makes kDb and "config" resolve inside this root; provisioned = false starts it without
    // the store's files.
    zvtest::ProductRoot root_{{.chdir = true, .provisioned = false}};
    std::unique_ptr<WalSyncs> syncs_;  // made before the store opens, gone after it closes
    BK_REIMPR* store_ = nullptr;
};

TEST_F(ReprintStore, DisabledStoreCreatesNothing) {
    // Covers ativo set to "0" and ativo with no value written, traced separately.
    for (const char* ativo : {static_cast<const char*>("0"), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(ativo != nullptr ? ativo : "absent");
        ASSERT_EQ(BK_IniWriteString("geral", "ativo", ativo, BK_KorvoPath(BK_REIMPR_INI)), 1);
        // Preloaded with a non-null value so the check proves Abre writes nullptr instead of
        // leaving the handle as it was.
        store_ = reinterpret_cast<BK_REIMPR*>(this);
        EXPECT_EQ(BK_ReimprAbre(265, &store_, nullptr, 0), ZV_ENODATA);
        EXPECT_EQ(store_, nullptr);
        // The other entry point also refuses, returns 0 and leaves the handle null; no log folder
        // may appear for either.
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
        // Creates the database's folder, the part of the path before its last '/', so only the
        // database's own name is planted.
        ASSERT_EQ(ZV_DirCreate(db().substr(0, db().rfind('/')).c_str(), 1), ZV_OK);
        zvtest::put_file(victim, "victim bytes");
        if (c.link) {
            ASSERT_EQ(symlink(victim.c_str(), db().c_str()), 0);
        } else {
            zvtest::put_file(db(), "");
            ASSERT_EQ(chown(db().c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
        }
        char erro[100] = "";
        // Both plants must give ZV_ENOENT with no store, and the file the name points at must keep
        // its bytes.
        EXPECT_EQ(BK_ReimprAbre(265, &store_, erro, sizeof erro), ZV_ENOENT);
        EXPECT_EQ(store_, nullptr);
        EXPECT_EQ(zvtest::file_bytes(victim), "victim bytes");
    }
}

TEST_F(ReprintStore, OpenCreatesTheSchemaWithWal) {
    open();
    EXPECT_TRUE(zvtest::exists(db()));
    // Column order matters: Ativo comes last, after the columns an older table already has.
    const auto columns = rows(db(), "SELECT name FROM pragma_table_info('CupomTrn')");
    std::vector<std::string> names;
    for (const auto& r : columns) names.push_back(r[0]);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "NsuHost", "Data", "CodIf", "Empresa", "Hora", "CupomEstab",
                         "RodapeCupomEstab", "CupomCliente", "RodapeCupomCliente", "CharPulaLinha",
                         "Valor", "NomeProduto", "Cartao", "Pdv", "StrExtra", "CodTrn", "Ativo"}));
    EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'idx_p'").size(),
              1u);
    // The journal mode persists in the file, so a fresh read-only connection reports "wal".
    EXPECT_EQ(rows(db(), "PRAGMA journal_mode")[0][0], "wal");
    EXPECT_EQ(rows(db(), "PRAGMA user_version")[0][0], "1");
}

TEST_F(ReprintStore, OldTableGainsAtivoAndReopenChangesNothing) {
    ASSERT_EQ(ZV_DirCreate("log/basico/reimpr_c", 1), ZV_OK);
    // An older table without Ativo and with one row, made before the store ever opens.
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
    // Three objects: the table, the automatic index of its primary key, and idx_p added by the
    // store.
    ASSERT_EQ(schema.size(), 3u);  // table, its key's index and idx_p
    EXPECT_NE(schema[0][2].find("Ativo INT"), std::string::npos);
    EXPECT_EQ(rows(db(), "SELECT NsuHost, Ativo FROM CupomTrn"),
              (std::vector<std::vector<std::string>>{{"1", "<null>"}}));

    open();
    BK_ReimprFecha(&store_);
    // A second open must neither add the column again nor change any object or the schema version.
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

    // Valor is stored as the text "12345", CodIf is the 265 from open, and Ativo starts at 0.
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
    // The second row with the same NSU, date, IF code and company breaks the primary key, and
    // SQLite's message reaches erro.
    EXPECT_EQ(insert("77", "20240110", "4111", erro, sizeof erro), 0);
    EXPECT_STREQ(erro, "UNIQUE constraint failed: CupomTrn.NsuHost, CupomTrn.Data, "
                       "CupomTrn.CodIf, CupomTrn.Empresa");
    // The shared statement is usable again after the failure.
    EXPECT_EQ(insert("78"), 1);

    // Both customer and establishment receipts null: refused with the store's own message instead
    // of SQLite's.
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
    // Only 77 and 78 are stored: the duplicate, the call with no receipt and the one with no store
    // added nothing.
    EXPECT_EQ(rows(db(), "SELECT count(*) FROM CupomTrn")[0][0], "2");
}

TEST_F(ReprintStore, UpdateSetsTheFlagOfItsRow) {
    open();
    ASSERT_EQ(insert("10"), 1);
    ASSERT_EQ(insert("11"), 1);
    // The row is matched by NSU, date, company and the store's current IF code; a match in no row
    // still returns 1.
    EXPECT_EQ(BK_ReimprAtualiza("10", "20240110", "EMPRESA1", 1, store_), 1);
    EXPECT_EQ(BK_ReimprAtualiza("99", "20240110", "EMPRESA1", 1, store_), 1);  // no row: completes
    EXPECT_EQ(rows(db(), "SELECT NsuHost, Ativo FROM CupomTrn ORDER BY NsuHost"),
              (std::vector<std::vector<std::string>>{{"10", "1"}, {"11", "0"}}));
    // Rows are then matched with IF code 300, so row 10, stored under 265, keeps its Ativo of 1.
    BK_ReimprDefineCodIf(300, store_);  // another IF code: the row is not its
    EXPECT_EQ(BK_ReimprAtualiza("10", "20240110", "EMPRESA1", 0, store_), 1);
    EXPECT_EQ(rows(db(), "SELECT Ativo FROM CupomTrn WHERE NsuHost = '10'")[0][0], "1");
    // Without a store the update reports failure, unlike BK_ReimprGrava, which returns 1.
    EXPECT_EQ(BK_ReimprAtualiza("10", "20240110", "EMPRESA1", 0, nullptr), 0);
}

TEST_F(ReprintStore, QueryMatchesTheNsuSuffixAndReadsOnlyEqualNsus) {
    open();
    for (const char* nsu : {"000123", "123", "9123", "1234"}) ASSERT_EQ(insert(nsu), 1);
    ASSERT_EQ(insert("123", "20240111"), 1);
    BK_REIMPR_CONSULTA* q = BK_ReimprConsulta("123", "20240110", "EMPRESA1", store_);
    ASSERT_NE(q, nullptr);
    // Counted: 000123, 123 and 9123, which end in 123 on that date. 1234 does not end in it, and
    // the other 123 has another date.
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
        // The flag is set to 0 for each row read; its starting 9 shows it is written.
        EXPECT_EQ(flag, 0);
        EXPECT_STREQ(ce, "ESTAB");
        EXPECT_STREQ(re, "RODAPE E");
        EXPECT_STREQ(cc, "CLIENTE");
        EXPECT_STREQ(rc, "RODAPE C");
        EXPECT_STREQ(extra, "extra");
        EXPECT_STREQ(hora, "101112");
        EXPECT_EQ(valor, 12345);
        EXPECT_STREQ(produto, "CREDITO");
        // The card "4111" is masked whole, as four stars, like the nine-digit case above.
        EXPECT_STREQ(cartao, "****");
        EXPECT_STREQ(pdv, "PDV00001");
        EXPECT_STREQ(pula, "\n");
        EXPECT_STREQ(cod_if, "265");
        EXPECT_EQ(ativo, 0);
        read.push_back(ce);
        for (char* t : {ce, re, cc, rc, extra}) ZV_MemFree(t);
    }
    // Only 000123 and 123 are read, which equal 123 once leading zeros are set aside.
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
    // Twenty-one characters are refused with no query; twenty are accepted, and so is no null NSU.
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
    // Stored beside the first row because CodIf is part of the primary key.
    ASSERT_EQ(insert("42"), 1);
    int32_t count = -1;
    // In the default mode the query reads only rows with the store's current IF code, now 189.
    EXPECT_EQ(if_codes_read("42", &count), (std::vector<std::string>{"189"}));
    EXPECT_EQ(count, 1);
    // Mode 0 drops the IF code from the match, so both rows are counted and read.
    BK_ReimprModo(0, store_);
    const auto both = if_codes_read("42", &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(both.size(), 2u);
}

TEST_F(ReprintStore, PurgeKeepsTodayAndTheDaysBefore) {
    // Today is fixed at 2024-01-10, so the cut-off dates below are known.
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
        // The same NSU is allowed on each date because Data is part of the key.
        for (const char* date : {"20231231", "20240105", "20240106", "20240107", "20240110"})
            ASSERT_EQ(insert("1", date), 1);
        // Rewritten before each purge, so the first case runs with qtddias absent and uses the
        // default.
        ASSERT_EQ(BK_IniWriteString("geral", "qtddias", c.days, BK_KorvoPath(BK_REIMPR_INI)), 1);
        BK_ReimprExpurga(store_);
        EXPECT_EQ(rows(db(), "SELECT Data FROM CupomTrn ORDER BY Data"), c.left);
    }
}

// Callers that reach the store while a commit is under way share the next one: their rows,
// inserts and updates alike, take one commit and one sync of the log, and each returns only
// once that sync has ended, with its own row's result. The row that fails (a key already
// stored) is undone alone.
TEST_F(ReprintStore, RowsThatArriveTogetherShareOneCommitAndFailAlone) {
    // Made before open so the store's connection uses the watching VFS.
    syncs_ = std::make_unique<WalSyncs>();
    WalSyncs& syncs = *syncs_;
    open();
    // A first commit outside the count, so syncs from creating the log are over before antes is
    // taken.
    ASSERT_EQ(insert("1"), 1);  // the log is made and written once

    const int antes = syncs.feitos();
    syncs.fecha_portao();
    int32_t primeiro = -1;
    int syncs_primeiro = 0;
    // This insert's commit reaches the WAL sync and is held there at the closed gate.
    std::thread comeca([&] {
        primeiro = insert("100");
        syncs_primeiro = syncs.feitos();
    });
    ASSERT_TRUE(syncs.espera_retidos(1));

    struct Chamada {
        const char* nome;
        std::function<int32_t(char*, size_t)> faz;
        int32_t esperado;
    };
    const Chamada chamadas[] = {
        {"insert 101", [&](char* e, size_t n) { return insert("101", "20240110", "4111", e, n); }, 1},
        {"insert 100 again", [&](char* e, size_t n) { return insert("100", "20240110", "4111", e, n); }, 0},
        {"insert 102", [&](char* e, size_t n) { return insert("102", "20240110", "4111", e, n); }, 1},
        {"update 1", [&](char*, size_t) { return BK_ReimprAtualiza("1", "20240110", "EMPRESA1", 1, store_); }, 1},
        {"insert 103", [&](char* e, size_t n) { return insert("103", "20240110", "4111", e, n); }, 1},
    };
    constexpr size_t kChamadas = std::size(chamadas);
    int32_t resultados[kChamadas];
    int syncs_na_volta[kChamadas];
    // Zeroed, so a call that writes no message reads as an empty string.
    char erros[kChamadas][120] = {};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kChamadas; ++i)
        threads.emplace_back([&, i] {
            resultados[i] = chamadas[i].faz(erros[i], sizeof erros[i]);
            syncs_na_volta[i] = syncs.feitos();
        });
    // All five must be queued behind the held commit before the gate opens, or they would not
    // share one commit.
    const bool na_fila = espera_na_fila(store_, static_cast<int>(kChamadas));
    // Opened and every thread joined before any ASSERT, since leaving with a joinable std::thread
    // calls std::terminate.
    syncs.abre_portao();
    comeca.join();
    for (auto& t : threads) t.join();
    ASSERT_TRUE(na_fila) << "the callers did not queue while a commit was under way";

    EXPECT_EQ(primeiro, 1);
    // The first caller returns after only its own commit's sync.
    EXPECT_EQ(syncs_primeiro, antes + 1);
    EXPECT_EQ(syncs.feitos(), antes + 2);  // one commit for the first row, one for the rest
    for (size_t i = 0; i < kChamadas; ++i) {
        SCOPED_TRACE(chamadas[i].nome);
        EXPECT_EQ(resultados[i], chamadas[i].esperado) << erros[i];
        // Each queued caller saw two syncs on return, so none returned before its shared commit's
        // sync ended.
        EXPECT_EQ(syncs_na_volta[i], antes + 2);  // returned after the sync of its commit
    }
    EXPECT_STREQ(erros[1], "UNIQUE constraint failed: CupomTrn.NsuHost, CupomTrn.Data, "
                           "CupomTrn.CodIf, CupomTrn.Empresa");
    // The duplicate 100 is undone alone: 101, 102 and 103 stay stored, and the update sets Ativo
    // of 1.
    EXPECT_EQ(rows(db(), "SELECT NsuHost, Ativo FROM CupomTrn ORDER BY NsuHost"),
              (std::vector<std::vector<std::string>>{
                  {"1", "1"}, {"100", "0"}, {"101", "0"}, {"102", "0"}, {"103", "0"}}));
}

// A commit whose sync fails fails every row it held, and none of them is in the store.
TEST_F(ReprintStore, AFailedCommitFailsEveryRowItHeld) {
    syncs_ = std::make_unique<WalSyncs>();
    WalSyncs& syncs = *syncs_;
    open();
    ASSERT_EQ(insert("1"), 1);

    syncs.fecha_portao();
    int32_t primeiro = -1;
    std::thread comeca([&] { primeiro = insert("100"); });
    ASSERT_TRUE(syncs.espera_retidos(1));
    constexpr int kOutros = 3;
    int32_t resultados[kOutros];
    char erros[kOutros][120] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kOutros; ++i)
        threads.emplace_back([&, i] {
            resultados[i] = insert(std::to_string(101 + i).c_str(), "20240110", "4111", erros[i],
                                   sizeof erros[i]);
        });
    const bool na_fila = espera_na_fila(store_, kOutros);
    // Set before the gate opens, so both the held commit's sync and the queued commit's sync fail.
    syncs.falha(true);
    syncs.abre_portao();
    comeca.join();
    for (auto& t : threads) t.join();
    ASSERT_TRUE(na_fila);
    // The first caller and every queued caller report 0, and each gets a message.
    EXPECT_EQ(primeiro, 0);
    for (int i = 0; i < kOutros; ++i) {
        EXPECT_EQ(resultados[i], 0) << i;
        EXPECT_STRNE(erros[i], "") << i;
    }

    // Turned off before reading, since the helper's connection and the inserts that follow also
    // use this VFS.
    syncs.falha(false);
    EXPECT_EQ(rows(db(), "SELECT NsuHost FROM CupomTrn ORDER BY NsuHost"),
              (std::vector<std::vector<std::string>>{{"1"}}));
    // Each NSU can be stored again, so no failed row was kept.
    for (const char* nsu : {"100", "101", "102", "103"}) EXPECT_EQ(insert(nsu), 1) << nsu;
}

}  // namespace
