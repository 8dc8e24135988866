#include "runtime/dirfd.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/file.h"
#include "runtime/filelock.h"
#include "runtime/path.h"
#include "runtime/rootfile.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/sem_openat2.h"
#include "support/trace_capture.h"
#include "support/temp_dir.h"

namespace {

using zvtest::TempDir;

// The inode of the folder open at fd.
ino_t inode_of(int fd) {
    struct stat status{};
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

ino_t inode_of(const std::string& path) {
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class DirFd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir((dir_.path() + "/top").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_.path() + "/top/config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_.path() + "/top/config/vessa").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir_.path() + "/outside").c_str(), 0700), 0);
        ASSERT_EQ(symlink((dir_.path() + "/outside").c_str(),
                          (dir_.path() + "/top/config/linked").c_str()), 0);
        const int fd = open((dir_.path() + "/top/config/plain").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(ZV_DirOpenStart((dir_.path() + "/top").c_str(), &top_), ZV_OK);
    }
    void TearDown() override {
        if (top_ >= 0) close(top_);
    }
    TempDir dir_;
    int top_ = -1;
};

TEST_F(DirFd, OpensOnlyRealFoldersBeneathTheStart) {
    struct Case {
        const char* relative;
        int32_t rc;
        const char* reached;  // the folder reached, below top, when rc is ZV_OK
    } const cases[] = {
        {"config/vessa", ZV_OK, "config/vessa"},
        {"config\\vessa", ZV_OK, "config/vessa"},
        {"config//vessa/", ZV_OK, "config/vessa"},
        {"", ZV_OK, ""},
        {"config/linked", ZV_ELOOP, nullptr},
        {"config/linked/x", ZV_ELOOP, nullptr},
        {"config/plain", ZV_ENOTDIR, nullptr},
        {"config/missing", ZV_ENOENT, nullptr},
        {"config/../config", ZV_EINVAL, nullptr},
        {"config/./vessa", ZV_EINVAL, nullptr},
        {"..", ZV_EINVAL, nullptr},
        {"/etc", ZV_EINVAL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        int folder = 12345;
        EXPECT_EQ(ZV_DirOpenBeneath(top_, c.relative, &folder), c.rc);
        if (c.rc != ZV_OK) {
            EXPECT_EQ(folder, -1);
            continue;
        }
        ASSERT_GE(folder, 0);
        EXPECT_EQ(inode_of(folder), inode_of(dir_.path() + "/top/" + c.reached));
        EXPECT_NE(fcntl(folder, F_GETFD) & FD_CLOEXEC, 0);
        close(folder);
    }
}

// A folder swapped for a link after it was opened is not followed: what is done relative to the
// descriptor stays in the folder that was checked.
TEST_F(DirFd, AFolderSwappedAfterItsOpenKeepsTheDescriptorOnTheCheckedFolder) {
    int folder = -1;
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "config/vessa", &folder), ZV_OK);
    const std::string vessa = dir_.path() + "/top/config/vessa";
    ASSERT_EQ(rename(vessa.c_str(), (vessa + ".moved").c_str()), 0);
    ASSERT_EQ(symlink((dir_.path() + "/outside").c_str(), vessa.c_str()), 0);
    const int fd = openat(folder, "victim.ini", O_CREAT | O_WRONLY | O_NOFOLLOW, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    close(folder);
    EXPECT_EQ(access((vessa + ".moved/victim.ini").c_str(), F_OK), 0);
    EXPECT_NE(access((dir_.path() + "/outside/victim.ini").c_str(), F_OK), 0);
    int again = -1;
    EXPECT_EQ(ZV_DirOpenBeneath(top_, "config/vessa", &again), ZV_ELOOP);
    EXPECT_EQ(again, -1);
}

TEST_F(DirFd, RefusesMissingArguments) {
    EXPECT_EQ(ZV_DirOpenBeneath(top_, "config", nullptr), ZV_EINVAL);
    int folder = 7;
    EXPECT_EQ(ZV_DirOpenStart(nullptr, &folder), ZV_EINVAL);
    EXPECT_EQ(folder, -1);
    EXPECT_EQ(ZV_DirOpenStart("", &folder), ZV_EINVAL);
    EXPECT_EQ(ZV_DirOpenStart((dir_.path() + "/nowhere").c_str(), &folder), ZV_ENOENT);
    EXPECT_EQ(ZV_DirOpenBeneath(-1, "config", &folder), ZV_EBADF);
}

}  // namespace

namespace {

// Beneath the start: a folder asked for in another case is found (ZV_BENEATH_NOCASE), a link
// on the way or under the name is never followed, "." and ".." never climb; a file is opened
// only as a regular file, listed and looked at as its entry stands.
TEST_F(DirFd, FilesBeneathTheStartAreFoundCaseBlindAndNeverThroughALink) {
    zvtest::put_file(dir_.path() + "/top/config/vessa/Dia.dat", "dia");
    zvtest::put_file(dir_.path() + "/outside/Dia.dat", "fora");
    ASSERT_EQ(symlink((dir_.path() + "/outside/Dia.dat").c_str(),
                      (dir_.path() + "/top/config/vessa/ligado.dat").c_str()),
              0);
    ASSERT_EQ(mkfifo((dir_.path() + "/top/config/vessa/fila.dat").c_str(), 0600), 0);
    int folder = -1;
    EXPECT_EQ(ZV_DirOpenBeneath(top_, "CONFIG/Vessa", &folder), ZV_ENOENT);
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "CONFIG/Vessa", &folder, ZV_BENEATH_NOCASE), ZV_OK);
    EXPECT_EQ(inode_of(folder), inode_of(dir_.path() + "/top/config/vessa"));
    close(folder);
    EXPECT_EQ(ZV_DirOpenBeneath(top_, "CONFIG/LINKED", &folder, ZV_BENEATH_NOCASE), ZV_ELOOP);

    struct Case {
        const char* relative;
        int32_t rc;
        const char* bytes;
    } const cases[] = {
        {"config/vessa/Dia.dat", ZV_OK, "dia"},
        {"Config/VESSA/dia.DAT", ZV_OK, "dia"},
        {"config/linked/Dia.dat", ZV_ELOOP, nullptr},
        {"config/vessa/ligado.dat", ZV_ELOOP, nullptr},
        {"config/vessa/fila.dat", ZV_EACCES, nullptr},
        {"config/vessa/falta.dat", ZV_ENOENT, nullptr},
        {"config/../outside/Dia.dat", ZV_EINVAL, nullptr},
        {"config/vessa/..", ZV_EINVAL, nullptr},
        {"config/vessa/", ZV_EINVAL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        ZV_FILE* file = nullptr;
        ASSERT_EQ(ZV_FileOpenBeneath(&file, top_, c.relative,
                                     ZV_OPEN_READ | ZV_OPEN_EXISTING | ZV_OPEN_REGULAR, nullptr),
                  c.rc);
        if (c.bytes == nullptr) {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        char buffer[16] = {};
        size_t count = 0;
        EXPECT_EQ(ZV_FileRead(&file, &count, buffer, sizeof buffer), ZV_OK);
        EXPECT_EQ(std::string(buffer, count), c.bytes);
        ZV_FileClose(&file);
    }

    // The listing and the status tell each entry as it stands.
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "config/vessa", &folder), ZV_OK);
    ZV_DIR* listing = nullptr;
    ASSERT_EQ(ZV_DirOpenAt(&listing, folder), ZV_OK);
    std::vector<std::string> files;
    ZV_STAT status{};
    while (ZV_DirReadNext(listing, &status, ZV_STAT_TYPE | ZV_STAT_NAME) == ZV_OK)
        if (status.type == ZV_STAT_TYPE_FILE) files.push_back(status.name);
    EXPECT_EQ(ZV_DirClose(&listing), ZV_OK);
    EXPECT_EQ(files, std::vector<std::string>{"Dia.dat"});
    EXPECT_EQ(ZV_PathStatAt(&status, folder, "DIA.DAT", ZV_STAT_TYPE | ZV_STAT_NAME), ZV_OK);
    EXPECT_EQ(status.type, ZV_STAT_TYPE_FILE);
    EXPECT_STREQ(status.name, "Dia.dat");
    EXPECT_EQ(ZV_PathStatAt(&status, folder, "ligado.dat", ZV_STAT_TYPE), ZV_OK);
    EXPECT_EQ(status.type, ZV_STAT_TYPE_OTHER);
    EXPECT_EQ(ZV_PathStatAt(&status, folder, "falta.dat", ZV_STAT_TYPE), ZV_ENOENT);
    EXPECT_EQ(ZV_PathStatAt(&status, folder, "..", ZV_STAT_TYPE), ZV_EINVAL);
    close(folder);
}

// A guarded open beneath the start checks the name as a guarded open by path does, taking the
// folder from its descriptor: a regular file of this user with one link (more in a folder only
// its owner writes), never through a link, never waiting on a FIFO; the service's lock file of
// that folder is opened likewise, made 0600 and, made by root, the folder owner's.
TEST_F(DirFd, AGuardedOpenAndTheLockFileBeneathTheStartKeepTheirChecks) {
    const std::string shared = dir_.path() + "/top/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    zvtest::put_file(dir_.path() + "/top/config/vessa/Dia.dat", "dia");
    zvtest::put_file(shared + "/Dia.dat", "dia");
    ASSERT_EQ(link((shared + "/Dia.dat").c_str(), (shared + "/Outro.dat").c_str()), 0);
    zvtest::put_file(dir_.path() + "/outside/Dia.dat", "fora");
    ASSERT_EQ(symlink((dir_.path() + "/outside/Dia.dat").c_str(), (shared + "/ligado.dat").c_str()),
              0);
    ASSERT_EQ(mkfifo((shared + "/fila.dat").c_str(), 0600), 0);
    zvtest::put_file(shared + "/alheio.dat", "dia");
    const uid_t other = geteuid() == 0 ? zvtest::free_id(13) : geteuid();
    if (geteuid() == 0) {
        ASSERT_EQ(chown((shared + "/alheio.dat").c_str(), other, other), 0);
    }
    struct Case {
        const char* relative;
        int32_t rc;
    } const cases[] = {
        {"config/vessa/dia.DAT", ZV_OK},
        {"shared/Dia.dat", ZV_EACCES},          // two links in a folder others write
        {"shared/ligado.dat", ZV_ELOOP},
        {"shared/fila.dat", ZV_EACCES},
        {"config/linked/Dia.dat", ZV_ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        ZV_FILE* file = nullptr;
        EXPECT_EQ(ZV_FileOpenBeneath(&file, top_, c.relative,
                                     ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED,
                                     nullptr),
                  c.rc);
        EXPECT_EQ(file != nullptr, c.rc == ZV_OK);
        if (file != nullptr) ZV_FileClose(&file);
    }
    if (geteuid() == 0) {
        ZV_FILE* file = nullptr;
        EXPECT_EQ(ZV_FileOpenBeneath(&file, top_, "shared/alheio.dat",
                                     ZV_OPEN_READWRITE | ZV_OPEN_EXISTING | ZV_OPEN_GUARDED,
                                     nullptr),
                  ZV_EACCES);
    }

    int folder = -1;
    int lock = -1;
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "config/vessa", &folder), ZV_OK);
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir_.path() + "/top/config/vessa").c_str(), other, other), 0);
    }
    ASSERT_EQ(ZV_FileServiceLockOpenAt(&lock, folder), ZV_OK);
    struct stat status {};
    ASSERT_EQ(fstat(lock, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, other);
    EXPECT_EQ(ZV_FileServiceLockTake(lock, 7, 0, nullptr), ZV_OK);
    EXPECT_EQ(ZV_FileServiceUnlock(&lock), ZV_OK);
    close(folder);
    // A lock file others may open, or a link under its name, is never used.
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "shared", &folder), ZV_OK);
    zvtest::put_file(shared + "/.trava", "");
    ASSERT_EQ(chmod((shared + "/.trava").c_str(), 0644), 0);
    EXPECT_EQ(ZV_FileServiceLockOpenAt(&lock, folder), ZV_EPERM);
    ASSERT_EQ(unlink((shared + "/.trava").c_str()), 0);
    ASSERT_EQ(symlink((dir_.path() + "/outside/Dia.dat").c_str(), (shared + "/.trava").c_str()), 0);
    EXPECT_EQ(ZV_FileServiceLockOpenAt(&lock, folder), ZV_ELOOP);
    EXPECT_EQ(lock, -1);
    EXPECT_EQ(ZV_FileServiceLockOpenAt(&lock, -1), ZV_EINVAL);
    close(folder);
}

}  // namespace

