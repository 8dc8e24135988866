// The calling thread's file-system identity set to a tree's owner (runtime/fsidentity.h).
#include "runtime/fsidentity.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "filesys_internal.h"
#include "runtime/errors.h"

namespace {

// The supplementary groups of the calling thread alone (the raw call: glibc's setgroups sets
// them on every thread of the process).
int set_thread_groups(const std::vector<gid_t>& groups) {
    return static_cast<int>(syscall(SYS_setgroups, groups.size(), groups.data()));
}

// The thread's current fsuid and fsgid: an invalid id changes nothing and answers the current.
gid_t current_fsgid() { return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))); }

}  // namespace

int32_t ZV_FsIdentityGroups(uid_t owner, gid_t tree_group, gid_t* primary,
                            std::vector<gid_t>* groups, bool* unanswered) {
    if (primary == nullptr || groups == nullptr) return ZV_EINVAL;
    groups->clear();
    if (unanswered != nullptr) *unanswered = false;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    for (;;) {
        error = getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE || buffer.size() >= (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr) {
        // 0 without an entry, or one of the codes getpwuid_r's page lists for a missing account,
        // is "no account"; any other error is no answer.
        if (unanswered != nullptr && error != 0 && error != ENOENT && error != ESRCH &&
            error != EBADF && error != EPERM)
            *unanswered = true;
        *primary = tree_group;
        groups->push_back(tree_group);
        return ZV_OK;
    }
    *primary = found->pw_gid;
    int count = 32;
    for (;;) {
        groups->resize(static_cast<size_t>(count));
        int asked = count;
        if (getgrouplist(found->pw_name, found->pw_gid, groups->data(), &asked) >= 0) {
            groups->resize(static_cast<size_t>(asked));
            break;
        }
        if (asked <= count) asked = count * 2;
        count = asked;
    }
    return ZV_OK;
}

uid_t ZV_FsIdentityUid() { return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))); }

ZV_FsIdentityScope::ZV_FsIdentityScope(int folder) {
    struct stat info {};
    if (fstat(folder, &info) != 0) {
        result_ = ZV_FILE_FAIL("fstat", errno);
        return;
    }
    assume(info.st_uid, info.st_gid);
}

ZV_FsIdentityScope::ZV_FsIdentityScope(const char* path) {
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) {
        result_ = path == nullptr ? ZV_EINVAL : ZV_FILE_FAIL("stat", errno);
        return;
    }
    assume(info.st_uid, info.st_gid);
}

void ZV_FsIdentityScope::assume(uid_t owner, gid_t tree_group) {
    // Not root (or already acting as someone), or root's own tree: nothing to change.
    if (ZV_FsIdentityUid() != 0 || owner == 0) return;
    gid_t primary = 0;
    std::vector<gid_t> groups;
    result_ = ZV_FsIdentityGroups(owner, tree_group, &primary, &groups);
    if (result_ != ZV_OK) return;
    const int count = getgroups(0, nullptr);
    saved_groups_.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count < 0 || getgroups(count, saved_groups_.data()) != count) {
        result_ = ZV_FILE_FAIL("getgroups", errno);
        return;
    }
    saved_gid_ = current_fsgid();
    if (set_thread_groups(groups) != 0) {
        result_ = ZV_FILE_FAIL("setgroups", errno);
        return;
    }
    // setfsgid and setfsuid answer the previous id, never an error: the change is read back.
    setfsgid(primary);
    setfsuid(owner);
    if (current_fsgid() != primary || ZV_FsIdentityUid() != owner) {
        setfsuid(0);
        setfsgid(saved_gid_);
        set_thread_groups(saved_groups_);
        result_ = ZV_FILE_FAIL("setfsuid", EPERM);
        return;
    }
    active_ = true;
}

ZV_FsIdentityScope::~ZV_FsIdentityScope() {
    if (!active_) return;
    // fsuid 0 first: the kernel gives the file-system capabilities back with it.
    setfsuid(0);
    setfsgid(saved_gid_);
    // A thread left with the owner's identity (or root's without its groups) would do every
    // later file work wrongly: that cannot be carried on.
    if (ZV_FsIdentityUid() != 0 || current_fsgid() != saved_gid_ ||
        set_thread_groups(saved_groups_) != 0)
        abort();
}
