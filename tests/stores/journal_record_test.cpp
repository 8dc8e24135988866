#include "stores/journal_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_pool.h"
#include "stores/journal_io.h"
#include "support/child_process.h"
#include "support/journal_support.h"
#include "support/runtime_thread.h"
#include "runtime/byteorder.h"
#include "runtime/memory.h"
#include "runtime/scramblers.h"
#include "stores/journal_files.h"
#include "stores/journal_header.h"
#include "stores/journal_search.h"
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

// The stored form of a transaction record: its complementary index and the scrambled field.
std::string stored_form(std::string record, uint32_t index) {
    ZV_PutLe32(&record[TRN_OFFSET_INDICE_COMPL], index);
    EmbaralhaCampoRegistro(&record[TRN_OFFSET_EMBARALHA], 20);
    return record;
}

uint32_t le32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    ZV_GetLe32(&value, bytes.data() + offset);
    return value;
}

// Overwrites bytes of a file in place (the same file, as another program of the switch would).
void patch_file(const std::string& path, size_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
    const std::string expected = stored_form(record, 1);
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

// The service runs with umask 002, and the group shares the product root. The journal's folders
// get no group write, and a day's name that a member planted as a link before the first
// purchase gets no journal bytes: the insert fails and the link's target keeps its bytes.
TEST_F(JournalRecord, ThePurchaseOfAPlantedDayWritesNothingThroughIt) {
    define_module();
    const mode_t previous = umask(002);
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    const int32_t made = insert("EMP00002", record, &complementary);
    umask(previous);
    ASSERT_EQ(made, ZV_OK);
    for (const char* folder : {"log", "log/empresas", "log/empresas/EMP00002"}) {
        struct stat status{};
        ASSERT_EQ(stat((root_ / folder).c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0750u) << folder;
    }

    const std::string victim = root_ / "victim";
    zvtest::put_file(victim, "victim bytes");
    ASSERT_EQ(mkdir((root_ / "log/empresas/EMP00004").c_str(), 0770), 0);
    ASSERT_EQ(symlink(victim.c_str(), (root_ / "log/empresas/EMP00004/LOG_0315.265").c_str()), 0);
    std::string planted = trn_record("EMP00004");
    EXPECT_NE(insert("EMP00004", planted, &complementary), ZV_OK);
    EXPECT_EQ(zvtest::file_bytes(victim), "victim bytes");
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

// The byte-0 lock of the main file covers the pair: another process that holds the main file
// keeps inserts, reads and rewrites out, while one holding only the complementary file does not.
TEST_F(JournalRecord, TheMainFilesLockCoversTheComplementaryFile) {
    define_module();
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    const std::string log = root_ / "log/empresas/EMP00002/LOG_0315.265";
    const std::string ext = root_ / "log/empresas/EMP00002/EXT_0315.265";
    std::string read(kMain, '\0');
    std::string read_compl(kCompl, '\0');
    {
        zvtest::ByteZeroHolder holder(log);
        ASSERT_TRUE(holder.locked());
        std::string other = trn_record("EMP00002");
        EXPECT_EQ(insert("EMP00002", other, &complementary), ZV_EACCES);
        EXPECT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "150001",
                                nullptr),
                  ZV_EACCES);
    }
    {
        zvtest::ByteZeroHolder holder(ext);
        ASSERT_TRUE(holder.locked());
        std::string other = trn_record("EMP00002");
        EXPECT_EQ(insert("EMP00002", other, &complementary), ZV_OK);
        ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "150001",
                                nullptr),
                  ZV_OK);
        EXPECT_EQ(read_compl, complementary);
        read[TRN_OFFSET_ESTADO] = 91;
        EXPECT_EQ(ZV_LogGravaCache("EMP00002", nullptr, read.data(), nullptr, "150001", nullptr, 0),
                  ZV_OK);
    }
    EXPECT_EQ(bytes("log/empresas/EMP00002/EXT_0315.265").size(), 3 * kCompl);
}

TEST_F(JournalRecord, ARewriteKeepsTheStoredComplementaryLinkWhateverTheCallerHolds) {
    define_module();
    std::string first = trn_record("EMP00002", 'a');
    std::string first_compl(kCompl, 'a');
    ASSERT_EQ(insert("EMP00002", first, &first_compl), ZV_OK);
    std::string second = trn_record("EMP00002", 'b');
    std::string second_compl(kCompl, 'b');
    ASSERT_EQ(insert("EMP00002", second, &second_compl), ZV_OK);

    struct Case {
        const char* what;
        uint32_t caller_index;  // what the caller's copy holds where the journal keeps the link
        char fill;
    };
    const Case cases[] = {
        {"the caller's own insert buffer, never given the link", 0, 'x'},
        {"a stale copy pointing at the other record's complementary slot", 2, 'y'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string update = first;
        ZV_PutLe32(&update[TRN_OFFSET_INDICE_COMPL], c.caller_index);
        update[TRN_OFFSET_ESTADO] = 2;
        const std::string update_compl(kCompl, c.fill);
        ASSERT_EQ(ZV_LogGravaCache("EMP00002", nullptr, update.data(), update_compl.data(),
                                   first.c_str(), nullptr, 0),
                  ZV_OK);

        std::string read(kMain, '\0');
        std::string read_compl(kCompl, '\0');
        ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(),
                                first.c_str(), nullptr),
                  ZV_OK);
        EXPECT_EQ(le32(read, TRN_OFFSET_INDICE_COMPL), 1u);
        EXPECT_EQ(read[TRN_OFFSET_ESTADO], 2);
        EXPECT_EQ(read_compl, update_compl);
        ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(),
                                second.c_str(), nullptr),
                  ZV_OK);
        EXPECT_EQ(read_compl, second_compl);
    }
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

// Where a read answers ZV_EACCES both for an NSU the day's file has no slot for and for a lock
// not obtained, the slot question tells them apart: the first is ZV_ENOENT.
TEST_F(JournalRecord, TheSlotOfAnNsuIsToldApartFromALockNotObtained) {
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
        {"the NSU given", "150001", "0315", ZV_OK},
        {"an NSU past the file", "150002", "0315", ZV_ENOENT},
        {"an NSU of another day", "160001", "0315", ZV_ENOENT},
        {"the header slot", "150000", nullptr, ZV_ENOENT},
        {"a day without files", "160001", "0316", ZV_EINVAL},
        {"a bad date", "150001", "1315", ZV_EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZV_LogNsuNoArquivo("EMP00002", nullptr, c.nsu, c.date), c.expected);
    }
    EXPECT_EQ(ZV_LogNsuNoArquivo(nullptr, nullptr, "150001", nullptr), ZV_EINVAL);
    zvtest::ByteZeroHolder holder(root_ / "log/empresas/EMP00002/LOG_0315.265");
    ASSERT_TRUE(holder.locked());
    EXPECT_EQ(ZV_LogNsuNoArquivo("EMP00002", nullptr, "150002", "0315"), ZV_EACCES);
    EXPECT_EQ(ZV_LogNsuNoArquivo("EMP00002", nullptr, "150001", "0315"), ZV_EACCES);
}

// A reader of the group reads the record of an NSU without the day's lock and without opening
// anything for writing: the same main record as the locking read, the scrambled field clear;
// no slot, another day or company, or no file is ZV_ENOENT; a folder without its lock file
// gets none; and while a writer holds the lock the read is not taken (ZV_EBUSY).
TEST_F(JournalRecord, AReaderOfTheGroupReadsARecordWithoutTheLockAndMakesNothing) {
    define_module();
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    std::string locked(kMain, '\0');
    std::string compl_read(kCompl, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, locked.data(), compl_read.data(), "150001",
                            "0315"),
              ZV_OK);
    const std::filesystem::path trava = root_ / "log/empresas/EMP00002/.trava";
    ASSERT_TRUE(std::filesystem::remove(trava));
    struct Case {
        const char* what;
        const char* company;
        const char* nsu;
        const char* date;
        int32_t expected;
    };
    const Case cases[] = {
        {"the NSU given", "EMP00002", "150001", "0315", ZV_OK},
        {"an NSU past the file", "EMP00002", "150002", "0315", ZV_ENOENT},
        {"the header slot", "EMP00002", "150000", "0315", ZV_ENOENT},
        {"a day without files", "EMP00002", "160001", "0316", ZV_ENOENT},
        {"a company without files", "EMP00009", "150001", "0315", ZV_ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string read(kMain, 'x');
        EXPECT_EQ(ZV_LogLeSemTrava(c.company, nullptr, read.data(), c.nsu, c.date), c.expected);
        EXPECT_EQ(read, c.expected == ZV_OK ? locked : std::string(kMain, '\0'));
    }
    EXPECT_FALSE(std::filesystem::exists(trava));
    EXPECT_FALSE(std::filesystem::exists(root_ / "log/empresas/EMP00009"));

    // A writer at work: its lock of the folder's lock file keeps every round from agreeing.
    std::string again(kMain, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, again.data(), compl_read.data(), "150001",
                            "0315"),
              ZV_OK);
    zvtest::ByteZeroHolder holder(root_ / "log/empresas/EMP00002/LOG_0315.265");
    ASSERT_TRUE(holder.locked());
    std::string read(kMain, '\0');
    EXPECT_EQ(ZV_LogLeSemTrava("EMP00002", nullptr, read.data(), "150001", "0315"), ZV_EBUSY);
}

