/*
 * Tests how ObtemDefinicaoArquivo picks the path, flags and layout of a company's day pair of
 * journal files (LOG_ and EXT_), and how AbreArquivosLog creates or opens the pair and writes its
 * headers. They also cover how NSU offsets, base indices and exhaustion warnings follow from the
 * LogFlex settings. The fixture maps two companies to group GRP001, and touch() runs the define,
 * open, close sequence that each operation needs. Golden headers come from MontaCabecalhoLog for a
 * fixed date, so files are compared byte for byte. Pair definitions are cached per day, so several
 * tests show what a cached choice still sees and what it misses.
 */
#include "stores/journal_files.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <string>

#include "framework/file_pool.h"
#include "support/journal_support.h"
#include "runtime/byteorder.h"
#include "stores/journal_header.h"
#include "stores/journal_nsu.h"

namespace {

using zvtest::JournalRoot;

const int64_t kMarch15 = zvtest::local_time(2026, 3, 15);

// The header of a group file of 15 March 2026 for records of the given size.
std::string group_header(uint32_t record_size = 565) {
    ContextoLog contexto{};
    // Only the date text is set; every other context field stays zero.
    ZV_StrCopy(contexto.data_texto, sizeof(contexto.data_texto), "20260315");
    DefinicaoArquivoLog definicao{};
    definicao.flags = 257;
    uint8_t header[CABECALHO_LOG_TAMANHO];
    MontaCabecalhoLog(header, &contexto, &definicao, record_size);
    return std::string(reinterpret_cast<char*>(header), sizeof(header));
}

// Reads a little-endian 32-bit word at the given offset; the tests use it for header fields at
// offsets 27, 31 and 35.
uint32_t word(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    ZV_GetLe32(&value, bytes.data() + offset);
    return value;
}

class JournalFiles : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        // EMP00001 and EMP00003 share GRP001, while EMP00002 and EMP00004 have no group.
        zvtest::groups()["EMP00001"] = "GRP001";
        zvtest::groups()["EMP00003"] = "GRP001";
    }

    // Establishes and opens the pair of company on the day of tempo, then closes it again.
    int32_t touch(const char* company, int64_t tempo, DefinicaoArquivoLog* definicao,
                  int32_t read_only = 0, const char* establishment = "") {
        ContextoLog contexto = context(company, tempo, read_only, establishment);
        int32_t result = ObtemDefinicaoArquivo(&contexto, definicao);
        // The open runs only after a successful definition; the close below runs on every path, so
        // each touch leaves the pair closed.
        if (result == ZV_OK) result = AbreArquivosLog(&contexto, definicao, read_only);
        FechaArquivosLog(&contexto);
        return result;
    }

    std::string bytes(const std::string& relative) { return zvtest::file_bytes(root_ / relative); }
    bool exists(const std::string& relative) { return zvtest::exists(root_ / relative); }
    void put(const std::string& relative, const std::string& bytes) {
        const std::string path = root_ / relative;
        // Creates the parent folders first, so a file can be placed in a tree that does not exist
        // yet.
        ZV_DirCreate(path.substr(0, path.rfind('/')).c_str(), 1);
        zvtest::put_file(path, bytes);
    }
};

TEST_F(JournalFiles, AGroupCompanysFirstWriteCreatesTheGroupPairWithGoldenHeaders) {
    define_module();
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(touch("EMP00001", kMarch15, &definicao), ZV_OK);
    EXPECT_STREQ(definicao.path_log, "./log/grupos/GRP001/LOG_0315.265");
    EXPECT_STREQ(definicao.path_ext, "./log/grupos/GRP001/EXT_0315.265");
    EXPECT_EQ(definicao.flags, 257u);
    EXPECT_EQ(definicao.indice_base, 0u);
    EXPECT_EQ(definicao.offset_nsu, 0u);
    EXPECT_EQ(definicao.tam_registro, 565u);
    EXPECT_EQ(definicao.tam_registro_compl, 41u);
    const std::string golden = group_header();
    EXPECT_EQ(bytes("log/grupos/GRP001/LOG_0315.265"), golden);
    // The EXT file holds the first 39 header bytes plus the complementary record size 41 as two
    // little-endian bytes (0x29), so it is 41 bytes long.
    EXPECT_EQ(bytes("log/grupos/GRP001/EXT_0315.265"), golden.substr(0, 39) + std::string("\x29\x00", 2));

    // Another company of the group shares the pair; opening it again keeps the files as they are.
    ASSERT_EQ(touch("EMP00003", kMarch15, &definicao), ZV_OK);
    EXPECT_STREQ(definicao.path_log, "./log/grupos/GRP001/LOG_0315.265");
    EXPECT_EQ(bytes("log/grupos/GRP001/LOG_0315.265"), golden);
    // Opening the pair again adds nothing to the EXT file.
    EXPECT_EQ(bytes("log/grupos/GRP001/EXT_0315.265").size(), 41u);
}

