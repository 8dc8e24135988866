#include "stores/journal_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/file_pool.h"
#include "support/child_process.h"
#include "support/sink_capture.h"
#include "support/journal_support.h"
#include "runtime/filelock.h"
#include "runtime/filesys.h"

namespace {

using zvtest::JournalRoot;

class JournalIo : public JournalRoot {
protected:
    void SetUp() override {
        JournalRoot::SetUp();
        ASSERT_EQ(ZV_FilePoolStart(0), ZV_OK);
    }
    std::string path_ = root_ / "LOG_0315.265";
};

TEST_F(JournalIo, AnotherProcessHoldingByteZeroKeepsTheFileFromOpening) {
    zvtest::put_file(path_, std::string(120, 'h'));
    {
        zvtest::ByteZeroHolder holder(path_);
        ASSERT_TRUE(holder.locked());
        ZV_POOLFILE* file = nullptr;
        EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_EACCES);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 1, 1000), ZV_EACCES);
        holder.release();
        ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 1, 1000), ZV_OK);
        EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
        EXPECT_EQ(file, nullptr);
    }
    // While this process holds the lock, another holder in it is refused too (relkorvo's
    // pending maintenance takes the lock this way), and takes it once it is released.
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    int other = -1;
    EXPECT_EQ(ZV_FileServiceLock(&other, path_.c_str(), status.st_ino, 0, nullptr), ZV_EACCES);
    EXPECT_EQ(other, -1);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    EXPECT_EQ(ZV_FileServiceLock(&other, path_.c_str(), status.st_ino, 0, nullptr), ZV_OK);
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_EACCES);
    EXPECT_EQ(ZV_FileServiceUnlock(&other), ZV_OK);
    EXPECT_EQ(other, -1);
    // Another file of the folder has a lock of its own.
    const std::string second = root_ / "LOG_0316.265";
    zvtest::put_file(second, std::string(120, 'h'));
    ZV_POOLFILE* first_file = nullptr;
    ZV_POOLFILE* second_file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&first_file, path_.c_str(), 0, 1000), ZV_OK);
    EXPECT_EQ(AbreTravaArquivo(&second_file, second.c_str(), 0, 1000), ZV_OK);
    EXPECT_EQ(DestravaFechaArquivo(&second_file), ZV_OK);
    EXPECT_EQ(DestravaFechaArquivo(&first_file), ZV_OK);
}

// A writer that waits for byte 0 of another process is woken by the release itself: with a
// pause of 10 s between attempts, a writer that slept between tries would take the byte about
// 10 s after the release; the bound of 5 s leaves a loaded machine all the time it needs.

