#include "stores/audit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "framework/pdvmask.h"
#include "framework/provisioning.h"
#include "runtime/auditcipher.h"
#include "runtime/cipher.h"
#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/md5.h"
#include "support/child_process.h"
#include "support/fixed_clock.h"
#include "support/fuse_bound.h"
#include "support/product_root.h"
#include "support/scoped_env.h"
#include "support/sem_openat2.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

int64_t At(int year, int month, int day, int hour, int minute, int second) {
    return zvtest::utc_time(year, month, day, hour, minute, second);
}

struct Record {
    uint16_t length;
    std::string time;
    char type;
    std::string body;  // deciphered
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<Record> ReadRecords(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    std::vector<Record> records;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        const auto length = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                  static_cast<uint8_t>(bytes[at + 1]) << 8);
        EXPECT_LE(at + 2 + length, bytes.size());
        Record record{length, bytes.substr(at + 2, 8), bytes[at + 10],
                      bytes.substr(at + 11, length - 9)};
        DecifraAudit(reinterpret_cast<uint8_t*>(record.body.data()),
                     static_cast<int32_t>(record.body.size()),
                     reinterpret_cast<const uint8_t*>(record.time.data()));
        records.push_back(record);
        at += 2 + length;
    }
    EXPECT_EQ(at, bytes.size());
    return records;
}

int32_t Write(char type, const std::string& text, const ParMascaraAudit* masks = nullptr,
              int32_t count = 0, ZV_TRACEREC* location = nullptr) {
    TRACE_GRAVAAUDIT record{TRACE_TAG_GRAVAAUDIT, location,
                            reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<int32_t>(text.size()), type, masks, count};
    return GravaAudit(&record);
}

// A temporary product root as the working directory, a fake clock in UTC and module 265; puts
// everything back afterwards.
class AuditFiles : public testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        fs::create_directories(root_ / "config");
        BasicoDefineModulo(265);
        clock_.set(At(2024, 3, 15, 9, 30, 5));
    }
    void TearDown() override {
        FechaAuditProtegido();
        BasicoDefineModulo(0);
        if (old_tz_)
            setenv("TZ", old_tz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Each version of the file has a length of its own, so no reader can take it for the last.
    void WriteIni(const std::string& text) {
        static int version = 0;
        std::ofstream(root_ / "config" / "audit.ini")
            << "; " << std::string(static_cast<size_t>(++version), 'v') << "\n" << text;
    }

    // Starts the audit files in "audit" and pushes the last creation attempt out of the way.
    void Start(int32_t expected = ZV_OK) {
        ASSERT_EQ(InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO)), expected);
    }

    zvtest::ProductRoot product_root_{{.chdir = true, .provisioned = false, .clock = 0}};
    fs::path root_{product_root_.path()};
    zvtest::FixedClock& clock_ = product_root_.clock();
    std::optional<std::string> old_tz_;
};

TEST_F(AuditFiles, GoldenRecordsOfALogTextAndOfAPdvAnswer) {
    Start();
    const fs::path file = root_ / "audit" / "03150930.265";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);

    ZV_TRACEMSG_SRC location{ZV_TraceTagSrc(), nullptr, "c", "f", "s", 7};
    const ParMascaraAudit masks[] = {{1, 2}};
    ASSERT_EQ(Write('\0', "Teste", masks, 1, reinterpret_cast<ZV_TRACEREC*>(&location)), ZV_OK);
    clock_.advance(2);
    ASSERT_EQ(Write('1', "resposta", nullptr, 0, reinterpret_cast<ZV_TRACEREC*>(&location)),
              ZV_OK);

    const std::string bytes = ReadFile(file);
    const std::string clear = "T**te @c:c,s:s,f:f,l:7";
    std::string enciphered = clear;
    CriptografaRegistroAudit(reinterpret_cast<uint8_t*>(enciphered.data()),
                             static_cast<int32_t>(enciphered.size()),
                             reinterpret_cast<const uint8_t*>("09:30:05"));
    const std::string first = std::string("\x1f\x00", 2) + "09:30:05" + std::string(1, '\0') +
                              enciphered;
    ASSERT_GE(bytes.size(), first.size());
    EXPECT_EQ(bytes.substr(0, first.size()), first);

    const auto records = ReadRecords(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].body, clear);
    EXPECT_EQ(records[1].length, 17);
    EXPECT_EQ(records[1].time, "09:30:07");
    EXPECT_EQ(records[1].type, '1');
    EXPECT_EQ(records[1].body, "resposta");  // no location for a PDV answer
}

