#include "runtime/path.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../../runtime/src/files/filesys_internal.h"
#include "runtime/errors.h"
#include "runtime/fdhold.h"
#include "runtime/file.h"
#include "runtime/filesys.h"
#include "runtime/memory.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/sem_openat2.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"

namespace {

using zvtest::exists;
using zvtest::file_bytes;
using zvtest::is_dir;
using zvtest::put_file;
using zvtest::TempDir;
using zvtest::SyscallsPatch;
using zvtest::CwdGuard;

// Names of a listing, in sorted order.
std::vector<std::string> list(const std::string& path, uint32_t flags, const char* pattern) {
    ZV_DIR* listing = nullptr;
    EXPECT_EQ(ZV_DirOpenPattern(&listing, path.c_str(), flags, pattern), ZV_OK);
    std::vector<std::string> names;
    if (listing == nullptr) return names;
    ZV_STAT status;
    while (ZV_DirReadNext(listing, &status, ZV_STAT_NAME) == ZV_OK) names.push_back(status.name);
    EXPECT_EQ(ZV_DirClose(&listing), ZV_OK);
    EXPECT_EQ(listing, nullptr);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PathSplit, Table) {
    struct Case {
        const char* path;
        const char* directory;
        const char* base;
    } cases[] = {
        {"a/b/", "a", "b"},      {"b", ".", "b"},          {"/", "/", "/"},
        {"/b", "/", "b"},        {"a//b", "a", "b"},       {"", ".", ""},
        {"///", "/", "/"},       {"\\\\", "/", "/"},       {"a\\b\\c", "a\\b", "c"},
        {"//x//", "/", "x"},     {"a/b//c//", "a/b", "c"}, {"./x", ".", "x"},
        {"C:\\dir\\f.ini", "C:\\dir", "f.ini"},
    };
    for (const auto& c : cases) {
        char directory[32], base[32];
        ASSERT_EQ(ZV_PathSplit(directory, sizeof directory, base, sizeof base, c.path), ZV_OK)
            << c.path;
        EXPECT_STREQ(directory, c.directory) << c.path;
        EXPECT_STREQ(base, c.base) << c.path;
    }
}

TEST(PathSplit, BuffersTooSmallAndNull) {
    char directory[8] = "keep", base[8] = "keep";
    EXPECT_EQ(ZV_PathSplit(directory, sizeof directory, base, 3, "dir/name"), ZV_ENAMETOOLONG);
    EXPECT_STREQ(directory, "keep");   // the base name fails first
    EXPECT_EQ(ZV_PathSplit(directory, 3, base, sizeof base, "dir/name"), ZV_ENAMETOOLONG);
    EXPECT_STREQ(base, "name");
    EXPECT_EQ(ZV_PathSplit(directory, 4, nullptr, 0, "dir/name"), ZV_OK);
    EXPECT_STREQ(directory, "dir");
    EXPECT_EQ(ZV_PathSplit(nullptr, 0, base, 5, "dir/name"), ZV_OK);
}

TEST(PathJoin, Table) {
    struct Case {
        const char* first;
        const char* second;
        size_t size;
        const char* joined;
        size_t result;
    } cases[] = {
        {"dir/", "/x", 16, "dir/x", 6},
        {"", "x", 16, "x", 2},
        {"dir", "x", 16, "dir/x", 6},
        {"dir\\", "\\x", 16, "dir/x", 6},
        {"dir//", "x", 16, "dir//x", 7},     // only one trailing separator goes
        {"/", "x", 16, "/x", 3},
        {"dir", "", 16, "dir/", 5},
        {"dir", "x", 6, "dir/x", 6},         // exactly fits
        {"dir", "x", 5, "", 1},              // too small: last byte NUL, result 1
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'Q', sizeof buffer);
        EXPECT_EQ(ZV_PathJoin(buffer, c.size, c.first, c.second), c.result)
            << c.first << "+" << c.second;
        if (c.result > 1) {
            EXPECT_STREQ(buffer, c.joined);
        } else {
            EXPECT_EQ(buffer[c.size - 1], '\0');
        }
    }
    char buffer[1];
    EXPECT_EQ(ZV_PathJoin(buffer, 0, "a", "b"), 0u);
    char* joined = ZV_PathJoinDup("/korvo/", "config");
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "/korvo/config");
    ZV_MemFree(joined);
}

TEST(PathNormSeparators, InPlaceAndCopies) {
    char text[] = "a\\b/c\\\\d";
    EXPECT_EQ(ZV_PathNormSeparators(text, text, 0), text);
    EXPECT_STREQ(text, "a/b/c//d");
    EXPECT_STREQ(ZV_PathNormSeparators(text, text, '\\'), "a\\b\\c\\\\d");
    char* copy = ZV_PathNormDup("x/y\\z", '/');
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "x/y/z");
    ZV_MemFree(copy);
}

TEST(PathRandomName, AlphabetAndLength) {
    std::set<char> seen;
    for (int round = 0; round < 40; ++round) {
        char name[17] = {};
        EXPECT_EQ(ZV_PathRandomName(name, name + 16), name + 16);
        EXPECT_EQ(std::strlen(name), 16u);
        for (char c : std::string(name)) {
            EXPECT_TRUE(c == '_' || std::isalnum(static_cast<unsigned char>(c))) << c;
            seen.insert(c);
        }
    }
    EXPECT_GT(seen.size(), 40u);   // 640 draws from 63 characters
}

TEST(DirCreate, RecursiveAndErrors) {
    TempDir dir;
    EXPECT_EQ(ZV_DirCreate((dir / "a/b/c").c_str(), 1), ZV_OK);
    EXPECT_TRUE(is_dir(dir / "a/b/c"));
    EXPECT_EQ(ZV_DirCreate((dir / "a\\b\\\\c\\d/").c_str(), 1), ZV_OK);   // mixed and doubled
    EXPECT_TRUE(is_dir(dir / "a/b/c/d"));
    EXPECT_EQ(ZV_DirCreate((dir / "a/b").c_str(), 0), ZV_EEXIST);
    EXPECT_EQ(ZV_DirCreate((dir / "a/b").c_str(), 1), ZV_OK);
    put_file(dir / "a/file", "x");
    EXPECT_EQ(ZV_DirCreate((dir / "a/file/c").c_str(), 1), ZV_ENOTDIR);
    EXPECT_EQ(ZV_DirCreate((dir / "a/file").c_str(), 1), ZV_ENOTDIR);
    EXPECT_EQ(ZV_DirCreate((dir / "x/y").c_str(), 0), ZV_ENOENT);
}