// The day's files of a company as a reader must leave them: the entries of the folder (lock
// file included), and the bytes and modification time of each.
struct EstadoDoDia {
    std::vector<std::string> entradas;

    static EstadoDoDia de(const std::string& pasta) {
        EstadoDoDia e;
        for (const auto& entrada : std::filesystem::directory_iterator(pasta)) {
            struct stat st {};
            lstat(entrada.path().c_str(), &st);
            std::string linha = entrada.path().filename().string() + " " +
                                std::to_string(st.st_mtim.tv_sec) + "." +
                                std::to_string(st.st_mtim.tv_nsec) + " ";
            if (S_ISREG(st.st_mode)) linha += zvtest::file_bytes(entrada.path().string());
            e.entradas.push_back(linha);
        }
        std::sort(e.entradas.begin(), e.entradas.end());
        return e;
    }
    bool operator==(const EstadoDoDia& outro) const { return entradas == outro.entradas; }
};

// Sets the modification time of the day's files of pasta to quando (seconds since 1970).
void envelhece(const std::string& pasta, int64_t quando) {
    const struct timespec tempos[2] = {{static_cast<time_t>(quando), 0},
                                       {static_cast<time_t>(quando), 0}};
    for (const char* nome : {"/LOG_0315.265", "/EXT_0315.265"})
        ASSERT_EQ(utimensat(AT_FDCWD, (pasta + nome).c_str(), tempos, 0), 0) << nome;
}

// relkorvo reads a record of the switch's journal as the service (or root) and as a member of
// the root's group (a forked child of a free uid), with the chronological skip on and off, the
// day's files last written hours before the read: the record is found, the same as the
// locking read gives, and the folder's entries, the files' bytes and their modification times
// stay as they were (no header rewritten, no lock file made). Once the writer has skipped (an
// insert after the idle hours), the reader finds what the writer finds: the new record, and
// the one below the moved base, unchanged.
TEST_F(JournalRecord, AReadWithTheChronologicalSkipOnMovesNothingAndFindsTheRecord) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    struct Case {
        const char* what;
        const char* company;
        bool skip;
        bool member;
    };
    const Case cases[] = {
        {"skip off, the service", "EMP00011", false, false},
        {"skip on, the service", "EMP00012", true, false},
        {"skip off, a member", "EMP00013", false, true},
        {"skip on, a member", "EMP00014", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef __SANITIZE_THREAD__
        // The member's read runs in a forked child of a process the file pool's thread runs in.
        if (c.member) continue;
#endif
        clock_.set(kMoment);
        write_config("conflog.ini", std::string("[LogFlex]\nHabilitaModoTronco=0\n"
                                                "HabilitaModo500K=1\nHabilitaSkipCronico=") +
                                        (c.skip ? "1" : "0") + "\nIntervaloHorasSkipCronico=1\n");
        define_module();
        std::string record = trn_record(c.company);
        std::string complementary(kCompl, 'c');
        ASSERT_EQ(insert(c.company, record, &complementary), ZV_OK);
        const std::string nsu(record.c_str());
        std::string locked(kMain, '\0');
        std::string locked_compl(kCompl, '\0');
        ASSERT_EQ(ZV_LogLeCache(c.company, nullptr, locked.data(), locked_compl.data(),
                                nsu.c_str(), "0315"),
                  ZV_OK);
        const std::string pasta = root_ / ("log/empresas/" + std::string(c.company));
        ASSERT_TRUE(std::filesystem::remove(pasta + "/.trava"));
        // Written at 10:20:30; read two hours later, past the hour of the skip.
        ASSERT_NO_FATAL_FAILURE(envelhece(pasta, kMoment));
        clock_.set(kMoment + 2 * 3600);
        const EstadoDoDia antes = EstadoDoDia::de(pasta);
        if (c.member) {
            const int lido = zvtest::run_as_member(zvtest::group_of(root_.path()), [&] {
                std::string read(kMain, 'x');
                const int32_t rc = ZV_LogLeSemTrava(c.company, nullptr, read.data(),
                                                    nsu.c_str(), "0315");
                if (rc != ZV_OK) return 10 + rc;
                return read == locked ? 0 : 1;
            });
            EXPECT_EQ(lido, 0);
        } else {
            std::string read(kMain, 'x');
            EXPECT_EQ(ZV_LogLeSemTrava(c.company, nullptr, read.data(), nsu.c_str(), "0315"),
                      ZV_OK);
            EXPECT_TRUE(read == locked);
        }
        EXPECT_TRUE(EstadoDoDia::de(pasta) == antes);
        if (!c.skip || c.member) continue;

        // The writer's next insert skips: its record lies above the moved base, the first one
        // below it, and both are found by the writer and the reader alike.
        std::string later = trn_record(c.company, 's');
        ASSERT_EQ(insert(c.company, later, &complementary), ZV_OK);
        const std::string later_nsu(later.c_str());
        EXPECT_GT(std::stoul(later_nsu), std::stoul(nsu) + 1);
        std::string read(kMain, 'x');
        EXPECT_EQ(ZV_LogLeSemTrava(c.company, nullptr, read.data(), later_nsu.c_str(), "0315"),
                  ZV_OK);
        std::string read_locked(kMain, '\0');
        EXPECT_EQ(ZV_LogLeCache(c.company, nullptr, read_locked.data(), nullptr,
                                later_nsu.c_str(), "0315"),
                  ZV_OK);
        EXPECT_TRUE(read == read_locked);
        const EstadoDoDia depois_do_skip = EstadoDoDia::de(pasta);
        EXPECT_EQ(ZV_LogLeSemTrava(c.company, nullptr, read.data(), nsu.c_str(), "0315"),
                  ZV_OK);
        EXPECT_TRUE(read == locked);
        EXPECT_TRUE(EstadoDoDia::de(pasta) == depois_do_skip);
        std::string read_compl(kCompl, '\0');
        EXPECT_EQ(ZV_LogLeCache(c.company, nullptr, read.data(), read_compl.data(), nsu.c_str(),
                                "0315"),
                  ZV_OK);
        EXPECT_TRUE(read == locked);
        EXPECT_TRUE(read_compl == locked_compl);
    }
}

