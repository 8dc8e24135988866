#include "runtime/filelock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/sysfuncs.h"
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

}  // namespace
