#include "framework/file_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/filesys.h"
#include "support/temp_dir.h"
#include "support/writeback_errors.h"

namespace {

using namespace std::chrono_literals;
using zvtest::file_bytes;
using zvtest::put_file;
using zvtest::SyscallsPatch;
using zvtest::TempDir;

constexpr uint32_t kReadWriteAlways = ZV_OPEN_READWRITE | ZV_OPEN_ALWAYS;

std::atomic<int> opens{0};
std::atomic<int> syncs{0};

// True while this process has a descriptor open on the file at path.
bool is_open(const std::string& path) {
    char wanted[PATH_MAX];
    if (realpath(path.c_str(), wanted) == nullptr) return false;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool found = false;
    while (const dirent* fd = readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + fd->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (wanted == std::string(target)) found = true;
    }
    closedir(fds);
    return found;
}

// Waits up to limit for the pool to close the file at path; true when it did.
bool closes_within(const std::string& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (is_open(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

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

// Files given back stay open for their idle time. When the process runs out of descriptors
// before the pool is full, the files nobody holds are closed and the open goes through.
TEST_F(FilePool, OutOfDescriptorsTheFilesNobodyHoldsAreClosed) {
    // The limit is on descriptor numbers, and an open takes the lowest free one: the free
    // numbers up to the highest in use are filled first, so that exactly three are left.
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(e.path().filename().c_str()));
    std::vector<int> fillers;
    do {
        fillers.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fillers.back(), 0);
    } while (fillers.back() < highest);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(fillers.back()) + 4;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i) paths.push_back(dir_ / ("empresa" + std::to_string(i) + ".dat"));
    // Each file opened, written at its end and given back, twice over; the codes are checked
    // once the limit is back, so that a failure can be reported.
    std::vector<int32_t> codes;
    for (const char* text : {"x", "y"}) {
        for (const std::string& path : paths) {
            ZV_POOLFILE* file = nullptr;
            size_t count = 0;
            int32_t code = ZV_FilePoolOpen(&file, path.c_str(), kReadWriteAlways, 0, 60000);
            if (code == ZV_OK) code = ZV_FilePoolSeek(&file, nullptr, 0, 2);
            if (code == ZV_OK) code = ZV_FilePoolWrite(&file, &count, text, 1);
            if (file != nullptr) ZV_FilePoolClose(&file);
            codes.push_back(code);
        }
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int fd : fillers) close(fd);
    EXPECT_EQ(codes, std::vector<int32_t>(codes.size(), ZV_OK));
    for (const std::string& path : paths) EXPECT_EQ(file_bytes(path), "xy") << path;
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

// The identity of a pooled file is the one of the file its path named at the last check: a file
// made again under the name has the new file's once the pool opened it.
TEST_F(FilePool, TheIdentityIsThatOfTheFileThePathNamed) {
    const std::string path = dir_ / "journal.dat";
    auto identity_at_open = [&](uint64_t* device, uint64_t* inode) {
        ZV_POOLFILE* file = nullptr;
        ASSERT_EQ(ZV_FilePoolOpen(&file, path.c_str(), kReadWriteAlways | ZV_OPEN_GUARDED, 0,
                                  60000),
                  ZV_OK);
        EXPECT_EQ(ZV_FilePoolIdentity(&file, device, inode), ZV_OK);
        ZV_FilePoolClose(&file);
    };
    for (const char* content : {"first", "made again"}) {
        SCOPED_TRACE(content);
        unlink(path.c_str());
        put_file(path, content);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        uint64_t device = 0;
        uint64_t inode = 0;
        identity_at_open(&device, &inode);
        EXPECT_EQ(device, static_cast<uint64_t>(status.st_dev));
        EXPECT_EQ(inode, static_cast<uint64_t>(status.st_ino));
    }
    ZV_POOLFILE* none = nullptr;
    uint64_t device = 0;
    uint64_t inode = 0;
    EXPECT_EQ(ZV_FilePoolIdentity(&none, &device, &inode), ZV_EINVAL);
}

// The descriptor for an owner's flushes is the path opened again: an open file description of
// its own (its offset is not the pooled file's, as a duplicate's would be), of the same file,
// closed on exec. A path that no longer names the pooled file gives none.
TEST_F(FilePool, TheFlushDescriptorIsTheFileOpenedAgain) {
    const std::string path = dir_ / "journal.dat";
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&file, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    size_t count = 0;
    ASSERT_EQ(ZV_FilePoolWrite(&file, &count, "abc", 3), ZV_OK);
    const int opened = opens;
    int descriptor = -1;
    ASSERT_EQ(ZV_FilePoolReopenDescriptor(&file, &descriptor), ZV_OK);
    EXPECT_EQ(opens, opened + 1);
    EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 0);
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    struct stat status;
    ASSERT_EQ(fstat(descriptor, &status), 0);
    uint64_t device = 0;
    uint64_t inode = 0;
    ASSERT_EQ(ZV_FilePoolIdentity(&file, &device, &inode), ZV_OK);
    EXPECT_EQ(static_cast<uint64_t>(status.st_ino), inode);
    EXPECT_EQ(static_cast<uint64_t>(status.st_dev), device);
    close(descriptor);

    ASSERT_EQ(unlink(path.c_str()), 0);
    put_file(path, "another file");
    EXPECT_EQ(ZV_FilePoolReopenDescriptor(&file, &descriptor), ZV_ESTALE);
    EXPECT_EQ(descriptor, -1);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(ZV_FilePoolReopenDescriptor(&file, &descriptor), ZV_ENOENT);
    EXPECT_EQ(descriptor, -1);
    ZV_FilePoolClose(&file);
    ZV_POOLFILE* none = nullptr;
    EXPECT_EQ(ZV_FilePoolReopenDescriptor(&none, &descriptor), ZV_EINVAL);
}

// A pooled file whose name on the disk is spelled in other letter case than the path the pool
// was given (every open finds names case-blind) is opened again all the same.
TEST_F(FilePool, TheFlushDescriptorOfAFileFoundCaseBlind) {
    std::filesystem::create_directories(dir_ / "Diario");
    put_file(dir_ / "Diario/LOG_0101.dat", "records");
    const std::string path = dir_ / "diario/log_0101.dat";
    ZV_POOLFILE* file = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&file, path.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING, 0, 60000),
              ZV_OK);
    int descriptor = -1;
    EXPECT_EQ(ZV_FilePoolReopenDescriptor(&file, &descriptor), ZV_OK);
    struct stat status;
    ASSERT_EQ(stat((dir_ / "Diario/LOG_0101.dat").c_str(), &status), 0);
    struct stat reopened;
    ASSERT_EQ(fstat(descriptor, &reopened), 0);
    EXPECT_EQ(reopened.st_ino, status.st_ino);
    close(descriptor);
    ZV_FilePoolClose(&file);
}

