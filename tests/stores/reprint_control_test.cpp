/*
 * Tests the reprint control and its helpers. The helpers centre a REIMPRESSAO banner in a width,
 * insert it into a receipt's lines or turn those lines into 'I' fields, and decode hex fields. The
 * store follows a call order. ReimprCupomKorvo_Inicializa reads reimpr.ini and opens
 * log/basico/reimpr_c/reimpr_c.db. AdicionaCupomSemRodape inserts rows as inactive, and AtivaLinha
 * and DesativaLinha set the Ativo flag. Reimprime builds the block of one active row, and
 * Consulta, MontaCupomEstab and FechaConsulta walk a query's rows. Expurga deletes old rows, and
 * Finaliza closes everything. Each fixture test gets its own root, a fixed clock and captured
 * audits and messages.
 */
#include "stores/reprint_control.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
#include "support/child_process.h"
#include "support/fixed_clock.h"
#include "support/product_root.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::string;

Bytes le16(uint16_t value) {
    // The value is written low byte first, so 0x0102 becomes the bytes 02 01.
    return Bytes{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// An 'I' line: its length + 1, 'I' and the text.
Bytes line_i(const std::string& text) {
    // The length byte counts the 'I', so "ab" becomes the bytes 3, 'I', 'a', 'b'.
    return Bytes(1, static_cast<char>(text.size() + 1)) + "I" + text;
}

std::string banner(int32_t width, int32_t tagged) {
    // A buffer of 100 bytes holds at most 99 characters and the terminator.
    char buffer[100];
    MontaFaixaReimpressao(width, buffer, sizeof buffer, tagged);
    return buffer;
}

TEST(ReprintRoutines, BannerWidths) {
    struct Case {
        int32_t width;
        size_t size;
        int32_t tagged;
        std::string golden;
    } cases[] = {
        {40, 100, 0, std::string(14, '-') + "REIMPRESSAO" + std::string(15, '-') + "\n"},
        {40, 100, 1, std::string(14, '-') + "REIMPRESSAO" + std::string(15, '-')},
        {16, 100, 0, "--REIMPRESSAO---\n"},
        {200, 100, 0, std::string(43, '-') + "REIMPRESSAO" + std::string(44, '-') + "\n"},
        {11, 100, 1, "REIMPRESSAO"},
        {5, 100, 0, "REIMPRESSAO\n"},
        {-3, 100, 1, "REIMPRESSAO"},
        {40, 8, 1, "REIMPRE"},  // a buffer too small for the word keeps what fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "/" << c.size << "/" << c.tagged);
        char buffer[100];
        // Filling with 'x' shows the banner is always terminated, even when cut to fit.
        std::memset(buffer, 'x', sizeof buffer);
        MontaFaixaReimpressao(c.width, buffer, c.size, c.tagged);
        EXPECT_EQ(std::string(buffer), c.golden);
    }
    EXPECT_EQ(banner(200, 0).size(), 99u);  // 98 characters and the line feed
}

TEST(ReprintRoutines, BannersGoBeforeLinesTwoTwelveAndTwentyTwo) {
    std::string receipt, golden;
    for (int i = 0; i < 25; ++i) {
        const std::string line = "linha " + std::to_string(i);
        receipt += line + "\r\n";
        // The banner goes before the lines counted 2, 12 and 22 from zero. Each "\r\n" becomes
        // "\n", and the tail after the last break is copied as it is.
        if (i == 2 || i == 12 || i == 22) golden += banner(20, 0);
        golden += line + "\n";
    }
    receipt += "fim";
    golden += "fim";
    char* out = InsereFaixaReimpressao(receipt.c_str(), "\r\n", 20, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), golden);
    // The result is allocated, so the caller frees it with ZV_MemFree.
    ZV_MemFree(out);
}

TEST(ReprintRoutines, TaggedLinesAreIFields) {
    struct Case {
        const char* name;
        std::string text;
        Bytes golden;
    } cases[] = {
        {"lines, banner and tail", "a\nbc\n\nd\nrest",
         line_i("a") + line_i("bc") + line_i(banner(16, 1)) + line_i("") + line_i("d") +
             line_i("rest")},
        {"an empty tail is left out", "a\n", line_i("a")},
        {"no line break at all", "only", line_i("only")},
        {"a line too long for its length byte is split", std::string(300, 'z') + "\n",
         line_i(std::string(254, 'z')) + line_i(std::string(46, 'z'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* out = InsereFaixaReimpressao(c.text.c_str(), "\n", 16, 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out), c.golden);
        ZV_MemFree(out);
    }
    // A null text gives a null result.
    EXPECT_EQ(InsereFaixaReimpressao(nullptr, "\n", 16, 1), nullptr);
    // An empty separator finds no breaks, so the whole text is one tail and gets no banner.
    char* whole = InsereFaixaReimpressao("a\nb", "", 16, 0);  // no line-break text: one tail
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole, "a\nb");
    ZV_MemFree(whole);
}

TEST(ReprintRoutines, HexFields) {
    uint8_t bytes[2];
    // Pairs are read from the end. "aG" gives the low four bits 1 of 'a' and 7 of 'G', so 0x17
    // comes first, then 0x12.
    HexParaBinInvertido("12aG", 4, bytes);  // 'a' and 'G' count by their low four bits
    EXPECT_EQ(bytes[0], 0x17);
    EXPECT_EQ(bytes[1], 0x12);

    char out1[4], out2[4], out3[4];
    DecodificaCamposHex("AB922803", out1, out2, out3);
    EXPECT_STREQ(out1, "21");
    EXPECT_STREQ(out2, "100");
    EXPECT_STREQ(out3, "40");
    // Null outputs are skipped, and only the third field is written.
    DecodificaCamposHex("00000000", nullptr, nullptr, out3);
    EXPECT_STREQ(out3, "0");
}

// A product root of its own with reimpr.ini, a fixed clock (10 January 2024, noon), the trace
// sink recording audits and messages, and the control put back to its start state.
class ReprintControl : public testing::Test {
protected:
    void SetUp() override {
        // The config folder must exist before reimpr.ini can be written into it.
        ASSERT_EQ(ZV_DirCreate("config", 0), ZV_OK);
        enable("1");
    }
    // Finaliza puts the control back to its start state, so no test inherits an open store.
    void TearDown() override { ReimprCupomKorvo_Finaliza(); }

    void enable(const char* value) {
        ASSERT_EQ(BK_IniWriteString("geral", "ativo", value, BK_KorvoPath(BK_REIMPR_INI)), 1);
    }

    // By default the establishment copy has three lines and a tail, and the client copy has two
    // lines. A month-day after the clock's day is stored with the year before: "1231" becomes a
    // row of the previous year.
    void add(const char* nsu, const char* estab = "E1\nE2\nE3\nfim", const char* client = "C1\nC2") {
        ReimprCupomKorvo_AdicionaCupomSemRodape(estab, client, "EMPRESA1", "PDV00001", "CREDITO",
                                                nsu, "4111222233334444", 1500, "0110", "101112",
                                                "extra", 3);
    }

    std::string db() const { return root_ / "log/basico/reimpr_c/reimpr_c.db"; }

    // The rows of the store as "nsu:date:ativo".
    std::vector<std::string> stored() const {
        std::vector<std::string> out;
        sqlite3* conn = nullptr;
        // The rows are read through a separate read-only connection, so only committed rows are
        // seen. A store that cannot be opened gives an empty list.
        if (sqlite3_open_v2(db().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(conn);
            return out;
        }
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(conn, "SELECT NsuHost, Data, Ativo FROM CupomTrn ORDER BY NsuHost", -1,
                           &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) +
                          ":" + reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) + ":" +
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(conn);
        return out;
    }

    std::vector<std::string> audit_texts() const {
        std::vector<std::string> texts;
        for (const auto& a : fwtest::Audits()) texts.push_back(a.data);
        return texts;
    }

    zvtest::ProductRoot root_{
        {.chdir = true, .provisioned = false, .clock = zvtest::local_time(2024, 1, 10, 12)}};
    // The clock belongs to root_, so clock_ must be declared after it.
    zvtest::FixedClock& clock_ = root_.clock();
    fwtest::SinkRecording sink_;
};

TEST_F(ReprintControl, DisabledStoreLogsOnceAndStoresNothing) {
    // With ativo set to 0, Inicializa returns 0 and writes one audit naming its function and
    // source.
    enable("0");
    EXPECT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 0);
    EXPECT_EQ(audit_texts(), std::vector<std::string>{"Reimpressao desabilitada"});
    EXPECT_NE(fwtest::Audits()[0].location.find("f:ReimprCupomKorvo_Inicializa"), std::string::npos);
    EXPECT_NE(fwtest::Audits()[0].location.find("s:basico\\reimpr_cupom_korvo"), std::string::npos);
    add("1");
    ReimprCupomKorvo_AtivaLinha("1", "0110", "EMPRESA1");
    // Neither the insert nor the flag change made the log folder.
    EXPECT_FALSE(zvtest::exists(root_ / "log"));
    EXPECT_EQ(audit_texts().size(), 1u);
    EXPECT_TRUE(fwtest::Messages().empty());
    uint8_t block[64];
    int32_t length = -1;
    // The disabled control reprints nothing.
    EXPECT_EQ(ReimprCupomKorvo_Reimprime(block, sizeof block, &length, "1", "20240110", "EMPRESA1",
                                         3, nullptr, 0),
              0);
}

TEST_F(ReprintControl, FailedOpenTriesThreeTimesAndTheNextInsertReopens) {
    // A file named log blocks the store's folder, so every open fails.
    zvtest::put_file(root_ / "log", "not a folder");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(30));  // two pauses of at least 15 ms
    const auto texts = audit_texts();
    ASSERT_EQ(texts.size(), 3u);
    for (const auto& t : texts) EXPECT_NE(t.find("sqlite3_open_v2"), std::string::npos) << t;
    // Three failed tries give three audits but only one message.
    EXPECT_EQ(fwtest::Messages(),
              std::vector<std::string>{"Nao conseguiu abrir arquivos de controle de reimpressao"});

    // Each insert retries the open while the store is closed.
    add("1");  // still not writable: logged, nothing stored, the receipt's loss told
    EXPECT_EQ(audit_texts().size(), 4u);
    ASSERT_EQ(fwtest::Messages().size(), 2u);
    EXPECT_EQ(fwtest::Messages()[1].rfind("Cupom nao gravado para reimpressao: empresa EMPRESA1, "
                                          "NSU 1 (",
                                          0),
              0u)
        << fwtest::Messages()[1];

    // Once the blocking file is gone, the next insert reopens the store, reports the success as a
    // message and adds no audit.
    ASSERT_EQ(ZV_PathUnlink((root_ / "log").c_str()), ZV_OK);
    add("2");
    add("3");
    ASSERT_EQ(fwtest::Messages().size(), 3u);
    EXPECT_EQ(fwtest::Messages()[0], "Nao conseguiu abrir arquivos de controle de reimpressao");
    EXPECT_EQ(fwtest::Messages()[2], "Conseguiu abrir arquivos de controle de reimpressao");
    EXPECT_EQ(stored(), (std::vector<std::string>{"2:20240110:0", "3:20240110:0"}));
    EXPECT_EQ(audit_texts().size(), 4u);
}

