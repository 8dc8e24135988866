/*
 * Tests the cache backend of the INI file calls through the public ZV_Inifile functions. Each test
 * writes files into a fresh temporary folder, reads and writes them through the cache, and checks
 * three things: the values returned, the text left on disk, and the retention list that
 * ZV_InifileCacheListOf reports for a path. The IniCache fixture clears the cache around every
 * test. It also resets the load hook, the settings open and every path entry made through
 * configure, so no policy leaks into a later test. Tests whose outcome depends on the cache's
 * change check pin the file times with set_mtime. The last test replays one random sequence on the
 * cache and direct backends and requires identical reads and file text.
 */
#include "runtime/ini_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/inifile.h"
#include "runtime/rootfile.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/temp_dir.h"

namespace {

using zvtest::TempDir;

// Local names for the support helpers used below to read a whole file as bytes and to write one;
// every check of what reached disk compares read_file's result with expected text.
const auto& read_file = zvtest::file_bytes;
const auto& write_file = zvtest::put_file;

// Empties the cache, and puts back the default policy, the load hook and the settings open,
// after each test.
class IniCache : public ::testing::Test {
  protected:
    // Clearing first means no file held from an earlier test in the same process can answer a read
    // from memory.
    void SetUp() override { ZV_InifileCacheClear(); }
    // The hook and the open are dropped before the final clear. Each path recorded by configure
    // gets both options reset, because configure does not record which option it set.
    void TearDown() override {
        ZV_InifileCacheSetLoadHook(nullptr);
        ZV_InifileSetReadOpen(nullptr);
        for (const std::string& path : configured_) {
            ZV_InifileConfigurePath(path.c_str(), ZV_INIFILE_OPT_WRITE, ZV_INIFILE_VALUE_DEFAULT);
            ZV_InifileConfigurePath(path.c_str(), ZV_INIFILE_OPT_READ, ZV_INIFILE_VALUE_DEFAULT);
        }
        ZV_InifileCacheClear();
    }
    // ASSERT_EQ returns from this void helper on failure, so a path whose configuration failed is
    // never pushed and never reset in TearDown.
    void configure(const std::string& path, int32_t option, int32_t value) {
        ASSERT_EQ(ZV_InifileConfigurePath(path.c_str(), option, value), ZV_OK);
        configured_.push_back(path);
    }
    // Any read the cache cannot answer (missing key, section or file) yields "(default)". Values
    // longer than 255 bytes would be cut to fit the 256-byte buffer, which the values used here
    // never reach.
    std::string get(const std::string& path, const char* section, const char* key) {
        char buffer[256];
        ZV_InifileGetString(section, key, "(default)", buffer, sizeof buffer, path.c_str());
        return buffer;
    }
    // A null value removes the key and a null key with a null value removes the whole section, as
    // the layout cases below show.
    bool put(const std::string& path, const char* section, const char* key, const char* value) {
        return ZV_InifileWriteString(section, key, value, path.c_str());
    }