namespace {

struct BeneathCase {
    const char* name;
    int flags;
    int32_t open_rc;   // what ZV_OpenBeneath answers
    int32_t stat_rc;   // what ZV_StatBeneath answers
    bool traced = false;   // a failure worth a trace record, not an expected refusal
};


// Who holds an entry: its owner on the folder's own mount; for a mount point (a member's server
// that never answers), the account that made the mount, from the mount table. The same with
// openat2 refused, and nothing reaches the server either way.
TEST_F(DirFd, TheHolderOfAnEntryIsNamedWithoutALookAcrossAMount) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    const uid_t member = zvtest::free_id(3);
    const std::string config = dir_.path() + "/top/config";
    ASSERT_EQ(chown((config + "/plain").c_str(), member, 0), 0);
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(
        config + "/montado", zvtest::FuseHolder::Holds::kEverything, member + 1);
    ASSERT_TRUE(fuse.Ready());
    struct Case {
        const char* name;
        int32_t rc;
        uint32_t owner;
        int mount;
    };
    const std::vector<Case> cases = {
        {"plain", ZV_OK, member, 0},          {"linked", ZV_OK, 0, 0},
        {"vessa", ZV_OK, 0, 0},               {"montado", ZV_OK, member + 1, 1},
        {"nada", ZV_ENOENT, 0, 0},            {"vessa/x", ZV_EINVAL, 0, 0},
        {"", ZV_EINVAL, 0, 0},
    };
    // 0, or the first case (from 1) that answered otherwise.
    const auto check = [&] {
        int folder = -1;
        if (ZV_DirOpenBeneath(top_, "config", &folder) != ZV_OK) return 100;
        int wrong = 0;
        for (size_t i = 0; i < cases.size() && wrong == 0; ++i) {
            const Case& c = cases[i];
            uint32_t owner = 4242424;
            int mount = -1;
            const int32_t rc = ZV_HolderBeneath(folder, c.name, &owner, &mount);
            if (rc != c.rc || (rc == ZV_OK && (owner != c.owner || mount != c.mount)))
                wrong = static_cast<int>(i) + 1;
        }
        close(folder);
        return wrong;
    };
    int here = -1;
    int without_openat2 = -1;
    const zvtest::FuseWatch watch = zvtest::RunBesideFuse({&fuse}, [&] {
        here = check();
        without_openat2 = zvtest::run_in_child([&] { return zvtest::RecusaOpenat2() ? check() : 99; });
    });
    EXPECT_TRUE(watch.ended) << watch.asked.size() << " request(s) reached the server";
    EXPECT_EQ(here, 0);
    EXPECT_EQ(without_openat2, 0);
    EXPECT_TRUE(fuse.AllRequests().empty());
}

}  // namespace

