#include "networks/msgfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/frontmsg.h"
#include "framework/korvo_path.h"
#include "framework/modroutines.h"
#include "framework/modulo.h"
#include "runtime/errors.h"
#include "stores/audit.h"
#include "support/child_process.h"
#include "support/fixed_clock.h"
#include "support/fuse_bound.h"
#include "support/product_root.h"
#include "support/sem_openat2.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t Write(const std::string& text, int32_t classe = MENSAGEM_PROPRIA) {
    TRACE_ESCREVEMENSAGEM record{TRACE_TAG_ESCREVEMENSAGEM, nullptr, text.c_str(), classe};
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
        // Each test starts with nothing held back by the summary of repeated errors.
        EsqueceRepeticoes();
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
    // The slots that hold an entry (whatever it is). A writer that runs meanwhile may have its
    // temporary in the folder too: that one is counted by FilesInFolder, once the writer ended.
    static size_t SlotsHeld() {
        size_t held = 0;
        struct stat st{};
        for (int slot = 0; slot < 100; ++slot) held += lstat(Slot(slot).c_str(), &st) == 0;
        return held;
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

// Messages while the front-end leaves every slot holding one of ours: each costs the look at
// the 100 slot names and nothing more (no temporary file, no try at a slot), so a start that
// tells many lines to a full folder is never held by them; once slots free, the first free one
// takes the next message with one rename, and the rest of the shared folder (any member may
// fill it) changes nothing.
TEST_F(MessageFiles, AFullFolderCostsEachMessageNoTryAtASlot) {
    struct Case {
        int ours;      // the first slots holding messages of ours
        int32_t rc;    // what each message gets
        int renames;   // renames each message may make
    };
    const Case cases[] = {{100, ZV_EEXIST, 0}, {99, ZV_OK, 1}, {40, ZV_OK, 1}};
    static int renames = 0;
    static int opens = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        SetUp();
        for (int slot = 0; slot < c.ours; ++slot) std::ofstream(Slot(slot)) << slot;
        for (int i = 0; i < 1000; ++i) std::ofstream(Folder() / ("outra_" + std::to_string(i)));
        zvtest::SyscallsPatch patch;
        renames = 0;
        opens = 0;
        static int (*rename)(const char*, const char*, unsigned int) = nullptr;
        static int (*open)(const char*, int, mode_t) = nullptr;
        rename = patch->rename;
        open = patch->open;
        patch->rename = [](const char* from, const char* to, unsigned int flags) {
            ++renames;
            return rename(from, to, flags);
        };
        patch->open = [](const char* path, int flags, mode_t mode) {
            opens += (flags & O_CREAT) != 0;
            return open(path, flags, mode);
        };
        EXPECT_EQ(Write("primeira"), c.rc);
        EXPECT_LE(renames, c.renames);
        if (c.rc != ZV_OK) {
            EXPECT_EQ(opens, 0) << "a temporary file made for no slot";
        } else {
            EXPECT_EQ(ReadFile(Slot(c.ours)).substr(8, 8), "primeira");
        }
    }
}