// Records of one second share their local time, but a zone changed within the second is seen by
// the very next record.
TEST_F(AuditFiles, ZoneChangedWithinASecondMovesTheNextRecordsTime) {
    Start();
    const fs::path file = root_ / "audit" / "03150930.265";
    ASSERT_EQ(Write('1', "um"), ZV_OK);
    ASSERT_EQ(Write('1', "dois"), ZV_OK);
    setenv("TZ", "UTC-3", 1);
    ASSERT_EQ(Write('1', "tres"), ZV_OK);
    const auto records = ReadRecords(file);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].time, "09:30:05");
    EXPECT_EQ(records[1].time, "09:30:05");
    EXPECT_EQ(records[2].time, "12:30:05");
    EXPECT_EQ(records[2].body, "tres");
}

TEST_F(AuditFiles, TrackDataOfType3TextsIsMasked) {
    Start();
    const std::string track2 = "4000123456789010=25121010000099998888";
    std::string masked2 = track2;
    masked2.replace(6, 6, "******");
    masked2.replace(24, 6, "******");
    const std::string two_cards = track2 + " 5000123456789010=2512101000009999";
    std::string masked_two = two_cards;
    masked_two.replace(0, track2.size(), masked2);  // only the first number

    const std::string track1 = "B4000123456789010^SILVA/JOAO    ^2512101000009999888877";
    std::string masked1 = track1;
    masked1.replace(7, 6, "******");
    const size_t p = 17, q = track1.find('^', p + 1);
    const size_t between = q - p - 1;
    masked1.replace(q - 3 * (between / 4), between / 2, std::string(between / 2, 'n'));

    struct Case {
        char type;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {'3', track2, masked2},
        {'3', two_cards, masked_two},
        {'3', track1, masked1},
        {'3', "4000123456789010=2512", "4000123456789010=2512"},  // too short to scan
        {'2', track2, track2},                                    // only type '3'
    };
    for (const auto& c : cases) ASSERT_EQ(Write(c.type, c.text), ZV_OK);
    const auto records = ReadRecords(root_ / "audit" / "03150930.265");
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].body, cases[i].expected) << i;
}

TEST_F(AuditFiles, FirstRecordAfterMidnightStartsANewFile) {
    clock_.set(At(2024, 3, 15, 23, 59, 50));
    Start();
    clock_.advance(5);
    ASSERT_EQ(Write('1', "antes"), ZV_OK);
    clock_.set(At(2024, 3, 16, 0, 0, 7));
    ASSERT_EQ(Write('1', "depois"), ZV_OK);
    clock_.advance(60);
    ASSERT_EQ(Write('1', "mais"), ZV_OK);

    const auto before = ReadRecords(root_ / "audit" / "03152359.265");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].body, "antes");
    const auto after = ReadRecords(root_ / "audit" / "03160000.265");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].time, "00:00:07");
    EXPECT_EQ(after[1].body, "mais");
}