TEST_F(DirFd, ABeneathOpenRefusesLinksEscapesAndBadNames) {
    const std::string inside = dir_.path() + "/top/config/plain";
    ASSERT_EQ(symlink(inside.c_str(), (dir_.path() + "/top/config/tofile").c_str()), 0);
    int config = -1;
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "config", &config), ZV_OK);
    const BeneathCase cases[] = {
        {"plain", O_RDONLY, ZV_OK, ZV_OK},
        {"vessa", O_RDONLY | O_DIRECTORY, ZV_OK, ZV_OK},
        {"tofile", O_RDONLY, ZV_ELOOP, ZV_OK},          // described as a link, never followed
        {"linked/x", O_RDONLY, ZV_ELOOP, ZV_ELOOP},     // no link inside a path either
        {"../config/plain", O_RDONLY, ZV_EXDEV, ZV_EXDEV},   // nothing above the folder
        {"/etc/passwd", O_RDONLY, ZV_EINVAL, ZV_EINVAL},
        {"", O_RDONLY, ZV_EINVAL, ZV_EINVAL},
        {"missing", O_RDONLY, ZV_ENOENT, ZV_ENOENT},
        {"plain/x", O_RDONLY, ZV_ENOTDIR, ZV_ENOTDIR, true},
    };
    for (const BeneathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Links, escapes and missing names are answers the caller reports once; only a real
        // failure leaves a trace record (one per call).
        zvtest::TraceCapture capture;
        int fd = -1;
        EXPECT_EQ(ZV_OpenBeneath(config, c.name, c.flags, 0, &fd), c.open_rc);
        EXPECT_EQ(fd >= 0, c.open_rc == ZV_OK);
        if (fd >= 0) close(fd);
        struct stat entry{};
        EXPECT_EQ(ZV_StatBeneath(config, c.name, &entry), c.stat_rc);
        EXPECT_EQ(capture.records.size(), c.traced ? 2u : 0u);
        if (c.stat_rc == ZV_OK && std::string(c.name) == "tofile") {
            EXPECT_TRUE(S_ISLNK(entry.st_mode));
        }
    }
    // A name made beneath the folder is made there with the mode of the call.
    int made = -1;
    ASSERT_EQ(ZV_OpenBeneath(config, "made", O_CREAT | O_EXCL | O_WRONLY, 0640, &made), ZV_OK);
    struct stat status{};
    ASSERT_EQ(fstat(made, &status), 0);
    close(made);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 07777, 0640u & ~mask);
    EXPECT_EQ(ZV_OpenBeneath(config, "made", O_CREAT | O_EXCL | O_WRONLY, 0640, &made), ZV_EEXIST);
    close(config);
}