// Lines members cause take only their share of the slots, whoever holds the others (the
// front-end's unread files, the program's own): past it they are dropped, never kept, while the
// program's own lines and its stop's take every slot left.
TEST_F(MessageFiles, MembersLinesLeaveTheRestOfTheSlotsToTheProgramsOwn) {
    struct Case {
        int unread;   // slots the front-end left unread before members write
        int members;  // members' lines posted
    };
    const Case cases[] = {{0, 200}, {ARQ_MENSAGEM_SLOTS_MEMBROS - 1, 5}, {70, 5}};
    for (const Case& c : cases) {
        SetUp();
        for (int slot = 0; slot < c.unread; ++slot) std::ofstream(Slot(slot)) << "lida nao";
        int placed = 0;
        for (int i = 0; i < c.members; ++i) {
            const int32_t rc = Write("membro " + std::to_string(i), MENSAGEM_DE_MEMBRO);
            ASSERT_TRUE(rc == ZV_OK || rc == ZV_ENOSPC) << rc;
            placed += rc == ZV_OK;
        }
        const int share = std::max(0, static_cast<int>(ARQ_MENSAGEM_SLOTS_MEMBROS) - c.unread);
        EXPECT_EQ(placed, std::min(share, c.members)) << c.unread;
        // Every slot left takes the program's own lines, the stop's two last.
        const int left = static_cast<int>(ARQ_MENSAGEM_SLOTS) - c.unread - placed;
        for (int i = 0; i < left - 2; ++i) ASSERT_EQ(Write("propria " + std::to_string(i)), ZV_OK);
        EXPECT_EQ(Write("Encerramento pedido"), ZV_OK) << c.unread;
        EXPECT_EQ(Write("Encerramento concluido"), ZV_OK) << c.unread;
        EXPECT_EQ(ReadFile(Slot(99)).substr(8, 22), "Encerramento concluido");
        EXPECT_EQ(Write("membro demais", MENSAGEM_DE_MEMBRO), ZV_ENOSPC);
        EXPECT_EQ(Write("sem lugar"), ZV_EEXIST);
        EXPECT_EQ(FilesInFolder(), 100u);  // no temporary file left
    }
}