TEST_F(AuditFiles, ControlFileSwitchesTheModuleOffAndIsReadAgainAfterThePause) {
    struct Case {
        const char* ini;
        bool off;
    };
    const Case cases[] = {
        {"[ControleAudit]\n265=0\n", true},
        {"[Geral]\nEstadoPadraoAudit=0\n", true},
        {"[Geral]\nEstadoPadraoAudit=0\n[ControleAudit]\n265=1\n", false},
        {"[ControleAudit]\n264=0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        FechaAuditProtegido();
        fs::remove_all(root_ / "audit");
        clock_.advance(1000);
        WriteIni(c.ini);
        Start(c.off ? ZV_EACCES : ZV_OK);
        EXPECT_EQ(fs::exists(root_ / "audit"), !c.off);
    }

    // Off: records within 300 s of the last check are dropped, the next one checks again.
    FechaAuditProtegido();
    WriteIni("[ControleAudit]\n265=0\n");
    clock_.advance(1000);
    Start(ZV_EACCES);
    clock_.advance(299);
    EXPECT_EQ(Write('1', "a"), ZV_ETIMEDOUT);
    WriteIni("[ControleAudit]\n265=1\n");
    EXPECT_EQ(Write('1', "b"), ZV_ETIMEDOUT);
    clock_.advance(1);
    EXPECT_EQ(Write('1', "c"), ZV_OK);
    EXPECT_EQ(Write('1', "d"), ZV_OK);
}

TEST_F(AuditFiles, StateIsReadAgainEvery1000Records) {
    Start();
    for (int i = 1; i < 1000; ++i) ASSERT_EQ(Write('1', "r"), ZV_OK) << i;
    WriteIni("[ControleAudit]\n265=0\n");
    EXPECT_EQ(Write('1', "r"), ZV_EACCES);  // the 1000th closes the file
    EXPECT_EQ(Write('1', "r"), ZV_ETIMEDOUT);
    EXPECT_EQ(ReadRecords(root_ / "audit" / "03150930.265").size(), 999u);
}

TEST_F(AuditFiles, FailedCreationIsRetriedAfter300Seconds) {
    std::ofstream(root_ / "blocker") << "x";
    WriteIni("[Geral]\nDiretorioAudit=blocker/audit\n");
    Start(ZV_ENOTDIR);
    clock_.advance(120);
    EXPECT_EQ(Write('1', "perdido"), ZV_ETIMEDOUT);
    WriteIni("[Geral]\nDiretorioAudit=outra\n");
    clock_.advance(180);
    EXPECT_EQ(Write('1', "gravado"), ZV_OK);
    const auto records = ReadRecords(root_ / "outra" / "03150935.265");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].body, "gravado");
}

TEST_F(AuditFiles, TextLongerThanTheLengthWordIsCut) {
    Start();
    const std::string huge(70000, 'x');
    ASSERT_EQ(Write('2', huge), ZV_OK);
    ASSERT_EQ(Write('1', "seguinte"), ZV_OK);
    const auto records = ReadRecords(root_ / "audit" / "03150930.265");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].length, 65535);
    EXPECT_EQ(records[0].body, std::string(65535 - 9, 'x'));
    EXPECT_EQ(records[1].body, "seguinte");  // still framed
}

// The folder is shared with the group's other programs, which write audit files of their own:
// group-writable and sticky, so a member can neither delete nor replace this writer's files,
// which only the writer reads.
// Only this writer makes audit files: the folder is the service's alone, so a member of the
// root's group can neither make a name there nor touch the writer's file.
TEST_F(AuditFiles, FolderAndFilesAreTheWritersOwn) {
    ASSERT_EQ(chmod(root_.c_str(), 0770), 0);
    Start();
    struct stat status{};
    ASSERT_EQ(stat((root_ / "audit").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0750u);
    const fs::path file = root_ / "audit" / "03150930.265";
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const fs::path aside = root_ / "audit" / "aside";
    const fs::path own = root_ / "audit" / "03150930.401";
    const fs::path folder = root_ / "audit" / "03150931.265";
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(root_), [&] {
                  if (unlink(file.c_str()) == 0) return 1;
                  if (rename(file.c_str(), aside.c_str()) == 0) return 2;
                  if (open(file.c_str(), O_WRONLY | O_APPEND) >= 0) return 3;
                  if (open(file.c_str(), O_RDONLY) >= 0) return 5;
                  if (open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640) >= 0) return 4;
                  if (mkdir(folder.c_str(), 0755) == 0) return 6;
                  return symlink(file.c_str(), aside.c_str()) == 0 ? 7 : 0;
              }),
              0);
    EXPECT_TRUE(fs::exists(file));
}