// The permission bits of what lies at p (a link is not followed), 0 when nothing does.
mode_t mode_of(const std::string& p) {
    struct stat status{};
    return lstat(p.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
}

// Each folder made gets exactly the mode asked for, whatever the umask (a service with umask 002
// would otherwise leave group-writable folders); folders that were there keep theirs.
TEST(DirCreate, ExplicitModeIsExactWhateverTheUmask) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "old").c_str(), 0700), 0);
    struct Case {
        mode_t umask;
        uint32_t mode;
    } cases[] = {{002, 0750}, {077, 0750}, {002, 01770}, {0, 0700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        zvtest::remove_tree(dir / "old/a");
        const mode_t previous = umask(c.umask);
        EXPECT_EQ(ZV_DirCreateMode((dir / "old/a/b/c").c_str(), 1, c.mode), ZV_OK);
        EXPECT_EQ(ZV_DirCreateMode((dir / "old/a/d").c_str(), 0, c.mode), ZV_OK);
        umask(previous);
        for (const char* made : {"old/a", "old/a/b", "old/a/b/c", "old/a/d"})
            EXPECT_EQ(mode_of(dir / made), c.mode) << made;
        EXPECT_EQ(mode_of(dir / "old"), 0700u);
    }
    EXPECT_EQ(ZV_DirCreateMode((dir / "x").c_str(), 1, 010000), ZV_EINVAL);
    EXPECT_FALSE(exists(dir / "x"));
}

// A folder made for the service is the service's whoever made it: each folder a process of
// root makes in a folder only its owner writes goes to that owner and group, with the mode asked
// for, and the service's user can then make names in it. A folder found already there is passed
// over as it is; one made in a folder of root, or in a shared folder (where each name is its
// maker's, whoever owns the folder), stays root's.
TEST(DirCreate, AFolderARootProcessMakesIsTheOwnersOfTheFolderAbove) {
    if (geteuid() != 0) GTEST_SKIP() << "the test plays root and a user of its own";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    static const gid_t kGroup = zvtest::free_id(1);
    const std::string base = dir / "korvo";
    ASSERT_EQ(mkdir(base.c_str(), 0750), 0);
    ASSERT_EQ(chown(base.c_str(), zvtest::kMemberUid, kGroup), 0);
    ASSERT_EQ(mkdir((base + "/old").c_str(), 0750), 0);   // root's, there before
    const std::string members = std::to_string(zvtest::kMemberUid) + ":" + std::to_string(kGroup);
    const struct {
        const char* made;
        int32_t recursive;
        uint32_t mode;   // 0: ZV_DirCreate
        std::vector<std::pair<const char*, std::string>> after;   // path: "uid:gid mode"
    } cases[] = {
        {"korvo/log/empresas/EMP1", 1, 0750,
         {{"korvo/log", members + " 750"},
          {"korvo/log/empresas", members + " 750"},
          {"korvo/log/empresas/EMP1", members + " 750"}}},
        {"korvo/espelho.log", 0, 0750, {{"korvo/espelho.log", members + " 750"}}},
        {"korvo/tmp", 0, 01770, {{"korvo/tmp", members + " 1770"}}},
        {"korvo/tmp/265", 0, 0750, {{"korvo/tmp/265", "0:0 750"}}},   // shared: the maker's
        {"korvo/system", 0, 0, {{"korvo/system", members + " 755"}}},
        {"korvo/old/new", 1, 0750, {{"korvo/old", "0:0 750"}, {"korvo/old/new", "0:0 750"}}},
        {"roots", 0, 0750, {{"roots", "0:0 750"}}},
    };
    auto owner_of = [&](const char* p) {
        struct stat status{};
        if (lstat((dir / p).c_str(), &status) != 0) return std::string("none");
        char text[48];
        std::snprintf(text, sizeof text, "%u:%u %o", static_cast<unsigned>(status.st_uid),
                      static_cast<unsigned>(status.st_gid),
                      static_cast<unsigned>(status.st_mode & 07777));
        return std::string(text);
    };
    const mode_t previous = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const std::string made = dir / c.made;
        EXPECT_EQ(c.mode == 0 ? ZV_DirCreate(made.c_str(), c.recursive)
                              : ZV_DirCreateMode(made.c_str(), c.recursive, c.mode),
                  ZV_OK);
        for (const auto& [path, expected] : c.after) EXPECT_EQ(owner_of(path), expected) << path;
    }
    umask(previous);
    // The service's user makes its files in the folders root made for it.
    EXPECT_EQ(zvtest::run_as_member(kGroup, [&] {
                  const int fd = open((base + "/log/empresas/EMP1/LOG_0315.265").c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
                  if (fd < 0) return 1;
                  close(fd);
                  return 0;
              }),
              0);
}

// A shared folder of ours that an earlier version made without the sticky bit gets it when it is
// asked for sticky again; another user's folder and the parents are left alone.
TEST(DirCreate, ExistingSharedFolderOfOursBecomesSticky) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "ours").c_str(), 0770), 0);
    ASSERT_EQ(chmod((dir / "ours").c_str(), 0770), 0);
    ASSERT_EQ(mkdir((dir / "theirs").c_str(), 0770), 0);
    ASSERT_EQ(chmod((dir / "theirs").c_str(), 0770), 0);
    ASSERT_EQ(chown((dir / "theirs").c_str(), zvtest::kMemberUid, zvtest::kMemberUid), 0);
    EXPECT_EQ(ZV_DirCreateMode((dir / "ours").c_str(), 1, 01770), ZV_OK);
    EXPECT_EQ(ZV_DirCreateMode((dir / "theirs").c_str(), 1, 01770), ZV_OK);
    EXPECT_EQ(mode_of(dir / "ours"), 01770u);
    EXPECT_EQ(mode_of(dir / "theirs"), 0770u);
    EXPECT_EQ(mode_of(dir.path()) & S_ISVTX, 0u);
    EXPECT_EQ(ZV_DirEnsureSticky((dir / "none").c_str()), ZV_ENOENT);
}

// A folder only its owner writes: made with the mode, one of ours found group-writable loses the
// group's write (keeping its other bits), root's is taken as it is unless others may write it,
// and a link, a file or another user's folder is refused untouched. The same by path
// (ZV_DirEnsureOwn) and beneath the folder's descriptor (ZV_DirEnsureOwnAt, whose mode holds
// under a narrow umask too).
TEST(DirEnsureOwn, OnlyAFolderThatNoOtherUserWritesPasses) {
    for (const bool at : {false, true}) {
        SCOPED_TRACE(at ? "ZV_DirEnsureOwnAt" : "ZV_DirEnsureOwn");
        TempDir dir;
        const std::string path = dir / "own";
        const ZV_FdHold folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(folder.get(), 0);
        const auto ensure = [&](const char* name, uint32_t mode) {
            return at ? ZV_DirEnsureOwnAt(folder.get(), name, mode)
                      : ZV_DirEnsureOwn((dir / name).c_str(), mode);
        };
        struct Case {
            const char* name;
            uid_t owner;       // of the folder made before the call; (uid_t)-1: none made
            mode_t mode;       // its bits
            int32_t result;
            mode_t after;      // the folder's bits afterwards
        } cases[] = {
            {"missing", static_cast<uid_t>(-1), 0, ZV_OK, 0755},
            {"ours, private", 0, 0700, ZV_OK, 0700},
            {"ours, group-writable with setgid", 0, 02775, ZV_OK, 02755},
            {"ours, world-writable", 0, 0777, ZV_OK, 0755},
            {"another user's", zvtest::kMemberUid, 0755, ZV_EACCES, 0755},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            zvtest::remove_tree(path);
            if (c.owner != static_cast<uid_t>(-1)) {
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
                ASSERT_EQ(chown(path.c_str(), c.owner, 0), 0);
            }
            const mode_t previous = umask(at ? 077 : 0);
            EXPECT_EQ(ensure("own", 0755), c.result);
            umask(previous);
            EXPECT_EQ(mode_of(path), c.after);
        }
        // A link, even to a folder of ours, and a file are refused.
        zvtest::remove_tree(path);
        ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0777), 0);
        ASSERT_EQ(chmod((dir / "elsewhere").c_str(), 0777), 0);
        ASSERT_EQ(symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
        EXPECT_EQ(ensure("own", 0755), ZV_EACCES);
        EXPECT_EQ(mode_of(dir / "elsewhere"), 0777u);
        ASSERT_EQ(unlink(path.c_str()), 0);
        put_file(path, "a file");
        EXPECT_EQ(ensure("own", 0755), ZV_ENOTDIR);
        EXPECT_EQ(ensure("x", 0775), ZV_EINVAL);
        EXPECT_FALSE(exists(dir / "x"));
    }
}