TEST_F(ReprintControl, InsertsAndFlagChanges) {
    ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    // Calling Inicializa again while the store is open still returns 1.
    EXPECT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    add("10");
    add("11");
    // The card and the extra text may be null.
    ReimprCupomKorvo_AdicionaCupomSemRodape("e", "c", "EMPRESA1", "PDV00001", "CREDITO", "12",
                                            nullptr, 1, "1231", "101112", nullptr, 3);
    ReimprCupomKorvo_AtivaLinha("10", "0110", "EMPRESA1");
    ReimprCupomKorvo_AtivaLinha("11", "0110", "EMPRESA1");
    ReimprCupomKorvo_DesativaLinha("11", "0110", "EMPRESA1");
    ReimprCupomKorvo_AtivaLinha("99", "0110", "EMPRESA1");  // no such row: completes quietly
    EXPECT_EQ(stored(),
              (std::vector<std::string>{"10:20240110:1", "11:20240110:0", "12:20231231:0"}));

    // Rows are keyed by NSU, date, IF code and company, so repeating NSU 10 on the same day fails.
    add("10");  // the same key again: the store's message is logged, the loss told
    ASSERT_EQ(audit_texts().size(), 1u);
    EXPECT_EQ(audit_texts()[0].rfind("UNIQUE constraint failed", 0), 0u);
    EXPECT_EQ(fwtest::Messages(),
              std::vector<std::string>{"Cupom nao gravado para reimpressao: empresa EMPRESA1, "
                                       "NSU 10 (UNIQUE constraint failed: CupomTrn.NsuHost, "
                                       "CupomTrn.Data, CupomTrn.CodIf, CupomTrn.Empresa)"});
}