// An audit folder of ours that an earlier installation left open to the group (sticky or not)
// or to others becomes the writer's alone at the start, said once in the message file; the
// next start finds nothing to say.
TEST_F(AuditFiles, AnEarlierFolderOpenToOthersBecomesTheWritersAlone) {
    for (const mode_t antes : {01770u, 0770u, 0777u}) {
        SCOPED_TRACE(antes);
        fs::create_directories(root_ / "audit");
        ASSERT_EQ(chmod((root_ / "audit").c_str(), antes), 0);
        fwtest::SinkRecording recording;
        Start();
        FechaAuditProtegido();
        struct stat status{};
        ASSERT_EQ(stat((root_ / "audit").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, antes & ~static_cast<mode_t>(S_IWGRP | S_IWOTH));
        ASSERT_EQ(fwtest::Messages().size(), 1u);
        EXPECT_EQ(fwtest::Messages()[0], "Audit: a pasta " +
                                             std::string(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO)) +
                                             " podia ser escrita pelo grupo; agora so o "
                                             "servico escreve.");
        fwtest::Messages().clear();
        clock_.advance(60);
        Start();
        FechaAuditProtegido();
        EXPECT_TRUE(fwtest::Messages().empty()) << fwtest::Messages()[0];
    }
}

// A link planted under the audit file's predictable name: the file it points at gets neither
// the group's access nor records; the link is set aside and the records go to a file of ours.
TEST_F(AuditFiles, LinkPlantedUnderTheFileNameIsSetAside) {
    const fs::path victim = root_ / "config" / "provisioning.ini";
    std::ofstream(victim) << "keys";
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root_ / "audit");
    const fs::path file = root_ / "audit" / "03150930.265";
    fs::create_symlink(victim, file);
    fwtest::SinkRecording recording;
    Start();
    ASSERT_EQ(Write('1', "gravado"), ZV_OK);
    FechaAuditProtegido();
    ASSERT_FALSE(fs::is_symlink(file));
    ASSERT_EQ(ReadRecords(file).size(), 1u);
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    const std::string& message = fwtest::Messages()[0];
    EXPECT_NE(message.find("03150930.265 era do usuario 0 (root); posto de lado em "), std::string::npos)
        << message;
    const std::string aside = message.substr(message.find(" em ") + 4);
    EXPECT_TRUE(fs::is_symlink(aside.substr(0, aside.size() - 1))) << aside;
    struct stat status{};
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(victim), "keys");
}

// A member plants entries under the names of the coming minutes' audit files (FIFOs, one a
// reader holds open, a file of its own): whichever minute the module starts in, it gets an
// audit file of its own and records in it; the member's entry is set aside, not used.
TEST_F(AuditFiles, EntriesAMemberPlantsUnderComingNamesAreSetAside) {
    ASSERT_EQ(chmod(root_.c_str(), 0750), 0);
    Start();
    FechaAuditProtegido();
    const gid_t group = zvtest::group_of(root_);
    const fs::path audit = root_ / "audit";
    // The folder as an earlier installation left it (01770): the member plants before the
    // start takes the group's write.
    ASSERT_EQ(chmod(audit.c_str(), 01770), 0);
    struct Caso {
        const char* nome;
        const char* arquivo;  // the minute's name
        int (*planta)(const char* path);
    } casos[] = {
        {"FIFO", "03150931.265", [](const char* p) { return mkfifo(p, 0666); }},
        {"FIFO with a reader", "03150932.265", [](const char* p) { return mkfifo(p, 0666); }},
        {"member's file",
         "03150933.265",
         [](const char* p) {
             const int fd = open(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 ? close(fd) : -1;
         }},
    };
    for (const Caso& caso : casos)
        ASSERT_EQ(zvtest::run_as_member(group, [&] {
                      return caso.planta((audit / caso.arquivo).c_str()) == 0 ? 0 : 1;
                  }),
                  0)
            << caso.nome;
    // A reader of the member keeps the second FIFO open: an open for writing would not fail.
    const fs::path held = audit / "03150932.265";
    zvtest::MemberProcess reader(group, [&] {
        return open(held.c_str(), O_RDONLY | O_NONBLOCK) >= 0 ? 0 : 1;
    });
    ASSERT_EQ(reader.Ready(), 0);
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        clock_.advance(60);
        fwtest::SinkRecording recording;
        Start();
        ASSERT_EQ(Write('1', caso.nome), ZV_OK);
        FechaAuditProtegido();
        const fs::path file = audit / caso.arquivo;
        struct stat status{};
        ASSERT_EQ(lstat(file.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        const auto records = ReadRecords(file);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].body, caso.nome);
        std::string ditos;
        for (const std::string& dito : fwtest::Messages()) ditos += dito + "\n";
        EXPECT_NE(ditos.find("era do " + zvtest::usuario_texto() + "; posto de lado em"),
                  std::string::npos)
            << ditos;
        size_t set_aside = 0;
        for (const auto& entry : fs::directory_iterator(audit)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(std::string(caso.arquivo) + ".recusada.", 0) != 0) continue;
            ++set_aside;
            ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, zvtest::kMemberUid);
        }
        EXPECT_EQ(set_aside, 1u);
    }
}