// A test that crashes while another process holds byte 0 for it leaves no holder behind: the
// holder ends once the test's process has ended without releasing it, and its lock goes with it.
TEST_F(JournalIo, AHolderEndsWithTheProcessThatStartedItWhenThatOneCrashes) {
    zvtest::put_file(path_, std::string(120, 'h'));
    // The holder of the crashed process comes to this one, which can then wait for it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int told[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
        close(told[0]);
        auto* holder = new zvtest::ByteZeroHolder(path_);  // never released
        const pid_t pid = holder->locked() ? holder->pid() : 0;
        (void)!write(told[1], &pid, sizeof pid);
        std::abort();
    }
    close(told[1]);
    pid_t holder = 0;
    ASSERT_EQ(read(told[0], &holder, sizeof holder), static_cast<ssize_t>(sizeof holder));
    close(told[0]);
    int status = 0;
    ASSERT_EQ(waitpid(crashed, &status, 0), crashed);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(holder, 0);
    // The holder's end, or a guard against a hang: a holder that waits on is the fault.
    const int watch = static_cast<int>(syscall(SYS_pidfd_open, holder, 0));
    ASSERT_GE(watch, 0);
    pollfd ended{watch, POLLIN, 0};
    const int ready = poll(&ended, 1, 60000);
    close(watch);
    if (ready != 1) kill(holder, SIGKILL);
    EXPECT_EQ(ready, 1) << "the holder still waits for an order its crashed starter never gives";
    EXPECT_EQ(waitpid(holder, &status, 0), holder);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
}
TEST_F(JournalIo, AWaiterTakesByteZeroSoonAfterAnotherProcessReleasesIt) {
    using Clock = std::chrono::steady_clock;
    zvtest::put_file(path_, std::string(120, 'h'));
    const RetentativasLog long_wait{3, 10000, 2, 5};   // 20 s in all, 10 s a pause
    DefineRetentativasLog(&long_wait);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        zvtest::ByteZeroHolder holder(path_);
        ASSERT_TRUE(holder.locked());
        std::atomic<int64_t> taken_ns{0};
        int32_t result = -1;
        std::thread waiter([&] {
            ZV_POOLFILE* file = nullptr;
            result = AbreTravaArquivo(&file, path_.c_str(), 0, 1000);
            taken_ns = Clock::now().time_since_epoch().count();
            DestravaFechaArquivo(&file);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(taken_ns.load(), 0);   // still waiting
        holder.release();                 // returns once the holder has ended
        const int64_t released_ns = Clock::now().time_since_epoch().count();
        waiter.join();
        EXPECT_EQ(result, ZV_OK);
        EXPECT_LT(std::chrono::nanoseconds(taken_ns.load() - released_ns),
                  std::chrono::seconds(5));
    }
}

// The wait ends after the configured total, (attempts - 1) x pause, with the lock's failure.
TEST_F(JournalIo, AWaiterGivesUpWithTheLockFailureAfterTheConfiguredWait) {
    zvtest::put_file(path_, std::string(120, 'h'));
    const RetentativasLog retries{5, 20, 2, 5};   // 80 ms in all
    DefineRetentativasLog(&retries);
    zvtest::ByteZeroHolder holder(path_);
    ASSERT_TRUE(holder.locked());
    const auto start = std::chrono::steady_clock::now();
    ZV_POOLFILE* file = nullptr;
    EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_EACCES);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    EXPECT_EQ(file, nullptr);
}

// A thread that blocks every signal still has its wait ended at the deadline, and the wait
// leaves nothing behind: no signal of its timer keeps coming afterwards.
TEST_F(JournalIo, AWaiterThatBlocksSignalsGivesUpAtTheDeadlineAndLeavesNoTimerBehind) {
    zvtest::put_file(path_, std::string(120, 'h'));
    const RetentativasLog retries{5, 20, 2, 5};   // 80 ms in all
    DefineRetentativasLog(&retries);
    zvtest::ByteZeroHolder holder(path_);
    ASSERT_TRUE(holder.locked());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int32_t result = -1;
        bool pending = true;
        std::thread waiter([&] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            ZV_POOLFILE* file = nullptr;
            result = AbreTravaArquivo(&file, path_.c_str(), 0, 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sigset_t waiting;
            sigemptyset(&waiting);
            sigpending(&waiting);
            pending = false;
            for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) pending = pending || sigismember(&waiting, s);
        });
        waiter.join();
        EXPECT_EQ(result, ZV_EACCES);
        EXPECT_FALSE(pending);
    }
}

// The opens of a folder's lock file that gave a descriptor, seen through the system-call table.
struct AberturasDaTrava {
    static inline std::atomic<int> vezes{0};
    static int open(const char* path, int flags, mode_t mode) {
        const int fd = ZV_FileSyscallsDefault()->open(path, flags, mode);
        if (fd >= 0 && std::string(path).ends_with("/.trava")) ++vezes;
        return fd;
    }
};