// The members' share of the summary reaches the message file as members' lines, through the
// trace sink: their first lines, their counts and the line of their kinds without a place. Many
// senders over many intervals with a front-end that reads nothing: the program's own failure and
// the stop's lines still reach the message file, and the members' lines hold only their share.
TEST_F(MessageFiles, TheMembersSummaryNeverCrowdsOutTheProgramsOwnLines) {
    const int64_t start = 42000000000;  // far beyond any earlier call
    zvtest::FixedClock clock(start);
    OrigemMensagem origin;
    MontaOrigemMensagem(&origin, "", "RecebeSpoolPdv", "spool", 3);
    for (int interval = 0; interval < 6; ++interval) {
        clock.set(start + interval * RESUMO_INTERVALO_S);
        DizRepeticoesPendentes(0);
        for (int sender = 0; sender < 8; ++sender)
            for (int kind = 0; kind < 8; ++kind)
                for (int i = 0; i < 2; ++i)
                    EscreveErroRemetente(static_cast<uint32_t>(1000 + sender), &origin,
                                         ("Decisao sem efeito: causa " + std::to_string(kind) +
                                          ", do usuario " + std::to_string(1000 + sender))
                                             .c_str());
    }
    clock.set(start + 6 * RESUMO_INTERVALO_S);
    DizRepeticoesPendentes(1);
    EXPECT_EQ(SlotsHeld(), static_cast<size_t>(ARQ_MENSAGEM_SLOTS_MEMBROS));
    MontaOrigemMensagem(&origin, "", "trataErro", "troca_host", 9);
    EscreveErroResumido(&origin, "Falha na conexao com host");
    EscreveMensagem("", "Encerra", "korvessa", 1, "Encerramento pedido");
    EscreveMensagem("", "Encerra", "korvessa", 2, "Encerramento concluido");
    const std::string own[] = {"Falha na conexao com host", "Encerramento pedido",
                               "Encerramento concluido"};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(ReadFile(Slot(ARQ_MENSAGEM_SLOTS_MEMBROS + k)).substr(8, own[k].size()), own[k]);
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

// Waits until pronto() holds (every 20 ms), at most espera_ms; its last value.
template <typename F>
bool WaitFor(F pronto, int espera_ms = 30000) {
    for (int waited = 0;; waited += 20) {
        if (pronto()) return true;
        if (waited >= espera_ms) return false;
        usleep(20000);
    }
}

// The text a message file at path carries, "" when there is no message file there.
std::string MessageAt(const fs::path& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    const std::string bytes = ReadFile(path);
    return bytes.size() == 264 ? std::string(bytes.c_str() + 8) : "";
}

// The service in a forked child whose body (its result the child's exit code, 0 for success)
// calls kept() once its messages are kept: the test hears it (Kept()), and the child waits there
// until the test has freed slots (Free()). End() lets the child go and returns its code as
// run_in_child says (-1 where it could not be waited for).
class KeepingService {
public:
    explicit KeepingService(const std::function<int(const std::function<bool()>& kept)>& body) {
        int kept[2];
        int freed[2];
        if (pipe(kept) != 0) return;
        if (pipe(freed) != 0) {
            close(kept[0]);
            close(kept[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(kept[0]);
            close(freed[1]);
            _exit(body([&] {
                char go = 0;
                return write(kept[1], "k", 1) == 1 && read(freed[0], &go, 1) == 1;
            }));
        }
        close(kept[1]);
        close(freed[0]);
        kept_ = kept[0];
        freed_ = freed[1];
    }
    ~KeepingService() { End(); }
    KeepingService(const KeepingService&) = delete;
    KeepingService& operator=(const KeepingService&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Kept() {
        char got = 0;
        return pid_ > 0 && read(kept_, &got, 1) == 1;
    }
    bool Free() { return write(freed_, "f", 1) == 1; }
    int End() {
        if (kept_ >= 0) close(kept_);
        if (freed_ >= 0) close(freed_);
        kept_ = freed_ = -1;
        int code = -1;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
        pid_ = -1;
        return code;
    }

private:
    pid_t pid_ = -1;
    int kept_ = -1;
    int freed_ = -1;
};

// Where tmp is a front-end user's (sticky, the root's group may write it), the service may not
// move what a member plants there: the slots the member took are passed over and the message
// goes to a slot still free. That is said in the system log, once an interval however many
// messages meet it, naming the member. Once no slot is free, the messages are kept, in order, and
// that is said (once); a slot the member frees takes the first kept one at once, and the next
// goes there once the front-end took that one.
TEST_F(MessageFiles, SlotsTheServiceMayNotSetAsideKeepItsMessagesUntilOneFrees) {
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
    // The service's child says when its messages are kept, and waits for the slot to free.
    KeepingService service([&](const std::function<bool()>& kept) {
        if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(kService, kService, kService) != 0)
            return 100;
        static std::vector<std::string> told;
        DefineRegistroSistema([](const char* text) { told.emplace_back(text); });
        if (Write("nova") != ZV_OK) return 1;
        if (Write("primeira") != ZV_EAGAIN || Write("segunda") != ZV_EAGAIN) return 2;
        // Said once, naming the member and how many slots it holds. (The system log also
        // hears that this child's audit cannot be opened.)
        const std::string held = std::string("Arquivos de mensagem em ") +
                                 BK_KorvoPath("/korvo/./tmp") +
                                 " todos ocupados por entradas de outro usuario";
        const auto said = [&] {
            std::vector<std::string> lines;
            for (const std::string& t : told)
                if (t.rfind("Arquivos de mensagem", 0) == 0) lines.push_back(t);
            return lines;
        };
        if (said().size() != 1) return 3;
        if (said()[0].rfind(held, 0) != 0 ||
            said()[0].find("do " + zvtest::usuario_texto() + ": 99 nome(s)") == std::string::npos)
            return 4;

        if (!kept()) return 6;
        // The member's slot 42 is gone: the kept messages take it one after the other as the
        // front-end takes each (this child's audit cannot be opened, and says so in a message
        // of its own among them).
        std::vector<std::string> taken;
        const bool all = WaitFor([&] {
            const std::string text = MessageAt(Slot(42));
            if (text.empty()) return false;
            taken.push_back(text);
            unlink(Slot(42).c_str());
            return text == "segunda";
        });
        if (!all || taken.front() != "primeira") return 7;
        if (EncerraArqMensagens(0) != 0) return 10;
        return said().size() == 1 ? 0 : 11;
    });
    ASSERT_TRUE(service.Started());
    const bool keeps = service.Kept();
    EXPECT_TRUE(keeps) << "the service did not keep its messages";
    // Nothing of the member's was moved (the service's writer of kept messages still runs, and
    // may have its temporary in the folder meanwhile).
    EXPECT_EQ(SlotsHeld(), 100u);
    EXPECT_EQ(ReadFile(Slot(0)).substr(8, 4), "nova");
    EXPECT_EQ(ReadFile(Slot(1)), "falsa");
    EXPECT_EQ(zvtest::run_as_member(group, [&] { return unlink(Slot(42).c_str()); }), 0);
    if (keeps) {
        EXPECT_TRUE(service.Free());
    }
    const int code = service.End();
    ASSERT_EQ(chown(folder.c_str(), 0, group), 0);
    EXPECT_EQ(code, 0);
    // The service ended: no temporary file left, every entry a slot's.
    EXPECT_EQ(FilesInFolder(), SlotsHeld());
}

// Where the system refuses openat2, what holds a slot is looked at without asking any file system
// (a mount still told), as where the system has it: where tmp is a front-end user's and the
// service may not move a member's files, every slot a member's file keeps the messages, the
// member is named, and the messages are written in order once slots free; the end names each one
// still kept in the system log.
TEST_F(MessageFiles, WithoutOpenat2EverySlotAMembersFileKeepsTheMessagesAndNamesTheMember) {
    static const uid_t kService = zvtest::free_id(1);
    static const uid_t kFrontEnd = zvtest::free_id(2);
    ASSERT_EQ(chmod(root_->path().c_str(), 0750), 0);
    const gid_t group = zvtest::group_of(root_->path());
    const fs::path folder = Folder();
    ASSERT_EQ(chown(folder.c_str(), kFrontEnd, group), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01770), 0);
    ASSERT_EQ(zvtest::run_as_member(group, [&] {
                  for (int slot = 0; slot < 100; ++slot) {
                      const int fd = open(Slot(slot).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                      if (fd < 0 || write(fd, "falsa", 5) != 5 || close(fd) != 0) return slot + 1;
                  }
                  return 0;
              }),
              0);
    KeepingService service([&](const std::function<bool()>& kept) {
        if (!zvtest::RecusaOpenat2()) return 100;
        if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
            setresuid(kService, kService, kService) != 0)
            return 101;
        static std::vector<std::string> told;
        DefineRegistroSistema([](const char* text) { told.emplace_back(text); });
        // (The system log also hears that this child's audit cannot be opened.)
        const auto said = [&] {
            std::vector<std::string> lines;
            for (const std::string& t : told)
                if (t.rfind("Arquivos de mensagem", 0) == 0) lines.push_back(t);
            return lines;
        };
        for (const char* text : {"um", "dois", "tres"})
            if (Write(text) != ZV_EAGAIN) return 1;
        if (said().size() != 1 ||
            said()[0].find("do " + zvtest::usuario_texto() + ": 100 nome(s)") ==
                std::string::npos)
            return 2;
        if (!kept()) return 3;
        // Slots 5, 70 and 71 freed one after the other, each once the one before was taken:
        // "um", this child's own message that its audit cannot be opened, and "dois" take them,
        // in order; "tres" waits.
        if (!WaitFor([&] { return !MessageAt(Slot(71)).empty(); })) return 4;
        if (MessageAt(Slot(5)) != "um" || MessageAt(Slot(71)) != "dois") return 5;
        // The end: "tres" is still kept, and named in the system log.
        told.clear();
        if (EncerraArqMensagens(0) != 1) return 6;
        for (const std::string& t : told)
            if (t.find("tres") != std::string::npos) return 0;
        return 7;
    });
    ASSERT_TRUE(service.Started());
    const bool keeps = service.Kept();
    EXPECT_TRUE(keeps) << "the service did not keep its messages";
    EXPECT_EQ(SlotsHeld(), 100u);
    if (keeps) {
        EXPECT_TRUE(service.Free());
    }
    for (int slot : {5, 70, 71}) {
        EXPECT_EQ(unlink(Slot(slot).c_str()), 0);
        if (keeps) {
            EXPECT_TRUE(WaitFor([&] { return !MessageAt(Slot(slot)).empty(); })) << slot;
        }
    }
    const int code = service.End();
    ASSERT_EQ(chown(folder.c_str(), 0, group), 0);
    EXPECT_EQ(code, 0);
    // The service ended: no temporary file left.
    EXPECT_EQ(FilesInFolder(), SlotsHeld());
}

// Where the system refuses openat2 (either answer of a container's filter), the service's own
// unread messages at every slot are still its own: the message is dropped as where the system
// has openat2, neither kept nor said as held by another user.
TEST_F(MessageFiles, WithoutOpenat2TheServicesOwnMessagesAtEverySlotDropTheMessage) {
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        SetUp();
        for (int slot = 0; slot < 100; ++slot)
            ASSERT_EQ(Write("antiga " + std::to_string(slot)), ZV_OK);
        const int code = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(erro)) return 100;
            static std::vector<std::string> told;
            DefineRegistroSistema([](const char* text) { told.emplace_back(text); });
            if (Write("sem lugar") != ZV_EEXIST) return 1;
            for (const std::string& t : told)
                if (t.find("ocupados por entradas de outro usuario") != std::string::npos)
                    return 2;
            // Nothing kept for the end to name.
            return EncerraArqMensagens(0) == 0 ? 0 : 3;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(FilesInFolder(), 100u);  // the temporary file is gone
        EXPECT_EQ(MessageAt(Slot(99)), "antiga 99");
    }
}