// Entries a member left under older audit files' names while the folder was open to the group
// (a folder with a mount whose server never answers, a link to a file of ours, a FIFO, a file of
// its own): the start and the records go on without anything on the mount being asked, the
// link's target and the member's file keep their modes, and the minute's file is written.
TEST_F(AuditFiles, OlderFilesNamesAMemberTookAreNeverFollowedNorCrossed) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    ASSERT_EQ(chmod(root_.c_str(), 0750), 0);
    const fs::path audit = root_ / "audit";
    fs::create_directories(audit);
    ASSERT_EQ(chmod(audit.c_str(), 01770), 0);
    const fs::path victim = root_ / "config" / "vessa.ini";
    std::ofstream(victim) << "[x]";
    ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(root_), [&] {
                  if (mkdir((audit / "03140815.265").c_str(), 0755) != 0) return 1;
                  if (symlink(victim.c_str(), (audit / "03140816.265").c_str()) != 0) return 2;
                  if (mkfifo((audit / "03140817.265").c_str(), 0640) != 0) return 3;
                  const int fd = open((audit / "03140818.265").c_str(), O_WRONLY | O_CREAT, 0640);
                  return fd >= 0 && close(fd) == 0 ? 0 : 4;
              }),
              0);
    zvtest::FuseHolder fuse =
        zvtest::FuseHolder::At(audit / "03140815.265", zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
    int32_t started = ZV_EFAULT;
    int32_t written = ZV_EFAULT;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&fuse}, [&] {
        started = InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO));
        written = Write('1', "gravado");
        // The first record of the next day starts a new file: the older names are met again.
        clock_.advance(24 * 3600);
        if (written == ZV_OK) written = Write('1', "amanha");
        FechaAuditProtegido();
    });
    EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
    EXPECT_EQ(started, ZV_OK);
    EXPECT_EQ(written, ZV_OK);
    EXPECT_EQ(ReadRecords(audit / "03150930.265").size(), 1u);
    EXPECT_EQ(ReadRecords(audit / "03160930.265").size(), 1u);
    struct stat status{};
    ASSERT_EQ(stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    ASSERT_EQ(lstat((audit / "03140818.265").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_TRUE(fs::is_symlink(audit / "03140816.265"));
}

// Mounts whose servers never answer under the names of the file a start makes and of the next
// minute's (another user's entries the writer cannot set aside): nothing on them is asked or
// moved, and audit never goes off: the start takes the next free name at once and says so, in
// the message file and the system log, and every record is written there; also where openat2 is
// refused (the mounts then told from what the kernel already knows of them). The writer runs in
// a forked child (the refusal of openat2 is for good in a process), watched beside the servers.
TEST_F(AuditFiles, MountsUnderTheNewFilesNamesMakeTheStartTakeTheNextFreeNameAtOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    ASSERT_EQ(chmod(root_.c_str(), 0750), 0);
    const fs::path audit = root_ / "audit";
    fs::create_directories(audit);
    const std::string pasta = BK_KorvoPath(AUDIT_DIRETORIO_PADRAO);
    const std::string esperado = "Audit: " + pasta +
                                 "/03150930.265 esta tomado por uma entrada que o servico nao "
                                 "pode por de lado (18, ponto de montagem de outro sistema de "
                                 "arquivos); o audit segue em " +
                                 pasta + "/03150932.265.";
    for (const bool sem_openat2 : {false, true}) {
        SCOPED_TRACE(sem_openat2 ? "openat2 refused" : "openat2");
        ASSERT_EQ(chmod(audit.c_str(), 01770), 0);
        fs::remove(audit / "03150932.265");
        ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(root_), [&] {
                      return mkdir((audit / "03150930.265").c_str(), 0755) == 0 &&
                                     mkdir((audit / "03150931.265").c_str(), 0755) == 0
                                 ? 0
                                 : 1;
                  }),
                  0);
        zvtest::FuseHolder esta =
            zvtest::FuseHolder::At(audit / "03150930.265", zvtest::FuseHolder::Holds::kEverything);
        zvtest::FuseHolder proxima =
            zvtest::FuseHolder::At(audit / "03150931.265", zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(esta.Ready() && proxima.Ready()) << "FUSE could not be mounted";
        const pid_t filho = fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            if (sem_openat2 && !zvtest::RecusaOpenat2()) _exit(100);
            fwtest::SinkRecording recording;
            fwtest::SystemLogRecording recorded;
            fwtest::StderrCapture capture;
            if (InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO)) != ZV_OK) _exit(1);
            if (Write('1', "gravado") != ZV_OK) _exit(2);
            clock_.advance(60);
            if (Write('1', "depois") != ZV_OK) _exit(3);
            FechaAuditProtegido();
            std::string ditos;
            for (const std::string& dito : fwtest::Messages()) ditos += dito + "\n";
            if (ditos.find(esperado) == std::string::npos) _exit(4);
            if (ditos.find("Audit desligado") != std::string::npos) _exit(5);
            if (fwtest::SystemLog() != std::vector<std::string>{esperado}) _exit(6);
            _exit(0);
        }
        int status = -1;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse(
            {&esta, &proxima}, [&] { waitpid(filho, &status, 0); });
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status << " (1-3: a step failed; 4-6: not said as it should be)";
        const auto records = ReadRecords(audit / "03150932.265");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].body, "gravado");
        EXPECT_EQ(records[1].body, "depois");
        proxima.Release();
        esta.Release();
    }
}