struct FlushFailure {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    int32_t code = 0;
    uint64_t descriptor_inode = 0;  // the inode of the descriptor handed over, 0 for none
};
std::mutex g_failures_lock;
std::condition_variable g_failures_changed;
std::vector<FlushFailure> g_failures;

void note_failure(const char* path, uint64_t device, uint64_t inode, int32_t code,
                  int descriptor) {
    struct stat status {};
    const uint64_t held = descriptor >= 0 && fstat(descriptor, &status) == 0 ? status.st_ino : 0;
    if (descriptor >= 0) close(descriptor);
    {
        std::lock_guard<std::mutex> guard(g_failures_lock);
        g_failures.push_back({path, device, inode, code, held});
    }
    g_failures_changed.notify_all();
}

// A background flush that fails is not dropped: the flush-failure routine hears of the file and
// the code, once a failed flush, with a descriptor of that very file (taken before the pool can
// let it go).
TEST_F(FilePool, AFailedBackgroundFlushIsReported) {
    patch_->fsync = [](int) {
        ++syncs;
        errno = EIO;
        return -1;
    };
    const ZV_FilePoolFlushFailed previous = ZV_FilePoolSetFlushFailed(note_failure);
    ZV_FilePoolSetFlushDelay(1);
    const std::string path = dir_ / "failing.dat";
    append(path, "a");
    std::unique_lock<std::mutex> guard(g_failures_lock);
    const bool told = g_failures_changed.wait_for(guard, 30s, [] { return !g_failures.empty(); });
    const std::vector<FlushFailure> failures = g_failures;
    g_failures.clear();
    guard.unlock();
    ZV_FilePoolSetFlushFailed(previous);
    ASSERT_TRUE(told);
    ASSERT_EQ(failures.size(), 1u);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(failures[0].path, path);
    EXPECT_EQ(failures[0].device, static_cast<uint64_t>(status.st_dev));
    EXPECT_EQ(failures[0].inode, static_cast<uint64_t>(status.st_ino));
    EXPECT_EQ(failures[0].code, ZV_EIO);
    EXPECT_EQ(failures[0].descriptor_inode, static_cast<uint64_t>(status.st_ino));
}

