#include "networks/msgfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modulo.h"
#include "runtime/errors.h"
#include "stores/audit.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/product_root.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t Write(const std::string& text) {
    TRACE_ESCREVEMENSAGEM record{TRACE_TAG_ESCREVEMENSAGEM, nullptr, text.c_str()};
    return GravaArqMensagem(&record);
}

// One product root for the suite (the folder and the sender name are fixed once per process);
// the message folder is emptied before each test.
class MessageFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new zvtest::ProductRoot({.chdir = true, .provisioned = false});
        ASSERT_FALSE(fs::exists(Folder()));
        BasicoDefineNomeModulo("korvessa_mod");  // 12 characters: the file keeps 8
    }
    static void TearDownTestSuite() {
        FechaAuditProtegido();
        BasicoDefineNomeModulo(nullptr);
        delete root_;
        root_ = nullptr;
    }
    // The first message of the process creates the folder; each test starts with it empty.
    void SetUp() override {
        Empty();
        ASSERT_EQ(Write("aquecimento"), ZV_OK);
        Empty();
    }
    static void Empty() {
        if (!fs::exists(Folder())) return;
        for (const auto& entry : fs::directory_iterator(Folder())) fs::remove(entry.path());
    }
    static fs::path Folder() { return *root_ / "tmp"; }
    static fs::path Slot(int slot) {
        char name[16];
        std::snprintf(name, sizeof(name), "arq_%04d.msg", slot);
        return Folder() / name;
    }
    static size_t FilesInFolder() {
        return static_cast<size_t>(std::distance(fs::directory_iterator(Folder()), {}));
    }

    static zvtest::ProductRoot* root_;
};

zvtest::ProductRoot* MessageFiles::root_ = nullptr;

TEST_F(MessageFiles, RecordHoldsTheSenderAndTheTextPaddedWithZeros) {
    EXPECT_TRUE(fs::is_directory(Folder()));  // made by the first message
    struct Case {
        std::string text;
        std::string stored;
    };
    const Case cases[] = {
        {"Erro 10ch.", "Erro 10ch."},
        {std::string(300, 'y'), std::string(256, 'y')},
        {"", ""},
    };
    for (const auto& c : cases) {
        SetUp();
        ASSERT_EQ(Write(c.text), ZV_OK);
        const std::string bytes = ReadFile(Slot(0));
        ASSERT_EQ(bytes.size(), 264u);
        EXPECT_EQ(bytes.substr(0, 8), "korvessa");
        EXPECT_EQ(bytes.substr(8), c.stored + std::string(256 - c.stored.size(), '\0'));
        EXPECT_EQ(FilesInFolder(), 1u);  // no temporary file left
    }
}

TEST_F(MessageFiles, NextFreeSlotIsTaken) {
    std::ofstream(Slot(0)) << "antiga 0";
    std::ofstream(Slot(1)) << "antiga 1";
    ASSERT_EQ(Write("nova"), ZV_OK);
    EXPECT_EQ(ReadFile(Slot(0)), "antiga 0");  // never replaced
    EXPECT_EQ(ReadFile(Slot(2)).substr(8, 4), "nova");
    ASSERT_EQ(Write("outra"), ZV_OK);
    EXPECT_EQ(ReadFile(Slot(3)).substr(8, 5), "outra");
}

TEST_F(MessageFiles, MessageIsDroppedWhenEverySlotIsTaken) {
    for (int slot = 0; slot < 100; ++slot) std::ofstream(Slot(slot)) << slot;
    EXPECT_EQ(Write("sem lugar"), ZV_EEXIST);
    EXPECT_EQ(FilesInFolder(), 100u);  // the temporary file is gone
    EXPECT_EQ(ReadFile(Slot(99)), "99");
}

// Under the service's umask 002 a message file is still the writer's alone: the group reads
// it and cannot change its text.
TEST_F(MessageFiles, FileIsReadableByTheGroupAndWrittenByTheServiceAlone) {
    ASSERT_EQ(chmod(root_->path().c_str(), 0750), 0);
    const mode_t old_umask = umask(002);
    ASSERT_EQ(Write("texto do servico"), ZV_OK);
    umask(old_umask);
    struct stat status{};
    ASSERT_EQ(stat(Slot(0).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    const fs::path slot = Slot(0);
    EXPECT_EQ(zvtest::run_as_member(zvtest::group_of(root_->path()), [&] {
                  const int fd = open(slot.c_str(), O_RDONLY);
                  if (fd < 0) return 1;
                  close(fd);
                  return open(slot.c_str(), O_WRONLY) < 0 && errno == EACCES ? 0 : 2;
              }),
              0);
}

// A member that takes every free slot with files of its own does not silence the service: its
// entries are set aside and the message takes the first slot; a message of the service's own
// stays where it is.
TEST_F(MessageFiles, SlotsAMemberTakesAreSetAside) {
    ASSERT_EQ(chmod(root_->path().c_str(), 0750), 0);
    std::ofstream(Slot(0)) << "antiga 0";
    const fs::path folder = Folder();
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(root_->path()), [&] {
                  for (int slot = 1; slot < 100; ++slot) {
                      const int fd = open(Slot(slot).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                      if (fd < 0 || write(fd, "falsa", 5) != 5 || close(fd) != 0) return slot;
                  }
                  return mkfifo((folder / "ARQ_0002.MSG").c_str(), 0666) == 0 ? 0 : 100;
              }),
              0);
    ASSERT_EQ(Write("nova"), ZV_OK);
    ASSERT_EQ(Write("outra"), ZV_OK);
    EXPECT_EQ(ReadFile(Slot(0)), "antiga 0");
    EXPECT_EQ(ReadFile(Slot(1)).substr(8, 4), "nova");
    EXPECT_EQ(ReadFile(Slot(2)).substr(8, 5), "outra");
    EXPECT_EQ(ReadFile(Slot(3)), "falsa");
    size_t set_aside = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("arq_000", 0) != 0 || name.find(".recusada.") == std::string::npos)
            continue;
        ++set_aside;
        EXPECT_EQ(ReadFile(entry.path()), "falsa") << name;
    }
    EXPECT_EQ(set_aside, 2u);
}

