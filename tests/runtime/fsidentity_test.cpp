#include "runtime/fsidentity.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <future>
#include <thread>

#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using zvtest::TempDir;

// The owner's uid has no account; its tree's group is a gid of no group either.
const gid_t kTreeGroup = static_cast<gid_t>(zvtest::kMemberUid);
// A group root holds besides its own, that the owner does not.
const gid_t kRootExtraGroup = static_cast<gid_t>(zvtest::kMemberUid) + 1;

constexpr uint64_t kCapChown = 1ULL << 0;
constexpr uint64_t kCapDacOverride = 1ULL << 1;
constexpr uint64_t kCapDacReadSearch = 1ULL << 2;
constexpr uint64_t kCapFowner = 1ULL << 3;
constexpr uint64_t kFsCaps = kCapChown | kCapDacOverride | kCapDacReadSearch | kCapFowner;

// The calling thread's effective capabilities, as the kernel shows them.
uint64_t effective_caps() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool readable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void make_file(const std::string& path, gid_t group, mode_t mode) {
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(fchown(fd, 0, group), 0);
    ASSERT_EQ(fchmod(fd, mode), 0);
    close(fd);
}

class FsIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        // The owner reaches its tree as it would on an installation.
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        tree_ = dir_.path() + "/tree";
        secret_ = dir_.path() + "/secret";
        ASSERT_EQ(mkdir(tree_.c_str(), 0750), 0);
        ASSERT_EQ(chown(tree_.c_str(), zvtest::kMemberUid, kTreeGroup), 0);
        ASSERT_EQ(mkdir(secret_.c_str(), 0755), 0);
        make_file(secret_ + "/host_key", 0, 0600);     // root:root 0600
        make_file(secret_ + "/shadow", 0, 0640);       // root:root 0640: root's group 0 reads it
        make_file(secret_ + "/extra", kRootExtraGroup, 0640);
    }

    TempDir dir_;
    std::string tree_;
    std::string secret_;
};

TEST_F(FsIdentity, ActsAsTheOwnerForTheSpanAndGivesAllBack) {
    const uint64_t before = effective_caps();
    ASSERT_EQ(before & kFsCaps, kFsCaps);
    // A thread started before the scope: it reads when told, while the scope is active.
    std::promise<void> go;
    std::future<bool> other = std::async(std::launch::async, [&, started = go.get_future()]() mutable {
        started.wait();
        return readable(secret_ + "/host_key");
    });
    // Lets the thread go on every way out of the test, so a failed assertion cannot hang it.
    struct Release {
        std::promise<void>& go;
        bool done = false;
        ~Release() {
            if (!done) go.set_value();
        }
    } release{go};
    {
        ZV_FsIdentityScope scope(tree_.c_str());
        ASSERT_EQ(scope.Result(), ZV_OK);
        ASSERT_TRUE(scope.Active());
        EXPECT_EQ(ZV_FsIdentityUid(), zvtest::kMemberUid);
        // The kernel took the file-system capabilities away while fsuid is the owner's.
        EXPECT_EQ(effective_caps() & kFsCaps, 0u);
        EXPECT_FALSE(readable(secret_ + "/host_key"));
        EXPECT_FALSE(readable(secret_ + "/shadow"));
        // What the thread makes is the owner's, with the tree's group.
        const int fd = open((tree_ + "/made").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0640);
        ASSERT_GE(fd, 0);
        struct stat info {};
        ASSERT_EQ(fstat(fd, &info), 0);
        EXPECT_EQ(info.st_uid, zvtest::kMemberUid);
        EXPECT_EQ(info.st_gid, kTreeGroup);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        // And nothing the owner could not do: giving it to root is refused.
        EXPECT_NE(fchown(fd, 0, 0), 0);
        close(fd);
        // Another thread of the process keeps root's rights meanwhile.
        release.done = true;
        go.set_value();
        EXPECT_TRUE(other.get());
    }
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
    EXPECT_EQ(effective_caps(), before);
    EXPECT_TRUE(readable(secret_ + "/host_key"));
    EXPECT_TRUE(readable(secret_ + "/shadow"));
}