TEST_F(JournalFiles, AFolderRemovedBehindAKnownPairIsMadeAgainByTheNextOpen) {
    define_module();
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(touch("EMP00001", kMarch15, &definicao), ZV_OK);
    // Removes the folders while the pair's definition stays cached.
    zvtest::remove_tree(root_ / "log/grupos");
    ASSERT_FALSE(exists("log/grupos"));

    // The pair stays known (and its files stay in the pool) while the folder is gone.
    ASSERT_EQ(touch("EMP00001", kMarch15, &definicao), ZV_OK);
    EXPECT_STREQ(definicao.path_log, "./log/grupos/GRP001/LOG_0315.265");
    EXPECT_EQ(bytes("log/grupos/GRP001/LOG_0315.265"), group_header());
    EXPECT_EQ(bytes("log/grupos/GRP001/EXT_0315.265").size(), 41u);

    // A read of a pair whose folder is gone finds no file.
    zvtest::remove_tree(root_ / "log/grupos");
    // A read-only open of the vanished pair fails with ZV_ENOENT and creates nothing.
    EXPECT_EQ(touch("EMP00001", kMarch15, &definicao, 1), ZV_ENOENT);
    EXPECT_FALSE(exists("log/grupos/GRP001/LOG_0315.265"));
}

// Existing files are looked at before the settings: a file in ./log gives flags 0, and the
// company's own file gives 1 even for a group company. Otherwise the LogFlex keys choose the
// folder and flags.
TEST_F(JournalFiles, TheLayoutComesFromExistingFilesFirstThenFromTheSettings) {
    struct Case {
        const char* name;
        const char* conflog;        // [LogFlex] keys
        const char* existing;       // a file put there first, or NULL
        const char* company;
        const char* establishment;
        uint32_t definition_flags;  // 0: the module's own
        const char* log;
        uint32_t flags;
    };
    const Case cases[] = {
        {"company without group", "", nullptr, "EMP00002", "", 0,
         "./log/empresas/EMP00002/LOG_0315.265", 1},
        {"company in a group", "", nullptr, "EMP00001", "", 0,
         "./log/grupos/GRP001/LOG_0315.265", 257},
        {"a file of the log folder wins", "", "log/LOG_0315.265", "EMP00001", "", 0,
         "./log/LOG_0315.265", 0},
        {"the company's file wins over the group", "", "log/empresas/EMP00001/LOG_0315.265",
         "EMP00001", "", 0, "./log/empresas/EMP00001/LOG_0315.265", 1},
        {"trunk mode off", "HabilitaModoTronco=0\n", nullptr, "EMP00001", "", 0,
         "./log/empresas/EMP00001/LOG_0315.265", 1},
        {"1M mode", "HabilitaModoTronco=0\nHabilitaModo1M=1\n", nullptr, "EMP00002", "", 0,
         "./log/empresas/EMP00002/LOG_0315.265", 33},
        {"500K mode", "HabilitaModoTronco=0\nHabilitaModo500K=1\n", nullptr, "EMP00002", "", 0,
         "./log/empresas/EMP00002/LOG_0315.265", 17},
        {"500K on even days", "HabilitaModoTronco=0\nHabilitaModo500K=2\n", nullptr, "EMP00002",
         "", 0, "./log/empresas/EMP00002/LOG_0315.265", 1041},
        {"per establishment", "", nullptr, "EMP00002", "LOJA0001", 0x10,
         "./log/empresas/EMP00002/LOJA0001/LOG_0315.265", 7},
        {"the log folder for a module of type 0", "HabilitaModoTronco=0\n", nullptr, "EMP00002",
         "", 0x100, "./log/LOG_0315.265", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a log folder, so only its own existing file is found.
        zvtest::remove_tree(root_ / "log");
        write_config("conflog.ini", std::string("[LogFlex]\n") + c.conflog);
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        // 0x100 stands for module flags 0 in this table, because 0 already means "keep the
        // module's flags".
        if (c.definition_flags == 0x100) {
            definicao.flags = 0;   // no conflog [Log] TipoLog: type 0
        } else if (c.definition_flags != 0) {
            definicao.flags = c.definition_flags;
        }
        ASSERT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_OK);
        // The file is placed after DefineLog and before the first touch, so the pair's first
        // definition sees it.
        if (c.existing != nullptr) put(c.existing, "");
        DefinicaoArquivoLog pair;
        ASSERT_EQ(touch(c.company, kMarch15, &pair, 0, c.establishment), ZV_OK);
        EXPECT_STREQ(pair.path_log, c.log);
        EXPECT_EQ(pair.flags, c.flags);
        // Skipping "./" turns the expected path into one relative to the test root.
        EXPECT_TRUE(exists(c.log + 2));
    }
}