// Where tmp is a front-end user's (sticky, the root's group may write it), the service may not
// move what a member plants there: the slots the member took are passed over, the message goes
// to a slot still free, and once none is, the writer fails. That is said in the system log, once
// an interval however many messages meet it, so the installation learns to keep others out.
TEST_F(MessageFiles, SlotsTheServiceMayNotSetAsideAreToldInTheSystemLog) {
    static const uid_t kService = zvtest::free_id(1);
    static const uid_t kFrontEnd = zvtest::free_id(2);
    ASSERT_EQ(chmod(root_->path().c_str(), 0750), 0);
    const gid_t group = zvtest::group_of(root_->path());
    const fs::path folder = Folder();
    ASSERT_EQ(chown(folder.c_str(), kFrontEnd, group), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01770), 0);
    ASSERT_EQ(zvtest::run_as_member(group, [&] {
                  for (int slot = 1; slot < 100; ++slot) {
                      const int fd = open(Slot(slot).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                      if (fd < 0 || write(fd, "falsa", 5) != 5 || close(fd) != 0) return slot;
                  }
                  return 0;
              }),
              0);
    const int service = zvtest::run_in_child([&] {
        if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(kService, kService, kService) != 0)
            return 100;
        static std::vector<std::string> told;
        DefineRegistroSistema([](const char* text) { told.emplace_back(text); });
        if (Write("nova") != ZV_OK) return 1;
        for (int n = 0; n < 5; ++n)
            if (Write("sem lugar") == ZV_OK) return 2;
        if (told.size() != 1) return 3;
        const std::string expected = std::string("Arquivos de mensagem de outro usuario em ") +
                                     BK_KorvoPath("/korvo/./tmp") + " nao podem ser postos de lado";
        return told[0] == expected ? 0 : 4;
    });
    ASSERT_EQ(chown(folder.c_str(), 0, group), 0);
    EXPECT_EQ(service, 0);
    EXPECT_EQ(ReadFile(Slot(0)).substr(8, 4), "nova");
    EXPECT_EQ(ReadFile(Slot(1)), "falsa");
    EXPECT_EQ(FilesInFolder(), 100u);  // nothing set aside, no temporary file left
}

// A member mounts file systems whose servers never answer on folders named like the lowest
// free slots: the writer never asks them anything, passes those slots over and takes the next
// free ones; the mounts stay as they are.
TEST_F(MessageFiles, ASlotAMemberMountedOnIsPassedOverUntouched) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    ASSERT_EQ(chmod(root_->path().c_str(), 0750), 0);
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(root_->path()), [&] {
                  return mkdir(Slot(0).c_str(), 0755) == 0 && mkdir(Slot(2).c_str(), 0755) == 0
                             ? 0
                             : 1;
              }),
              0);
    zvtest::FuseHolder zero =
        zvtest::FuseHolder::At(Slot(0), zvtest::FuseHolder::Holds::kEverything);
    zvtest::FuseHolder dois =
        zvtest::FuseHolder::At(Slot(2), zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(zero.Ready() && dois.Ready()) << "FUSE could not be mounted";
    int32_t nova = ZV_EFAULT;
    int32_t outra = ZV_EFAULT;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&zero, &dois}, [&] {
        nova = Write("nova");
        outra = Write("outra");
    });
    EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached a server";
    EXPECT_EQ(nova, ZV_OK);
    EXPECT_EQ(outra, ZV_OK);
    EXPECT_EQ(ReadFile(Slot(1)).substr(8, 4), "nova");
    EXPECT_EQ(ReadFile(Slot(3)).substr(8, 5), "outra");
    EXPECT_EQ(FilesInFolder(), 4u);  // nothing set aside, no temporary file left
}

TEST_F(MessageFiles, TraceSinkRoutesMessagesAndAuditRecordsToTheirFiles) {
    EscreveMensagem("ctx", "fn", "src", 1, "pelo sink");
    EXPECT_EQ(ReadFile(Slot(0)).substr(8, 9), "pelo sink");

    InicializaAuditDiretorio(BK_KorvoPath(AUDIT_DIRETORIO_PADRAO));
    GravaTraceMsg('1', "auditado", "ctx", "fn", "src", 2);
    size_t audit_bytes = 0;
    for (const auto& entry : fs::directory_iterator(*root_ / "audit"))
        audit_bytes += fs::file_size(entry.path());
    EXPECT_EQ(audit_bytes, 2u + 9u + 8u);
}

}  // namespace