// A member's mount whose server never answers, on a name in a folder the service walks: the
// beneath open and stat refuse it at once, and nothing reaches the server. The looks run beside
// the server (RunBesideFuse): one that crosses the mount fails the test rather than hanging it.
TEST_F(DirFd, ABeneathOpenNeverLooksAcrossAMountPoint) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    const std::string point = dir_.path() + "/top/config/montado";
    zvtest::FuseHolder fuse = zvtest::FuseHolder::At(point, zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(fuse.Ready());
    int config = -1;
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "config", &config), ZV_OK);
    zvtest::TraceCapture capture;   // a refused mount is an answer, never a trace record
    struct Visto {
        int32_t rc;
        int fd;
    };
    std::vector<std::pair<std::string, Visto>> vistos;
    const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&fuse}, [&] {
        for (const int flags : {O_RDONLY, O_RDONLY | O_DIRECTORY, O_PATH | O_NOFOLLOW}) {
            for (const char* nome : {"montado", "montado/f"}) {
                int fd = -1;
                const int32_t rc = ZV_OpenBeneath(config, nome, flags, 0, &fd);
                vistos.push_back({nome + std::string(" ") + std::to_string(flags), {rc, fd}});
                if (fd >= 0) close(fd);
            }
        }
        struct stat entry{};
        vistos.push_back({"stat", {ZV_StatBeneath(config, "montado", &entry), -1}});
    });
    close(config);
    EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
    for (const auto& [como, visto] : vistos) {
        EXPECT_EQ(visto.rc, ZV_EXDEV) << como;
        EXPECT_EQ(visto.fd, -1) << como;
    }
    EXPECT_EQ(vistos.size(), 7u);
    EXPECT_TRUE(capture.records.empty());
}