// The mode goes only to what is still ours and of the type made; whatever was swapped in under
// the name keeps its mode.
TEST(PathChmodOwn, OnlyOurOwnObjectOfTheTypeGetsTheMode) {
    TempDir dir;
    const std::string victim = dir / "etc";
    const std::string path = dir / "audit";
    struct Case {
        const char* name;
        int (*make)(const std::string& victim, const std::string& path);
        int32_t result;
    } cases[] = {
        {"our folder",
         [](const std::string&, const std::string& p) { return mkdir(p.c_str(), 0700); }, ZV_OK},
        {"symbolic link to a folder",
         [](const std::string& v, const std::string& p) { return symlink(v.c_str(), p.c_str()); },
         ZV_EACCES},
        {"file where a folder was made",
         [](const std::string&, const std::string& p) {
             put_file(p, "x");
             return chmod(p.c_str(), 0600);
         },
         ZV_EACCES},
        {"folder of another user",
         [](const std::string&, const std::string& p) {
             if (mkdir(p.c_str(), 0700) != 0) return -1;
             return chown(p.c_str(), zvtest::kMemberUid, zvtest::kMemberUid);
         },
         ZV_EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::remove_tree(path);
        zvtest::remove_tree(victim);
        ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
        ASSERT_EQ(c.make(victim, path), 0) << std::strerror(errno);
        const mode_t before = mode_of(path);
        EXPECT_EQ(ZV_PathChmodOwn(path.c_str(), S_IFDIR, 0770), c.result);
        EXPECT_EQ(mode_of(victim), 0700u);
        if (c.result == ZV_OK)
            EXPECT_EQ(mode_of(path), 0770u);
        else
            EXPECT_EQ(mode_of(path), before);
    }
}

TEST(DirCreate, ExistingDirectoriesAreFoundCaseBlind) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "Korvo").c_str(), 0755), 0);
    EXPECT_EQ(ZV_DirCreate((dir / "KORVO/config/x").c_str(), 1), ZV_OK);
    EXPECT_TRUE(is_dir(dir / "Korvo/config/x"));
    EXPECT_FALSE(exists(dir / "KORVO"));
}

TEST(DirCreate, DirectoryMadeMeanwhileElsewhereIsPassedOver) {
    // Another process creates each directory between the look and the creation.
    TempDir dir;
    SyscallsPatch patch;
    patch->mkdir = [](const char* path, mode_t mode) {
        ::mkdir(path, mode);
        errno = EEXIST;
        return -1;
    };
    EXPECT_EQ(ZV_DirCreate((dir / "a/b/c").c_str(), 1), ZV_OK);
    EXPECT_TRUE(is_dir(dir / "a/b/c"));
}

TEST(DirCreate, FailureIsTracedUnderTheFileContext) {
    TempDir dir;
    SyscallsPatch patch;
    patch->mkdir = [](const char*, mode_t) {
        errno = ENOSPC;
        return -1;
    };
    zvtest::TraceCapture capture;
    EXPECT_EQ(ZV_DirCreate((dir / "a/b").c_str(), 1), ZV_ENOSPC);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].context, "zvpr/file");
    EXPECT_EQ(capture.records[0].level, 30);
    EXPECT_EQ(capture.records[0].function, "mkdir");
    EXPECT_EQ(capture.records[0].error, ENOSPC);
}

TEST(DirRemove, RecursiveStopsAtAParentInUse) {
    TempDir dir;
    ASSERT_EQ(ZV_DirCreate((dir / "a/b/c").c_str(), 1), ZV_OK);
    put_file(dir / "a/other", "x");
    EXPECT_EQ(ZV_DirRemove((dir / "a/b/c").c_str(), 1), ZV_OK);
    EXPECT_FALSE(exists(dir / "a/b"));
    EXPECT_TRUE(exists(dir / "a/other"));
    EXPECT_EQ(ZV_DirRemove((dir / "a").c_str(), 0), ZV_ENOTEMPTY);
    EXPECT_EQ(ZV_DirRemove((dir / "missing").c_str(), 1), ZV_ENOENT);
}

TEST(DirRemove, RelativePathsStopAtTheWorkingDirectory) {
    TempDir dir;
    CwdGuard cwd;
    ASSERT_EQ(ZV_PathChdir(dir.path().c_str()), ZV_OK);
    ASSERT_EQ(ZV_DirCreate("x/y", 1), ZV_OK);
    EXPECT_EQ(ZV_DirRemove("x/y", 1), ZV_OK);
    EXPECT_FALSE(exists(dir / "x"));
    EXPECT_TRUE(is_dir(dir.path()));
}

TEST(DirListing, FilterCaseBlindAndDots) {
    TempDir dir;
    for (const char* name : {"k1.bin", "K2.BIN", "k12.bin", "x.txt"}) put_file(dir / name, "");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    EXPECT_EQ(list(dir.path(), ZV_DIR_WILDCARD | ZV_DIR_NOCASE, "K?.*"),
              (std::vector<std::string>{"K2.BIN", "k1.bin"}));
    EXPECT_EQ(list(dir.path(), ZV_DIR_WILDCARD, "k?.bin"),
              (std::vector<std::string>{"K2.BIN", "k1.bin"}));
    EXPECT_EQ(list(dir.path(), 0, nullptr),
              (std::vector<std::string>{".", "..", "K2.BIN", "k1.bin", "k12.bin", "sub", "x.txt"}));
    EXPECT_EQ(list(dir.path(), ZV_DIR_WILDCARD, "*.none"), std::vector<std::string>{});
    EXPECT_EQ(list(dir.path().substr(0, dir.path().size()) + "/SUB", 0, ""),
              (std::vector<std::string>{".", ".."}));
}

