#include "stores/journal_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "journal_support.h"
#include "runtime/byteorder.h"
#include "runtime/scramblers.h"
#include "stores/journal_files.h"
#include "stores/journal_header.h"
#include "stores/mirror_log.h"

namespace {

using zvtest::JournalRoot;

const int64_t kMoment = zvtest::local_time(2026, 3, 15, 10, 20, 30);
const int64_t kMarch16 = zvtest::local_time(2026, 3, 16, 9, 0, 0);

constexpr size_t kMain = TRN_TAM_REGISTRO;
constexpr size_t kCompl = TRN_TAM_COMPLEMENTAR;

// A transaction record of company: recognisable bytes, the company at its key field, a card
// number in the scrambled field and a marker where the journal keeps the complementary index.
std::string trn_record(const char* company, char fill = 'r') {
    std::string record(kMain, fill);
    std::memset(&record[TRN_OFFSET_EMPRESA], 0, 9);
    std::memcpy(&record[TRN_OFFSET_EMPRESA], company, std::strlen(company));
    std::memcpy(&record[TRN_OFFSET_EMBARALHA], "41111111111111110000", 20);
    std::memcpy(&record[TRN_OFFSET_INDICE_COMPL], "IDX!", 4);
    return record;
}

std::string slot(const std::string& file, size_t index, size_t size) {
    return file.size() >= (index + 1) * size ? file.substr(index * size, size) : std::string();
}

uint32_t le32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    ZV_GetLe32(&value, bytes.data() + offset);
    return value;
}

class JournalRecord : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        ReiniciaEspelhoParaTeste();
        clock_.set(kMoment);
        zvtest::groups()["EMP00001"] = "GRP001";
        zvtest::groups()["EMP00003"] = "GRP001";
    }
    void TearDown() override {
        ReiniciaEspelhoParaTeste();
        JournalRoot::TearDown();
    }

    // Inserts record (and complementary) for company with the module's four fields.
    int32_t insert(const char* company, std::string& record, std::string* complementary,
                   const char* date = nullptr, uint32_t flags = 0) {
        return ZV_LogInsereCache(company, nullptr, record.data(),
                                 complementary ? complementary->data() : nullptr, date, flags,
                                 int32_t{CAMPO_LOG_NSU_Z}, &record[TRN_OFFSET_NSU],
                                 int32_t{CAMPO_LOG_AAAA_Z}, &record[TRN_OFFSET_ANO],
                                 int32_t{CAMPO_LOG_MMDD_Z}, &record[TRN_OFFSET_MMDD],
                                 int32_t{CAMPO_LOG_HHMMSS_Z}, &record[TRN_OFFSET_HORA],
                                 int32_t{CAMPO_LOG_FIM});
    }

    std::string bytes(const std::string& relative) { return zvtest::file_bytes(root_ / relative); }
};

TEST_F(JournalRecord, AnInsertIntoAnEmptyDayFillsTheSlotsAfterTheBaseIndex) {
    write_config("conflog.ini", "[Log]\r\nHabilitaOffsetNsu=1\r\n");
    define_module();
    std::string record = trn_record("EMP00002");
    const std::string plain_before = record;
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);

    // The caller's record holds the filled fields, but neither the index nor the scrambling.
    // Index 15001 on day 15 lies in block 1: prefix 15 + 31.
    EXPECT_EQ(std::string(record.c_str()), "465001");
    EXPECT_EQ(std::string(&record[TRN_OFFSET_ANO]), "2026");
    EXPECT_EQ(std::string(&record[TRN_OFFSET_MMDD]), "0315");
    EXPECT_EQ(std::string(&record[TRN_OFFSET_HORA]), "102030");
    EXPECT_EQ(record.substr(TRN_OFFSET_INDICE_COMPL, 4), "IDX!");
    EXPECT_EQ(record.substr(TRN_OFFSET_EMBARALHA, 20), plain_before.substr(TRN_OFFSET_EMBARALHA, 20));

    const std::string log = bytes("log/empresas/EMP00002/LOG_0315.265");
    const std::string ext = bytes("log/empresas/EMP00002/EXT_0315.265");
    ASSERT_EQ(log.size(), 15002 * kMain);
    EXPECT_EQ(log.substr(0, 9), std::string("15/03/26\0", 9));
    EXPECT_EQ(le32(log, CABECALHO_LOG_INDICE_BASE), 15000u);
    EXPECT_EQ(slot(log, 1, kMain), std::string(kMain, '\0'));
    EXPECT_EQ(slot(log, 15000, kMain), std::string(kMain, '\0'));

    // The stored copy: the index of its complementary record (slot 1) and the scrambled field.
    std::string expected = record;
    ZV_PutLe32(&expected[TRN_OFFSET_INDICE_COMPL], 1);
    EmbaralhaCampoRegistro(&expected[TRN_OFFSET_EMBARALHA], 20);
    EXPECT_NE(expected.substr(TRN_OFFSET_EMBARALHA, 20), record.substr(TRN_OFFSET_EMBARALHA, 20));
    EXPECT_EQ(slot(log, 15001, kMain), expected);
    ASSERT_EQ(ext.size(), 2 * kCompl);
    EXPECT_EQ(slot(ext, 1, kCompl), complementary);

    // A read gives the plain record with its index.
    std::string read(kMain, 'x');
    std::string read_compl(kCompl, 'x');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "465001", "0315"),
              ZV_OK);
    std::string plain = record;
    ZV_PutLe32(&plain[TRN_OFFSET_INDICE_COMPL], 1);
    EXPECT_EQ(read, plain);
    EXPECT_EQ(read_compl, complementary);

    // The next insert takes the following slots.
    std::string second = trn_record("EMP00002", 's');
    ASSERT_EQ(insert("EMP00002", second, &complementary), ZV_OK);
    EXPECT_EQ(std::string(second.c_str()), "465002");
    const std::string log2 = bytes("log/empresas/EMP00002/LOG_0315.265");
    EXPECT_EQ(le32(slot(log2, 15002, kMain), TRN_OFFSET_INDICE_COMPL), 2u);
}