// With the chronological skip on, two idle spells move the base forward twice: the day's
// records lie in three runs, each above the base of its time, with the slots the skips passed
// over between them. Every record keeps its NSU and is found by it, by the locking read, the
// reader's unlocked read and the slot check, rewritten in place, and listed by the searches in
// both directions; each slot the skips passed over is no record for any of them, and a rewrite
// of its NSU writes nothing. After a restart (the header read again, its base the one the
// second skip wrote) the same holds, and the next insert takes the slot after the last record.
TEST_F(JournalRecord, EveryRecordOfTheDayIsFoundByItsNsuAcrossChronologicalSkips) {
    const char* company = "EMP00021";
    write_config(std::string(company) + ".cnf", "record");  // a company the scan lists
    write_config("conflog.ini", "[LogFlex]\nHabilitaModoTronco=0\nHabilitaModo500K=1\n"
                                "HabilitaSkipCronico=1\nIntervaloHorasSkipCronico=1\n");
    define_module();
    const std::string pasta = root_ / ("log/empresas/" + std::string(company));
    const std::string log_path = pasta + "/LOG_0315.265";

    struct Guardado {
        std::string nsu;
        std::string main;
        std::string compl_;
    };
    std::vector<Guardado> records;
    const auto insere = [&](char fill) {
        std::string record = trn_record(company, fill);
        std::string complementary(kCompl, fill);
        ASSERT_EQ(insert(company, record, &complementary), ZV_OK);
        records.push_back({std::string(record.c_str()), record, complementary});
    };
    const auto nsu_de = [](uint32_t value) {
        char text[8];
        std::snprintf(text, sizeof text, "%06u", value);
        return std::string(text);
    };
    const auto valor = [](const std::string& nsu) {
        return static_cast<uint32_t>(std::stoul(nsu));
    };
    // size bytes of the LOG file at offset (fewer at its end): the file is tens of megabytes
    // long once the skips passed over their slots.
    const auto trecho = [&](int64_t offset, size_t size) {
        std::string bytes(size, '\0');
        const int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? pread(fd, bytes.data(), size, offset) : -1;
        if (fd >= 0) close(fd);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    };
    const auto base_no_cabecalho = [&] { return le32(trecho(0, 120), 35); };

    // Three records at 10:20:30, three more after two idle hours, one more after two more.
    for (char fill : {'a', 'b', 'c'}) ASSERT_NO_FATAL_FAILURE(insere(fill));
    ASSERT_EQ(base_no_cabecalho(), 0u);
    ASSERT_NO_FATAL_FAILURE(envelhece(pasta, kMoment));
    clock_.set(kMoment + 2 * 3600);
    for (char fill : {'d', 'e', 'f'}) ASSERT_NO_FATAL_FAILURE(insere(fill));
    const uint32_t primeira_base = base_no_cabecalho();
    ASSERT_NO_FATAL_FAILURE(envelhece(pasta, kMoment + 2 * 3600));
    clock_.set(kMoment + 4 * 3600);
    ASSERT_NO_FATAL_FAILURE(insere('g'));
    const uint32_t segunda_base = base_no_cabecalho();

    // Each run begins after the base of its time: NSU = index + offset, and the first record
    // of the day has index 1.
    const uint32_t offset = valor(records[0].nsu) - 1;
    ASSERT_GT(primeira_base, 3u);
    EXPECT_EQ(valor(records[3].nsu), offset + primeira_base + 1);
    ASSERT_GT(segunda_base, primeira_base + 3);
    EXPECT_EQ(valor(records[6].nsu), offset + segunda_base + 1);
    // The slots the skips passed over, on both sides of each base.
    const std::vector<std::string> lacunas = {
        nsu_de(valor(records[2].nsu) + 1), nsu_de(offset + primeira_base),
        nsu_de(valor(records[5].nsu) + 1), nsu_de(offset + segunda_base)};

    const auto confere = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const Guardado& r : records) {
            SCOPED_TRACE(r.nsu);
            std::string main(kMain, 'x');
            std::string compl_(kCompl, 'x');
            ASSERT_EQ(ZV_LogLeCache(company, nullptr, main.data(), compl_.data(), r.nsu.c_str(),
                                    "0315"),
                      ZV_OK);
            // As given, but for the complementary index the journal keeps in the stored copy.
            std::string esperado = r.main;
            std::memcpy(&esperado[TRN_OFFSET_INDICE_COMPL], &main[TRN_OFFSET_INDICE_COMPL], 4);
            EXPECT_TRUE(main == esperado);
            EXPECT_TRUE(compl_ == r.compl_);
            std::string unlocked(kMain, 'x');
            EXPECT_EQ(ZV_LogLeSemTrava(company, nullptr, unlocked.data(), r.nsu.c_str(), "0315"),
                      ZV_OK);
            EXPECT_TRUE(unlocked == main);
            EXPECT_EQ(ZV_LogNsuNoArquivo(company, nullptr, r.nsu.c_str(), "0315"), ZV_OK);
        }
        for (const std::string& lacuna : lacunas) {
            SCOPED_TRACE("no record at " + lacuna);
            const int64_t lugar =
                static_cast<int64_t>(valor(lacuna) - offset) * static_cast<int64_t>(kMain);
            const int64_t tamanho = static_cast<int64_t>(std::filesystem::file_size(log_path));
            std::string main(kMain, 'x');
            EXPECT_EQ(ZV_LogLeCache(company, nullptr, main.data(), nullptr, lacuna.c_str(),
                                    "0315"),
                      ZV_EACCES);
            EXPECT_EQ(main, std::string(kMain, '\0'));
            EXPECT_EQ(ZV_LogLeSemTrava(company, nullptr, main.data(), lacuna.c_str(), "0315"),
                      ZV_ENOENT);
            EXPECT_EQ(ZV_LogNsuNoArquivo(company, nullptr, lacuna.c_str(), "0315"), ZV_ENOENT);
            const std::string outro = trn_record(company, 'z');
            EXPECT_NE(ZV_LogGravaCache(company, nullptr, outro.data(), nullptr,
                                       lacuna.c_str(), "0315", 0),
                      ZV_OK);
            EXPECT_EQ(trecho(lugar, kMain), std::string(kMain, '\0')) << "a passed slot written";
            EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(log_path)), tamanho);
        }
        // Both directions list every record once, in slot order, and nothing else.
        for (int32_t direcao : {BUSCA_LOG_FRENTE, BUSCA_LOG_TRAS}) {
            SCOPED_TRACE(direcao);
            std::vector<std::string> listados;
            BuscaLog* busca = nullptr;
            ASSERT_EQ(ZV_LogIniciaBusca(&busca, company, nullptr, "0315", nullptr, direcao),
                      ZV_OK);
            std::string main(kMain, '\0');
            while (ZV_LogLeBusca(busca, main.data(), nullptr) == ZV_OK)
                listados.push_back(std::string(main.c_str()));
            ZV_LogFinalizaBusca(&busca);
            std::vector<std::string> esperados;
            for (const Guardado& r : records) esperados.push_back(r.nsu);
            if (direcao == BUSCA_LOG_TRAS) std::reverse(esperados.begin(), esperados.end());
            EXPECT_EQ(listados, esperados);
        }
        // The scan (the start-up pass's) visits every record once, newest first, in lots.
        static std::vector<std::string> varridos;
        varridos.clear();
        ASSERT_EQ(ZV_LogVarreTudo(
                      0,
                      [](void* registro, void*, const char*) -> int32_t {
                          varridos.push_back(std::string(static_cast<const char*>(registro), 6));
                          return 0;
                      },
                      nullptr, nullptr, 0),
                  ZV_OK);
        std::vector<std::string> do_mais_novo;
        for (const Guardado& r : records) do_mais_novo.insert(do_mais_novo.begin(), r.nsu);
        EXPECT_EQ(varridos, do_mais_novo);
        // A forward search from a record before the first skip goes on across both.
        BuscaLog* busca = nullptr;
        ASSERT_EQ(ZV_LogIniciaBusca(&busca, company, nullptr, "0315", records[1].nsu.c_str(),
                                    BUSCA_LOG_FRENTE),
                  ZV_OK);
        std::string main(kMain, '\0');
        size_t vistos = 0;
        while (ZV_LogLeBusca(busca, main.data(), nullptr) == ZV_OK) ++vistos;
        ZV_LogFinalizaBusca(&busca);
        EXPECT_EQ(vistos, records.size() - 1);
    };
    ASSERT_NO_FATAL_FAILURE(confere("after the skips"));

    // A rewrite of a record from before the skips lands in its own slot.
    Guardado& antigo = records[1];
    antigo.main = trn_record(company, 'B');
    std::memcpy(&antigo.main[TRN_OFFSET_NSU], antigo.nsu.c_str(), 7);
    antigo.compl_ = std::string(kCompl, 'B');
    ASSERT_EQ(ZV_LogGravaCache(company, nullptr, antigo.main.data(), antigo.compl_.data(),
                               antigo.nsu.c_str(), "0315", 0),
              ZV_OK);
    ASSERT_NO_FATAL_FAILURE(confere("after a rewrite"));

    // A restart reads the base from the header: nothing moves, and the next insert follows the
    // last record (the day was written a moment ago: no skip).
    define_module();
    ASSERT_NO_FATAL_FAILURE(confere("after a restart"));
    ASSERT_NO_FATAL_FAILURE(insere('h'));
    EXPECT_EQ(valor(records.back().nsu), valor(records[6].nsu) + 1);
    EXPECT_EQ(base_no_cabecalho(), segunda_base);
    ASSERT_NO_FATAL_FAILURE(confere("after the next insert"));
}