// The descriptors this process has open on the file of inode.
std::vector<int> descriptors_of(uint64_t inode) {
    std::vector<int> found;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat status;
        if (stat(fd.path().c_str(), &status) == 0 && status.st_ino == inode)
            found.push_back(std::atoi(fd.path().filename().c_str()));
    }
    return found;
}

// An owner that has taken a failed flush of a file into account takes its error from every
// description the pool has of the file: the held entry's and that of another entry of the path
// (other open flags) that nobody holds are told now, so their next flushes report nothing; an
// entry another thread holds is passed over at once, never waited for, and still owes it.
TEST_F(FilePool, TakingAFilesWriteErrorsTellsEveryDescriptionNobodyElseHolds) {
    const std::string path = dir_ / "failed.dat";
    put_file(path, "records");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    const uint64_t inode = status.st_ino;
    // No flush of the pool comes due in the test: the system-call table is changed safely.
    ZV_FilePoolSetFlushDelay(3600000);
    zvtest::WritebackErrors errors(0, /*fsyncs=*/true);
    ZV_POOLFILE* held = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&held, path.c_str(), kReadWriteAlways, 0, 60000), ZV_OK);
    ZV_POOLFILE* given_back = nullptr;
    ASSERT_EQ(ZV_FilePoolOpen(&given_back, path.c_str(), ZV_OPEN_READ | ZV_OPEN_EXISTING, 0,
                              60000),
              ZV_OK);
    ZV_FilePoolClose(&given_back);
    std::promise<void> opened;
    std::promise<void> let_go;
    std::thread other([&] {
        ZV_POOLFILE* mine = nullptr;
        const int32_t result =
            ZV_FilePoolOpen(&mine, path.c_str(), ZV_OPEN_WRITE | ZV_OPEN_EXISTING, 0, 60000);
        EXPECT_EQ(result, ZV_OK);
        opened.set_value();
        let_go.get_future().wait();
        if (result == ZV_OK) ZV_FilePoolClose(&mine);
    });
    opened.get_future().wait();
    const size_t descriptions = descriptors_of(inode).size();
    errors.lose(inode);
    EXPECT_EQ(ZV_FilePoolTakeWriteErrors(&held), ZV_OK);
    int owing = 0;
    for (const int fd : descriptors_of(inode)) owing += errors.owes(fd) ? 1 : 0;
    let_go.set_value();
    other.join();
    ZV_FilePoolClose(&held);
    EXPECT_EQ(descriptions, 3u);
    EXPECT_EQ(owing, 1) << "the entry held by the other thread only";
    ZV_POOLFILE* none = nullptr;
    EXPECT_EQ(ZV_FilePoolTakeWriteErrors(&none), ZV_EINVAL);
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