// A system that refuses the openat2 call itself (a container's filter: ENOSYS, or EPERM as one
// written before the call existed answers) is a system without it: the beneath routines answer
// ZV_ENOSYS, the callers' fallback, for every name. An EPERM the kernel gives for the open
// alone (O_NOATIME on another user's file) stays ZV_EPERM.
TEST_F(DirFd, AFilterThatRefusesOpenat2IsASystemWithoutIt) {
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        const int rc = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(erro)) return 100;
            int fd = -1;
            if (ZV_OpenBeneath(top_, "config/plain", O_RDONLY, 0, &fd) != ZV_ENOSYS || fd != -1)
                return 1;
            struct stat entry{};
            if (ZV_StatBeneath(top_, "config", &entry) != ZV_ENOSYS) return 2;
            return 0;
        });
        EXPECT_EQ(rc, 0) << "100: no filter; 1: the open; 2: the look";
    }
    if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
    for (const std::string& pasta : {dir_.path(), dir_.path() + "/top", dir_.path() + "/top/config"})
        ASSERT_EQ(chmod(pasta.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir_.path() + "/top/config/plain").c_str(), 0644), 0);
    const int rc = zvtest::run_as_member(0, [&] {
        int fd = -1;
        const int32_t aberto = ZV_OpenBeneath(top_, "config/plain", O_RDONLY | O_NOATIME, 0, &fd);
        if (fd >= 0) close(fd);
        return aberto == ZV_EPERM ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << "100: no member; 1: not ZV_EPERM";
}

namespace {

// Every reader of a root another account owns, each given a path that meets a mount point of a
// server that never answers: a folder on the way, the last name (a folder the root's owner
// mounted over the name of a settings file), a name found case-blind, a folder's listing.
struct MountCase {
    const char* name;
    std::function<int32_t(int top, const std::string& root)> read;
    int32_t rc;
    // The answer where a link stands under the same names (kNotForLinks: a case of mounts only).
    int32_t link_rc;
};

constexpr int32_t kNotForLinks = -1;

std::vector<MountCase> mount_cases() {
    return {
        {"walk to the mount",
         [](int top, const std::string&) {
             int fd = -1;
             const int32_t rc = ZV_DirOpenBeneath(top, "config/prods", &fd, ZV_BENEATH_NOCASE);
             if (fd >= 0) close(fd);
             return rc;
         },
         ZV_EXDEV, ZV_ELOOP},
        {"walk found case-blind",
         [](int top, const std::string&) {
             int fd = -1;
             const int32_t rc = ZV_DirOpenBeneath(top, "CONFIG/PRODS", &fd, ZV_BENEATH_NOCASE);
             if (fd >= 0) close(fd);
             return rc;
         },
         ZV_EXDEV, ZV_ELOOP},
        {"a file below the mount",
         [](int, const std::string& root) {
             std::vector<uint8_t> bytes;
             return ZV_RootReadAll(root, root + "/config/prods/f", 1024, bytes);
         },
         ZV_EXDEV, ZV_ELOOP},
        {"the mount under a file's name",
         [](int, const std::string& root) {
             std::vector<uint8_t> bytes;
             return ZV_RootReadAll(root, root + "/config/ConfLog.ini", 1024, bytes);
         },
         ZV_EXDEV, ZV_ELOOP},
        {"a file's name found case-blind",
         [](int, const std::string& root) {
             ZV_FILE ini{};
             const int32_t rc = ZV_RootOpenIni(&ini, root, (root + "/config/conflog.INI").c_str());
             if (rc == ZV_OK) ZV_FileCloseObj(&ini);
             return rc;
         },
         ZV_EXDEV, ZV_ELOOP},
        {"the root's status of the mount under a file's name",
         [](int, const std::string& root) {
             ZV_STAT status{};
             return ZV_RootStat(root, root + "/config/conflog.INI", &status, ZV_STAT_TYPE | ZV_STAT_SIZE);
         },
         ZV_EXDEV, ZV_OK},  // a link there is told as a link, never followed
        {"the root's status of a name below the mount",
         [](int, const std::string& root) {
             ZV_STAT status{};
             return ZV_RootStat(root, root + "/config/prods/f", &status, ZV_STAT_TYPE);
         },
         ZV_EXDEV, ZV_ELOOP},
        {"the root's status of a file beside the mounts",
         [](int, const std::string& root) -> int32_t {
             ZV_STAT status{};
             const int32_t rc = ZV_RootStat(root, root + "/CONFIG/plain", &status, ZV_STAT_TYPE);
             return rc == ZV_OK && status.type != ZV_STAT_TYPE_FILE ? ZV_EIO : rc;
         },
         ZV_OK, kNotForLinks},
        {"the status of the name",
         [](int top, const std::string&) {
             int config = -1;
             int32_t rc = ZV_DirOpenBeneath(top, "config", &config);
             if (rc != ZV_OK) return rc;
             ZV_STAT status{};
             rc = ZV_PathStatAt(&status, config, "prods", ZV_STAT_TYPE | ZV_STAT_SIZE);
             close(config);
             return rc;
         },
         ZV_EXDEV, ZV_OK},  // a link is described, not followed
        {"a listing tells the mount by its name",
         [](int top, const std::string&) -> int32_t {
             int config = -1;
             int32_t rc = ZV_DirOpenBeneath(top, "config", &config);
             if (rc != ZV_OK) return rc;
             ZV_DIR* listing = nullptr;
             rc = ZV_DirOpenAt(&listing, config);
             close(config);
             if (rc != ZV_OK) return rc;
             ZV_STAT entry{};
             int told = 0;
             while ((rc = ZV_DirReadNext(listing, &entry, ZV_STAT_TYPE | ZV_STAT_NAME | ZV_STAT_SIZE)) ==
                    ZV_OK) {
                 const std::string name = entry.name;
                 if ((name == "prods" || name == "ConfLog.ini") && entry.type == ZV_STAT_TYPE_OTHER)
                     ++told;
                 if (name == "plain" && entry.type == ZV_STAT_TYPE_FILE) ++told;
             }
             ZV_DirClose(&listing);
             return rc == ZV_FINISHED && told == 3 ? ZV_OK : ZV_EIO;
         },
         ZV_OK, kNotForLinks},
    };
}

}  // namespace

// Mounts whose servers never answer, made by the root's owner at a folder the readers walk and
// over a settings file's name: every reader of the root refuses them at once (ZV_EXDEV, no
// trace record), and neither server is asked anything.
TEST_F(DirFd, NoReaderOfTheRootLooksAcrossAMountPoint) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    const std::string root = dir_.path() + "/top";
    zvtest::FuseHolder prods =
        zvtest::FuseHolder::At(root + "/config/prods", zvtest::FuseHolder::Holds::kEverything);
    zvtest::FuseHolder conf_log =
        zvtest::FuseHolder::At(root + "/config/ConfLog.ini", zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(prods.Ready());
    ASSERT_TRUE(conf_log.Ready());
    for (const MountCase& c : mount_cases()) {
        SCOPED_TRACE(c.name);
        zvtest::TraceCapture capture;
        int32_t rc = ZV_ERROR_GENERIC;
        const zvtest::FuseWatch watch =
            zvtest::RunBesideFuse({&prods, &conf_log}, [&] { rc = c.read(top_, root); });
        ASSERT_TRUE(watch.ended) << "a server was asked " << watch.asked.size() << " requests";
        EXPECT_EQ(rc, c.rc);
        EXPECT_TRUE(capture.records.empty());
    }
}

// Where the system refuses openat2 (a container's filter), the same readers still read the root
// (the no-follow walk of before, a link still refused).
TEST_F(DirFd, WithoutOpenat2TheRootIsStillReadAndNoLinkFollowed) {
    const std::string root = dir_.path() + "/top";
    ASSERT_EQ(mkdir((root + "/config/prods").c_str(), 0700), 0);
    const int fd = open((root + "/config/prods/prods.db").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    const int code = zvtest::run_in_child([&] {
        if (!zvtest::RecusaOpenat2()) return 100;
        std::vector<uint8_t> bytes;
        if (ZV_RootReadAll(root, root + "/config/PRODS/prods.db", 1024, bytes) != ZV_OK) return 1;
        if (bytes.size() != 3) return 2;
        if (ZV_RootReadAll(root, root + "/config/linked/x", 1024, bytes) != ZV_ELOOP) return 3;
        int config = -1;
        if (ZV_DirOpenBeneath(top_, "config", &config) != ZV_OK) return 4;
        ZV_STAT status{};
        const int32_t rc = ZV_PathStatAt(&status, config, "Plain", ZV_STAT_TYPE);
        close(config);
        if (rc != ZV_OK || status.type != ZV_STAT_TYPE_FILE) return 5;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// Where openat2 is refused, the look that stands in for ZV_StatBeneath describes a file, a folder
// and a link as themselves (never following it) and tells a mount point whose server never
// answers (ZV_EXDEV) without asking it anything; bad names are refused.
TEST_F(DirFd, TheLookWithoutOpenat2TellsAMountPointWithoutAskingIt) {
    int config = -1;
    ASSERT_EQ(ZV_DirOpenBeneath(top_, "config", &config), ZV_OK);
    struct stat entry{};
    ASSERT_EQ(ZV_StatNoOpenat2(config, "plain", &entry), ZV_OK);
    EXPECT_TRUE(S_ISREG(entry.st_mode));
    EXPECT_EQ(entry.st_ino, inode_of(dir_.path() + "/top/config/plain"));
    ASSERT_EQ(ZV_StatNoOpenat2(config, "linked", &entry), ZV_OK);
    EXPECT_TRUE(S_ISLNK(entry.st_mode));
    ASSERT_EQ(ZV_StatNoOpenat2(config, "vessa", &entry), ZV_OK);
    EXPECT_TRUE(S_ISDIR(entry.st_mode));
    EXPECT_EQ(ZV_StatNoOpenat2(config, "missing", &entry), ZV_ENOENT);
    EXPECT_EQ(ZV_StatNoOpenat2(config, "", &entry), ZV_EINVAL);
    EXPECT_EQ(ZV_StatNoOpenat2(config, "/etc", &entry), ZV_EINVAL);
    EXPECT_EQ(ZV_StatNoOpenat2(config, "plain", nullptr), ZV_EINVAL);
    if (geteuid() == 0) {
        zvtest::FuseHolder fuse = zvtest::FuseHolder::At(dir_.path() + "/top/config/montado",
                                                         zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready());
        int32_t rc = ZV_OK;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse(
            {&fuse}, [&] { rc = ZV_StatNoOpenat2(config, "montado", &entry); });
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
        EXPECT_EQ(rc, ZV_EXDEV);
        fuse.Release();
    }
    close(config);
}

// Where openat2 is refused (a container's filter answering ENOSYS, or EPERM), every reader of the
// root walks it without: the mounts whose servers never answer are still refused at once
// (ZV_EXDEV) with nothing asked of them, links under the same names as links (ZV_ELOOP), and
// neither leaves a trace record (the refusal of openat2 itself is said once a process).
TEST_F(DirFd, WithoutOpenat2NoReaderOfTheRootLooksAcrossAMountPoint) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    const std::string root = dir_.path() + "/top";
    zvtest::FuseHolder prods =
        zvtest::FuseHolder::At(root + "/config/prods", zvtest::FuseHolder::Holds::kEverything);
    zvtest::FuseHolder conf_log = zvtest::FuseHolder::At(root + "/config/ConfLog.ini",
                                                         zvtest::FuseHolder::Holds::kEverything);
    ASSERT_TRUE(prods.Ready());
    ASSERT_TRUE(conf_log.Ready());
    // The same names as links, in a root of their own.
    const std::string linked = dir_.path() + "/links";
    ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((linked + "/config").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir_.path() + "/outside").c_str(), (linked + "/config/prods").c_str()), 0);
    ASSERT_EQ(symlink((root + "/config/plain").c_str(), (linked + "/config/ConfLog.ini").c_str()),
              0);
    int links_top = -1;
    ASSERT_EQ(ZV_DirOpenStart(linked.c_str(), &links_top), ZV_OK);
    for (const int erro : zvtest::kRecusasOpenat2) {
        for (const MountCase& c : mount_cases()) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(erro));
            int code = -1;
            const zvtest::FuseWatch watch = zvtest::RunBesideFuse({&prods, &conf_log}, [&] {
                code = zvtest::run_in_child_within([&] {
                    if (!zvtest::RecusaOpenat2(erro)) return 100;
                    int fd = -1;
                    if (ZV_OpenBeneath(top_, "config", O_PATH, 0, &fd) != ZV_ENOSYS) return 101;
                    zvtest::TraceCapture capture;
                    if (c.read(top_, root) != c.rc) return 1;
                    if (c.link_rc != kNotForLinks && c.read(links_top, linked) != c.link_rc)
                        return 2;
                    return capture.records.empty() ? 0 : 3;
                });
            });
            ASSERT_TRUE(watch.ended) << "a server was asked " << watch.asked.size() << " requests";
            EXPECT_EQ(code, 0) << "100: no filter; 101: openat2 answered; 1: the mount; "
                                  "2: the link; 3: a trace record";
        }
    }
    close(links_top);
}

