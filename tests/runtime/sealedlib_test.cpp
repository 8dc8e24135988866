#include "runtime/sealedlib.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/loaded_code.h"
#include "support/temp_dir.h"

namespace {

using AnswerFn = int (*)();

std::string sample_bytes() { return zvtest::file_bytes(KORVO_SEALED_SAMPLE); }

std::span<const unsigned char> as_span(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The code a process loads is out of another account's reach only from sealed memory: loaded
// from a file that account owns, its child patches the function and the process runs the patch;
// loaded sealed, nothing it (or root) tries changes a byte.
TEST(SealedLibrary, WhatIsLoadedFromSealedMemoryNoAccountCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string patch = zvtest::return_zero_patch();
    if (patch.empty()) GTEST_SKIP() << "no patch for this machine";
    const std::string bytes = sample_bytes();
    ASSERT_FALSE(bytes.empty());
    zvtest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string file = dir / "sample.so";
    zvtest::put_file(file, bytes);
    ASSERT_EQ(chown(file.c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    struct Case {
        const char* how;
        bool sealed;
    } cases[] = {{"from a file of the member", false}, {"from sealed memory", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const size_t before = open_descriptors();
        void* module = nullptr;
        if (c.sealed) {
            ASSERT_EQ(ZV_LibraryLoadSealed("sealedsample", as_span(bytes), RTLD_NOW | RTLD_LOCAL,
                                           &module),
                      ZV_OK);
        } else {
            module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        ASSERT_NE(module, nullptr) << dlerror();
        EXPECT_EQ(open_descriptors(), before);
        const auto answer = reinterpret_cast<AnswerFn>(dlsym(module, "sealed_sample_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 4242);
        zvtest::CodeMapping m;
        ASSERT_TRUE(zvtest::mapping_of(reinterpret_cast<const void*>(answer), m));
        const int patched = zvtest::patch_as(zvtest::kMemberUid, zvtest::kMemberUid,
                                             reinterpret_cast<const void*>(answer), patch);
        if (!c.sealed) {
            // The harness does reach a file the member owns: the process runs the patch.
            EXPECT_GE(patched, 1);
            EXPECT_EQ(answer(), 0);
        } else {
            EXPECT_EQ(m.path.rfind("/memfd:sealedsample", 0), 0u) << m.path;
            EXPECT_EQ(patched, 0);
            EXPECT_EQ(answer(), 4242);
            // What backs it carries the four seals, and refuses root's own writes too.
            const int fd = open(zvtest::map_file_of(getpid(), m).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0) << errno;
            EXPECT_EQ(fcntl(fd, F_GET_SEALS), kZvSealedLibrarySeals);
            EXPECT_EQ(fcntl(fd, F_GET_SEALS),
                      F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
            errno = 0;
            EXPECT_EQ(pwrite(fd, patch.data(), patch.size(), 0), -1);
            EXPECT_EQ(errno, EPERM);
            EXPECT_NE(ftruncate(fd, 0), 0);
            EXPECT_NE(fcntl(fd, F_ADD_SEALS, 0), 0);  // no seal comes off, none goes on
            close(fd);
            EXPECT_EQ(answer(), 4242);
        }
        dlclose(module);
    }
}

TEST(SealedLibrary, WhatIsNoObjectOrNoMemoryLoadsNothingAndLeavesNothingOpen) {
    const std::string bytes = sample_bytes();
    const size_t before = open_descriptors();
    int mark = 0;
    void* module = &mark;
    EXPECT_EQ(ZV_LibraryLoadSealed("x", as_span("not an object"), RTLD_NOW, &module), ZV_ELIBBAD);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(ZV_LibraryLoadSealed("x", {}, RTLD_NOW, &module), ZV_EINVAL);
    EXPECT_EQ(ZV_LibraryLoadSealed(nullptr, as_span(bytes), RTLD_NOW, &module), ZV_EINVAL);
    EXPECT_EQ(ZV_LibraryLoadSealed("x", as_span(bytes), RTLD_NOW, nullptr), ZV_EINVAL);
    EXPECT_EQ(open_descriptors(), before);
    // Memory that cannot be filled (no file may grow in this child): a failure of the memory,
    // not of the object, and nothing loaded.
    const int rc = zvtest::run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit none = {0, 0};
        if (setrlimit(RLIMIT_FSIZE, &none) != 0) return 100;
        int mark2 = 0;
        void* loaded = &mark2;
        const int32_t result =
            ZV_LibraryLoadSealed("sealedsample", as_span(bytes), RTLD_NOW, &loaded);
        if (loaded != nullptr) return 101;
        return result == ZV_EFBIG ? 0 : 102;
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