// No audit file can be opened: the operator learns it from the message file, standard error and
// the system log, since nothing of the day is recorded until the next attempt.
TEST_F(AuditFiles, NoFileToOpenIsReportedOnStandardErrorAndInTheSystemLog) {
    std::ofstream(root_ / "blocker") << "x";
    WriteIni("[Geral]\nDiretorioAudit=blocker/audit\n");
    fwtest::SinkRecording recording;
    std::string error;
    {
        fwtest::SystemLogRecording system_log;
        fwtest::StderrCapture capture;
        Start(ZV_ENOTDIR);
        error = capture.Text();
    }
    const std::string expected =
        "Audit desligado: arquivo blocker/audit/03150930.265 recusado (20); nova tentativa em 300 "
        "segundos.";
    ASSERT_EQ(fwtest::SystemLog().size(), 1u);
    EXPECT_EQ(fwtest::SystemLog()[0], expected);
    EXPECT_NE(error.find(expected + "\n"), std::string::npos) << error;
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_EQ(fwtest::Messages()[0], expected);
}

// The audit folder made here is swapped for a link to a private folder before its mode is set:
// the private folder keeps its mode.
TEST_F(AuditFiles, FolderSwappedForALinkKeepsTheTargetsMode) {
    fs::create_directories(root_ / "etc");
    fs::permissions(root_ / "etc", fs::perms::owner_all);
    static std::string target;
    target = (root_ / "etc").string();
    zvtest::SyscallsPatch patch;
    patch->mkdir = [](const char* path, mode_t mode) {
        if (ZV_FileSyscallsDefault()->mkdir(path, mode) != 0) return -1;
        if (std::string(path).ends_with("/audit")) {
            rmdir(path);
            if (symlink(target.c_str(), path) != 0) return -1;
        }
        return 0;
    };
    InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO));
    struct stat status{};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A file of the module that is already there is appended to; its mode is left as it is.