TEST(DirListing, StatesAndArguments) {
    TempDir dir;
    put_file(dir / "f", "12345");
    ZV_DIR* listing = nullptr;
    EXPECT_EQ(ZV_DirOpen(&listing, (dir / "missing").c_str()), ZV_ENOENT);
    EXPECT_EQ(listing, nullptr);
    EXPECT_EQ(ZV_DirOpen(&listing, (dir / "f").c_str()), ZV_ENOTDIR);
    EXPECT_EQ(ZV_DirOpenPattern(&listing, dir.path().c_str(), 1, "a/b"), ZV_EINVAL);
    EXPECT_EQ(listing, nullptr);
    ASSERT_EQ(ZV_DirOpen(&listing, dir.path().c_str()), ZV_OK);
    ZV_STAT status;
    EXPECT_EQ(ZV_DirEntryStat(listing, &status, ZV_STAT_NAME), ZV_ENOENT);
    EXPECT_EQ(ZV_DirSetFilter(listing, 0, "x"), ZV_EINVAL);
    EXPECT_EQ(ZV_DirSetFilter(listing, 2, "x"), ZV_EINVAL);
    EXPECT_EQ(ZV_DirSetFilter(listing, 1, nullptr), ZV_EINVAL);
    EXPECT_EQ(ZV_DirSetFilter(listing, 1, "a\\b"), ZV_EINVAL);
    EXPECT_EQ(ZV_DirSetFilter(listing, 1, "F"), ZV_OK);
    ASSERT_EQ(ZV_DirNext(listing), ZV_OK);
    EXPECT_EQ(ZV_DirSetFilter(listing, 0, nullptr), ZV_EINVAL);   // after the first read
    ASSERT_EQ(ZV_DirEntryStat(listing, &status, ZV_STAT_ALL), ZV_OK);
    EXPECT_STREQ(status.name, "f");
    EXPECT_EQ(status.size, 5u);
    EXPECT_EQ(status.type, ZV_STAT_TYPE_FILE);
    EXPECT_NE(status.valid & ZV_STAT_INDEX, 0u);
    EXPECT_EQ(ZV_DirNext(listing), ZV_FINISHED);
    EXPECT_EQ(ZV_DirNext(listing), ZV_FINISHED);
    EXPECT_EQ(ZV_DirEntryStat(listing, &status, ZV_STAT_NAME), ZV_ENOENT);
    EXPECT_EQ(ZV_DirClose(&listing), ZV_OK);
    EXPECT_EQ(ZV_DirClose(&listing), ZV_EINVAL);
    EXPECT_EQ(ZV_DirClose(nullptr), ZV_EINVAL);
}

TEST(PathStat, FieldsMaskAndKeep) {
    TempDir dir;
    put_file(dir / "Data.bin", std::string(513, 'x'));
    ZV_STAT status;
    std::memset(&status, 0x5A, sizeof status);
    ASSERT_EQ(ZV_PathStat(&status, (dir / "data.BIN").c_str(), ZV_STAT_SIZE | ZV_STAT_NAME), ZV_OK);
    EXPECT_EQ(status.valid, ZV_STAT_SIZE | ZV_STAT_ALLOCATED | ZV_STAT_NAME);
    EXPECT_EQ(status.size, 513u);
    EXPECT_EQ(status.allocated, 1024u);
    EXPECT_STREQ(status.name, "Data.bin");     // the name as it is on disk
    EXPECT_EQ(status.type, 0u);                // cleared, not asked

    // Keep: the size stays valid, the type is fetched too.
    ASSERT_EQ(ZV_PathStat(&status, (dir / "Data.bin").c_str(), ZV_STAT_KEEP | ZV_STAT_TYPE),
              ZV_OK);
    EXPECT_EQ(status.valid, ZV_STAT_SIZE | ZV_STAT_ALLOCATED | ZV_STAT_NAME | ZV_STAT_TYPE);
    EXPECT_EQ(status.type, ZV_STAT_TYPE_FILE);
    // Keep with the no-keep bit clears again.
    ASSERT_EQ(ZV_PathStat(&status, dir.path().c_str(),
                          ZV_STAT_KEEP | ZV_STAT_NOKEEP | ZV_STAT_TYPE),
              ZV_OK);
    EXPECT_EQ(status.valid, ZV_STAT_TYPE);
    EXPECT_EQ(status.type, ZV_STAT_TYPE_DIRECTORY);

    // Times: local, then UTC drops the local ones when kept.
    ASSERT_EQ(ZV_PathStat(&status, (dir / "Data.bin").c_str(), ZV_STAT_MTIME | ZV_STAT_ATIME),
              ZV_OK);
    EXPECT_EQ(status.valid, ZV_STAT_MTIME | ZV_STAT_ATIME);
    ASSERT_EQ(ZV_PathStat(&status, (dir / "Data.bin").c_str(),
                          ZV_STAT_KEEP | ZV_STAT_UTC | ZV_STAT_BTIME),
              ZV_OK);
    EXPECT_EQ(status.valid, ZV_STAT_UTC | ZV_STAT_BTIME);
    ZV_DATETIME now{};
    ZV_TimeNow(&now, ZV_TIME_UTC);
    EXPECT_EQ(status.creation_time.year, now.year);

    EXPECT_EQ(ZV_PathStat(&status, (dir / "missing").c_str(), ZV_STAT_SIZE), ZV_ENOENT);
    put_file(dir / "empty", "");
    ASSERT_EQ(ZV_PathStat(&status, (dir / "empty").c_str(), ZV_STAT_ALLOCATED), ZV_OK);
    EXPECT_EQ(status.allocated, 0u);
    EXPECT_NE(status.valid & ZV_STAT_SIZE, 0u);
}

TEST(PathExists, CaseBlindAndSilent) {
    TempDir dir;
    put_file(dir / "ConfLog.ini", "x");
    zvtest::TraceCapture capture;
    EXPECT_EQ(ZV_PathExists((dir / "ConfLog.ini").c_str()), 1);
    EXPECT_EQ(ZV_PathExists((dir / "conflog.ini").c_str()), 1);
    EXPECT_EQ(ZV_PathExists((dir / "CONFLOG.INI").c_str()), 1);
    EXPECT_EQ(ZV_PathExists((dir / "conflog.ini/x").c_str()), 0);
    EXPECT_EQ(ZV_PathExists((dir / "missing").c_str()), 0);
    EXPECT_TRUE(capture.records.empty());
}

// Waits until the clock has passed the times of folder by more than their granularity, so that
// its listing may be kept (a guard of 30 s against a hang).
void wait_until_settled(const std::string& folder) {
    for (int i = 0; i < 30000; ++i) {
        struct statx status {};
        ASSERT_EQ(statx(AT_FDCWD, folder.c_str(), 0, STATX_CTIME | STATX_MTIME, &status), 0);
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const int64_t newest =
            std::max(status.stx_ctime.tv_sec, status.stx_mtime.tv_sec) + 2;  // whole seconds
        if (newest < now.tv_sec) return;
        usleep(1000);
    }
    FAIL() << folder << " kept changing";
}