// The store's files (the database, SQLite's -wal and -shm), made under the service's umask 002
// or left open by an older store, are the service's alone: a member of the root's group cannot
// open them, so it can take no lock on the WAL index that would hold off the inserts.
TEST_F(ReprintControl, AMemberCannotOpenTheStoresFiles) {
    const std::string pasta = root_ / "log/basico/reimpr_c";
    const std::vector<std::string> arquivos = {db(), db() + "-wal", db() + "-shm"};
    for (bool antiga : {false, true}) {
        SCOPED_TRACE(antiga ? "an older store's files, 0644" : "a new store");
        // Another connection keeps the older store's -wal and -shm while it opens.
        sqlite3* outra = nullptr;
        // Another connection opens and reads the store, so its -wal and -shm already exist with
        // mode 0644 before Inicializa runs.
        if (antiga) {
            ASSERT_EQ(sqlite3_open_v2(db().c_str(), &outra, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(outra, "SELECT count(*) FROM CupomTrn", nullptr, nullptr,
                                   nullptr),
                      SQLITE_OK);
            for (const auto& a : arquivos) ASSERT_EQ(chmod(a.c_str(), 0644), 0);
        }
        // The umask is set to 002 as for the service; whatever modes the files had, they must end
        // up 0600.
        const mode_t anterior = umask(002);
        ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
        add(antiga ? "2" : "1");
        umask(anterior);
        // The folders are opened to the group, so only the files' own modes can deny access.
        for (const std::string& p : {root_.path(), root_ / "log", root_ / "log/basico", pasta})
            ASSERT_EQ(chmod(p.c_str(), 0750), 0);
        for (const auto& a : arquivos) {
            SCOPED_TRACE(a);
            struct stat estado {};
            ASSERT_EQ(lstat(a.c_str(), &estado), 0);
            EXPECT_EQ(estado.st_mode & 07777, 0600u);
            // A child process in the root's group must fail to open each file with EACCES.
            EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(root_.path()), [&] {
                          return open(a.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1;
                      }),
                      0);
        }
        // Finaliza closes the control's connection before the other one, so the second round
        // starts from a closed store.
        ReimprCupomKorvo_Finaliza();
        sqlite3_close(outra);
    }
    // Both rounds stored their rows in the same database.
    EXPECT_EQ(stored(), (std::vector<std::string>{"1:20240110:0", "2:20240110:0"}));
}

