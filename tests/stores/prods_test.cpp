/*
 * Tests the product look-up over an SQLite database of network 265. A context from
 * BK_ProdsInicializaKor answers product, service-code and group questions by issuer and an
 * optional BIN range. It caches answers until another connection commits, and it rewrites a
 * company's BIN ranges inside one transaction. ProdsRoot builds the fixture database, optionally
 * running extra SQL that drops a table or adds a trigger, and TraceCapture collects the trace
 * records that failures write. Those records end with SQLite's own message and result code, such
 * as "no more rows available" and 101.
 */
#include "stores/prods.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/prods_root.h"
#include "support/trace_capture.h"

namespace {

using zvtest::ProdsRoot;

// The network every context is opened on; company_rows filters on the same 265.
constexpr int32_t kRede = 265;

// A product root with the fixture database and a context of network 265 over it.
class Prods : public ::testing::Test {
  protected:
    // The first argument asks for the fixture database, and extra_sql runs on it before SetUp
    // opens the context.
    explicit Prods(const std::string& extra_sql = "") : root_(true, extra_sql) {}
    void SetUp() override {
        // A failed open stops the test here, so every TEST_F body can use ctx_.
        ASSERT_EQ(BK_ProdsInicializaKor(&ctx_, kRede, nullptr, nullptr, 0), BK_PRODS_OK);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { BK_ProdsFinaliza(ctx_); }

    // Rows of EMPRESA_IF_BIN of the company on network 265, as "lower-upper" texts.
    std::string company_rows(const char* company) const {
        return root_.query(std::string("SELECT group_concat(Bin_inferior || '-' || Bin_superior "
                                       "|| ':' || Id_bandeira || '/' || Id_produto, ',') FROM "
                                       "(SELECT * FROM EMPRESA_IF_BIN WHERE IF_Korvo = 265 AND "
                                       "Cod_Empresa = '") +
                           company + "' ORDER BY Bin_inferior)");
    }

    ProdsRoot root_;
    // Opened by SetUp and closed by TearDown.
    BK_ProdsContexto* ctx_ = nullptr;
};

TEST_F(Prods, ProductOfTheIssuerOrOfAKnownRange) {
    struct Case {
        const char* name;
        const char* issuer;
        const char* lower;
        const char* upper;
        int32_t brand, product, type, subtype;
        const char* product_name;
    } cases[] = {
        {"issuer mapping", "001", nullptr, nullptr, 1, 1, 1, 0, "Credito um"},
        {"known range of the same type-and-subtype wins", "001", "4", "4", 1, 3, 1, 0,
         "Credito um premium"},
        {"longer BIN texts keep their first 9 characters", "001", "4000000001", "4999999998", 1,
         3, 1, 0, "Credito um premium"},
        {"no upper BIN: the lower one, filled with nines", "001", "4000000001", nullptr, 1, 1, 1,
         0, "Credito um"},
        {"range not known: the issuer answers", "001", "41", "41", 1, 1, 1, 0, "Credito um"},
        {"known range of another type-and-subtype does not win", "001", "411111", "411111", 1, 1,
         1, 0, "Credito um"},
        {"debit product", "002", nullptr, nullptr, 1, 2, 2, 0, "Debito um"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BK_ProdsInfoProduto p;
        // The issuer's mapping answers unless the range, cut to 9 characters, falls in a known
        // range of the same type and subtype, in which case that range's product wins.
        ASSERT_EQ(BK_ProdsRetornaProdutov2(ctx_, c.issuer, c.lower, c.upper, &p), BK_PRODS_OK);
        EXPECT_EQ(p.bandeira, c.brand);
        EXPECT_EQ(p.produto, c.product);
        EXPECT_EQ(p.tipo, c.type);
        EXPECT_EQ(p.subtipo, c.subtype);
        // Every case expects private_label 0; only issuer 050 sets it.
        EXPECT_EQ(p.private_label, 0);
        EXPECT_STREQ(p.nome, c.product_name);
    }
}

TEST_F(Prods, PrivateLabelIsType4) {
    BK_ProdsInfoProduto p;
    // Issuer 050 maps to a product whose type is answered as 4, with the private_label flag and
    // the user-created flags all set.
    ASSERT_EQ(BK_ProdsRetornaProduto(ctx_, "050", &p), BK_PRODS_OK);
    EXPECT_EQ(p.bandeira, 50);
    EXPECT_EQ(p.produto, 7);
    EXPECT_EQ(p.tipo, 4);  // "tipo" is 3
    EXPECT_EQ(p.subtipo, 2);
    EXPECT_EQ(p.private_label, 1);
    EXPECT_EQ(p.temporario, 1);
    EXPECT_EQ(p.criado_pelo_usuario, 1);
    EXPECT_EQ(p.bandeira_criada_pelo_usuario, 1);
    EXPECT_EQ(p.reservado, 0);
}

TEST_F(Prods, UnknownIssuerAnswers12AndLogs) {
    zvtest::TraceCapture capture;
    BK_ProdsInfoProduto p;
    // p is filled with a non-zero pattern so the test can tell that the call clears every byte.
    std::memset(&p, 0x55, sizeof p);
    EXPECT_EQ(BK_ProdsRetornaProdutov2(ctx_, "999", nullptr, nullptr, &p), BK_PRODS_SEM_CARTAO);
    const BK_ProdsInfoProduto zero{};
    EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
    int32_t code = 77;
    EXPECT_EQ(BK_ProdsRetornaCodigoServico1(ctx_, "999", &code), BK_PRODS_SEM_CARTAO);
    // On an unknown issuer the product is zeroed, but the service code keeps the caller's value.
    EXPECT_EQ(code, 77);
    int32_t flag = 77;
    EXPECT_EQ(BK_ProdsBandeiraTrabalhaComGrupo(ctx_, "999", &flag), BK_PRODS_SEM_CARTAO);
    // VerificaIssuer reports presence through flag rather than the return code and writes no trace
    // record, so only the three failing calls are traced.
    EXPECT_EQ(BK_ProdsVerificaIssuer(ctx_, "999", &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(BK_ProdsVerificaIssuerv2(ctx_, "001", "4", nullptr, &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 1);

    ASSERT_EQ(capture.records.size(), 3u);
    // The product look-up traces at level 20 and the service-code and group calls at 30; the plain
    // calls trace under their v2 names.
    const int levels[] = {20, 30, 30};
    const char* functions[] = {"BK_ProdsRetornaProdutov2", "BK_ProdsRetornaCodigoServico1v2",
                               "BK_ProdsBandeiraTrabalhaComGrupov2"};
    for (size_t i = 0; i < 3; ++i) {
        const auto& r = capture.records[i];
        // "not an error" and 0 are SQLite's message and code for SQLITE_OK.
        EXPECT_EQ(r.message, "[IR[999]][not an error][0]");
        EXPECT_EQ(r.level, levels[i]);
        EXPECT_EQ(r.context, "vozudurov/lib_korprods");
        ASSERT_FALSE(r.contexts.empty());
        EXPECT_EQ(r.contexts[0].function, functions[i]);
        EXPECT_EQ(r.contexts[0].file, "vozudurov\\src\\prods\\lib_korprods");
    }
}

TEST_F(Prods, ServiceCodeAndGroups) {
    int32_t code = 0;
    EXPECT_EQ(BK_ProdsRetornaCodigoServico1(ctx_, "001", &code), BK_PRODS_OK);
    EXPECT_EQ(code, 10001);
    EXPECT_EQ(BK_ProdsRetornaCodigoServico1v2(ctx_, "001", "4", "4", &code), BK_PRODS_OK);
    // With range 4 to 4 the known range's product answers, which gives another code.
    EXPECT_EQ(code, 10013);
    code = 5;
    {
        zvtest::TraceCapture capture;
        // Issuer 002 has a product but its service-code query ends with SQLITE_DONE, 101, so code
        // keeps its value.
        EXPECT_EQ(BK_ProdsRetornaCodigoServico1(ctx_, "002", &code), BK_PRODS_SEM_CARTAO);
        ASSERT_EQ(capture.records.size(), 1u);
        EXPECT_EQ(capture.records[0].message, "[IR[002]P[1]B[2]][no more rows available][101]");
    }
    EXPECT_EQ(code, 5);

    int32_t flag = -1;
    EXPECT_EQ(BK_ProdsHabilitaPorBandeira(ctx_, &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(BK_ProdsBandeiraTrabalhaComGrupo(ctx_, "001", &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(BK_ProdsBandeiraTrabalhaComGrupo(ctx_, "020", &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(BK_ProdsBandeiraTrabalhaComGrupo(ctx_, "050", &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 0);  // no row for the brand
    // ConsultaVazia accepts a null second argument and sets flag to 0.
    EXPECT_EQ(BK_ProdsConsultaVazia(ctx_, nullptr, &flag), BK_PRODS_OK);
    EXPECT_EQ(flag, 0);
}

TEST(ProdsNoContext, CallsAnswer6) {
    BK_ProdsInfoProduto p;
    std::memset(&p, 0x55, sizeof p);
    // Without a context each call answers BK_PRODS_ERRO, yet outputs are still written: the
    // product is zeroed, VerificaIssuer's flag becomes 1 and ConsultaVazia's 0.
    EXPECT_EQ(BK_ProdsRetornaProdutov2(nullptr, "001", nullptr, nullptr, &p), BK_PRODS_ERRO);
    const BK_ProdsInfoProduto zero{};
    EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
    int32_t value = 9;
    EXPECT_EQ(BK_ProdsRetornaCodigoServico1(nullptr, "001", &value), BK_PRODS_ERRO);
    EXPECT_EQ(BK_ProdsBandeiraTrabalhaComGrupo(nullptr, "001", &value), BK_PRODS_ERRO);
    EXPECT_EQ(BK_ProdsHabilitaPorBandeira(nullptr, &value), BK_PRODS_ERRO);
    EXPECT_EQ(BK_ProdsVerificaIssuer(nullptr, "001", &value), BK_PRODS_ERRO);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(BK_ProdsConsultaVazia(nullptr, nullptr, &value), BK_PRODS_ERRO);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(BK_ProdsAdicionaBin(nullptr, "4", "4", "001", 0, nullptr), BK_PRODS_ERRO);
    // Both calls that return nothing accept a null context.
    BK_ProdsTerminaAtualizacaoBins(nullptr, 1);
    BK_ProdsFinaliza(nullptr);
}

TEST(ProdsOpen, MissingDatabaseOrTables) {
    struct Case {
        const char* name;
        bool fixture;
        const char* extra_sql;
        int32_t result;
        bool logged;
    } cases[] = {
        {"no database", false, "", BK_PRODS_ERRO, true},
        {"no issuer table", true, "DROP TABLE IF_ISSUER_COD_PROD;", BK_PRODS_ERRO, true},
        {"no known ranges: works without them", true, "DROP TABLE BINS_CONHECIDOS;", BK_PRODS_OK,
         true},
        {"no group table: works without groups", true, "DROP TABLE BANDEIRA_TRABALHA_GRUPO;",
         BK_PRODS_OK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProdsRoot root(c.fixture, c.extra_sql);
        zvtest::TraceCapture capture;
        // ctx starts non-null so the test can see a failed open reset it to nullptr.
        BK_ProdsContexto* ctx = reinterpret_cast<BK_ProdsContexto*>(1);
        // A missing database or issuer table fails the open; missing known-range or group tables
        // only narrow what the context can answer, and only the group case traces nothing.
        EXPECT_EQ(BK_ProdsInicializaKor(&ctx, kRede, nullptr, nullptr, 0), c.result);
        EXPECT_EQ(capture.records.empty(), !c.logged);
        if (!c.fixture) {
            ASSERT_EQ(capture.records.size(), 1u);
            // rc 14 is SQLite's cannot-open code.
            EXPECT_EQ(capture.records[0].message, "[prods.rc[14]][NULL][0]");
        }
        if (c.result != BK_PRODS_OK) {
            EXPECT_EQ(ctx, nullptr);
            continue;
        }
        ASSERT_NE(ctx, nullptr);
        BK_ProdsInfoProduto p;
        EXPECT_EQ(BK_ProdsRetornaProdutov2(ctx, "001", "4", "4", &p), BK_PRODS_OK);
        // Without BINS_CONHECIDOS, range 4 is answered by the issuer's product 1 instead of
        // product 3.
        EXPECT_EQ(p.produto, std::strcmp(c.extra_sql, "DROP TABLE BINS_CONHECIDOS;") == 0 ? 1 : 3);
        int32_t flag = -1;
        // Without BANDEIRA_TRABALHA_GRUPO, both group calls answer BK_PRODS_SEM_GRUPO.
        const int32_t group = std::strstr(c.extra_sql, "GRUPO") ? BK_PRODS_SEM_GRUPO : BK_PRODS_OK;
        EXPECT_EQ(BK_ProdsHabilitaPorBandeira(ctx, &flag), group);
        EXPECT_EQ(BK_ProdsBandeiraTrabalhaComGrupo(ctx, "001", &flag), group);
        BK_ProdsFinaliza(ctx);
    }
}

// A look-up answered again while the database is unchanged comes from the context's cache; a
// commit by another connection, to the row found, to the mapping behind it or to a card that was
// not found, is seen by the very next look-up.
TEST_F(Prods, RepeatedLookUpSeesAnotherConnectionsCommit) {
    struct Case {
        const char* name;
        const char* issuer;
        const char* lower;
        const char* sql;  // committed by another connection between the look-ups
        int32_t before, after;
        const char* name_before;
        const char* name_after;
    } cases[] = {
        {"known range removed", "001", "4", "DELETE FROM BINS_CONHECIDOS;", BK_PRODS_OK,
         BK_PRODS_OK, "Credito um premium", "Credito um"},
        {"product renamed", "001", nullptr,
         "UPDATE Produto SET Nome = 'Credito novo' WHERE Id_Bandeira = 1 AND Id_Produto = 1;",
         BK_PRODS_OK, BK_PRODS_OK, "Credito um", "Credito novo"},
        {"issuer mapped to another product", "002", nullptr,
         "UPDATE IF_ISSUER_COD_PROD SET Id_produto = 3 WHERE Issuer_rede = '002';", BK_PRODS_OK,
         BK_PRODS_OK, "Debito um", "Credito um premium"},
        {"unknown card mapped", "777", nullptr,
         "INSERT INTO IF_ISSUER_COD_PROD VALUES (265, '777', 2, 1);", BK_PRODS_SEM_CARTAO,
         BK_PRODS_OK, "", "Debito dois"},
        {"mapping removed", "020", nullptr, "DELETE FROM IF_ISSUER_COD_PROD WHERE Issuer_rede = '020';",
         BK_PRODS_OK, BK_PRODS_SEM_CARTAO, "Debito dois", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BK_ProdsInfoProduto p;
        // Two look-ups before the commit, so the answer is in the cache when the other connection
        // writes.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(BK_ProdsRetornaProdutov2(ctx_, c.issuer, c.lower, c.lower, &p), c.before);
            // A not-found answer zeroes p, so its name reads as empty.
            EXPECT_STREQ(p.nome, c.name_before);
        }
        root_.exec(c.sql);
        ASSERT_EQ(BK_ProdsRetornaProdutov2(ctx_, c.issuer, c.lower, c.lower, &p), c.after);
        EXPECT_STREQ(p.nome, c.name_after);
        // The second look-up after the commit checks that the new answer, not the old one, is what
        // gets cached.
        ASSERT_EQ(BK_ProdsRetornaProdutov2(ctx_, c.issuer, c.lower, c.lower, &p), c.after);
        EXPECT_STREQ(p.nome, c.name_after);
    }
}

// Another connection's transaction is seen once it commits, never before.
TEST_F(Prods, LookUpSeesACommitOnlyWhenItIsMade) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(root_.db().c_str(), &other), SQLITE_OK);
    BK_ProdsInfoProduto p;
    ASSERT_EQ(BK_ProdsRetornaProduto(ctx_, "001", &p), BK_PRODS_OK);
    // The update stays inside an open transaction of the other connection, so the context's next
    // read must still return the committed name.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN; UPDATE Produto SET Nome = 'Depois' WHERE Id_Produto = 1 "
                                  "AND Id_Bandeira = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(BK_ProdsRetornaProduto(ctx_, "001", &p), BK_PRODS_OK);
    EXPECT_STREQ(p.nome, "Credito um");
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(BK_ProdsRetornaProduto(ctx_, "001", &p), BK_PRODS_OK);
    EXPECT_STREQ(p.nome, "Depois");
    sqlite3_close(other);
}

// A card that is not found logs the same line at every look-up, the cached ones included.
TEST_F(Prods, EveryLookUpOfAnUnknownCardLogsTheSameLine) {
    zvtest::TraceCapture capture;
    BK_ProdsInfoProduto p;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(BK_ProdsRetornaProdutov2(ctx_, "999", "5", nullptr, &p), BK_PRODS_SEM_CARTAO);
    ASSERT_EQ(capture.records.size(), 3u);
    for (const auto& r : capture.records) {
        EXPECT_EQ(r.message, "[IR[999]][not an error][0]");
        EXPECT_EQ(r.level, 20);
        EXPECT_EQ(r.context, "vozudurov/lib_korprods");
        ASSERT_FALSE(r.contexts.empty());
        EXPECT_EQ(r.contexts[0].function, "BK_ProdsRetornaProdutov2");
        EXPECT_EQ(r.contexts[0].file, "vozudurov\\src\\prods\\lib_korprods");
        // All three records come from one source line, so a cached not-found answer is traced by
        // the same code as the first.
        EXPECT_EQ(r.contexts[0].line, capture.records[0].contexts[0].line);
    }
}

// Threads sharing a context look up while another connection commits: each answer is the old
// row or the new one, a thread that has seen the new row never sees the old one again, and every
// thread comes to see it.
TEST(ProdsThreads, LookUpsOfSeveralThreadsSeeACommit) {
    ProdsRoot root;
    BK_ProdsContexto* ctx = nullptr;
    ASSERT_EQ(BK_ProdsInicializaKor(&ctx, kRede, nullptr, nullptr, 0), BK_PRODS_OK);
    constexpr int kThreads = 4;
    constexpr int kMaxLookUps = 1000;  // after the commit; the first one sees it already
    // started counts threads past their first look-up, and the main thread waits for all four
    // before committing, so each has an answer from before the commit.
    std::atomic<int> started{0};
    std::atomic<bool> committed{false};
    std::vector<std::string> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own slot of faults, so the vector needs no lock.
        threads.emplace_back([&, t] {
            bool seen_new = false;
            int after = 0;  // look-ups that began after the commit
            for (bool first = true;; first = false) {
                // committed is read before the look-up, so after_commit marks a look-up that began
                // once the commit had returned; only such look-ups must see the new name.
                const bool after_commit = committed.load();
                BK_ProdsInfoProduto p;
                if (BK_ProdsRetornaProduto(ctx, "001", &p) != BK_PRODS_OK) {
                    faults[size_t(t)] = "look-up failed";
                    return;
                }
                if (first) started.fetch_add(1);
                const std::string nome = p.nome;
                if (nome == "Credito novo") {
                    seen_new = true;
                } else if (nome != "Credito um" || seen_new) {
                    faults[size_t(t)] = "answer " + nome + (seen_new ? " after the new row" : "");
                    return;
                }
                // The thread is done once a look-up begun after the commit returns the new name.
                if (seen_new && after_commit) return;
                if (after_commit && ++after == kMaxLookUps) {
                    faults[size_t(t)] = "new row never seen";
                    return;
                }
                // Before the commit the thread yields to let the main thread reach it.
                if (!after_commit) std::this_thread::yield();
            }
        });
    }
    while (started.load() < kThreads) std::this_thread::yield();
    root.exec("UPDATE Produto SET Nome = 'Credito novo' WHERE Id_Bandeira = 1 AND Id_Produto = 1;");
    committed.store(true);
    for (auto& thread : threads) thread.join();
    // An empty fault string means the thread kept every rule.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[size_t(t)], "") << "thread " << t;
    BK_ProdsFinaliza(ctx);
}

TEST_F(Prods, BinRewriteReplacesTheCompanysRows) {
    // Starts a rewrite of one company's ranges: AdicionaBin adds rows in one transaction, and
    // TerminaAtualizacaoBins commits it with 1 or rolls it back with 0.
    ASSERT_EQ(BK_ProdsComecaAtualizacaoBins(ctx_, "EMPRESA1"), BK_PRODS_OK);
    // A range that BIN and IF_BIN hold already counts as added.
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "42", "420999", "001", 1, nullptr), BK_PRODS_OK);
    // "4" to "4" is stored as 400000000 to 499999999 (the known range's product wins).
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "4", "4", "001", 1, nullptr), BK_PRODS_OK);
    // Issuer 999 has no product, so its range is not added and the call answers
    // BK_PRODS_SEM_CARTAO while the rewrite goes on.
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "5", "5", "999", 1, nullptr), BK_PRODS_SEM_CARTAO);
    // Rows written in the transaction are seen by the context's own look-ups.
    BK_ProdsInfoProduto p;
    EXPECT_EQ(BK_ProdsRetornaProduto(ctx_, "001", &p), BK_PRODS_OK);
    BK_ProdsTerminaAtualizacaoBins(ctx_, 1);

    // The company's previous row, 430000000 to 430999999 as the rollback test shows, is gone; only
    // the two added ranges remain.
    EXPECT_EQ(company_rows("EMPRESA1"),
              "400000000-499999999:1/3,420000000-420999999:1/1");
    EXPECT_EQ(company_rows("EMPRESA2"), "430000000-430999999:1/1");  // another company
    // BIN gains only one row, the new 400000000 to 499999999 range, because the 42 range was
    // already there.
    EXPECT_EQ(root_.query("SELECT count(*) FROM BIN"), "2");
    EXPECT_EQ(root_.query("SELECT count(*) FROM IF_BIN WHERE Bin_inferior = '400000000' AND "
                          "Bin_superior = '499999999' AND IF_Korvo = 265"),
              "1");
}

TEST_F(Prods, BinRewriteRolledBackByTheCaller) {
    ASSERT_EQ(BK_ProdsComecaAtualizacaoBins(ctx_, "EMPRESA1"), BK_PRODS_OK);
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "4", "4", "001", 1, nullptr), BK_PRODS_OK);
    // With 0 the rewrite is rolled back: the company keeps its one old row and BIN its single row.
    BK_ProdsTerminaAtualizacaoBins(ctx_, 0);
    EXPECT_EQ(company_rows("EMPRESA1"), "430000000-430999999:1/1");
    EXPECT_EQ(root_.query("SELECT count(*) FROM BIN"), "1");
}

// A database that refuses one company row: the whole rewrite is rolled back even though the
// caller asks for a commit, so the company keeps its previous rows.
class ProdsRefusingInsert : public Prods {
  protected:
    // The trigger aborts the insert of the row whose lower BIN is 411111000, the 9-digit form of
    // "411111".
    ProdsRefusingInsert()
        : Prods("CREATE TRIGGER recusa BEFORE INSERT ON EMPRESA_IF_BIN "
                "WHEN NEW.Bin_inferior = '411111000' BEGIN SELECT RAISE(ABORT, 'recusado'); "
                "END;") {}
};

TEST_F(ProdsRefusingInsert, FailedInsertRollsTheRewriteBack) {
    ASSERT_EQ(BK_ProdsComecaAtualizacaoBins(ctx_, "EMPRESA1"), BK_PRODS_OK);
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "4", "4", "001", 1, nullptr), BK_PRODS_OK);
    zvtest::TraceCapture capture;
    // The refused insert answers BK_PRODS_SEM_CARTAO and traces the trigger's message with
    // SQLite's constraint code 19.
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "411111", "411111", "002", 2, nullptr),
              BK_PRODS_SEM_CARTAO);
    // The commit asked for here becomes a rollback, traced as a record that starts
    // "[ROLLBACK[1]]".
    BK_ProdsTerminaAtualizacaoBins(ctx_, 1);
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].message, "[IR[002]P[1]B[2]][recusado][19]");
    EXPECT_EQ(capture.records[1].message.rfind("[ROLLBACK[1]]", 0), 0u);

    // The range 4 added before the failure is rolled back with the rest.
    EXPECT_EQ(company_rows("EMPRESA1"), "430000000-430999999:1/1");
    EXPECT_EQ(root_.query("SELECT count(*) FROM BIN"), "1");

    // The next rewrite starts with a clean count and commits.
    ASSERT_EQ(BK_ProdsComecaAtualizacaoBins(ctx_, "EMPRESA1"), BK_PRODS_OK);
    EXPECT_EQ(BK_ProdsAdicionaBin(ctx_, "4", "4", "001", 1, nullptr), BK_PRODS_OK);
    BK_ProdsTerminaAtualizacaoBins(ctx_, 1);
    EXPECT_EQ(company_rows("EMPRESA1"), "400000000-499999999:1/3");
}

}  // namespace