TEST_F(JournalFiles, ReadsNeedAnExistingPairAndCodesMustBeSafeFolderNames) {
    define_module();
    DefinicaoArquivoLog definicao;
    // A read of a pair that was never written is refused with ZV_EINVAL, creates no folder and
    // leaves the path empty.
    EXPECT_EQ(touch("EMP00002", kMarch15, &definicao, 1), ZV_EINVAL);
    EXPECT_FALSE(exists("log/empresas"));
    EXPECT_EQ(definicao.path_log[0], '\0');

    // A group name that climbs folders is refused just like such a company code.
    zvtest::groups()["EMP00009"] = "../../";
    for (const char* company : {"../..", "a/b", "..", "EMP00009"}) {
        SCOPED_TRACE(company);
        EXPECT_EQ(touch(company, kMarch15, &definicao), ZV_EINVAL);
    }
    // No rejected code created anything under the root.
    EXPECT_TRUE(zvtest::dir_entries(root_.path()).empty());
}

TEST_F(JournalFiles, AHeaderThatFailsItsCheckIsNotTrustedAndTheFileIsNotWritten) {
    define_module();
    const std::string golden = group_header();
    std::string corrupt = golden;
    // Changing a byte inside the header makes the digest check fail.
    corrupt[50] = 'x';                       // the digest fails
    const std::string zero_size = group_header(0);   // the digest holds, the size is 0
    // With a 120-byte header in front, these bytes make the file exactly 3 × 565 bytes long.
    const std::string records(565 * 3 - 120, 'r');
    for (const std::string& header : {corrupt, zero_size}) {
        SCOPED_TRACE(header == corrupt ? "corrupt digest" : "zero record size");
        define_module();
        put("log/grupos/GRP001/LOG_0315.265", header + records);
        put("log/grupos/GRP001/EXT_0315.265", golden.substr(0, 39) + std::string("\x29\x00", 2));
        fwtest::SinkRecording sink;
        ContextoLog contexto = context("EMP00001", kMarch15);
        DefinicaoArquivoLog definicao;
        // The definition still succeeds; it is marked corrupt and takes its record sizes from the
        // module instead of the header.
        ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
        EXPECT_EQ(zvtest::message_count("Arquivo './log/grupos/GRP001/LOG_0315.265' com cabecalho "
                                 "corrompido"),
                  1u);
        EXPECT_EQ(definicao.cabecalho_corrompido, 1);
        EXPECT_EQ(definicao.tam_registro, 565u);
        EXPECT_EQ(definicao.tam_registro_compl, 41u);
        // A write open is refused with ZV_EBADMSG and leaves no file handle, while a read-only
        // open succeeds and counts 3 slots from the file size.
        EXPECT_EQ(AbreArquivosLog(&contexto, &definicao, 0), ZV_EBADMSG);
        EXPECT_EQ(contexto.arquivo_log, nullptr);
        ASSERT_EQ(AbreArquivosLog(&contexto, &definicao, 1), ZV_OK);
        EXPECT_EQ(QuantidadeSlots(contexto.tamanho_log, definicao.tam_registro), 3u);
        FechaArquivosLog(&contexto);
        // Neither open changed the file.
        EXPECT_EQ(bytes("log/grupos/GRP001/LOG_0315.265"), header + records);

        // The next operation checks the header again, so a mended header is taken up.
        put("log/grupos/GRP001/LOG_0315.265", golden + records);
        // The header is checked again here, so the mended header clears the mark and the flags
        // come back.
        ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
        EXPECT_EQ(definicao.cabecalho_corrompido, 0);
        EXPECT_EQ(definicao.flags, 257u);
        ASSERT_EQ(AbreArquivosLog(&contexto, &definicao, 0), ZV_OK);
        FechaArquivosLog(&contexto);
    }
}