// A member mounts a file system whose server never answers on a folder at every slot: the
// writer asks none of them anything, keeps its messages, names the member as the mounts' maker
// (from the kernel's mount table), and once a mount goes writes them in order.
TEST_F(MessageFiles, MountsOnEverySlotKeepTheMessagesUntilOneGoesAndNameWhoMountedThem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    ASSERT_EQ(chmod(root_->path().c_str(), 0750), 0);
    ASSERT_EQ(zvtest::run_as_member(zvtest::group_of(root_->path()), [&] {
                  for (int slot = 0; slot < 100; ++slot)
                      if (mkdir(Slot(slot).c_str(), 0755) != 0) return slot + 1;
                  return 0;
              }),
              0);
    std::vector<std::unique_ptr<zvtest::FuseHolder>> mounts;
    for (int slot = 0; slot < 100; ++slot) {
        mounts.emplace_back(new zvtest::FuseHolder(zvtest::FuseHolder::At(
            Slot(slot), zvtest::FuseHolder::Holds::kEverything, zvtest::kMemberUid)));
        ASSERT_TRUE(mounts.back()->Ready()) << "FUSE could not be mounted at slot " << slot;
    }
    fwtest::SystemLogRecording told;
    const auto asked = [&] {
        size_t n = 0;
        for (auto& m : mounts) n += m->AllRequests().size();
        return n;
    };
    EXPECT_EQ(Write("um"), ZV_EAGAIN);
    EXPECT_EQ(Write("dois"), ZV_EAGAIN);
    ASSERT_EQ(fwtest::SystemLog().size(), 1u);
    EXPECT_NE(fwtest::SystemLog()[0].find("do " + zvtest::usuario_texto() +
                                          ": 100 nome(s), 100 montagem(ns)"),
              std::string::npos)
        << fwtest::SystemLog()[0];
    EXPECT_EQ(asked(), 0u) << "a server was asked";
    // The mount at slot 33 goes (the member's folder with it): "um" takes the slot; once the
    // front-end took it, "dois" follows.
    mounts[33]->Release();
    EXPECT_TRUE(WaitFor([&] { return MessageAt(Slot(33)) == "um"; }));
    ASSERT_EQ(unlink(Slot(33).c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return MessageAt(Slot(33)) == "dois"; }));
    EXPECT_EQ(asked(), 0u) << "a server was asked";
    // Nothing is kept any more: the next message goes straight to a free slot.
    mounts[34]->Release();
    EXPECT_EQ(Write("tres"), ZV_OK);
    EXPECT_EQ(MessageAt(Slot(34)), "tres");
    // The writer's thread, which ended once nothing was kept, is joined.
    EXPECT_EQ(EncerraArqMensagens(0), 0);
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
    const auto audit_bytes = [&] {
        size_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(*root_ / "audit"))
            bytes += fs::file_size(entry.path());
        return bytes;
    };
    // (Earlier tests of this process may have audited slots they found held.)
    const size_t before = audit_bytes();
    GravaTraceMsg('1', "auditado", "ctx", "fn", "src", 2);
    EXPECT_EQ(audit_bytes() - before, 2u + 9u + 8u);
}

}  // namespace