// A process that holds a read lock on the WAL write-lock byte of the -shm (only one of the
// service's own can now) fails the insert once the busy time-out is over: that receipt's loss is
// told once, in the message file and in the system log, and the next receipt is stored.
TEST_F(ReprintControl, AReceiptThatCannotBeStoredIsToldOnce) {
    fwtest::SystemLogRecording sistema;
    ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    add("1");
    const std::string shm = db() + "-shm";
    {
        // Another process of the service: the WAL write lock is byte 120 of the -shm, and a read
        // lock there keeps every writer out.
        zvtest::MemberProcess travador(
            0,
            [&] {
                // A read-only descriptor is enough for a read lock.
                const int fd = open(shm.c_str(), O_RDONLY);
                struct flock trava {};
                trava.l_type = F_RDLCK;
                trava.l_whence = SEEK_SET;
                trava.l_start = 120;
                trava.l_len = 1;
                // The child reports 0 only while it holds the one-byte lock.
                return fd >= 0 && fcntl(fd, F_SETLK, &trava) == 0 ? 0 : 1;
            },
            false);
        // Ready waits for the child's result, and the lock holds until travador leaves scope.
        ASSERT_EQ(travador.Ready(), 0);
        // This insert waits out the busy time-out and then fails.
        add("2");
    }
    // With the lock gone, the next receipt is stored.
    add("3");

    const std::string perda =
        "Cupom nao gravado para reimpressao: empresa EMPRESA1, NSU 2 (database is locked)";
    EXPECT_EQ(fwtest::Messages(), std::vector<std::string>{perda});
    EXPECT_EQ(fwtest::SystemLog(), std::vector<std::string>{perda});
    EXPECT_EQ(stored(), (std::vector<std::string>{"1:20240110:0", "3:20240110:0"}));
}