// The lock file is opened and checked once with the pooled file and kept with it, not opened at
// every lock: twenty writes open it once. The lock taken through the kept file still holds every
// other holder off: another holder of this process, and the same file pooled with other flags.
TEST_F(JournalIo, TheLockFileIsOpenedOnceWithThePooledFileNotAtEveryLock) {
    zvtest::put_file(path_, std::string(120, 'h'));
    AberturasDaTrava::vezes = 0;  // the count of this run only (--gtest_repeat runs it again)
    {
        zvtest::SyscallsPatch patch;
        patch->open = AberturasDaTrava::open;
        for (int i = 0; i < 20; ++i) {
            ZV_POOLFILE* file = nullptr;
            int64_t size = 0;
            ASSERT_EQ(AbreTravaArquivoTamanho(&file, &size, path_.c_str(), 0, 60000, nullptr),
                      ZV_OK);
            char record[20];
            std::memset(record, 'a' + i, sizeof record);
            EXPECT_EQ(GravaComRetentativa(&file, record, sizeof record, 20, 0, 0), ZV_OK);
            EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
        }
    }
    EXPECT_EQ(AberturasDaTrava::vezes.load(), 1);
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 60000), ZV_OK);
    int other = -1;
    EXPECT_EQ(ZV_FileServiceLock(&other, path_.c_str(), status.st_ino, 0, nullptr), ZV_EACCES);
    ZV_POOLFILE* reader = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&reader, path_.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING,
                              ZV_FILE_HINT_RANDOM, 60000),
              ZV_OK);
    EXPECT_EQ(ZV_FilePoolServiceLock(&reader, 0, nullptr), ZV_EACCES);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    EXPECT_EQ(ZV_FilePoolServiceLock(&reader, 0, nullptr), ZV_OK);
    EXPECT_EQ(ZV_FileServiceLock(&other, path_.c_str(), status.st_ino, 0, nullptr), ZV_EACCES);
    EXPECT_EQ(ZV_FilePoolServiceUnlock(&reader), ZV_OK);
    EXPECT_EQ(ZV_FilePoolClose(&reader), ZV_OK);
    EXPECT_EQ(ZV_FileServiceLock(&other, path_.c_str(), status.st_ino, 0, nullptr), ZV_OK);
    EXPECT_EQ(ZV_FileServiceUnlock(&other), ZV_OK);
}

