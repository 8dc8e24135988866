/*
 * Exercises the mirror log, which appends binary records to per-day files in the espelho.log
 * folder of the journal root, with the file's suffix chosen by network. SetUp pins the clock to
 * kMoment, so the day's files share one name stem. It also calls ReiniciaEspelhoParaTeste and
 * swaps in fast retry settings, which TearDown puts back. Expected records are built from
 * little-endian helpers: a 16-bit length that excludes its own two bytes, a header of fixed
 * fields, then the payload. Every writer except GravaEspelhoCartao writes nothing until enable()
 * sets the switch in korvo.ini.
 */
#include "stores/mirror_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/journal_support.h"
#include "runtime/byteorder.h"

namespace {

using zvtest::JournalRoot;

// Fixed local time each test starts at; its day names the files read back, and the roll-over test
// counts from it to 04:00 of the following days.
const int64_t kMoment = zvtest::local_time(2026, 3, 15, 10, 20, 30);

class MirrorLog : public JournalRoot {
protected:
    // ReiniciaEspelhoParaTeste runs before the test so that a switch or open file left by an
    // earlier test does not carry over.
    void SetUp() override {
        JournalRoot::SetUp();
        ReiniciaEspelhoParaTeste();
        const RetentativasEspelho fast{2, 5, 2, 5};
        // DefineRetentativasEspelho hands back the settings it replaced, and they are kept in
        // previous_ for TearDown.
        previous_ = DefineRetentativasEspelho(&fast);
        clock_.set(kMoment);
    }
    // Undoes SetUp in reverse order: the old retry settings first, then the mirror reset, then the
    // journal root.
    void TearDown() override {
        DefineRetentativasEspelho(&previous_);
        ReiniciaEspelhoParaTeste();
        JournalRoot::TearDown();
    }
    // Without this switch, the transaction, pieces and short writers answer ZV_OK and write
    // nothing.
    void enable() { write_config("korvo.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n"); }
    // The network test reads files before they exist and takes their size as 0, so a missing file
    // must read as empty.
    std::string file(const std::string& name) { return zvtest::file_bytes(root_ / ("espelho.log/" + name)); }
    // The mirror's files: the folder's lock file (".trava") aside.
    std::vector<std::string> files() {
        std::vector<std::string> names = zvtest::dir_entries(root_ / "espelho.log");
        std::erase(names, std::string(".trava"));
        return names;
    }