// Each check on time is made only when the machine kept to the times it assumes, so a loaded
// machine makes the test check less, never fail.
TEST_F(FilePool, FlushesAfterTheGiveBackOnceAndClosesWhenIdle) {
    using Clock = std::chrono::steady_clock;
    ZV_FilePoolSetFlushDelay(150);
    const std::string path = dir_ / "idle.dat";
    append(path, "a", 5000);
    append(path, "b", 5000);  // a second give-back before the flush: still one flush
    const bool before_the_flush = syncs == 0;
    for (int i = 0; i < 500 && syncs == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(syncs, 1);
    std::this_thread::sleep_for(300ms);  // time for a second flush that should not come
    if (before_the_flush) {
        EXPECT_EQ(syncs, 1);
    }
    EXPECT_EQ(opens, 1);
    append(path, "c", 800);  // postpones the close to 800 ms from now
    const auto given_back = Clock::now();
    std::this_thread::sleep_for(300ms);
    const bool still_open = is_open(path);
    if (Clock::now() - given_back < 700ms) {
        EXPECT_TRUE(still_open);
    }
    append(path, "d", 200);
    ASSERT_TRUE(closes_within(path, 5s));
    const int opens_before = opens;
    append(path, "e", 500);
    EXPECT_EQ(opens, opens_before + 1);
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

TEST_F(FilePool, ACloseDueAfterANewerOpenWaitsForTheIdleTimeOfThatOpen) {
    using Clock = std::chrono::steady_clock;
    const std::string path = dir_ / "postponed.dat";
    append(path, "a", 1000);
    std::this_thread::sleep_for(500ms);
    const auto reopened = Clock::now();
    append(path, "b", 1000);
    std::this_thread::sleep_for(700ms);  // the first open's close is past due
    const bool open = is_open(path);
    // Checked only when the look ran while the newer open's idle time surely had not run out.
    if (Clock::now() - reopened < 900ms) {
        EXPECT_TRUE(open);
    }
    ASSERT_TRUE(closes_within(path, 5s));
    EXPECT_GE(Clock::now() - reopened, 990ms);  // a timer may fire up to 5 ms early
    EXPECT_EQ(opens, 1);
    append(path, "c", 60000);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(file_bytes(path), "abc");
}

TEST_F(FilePool, ALaterOpenWithAShorterIdleTimeClosesSooner) {
    const std::string path = dir_ / "shorter.dat";
    append(path, "a", 60000);
    append(path, "b", 100);
    EXPECT_TRUE(closes_within(path, 5s));
}

TEST_F(FilePool, AGiveBackAfterTheFlushAsksForAnother) {
    ZV_FilePoolSetFlushDelay(50);
    const std::string path = dir_ / "flushes.dat";
    for (int expected = 1; expected <= 3; ++expected) {
        append(path, "x");
        for (int i = 0; i < 500 && syncs < expected; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(syncs, expected);
    }
    EXPECT_EQ(opens, 1);
}

TEST_F(FilePool, APathFoundCaseBlindKeepsItsOpenFile) {
    put_file(dir_ / "Journal.DAT", "");
    const std::string path = dir_ / "journal.dat";
    append(path, "a");
    append(path, "b");
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(file_bytes(dir_ / "Journal.DAT"), "ab");
}

TEST_F(FilePool, ClosesAndFlushesDueWhileThreadsKeepOpeningLoseNoWrite) {
    ZV_FilePoolSetFlushDelay(1);
    const std::string path = dir_ / "busy.dat";
    constexpr int kThreads = 4;
    constexpr int kAppends = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string letter(1, static_cast<char>('a' + t));
            for (int i = 0; i < kAppends; ++i) append(path, letter, i % 3);
        });
    }
    for (auto& thread : threads) thread.join();
    const std::string text = file_bytes(path);
    EXPECT_EQ(text.size(), static_cast<size_t>(kThreads * kAppends));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(std::count(text.begin(), text.end(), static_cast<char>('a' + t)), kAppends);
    }
    EXPECT_TRUE(closes_within(path, 5s));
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