// A member of the group may read the day's journal (0640) and so lock it for reading, and
// flock it: no such lock, on byte 0 or any other byte, holds the switch's writers off, the
// lock file stays closed to the member, and nothing is told.
TEST_F(JournalIo, NoLockOfAMemberHoldsTheWritersOff) {
    zvtest::put_file(path_, std::string(120, 'h'));
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    // The lock file exists, as after a writer's first use.
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    ASSERT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    char lock_path[4096];
    ASSERT_EQ(ZV_FileServiceLockPath(lock_path, sizeof lock_path, path_.c_str()), ZV_OK);
    struct stat status {};
    EXPECT_EQ(lstat(lock_path, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // 1 s of waiting in all: a lock that held the writers off would end in ZV_EACCES.
    const RetentativasLog retries{21, 50, 2, 5};
    DefineRetentativasLog(&retries);
    struct Case {
        const char* name;
        int command;   // F_OFD_SETLK, F_SETLK, or 0 for flock
        int64_t start;
        int64_t length;
    } cases[] = {
        {"open-file-description read lock on byte 0", F_OFD_SETLK, 0, 1},
        {"process read lock on byte 0", F_SETLK, 0, 1},
        {"open-file-description read lock on the whole file", F_OFD_SETLK, 0, 0},
        {"process read lock on every byte but 0", F_SETLK, 1, 0},
        {"shared flock", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::SinkRecording recording;
        fwtest::SystemLogRecording system_log;
        const std::string path = path_;
        const std::string locks = lock_path;
        zvtest::MemberProcess member(zvtest::group_of(root_.path()), [path, locks, c] {
            // The lock file (made above) cannot be opened in any mode.
            for (int mode : {O_RDONLY, O_WRONLY, O_RDWR})
                if (open(locks.c_str(), mode | O_CLOEXEC) >= 0 ||
                    (errno != EACCES && errno != ENOENT))
                    return 2;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return 3;
            if (c.command == 0) return flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : 4;
            struct flock region {};
            region.l_type = F_RDLCK;
            region.l_whence = SEEK_SET;
            region.l_start = static_cast<off_t>(c.start);
            region.l_len = static_cast<off_t>(c.length);
            return fcntl(fd, c.command, &region) == 0 ? 0 : 5;
        });
        ASSERT_EQ(member.Ready(), 0);
        for (int32_t leitura : {0, 1}) {
            int64_t size = 0;
            ASSERT_EQ(AbreTravaArquivoTamanho(&file, &size, path_.c_str(), leitura, 1000, nullptr),
                      ZV_OK);
            EXPECT_EQ(size, 120);
            char record[20];
            std::memset(record, 'w', sizeof record);
            EXPECT_EQ(GravaComRetentativa(&file, record, sizeof record, 20, 0, 0), ZV_OK);
            EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
        }
        EXPECT_TRUE(fwtest::SystemLog().empty());
        EXPECT_TRUE(fwtest::Messages().empty());
    }
}

// Only the switch's own processes hold the lock: one that keeps it past the wait is told, in
// the message file and the system log, naming the file.
TEST_F(JournalIo, AWriterHoldingTheLockPastTheWaitIsTold) {
    zvtest::put_file(path_, std::string(120, 'h'));
    const RetentativasLog retries{5, 20, 2, 5};   // 80 ms in all
    DefineRetentativasLog(&retries);
    fwtest::SinkRecording recording;
    fwtest::SystemLogRecording system_log;
    zvtest::ByteZeroHolder holder(path_);
    ASSERT_TRUE(holder.locked());
    ZV_POOLFILE* file = nullptr;
    int64_t size = 0;
    EXPECT_EQ(AbreTravaArquivoTamanho(&file, &size, path_.c_str(), 0, 1000, nullptr), ZV_EACCES);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(fwtest::SystemLog().size(), 1u);
    const std::string& text = fwtest::SystemLog()[0];
    EXPECT_NE(text.find("Diario " + path_ + " travado por outro processo"), std::string::npos)
        << text;
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_EQ(fwtest::Messages()[0], text);
    holder.release();
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
}

// A lock file another user could open (or could have opened before) is not used: the writer
// is refused, and the operator told, rather than trust a lock a reader might hold.
TEST_F(JournalIo, ALockFileOthersCouldOpenIsRefused) {
    zvtest::put_file(path_, std::string(120, 'h'));
    char lock_path[4096];
    ASSERT_EQ(ZV_FileServiceLockPath(lock_path, sizeof lock_path, path_.c_str()), ZV_OK);
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"readable by the group", 0640, 0},
        {"readable by others", 0604, 0},
        {"of another user", 0600, zvtest::kMemberUid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::remove_tree(lock_path);
        zvtest::put_file(lock_path, "");
        ASSERT_EQ(chmod(lock_path, c.mode), 0);
        ASSERT_EQ(chown(lock_path, c.owner, static_cast<gid_t>(-1)), 0);
        fwtest::SinkRecording recording;
        ZV_POOLFILE* file = nullptr;
        EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_EPERM);
        EXPECT_EQ(file, nullptr);
        ASSERT_EQ(fwtest::Messages().size(), 1u);
        EXPECT_NE(fwtest::Messages()[0].find(std::string("arquivo de trava ") + lock_path +
                                             " nao e so do servico"),
                  std::string::npos)
            << fwtest::Messages()[0];
    }
    zvtest::remove_tree(lock_path);
    ASSERT_EQ(symlink(path_.c_str(), lock_path), 0);
    ZV_POOLFILE* file = nullptr;
    EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_ELOOP);
    EXPECT_EQ(zvtest::file_bytes(path_), std::string(120, 'h'));
}