// A name not found as given is looked for in its folder's listing, read once while the folder
// does not change: look-ups of a missing name and of names in another case cost no read of a
// folder after its first. An entry made, removed or renamed since is seen at the next look-up.
TEST(PathExists, AFolderIsReadOnceWhileItDoesNotChange) {
    TempDir dir;
    const std::string folder = dir / "retry";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    put_file(folder + "/Arq.DAT", "x");
    wait_until_settled(folder);
    const uint64_t before = zv_path_listing_reads();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ZV_PathExists((folder + "/faltando.mr").c_str()), 0);
        EXPECT_EQ(ZV_PathExists((folder + "/arq.dat").c_str()), 1);
        EXPECT_EQ(ZV_PathExists((dir / "RETRY/ARQ.DAT").c_str()), 1);
    }
    EXPECT_EQ(zv_path_listing_reads() - before, 2u);  // the folder and, for "RETRY", the one above
    char full[4096];
    EXPECT_EQ(ZV_PathFull(full, sizeof full, (folder + "/faltando.mr").c_str()), ZV_ENOENT);
    EXPECT_EQ(std::string(full), folder + "/faltando.mr");

    struct Case {
        const char* change;
        std::function<void()> make;
        const char* asked;
        int32_t exists;
        const char* found;  // the name resolved, when it exists
    } cases[] = {
        {"made", [&] { put_file(folder + "/Faltando.MR", "y"); }, "faltando.mr", 1, "Faltando.MR"},
        {"renamed",
         [&] { rename((folder + "/Faltando.MR").c_str(), (folder + "/Outro.mr").c_str()); },
         "OUTRO.MR", 1, "Outro.mr"},
        {"renamed, old name", [] {}, "faltando.mr", 0, nullptr},
        {"removed", [&] { unlink((folder + "/Arq.DAT").c_str()); }, "arq.dat", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        const std::string asked = folder + "/" + c.asked;
        EXPECT_EQ(ZV_PathExists(asked.c_str()), c.exists);
        if (c.found != nullptr) {
            ASSERT_EQ(ZV_PathFull(full, sizeof full, asked.c_str()), ZV_OK);
            EXPECT_EQ(std::string(full), folder + "/" + c.found);
        }
    }
}

// A relative path found missing is told so from the look-up alone, without the working
// directory's name (asked at every confirmation for the pending file): ZV_ENOENT even where
// that name is too long to be had.
TEST(PathWorkingDirectory, AMissingRelativePathIsToldWithoutTheDirectorysName) {
    TempDir dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string step(200, 'd');
    constexpr int kDepth = 25;  // 25 x 201 bytes: past the 4096 of the name's buffer
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(mkdir(step.c_str(), 0700), 0);
        ASSERT_EQ(chdir(step.c_str()), 0);
    }
    put_file("There.txt", "x");
    char name[4096];
    ASSERT_EQ(getcwd(name, sizeof name), nullptr);
    char full[4096];
    for (const char* missing : {"missing.ini", "./MISSING.INI"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(ZV_PathFull(full, sizeof full, missing), ZV_ENOENT);
        EXPECT_STREQ(full, "");
    }
    EXPECT_NE(ZV_PathFull(full, sizeof full, "there.txt"), ZV_OK);  // its name cannot be had
    EXPECT_EQ(unlink("There.txt"), 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(step.c_str()), 0);
    }
}

TEST(PathWorkingDirectory, ChdirGetCwdAndFull) {
    TempDir dir;
    CwdGuard cwd;
    ASSERT_EQ(mkdir((dir / "Sub").c_str(), 0755), 0);
    put_file(dir / "Sub/f.txt", "x");
    ASSERT_EQ(ZV_PathChdir(dir.path().c_str()), ZV_OK);
    char buffer[512];
    ASSERT_EQ(ZV_PathGetCwd(buffer, sizeof buffer), ZV_OK);
    char real[512];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_STREQ(buffer, real);
    EXPECT_EQ(ZV_PathGetCwd(buffer, 4), ZV_ENAMETOOLONG);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZV_PathGetCwd(nullptr, 10), ZV_EINVAL);
    EXPECT_EQ(ZV_PathGetCwd(buffer, 0), ZV_EINVAL);

    ASSERT_EQ(ZV_PathFull(buffer, sizeof buffer, "sub/./../Sub//F.TXT"), ZV_OK);
    EXPECT_EQ(std::string(buffer), std::string(real) + "/Sub/f.txt");
    ASSERT_EQ(ZV_PathFull(buffer, sizeof buffer, "Sub\\"), ZV_OK);
    EXPECT_EQ(std::string(buffer), std::string(real) + "/Sub");
    EXPECT_EQ(ZV_PathFull(buffer, sizeof buffer, "nothing"), ZV_ENOENT);
    EXPECT_EQ(ZV_PathFull(buffer, 6, "Sub"), ZV_ENAMETOOLONG);
    EXPECT_EQ(std::strlen(buffer), 5u);
    char* full = nullptr;
    ASSERT_EQ(ZV_PathFullDup(&full, "Sub"), ZV_OK);
    EXPECT_EQ(std::string(full), std::string(real) + "/Sub");
    ZV_MemFree(full);
    EXPECT_EQ(ZV_PathFullDup(&full, "nothing"), ZV_ENOENT);
    EXPECT_EQ(full, nullptr);
    EXPECT_EQ(ZV_PathChdir("SUB"), ZV_OK);   // case-blind too
    EXPECT_EQ(ZV_PathChdir("nowhere"), ZV_ENOENT);
}