// The Groups: line of the calling thread's status, as the kernel shows it.
std::string thread_groups() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Groups:", 0) == 0) return line;
    return {};
}

TEST_F(FsIdentity, RootsOwnSupplementaryGroupsDoNotStay) {
    // In a child, so the test process keeps its groups: root with an extra group reads the
    // root:extra 0640 file; inside the scope it does not, and after it does again. Another
    // thread, started before the scope, keeps root's groups throughout: the scope changes the
    // groups of its own thread only.
    const int rc = zvtest::run_in_child([&] {
        const gid_t groups[] = {0, kRootExtraGroup};
        if (syscall(SYS_setgroups, 2, groups) != 0) return 1;
        if (!readable(secret_ + "/extra")) return 2;
        const std::string roots = thread_groups();
        if (roots.find(std::to_string(kRootExtraGroup)) == std::string::npos) return 10;
        // The other thread looks at its groups each time it is told to, and answers.
        std::promise<void> look_inside, look_after;
        std::promise<std::string> inside, after;
        std::thread other([&] {
            look_inside.get_future().wait();
            inside.set_value(thread_groups());
            look_after.get_future().wait();
            after.set_value(thread_groups());
        });
        int result = 0;
        {
            ZV_FsIdentityScope scope(tree_.c_str());
            if (!scope.Active()) result = 3;
            else if (readable(secret_ + "/extra")) result = 4;
            gid_t now[8];
            if (result == 0 && (getgroups(8, now) != 1 || now[0] != kTreeGroup)) result = 5;
            look_inside.set_value();
            if (result == 0 && inside.get_future().get() != roots) result = 11;
        }
        look_after.set_value();
        other.join();
        if (result != 0) return result;
        if (after.get_future().get() != roots) return 12;
        gid_t after_groups[8];
        if (getgroups(8, after_groups) != 2) return 6;
        return readable(secret_ + "/extra") ? 0 : 7;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(FsIdentity, NestedScopesAndRootsOwnTreeChangeNothing) {
    {
        ZV_FsIdentityScope root_tree(secret_.c_str());
        EXPECT_EQ(root_tree.Result(), ZV_OK);
        EXPECT_FALSE(root_tree.Active());
        EXPECT_TRUE(readable(secret_ + "/host_key"));
    }
    {
        ZV_FsIdentityScope outer(tree_.c_str());
        ASSERT_TRUE(outer.Active());
        {
            ZV_FsIdentityScope inner(tree_.c_str());
            EXPECT_EQ(inner.Result(), ZV_OK);
            EXPECT_FALSE(inner.Active());
        }
        // The inner scope's end gave nothing back early.
        EXPECT_EQ(ZV_FsIdentityUid(), zvtest::kMemberUid);
        EXPECT_FALSE(readable(secret_ + "/host_key"));
    }
    EXPECT_EQ(ZV_FsIdentityUid(), 0u);
    ZV_FsIdentityScope missing((dir_.path() + "/none").c_str());
    EXPECT_EQ(missing.Result(), ZV_ENOENT);
    EXPECT_FALSE(missing.Active());
}

TEST(FsIdentityGroups, AnAccountsGroupsElseTheTreesGroup) {
    gid_t primary = 1;
    std::vector<gid_t> groups;
    ASSERT_EQ(ZV_FsIdentityGroups(0, kTreeGroup, &primary, &groups), ZV_OK);
    EXPECT_EQ(primary, 0u);  // root's account: its primary group, not the tree's
    EXPECT_NE(std::find(groups.begin(), groups.end(), 0u), groups.end());
    ASSERT_EQ(ZV_FsIdentityGroups(zvtest::kMemberUid, kTreeGroup, &primary, &groups), ZV_OK);
    EXPECT_EQ(primary, kTreeGroup);
    EXPECT_EQ(groups, std::vector<gid_t>{kTreeGroup});
    EXPECT_EQ(ZV_FsIdentityGroups(0, 0, nullptr, &groups), ZV_EINVAL);
}

}  // namespace
