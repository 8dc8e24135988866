#include "stores/journal_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/file_pool.h"
#include "support/child_process.h"
#include "support/sink_capture.h"
#include "support/journal_support.h"
#include "runtime/filelock.h"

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
    // While this process holds the byte, another descriptor of the file is refused too.
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
    ZV_FILE* other = nullptr;
    ASSERT_EQ(ZV_FileOpen(&other, path_.c_str(), ZV_OPEN_READWRITE | ZV_OPEN_EXISTING, nullptr),
              ZV_OK);
    EXPECT_EQ(ZV_FileLock(&other, 0, 1), ZV_EACCES);
    EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    EXPECT_EQ(ZV_FileLock(&other, 0, 1), ZV_OK);
    ZV_FileClose(&other);
}

// A writer that waits for byte 0 of another process is woken by the release itself: with a
// pause of 10 s between attempts, a writer that slept between tries would take the byte about
// 10 s after the release; the bound of 5 s leaves a loaded machine all the time it needs.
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

// A member of the group who may only read the day's journal (0640) locks its byte 0 for
// reading, as a read-only descriptor allows: the switch's writer waits the configured bound
// only, is refused, and the message file and the system log name the file (and the process,
// where the system tells: a process lock names it).
TEST_F(JournalIo, AReaderHoldingByteZeroIsNamedWhenTheWaitEnds) {
    zvtest::put_file(path_, std::string(120, 'h'));
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    struct Case {
        const char* name;
        int command;
        bool pid_named;
    } cases[] = {
        {"open-file-description read lock", F_OFD_SETLK, false},
        {"process read lock", F_SETLK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::SinkRecording recording;
        fwtest::SystemLogRecording system_log;
        const std::string path = path_;
        const int command = c.command;
        zvtest::MemberProcess member(zvtest::group_of(root_.path()), [path, command] {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock region {};
            region.l_type = F_RDLCK;
            region.l_whence = SEEK_SET;
            region.l_len = 1;
            return fd >= 0 && fcntl(fd, command, &region) == 0 ? 0 : 1;
        });
        ASSERT_EQ(member.Ready(), 0);
        ZV_POOLFILE* file = nullptr;
        int64_t size = 0;
        EXPECT_EQ(AbreTravaArquivoTamanho(&file, &size, path_.c_str(), 0, 1000, nullptr),
                  ZV_EACCES);
        EXPECT_EQ(file, nullptr);
        ASSERT_EQ(fwtest::SystemLog().size(), 1u);
        const std::string& text = fwtest::SystemLog()[0];
        EXPECT_NE(text.find("Diario " + path_ + " travado por outro processo"), std::string::npos)
            << text;
        if (c.pid_named) {
            EXPECT_EQ(text.find("nao informado"), std::string::npos) << text;
        }
        ASSERT_EQ(fwtest::Messages().size(), 1u);
        EXPECT_EQ(fwtest::Messages()[0], text);
        member.Stop();
        ASSERT_EQ(AbreTravaArquivo(&file, path_.c_str(), 0, 1000), ZV_OK);
        EXPECT_EQ(DestravaFechaArquivo(&file), ZV_OK);
    }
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
             ASSERT_EQ(chown(p.c_str(), 4242, 4242), 0);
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
