#include "runtime/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::put_file;
using zvtest::TempDir;

// A file of the temporary directory opened once per object.
struct Opened {
    ZV_FILE file{};
    explicit Opened(const std::string& path) {
        EXPECT_EQ(ZV_FileOpenObj(&file, path.c_str(), 0x66, nullptr), ZV_OK);
    }
    ~Opened() {
        if (file.magic == ZV_FILE_MAGIC) ZV_FileCloseObj(&file);
    }
};

TEST(FileLock, AnotherOpenOfTheFileIsRefusedAtOnce) {
    TempDir dir;
    const std::string path = dir / "journal.dat";
    put_file(path, "header");
    Opened a(path), b(path);
    zvtest::TraceCapture capture;
    EXPECT_EQ(ZV_FileLockObj(&a.file, 0, 1), ZV_OK);
    EXPECT_EQ(ZV_FileLockObj(&a.file, 0, 1), ZV_OK);          // the same open file holds it
    EXPECT_EQ(ZV_FileLockObj(&b.file, 0, 1), ZV_EACCES);
    EXPECT_EQ(ZV_FileLockRange(&b.file, 0, 1, ZV_LOCK_SHARED), ZV_EACCES);
    EXPECT_EQ(ZV_FileLockObj(&b.file, 1, 10), ZV_OK);         // another region
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].context, "zvpr/file");
    EXPECT_EQ(capture.records[0].function, "fcntl");
    EXPECT_EQ(ZV_FileUnlockObj(&a.file, 0, 1), ZV_OK);
    EXPECT_EQ(ZV_FileLockObj(&b.file, 0, 1), ZV_OK);
}

TEST(FileLock, SharedLocksShareAndExcludeExclusiveOnes) {
    TempDir dir;
    const std::string path = dir / "s.dat";
    put_file(path, "");
    Opened a(path), b(path), c(path);
    EXPECT_EQ(ZV_FileLockRange(&a.file, 0, 100, ZV_LOCK_SHARED), ZV_OK);
    EXPECT_EQ(ZV_FileLockRange(&b.file, 50, 100, ZV_LOCK_SHARED), ZV_OK);
    EXPECT_EQ(ZV_FileLockRange(&c.file, 10, 1, 0), ZV_EACCES);
    EXPECT_EQ(ZV_FileLockRange(&c.file, 200, 1, 0), ZV_OK);   // beyond both (and the end)
}

TEST(FileLock, WithoutSharedLocksASharedRequestIsExclusive) {
    TempDir dir;
    const std::string path = dir / "x.dat";
    put_file(path, "");
    Opened a(path), b(path);
    const int32_t was = ZV_SysFuncSetAvailable(ZV_SYSFUNC_FILELOCK, 0);
    EXPECT_EQ(ZV_FileLockRange(&a.file, 0, 1, ZV_LOCK_SHARED), ZV_OK);
    EXPECT_EQ(ZV_FileLockRange(&b.file, 0, 1, ZV_LOCK_SHARED), ZV_EACCES);
    ZV_SysFuncSetAvailable(ZV_SYSFUNC_FILELOCK, was);
}

// The lock belongs to the open file: closing some other descriptor of the same file does not
// drop it, and a duplicate of the holder shares it.
TEST(FileLock, ClosingAnotherDescriptorKeepsTheLock) {
    TempDir dir;
    const std::string path = dir / "j.dat";
    put_file(path, "");
    Opened holder(path), other(path);
    ASSERT_EQ(ZV_FileLockObj(&holder.file, 0, 1), ZV_OK);
    {
        Opened third(path);
    }
    EXPECT_EQ(ZV_FileLockObj(&other.file, 0, 1), ZV_EACCES);
    ZV_FILE copy;
    ASSERT_EQ(ZV_FileDupObj(&holder.file, &copy), ZV_OK);
    EXPECT_EQ(ZV_FileLockObj(&copy, 0, 1), ZV_OK);
    ZV_FileCloseObj(&copy);
    EXPECT_EQ(ZV_FileLockObj(&other.file, 0, 1), ZV_EACCES);   // the holder still has it
}