// What a reader finds under a day file's name is read only when it is a regular file there:
// a link to another file (here the day's own, moved to a folder only root may read) is not
// followed, and a FIFO the service put there neither holds the read nor is read. Run as root
// on a product root the service owns, a link in a folder's place leads root nowhere the
// service could not go itself. Each answers "no such record", and the read returns at once.
TEST_F(JournalRecord, AReaderOpensTheDayFilesAsRegularFilesOnlyAndAsTheRootsOwner) {
    define_module();
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    const std::string nsu(record.c_str());
    std::string locked(kMain, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, locked.data(), nullptr, nsu.c_str(), "0315"),
              ZV_OK);
    const auto le = [&](int32_t expected) {
        std::string read(kMain, 'x');
        EXPECT_EQ(ZV_LogLeSemTrava("EMP00002", nullptr, read.data(), nsu.c_str(), "0315"),
                  expected);
        EXPECT_TRUE(read == (expected == ZV_OK ? locked : std::string(kMain, '\0')));
    };
    le(ZV_OK);
    const std::string pasta = root_ / "log/empresas/EMP00002";
    const std::string dia = pasta + "/LOG_0315.265";
    const std::string segredo = root_ / "segredo";
    ASSERT_EQ(mkdir(segredo.c_str(), 0700), 0);

    {
        SCOPED_TRACE("a link under the day file's name");
        ASSERT_EQ(rename(dia.c_str(), (segredo + "/LOG_0315.265").c_str()), 0);
        ASSERT_EQ(symlink((segredo + "/LOG_0315.265").c_str(), dia.c_str()), 0);
        le(ZV_ENOENT);
        ASSERT_EQ(unlink(dia.c_str()), 0);
    }
    {
        SCOPED_TRACE("a FIFO under the day file's name");
        ASSERT_EQ(mkfifo(dia.c_str(), 0640), 0);
        std::future<int32_t> leitura = std::async(std::launch::async, [&] {
            std::string read(kMain, 'x');
            return ZV_LogLeSemTrava("EMP00002", nullptr, read.data(), nsu.c_str(), "0315");
        });
        if (leitura.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the held open go (a writer comes and goes), so the test ends.
            const int fd = open(dia.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            ADD_FAILURE() << "the read was held by the FIFO for 20 s";
        }
        EXPECT_EQ(leitura.get(), ZV_ENOENT);
        ASSERT_EQ(unlink(dia.c_str()), 0);
        ASSERT_EQ(rename((segredo + "/LOG_0315.265").c_str(), dia.c_str()), 0);
    }
    {
        SCOPED_TRACE("root on a product root the service owns");
        const uid_t servico = zvtest::free_id(1);
        ASSERT_EQ(chown(root_.path().c_str(), servico, static_cast<gid_t>(-1)), 0);
        le(ZV_OK);
        // The company's folder becomes a link to a folder only root may read.
        ASSERT_EQ(rename(pasta.c_str(), (segredo + "/EMP00002").c_str()), 0);
        ASSERT_EQ(symlink((segredo + "/EMP00002").c_str(), pasta.c_str()), 0);
        le(ZV_ENOENT);
        ASSERT_EQ(chown(root_.path().c_str(), 0, static_cast<gid_t>(-1)), 0);
        le(ZV_OK);
    }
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

TEST_F(JournalRecord, FieldCodesWriteTheContextsNsuDateAndTime) {
    ContextoLog contexto = context("EMP00002", kMoment);
    ZV_StrCopy(contexto.nsu, sizeof(contexto.nsu), "123456");
    struct tm utc {};
    const time_t now = static_cast<time_t>(kMoment);
    gmtime_r(&now, &utc);
    char utc_time[8];
    char utc_stamp[12];
    std::strftime(utc_time, sizeof(utc_time), "%H%M%S", &utc);
    std::strftime(utc_stamp, sizeof(utc_stamp), "%m%d%H%M%S", &utc);
    struct Case {
        int32_t code;
        std::string expected;
    };
    const Case cases[] = {
        {CAMPO_LOG_NSU, "123456"},
        {CAMPO_LOG_NSU_Z, std::string("123456\0", 7)},
        {CAMPO_LOG_MMDD, "0315"},
        {CAMPO_LOG_MMDD_Z, std::string("0315\0", 5)},
        {CAMPO_LOG_AAMMDD, "260315"},
        {CAMPO_LOG_AAMMDD_Z, std::string("260315\0", 7)},
        {CAMPO_LOG_AAAAMMDD, "20260315"},
        {CAMPO_LOG_AAAAMMDD_Z, std::string("20260315\0", 9)},
        {CAMPO_LOG_HHMMSS, "102030"},
        {CAMPO_LOG_HHMMSS_Z, std::string("102030\0", 7)},
        {CAMPO_LOG_MMDDHHMMSS, "0315102030"},
        {CAMPO_LOG_AAAA_Z, std::string("2026\0", 5)},
        {CAMPO_LOG_HHMMSS_UTC, utc_time},
        {CAMPO_LOG_HHMMSS_UTC_Z, std::string(utc_time, 7)},
        {CAMPO_LOG_MMDDHHMMSS_UTC, utc_stamp},
        {CAMPO_LOG_NSU_BCD, "\x12\x34\x56"},
        {CAMPO_LOG_MMDD_BCD, "\x03\x15"},
        {CAMPO_LOG_HHMMSS_BCD, "\x10\x20\x30"},
        {CAMPO_LOG_MMDDHHMMSS_BCD, "\x03\x15\x10\x20\x30"},
        {CAMPO_LOG_NSU_BASE36, "2N9C"},
        {CAMPO_LOG_NSU_BASE36_Z, std::string("2N9C\0", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string out(16, '#');
        const CampoLog campos[] = {{c.code, out.data()}, {CAMPO_LOG_FIM, nullptr}};
        PreencheCamposLog(&contexto, campos);
        EXPECT_EQ(out, c.expected + std::string(16 - c.expected.size(), '#'));
    }
}

TEST_F(JournalRecord, NsusGoToBase36AndBack) {
    struct Case {
        const char* nsu;
        const char* base36;
    };
    const Case cases[] = {{"123456", "2N9C"}, {"000042", "0016"}, {"999999", "LFLR"},
                          {"000000", "0000"}};
    for (const Case& c : cases) {
        char base36[5];
        char nsu[7];
        NsuParaBase36(c.nsu, base36);
        EXPECT_STREQ(base36, c.base36);
        Base36ParaNsu(c.base36, nsu);
        EXPECT_STREQ(nsu, c.nsu);
    }
    char out[7];
    NsuParaBase36("12x456", out);
    EXPECT_STREQ(out, "0000");
    Base36ParaNsu("2n9c", out);
    EXPECT_STREQ(out, "123456");
    Base36ParaNsu("ZZZZ", out);  // beyond six digits
    EXPECT_STREQ(out, "000000");
}

TEST_F(JournalRecord, TheCompareFindsARecordChangedOnDisk) {
    write_config("conflog.ini", "[Geral]\r\nComparaRegistroGravado=1\r\n");
    define_module();
    fwtest::SinkRecording sink;
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    std::string read(kMain, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), nullptr, "150001", nullptr), ZV_OK);
    // Rewrites with and without the complementary record read back as written.
    ASSERT_EQ(ZV_LogGravaCache("EMP00002", nullptr, read.data(), nullptr, "150001", nullptr, 0),
              ZV_OK);
    ASSERT_EQ(ZV_LogGravaCache("EMP00002", nullptr, read.data(), complementary.data(), "150001",
                               nullptr, 0),
              ZV_OK);
    EXPECT_EQ(zvtest::message_count("Comparacao"), 0u);

    const std::string log = root_ / "log/empresas/EMP00002/LOG_0315.265";
    const std::string ext = root_ / "log/empresas/EMP00002/EXT_0315.265";
    ContextoLog* contexto = nullptr;
    ASSERT_EQ(PreparaContextoLog(&contexto, "EMP00002", nullptr, nullptr, 0), ZV_OK);
    ZV_StrCopy(contexto->nsu, sizeof(contexto->nsu), "150001");
    DefinicaoArquivoLog definicao;
    ASSERT_EQ(ObtemDefinicaoArquivo(contexto, &definicao), ZV_OK);
    ASSERT_EQ(AbreArquivosLog(contexto, &definicao, 0), ZV_OK);
    struct Case {
        bool main;
        bool complementary;
        int32_t inserted;
        const char* message;
    };
    const Case cases[] = {
        {true, false, 0,
         "Comparacao de registros gravados da Log principal falhou por estarem diferentes"},
        {false, true, 1,
         "Comparacao de registros inseridos da Log complementar falhou por estarem diferentes"},
        {true, true, 0,
         "Comparacao de registros gravados das duas Logs falharam por estarem diferentes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_EQ(GravaRegistroLog(contexto, &definicao, read.data(), complementary.data(), 1),
                  ZV_OK);
        if (c.main) patch_file(log, kMain + 300, "X");
        if (c.complementary) patch_file(ext, kCompl + 3, "X");
        fwtest::Messages().clear();
        EXPECT_EQ(ComparaRegistroRecemGravado(contexto, &definicao, c.inserted), ZV_EFAULT);
        EXPECT_EQ(zvtest::message_count(c.message), 1u);
    }
    LiberaContextoLog(&contexto);
}

TEST_F(JournalRecord, TheExportListCutsPiecesToTheComplementaryRecord) {
    define_module();
    const ConfiguracaoLog& c = *ObtemConfiguracaoLog();
    auto pieces = [&c] {
        std::vector<std::pair<int32_t, int32_t>> list;
        for (int32_t i = 0; i < c.pedacos_exportacao; ++i)
            list.emplace_back(c.exportacao_offset[i], c.exportacao_tamanho[i]);
        return list;
    };
    using List = std::vector<std::pair<int32_t, int32_t>>;
    const PedacoExportacao one[] = {{15, 100}, {0, 0}};
    EXPECT_EQ(ZV_LogDefineExportacaoV(10, one), ZV_OK);
    EXPECT_EQ(pieces(), (List{{0, 10}, {15, 26}}));
    EXPECT_EQ(ZV_LogDefineExportacao(5, 1, 2, 40, 9, 0), ZV_OK);
    EXPECT_EQ(pieces(), (List{{0, 5}, {1, 2}, {40, 1}}));

    // A refused piece does not stop the list; the first failure is the result.
    const PedacoExportacao bad[] = {{-1, 5}, {41, 1}, {20, 5}, {3, 0}, {0, 0}};
    EXPECT_EQ(ZV_LogDefineExportacaoV(0, bad), ZV_EINVAL);
    EXPECT_EQ(pieces(), (List{{20, 5}}));

    std::vector<PedacoExportacao> many;
    for (int32_t i = 1; i <= 50; ++i) many.push_back({i % 40 + 1, 1});
    many.push_back({0, 0});
    EXPECT_EQ(ZV_LogDefineExportacaoV(1, many.data()), ZV_ENOBUFS);
    EXPECT_EQ(c.pedacos_exportacao, LOG_MAX_PEDACOS_EXPORTACAO);
}

TEST_F(JournalRecord, TheEstablishmentMapHoldsTheLastCompany) {
    char company[9] = "x";
    EXPECT_EQ(ObtemEmpresaViaEstab(company, "LOJA1"), ZV_ENOENT);
    define_module();
    EXPECT_EQ(InsereEmpresaEstab("EMP00002", "LOJA1"), ZV_OK);
    ASSERT_EQ(ObtemEmpresaViaEstab(company, "loja1"), ZV_OK);
    EXPECT_STREQ(company, "EMP00002");
    EXPECT_EQ(InsereEmpresaEstab("emp00002", "0LOJA1"), ZV_OK);  // the same, case-blind
    EXPECT_EQ(InsereEmpresaEstab("EMP00004", "LOJA1"), ZV_EEXIST);
    ASSERT_EQ(ObtemEmpresaViaEstab(company, "LOJA1"), ZV_OK);
    EXPECT_STREQ(company, "EMP00004");
    EXPECT_EQ(InsereEmpresaEstab("EMP2", "LOJA2"), ZV_OK);
    ASSERT_EQ(ObtemEmpresaViaEstab(company, "LOJA2"), ZV_OK);
    EXPECT_STREQ(company, "0000EMP2");
    EXPECT_EQ(ObtemEmpresaViaEstab(company, "LOJA9"), ZV_ENOENT);
    EXPECT_STREQ(company, "");
    EXPECT_EQ(ObtemEmpresaViaEstab(company, ""), ZV_ENOENT);
    EXPECT_EQ(InsereEmpresaEstab("", "LOJA3"), ZV_EINVAL);
    EXPECT_EQ(InsereEmpresaEstab("EMP00002", ""), ZV_EINVAL);

    // A read through the map.
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    EXPECT_EQ(InsereEmpresaEstab("EMP00002", "LOJA1"), ZV_EEXIST);
    std::string read(kMain, 'x');
    ASSERT_EQ(ZV_LogLeCacheEstab("LOJA1", nullptr, read.data(), nullptr, "150001", nullptr), ZV_OK);
    EXPECT_EQ(read.substr(TRN_OFFSET_EMPRESA, 8), "EMP00002");
    EXPECT_EQ(ZV_LogLeCacheEstab("LOJA9", nullptr, read.data(), nullptr, "150001", nullptr),
              ZV_ENOENT);
    EXPECT_EQ(read, std::string(kMain, '\0'));
}

TEST_F(JournalRecord, InsertsAndRewritesAreHandedToTheMirror) {
    write_config("korvo.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n");
    define_module();
    std::string first = trn_record("EMP00001");
    std::string third = trn_record("EMP00003");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00001", first, &complementary), ZV_OK);
    ASSERT_EQ(insert("EMP00003", third, &complementary, nullptr, LOG_FLAG_EMPRESA_NO_ESPELHO),
              ZV_OK);
    std::string read(kMain, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00001", nullptr, read.data(), nullptr, "150001", nullptr), ZV_OK);
    ASSERT_EQ(ZV_LogGravaCache("EMP00001", nullptr, read.data(), nullptr, "150001", nullptr, 0),
              ZV_OK);

    const std::string mirror = bytes("espelho.log/20260315.log");
    const std::string stored = slot(bytes("log/grupos/GRP001/LOG_0315.265"), 1, kMain);
    struct Expected {
        uint16_t operation;
        std::string company;
        const char* nsu;
    };
    const Expected expected[] = {{0, std::string("GRP001\0\0", 8), "150001"},
                                 {0, "EMP00003", "150002"},
                                 {1, std::string("GRP001\0\0", 8), "150001"}};
    size_t at = 0;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.nsu);
        ASSERT_LE(at + 68, mirror.size());
        uint16_t length = 0;
        uint16_t operation = 0;
        uint16_t network = 0;
        ZV_GetLe16(&length, mirror.data() + at);
        ZV_GetLe16(&operation, mirror.data() + at + 4);
        ZV_GetLe16(&network, mirror.data() + at + 8);
        EXPECT_EQ(length, 66 + kMain + kCompl);
        EXPECT_EQ(operation, e.operation);
        EXPECT_EQ(network, 265);
        EXPECT_EQ(mirror.substr(at + 46, 8), "20260315");
        EXPECT_EQ(mirror.substr(at + 54, 8), e.company);
        EXPECT_EQ(mirror.substr(at + 62, 6), e.nsu);
        EXPECT_EQ(mirror.substr(at + 68 + kMain, kCompl), complementary);
        at += 2 + length;
    }
    EXPECT_EQ(at, mirror.size());
    // The records go as stored: scrambled field and complementary index included.
    EXPECT_EQ(mirror.substr(68, kMain), stored);
    EXPECT_EQ(mirror.substr(2 * (68 + kMain + kCompl) + 68, kMain), stored);
}