TEST_F(JournalRecord, WithoutOffsetsTheFirstRecordTakesSlot1) {
    define_module();
    std::string record = trn_record("EMP00001");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00001", record, &complementary), ZV_OK);
    EXPECT_EQ(std::string(record.c_str()), "150001");
    const std::string log = bytes("log/grupos/GRP001/LOG_0315.265");
    ASSERT_EQ(log.size(), 2 * kMain);
    EXPECT_EQ(le32(slot(log, 1, kMain), TRN_OFFSET_INDICE_COMPL), 1u);
    EXPECT_EQ(slot(bytes("log/grupos/GRP001/EXT_0315.265"), 1, kCompl), complementary);
}

TEST_F(JournalRecord, UnknownCodesAndNullDestinationsAreSkipped) {
    define_module();
    std::string record = trn_record("EMP00002");
    const CampoLog campos[] = {{99, record.data()},
                               {CAMPO_LOG_NSU, nullptr},
                               {-3, record.data()},
                               {CAMPO_LOG_NSU, &record[100]},
                               {CAMPO_LOG_FIM, nullptr}};
    const std::string before = record;
    ASSERT_EQ(ZV_LogInsereCacheV("EMP00002", nullptr, record.data(), nullptr, nullptr, 0, campos),
              ZV_OK);
    EXPECT_EQ(record.substr(0, 100), before.substr(0, 100));
    EXPECT_EQ(record.substr(100, 7), "150001r");
}

TEST_F(JournalRecord, ARewriteChangesTheRecordInPlace) {
    define_module();
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    std::string read(kMain, '\0');
    std::string read_compl(kCompl, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "150001", nullptr),
              ZV_OK);

    // Without a complementary record the stored one is kept.
    read[TRN_OFFSET_ESTADO] = 91;
    ASSERT_EQ(ZV_LogGravaCache("EMP00002", nullptr, read.data(), nullptr, "150001", nullptr, 0),
              ZV_OK);
    std::string again(kMain, '\0');
    std::string again_compl(kCompl, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, again.data(), again_compl.data(), "150001", "0315"),
              ZV_OK);
    EXPECT_EQ(again, read);
    EXPECT_EQ(again_compl, complementary);

    // With one it is rewritten at the index the main record keeps.
    const std::string changed(kCompl, 'd');
    ASSERT_EQ(ZV_LogGravaCache("EMP00002", nullptr, read.data(), changed.data(), "150001", nullptr,
                               0),
              ZV_OK);
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, again.data(), again_compl.data(), "150001", nullptr),
              ZV_OK);
    EXPECT_EQ(again_compl, changed);
    const std::string log = bytes("log/empresas/EMP00002/LOG_0315.265");
    EXPECT_EQ(log.size(), 2 * kMain);
    EXPECT_EQ(bytes("log/empresas/EMP00002/EXT_0315.265").size(), 2 * kCompl);
}

TEST_F(JournalRecord, FailedReadsAnswerTheirCodeWithZeroedBuffers) {
    define_module();
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    struct Case {
        const char* what;
        const char* nsu;
        const char* date;
        int32_t expected;
    };
    const Case cases[] = {
        {"an NSU of another day", "160001", "0315", ZV_EACCES},
        {"an NSU past the file", "150002", "0315", ZV_EACCES},
        {"the header slot", "150000", nullptr, ZV_EACCES},
        {"a day without files", "160001", "0316", ZV_EINVAL},
        {"a bad date", "150001", "1315", ZV_EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string read(kMain, 'x');
        std::string read_compl(kCompl, 'x');
        EXPECT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), c.nsu, c.date),
                  c.expected);
        EXPECT_EQ(read, std::string(kMain, '\0'));
        EXPECT_EQ(read_compl, std::string(kCompl, '\0'));
    }
    std::string read(kMain, 'x');
    EXPECT_EQ(ZV_LogLeCache(nullptr, nullptr, read.data(), nullptr, "150001", nullptr), ZV_EINVAL);
    EXPECT_EQ(read, std::string(kMain, '\0'));
    EXPECT_EQ(ZV_LogGravaCache("EMP00002", nullptr, record.data(), nullptr, "160001", nullptr, 0),
              ZV_EACCES);
    EXPECT_EQ(ZV_LogInsereCache(nullptr, nullptr, record.data(), nullptr, nullptr, 0, 0),
              ZV_EINVAL);
}