TEST(FileLock, AnotherProcessIsRefused) {
    TempDir dir;
    const std::string path = dir / "p.dat";
    put_file(path, "");
    Opened holder(path);
    ASSERT_EQ(ZV_FileLockObj(&holder.file, 0, 1), ZV_OK);
    auto child_result = [&](int64_t offset) {
        const pid_t pid = fork();
        if (pid == 0) {
            ZV_FILE file;
            if (ZV_FileOpenObj(&file, path.c_str(), 0x66, nullptr) != ZV_OK) _exit(99);
            _exit(ZV_FileLockObj(&file, offset, 1));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child_result(0), ZV_EACCES);
    EXPECT_EQ(child_result(1), ZV_OK);
}

TEST(FileLock, RegionsAndHandleForms) {
    TempDir dir;
    const std::string path = dir / "r.dat";
    put_file(path, "");
    ZV_FILE* a = nullptr;
    ZV_FILE* b = nullptr;
    ASSERT_EQ(ZV_FileOpen(&a, path.c_str(), 0x66, nullptr), ZV_OK);
    ASSERT_EQ(ZV_FileOpen(&b, path.c_str(), 0x66, nullptr), ZV_OK);
    EXPECT_EQ(ZV_FileLock(&a, -1, 1), ZV_EINVAL);
    EXPECT_EQ(ZV_FileLock(&a, 0, -1), ZV_EINVAL);
    EXPECT_EQ(ZV_FileUnlock(&a, -1, 1), ZV_EINVAL);
    EXPECT_EQ(ZV_FileLock(&a, 5, 0), ZV_OK);                  // an empty region locks nothing
    EXPECT_EQ(ZV_FileLock(&b, 100, 1), ZV_OK);
    EXPECT_EQ(ZV_FileUnlock(&b, 100, 1), ZV_OK);
    EXPECT_EQ(ZV_FileLockEx(&a, int64_t{1} << 40, 16, ZV_LOCK_SHARED), ZV_OK);  // 64-bit offset
    EXPECT_EQ(ZV_FileLock(&b, (int64_t{1} << 40) + 15, 1), ZV_EACCES);
    EXPECT_EQ(ZV_FileLock(&b, (int64_t{1} << 40) + 16, 1), ZV_OK);
    ZV_FileClose(&a);
    EXPECT_EQ(ZV_FileLock(&b, int64_t{1} << 40, 1), ZV_OK);   // closing the holder frees it
    ZV_FileClose(&b);
}

// The folder's lock file belongs to the owner of the folder it guards, whoever made it first: a
// process of root that makes it gives it to that owner (here an unprivileged user playing the
// service's), whose processes then take the lock; a lock file that user may not open is said
// to be unusable (ZV_EPERM), never taken for a lock another process holds (ZV_EACCES).
TEST(FileLock, TheServiceLockFileARootProcessMakesIsTheFolderOwners) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root and a user of its own";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    const std::string folder = dir / "log";
    const gid_t group = zvtest::free_id(1);
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);
    ASSERT_EQ(chown(folder.c_str(), zvtest::kMemberUid, group), 0);
    const std::string day = folder + "/LOG_0315.265";
    const std::string lock_path = folder + "/.trava";
    constexpr uint64_t kInode = 77;
    // The service's user takes the lock of the day without waiting.
    auto service_lock = [&] {
        return zvtest::run_in_child([&] {
            if (!zvtest::become_member(group)) return 100;
            int fd = -1;
            const int32_t result = ZV_FileServiceLock(&fd, day.c_str(), kInode, 0, nullptr);
            ZV_FileServiceUnlock(&fd);
            return static_cast<int>(result);
        });
    };
    int fd = -1;
    ASSERT_EQ(ZV_FileServiceLock(&fd, day.c_str(), kInode, 0, nullptr), ZV_OK);
    struct stat status {};
    ASSERT_EQ(lstat(lock_path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, zvtest::kMemberUid);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(service_lock(), ZV_EACCES);   // held by root's process
    EXPECT_EQ(ZV_FileServiceUnlock(&fd), ZV_OK);
    EXPECT_EQ(service_lock(), ZV_OK);
    // Root's process keeps using the owner's file.
    ASSERT_EQ(ZV_FileServiceLock(&fd, day.c_str(), kInode, 0, nullptr), ZV_OK);
    EXPECT_EQ(ZV_FileServiceUnlock(&fd), ZV_OK);
    struct stat again {};
    ASSERT_EQ(lstat(lock_path.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, status.st_ino);
    EXPECT_EQ(again.st_uid, zvtest::kMemberUid);
    // A lock file of root's under the name (nobody holds it) is not the service's to use.
    ASSERT_EQ(unlink(lock_path.c_str()), 0);
    const int made = open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0);
    close(made);
    EXPECT_EQ(service_lock(), ZV_EPERM);
}

}  // namespace
