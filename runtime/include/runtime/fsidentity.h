// Acting on a tree another account owns as that account: the calling thread's file-system
// identity (fsuid, fsgid and supplementary groups) set to the tree's owner for a span.
//
// A program run as root that changes files under a folder another account writes must not do
// it with root's rights: that account can lay links, swap folders and plant names, and root
// would then read, remove or make what the account itself could not. With the thread's
// file-system identity set to the owner's, the kernel checks every open, rename, removal and
// creation as it would the owner's (it drops CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER,
// CAP_CHOWN and the other file-system capabilities from the effective set while fsuid is not 0,
// and gives them back when it is 0 again), and what the thread makes is the owner's, as if the
// owner had made it. Only the calling thread changes: setfsuid and setfsgid are per thread, and
// the supplementary groups are set with the raw system call (the C library's setgroups changes
// every thread of the process). A thread started inside the scope inherits the identity.
// The runtime's file routines take "this process's user" (a file or folder "of our own") to be
// the thread's file-system uid, the euid outside a scope.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

// The groups the owner of a tree acts with: the owner's account's primary group and the groups
// of its account (getpwuid_r, getgrouplist) when the uid has an account, else the tree's own
// group alone (an owner without an account has no other group that a login would give it).
// A look-up that failed (an account source not answering: an error other than those that say
// "no such account") gives the tree's group alone too, and sets *unanswered when given, so that
// a caller deciding from the account can tell "no account" from "no answer".
// Result codes: ZV_OK; ZV_EINVAL without out-parameters.
int32_t ZV_FsIdentityGroups(uid_t owner, gid_t tree_group, gid_t* primary,
                            std::vector<gid_t>* groups, bool* unanswered = nullptr);

// The calling thread's file-system uid: the uid the kernel checks its file work as.
uid_t ZV_FsIdentityUid();

// For the life of the scope, the calling thread acts on the tree whose top folder is given as
// that folder's owner: when the thread's fsuid is 0 and the folder's owner is not root, its
// fsuid becomes the owner, its fsgid and supplementary groups the owner's (ZV_FsIdentityGroups),
// and root's own groups (group 0 among them) are gone; at the end all three are put back. In
// every other case (not root, a root-owned tree, a scope already active on the thread: nested
// scopes act as the outermost one) nothing changes. Result() is ZV_OK, or the failure of a
// folder that could not be looked at or of the identity that could not be taken, after which
// the thread is as it was and the caller does not do the work.
class ZV_FsIdentityScope {
public:
    // The folder open at folder (stat of the descriptor).
    explicit ZV_FsIdentityScope(int folder);
    // The folder at path, its own path's links followed: the top an installation names.
    explicit ZV_FsIdentityScope(const char* path);
    ~ZV_FsIdentityScope();
    ZV_FsIdentityScope(const ZV_FsIdentityScope&) = delete;
    ZV_FsIdentityScope& operator=(const ZV_FsIdentityScope&) = delete;

    int32_t Result() const { return result_; }
    // Whether this scope changed the thread's identity.
    bool Active() const { return active_; }

private:
    void assume(uid_t owner, gid_t tree_group);

    int32_t result_ = 0;
    bool active_ = false;
    gid_t saved_gid_ = 0;
    std::vector<gid_t> saved_groups_;
};