// The reprint block of the rows added by add(): the establishment copy has three lines and a
// tail, so a banner of width 16 goes before its third line.
Bytes reprint_block_golden(bool with_client, bool with_estab) {
    // The banner of width 16 sits before the third line of the establishment copy.
    const std::string estab = "E1\nE2\n--REIMPRESSAO---\nE3\nfim";
    const std::string client = "C1\nC2";
    Bytes sub;
    // Each sub-field is a two-byte length, a tag, another length and the text; the second length
    // counts its two-letter tag. For example, "C1\nC2" has 5 characters, so it follows le16(7) and
    // "cc".
    if (with_client) sub += le16(3) + "nc1" + le16(2 + client.size()) + "cc" + client;
    if (with_estab) sub += le16(3) + "nl1" + le16(2 + estab.size()) + "ll" + estab;
    // The block starts with 0x01 'X', then a length that counts "Q018" and the sub-fields.
    return Bytes("\x01X", 2) + le16(4 + sub.size()) + "Q018" + sub;
}

TEST_F(ReprintControl, ReprintBuildsTheBlockOfAnActiveReceipt) {
    ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    add("500");
    uint8_t block[256];
    int32_t length = -1;
    auto reprint = [&](int32_t sides, const char* terminal, int32_t tagged,
                       size_t size = sizeof(block)) {
        // Filling with 0xEE shows which bytes the reprint wrote.
        std::memset(block, 0xEE, sizeof block);
        return ReimprCupomKorvo_Reimprime(block, size, &length, "500", "20240110", "EMPRESA1", sides,
                                          terminal, tagged);
    };
    // An inactive row is not reprinted.
    EXPECT_EQ(reprint(3, nullptr, 0), 0);  // not confirmed yet
    ReimprCupomKorvo_AtivaLinha("500", "0110", "EMPRESA1");

    struct Case {
        const char* name;
        int32_t sides;
        Bytes golden;
    } cases[] = {
        {"both copies", 3, reprint_block_golden(true, true)},
        {"establishment copy", 1, reprint_block_golden(false, true)},
        {"client copy", 2, reprint_block_golden(true, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(reprint(c.sides, nullptr, 0), 1);
        ASSERT_EQ(length, static_cast<int32_t>(c.golden.size()));
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(block), static_cast<size_t>(length)), c.golden);
        // The byte after the block is untouched, so no terminator is written.
        EXPECT_EQ(block[length], 0xEE);
    }

    // Tagged: 'I' lines of the client copy, 0x01 '/', those of the establishment copy; the
    // terminal text gives the width 40 (bits 9-16 of the hex digits at characters 19 to 26).
    const std::string terminal = std::string(18, '0') + "00002800";
    ASSERT_EQ(reprint(3, terminal.c_str(), 1), 1);
    const Bytes tagged = line_i("C1") + line_i("C2") + "\x01/" + line_i("E1") + line_i("E2") +
                         line_i(banner(40, 1)) + line_i("E3") + line_i("fim");
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(block), static_cast<size_t>(length)), tagged);

    // A buffer one byte short of the block builds nothing.
    const Bytes both = reprint_block_golden(true, true);
    // A buffer one byte short gives -1 and a length of 0, and nothing is written.
    EXPECT_EQ(reprint(3, nullptr, 0, both.size() - 1), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(block[0], 0xEE);
    EXPECT_EQ(reprint(3, terminal.c_str(), 1, tagged.size() - 1), -1);
    EXPECT_EQ(block[0], 0xEE);
}

TEST_F(ReprintControl, ReprintNeedsExactlyOneRowAndAChosenSideWithText) {
    ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    add("123");
    add("0123");
    add("77", "E", "");
    for (const char* nsu : {"123", "0123", "77"}) ReimprCupomKorvo_AtivaLinha(nsu, "0110", "EMPRESA1");
    uint8_t block[256];
    int32_t length = -1;
    // "123" and "0123" both match this NSU, so no block is built.
    EXPECT_EQ(ReimprCupomKorvo_Reimprime(block, sizeof block, &length, "123", "20240110",
                                         "EMPRESA1", 3, nullptr, 0),
              0);
    EXPECT_EQ(ReimprCupomKorvo_Reimprime(block, sizeof block, &length, "77", "20240110",
                                         "EMPRESA1", 2, nullptr, 0),
              0);  // the client copy is empty
    EXPECT_EQ(ReimprCupomKorvo_Reimprime(block, sizeof block, &length, "77", "20240110",
                                         "EMPRESA1", 1, nullptr, 0),
              1);
    // A null block of size 0 builds nothing, even for a row that would print.
    EXPECT_EQ(ReimprCupomKorvo_Reimprime(nullptr, 0, &length, "77", "20240110", "EMPRESA1", 1,
                                         nullptr, 0),
              0);
}