// Several threads insert into two companies' files at once: each file's records reach the
// mirror in NSU order, none missing.
TEST_F(JournalRecord, RecordsOfSeveralThreadsReachTheMirrorInNsuOrderPerFile) {
    write_config("korvo.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n");
    define_module();
    constexpr int kThreads = 4;
    constexpr int kEach = 30;
    const char* const companies[2] = {"EMP00002", "EMP00004"};
    {
        std::vector<std::unique_ptr<zvtest::RuntimeThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.push_back(std::make_unique<zvtest::RuntimeThread>([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const char* company = companies[(t + i) % 2];
                    std::string record = trn_record(company);
                    std::string complementary(kCompl, 'c');
                    ASSERT_EQ(insert(company, record, &complementary), ZV_OK);
                }
            }));
        }
    }
    const std::string mirror = bytes("espelho.log/20260315.log");
    std::vector<std::string> nsus[2];
    for (size_t at = 0; at + 68 <= mirror.size();) {
        uint16_t length = 0;
        ZV_GetLe16(&length, mirror.data() + at);
        const std::string company = mirror.substr(at + 54, 8);
        nsus[company == companies[0] ? 0 : 1].push_back(mirror.substr(at + 62, 6));
        at += 2 + length;
    }
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(companies[c]);
        ASSERT_EQ(nsus[c].size(), static_cast<size_t>(kThreads * kEach / 2));
        for (size_t i = 0; i < nsus[c].size(); ++i) {
            char expected[8];
            std::snprintf(expected, sizeof(expected), "%06zu", 150001 + i);
            EXPECT_EQ(nsus[c][i], expected);
        }
    }
}