    TempDir dir_;
    // Every path given to configure, kept so TearDown can put its read and write options back to
    // the default.
    std::vector<std::string> configured_;
};

// Sets the file's modification time to seconds + nanoseconds.
void set_mtime(const std::string& path, time_t seconds, long nanoseconds) {
    // Access and modification time are set alike; the nanosecond field lets a test make changes
    // far smaller than a second or a millisecond.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each case changes one attribute the cache can notice: the size ("k=22" against "k=1" at the same
// time), the time by 2,000,000 ns, the time by 50 ns, or the inode through a rename. With the
// default read option the second read sees the new value; with read option 1 it keeps "1".
TEST_F(IniCache, ChangesOnDiskAreSeenOnlyWhenChecking) {
    struct Case {
        const char* name;
        const char* second_text;
        long second_ns;
        bool replace_inode;
    } cases[] = {
        {"size", "k=22\n", 100, false},
        {"modification time", "k=2\n", 2000100, false},
        {"modification time within a millisecond", "k=2\n", 150, false},
        {"file index", "k=2\n", 100, true},
    };
    for (const auto& c : cases) {
        for (bool check : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (check ? " checked" : " unchecked"));
            // A separate file per case and per mode keeps the read option of the unchecked run
            // away from the checked one.
            const std::string path = dir_ / (std::string(c.name) + (check ? "1" : "0") + ".ini");
            if (!check) configure(path, ZV_INIFILE_OPT_READ, 1);
            write_file(path, "k=1\n");
            // Both writes share the same seconds, so in the size and inode cases the times are
            // identical and only the named attribute differs.
            set_mtime(path, 1700000000, 100);
            EXPECT_EQ(get(path, "", "k"), "1");
            if (c.replace_inode) {
                // The new file is written beside the old one and renamed over it, so the path gets
                // a new inode while size and time stay equal.
                write_file(path + ".new", c.second_text);
                std::filesystem::rename(path + ".new", path);
            } else {
                write_file(path, c.second_text);
            }
            set_mtime(path, 1700000000, c.second_ns);
            // Skipping two characters drops "k="; for "k=22\n" this leaves "22\n", and the substr
            // below removes the trailing newline to give "22".
            const std::string expected = c.second_text + 2;  // after "k="
            EXPECT_EQ(get(path, "", "k"), check ? expected.substr(0, expected.size() - 1) : "1");
        }
    }
}

// A file rewritten in place with the same size in the clock tick of the cache's read keeps its
// size, index and times; the cache must still read it again. Many rewrites one after another,
// as fast as they come, so that most fall in the tick of the read before them.
TEST_F(IniCache, SameSizeRewriteInTheTickOfTheReadIsSeen) {
    const std::string path = dir_ / "fast.ini";
    for (int i = 0; i < 200; ++i) {
        // Values cycle through 0 to 9, so every rewrite differs from the one before it while the
        // file stays four bytes long.
        const std::string value = std::to_string(i % 10);
        write_file(path, "k=" + value + "\n");
        ASSERT_EQ(get(path, "", "k"), value) << "rewrite " << i;
    }
}

// Global because the hook is a plain function pointer; atomic because both reader threads may run
// it.
std::atomic<int> g_loads{0};

void slow_counting_hook(const char*) {
    // The post-increment returns the old count, so only the first load sleeps; its 100 ms keeps
    // the first thread inside the load while the second one arrives.
    if (g_loads++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(IniCache, TwoThreadsLoadingOneFileParseItOnce) {
    const std::string path = dir_ / "shared.ini";
    write_file(path, "[s]\nk=v\n");
    // Written long before the read, so that a late second reader finds the load settled.
    set_mtime(path, 1700000000, 100);
    // The counter outlives earlier tests, so it is reset before the hook can run.
    g_loads = 0;
    ZV_InifileCacheSetLoadHook(slow_counting_hook);
    std::string a, b;
    std::thread first([&] { a = get(path, "s", "k"); });
    while (g_loads == 0) std::this_thread::yield();
    std::thread second([&] { b = get(path, "s", "k"); });
    first.join();
    second.join();
    EXPECT_EQ(a, "v");
    EXPECT_EQ(b, "v");
    // A count of one shows the second reader used the first thread's load rather than parsing the
    // file again.
    EXPECT_EQ(g_loads, 1);
}

TEST_F(IniCache, WritesKeepTheFileLayout) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"new key after the section's blank lines",
         "[a]\nx=1\n\n; note\n\n[b]\ny=2\n", "a", "z", "3",
         "[a]\nx=1\n\n; note\n\nz=3\n[b]\ny=2\n"},
        {"new section at the end in lower case", "[a]\nx=1\n", "NovaSecao", "k", "v",
         "[a]\nx=1\n[novasecao]\nk=v\n"},
        {"changed key keeps its place", "[a]\n  x = 1\ny=2\n", "A", "X", "9",
         "[a]\n  x = 9\ny=2\n"},
        {"repeated sections: only the first remains", "[a]\nk=1\n[A]\nk=2\nj=3\n[b]\n", "a", "m",
         "4", "[a]\nk=1\nm=4\n[b]\n"},
        {"repeated key: only the first remains", "[a]\nk=1\nk=2\n", "a", "j", "5",
         "[a]\nk=1\nj=5\n"},
        {"key before the first header", "[a]\nk=1\n", "", "top", "1", "  top=1\n[a]\nk=1\n"},
        {"first key of a file takes the default indent", "[a]\n", "a", "k", "1", "[a]\n  k=1\n"},
        {"removed key", "[a]\nk=1\nj=2\n", "a", "k", nullptr, "[a]\nj=2\n"},
        {"removed section keeps its comments", "[a]\n;c\nk=1\n[b]\nj=2\n", "a", nullptr,
         nullptr, ";c\n[b]\nj=2\n"},
        {"value that needs quotes", "[a]\nj=1\n", "a", "k", " x ", "[a]\nj=1\nk=\" x \"\n"},
        {"missing file is created", nullptr, "s", "k", "v", "[s]\r\n  k=v\r\n"},
    };
    // All cases share one path, so each one removes the file and clears the cache to start from a
    // fresh load of its own before text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / "layout.ini";
        std::filesystem::remove(path);
        ZV_InifileCacheClear();
        // A null before text leaves no file, which is the case that checks a created file gets
        // CRLF breaks and the two-space indent.
        if (c.before != nullptr) write_file(path, c.before);
        EXPECT_TRUE(put(path, c.section, c.key, c.value));
        EXPECT_EQ(read_file(path), c.after);
        // Section removals have no key to read back. A removed key must read as the default, and
        // the quoted value " x " must read back with its spaces and without its quotes.
        if (c.key != nullptr) {
            EXPECT_EQ(get(path, c.section, c.key), c.value ? c.value : "(default)");
        }
    }
}