TEST_F(JournalIo, OpenModes) {
    ZV_POOLFILE* file = nullptr;
    EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), 1, 1000), ZV_ENOENT);
    EXPECT_FALSE(zvtest::exists(path_));
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    EXPECT_TRUE(zvtest::exists(path_));
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);   // closing twice is harmless
}

// A member of the group plants the day's name before the switch opens it, in a journal folder
// the group can write (as older versions left it): neither mode follows a link or writes into a
// file that is not the switch's own, and the target keeps its bytes and its mode.
TEST_F(JournalIo, APlantedNameIsRefusedAndItsTargetLeftAlone) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0770), 0);
    const std::string victim = root_ / "victim";
    struct Case {
        const char* name;
        void (*plant)(const std::string& victim, const std::string& path);
        int32_t result;
    } cases[] = {
        {"symbolic link",
         [](const std::string& v, const std::string& p) { ASSERT_EQ(symlink(v.c_str(), p.c_str()), 0); },
         ZV_ELOOP},
        {"hard link",
         [](const std::string& v, const std::string& p) { ASSERT_EQ(link(v.c_str(), p.c_str()), 0); },
         ZV_EACCES},
        {"file of another user",
         [](const std::string&, const std::string& p) {
             zvtest::put_file(p, std::string(120, 'h'));
             ASSERT_EQ(chown(p.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
         },
         ZV_EACCES},
        {"FIFO",
         [](const std::string&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
         ZV_EACCES},
    };
    for (const auto& c : cases) {
        for (int32_t leitura : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (leitura ? " read" : " write"));
            zvtest::remove_tree(path_);
            zvtest::put_file(victim, "victim bytes");
            ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
            c.plant(victim, path_);
            ZV_POOLFILE* file = nullptr;
            int64_t size = -1;
            EXPECT_EQ(AbreTravaArquivoTamanho(&file, &size, path_.c_str(), leitura, 1000, nullptr), c.result);
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(AbreTravaArquivo(&file, path_.c_str(), leitura, 1000), c.result);
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(zvtest::file_bytes(victim), "victim bytes");
            struct stat status{};
            ASSERT_EQ(stat(victim.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
        }
    }
}

TEST_F(JournalIo, RecordsAreScrambledOnDiskOnly) {
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    char record[40];
    std::memset(record, '.', sizeof(record));
    std::memcpy(record + 10, "12345678901234567890", 20);
    char written[40];
    std::memcpy(written, record, sizeof(record));
    ASSERT_EQ(GravaComRetentativa(&file, written, sizeof(written), 40, 10, 20), ZV_OK);
    // The buffer written holds the scrambled field, as the file does.
    const std::string disk = zvtest::file_bytes(path_);
    ASSERT_EQ(disk.size(), 80u);
    EXPECT_EQ(disk.substr(40), std::string(written, sizeof(written)));
    EXPECT_NE(disk.substr(50, 20), "12345678901234567890");
    EXPECT_GE(disk[50], 'a');
    EXPECT_LE(disk[50], 'j');
    EXPECT_EQ(disk.substr(40, 10), std::string(10, '.'));

    char read[40];
    ASSERT_EQ(LeComRetentativa(&file, read, sizeof(read), 40, 10, 20), ZV_OK);
    EXPECT_EQ(std::string(read, sizeof(read)), std::string(record, sizeof(record)));
    // Unscrambled only when asked; a field outside the buffer is left alone.
    ASSERT_EQ(LeComRetentativa(&file, read, sizeof(read), 40, 0, 0), ZV_OK);
    EXPECT_EQ(std::string(read, sizeof(read)), disk.substr(40));
    ASSERT_EQ(GravaComRetentativa(&file, record, sizeof(record), 0, 30, 20), ZV_OK);
    EXPECT_EQ(zvtest::file_bytes(path_).substr(0, 40), std::string(record, sizeof(record)));

    // A read past the end is short every time: ZV_EILSEQ after the attempts.
    EXPECT_EQ(LeComRetentativa(&file, read, sizeof(read), 60, 0, 0), ZV_EILSEQ);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
}

}  // namespace