TEST_F(AuditFiles, ExistingFileKeepsItsMode) {
    fs::create_directories(root_ / "audit");
    const fs::path file = root_ / "audit" / "03150930.265";
    std::ofstream(file).flush();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    Start();
    ASSERT_EQ(Write('1', "gravado"), ZV_OK);
    FechaAuditProtegido();
    EXPECT_EQ(ReadRecords(file).size(), 1u);
    struct stat status{};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Audit files of ours from when the group could read them (the file of the minute, found under
// its name, and an older one of the folder) lose the group's bits at the start; another user's
// file is left as it is.
TEST_F(AuditFiles, OlderFilesOfOursAreClosedToTheGroup) {
    fs::create_directories(root_ / "audit");
    const struct {
        const char* nome;
        mode_t antes;
        mode_t depois;
        bool nosso;
    } casos[] = {
        {"03150930.265", 0640, 0600, true},  // the minute's file, appended to
        {"03140815.265", 0644, 0600, true},  // a file of an earlier day
        {"03140816.401", 0640, 0600, true},  // another program's of ours
        {"03140817.265", 0640, 0640, false},  // a member's own file
        {"notas.txt", 0640, 0640, true},      // no audit file
    };
    for (const auto& c : casos) {
        const fs::path file = root_ / "audit" / c.nome;
        std::ofstream(file).flush();
        ASSERT_EQ(chmod(file.c_str(), c.antes), 0);
        if (!c.nosso) {
            ASSERT_EQ(chown(file.c_str(), zvtest::kMemberUid, 0), 0);
        }
    }
    fwtest::SinkRecording recording;
    Start();
    ASSERT_EQ(Write('2', "pedido"), ZV_OK);
    FechaAuditProtegido();
    for (const auto& c : casos) {
        struct stat status{};
        ASSERT_EQ(stat((root_ / "audit" / c.nome).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.depois) << c.nome;
    }
    EXPECT_EQ(ReadRecords(root_ / "audit" / "03150930.265").size(), 1u);
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_NE(fwtest::Messages()[0].find("Audit: 3 arquivo(s) de "), std::string::npos)
        << fwtest::Messages()[0];
}

// Where openat2 is refused (a container's filter answering ENOSYS, or EPERM), an older file of
// ours is still closed to the group, and a link under an older file's name still not followed.
TEST_F(AuditFiles, WithoutOpenat2OlderFilesOfOursAreStillClosedToTheGroup) {
    fs::create_directories(root_ / "audit");
    const fs::path older = root_ / "audit" / "03140815.265";
    const fs::path victim = root_ / "config" / "vessa.ini";
    std::ofstream(victim) << "[x]";
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    ASSERT_EQ(symlink(victim.c_str(), (root_ / "audit" / "03140816.265").c_str()), 0);
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        std::ofstream(older).flush();
        ASSERT_EQ(chmod(older.c_str(), 0644), 0);
        const int code = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(erro)) return 100;
            Start();
            const int32_t written = Write('2', "pedido");
            FechaAuditProtegido();
            return written == ZV_OK ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "100: no filter; 1: not written";
        struct stat status{};
        ASSERT_EQ(stat(older.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        ASSERT_EQ(stat(victim.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u);
    }
}

namespace {

constexpr size_t kEstado = 256;

// What a member learns from the audit records of the two requests it sent (15 and 16 masked
// bytes, audited in clear over 30 bytes): the 256-byte key state of the masking. false when it
// cannot read a record of both.
bool RefazEstado(const fs::path& audit, const std::string& m15, const std::string& m16,
                 uint8_t (&estado)[kEstado]) {
    std::vector<std::string> claros;
    for (const auto& entry : fs::directory_iterator(audit)) {
        const int fd = open(entry.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        close(fd);
        for (const Record& r : ReadRecords(entry.path()))
            if (r.type == '2') claros.push_back(r.body);
    }
    if (claros.size() != 2 || claros[0].size() < 16 || claros[1].size() < 16) return false;
    // 15 bytes are masked with the state's first 15 bytes alone.
    for (size_t i = 0; i < 15; ++i)
        estado[i] = static_cast<uint8_t>(claros[0][i] ^ m15[i]);
    // 16 bytes are one AES block under state bytes 0 to 31, bytes 16 to 31 the MD5 of 0 to 15:
    // 256 tries of byte 15.
    for (int c = 0; c < 256; ++c) {
        estado[15] = static_cast<uint8_t>(c);
        ZV_Md5(estado + 16, estado, 16);
        uint8_t fluxo[16] = {};
        ZV_AesCrypt(0, ZV_AES_OFB, fluxo, 16, estado, 32, estado, fluxo);
        bool igual = true;
        for (size_t i = 0; i < 16 && igual; ++i)
            igual = fluxo[i] == static_cast<uint8_t>(claros[1][i] ^ m16[i]);
        if (!igual) continue;
        for (size_t k = 2; k < kEstado / 16; ++k) ZV_Md5(estado + 16 * k, estado, 16 * k);
        return true;
    }
    return false;
}

// The bytes masked as the PDV side masks them, under a key state the caller holds.
std::string Mascara(std::string texto, const uint8_t (&estado)[kEstado]) {
    auto* bytes = reinterpret_cast<uint8_t*>(texto.data());
    const auto inteiros = static_cast<uint32_t>(texto.size() & ~size_t{15});
    ZV_AesCrypt(0, ZV_AES_OFB, bytes, inteiros, estado, 32, estado, bytes);
    for (size_t i = inteiros; i < texto.size(); ++i) bytes[i] ^= estado[i - inteiros];
    return texto;
}

}  // namespace

// A member sends a 15-byte and a 16-byte datagram, which the module unmasks and audits in
// clear over the 30 bytes of a request header. The member cannot read those records, so it
// cannot rebuild the masking's key state, and the 129 it masks by a guess reaches the module as
// no 129 at all.
TEST_F(AuditFiles, AMemberCannotReadTheRequestsAuditedSoItsForged129IsNoRequest) {
    ASSERT_EQ(chmod(root_.c_str(), 0750), 0);
    fs::create_directories(root_ / "etc");
    zvtest::ScopedEnv mascara{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
    BK_CemTestReset();
    const zvtest::SwitchRole papel;
    ASSERT_EQ(ZV_ProvisionLoad(nullptr), ZV_OK);
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);
    Start();
    const std::string m15(15, '\x5A');
    const std::string m16(16, '\xA5');
    for (const std::string& recebido : {m15, m16}) {
        // As the request reader audits a request: unmasked, over a zeroed 30-byte header.
        std::string buffer(30, '\0');
        std::memcpy(buffer.data(), recebido.data(), recebido.size());
        BK_CemDesmascara(buffer.data(), static_cast<int32_t>(recebido.size()));
        ASSERT_EQ(Write('2', buffer), ZV_OK);
        clock_.advance(1);
    }
    FechaAuditProtegido();

    const std::string pedido = "0129TERM000100000000012EMPR0001000123 DESFAZ";
    int canal[2];
    ASSERT_EQ(pipe(canal), 0);
    const int leu = zvtest::run_as_member(zvtest::group_of(root_), [&] {
        uint8_t estado[kEstado] = {};
        const bool refez = RefazEstado(root_ / "audit", m15, m16, estado);
        const std::string forjado = Mascara(pedido, estado);
        if (write(canal[1], forjado.data(), forjado.size()) !=
            static_cast<ssize_t>(forjado.size()))
            return 2;
        return refez ? 1 : 0;
    });
    close(canal[1]);
    std::string forjado(pedido.size(), '\0');
    const ssize_t lidos = read(canal[0], forjado.data(), forjado.size());
    close(canal[0]);
    EXPECT_EQ(leu, 0) << "the member rebuilt the key state from the audit";
    ASSERT_EQ(lidos, static_cast<ssize_t>(pedido.size()));
    BK_CemDesmascara(forjado.data(), static_cast<int32_t>(forjado.size()));
    EXPECT_NE(forjado.substr(0, 4), "0129");
    EXPECT_NE(forjado, pedido);
    BK_CemTestReset();
}

TEST_F(AuditFiles, ModuleNumberOutsideTheRangeIsRefused) {
    BasicoDefineModulo(1000);
    Start(ZV_EINVAL);
    BasicoDefineModulo(0);
    Start();
    EXPECT_TRUE(fs::exists(root_ / "audit" / "03150930.000"));
}

}  // namespace

namespace {

TEST_F(AuditFiles, AjustaAuditStoresItsValueUnderTheLock) {
    // The word starts at 1 only in a process where nothing has set it yet; this suite sets it
    // in this test alone.
    EXPECT_EQ(EstadoAjustadoAudit(), 1);
    EXPECT_EQ(AjustaAudit(7), 0);
    EXPECT_EQ(EstadoAjustadoAudit(), 7);
    EXPECT_EQ(AjustaAudit(1), 0);
    EXPECT_EQ(EstadoAjustadoAudit(), 1);
}

}  // namespace