TEST_F(IniCache, RepeatedSectionsReadOnlyTheFirst) {
    const std::string path = dir_ / "dup.ini";
    write_file(path, "[a]\nk=1\n[a]\nk=2\nj=3\n");
    // Only the first [a] counts, so k reads "1" and j, which lives under the second header, is not
    // found.
    EXPECT_EQ(get(path, "a", "k"), "1");
    EXPECT_EQ(get(path, "a", "j"), "(default)");
    EXPECT_EQ(read_file(path), "[a]\nk=1\n[a]\nk=2\nj=3\n");  // reading writes nothing
}

// A key that lives only under a repeated header, which the cache leaves out but a reader of the
// file alone finds, is gone from the file once the cache removes it; a removal from a file with
// no repeated header and no such key writes nothing.
TEST_F(IniCache, RemovingAKeyUnderARepeatedHeaderTakesItFromTheFile) {
    const std::string path = dir_ / "dup.ini";
    write_file(path, "[a]\nk=1\n[A]\nk=2\nj=3\n");
    // The cache does not see j at all, yet the removal below still has to take it out of the file.
    EXPECT_EQ(get(path, "a", "j"), "(default)");
    EXPECT_TRUE(ZV_InifileWriteString("a", "j", nullptr, path.c_str()));
    ZV_InifileCacheClear();
    EXPECT_EQ(read_file(path), "[a]\nk=1\n");

    const std::string plain = dir_ / "plain.ini";
    write_file(plain, "[a]\nk=1\n");
    // The inode is compared because a write-back would replace the file, giving it a new inode; an
    // unchanged inode shows nothing was written.
    struct stat before {};
    ASSERT_EQ(stat(plain.c_str(), &before), 0);
    EXPECT_TRUE(ZV_InifileWriteString("a", "j", nullptr, plain.c_str()));
    ZV_InifileCacheClear();
    struct stat after {};
    ASSERT_EQ(stat(plain.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
    EXPECT_EQ(read_file(plain), "[a]\nk=1\n");
}

TEST_F(IniCache, DeferredWritesWaitForAFlush) {
    const std::string path = dir_ / "deferred.ini";
    write_file(path, "[s]\nk=1\n");
    // Write option 2 holds changes in the cache until a flush.
    configure(path, ZV_INIFILE_OPT_WRITE, 2);
    int32_t value = 0;
    EXPECT_EQ(ZV_InifileGetConfiguration(&value, path.c_str(), ZV_INIFILE_OPT_WRITE), ZV_OK);
    EXPECT_EQ(value, 2);

    EXPECT_TRUE(put(path, "s", "k", "2"));
    // The change reaches only memory: the disk keeps k=1 while the read below already sees 2.
    EXPECT_EQ(read_file(path), "[s]\nk=1\n");
    EXPECT_EQ(get(path, "s", "k"), "2");
    EXPECT_EQ(ZV_InifileCacheListOf(path.c_str()), 0);  // unsaved changes: list 0
    // Flush mode 1 writes the pending changes out.
    EXPECT_EQ(ZV_InifileFlush(path.c_str(), 1), ZV_OK);
    EXPECT_EQ(read_file(path), "[s]\nk=2\n");

    EXPECT_TRUE(put(path, "s", "k", "3"));
    EXPECT_EQ(ZV_InifileFlush(path.c_str(), 2), ZV_OK);  // thrown away
    EXPECT_EQ(get(path, "s", "k"), "2");
    EXPECT_EQ(read_file(path), "[s]\nk=2\n");

    const std::string other = dir_ / "immediate.ini";
    write_file(other, "k=1\n");
    EXPECT_EQ(get(other, "", "k"), "1");
    // Discarding changes is refused on a file whose writes are immediate, while flushing a path
    // the cache does not hold succeeds.
    EXPECT_EQ(ZV_InifileFlush(other.c_str(), 2), ZV_EINVAL);
    EXPECT_EQ(ZV_InifileFlush((dir_ / "not-cached.ini").c_str(), 1), ZV_OK);
}

TEST_F(IniCache, DeferredChangesMergeWhenTheFileChangedOnDisk) {
    const std::string path = dir_ / "merge.ini";
    write_file(path, "[s]\nk=1\n");
    configure(path, ZV_INIFILE_OPT_WRITE, 2);
    EXPECT_TRUE(put(path, "s", "mine", "x"));
    write_file(path, "[s]\nk=1\ntheirs=y\n");
    // New seconds make sure the change check sees the outside edit; the read reloads the file, and
    // the reload appends the pending key after the keys found on disk.
    set_mtime(path, 1700000001, 5);
    EXPECT_EQ(get(path, "s", "theirs"), "y");  // the reload writes the pending key
    EXPECT_EQ(read_file(path), "[s]\nk=1\ntheirs=y\nmine=x\n");
}

TEST_F(IniCache, RemovedSectionWrittenAgainKeepsOnlyTheNewKey) {
    const std::string path = dir_ / "again.ini";
    write_file(path, "[s]\na=1\nb=2\n[t]\nc=3\n");
    configure(path, ZV_INIFILE_OPT_WRITE, 2);
    // After the section is removed in memory, its old keys must stay gone even once a new key is
    // written under the same name, and the flush writes the section in its old place holding only
    // n.
    EXPECT_TRUE(ZV_InifileRemoveSection("s", path.c_str()));
    EXPECT_EQ(get(path, "s", "a"), "(default)");
    EXPECT_TRUE(put(path, "s", "n", "5"));
    EXPECT_EQ(get(path, "s", "a"), "(default)");
    EXPECT_EQ(get(path, "s", "n"), "5");
    EXPECT_EQ(ZV_InifileFlush(path.c_str(), 1), ZV_OK);
    EXPECT_EQ(read_file(path), "[s]\nn=5\n[t]\nc=3\n");
}

// A write-back that fails, by a flush or by the reload of a file that changed, leaves the
// changes in the cache (list 0) for the next flush.
TEST_F(IniCache, FailedWriteBackKeepsTheChanges) {
    struct Case {
        const char* name;
        bool by_reload;
        const char* key;
        const char* after;
    } cases[] = {
        {"flush", false, "k", "k=2\n"},
        {"reload", true, "mine", "k=1\nmine=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own temporary folder so the renamed conf folder of one case cannot
        // collide with the next.
        TempDir other;
        const std::string folder = other.path() + "/conf";
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/f.ini";
        write_file(path, "k=1\n");
        configure(path, ZV_INIFILE_OPT_WRITE, 2);
        EXPECT_TRUE(put(path, "", c.key, "2"));
        // With the folder renamed, the file's path no longer exists. In the reload case the read
        // finds no file, gives the default, and its attempt to write the pending key fails.
        std::filesystem::rename(folder, folder + ".away");  // no folder for the temporary file
        if (c.by_reload)
            EXPECT_EQ(get(path, "", "k"), "(default)");
        else
            EXPECT_NE(ZV_InifileFlush(path.c_str(), 1), ZV_OK);
        EXPECT_EQ(ZV_InifileCacheListOf(path.c_str()), 0);
        std::filesystem::rename(folder + ".away", folder);
        // With the folder back, the next flush writes the kept changes; in the reload case the
        // pending key is appended after the file's k=1.
        EXPECT_EQ(ZV_InifileFlush(path.c_str(), 1), ZV_OK);
        EXPECT_EQ(read_file(path), c.after);
    }
}

TEST_F(IniCache, UnreadableFileGivesTheDefaultAndIsNotKept) {
    const std::string path = dir_ / "folder.ini";
    // A folder at the path cannot be read as a file. The read gives the default, and -2 shows the
    // cache kept no entry for it.
    std::filesystem::create_directory(path);
    EXPECT_EQ(get(path, "s", "k"), "(default)");
    EXPECT_EQ(ZV_InifileCacheListOf(path.c_str()), -2);
}

// The settings open of a program that reads beneath a folder another account writes.
std::string& pasta_lida() {
    // A function-local static holds the folder, because the open passed to ZV_InifileSetReadOpen
    // is a bare function pointer with no context.
    static std::string pasta;
    return pasta;
}
// Forwards each settings open to ZV_RootOpenIni with the folder stored in pasta_lida.
int32_t abre_na_pasta(ZV_FILE* file, const char* path) { return ZV_RootOpenIni(file, pasta_lida(), path); }

// With a program's own open set, the cache's check of a held file looks at it through that
// open: a change on disk is seen as before, and a mount made at the name (its server never
// answering) is refused as that open refuses it, nothing on it asked, the default given.
TEST_F(IniCache, TheCheckOfAHeldFileGoesThroughTheProgramsOpen) {
    // Only root may mount, so the test skips for other accounts.
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    pasta_lida() = dir_.path();
    ZV_InifileSetReadOpen(abre_na_pasta);
    const std::string path = dir_ / "a.ini";
    write_file(path, "[s]\nk=1\n");
    // Whole seconds apart, the two times make the rewrite below visible to the check made through
    // the program's open.
    set_mtime(path, 1000, 0);
    EXPECT_EQ(get(path, "s", "k"), "1");
    write_file(path, "[s]\nk=22\n");
    set_mtime(path, 2000, 0);
    EXPECT_EQ(get(path, "s", "k"), "22");

    // The file is replaced by an empty folder so a mount can be placed at the same name the cache
    // still holds.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0750), 0);
    {
        using zvtest::FuseHolder;
        FuseHolder montagem = FuseHolder::At(path, FuseHolder::Holds::kEverything);
        ASSERT_TRUE(montagem.Ready());
        std::string lido;
        const zvtest::FuseWatch vigia =
            zvtest::RunBesideFuse({&montagem}, [&] { lido = get(path, "s", "k"); });
        // ended tells whether the read returned; the message prints how many requests reached the
        // mount's server.
        EXPECT_TRUE(vigia.ended) << "the server was asked " << vigia.asked.size() << " requests";
        EXPECT_EQ(lido, "(default)");
    }
}

TEST_F(IniCache, RetentionListsKeepTheUsefulFiles) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(dir_ / ("r" + std::to_string(i) + ".ini"));
        write_file(paths.back(), "[s]\nk=v\n");
    }
    char list[64];
    // A section listing leaves each file in list 1, unlike the key read further down that gives
    // list 2.
    for (int i = 0; i < 3; ++i) {
        ZV_InifileGetSections(list, sizeof list, paths[size_t(i)].c_str());
        EXPECT_EQ(ZV_InifileCacheListOf(paths[size_t(i)].c_str()), 1);
    }
    // Loading the third file drops the first one, while the second stays in list 1.
    EXPECT_EQ(ZV_InifileCacheListOf(paths[0].c_str()), -2);  // dropped when the third came
    EXPECT_EQ(ZV_InifileCacheListOf(paths[1].c_str()), 1);

    const std::string once = dir_ / "once.ini";
    write_file(once, "k=v\n");
    set_mtime(once, 1700000000, 100);  // settled: the second read does not load it again
    get(once, "", "k");
    EXPECT_EQ(ZV_InifileCacheListOf(once.c_str()), 2);  // one read that found a value
    get(once, "", "k");
    EXPECT_EQ(ZV_InifileCacheListOf(once.c_str()), 3);  // read again: timed, list 3
}

TEST_F(IniCache, ListsAndReadCounts) {
    const std::string path = dir_ / "lists.ini";
    // The file mixes case in section and key names, has a key before any header, and has an empty
    // section [a].
    write_file(path, "top=0\n[B]\nk2=22\nK1=1\n[a]\n");
    char buffer[64];
    uint32_t used = 0;
    ASSERT_EQ(ZV_InifileCacheGetSections(path.c_str(), buffer, &used, sizeof buffer), ZV_OK);
    // Sections come sorted without regard to case ("a" before "B"), the top-level keys form no
    // section, and used counts the final extra NUL: 5 bytes.
    EXPECT_EQ(std::string(buffer, used), std::string("a\0B\0\0", 5));
    // Section lookup folds case ("b" finds [B]), and the keys come back sorted the same way: K1
    // before k2.
    ASSERT_EQ(ZV_InifileCacheGetKeys(path.c_str(), "b", buffer, &used, sizeof buffer), ZV_OK);
    EXPECT_EQ(std::string(buffer, used), std::string("K1\0k2\0\0", 7));
    ASSERT_EQ(ZV_InifileCacheGetKeyValues(path.c_str(), "b", buffer, &used, sizeof buffer), ZV_OK);
    EXPECT_EQ(std::string(buffer, used), std::string("K1=1\0k2=22\0\0", 12));
    EXPECT_EQ(ZV_InifileCacheGetKeys(path.c_str(), "none", buffer, &used, sizeof buffer),
              ZV_ENOENT);
    // Lists that do not fit are refused whole rather than cut: the 12-byte key and value list gets
    // ENAMETOOLONG with room for 6.
    EXPECT_EQ(ZV_InifileCacheGetKeyValues(path.c_str(), "b", buffer, &used, 6), ZV_ENAMETOOLONG);
    EXPECT_EQ(ZV_InifileCacheGetSections(path.c_str(), buffer, &used, 1), ZV_ENAMETOOLONG);
    // With room for 2 bytes the value "22" is cut to "2" plus its NUL and reported as ERANGE.
    EXPECT_EQ(ZV_InifileCacheGetValue(path.c_str(), "b", 0, "k2", buffer, &used, 2), ZV_ERANGE);
    EXPECT_STREQ(buffer, "2");
    EXPECT_EQ(ZV_InifileCacheGetValue(path.c_str(), "B", 0, "K2", buffer, &used, 1), ZV_ERANGE);
    EXPECT_EQ(used, 1u);
    // used counts the terminating NUL: "22" gives 3.
    EXPECT_EQ(ZV_InifileCacheGetValue(path.c_str(), "B", 0, "K2", buffer, &used, 8), ZV_OK);
    EXPECT_EQ(used, 3u);
}

TEST_F(IniCache, PolicyEntries) {
    const std::string folder = dir_.path() + "/cfg/";
    const std::string file = folder + "A.ini";
    auto policy = [](const std::string& path, int32_t option) {
        int32_t value = 0;
        EXPECT_EQ(ZV_InifileGetConfiguration(&value, path.c_str(), option), ZV_OK);
        return value;
    };
    // With no entry, the write option defaults to 1 and the read option to 2.
    EXPECT_EQ(policy(file, ZV_INIFILE_OPT_WRITE), 1);
    EXPECT_EQ(policy(file, ZV_INIFILE_OPT_READ), 2);
    // A prefix entry on the folder, trailing slash included, covers files inside it but not
    // cfgX.ini beside it.
    configure(folder, ZV_INIFILE_OPT_WRITE | ZV_INIFILE_OPT_PREFIX, 2);
    EXPECT_EQ(policy(file, ZV_INIFILE_OPT_WRITE), 2);
    EXPECT_EQ(policy(dir_.path() + "/cfgX.ini", ZV_INIFILE_OPT_WRITE), 1);
    configure(dir_.path() + "/CFG/a.INI", ZV_INIFILE_OPT_READ, 1);  // exact entry, case folded
    // The exact entry, matched without case, replaces the prefix entry for this file even for the
    // write option it never set, which falls back to 1.
    EXPECT_EQ(policy(file, ZV_INIFILE_OPT_WRITE), 1);  // the exact entry has its own defaults
    EXPECT_EQ(policy(file, ZV_INIFILE_OPT_READ), 1);
    // Outside the exact entry, file + "x" still falls under the prefix entry, which leaves the
    // read option at its default of 2.
    EXPECT_EQ(policy(file + "x", ZV_INIFILE_OPT_READ), 2);
    // Setting the exact entry's last option back to default removes the entry, so the prefix
    // entry's write option 2 applies again.
    configure(file, ZV_INIFILE_OPT_READ, ZV_INIFILE_VALUE_DEFAULT);  // reset: entry removed
    EXPECT_EQ(policy(file, ZV_INIFILE_OPT_WRITE), 2);

    int32_t value = 0;
    // An unknown option is refused and the output value is set to -1.
    EXPECT_EQ(ZV_InifileCacheGetConfiguration(&value, file.c_str(), 3), ZV_EINVAL);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(ZV_InifileCacheConfigure(file.c_str(), 3, 1), ZV_EINVAL);
    EXPECT_EQ(ZV_InifileCacheConfigure(file.c_str(), ZV_INIFILE_OPT_READ, 7), ZV_EINVAL);
}

TEST_F(IniCache, WriteWithNullSectionIsRefused) {
    EXPECT_EQ(ZV_InifileCacheWrite((dir_ / "x.ini").c_str(), nullptr, "", "k", "v"), ZV_EINVAL);
}

// The same random sequence of writes, removals and reads through both backends must give the
// same reads and the same file text. Section names are lower case (a section the cache appends
// is written in lower case) and every key keeps one spelling.
TEST_F(IniCache, MatchesTheDirectBackend) {
    const std::string initial =
        "top=1\n; comment\n[geral]\nporta=3000\nnome=abc\n\n[rede]\n; rede\nip=10.0.0.1\n"
        "\n[vazia]\n";
    // The empty section stands for keys before any header. "nova" and "outra" start absent,
    // "Chave" tests case, and the values carry spaces, quotes, '=' and ';' to exercise quoting.
    const char* sections[] = {"", "geral", "rede", "vazia", "nova", "outra"};
    const char* keys[] = {"top", "porta", "nome", "ip", "Chave", "x"};
    const char* values[] = {"1", "", "abc", " lead", "tail ", "\"q\"", "a=b;c", "longer value"};
    // A fixed seed makes every run draw the same sequence, so a failing step can be repeated.
    std::mt19937 random(20240531);
    auto pick = [&](auto& array) { return array[random() % std::size(array)]; };

    const std::string cached = dir_ / "cached.ini";
    const std::string direct = dir_ / "direct.ini";
    write_file(cached, initial);
    write_file(direct, initial);

    // The backend is a global option set on the empty path; it is switched back to the cache after
    // each action so the rest of the test and the fixture see the cache.
    auto with = [](int32_t backend, auto&& action) {
        EXPECT_EQ(ZV_InifileConfigurePath("", ZV_INIFILE_OPT_BACKEND, backend), ZV_OK);
        auto result = action();
        EXPECT_EQ(ZV_InifileConfigurePath("", ZV_INIFILE_OPT_BACKEND, ZV_INIFILE_BACKEND_CACHE),
                  ZV_OK);
        return result;
    };
    // length counts the items up to, not including, the final extra NUL. Items are sorted because
    // the two backends need not list in the same order.
    auto sorted_list = [](const char* list, uint32_t length) {
        std::vector<std::string> items;
        for (uint32_t at = 0; at < length; at += uint32_t(std::strlen(list + at)) + 1)
            items.emplace_back(list + at);
        std::sort(items.begin(), items.end());
        return items;
    };

    for (int step = 0; step < 300; ++step) {
        const char* section = pick(sections);
        const char* key = pick(keys);
        const char* value = pick(values);
        // Actions 0 and 1 both write, making writes twice as likely; 2 removes the key, 3
        // sometimes removes the section, 4 lists keys and sections, and 5 only reads.
        const int action = int(random() % 6);
        SCOPED_TRACE("step " + std::to_string(step) + " action " + std::to_string(action) +
                     " [" + section + "] " + key + "=" + value);
        auto run = [&](const std::string& path) {
            std::vector<std::string> out;
            char buffer[512];
            switch (action) {
                case 0:
                case 1:
                    out.push_back(std::to_string(put(path, section, key, value)));
                    break;
                case 2:
                    out.push_back(std::to_string(put(path, section, key, nullptr)));
                    break;
                case 3:
                    // Only named sections are removed, on one draw in four; this draw happens
                    // inside run, which is why the generator state is replayed for the second
                    // backend.
                    if (section[0] != '\0' && random() % 4 == 0)
                        out.push_back(std::to_string(ZV_InifileRemoveSection(section, path.c_str())));
                    break;
                case 4: {
                    const uint32_t n = ZV_InifileGetKeys(section, buffer, sizeof buffer, path.c_str());
                    out = sorted_list(buffer, n);
                    const uint32_t s = ZV_InifileGetSections(buffer, sizeof buffer, path.c_str());
                    for (auto& item : sorted_list(buffer, s)) out.push_back("[" + item + "]");
                    break;
                }
                default:
                    break;
            }
            // Every action ends with a read of the chosen key, so each step compares at least one
            // value.
            out.push_back(get(path, section, key));
            return out;
        };
        // The random draws inside run must be the same for both: draw once, replay twice.
        const auto state = random;
        const auto from_cache = with(ZV_INIFILE_BACKEND_CACHE, [&] { return run(cached); });
        random = state;
        const auto from_direct = with(ZV_INIFILE_BACKEND_DIRECT, [&] { return run(direct); });
        // Results and file text are compared after every step, so a mismatch is reported at the
        // first step where the backends part.
        ASSERT_EQ(from_cache, from_direct);
        ASSERT_EQ(read_file(cached), read_file(direct));
    }
}

}  // namespace
