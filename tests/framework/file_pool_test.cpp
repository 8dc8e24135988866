#include "framework/file_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "runtime/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::SyscallsPatch;
using zvtest::TempDir;

constexpr uint32_t kReadWriteAlways = ZV_OPEN_READWRITE | ZV_OPEN_ALWAYS;

std::atomic<int> opens{0};
std::atomic<int> syncs{0};

// Counts the opens and the flushes to disk that reach the system while the pool runs.
class FilePool : public testing::Test {
protected:
    void SetUp() override {
        opens = 0;
        syncs = 0;
        patch_->open = [](const char* path, int flags, mode_t mode) {
            ++opens;
            return ZV_FileSyscallsDefault()->open(path, flags, mode);
        };
        patch_->fsync = [](int fd) {
            ++syncs;
            return ZV_FileSyscallsDefault()->fsync(fd);
        };
        ASSERT_EQ(ZV_FilePoolStart(maximum()), ZV_OK);
    }
    void TearDown() override {
        EXPECT_EQ(ZV_FilePoolStop(), ZV_OK);
        ZV_FilePoolSetFlushDelay(0);
    }
    virtual uint32_t maximum() const { return 0; }

    // Opens, writes text at the end and gives the file back.
    void append(const std::string& path, const std::string& text, int32_t idle_ms = 60000) {
        ZV_POOLFILE* file = nullptr;
        ASSERT_EQ(ZV_FilePoolOpen(&file, path.c_str(), kReadWriteAlways, ZV_FILE_HINT_RANDOM,
                                  idle_ms),
                  ZV_OK);
        size_t count = 0;
        ASSERT_EQ(ZV_FilePoolSeek(&file, nullptr, 0, 2), ZV_OK);
        ASSERT_EQ(ZV_FilePoolWrite(&file, &count, text.data(), text.size()), ZV_OK);
        ASSERT_EQ(ZV_FilePoolClose(&file), ZV_OK);
        EXPECT_EQ(file, nullptr);
    }

    TempDir dir_;
    SyscallsPatch patch_;
};