TEST_F(JournalRecord, AGroupFileNeverGivesOutOrChangesAnotherCompanysRecord) {
    define_module();
    std::string first = trn_record("EMP00001", 'a');
    std::string third = trn_record("EMP00003", 'b');
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00001", first, &complementary), ZV_OK);
    ASSERT_EQ(insert("EMP00003", third, &complementary), ZV_OK);
    EXPECT_EQ(std::string(first.c_str()), "150001");
    EXPECT_EQ(std::string(third.c_str()), "150002");
    const std::string log = bytes("log/grupos/GRP001/LOG_0315.265");
    const std::string ext = bytes("log/grupos/GRP001/EXT_0315.265");

    std::string read(kMain, 'x');
    std::string read_compl(kCompl, 'x');
    EXPECT_EQ(ZV_LogLeCache("EMP00003", nullptr, read.data(), read_compl.data(), "150001", nullptr),
              ZV_ENOENT);
    EXPECT_EQ(read, std::string(kMain, '\0'));
    EXPECT_EQ(read_compl, std::string(kCompl, '\0'));

    std::string forged = trn_record("EMP00003", 'z');
    const std::string other(kCompl, 'o');
    EXPECT_EQ(ZV_LogGravaCache("EMP00003", nullptr, forged.data(), other.data(), "150001", nullptr,
                               0),
              ZV_ENOENT);
    EXPECT_EQ(bytes("log/grupos/GRP001/LOG_0315.265"), log);
    EXPECT_EQ(bytes("log/grupos/GRP001/EXT_0315.265"), ext);

    // Each company reaches its own record.
    ASSERT_EQ(ZV_LogLeCache("EMP00001", nullptr, read.data(), nullptr, "150001", nullptr), ZV_OK);
    EXPECT_EQ(read[100], 'a');
    ASSERT_EQ(ZV_LogLeCache("EMP00003", nullptr, read.data(), nullptr, "150002", nullptr), ZV_OK);
    EXPECT_EQ(read[100], 'b');
}

TEST_F(JournalRecord, TheBuildingBlocksReadAndRewriteWithoutTheCompanyCheckWhenAsked) {
    define_module();
    std::string first = trn_record("EMP00001", 'a');
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00001", first, &complementary), ZV_OK);

    ContextoLog* contexto = nullptr;
    ASSERT_EQ(PreparaContextoLog(&contexto, "EMP00003", nullptr, "0315", 0), ZV_OK);
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(ObtemDefinicaoArquivo(contexto, &definicao), ZV_OK);
    ASSERT_EQ(AbreArquivosLog(contexto, &definicao, 0), ZV_OK);
    contexto->indice = 1;
    std::string read(kMain, 'x');
    EXPECT_EQ(LeRegistroLog(contexto, &definicao, read.data(), nullptr, 1), ZV_ENOENT);
    ASSERT_EQ(LeRegistroLog(contexto, &definicao, read.data(), nullptr, 0), ZV_OK);
    EXPECT_EQ(read.substr(TRN_OFFSET_EMPRESA, 8), "EMP00001");
    EXPECT_EQ(GravaRegistroLog(contexto, &definicao, read.data(), nullptr, 1), ZV_ENOENT);
    read[TRN_OFFSET_ESTADO] = 91;
    EXPECT_EQ(GravaRegistroLog(contexto, &definicao, read.data(), nullptr, 0), ZV_OK);

    // A context given again is reset: buffers zeroed, index cleared, files closed.
    ASSERT_EQ(PreparaContextoLog(&contexto, "EMP00001", nullptr, nullptr, 1), ZV_OK);
    EXPECT_EQ(contexto->indice, 0u);
    EXPECT_EQ(contexto->arquivo_log, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(contexto->registro), kMain),
              std::string(kMain, '\0'));
    EXPECT_EQ(PreparaContextoLog(&contexto, "EMP00001", nullptr, "0015", 1), ZV_EINVAL);
    LiberaContextoLog(&contexto);
    EXPECT_EQ(contexto, nullptr);

    std::string again(kMain, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00001", nullptr, again.data(), nullptr, "150001", nullptr), ZV_OK);
    EXPECT_EQ(again[TRN_OFFSET_ESTADO], 91);
}

}  // namespace