// The path-check clock of the file pool, moved by the test.
int64_t g_check_ms = 1000000;
int64_t check_clock() { return g_check_ms; }

// Another program puts a new file pair in place of the day's pair between two inserts. A pair
// removed is seen at the next insert; a pair renamed away is still written until the path check
// is due, and never again once it was seen.
TEST_F(JournalRecord, APairReplacedBehindThePoolIsTakenUpByTheNextInsertAfterTheCheck) {
    define_module();
    const ZV_FilePoolClock previous = ZV_FilePoolSetCheckClock(check_clock);
    const std::string log = root_ / "log/empresas/EMP00002/LOG_0315.265";
    const std::string ext = root_ / "log/empresas/EMP00002/EXT_0315.265";
    struct Case {
        const char* name;
        bool removed;           // removed (else renamed to .old)
        size_t new_after_b;     // slots of the new LOG file after the insert within the window
    };
    const Case cases[] = {{"removed", true, 2}, {"renamed away", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::remove_tree(root_ / "log");
        std::string complementary(kCompl, 'c');
        std::string a = trn_record("EMP00002", 'a');
        ASSERT_EQ(insert("EMP00002", a, &complementary), ZV_OK);
        for (const std::string& path : {log, ext}) {
            if (c.removed) ASSERT_EQ(std::remove(path.c_str()), 0);
            else ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
            zvtest::put_file(path, "");
        }
        std::string b = trn_record("EMP00002", 'b');
        ASSERT_EQ(insert("EMP00002", b, &complementary), ZV_OK);
        EXPECT_EQ(zvtest::file_bytes(log).size(), c.new_after_b * kMain);
        if (!c.removed) {
            EXPECT_EQ(zvtest::file_bytes(log + ".old").size(), 3 * kMain);
            EXPECT_EQ(slot(zvtest::file_bytes(log + ".old"), 2, kMain).substr(0, 6), "150002");
        }

        g_check_ms += LOG_VERIFICA_CAMINHO_MS;
        for (char fill : {'c', 'd'}) {
            std::string record = trn_record("EMP00002", fill);
            ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
        }
        const std::string now = zvtest::file_bytes(log);
        ASSERT_EQ(now.size(), (c.removed ? 4 : 3) * kMain);
        EXPECT_EQ(slot(now, c.removed ? 3 : 2, kMain).substr(kMain - 4), std::string(4, 'd'));
        if (!c.removed) {
            EXPECT_EQ(zvtest::file_bytes(log + ".old").size(), 3 * kMain);
        }
    }
    ZV_FilePoolSetCheckClock(previous);
}

// The clock of the window after which the complementary file's size is asked again, moved by
// the test.
int64_t g_sizes_ms = 0;
int64_t sizes_clock() { return g_sizes_ms; }

// A main record of kMain bytes cannot be written; everything else can.
constexpr auto fail_main_pwrite = zvtest::fail_pwrite_of<kMain>;

// The process remembers the sizes it left a pair with, so that an insert does not ask the
// complementary file for its size while the main file still has the size it was left with. The
// complementary record of the next insert still follows everything the complementary file
// holds when it grew without the main file growing: through a rewrite whose stored link points
// past its end, through an insert of this process whose main record could not be written, or
// through another program (taken up once the window of the size has passed).
TEST_F(JournalRecord, AnInsertsComplementaryRecordFollowsEverythingTheComplementaryFileHolds) {
    define_module();
    const RelogioTamanhosLog previous_clock = DefineRelogioTamanhosLog(sizes_clock);
    const std::string log = root_ / "log/empresas/EMP00002/LOG_0315.265";
    const std::string ext = root_ / "log/empresas/EMP00002/EXT_0315.265";
    struct Case {
        const char* name;
        std::function<void()> grow;   // after the first insert (NSU 150001, complementary slot 1)
        uint32_t expected_slot;       // of the next insert's complementary record
    };
    const Case cases[] = {
        {"a rewrite through a link past the end",
         [&] {
             std::string link(4, '\0');
             ZV_PutLe32(&link[0], 5);
             patch_file(log, kMain + TRN_OFFSET_INDICE_COMPL, link);
             const std::string record = trn_record("EMP00002", 'a');
             const std::string rewritten(kCompl, 'w');
             ASSERT_EQ(ZV_LogGravaCache("EMP00002", nullptr, record.data(), rewritten.data(),
                                        "150001", nullptr, 0),
                       ZV_OK);
             ASSERT_EQ(zvtest::file_bytes(ext).size(), 6 * kCompl);
         },
         6},
        {"an insert whose main record failed",
         [&] {
             const RetentativasLog once{300, 50, 1, 0};
             const RetentativasLog previous = DefineRetentativasLog(&once);
             {
                 zvtest::SyscallsPatch patch;
                 patch->pwrite = fail_main_pwrite;
                 std::string failed = trn_record("EMP00002", 'f');
                 std::string failed_compl(kCompl, 'f');
                 EXPECT_NE(insert("EMP00002", failed, &failed_compl), ZV_OK);
             }
             DefineRetentativasLog(&previous);
             ASSERT_EQ(zvtest::file_bytes(log).size(), 2 * kMain);
             ASSERT_EQ(zvtest::file_bytes(ext).size(), 3 * kCompl);
         },
         3},
        {"another program, once the window has passed",
         [&] {
             std::ofstream(ext, std::ios::binary | std::ios::app) << std::string(kCompl, 'o');
             g_sizes_ms += LOG_VERIFICA_CAMINHO_MS;
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::remove_tree(root_ / "log");
        std::string first = trn_record("EMP00002", 'a');
        std::string first_compl(kCompl, 'a');
        ASSERT_EQ(insert("EMP00002", first, &first_compl), ZV_OK);
        ASSERT_EQ(le32(slot(zvtest::file_bytes(log), 1, kMain), TRN_OFFSET_INDICE_COMPL), 1u);
        c.grow();

        std::string next = trn_record("EMP00002", 'b');
        std::string next_compl(kCompl, 'b');
        ASSERT_EQ(insert("EMP00002", next, &next_compl), ZV_OK);
        EXPECT_EQ(le32(slot(zvtest::file_bytes(log), 2, kMain), TRN_OFFSET_INDICE_COMPL),
                  c.expected_slot);
        EXPECT_EQ(zvtest::file_bytes(ext).size(), (c.expected_slot + 1) * kCompl);
        std::string read(kMain, '\0');
        std::string read_compl(kCompl, '\0');
        ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "150002",
                                nullptr),
                  ZV_OK);
        EXPECT_EQ(read_compl, next_compl);
    }
    DefineRelogioTamanhosLog(previous_clock);
}

TEST_F(JournalRecord, AContextGivenBackComesAgainLikeANewOne) {
    define_module();
    ContextoLog* used = nullptr;
    ASSERT_EQ(PreparaContextoLog(&used, "EMP00001", "LOJA0001", nullptr, 0), ZV_OK);
    std::memset(used->registro, 0xAB, ZV_MemSize(used->registro));
    std::memset(used->registro_compl, 0xCD, ZV_MemSize(used->registro_compl));
    ZV_StrCopy(used->nsu, sizeof(used->nsu), "123456");
    used->indice = 7;
    used->tamanho_log = 99;
    used->empresa_no_espelho = 1;
    LiberaContextoLog(&used);
    EXPECT_EQ(used, nullptr);

    ContextoLog* again = nullptr;
    ASSERT_EQ(PreparaContextoLog(&again, "EMP00002", nullptr, nullptr, 1), ZV_OK);
    EXPECT_STREQ(again->empresa, "EMP00002");
    EXPECT_STREQ(again->estabelecimento, "");
    EXPECT_STREQ(again->nsu, "");
    EXPECT_EQ(again->indice, 0u);
    EXPECT_EQ(again->tamanho_log, 0);
    EXPECT_EQ(again->empresa_no_espelho, 0);
    EXPECT_EQ(again->modo_leitura, 1);
    EXPECT_EQ(again->arquivo_log, nullptr);
    EXPECT_STREQ(again->data_texto, "20260315");
    struct Buffer {
        const uint8_t* bytes;
        size_t module_size;
    };
    for (const Buffer& b : {Buffer{again->registro, kMain}, Buffer{again->registro_compl, kCompl}}) {
        ASSERT_NE(b.bytes, nullptr);
        const size_t size = ZV_MemSize(b.bytes);
        ASSERT_GE(size, b.module_size);
        EXPECT_EQ(std::count(b.bytes, b.bytes + size, 0), static_cast<std::ptrdiff_t>(size));
    }

    // A context taken while another is held is a context of its own.
    ContextoLog* other = nullptr;
    ASSERT_EQ(PreparaContextoLog(&other, "EMP00003", nullptr, nullptr, 0), ZV_OK);
    EXPECT_NE(other, again);
    EXPECT_NE(other->registro, again->registro);
    EXPECT_STREQ(again->empresa, "EMP00002");
    LiberaContextoLog(&other);
    LiberaContextoLog(&again);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(again, nullptr);
}

// ---- A change in one hold (ZV_LogAlteraCache) ---------------------------------------------------

// What a change's routine was given and does: it keeps copies of the buffers it was handed and
// then sets the state and, when asked, the complementary record.
struct Change {
    int calls = 0;
    std::string given;
    std::string given_compl;
    int32_t rewrite = 1;
    uint8_t state = 4;
    char compl_fill = 0;              // 0: the complementary record is left as read
    std::function<void()> meanwhile;  // run inside, while the pair is held

    static int32_t apply(void* registro, void* complementar, void* argumento) {
        auto* c = static_cast<Change*>(argumento);
        ++c->calls;
        c->given.assign(static_cast<const char*>(registro), kMain);
        if (complementar != nullptr)
            c->given_compl.assign(static_cast<const char*>(complementar), kCompl);
        if (c->meanwhile) c->meanwhile();
        static_cast<char*>(registro)[TRN_OFFSET_ESTADO] = static_cast<char>(c->state);
        if (c->compl_fill != 0 && complementar != nullptr)
            std::memset(complementar, c->compl_fill, kCompl);
        return c->rewrite;
    }
};

int32_t change(const char* company, std::string& record, std::string* complementary,
               const char* nsu, const char* date, Change& c, int32_t* rewritten) {
    return ZV_LogAlteraCache(company, nullptr, record.data(),
                             complementary ? complementary->data() : nullptr, nsu, date, 0,
                             Change::apply, &c, rewritten);
}

TEST_F(JournalRecord, AChangeReadsAndRewritesTheRecordInOneHold) {
    write_config("korvo.ini", "[EspelhoLog]\r\nGeraEspelhoLog=1\r\n");
    define_module();
    std::string first = trn_record("EMP00002", 'a');
    std::string first_compl(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", first, &first_compl), ZV_OK);
    std::string second = trn_record("EMP00002", 'b');
    std::string second_compl(kCompl, 'e');
    ASSERT_EQ(insert("EMP00002", second, &second_compl), ZV_OK);
    const std::string log_path = "log/empresas/EMP00002/LOG_0315.265";
    const std::string ext_path = "log/empresas/EMP00002/EXT_0315.265";
    const std::string mirror_path = "espelho.log/20260315.log";

    // The routine gets what a read gives; the rewrite stores what a rewrite stores.
    std::string read(kMain, 'x');
    std::string read_compl(kCompl, 'x');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "150002", "0315"),
              ZV_OK);
    Change c;
    c.compl_fill = 'd';
    std::string record(kMain, 'x');
    std::string complementary(kCompl, 'x');
    int32_t rewritten = -1;
    const size_t mirror_before = bytes(mirror_path).size();
    ASSERT_EQ(change("EMP00002", record, &complementary, "150002", "0315", c, &rewritten), ZV_OK);
    EXPECT_EQ(rewritten, ZV_OK);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.given, read);
    EXPECT_EQ(c.given_compl, read_compl);
    std::string changed = read;
    changed[TRN_OFFSET_ESTADO] = 4;
    EXPECT_EQ(record, changed);  // the caller's buffers hold the record as rewritten
    EXPECT_EQ(complementary, std::string(kCompl, 'd'));

    const std::string log = bytes(log_path);
    const std::string ext = bytes(ext_path);
    ASSERT_EQ(log.size(), 3 * kMain);
    ASSERT_EQ(ext.size(), 3 * kCompl);
    std::string plain = second;
    plain[TRN_OFFSET_ESTADO] = 4;
    EXPECT_EQ(slot(log, 2, kMain), stored_form(plain, 2));
    EXPECT_EQ(slot(ext, 2, kCompl), std::string(kCompl, 'd'));
    EXPECT_EQ(slot(log, 1, kMain), stored_form(first, 1));  // the other pair stays as it was
    EXPECT_EQ(slot(ext, 1, kCompl), first_compl);

    // The mirror gets a rewrite (operation 1) of the stored copies.
    const std::string mirror = bytes(mirror_path);
    ASSERT_EQ(mirror.size(), mirror_before + 2 + 66 + kMain + kCompl);
    const std::string last = mirror.substr(mirror_before);
    uint16_t operation = 0;
    ZV_GetLe16(&operation, last.data() + 4);
    EXPECT_EQ(operation, 1);
    EXPECT_EQ(last.substr(62, 6), "150002");
    EXPECT_EQ(last.substr(68, kMain), slot(log, 2, kMain));
    EXPECT_EQ(last.substr(68 + kMain, kCompl), std::string(kCompl, 'd'));

    // A routine that answers 0 leaves files and mirror as they are.
    Change keep;
    keep.rewrite = 0;
    keep.state = 77;
    ASSERT_EQ(change("EMP00002", record, &complementary, "150002", nullptr, keep, &rewritten),
              ZV_OK);
    EXPECT_EQ(rewritten, ZV_OK);
    EXPECT_EQ(keep.calls, 1);
    EXPECT_EQ(bytes(log_path), log);
    EXPECT_EQ(bytes(ext_path), ext);
    EXPECT_EQ(bytes(mirror_path), mirror);

    // Without a complementary buffer the stored complementary record is kept.
    Change main_only;
    main_only.state = 6;
    ASSERT_EQ(change("EMP00002", record, nullptr, "150001", nullptr, main_only, &rewritten), ZV_OK);
    EXPECT_EQ(rewritten, ZV_OK);
    EXPECT_EQ(main_only.given_compl, "");
    std::string plain_first = first;
    plain_first[TRN_OFFSET_ESTADO] = 6;
    EXPECT_EQ(slot(bytes(log_path), 1, kMain), stored_form(plain_first, 1));
    EXPECT_EQ(slot(bytes(ext_path), 1, kCompl), first_compl);
}