TEST_F(FilePool, ReusesTheOpenFileWithinTheIdleTime) {
    const std::string path = dir_ / "journal.dat";
    ZV_POOLFILE* first = nullptr;
    ZV_POOLFILE* second = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&first, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    ASSERT_EQ(ZV_FilePoolOpen(&second, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    EXPECT_EQ(first, second);  // the holder gets its own file again
    EXPECT_TRUE(ZV_FilePoolIsValid(&first));
    ZV_POOLFILE* kept = first;
    ZV_FilePoolClose(&first);
    ZV_FilePoolClose(&second);
    EXPECT_FALSE(ZV_FilePoolIsValid(&first));
    append(path, "abc");
    append(path, "def");
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(file_bytes(path), "abcdef");
    ZV_POOLFILE* again = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&again, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    EXPECT_EQ(again, kept);
    ZV_FilePoolClose(&again);
}

TEST_F(FilePool, AFileDeletedBehindThePoolIsOpenedAgain) {
    struct Case {
        const char* name;
        bool recreate;
        std::string expected;
    };
    const Case cases[] = {{"deleted", false, "after"}, {"recreated", true, "newafter"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / c.name;
        append(path, "before");
        ASSERT_EQ(unlink(path.c_str()), 0);
        if (c.recreate) put_file(path, "new");
        const int opened = opens;
        append(path, "after");
        EXPECT_EQ(opens, opened + 1);
        EXPECT_EQ(file_bytes(path), c.expected);
    }
}

TEST_F(FilePool, SamePathWithOtherCaseOrAccessIsAnotherEntry) {
    const std::string path = dir_ / "Mirror.log";
    ZV_POOLFILE* a = nullptr;
    ZV_POOLFILE* b = nullptr;
    ZV_POOLFILE* c = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&a, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    ASSERT_EQ(ZV_FilePoolOpen(&b, (dir_ / "MIRROR.LOG").c_str(), kReadWriteAlways, 0, 60000),
              ZV_OK);
    ASSERT_EQ(ZV_FilePoolOpen(&c, path.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING, 0, 60000),
              ZV_OK);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    ZV_FilePoolClose(&a);
    ZV_FilePoolClose(&b);
    ZV_FilePoolClose(&c);
}

TEST_F(FilePool, ASecondThreadWaitsUntilTheHolderGivesTheFileBack) {
    const std::string path = dir_ / "shared.dat";
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&file, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    auto other = std::async(std::launch::async, [&] {
        append(path, "second");
        return file_bytes(path);
    });
    EXPECT_EQ(other.wait_for(150ms), std::future_status::timeout);
    size_t count = 0;
    ASSERT_EQ(ZV_FilePoolWrite(&file, &count, "first", 5), ZV_OK);
    ZV_FilePoolClose(&file);
    ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(other.get(), "firstsecond");
}

TEST_F(FilePool, PathsMustFitTheEntryName) {
    const std::string base = dir_.path() + "/";
    const std::string fits = base + std::string(ZV_FILEPOOL_MAX_PATH - base.size(), 'f');
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&file, fits.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    ZV_FilePoolClose(&file);
    const std::string too_long = fits + "g";
    const int opened = opens;
    EXPECT_EQ(ZV_FilePoolOpen(&file, too_long.c_str(), kReadWriteAlways, 0, 60000), ZV_EINVAL);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(opens, opened);
    EXPECT_EQ(ZV_FilePoolOpen(&file, nullptr, kReadWriteAlways, 0, 60000), ZV_EINVAL);
}

TEST_F(FilePool, AFailedOpenLeavesNoEntry) {
    const std::string path = dir_ / "missing.dat";
    ZV_POOLFILE* file = reinterpret_cast<ZV_POOLFILE*>(1);
    EXPECT_EQ(ZV_FilePoolOpen(&file, path.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING, 0, 60000),
              ZV_ENOENT);
    EXPECT_EQ(file, nullptr);
    put_file(path, "now");
    ASSERT_EQ(ZV_FilePoolOpen(&file, path.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING, 0, 60000),
              ZV_OK);
    char text[8] = {};
    size_t count = 0;
    EXPECT_EQ(ZV_FilePoolRead(&file, &count, text, sizeof(text)), ZV_OK);
    EXPECT_STREQ(text, "now");
    ZV_FilePoolClose(&file);
    EXPECT_EQ(ZV_FilePoolRead(&file, &count, text, sizeof(text)), ZV_EINVAL);
}

TEST_F(FilePool, FlushesAfterTheGiveBackOnceAndClosesWhenIdle) {
    ZV_FilePoolSetFlushDelay(150);
    const std::string path = dir_ / "idle.dat";
    append(path, "a", 500);
    append(path, "b", 500);  // a second give-back within the delay: still one flush
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(syncs, 0);
    for (int i = 0; i < 200 && syncs == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(opens, 1);
    append(path, "c", 800);  // postpones the close
    std::this_thread::sleep_for(300ms);
    append(path, "d", 200);
    EXPECT_EQ(opens, 1);
    std::this_thread::sleep_for(700ms);
    append(path, "e", 500);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(file_bytes(path), "abcde");
}

TEST_F(FilePool, FlushLaterKeepsTheFileHeld) {
    ZV_FilePoolSetFlushDelay(50);
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&file, (dir_ / "held.dat").c_str(), kReadWriteAlways, 0, 60000),
              ZV_OK);
    EXPECT_EQ(ZV_FilePoolFlushLater(&file), ZV_OK);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(syncs, 0);  // the timer worker waits for the holder
    ZV_FilePoolClose(&file);
    for (int i = 0; i < 100 && syncs == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(syncs, 1);
}

class SmallFilePool : public FilePool {
protected:
    uint32_t maximum() const override { return 2; }
};

TEST_F(SmallFilePool, AFullPoolClosesTheFilesNobodyHolds) {
    ZV_POOLFILE* held = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&held, (dir_ / "held").c_str(), kReadWriteAlways, 0, 60000),
              ZV_OK);
    append(dir_ / "free", "x");
    append(dir_ / "third", "y");  // full: "free" is closed, "held" stays
    EXPECT_EQ(opens, 3);
    size_t count = 0;
    EXPECT_EQ(ZV_FilePoolWrite(&held, &count, "z", 1), ZV_OK);
    EXPECT_TRUE(ZV_FilePoolIsValid(&held));
    ZV_FilePoolClose(&held);
    append(dir_ / "free", "x");
    EXPECT_EQ(opens, 4);
    EXPECT_EQ(file_bytes(dir_ / "held"), "z");
}

TEST(FilePoolStopped, OpenBeforeTheStartFindsNoEntry) {
    ZV_POOLFILE* file = nullptr;
    EXPECT_EQ(ZV_FilePoolOpen(&file, "/tmp/never", kReadWriteAlways, 0, 1000), ZV_ENOMEM);
    EXPECT_EQ(ZV_FilePoolStop(), ZV_OK);
    EXPECT_EQ(ZV_FilePoolClose(&file), ZV_EINVAL);
}

}  // namespace