TEST_F(ReprintControl, QueryAndDetailsOfTheCurrentRow) {
    ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    add("42");
    ReimprCupomKorvo_AtivaLinha("42", "0110", "EMPRESA1");
    // Consulta runs the query, and Quantidade gives how many rows it found.
    ASSERT_NE(ReimprCupomKorvo_Consulta("42", "20240110", "EMPRESA1"), nullptr);
    EXPECT_EQ(ReimprCupomKorvo_Quantidade(), 1);
    char card[BK_REIMPR_TAM_CARTAO], product[BK_REIMPR_TAM_PRODUTO], time[BK_REIMPR_TAM_HORA];
    char cod_if[BK_REIMPR_TAM_CODIF], pdv[BK_REIMPR_TAM_PDV];
    char* extra = nullptr;
    int64_t amount = 0;
    uint8_t block[256];
    int32_t length = 0;
    // Each call fills the details of the current row and moves to the next.
    ASSERT_EQ(ReimprCupomKorvo_MontaCupomEstab(card, product, &amount, time, cod_if, pdv, &extra,
                                               block, sizeof block, &length, nullptr),
              1);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(block), static_cast<size_t>(length)),
              reprint_block_golden(false, true));
    // Only the first six and last four digits are kept.
    EXPECT_STREQ(card, "411122******4444");
    EXPECT_STREQ(product, "CREDITO");
    EXPECT_EQ(amount, 1500);
    EXPECT_STREQ(time, "101112");
    // The IF code is the network given to Inicializa.
    EXPECT_STREQ(cod_if, "265");
    EXPECT_STREQ(pdv, "PDV00001");
    ASSERT_NE(extra, nullptr);
    EXPECT_STREQ(extra, "extra");
    // The extra text is allocated for the caller, who frees it with ZV_MemFree.
    ZV_MemFree(extra);
    // The row has been read: nothing more.
    EXPECT_EQ(ReimprCupomKorvo_MontaCupomEstab(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               &extra, block, sizeof block, &length, nullptr),
              0);
    // When no rows are left, the call returns 0 and extra stays null.
    EXPECT_EQ(extra, nullptr);
    ReimprCupomKorvo_FechaConsulta();
    // Closing the query drops its row count to 0.
    EXPECT_EQ(ReimprCupomKorvo_Quantidade(), 0);
}

TEST_F(ReprintControl, GeneralIfCodeRefusesReprintsAndPurges) {
    // qtddias keeps one day of rows for the purge.
    ASSERT_EQ(BK_IniWriteString("geral", "qtddias", "1", BK_KorvoPath(BK_REIMPR_INI)), 1);
    ASSERT_EQ(ReimprCupomKorvo_Inicializa(265, "\n"), 1);
    add("1");
    // Only a control started with REIMPR_CODIF_GERAL purges.
    ReimprCupomKorvo_Expurga();  // not the general IF code: nothing happens
    EXPECT_EQ(stored().size(), 1u);
    ReimprCupomKorvo_Finaliza();

    ASSERT_EQ(ReimprCupomKorvo_Inicializa(REIMPR_CODIF_GERAL, "\n"), 1);
    add("2", "E", "C");
    add("3", "E", "C");
    ReimprCupomKorvo_AtivaLinha("2", "0110", "EMPRESA1");
    uint8_t block[64];
    int32_t length = 0;
    // Under the general IF code, a reprint is refused with -1.
    EXPECT_EQ(ReimprCupomKorvo_Reimprime(block, sizeof block, &length, "2", "20240110",
                                         "EMPRESA1", 3, nullptr, 0),
              -1);
    ASSERT_NE(ReimprCupomKorvo_Consulta("1", "20240110", "EMPRESA1"), nullptr);
    // Row "1" was stored under 265, yet the general code's query still finds it.
    EXPECT_EQ(ReimprCupomKorvo_Quantidade(), 1);  // the rows of every IF code
    ReimprCupomKorvo_FechaConsulta();

    // After three days every row is older than the one day kept, so the purge empties the store.
    clock_.advance(3 * 86400);  // 13 January: with one day kept, the 12th and older go
    ReimprCupomKorvo_Expurga();
    EXPECT_TRUE(stored().empty());
}

}  // namespace