TEST_F(JournalRecord, AChangeRefusesWhatAReadRefusesAndCreatesNothing) {
    define_module();
    std::string record = trn_record("EMP00001");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00001", record, &complementary), ZV_OK);
    const std::string log = bytes("log/grupos/GRP001/LOG_0315.265");
    const std::string ext = bytes("log/grupos/GRP001/EXT_0315.265");
    struct Case {
        const char* what;
        const char* company;
        const char* nsu;
        const char* date;
        int32_t expected;
    };
    const Case cases[] = {
        {"an NSU of another day", "EMP00001", "160001", "0315", ZV_EACCES},
        {"an NSU past the file", "EMP00001", "150002", "0315", ZV_EACCES},
        {"another company's record of the group file", "EMP00003", "150001", "0315", ZV_ENOENT},
        {"a day without files", "EMP00001", "160001", "0316", ZV_EINVAL},
        {"a company without files", "EMP00002", "150001", "0315", ZV_EINVAL},
        {"a bad date", "EMP00001", "150001", "1315", ZV_EINVAL},
        {"no company", nullptr, "150001", nullptr, ZV_EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Change never;
        std::string read(kMain, 'x');
        std::string read_compl(kCompl, 'x');
        int32_t rewritten = -1;
        EXPECT_EQ(ZV_LogAlteraCache(c.company, nullptr, read.data(), read_compl.data(), c.nsu,
                                    c.date, 0, Change::apply, &never, &rewritten),
                  c.expected);
        EXPECT_EQ(never.calls, 0);
        EXPECT_EQ(rewritten, ZV_OK);
        EXPECT_EQ(read, std::string(kMain, '\0'));
        EXPECT_EQ(read_compl, std::string(kCompl, '\0'));
    }
    EXPECT_EQ(bytes("log/grupos/GRP001/LOG_0315.265"), log);
    EXPECT_EQ(bytes("log/grupos/GRP001/EXT_0315.265"), ext);
    EXPECT_EQ(zvtest::dir_entries(root_ / "log"), std::vector<std::string>{"grupos"});
    // The folder's lock file stays, the switch's processes lock the pair in it.
    EXPECT_EQ(zvtest::dir_entries(root_ / "log/grupos/GRP001"),
              (std::vector<std::string>{".trava", "EXT_0315.265", "LOG_0315.265"}));

    // A pair removed behind the pool is not made again.
    for (const char* name : {"LOG_0315.265", "EXT_0315.265"})
        ASSERT_EQ(std::remove((root_ / (std::string("log/grupos/GRP001/") + name)).c_str()), 0);
    Change never;
    std::string read(kMain, 'x');
    const int32_t a_read = ZV_LogLeCache("EMP00001", nullptr, read.data(), nullptr, "150001", nullptr);
    EXPECT_NE(a_read, ZV_OK);
    EXPECT_EQ(ZV_LogAlteraCache("EMP00001", nullptr, read.data(), nullptr, "150001", nullptr, 0,
                                Change::apply, &never, nullptr),
              a_read);
    EXPECT_EQ(never.calls, 0);
    EXPECT_EQ(zvtest::dir_entries(root_ / "log/grupos/GRP001"), std::vector<std::string>{".trava"});
    EXPECT_EQ(ZV_LogAlteraCache("EMP00001", nullptr, read.data(), nullptr, "150001", nullptr, 0,
                                nullptr, nullptr, nullptr),
              ZV_EINVAL);
}

// A complementary record of kCompl bytes cannot be written; everything else can.
constexpr auto fail_compl_pwrite = zvtest::fail_pwrite_of<kCompl>;

// The rewrite of a change fails as a rewrite would: the read's result stays 0, the rewrite's
// code comes back apart, and what was not written is not in the files.
TEST_F(JournalRecord, AChangeWhoseRewriteFailsAnswersTheRewritesCode) {
    define_module();
    const std::string log_path = "log/empresas/EMP00002/LOG_0315.265";
    const std::string ext_path = "log/empresas/EMP00002/EXT_0315.265";
    struct Case {
        const char* what;
        ssize_t (*pwrite)(int, const void*, size_t, off_t);
        bool main_written;
        bool compl_written;
    };
    const Case cases[] = {
        {"the main record's write", fail_main_pwrite, false, true},
        {"the complementary record's write", fail_compl_pwrite, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zvtest::remove_tree(root_ / "log");
        std::string record = trn_record("EMP00002");
        std::string complementary(kCompl, 'c');
        ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
        const std::string log = bytes(log_path);
        const std::string ext = bytes(ext_path);

        // The same failure in a rewrite, for the code it answers.
        int32_t rewrite_code = ZV_OK;
        std::string read(kMain, '\0');
        std::string read_compl(kCompl, '\0');
        ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), read_compl.data(), "150001",
                                nullptr),
                  ZV_OK);
        {
            zvtest::SyscallsPatch patch;
            patch->pwrite = c.pwrite;
            // A complementary record other than the stored one, so that both files are written.
            std::string other(kCompl, 'd');
            rewrite_code = ZV_LogGravaCache("EMP00002", nullptr, read.data(), other.data(),
                                            "150001", nullptr, 0);
        }
        ASSERT_NE(rewrite_code, ZV_OK);
        ASSERT_EQ(bytes(log_path), log);

        Change c4;
        c4.compl_fill = 'd';
        int32_t rewritten = ZV_OK;
        int32_t result = ZV_OK;
        {
            zvtest::SyscallsPatch patch;
            patch->pwrite = c.pwrite;
            result = change("EMP00002", record, &complementary, "150001", nullptr, c4, &rewritten);
        }
        EXPECT_EQ(result, ZV_OK);
        EXPECT_EQ(rewritten, rewrite_code);
        EXPECT_EQ(c4.calls, 1);
        EXPECT_EQ(bytes(log_path) == log, !c.main_written);
        EXPECT_EQ(slot(bytes(ext_path), 1, kCompl),
                  c.compl_written ? std::string(kCompl, 'd') : ext.substr(kCompl));

        // The pair is usable again afterwards, and the next insert takes the next slots.
        std::string next = trn_record("EMP00002", 'n');
        ASSERT_EQ(insert("EMP00002", next, &complementary), ZV_OK);
        EXPECT_EQ(std::string(next.c_str()), "150002");
        EXPECT_EQ(le32(slot(bytes(log_path), 2, kMain), TRN_OFFSET_INDICE_COMPL), 2u);
    }

    // A pair whose header fails its check is read but never written.
    std::string record(kMain, '\0');
    std::string complementary(kCompl, '\0');
    patch_file(root_ / log_path, 50, "x");
    define_module();  // the pair is established again from its headers
    const std::string log = bytes(log_path);
    const std::string ext = bytes(ext_path);
    Change refused;
    int32_t rewritten = ZV_OK;
    EXPECT_EQ(change("EMP00002", record, &complementary, "150001", nullptr, refused, &rewritten),
              ZV_OK);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(rewritten, ZV_EBADMSG);
    EXPECT_EQ(bytes(log_path), log);
    EXPECT_EQ(bytes(ext_path), ext);
}