// Where openat2 is refused, ZV_OpenBeneathAny answers as ZV_OpenBeneath does where it is not:
// files and folders beneath the start open (a name of several components too), a link in any
// place is ZV_ELOOP, ".." ZV_EXDEV, a create makes a missing file and O_EXCL refuses one that is
// there; only the refusal of openat2 itself is traced, once.
TEST_F(DirFd, WithoutOpenat2TheOpenBeneathAnswersAsWithIt) {
    struct Case {
        const char* name;
        int flags;
        int32_t rc;
    };
    const Case cases[] = {
        {"config/plain", O_RDONLY, ZV_OK},
        {"config//vessa", O_RDONLY | O_DIRECTORY, ZV_OK},
        {"config/plain", O_RDONLY | O_DIRECTORY, ZV_ENOTDIR},
        {"config/linked", O_RDONLY, ZV_ELOOP},
        {"config/linked", O_PATH | O_NOFOLLOW, ZV_ELOOP},
        {"config/linked/x", O_RDONLY, ZV_ELOOP},
        {"config/../config/plain", O_RDONLY, ZV_EXDEV},
        {"config/missing", O_RDONLY, ZV_ENOENT},
        {"config/made", O_RDWR | O_CREAT, ZV_OK},
        {"config/made", O_RDWR | O_CREAT, ZV_OK},
        {"config/made", O_RDWR | O_CREAT | O_EXCL, ZV_EEXIST},
        {"config/linked", O_RDWR | O_CREAT, ZV_ELOOP},
        {".", O_RDONLY | O_DIRECTORY, ZV_OK},
        {"./config/./vessa/.", O_RDONLY | O_DIRECTORY, ZV_OK},
    };
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        unlink((dir_.path() + "/top/config/made").c_str());
        const int code = zvtest::run_in_child([&] {
            if (!zvtest::RecusaOpenat2(erro)) return 100;
            zvtest::TraceCapture capture;
            int step = 0;
            for (const Case& c : cases) {
                ++step;
                int fd = -1;
                const int32_t rc = ZV_OpenBeneathAny(top_, c.name, c.flags, 0600, &fd);
                if (rc != c.rc || (rc == ZV_OK) != (fd >= 0)) return step;
                if (fd >= 0) close(fd);
            }
            if (ZV_StatNoOpenat2(top_, "config/linked/x", nullptr) != ZV_EINVAL) return 50;
            struct stat entry{};
            if (ZV_StatNoOpenat2(top_, "config/linked/x", &entry) != ZV_ELOOP) return 51;
            if (ZV_StatNoOpenat2(top_, "config/plain", &entry) != ZV_OK || !S_ISREG(entry.st_mode))
                return 52;
            // The refusal of openat2, once, and the folder asked of a file, as with openat2.
            int refusals = 0;
            for (const zvtest::CapturedRecord& r : capture.records) {
                if (r.function == "openat2") ++refusals;
                else if (r.error != ENOTDIR) return 61;
            }
            return refusals == 1 ? 0 : 60;
        });
        EXPECT_EQ(code, 0) << "100: no filter; 1..14: that case; 5x: the look; 60: the refusal not "
                          "said once; 61: an answer traced";
        struct stat made{};
        EXPECT_EQ(lstat((dir_.path() + "/top/config/made").c_str(), &made), 0);
    }
}