    // The 46 bytes of the time of writing as the record carries them.
    static std::string time_bytes(int64_t moment) {
        // Produces 36 bytes: the nine struct tm fields from localtime_r, each a little-endian
        // 32-bit integer, with tm_year and tm_mon as struct tm keeps them (years since 1900,
        // months from 0).
        struct tm t {};
        const time_t seconds = static_cast<time_t>(moment);
        localtime_r(&seconds, &t);
        const int32_t fields[9] = {t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                                   t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
        std::string out(36, '\0');
        for (int i = 0; i < 9; ++i) ZV_PutLeInt32(&out[4 * i], fields[i]);
        return out;
    }
    // Low byte first: le16(672) is the bytes 0xA0 0x02.
    static std::string le16(uint16_t value) {
        std::string out(2, '\0');
        ZV_PutLe16(&out[0], value);
        return out;
    }

    // Retry settings in force before SetUp, restored by TearDown.
    RetentativasEspelho previous_{};
};

// With the switch off, the roll-over check answers 1 instead of ZV_OK, and only the empty folder
// appears.
TEST_F(MirrorLog, SwitchedOffByDefault) {
    const std::string record(565, 'r');
    EXPECT_EQ(GravaEspelhoTransacao(0, 0, 265, "20260315", "EMP00001", "150001", record.data(),
                                    565),
              ZV_OK);
    const int32_t offsets[] = {0};
    const int32_t lengths[] = {41};
    GravaEspelhoTransacaoPartes(0, 0, 265, "20260315", "EMP00001", "150001", record.data(), 565,
                                record.data(), offsets, lengths, 1);
    EXPECT_EQ(GravaEspelhoCurto(1, 2, "000001", "x", 1), ZV_OK);
    EXPECT_EQ(VerificaMudancaDiaLogTransferencia(265), 1);
    EXPECT_TRUE(zvtest::is_dir(root_ / "espelho.log"));
    EXPECT_TRUE(files().empty());
    // The card variant writes whatever the switch says.
    EXPECT_EQ(GravaEspelhoCartao(0, 0, 265, nullptr, nullptr, nullptr, "card", 4), ZV_OK);
    EXPECT_EQ(files(), std::vector<std::string>{"20260315.car"});
}

TEST_F(MirrorLog, GoldenRecordOfAnInsertWithOnePiece) {
    enable();
    std::string record(565, '\0');
    // i * 7 wraps modulo 256, so every byte of the record differs from its neighbours and a
    // shifted or cut copy would not match.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7);
    const std::string complementary(41, 'c');
    const int32_t offsets[] = {0};
    const int32_t lengths[] = {41};
    GravaEspelhoTransacaoPartes(0, 0, 265, "20260315", "GRP001", "150001", record.data(), 565,
                                complementary.data(), offsets, lengths, 1);
    const std::string bytes = file("20260315.log");
    ASSERT_EQ(bytes.size(), 674u);
    // 2 length bytes + four 16-bit fields (4096, the two leading arguments, network 265) + 36 time
    // bytes + 8-byte date + company padded with NULs to 8 + 6 characters + 565 record bytes + 41
    // piece bytes = 674, and the length holds 672.
    const std::string expected = le16(672) + le16(4096) + le16(0) + le16(0) + le16(265) +
                                 time_bytes(kMoment) + "20260315" + std::string("GRP001\0\0", 8) +
                                 "150001" + record + complementary;
    EXPECT_EQ(bytes, expected);

    // A rewrite of a company's record with pieces of the complementary record is appended.
    const int32_t two_offsets[] = {0, 30};
    const int32_t two_lengths[] = {10, 11};
    GravaEspelhoTransacaoPartes(1, 0, 265, "20260315", "EMP00001", "150002", record.data(), 565,
                                complementary.data(), two_offsets, two_lengths, 2);
    const std::string both = file("20260315.log");
    // Second record: 2 length bytes, the 66-byte header, the whole record, and the two pieces of
    // 10 + 11 = 21 bytes.
    ASSERT_EQ(both.size(), 674u + 2 + 66 + 565 + 21);
    const std::string second = both.substr(674);
    // Its length is 66 + 565 + 21 = 652, and the third 16-bit field now carries the first
    // argument, 1.
    EXPECT_EQ(second.substr(0, 6), le16(66 + 586) + le16(4096) + le16(1));
    // Offset 54 is 2 + 8 + 36 + 8: past the length, the four 16-bit fields, the time and the date.
    EXPECT_EQ(second.substr(54, 8), "EMP00001");
    // Both pieces are copied from complementary at their offsets and written back to back after
    // the record, at 68 + 565.
    EXPECT_EQ(second.substr(68 + 565), std::string(21, 'c'));
}

TEST_F(MirrorLog, TheNetworkChoosesTheFile) {
    enable();
    struct Case {
        uint16_t network;
        const char* name;
    };
    // Networks 112, 125 and 901 each get a file with their number as suffix; 265, 0 and 5 share
    // the .log file, so four files exist at the end.
    const Case cases[] = {{265, "20260315.log"}, {112, "20260315.112"}, {125, "20260315.125"},
                          {901, "20260315.901"}, {0, "20260315.log"},   {5, "20260315.log"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        // A case appends to whatever earlier cases wrote to the same file, so only the bytes past
        // before are checked.
        const size_t before = file(c.name).size();
        EXPECT_EQ(GravaEspelhoTransacao(1, 9, c.network, nullptr, nullptr, nullptr, "abc", 3),
                  ZV_OK);
        const std::string bytes = file(c.name);
        // 71 = 2 length bytes + 66 header bytes + 3 payload bytes; the length field holds 69.
        ASSERT_EQ(bytes.size(), before + 71);
        const std::string added = bytes.substr(before);
        EXPECT_EQ(added.substr(0, 10), le16(69) + le16(4096) + le16(1) + le16(9) + le16(c.network));
        // Offset 46 is where the date starts; a null date, company and six-character field are
        // written as eight '0', eight '*' and six '0'.
        EXPECT_EQ(added.substr(46), std::string("00000000********000000abc"));
    }
    EXPECT_EQ(files().size(), 4u);
}

TEST_F(MirrorLog, ShortForm) {
    enable();
    EXPECT_EQ(GravaEspelhoCurto(7, 8, "123456", "abc", 3), ZV_OK);
    EXPECT_EQ(GravaEspelhoCurtoRede(7, 8, nullptr, "d", 1, 125), ZV_OK);
    // The short record has no network field: length, the second argument then the first, 36 time
    // bytes, 6 characters and the payload, 2 + 2 + 2 + 36 + 6 + 3 = 51 bytes with 49 in the
    // length.
    EXPECT_EQ(file("20260315.log"),
              le16(49) + le16(8) + le16(7) + time_bytes(kMoment) + "123456" + "abc");
    // GravaEspelhoCurtoRede writes to the file its network picks, with a null field written as six
    // '0'.
    EXPECT_EQ(file("20260315.125"),
              le16(47) + le16(8) + le16(7) + time_bytes(kMoment) + "000000" + "d");
}

TEST_F(MirrorLog, PayloadsAbove2048BytesAreRefusedAndReported) {
    enable();
    const std::string big(2049, 'b');
    fwtest::SinkRecording sink;
    // The pieces writer counts the record plus every piece against the limit: 565 + 1000 + 484 =
    // 2049 is refused.
    EXPECT_EQ(GravaEspelhoTransacao(0, 0, 265, "20260315", "EMP00001", "150001", big.data(), 2049),
              ZV_EMSGSIZE);
    EXPECT_EQ(GravaEspelhoCurto(1, 2, "000001", big.data(), 2049), ZV_EMSGSIZE);
    // Both pieces start at offset 0, since overlap is allowed; only their lengths count.
    const int32_t offsets[] = {0, 0};
    const int32_t lengths[] = {1000, 484};
    GravaEspelhoTransacaoPartes(0, 0, 265, "20260315", "EMP00001", "150001", big.data(), 565,
                                big.data(), offsets, lengths, 2);
    EXPECT_TRUE(files().empty());
    // One report for each refused call, and no file was created.
    EXPECT_EQ(zvtest::message_count("ZV_EMSGSIZE"), 3u);
    // Exactly 2048 bytes of payload pass.
    const int32_t fitting[] = {1000, 483};
    GravaEspelhoTransacaoPartes(0, 0, 265, "20260315", "EMP00001", "150001", big.data(), 565,
                                big.data(), offsets, fitting, 2);
    // 565 + 1000 + 483 = 2048 is written whole, as 2 + 66 + 2048 bytes.
    EXPECT_EQ(file("20260315.log").size(), 2u + 66 + 2048);
}

TEST_F(MirrorLog, ALockHeldElsewhereLosesTheRecordWithAReport) {
    enable();
    // A first record of 2 + 66 + 5 = 73 bytes creates the file that holder then locks.
    EXPECT_EQ(GravaEspelhoTransacao(0, 0, 265, nullptr, nullptr, nullptr, "first", 5), ZV_OK);
    const std::string path = root_ / "espelho.log/20260315.log";
    zvtest::ByteZeroHolder holder(path);
    ASSERT_TRUE(holder.locked());
    fwtest::SinkRecording sink;
    // The writer answers ZV_EACCES while holder keeps the file locked.
    EXPECT_EQ(GravaEspelhoTransacao(0, 0, 265, nullptr, nullptr, nullptr, "second", 6),
              ZV_EACCES);
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_EQ(fwtest::Messages()[0], "Erro ZV_EACCES lock log exportacao");
    // Two audit entries: 'A' with the error text, and 'C' with the lost record itself, 74 = 2 + 66
    // + 6 bytes with its payload from offset 68.
    ASSERT_EQ(fwtest::Audits().size(), 2u);
    EXPECT_EQ(fwtest::Audits()[0].type, 'A');
    EXPECT_EQ(fwtest::Audits()[0].data, "Erro ZV_EACCES lock log exportacao");
    EXPECT_EQ(fwtest::Audits()[1].type, 'C');
    EXPECT_EQ(fwtest::Audits()[1].data.size(), 74u);
    EXPECT_EQ(fwtest::Audits()[1].data.substr(68), "second");
    holder.release();
    // After release the file still holds only the first 73 bytes, so the refused record is not
    // written later.
    EXPECT_EQ(file("20260315.log").size(), 73u);
}

TEST_F(MirrorLog, ALinkPlantedUnderTheDaysNameIsRefused) {
    enable();
    const std::string victim = root_ / "config/korvo.ini";
    const std::string before = zvtest::file_bytes(victim);
    // The folder may not exist yet, so it is created here before the link is planted.
    ASSERT_TRUE(zvtest::is_dir(root_ / "espelho.log") ||
                mkdir((root_ / "espelho.log").c_str(), 0770) == 0);
    ASSERT_EQ(symlink(victim.c_str(), (root_ / "espelho.log/20260315.log").c_str()), 0);
    fwtest::SinkRecording sink;
    // Writing through the planted link is refused with ZV_ELOOP, and the link's target keeps its
    // bytes.
    EXPECT_EQ(GravaEspelhoTransacao(0, 0, 265, nullptr, nullptr, nullptr, "first", 5), ZV_ELOOP);
    EXPECT_EQ(zvtest::file_bytes(victim), before);
}

TEST_F(MirrorLog, TheDayRollOverOpensTheNewFileFrom4AM) {
    enable();
    // The first check opens the day's file even though no record has been written.
    EXPECT_EQ(VerificaMudancaDiaLogTransferencia(265), ZV_OK);
    EXPECT_EQ(files(), std::vector<std::string>{"20260315.log"});
    // One second before 04:00 of the next day still counts as the old day.
    clock_.set(zvtest::local_time(2026, 3, 16, 3, 59, 59));
    EXPECT_EQ(VerificaMudancaDiaLogTransferencia(265), ZV_OK);
    EXPECT_EQ(files().size(), 1u);
    clock_.set(zvtest::local_time(2026, 3, 16, 4, 0, 0));
    // At 04:00 the check opens the new day's file, with its suffix taken from the network passed,
    // here .125.
    EXPECT_EQ(VerificaMudancaDiaLogTransferencia(125), ZV_OK);
    EXPECT_EQ(files(), (std::vector<std::string>{"20260315.log", "20260316.125"}));
    // The next check is due at 04:00 of the following day.
    clock_.set(zvtest::local_time(2026, 3, 17, 3, 0, 0));
    EXPECT_EQ(VerificaMudancaDiaLogTransferencia(265), ZV_OK);
    EXPECT_EQ(files().size(), 2u);
    clock_.set(zvtest::local_time(2026, 3, 17, 4, 0, 0));
    EXPECT_EQ(VerificaMudancaDiaLogTransferencia(265), ZV_OK);
    EXPECT_EQ(files().size(), 3u);
}

}  // namespace