// A name the service needs in a sticky folder of its own, held by another user's entry of any
// kind: the service's file takes the name and the entry is set aside under its owner; with
// refuse_flags the file system refuses every flag of renameat2 (EINVAL, as NFS does), so it is
// done without an exchange, still never replacing or using the entry. Then a file of the
// service's own under the name stays.
void place_over_each_planted_entry(bool refuse_flags) {
    struct Caso {
        const char* nome;
        int (*planta)(const char* path);  // as the member; 0 on success
        bool posta_de_lado;
    } casos[] = {
        {"free", [](const char*) { return 0; }, false},
        {"FIFO", [](const char* p) { return mkfifo(p, 0666); }, true},
        {"regular file",
         [](const char* p) {
             const int fd = open(p, O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 ? close(fd) : -1;
         },
         true},
        {"link", [](const char* p) { return symlink("/etc/passwd", p); }, true},
        {"folder", [](const char* p) { return mkdir(p, 0777); }, true},
    };
    static int recusadas;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const std::string nome = dir / "arq_0000.msg";
        const std::string nosso = dir / "arq_XXXXXX.tmp";
        put_file(nosso, "nosso");
        ASSERT_EQ(zvtest::run_as_member(0, [&] { return caso.planta(nome.c_str()) == 0 ? 0 : 1; }),
                  0);
        recusadas = 0;
        SyscallsPatch patch;
        if (refuse_flags) {
            patch->rename = [](const char* from, const char* to, unsigned int flags) {
                if (flags != 0) {
                    ++recusadas;
                    errno = EINVAL;
                    return -1;
                }
                return ZV_FileSyscallsDefault()->rename(from, to, flags);
            };
        }
        char lado[512] = "x";
        uint32_t dono = 1;
        ASSERT_EQ(ZV_PathPlaceOwn(nosso.c_str(), nome.c_str(), lado, sizeof lado, &dono), ZV_OK);
        EXPECT_EQ(recusadas > 0, refuse_flags);
        struct stat st{};
        ASSERT_EQ(lstat(nome.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(file_bytes(nome), "nosso");
        EXPECT_FALSE(exists(nosso));
        if (caso.posta_de_lado) {
            EXPECT_EQ(std::string(lado).rfind(nome + ".recusada.", 0), 0u) << lado;
            EXPECT_EQ(dono, zvtest::kMemberUid);
            ASSERT_EQ(lstat(lado, &st), 0);
            EXPECT_EQ(st.st_uid, zvtest::kMemberUid);
        } else {
            EXPECT_STREQ(lado, "");
        }
        put_file(nosso, "outro");
        EXPECT_EQ(ZV_PathPlaceOwn(nosso.c_str(), nome.c_str(), nullptr, 0, nullptr), ZV_EEXIST);
        EXPECT_EQ(file_bytes(nome), "nosso");
        EXPECT_EQ(file_bytes(nosso), "outro");
    }
}

TEST(PathPlaceOwn, ForeignEntryIsSetAsideOwnFileStays) { place_over_each_planted_entry(false); }

TEST(PathPlaceOwn, WhereRenameFlagsAreRefusedTheEntryIsStillPlacedSafely) {
    place_over_each_planted_entry(true);
}

TEST(PathPlaceOwn, OwnFileUnderTheNameAndOtherCaseStay) {
    TempDir dir;
    const std::string nome = dir / "arq_0000.msg";
    const std::string nosso = dir / "arq_XXXXXX.tmp";
    put_file(nome, "antes");
    put_file(nosso, "nosso");
    char lado[512] = "x";
    EXPECT_EQ(ZV_PathPlaceOwn(nosso.c_str(), nome.c_str(), lado, sizeof lado, nullptr), ZV_EEXIST);
    EXPECT_EQ(file_bytes(nome), "antes");
    EXPECT_EQ(file_bytes(nosso), "nosso");
    EXPECT_STREQ(lado, "");
    // A name that differs only in case is another name here, whatever a case-blind look-up of
    // an open would find.
    const std::string outro = dir / "arq_0001.msg";
    put_file(dir / "ARQ_0001.MSG", "alheio");
    EXPECT_EQ(ZV_PathPlaceOwn(nosso.c_str(), outro.c_str(), nullptr, 0, nullptr), ZV_OK);
    EXPECT_EQ(file_bytes(dir / "ARQ_0001.MSG"), "alheio");
    struct stat st{};
    ASSERT_EQ(lstat(outro.c_str(), &st), 0);
    EXPECT_EQ(file_bytes(outro), "nosso");
}

// Where the system refuses openat2 (either answer of a container's filter), the name is still
// looked at beneath its folder: a file of the service's own under it stays (ZV_EEXIST, not a
// failure to look), and another user's entry there is placed over as where openat2 works.
TEST(PathPlaceOwn, WithoutOpenat2AnOwnFileStaysAndAnotherUsersEntryIsPlacedOver) {
    for (const int erro : zvtest::kRecusasOpenat2) {
        SCOPED_TRACE(erro);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const std::string proprio = dir / "arq_0000.msg";
        const std::string alheio = dir / "arq_0001.msg";
        const std::string nosso = dir / "arq_XXXXXX.tmp";
        put_file(proprio, "antes");
        put_file(nosso, "nosso");
        ASSERT_EQ(zvtest::run_as_member(0, [&] {
                      const int fd = open(alheio.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                      return fd >= 0 && close(fd) == 0 ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(zvtest::run_in_child([&] {
                      if (!zvtest::RecusaOpenat2(erro)) return 100;
                      if (ZV_PathPlaceOwn(nosso.c_str(), proprio.c_str(), nullptr, 0, nullptr) !=
                          ZV_EEXIST)
                          return 1;
                      uint32_t dono = 1;
                      if (ZV_PathPlaceOwn(nosso.c_str(), alheio.c_str(), nullptr, 0, &dono) !=
                          ZV_OK)
                          return 2;
                      return dono == zvtest::kMemberUid ? 0 : 3;
                  }),
                  0);
        EXPECT_EQ(file_bytes(proprio), "antes");
        EXPECT_EQ(file_bytes(alheio), "nosso");
        EXPECT_FALSE(exists(nosso));
    }
}

// A backslash separates names as a slash does: the entry goes into the folder the whole path
// names, not into the one above it.
TEST(PathPlaceOwn, ABackslashSeparatesTheLastName) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
    const std::string nosso = dir / "tmp/arq_XXXXXX.tmp";
    put_file(nosso, "nosso");
    const std::string nome = dir.path() + "/tmp\\arq_0000.msg";
    EXPECT_EQ(ZV_PathPlaceOwn((dir.path() + "/tmp\\arq_XXXXXX.tmp").c_str(), nome.c_str(),
                              nullptr, 0, nullptr),
              ZV_OK);
    EXPECT_EQ(file_bytes(dir / "tmp/arq_0000.msg"), "nosso");
    EXPECT_FALSE(exists(dir / "arq_0000.msg"));
    EXPECT_FALSE(exists(nosso));
}

// A member's mount whose server never answers, on the name the service places an entry at (on
// a folder the member made in the sticky folder): the mount is neither looked
// into nor moved, the place answers ZV_EXDEV at once and the entry stays under its own name;
// a folder made for the name (ZV_DirPlaceOwn) is removed again. The file system under the
// rename flags changes nothing: the fallback looks at the name the same way.
TEST(PathPlaceOwn, AMountPointUnderTheNameIsLeftUntouched) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a FUSE file system needs root";
    struct Caso {
        const char* nome;
        bool recusa_flags;   // renameat2 refuses its flags (EINVAL, as on NFS)
    } casos[] = {
        {"member's folder", false},
        {"member's folder, no rename flags", true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const std::string nome = dir / "arq_0000.msg";
        const std::string nosso = dir / "arq_XXXXXX.tmp";
        put_file(nosso, "nosso");
        ASSERT_EQ(zvtest::run_as_member(0, [&] { return mkdir(nome.c_str(), 0755) == 0 ? 0 : 1; }),
                  0);
        zvtest::FuseHolder fuse =
            zvtest::FuseHolder::At(nome, zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        SyscallsPatch patch;
        if (caso.recusa_flags) {
            patch->rename = [](const char* from, const char* to, unsigned int flags) {
                if (flags != 0) {
                    errno = EINVAL;
                    return -1;
                }
                return ZV_FileSyscallsDefault()->rename(from, to, flags);
            };
        }
        int32_t posto = ZV_OK;
        int32_t pasta = ZV_OK;
        char lado[512] = "x";
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse({&fuse}, [&] {
            posto = ZV_PathPlaceOwn(nosso.c_str(), nome.c_str(), lado, sizeof lado, nullptr);
            pasta = ZV_DirPlaceOwn(nome.c_str(), 0750, nullptr, 0, nullptr);
        });
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
        EXPECT_EQ(posto, ZV_EXDEV);
        EXPECT_EQ(pasta, ZV_EXDEV);
        EXPECT_STREQ(lado, "");
        EXPECT_EQ(file_bytes(nosso), "nosso");
        // Nothing but the entry, the mount point and nothing set aside or left behind.
        size_t entradas = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            (void)e;
            ++entradas;
        }
        EXPECT_EQ(entradas, 2u);
    }
}

// The names an entry is set aside under cannot be made first: a member that made every
// "<name>.recusada.<seconds>" of the next minute, under the name and under the fresh folder's
// case, keeps neither the entry's place nor the service from moving it; two moves of one name
// never take the same aside name.
TEST(PathSetAside, AsideNamesAMemberMadeFirstDoNotStopTheMove) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string nome = dir / "fila";
    ASSERT_EQ(zvtest::run_as_member(0, [&] {
                  if (zvtest::make_clock_aside_names(nome) != 0) return 1;
                  return mkdir(nome.c_str(), 0777) == 0 ? 0 : 2;
              }),
              0);
    std::set<std::string> lados;
    for (int vez = 0; vez < 2; ++vez) {
        if (vez == 1) {
            ASSERT_EQ(mkdir(nome.c_str(), 0700), 0);
        }
        char lado[512] = "x";
        ASSERT_EQ(ZV_PathSetAside(nome.c_str(), lado, sizeof lado), ZV_OK);
        EXPECT_FALSE(exists(nome));
        EXPECT_EQ(std::string(lado).rfind(nome + ".recusada.", 0), 0u) << lado;
        EXPECT_TRUE(is_dir(lado));
        lados.insert(lado);
    }
    EXPECT_EQ(lados.size(), 2u);
}

// A member that makes the name again the moment it is free, after pre-making the aside names
// of the next minute: a folder of the service still takes the name, each time, within its
// bounded rounds, and the member's entry is set aside under its owner.
TEST(DirPlaceOwn, AMemberRemakingTheNameStillLosesIt) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    const std::string nome = dir / "audit";
    zvtest::MemberLoop membro(
        0, [&] { return zvtest::make_clock_aside_names(nome); },
        [&] { mkdir(nome.c_str(), 0777); });
    ASSERT_EQ(membro.Ready(), 0);
    int postas = 0;
    for (int vez = 0; vez < 20; ++vez) {
        SCOPED_TRACE(vez);
        char lado[512] = "x";
        uint32_t dono = 1;
        ASSERT_EQ(ZV_DirPlaceOwn(nome.c_str(), 01770, lado, sizeof lado, &dono), ZV_OK);
        struct stat st{};
        ASSERT_EQ(lstat(nome.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 01770u);
        if (lado[0] != '\0') {
            ++postas;
            EXPECT_EQ(dono, zvtest::kMemberUid);
        }
        // The name is freed again for the member to race for.
        ASSERT_EQ(rmdir(nome.c_str()), 0);
    }
    membro.Stop();
    EXPECT_GT(postas, 0);
}

TEST(PathOwnerText, NamesTheAccountWhenTheSystemKnowsIt) {
    char texto[128];
    EXPECT_STREQ(ZV_PathOwnerText(0, texto, sizeof texto), "usuario 0 (root)");
    EXPECT_STREQ(ZV_PathOwnerText(zvtest::kMemberUid, texto, sizeof texto),
                 zvtest::usuario_texto().c_str());
}

TEST(PathRename, ReplaceOrNot) {
    TempDir dir;
    put_file(dir / "a", "A");
    put_file(dir / "b", "B");
    EXPECT_EQ(ZV_PathRename((dir / "a").c_str(), (dir / "b").c_str(), 3), ZV_EINVAL);
    EXPECT_EQ(ZV_PathRename((dir / "a").c_str(), (dir / "b").c_str(), 0), ZV_EEXIST);
    EXPECT_EQ(ZV_PathRename((dir / "a").c_str(), (dir / "b").c_str(), 2), ZV_EEXIST);
    EXPECT_EQ(file_bytes(dir / "b"), "B");
    EXPECT_EQ(ZV_PathRenameReplace((dir / "a").c_str(), (dir / "b").c_str()), ZV_OK);
    EXPECT_EQ(file_bytes(dir / "b"), "A");
    EXPECT_FALSE(exists(dir / "a"));
    EXPECT_EQ(ZV_PathRename((dir / "B").c_str(), (dir / "c").c_str(), 0), ZV_OK);  // case-blind
    EXPECT_EQ(file_bytes(dir / "c"), "A");
    EXPECT_EQ(ZV_PathRename((dir / "missing").c_str(), (dir / "d").c_str(), 1), ZV_ENOENT);
}

// Where the file system refuses no-replace renames, a hard link places the name without ever
// replacing an existing one.
TEST(PathRename, NoReplaceFallsBackToALink) {
    TempDir dir;
    put_file(dir / "a", "A");
    put_file(dir / "b", "B");
    SyscallsPatch patch;
    patch->rename = [](const char* from, const char* to, unsigned int flags) {
        if (flags & RENAME_NOREPLACE) {
            errno = EINVAL;
            return -1;
        }
        return ZV_FileSyscallsDefault()->rename(from, to, flags);
    };
    EXPECT_EQ(ZV_PathRename((dir / "a").c_str(), (dir / "b").c_str(), 2), ZV_EEXIST);
    EXPECT_EQ(file_bytes(dir / "b"), "B");
    EXPECT_EQ(ZV_PathRename((dir / "a").c_str(), (dir / "c").c_str(), 2), ZV_OK);
    EXPECT_EQ(file_bytes(dir / "c"), "A");
    EXPECT_FALSE(exists(dir / "a"));
}

// Refused renames are retried with sleeps of 16 ms doubling to 1024 ms (about two seconds).
TEST(PathRename, RetriesWhileRefused) {
    struct Case {
        int refusals;
        int32_t result;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {1, ZV_OK, {16}},
        {3, ZV_OK, {16, 32, 64}},
        {8, ZV_EACCES, {16, 32, 64, 128, 256, 512, 1024}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        put_file(dir / "a", "A");
        static int refusals;
        static std::vector<uint32_t> sleeps;
        refusals = c.refusals;
        sleeps.clear();
        SyscallsPatch patch;
        patch->rename = [](const char* from, const char* to, unsigned int flags) {
            if (refusals-- > 0) {
                errno = EACCES;
                return -1;
            }
            return ZV_FileSyscallsDefault()->rename(from, to, flags);
        };
        patch->sleep_ms = [](uint32_t ms) { sleeps.push_back(ms); };
        EXPECT_EQ(ZV_PathRename((dir / "a").c_str(), (dir / "b").c_str(), 1), c.result);
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(exists(dir / "b"), c.result == ZV_OK);
    }
}

TEST(PathUnlink, NameIsFreeAtOnceWhileTheFileIsOpen) {
    TempDir dir;
    const std::string path = dir / "held.dat";
    put_file(path, "old data");
    ZV_FILE* held = nullptr;
    ASSERT_EQ(ZV_FileOpen(&held, path.c_str(), ZV_OPEN_EXISTING | ZV_OPEN_READ, nullptr), ZV_OK);
    EXPECT_EQ(ZV_PathUnlink(path.c_str()), ZV_OK);
    EXPECT_FALSE(exists(path));
    put_file(path, "new");
    EXPECT_EQ(file_bytes(path), "new");
    char buffer[16] = {};
    size_t n = 0;
    ASSERT_EQ(ZV_FileRead(&held, &n, buffer, sizeof buffer), ZV_OK);
    EXPECT_EQ(std::string(buffer, n), "old data");
    EXPECT_EQ(ZV_FileClose(&held), ZV_OK);
    EXPECT_EQ(ZV_PathUnlinkEx((dir / "HELD.DAT").c_str(), 1), ZV_OK);
    EXPECT_EQ(ZV_PathUnlink(path.c_str()), ZV_ENOENT);
}

TEST(DirCopyTree, CopiesWithoutReplacing) {
    TempDir dir;
    ASSERT_EQ(ZV_DirCreate((dir / "src/sub/deep").c_str(), 1), ZV_OK);
    put_file(dir / "src/a.txt", "a");
    put_file(dir / "src/sub/b.txt", "bb");
    put_file(dir / "src/sub/deep/c.txt", "ccc");
    EXPECT_EQ(ZV_DirCopyTree((dir / "src").c_str(), (dir / "dst/x").c_str()), 1);
    EXPECT_EQ(file_bytes(dir / "dst/x/a.txt"), "a");
    EXPECT_EQ(file_bytes(dir / "dst/x/sub/b.txt"), "bb");
    EXPECT_EQ(file_bytes(dir / "dst/x/sub/deep/c.txt"), "ccc");
    EXPECT_EQ(ZV_DirCopyTree((dir / "src/").c_str(), (dir / "dst/x/").c_str()), 0);  // exists
    EXPECT_EQ(ZV_DirCopyTree((dir / "none").c_str(), (dir / "dst/y").c_str()), 0);
    EXPECT_FALSE(exists(dir / "dst/y"));
}

TEST(FileClearReadOnly, AddsTheWritePermission) {
    TempDir dir;
    put_file(dir / "ro", "x");
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0444), 0);
    EXPECT_EQ(ZV_FileClearReadOnly((dir / "RO").c_str()), 1);
    struct stat status;
    ASSERT_EQ(stat((dir / "ro").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(ZV_FileClearReadOnly((dir / "missing").c_str()), 0);
}

}  // namespace

namespace {

// An entry set aside beneath its folder's descriptor is never looked at: a link goes as itself
// (its target stays), a member's folder goes with what it holds, a mount point whose server never
// answers is refused untouched (ZV_EBUSY, nothing asked), and a name that is gone or not a single
// component is told apart.
TEST(PathSetAsideAt, MovesWhatIsThereAsItselfAndRefusesAMountUntouched) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    put_file(dir / "d/dentro", "x");
    ASSERT_EQ(symlink("/etc", (dir / "l").c_str()), 0);
    const int pasta = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(pasta, 0);
    for (const char* nome : {"d", "l"}) {
        SCOPED_TRACE(nome);
        char lado[256] = "";
        ASSERT_EQ(ZV_PathSetAsideAt(pasta, nome, lado, sizeof lado), ZV_OK);
        EXPECT_EQ(std::string(lado).rfind(std::string(nome) + ".recusada.", 0), 0u) << lado;
        EXPECT_FALSE(exists(dir / nome));
    }
    EXPECT_EQ(zvtest::names_in(dir.path()).size(), 2u);
    EXPECT_TRUE(is_dir("/etc"));
    for (const char* nome : {"", "a/b", ".", ".."})
        EXPECT_EQ(ZV_PathSetAsideAt(pasta, nome, nullptr, 0), ZV_EINVAL) << nome;
    EXPECT_EQ(ZV_PathSetAsideAt(pasta, "sumido", nullptr, 0), ZV_ENOENT);

    if (geteuid() == 0) {
        zvtest::FuseHolder fuse =
            zvtest::FuseHolder::At(dir / "montada", zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        int32_t posto = ZV_OK;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse(
            {&fuse}, [&] { posto = ZV_PathSetAsideAt(pasta, "montada", nullptr, 0); });
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
        EXPECT_EQ(posto, ZV_EBUSY);
        fuse.Release();
    }
    close(pasta);
}


// An entry moved into a folder of the caller's keeps its name there, or, where that is taken
// (twice, or by a name too long to take a suffix), gets its name (cut to fit 255 bytes) and
// twelve random characters, once: it is never looked at (a link goes as itself) and never
// renamed again. A folder the caller may not write (another user's, the caller not root) cannot
// go to another parent: ZV_EACCES, untraced, the folder where it was; a mount point is refused
// untouched, as a name that is gone or not a single component is told apart.
TEST(PathSetAsideInto, KeepsTheNameOnceAndNeverGrowsIt) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "guarda").c_str(), 0700), 0);
    const std::string longo(255, 'x');
    for (const std::string& nome : {std::string("f"), longo}) {
        put_file(dir / ("guarda/" + nome), "antes");
        put_file(dir / nome, "1");
    }
    ASSERT_EQ(symlink("/etc", (dir / "l").c_str()), 0);
    const int pasta = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int guarda = open((dir / "guarda").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(pasta, 0);
    ASSERT_GE(guarda, 0);
    struct Caso {
        std::string nome;
        bool mesmo_nome;  // kept its name in the folder
    } casos[] = {{"l", true}, {"f", false}, {longo, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome.substr(0, 8));
        char lado[300] = "";
        ASSERT_EQ(ZV_PathSetAsideInto(pasta, c.nome.c_str(), guarda, lado, sizeof lado), ZV_OK);
        EXPECT_FALSE(exists(dir / c.nome));
        const std::string posto = lado;
        if (c.mesmo_nome) {
            EXPECT_EQ(posto, c.nome);
        } else {
            EXPECT_LE(posto.size(), 255u);
            EXPECT_EQ(posto.size(), std::min<size_t>(c.nome.size(), 242) + 13) << posto;
            EXPECT_EQ(posto.compare(0, posto.size() - 13, c.nome, 0, posto.size() - 13), 0);
            EXPECT_EQ(file_bytes(dir / ("guarda/" + posto)), "1");
            EXPECT_EQ(file_bytes(dir / ("guarda/" + c.nome)), "antes");
        }
    }
    EXPECT_TRUE(is_dir("/etc"));
    struct stat st {};
    ASSERT_EQ(lstat((dir / "guarda/l").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    for (const char* nome : {"", "a/b", ".", ".."})
        EXPECT_EQ(ZV_PathSetAsideInto(pasta, nome, guarda, nullptr, 0), ZV_EINVAL) << nome;
    EXPECT_EQ(ZV_PathSetAsideInto(pasta, "f", -1, nullptr, 0), ZV_EINVAL);
    EXPECT_EQ(ZV_PathSetAsideInto(pasta, "sumido", guarda, nullptr, 0), ZV_ENOENT);

    if (geteuid() == 0) {
        // A member's folder in a folder of the caller's, the caller another user than root.
        const uid_t servico = zvtest::free_id(1);
        ASSERT_EQ(chown(dir.path().c_str(), servico, 0), 0);
        ASSERT_EQ(chown((dir / "guarda").c_str(), servico, 0), 0);
        ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
        ASSERT_EQ(chown((dir / "d").c_str(), zvtest::kMemberUid, 0), 0);
        const int rc = zvtest::run_in_child([&] {
            if (setresuid(servico, servico, servico) != 0) return 100;
            return ZV_PathSetAsideInto(pasta, "d", guarda, nullptr, 0) == ZV_EACCES ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(is_dir(dir / "d"));
        ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);

        zvtest::FuseHolder fuse =
            zvtest::FuseHolder::At(dir / "montada", zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        int32_t posto = ZV_OK;
        const zvtest::FuseWatch vigia = zvtest::RunBesideFuse(
            {&fuse}, [&] { posto = ZV_PathSetAsideInto(pasta, "montada", guarda, nullptr, 0); });
        EXPECT_TRUE(vigia.ended) << vigia.asked.size() << " request(s) reached the server";
        EXPECT_EQ(posto, ZV_EBUSY);
        fuse.Release();
    }
    close(guarda);
    close(pasta);
}

}  // namespace