// Another process of the switch tries the pair's byte-0 lock without waiting and, when it gets
// it, rewrites the state byte of the record in slot 1 as a program changing that record would.
// 'B' when the lock was held elsewhere, 'W' when it wrote. Only system calls in the child: the
// test process has threads.
char other_process_rewrites(const std::string& log, char state) {
    const zvtest::ServiceLockSpot spot(log);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_RDWR);
        if (fd < 0 || spot.lock_path.empty()) _exit('E');
        if (spot.take() < 0) _exit(errno == EAGAIN ? 'B' : 'E');
        const ssize_t n = pwrite(fd, &state, 1, static_cast<off_t>(kMain + TRN_OFFSET_ESTADO));
        _exit(n == 1 ? 'W' : 'E');
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return '?';
    return static_cast<char>(WEXITSTATUS(status));
}

// Between the read of a change and its rewrite the pair stays locked: another process cannot
// change the record in between (its change would be lost under the rewrite), and gets it once
// the change is done.
TEST_F(JournalRecord, NoOtherProcessChangesTheRecordBetweenAChangesReadAndItsRewrite) {
    define_module();
    std::string record = trn_record("EMP00002");
    std::string complementary(kCompl, 'c');
    ASSERT_EQ(insert("EMP00002", record, &complementary), ZV_OK);
    const std::string log = root_ / "log/empresas/EMP00002/LOG_0315.265";

    Change c;
    char inside = 0;
    c.meanwhile = [&] { inside = other_process_rewrites(log, 9); };
    int32_t rewritten = -1;
    ASSERT_EQ(change("EMP00002", record, &complementary, "150001", nullptr, c, &rewritten), ZV_OK);
    EXPECT_EQ(rewritten, ZV_OK);
    EXPECT_EQ(inside, 'B');
    std::string read(kMain, '\0');
    ASSERT_EQ(ZV_LogLeCache("EMP00002", nullptr, read.data(), nullptr, "150001", nullptr), ZV_OK);
    EXPECT_EQ(read[TRN_OFFSET_ESTADO], 4);

    // Once the change is done the other process gets the pair, and the next change sees its
    // state.
    EXPECT_EQ(other_process_rewrites(log, 9), 'W');
    Change next;
    next.rewrite = 0;
    ASSERT_EQ(change("EMP00002", record, &complementary, "150001", nullptr, next, nullptr), ZV_OK);
    EXPECT_EQ(next.given[TRN_OFFSET_ESTADO], 9);
}

}  // namespace