TEST_F(JournalFiles, OlderAndUnknownHeaderFormsAreRewritten) {
    const std::string golden = group_header();
    std::string unknown = golden;
    // Replaces the four version characters at offset 9 with a form that is not recognised.
    unknown.replace(9, 4, "0300");
    std::string earlier_500k(120, '\0');
    // Older headers start with date text and version "0100"; the 500K form adds the offset text
    // between ### marks.
    earlier_500k.replace(0, 27, std::string("15/03/26\0" "0100\0" "###500000\0###", 27));
    std::string earlier(120, '\0');
    earlier.replace(0, 14, std::string("15/03/26\0" "0100\0", 14));
    struct Case {
        const char* name;
        std::string header;
        uint32_t flags;
        uint32_t offset;
    };
    const Case cases[] = {
        {"version text 0300", unknown, 257, 0},
        {"earlier 500K form", earlier_500k, 257 | LOG_MODO_500K, 500000},
        {"earlier normal form", earlier, 257, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        define_module();
        // Fills the file out to one whole 565-byte record after the 120-byte header.
        put("log/grupos/GRP001/LOG_0315.265", c.header + std::string(565 - 120, 'r'));
        DefinicaoArquivoLog definicao;
        ASSERT_EQ(touch("EMP00001", kMarch15, &definicao), ZV_OK);
        EXPECT_EQ(definicao.flags, c.flags);
        EXPECT_EQ(definicao.offset_nsu, c.offset);
        EXPECT_EQ(definicao.tam_registro, 565u);
        const std::string header = bytes("log/grupos/GRP001/LOG_0315.265").substr(0, 120);
        // After touch the header is rewritten in the current form: version "0200", the word at 27
        // is 1, the flags sit at 31, the 500K offset text at 17, and the digest verifies.
        EXPECT_EQ(header.substr(9, 5), std::string("0200\0", 5));
        EXPECT_EQ(word(header, 27), 1u);
        EXPECT_EQ(word(header, 31), c.flags);
        EXPECT_EQ(header.substr(17, 6), c.offset != 0 ? "500000" : std::string(6, '\0'));
        uint8_t check[CABECALHO_LOG_TAMANHO];
        std::memcpy(check, header.data(), sizeof(check));
        EXPECT_EQ(VerificaDigestCabecalhoLog(check), 1);
    }
}

TEST_F(JournalFiles, NewPairsStartAtTheBaseIndexOfTheSettings) {
    write_config("conflog.ini", "[Log]\nHabilitaOffsetNsu=1\nOffsetNsu=15000\n");
    define_module();
    ContextoLog contexto = context("EMP00002", kMarch15);
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    ASSERT_EQ(AbreArquivosLog(&contexto, &definicao, 0), ZV_OK);
    // New pairs take OffsetNsu as their base index because HabilitaOffsetNsu is 1.
    EXPECT_EQ(definicao.indice_base, 15000u);
    contexto.indice = definicao.indice_base + 1;
    ASSERT_EQ(FormataNsu(&contexto, &definicao), ZV_OK);
    EXPECT_STREQ(contexto.nsu, "465001");
    FechaArquivosLog(&contexto);
    // The base index is also stored in the header word at offset 35.
    EXPECT_EQ(word(bytes("log/empresas/EMP00002/LOG_0315.265"), 35), 15000u);
}

TEST_F(JournalFiles, The1MOffsetContinuesThePreviousDay) {
    write_config("conflog.ini", "[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo1M=1\n");
    define_module();
    const int64_t march_14 = zvtest::local_time(2026, 3, 14);
    DefinicaoArquivoLog definicao;
    // Without a previous day the offset is 0.
    ASSERT_EQ(touch("EMP00002", march_14, &definicao), ZV_OK);
    EXPECT_EQ(definicao.offset_nsu, 0u);
    // The previous day ends after index 6: its next NSU is 000007.
    put("log/empresas/EMP00002/LOG_0314.265",
        bytes("log/empresas/EMP00002/LOG_0314.265") + std::string(565 * 7 - 120, 'r'));
    ASSERT_EQ(touch("EMP00002", kMarch15, &definicao), ZV_OK);
    // 33 is 0x21: per-company plus 1M, with trunk mode off.
    EXPECT_EQ(definicao.flags, 33u);
    EXPECT_EQ(definicao.offset_nsu, 7u);
    // The offset is written into the header at offset 14 as six digits between ### marks.
    EXPECT_EQ(bytes("log/empresas/EMP00002/LOG_0315.265").substr(14, 13),
              std::string("###000007\0###", 13));
}

TEST_F(JournalFiles, The500KOffsetFollowsTheParityOfTheDay) {
    struct Case {
        const char* mode;
        int day;
    };
    uint32_t offsets[2][2];
    const char* modes[] = {"1", "2"};
    for (int m = 0; m < 2; ++m) {
        for (int d = 0; d < 2; ++d) {
            write_config("conflog.ini", std::string("[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=") +
                                            modes[m] + "\n");
            define_module();
            DefinicaoArquivoLog definicao;
            // Each mode uses a different company, so that definitions cached under mode 1 for the
            // same days are not reused under mode 2.
            ASSERT_EQ(touch(m == 0 ? "EMP00002" : "EMP00004", zvtest::local_time(2026, 3, 15 + d),
                            &definicao),
                      ZV_OK);
            offsets[m][d] = definicao.offset_nsu;
        }
    }
    // Consecutive days alternate between 0 and 500000; the even-day switch swaps them.
    EXPECT_EQ(offsets[0][0] + offsets[0][1], 500000u);
    EXPECT_TRUE(offsets[0][0] == 0 || offsets[0][0] == 500000);
    EXPECT_EQ(offsets[1][0], offsets[0][1]);
    EXPECT_EQ(offsets[1][1], offsets[0][0]);
}

TEST_F(JournalFiles, TheChronologicalSkipMovesTheBaseAfterIdleHours) {
    write_config("conflog.ini",
                 "[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\nHabilitaSkipCronico=1\n"
                 "IntervaloHorasSkipCronico=0\n");
    define_module();
    const int64_t morning = zvtest::local_time(2026, 3, 15, 6);
    clock_.set(morning);
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(touch("EMP00002", morning, &definicao), ZV_OK);
    // 529 is 0x211: per-company plus 500K plus the chronological skip.
    EXPECT_EQ(definicao.flags, 529u);
    EXPECT_EQ(definicao.indice_base, 0u);
    // The remainder within the 500000 block equals the index of the time of day.
    const uint32_t o = definicao.offset_nsu % 500000;
    EXPECT_EQ(o, IndiceHoraDia(morning));

    // Idle for less than the hour: nothing moves.
    const std::string log = root_ / "log/empresas/EMP00002/LOG_0315.265";
    // Sets the file's modification time back to the morning, so idle time is measured from there.
    struct utimbuf times {static_cast<time_t>(morning), static_cast<time_t>(morning)};
    ASSERT_EQ(utime(log.c_str(), &times), 0);
    const int64_t noon = zvtest::local_time(2026, 3, 15, 6, 30);
    ASSERT_EQ(touch("EMP00002", noon, &definicao), ZV_OK);
    EXPECT_EQ(definicao.indice_base, 0u);

    // Idle for more than the hour: the base moves to the index of the time of day.
    ASSERT_EQ(utime(log.c_str(), &times), 0);
    const int64_t later = zvtest::local_time(2026, 3, 15, 9);
    ASSERT_EQ(touch("EMP00002", later, &definicao), ZV_OK);
    // The base moves by the index gained since the morning offset, and is stored in header word
    // 35.
    EXPECT_EQ(definicao.indice_base, IndiceHoraDia(later) - o);
    EXPECT_EQ(word(bytes("log/empresas/EMP00002/LOG_0315.265"), 35), definicao.indice_base);
}

TEST_F(JournalFiles, ExhaustionIsWarnedFromTheThresholdAtMostEvery15Minutes) {
    define_module();
    ContextoLog contexto = context("EMP00002", kMarch15);
    DefinicaoArquivoLog definicao{};
    ZV_StrCopy(definicao.path_log, sizeof(definicao.path_log), "./log/exhaust/LOG_0315.265");
    struct Case {
        uint32_t flags;
        uint32_t quiet;
        uint32_t warned;
        const char* text;
    };
    // Each mode warns from its own index: 30000 (60000 remaining), 490000 (10000 remaining) and
    // 999999 (1 remaining); one index below stays quiet.
    const Case cases[] = {
        {0, 29999, 30000, "WARNING: Restam apenas 60000 NSUs no arquivo '"},
        {LOG_MODO_500K, 489999, 490000, "WARNING: Restam apenas 10000 NSUs no arquivo '"},
        {LOG_MODO_1M, 989999, 999999, "WARNING: Restam apenas 1 NSUs no arquivo '"},
    };
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A new path for each case keeps the earlier case's warning from holding back this one.
        ZV_StrPrintf(definicao.path_log, sizeof(definicao.path_log), "./log/exhaust/%d", file++);
        definicao.flags = c.flags;
        fwtest::SinkRecording sink;
        contexto.indice = c.quiet;
        MensagemEsgotamento(&contexto, &definicao);
        EXPECT_TRUE(fwtest::Messages().empty());
        contexto.indice = c.warned;
        MensagemEsgotamento(&contexto, &definicao);
        // The second call at the same index is held back, so only one message is recorded.
        MensagemEsgotamento(&contexto, &definicao);
        ASSERT_EQ(fwtest::Messages().size(), 1u);
        EXPECT_EQ(fwtest::Messages()[0], c.text + std::string(definicao.path_log) + "'");
    }
}

TEST_F(JournalFiles, DefinitionsOfPastDaysLeaveTheCacheWhenTheDayTurns) {
    define_module();
    // The mock clock decides the current day for the cache, separately from the day of the
    // context.
    clock_.set(kMarch15);
    DefinicaoArquivoLog definicao;
    ContextoLog contexto = context("EMP00002", kMarch15);
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    EXPECT_EQ(definicao.flags, 1u);
    put("log/LOG_0315.265", "");
    // Still the same day: the cached choice stands.
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    EXPECT_EQ(definicao.flags, 1u);
    // The next day: the definition of the 15th is established anew and sees the new file.
    clock_.set(zvtest::local_time(2026, 3, 16));
    ASSERT_EQ(ObtemDefinicaoArquivo(&contexto, &definicao), ZV_OK);
    EXPECT_EQ(definicao.flags, 0u);
}

TEST_F(JournalFiles, DatFilesAreRecognisedByTheirNetworkFields) {
    // The .dat files consist of 214-byte records; a network is matched as the byte at offset 140
    // or the value at offset 210 of any record. Case a has neither, b matches through the byte, c
    // through offset 210, and d has byte 6 at 140, which decides the result even though offset 210
    // holds 5.
    put("dat/a", std::string(214, 'h') + std::string(214, '\0'));
    std::string with_byte(214 * 3, '\0');
    with_byte[214 * 2 + 140] = 5;
    put("dat/b", with_byte);
    std::string with_word(214 * 2, '\0');
    with_word[214 + 210] = 5;
    put("dat/c", with_word);
    std::string other_byte(214 * 2, '\0');
    other_byte[214 + 140] = 6;
    other_byte[214 + 210] = 5;
    put("dat/d", other_byte);
    // Starts the file pool before the lookups; a missing file answers 0.
    ASSERT_EQ(ZV_FilePoolStart(0), ZV_OK);
    EXPECT_EQ(ArquivoDatContemRede((root_ / "dat/a").c_str(), 5), 0);
    EXPECT_EQ(ArquivoDatContemRede((root_ / "dat/b").c_str(), 5), 1);
    EXPECT_EQ(ArquivoDatContemRede((root_ / "dat/c").c_str(), 5), 1);
    EXPECT_EQ(ArquivoDatContemRede((root_ / "dat/d").c_str(), 5), 0);
    EXPECT_EQ(ArquivoDatContemRede((root_ / "dat/none").c_str(), 5), 0);
}

}  // namespace
